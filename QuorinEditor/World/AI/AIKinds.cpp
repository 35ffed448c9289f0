#include "World/AI/AIKinds.h"

#include "World/AI/AIAreaObject.h"

namespace Zint {

namespace {
std::unique_ptr<ObjectClass> MakeAIArea(uint32_t) { return std::make_unique<AIAreaObject>(); }
} // namespace

void RegisterAIKinds()
{
    if (FindObjectFactory(OBJ_CLASSID_AIAREA) != &MakeAIArea)
        RegisterObjectFactory(OBJ_CLASSID_AIAREA, &MakeAIArea);
}

} // namespace Zint
