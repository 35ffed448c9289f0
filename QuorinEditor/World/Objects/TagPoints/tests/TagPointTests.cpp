// Tag points: the kind registry and names, the store record and its level chunk, the player spawn's
// mission records, the property rows and their changes over the selection.
#include "World/Objects/TagPoints/tests/PlacedKindFixture.h"

#include "Kernel/MemoryExporter.h"

#include <gtest/gtest.h>

namespace Zint::Test {
namespace {

// A kind registered from outside, as the AI anchor does.
class AnchorDouble : public TagPointObject {
public:
    // The kind is the only difference from the plain tag point. The stored kind, the display name
    // and the export refusal all follow from this override.
    uint32_t GetTagPointClassID() const override { return TAGPOINT_CLASSID_AIANCHOR; }
};
// A plain function, because a Maker is a function pointer.
std::unique_ptr<TagPointObject> MakeAnchor() { return std::make_unique<AnchorDouble>(); }

// Adds the removal of the anchor's maker to the shared fixture, so each test starts with kind 1
// free.
class TagPointTest : public PlacedKindTest {
protected:
    void TearDown() override
    {
        // The maker map outlives a test. A maker left behind would make the next registration of
        // kind 1 fail and break the check that an unregistered kind 1 gives a plain tag point.
        // Erasing a kind that was not registered does nothing.
        TagPointObject::UnregisterKind(TAGPOINT_CLASSID_AIANCHOR);
        PlacedKindTest::TearDown();
    }
};

TEST_F(TagPointTest, KindsComeFromTheRegistryAndUnknownKindsArePlainTagPoints)
{
    const struct {
        uint32_t kind;
        const char* name;
    } names[] = {{0, "PlayerSpawn"}, {1, "AIAnchor"}, {2, "Helper"}, {3, "GeomHelper"}, {7, "TagPoint"}, {0xFFFFFFFF, "TagPoint"}};
    // Kinds 7 and 0xFFFFFFFF have no case of their own and reach the default name.
    for (const auto& n : names)
        EXPECT_STREQ(TagPointObject::GetKindName(n.kind), n.name) << n.kind;

    // Before the anchor registers, kind 1 gives a plain tag point; afterwards the anchor.
    EXPECT_EQ(TagPointObject::Create(1)->GetTagPointClassID(), 0u);
    EXPECT_FALSE(TagPointObject::RegisterKind(0, &MakeAnchor)) << "kind 0 is always the plain tag point";
    ASSERT_TRUE(TagPointObject::RegisterKind(1, &MakeAnchor));
    EXPECT_FALSE(TagPointObject::RegisterKind(1, &MakeAnchor)) << "a kind is taken once";
    EXPECT_EQ(TagPointObject::Create(1)->GetTagPointClassID(), 1u);

    // The class factory passes the stored kind on.
    std::unique_ptr<ObjectClass> seven = CreateObject(OBJ_CLASSID_TAGPOINT, 7);
    auto* plain = dynamic_cast<TagPointObject*>(seven.get());
    ASSERT_NE(plain, nullptr);
    // Kind 7 has no maker, so Create falls back to the plain class. The requested 7 is not
    // remembered: the object reports kind 0 and would be stored as such.
    EXPECT_EQ(plain->GetTagPointClassID(), 0u);
    EXPECT_STREQ(plain->GetDisplayName(), "PlayerSpawn");
    EXPECT_EQ(plain->GetStoredKind(), 0u);
    EXPECT_STREQ(plain->GetScriptClassName(), "tagpoint");
    EXPECT_EQ(plain->GetColor(), 0xFF3232FFu);
    EXPECT_EQ(plain->GetQuadTreeEntry().m_FlagMask, 64u);
    EXPECT_EQ(plain->GetQuadTreeEntry().m_Key, 9);
    // The temporary owner lives until the end of the full expression, so the cast pointer is still
    // valid when its kind is read.
    EXPECT_EQ(dynamic_cast<TagPointObject*>(CreateObject(OBJ_CLASSID_TAGPOINT, 1).get())->GetStoredKind(), 1u);
}

TEST_F(TagPointTest, TheRecordKeepsThePlacementAndReloadsTheEditorModel)
{
    // Not attached to a World: the record is written and read by the object alone.
    TagPointObject source;
    source.SetName("Start");
    const Vector3 at{1, 2, 3}, scale{2, 2, 2};
    const Quaternion turn(0, 0.7071068f, 0, 0.7071068f);
    source.SetTransform(&at, &scale, &turn);
    source.SetColor(0xFF102030);
    source.SetIdentifier(77);
    source.SetFlag(OBJ_FLAG_FROZEN, true);
    const std::vector<uint8_t> bytes = Stored(source);

    // Without the editor model the record still loads; the object is then not drawn.
    {
        // The fixture's folder holds no model yet, so LoadModel fails inside Serialize while the
        // read itself still returns true. This has to run before the model file is written.
        TagPointObject modelless;
        EXPECT_TRUE(Load(modelless, bytes));
        EXPECT_EQ(modelless.GetModel(), nullptr);
        EXPECT_FALSE(modelless.LoadEditorModel());
    }
    // From here the same model name can be loaded, which also shows that the earlier failure does
    // not stick.
    WriteEditorModel("TagPoint.zmf");
    TagPointObject copy;
    ASSERT_TRUE(Load(copy, bytes));
    EXPECT_STREQ(copy.GetName(), "Start");
    Vector3 p, s;
    Quaternion q;
    copy.GetPosition(&p);
    copy.GetScale(&s);
    copy.GetRotation(&q);
    EXPECT_EQ(p, at);
    EXPECT_EQ(s, scale);
    EXPECT_EQ(q.y, turn.y);
    EXPECT_EQ(copy.GetColor(), 0xFF102030u);
    EXPECT_EQ(copy.GetIdentifier(), 77u);
    EXPECT_TRUE(copy.IsFrozen());
    ASSERT_NE(copy.GetModel(), nullptr);
    EXPECT_NE(std::string(copy.GetModel()->GetName()).find("TagPoint.zmf"), std::string::npos);

    // Dropping the last three bytes leaves the record incomplete. The base class read then fails
    // and Serialize returns false before it tries the model.
    TagPointObject cut;
    EXPECT_FALSE(Load(cut, Cut(bytes, 3)));
}

TEST_F(TagPointTest, TagPointsOfEveryKindGoThroughTheLevelFileWithTheirKind)
{
    // Needed before both the creation and the load, since each goes through the registry. Without
    // it the second object would come back as kind 0.
    ASSERT_TRUE(TagPointObject::RegisterKind(1, &MakeAnchor));
    MakeWorld();
    TagPointObject* spawn = Attach(TagPointObject::Create(0));
    spawn->SetName("Start");
    TagPointObject* anchor = Attach(TagPointObject::Create(1));
    anchor->SetName("Sit");
    const Vector3 at{5, 0, -5};
    anchor->SetPosition(&at);
    ASSERT_TRUE(world->SaveProject(Path("level.qlp").c_str()));

    // Ends the first World together with the objects it owns, so spawn and anchor dangle from here
    // on and what is checked below can only come from the file.
    MakeWorld();
    ASSERT_TRUE(world->LoadProject(Path("level.qlp").c_str()));
    std::vector<TagPointObject*> loaded;
    world->ForEachInList(OBJ_CLASSID_TAGPOINT, [&](ObjectClass* o) { loaded.push_back(dynamic_cast<TagPointObject*>(o)); });
    ASSERT_EQ(loaded.size(), 2u);
    // The walk stores the result of a dynamic_cast, so a null here means an object of the wrong
    // class was loaded. The entries are expected in the order they were attached.
    ASSERT_NE(loaded[0], nullptr);
    ASSERT_NE(loaded[1], nullptr);
    EXPECT_STREQ(loaded[0]->GetName(), "Start");
    EXPECT_EQ(loaded[0]->GetTagPointClassID(), 0u);
    EXPECT_STREQ(loaded[1]->GetName(), "Sit");
    EXPECT_EQ(loaded[1]->GetTagPointClassID(), 1u);
    Vector3 p;
    loaded[1]->GetPosition(&p);
    EXPECT_EQ(p, at);
}

TEST_F(TagPointTest, PlayerSpawnsAreExportedAndOtherKindsRefused)
{
    TagPointObject spawn;
    spawn.SetName("Start");
    const Vector3 at{1, 2, 3};
    spawn.SetPosition(&at);
    MemoryExporter out;
    ASSERT_TRUE(spawn.ExportToGame(&out));
    const std::vector<uint8_t>& b = out.GetBytes();
    // In order: the leading short, the name's length, six name bytes, three position floats and
    // four rotation floats, 38 bytes in total.
    ASSERT_EQ(b.size(), 2u + 2u + 6u + 12u + 16u);
    EXPECT_EQ(U16At(b, 0), 1u);
    // The length counts the terminator: five letters and a zero make 6.
    EXPECT_EQ(U16At(b, 2), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[4]), 6), std::string("Start\0", 6));
    EXPECT_EQ(F32At(b, 10), 1.0f);
    // The position starts at 2 + 2 + 6 = 10, so z lies at 10 + 8 = 18. The rotation starts at 22
    // and its fourth float lies at 22 + 12 = 34.
    EXPECT_EQ(F32At(b, 18), 3.0f);
    EXPECT_EQ(F32At(b, 34), 1.0f) << "the rotation's w";

    AnchorDouble anchor;
    MemoryExporter none;
    // The kind is checked before anything is written, which is why the exporter stays empty.
    EXPECT_FALSE(anchor.ExportToGame(&none));
    EXPECT_TRUE(log.Saw("WARNING: Unknown export game tagpoint classID"));
    EXPECT_EQ(none.GetSize(), 0u);

    // The chunk payload counts the spawns of the World only.
    MakeWorld();
    MemoryExporter empty;
    // The spawn and anchor above are still alive but were not attached, so the new World has
    // nothing to export and no header is written.
    EXPECT_FALSE(TagPointObject::ExportPlayerSpawns(empty));
    // One anchor among two spawns: it must be left out of both the count and the records.
    Attach(std::make_unique<AnchorDouble>());
    Attach(TagPointObject::Create(0))->SetName("A");
    Attach(TagPointObject::Create(0))->SetName("B");
    MemoryExporter chunk;
    ASSERT_TRUE(TagPointObject::ExportPlayerSpawns(chunk));
    EXPECT_EQ(U32At(chunk.GetBytes(), 0), 2u);
    EXPECT_EQ(U32At(chunk.GetBytes(), 4), 0x100u);
    // Eight bytes of count and version, then two records of 34 bytes, 76 in all. A one-letter name
    // takes two bytes with its terminator.
    EXPECT_EQ(chunk.GetSize(), 8u + 2 * (2u + 2u + 2u + 12u + 16u));
}

TEST_F(TagPointTest, RowsShowTheSingleSelectionAndChangesReachEverySelectedObject)
{
    MakeWorld();
    TagPointObject* a = Attach(TagPointObject::Create(0));
    TagPointObject* b = Attach(TagPointObject::Create(0));
    a->SetName("Alpha");
    a->SetColor(0xFF112233);

    // The rows depend on the size of the selection, so it has to be set before they are filled.
    Select({a});
    PropertyRowList one;
    a->FillPropertyRows(one);
    EXPECT_EQ(one.Names(), (std::vector<std::string>{"Name", "Color", "GroupID"}));
    EXPECT_EQ(one.Find("Name")->text, "Alpha");
    // The byte order is reversed and the alpha dropped: ARGB 0xFF112233 becomes 0x00332211.
    EXPECT_EQ(one.Find("Color")->intValue, 0x332211);
    EXPECT_EQ(one.Find("GroupID")->maxValue, 255.0f);

    Select({a, b});
    PropertyRowList two;
    a->FillPropertyRows(two);
    // The same object fills the rows, but with two selected its own name and colour are no longer
    // shown.
    EXPECT_EQ(two.Find("Name")->text, "");
    EXPECT_EQ(two.Find("Color")->intValue, -1);

    // Called on one object, yet it renames both. The first in selection order keeps the typed name
    // and the second gets a number.
    a->OnPropertyChanged(0, LuaValue::Str("Gate"));
    EXPECT_STREQ(a->GetName(), "Gate");
    EXPECT_STREQ(b->GetName(), "Gate01") << "names stay unique";
    // Narrows the selection to b, so a keeps "Gate" during the next rename.
    Select({b});
    b->OnPropertyChanged(0, LuaValue::Str("Exit"));
    EXPECT_STREQ(b->GetName(), "Exit") << "one object takes the name as typed";
    Select({a, b});
    // The low byte is red in a row's colour, so 0x0000FF becomes opaque red, 0xFFFF0000, on both
    // objects.
    a->OnPropertyChanged(1, LuaValue::Int(0x0000FF));
    EXPECT_EQ(a->GetColor(), 0xFFFF0000u);
    EXPECT_EQ(b->GetColor(), 0xFFFF0000u);
    a->OnPropertyChanged(2, LuaValue::Int(9));   // the group row changes nothing
    EXPECT_EQ(a->GetColor(), 0xFFFF0000u);
}

TEST_F(TagPointTest, AClonedTagPointSharesTheModelAndCopiesThePlacement)
{
    // Written before the load, which would otherwise fail and leave no model to share.
    WriteEditorModel("TagPoint.zmf");
    TagPointObject source;
    ASSERT_TRUE(source.LoadEditorModel());
    const Vector3 at{4, 5, 6};
    source.SetPosition(&at);
    source.SetColor(0xFF00FF00);
    // The clone belongs to this unique_ptr and joins no World. It ends with the test body, before
    // the fixture checks that no objects are left.
    std::unique_ptr<ObjectClass> clone = source.Clone();
    auto* copy = dynamic_cast<TagPointObject*>(clone.get());
    ASSERT_NE(copy, nullptr);
    // Equal pointers show that the clone uses the same model object and did not load a second one.
    EXPECT_EQ(copy->GetModel(), source.GetModel());
    EXPECT_EQ(copy->GetColor(), 0xFF00FF00u);
    Vector3 p;
    copy->GetPosition(&p);
    EXPECT_EQ(p, at);
}

} // namespace
} // namespace Zint::Test
