// The two rollouts of the material editor window. "Textures" (dialog 283): the six texture slots of
// the material with the labels its shader's description gives, the texture in each, a preview of
// one slot and the "alpha layer" switch; a slot's button opens the texture properties dialog.
// "Parameters" (dialog 284): a property grid with the material's render settings and a row or two
// per described shader constant, and "Edit Animation". Edits change the loaded material at once.
#pragma once

#include "Panels/RolloutPanel.h"

#include "Shell/BitmapStatic.h"

#include "Platform/ui/PropertyGrid.h"

#include <memory>
#include <string>
#include <vector>

namespace Zint {

class Material;
class MaterialDialog;
class Skin;
class ZmfModelRef;

class MatEditorTextureRollout : public RolloutPanel {
public:
    static constexpr int kNumSlots = 6;
    static constexpr uint32_t kPreview = 1033, kAlphaLayer = 1195;
    struct Slot {
        std::string label;
        uint32_t button, radio, labelStatic;
    };

    MatEditorTextureRollout();
    ~MatEditorTextureRollout() override;

    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

    void SetMaterial(Material* material);
    void Refresh() { SetMaterial(m_Material); }
    void EnableControls();
    void Clear();
    // The texture properties dialog on the slot of that button; its result into the material.
    void OnEditTexture(uint32_t buttonId);
    void OnAlphaLayer();

    Material* GetMaterial() const { return m_Material; }
    const std::vector<Slot>& GetSlots() const { return m_Slots; }
    // The slot the preview shows, -1 for none.
    int GetPreviewSlot() const { return m_PreviewSlot; }
    CBitmapStatic& GetPreview() { return m_Preview; }

private:
    bool ShowTextureName(int slot);
    void ShowPreview(int slot);
    void FillButtonFace();

    std::vector<Slot> m_Slots;
    CBitmapStatic m_Preview;
    Material* m_Material = nullptr;
    int m_PreviewSlot = -1;
};

class MatEditorParamRollout : public RolloutPanel {
public:
    static constexpr uint32_t kEditAnimation = 1006;
    static constexpr uint32_t kGridId = 10000;
    // Row ids.
    enum : int {
        kRowBlendMode = 1, kRowAlphaRef = 2, kRowSpecStrength = 3, kRowSpecGloss = 4, kRowShader = 5, kRowAlpha = 7,
        kRowGlow = 8, kRowFloat = 9, kRowFloat3 = 10, kRowFloat4 = 12, kRowColor = 13, kRowColorAlpha = 14,
        kRowSurface = 16, kRowLightmapBrightness = 17, kRowLightmapOcclusion = 18, kRowRenderStateId = 19,
    };

    explicit MatEditorParamRollout(MaterialDialog* window);
    ~MatEditorParamRollout() override;

    void OnRolloutCreated() override { BuildGrid(); }
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    int64_t WindowProc(uint32_t msg, uint64_t wParam, int64_t lParam) override;

    void SetMaterial(ZmfModelRef* model, Skin* skin, Material* material);
    void BuildGrid();
    void DeclareProperties(CPropertyCtrl& ctrl);
    void OnPropertyChanged(const DeclProperty& record);
    void ApplyShaderParam(const DeclProperty& record);
    void SetShaderByIndex(int index);
    void OnEditAnimation();

    CPropertyCtrl* GetGrid() const { return m_Grid.get(); }
    Material* GetMaterial() const { return m_Material; }

private:
    MaterialDialog* m_Window;
    std::unique_ptr<CPropertyCtrl> m_Grid;
    Material* m_Material = nullptr;
    Skin* m_Skin = nullptr;
    ZmfModelRef* m_Model = nullptr;
    bool m_UpdateQueued = false;
};

} // namespace Zint
