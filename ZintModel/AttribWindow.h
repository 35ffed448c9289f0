// The program's attribute window: the host's material editor and command panel as the plug-in sees
// them. The scene's materials are listed (1001); the one picked is the material editor's current
// material, its attributes of the plug-in show their rollouts below the utility's page, and "Save"
// (1002) writes the scene; "Undo" (1003) and "Redo" (1004) walk the host's undo records.
// Beside them the scene's nodes (1006, in tree order) and the picked node's "Zmf." properties
// (1007, "key = value"): picking a property puts it in the key (1008) and value (1009) boxes, "Set"
// (1010) gives the node that key and value, "Remove" (1011) takes the key out, and "Mark meshes"
// (1012) gives "Zmf.Mesh = true" to every mesh node without "Zmf." properties of its own.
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
inline constexpr uint32_t kNodes = 1006, kNodeProps = 1007, kPropKey = 1008, kPropValue = 1009, kPropSet = 1010,
                          kPropRemove = 1011, kMarkMeshes = 1012;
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
    const std::vector<Host::INode*>& Nodes() const { return m_nodes; }

private:
    struct Page {
        std::unique_ptr<gui::RolloutCtrl> frame;
        std::unique_ptr<gui::Dialog> page;
    };
    Page* MakePage(std::unique_ptr<gui::Dialog> page, const char* title, std::vector<std::unique_ptr<Page>>& list);
    void RemovePage(Page& p);
    void Select(int index);
    bool Save();
    // The picked node's properties listed again.
    void ShowNodeProps();
    Host::INode* PickedNode() const;
    void NodeCommand(uint32_t id);

    Host::HostScene& m_scene;
    Host::Interface& m_ip;
    std::string m_output;
    std::ostream& m_out;
    std::vector<Host::Mtl*> m_mtls;
    std::vector<Host::INode*> m_nodes;
    gui::RolloutContainer m_panel;
    std::vector<std::unique_ptr<Page>> m_utilityPages, m_attribPages;
    uint32_t m_nextId = 0xE001;
    bool m_saved = false;
    int m_savedUndo = 0, m_savedRedo = 0;  // the undo history's counts at the last save
};

}  // namespace Zint::ZintModel
