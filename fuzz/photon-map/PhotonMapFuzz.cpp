// Photon map files from arbitrary bytes: a file is refused or gives a map whose count matches its size;
// queries on what loads stay inside the map, and it saves back to the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "PhotonRender/PhotonMap.h"
#include "QuietOutput.h"

using namespace Zint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    auto map = ParsePhotonMap(data, size, nullptr);
    if (!map)
        return 0;
    const int n = map->GetStoredCount();
    if (size != 54 + 45 * size_t(n) || map->GetHalfStoredCount() != n / 2 - 1)
        std::abort();
    NearestPhotons query;
    const Vector3 centre = (map->GetBoxMin() + map->GetBoxMax()) * 0.5f;
    for (int count : {8, 50, 20000})
        map->DiffuseEstimate(centre, Vector3(0, 1, 0), Vector3(1, 1, 1), 10.0f, count, -1, query);
    map->LookupPrecomputed(centre, Vector3(0, 1, 0), Vector3(1, 1, 1), 10.0f);

    static const std::string path = "/tmp/fuzz_photon_map_" + std::to_string(getpid()) + ".qpm";
    if (!map->Save(path, nullptr))
        std::abort();
    FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<uint8_t> back(size + 1);
    const size_t got = f ? std::fread(back.data(), 1, back.size(), f) : 0;
    if (f)
        std::fclose(f);
    if (got != size || !std::equal(data, data + size, back.begin()))
        std::abort();
    return 0;
}
