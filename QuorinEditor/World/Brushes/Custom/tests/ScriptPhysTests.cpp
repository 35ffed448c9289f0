// Script physics: store versions, the export's velocities, joint and path indices, the mode-dependent
// rows and the script names with their undo records.
#include "World/Brushes/Custom/ScriptPhysParams.h"
#include "World/Brushes/Custom/tests/CustomFixture.h"

namespace Zint::Test {
namespace {

using ScriptPhysTest = CustomTest;

// Builds a store record by hand in field order: version, flags, mode and ten floats. Version
// 0x1001 appends an old object handle with its class id, and 0x1002 one more byte. A version past
// those still gets both tails, so only its number can be the reason for a refusal.
Bytes PhysRecord(uint32_t version)
{
    Bytes b;
    b.u32(version).u32(0x1F).u32(SCPH_PATH).f32(1).f32(0).f32(0).f32(2).f32(3).f32(0).f32(0).f32(1).f32(4).f32(5);
    if (version >= 0x1001)
        b.u32(0x99).u32(OBJ_CLASSID_AIAREA);
    if (version >= 0x1002)
        b.u8(2);
    return b;
}

TEST_F(ScriptPhysTest, StoreVersions)
{
    StandIn* path = Add(OBJ_CLASSID_AIAREA, "Path01");
    path->SetOldPointer(0x99);
    // The last value, 0x1003, is one past the newest accepted version and has to fail with the
    // warning.
    for (uint32_t version = 0x1000; version <= 0x1003; ++version) {
        SCOPED_TRACE(version);
        ScriptPhysicsCustomParams phys;
        bool all = false;
        const bool ok = Load(phys, PhysRecord(version).b, &all);
        if (version == 0x1003) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(out.Has("WARNING: Can't load script custom params. Bad serialize version"));
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_TRUE(all);
        // The load alone does not give a usable path: the record holds the old handle 0x99, and
        // this call matches it to the object whose old pointer has that value.
        ResolveObjectRefs();
        EXPECT_EQ(phys.m_PhysFlags, 0x1Fu);
        EXPECT_EQ(phys.m_AngVelocity, 2.0f);
        EXPECT_EQ(phys.m_LinPeriod, 5.0f);
        EXPECT_EQ(phys.m_Path.GetPtr(), version >= 0x1001 ? path : nullptr);
        EXPECT_EQ(phys.m_AngularMode, version >= 0x1002 ? 2 : 0);
        ScriptPhysicsCustomParams again;
        // The second record carries the path's real handle instead of 0x99, so the old pointer has
        // to equal it or the reference would not resolve.
        path->SetOldPointer(path->GetHandle());   // as a level save stores it
        ASSERT_TRUE(Load(again, Stored(phys)));
        ResolveObjectRefs();
        EXPECT_EQ(Stored(again), Stored(phys));
        // The next pass loads a hand-built record that names 0x99 again.
        path->SetOldPointer(0x99);
    }
}

// Gives paths whose name begins with X the index 6 and others -1, meaning not exported.
int ExportIndexOfPath(const ObjectClass* path) { return path->GetName()[0] == 'X' ? 6 : -1; }

TEST_F(ScriptPhysTest, ExportVelocitiesJointAndPath)
{
    WorldBrush* owner = AddBrush("Mover");
    owner->AddCustomParam(std::make_unique<ScriptPhysicsCustomParams>());
    auto* phys = static_cast<ScriptPhysicsCustomParams*>(owner->GetCustomParamsAt(0));
    // Neither axis has unit length, which shows that the export normalizes them. The angular axis
    // (0, 2, 0) at 1 turn gives y = 2 pi = 6.2831855, not twice that; the linear axis (3, 0, 0) at
    // speed 2 gives x = 2, not 6.
    phys->m_AngAxis = Vector3(0, 2, 0);
    phys->m_AngVelocity = 1.0f;
    phys->m_LinAxis = Vector3(3, 0, 0);
    phys->m_LinVelocity = 2.0f;
    {
        Reader r{Exported(*phys, ScriptPhysicsCustomParams::kTypeId)};
        EXPECT_EQ(r.u16(), 0x1000);
        EXPECT_EQ(r.u8(), 7);
        EXPECT_EQ(r.u8(), 0);
        EXPECT_EQ(r.f32(), 0.0f);
        EXPECT_FLOAT_EQ(r.f32(), 6.2831855f);
        EXPECT_EQ(r.f32(), 0.0f);
        EXPECT_EQ(r.f32(), 2.0f);
        // Skips y and z of the linear velocity, then the two periods.
        r.at += 8 + 8;
        // Without a joint only the word 0xFFFFFFFF is written; the anchor and axis are left out,
        // so the path index follows at once.
        EXPECT_EQ(r.u32(), 0xFFFFFFFFu) << "no joint";
        EXPECT_EQ(r.u16(), 0xFFFF);
        EXPECT_EQ(r.u16(), 0xFFFF);
        EXPECT_EQ(r.u8(), 0);
        EXPECT_EQ(r.u8(), 255);
        EXPECT_FALSE(r.More());
    }
    owner->SetPhysicsJoint(1);
    // The anchor is exported in world space: (0, 1, 0) on a brush at (10, 0, 0) becomes (10, 1,
    // 0). The axis is a direction, so the position must not be added to it.
    owner->SetPhysicsJointAnchor(Vector3(0, 1, 0));
    const Vector3 position(10, 0, 0);
    owner->SetTransform(&position, nullptr, nullptr);
    phys->m_MoveMode = SCPH_PATH;
    {
        Reader r{Exported(*phys, ScriptPhysicsCustomParams::kTypeId)};
        // Header 4, velocities 24 and periods 8 bytes lead to the joint type.
        r.at = 4 + 24 + 8;
        EXPECT_EQ(r.u32(), 1u);
        EXPECT_EQ(r.f32(), 10.0f);
        EXPECT_EQ(r.f32(), 1.0f);
        r.at += 4;
        EXPECT_EQ(r.f32(), 1.0f) << "the axis, turned only";
        r.at += 8;
        EXPECT_EQ(r.u16(), 0xFFFF);
        EXPECT_TRUE(out.Has("WARNING: No path for pathAnim script physics"));
    }
    SetPathExportQuery(&ExportIndexOfPath);
    phys->m_Path.SetTarget(Add(OBJ_CLASSID_AIAREA, "Xpath"));
    {
        Reader r{Exported(*phys, ScriptPhysicsCustomParams::kTypeId)};
        // With a joint present, its type, anchor and axis take 28 bytes before the path index.
        r.at = 4 + 24 + 8 + 28;
        EXPECT_EQ(r.u16(), 6);
        EXPECT_EQ(r.u16(), 7);
    }
    // The query is shared by the whole program, so it is cleared before other tests run.
    SetPathExportQuery(nullptr);
}

TEST_F(ScriptPhysTest, RowsFollowTheMode)
{
    ScriptPhysicsCustomParams phys;
    // Each case names one row that the mode must show and one that it must hide.
    const struct {
        uint32_t mode;
        const char* shown;
        const char* hidden;
    } cases[] = {
        {SCPH_FIXED, "MoveMode", "AngAxis"},        {SCPH_ANGULAR, "AngVelocity", "AngPreriod"},
        {SCPH_ANGULAR_SIN, "AngPreriod", "LinAxis"}, {SCPH_LINEAR_SIN, "LinPreriod", "Path"},
        {SCPH_OCEAN, "LinearFactor", "LinPreriod"},  {SCPH_FIXED_PATH, "RotMode", "LinearFactor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        phys.m_MoveMode = c.mode;
        CustomParamGrid grid;
        phys.SetPropertyIndex(0);
        // The returned count stays 14 although hidden rows are missing from the grid, so row ids
        // keep their meaning in each mode tested.
        EXPECT_EQ(phys.FillGrid(grid), 14u);
        EXPECT_NE(grid.FindLabel(c.shown), nullptr);
        EXPECT_EQ(grid.FindLabel(c.hidden), nullptr);
    }
    phys.m_MoveMode = SCPH_OCEAN;
    // Rows 10 and 11 are edited in reverse order with different values to show that each reaches
    // its own field. The export then writes the angular period first.
    Edit(phys, 11, 0, 0.25f);
    Edit(phys, 10, 0, 0.75f);
    EXPECT_EQ(phys.m_LinPeriod, 0.25f);
    EXPECT_EQ(phys.m_AngPeriod, 0.75f);
    Reader r{Exported(phys, ScriptPhysicsCustomParams::kTypeId)};
    r.at = 4 + 24;
    EXPECT_EQ(r.f32(), 0.75f);
    EXPECT_EQ(r.f32(), 0.25f);
}

TEST_F(ScriptPhysTest, ScriptModeAndAxisViews)
{
    WorldBrush* owner = AddBrush("Mover");
    owner->AddCustomParam(std::make_unique<ScriptPhysicsCustomParams>());
    auto* phys = static_cast<ScriptPhysicsCustomParams*>(owner->GetCustomParamsAt(0));
    Global("phys", phys);
    Global("brush", owner);
    EXPECT_EQ(Eval("phys.MoveMode"), "string:Fixed");
    Run("phys.MoveMode = 'linearsin'");
    EXPECT_EQ(phys->m_MoveMode, uint32_t(SCPH_LINEAR_SIN));
    EXPECT_EQ(GetUndoCount(), 1);
    Run("phys.MoveMode = 'Sideways'");
    // An unknown mode name is not refused: it is stored as 0xFFFFFFFF and reads back as an empty
    // string.
    EXPECT_EQ(phys->m_MoveMode, 0xFFFFFFFFu);
    EXPECT_EQ(Eval("phys.MoveMode"), "string:");
    Run("phys.AngAxis.x = 0.5; phys.AngAxis.z = 2");
    EXPECT_EQ(phys->m_AngAxis.x, 0.5f);
    EXPECT_EQ(phys->m_AngAxis.z, 2.0f);
    // Two mode writes and two axis writes make four records. Each component has its own, so the
    // undo below takes back z alone.
    EXPECT_EQ(GetUndoCount(), 4);
    EXPECT_EQ(Eval("phys.AngAxis.z"), "float:2");
    UndoLast();
    EXPECT_EQ(phys->m_AngAxis.z, 0.0f);
    // The axis view is fetched before the block is removed and written afterwards, which must
    // raise a script error.
    Run("axis = phys.LinAxis; brush.remove_script_phys(); axis.x = 3");
    EXPECT_TRUE(Errored()) << "a view of a removed block is not written";
    UndoLast();   // a record over the removed block does nothing
    SUCCEED();
}

} // namespace
} // namespace Zint::Test
