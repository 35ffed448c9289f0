// The pickers behind the browse buttons of template parameter rows, as the editor's dialogs offer
// them: objects from the object chooser, form names from the zone manager, level-script functions
// from the function list and action lists from the read-only action list dialog.
#pragma once

namespace Zint {

// Makes the editor's choosers those of template parameter rows.
void InstallTemplateParamChoosers();

} // namespace Zint
