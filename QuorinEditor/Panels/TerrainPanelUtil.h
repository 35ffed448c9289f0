// What the Terrain tab's pages share: the file choice of terrain textures, the text of a path's file
// name, the numeric spin control placed at an edit's right edge, and the repaint of the main window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Zint {

class CNumSpinCtrl;
class Texture;
struct TerrainTexture;
namespace gui {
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
// The main frame repaints (its views and panels); the editor view without a frame.
void InvalidateMainWindow();

} // namespace Zint
