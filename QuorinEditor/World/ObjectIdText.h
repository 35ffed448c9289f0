// The text form of an object's unique id, as level files, jobs files and property pages show it.
#pragma once

#include <string>

namespace Zint {

class ObjectClass;

// The object's unique id as four characters; "" for the ids 0 and -1.
std::string UniqueIdText(const ObjectClass& object);

} // namespace Zint
