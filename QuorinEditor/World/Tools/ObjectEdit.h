// Deleting and cloning level objects as undoable steps: the selection (the document's delete and clone
// commands) or a list of objects (scripts). While a record holds objects that are out of the World it
// owns them. With the World's undo switched off the selection is deleted or cloned directly.
#pragma once

#include <vector>

namespace Zint {

class ISelectionManager;
class ObjectClass;
class World;

// The selected objects in selection order.
std::vector<ObjectClass*> SelectedObjects(const ISelectionManager& sel);

// Deletes the selected objects and empties the selection.
void DeleteSelection(World& world);
// Deletes the objects with a record that leaves the selection alone (always undoable); nothing for an
// empty list.
void DeleteObjects(World& world, const std::vector<ObjectClass*>& objects);
// Deletes the layer at the index as one undo step; its objects lose their layer, or with withObjects
// leave the level with it (the selection is emptied, and undo selects them again). False for an index
// out of range. With the World's undo switched off the layer (and the objects) are deleted directly.
bool DeleteLayer(World& world, int index, bool withObjects);
// Clones the selected objects and selects the clones; prints the number of clones made.
void CloneSelection(World& world);
// Clones the objects with a record that leaves the selection alone and replaces the list's contents
// with the clones made, in order.
void CloneObjects(World& world, std::vector<ObjectClass*>& objects);

} // namespace Zint
