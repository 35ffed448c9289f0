#include "Lightmaps/BakeSeed.h"

#include "Kernel/ConVar.h"
#include "Kernel/ConVarTable.h"

#include <chrono>

namespace Zint {

// Kept in the kernel's table beside l_bakeseed, so that it takes its place in the variable list.
extern ConVar l_bakethreads;

int GetBakeThreads() { return l_bakethreads.GetInt() > 0 ? l_bakethreads.GetInt() : 0; }
void SetBakeThreads(int threads) { l_bakethreads.SetInt(threads); }

uint32_t TakeBakeSeed()
{
    if (const int seed = l_bakeseed.GetInt(); seed != 0)
        return uint32_t(seed);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace Zint
