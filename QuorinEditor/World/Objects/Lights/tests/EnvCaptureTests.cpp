// The environment sample's capture through the World's render path on the software device: the face
// looking at a box shows it, the opposite face only the clear colour.
#include "World/Objects/Lights/EnvWorldCapture.h"
#include "World/Render/tests/RenderLevelFixture.h"

#include "Platform/d3d9/raster/Rasterizer.h"
#include "Kernel/TaskProgress.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Zint::RenderLevel {
namespace {

namespace fs = std::filesystem;

class EnvCaptureTest : public RenderLevelTest {};

TEST_F(EnvCaptureTest, FacesShowTheLevelAroundTheSample)
{
    const fs::path dir = fs::temp_directory_path() / ("zint_envcapture_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    EnvSampleObject::SetLevelFolder(dir.string());
    Brush({0.0f, 0.0f, 40.0f}, {30.0f, 30.0f, 4.0f}, 0xFFFF2020u);   // in front along +Z
    {
        EnvSampleObject sample;
        sample.SetName("Probe");
        sample.SetFaceSize(0);
        sample.SetFormat(ENV_FORMAT_ARGB);
        constexpr uint32_t kClear = 0xFF102030u;
        D3D9::Rasterizer raster;
        raster.SetThreads(1);
        soft->SetDrawBackend(&raster);
        rs->SetLighting(false);
        const bool captured = sample.CaptureCubeMap(MakeWorldFaceRenderer(*renderer, *rs, kClear));
        soft->SetDrawBackend(nullptr);
        ASSERT_TRUE(captured);
        EnvCube cube;
        ASSERT_TRUE(LoadEnvCubeDds(sample.GetCubeMapPath(), cube));
        const EnvImage& front = cube.levels[4][0];   // +Z
        const EnvImage& back = cube.levels[5][0];    // -Z
        const uint32_t centre = front.pixels[16 * 32 + 16];
        EXPECT_NE(centre, kClear);
        EXPECT_GT((centre >> 16) & 0xFF, centre & 0xFF) << std::hex << centre;   // the red box
        for (uint32_t p : back.pixels)
            ASSERT_EQ(p, kClear);
    }
    EnvSampleObject::SetLevelFolder("");
    fs::remove_all(dir);
}

// The level's run over its samples: the enabled ones in list order, or only the selected samples; each
// cube file written beside the level, the dialog showing the sample and the count, Stop honoured.
TEST_F(EnvCaptureTest, RunRendersTheEnabledOrSelectedSamplesOfTheLevel)
{
    const fs::path dir = fs::temp_directory_path() / ("zint_envrun_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    EnvSampleObject::SetLevelFolder(dir.string());
    Brush({0.0f, 0.0f, 40.0f}, {30.0f, 30.0f, 4.0f}, 0xFFFF2020u);
    auto sample = [&](const char* name, bool enabled) {
        auto s = std::make_unique<EnvSampleObject>();
        s->SetName(name);
        s->SetFaceSize(0);
        s->SetFormat(ENV_FORMAT_ARGB);
        s->SetLightFlag(LIGHT_ENABLED, enabled);
        EnvSampleObject* raw = s.get();
        EXPECT_TRUE(world->AttachObject(raw));
        s.release();
        return raw;
    };
    EnvSampleObject* first = sample("First", true);
    sample("Off", false);
    EnvSampleObject* last = sample("Last", true);
    auto exists = [&](const char* name) { return fs::exists(dir / (std::string(name) + ".dds")); };

    D3D9::Rasterizer raster;
    raster.SetThreads(1);
    soft->SetDrawBackend(&raster);
    rs->SetLighting(false);
    const EnvFaceRenderer faces = MakeWorldFaceRenderer(*renderer, *rs, 0xFF102030u);
    HeadlessTaskProgress dialog;
    EXPECT_EQ(RenderEnvSamples(*world, faces, &dialog), 2);
    EXPECT_TRUE(exists("First"));
    EXPECT_TRUE(exists("Last"));
    EXPECT_FALSE(exists("Off")) << "a disabled sample is not rendered";
    EXPECT_EQ(dialog.m_Labels[0], "Samples rendered:");
    EXPECT_EQ(dialog.m_Status, "Rendering Last..");
    EXPECT_EQ(dialog.m_Values[0], "2 of 2");
    EXPECT_NE(first->GetCubeMap(), nullptr) << "loaded back";

    // A selected sample: only it.
    fs::remove(dir / "First.dds");
    fs::remove(dir / "Last.dds");
    last->SetFlag(OBJ_FLAG_SELECTED, true);
    ASSERT_EQ(GetEnvSamplesToRender(*world), std::vector<EnvSampleObject*>{last});
    EXPECT_EQ(RenderEnvSamples(*world, faces, nullptr), 1);
    EXPECT_TRUE(exists("Last"));
    EXPECT_FALSE(exists("First"));
    last->SetFlag(OBJ_FLAG_SELECTED, false);

    // The user deletes the last sample while the progress window shows the first: it is passed over.
    fs::remove(dir / "Last.dds");
    int pumps = 0;
    TaskProgress::SetPumpHook([&](TaskProgress&) {
        if (++pumps == 1) {
            last->OnDelete();
            world->DetachObject(last);
        }
    });
    HeadlessTaskProgress deleting;
    EXPECT_EQ(RenderEnvSamples(*world, faces, &deleting), 1);
    TaskProgress::SetPumpHook(nullptr);
    EXPECT_TRUE(exists("First"));
    EXPECT_FALSE(exists("Last"));
    last->OnUndelete();
    EXPECT_TRUE(world->AttachObject(last));

    // Stop pressed: nothing more; no folder to save in: each sample's failure is reported.
    HeadlessTaskProgress stopped;
    stopped.PressStop();
    EXPECT_EQ(RenderEnvSamples(*world, faces, &stopped), 0);
    EnvSampleObject::SetLevelFolder("");
    EXPECT_EQ(RenderEnvSamples(*world, faces, nullptr), 0);
    soft->SetDrawBackend(nullptr);
    EXPECT_TRUE(log.Saw("WARNING: Failed to generate cubemap for <First>"));
    EXPECT_TRUE(log.Saw("WARNING: Failed to generate cubemap for <Last>"));
    fs::remove_all(dir);
}

} // namespace
} // namespace Zint::RenderLevel
