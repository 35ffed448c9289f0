#include "World/WorldServices.h"

namespace Zint {

namespace {
IWorldServices* g_WorldServices = nullptr;
IBrowseDialogs* g_BrowseDialogs = nullptr;
}

IWorldServices* GetWorldServices() { return g_WorldServices; }
void SetWorldServices(IWorldServices* services) { g_WorldServices = services; }

IBrowseDialogs* GetBrowseDialogs() { return g_BrowseDialogs; }
void SetBrowseDialogs(IBrowseDialogs* dialogs) { g_BrowseDialogs = dialogs; }

} // namespace Zint
