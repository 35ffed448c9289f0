// Replaces the selection as a user's pick does: undoable and notified through the editor's selection
// manager, directly on any other.
#pragma once

#include <vector>

namespace Zint {

class ISelectionManager;
class ObjectClass;

void ReplaceSelection(ISelectionManager& selection, const std::vector<ObjectClass*>& objects);

} // namespace Zint
