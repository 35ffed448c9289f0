/*
 * Keeps the pages below the tab in step with two inputs, the selection and the category buttons. A
 * selection change only posts kRebuildMsg; when that message arrives, ShowSelectionPages releases
 * the buttons and hands the object to show to m_Host. A button click works at once: it drops a
 * queued rebuild, clears the selection and adds the page built by the registered maker. Both paths
 * work on m_Pages, so each calls BindPages first.
 */
#include "Panels/ObjectsTab.h"

#include "Panels/ObjCreateRollout.h"
#include "Panels/PanelTemplates.h"

#include "World/ObjectClass.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "Platform/ui/Controls.h"
#include "Platform/ui/Message.h"
#include "Platform/ui/Messages.h"

#include <map>

namespace Zint {

namespace {

constexpr uint32_t kRebuildMsg = WM_USER + 0x149;

// The function-local static is built on first use, so registering works even from another source
// file's static initialisation.
std::map<uint32_t, ObjectsTab::PageMaker>& CreatePages()
{
    static std::map<uint32_t, ObjectsTab::PageMaker> s_Pages;
    return s_Pages;
}

SelectionManager* WorldSelection()
{
    return g_WorldSg ? dynamic_cast<SelectionManager*>(&g_WorldSg->GetSelectionManager()) : nullptr;
}

} // namespace

void ObjectsTab::RegisterCreatePage(uint32_t buttonId, PageMaker maker) { CreatePages()[buttonId] = std::move(maker); }
void ObjectsTab::UnregisterCreatePage(uint32_t buttonId) { CreatePages().erase(buttonId); }

const ObjectsTab::Category* ObjectsTab::FindCategory(uint32_t buttonId)
{
    for (const Category& c : kCategories)
        if (c.buttonId == buttonId)
            return &c;
    return nullptr;
}

ObjectsTab::ObjectsTab() : RolloutPanel(IDD_OBJECTS_TAB) { RegisterPanelTemplates(); }

ObjectsTab::~ObjectsTab()
{
    BindPages();
    m_Pages.RemoveAll();
    if (m_Listening && m_Listening == WorldSelection())
        m_Listening->RemoveListener(&ObjectsTab::OnSelectionChanged);
}

void ObjectsTab::OnRolloutCreated()
{
    m_Listening = WorldSelection();
    if (m_Listening)
        m_Listening->AddListener(&ObjectsTab::OnSelectionChanged, this);
}

void ObjectsTab::OnRolloutRemoved()
{
    // A selection manager that went with its World has no listeners left to remove.
    if (m_Listening && m_Listening == WorldSelection())
        m_Listening->RemoveListener(&ObjectsTab::OnSelectionChanged);
    m_Listening = nullptr;
    m_Queued = false;
}

void ObjectsTab::BindPages()
{
    // The command panel's container wins. The parent of the tab's own rollout control is a
    // fallback, used only while m_Pages has no container yet.
    if (gui::RolloutContainer* container = GetCommandPanelContainer())
        m_Pages.SetContainer(container);
    else if (!m_Pages.GetContainer() && GetRolloutCtrl().IsWindow())
        m_Pages.SetContainer(dynamic_cast<gui::RolloutContainer*>(GetRolloutCtrl().GetParent()));
}

// The default of 0 matches no category id, so it releases every button.
void ObjectsTab::ReleaseButtons(uint32_t except)
{
    for (const Category& c : kCategories)
        if (c.buttonId != except)
            if (auto* b = GetControl<gui::Button>(c.buttonId))
                b->SetCheck(BST_UNCHECKED);
}

void ObjectsTab::OnSelectionChanged(SelectionManager*, void* tab)
{
    auto* self = static_cast<ObjectsTab*>(tab);
    // Notices raised while OnCategoryClicked clears the selection are dropped; a rebuild queued by
    // them would release the pressed button and replace its new page.
    if (self->m_bClearing)
        return;
    self->QueueRebuild();
}

void ObjectsTab::QueueRebuild()
{
    if (m_Queued || !IsWindow())
        return;
    // Changes that arrive before the message is handled share one post. If posting fails the flag
    // stays false, so the next change tries again.
    m_Queued = PostMessage(kRebuildMsg);
}

int64_t ObjectsTab::WindowProc(uint32_t msg, uint64_t wParam, int64_t lParam)
{
    if (msg == kRebuildMsg) {
        // A category pressed since the change was queued keeps its page.
        if (m_Queued)
            ShowSelectionPages();
        return 0;
    }
    return RolloutPanel::WindowProc(msg, wParam, lParam);
}

void ObjectsTab::RefreshParamRollouts() { ShowSelectionPages(); }

void ObjectsTab::ShowSelectionPages()
{
    m_Queued = false;
    ReleaseButtons();
    BindPages();
    ObjectClass* first = nullptr;
    bool multiple = false;
    if (g_WorldSg) {
        const ISelectionManager& sel = g_WorldSg->GetSelectionManager();
        first = sel.GetNumSelected() > 0 ? sel.GetSelected(0) : nullptr;
        // With classes A, A, B selected, the third object sets first to null, which also ends the
        // loop; multiple then stays false. Two objects of class A keep first and set multiple.
        for (int i = 1; first && i < sel.GetNumSelected(); ++i) {
            const ObjectClass* o = sel.GetSelected(i);
            if (!o || o->GetClassID() != first->GetClassID())
                first = nullptr;   // objects of two classes show no page
        }
        multiple = first && sel.GetNumSelected() > 1;
    }
    m_Host.ShowObjectPages(first, multiple);
}

void ObjectsTab::OnCategoryClicked(uint32_t buttonId)
{
    const Category* category = FindCategory(buttonId);
    if (!category)
        return;
    // The posted message cannot be recalled, but WindowProc ignores it once this flag is false.
    m_Queued = false;
    if (SelectionManager* sel = WorldSelection(); sel && sel->GetNumSelected() > 0) {
        m_bClearing = true;
        sel->SetLock(false);
        sel->ClearSelection();
        RequestWorldRedraw();
        m_bClearing = false;
    }
    BindPages();
    m_Pages.RemoveAll();
    // The old page is already gone here, so a press that released the button can simply return
    // below.
    ReleaseButtons(buttonId);
    auto* button = GetControl<gui::Button>(buttonId);
    if (!button || button->GetCheck() != BST_CHECKED)
        return;   // a second press leaves no page below the tab
    const auto maker = CreatePages().find(buttonId);
    // An empty maker counts as none, because calling an empty std::function would throw. The
    // button stays pressed without a page.
    if (maker == CreatePages().end() || !maker->second)
        return;
    RolloutPanel* page = m_Pages.Add(maker->second(m_Pages.GetContainer()), category->title);
    // The area page acts on the type its list shows once it is there.
    if (auto* create = dynamic_cast<ObjCreateRollout*>(page); create && buttonId == kAreaButton)
        create->OnTypeListSelChange();
}

bool ObjectsTab::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (gui::HiWord(wParam) == BN_CLICKED && FindCategory(gui::LoWord(wParam))) {
        OnCategoryClicked(gui::LoWord(wParam));
        return true;
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

} // namespace Zint
