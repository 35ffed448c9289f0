// Render Environment Samples run headless on the fixture level: each enabled sample's cube map is
// written in the level file's folder; without a sample the command does nothing.
#include "CommandsFixture.h"

#include "World/Objects/Lights/EnvSampleObject.h"

#include <filesystem>
#include <memory>

using namespace Zint;
using cmdtest::CommandsTest;

namespace {

EnvSampleObject* AddSample(World& world, const char* name, const Vector3& at)
{
    auto sample = std::make_unique<EnvSampleObject>();
    sample->SetName(name);
    sample->SetPosition(&at);
    sample->SetFaceSize(0);
    sample->SetFormat(ENV_FORMAT_ARGB);
    EnvSampleObject* raw = sample.get();
    if (world.AttachObject(raw))
        sample.release();
    return raw;
}

TEST_F(CommandsTest, RenderEnvironmentSamplesWritesTheCubeFilesBesideTheLevel)
{
    ASSERT_TRUE(Commands().IsBuilt(32885));
    const std::filesystem::path levels = dir / "Levels";
    std::filesystem::create_directories(levels);
    Doc()->SetPathName((levels / "Fixture.qlp").string(), false);
    EXPECT_TRUE(Run(32885)) << "no sample: nothing to do";
    EXPECT_TRUE(std::filesystem::is_empty(levels));

    EnvSampleObject* probe = AddSample(GetWorld(), "Probe", {10, 5, 10});
    EnvSampleObject* off = AddSample(GetWorld(), "Unused", {20, 5, 10});
    off->SetLightFlag(LIGHT_ENABLED, false);
    EXPECT_TRUE(Run(32885));
    EXPECT_TRUE(std::filesystem::exists(levels / "Probe.dds"));
    EXPECT_FALSE(std::filesystem::exists(levels / "Unused.dds"));
    EXPECT_NE(probe->GetCubeMap(), nullptr) << "the saved cube is loaded back";
    EnvSampleObject::SetLevelFolder("");
}

} // namespace
