// Helpers (the point test, store versions with their strings, script properties, rows, the lookup by
// first text, the shape drawing) and geometry helpers (store versions, open sides and size edits,
// type changes, the export record, the oriented-box hit tests and script switches).
#include "World/Objects/Effects/tests/EffectsFixture.h"

#include "Kernel/MemoryExporter.h"
#include "World/WorldParts.h"

#include "Kernel/FourCC.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zint::Test {
namespace {

using HelperTest = EffectsTest;
using GeomHelperTest = EffectsTest;

// Slot 0 receives the text because it is the one FindHelpersByCustomString compares.
std::unique_ptr<HelperObject> Helper(uint32_t shape, const Vector3& size, const char* custom = "")
{
    auto h = std::make_unique<HelperObject>();
    h->SetShape(shape);
    h->SetSize(size);
    h->SetCustom(0, custom);
    return h;
}

TEST_F(HelperTest, ContainsPointTable)
{
    // Size is read by shape: three half sizes for a box, x as radius for the round shapes, and y
    // as half the length along local Z for line, cylinder and capsule. A capsule's y includes the
    // end balls, so {1, 3, 0} has its ball centres at 3 - 1 = 2 above and below.
    const struct {
        const char* what;
        uint32_t shape;
        Vector3 size;
        Vector3 point;
        // Surfaces count as inside. The round cases compare squares: 0.7 and 0.7 give 0.98 against
        // a radius of 1, while 0.8 and 0.8 give 1.28. The cut capsule corner is 0.8 sideways and
        // 0.8 above the ball centre, again 1.28 and outside. A point helper ignores its size and
        // has a small fixed reach between 0.03 and 0.032.
        bool inside;
    } cases[] = {
        {"box corner", HELPER_BOX, {10, 10, 10}, {10, -10, 10}, true},
        {"box just out", HELPER_BOX, {10, 10, 10}, {10.01f, 0, 0}, false},
        {"box half sizes", HELPER_BOX, {1, 2, 3}, {0.9f, 1.9f, 2.9f}, true},
        {"sphere surface", HELPER_SPHERE, {2, 0, 0}, {0, 2, 0}, true},
        {"sphere out", HELPER_SPHERE, {2, 0, 0}, {1.5f, 1.5f, 0}, false},
        {"point near", HELPER_POINT, {1, 1, 1}, {0.03f, 0, 0}, true},
        {"point far", HELPER_POINT, {1, 1, 1}, {0.032f, 0, 0}, false},
        {"line on axis", HELPER_LINE, {0, 3, 0}, {0, 0, 2.9f}, true},
        {"line beyond end", HELPER_LINE, {0, 3, 0}, {0, 0, 3.1f}, false},
        {"line off axis", HELPER_LINE, {0, 3, 0}, {0.05f, 0, 0}, false},
        {"cylinder rim", HELPER_CYLINDER, {1, 3, 0}, {0.7f, 0.7f, 3}, true},
        {"cylinder out", HELPER_CYLINDER, {1, 3, 0}, {0.8f, 0.8f, 0}, false},
        {"capsule end ball", HELPER_CAPSULE, {1, 3, 0}, {0, 0, 2.5f}, true},
        {"capsule side at end centre", HELPER_CAPSULE, {1, 3, 0}, {0.9f, 0, 2.0f}, true},
        {"capsule beside", HELPER_CAPSULE, {1, 3, 0}, {0, 1.5f, 2.0f}, false},
        {"capsule beyond", HELPER_CAPSULE, {1, 3, 0}, {0, 0, 3.5f}, false},
        {"capsule corner cut by the ball", HELPER_CAPSULE, {1, 3, 0}, {0.8f, 0, 2.8f}, false},
        {"unknown shape", 9, {10, 10, 10}, {0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        auto h = Helper(c.shape, c.size);
        EXPECT_EQ(h->ContainsPoint(c.point), c.inside) << c.what;
    }

    // The point is taken into the helper's space: a capsule lying along world X at (100, 0, 0).
    auto lying = Helper(HELPER_CAPSULE, {1, 3, 0});
    const Vector3 at{100, 0, 0};
    // A turn of 90 degrees about Y, which carries local Z to world X.
    const Quaternion turn(0, 0.70710678f, 0, 0.70710678f);
    lying->SetTransform(&at, nullptr, &turn);
    // 2.5 along world X is 2.5 along the capsule's axis, inside its end ball. The same distance
    // along world Z lies beside it, beyond the radius of 1.
    EXPECT_TRUE(lying->ContainsPoint({102.5f, 0, 0}));
    EXPECT_FALSE(lying->ContainsPoint({100, 0, 2.5f}));
}

TEST_F(HelperTest, StoreVersionsStringsAndRefusals)
{
    WriteEditorModel("Helper.zmf");
    auto source = Helper(HELPER_CYLINDER, {1, 2, 3}, "ai_sound_fader");
    source->SetName("Fader");
    source->SetUniqueId(StringToFourCC("HLP1"));
    source->SetCustom(3, "four");
    const std::vector<uint8_t> bytes = Stored(*source);
    // The version is stored low byte first, which is why the patches below change bytes 0 and 1.
    EXPECT_EQ(U16At(bytes, 0), 0x1001u);
    EXPECT_EQ(U16At(bytes, 2), 0u);

    HelperObject copy;
    ASSERT_TRUE(Load(copy, bytes));
    EXPECT_EQ(copy.GetShape(), uint32_t(HELPER_CYLINDER));
    EXPECT_EQ(copy.GetSize(), (Vector3{1, 2, 3}));
    EXPECT_EQ(copy.GetUniqueId(), StringToFourCC("HLP1"));
    EXPECT_STREQ(copy.GetCustom(0), "ai_sound_fader");
    EXPECT_STREQ(copy.GetCustom(3), "four");
    EXPECT_STREQ(copy.GetName(), "Fader");
    EXPECT_NE(copy.GetModel(), nullptr);

    // Where the draw-object record ends and the helper's own fields begin.
    TagPointObject plain;
    // The name must equal the source's, or the measured length would not fit the helper's record.
    plain.SetName("Fader");
    const size_t drawEnd = 4 + Stored(plain).size();
    // The draw-object record sits behind 4 leading bytes. After it come 20 bytes for shape, size
    // and unique ID, and then the number of strings.
    const size_t stringsAt = drawEnd + 4 + 12 + 4;
    ASSERT_EQ(U32At(bytes, stringsAt), 4u);

    // Version 0x1000: the record ends before the string count; the texts are empty.
    std::vector<uint8_t> v1000(bytes.begin(), bytes.begin() + long(stringsAt));
    // The bytes 0x00 and 0x10 make 0x1000. The record is cut at the string count, where that
    // version stops.
    v1000[0] = 0x00;
    v1000[1] = 0x10;
    HelperObject old;
    // Set beforehand so that the empty texts are the work of loading and not just the state of a
    // new object.
    old.SetCustom(1, "stale");
    ASSERT_TRUE(Load(old, v1000));
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(old.GetCustom(i), "");

    // Texts longer than the old 255-byte buffer come back whole.
    const std::string longText(300, 't');
    source->SetCustom(2, longText.c_str());
    HelperObject whole;
    ASSERT_TRUE(Load(whole, Stored(*source)));
    EXPECT_EQ(std::string(whole.GetCustom(2)), longText);

    // Six strings: the surplus two are skipped and the next field reads from the right place.
    Bytes six;
    six.data.assign(bytes.begin(), bytes.begin() + long(stringsAt));
    // The marker after the sixth string stands for the next object's data. A reader that stopped
    // after four strings would take part of the fifth for it.
    six.U32(6).Str("a").Str("b").Str("c").Str("d").Str("e").Str("f").U32(0xFEEDF00D);
    TempFile f(six.data);
    HelperObject surplus;
    // Serialize is called directly because the file position after the record is needed for the
    // read that follows.
    ASSERT_TRUE(surplus.Serialize(f.f, false));
    EXPECT_STREQ(surplus.GetCustom(3), "d");
    uint32_t next = 0;
    ASSERT_EQ(std::fread(&next, 4, 1, f.f), 1u);
    EXPECT_EQ(next, 0xFEEDF00Du);

    std::vector<uint8_t> future = bytes;
    // The low byte turns 0x1001 into 0x1002, one above the newest version that is read.
    future[0] = 0x02;
    HelperObject refused;
    EXPECT_FALSE(Load(refused, future));
    EXPECT_TRUE(log.Saw("Can't load helper. Invalid version: 0x1002"));
    HelperObject cut;
    EXPECT_FALSE(Load(cut, Cut(bytes, 3)));

    Bytes endless;
    endless.data.assign(bytes.begin(), bytes.begin() + long(stringsAt));
    // The count promises over four billion strings and one is there. Loading has to stop at the
    // first failed read and must not reserve room by the count.
    endless.U32(0xFFFFFFFF).Str("x");
    HelperObject truncated;
    EXPECT_FALSE(Load(truncated, endless.data)) << "a count past the record's end";

    std::unique_ptr<ObjectClass> clone = copy.Clone();
    auto* twin = dynamic_cast<HelperObject*>(clone.get());
    ASSERT_NE(twin, nullptr);
    // A helper's clone keeps the unique ID, unlike the clone of a geometry helper.
    EXPECT_EQ(twin->GetUniqueId(), StringToFourCC("HLP1"));
    EXPECT_STREQ(twin->GetCustom(3), "four");
    EXPECT_EQ(twin->GetShape(), uint32_t(HELPER_CYLINDER));
    MemoryExporter nothing;
    // Helpers succeed at exporting without writing a byte, so a caller cannot take true to mean
    // that a record exists.
    EXPECT_TRUE(twin->ExportToGame(&nothing));
    EXPECT_EQ(nothing.GetSize(), 0u);
}

TEST_F(HelperTest, ScriptPropertiesWithUndo)
{
    auto h = Helper(HELPER_BOX, {10, 10, 10});
    EXPECT_STREQ(h->GetScriptClassName(), "helper");
    EXPECT_EQ(Str(Get(*h, "TYPE")), "box");
    h->SetValue(LuaValue::Str("type"), LuaValue::Str("Capsule"));
    EXPECT_EQ(h->GetShape(), uint32_t(HELPER_CAPSULE));
    h->SetValue(LuaValue::Str("type"), LuaValue::Str("cone"));
    EXPECT_EQ(h->GetShape(), uint32_t(HELPER_CAPSULE)) << "an unknown name is ignored";
    // Radius and Length are other names for the x and y of the size, so sizex and sizey read back
    // the same values. An integer is accepted for a float property.
    h->SetValue(LuaValue::Str("radius"), LuaValue::Float(2.5f));
    h->SetValue(LuaValue::Str("Length"), LuaValue::Float(7.0f));
    h->SetValue(LuaValue::Str("sizez"), LuaValue::Int(4));
    EXPECT_EQ(h->GetSize(), (Vector3{2.5f, 7.0f, 4.0f}));
    EXPECT_EQ(Get(*h, "sizex").ToFloat(), 2.5f);
    EXPECT_EQ(Get(*h, "sizey").ToFloat(), 7.0f);
    // These two take back sizez and Length, in that order, and leave the radius at 2.5.
    UndoLast();
    UndoLast();
    EXPECT_EQ(h->GetSize(), (Vector3{2.5f, 10.0f, 10.0f}));
    // The next two take back the radius and the type. Reaching the box after exactly four undos
    // also shows that the ignored name cone recorded no step.
    UndoLast();
    UndoLast();
    EXPECT_EQ(h->GetShape(), uint32_t(HELPER_BOX));
    // SetShape does not check its value, so reading the type must cope with a number that has no
    // name.
    h->SetShape(17);
    EXPECT_EQ(Str(Get(*h, "type")), "") << "a stored value outside the table";

    // The table is indexed from 0 to 3, like the slots, and not from 1 as is usual in Lua.
    LuaTable table;
    const char* texts[] = {"ai_quadtree", "b", "c", "d"};
    for (int i = 0; i < 4; ++i)
        table.Set(LuaValue::Int(i), LuaValue::Str(texts[i]));
    h->SetValue(LuaValue::Str("custom"), LuaValue::Table(&table));
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(h->GetCustom(i), texts[i]);
    LuaTable bad;
    bad.Set(LuaValue::Int(0), LuaValue::Str("first"));
    // A number is not accepted as text. The strings are set one by one, so slot 0 has already
    // changed when the exception leaves, and slot 1 still has its old b.
    bad.Set(LuaValue::Int(1), LuaValue::Int(5));
    EXPECT_THROW(h->SetValue(LuaValue::Str("custom"), LuaValue::Table(&bad)), ScriptException);
    EXPECT_STREQ(h->GetCustom(0), "first") << "the strings before the bad one are set";
    EXPECT_STREQ(h->GetCustom(1), "b");
}

TEST_F(HelperTest, RowsFollowTheShapeAndChangesReachSelectedHelpers)
{
    MakeWorld();
    HelperObject* box = Attach(Helper(HELPER_BOX, {10, 10, 10}));
    HelperObject* capsule = Attach(Helper(HELPER_CAPSULE, {1, 3, 0}));
    TagPointObject* spawn = Attach(TagPointObject::Create(0));
    box->SetName("Box");
    Select({box});
    PropertyRowList rows;
    box->FillPropertyRows(rows);
    EXPECT_EQ(rows.Names(), (std::vector<std::string>{"Name", "Color", "UniqueId", "Type", "SizeX", "SizeY", "SizeZ",
                                                      "Custom1", "Custom2", "Custom3", "Custom4"}));
    EXPECT_EQ(rows.Find("Type")->choices, "box|sphere|point|line|cylinder|capsule");
    Select({capsule});
    PropertyRowList capsuleRows;
    capsule->FillPropertyRows(capsuleRows);
    EXPECT_EQ(capsuleRows.Find("SizeX"), nullptr);
    ASSERT_NE(capsuleRows.Find("Radius"), nullptr);
    // Radius and Length share ids 3 and 4 with SizeX and SizeY, so one change can serve helpers of
    // different shapes.
    EXPECT_EQ(capsuleRows.Find("Radius")->id, 3);
    EXPECT_EQ(capsuleRows.Find("Length")->id, 4);

    // The tag point is no helper, so a mixed selection is left with the rows that all three have
    // in common, shown with neutral values.
    Select({box, capsule, spawn});
    PropertyRowList several;
    box->FillPropertyRows(several);
    EXPECT_EQ(several.Names(), (std::vector<std::string>{"Name", "Color", "UniqueId"}));
    EXPECT_EQ(several.Find("Name")->text, "");
    EXPECT_EQ(several.Find("Color")->intValue, 0xFFFFFF);
    EXPECT_EQ(several.Find("UniqueId")->text, "");

    auto* manager = dynamic_cast<BasicSelectionManager*>(&world->GetSelectionManager());
    ASSERT_NE(manager, nullptr);
    // Counted from here because the Select calls above may already have notified.
    const int before = manager->m_Notifications;
    box->OnPropertyChanged(6, LuaValue::Int(HELPER_SPHERE));
    EXPECT_EQ(box->GetShape(), uint32_t(HELPER_SPHERE));
    EXPECT_EQ(capsule->GetShape(), uint32_t(HELPER_SPHERE));
    // A type change sends one notification for the whole selection, not one per helper.
    EXPECT_EQ(manager->m_Notifications, before + 1) << "the page is rebuilt for the new shape";
    // Id 8 is the second text, slot 1; such an edit does not alter which rows are shown, so no
    // rebuild is needed.
    box->OnPropertyChanged(8, LuaValue::Str("second"));
    EXPECT_EQ(manager->m_Notifications, before + 1) << "other rows keep the page";
    box->OnPropertyChanged(2, LuaValue::Str("HB01"));
    // Id 4 reaches the y of the size in both helpers, whatever name the row has.
    box->OnPropertyChanged(4, LuaValue::Float(6.0f));
    for (HelperObject* h : {box, capsule}) {
        EXPECT_STREQ(h->GetCustom(1), "second");
        EXPECT_EQ(h->GetUniqueId(), StringToFourCC("HB01"));
        EXPECT_EQ(h->GetSize().y, 6.0f);
    }
}

TEST_F(HelperTest, FindHelpersByTheirFirstTextAndShape)
{
    MakeWorld();
    HelperObject* box = Attach(Helper(HELPER_BOX, {1, 1, 1}, "ai_quadtree"));
    Attach(Helper(HELPER_SPHERE, {1, 1, 1}, "ai_quadtree"));
    HelperObject* vision = Attach(Helper(HELPER_SPHERE, {1, 1, 1}, "AI_Block_Vision_Box"));
    HelperObject* second = Attach(Helper(HELPER_BOX, {1, 1, 1}, "Ai_QuadTree"));
    Attach(Helper(HELPER_BOX, {1, 1, 1}, "ai_quadtree_not"));
    Attach(TagPointObject::Create(0));

    // The list starts with an entry that does not match the first search, so it would remain if
    // the function only appended.
    std::vector<HelperObject*> found{vision};
    // The whole text must match, without regard to case: Ai_QuadTree is found and ai_quadtree_not
    // is left out. Filter 1 takes boxes and passes over the sphere with the same text, while 3
    // lets the vision sphere through.
    FindHelpersByCustomString(found, "AI_QUADTREE", 1);
    EXPECT_EQ(found, (std::vector<HelperObject*>{box, second})) << "emptied first, in list order";
    FindHelpersByCustomString(found, "ai_block_vision_box", 3);
    EXPECT_EQ(found, (std::vector<HelperObject*>{vision}));
    FindHelpersByCustomString(found, "ai_block_vision_box", 1);
    EXPECT_TRUE(found.empty());
}

// Stands in for the drawing device and notes the order of calls with the measures given. Matrices
// and colours are dropped, so tests using it say nothing about them.
class RecordingPainter : public IHelperPainter {
public:
    void Line(const Vector3& a, const Vector3& b, uint32_t color) override
    {
        calls.push_back("line");
        lines.push_back({a, b});
        (void)color;
    }
    void WireBox(const Matrix& world, const Vector3& extents, uint32_t color) override
    {
        (void)world;
        (void)color;
        calls.push_back("box");
        sizes.push_back(extents);
    }
    void WireSphere(const Matrix& world, const Vector3& centre, float radius, uint32_t color) override
    {
        (void)world;
        (void)color;
        calls.push_back("sphere");
        // The height of the centre and the radius are packed into one vector; x and y of the
        // centre are not kept.
        sizes.push_back({centre.z, radius, 0});
    }
    void Cylinder(const Matrix& world, float height, float radius, uint32_t color) override
    {
        (void)world;
        (void)color;
        calls.push_back("cylinder");
        sizes.push_back({height, radius, 0});
    }
    std::vector<std::string> calls;
    // Lines add no entry here, so an index into sizes matches one into calls only when no line was
    // drawn.
    std::vector<Vector3> sizes;
    std::vector<std::pair<Vector3, Vector3>> lines;
};

TEST_F(HelperTest, ShapesAreDrawnByKind)
{
    // The text physics_spring does not change the drawing of the box, and a point is drawn as
    // three lines. The last capsule has radius and half length both 3, which leaves 3 - 3 = 0
    // between the ball centres, and nothing is drawn.
    const struct {
        uint32_t shape;
        Vector3 size;
        const char* custom;
        std::vector<std::string> calls;
    } cases[] = {
        {HELPER_BOX, {10, 10, 10}, "", {"box"}},
        {HELPER_SPHERE, {3, 0, 0}, "", {"sphere"}},
        {HELPER_POINT, {1, 1, 1}, "physics_spring", {"line", "line", "line"}},
        {HELPER_BOX, {1, 1, 1}, "physics_spring", {"box"}},
        {HELPER_LINE, {0, 5, 0}, "", {"line"}},
        {HELPER_CYLINDER, {1, 4, 0}, "", {"cylinder"}},
        {HELPER_CAPSULE, {1, 3, 0}, "", {"cylinder", "sphere", "sphere"}},
        {HELPER_CAPSULE, {3, 3, 0}, "", {}},
    };
    for (const auto& c : cases) {
        auto h = Helper(c.shape, c.size, c.custom);
        RecordingPainter painter;
        h->Render(nullptr, false, &painter);
        EXPECT_EQ(painter.calls, c.calls) << c.shape << " " << c.custom;
    }
    RecordingPainter box;
    Helper(HELPER_BOX, {10, 10, 10})->Render(nullptr, false, &box);
    // The painter takes full widths while the helper stores half sizes, so 10 becomes 20.
    EXPECT_EQ(box.sizes[0], (Vector3{20, 20, 20})) << "a new helper is 20 units wide";
    RecordingPainter capsule;
    Helper(HELPER_CAPSULE, {1, 3, 0})->Render(nullptr, false, &capsule);
    // For radius 1 and half length 3 the balls sit at 2 and -2, and the cylinder between them is 4
    // high.
    EXPECT_EQ(capsule.sizes, (std::vector<Vector3>{{4, 1, 0}, {2, 1, 0}, {-2, 1, 0}}));
    RecordingPainter line;
    Helper(HELPER_LINE, {0, 5, 0})->Render(nullptr, false, &line);
    // The length comes from y of the size but runs along local Z, from -5 to 5.
    EXPECT_EQ(line.lines[0].first, (Vector3{0, 0, -5}));
    EXPECT_EQ(line.lines[0].second, (Vector3{0, 0, 5}));
}

// ---- geometry helpers ----

TEST_F(GeomHelperTest, StoreVersionsAndClones)
{
    GeomHelperObject source;
    source.SetName("Wall01");
    source.SetSize({4, 2, 1});
    source.SetType(GEOMHELPER_WALL);
    source.SetBehaviourFlags(GEOMHELPER_OPEN_X_POS | GEOMHELPER_DISABLED);
    source.SetOpenSides(OPEN_X_POS | OPEN_SHOW);
    source.SetGameUniqueId(StringToFourCC("GW01"));
    const std::vector<uint8_t> bytes = Stored(source);
    TagPointObject plain;
    plain.SetName("Wall01");
    // The geometry helper's version follows the draw-object record directly, without the 4 leading
    // bytes of a helper, so the length of a tag point with the same name is the offset.
    const size_t at = Stored(plain).size();
    // Version, the three floats of the size, and four words for type, behaviour flags, open sides
    // and game unique ID.
    ASSERT_EQ(bytes.size(), at + 4 + 12 + 4 * 4);
    EXPECT_EQ(U32At(bytes, at), 4u);

    GeomHelperObject copy;
    ASSERT_TRUE(Load(copy, bytes));
    EXPECT_EQ(copy.GetSize(), (Vector3{4, 2, 1}));
    EXPECT_EQ(copy.GetBehaviourFlags(), uint32_t(GEOMHELPER_OPEN_X_POS | GEOMHELPER_DISABLED));
    EXPECT_EQ(copy.GetOpenSides(), uint32_t(OPEN_X_POS | OPEN_SHOW));
    EXPECT_EQ(copy.GetGameUniqueId(), StringToFourCC("GW01"));

    // Version 1: size and type only.
    std::vector<uint8_t> v1(bytes.begin(), bytes.begin() + long(at + 4 + 12 + 4));
    v1[at] = 1;
    GeomHelperObject old;
    // Nonzero before loading, so the zero below shows that fields absent from version 1 are reset.
    old.SetBehaviourFlags(0xFF);
    ASSERT_TRUE(Load(old, v1));
    EXPECT_EQ(old.GetType(), uint32_t(GEOMHELPER_WALL));
    EXPECT_EQ(old.GetBehaviourFlags(), 0u);
    EXPECT_EQ(old.GetGameUniqueId(), 0u);
    EXPECT_FALSE(Load(old, Cut(bytes, 2)));

    std::unique_ptr<ObjectClass> clone = copy.Clone();
    auto* twin = dynamic_cast<GeomHelperObject*>(clone.get());
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->GetGameUniqueId(), 0u) << "the unique ID is not copied";
    EXPECT_EQ(twin->GetOpenSides(), copy.GetOpenSides());
    EXPECT_EQ(twin->GetType(), copy.GetType());

    EXPECT_STREQ(GeomHelperObject::GetTypeName(5), "WallCrouch");
    // Numbers past the table give an empty name. The lookup by name ignores case and answers -1
    // for an unknown one, so the result must be checked before it is used as a type.
    EXPECT_STREQ(GeomHelperObject::GetTypeName(6), "");
    EXPECT_EQ(GeomHelperObject::GetTypeByName("jumpover"), 1);
    EXPECT_EQ(GeomHelperObject::GetTypeByName("Door"), -1);
}

TEST_F(GeomHelperTest, SizeEditsKeepTheClosedFaceAndTypeChangesKeepOnlyWallFlags)
{
    MakeWorld();
    auto* wall = Attach(std::make_unique<GeomHelperObject>());
    const Quaternion turn(0, 0.70710678f, 0, 0.70710678f);   // local X along world -Z
    wall->SetTransform(nullptr, nullptr, &turn);
    wall->SetSize({4, 1, 1});
    wall->SetOpenSides(OPEN_X_POS);
    Select({wall});
    // Sizes here are full widths. Growing from 4 to 6 with +X open moves the centre by (6 - 4) / 2
    // = 1 along local X, so the closed -X face stays at world z = 2: first 0 + 2, then -1 + 3.
    wall->OnPropertyChanged(4, LuaValue::Float(6.0f));
    Vector3 p;
    wall->GetPosition(&p);
    EXPECT_NEAR(p.x, 0.0f, 1e-4f);
    EXPECT_NEAR(p.z, -1.0f, 1e-4f) << "moved by +1 along its local X";
    EXPECT_EQ(wall->GetSize().x, 6.0f);
    Box3 box;
    wall->GetAABB(&box);
    // The open face went from -2 to -4, the full growth of 2 on that side.
    EXPECT_NEAR(box.min.z, -4.0f, 1e-3f);

    wall->SetOpenSides(OPEN_X_POS | OPEN_X_NEG);
    wall->OnPropertyChanged(4, LuaValue::Float(8.0f));
    wall->GetPosition(&p);
    EXPECT_NEAR(p.z, -1.0f, 1e-4f) << "both sides open: no move";

    wall->SetType(GEOMHELPER_WALL);
    wall->SetBehaviourFlags(GEOMHELPER_OPEN_X_POS | GEOMHELPER_OPEN_X_NEG);
    // Both wall types know the open-side flags, so they survive this change; a ladder does not,
    // and the next one clears them.
    wall->OnPropertyChanged(7, LuaValue::Int(GEOMHELPER_WALLCROUCH));
    EXPECT_EQ(wall->GetBehaviourFlags(), uint32_t(GEOMHELPER_OPEN_X_POS | GEOMHELPER_OPEN_X_NEG));
    wall->OnPropertyChanged(7, LuaValue::Int(GEOMHELPER_LADDER));
    EXPECT_EQ(wall->GetType(), uint32_t(GEOMHELPER_LADDER));
    EXPECT_EQ(wall->GetBehaviourFlags(), 0u);

    // Type-bound switches only act on their types.
    wall->OnPropertyChanged(8, LuaValue::Bool(true));   // OneWay: not a jump-over
    EXPECT_EQ(wall->GetBehaviourFlags(), 0u);
    wall->SetType(GEOMHELPER_PARAPET);
    // The row is the inverse of the stored bit: unticking CanMove sets CANNOT_MOVE.
    wall->OnPropertyChanged(9, LuaValue::Bool(false));   // CanMove off sets the bit
    EXPECT_EQ(wall->GetBehaviourFlags(), uint32_t(GEOMHELPER_CANNOT_MOVE));
    PropertyRowList rows;
    wall->FillPropertyRows(rows);
    EXPECT_FALSE(rows.Find("CanMove")->checked);
    EXPECT_NE(rows.Find("SecondaryButton"), nullptr);
    // Rows follow the type as well; a parapet has SecondaryButton but not ShowOpen.
    EXPECT_EQ(rows.Find("ShowOpen"), nullptr);
}

TEST_F(GeomHelperTest, TheExportRecordByType)
{
    GeomHelperObject crouch;
    crouch.SetName("Crouch");
    crouch.SetType(GEOMHELPER_WALLCROUCH);
    crouch.SetSize({10, 2, 1});
    crouch.SetGameUniqueId(StringToFourCC("CW01"));
    crouch.SetBehaviourFlags(0x10004);
    MemoryExporter out;
    ASSERT_TRUE(crouch.ExportToGame(&out));
    const std::vector<uint8_t>& b = out.GetBytes();
    // Type and flags shrink to 16 bits each in this record, which makes it 48 bytes long.
    ASSERT_EQ(b.size(), 12u + 16 + 12 + 2 + 2 + 4) << "no game unique ID for walls";
    // The x size is exported shorter than it was set for a crouch wall, 7 for 10, while y stays at
    // 2.
    EXPECT_EQ(F32At(b, 28), 7.0f);
    EXPECT_EQ(F32At(b, 32), 2.0f);
    EXPECT_EQ(U16At(b, 40), 5u);
    EXPECT_EQ(U16At(b, 42), 4u) << "the low half of the flags";
    // ExportToGame changes the object: it gives it an identifier when it has none, and the record
    // has to carry that same number.
    EXPECT_NE(U32At(b, 44), 0xFFFFFFFFu) << "an identifier is assigned";
    EXPECT_EQ(U32At(b, 44), crouch.GetIdentifier());
    EXPECT_EQ(crouch.GetExportVersion(), 0x101u);

    GeomHelperObject ladder;
    ladder.SetType(GEOMHELPER_LADDER);
    ladder.SetGameUniqueId(StringToFourCC("LD01"));
    MemoryExporter l;
    ASSERT_TRUE(ladder.ExportToGame(&l));
    // The game unique ID makes this record 4 bytes longer and takes offset 44, where a wall has
    // its identifier. The export version rises to 0x102 with it, so a reader must go by version to
    // find the fields.
    EXPECT_EQ(l.GetSize(), 12u + 16 + 12 + 4 + 4 + 4);
    EXPECT_EQ(U32At(l.GetBytes(), 44), StringToFourCC("LD01"));
    EXPECT_EQ(ladder.GetExportVersion(), 0x102u);

    // A scale of 1.0005 passes as rounding and 1.01 is reported, yet both are exported. The 1.001
    // below merely tells these two samples apart.
    for (float s : {1.0005f, 1.01f}) {
        GeomHelperObject scaled;
        scaled.SetName("Scaled");
        const Vector3 scale{s, 1, 1};
        scaled.SetScale(&scale);
        // Emptied each round, or a warning from one would be found in the next.
        log.device.lines.clear();
        MemoryExporter e;
        EXPECT_TRUE(scaled.ExportToGame(&e));
        EXPECT_EQ(log.Saw("WARNING: GeomHelper (Scaled) must be identity scaled.."), s > 1.001f) << s;
    }
}

TEST_F(GeomHelperTest, TheMissionListsSplitWallsFromTheOthers)
{
    MakeWorld();
    std::vector<GeomHelperObject*> byType;
    // Walls and other types alternate, so the two lists also show that world order is kept within
    // each. The plain helper added afterwards belongs to neither.
    for (uint32_t type : {GEOMHELPER_WALL, GEOMHELPER_CLIMBER, GEOMHELPER_WALLCROUCH, GEOMHELPER_PARAPET}) {
        auto g = std::make_unique<GeomHelperObject>();
        g->SetType(type);
        byType.push_back(Attach(std::move(g)));
    }
    Attach(Helper(HELPER_BOX, {1, 1, 1}));
    EXPECT_EQ(CollectGeomHelpers(true), (std::vector<GeomHelperObject*>{byType[0], byType[2]}));
    EXPECT_EQ(CollectGeomHelpers(false), (std::vector<GeomHelperObject*>{byType[1], byType[3]}));
}

TEST_F(GeomHelperTest, HitTestsUseTheOrientedBox)
{
    GeomHelperObject g;
    g.SetSize({10, 2, 2});
    // A quaternion takes half the angle: 0.3926991 is 22.5 degrees in radians. The long axis then
    // points along world (1, 0, -1).
    const Quaternion turn(0, std::sin(0.3926991f), 0, std::cos(0.3926991f));   // 45 degrees about Y
    const Vector3 at{0, 0, 0};
    g.SetTransform(&at, nullptr, &turn);

    EXPECT_TRUE(g.HitTestRay({-20, 0, 20}, {1, 0, -1})) << "along the long diagonal";
    EXPECT_FALSE(g.HitTestRay({-20, 0, -20}, {1, 0, 0}));
    // The world box reaches (5 + 1) * 0.7071 = 4.24 on x and z and so contains (4, 4). Across the
    // long axis that point is 8 / 1.4142 = 5.66 away, far more than the half width of 1.
    EXPECT_FALSE(g.HitTestRay({4, 0, 4}, {0, 1, 0})) << "inside the world box, outside the turned one";
    Vector3 hit;
    float d2 = 0;
    ASSERT_TRUE(g.RayCast({0, 10, 0}, {0, -1, 0}, 100, &hit, &d2));
    EXPECT_NEAR(hit.y, 1.0f, 1e-4f);
    // The distance comes back squared: from y = 10 down to the top face at y = 1 is 9, so 81.
    EXPECT_NEAR(d2, 81.0f, 1e-3f);

    // The middle of this box, (3.25, -3.5), lies about 4.77 along the long axis and 0.18 beside
    // it, so inside. The next box mirrors it in z, which exchanges the two distances.
    EXPECT_TRUE(g.HitTestBox(Box3({3, -1, -4}, {3.5f, 1, -3})));
    EXPECT_FALSE(g.HitTestBox(Box3({3, -1, 3}, {3.5f, 1, 4}))) << "in the world box's corner only";

    // Looking down from above; the corners run so that each side plane faces out.
    const Vector3 pyramid[5] = {{0, 50, 0}, {-10, 0, 10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, -10}};
    EXPECT_TRUE(g.HitTestFrustum(pyramid));
    const Vector3 aside{100, 0, 0};
    g.SetPosition(&aside);
    // At x = 100 the box is far outside a pyramid whose base ends at x = 10, so the test has to
    // use the moved transform.
    EXPECT_FALSE(g.HitTestFrustum(pyramid));
}

TEST_F(GeomHelperTest, ScriptSwitchesAndTypeNames)
{
    GeomHelperObject g;
    g.SetType(GEOMHELPER_PARAPET);
    EXPECT_STREQ(g.GetScriptClassName(), "geomhelper");
    EXPECT_TRUE(Get(g, "canmove").ToBool());
    g.SetValue(LuaValue::Str("CanMove"), LuaValue::Bool(false));
    EXPECT_EQ(g.GetBehaviourFlags(), uint32_t(GEOMHELPER_CANNOT_MOVE));
    g.SetValue(LuaValue::Str("clickbutton"), LuaValue::Bool(true));
    // Z_neg is kept in the open sides, not in the behaviour flags, so the two undos below have to
    // restore two different fields.
    g.SetValue(LuaValue::Str("Z_neg"), LuaValue::Bool(true));
    EXPECT_EQ(g.GetOpenSides(), uint32_t(OPEN_Z_NEG));
    EXPECT_TRUE(Get(g, "ClickButton").ToBool());
    UndoLast();
    UndoLast();
    EXPECT_EQ(g.GetBehaviourFlags(), uint32_t(GEOMHELPER_CANNOT_MOVE));
    EXPECT_EQ(g.GetOpenSides(), 0u);
    // The script path sets the type alone. The property row, in contrast, drops flags that the new
    // type does not know.
    g.SetValue(LuaValue::Str("Type"), LuaValue::Str("wall"));
    EXPECT_EQ(Str(Get(g, "type")), "Wall");
    EXPECT_EQ(g.GetBehaviourFlags(), uint32_t(GEOMHELPER_CANNOT_MOVE)) << "the script's type change keeps the flags";
    // An unknown name is reported and the type stays a wall; the -1 of the lookup must not reach
    // the stored type.
    g.SetValue(LuaValue::Str("Type"), LuaValue::Str("Door"));
    EXPECT_EQ(g.GetType(), uint32_t(GEOMHELPER_WALL));
    EXPECT_GE(log.Errors(), 1) << "an unknown type name is reported";
}

} // namespace
} // namespace Zint::Test
