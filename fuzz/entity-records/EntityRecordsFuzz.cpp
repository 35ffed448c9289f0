// Placed-object records from arbitrary bytes. The first byte picks the reader: an entity's or an
// actor's store record, a template parameter set or the level's equipment pack record. A record that
// reads must write, and what it wrote must read again and write the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FuzzFiles.h"
#include "QuietOutput.h"
#include "StoredKey.h"
#include "World/Objects/EntityObject.h"
#include "World/Objects/EquipmentPacks.h"
#include "World/Objects/TemplateParams.h"

using namespace Zint;

namespace {

using Fuzz::FileOf;
using Fuzz::Bytes;

// Writes the value, reads the bytes into a fresh one and writes that: both writes must agree, as the
// comparable form gives them (an object record without its stored key).
template <typename T, typename Make, typename Write, typename Read, typename Comparable>
void RoundTrip(T& value, Make make, Write write, Read read, Comparable comparable)
{
    FILE* first = std::tmpfile();
    if (!first || !write(value, first))
        std::abort();
    const std::vector<uint8_t> a = comparable(Bytes(first), value);
    auto again = make();
    if (!read(*again, first))
        std::abort();
    FILE* second = std::tmpfile();
    if (!second || !write(*again, second) || comparable(Bytes(second), *again) != a)
        std::abort();
    std::fclose(first);
    std::fclose(second);
}

template <typename T>
std::vector<uint8_t> AsWritten(std::vector<uint8_t> bytes, const T&)
{
    return bytes;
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
    switch (data[0] % 4) {
    case 0:
    case 1: {
        const uint32_t kind = data[0] % 4;
        std::unique_ptr<EntityObject> entity = EntityObject::Create(kind);
        if (entity->Serialize(in, false))
            RoundTrip(
                *entity, [kind] { return EntityObject::Create(kind); },
                [](EntityObject& e, FILE* f) { return e.Serialize(f, true); },
                [](EntityObject& e, FILE* f) { return e.Serialize(f, false); },
                [](std::vector<uint8_t> b, const EntityObject& e) { return Fuzz::WithoutStoredKey(std::move(b), e, 0); });
        break;
    }
    case 2: {
        TemplateParams params;
        if (params.Read(in))
            RoundTrip(
                params, [] { return std::make_unique<TemplateParams>(); },
                [](TemplateParams& p, FILE* f) { return p.Write(f); }, [](TemplateParams& p, FILE* f) { return p.Read(f); },
                AsWritten<TemplateParams>);
        break;
    }
    default: {
        EquipmentPacks packs;
        if (packs.Read(in))
            RoundTrip(
                packs, [] { return std::make_unique<EquipmentPacks>(); },
                [](EquipmentPacks& p, FILE* f) { return p.Write(f); }, [](EquipmentPacks& p, FILE* f) { return p.Read(f); },
                AsWritten<EquipmentPacks>);
        break;
    }
    }
    std::fclose(in);
    return 0;
}
