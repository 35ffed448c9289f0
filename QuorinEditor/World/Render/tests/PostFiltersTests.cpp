// Post-filter settings: the parameter calls, the volume texture's refusals, the post-filter chunk in
// both versions, and a failed pass that leaves the level's settings as the user set them.
#include "RenderLevelFixture.h"

#include "World/FileStore.h"
#include "World/Render/PostFilters.h"
#include "World/WorldFileIO.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace Zint::RenderLevel {
namespace {

// Everything a writer put into a temporary file.
template <class Fn>
std::vector<uint8_t> Bytes(Fn write)
{
    // The temporary file is open for both writing and reading and goes away when closed, so a test
    // leaves nothing on disk.
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    // An ASSERT macro cannot be used in a function that returns a value, so a missing file is
    // reported above and an empty vector is returned here.
    if (!f)
        return {};
    EXPECT_TRUE(write(f));
    // The position after the last write is the length of the data, so it has to be taken before
    // the rewind sets it to 0.
    std::vector<uint8_t> out(size_t(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    std::fclose(f);
    return out;
}

// Adds a way to feed raw bytes to the chunk reader, so a test can pass back what was just written
// or a chunk it put together by hand.
class PostFiltersTest : public RenderLevelTest {
protected:
    void Read(World& target, const std::vector<uint8_t>& bytes)
    {
        MemoryFile in(bytes.data(), bytes.size());
        WorldFileIO::ReadPostFilter(target, in);
    }
};

TEST_F(PostFiltersTest, ParametersWriteOnlyWhatIsGiven)
{
    PostFilters filters(*world);
    filters.SetPostFilterParams(2.0f, 3.0f, 4.0f, 128);
    float a = 0, b = 0, c = 0;
    int sky = 0;
    filters.GetPostFilterParams(&a, &b, &c, &sky);
    EXPECT_EQ(a, 2.0f);
    EXPECT_EQ(b, 3.0f);
    EXPECT_EQ(c, 4.0f);
    EXPECT_EQ(sky, 128);
    EXPECT_TRUE(filters.ExportsGlowSky());
    // The three glow values stay the same, so the changed answer can only come from the sky value.
    filters.SetPostFilterParams(2.0f, 3.0f, 4.0f, 255);
    EXPECT_FALSE(filters.ExportsGlowSky()) << "255 is not exported";

    const float radius = 12.0f, power = 0.5f;
    // Copied before the call, so the untouched entries are compared with whatever the level
    // started with and not with fixed defaults.
    const float before[4] = {world->GetPostFilter().ssao[0], world->GetPostFilter().ssao[1],
                             world->GetPostFilter().ssao[2], world->GetPostFilter().ssao[3]};
    // A null pointer leaves its entry alone: entries 0 (radius) and 3 (power) change, while 1
    // (bias) and 2 (scale) keep their values.
    filters.SetAmbientOcclusionParams(&radius, nullptr, nullptr, &power);
    float r = 0, bias = 0, scale = 0, pw = 0;
    filters.GetAmbientOcclusionParams(&r, &bias, &scale, &pw);
    EXPECT_EQ(r, 12.0f);
    EXPECT_EQ(bias, before[1]);
    EXPECT_EQ(scale, before[2]);
    EXPECT_EQ(pw, 0.5f);
    // The getter accepts null for each output the caller does not want.
    filters.GetAmbientOcclusionParams(nullptr, nullptr, &scale, nullptr);
    EXPECT_EQ(scale, before[2]);
}

// Writes a chunk, empties the settings and reads it back, then does the same with a version 256
// chunk built field by field. The reader must take both layouts, while the writer produces only
// the current one.
TEST_F(PostFiltersTest, ChunkRoundTripInBothVersions)
{
    PostFilterSettings& p = world->GetPostFilter();
    p.tableAlpha = 0.75f;
    p.lookupTexture.Assign("textures/grade.dds");
    p.glowEnabled = true;
    p.glowSkyFactor = 90;
    p.glowFactors[0] = 5.0f;
    p.ssao[0] = 33.0f;
    p.ssao[3] = 0.25f;
    p.ssaoEnabled = true;
    p.ssaoDebug = true;
    const std::vector<uint8_t> current = Bytes([&](std::FILE* f) { return WorldFileIO::WritePostFilter(*world, f); });

    // One World at a time: read back into the same one, emptied.
    p = PostFilterSettings();
    // p refers to the world's own settings, so the assignment above emptied the world itself; the
    // values checked below can only come from the chunk.
    Read(*world, current);
    const PostFilterSettings& q = world->GetPostFilter();
    EXPECT_EQ(q.tableAlpha, 0.75f);
    EXPECT_STREQ(q.lookupTexture.GetText(), "textures/grade.dds");
    EXPECT_TRUE(q.glowEnabled);
    EXPECT_EQ(q.glowSkyFactor, 90u);
    EXPECT_EQ(q.glowFactors[0], 5.0f);
    EXPECT_EQ(q.ssao[0], 33.0f);
    EXPECT_EQ(q.ssao[3], 0.25f);
    EXPECT_TRUE(q.ssaoEnabled);
    EXPECT_TRUE(q.ssaoDebug);
    // Comparing the bytes of a second write also covers the fields that have no check of their own
    // above.
    EXPECT_EQ(Bytes([&](std::FILE* f) { return WorldFileIO::WritePostFilter(*world, f); }), current);

    // Version 256: a legacy block, no SSAO fields; the reader keeps the current SSAO values.
    const std::vector<uint8_t> old = Bytes([](std::FILE* f) {
        // The order of the writes below is the layout: version, four legacy floats, table alpha,
        // texture name, glow flag, sky factor, three glow factors.
        const float legacy[4] = {1, 2, 3, 4}, glow[3] = {6, 1, 1};
        return WriteU32(f, 256) && WriteF32s(f, legacy, 4) && WriteF32(f, 0.5f) && WriteFileString(f, "old.dds") &&
               WriteU8(f, 0) && WriteU32(f, 200) && WriteF32s(f, glow, 3);
    });
    p = PostFilterSettings();
    // Set after the reset and absent from the chunk, so 77 survives only if the reader leaves the
    // SSAO values alone.
    p.ssao[0] = 77.0f;
    p.ssaoEnabled = true;
    Read(*world, old);
    const PostFilterSettings& o = world->GetPostFilter();
    EXPECT_EQ(o.tableAlpha, 0.5f);
    EXPECT_STREQ(o.lookupTexture.GetText(), "old.dds");
    EXPECT_FALSE(o.glowEnabled);
    EXPECT_EQ(o.glowSkyFactor, 200u);
    EXPECT_EQ(o.glowFactors[0], 6.0f);
    EXPECT_EQ(o.ssao[0], 77.0f);
    EXPECT_TRUE(o.ssaoEnabled);
    // Written again it is a current chunk.
    const std::vector<uint8_t> again = Bytes([&](std::FILE* f) { return WorldFileIO::WritePostFilter(*world, f); });
    ASSERT_GE(again.size(), 4u);
    // The version is stored low byte first: 257 is the bytes 1 and 1, and 1 + 256 gives 257. A
    // chunk still marked 256 would start with 0 and 1.
    EXPECT_EQ(again[0] | again[1] << 8, 257);
}

// Whether a pass can run is kept in the PostFilters object, apart from the settings in the world.
// A pass marked unavailable therefore reads as inactive while its enabled flag stays set, and
// saving the level writes the same bytes as before.
TEST_F(PostFiltersTest, FailedPassesLeaveTheSavedSettings)
{
    PostFilters filters(*world);
    PostFilterSettings& p = world->GetPostFilter();
    p.glowEnabled = true;
    p.ssaoEnabled = true;
    p.tableAlpha = 0.6f;
    EXPECT_TRUE(filters.IsBloomActive(false));
    EXPECT_FALSE(filters.IsBloomActive(true)) << "HDR has its own bloom";
    const std::vector<uint8_t> before = Bytes([&](std::FILE* f) { return WorldFileIO::WritePostFilter(*world, f); });
    filters.MarkUnavailable(PostPass::Bloom);
    filters.MarkUnavailable(PostPass::Ssao);
    filters.MarkUnavailable(PostPass::TableFilter);
    EXPECT_FALSE(filters.IsBloomActive(false));
    EXPECT_FALSE(filters.IsSsaoActive());
    EXPECT_FALSE(filters.IsTableFilterActive());
    EXPECT_TRUE(p.glowEnabled);
    EXPECT_EQ(p.tableAlpha, 0.6f);
    EXPECT_EQ(Bytes([&](std::FILE* f) { return WorldFileIO::WritePostFilter(*world, f); }), before);
    // Needs no change to the settings: the enabled flags were never cleared, so bloom and SSAO
    // become active again by themselves.
    filters.ResetAvailability();
    EXPECT_TRUE(filters.IsBloomActive(false));
    EXPECT_TRUE(filters.IsSsaoActive());
}

TEST_F(PostFiltersTest, VolumeTextureRefusalsKeepTheCurrentTable)
{
    PostFilters filters(*world);
    world->GetPostFilter().lookupTexture.Assign("kept.dds");
    {
        ::Zint::Test::ScopedCollect log;
        // The name may only be replaced once the load has succeeded; otherwise a mistyped path
        // would overwrite the level's saved table name.
        EXPECT_FALSE(filters.SetPostFilterVolumeTexture(rs, "textures/missing_table.dds"));
        EXPECT_TRUE(log.Saw("WARNING: Failed to load volume texture <textures/missing_table.dds>"));
    }
    EXPECT_STREQ(world->GetPostFilter().lookupTexture.GetText(), "kept.dds");
    EXPECT_EQ(filters.GetVolumeTexture(), nullptr);
    EXPECT_FALSE(filters.IsTableFilterActive()) << "no table loaded";
    EXPECT_TRUE(filters.SetPostFilterVolumeTexture(rs, ""));
    EXPECT_STREQ(world->GetPostFilter().lookupTexture.GetText(), "");
}

} // namespace
} // namespace Zint::RenderLevel
