// Registers the command panel's AI pages: "Create AI" of the objects tab's "AI" button, and the pages
// the waypoints and geometry helpers ask for by name ("WayPointLinksRollout", "GeomHelperRollout").
// The editor calls it once at start-up.
#pragma once

namespace Zint {

void RegisterAIPanelPages();
void UnregisterAIPanelPages();

} // namespace Zint
