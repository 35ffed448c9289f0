// The document's commands of the AI generation manager.
#pragma once

namespace Zint {

class DocumentCommands;

void BindAIGenerationCommands(DocumentCommands& commands);

} // namespace Zint
