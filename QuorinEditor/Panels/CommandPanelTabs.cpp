/*
 * Keeps one page maker per tab number and runs it when that tab is filled; registering a number
 * again replaces its maker.
 */
#include "Panels/CommandPanelTabs.h"

#include "Panels/ObjectsTab.h"

#include <map>

namespace Zint {

namespace {

constexpr int kObjectsTab = 1;

std::map<int, TabPagesMaker>& Tabs()
{
    static std::map<int, TabPagesMaker> s_Tabs;
    return s_Tabs;
}

} // namespace

void RegisterCommandPanelTab(int tab, TabPagesMaker maker) { Tabs()[tab] = std::move(maker); }
void UnregisterCommandPanelTab(int tab) { Tabs().erase(tab); }

void AddCommandPanelTabPages(RolloutList& pages, int tab)
{
    if (const auto it = Tabs().find(tab); it != Tabs().end() && it->second) {
        it->second(pages);
        return;
    }
    // Reached only without a usable maker, so one registered for tab 1 takes the place of this
    // page.
    if (tab == kObjectsTab)
        if (auto* objects = static_cast<ObjectsTab*>(pages.Add(std::make_unique<ObjectsTab>(), "Objects")))
            objects->RefreshParamRollouts();
}

} // namespace Zint
