// A level for the AI generation tests: solid box brushes (two collision sets) in a fresh game folder,
// real vegetation, the AI generation manager, waypoint editor models and a quadtree over 1000 by 1000.
// The terrain is off: the floor is a brush, so ground ends where the floor does.
#pragma once

#include "World/AI/AIAreaObject.h"
#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/WayPointObject.h"
#include "World/Brushes/Brush.h"
#include "World/Vegetation/Vegetation.h"
#include "World/Visibility/VisAreaObject.h"
#include "World/World.h"
#include "World/tests/WorldFixture.h"

#include "MeshSystem/tests/ZmfTestFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Zint::Test {

class AIParts : public IWorldParts {
public:
    std::unique_ptr<ITerrain> CreateTerrain() override;
    std::unique_ptr<IVegetation> CreateVegetation() override;
    std::unique_ptr<ObjectClass> CreateBrushObject() override;
    std::unique_ptr<IAIGenerationManager> CreateAIGenerationManager() override;
    // The editor's selection manager (with SetSelection and the listeners) in place of the plain one.
    std::unique_ptr<ISelectionManager> CreateSelectionManager() override;
    bool editorSelection = false;
};

// Links as a set of unordered pairs of waypoint names.
using LinkSet = std::set<std::pair<std::string, std::string>>;

class AILevelTest : public ZmfFolderTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A solid box brush from min to max.
    WorldBrush* Box(const Vector3& min, const Vector3& max);
    // A plant block with collision, size units wide, standing at the point.
    Vegetation::Instance* Plant(const Vector3& at, float size);
    WayPointObject* Point(const Vector3& at, int32_t group, const char* name = nullptr);
    // A closed box room from min to max as a visibility area, attached to the World.
    VisAreaObject* VisRoom(const Vector3& min, const Vector3& max);
    // An AI area over the world points (triangulated), attached to the World.
    AIAreaObject* Area(const std::vector<Vector3>& points, uint32_t flags = 0, const char* name = "AIArea01");
    // The corridor: floor x -100..100, z -30..30 (top y 0); a wall at x 0..2 up to 20 with a door gap
    // z -6..6; a plant block x -60..-54, z -3..3.
    void BuildCorridor();
    LinkSet Links() const;
    void Select(ObjectClass* object);
    // Switches the flat terrain on at the height.
    FlatTerrain* FlatGround(float height);
    AIGenerationManager& Manager() { return *manager; }

    AIParts parts;
    std::unique_ptr<World> world;
    AIGenerationManager* manager = nullptr;
    Vegetation* vegetation = nullptr;
    VegetationObject* plant = nullptr;
    std::string oldGameDir, oldModelsDir;
    int names = 0;
};

} // namespace Zint::Test
