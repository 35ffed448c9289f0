// Registers the command panel's pages of the area kinds: the "Create Area" page of the objects tab's
// "Area" button, and the pages the visibility areas, occluders, portals and AI areas ask for by name
// ("AreaEditRollout", "AreaTrianglesEditRollout", "VisAreaEditRollout", "VisAreaDoorsRollout",
// "VisAreaForcedObjectsRollout", "VisAreaPvsRollout", "OccluderParamsRollout", "PortalAreasRollout").
// The editor calls it once at start-up.
#pragma once

namespace Zint {

void RegisterAreaPanelPages();
void UnregisterAreaPanelPages();

} // namespace Zint
