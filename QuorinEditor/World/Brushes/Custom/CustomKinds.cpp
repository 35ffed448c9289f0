/*
 * Connects the type names of custom parameter blocks with the functions that create them. One
 * template supplies a creator for each kind, and the registration function hands each creator over
 * under its text. Nothing is built during registration; a block comes into being when its creator
 * is called.
 */
#include "World/Brushes/Custom/CustomKinds.h"

#include "World/Brushes/Custom/ClothParams.h"
#include "World/Brushes/Custom/DoorParams.h"
#include "World/Brushes/Custom/LiftParams.h"
#include "World/Brushes/Custom/ScriptPhysParams.h"
#include "World/Brushes/Custom/SmallParams.h"
#include "World/Brushes/Custom/SurfaceParams.h"

#include <memory>

namespace Zint {

namespace {

// Kind must derive from IBrushCustomParams and have a default constructor. Each instantiation is a
// plain function, so its address can be passed as the factory.
template <typename Kind>
std::unique_ptr<IBrushCustomParams> Make()
{
    return std::make_unique<Kind>();
}

} // namespace

void RegisterBrushCustomKinds()
{
    // The text is the key for the kind; for cloth it equals what GetTypeName() returns, so change
    // both together.
    SetCustomParamsFactory("Door", &Make<DoorCustomParams>);
    SetCustomParamsFactory("Lift", &Make<LiftCustomParams>);
    SetCustomParamsFactory("LightSwitch", &Make<LightSwitchCustomParams>);
    SetCustomParamsFactory("Water", &Make<WaterCustomParams>);
    SetCustomParamsFactory("VolumeFog", &Make<VolumeFogCustomParams>);
    SetCustomParamsFactory("ReflectionSample", &Make<ReflectionSampleParams>);
    SetCustomParamsFactory("Wirecutter", &Make<WirecutCustomParams>);
    SetCustomParamsFactory("EnvSample", &Make<EnvSampleAttachParams>);
    SetCustomParamsFactory("VisAreaProxy", &Make<VisAreaCustomParams>);
    SetCustomParamsFactory("ActionMap", &Make<ActionMapCustomParams>);
    SetCustomParamsFactory("AnimFrame", &Make<AnimFrameCustomParams>);
    SetCustomParamsFactory("PlayAnimation", &Make<PlayAnimCustomParams>);
    SetCustomParamsFactory("ExplodeTri", &Make<ExplodeTriCustomParams>);
    SetCustomParamsFactory("ScriptPhys", &Make<ScriptPhysicsCustomParams>);
    SetCustomParamsFactory("Cloth", &Make<ClothCustomParams>);
}

} // namespace Zint
