// The material editor: the modeless "Material Editor:" window (dialog 282) that follows the
// selection and shows the skins and materials of the first selected brush's or entity's model with
// the texture and parameter rollouts of the chosen material; "Save" writes every skin back into the
// model file, "Add" clones the current skin as the last one and "Delete" removes it (both rewrite the
// model file's skins and reload the model). Its dialogs: "Edit Animation Script:" (dialog 306), the
// material's animation commands as text and its constants c0..c3, and "Texture properties:" (dialog
// 285), a texture slot's file, kind and mip count.
#pragma once

#include "Panels/MatEditorRollouts.h"
#include "Panels/MaterialsDesc.h"

#include "MeshSystem/ZmfModelRef.h"

#include "Platform/ui/Dialog.h"
#include "Platform/ui/NumSpinCtrl.h"
#include "Platform/ui/RolloutContainer.h"

#include <optional>
#include <string>
#include <vector>

namespace Zint {

class Material;
class SelectionManager;
class Skin;
class ZmfModelRef;

// The text a texture slot's button shows for a texture name: the file name without its folder or
// alias, without the loading options.
std::string MaterialTextureShownName(const std::string& name);

class MaterialDialog : public gui::Dialog {
public:
    enum : uint32_t {
        kClose = 1, kSave = 1126, kGroup = 1127, kMaterials = 1021, kSkinEdit = 1005, kAdd = 1006, kDelete = 1007,
        kSkinSpin = 1034,
    };

    explicit MaterialDialog(gui::Window* parent = nullptr);
    ~MaterialDialog() override;

    bool OnInitDialog() override;
    void OnOK() override { OnCancel(); }
    void OnCancel() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnDestroy() override;
    bool PreTranslateMessage(gui::Message& msg) override;

    void RefreshFromSelection();
    // Selects the material's shader again after its name changed, then refreshes both rollouts.
    void UpdateMaterial();
    void SaveSkins();
    void AddSkin();
    void DeleteSkin();

    MatEditorTextureRollout* GetTextureRollout() const { return m_TextureRollout; }
    MatEditorParamRollout* GetParamRollout() const { return m_ParamRollout; }
    gui::RolloutContainer& GetContainer() { return m_Container; }
    CNumSpinCtrl& GetSkinSpin() { return m_Spin; }
    ZmfModelRef* GetModel() const { return m_Model; }
    Skin* GetSkin() const { return m_Skin; }
    int GetSkinIndex() const { return m_SkinIndex; }
    Material* GetMaterial() const { return m_Material; }

    // The last place of the window on the screen (0, 0 before it was closed once).
    static gui::Point GetLastPosition();
    int64_t WindowProc(uint32_t msg, uint64_t wParam, int64_t lParam) override;

private:
    // A reload replaces the model's skins and materials: the window lets go of them at once and
    // looks at the selection again once every other watcher has been told.
    class ReloadWatch : public ZmfModelNotifier, public ZmfModelFreeWatcher {
    public:
        explicit ReloadWatch(MaterialDialog& owner) : m_Owner(owner) {}
        bool OnModelReload(ZmfModelRef* model, bool reloaded) override;
        // The shown model going (a level opened or closed): the window shows nothing of it any more.
        void OnModelFreed(ZmfModelRef* model) override;
        ZmfModelRef* GetModel() const override { return nullptr; }

    private:
        MaterialDialog& m_Owner;
    };

    static void OnSelectionChanged(SelectionManager* manager, void* context);
    void EnableControls(bool enable);
    void ClearSkins();
    void FillSkins(int index);
    void FillMaterials();
    void UpdateRollouts();
    // Writes the skins (every one but `skip`, then `extra` once more as the last) as the model's skins
    // document; reloads and refreshes on success.
    bool RewriteSkins(int skip, const Skin* extra);
    // False, after a message box that says so, when the model is only in a resource archive.
    bool CanRewriteModel();

    gui::RolloutContainer m_Container;
    RolloutList m_Rollouts;
    MatEditorTextureRollout* m_TextureRollout = nullptr;
    MatEditorParamRollout* m_ParamRollout = nullptr;
    CNumSpinCtrl m_Spin;
    ZmfModelRef* m_Model = nullptr;
    Skin* m_Skin = nullptr;
    int m_SkinIndex = 0;
    Material* m_Material = nullptr;
    bool m_Filling = false;
    bool m_Rewriting = false;   // Add and Delete refresh the window themselves after their reload
    bool m_RefreshQueued = false;
    SelectionManager* m_Listening = nullptr;
    ReloadWatch m_ReloadWatch{*this};
};

// The window while it is open, and opening or closing it (the menu command toggles).
MaterialDialog* GetMaterialDialog();
void ShowMaterialDialog(bool show);

class MatEditAnimationDlg : public gui::Dialog {
public:
    enum : uint32_t { kScript = 1184, kCompile = 1006, kAnimateTexture = 1035, kAnimatePerObject = 1036 };

    MatEditAnimationDlg(gui::Window* parent, Material* material);

    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    // Compiles the script's lines into the material; false (the material as it was) when one fails.
    bool Compile();
    // The tooltip of a constant field: its name from the description, "Undefined" without one;
    // nothing without names or for other controls.
    std::optional<std::string> GetToolTipText(uint32_t controlId) const override;

    // The field of a constant component, and the component of a field.
    static uint32_t ConstantField(int reg, int component);
    static bool FieldConstant(uint32_t id, int& reg, int& component);

    const std::vector<MaterialConstantName>* m_ConstantNames = nullptr;

private:
    Material* m_Material;
    bool m_Updating = false;
};

class MatEditorTexturePropDlg : public gui::Dialog {
public:
    enum : uint32_t { kPath = 1033, kChange = 1006, kClear = 1007, kCopy = 1008, kType = 1021, kMips = 1005 };
    enum : int { kTexture2D = 1, kCubemap = 2, kVolume = 5 };

    explicit MatEditorTexturePropDlg(gui::Window* parent = nullptr);

    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnDestroy() override;
    // A chosen file as the new texture (a "textures:" name inside the textures folder, relative to the
    // game folder inside it, else the full path).
    void SetChosenFile(const std::string& path);
    void ClearTexture();
    void CopyPath();

    // Before the dialog runs the full name; after it closes the full name again.
    std::string m_TextureName;
    int m_Mips = 255;
    int m_Kind = kTexture2D;

private:
    void ShowPath();
    void EnableParameters(bool enable);

    CNumSpinCtrl m_Spin;
};

// The clipboard format "Copy" puts the texture path under.
uint32_t GetTextClipboardFormat();

} // namespace Zint
