// The creation step shared by the placement pages: a new object placed (its quadtree entry left alone
// while it moves), attached to the World and named from a base text made unique, with name
// registration off while the name is set. The caller records the creation.
#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <memory>

namespace Zint {

class ObjectClass;

// The object in the World, or null (the object deleted) without a World or when it cannot be attached.
// A null rotation leaves the object's own; the object is named from the base text ("crate01", "crate02", ...).
ObjectClass* AttachPlacedObject(std::unique_ptr<ObjectClass> object, const Vector3& position,
                                const Quaternion* rotation, const char* baseName);

} // namespace Zint
