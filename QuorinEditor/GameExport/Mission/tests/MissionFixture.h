// A level for the mission export's tests: the brush level of the brush tests (a model in a fresh game
// folder, a quadtree) with every placed kind registered, g_gamedir on that folder, a mission name,
// and a layer whose objects are not exported; the written pair read back through the test reader.
#pragma once

#include "GameExport/Mission/MissionExport.h"
#include "World/Brushes/tests/BrushFixture.h"

#include "QwdReader.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/tests/ScopedVar.h"
#include "Platform/win32/HostFile.h"
#include "World/AI/AIKinds.h"
#include "World/LayerRecord.h"
#include "World/Objects/Effects/EffectKinds.h"
#include "World/Objects/EntityKinds.h"
#include "World/Objects/Lights/LightKinds.h"
#include "World/Objects/Sound/SoundKinds.h"
#include "World/Objects/TagPoints/TagPointKinds.h"
#include "World/Objects/Triggers/TriggerKinds.h"
#include "World/Visibility/VisAreaObject.h"

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace Zint::Test {

inline std::string CurrentDirectory()
{
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

inline std::vector<uint8_t> FileBytes(const std::filesystem::path& path)
{
    std::vector<uint8_t> bytes;
    HostReadFile(path.c_str(), bytes, 1u << 30);
    return bytes;
}

inline std::string TextOf(const std::filesystem::path& path)
{
    const std::vector<uint8_t> bytes = FileBytes(path);
    return {bytes.begin(), bytes.end()};
}

class MissionTest : public BrushLevelTest {
protected:
    void SetUp() override
    {
        BrushLevelTest::SetUp();
        static const bool registered = [] {
            RegisterEntityKinds();
            RegisterSoundKinds();
            RegisterTagPointKinds();
            RegisterTriggerKinds();
            RegisterEffectKinds();
            RegisterLightKinds();
            RegisterVisibilityKinds();
            RegisterAIKinds();
            return true;
        }();
        (void)registered;
        std::filesystem::create_directories(dir / "Levels");
        gameDir = std::make_unique<ScopedVar>(g_gamedir, (dir.string() + "/").c_str());
        world->SetMissionName("Test");
        hidden = world->AddLayer("Blockout");
        hidden->SetFlags(LAYER_NOT_EXPORTED);
        cwd = CurrentDirectory();
    }
    void TearDown() override
    {
        EXPECT_EQ(CurrentDirectory(), cwd) << "the export changed the current directory";
        gameDir.reset();
        BrushLevelTest::TearDown();
    }

    std::filesystem::path Mission() const { return dir / "Levels" / "Test" / "Test.QWD"; }
    std::filesystem::path Meta() const { return dir / "Levels" / "Test" / "Test.QWD.meta"; }

    // A new object of the class and kind attached at the position (the World owns it).
    template <class T = ObjectClass>
    T* Add(uint32_t classId, uint32_t kind, const Vector3& at = {})
    {
        std::unique_ptr<ObjectClass> object = CreateObject(classId, kind);
        EXPECT_NE(object, nullptr) << classId << " " << kind;
        if (!object)
            return nullptr;
        object->SetTransform(&at, nullptr, nullptr);
        ObjectClass* raw = object.get();
        EXPECT_TRUE(world->AttachObject(raw));
        object.release();
        return dynamic_cast<T*>(raw);
    }

    // The written file, checked against its side file.
    Qwd::File Read()
    {
        data = FileBytes(Mission());
        meta = FileBytes(Meta());
        Qwd::File file;
        std::string error;
        EXPECT_TRUE(Qwd::ReadFile(data, Qwd::Order::Little, file, error)) << error;
        Qwd::Trace trace;
        EXPECT_TRUE(Qwd::ReadTrace(meta, data, trace, error)) << error;
        return file;
    }
    static std::vector<std::string> Names(const Qwd::File& file)
    {
        std::vector<std::string> names;
        for (const Qwd::Chunk& c : file.chunks)
            names.push_back(Qwd::ChunkName(c.id));
        return names;
    }

    std::unique_ptr<ScopedVar> gameDir;
    LayerRecord* hidden = nullptr;
    std::string cwd;
    std::vector<uint8_t> data, meta;
};

} // namespace Zint::Test
