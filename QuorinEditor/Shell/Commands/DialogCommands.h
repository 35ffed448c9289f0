// The document's commands that run the editor's small dialogs: custom parameters of many objects
// (32954, 32909, 32931), copy colours (33018) and the camera manager (32891).
#pragma once

namespace Zint {

class DocumentCommands;

void BindEditorDialogCommands(DocumentCommands& commands);

} // namespace Zint
