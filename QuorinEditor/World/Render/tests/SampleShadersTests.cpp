// The fixture level drawn with the sample game's own shader list (samples/game/Shaders): the sun's
// cascades render the casters with the effect's depth state and the receivers with its shadowed
// state, so the ground shows each receiver's colour lit and at half brightness in the shadows.
#include "FixtureLevel.h"

#include "World/Objects/Lights/PointLightObject.h"
#include "World/Objects/Lights/ProjectorLightObject.h"
#include "World/Terrain/Tools/tests/PictureFiles.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Shaders/ShaderObjects.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/TextureArray.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace Zint::RenderLevel {
namespace {

// A namespace-scope string, so the c_str() pointers given to SetPathID in SetUp stay valid for the
// whole test run, whether or not the path table copies them.
const std::string kSampleShaders = std::string(ZINT_SOURCE_DIR) + "/samples/game/Shaders/";

// SetUp redirects the shader paths before the base fixture builds the level, PrepareLevel hands
// the sample effect to the fixture, and TearDown undoes it all. The tests dereference
// m_SampleEffect without a check, so PrepareLevel must have succeeded before a test body runs.
class SampleShadersLevelTest : public FixtureLevelTest {
protected:
    void SetUp() override
    {
        // Saved before the base SetUp can fail: gtest calls TearDown even after a fatal failure
        // here, and TearDown writes these values back.
        m_Cache = r_shadercache.GetBool();
        m_UseCache = r_shaderusecache.GetBool();
        r_shadercache.SetBool(false);
        r_shaderusecache.SetBool(false);
        // The three paths must be set before the base SetUp, because the shader list is loaded at
        // start-up. Set later, they would leave the level with another shader list.
        SetPathID("shaders", kSampleShaders.c_str());
        SetPathID("vs", kSampleShaders.c_str());
        SetPathID("ps", kSampleShaders.c_str());
        FixtureLevelTest::SetUp();
        // An ASSERT inside the base SetUp returns from that function alone, so the failure has to
        // be tested here before rs, world and the brushes are used.
        if (HasFatalFailure())
            return;
        // A white diffuse map: a receiver's pixels are its group colour, lit or halved.
        m_White = rs->CreateSolidTexture("white", 0xFFFFFFFFu, 8);
        ASSERT_NE(m_White, nullptr);
        // Both the single texture pointer and slot 0 of the array are replaced, so neither way of
        // binding still reaches the fixture's own texture. The slot count is set before the slot
        // is filled.
        for (RenderTest::TestMaterial& m : m_Materials) {
            m.texture = m_White;
            m.textures.SetNumTextures(1);
            m.textures.SetLoadedTexture(0, m_White);
        }
        const float sun[3] = {0.6f, 0.6f, 0.6f}, ambient[3] = {0.6f, 0.6f, 0.6f};
        world->SetSunColors(sun, ambient, nullptr);
        // The raw vector has a length of about 1.006, so it is normalised before it is used as a
        // direction.
        Vector3 direction(-0.6f, 0.75f, 0.3f);
        direction.Normalize();
        world->SetSunDirection(direction);
        // The flag is or-ed in, which keeps the flags the fixture already gave these brushes. The
        // ground is left out of the list: it is the surface whose shadows the tests measure.
        for (RenderBrush* brush : {tower, inA, wall, seenInB, byWindow, hiddenInB})
            brush->m_flags |= BRUSH_CAST_SUN_SHADOW;
        m_Distance = r_csmdist.GetFloat();
        r_csmdist.SetFloat(40.0f);
        m_ShowLights = r_showlights.GetBool();
        r_showlights.SetBool(false);
    }
    // Runs after a failed SetUp too, so it copes with a missing effect. The effect and the
    // materials' texture pointers are dropped while the render server still exists; the shader
    // paths and cache settings follow once the base fixture is down.
    void TearDown() override
    {
        r_showlights.SetBool(m_ShowLights);
        r_csmdist.SetFloat(m_Distance);
        // Pairs with GetWithFallbacks in PrepareLevel. The pointer is still null if PrepareLevel
        // never ran or found no effect.
        if (m_SampleEffect)
            m_SampleEffect->Release();
        // The server owns the white texture: the materials let go of it before the server goes.
        for (RenderTest::TestMaterial& m : m_Materials) {
            m.texture = nullptr;
            m.textures.SetLoadedTexture(0, nullptr);
        }
        FixtureLevelTest::TearDown();
        SetPathID("shaders", nullptr);
        SetPathID("vs", nullptr);
        SetPathID("ps", nullptr);
        r_shadercache.SetBool(m_Cache);
        r_shaderusecache.SetBool(m_UseCache);
    }
    // Replaces the fixture's effect with the sample's "default". Comparing the alias name rejects
    // an effect of any other name, and special state 1 has to exist before a frame is drawn.
    // m_Effect shares the pointer with m_SampleEffect, and TearDown releases it through the
    // latter.
    void PrepareLevel() override
    {
        m_SampleEffect = Shader::Effect::GetWithFallbacks("default", 0);
        ASSERT_NE(m_SampleEffect, nullptr) << "the sample shader list is loaded at start-up";
        ASSERT_STREQ(m_SampleEffect->GetAlias()->Name, "default");
        ASSERT_NE(m_SampleEffect->GetSpecialRenderState(1), nullptr);
        m_Effect = m_SampleEffect;
    }

    Shader::Effect* m_SampleEffect = nullptr;
    Texture* m_White = nullptr;
    // If SetUp returns early, m_ShowLights and m_Distance still hold these initial values, and
    // TearDown writes them to the console variables.
    bool m_Cache = false, m_UseCache = false, m_ShowLights = true;
    float m_Distance = 1000.0f;
};

// Compares the three low bytes one by one and ignores alpha. With a tolerance of 2, 0xFF808080 and
// 0xFF7E8282 match, as the differences are 2, -2 and -2; a single channel off by 3 is enough to
// fail.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

// Halves three channels with one shift; the mask clears the bit that each channel's lowest bit
// pushes into its neighbour. 0xFFFF8041 shifts to 0x7FFFC020, the mask leaves 0x7F4020, and the
// result is 0xFF7F4020. Odd values round down.
uint32_t Halved(uint32_t c)
{
    return 0xFF000000u | ((c >> 1) & 0x7F7F7Fu);
}

// The most frequent colour of a frame but the cleared background: the lit ground.
uint32_t LitGround(const std::vector<uint32_t>& pixels, int& count)
{
    std::map<uint32_t, int> counts;
    for (uint32_t p : pixels)
        ++counts[p];
    // The background is erased by its exact value, alpha included, so it must equal the fixture's
    // clear colour. Otherwise a frame with much empty space would report the background as the
    // ground.
    counts.erase(0xFF202838u);
    uint32_t lit = 0;
    count = 0;
    // The strict comparison over an ordered map settles a tie in favour of the lower colour value.
    // With nothing left to count, the result is 0 and the count 0.
    for (const auto& [colour, n] : counts)
        if (n > count) {
            lit = colour;
            count = n;
        }
    return lit;
}

TEST_F(SampleShadersLevelTest, SunShadowsDarkenTheGroundWithTheSampleShaders)
{
    PerspectiveCamera({-1, 11, -19}, {0, 1, 2});
    UINT width = 0, height = 0;
    const std::vector<uint32_t> pixels = RasterizedFrame(width, height);
    ASSERT_FALSE(pixels.empty());
    // The statistics are read after the frame has been drawn, as they describe that frame.
    const FrameStats& stats = renderer->GetStats();
    EXPECT_GE(stats.sunSplits, 1);
    EXPECT_GT(stats.sunCasters, 0);
    EXPECT_GT(stats.sunReceivers, 0);

    // The most frequent colour is the lit ground; its shadows are the same colour halved.
    int litCount = 0;
    const uint32_t lit = LitGround(pixels, litCount);
    // The colour must cover over a tenth of the frame to pass as the ground; a smaller winner
    // could be the face of some brush, and the halved colour looked for below would then mean
    // nothing.
    ASSERT_GT(litCount, int(pixels.size() / 10)) << std::hex << lit;
    EXPECT_GT(lit & 0xFFFFFFu, 0x202020u) << std::hex << lit << ": the ground is lit";
    int shadowed = 0;
    for (uint32_t p : pixels)
        shadowed += Near(p, Halved(lit), 2) ? 1 : 0;
    // The bound is half a percent of the frame: at least 51 pixels out of 10000. The upper bound
    // below keeps a ground that is mostly in shadow from passing.
    EXPECT_GT(shadowed, int(pixels.size() / 200)) << "shadow pixels of the casters on the ground";
    EXPECT_LT(shadowed, litCount);
}

// A brush queued with its lightmap is drawn by the effect's lightmap variant: the ground (the sun's
// receiver) under a grey lightmap shows half its lit colour, and nothing else changes.
TEST_F(SampleShadersLevelTest, ABrushWithALightmapIsDrawnByTheLightmapVariant)
{
    // Getting the base effect back would mean that no variant exists for this condition bit, so
    // the pointers are compared as well as the variant's state.
    Shader::Effect* variant = m_SampleEffect->GetConditionShader(0x40000);
    ASSERT_NE(variant, m_SampleEffect) << "the sample's default effect has a SHADER_LIGHTMAP variant";
    ASSERT_NE(variant->GetDefaultRenderState(), nullptr);

    PerspectiveCamera({-1, 11, -19}, {0, 1, 2});
    UINT width = 0, height = 0;
    const std::vector<uint32_t> before = RasterizedFrame(width, height);
    ASSERT_FALSE(before.empty());
    int litCount = 0;
    const uint32_t lit = LitGround(before, litCount);

    Texture* grey = rs->CreateSolidTexture("lightmap-grey", 0xFF808080u, 8);
    ASSERT_NE(grey, nullptr);
    // The array lives on the stack and does not own the texture, so its destructor leaves the grey
    // texture alone.
    TextureArray slot;
    slot.m_bOwns = false;
    slot.SetNumTextures(1);
    slot.SetLoadedTexture(0, grey);
    ground->lightmapSlot = &slot;
    const std::vector<uint32_t> after = RasterizedFrame(width, height);
    // Cleared before the next ASSERT can leave the function: the ground must not keep a pointer to
    // a local that is about to go out of scope.
    ground->lightmapSlot = nullptr;
    ASSERT_EQ(after.size(), before.size());

    int halved = 0, brighter = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        // Pixels that were lit ground in the first frame are checked at the same index in the
        // second. Grey 0x80 scales by 128/255, so a channel of 200 becomes about 100.4 against
        // Halved's 100; the tolerance of 3 absorbs that.
        if (before[i] == lit)
            halved += Near(after[i], Halved(lit), 3) ? 1 : 0;
        int sum = 0;
        // Signed differences are summed over three channels. The limit of 6 allows two steps of
        // rounding in each channel before a pixel counts as brighter.
        for (int shift = 0; shift < 24; shift += 8)
            sum += int((after[i] >> shift) & 0xFF) - int((before[i] >> shift) & 0xFF);
        brighter += sum > 6 ? 1 : 0;
    }
    EXPECT_GT(halved, litCount * 9 / 10) << std::hex << lit << ": the lit ground times the grey lightmap";
    EXPECT_EQ(brighter, 0);
}

// A shadow-casting point light and a shadowed projector add their light in passes of their own with
// the sample's receiver and projector states: the frame only gets brighter, where they reach.
TEST_F(SampleShadersLevelTest, PointLightAndProjectorAddTheirLightWithTheSampleShaders)
{
    PerspectiveCamera({-1, 11, -19}, {0, 1, 2});
    UINT width = 0, height = 0;
    const std::vector<uint32_t> before = RasterizedFrame(width, height);
    ASSERT_FALSE(before.empty());

    // The unique_ptr frees the lamp if an assertion returns early. Once AttachObject has succeeded
    // the world holds the object, so release() gives it up without deleting it; the projector
    // below follows the same pattern.
    auto lamp = std::make_unique<PointLightObject>();
    const Vector3 lampAt(-3, 2.5f, -4);
    lamp->SetPosition(&lampAt);
    lamp->SetRadius(7.0f);
    const uint32_t warm = 0xFFFF9040u;
    lamp->PasteColor(&warm, nullptr);
    lamp->SetLightFlag(LIGHT_CAST_SHADOWS, true);
    ASSERT_TRUE(world->AttachObject(lamp.get()));
    lamp.release();

    // The process id in the name keeps test processes running at the same time from overwriting or
    // deleting each other's file.
    const std::filesystem::path texture =
        std::filesystem::temp_directory_path() / ("zint-sample-shaders-projector-" + std::to_string(getpid()) + ".tga");
    {
        // The inner scope closes the stream, so the bytes are flushed to disk before SetTexture
        // opens the file.
        std::ofstream out(texture, std::ios::binary);
        out << ::Zint::Test::TgaBytes(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu));
    }
    auto projector = std::make_unique<ProjectorLightObject>();
    const Vector3 projectorAt(3, 9, -5);
    projector->SetPosition(&projectorAt);
    // A quarter turn (pi/2) about the x axis tips the projector's view from horizontal to
    // vertical.
    const Quaternion down = Quaternion::FromAxisAngle(1.5707964f, {1, 0, 0});
    projector->SetRotation(&down);
    ASSERT_TRUE(projector->SetProperty(projector->FindProperty("FarDist"), LuaValue::Float(1.2f)));
    ASSERT_TRUE(projector->SetProperty(projector->FindProperty("Fov"), LuaValue::Float(50.0f)));
    projector->SetTexture(texture.string().c_str());
    std::error_code ec;
    // The file is deleted before the texture is asserted, so a failure leaves nothing behind. The
    // error_code overload does not throw if the removal fails.
    std::filesystem::remove(texture, ec);
    ASSERT_NE(projector->GetTexture(), nullptr);
    projector->SetLightFlag(LIGHT_CAST_SHADOWS, true);
    ASSERT_TRUE(world->AttachObject(projector.get()));
    projector.release();

    const std::vector<uint32_t> after = RasterizedFrame(width, height);
    ASSERT_EQ(after.size(), before.size());
    const FrameStats& stats = renderer->GetStats();
    // The lamp and the projector have separate pass counters, so one of each is expected, although
    // both cast shadows.
    EXPECT_EQ(stats.shadowedPointLights, 1);
    EXPECT_GT(stats.shadowFaces, 0);
    EXPECT_EQ(stats.lightPasses, 1);
    EXPECT_EQ(stats.projectorPasses, 1);
    EXPECT_EQ(stats.shadowedProjectors, 1);
    int brighter = 0, darker = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        int sum = 0;
        for (int shift = 0; shift < 24; shift += 8)
            sum += int((after[i] >> shift) & 0xFF) - int((before[i] >> shift) & 0xFF);
        brighter += sum > 6 ? 1 : 0;
        darker += sum < -6 ? 1 : 0;
    }
    EXPECT_GT(brighter, int(after.size() / 100)) << "the lights add to what they reach";
    EXPECT_EQ(darker, 0) << "the additive passes only add";
}

} // namespace
} // namespace Zint::RenderLevel
