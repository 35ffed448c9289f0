// The vegetation tests' level: a World over a flat (or tilted) test terrain with a grid quadtree, a
// "Trees" category and the plant "plant" of one upward face, in a game folder of the test's own.
#pragma once

#include "Kernel/ConVarTable.h"
#include "MeshSystem/tests/ZmfTestFolder.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "Undo/UndoInterface.h"
#include "World/Brushes/Brush.h"
#include "World/ObjectClass.h"
#include "World/RenderView.h"
#include "World/Vegetation/Vegetation.h"
#include "World/Vegetation/VegetationQuadTree.h"
#include "World/World.h"
#include "World/tests/WorldFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace Zint::Test {

// Gives each vegetation test a World built from real vegetation, view and brush parts over a
// FlatTerrain whose height the tests set through a raw pointer. SetUp resets the process-wide undo
// history, name registry and game folder settings, writes the model files, and only then creates
// the world, its grids and the "plant" object that loads one of those files. Tests place instances
// through Place and reach the vegetation through veg. TearDown empties the undo history before it
// destroys the world, then restores the settings.
class VegetationParts : public IWorldParts {
public:
    std::unique_ptr<ITerrain> CreateTerrain() override
    {
        // The returned pointer hands ownership to the caller; the raw copy lets a test change the
        // ground while the world lives.
        auto t = std::make_unique<FlatTerrain>();
        terrain = t.get();
        return t;
    }
    std::unique_ptr<IVegetation> CreateVegetation() override { return CreateVegetationPart(); }
    std::unique_ptr<IRenderView> CreateView() override { return std::make_unique<RenderView>(); }
    std::unique_ptr<ObjectClass> CreateBrushObject() override { return CreateBrush(); }
    FlatTerrain* terrain = nullptr;
};

// Binary mode keeps the bytes exact; the result is false when the file did not open or the write
// failed.
inline bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

class VegetationTest : public ZmfFolderTest {
protected:
    void SetUp() override
    {
        ZmfFolderTest::SetUp();
        ClearUndoHistory();
        ObjectClass::ClearUniqueNames();
        ObjectClass::ResetIdentifierCounter();
        ObjectClass::EnableNameRegistration(true);
        m_oldGameDir = g_gamedir.GetString();
        m_oldModelsDir = g_modelsdir.GetString();
        g_gamedir.SetString((dir.string() + "/").c_str());
        g_modelsdir.SetString("Models/");
        std::filesystem::create_directories(dir / "Models");
        // Plants of one upward face, the top of the unit cube.
        ASSERT_TRUE(WriteBytes(dir / "Models" / "plant.zmf", WriteZmf(UnitCubeTopModel())));
        ASSERT_TRUE(WriteBytes(dir / "Models" / "bush.zmf", WriteZmf(UnitCubeTopModel())));
        world = std::make_unique<World>(&parts);
        veg = dynamic_cast<Vegetation*>(&world->GetVegetation());
        ASSERT_NE(veg, nullptr);
        ASSERT_TRUE(world->RebuildQuadTree(1000.0f, 1000.0f, -100.0f, 100.0f, 100.0f));
        // Replaces the vegetation grid with 16 cells a side over 1000 units, so a cell is 62.5
        // wide; several tests count on that size.
        veg->CreateTree(1000.0f, 1000.0f, -100.0f, 100.0f, 16);
        ASSERT_TRUE(veg->GetQuadTree().HasRoot());
        category = veg->AddCategory("Trees");
        plant = veg->AddObject(category, "Models/plant.zmf");
        ASSERT_NE(plant->GetModel0(), nullptr);
    }
    void TearDown() override
    {
        // Undo records point at instances in the world's vegetation, so they must go before the
        // world does.
        ClearUndoHistory();
        world.reset();
        EXPECT_EQ(ObjectClass::GetFirstObject(), nullptr);
        ObjectClass::ClearUniqueNames();
        g_gamedir.SetString(m_oldGameDir.c_str());
        g_modelsdir.SetString(m_oldModelsDir.c_str());
        ZmfFolderTest::TearDown();
    }
    Vegetation::Instance* Place(const Vector3& p, float scale = 1.0f, VegetationObject* object = nullptr)
    {
        return veg->CreateInstance(object ? object : plant, p, scale, Quaternion(0, 0, 0, 1));
    }

    // Declared before the world, which is given its address, so it is destroyed after it.
    VegetationParts parts;
    std::unique_ptr<World> world;
    Vegetation* veg = nullptr;
    VegetationCategory* category = nullptr;
    VegetationObject* plant = nullptr;
    std::string m_oldGameDir, m_oldModelsDir;
};

} // namespace Zint::Test
