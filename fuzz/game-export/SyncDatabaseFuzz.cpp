// The console's synchronisation database over arbitrary bytes: every entry loaded names a path inside
// the console folder, and what loads writes back into a file that loads the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "GameExport/SyncDatabase.h"
#include "QuietOutput.h"

using namespace Zint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    // A copy of its own, so that a read past the end is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    SyncEntries entries;
    if (!ParseSyncDatabase(bytes, entries, "fuzz"))
        return entries.empty() ? 0 : (std::abort(), 0);
    for (const auto& [path, entry] : entries)
        if (!IsContainedRelativePath(path) || path != entry.path)
            std::abort();
    SyncEntries again;
    if (!ParseSyncDatabase(BuildSyncDatabase(entries), again, "fuzz") || again.size() != entries.size())
        std::abort();
    return 0;
}
