// What the application installs of the effects: the class-12 factory (effect objects by their stored
// kind) and the tag point kinds made here (the helper, kind 2, and the geometry helper, kind 3).
#pragma once

#include "World/Objects/Effects/EffectObject.h"
#include "World/Objects/Effects/ExplosionObject.h"
#include "World/Objects/Effects/FlareObject.h"
#include "World/Objects/Effects/GeomHelperObject.h"
#include "World/Objects/Effects/HelperObject.h"
#include "World/Objects/Effects/ParticleObject.h"

namespace Zint {

void RegisterEffectKinds();

} // namespace Zint
