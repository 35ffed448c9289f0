// The tag point and effect tests' fixture: a fresh folder behind the "editor" alias with editor
// models made by the test writer, a World when asked for, selection helpers, byte readers of stored
// records, and a check that no object outlives a test.
#pragma once

#include "World/Objects/TagPoints/TagPointKinds.h"
#include "World/Objects/tests/ObjectsTestHelpers.h"

#include "Arkive/Arkive.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/ZmfModelRef.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

namespace Zint::Test {

class PlacedKindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!VFS_IsInit())
            VFS_Init();
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::path(testing::TempDir()) /
              (std::string("placed_") + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "EditorModels");
        SetPathID("editor", (dir.string() + "/").c_str());
        m_oldGameDir = g_gamedir.GetString();
        g_gamedir.SetString((dir.string() + "/").c_str());
        ObjectClass::ClearUniqueNames();
        ObjectClass::ResetIdentifierCounter();
        ObjectClass::EnableNameRegistration(true);
        ASSERT_EQ(ObjectClass::GetFirstObject(), nullptr);
        RegisterTagPointKinds();
    }
    void TearDown() override
    {
        world.reset();
        ZmfModelRef::ReleaseAll();
        EXPECT_EQ(ObjectClass::GetFirstObject(), nullptr) << "a test left objects alive";
        UnregisterObjectFactory(OBJ_CLASSID_TAGPOINT);
        ObjectClass::ClearUniqueNames();
        g_gamedir.SetString(m_oldGameDir.c_str());
        SetPathID("editor", nullptr);
        std::filesystem::remove_all(dir);
    }

    // An editor model of one mesh with that many one-triangle groups.
    void WriteEditorModel(const char* file, int triangles = 1)
    {
        ZmfModelLayout m;
        m.nodes.push_back(TriangleMesh("mesh0", triangles));
        ASSERT_TRUE(WriteFileBytes((dir / "EditorModels" / file).string(), WriteZmf(m)));
    }
    // A new World; the previous one goes first (a World hands the global back when it ends).
    void MakeWorld()
    {
        world.reset();
        world = std::make_unique<World>();
    }
    // Attaches the object to the World and lets the World own it.
    template <typename T>
    T* Attach(std::unique_ptr<T> object)
    {
        T* raw = object.get();
        EXPECT_TRUE(world->AttachObject(raw));
        object.release();
        return raw;
    }
    void Select(std::initializer_list<ObjectClass*> objects)
    {
        ISelectionManager& selection = world->GetSelectionManager();
        selection.Reset(true);
        for (ObjectClass* o : objects) {
            o->SetFlag(OBJ_FLAG_SELECTED, true);
            selection.AppendObject(o);
        }
    }

    static std::vector<uint8_t> Stored(ObjectClass& object)
    {
        TempFile f;
        EXPECT_TRUE(object.Serialize(f.f, true));
        return f.Bytes();
    }
    static bool Load(ObjectClass& object, const std::vector<uint8_t>& bytes)
    {
        TempFile f(bytes);
        return object.Serialize(f.f, false);
    }
    static uint32_t U32At(const std::vector<uint8_t>& b, size_t at)
    {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    }
    static uint16_t U16At(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
    static float F32At(const std::vector<uint8_t>& b, size_t at)
    {
        const uint32_t u = U32At(b, at);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    static std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t drop)
    {
        bytes.resize(bytes.size() > drop ? bytes.size() - drop : 0);
        return bytes;
    }
    std::string Path(const char* name) const { return (dir / name).string(); }

    std::filesystem::path dir;
    ScopedCollect log;   // the messages of the test
    std::unique_ptr<World> world;

private:
    std::string m_oldGameDir;
};

} // namespace Zint::Test
