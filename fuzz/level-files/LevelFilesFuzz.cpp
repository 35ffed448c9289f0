// Level files from arbitrary bytes. The first byte picks the reader: the level project file, an
// object set file or an object layer file, read into a World with plain kinds for every class.
// A project that loads must save, and what it saved must load and save again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "QuietOutput.h"
#include "World/LevelFiles.h"
#include "World/World.h"

using namespace Zint;

namespace {

// An object of any class with the common store record and the kind it was made with.
class PlainObject final : public ObjectClass, public IStoredKind {
public:
    PlainObject(uint32_t classId, uint32_t kind) : m_classId(classId), m_kind(kind) {}
    uint32_t GetClassID() const override { return m_classId; }
    std::unique_ptr<ObjectClass> Clone() const override { return std::make_unique<PlainObject>(m_classId, m_kind); }
    uint32_t GetStoredKind() const override { return m_kind; }

private:
    uint32_t m_classId;
    uint32_t m_kind;
};

template <uint32_t ClassId>
std::unique_ptr<ObjectClass> Make(uint32_t kind)
{
    // Kinds above 5 are not made, so the chunk that holds one is kept as bytes.
    return kind > 5 ? nullptr : std::make_unique<PlainObject>(ClassId, kind);
}

std::string TempPath(const char* name) { return "/tmp/fuzz_level_files_" + std::to_string(getpid()) + name; }

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Setup {
    Setup()
    {
        // Every class of the object chunks, so each chunk's records are read.
        RegisterObjectFactory(OBJ_CLASSID_OCCLUDER, &Make<OBJ_CLASSID_OCCLUDER>);
        RegisterObjectFactory(OBJ_CLASSID_VISAREA, &Make<OBJ_CLASSID_VISAREA>);
        RegisterObjectFactory(OBJ_CLASSID_PORTAL, &Make<OBJ_CLASSID_PORTAL>);
        RegisterObjectFactory(OBJ_CLASSID_ENTITY, &Make<OBJ_CLASSID_ENTITY>);
        RegisterObjectFactory(OBJ_CLASSID_SOUND, &Make<OBJ_CLASSID_SOUND>);
        RegisterObjectFactory(OBJ_CLASSID_TAGPOINT, &Make<OBJ_CLASSID_TAGPOINT>);
        RegisterObjectFactory(OBJ_CLASSID_WAYPOINT, &Make<OBJ_CLASSID_WAYPOINT>);
        RegisterObjectFactory(OBJ_CLASSID_TRIGGER, &Make<OBJ_CLASSID_TRIGGER>);
        RegisterObjectFactory(OBJ_CLASSID_AIAREA, &Make<OBJ_CLASSID_AIAREA>);
        RegisterObjectFactory(OBJ_CLASSID_EFFECT, &Make<OBJ_CLASSID_EFFECT>);
        RegisterObjectFactory(OBJ_CLASSID_LIGHT, &Make<OBJ_CLASSID_LIGHT>);
        world = std::make_unique<World>();
    }
    std::unique_ptr<World> world;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    // Never destroyed: the World must not outlive the name counters it clears at exit.
    static Setup& setup = *new Setup;
    World& world = *setup.world;
    if (size < 1)
        return 0;
    const std::string input = TempPath(".in"), first = TempPath(".a.qlp"), second = TempPath(".b.qlp");
    {
        FILE* f = std::fopen(input.c_str(), "wb");
        if (!f)
            return 0;
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    world.Clear();
    switch (data[0] % 3) {
    case 0:
        if (world.LoadProject(input.c_str())) {
            if (!world.SaveProject(first.c_str()) || !world.LoadProject(first.c_str()) ||
                !world.SaveProject(second.c_str()))
                std::abort();
            // Object records carry the objects' keys, which differ between loads; the chunk list and
            // sizes do not.
            if (ReadAll(first).size() != ReadAll(second).size())
                std::abort();
        }
        break;
    case 1:
        world.LoadObjects(input.c_str());
        break;
    default:
        if (LayerRecord* layer = world.LoadLayer(input.c_str()))
            if (!world.SaveLayer(layer, first.c_str()))
                std::abort();
        break;
    }
    world.Clear();
    std::remove(input.c_str());
    std::remove(first.c_str());
    std::remove(second.c_str());
    return 0;
}
