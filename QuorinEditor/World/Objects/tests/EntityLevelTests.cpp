// Entities and an actor placed from the fixture templates in a level with equipment packs, saved,
// loaded into a new World through the class-6 factory and the packs' chunk owner, and drawn on the
// software device.
#include "World/Objects/EntityKinds.h"
#include "World/Objects/tests/EntityFixture.h"

#include "RenderSystem/tests/RenderTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Zint::Test {
namespace {

// Runs one level through its whole life: templates and models are written to a folder, entities
// are created by the class factory and attached to a World, the project is saved, a second World
// loads it, and the result is drawn on the render device. Attached entities belong to the World,
// so the tests reach them again through its class list, in the order they were placed. Setup must
// register the entity kinds before anything is created or loaded, and teardown destroys the World
// first so that no object is left when the list is checked.
class EntityLevelTest : public RenderTest::RenderFixture, public TemplateFolder {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        // Pools left from an earlier setup are kept; they are created only while the list is
        // empty.
        if (rs && rs->GetStaticVertexPools().empty()) {
            ASSERT_TRUE(rs->CreateBufferPools());
        }
        OpenFolder();
        ObjectClass::ClearUniqueNames();
        ObjectClass::EnableNameRegistration(true);
        RegisterEntityKinds();
    }
    void TearDown() override
    {
        world.reset();
        library.reset();
        EXPECT_EQ(ObjectClass::GetFirstObject(), nullptr);
        UnregisterObjectFactory(OBJ_CLASSID_ENTITY);
        ObjectClass::ClearUniqueNames();
        CloseFolder();   // the models go before the server
        RenderFixture::TearDown();
    }
    std::string Path(const char* name) const { return (dir / name).string(); }
    std::vector<EntityObject*> Entities() const
    {
        std::vector<EntityObject*> out;
        // An object of this class id that is not an EntityObject becomes a null entry instead of
        // being dropped, so the checks after loading can catch it.
        world->ForEachInList(OBJ_CLASSID_ENTITY, [&](ObjectClass* o) { out.push_back(dynamic_cast<EntityObject*>(o)); });
        return out;
    }

    PackParts parts;
    std::unique_ptr<World> world;
    std::unique_ptr<EntityTemplateLibrary> library;
};

TEST_F(EntityLevelTest, EntitiesPlacedInTheLevelAreSavedLoadedAndDrawn)
{
    WriteModel("crate.zmf", 2);
    WriteModel("guard.zmf", 1);
    WriteTemplates("props.zintvs", "Prop", [](Script& root) {
        Script* ex = AddTemplate(root, "Prop", "Crate", "crate.zmf")->AddBlock("exportable");
        Floats(ex, "Mass", {5});
        Text(ex, "Loadout", "");
        Bool(ex->AddBlock("ui_decl", "Loadout"), "EquipPack", true);
    });
    WriteTemplates("actors.zintvs", "Actor", [](Script& root) {
        Ints(AddTemplate(root, "Actor", "Guard", "guard.zmf")->AddBlock("exportable"), "AI_Group", {2});
    });
    library = std::make_unique<EntityTemplateLibrary>();
    library->Load();
    world = std::make_unique<World>(&parts);
    ASSERT_TRUE(world->RebuildQuadTree(1000, 1000, -100, 100, 100));
    FindLevelEquipmentPacks(*world)->Add("Sniper", EquipmentPack());

    const struct {
        const char* name;
        uint32_t kind;
        const char* path;
        Vector3 at;
    } placed[] = {{"Crate01", 0, "Prop\\Crate", {10, 0, 20}},
                  {"Crate02", 0, "Prop\\Crate", {-30, 5, 0}},
                  {"Guard01", 1, "Actor\\Guard", {0, 0, -40}}};
    for (const auto& p : placed) {
        std::unique_ptr<ObjectClass> object = CreateObject(OBJ_CLASSID_ENTITY, p.kind);
        auto* entity = dynamic_cast<EntityObject*>(object.get());
        ASSERT_NE(entity, nullptr);
        entity->SetName(p.name);
        ASSERT_TRUE(entity->SetTemplate(*library->FindTemplateByPath(p.path)));
        entity->SetPosition(&p.at);
        ASSERT_TRUE(world->AttachObject(entity));
        // The World owns the entity only once AttachObject has succeeded. Until then a failed
        // ASSERT returns early and the unique_ptr deletes the object.
        object.release();
    }
    std::vector<EntityObject*> before = Entities();
    // Only the second crate gets a pack, an ID and a frame, so a loader that mixed up records or
    // fell back to defaults would fail the checks below.
    before[1]->GetParams().FindParam("Loadout")->text = "Sniper";
    before[1]->SetUniqueId(0x43524132);
    before[1]->SetAnimationFrame(12);
    auto* guard = dynamic_cast<ActorObject*>(before[2]);
    ASSERT_NE(guard, nullptr);
    guard->SetJobName("patrol");
    // A job parameter is a full declaration, so a copy of the crate's first one gives the actor
    // record a non-empty job set to store and read past.
    guard->GetJobParams().m_Params.push_back(before[0]->GetParams().m_Params[0]);
    ASSERT_TRUE(world->SaveProject(Path("level.qlp").c_str()));
    const std::vector<uint8_t> file = ReadAllBytes(Path("level.qlp"));
    // Chunk ids are stored low byte first, so they appear reversed in the file: ENTY is found as
    // YTNE and EQPK as KPQE.
    const auto has = [&](const char* id) { return std::search(file.begin(), file.end(), id, id + 4) != file.end(); };
    EXPECT_TRUE(has("YTNE"));
    EXPECT_TRUE(has("KPQE"));

    // A new World reads the entities back with their kinds, templates, parameters and models.
    world.reset();
    world = std::make_unique<World>(&parts);
    ASSERT_TRUE(world->LoadProject(Path("level.qlp").c_str()));
    // The pack was added as "Sniper"; finding it as "sniper" shows that the lookup ignores case.
    ASSERT_EQ(FindLevelEquipmentPacks(*world)->FindIndex("sniper"), 0);
    const std::vector<EntityObject*> after = Entities();
    ASSERT_EQ(after.size(), std::size(placed));
    for (size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(placed[i].name);
        ASSERT_NE(after[i], nullptr);
        EXPECT_STREQ(after[i]->GetName(), placed[i].name);
        EXPECT_EQ(after[i]->GetEntityClassID(), int(placed[i].kind));
        EXPECT_STREQ(after[i]->GetTemplatePath().GetText(), placed[i].path);
        Vector3 at;
        after[i]->GetPosition(&at);
        EXPECT_EQ(at, placed[i].at);
        ASSERT_NE(after[i]->GetModel(), nullptr);
        EXPECT_NE(after[i]->GetSunShadowEntry().m_Tree, nullptr) << "casting the sun shadow again";
    }
    EXPECT_EQ(after[1]->GetParams().FindParam("Loadout")->text, "Sniper");
    EXPECT_EQ(after[1]->GetUniqueId(), 0x43524132u);
    EXPECT_EQ(after[1]->GetAnimationFrame(), 12u);
    EXPECT_STREQ(dynamic_cast<ActorObject*>(after[2])->GetJobName().GetText(), "patrol");
    EXPECT_EQ(dynamic_cast<ActorObject*>(after[2])->GetGroup(0), 2);

    // Drawn: one draw per mesh group, the last at the last mesh's place.
    rs->BeginFrame();
    int draws = 0;
    // The order matters for the matrix checks: the guard is drawn last, so its position (0, 0,
    // -40) is what the device still holds.
    for (EntityObject* e : after)
        draws += e->Render(*rs);
    EXPECT_EQ(draws, 2 + 2 + 1);
    EXPECT_EQ(rs->GetWorld()._41, 0.0f);
    EXPECT_EQ(rs->GetWorld()._43, -40.0f);
    after[0]->Render(*rs);
    // The crate stands at x = 10 and its second mesh is drawn last, so the matrix holds 10 + 3 =
    // 13.
    EXPECT_EQ(rs->GetWorld()._41, 13.0f) << "the crate's second mesh, 3 along x";
    rs->EndFrame();
}

} // namespace
} // namespace Zint::Test
