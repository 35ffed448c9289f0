// The program's attribute window: the host's material editor and command panel as the plug-in sees
// them. The scene's materials are listed (1001); the one picked is the material editor's current
// material, its attributes of the plug-in show their rollouts below the utility's page, and "Save"
// (1002) writes the scene; "Undo" (1003) and "Redo" (1004) walk the host's undo records.
#pragma once

#include "ZintModel/AttribUtility.h"

#include "Platform/modelhost/Scene.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/RolloutContainer.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Zint::ZintModel {

namespace dlg120 {
inline constexpr uint32_t kTemplate = 120;
inline constexpr uint32_t kMaterials = 1001, kSave = 1002, kUndo = 1003, kRedo = 1004, kPanel = 1005;
}  // namespace dlg120

class AttribWindow : public gui::Dialog, public IRollupHost {
public:
    AttribWindow(Host::HostScene& scene, Host::Interface& ip, std::string output, std::ostream& out);
    ~AttribWindow() override;
    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnOK() override {}
    // Close: with changes not saved, asks whether to save them first (Cancel keeps the window).
    void OnCancel() override;

    gui::Window* AddRollupPage(std::unique_ptr<gui::Dialog> page, const char* title) override;
    void DeleteRollupPage(gui::Window* page) override;
    void AttributesChanged() override;

    // Picks a material by name (false when the scene has none of that name).
    bool SelectMaterial(const std::string& name);
    bool Saved() const { return m_saved; }
    // Whether the undo history differs from what it was at the last save (or at the start).
    bool HasUnsavedChanges() const;
    const std::vector<Host::Mtl*>& Materials() const { return m_mtls; }

private:
    struct Page {
        std::unique_ptr<gui::RolloutCtrl> frame;
        std::unique_ptr<gui::Dialog> page;
    };
    Page* MakePage(std::unique_ptr<gui::Dialog> page, const char* title, std::vector<std::unique_ptr<Page>>& list);
    void RemovePage(Page& p);
    void Select(int index);
    bool Save();

    Host::HostScene& m_scene;
    Host::Interface& m_ip;
    std::string m_output;
    std::ostream& m_out;
    std::vector<Host::Mtl*> m_mtls;
    gui::RolloutContainer m_panel;
    std::vector<std::unique_ptr<Page>> m_utilityPages, m_attribPages;
    uint32_t m_nextId = 0xE001;
    bool m_saved = false;
    int m_savedUndo = 0, m_savedRedo = 0;  // the undo history's counts at the last save
};

}  // namespace Zint::ZintModel
