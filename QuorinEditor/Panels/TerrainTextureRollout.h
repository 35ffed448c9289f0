// The "Textures" page of the Terrain tab's Texture section (dialog 147): the terrain's texture layers
// with a preview of the selected one, the numbers of layers and of terrain materials, and Add, Delete,
// Replace, Properties and Materials. The list's selection is the layer the texture paint tool paints.
// Layer changes are undoable operations of the terrain; the pages' undo listener fills every open list
// again when one of them is undone or redone. A change the terrain refuses (a layer of that name
// exists, the file does not load) is shown in a message box and changes nothing.
//
// TerrainTexturePropertiesDlg (dialog 298) edits a layer's mip count, normal map and surface colour.
#pragma once

#include "Panels/RolloutPanel.h"

#include "Shell/BitmapStatic.h"

#include "Platform/ui/Controls.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/NumSpinCtrl.h"
#include "Undo/UndoInterface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

class Terrain;
class Texture;

// The texture's preview of `size` pixels stretched into the image, the button face without one.
void ShowTexturePreview(CBitmapStatic& image, Texture* texture, uint32_t size = 128);

class TerrainTextureRollout : public RolloutPanel {
public:
    enum : uint32_t {
        kList = 1030, kPreview = 1033, kNumTextures = 1031, kNumMaterials = 1032, kAdd = 1006, kDelete = 1013,
        kReplace = 1007, kProperties = 1008, kMaterials = 1009,
    };

    TerrainTextureRollout();
    ~TerrainTextureRollout() override;
    static TerrainTextureRollout* Get();
    // The selected layer, -1 for none.
    static int GetSelectedTexture();
    // Box 1032 of the live page, when there is one.
    static void SetMaterialCount(int count);
    static void SelectNext();
    static void SelectPrevious();

    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

    // The list again from the terrain (the selection cleared), the preview, the view.
    void Refresh();
    void AddTexture(const std::string& path);
    void DeleteSelected();
    void ReplaceSelected(const std::string& path);
    void EditProperties();

private:
    void FillList();
    void SelectionChanged();
    void UpdatePreview();
    void ShowLayerCount();

    CBitmapStatic m_Preview;
};

// Told after an undo or redo of a record that carries it; refreshes every registered page in order.
class TerrainTextureUndoListener : public IUndoListener {
public:
    void OnUndo(IUndoInterface* record) override;
    void OnRedo(IUndoInterface* record) override;
    void Add(TerrainTextureRollout* page) { m_Hooks.push_back(page); }
    void Remove(TerrainTextureRollout* page);
    const std::vector<TerrainTextureRollout*>& Hooks() const { return m_Hooks; }

private:
    std::vector<TerrainTextureRollout*> m_Hooks;
};
TerrainTextureUndoListener& GetTerrainTextureUndoListener();

class TerrainTexturePropertiesDlg : public gui::Dialog {
public:
    enum : uint32_t { kNormalName = 1169, kSet = 1006, kClear = 1007, kMips = 1018, kColor = 1008 };

    TerrainTexturePropertiesDlg();
    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    // Reads the mips and the colour back when the window goes (after OK and Cancel alike).
    void OnDestroy() override;

    int m_Mips = 0;
    uint32_t m_SurfaceColor = 0xFFFF0000u;   // ARGB
    std::string m_NormalMap;

private:
    void ShowNormalMap();

    CNumSpinCtrl m_Spin;
    gui::ColorButton m_ColorButton;
};

} // namespace Zint
