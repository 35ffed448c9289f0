// HDR rendering: the target format the device allows, the targets and their sizes, the failures that
// leave HDR off, and the fixture level drawn through the float target and tone-mapped (golden image).
#include "PostPassFixture.h"

#include "World/Render/FramePasses.h"
#include "World/Render/HdrPasses.h"
#include "World/Render/PostFilters.h"

#include "Kernel/ConVarTable.h"
#include "RenderSystem/RenderTarget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace Zint::RenderLevel {
namespace {

class HdrPassesTest : public PostLevelTest {
protected:
    void TearDown() override
    {
        renderer->SetHdrTargets(nullptr);
        hdr.reset();
        PostLevelTest::TearDown();
    }
    HdrPasses& Hdr()
    {
        if (!hdr)
            hdr = std::make_unique<HdrPasses>(rs);
        return *hdr;
    }
    D3D9::AdapterScenario& Adapter() { return D3D9::ScenarioOf(rs->GetD3D())->adapters[0]; }

    std::unique_ptr<HdrPasses> hdr;
};

TEST_F(HdrPassesTest, FormatIsTheFirstFloatTargetPreferringOnesThatBlend)
{
    const D3DFORMAT H = D3DFMT_A16B16G16R16F, F = D3DFMT_A32B32G32R32F;
    struct Case {
        const char* what;
        std::vector<D3DFORMAT> unblended, removed;
        D3DFORMAT format;
        bool filterable;
    };
    const Case cases[] = {
        {"both blend", {}, {}, H, true},
        {"half floats do not blend", {H}, {}, F, true},
        {"neither blends", {H, F}, {}, H, false},
        {"only full floats render", {}, {H}, F, true},
        {"no float target", {}, {H, F}, D3DFMT_UNKNOWN, false},
    };
    const std::vector<D3DFORMAT> targets = Adapter().targetFormats;
    for (const Case& c : cases) {
        Adapter().unblendedTargets = c.unblended;
        Adapter().targetFormats = targets;
        for (D3DFORMAT f : c.removed)
            std::erase(Adapter().targetFormats, f);
        bool filterable = !c.filterable;
        EXPECT_EQ(HdrPasses::ChooseFormat(*rs, filterable), c.format) << c.what;
        EXPECT_EQ(filterable, c.filterable) << c.what;
    }
    Adapter().unblendedTargets.clear();
    Adapter().targetFormats = targets;
}

TEST_F(HdrPassesTest, TargetsHaveTheirSizesAndFollowTheBackBuffer)
{
    ASSERT_TRUE(Hdr().CreateTargets(rs->GetWidth(), rs->GetHeight())) << Joined();
    ASSERT_TRUE(Hdr().CheckTargets());
    EXPECT_EQ(Hdr().GetFormat(), D3DFMT_A16B16G16R16F);
    EXPECT_TRUE(Hdr().IsFilterable());
    EXPECT_FALSE(Hdr().HasOwnDepth()) << "it shares the back buffer's depth";
    EXPECT_EQ(Hdr().GetMainTarget()->GetWidth(), 320u);
    EXPECT_EQ(Hdr().GetMainTarget()->GetHeight(), 200u);
    EXPECT_EQ(Hdr().GetBrightTarget()->GetWidth(), 160u);
    EXPECT_EQ(Hdr().GetBrightTarget()->GetHeight(), 100u);
    EXPECT_EQ(Hdr().GetDownsampleTarget()->GetWidth(), 40u);
    EXPECT_EQ(Hdr().GetDownsampleTarget()->GetHeight(), 25u);
    RenderTarget* main = Hdr().GetMainTarget();
    ASSERT_TRUE(Hdr().CreateTargets(rs->GetWidth(), rs->GetHeight()));
    EXPECT_EQ(Hdr().GetMainTarget(), main) << "kept while the size matches";

    // The renderer gives the targets up with the device; the frame makes them anew at the new size.
    renderer->SetHdrTargets(&Hdr());
    ASSERT_TRUE(rs->Resize(400, 240));
    EXPECT_FALSE(Hdr().CheckTargets());
    PerspectiveCamera({0, 2, -5}, {0, 0, 5});
    r_hdri.SetBool(true);
    DrawFrame();
    EXPECT_TRUE(r_hdri.GetBool()) << Joined();
    EXPECT_TRUE(renderer->IsHdrActive());
    ASSERT_TRUE(Hdr().CheckTargets());
    EXPECT_EQ(Hdr().GetMainTarget()->GetWidth(), 400u);
    EXPECT_EQ(Hdr().GetDownsampleTarget()->GetWidth(), 50u);
    EXPECT_EQ(rs->GetCurrentRenderTarget(), nullptr) << "the back buffer is bound after the frame";
}

TEST_F(HdrPassesTest, FailuresLeaveHdrOffWithTheirMessage)
{
    renderer->SetHdrTargets(&Hdr());
    PerspectiveCamera({0, 2, -5}, {0, 0, 5});
    // No float target at all: the message comes once, later frames do not ask again.
    const std::vector<D3DFORMAT> targets = Adapter().targetFormats;
    std::erase(Adapter().targetFormats, D3DFMT_A16B16G16R16F);
    std::erase(Adapter().targetFormats, D3DFMT_A32B32G32R32F);
    r_hdri.SetBool(true);
    DrawFrame();
    DrawFrame();
    EXPECT_TRUE(r_hdri.GetBool()) << "the level's setting is kept; only this session goes without";
    EXPECT_FALSE(renderer->IsHdrActive());
    EXPECT_EQ(log.Count("Format for HDR rendering not found.."), 1) << Joined();
    Adapter().targetFormats = targets;

    // A missing tone pass shader (after a device reset's new try): no HDR either, and the frame still
    // reaches the back buffer.
    std::filesystem::remove(m_ps.Path("HDRFinalPass.psh"));
    renderer->GetPostFilters().ResetAvailability();
    DrawFrame();
    EXPECT_TRUE(r_hdri.GetBool());
    EXPECT_FALSE(renderer->IsHdrActive());
    EXPECT_EQ(rs->GetCurrentRenderTarget(), nullptr);
}

TEST_F(HdrPassesTest, FixtureLevelInHdr)
{
    // The frame's own stage: tone-mapped before the post filters and the overlays.
    renderer->SetHdrTargets(&renderer->GetFramePasses().GetHdr());
    r_hdri.SetBool(true);
    world->GetTerrain().SetBackgroundColor(0xFF405A80u);   // the colour the HDR target is cleared to
    OutsideCamera();
    Draw("hdr_level.png");
    EXPECT_TRUE(r_hdri.GetBool()) << Joined();
    EXPECT_TRUE(renderer->IsHdrActive());
}

} // namespace
} // namespace Zint::RenderLevel
