// The model-drawn object base through a small kind: transform, box and quadtree entry, the record,
// picking against a two-triangle collision mesh of a model file, and the colour's script view; the
// editor pixel shader's draw constants.
#include "World/DrawConstants.h"
#include "World/DrawObject.h"
#include "World/FileStore.h"
#include "World/World.h"
#include "World/tests/WorldFixture.h"

#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/ZmfModelRef.h"
#include "MeshSystem/tests/ZmfTestFolder.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "RenderSystem/tests/RenderTestFixture.h"
#include "Undo/UndoInterface.h"
#include "script/tests/ScriptFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Zint::Test {
namespace {

// The smallest concrete kind: a class id, a clone, and a counter that shows how often the base
// reported a changed transform.
class TagKind : public DrawObject {
public:
    uint32_t GetClassID() const override { return OBJ_CLASSID_TAGPOINT; }
    // CopyFrom fills a freshly built object, so whatever the copy shares or leaves out is decided
    // by the base, not here.
    std::unique_ptr<ObjectClass> Clone() const override
    {
        auto copy = std::make_unique<TagKind>();
        CopyFrom(copy.get());
        return copy;
    }
    void OnTransformChanged() override { ++m_changes; }
    int m_changes = 0;
};

// Boxes are compared as text, which makes a failed check readable. %g keeps six significant
// digits, so this is not a bit-for-bit comparison.
std::string BoxText(const Box3& b)
{
    char text[160];
    std::snprintf(text, sizeof text, "(%g %g %g)-(%g %g %g)", double(b.min.x), double(b.min.y), double(b.min.z),
                  double(b.max.x), double(b.max.y), double(b.max.z));
    return text;
}

class DrawObjectTest : public ObjectTest {};

TEST_F(DrawObjectTest, NewObjectDefaultsAndTheBoxOfItsFirstUpdate)
{
    TagKind tag;
    EXPECT_EQ(tag.GetColor(), 0xFFFFFFFFu);
    EXPECT_TRUE(tag.IsOutdoorOnly());
    EXPECT_FALSE(tag.IsInQuadTree());
    EXPECT_EQ(tag.GetQuadTreeEntry().m_Key, 9);
    EXPECT_EQ(tag.GetQuadTreeEntry().m_VisMask, 0x80u);
    // The entry holds its owner as an ObjectClass pointer. The cast makes the comparison use that
    // base's address, which need not equal the address of the whole object.
    EXPECT_EQ(tag.GetQuadTreeEntry().m_Owner, static_cast<ObjectClass*>(&tag));
    EXPECT_EQ(tag.GetQuadTreeChannel(), 2u);
    EXPECT_EQ(tag.GetGroundOffset(), 0.0f);
    EXPECT_STREQ(tag.GetScriptClassName(), "draw_object");

    // Without a model the local box runs from -1 to 1 on each axis. Scale 2 at x = 10 gives 8 to
    // 12, and y scale 3 at y = 5 gives 2 to 8. The last case turns a quarter round z: scaling
    // after the turn stretches world x to 2, whereas scaling before it would have stretched y.
    const struct {
        Vector3 position, scale;
        Quaternion rotation;
        const char* box;
    } cases[] = {
        {{0, 0, 0}, {1, 1, 1}, {}, "(-1 -1 -1)-(1 1 1)"},
        {{10, 0, 0}, {2, 2, 2}, {}, "(8 -2 -2)-(12 2 2)"},
        {{0, 5, 0}, {1, 3, 1}, {}, "(-1 2 -1)-(1 8 1)"},
        // The scale acts along the world axes after the rotation (the kernel's SetTransform).
        {{0, 0, 0}, {2, 1, 1}, {0, 0, 0.70710677f, 0.70710677f}, "(-2 -1 -1)-(2 1 1)"},
    };
    for (const auto& c : cases) {
        TagKind t;
        t.SetTransform(&c.position, &c.scale, &c.rotation);
        Box3 box;
        t.GetAABB(&box);
        // Rounded to cope with the rotation's float error.
        Box3 rounded = box;
        // Rounding to thousandths can leave a negative zero, which would print as "-0". Adding
        // 0.0f turns it into a plain zero.
        for (float* v : {&rounded.min.x, &rounded.min.y, &rounded.min.z, &rounded.max.x, &rounded.max.y, &rounded.max.z})
            *v = std::round(*v * 1000.0f) / 1000.0f + 0.0f;
        EXPECT_EQ(BoxText(rounded), c.box);
        // Position, scale and rotation set in one call cause one notification, not three.
        EXPECT_EQ(t.m_changes, 1);
        // The inverse undoes the world matrix.
        const Vector3 p = t.GetWorldMatrix()->TransformPoint({0.3f, -0.2f, 0.7f});
        const Vector3 back = t.GetInverseWorldMatrix().TransformPoint(p);
        EXPECT_NEAR(back.x, 0.3f, 1e-5f);
        EXPECT_NEAR(back.y, -0.2f, 1e-5f);
        EXPECT_NEAR(back.z, 0.7f, 1e-5f);
    }
    // All three null: rebuilt from the current values, one notification.
    TagKind t;
    const Vector3 p = {3, 4, 5};
    t.SetPosition(&p);
    t.SetTransform(nullptr, nullptr, nullptr);
    // One notification from SetPosition and one from the SetTransform with three nulls, which
    // keeps the position at (3, 4, 5).
    EXPECT_EQ(t.m_changes, 2);
    EXPECT_EQ(t.GetWorldMatrix()->GetTranslation(), p);
}

class DrawObjectWorldTest : public WorldTest {};

TEST_F(DrawObjectWorldTest, MovesRefileTheEntryUnlessTheFlagSaysNot)
{
    TagKind tag;
    const Vector3 p = {100, 0, 100};
    tag.SetPosition(&p);
    EXPECT_FALSE(tag.IsInQuadTree()) << "no quadtree yet";
    // From here on the world has a quadtree, and setting the position files the entry, even when
    // the position is the one the tag already has.
    BuildTree();
    tag.SetPosition(&p);
    ASSERT_TRUE(tag.IsInQuadTree());
    EXPECT_EQ(tag.GetQuadTreeEntry().m_Tree, &world->GetQuadTree());
    // Looks for the tag's own entry by address among the items of the cell that covers a world
    // position. Channel 2 is the one a new DrawObject reports from GetQuadTreeChannel.
    const auto inCell = [&](const Vector3& at) {
        QuadTree& tree = world->GetQuadTree();
        for (QuadTreeData* d : tree.GetCellItems(tree.GetCellX(at.x), tree.GetCellZ(at.z), 2))
            if (d == &tag.GetQuadTreeEntry())
                return true;
        return false;
    };
    EXPECT_TRUE(inCell(p));

    // With the no-update flag the matrices and box move, the entry stays where it was.
    tag.SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, true);
    // Still inside the tree but in another cell, so the old and the new place can be told apart.
    const Vector3 far = {-300, 0, -300};
    tag.SetPosition(&far);
    Box3 box;
    tag.GetAABB(&box);
    // The default box is symmetric about the position, so its centre is the position itself.
    EXPECT_EQ(box.GetCenter(), far);
    EXPECT_TRUE(inCell(p));
    EXPECT_FALSE(inCell(far));
    // UpdateBounds re-files whatever the flag says.
    tag.UpdateBounds();
    EXPECT_FALSE(inCell(p));
    EXPECT_TRUE(inCell(far));

    EXPECT_TRUE(tag.AddToQuadTree(&world->GetQuadTree())) << "already in this tree";
    tag.RemoveFromQuadTree();
    EXPECT_FALSE(tag.IsInQuadTree());
    EXPECT_TRUE(tag.AddToQuadTree(&world->GetQuadTree()));
    tag.RemoveFromQuadTree();
    // The flag keeps SetPosition from filing the entry, which leaves the explicit AddToQuadTree as
    // the call under test. A position outside the tree makes it return false.
    const Vector3 outside = {5000, 0, 5000};
    tag.SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, true);
    tag.SetPosition(&outside);
    EXPECT_FALSE(tag.AddToQuadTree(&world->GetQuadTree())) << "outside the tree";
}

TEST_F(DrawObjectTest, VisibilityAreaFollowsMovesOnlyWhenAllowed)
{
    // This world answers area lookups from a function and counts them, so the test sees both
    // whether a lookup happened and what came of it.
    FakeWorld areas;
    TestObject room(OBJ_CLASSID_VISAREA);
    room.SetName("Room");
    areas.m_areaFor = [&](ObjectClass*) { return &room; };
    TagKind tag;
    tag.SetName("Tag");
    const Vector3 p = {1, 2, 3};
    tag.SetPosition(&p);
    EXPECT_EQ(areas.m_areaLookups, 0) << "outdoor only from construction";
    // A new object is outdoor only and skips the lookup. Clearing the flag is not enough by
    // itself: the area is found on the next move.
    tag.SetFlag(OBJ_FLAG_OUTDOOR_ONLY, false);
    tag.SetPosition(&p);
    EXPECT_EQ(areas.m_areaLookups, 1);
    EXPECT_EQ(tag.GetVisArea(), &room);
    // The no-update flag stops the area lookup along with the refiling, so the count stays at 1.
    tag.SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, true);
    tag.SetPosition(&p);
    EXPECT_EQ(areas.m_areaLookups, 1);
    // Lets go of the room while both objects are still alive.
    tag.SetVisArea(nullptr);
}

TEST_F(DrawObjectTest, RecordFollowsTheCommonRecordAndReadsBackBitForBit)
{
    TagKind tag;
    tag.SetName("Tag");
    // Different values on every axis and a turn of 45 degrees round y, so that swapped fields or a
    // transposed matrix would change the bytes.
    const Vector3 p = {1.5f, -2, 3}, s = {2, 3, 4};
    const Quaternion q(0, 0.38268343f, 0, 0.9238795f);
    tag.SetTransform(&p, &s, &q);
    tag.SetColor(0x80112233);

    FilePtr common(std::tmpfile());
    ASSERT_TRUE(tag.ObjectClass::Serialize(common.get(), true));
    const std::vector<uint8_t> head = Contents(common.get());
    FilePtr f(std::tmpfile());
    ASSERT_TRUE(tag.Serialize(f.get(), true));
    const std::vector<uint8_t> bytes = Contents(f.get());
    // 132 bytes are 32 floats, 128 bytes in all, and the 4-byte colour.
    ASSERT_EQ(bytes.size(), head.size() + 132);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
    // The floats fall into three runs: 0 to 9 are position, scale and rotation with w last, 10 to
    // 25 the world matrix, and 26 to 31 the box with its minimum first.
    std::vector<float> floats(32);
    std::memcpy(floats.data(), bytes.data() + head.size(), 128);
    EXPECT_EQ(std::vector<float>(floats.begin(), floats.begin() + 10),
              (std::vector<float>{1.5f, -2, 3, 2, 3, 4, q.x, q.y, q.z, q.w}));
    EXPECT_EQ(0, std::memcmp(floats.data() + 10, tag.GetWorldMatrix()->Data(), 64)) << "the matrix by rows";
    Box3 box;
    tag.GetAABB(&box);
    EXPECT_EQ(std::vector<float>(floats.begin() + 26, floats.end()),
              (std::vector<float>{box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z}));
    uint32_t colour;
    std::memcpy(&colour, bytes.data() + head.size() + 128, 4);
    EXPECT_EQ(colour, 0x80112233u);

    TagKind back;
    ASSERT_TRUE(back.Serialize(f.get(), false));
    EXPECT_EQ(0, std::memcmp(back.GetWorldMatrix()->Data(), tag.GetWorldMatrix()->Data(), 64));
    EXPECT_EQ(0, std::memcmp(back.GetInverseWorldMatrix().Data(), tag.GetInverseWorldMatrix().Data(), 64))
        << "the inverse is made again from the matrix read";
    Box3 backBox;
    back.GetAABB(&backBox);
    EXPECT_EQ(BoxText(backBox), BoxText(box));
    EXPECT_EQ(back.GetColor(), 0x80112233u);
    // Reading a record restores the transform but does not file the object in a quadtree.
    EXPECT_FALSE(back.IsInQuadTree());
    // The common record stays whole here. The last cut lacks a single byte of the colour, and even
    // that must fail the read.
    for (size_t cut = head.size(); cut < bytes.size(); ++cut) {
        TagKind partial;
        FilePtr part(FileWith(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut))));
        EXPECT_FALSE(partial.Serialize(part.get(), false)) << cut;
    }
}

// ---- with model files ----

// A quad of two triangles over (0, 0, 0) to (1, 1, 0) facing +z.
ZmfNodeLayout Quad(const char* name, float z)
{
    // The positions are x, y, z triples and the faces are index triples into them. The two
    // triangles share the diagonal from corner 0 to corner 2, and z shifts the whole quad.
    ZmfNodeLayout n;
    n.name = name;
    n.positions = {0, 0, z, 1, 0, z, 1, 1, z, 0, 1, z};
    n.faces = {0, 1, 2, 0, 2, 3};
    return n;
}

// Each test writes its own model files into the folder the base fixture provides, then loads them
// by bare name.
class DrawObjectModelTest : public ZmfFolderTest {
protected:
    void SetUp() override
    {
        ZmfFolderTest::SetUp();
        ASSERT_EQ(ObjectClass::GetFirstObject(), nullptr);
    }
    void TearDown() override
    {
        // The tags are locals of the test bodies, so they are gone by now. An object still listed
        // here has leaked.
        EXPECT_EQ(ObjectClass::GetFirstObject(), nullptr);
        ZmfFolderTest::TearDown();
    }
    void Write(const char* name, const ZmfModelLayout& model)
    {
        // A failed ASSERT in a helper leaves only the helper. The test itself goes on and then
        // stops at its own check of LoadModel.
        ASSERT_TRUE(WriteFileBytes((dir / name).string(), WriteZmf(model)));
    }
    // Placed at (10, 0, 0), scaled by 2 in x and y.
    void Place(TagKind& tag)
    {
        // The unit quad now covers x 10 to 12 and y 0 to 2, and a quad's z stays as written. The
        // null rotation keeps the current one.
        const Vector3 p = {10, 0, 0}, s = {2, 2, 1};
        tag.SetTransform(&p, &s, nullptr);
    }
};

TEST_F(DrawObjectModelTest, PickingUsesTheCollisionMeshesAtTheWorldMatrix)
{
    ZmfModelLayout model;
    model.nodes = {Quad("Quad", 0)};
    Write("quad.zmf", model);
    TagKind tag;
    ASSERT_TRUE(tag.LoadModel("quad.zmf"));
    // The file stores no collision sets, so the one found here was made from the quad's own
    // triangles.
    ASSERT_EQ(tag.GetModel()->GetNumCollisionSets(), 1) << "set 0 built at load";
    Place(tag);

    const Vector3 down = {0, 0, -1};
    // The first ray meets the middle of the quad, the second runs parallel to it at z = 5, and the
    // third passes at x = 13, beyond the edge at 12.
    EXPECT_TRUE(tag.HitTestRay({11, 1, 5}, down));
    EXPECT_FALSE(tag.HitTestRay({10.5f, 1, 5}, {1, 0, 0}));
    EXPECT_FALSE(tag.HitTestRay({13, 1, 5}, down)) << "past the scaled quad";

    Vector3 hit;
    // Starts at -1, a value no squared distance can have, so it shows whether RayCast wrote its
    // result.
    float d2 = -1;
    ASSERT_TRUE(tag.RayCast({11, 1, 5}, down, 100, &hit, &d2));
    EXPECT_NEAR(hit.x, 11, 1e-5f);
    EXPECT_NEAR(hit.y, 1, 1e-5f);
    EXPECT_NEAR(hit.z, 0, 1e-5f);
    // From z = 5 down to z = 0 is a distance of 5, so 25 squared. The length argument is not
    // squared: 4 falls short of the quad.
    EXPECT_NEAR(d2, 25, 1e-4f) << "the squared distance";
    d2 = -1;
    EXPECT_FALSE(tag.RayCast({20, 1, 5}, down, 100, &hit, &d2));
    // A miss sets the distance to 0, so only the return value tells a miss from a hit at the ray's
    // start.
    EXPECT_EQ(d2, 0.0f);
    EXPECT_FALSE(tag.RayCast({11, 1, 5}, down, 4, &hit, &d2)) << "beyond the length";

    // The first box straddles the plane z = 0, the second starts half a unit above it, and the
    // third ends at x = 5. The third would contain the quad at its local coordinates, so its miss
    // shows that the world matrix is applied.
    const struct {
        Box3 box;
        bool hits;
    } boxes[] = {{{{10.5f, 0.5f, -0.5f}, {11.5f, 1.5f, 0.5f}}, true},
                 {{{10.5f, 0.5f, 0.5f}, {11.5f, 1.5f, 1.5f}}, false},
                 {{{0, 0, -1}, {5, 5, 1}}, false}};
    for (const auto& b : boxes)
        EXPECT_EQ(tag.HitTestBox(b.box), b.hits) << BoxText(b.box);

    // A pick pyramid from above: the eye, then the corners in the order the pick code gives them.
    auto pyramid = [](float cx, float cy, float half, bool reversed) {
        // The eye is at z = 10 and the corners at z = -10, so the pyramid has half its final width
        // where it crosses the quad: a half of 0.5 covers 0.25 to each side of the centre.
        std::vector<Vector3> p = {{cx, cy, 10}};
        const Vector3 corners[4] = {{cx - half, cy + half, -10}, {cx - half, cy - half, -10}, {cx + half, cy - half, -10},
                                    {cx + half, cy + half, -10}};
        // Corners 1 and 3, 2 and 4, 4 and 1, 3 and 2 share the pyramid's sides.
        const int order[2][4] = {{0, 2, 1, 3}, {0, 3, 1, 2}};
        // The eye stays entry 0 and the corners follow as entries 1 to 4, which gives
        // HitTestFrustum its five points.
        for (int i = 0; i < 4; ++i)
            p.push_back(corners[order[reversed ? 1 : 0][i]]);
        return p;
    };
    for (bool reversed : {false, true}) {
        // At the quad's plane this pyramid spans x 10.75 to 11.25, inside 10 to 12. The other two
        // are centred at 20 and 8, clear of the quad on either side.
        EXPECT_TRUE(tag.HitTestFrustum(pyramid(11, 1, 0.5f, reversed).data())) << reversed;
        EXPECT_FALSE(tag.HitTestFrustum(pyramid(20, 1, 0.5f, reversed).data())) << reversed;
        EXPECT_FALSE(tag.HitTestFrustum(pyramid(8, 1, 0.5f, reversed).data())) << reversed << ": left of the quad";
    }
    // The picking left the meshes pointing wherever; the next ray test places them again.
    EXPECT_TRUE(tag.HitTestRay({11, 1, 5}, down));
}

TEST_F(DrawObjectModelTest, RayCastKeepsTheNearerOfTwoMeshes)
{
    ZmfModelLayout model;
    // The farther quad comes first in the file, so keeping the first hit instead of the nearest
    // would give z = 0 and 25.
    model.nodes = {Quad("Low", 0), Quad("High", 2)};
    Write("two.zmf", model);
    TagKind tag;
    ASSERT_TRUE(tag.LoadModel("two.zmf"));
    Place(tag);
    Vector3 hit;
    float d2 = 0;
    ASSERT_TRUE(tag.RayCast({11, 1, 5}, {0, 0, -1}, 100, &hit, &d2));
    EXPECT_NEAR(hit.z, 2, 1e-5f);
    // From z = 5 to the upper quad at z = 2 is 3, squared 9.
    EXPECT_NEAR(d2, 9, 1e-4f);
    // The ray starts between the two quads, so the upper one lies behind it and the lower one is
    // hit.
    ASSERT_TRUE(tag.RayCast({11, 1, 1}, {0, 0, -1}, 100, &hit, &d2)) << "below the upper quad";
    EXPECT_NEAR(hit.z, 0, 1e-5f);
}

TEST_F(DrawObjectModelTest, ThreeCollisionSetsPickWithSetOne)
{
    ZmfModelLayout model;
    model.nodes = {Quad("Quad", 0)};
    // The two grids differ in extent, so a ray that only the large one can catch tells which set
    // was used.
    ZmfShapeLayout small{"Quad", 3, {}, StoredGridMesh(1, 1)};
    ZmfShapeLayout large{"Quad", 3, {}, StoredGridMesh(3, 3)};
    model.collisionSets = {{small}, {large}, {small}};
    Write("sets.zmf", model);
    TagKind tag;
    ASSERT_TRUE(tag.LoadModel("sets.zmf"));
    ASSERT_EQ(tag.GetModel()->GetNumCollisionSets(), 3);
    Place(tag);
    // Local (2.5, 2.5) lies on the 3 by 3 grid of set 1 only.
    EXPECT_TRUE(tag.HitTestRay({15, 5, 5}, {0, 0, -1}));
    EXPECT_TRUE(tag.HitTestRay({11, 1, 5}, {0, 0, -1}));

    model.collisionSets = {{large}};
    model.nodes = {Quad("Quad", 0)};
    Write("one.zmf", model);
    TagKind single;
    ASSERT_TRUE(single.LoadModel("one.zmf"));
    ASSERT_EQ(single.GetModel()->GetNumCollisionSets(), 1);
    Place(single);
    EXPECT_TRUE(single.HitTestRay({15, 5, 5}, {0, 0, -1})) << "one set: set 0";
    // The counter-check: with nothing but the small grid the same ray misses, so the hits above do
    // come from the large one.
    model.collisionSets = {{small}};
    Write("small.zmf", model);
    TagKind smallOnly;
    ASSERT_TRUE(smallOnly.LoadModel("small.zmf"));
    Place(smallOnly);
    EXPECT_FALSE(smallOnly.HitTestRay({15, 5, 5}, {0, 0, -1}));

    // Without a model there is nothing to hit. The ray does cross the object's default box, x 8 to
    // 12 and y -2 to 2 here, so the miss shows that picking does not fall back on the box.
    TagKind none;
    Place(none);
    EXPECT_FALSE(none.HitTestRay({11, 1, 5}, {0, 0, -1}));
    EXPECT_FALSE(none.HitTestBox({{0, 0, -10}, {20, 20, 10}}));
    Vector3 hit;
    float d2 = -1;
    EXPECT_FALSE(none.RayCast({11, 1, 5}, {0, 0, -1}, 100, &hit, &d2));
    EXPECT_EQ(d2, 0.0f);
}

TEST_F(DrawObjectModelTest, ModelBoxGroundOffsetLoadFailuresAndCopies)
{
    ZmfModelLayout model;
    model.nodes = {Quad("Quad", 0)};
    // Only two of the six bounds are changed, so each one can be followed through the scaling
    // below.
    model.boxMin[1] = -2;
    model.boxMax[0] = 4;
    Write("box.zmf", model);
    TagKind tag;
    ASSERT_TRUE(tag.LoadModel("box.zmf"));
    const Vector3 s = {3, 5, 1};
    tag.SetScale(&s);
    // 6 is the x scale 3 times the 2 units the box reaches below its origin. The y scale would
    // have given 10.
    EXPECT_EQ(tag.GetGroundOffset(), 6.0f) << "the x scale times the box's bottom";
    Box3 box;
    tag.GetAABB(&box);
    // Each axis is scaled by itself: x from -1 * 3 to 4 * 3, y from -2 * 5 to 1 * 5, and z stays
    // at -1 to 1.
    EXPECT_EQ(BoxText(box), "(-3 -10 -1)-(12 5 1)");

    // Remembered to show that a failed load, whether of a missing file or of a null name, leaves
    // the current model in place.
    ZmfModelRef* kept = tag.GetModel();
    ScopedCollect quietLoad;
    EXPECT_FALSE(tag.LoadModel("missing.zmf"));
    EXPECT_FALSE(tag.LoadModel(nullptr));
    EXPECT_EQ(tag.GetModel(), kept);
    EXPECT_TRUE(tag.LoadModel("box.zmf")) << "the same model again";
    // The count holds the references beyond the first: 0 means one owner, and 1 means two.
    EXPECT_EQ(kept->GetRefCount(), 0) << "still one owner";

    tag.SetColor(0x12345678);
    tag.SetFlag(OBJ_FLAG_HIDDEN, true);
    tag.SetName("Source");
    std::unique_ptr<ObjectClass> clone = tag.Clone();
    auto* copy = static_cast<TagKind*>(clone.get());
    EXPECT_EQ(copy->GetModel(), kept);
    EXPECT_EQ(kept->GetRefCount(), 1) << "the copy holds a reference of its own";
    EXPECT_EQ(copy->GetColor(), 0x12345678u);
    EXPECT_EQ(copy->GetFlags(), tag.GetFlags());
    // The colour, flags and matrix are copied but the name is not: the clone starts unnamed.
    EXPECT_STREQ(copy->GetName(), "");
    EXPECT_EQ(0, std::memcmp(copy->GetWorldMatrix()->Data(), tag.GetWorldMatrix()->Data(), 64));
    // Destroying the clone gives back its reference, and the tag remains the one owner.
    clone.reset();
    EXPECT_EQ(kept->GetRefCount(), 0);
}

// ---- the colour's script view ----

class DrawObjectScriptTest : public Zint::testing::ScriptTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ObjectClass::GetFirstObject(), nullptr);
        ScriptTest::SetUp();
        ClearUndoHistory();
        tag = std::make_unique<TagKind>();
        ILuaObject::Push(tag.get(), L);
        lua_setglobal(L, "tag");
    }
    void TearDown() override
    {
        // The same order as for the area above: history, script state, then the object they may
        // refer to.
        ClearUndoHistory();
        ScriptTest::TearDown();
        tag.reset();
    }
    std::unique_ptr<TagKind> tag;
};

TEST_F(DrawObjectScriptTest, ColourWritesPackTheChannelsAndUndo)
{
    // The bytes from the top are a = 0x11 = 17, r = 0x22 = 34, g = 0x33 = 51 and b = 0x44 = 68.
    // The names color, diffuse and col reach the same value.
    tag->SetColor(0x11223344);
    EXPECT_EQ(Eval("tag.color.r"), "number:34");
    EXPECT_EQ(Eval("tag.diffuse.a"), "number:17");
    EXPECT_EQ(Eval("tostring(tag.col)"), "string:{a=17, r=34, g=51, b=68}");
    // Each step starts from the colour the one before it left. A channel keeps its low eight bits:
    // 300 is 0x12C and becomes 0x2C without touching red, 256 becomes 0, and -1 becomes 0xFF.
    const struct {
        const char* script;
        uint32_t colour;
    } steps[] = {
        {"tag.color = {a = 255, r = 1, g = 2, b = 3}", 0xFF010203},
        {"tag.color.g = 300", 0xFF012C03},
        {"tag.col = {a = 0, r = 256, g = -1, b = 5}", 0x0000FF05},
        {"tag.diffuse.a = 128", 0x8000FF05},
    };
    std::vector<uint32_t> history = {tag->GetColor()};
    for (const auto& s : steps) {
        Run(s.script);
        EXPECT_FALSE(Errored()) << s.script;
        EXPECT_EQ(tag->GetColor(), s.colour) << s.script;
        history.push_back(tag->GetColor());
    }
    // A table that sets four channels counts as one undo step, just like a write to a single
    // channel.
    EXPECT_EQ(GetUndoCount(), int(std::size(steps)));
    // Walks back through the colours: each undo must give the entry before the current one, ending
    // at the colour set from C++.
    for (size_t i = history.size() - 1; i > 0; --i) {
        UndoLast();
        EXPECT_EQ(tag->GetColor(), history[i - 1]) << i;
    }
    EXPECT_EQ(Eval("tag[1]"), "nil:nil");
    // The script class is the base's, although this kind has a class id of its own.
    EXPECT_EQ(Eval("tag.classid"), "string:draw_object");
}

} // namespace
} // namespace Zint::Test

namespace Zint::RenderTest {

using DrawConstantsTest = RenderFixture;

TEST_F(DrawConstantsTest, FlagsGoToC0AndTheColourToC1)
{
    // The flags arrive inverted: a set flag writes 0 and a clear one 1, the first into x and the
    // second into y. The other two components stay 0.
    const struct {
        bool first, second;
        float x, y;
    } flags[] = {{false, false, 1, 1}, {true, false, 0, 1}, {false, true, 1, 0}, {true, true, 0, 0}};
    float c[4];
    for (const auto& f : flags) {
        SetDrawFlagsConstant(rs, f.first, f.second);
        // Reads the register back from the device, so the check covers what a shader would
        // receive.
        ASSERT_EQ(Device()->GetPixelShaderConstantF(0, c, 1), D3D_OK);
        EXPECT_EQ((std::vector<float>(c, c + 4)), (std::vector<float>{f.x, f.y, 0, 0}));
    }
    // The packed colour has alpha in its top byte, while the register takes red, green, blue,
    // alpha. 0x33 is 51, and 51 / 255 is 0.2.
    SetDrawColorConstant(rs, 0x80FF3300u);
    ASSERT_EQ(Device()->GetPixelShaderConstantF(1, c, 1), D3D_OK);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[1], 0.2f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);
    EXPECT_FLOAT_EQ(c[3], 128.0f / 255.0f);
    // Without a server nothing is touched.
    SetDrawFlagsConstant(nullptr, true, true);
    SetDrawColorConstant(nullptr, 0);
}

} // namespace Zint::RenderTest
