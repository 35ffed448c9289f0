#include "Lightmaps/BakeSeed.h"

#include "Kernel/ConVarTable.h"

#include <chrono>

namespace Zint {

uint32_t TakeBakeSeed()
{
    if (const int seed = l_bakeseed.GetInt(); seed != 0)
        return uint32_t(seed);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace Zint
