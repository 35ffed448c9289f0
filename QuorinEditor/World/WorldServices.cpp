#include "World/WorldServices.h"

namespace Zint {

namespace {
IWorldServices* g_WorldServices = nullptr;
}

IWorldServices* GetWorldServices() { return g_WorldServices; }
void SetWorldServices(IWorldServices* services) { g_WorldServices = services; }

} // namespace Zint
