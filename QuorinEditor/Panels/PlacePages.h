// Registers the command panel's placement pages: the create pages of the objects tab's "Brushes",
// "Entitys", "Lights" and "Effects" buttons, and the pages brushes and entities ask for by name
// ("BrushParamsRollout", "BrushCustomProps", "BrushPrefabRollout", "EntityParamsRollout"). The editor
// calls it once at start-up.
#pragma once

namespace Zint {

void RegisterPlacePanelPages();
void UnregisterPlacePanelPages();

} // namespace Zint
