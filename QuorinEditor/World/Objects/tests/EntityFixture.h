// The entity tests' fixture: a template folder and a models folder, model files made by the test
// writer, a World whose EQPK chunk has the packs' owner, and a check that no object outlives a test.
#pragma once

#include "World/Objects/ActorObject.h"
#include "World/Objects/EntityObject.h"
#include "World/Objects/EquipmentPacks.h"
#include "World/Objects/tests/TemplateFolder.h"

#include "MeshSystem/tests/ZmfTestWriter.h"
#include "World/World.h"
#include "World/WorldParts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Zint::Test {

class PackParts : public IWorldParts {
public:
    std::vector<std::unique_ptr<ILevelChunkOwner>> CreateChunkOwners(World& world) override
    {
        std::vector<std::unique_ptr<ILevelChunkOwner>> owners;
        owners.push_back(CreateEquipmentPackChunkOwner(world));
        return owners;
    }
};

class EntityFixture : public TemplateFolderTest {
protected:
    void SetUp() override
    {
        TemplateFolderTest::SetUp();
        ObjectClass::ClearUniqueNames();
        ObjectClass::ResetIdentifierCounter();
        ObjectClass::EnableNameRegistration(true);
        ASSERT_EQ(ObjectClass::GetFirstObject(), nullptr);
        RegisterEntityKinds();
    }
    void TearDown() override
    {
        world.reset();
        library.reset();
        EXPECT_EQ(ObjectClass::GetFirstObject(), nullptr) << "a test left objects alive";
        UnregisterObjectFactory(OBJ_CLASSID_ENTITY);
        ObjectClass::ClearUniqueNames();
        TemplateFolderTest::TearDown();
    }

    void MakeWorld()
    {
        world = std::make_unique<World>(&parts);
        packs = FindLevelEquipmentPacks(*world);
    }
    void LoadLibrary()
    {
        library = std::make_unique<EntityTemplateLibrary>();
        library->Load();
    }

    PackParts parts;
    std::unique_ptr<World> world;
    EquipmentPacks* packs = nullptr;
    std::unique_ptr<EntityTemplateLibrary> library;
};

} // namespace Zint::Test
