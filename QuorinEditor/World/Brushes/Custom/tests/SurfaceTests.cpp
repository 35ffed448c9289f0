// Water, volume fog and reflection samples: every store version, the inverted reflection rows, the
// export scaling and the kinds that are never exported.
#include "World/Brushes/Custom/SurfaceParams.h"
#include "World/Brushes/Custom/tests/CustomFixture.h"

namespace Zint::Test {
namespace {

using SurfaceTest = CustomTest;

// Each version from 0x102 to 0x105 appends one field to the record of the version before it. The
// numbers 0x100 and 0x106 lie just outside the accepted range and use the same layout, so only the
// number makes them fail.
Bytes WaterRecord(uint32_t version)
{
    Bytes b;
    b.u32(version).u32(0x2F).f32(1.5f).f32(1.25f).f32(0.5f).f32(10).u32(12).f32(1).f32(2).text("map").f32(0.25f);
    if (version >= 0x102)
        b.f32(0.5f);
    if (version >= 0x103)
        b.f32(300);
    if (version >= 0x104)
        b.f32(7);
    if (version >= 0x105)
        b.u8(9);
    return b;
}

TEST_F(SurfaceTest, WaterVersionsEachEndAfterTheirLastField)
{
    for (uint32_t version = 0x100; version <= 0x106; ++version) {
        SCOPED_TRACE(version);
        WaterCustomParams water;
        bool all = false;
        const bool ok = Load(water, WaterRecord(version).b, &all);
        if (version == 0x100 || version == 0x106) {
            EXPECT_FALSE(ok);
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_TRUE(all);
        EXPECT_EQ(water.m_WaterFlags, 0x2Fu);
        EXPECT_EQ(water.m_AnimFrames, 12);
        EXPECT_EQ(water.m_NormalMap, "map");
        EXPECT_EQ(water.m_NoRefractAlpha, 0.25f);
        // Fields newer than the record keep their defaults: 0.98, 200, 0 and 0. A version 0x103
        // record, for example, gives 0.5 and 300 but leaves offset and priority at 0.
        EXPECT_EQ(water.m_ProjScale, version >= 0x102 ? 0.5f : 0.98f);
        EXPECT_EQ(water.m_ReflClipDist, version >= 0x103 ? 300.0f : 200.0f);
        EXPECT_EQ(water.m_ReflOffset, version >= 0x104 ? 7.0f : 0.0f);
        EXPECT_EQ(water.m_Priority, version >= 0x105 ? 9 : 0);
        WaterCustomParams again;
        ASSERT_TRUE(Load(again, Stored(water)));
        EXPECT_EQ(Stored(again), Stored(water));
    }
}

TEST_F(SurfaceTest, WaterExportAndInvertedRows)
{
    WaterCustomParams water;
    {
        const std::vector<uint8_t> bytes = Exported(water, WaterCustomParams::kTypeId);
        Reader r{bytes};
        EXPECT_EQ(r.u8(), 100);
        EXPECT_EQ(r.u32(), 3u);
        // Nine four-byte fields lie between the flags word and the clip distance.
        r.at += 4 * 9;
        // The default of 200 is written as 2000.
        EXPECT_EQ(r.f32(), 2000.0f) << "the clip distance times ten";
        EXPECT_EQ(r.f32(), 0.0f);
        EXPECT_EQ(r.text(), "textures:Water\\water_normal_%02d.tga");
        EXPECT_EQ(r.u8(), 0);
        EXPECT_FALSE(r.More());
    }
    CustomParamGrid grid = Fill(water);
    EXPECT_EQ(grid.Find(13)->label, "ReflBrushes");
    EXPECT_EQ(grid.Find(13)->i, 1) << "brushes are reflected by default";
    // The row says what is reflected and the flag what is not, so writing 0 sets the bit and
    // writing 1 clears it.
    Edit(water, 13, 0);
    EXPECT_EQ(water.m_WaterFlags & WATER_NO_REFL_BRUSHES, WATER_NO_REFL_BRUSHES);
    Edit(water, 13, 1);
    EXPECT_EQ(water.m_WaterFlags & WATER_NO_REFL_BRUSHES, 0u);
    // The priority is a byte: 300 + 256 = 556, and 556 - 2 * 256 = 44.
    Edit(water, 22, 300 + 256);
    EXPECT_EQ(water.m_Priority, 44) << "the low byte";

    Global("water", &water);
    Run("water.ReflectTerrain = false; water.ProjectScale = 1.5; water.Priority = 5");
    EXPECT_EQ(water.m_WaterFlags & WATER_NO_REFL_TERRAIN, WATER_NO_REFL_TERRAIN);
    EXPECT_EQ(water.m_ProjScale, 1.5f);
    EXPECT_EQ(water.m_Priority, 44) << "Priority has no script name";
    EXPECT_EQ(Eval("water.ReflectTerrain"), "boolean:false");
    water.m_ReflOffset = 3;
    // A clone is not a full copy: the reflection offset falls back to 0 while the projection scale
    // is carried over.
    const std::unique_ptr<IBrushCustomParams> copy = water.Clone();
    EXPECT_EQ(static_cast<WaterCustomParams*>(copy.get())->m_ReflOffset, 0.0f);
    EXPECT_EQ(static_cast<WaterCustomParams*>(copy.get())->m_ProjScale, 1.5f);
}

TEST_F(SurfaceTest, VolumeFogIsStoredButNeverExported)
{
    VolumeFogCustomParams fog;
    fog.m_Thickness = 50;
    VolumeFogCustomParams back;
    ASSERT_TRUE(Load(back, Stored(fog)));
    EXPECT_EQ(back.m_Thickness, 50.0f);
    Bytes bad;
    // Version 257 is refused for fog.
    bad.u32(257).f32(1).f32(1);
    EXPECT_FALSE(Load(back, bad.b));
    EXPECT_FALSE(fog.IsExported());
    WorldBrush brush;
    brush.AddCustomParam(std::make_unique<VolumeFogCustomParams>());
    MemoryExporter exporter;
    brush.ExportToGame(&exporter);
    const std::vector<uint8_t>& bytes = exporter.GetBytes();
    // The chunk id is written low byte first, so VFOG appears reversed in the stream.
    const uint8_t tag[4] = {'G', 'O', 'F', 'V'};
    // Searches the whole brush export, since the brush must leave the block out and not merely
    // write it empty.
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), tag, tag + 4), bytes.end()) << "no VFOG chunk";
}

TEST_F(SurfaceTest, ReflectionSampleVersionsRowsAndExport)
{
    // Starts one below and ends one above the accepted versions 0x100 to 0x102.
    for (uint32_t version = 0xFF; version <= 0x103; ++version) {
        SCOPED_TRACE(version);
        Bytes b;
        b.u32(version).u16(0x7FF).u8(0x6).u8(3).u32(512).f32(1).f32(2);
        if (version >= 0x101)
            b.f32(30);
        if (version >= 0x102)
            b.f32(40);
        ReflectionSampleParams refl;
        // Values unlike those in the record show that an older version leaves the two late fields
        // untouched, instead of setting them to zero.
        refl.m_ViewDist = 5;
        refl.m_CameraFarClip = 6;
        bool all = false;
        const bool ok = Load(refl, b.b, &all);
        EXPECT_EQ(ok, version >= 0x100 && version <= 0x102);
        if (!ok)
            continue;
        EXPECT_TRUE(all);
        EXPECT_EQ(refl.m_ReflectBits, 0x7FF);
        EXPECT_EQ(refl.m_RenderSize, 512u);
        EXPECT_EQ(refl.m_ViewDist, version >= 0x101 ? 30.0f : 5.0f);
        EXPECT_EQ(refl.m_CameraFarClip, version >= 0x102 ? 40.0f : 6.0f);
    }
    ReflectionSampleParams refl;
    const CustomParamGrid grid = Fill(refl);
    ASSERT_NE(grid.Find(10), nullptr);
    EXPECT_EQ(grid.Find(10)->label, "ReflectFlares");
    EXPECT_EQ(grid.Find(13)->label, "Size");
    Edit(refl, 10, 1);
    // Row 10 sets bit 0x400 beside the default bit 0x001, giving 0x401.
    EXPECT_EQ(refl.m_ReflectBits, 0x401);
    Edit(refl, 18, 1);
    EXPECT_EQ(refl.m_Options, 0x3);
    refl.m_ViewDist = 2;
    const std::vector<uint8_t> bytes = Exported(refl, ReflectionSampleParams::kTypeId);
    Reader r{bytes};
    EXPECT_EQ(r.u32(), 256u);
    EXPECT_EQ(r.u16(), 0x401);
    EXPECT_EQ(r.u8(), 0x3);
    // Skips a byte, a 32-bit word and eight more bytes to reach the view distance, which is
    // exported times ten: 2 becomes 20.
    r.at += 1 + 4 + 8;
    EXPECT_EQ(r.f32(), 20.0f);
    EXPECT_EQ(r.f32(), 0.0f);
    EXPECT_FALSE(r.More());
}

} // namespace
} // namespace Zint::Test
