#include "World/Brushes/Custom/CustomKinds.h"

#include "World/Brushes/Custom/DoorParams.h"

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
}

} // namespace Zint
