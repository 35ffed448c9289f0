// The environment sample's capture through the World's render path on the software device: the face
// looking at a box shows it, the opposite face only the clear colour.
#include "World/Objects/Lights/EnvWorldCapture.h"
#include "World/Render/tests/RenderLevelFixture.h"

#include "Platform/d3d9/raster/Rasterizer.h"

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

} // namespace
} // namespace Zint::RenderLevel
