// The pickers behind the browse buttons of template parameter rows, as the editor's dialogs offer
// them: form names from the zone manager.
#pragma once

namespace Zint {

// Makes the editor's choosers those of template parameter rows.
void InstallTemplateParamChoosers();

} // namespace Zint
