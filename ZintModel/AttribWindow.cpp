/*
 * Fills the list of materials from the scene's nodes and library, and shows the rollouts of the
 * picked material under the command panel's utility page. Picking a material makes it the host's
 * current one, and AttributesChanged then rebuilds the attribute pages from what the editor
 * reports. Node properties are read from the node again after each edit, undo or redo, so the
 * lists keep no copy of their own. List rows are matched to m_mtls and m_nodes by index, so their
 * order must not change while the window is open.
 */
#include "ZintModel/AttribWindow.h"

#include "ZintModel/AttribRollouts.h"
#include "ZintModel/NodeMarks.h"

#include "Platform/modelhost/Hold.h"
#include "Platform/modelhost/SceneFile.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Styles.h"
#include "Platform/win32/MessageBox.h"

#include <algorithm>
#include <ostream>
#include <set>

namespace Zint::ZintModel {

using namespace dlg120;
using gui::ControlKind;

namespace {

void RegisterWindowTemplate()
{
    // The constructor calls this for each window, so a template that is already registered is
    // kept.
    if (gui::FindDialogTemplate(kTemplate))
        return;
    gui::DialogTemplate t;
    t.id = kTemplate;
    t.caption = "Zint material attributes";
    t.rect = {0, 0, 364, 360};
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    t.Add(0xFFFF, ControlKind::Label, "Materials:", {4, 4, 80, 12});
    t.Add(kMaterials, ControlKind::ListBox, "", {4, 14, 176, 60}, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP);
    t.Add(kSave, ControlKind::PushButton, "Save", {4, 342, 40, 356}, WS_TABSTOP);
    t.Add(kUndo, ControlKind::PushButton, "Undo", {44, 342, 80, 356}, WS_TABSTOP);
    t.Add(kRedo, ControlKind::PushButton, "Redo", {84, 342, 120, 356}, WS_TABSTOP);
    t.Add(IDCANCEL, ControlKind::PushButton, "Close", {320, 342, 360, 356}, WS_TABSTOP);
    t.Add(0xFFFF, ControlKind::Label, "Nodes:", {184, 4, 300, 12});
    t.Add(kNodes, ControlKind::ListBox, "", {184, 14, 360, 170}, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP);
    t.Add(0xFFFF, ControlKind::Label, "Zmf properties of the node:", {184, 174, 360, 182});
    t.Add(kNodeProps, ControlKind::ListBox, "", {184, 184, 360, 270}, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP);
    t.Add(0xFFFF, ControlKind::Label, "Key:", {184, 276, 214, 286});
    t.Add(kPropKey, ControlKind::Edit, "Zmf.Mesh", {216, 274, 360, 286}, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP);
    t.Add(0xFFFF, ControlKind::Label, "Value:", {184, 292, 214, 302});
    t.Add(kPropValue, ControlKind::Edit, "true", {216, 290, 360, 302}, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP);
    t.Add(kPropSet, ControlKind::PushButton, "Set", {184, 308, 224, 322}, WS_TABSTOP);
    t.Add(kPropRemove, ControlKind::PushButton, "Remove", {228, 308, 276, 322}, WS_TABSTOP);
    t.Add(kMarkMeshes, ControlKind::PushButton, "Mark meshes", {280, 308, 360, 322}, WS_TABSTOP);
    gui::RegisterDialogTemplate(std::move(t));
}

// Every material of the scene's nodes with its sub-materials, each once, then the library's others.
void CollectMaterials(Host::Mtl* m, std::vector<Host::Mtl*>& out, std::set<Host::Mtl*>& seen)
{
    // The set stops both a sub-material shared by several parents and one that leads back to its
    // own parent, which would otherwise recurse without end. Empty sub-material slots come in as
    // null and end here too.
    if (!m || !seen.insert(m).second)
        return;
    // The parent is stored before its children, so a multi-material stands above its parts in the
    // list.
    out.push_back(m);
    for (int i = 0; i < m->NumSubMtls(); ++i)
        CollectMaterials(m->GetSubMtl(i), out, seen);
}

}  // namespace

AttribWindow::AttribWindow(Host::HostScene& scene, Host::Interface& ip, std::string output, std::ostream& out)
    : gui::Dialog(kTemplate, nullptr), m_scene(scene), m_ip(ip), m_output(std::move(output)), m_out(out)
{
    RegisterWindowTemplate();
    m_savedUndo = Host::TheHold().UndoCount();
    m_savedRedo = Host::TheHold().RedoCount();
    std::set<Host::Mtl*> seen;
    for (Host::INode* n : scene.Nodes())
        CollectMaterials(n->GetMtl(), m_mtls, seen);
    // The library can hold entries that are not materials. The cast turns those into null, which
    // CollectMaterials drops.
    for (int i = 0; i < scene.Materials().Count(); ++i)
        CollectMaterials(dynamic_cast<Host::Mtl*>(scene.Materials()[i]), m_mtls, seen);
    m_nodes = scene.Nodes();
}

AttribWindow::~AttribWindow()
{
    // A later window may have taken over as host, and its registration must survive this one's
    // end.
    if (GetRollupHost() == this)
        SetRollupHost(nullptr);
}

bool AttribWindow::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    // The panel fills the gap in the template between the materials list, which ends at 60, and
    // the button row, which starts at 342.
    const gui::Rect area = gui::DialogUnitsToPixels({4, 64, 176, 338});
    m_panel.Create(area, this, kPanel);
    // Row i must stay m_mtls[i], because Select gets only the row number. The list has no LBS_SORT
    // style for that reason to hold; sorting would pick the wrong materials.
    if (auto* list = GetControl<gui::ListBox>(kMaterials))
        for (Host::Mtl* m : m_mtls)
            list->AddString(m->GetName());
    if (auto* list = GetControl<gui::ListBox>(kNodes)) {
        // A node without a name still gets a row, or the rows after it would no longer match
        // m_nodes.
        for (Host::INode* n : m_nodes)
            list->AddString(*n->GetName() ? n->GetName() : "(no name)");
        if (!m_nodes.empty())
            list->SetCurSel(0);
    }
    ShowNodeProps();
    SetRollupHost(this);
    if (!m_mtls.empty())
        Select(0);
    return true;
}

Host::INode* AttribWindow::PickedNode() const
{
    const auto* list = GetControl<gui::ListBox>(kNodes);
    const int at = list ? list->GetCurSel() : -1;
    return at >= 0 && at < int(m_nodes.size()) ? m_nodes[size_t(at)] : nullptr;
}

void AttribWindow::ShowNodeProps()
{
    auto* list = GetControl<gui::ListBox>(kNodeProps);
    if (!list)
        return;
    // Clearing comes before the test for a picked node, so losing the pick leaves an empty list
    // and not the last node's properties.
    list->ResetContent();
    if (const Host::INode* node = PickedNode())
        for (const auto& [key, value] : ZmfProperties(*node))
            list->AddString(key + " = " + value);
}

void AttribWindow::NodeCommand(uint32_t id)
{
    Host::INode* node = PickedNode();
    const std::string key = GetDlgItemText(kPropKey), value = GetDlgItemText(kPropValue);
    // Marking works on the whole scene, so it is handled before the test that asks for a picked
    // node.
    if (id == kMarkMeshes) {
        const int marked = MarkMeshNodes(m_scene);
        m_out << "Marked " << marked << " mesh node" << (marked == 1 ? "" : "s") << " with Zmf.Mesh\n";
    } else if (!node) {
        gui::MessageBox("Pick a node first", "Node properties", MB_OK, this);
        return;
    } else if (id == kPropSet) {
        // Key and value are both checked before the node is touched, so a refused entry changes
        // nothing.
        if (const std::string problem = ZmfKeyProblem(key); !problem.empty()) {
            gui::MessageBox(problem.c_str(), "Node properties", MB_OK, this);
            return;
        }
        if (value.find_first_of("\r\n") != std::string::npos) {
            gui::MessageBox("A property value holds no line break", "Node properties", MB_OK, this);
            return;
        }
        // The last branch takes whatever id is left as "Remove". OnCommand passes on just the
        // three property buttons, and a new button needs its own branch above it.
        SetNodeProperty(*node, key, value);
    } else if (!RemoveNodeProperty(*node, key)) {
        gui::MessageBox(("The node has no property " + key).c_str(), "Node properties", MB_OK, this);
        return;
    }
    ShowNodeProps();
}

AttribWindow::Page* AttribWindow::MakePage(std::unique_ptr<gui::Dialog> page, const char* title, std::vector<std::unique_ptr<Page>>& list)
{
    auto p = std::make_unique<Page>();
    p->frame = std::make_unique<gui::RolloutCtrl>();
    // The frame is created first because it is the page's parent window. If either fails, the
    // frame is destroyed and the page is freed with its unique_ptr. The id is used up even then,
    // so no two frames share one.
    if (!p->frame->Create(m_panel, title ? title : "", m_nextId++) || !page->Create(0, p->frame.get())) {
        p->frame->DestroyWindow();
        return nullptr;
    }
    // The template id has to be read while "page" still owns the dialog, as the move below leaves
    // it null. The template's rectangle is in dialog units, and 100 pixels stand in when no
    // template is found.
    const gui::DialogTemplate* t = gui::FindDialogTemplate(page->GetTemplateId());
    const int height = t ? gui::DialogUnitsToPixels(t->rect).Height() : 100;
    p->page = std::move(page);
    p->frame->SetPage(p->page.get(), height);
    m_panel.AddRollout(*p->frame);
    list.push_back(std::move(p));
    // The list holds pointers to Page, so this address stays valid when the vector grows.
    return list.back().get();
}

void AttribWindow::RemovePage(Page& p)
{
    // Taken apart from the outside in: the panel lets go of the frame first, then the page goes
    // before the frame that is its parent.
    m_panel.RemoveRollout(*p.frame);
    p.page->DestroyWindow();
    p.frame->DestroyWindow();
}

gui::Window* AttribWindow::AddRollupPage(std::unique_ptr<gui::Dialog> page, const char* title)
{
    Page* p = page ? MakePage(std::move(page), title, m_utilityPages) : nullptr;
    return p ? p->page.get() : nullptr;
}

void AttribWindow::DeleteRollupPage(gui::Window* page)
{
    // The caller may hold a page of either list. The return straight after erase matters, since
    // the iterator is no longer valid; a window found in neither list is ignored.
    for (auto* list : {&m_utilityPages, &m_attribPages})
        for (auto it = list->begin(); it != list->end(); ++it)
            if ((*it)->page.get() == page) {
                RemovePage(**it);
                list->erase(it);
                return;
            }
}

void AttribWindow::AttributesChanged()
{
    // Attribute pages are all rebuilt, while the utility's pages stay in place and so remain above
    // them. The windows must be removed before clear() frees their objects.
    for (auto& p : m_attribPages)
        RemovePage(*p);
    m_attribPages.clear();
    // The material is taken from the editor and not from the list's selection. A missing editor,
    // material or attribute container leaves the panel with the utility's pages alone.
    auto* editor = static_cast<Host::IMtlEditInterface*>(m_ip.GetFPInterface(Host::MTLEDIT_INTERFACE));
    auto* mtl = editor ? dynamic_cast<Host::Mtl*>(editor->GetCurMtl()) : nullptr;
    const Host::ICustAttribContainer* c = mtl ? mtl->GetCustAttribContainer() : nullptr;
    for (int i = 0; c && i < c->GetNumCustAttribs(); ++i)
        if (Host::CustAttrib* a = c->GetCustAttrib(i))
            if (std::unique_ptr<gui::Dialog> page = MakeAttribRollout(*a))
                MakePage(std::move(page), AttribRolloutTitle(*a), m_attribPages);
}

void AttribWindow::Select(int index)
{
    // Also catches the -1 a list without a selection gives.
    if (index < 0 || index >= int(m_mtls.size()))
        return;
    if (auto* list = GetControl<gui::ListBox>(kMaterials))
        list->SetCurSel(index);
    // Must come before AttributesChanged, which asks the editor for its current material.
    m_ip.SetCurrentMaterial(m_mtls[size_t(index)]);
    AttributesChanged();
}

bool AttribWindow::SelectMaterial(const std::string& name)
{
    // With several materials of one name, the first in list order is picked.
    for (size_t i = 0; i < m_mtls.size(); ++i)
        if (m_mtls[i]->GetName() == name) {
            Select(int(i));
            return true;
        }
    return false;
}

bool AttribWindow::Save()
{
    std::string error;
    // A failed save returns before the stored counts change, so the window still regards the
    // changes as unsaved.
    if (!Host::SaveSceneFile(m_output, m_scene, error)) {
        m_out << "Not saved: " << error << "\n";
        return false;
    }
    m_saved = true;
    m_savedUndo = Host::TheHold().UndoCount();
    m_savedRedo = Host::TheHold().RedoCount();
    m_out << "Saved " << m_output << "\n";
    return true;
}

bool AttribWindow::HasUnsavedChanges() const
{
    return Host::TheHold().UndoCount() != m_savedUndo || Host::TheHold().RedoCount() != m_savedRedo;
}

void AttribWindow::OnCancel()
{
    if (HasUnsavedChanges()) {
        const int answer = gui::MessageBox("The attributes were changed and not saved. Save them before closing?",
                                           "Zint material attributes", MB_YESNOCANCEL | MB_ICONQUESTION, this);
        // Cancel keeps the window, and so does Yes when the save fails, so the changes are not
        // lost. No goes on to close it.
        if (answer == IDCANCEL || (answer == IDYES && !Save()))
            return;
    }
    DestroyWindow();
}

bool AttribWindow::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    if (id == kMaterials && code == LBN_SELCHANGE) {
        auto* list = GetControl<gui::ListBox>(kMaterials);
        Select(list ? list->GetCurSel() : -1);
        return true;
    }
    if (id == kNodes && code == LBN_SELCHANGE) {
        ShowNodeProps();
        return true;
    }
    if (id == kNodeProps && code == LBN_SELCHANGE) {
        const Host::INode* node = PickedNode();
        auto* list = GetControl<gui::ListBox>(kNodeProps);
        const int at = list ? list->GetCurSel() : -1;
        if (node && at >= 0) {
            // Read again in the order ShowNodeProps listed them, so the row number finds the pair.
            // The range test covers a node whose properties have become fewer since.
            const auto props = ZmfProperties(*node);
            if (at < int(props.size())) {
                SetDlgItemText(kPropKey, props[size_t(at)].first);
                SetDlgItemText(kPropValue, props[size_t(at)].second);
            }
        }
        return true;
    }
    if (code == BN_CLICKED && (id == kPropSet || id == kPropRemove || id == kMarkMeshes)) {
        NodeCommand(id);
        return true;
    }
    if (code == BN_CLICKED && (id == kSave || id == kUndo || id == kRedo)) {
        // Undo and Redo give false when they did nothing, and the pages are then left as they are.
        // After a step, the attributes behind the shown pages may have been added or removed, so
        // both views are rebuilt.
        if (id == kSave) {
            Save();
        } else if (id == kUndo ? Host::TheHold().Undo() : Host::TheHold().Redo()) {
            AttributesChanged();
            ShowNodeProps();
        }
        return true;
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

}  // namespace Zint::ZintModel
