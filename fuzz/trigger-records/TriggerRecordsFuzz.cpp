// Trigger and sound store records from arbitrary bytes. The first byte picks the reader: a sound
// object's record, a trigger's record, or a trigger's record followed by its command table. A record
// that reads must write, and what it wrote must read again and write the same bytes; a command table
// stays within its 16-bit limits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzFiles.h"
#include "QuietOutput.h"
#include "StoredKey.h"
#include "Kernel/MemoryExporter.h"
#include "World/Objects/Sound/SoundObject.h"
#include "World/Objects/Triggers/TriggerKinds.h"

using namespace Zint;

namespace {

using Fuzz::FileOf;
using Fuzz::Bytes;

// Writes the value, reads the bytes into a fresh one and writes that: both writes must agree but for
// the stored pointer. The trigger's version and flags come before the common record.
template <typename T>
void RoundTrip(T& value, size_t recordStart)
{
    FILE* first = std::tmpfile();
    if (!first || !value.Serialize(first, true))
        std::abort();
    const std::vector<uint8_t> a = Fuzz::WithoutStoredKey(Bytes(first), value, recordStart);
    auto again = std::make_unique<T>();
    if (!again->Serialize(first, false))
        std::abort();
    FILE* second = std::tmpfile();
    if (!second || !again->Serialize(second, true) || Fuzz::WithoutStoredKey(Bytes(second), *again, recordStart) != a)
        std::abort();
    std::fclose(first);
    std::fclose(second);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    if (size < 1)
        return 0;
    FILE* in = FileOf(data + 1, size - 1);
    if (!in)
        return 0;
    switch (data[0] % 3) {
    case 0: {
        auto sound = std::make_unique<SoundObject>();
        if (sound->Serialize(in, false)) {
            RoundTrip(*sound, 0);
            MemoryExporter e;
            sound->ExportToGame(&e);
        }
        break;
    }
    default: {
        auto trigger = std::make_unique<TriggerObject>();
        if (trigger->Serialize(in, false)) {
            RoundTrip(*trigger, 8);
            if (data[0] % 3 == 2) {
                TriggerCommandTable table;
                if (BuildTriggerCommandTable({trigger.get()}, table)) {
                    if (table.pool.size() > TriggerCommandTable::kLimit || table.offsets.size() > TriggerCommandTable::kLimit ||
                        table.pool.size() % 4 != 0)
                        std::abort();
                    for (uint16_t offset : table.offsets)
                        if (offset >= table.pool.size() && !table.pool.empty())
                            std::abort();
                    MemoryExporter e;
                    WriteTriggerCommandTable(e, table);
                }
            }
        }
        break;
    }
    }
    std::fclose(in);
    return 0;
}
