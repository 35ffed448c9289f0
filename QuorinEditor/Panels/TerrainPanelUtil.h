// What the Terrain tab's pages share: the file choice of terrain textures, the text of a path's file
// name, the numeric spin control placed at an edit's right edge, the mode boxes, the end of a page's
// terrain tool, and the repaint of the main window.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Zint {

class CNumSpinCtrl;
class ITerrainToolClient;
class Texture;
struct TerrainTexture;
namespace gui {
class ComboBox;
class Dialog;
class Window;
}

// The open-file dialog for a terrain texture (dds, bmp, tga, jpg), starting in g_terraintexdir
// resolved through the path aliases; the process's current folder is put back whatever the outcome.
// True with the chosen path.
bool ChooseTerrainTextureFile(std::string& path, gui::Window* owner);
// The part after the last backslash or slash; the whole text without one.
std::string_view PathFileName(std::string_view path);
// Creates the spinner as a visible child of the dialog, 14 x 17 pixels at the right edge of the
// edit `buddyId`, with its id; false when the edit is missing or the window cannot be made.
bool CreateSpinBesideEdit(CNumSpinCtrl& spin, gui::Dialog& dialog, uint32_t buddyId, uint32_t id);
// A texture's square preview image (the texture keeps it): its bytes, size, D3DFORMAT and row pitch.
struct TexturePreviewImage {
    const uint8_t* bits = nullptr;
    int width = 0, height = 0;
    uint32_t format = 0;
    int pitch = 0;
};
// False without a texture or when it gives no preview of that size.
bool GetTexturePreviewImage(Texture* texture, uint32_t size, TexturePreviewImage& out);
// The layer's normal map's name, empty without one.
std::string LayerNormalMapName(const TerrainTexture& layer);
// An empty path drops the layer's normal map; a path that names the loaded one (without regard to
// case) keeps it; any other is loaded with the layer's mip count (4 for 0).
void SetLayerNormalMap(TerrainTexture& layer, const std::string& path);
// A mode box's item: its text and the number it stands for.
struct ComboChoice {
    const char* text;
    int data;
};
// Fills the box with the choices in order and selects the one whose number is `current` (the first
// when none is); the selected index.
int FillChoiceCombo(gui::ComboBox& combo, std::span<const ComboChoice> choices, int current);
// Takes the terrain brush and face controls off the view where the page drives them.
void StopTerrainToolsOf(ITerrainToolClient* client);
// The main frame repaints (its views and panels); the editor view without a frame.
void InvalidateMainWindow();

} // namespace Zint
