// Explosions: parts bound to brushes, the store record, the parts following a moved or turned
// explosion, removal, clones and rows.
#include "World/Objects/Effects/tests/EffectsFixture.h"

#include "Kernel/Script.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zint::Test {
namespace {

// Builds explosions over brush doubles that share one small model file and checks what a part
// stores, how the record is laid out, how brushes move with their explosion and what the saved
// description contains. Parts refer to brushes without owning them, so the tests hold the brushes
// in local variables, and destroying one early is a case of its own. The fixture writes the model
// file before a test makes its first brush, because brushes load it by its "editor:" name.
constexpr float kHalfSqrt2 = 0.70710678f;

class ExplosionTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        ZmfModelLayout m;
        // One mesh node is enough: a part needs its brush to have a model and takes its size from
        // the model's box.
        ZmfNodeLayout n = TriangleMesh("mesh0", 1);
        m.nodes.push_back(n);
        ASSERT_TRUE(WriteFileBytes((dir / "EditorModels" / "Crate.zmf").string(), WriteZmf(m)));
    }
    std::unique_ptr<BrushDouble> Brush(const Vector3& at, const Quaternion& rotation = {})
    {
        auto brush = std::make_unique<BrushDouble>();
        EXPECT_TRUE(brush->LoadModel("editor:EditorModels\\Crate.zmf"));
        brush->SetTransform(&at, nullptr, &rotation);
        return brush;
    }
    static void ExpectNear(const Vector3& a, const Vector3& b)
    {
        EXPECT_NEAR(a.x, b.x, 1e-4f);
        EXPECT_NEAR(a.y, b.y, 1e-4f);
        EXPECT_NEAR(a.z, b.z, 1e-4f);
    }
    // A quaternion and its negative are the same rotation, so comparing components could fail on
    // equal turns. For unit quaternions the absolute dot product is 1 exactly when the rotations
    // agree; the tolerance of 1e-4 lets through about 1.6 degrees.
    static void ExpectSameRotation(const Quaternion& a, const Quaternion& b)
    {
        const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
        EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f) << a.x << " " << a.y << " " << a.z << " " << a.w;
    }
    static Vector3 PositionOf(const ObjectClass& o)
    {
        Vector3 p;
        o.GetPosition(&p);
        return p;
    }
    static Quaternion RotationOf(const ObjectClass& o)
    {
        Quaternion q;
        o.GetRotation(&q);
        return q;
    }
};

// AddPart returns the new part with its defaults filled in, or null when it refuses: a second part
// for the same brush, an object of another class, a brush without a model, or no object. A refusal
// adds nothing, which the index checks at the end depend on.
TEST_F(ExplosionTest, PartsAreMadeForBrushesWithModelsOnce)
{
    ExplosionObject boom;
    auto crate = Brush({0, 0, 0});
    ExplosionPart* part = boom.AddPart(crate.get());
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(boom.AddPart(crate.get()), nullptr) << "one part per brush";
    const ZmfModelData& box = crate->GetModel()->GetData();
    EXPECT_EQ(part->size, (Vector3{box.boxMax[0] - box.boxMin[0], box.boxMax[1] - box.boxMin[1], box.boxMax[2] - box.boxMin[2]}));
    EXPECT_EQ(part->flags, uint32_t(EXPLOSION_PART_PHYSICS | EXPLOSION_PART_DRAW_SHAPE));
    EXPECT_EQ(part->force, (Vector3{0, 1, 0}));
    EXPECT_EQ(part->forceStrength, 1.0f);
    EXPECT_EQ(part->friction, 300.0f);
    EXPECT_EQ(part->destroyForce, 65535);

    BrushDouble light;
    light.m_classId = OBJ_CLASSID_LIGHT;
    EXPECT_EQ(boom.AddPart(&light), nullptr);
    BrushDouble bare;   // a brush without a model
    EXPECT_EQ(boom.AddPart(&bare), nullptr);
    EXPECT_EQ(boom.AddPart(nullptr), nullptr);

    auto b2 = Brush({1, 0, 0}), b3 = Brush({2, 0, 0});
    boom.AddPart(b2.get());
    boom.AddPart(b3.get());
    // Three parts stand at 0 to 2, since the refused calls left no entries, so 3 is the first
    // index out of range.
    EXPECT_FALSE(boom.RemovePart(3));
    EXPECT_FALSE(boom.RemovePart(-1));
    ASSERT_TRUE(boom.RemovePart(0));
    ASSERT_EQ(boom.GetNumParts(), 2);
    // Removal closes the gap and keeps the order, so an index held from before now names the
    // following part.
    EXPECT_EQ(boom.GetPart(0).object.GetPtr(), b2.get());
    EXPECT_EQ(boom.GetPart(1).object.GetPtr(), b3.get());
}

TEST_F(ExplosionTest, TheRecordWritesOptionalFieldsOnlyWhenSetAndReadsPartsBack)
{
    ExplosionObject boom;
    boom.SetName("Boom");
    const std::vector<uint8_t> plain = Stored(boom);
    EffectObject base;
    base.SetName("Boom");
    // An explosion's record starts with the base effect's record, so the size of a base record
    // gives the offset of the explosion's own fields. Both objects need the same name, because its
    // text is part of that size.
    const size_t at = Stored(base).size();
    // Without options the explosion adds one byte of presence bits, a 4-byte value that is 16 by
    // default, and a 4-byte part count.
    ASSERT_EQ(plain.size(), at + 1 + 4 + 4);
    EXPECT_EQ(plain[at], 0u) << "no glass tessellation, no flags";
    EXPECT_EQ(U32At(plain, at + 1), 16u);
    EXPECT_EQ(U32At(plain, at + 5), 0u);

    auto crate = Brush({3, 0, 0});
    ExplosionPart* part = boom.AddPart(crate.get());
    part->type = EXPLOSION_PART_CYLINDER;
    part->axis = 2;
    part->mass = 7.5f;
    part->removeForce = 3;
    boom.SetGlassTesselate(4);
    boom.SetExplosionFlags(EXPLOSION_FIRST_TIME_GLASS);
    const std::vector<uint8_t> full = Stored(boom);
    // Both presence bits are set, 1 + 2 = 3, and each one adds a 4-byte value to the record.
    EXPECT_EQ(full[at], 3u);
    // The explosion's own bytes come to 145: 17 for the fields above with both options, and 128
    // for the single part. A new part field changes this sum.
    EXPECT_EQ(full.size(), at + 1 + 4 + 4 + 4 + 4 + (4 + 4) + 36 + 4 + 4 + 19 * 4);

    ExplosionObject read;
    ASSERT_TRUE(Load(read, full));
    EXPECT_EQ(read.GetGlassTesselate(), 4);
    EXPECT_EQ(read.GetExplosionFlags(), uint32_t(EXPLOSION_FIRST_TIME_GLASS));
    ASSERT_EQ(read.GetNumParts(), 1);
    EXPECT_EQ(read.GetPart(0).type, uint16_t(EXPLOSION_PART_CYLINDER));
    EXPECT_EQ(read.GetPart(0).axis, 2u);
    EXPECT_EQ(read.GetPart(0).mass, 7.5f);
    EXPECT_EQ(read.GetPart(0).removeForce, 3);
    EXPECT_EQ(GetPendingObjectRefCount(), 1) << "the brush is found once the level is read";
    // The pending references are kept outside the explosion, so they are resolved here and again
    // after the refused loads, to leave none over for later tests.
    ResolveObjectRefs();

    // Cut records and a negative part count are refused; a huge count ends at the record's end.
    EXPECT_FALSE(Load(read, Cut(full, 4)));
    std::vector<uint8_t> negative = plain;
    // Four 0xFF bytes in the count read as -1.
    negative[at + 5] = negative[at + 6] = negative[at + 7] = negative[at + 8] = 0xFF;
    EXPECT_FALSE(Load(read, negative));
    std::vector<uint8_t> huge = plain;
    // Only the top byte of the little-endian count changes, giving 0x7F000000, over two billion.
    // It is positive, so a sign check lets it pass and the load fails only when the bytes run out.
    huge[at + 8] = 0x7F;
    EXPECT_FALSE(Load(read, huge));
    ResolveObjectRefs();
}

TEST_F(ExplosionTest, PartsFollowAMoveAndATurnOfTheExplosion)
{
    auto boom = Make<ExplosionObject>(EFFECT_EXPLOSION);
    const Vector3 centre{100, 0, 0};
    boom->SetPosition(&centre);
    auto plain = Brush({110, 0, 0});
    // A quaternion takes half the angle: 0.3926991 is 22.5 degrees in radians, for a turn of 45.
    const Quaternion yaw45(0, std::sin(0.3926991f), 0, std::cos(0.3926991f));
    auto yawed = Brush({100, 0, 5}, yaw45);
    const Quaternion pitch(kHalfSqrt2, 0, 0, kHalfSqrt2);   // 90 degrees about X: Y onto Z
    auto pitched = Brush({110, 0, 0}, pitch);
    boom->AddPart(plain.get());
    boom->AddPart(yawed.get());
    boom->AddPart(pitched.get());

    const Vector3 moved{110, 0, 0};
    // The explosion moves by 10 along X and the brushes move by the same amount, keeping their
    // offsets; a move alone leaves their rotations as they were.
    boom->SetPosition(&moved);
    ExpectNear(PositionOf(*plain), {120, 0, 0});
    ExpectNear(PositionOf(*yawed), {110, 0, 5});
    ExpectSameRotation(RotationOf(*yawed), yaw45);

    // 90 degrees about Y around the explosion's position: (x, z) offsets turn to (z, -x).
    const Quaternion turn(0, kHalfSqrt2, 0, kHalfSqrt2);
    boom->SetRotation(&turn);
    // The offset (10, 0, 0) turns to (0, 0, -10), and the yawed brush's (0, 0, 5) turns to (5, 0,
    // 0), both added to the explosion's position (110, 0, 0).
    ExpectNear(PositionOf(*plain), {110, 0, -10});
    ExpectSameRotation(RotationOf(*plain), turn);
    ExpectNear(PositionOf(*yawed), {115, 0, 0});
    // Both turns are about Y, so the order of the product cannot show here. It shows for the
    // pitched brush, where pitch * turn and turn * pitch differ.
    ExpectSameRotation(RotationOf(*yawed), yaw45 * turn);

    // The pitched brush turns about its own rotated frame: about the world Z axis.
    ExpectSameRotation(RotationOf(*pitched), pitch * turn);
    const Vector3 p = PositionOf(*pitched);
    EXPECT_NEAR(p.x, 110.0f, 1e-3f) << "its offset (10, 0, 0) turns about Z";
    // The sign is left open; what counts is that the whole offset of 10 has gone from x to y.
    EXPECT_NEAR(std::fabs(p.y), 10.0f, 1e-3f);
    EXPECT_NEAR(p.z, 0.0f, 1e-3f);
}

TEST_F(ExplosionTest, ClonesAndRows)
{
    MakeWorld();
    auto* boom = Attach(Make<ExplosionObject>(EFFECT_EXPLOSION));
    auto crate = Brush({0, 0, 0}), gone = Brush({5, 0, 0});
    boom->AddPart(crate.get());
    boom->AddPart(gone.get());
    boom->SetExplosionFlags(EXPLOSION_FIRST_TIME_GLASS);
    boom->SetExplodeForce(500);
    gone.reset();   // the part's brush is destroyed: its reference goes invalid

    std::unique_ptr<ObjectClass> clone = boom->Clone();
    auto* copy = dynamic_cast<ExplosionObject*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetExplosionFlags(), uint32_t(EXPLOSION_FIRST_TIME_GLASS));
    EXPECT_EQ(copy->GetExplodeForce(), 500);
    // The part whose brush is gone is not carried over. The remaining one refers to the same crate
    // and not to a copy, so the explosion and its clone share that brush.
    ASSERT_EQ(copy->GetNumParts(), 1);
    EXPECT_EQ(copy->GetPart(0).object.GetPtr(), crate.get());
    clone.reset();

    auto* other = Attach(Make<ExplosionObject>(EFFECT_EXPLOSION));
    Select({boom, other});
    PropertyRowList rows;
    boom->FillPropertyRows(rows);
    EXPECT_EQ(rows.Names(), (std::vector<std::string>{"Name", "UniqueId", "Color", "ExplodeForce", "GlassTesselate", "FirstTimeGlass"}));
    EXPECT_EQ(rows.Find("GlassTesselate")->minValue, -1.0f);
    EXPECT_EQ(rows.Find("ExplodeForce")->maxValue, 256000.0f);
    // The row number is not the position in the list above: ExplodeForce stands at index 3 but
    // answers to row 2, GlassTesselate at 4 answers to row 3, and FirstTimeGlass has 5 in both.
    boom->OnPropertyChanged(2, LuaValue::Int(77));
    boom->OnPropertyChanged(3, LuaValue::Int(2));
    boom->OnPropertyChanged(5, LuaValue::Bool(false));
    // Both explosions are selected, so a change made through one has to reach the other as well.
    for (ExplosionObject* e : {boom, other}) {
        EXPECT_EQ(e->GetExplodeForce(), 77);
        EXPECT_EQ(e->GetGlassTesselate(), 2);
        EXPECT_EQ(e->GetExplosionFlags(), 0u);
    }
}

// Saves the description and reads it back with the script parser, so that the presence and order
// of keys are checked rather than the text layout.
TEST_F(ExplosionTest, SavePartsWritesTheDescriptionInTheExplosionsFrame)
{
    ExplosionObject boom;
    boom.SetName("Boom");
    const Vector3 centre{100, 0, 0};
    const Quaternion turn(0, kHalfSqrt2, 0, kHalfSqrt2);
    boom.SetTransform(&centre, nullptr, &turn);
    boom.SetGlassTesselate(2);
    auto plain = Brush({100, 0, 3});
    plain->SetName("Plank");
    auto tuned = Brush({103, 1, 0});
    tuned->SetName("Pillar");
    boom.AddPart(plain.get());
    ExplosionPart* part = boom.AddPart(tuned.get());
    part->mass = 4.0f;
    // This replaces the default flags instead of adding to them. Physics is thereby switched off,
    // which is why the second block has a PhysicsEnabled key and the first has none.
    part->flags = EXPLOSION_PART_SWEEP | EXPLOSION_PART_CAST_SHADOW;
    part->removeForce = 9;
    ASSERT_TRUE(boom.SaveParts(Path("boom.zintvs").c_str()));

    Script doc;
    ASSERT_TRUE(doc.Load(Path("boom.zintvs").c_str()));
    EXPECT_EQ(doc.GetName(), "ExplosionObject");
    EXPECT_EQ(doc.GetId(), "Boom");
    std::vector<std::string> rootKeys;
    for (const auto& k : doc.Keys())
        rootKeys.push_back(k->GetName());
    EXPECT_EQ(rootKeys, (std::vector<std::string>{"Glass"})) << "only values that differ from the defaults";
    ASSERT_EQ(doc.Blocks().size(), 2u);
    const Script& first = *doc.Blocks().front();
    const Script& second = *doc.Blocks().back();
    EXPECT_EQ(first.GetId(), "Plank");
    const auto keys = [](const Script& block) {
        std::vector<std::string> names;
        for (const auto& k : block.Keys())
            names.push_back(k->GetName());
        return names;
    };
    // The plank keeps the part defaults, so these are the keys written even for default values.
    // The pillar's block adds only what the test changed: physics, mass, sweep, shadow and remove
    // force.
    EXPECT_EQ(keys(first), (std::vector<std::string>{"Model", "Type", "Axis", "ForceStrength", "Size", "Offset", "Force",
                                                     "Position", "Rotation"}));
    EXPECT_EQ(keys(second), (std::vector<std::string>{"Model", "PhysicsEnabled", "Type", "Axis", "ForceStrength", "Size",
                                                      "Offset", "Force", "Position", "Rotation", "Mass", "Sweep",
                                                      "CastShadow", "RemoveForce"}));
    // The plank lies 3 along world Z from the explosion, which is turned 90 degrees about Y: in the
    // explosion's frame that is 3 along -X.
    const auto values = [](const Script& block, const char* name) {
        std::vector<float> out;
        for (const auto& k : block.Keys())
            if (k->GetName() == name)
                for (const auto& v : k->Values())
                    out.push_back(v->floatValue);
        return out;
    };
    const std::vector<float> at = values(first, "Position");
    ASSERT_EQ(at.size(), 3u);
    // Only the size of the offset is checked, so the test does not settle which way along X it
    // points.
    EXPECT_NEAR(std::fabs(at[0]), 3.0f, 1e-3f);
    EXPECT_NEAR(at[1], 0.0f, 1e-3f);
    EXPECT_NEAR(at[2], 0.0f, 1e-3f);
    const std::vector<float> q = values(first, "Rotation");
    ASSERT_EQ(q.size(), 4u);
    // The plank has no rotation of its own, so relative to an explosion turned 90 degrees about Y
    // it is turned 90 degrees back, and the y component is 0.7071 with either sign.
    EXPECT_NEAR(std::fabs(q[1]), kHalfSqrt2, 1e-3f) << "the brush's rotation taken back by the explosion's";
    // A turn about Y keeps heights, so the pillar's y of 1 above the explosion comes through
    // unchanged.
    EXPECT_EQ(values(second, "Position")[1], 1.0f);
}

} // namespace
} // namespace Zint::Test
