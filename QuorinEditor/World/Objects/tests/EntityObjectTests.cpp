// Entities: the store record (its flag word, the legacy distance bytes, refused versions), templates
// and their parameter refresh, the export record, the equipment-pack warning, the scale lock, the
// sun-shadow entry and box, skins, per-mesh matrices and clones.
#include "World/Objects/tests/EntityFixture.h"

#include "Kernel/MemoryExporter.h"

#include "Kernel/FourCC.h"
#include "MeshSystem/ZmfModelContext.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace Zint::Test {
namespace {

// Checks single entities against exact bytes, flag words, boxes and matrices, mostly without a
// World. Store records are compared by first measuring the part that any object of the same name
// writes, then reading the entity's own fields after it. Template tests write script and model
// files, load the library and follow the values from the declaration into the entity's parameter
// set and on to its model. Entities here are mostly locals, so a test that attaches one to the
// World must detach it again before it goes out of scope.
class EntityObjectTest : public EntityFixture {
protected:
    // The bytes of the common object record of an object of that name.
    static size_t CommonRecordSize(const char* name)
    {
        // A plain object of the same class id writes just the shared part of the record, so its
        // size is the offset where the entity's own fields begin. The name is part of those bytes
        // and must match the entity's.
        TestObject plain(OBJ_CLASSID_ENTITY);
        plain.SetName(name);
        TempFile f;
        EXPECT_TRUE(plain.Serialize(f.f, true));
        return f.Bytes().size();
    }
    static std::vector<uint8_t> Stored(EntityObject& e)
    {
        TempFile f;
        EXPECT_TRUE(e.Serialize(f.f, true));
        return f.Bytes();
    }
    static uint32_t U32At(const std::vector<uint8_t>& b, size_t at)
    {
        // The bytes are joined low byte first. Each is widened to uint32_t before the shift, since
        // a byte of 0x80 or more shifted by 24 as an int would reach the sign bit. There is no
        // bounds check: the caller must make sure that at + 3 lies inside the vector.
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    }
    // A template folder of one class with a declaration of a float, a mesh switch and a pack.
    void WriteProps()
    {
        // Two meshes are needed because the "Lid" switch below names "mesh1", the second one.
        WriteModel("crate.zmf", 2);
        WriteTemplates("props.zintvs", "Prop", [](Script& root) {
            Script* editor = AddTemplate(root, "Prop", "Crate", "crate.zmf");
            Script* defaults = editor->AddBlock("defaults");
            Bool(defaults, "SkipOnLowSpec", true);
            Floats(defaults, "LodDist", {40});
            Floats(defaults, "ViewDist", {120});
            Script* exportable = editor->AddBlock("exportable");
            Floats(exportable, "Mass", {5});
            Bool(exportable, "Lid", true);
            Text(exportable, "Loadout", "");
            Script* ui = exportable->AddBlock("ui_decl", "Lid");
            Text(ui, "MeshEnable", "mesh1");
            Bool(exportable->AddBlock("ui_decl", "Loadout"), "EquipPack", true);
            // This template has no model name, which gives the tests one that SetTemplate refuses.
            AddTemplate(root, "Prop", "Empty", "");
        });
        LoadLibrary();
    }
};

TEST_F(EntityObjectTest, RecordFlagsSayWhatIsStoredAndTheRecordReadsBack)
{
    WriteModel("box.zmf");
    // The record's flag word is built from three bits: 1 for the scale lock, 2 when the frame
    // differs from the default 2, and 4 for stored distances, which is set in each case. Lock 1
    // with frame 9 gives 1 + 2 + 4 = 7; lock 0 with frame 0 gives 2 + 4 = 6, so frame 0 is stored
    // like any other non-default value.
    const struct {
        uint8_t lock;
        uint32_t frame;
        uint32_t flags;
    } cases[] = {{1, 2, 5}, {0, 2, 4}, {1, 9, 7}, {0, 0, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EntityObject e;
        e.SetName("Crate01");
        ASSERT_TRUE(e.LoadModel("box.zmf", 0));
        e.SetScaleLock(c.lock);
        e.SetAnimationFrame(c.frame);
        e.SetEntityFlags(0x80 | ACTOR_SHOW_VISION);
        e.SetUniqueId(0x41424344);
        e.SetTemplatePath("Prop\\Crate");
        e.SetLodDist(12.5f);
        const Vector3 at{4, 5, 6};
        e.SetPosition(&at);
        const std::vector<uint8_t> bytes = Stored(e);
        const size_t base = CommonRecordSize("Crate01");
        // Guards the three reads below, which take the version, the record flags and the entity
        // flags from the first 12 bytes after the common part.
        ASSERT_GT(bytes.size(), base + 12);
        EXPECT_EQ(U32At(bytes, base), 0x101u);
        EXPECT_EQ(U32At(bytes, base + 4), c.flags);
        EXPECT_EQ(U32At(bytes, base + 8), 0x80u | ACTOR_SHOW_VISION);

        EntityObject back;
        TempFile in(bytes);
        ASSERT_TRUE(back.Serialize(in.f, false));
        // Comparing the file position with the record size catches a reader that skips or misses
        // trailing fields even when the values checked below are right.
        EXPECT_EQ(std::ftell(in.f), long(bytes.size())) << "the whole record is read";
        EXPECT_STREQ(back.GetName(), "Crate01");
        EXPECT_EQ(back.GetScaleLock(), c.lock);
        EXPECT_EQ(back.GetAnimationFrame(), c.frame);
        EXPECT_EQ(back.GetUniqueId(), 0x41424344u);
        EXPECT_EQ(back.GetLodDist(), 12.5f);
        EXPECT_STREQ(back.GetTemplatePath().GetText(), "Prop\\Crate");
        ASSERT_NE(back.GetModel(), nullptr);
        Box3 box;
        back.GetAABB(&box);
        // The model's box starts at -1 on each axis, so an entity at (4, 5, 6) has its minimum at
        // (3, 4, 5). This holds only if loading both restores the position and applies it to the
        // model.
        EXPECT_EQ(box.min, (Vector3{3, 4, 5})) << "the model's box placed by the stored transform";
    }
}

TEST_F(EntityObjectTest, LegacyRecordsAndRefusedVersions)
{
    // Builds a record by hand, so a test can choose versions and flag bits that saving would not
    // produce. The field order must follow the reader exactly, because nothing in the bytes marks
    // where one field ends.
    const auto record = [&](uint32_t version, uint32_t recordFlags) {
        TestObject plain(OBJ_CLASSID_ENTITY);
        plain.SetName("Old01");
        TempFile f;
        EXPECT_TRUE(plain.Serialize(f.f, true));
        Bytes b;
        b.Append(f.Bytes()).U32(version).U32(recordFlags).U32(0x10);
        // Bit 4 decides the size of this part: two floats when set, two single bytes when clear. A
        // reader that took the wrong branch would be six bytes off for everything after it.
        if (recordFlags & 4)
            b.F32(7).F32(8);
        else
            b.U8(0xAB).U8(0xCD);
        b.F32(1).F32(2).F32(3).F32(1).F32(1).F32(1).F32(0).F32(0).F32(0).F32(1).I32(0).U32(0);
        b.Str("missing.zmf").Str("Prop\\Crate").U32(TemplateParams::kTagF).I32(0).I32(0);
        return b.data;
    };
    // Flag bit 2 clear: two ignored bytes, the distances keep 0.
    {
        EntityObject e;
        // Record flags of 1 mean scale lock on, no stored frame and no stored distances, so the
        // frame checked below is the default 2.
        TempFile in(record(0x101, 1));
        ASSERT_TRUE(e.Serialize(in.f, false));
        EXPECT_EQ(e.GetLodDist(), 0.0f);
        EXPECT_EQ(e.GetViewDist(), 0.0f);
        EXPECT_EQ(e.GetEntityFlags(), 0x10u);
        EXPECT_EQ(e.GetScaleLock(), 1);
        EXPECT_EQ(e.GetAnimationFrame(), 2u);
        Vector3 p;
        e.GetPosition(&p);
        EXPECT_EQ(p, (Vector3{1, 2, 3}));
        // The model did not load: no model, but its name goes back into the next save.
        EXPECT_EQ(e.GetModel(), nullptr);
        EXPECT_STREQ(e.GetModelFileName().GetText(), "missing.zmf");
        // Saving again proves that the file name survives a missing model; otherwise opening and
        // saving a level while a model file is absent would lose the reference.
        const std::vector<uint8_t> again = Stored(e);
        const std::string text(again.begin(), again.end());
        EXPECT_NE(text.find("missing.zmf"), std::string::npos);
    }
    // An entity takes 0x101 only; an actor 0x101 and 0x102.
    const struct {
        uint32_t kind, version;
        bool read;
    } cases[] = {{0, 0x101, true}, {0, 0x102, false}, {0, 0x100, false}, {1, 0x101, true}, {1, 0x103, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        std::unique_ptr<EntityObject> e = EntityObject::Create(c.kind);
        EXPECT_EQ(e->GetEntityClassID(), int(c.kind));
        TempFile in(record(c.version, 5));
        // Cleared for each case so that a warning left by an earlier refusal cannot answer for
        // this one.
        log.m_text.clear();
        EXPECT_EQ(e->Serialize(in.f, false), c.read);
        char warning[96];
        // The warning carries the name "Old01", which comes from the common part of the record, so
        // that part is read before the version is refused. The text must match the log letter for
        // letter.
        std::snprintf(warning, sizeof warning, "WARNING: Entity Old01 has inproper store version 0x%X", c.version);
        EXPECT_EQ(log.Has(warning), !c.read);
    }
}

TEST_F(EntityObjectTest, TemplatesSetTheEntityAndARefreshKeepsMatchingValues)
{
    WriteProps();
    EntityObject e;
    e.SetName("Crate01");
    const EntityTemplate* crate = library->FindTemplateByPath("Prop\\Crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_FALSE(e.SetTemplate(*library->FindTemplateByPath("Prop\\Empty"))) << "no visual";
    EXPECT_TRUE(e.GetTemplatePath().IsEmpty());
    ASSERT_TRUE(e.SetTemplate(*crate));
    EXPECT_STREQ(e.GetTemplatePath().GetText(), "Prop\\Crate");
    // The flag 0x10 comes from SkipOnLowSpec in the template's defaults block, as does the
    // distance 40 from LodDist.
    EXPECT_EQ(e.GetEntityFlags(), 0x10u);
    EXPECT_EQ(e.GetLodDist(), 40.0f);
    // Mass, Lid and Loadout make three; the ui_decl blocks describe parameters and are not counted
    // as ones.
    EXPECT_EQ(e.GetParams().GetCount(), 3);
    EXPECT_TRUE(e.GetModelInstance()->IsMeshVisible(1));
    // The mesh switch is applied to the model.
    e.GetParams().FindParam("Lid")->value[0] = 0;
    // Writing the value directly changes only the parameter set. This call carries it to the model
    // instance, where Lid = 0 hides mesh 1.
    e.ResolveModelParams();
    EXPECT_FALSE(e.GetModelInstance()->IsMeshVisible(1));

    // The template changes: "Mass" becomes an int, "Lid" names another mesh, "Colour" is new.
    e.GetParams().FindParam("Lid")->text = "stale";
    e.GetParams().FindParam("Loadout")->text = "Sniper";
    // The 9 is stored as a float in the same value slot an int would use. If the refresh kept the
    // slot across the type change, the int read below would give the float's bits instead of 5.
    e.GetParams().FindParam("Mass")->SetFloat(0, 9.0f);
    WriteTemplates("props.zintvs", "Prop", [](Script& root) {
        Script* editor = AddTemplate(root, "Prop", "Crate", "crate.zmf");
        Script* exportable = editor->AddBlock("exportable");
        Ints(exportable, "Mass", {5});
        Bool(exportable, "Lid", true);
        Text(exportable, "Loadout", "");
        Text(exportable, "Colour", "red");
        Text(exportable->AddBlock("ui_decl", "Lid"), "MeshEnable", "mesh0");
        Bool(exportable->AddBlock("ui_decl", "Loadout"), "EquipPack", true);
    });
    library->Load();
    // The template is looked up again after the reload instead of using the earlier pointer. The
    // refresh matches parameters by name and type: a match keeps its value, while a new or retyped
    // one takes the template's default.
    e.BuildTemplateParams(*library->FindTemplateByPath("Prop\\Crate"));
    const TemplateParams& p = e.GetParams();
    ASSERT_EQ(p.GetCount(), 4);
    EXPECT_EQ(p.FindParam("Mass")->Decl, ITemplateManager::T_INT);
    EXPECT_EQ(p.FindParam("Mass")->GetInt(), 5) << "another type takes the default";
    EXPECT_EQ(p.FindParam("Lid")->value[0], 0u) << "the value is kept";
    EXPECT_EQ(p.FindParam("Lid")->text, "mesh0") << "a mesh switch keeps the declared mesh";
    EXPECT_EQ(p.FindParam("Loadout")->text, "Sniper");
    EXPECT_EQ(p.FindParam("Colour")->text, "red");
    EXPECT_EQ(e.GetEntityFlags(), 0u) << "no defaults block any more";
    // No separate ResolveModelParams call is made here: the refresh itself applies the kept value
    // 0 to the newly declared mesh 0.
    EXPECT_FALSE(e.GetModelInstance()->IsMeshVisible(0));

    // A template of another class, or an entity without a path, is left alone.
    WriteTemplates("other.zintvs", "Tree", [](Script& root) {
        Floats(AddTemplate(root, "Tree", "Crate", "crate.zmf")->AddBlock("exportable"), "Height", {3});
    });
    library->Load();
    e.BuildTemplateParams(*library->FindTemplateByPath("Tree\\Crate"));
    // Both templates are called "Crate", but the entity's path is Prop\Crate, so an equal name
    // under another class is not enough for a refresh.
    EXPECT_EQ(e.GetParams().FindParam("Height"), nullptr);
    EntityObject blank;
    blank.BuildTemplateParams(*library->FindTemplateByPath("Tree\\Crate"));
    EXPECT_EQ(blank.GetParams().GetCount(), 0);
}

TEST_F(EntityObjectTest, ExportWritesNothingWithoutATemplateAndWarnsOfUnknownPacks)
{
    WriteProps();
    MakeWorld();
    EntityObject e;
    e.SetName("Crate01");
    MemoryExporter out;
    EXPECT_FALSE(e.ExportToGame(&out));
    EXPECT_EQ(out.GetSize(), 0u) << "not even the template path";
    EXPECT_TRUE(log.Has("WARNING: Template not defined for entity <Crate01>"));

    // Without parameters: u32 0 in their place.
    e.SetTemplatePath("Prop\\Crate");
    e.SetEntityFlags(0x20);
    e.SetUniqueId(7);
    e.SetLodDist(2);
    e.SetViewDist(3);
    ASSERT_TRUE(e.ExportToGame(&out));
    // The export format has its own version, 0x103, apart from the 0x101 of the store record.
    EXPECT_EQ(e.GetExportVersion(), 0x103u);
    Bytes want;
    want.Str("Prop\\Crate").U32(0x454E5459);
    // Remembers where the size field lies. It is written as 0 first and patched once the length of
    // the body is known.
    const size_t sizeAt = want.data.size();
    want.U32(0).Str("Crate01").U32(0x20);
    for (float f : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 0.f, 0.f, 0.f, 1.f})
        want.F32(f);
    float euler[3];
    // The expected angles come from a conversion of the identity quaternion instead of being typed
    // in as zeros, because the export is compared byte for byte and even the sign of a zero would
    // count.
    QuaternionToEuler(Quaternion(), euler[0], euler[1], euler[2]);
    want.F32(euler[0]).F32(euler[1]).F32(euler[2]);
    // The distances leave the editor ten times larger: 2 becomes 20 and 3 becomes 30. The last
    // zero stands where the parameters would be.
    want.I32(0).U32(7).F32(20).F32(30).U32(0);
    // The size counts only what follows the size field, hence the 4 subtracted for the field
    // itself. The loop below writes it low byte first.
    const uint32_t size = uint32_t(want.data.size() - sizeAt - 4);
    for (int i = 0; i < 4; ++i)
        want.data[sizeAt + size_t(i)] = uint8_t(size >> (8 * i));
    EXPECT_EQ(out.GetBytes(), want.data);
    // The ten-character path takes 13 bytes in the export, so the tag starts at offset 13.
    // 0x454E5459 written low byte first reads as YTNE.
    EXPECT_EQ(std::string(out.GetBytes().begin() + 13, out.GetBytes().begin() + 17), "YTNE");

    // A pack parameter naming a pack the level lacks warns, and only then.
    ASSERT_TRUE(e.SetTemplate(*library->FindTemplateByPath("Prop\\Crate")));
    e.GetParams().FindParam("Loadout")->text = "Sniper";
    out.Clear();
    log.m_text.clear();
    // An unknown pack is only reported: the export still succeeds.
    ASSERT_TRUE(e.ExportToGame(&out));
    EXPECT_TRUE(log.Has("WARNING: EquipmentPack <Sniper> not found for entity <Crate01>"));
    // The pack is added as "SNIPER" while the parameter says "Sniper", so the missing warning also
    // shows that the names are compared without regard to case.
    packs->Add("SNIPER", EquipmentPack());
    log.m_text.clear();
    ASSERT_TRUE(e.ExportToGame(&out));
    EXPECT_FALSE(log.Has("EquipmentPack"));
    e.GetParams().FindParam("Loadout")->text = "";
    EXPECT_FALSE(log.Has("EquipmentPack"));
}

TEST_F(EntityObjectTest, TheScaleLockDecidesWhichSetterTakesAScale)
{
    const Vector3 two{2, 2, 2};
    // The lock swaps the two ways of scaling. With lock 1 SetScale is ignored and SetTransform's
    // scale is taken; with lock 0 it is the other way round. A refused scale leaves the default of
    // 1.
    const struct {
        uint8_t lock;
        bool plainTakes, combinedTakes;
    } cases[] = {{1, false, true}, {0, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.lock));
        EntityObject e;
        e.SetScaleLock(c.lock);
        e.SetScale(&two);
        Vector3 s;
        e.GetScale(&s);
        EXPECT_EQ(s.x, c.plainTakes ? 2.0f : 1.0f);
        EntityObject f;
        f.SetScaleLock(c.lock);
        f.SetTransform(nullptr, &two, nullptr);
        f.GetScale(&s);
        EXPECT_EQ(s.x, c.combinedTakes ? 2.0f : 1.0f);
    }
}

TEST_F(EntityObjectTest, SunShadowBoxAndEntry)
{
    WriteModel("box.zmf");
    EntityObject e;
    ASSERT_TRUE(e.LoadModel("box.zmf", 0));
    e.ProjectSunShadowBox({1, -1, 0});
    const Box3 projected = e.GetSunShadowBox();
    // The box spans -1 to 1 and is stretched down to a plane 60 below its bottom, at y = -61. A
    // top corner falls 62 to get there and, at one unit of x for each unit of y, moves 62
    // sideways: 1 + 62 = 63.
    EXPECT_EQ(projected.max, (Vector3{63, 1, 1}));
    EXPECT_EQ(projected.min, (Vector3{-1, -61, -1}));
    e.ProjectSunShadowBox({1, 0, 0});
    EXPECT_EQ(e.GetSunShadowBox().max, projected.max) << "a horizontal direction changes nothing";

    // Out of a tree nothing happens; in one the entry goes into channel 2 and out again.
    e.SetCastSunShadow(false);
    EXPECT_EQ(e.GetEntityFlags(), 0u);
    MakeWorld();
    ASSERT_TRUE(world->RebuildQuadTree(1000, 1000, -100, 100, 100));
    e.SetName("Crate01");
    // The direction has to be set before attaching, because the shadow box is projected when the
    // entity joins the tree.
    world->SetSunDirection({0.5f, -1, 0});
    ASSERT_TRUE(world->AttachObject(&e));
    EXPECT_EQ(e.GetQuadTreeEntry().m_Tree, &world->GetQuadTree());
    EXPECT_EQ(e.GetQuadTreeEntry().m_Channel, 0);
    EXPECT_EQ(e.GetSunShadowEntry().m_Tree, &world->GetQuadTree());
    EXPECT_EQ(e.GetSunShadowEntry().m_Channel, 2);
    EXPECT_EQ(e.GetQuadTreeEntry().m_Linked, &e.GetSunShadowEntry());
    // The stored direction has x = 0.5 for each unit of height, so the fall of 62 gives a shift of
    // 31. It goes to the side opposite the stored x: -1 - 31 = -32.
    EXPECT_EQ(e.GetSunShadowBox().min, (Vector3{-32, -61, -1})) << "projected against the sun on joining";
    EXPECT_EQ(e.GetSunShadowBox().max, (Vector3{1, 1, 1}));
    // Turning the shadow off must do three things together: take the second entry out of the tree,
    // clear the link from the main entry and set the flag. A link left behind would lead to an
    // entry that is no longer in a tree.
    e.SetProperty(e.FindProperty("castsunshadow"), LuaValue::Bool(false));
    EXPECT_EQ(e.GetSunShadowEntry().m_Tree, nullptr);
    EXPECT_EQ(e.GetEntityFlags(), uint32_t(ENTITY_FLAG_NO_SUN_SHADOW));
    EXPECT_EQ(e.GetQuadTreeEntry().m_Linked, nullptr);
    e.SetCastSunShadow(true);
    EXPECT_EQ(e.GetSunShadowEntry().m_Tree, &world->GetQuadTree());
    EXPECT_EQ(e.GetEntityFlags(), 0u);
    // The entity is a local of the test, so it has to leave the World before it is destroyed;
    // detaching removes both tree entries.
    world->DetachObject(&e);
    EXPECT_EQ(e.GetQuadTreeEntry().m_Tree, nullptr);
    EXPECT_EQ(e.GetSunShadowEntry().m_Tree, nullptr);
}

TEST_F(EntityObjectTest, SkinsFramesAndPerMeshMatrices)
{
    WriteModel("three.zmf", 1, 3);
    WriteModel("five.zmf", 5);
    EntityObject e;
    e.SetAnimationFrame(9);
    EXPECT_EQ(e.GetAnimationFrame(), 2u) << "without a model the frame is not stored";
    e.SetSkin(2);
    EXPECT_EQ(e.GetSkin(), 0);
    // The second argument is the wanted skin. The model has three, so 40 is brought down to index
    // 2.
    ASSERT_TRUE(e.LoadModel("three.zmf", 40));
    EXPECT_EQ(e.GetSkin(), 2) << "clamped to the last skin";
    e.SetSkin(-4);
    EXPECT_EQ(e.GetSkin(), 0);
    e.SetSkin(1);
    EXPECT_EQ(e.GetModelInstance()->GetSkinIndex(), 1);
    e.SetAnimationFrame(9);
    EXPECT_EQ(e.GetAnimationFrame(), 9u);
    // One mesh needs one inverse matrix, which is held inline. The five-mesh model below switches
    // to separate storage with one matrix per mesh.
    EXPECT_TRUE(e.UsesInlineInverse());
    EXPECT_EQ(e.GetInverseMatrixCount(), 1);

    ASSERT_TRUE(e.LoadModel("five.zmf", 0));
    EXPECT_FALSE(e.UsesInlineInverse());
    EXPECT_EQ(e.GetInverseMatrixCount(), 5);
    EXPECT_FALSE(e.LoadModel("none.zmf", 0));
    EXPECT_STREQ(e.GetModelFileName().GetText(), "five.zmf") << "a failed load keeps the model";
    EXPECT_EQ(e.GetInverseMatrixCount(), 5);

    // Picking goes through the per-mesh matrices: mesh 4 lies at x = 12.
    const Vector3 at{100, 0, 0};
    e.SetPosition(&at);
    // With the entity at x = 100, mesh 4 is met near 112. Rays from both sides of z are tried and
    // either hit is enough, so the check does not depend on which way the mesh faces.
    EXPECT_TRUE(e.HitTestRay({112.2f, 0.2f, 5}, {0, 0, -1}) || e.HitTestRay({112.2f, 0.2f, -5}, {0, 0, 1}));
    EXPECT_FALSE(e.HitTestRay({50, 0.2f, 5}, {0, 0, -1}));
    EXPECT_EQ(e.GetGroundOffset(), 1.0f);
}

TEST_F(EntityObjectTest, AReloadedModelRebindsTheMatricesAndKeepsTheSkinInRange)
{
    WriteModel("swap.zmf", 1, 3);
    EntityObject e;
    ASSERT_TRUE(e.LoadModel("swap.zmf", 2));
    const Vector3 at{10, 0, 0};
    // Placed before the reload and not moved afterwards, so the pick at the end works only if the
    // reload itself applies the position to the new matrices.
    e.SetPosition(&at);
    EXPECT_TRUE(e.UsesInlineInverse());
    WriteModel("swap.zmf", 5, 2);
    const auto path = dir / "Models" / "swap.zmf";
    // Two writes in quick succession can carry the same file time. Moving it five seconds ahead
    // makes the change visible to a check that compares times.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    // The entity is not called here; the reload reaches it through the model it uses. Skin 2 is
    // out of range in the new file, which has two skins, so it becomes 1.
    ZmfModelRef::ReloadChangedModels();
    EXPECT_FALSE(e.UsesInlineInverse());
    EXPECT_EQ(e.GetInverseMatrixCount(), 5);
    EXPECT_EQ(e.GetSkin(), 1) << "the stored skin brought into the new range";
    // The transform was refreshed: mesh 4 at x = 12 picks at 22.
    EXPECT_TRUE(e.HitTestRay({22.2f, 0.2f, 5}, {0, 0, -1}) || e.HitTestRay({22.2f, 0.2f, -5}, {0, 0, 1}));
}

TEST_F(EntityObjectTest, ClonesCarryIdentityTemplateAndModel)
{
    WriteProps();
    EntityObject e;
    ASSERT_TRUE(e.SetTemplate(*library->FindTemplateByPath("Prop\\Crate")));
    e.SetUniqueId(0x47524431);
    e.SetAnimationFrame(4);
    // The 8 differs from the template's default of 5, and frame 4 from the default 2, so a clone
    // rebuilt from the template alone would fail.
    e.GetParams().FindParam("Mass")->SetFloat(0, 8.0f);
    const Vector3 at{1, 2, 3};
    e.SetPosition(&at);
    const std::unique_ptr<ObjectClass> copy = e.Clone();
    auto* clone = dynamic_cast<EntityObject*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetUniqueId(), 0x47524431u);
    EXPECT_STREQ(clone->GetTemplatePath().GetText(), "Prop\\Crate");
    EXPECT_EQ(clone->GetParams().FindParam("Mass")->GetFloat(0), 8.0f);
    EXPECT_EQ(clone->GetAnimationFrame(), 4u);
    ASSERT_NE(clone->GetModel(), nullptr);
    Box3 a, b;
    e.GetAABB(&a);
    clone->GetAABB(&b);
    // Equal world boxes need both the same model and the same placement, so this covers the
    // clone's transform too.
    EXPECT_EQ(a.min, b.min);
    EXPECT_EQ(a.max, b.max);
}

TEST_F(EntityObjectTest, PropertyRowsAndScriptKeys)
{
    WriteProps();
    EntityObject e;
    ASSERT_TRUE(e.SetTemplate(*library->FindTemplateByPath("Prop\\Crate")));
    // The expected flags build up from row to row, starting at 0x10 from the template.
    // RecvSunShadow off adds 0x04 and CastShdwVolums off adds 0x80, giving 0x94; SelfShadowing on
    // adds 0x08; SkipOnLowSpec off removes 0x10; castlightmap on adds 0x20, ending at 0xAC. The
    // order of the rows must therefore stay as it is.
    const struct {
        const char* row;
        LuaValue value;
        uint32_t flags;
    } cases[] = {
        {"RecvSunShadow", LuaValue::Bool(false), 0x14}, {"CastShdwVolums", LuaValue::Bool(false), 0x94},
        {"SelfShadowing", LuaValue::Bool(true), 0x9C},  {"SkipOnLowSpec", LuaValue::Bool(false), 0x8C},
        {"castlightmap", LuaValue::Bool(true), 0xAC},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(e.SetProperty(e.FindProperty(c.row), c.value)) << c.row;
        EXPECT_EQ(e.GetEntityFlags(), c.flags) << c.row;
    }
    EXPECT_EQ(e.FindProperty("Colour"), -1);
    // The four characters are packed with the first in the highest byte: G, R, D, 1 are 0x47,
    // 0x52, 0x44, 0x31, which gives 0x47524431.
    ASSERT_TRUE(e.SetProperty(e.FindProperty("UniqueID"), LuaValue::Str("GRD1")));
    LuaValue v;
    EXPECT_STREQ(e.GetProperty(v, e.FindProperty("uniqueid")).s, "GRD1");
    EXPECT_EQ(e.GetUniqueId(), 0x47524431u);
    ASSERT_TRUE(e.SetProperty(e.FindProperty("LodDist"), LuaValue::Float(20000)));
    // Values above the row's upper limit are cut to it, so 20000 is stored as 10000.
    EXPECT_EQ(e.GetLodDist(), 10000.0f);

    EXPECT_STREQ(e.GetValue(v, LuaValue::Str("TEMPLATE")).s, "Prop\\Crate");
    EXPECT_EQ(e.GetValue(v, LuaValue::Str("mass")).f, 5.0f);
    EXPECT_EQ(e.GetValue(v, LuaValue::Str("Lid")).kind, uint32_t(LVK_BOOL));
    // A parameter the set lacks is refreshed in from the declaration first.
    e.GetParams().m_Params.erase(e.GetParams().m_Params.begin());
    EXPECT_EQ(e.GetValue(v, LuaValue::Str("Mass")).f, 5.0f);
    // Back to three: the refresh restored the erased Mass without doubling the two parameters that
    // were still there.
    EXPECT_EQ(e.GetParams().GetCount(), 3);
    EXPECT_STREQ(e.GetValue(v, LuaValue::Str("name")).s, "");
}

TEST_F(EntityObjectTest, ScriptWritesOfColourAndVectorParametersTakeTablesUndoably)
{
    WriteModel("lamp.zmf");
    WriteTemplates("lamps.zintvs", "Lamp", [](Script& root) {
        Script* exportable = AddTemplate(root, "Lamp", "Post", "lamp.zmf")->AddBlock("exportable");
        // Three ints are taken as a colour, and three or four floats as a vector. Here 1, 2, 3
        // pack to 0x010203, with red in the third byte, blue in the lowest and alpha 0.
        Ints(exportable, "Tint", {1, 2, 3});
        Floats(exportable, "Axis", {0, 1, 0});
        Floats(exportable, "Plane", {0, 0, 0, 0});
    });
    LoadLibrary();
    EntityObject e;
    ASSERT_TRUE(e.SetTemplate(*library->FindTemplateByPath("Lamp\\Post")));
    ASSERT_EQ(e.GetParams().FindParam("Tint")->Decl, ITemplateManager::T_COLOR);
    ClearUndoHistory();
    LuaTable red;
    red.Set(LuaValue::Str("r"), LuaValue::Int(255));
    red.Set(LuaValue::Str("g"), LuaValue::Int(0));
    red.Set(LuaValue::Str("b"), LuaValue::Int(0));
    red.Set(LuaValue::Str("a"), LuaValue::Int(255));
    e.SetValue(LuaValue::Str("Tint"), LuaValue::Table(&red));
    EXPECT_EQ(e.GetParams().FindParam("Tint")->value[0], 0xFFFF0000u);
    // Channels out of range do not bleed into their neighbours.
    LuaTable wild;
    // Each channel is cut to its low eight bits: 0x1FF becomes 0xFF and -1 becomes 0xFF. Green and
    // alpha are not in the table and become 0, although alpha was 255 before, so the result is
    // 0x00FF00FF.
    wild.Set(LuaValue::Str("r"), LuaValue::Int(0x1FF));
    wild.Set(LuaValue::Str("b"), LuaValue::Int(-1));
    e.SetValue(LuaValue::Str("Tint"), LuaValue::Table(&wild));
    EXPECT_EQ(e.GetParams().FindParam("Tint")->value[0], 0x00FF00FFu);
    LuaTable axis;
    axis.Set(LuaValue::Str("x"), LuaValue::Float(2));
    axis.Set(LuaValue::Str("y"), LuaValue::Float(3));
    axis.Set(LuaValue::Str("z"), LuaValue::Float(4));
    // One table serves both parameters. Axis has three components and ignores w, while Plane has
    // four and takes the 5.
    axis.Set(LuaValue::Str("w"), LuaValue::Float(5));
    e.SetValue(LuaValue::Str("Axis"), LuaValue::Table(&axis));
    e.SetValue(LuaValue::Str("Plane"), LuaValue::Table(&axis));
    EXPECT_EQ(e.GetParams().FindParam("Axis")->GetFloat(2), 4.0f);
    EXPECT_EQ(e.GetParams().FindParam("Axis")->GetFloat(3), 0.0f);
    EXPECT_EQ(e.GetParams().FindParam("Plane")->GetFloat(3), 5.0f);
    e.SetValue(LuaValue::Str("Axis"), LuaValue::Float(9));   // not a table: nothing changes
    EXPECT_EQ(e.GetParams().FindParam("Axis")->GetFloat(0), 2.0f);
    // Four writes took effect, so four undo steps follow, newest first. This one reverts Plane,
    // which shows that the refused write of a plain number left no undo record.
    UndoLast();
    EXPECT_EQ(e.GetParams().FindParam("Plane")->GetFloat(3), 0.0f);
    UndoLast();
    EXPECT_EQ(e.GetParams().FindParam("Axis")->GetFloat(1), 1.0f);
    UndoLast();
    EXPECT_EQ(e.GetParams().FindParam("Tint")->value[0], 0xFFFF0000u);
    UndoLast();
    EXPECT_EQ(e.GetParams().FindParam("Tint")->value[0], 0x010203u);
    // The history is shared and outlasts the test's local entity, so records about it are dropped
    // before it is destroyed.
    ClearUndoHistory();
}

TEST_F(EntityObjectTest, ScriptWritesOfParametersAreUndoableAndSurviveARefresh)
{
    WriteProps();
    EntityObject e;
    ASSERT_TRUE(e.SetTemplate(*library->FindTemplateByPath("Prop\\Crate")));
    ClearUndoHistory();
    e.SetValue(LuaValue::Str("Mass"), LuaValue::Float(7.5f));
    e.SetValue(LuaValue::Str("Loadout"), LuaValue::Str("Scout"));
    e.SetValue(LuaValue::Str("lid"), LuaValue::Bool(false));
    EXPECT_EQ(e.GetParams().FindParam("Mass")->GetFloat(0), 7.5f);
    EXPECT_EQ(e.GetParams().FindParam("Loadout")->text, "Scout");
    EXPECT_EQ(e.GetParams().FindParam("Lid")->value[0], 0u);
    // The set is rebuilt (a new vector) before the undo runs: the record finds the parameter again.
    e.GetParams().m_Signature = 1;
    LuaValue v;
    // The changed signature makes this read rebuild the set. An undo record that held a pointer
    // into the old vector would now write to freed memory, so it has to look the parameter up
    // again.
    e.GetValue(v, LuaValue::Str("Mass"));
    UndoLast();
    EXPECT_EQ(e.GetParams().FindParam("Lid")->value[0], 1u);
    UndoLast();
    EXPECT_EQ(e.GetParams().FindParam("Loadout")->text, "");
    UndoLast();
    EXPECT_EQ(e.GetParams().FindParam("Mass")->GetFloat(0), 5.0f);
    // Redo repeats the step undone last. That is the write of Mass, the first one made, so 7.5
    // returns.
    RedoNext();
    EXPECT_EQ(e.GetParams().FindParam("Mass")->GetFloat(0), 7.5f);
    ClearUndoHistory();

    // A mesh switch edited in the grid is shown on the selected entity that owns the set.
    MakeWorld();
    e.SetName("Crate01");
    ASSERT_TRUE(world->AttachObject(&e));
    world->GetSelectionManager().AppendObject(&e);
    TemplateParams::Declaration* lid = e.GetParams().FindParam("Lid");
    // Written straight into the set, as opposed to SetValue, so the model does not show the change
    // until the call that is tested here.
    lid->value[0] = 0;
    TemplateParams other;
    // The first argument says whose parameter was edited. It is compared with the sets of the
    // selected entities, and an unrelated set must leave their models alone.
    ApplyToSelectedEntities(other, *lid);
    EXPECT_TRUE(e.GetModelInstance()->IsMeshVisible(1)) << "another set: nothing";
    ApplyToSelectedEntities(e.GetParams(), *lid);
    EXPECT_FALSE(e.GetModelInstance()->IsMeshVisible(1));
    // The selection is emptied before the detach so that it does not keep a pointer to a local
    // entity.
    world->GetSelectionManager().Reset(false);
    world->DetachObject(&e);
}

} // namespace
} // namespace Zint::Test

namespace Zint::Test {

// An ObjectName entry in a ui_decl block names the kind of object that a text parameter refers to.
// Reading such a parameter from script then gives the object itself, or null when none matches.
TEST_F(EntityObjectTest, ObjectNameParametersReadAsTheObjectOfTheirKind)
{
    WriteModel("post.zmf");
    WriteTemplates("guards.zintvs", "Prop", [](Script& root) {
        Script* exportable = AddTemplate(root, "Prop", "Guard", "post.zmf")->AddBlock("exportable");
        Text(exportable, "Spawn", "SP01");
        Text(exportable, "Zone", "Yard");
        Text(exportable, "Listen", "");
        Text(exportable->AddBlock("ui_decl", "Spawn"), "ObjectName", "TagPoint");
        Text(exportable->AddBlock("ui_decl", "Zone"), "ObjectName", "AIArea");
        Text(exportable->AddBlock("ui_decl", "Listen"), "ObjectName", "Sound");
    });
    LoadLibrary();
    MakeWorld();
    // The caller keeps ownership of the object, unlike in a level where the World takes it. EXPECT
    // is used because a failing ASSERT returns without a value, which a lambda with a result
    // cannot do.
    auto attach = [&](uint32_t classId, const char* name, uint32_t uniqueId) {
        auto object = std::make_unique<TestObject>(classId);
        object->SetName(name);
        object->SetUniqueId(uniqueId);
        EXPECT_TRUE(world->AttachObject(object.get()));
        return object;
    };
    // The tag point is found by its unique ID, not by a name that spells the same text.
    auto decoy = attach(OBJ_CLASSID_TAGPOINT, "SP01", 0x44454359u);
    // Carries the ID packed from "SP01" under a different name, so only a lookup by unique ID can
    // find it.
    auto spawn = attach(OBJ_CLASSID_TAGPOINT, "Spawn point", StringToFourCC("SP01"));
    // The ID is deliberately one off from the packed "Yard", so the area can be found by its name
    // alone.
    auto yard = attach(OBJ_CLASSID_AIAREA, "Yard", StringToFourCC("Yard") + 1);
    auto sound = attach(OBJ_CLASSID_SOUND, "Bell", 0);

    EntityObject e;
    ASSERT_TRUE(e.SetTemplate(*library->FindTemplateByPath("Prop\\Guard")));
    LuaValue v;
    e.GetValue(v, LuaValue::Str("Spawn"));
    ASSERT_EQ(v.kind, uint32_t(LVK_OBJECT));
    EXPECT_EQ(v.ToUserObject(), static_cast<ILuaObject*>(spawn.get()));
    e.GetValue(v, LuaValue::Str("Zone"));
    ASSERT_EQ(v.kind, uint32_t(LVK_OBJECT));
    EXPECT_EQ(v.ToUserObject(), static_cast<ILuaObject*>(yard.get()));
    // An empty text names nothing, even an object whose unique ID packs to 0.
    EXPECT_EQ(e.GetValue(v, LuaValue::Str("Listen")).ToUserObject(), nullptr);
    e.GetParams().FindParam("Zone")->text = "Gate";
    EXPECT_EQ(e.GetValue(v, LuaValue::Str("Zone")).ToUserObject(), nullptr);

    // The objects are still owned by the local pointers, which delete them when the test ends,
    // while the World lives on until teardown. They have to be detached first.
    for (auto* o : {decoy.get(), spawn.get(), yard.get(), sound.get()})
        world->DetachObject(o);
}

} // namespace Zint::Test
