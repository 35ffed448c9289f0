#include "World/Brushes/Custom/CustomKinds.h"

#include "World/Brushes/Custom/DoorParams.h"
#include "World/Brushes/Custom/LiftParams.h"

#include <memory>

namespace Zint {

namespace {

template <typename Kind>
std::unique_ptr<IBrushCustomParams> Make()
{
    return std::make_unique<Kind>();
}

} // namespace

void RegisterBrushCustomKinds()
{
    SetCustomParamsFactory("Door", &Make<DoorCustomParams>);
    SetCustomParamsFactory("Lift", &Make<LiftCustomParams>);
    SetCustomParamsFactory("LightSwitch", &Make<LightSwitchCustomParams>);
}

} // namespace Zint
