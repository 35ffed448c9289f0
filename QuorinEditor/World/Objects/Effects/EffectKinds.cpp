// Registration of the effect factory and the helper tag point kinds.
#include "World/Objects/Effects/EffectKinds.h"

namespace Zint {

namespace {

std::unique_ptr<ObjectClass> MakeEffect(uint32_t kind) { return EffectObject::Create(kind); }
std::unique_ptr<TagPointObject> MakeHelper() { return std::make_unique<HelperObject>(); }
std::unique_ptr<TagPointObject> MakeGeomHelper() { return std::make_unique<GeomHelperObject>(); }

} // namespace

void RegisterEffectKinds()
{
    RegisterObjectFactory(OBJ_CLASSID_EFFECT, &MakeEffect);
    TagPointObject::RegisterKind(TAGPOINT_CLASSID_HELPER, &MakeHelper);
    TagPointObject::RegisterKind(TAGPOINT_CLASSID_GEOMHELPER, &MakeGeomHelper);
}

} // namespace Zint
