#include "Panels/HideByCategory.h"

#include "Dialogs/EditorDialogTemplates.h"
#include "Panels/CommandPanelTabs.h"
#include "Panels/LayersTabRollout.h"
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

HideByCategory::HideByCategory() : RolloutPanel(IDD_HIDE_BY_CATEGORY) { RegisterEditorDialogTemplates(); }

void HideByCategory::OnRolloutCreated()
{
    const std::pair<ConVar*, uint32_t> categories[] = {
        {&r_brushes, 1008}, {&r_viewoccluders, 1010}, {&r_visarea, 1009}, {&r_portals, 1011},
        {&r_entitys, 1007}, {&r_sounds, 1012},        {&r_tagpoints, 1015}, {&r_waypoints, 1016},
        {&r_triggers, 1017}, {&r_aiareas, 1018},      {&r_effects, 1019}, {&r_showlights, 1020}};
    for (const auto& [var, id] : categories)
        m_List.Add(var, id);
    Refresh();
}

void HideByCategory::Refresh()
{
    for (const auto& [var, id] : m_List.Items())
        if (auto* box = GetControl<gui::Button>(id))
            box->SetCheck(var->GetBool() ? 0 : 1);
}

void HideByCategory::SetAll(bool shown)
{
    for (const auto& [var, id] : m_List.Items())
        var->SetBool(shown);
    Refresh();
    RedrawEditorView();
}

bool HideByCategory::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam);
    if (gui::HiWord(wParam) == BN_CLICKED) {
        if (id == kAll) {
            SetAll(false);
            return true;
        }
        if (id == kNone) {
            SetAll(true);
            return true;
        }
        if (id == kInvert) {
            for (const auto& [var, box] : m_List.Items())
                var->SetBool(!var->GetBool());
            Refresh();
            RedrawEditorView();
            return true;
        }
        if (m_List.Toggle(id)) {
            Refresh();
            return true;
        }
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

void RegisterDisplayAndLayersTabs()
{
    RegisterCommandPanelTab(kDisplayTab,
                            [](RolloutList& pages) { pages.Add(std::make_unique<HideByCategory>(), HideByCategory::kTitle); });
    RegisterCommandPanelTab(kLayersTab,
                            [](RolloutList& pages) { pages.Add(std::make_unique<LayersTabRollout>(), LayersTabRollout::kTitle); });
}

} // namespace Zint
