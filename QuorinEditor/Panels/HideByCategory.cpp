/*
 * Binds check boxes to bool console variables and registers the pages of two command panel tabs.
 * ConVarSwitchRollout hands its switches to a ConVarCheckList when the page is created; a click
 * changes the variables through that list, and Refresh then sets the boxes from the variables. The
 * variables are the only store of the state, and m_TickedWhen says which of their values counts as
 * a tick.
 */
#include "Panels/HideByCategory.h"

#include "Dialogs/EditorDialogTemplates.h"
#include "Panels/CommandPanelTabs.h"
#include "Panels/FreezeHideRollouts.h"
#include "Panels/LayersTabRollout.h"
#include "Panels/RenderPropRollout.h"
#include "Shell/EditorView.h"

#include "Kernel/ConVar.h"
#include "Kernel/ConVarTable.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"

#include <memory>

namespace Zint {

namespace {

constexpr int kDisplayTab = 3, kLayersTab = 4;

} // namespace

// Returns the index of the first item with the id, or -1.
int ConVarCheckList::FindById(uint32_t id) const
{
    for (size_t i = 0; i < m_Items.size(); ++i)
        if (m_Items[i].second == id)
            return int(i);
    return -1;
}

bool ConVarCheckList::Toggle(uint32_t id)
{
    const int i = FindById(id);
    if (i < 0)
        return false;
    ConVar* var = m_Items[size_t(i)].first;
    var->SetBool(!var->GetBool());
    RedrawEditorView();
    return true;
}

void ConVarCheckList::SetAll(bool value)
{
    for (const auto& [var, id] : m_Items)
        var->SetBool(value);
    RedrawEditorView();
}

void ConVarCheckList::InvertAll()
{
    for (const auto& [var, id] : m_Items)
        var->SetBool(!var->GetBool());
    RedrawEditorView();
}

// A box missing from the page is passed over, so the list may hold ids that the template lacks.
void ConVarCheckList::ShowOn(gui::Dialog& page, bool tickedWhen) const
{
    for (const auto& [var, id] : m_Items)
        if (auto* box = page.GetControl<gui::Button>(id))
            box->SetCheck(var->GetBool() == tickedWhen ? 1 : 0);
}

ConVarSwitchRollout::ConVarSwitchRollout(uint32_t templateId, Switches switches, bool tickedWhen)
    : RolloutPanel(templateId), m_Switches(std::move(switches)), m_TickedWhen(tickedWhen)
{
}

void ConVarSwitchRollout::OnRolloutCreated()
{
    for (const auto& [var, id] : m_Switches)
        m_List.Add(var, id);
    Refresh();
}

bool ConVarSwitchRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam);
    if (gui::HiWord(wParam) == BN_CLICKED) {
        if (id == kAll || id == kNone || id == kInvert) {
            // All must tick the boxes, which is not the same as setting the variables to true.
            // With m_TickedWhen false, All gives (true == false), so the variables become false;
            // None gives (false == false), so they become true.
            if (id == kInvert)
                m_List.InvertAll();
            else
                m_List.SetAll((id == kAll) == m_TickedWhen);
            Refresh();
            return true;
        }
        // Toggle returns false for an id outside the list, and such a click goes on to the base
        // class.
        if (m_List.Toggle(id)) {
            Refresh();
            return true;
        }
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

// The closing false makes a tick mean hidden, so All hides the listed categories and None shows
// them.
HideByCategory::HideByCategory()
    : ConVarSwitchRollout(IDD_HIDE_BY_CATEGORY,
                          {{&r_brushes, 1008}, {&r_viewoccluders, 1010}, {&r_visarea, 1009}, {&r_portals, 1011},
                           {&r_entitys, 1007}, {&r_sounds, 1012}, {&r_tagpoints, 1015}, {&r_waypoints, 1016},
                           {&r_triggers, 1017}, {&r_aiareas, 1018}, {&r_effects, 1019}, {&r_showlights, 1020}},
                          false)
{
    RegisterEditorDialogTemplates();
}

void RegisterDisplayAndLayersTabs()
{
    RegisterCommandPanelTab(kDisplayTab, [](RolloutList& pages) {
        pages.Add(std::make_unique<HideByCategory>(), HideByCategory::kTitle);
        pages.Add(std::make_unique<HideRollout>(), HideRollout::kTitle);
        // Freeze is collapsed here; the result of Add is tested because the page's rollout control
        // is needed for it.
        if (RolloutPanel* freeze = pages.Add(std::make_unique<FreezeRollout>(), FreezeRollout::kTitle))
            freeze->GetRolloutCtrl().Expand(false);
        pages.Add(std::make_unique<RenderPropRollout>(), RenderPropRollout::kTitle);
    });
    RegisterCommandPanelTab(kLayersTab,
                            [](RolloutList& pages) { pages.Add(std::make_unique<LayersTabRollout>(), LayersTabRollout::kTitle); });
}

} // namespace Zint
