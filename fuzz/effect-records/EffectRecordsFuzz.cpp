// Effect and helper store records from arbitrary bytes. The first byte picks the reader: an effect
// object of kind 0 to 3 (plain, particle system, flare, explosion), a plain tag point, a helper or a
// geometry helper. A record that reads must write, and what it wrote must read again and write the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "FuzzFiles.h"
#include "QuietOutput.h"
#include "StoredKey.h"
#include "World/ObjectRef.h"
#include "World/Objects/Effects/EffectKinds.h"

using namespace Zint;

namespace {

using Fuzz::FileOf;
using Fuzz::Bytes;

// Writes the object, reads the bytes into a fresh one and writes that: both writes must agree, but for
// the stored key, which is each object's own handle (it follows the record's version, flags and name;
// helpers put four bytes of their own in front).
void RoundTrip(ObjectClass& object, const std::function<std::unique_ptr<ObjectClass>()>& make, size_t prefix)
{
    FILE* first = std::tmpfile();
    if (!first || !object.Serialize(first, true))
        std::abort();
    const std::vector<uint8_t> a = Bytes(first);
    std::unique_ptr<ObjectClass> again = make();
    if (!again->Serialize(first, false))
        std::abort();
    FILE* second = std::tmpfile();
    if (!second || !again->Serialize(second, true))
        std::abort();
    if (Fuzz::WithoutStoredKey(Bytes(second), *again, prefix) != Fuzz::WithoutStoredKey(a, object, prefix))
        std::abort();
    std::fclose(first);
    std::fclose(second);
}

std::unique_ptr<ObjectClass> Make(uint8_t pick)
{
    switch (pick % 7) {
    case 0: case 1: case 2: case 3: return EffectObject::Create(pick % 7);
    case 4: return std::make_unique<TagPointObject>();
    case 5: return std::make_unique<HelperObject>();
    default: return std::make_unique<GeomHelperObject>();
    }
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
    const uint8_t pick = data[0];
    {
        std::unique_ptr<ObjectClass> object = Make(pick);
        if (object->Serialize(in, false))
            RoundTrip(*object, [pick] { return Make(pick); }, pick % 7 == 5 ? 4 : 0);
    }
    // References read from explosion parts wait for a level's fix-up: let them go.
    ResolveObjectRefs();
    std::fclose(in);
    return 0;
}
