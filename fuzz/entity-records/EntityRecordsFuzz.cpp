// Placed-object records from arbitrary bytes. The first byte picks the reader: an entity's or an
// actor's store record, a template parameter set or the level's equipment pack record. A record that
// reads must write, and what it wrote must read again and write the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "QuietOutput.h"
#include "World/Objects/EntityObject.h"
#include "World/Objects/EquipmentPacks.h"
#include "World/Objects/TemplateParams.h"

using namespace Zint;

namespace {

FILE* FileOf(const uint8_t* data, size_t size)
{
    FILE* f = std::tmpfile();
    if (f && size)
        std::fwrite(data, 1, size, f);
    if (f)
        std::rewind(f);
    return f;
}

std::vector<uint8_t> Bytes(FILE* f)
{
    std::fflush(f);
    std::vector<uint8_t> out(size_t(std::ftell(f)));
    std::rewind(f);
    if (!out.empty() && std::fread(out.data(), 1, out.size(), f) != out.size())
        std::abort();
    std::rewind(f);
    return out;
}

// Writes the value, reads the bytes into a fresh one and writes that: both writes must agree.
template <typename T, typename Make, typename Write, typename Read>
void RoundTrip(T& value, Make make, Write write, Read read)
{
    FILE* first = std::tmpfile();
    if (!first || !write(value, first))
        std::abort();
    const std::vector<uint8_t> a = Bytes(first);
    auto again = make();
    if (!read(*again, first))
        std::abort();
    FILE* second = std::tmpfile();
    if (!second || !write(*again, second) || Bytes(second) != a)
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
    switch (data[0] % 4) {
    case 0:
    case 1: {
        const uint32_t kind = data[0] % 4;
        std::unique_ptr<EntityObject> entity = EntityObject::Create(kind);
        if (entity->Serialize(in, false))
            RoundTrip(
                *entity, [kind] { return EntityObject::Create(kind); },
                [](EntityObject& e, FILE* f) { return e.Serialize(f, true); },
                [](EntityObject& e, FILE* f) { return e.Serialize(f, false); });
        break;
    }
    case 2: {
        TemplateParams params;
        if (params.Read(in))
            RoundTrip(
                params, [] { return std::make_unique<TemplateParams>(); },
                [](TemplateParams& p, FILE* f) { return p.Write(f); }, [](TemplateParams& p, FILE* f) { return p.Read(f); });
        break;
    }
    default: {
        EquipmentPacks packs;
        if (packs.Read(in))
            RoundTrip(
                packs, [] { return std::make_unique<EquipmentPacks>(); },
                [](EquipmentPacks& p, FILE* f) { return p.Write(f); }, [](EquipmentPacks& p, FILE* f) { return p.Read(f); });
        break;
    }
    }
    std::fclose(in);
    return 0;
}
