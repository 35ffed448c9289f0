// What the application installs of the tag points: the class-8 factory, which makes each kind through
// TagPointObject::Create.
#pragma once

#include "World/Objects/TagPoints/TagPointObject.h"

namespace Zint {

void RegisterTagPointKinds();

} // namespace Zint
