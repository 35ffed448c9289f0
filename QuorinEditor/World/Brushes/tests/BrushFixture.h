// A level for brush tests: model files in a fresh game folder, a World whose brushes are real brushes
// (with the brush chunk owner), flat terrain, render views and a quadtree over 1000 by 1000.
#pragma once

#include "World/Brushes/Brush.h"
#include "World/FileStore.h"
#include "World/RenderView.h"
#include "World/World.h"
#include "World/tests/WorldFixture.h"

#include "MeshSystem/tests/ZmfTestFolder.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "Kernel/IExporter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Zint::Test {

class BrushParts : public IWorldParts {
public:
    std::unique_ptr<ITerrain> CreateTerrain() override
    {
        auto t = std::make_unique<FlatTerrain>();
        terrain = t.get();
        return t;
    }
    std::unique_ptr<IRenderView> CreateView() override { return std::make_unique<RenderView>(); }
    std::unique_ptr<ObjectClass> CreateBrushObject() override { return CreateBrush(); }
    std::vector<std::unique_ptr<ILevelChunkOwner>> CreateChunkOwners(World& world) override
    {
        std::vector<std::unique_ptr<ILevelChunkOwner>> owners;
        owners.push_back(CreateBrushChunkOwner(world));
        return owners;
    }
    FlatTerrain* terrain = nullptr;
};

// The top face of the unit cube, (0, 1, 0) to (1, 1, 1), facing up.
inline ZmfNodeLayout TopFace(const char* name)
{
    ZmfNodeLayout n;
    n.name = name;
    n.positions = {0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0};
    n.faces = {0, 1, 2, 0, 2, 3};
    return n;
}

// A unit-cube model of one upward face with the given number of skins.
inline ZmfModelLayout CubeModel(int skins = 1)
{
    ZmfModelLayout model;
    model.nodes = {TopFace("Top")};
    model.boxMin[0] = model.boxMin[1] = model.boxMin[2] = 0.0f;
    model.boxMax[0] = model.boxMax[1] = model.boxMax[2] = 1.0f;
    if (skins > 1) {
        std::vector<std::vector<std::string>> names;
        for (int i = 0; i < skins; ++i)
            names.push_back({"skin" + std::to_string(i)});
        model.script = SkinsDocument(names);
    }
    return model;
}

// A custom parameter kind that stores one word; the word 0xBAD makes its read fail.
class WordParams : public IBrushCustomParams {
public:
    const char* GetTypeName() const override { return "Door"; }
    uint32_t GetTypeId() const override { return 0x444F4F52; }
    std::unique_ptr<IBrushCustomParams> Clone() const override { return std::make_unique<WordParams>(*this); }
    bool Serialize(FILE* file, bool save) override
    {
        if (save)
            return WriteU32(file, m_Word);
        return ReadU32(file, m_Word) && m_Word != 0xBAD;
    }
    bool ExportToGame(IExporter* exporter) override
    {
        exporter->BeginChunk(0x444F4F52);
        exporter->WriteUInt(m_Word);
        exporter->EndChunk();
        return true;
    }
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override
    {
        return out = key.EqualsString("word") ? LuaValue::Int(int32_t(m_Word)) : LuaValue::Nil();
    }
    static std::unique_ptr<IBrushCustomParams> Make() { return std::make_unique<WordParams>(); }
    uint32_t m_Word = 0;
};

class BrushLevelTest : public ZmfFolderTest {
protected:
    void SetUp() override
    {
        ZmfFolderTest::SetUp();
        ObjectClass::ClearUniqueNames();
        ObjectClass::ResetIdentifierCounter();
        ObjectClass::EnableNameRegistration(true);
        ASSERT_EQ(ObjectClass::GetFirstObject(), nullptr);
        world = std::make_unique<World>(&parts);
        ASSERT_TRUE(world->RebuildQuadTree(1000.0f, 1000.0f, -100.0f, 100.0f, 100.0f));
        WriteModel("cube.zmf", CubeModel());
    }
    void TearDown() override
    {
        world.reset();
        EXPECT_EQ(ObjectClass::GetFirstObject(), nullptr) << "a test left objects alive";
        ObjectClass::ClearUniqueNames();
        ObjectClass::ResetIdentifierCounter();
        ZmfFolderTest::TearDown();
    }
    void WriteModel(const std::string& name, const ZmfModelLayout& model)
    {
        ASSERT_TRUE(WriteFileBytes((dir / name).string(), WriteZmf(model)));
    }
    // A brush of the model placed by the World, at the position with the scale.
    WorldBrush* Place(const Vector3& position, const Vector3& scale = {1, 1, 1}, const char* model = "game:cube.zmf")
    {
        ObjectClass* object = world->CreateBrush(model, position, scale, Quaternion(), 0);
        WorldBrush* brush = AsBrush(object);
        EXPECT_NE(brush, nullptr);
        return brush;
    }

    LogCapture log;
    BrushParts parts;
    std::unique_ptr<World> world;
};

} // namespace Zint::Test
