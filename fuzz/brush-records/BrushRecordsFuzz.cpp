// Brush store records from arbitrary bytes. The first byte picks the store version (0x100 to 0x117)
// or, above that, the level's brush chunk read into a World. A record that reads must write, and what
// it wrote must read again and write the same number of bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FuzzFiles.h"
#include "QuietOutput.h"
#include "World/Brushes/Brush.h"
#include "World/FileStore.h"
#include "World/LevelFiles.h"
#include "World/World.h"

using namespace Zint;

namespace {

using Fuzz::FileOf;

class BrushParts : public IWorldParts {
public:
    std::unique_ptr<ObjectClass> CreateBrushObject() override { return CreateBrush(); }
};

struct Setup {
    Setup() : world(std::make_unique<World>(&parts)) { owner = CreateBrushChunkOwner(*world); }
    BrushParts parts;
    std::unique_ptr<World> world;
    std::unique_ptr<ILevelChunkOwner> owner;
};

long SavedSize(WorldBrush& brush, FILE*& out)
{
    out = std::tmpfile();
    if (!out || !brush.Save(out))
        std::abort();
    const long size = std::ftell(out);
    std::rewind(out);
    return size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    // Never destroyed: the World must not outlive the object model's own statics at exit.
    static Setup& setup = *new Setup;
    if (size < 1)
        return 0;
    FILE* in = FileOf(data + 1, size - 1);
    if (!in)
        return 0;
    const uint32_t pick = data[0] % 0x19;
    if (pick < 0x18) {
        const uint32_t version = 0x100 + pick;
        WorldBrush brush;
        if (brush.Load(in, version)) {
            FILE* first = nullptr;
            const long a = SavedSize(brush, first);
            WorldBrush again;
            if (!again.Load(first, WorldBrush::kStoreVersion))
                std::abort();
            FILE* second = nullptr;
            if (SavedSize(again, second) != a)
                std::abort();
            std::fclose(first);
            std::fclose(second);
        }
    } else {
        setup.world->Clear();
        setup.owner->ReadChunk(LevelChunk::BRSH, in, size - 1);
        FILE* out = std::tmpfile();
        if (out && setup.owner->HasChunk(LevelChunk::BRSH) && !setup.owner->WriteChunk(LevelChunk::BRSH, out))
            std::abort();
        if (out)
            std::fclose(out);
        setup.world->Clear();
    }
    std::fclose(in);
    return 0;
}
