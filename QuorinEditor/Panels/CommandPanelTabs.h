// What the tabs of the command panel show (1 "Objects", 2 "Terrain", 3 "Display", 4 "Layers"): the
// Objects tab its ObjectsTab page with the pages below it; the other tabs show the pages that their
// parts register here.
#pragma once

#include "Panels/RolloutPanel.h"

#include <functional>

namespace Zint {

// Adds a tab's pages to the list (whose container is set).
using TabPagesMaker = std::function<void(RolloutList& pages)>;
void RegisterCommandPanelTab(int tab, TabPagesMaker maker);
void UnregisterCommandPanelTab(int tab);

// The pages of the tab, added to the list; nothing for a tab without pages.
void AddCommandPanelTabPages(RolloutList& pages, int tab);

} // namespace Zint
