// The blur post-process: Gaussian weights, the four-tap offset patterns and what the passes send to the
// device, on the software device's render server.
#include "Platform/d3d9/device/DeviceState.h"
#include "RenderSystem/BlurPostProcess.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/Texture.h"
#include "RenderTestFixture.h"
#include "RenderSystem/Shaders/tests/ShaderCompileFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zint::RenderTest {
namespace {

// ComputeBlurWeights returns only the distinct half of a symmetric kernel, centre first: 9 taps
// give 5 weights and 5 taps give 3. The centre counts once and the others twice, so 0.163030 + 2 *
// 0.418484 comes to 1 within the tolerance.
TEST(BlurWeights, GaussianTapsSumToOne)
{
    struct Case {
        float sigma;
        int taps;
        std::vector<float> expected;
    } const cases[] = {
        {2.7f, 9, {0.163030f, 0.152223f, 0.123913f, 0.087939f, 0.054409f}},
        {2.7f, 5, {0.227917f, 0.212809f, 0.173232f}},
    };
    for (const Case& c : cases) {
        float w[5] = {};
        ASSERT_EQ(ComputeBlurWeights(c.sigma, c.taps, w), int(c.expected.size()));
        float sum = w[0];
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(w[i], c.expected[i], 1e-6f) << c.taps << " taps, weight " << i;
            if (i > 0)
                sum += 2 * w[i];
        }
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
    }
}

// The weights are laid out as two shader constants. With 9 taps the centre goes to the first and
// the four side weights to the second; with 5 taps the second holds the sides mirrored as w2, w1,
// w1, w2.
TEST(BlurWeights, ConstantsPerTapCount)
{
    RenderTest::LogCapture log;
    BlurPostProcess blur;
    blur.SetNumTaps(9);
    blur.ComputeWeights(3.0f);
    float w[5];
    ComputeBlurWeights(3.0f, 9, w);
    EXPECT_EQ(blur.GetWeights()[0][0], w[0]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(blur.GetWeights()[1][i], w[i + 1]);
    blur.SetNumTaps(5);
    blur.ComputeWeights(2.7f);
    ComputeBlurWeights(2.7f, 5, w);
    const float c1[4] = {w[2], w[1], w[1], w[2]};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(blur.GetWeights()[1][i], c1[i]);
    // Another tap count is reported and keeps the weights.
    blur.SetNumTaps(7);
    blur.ComputeWeights(1.0f);
    // w still holds the 5-tap weights for sigma 2.7, so this fails if the unsupported count had
    // overwritten them.
    EXPECT_EQ(blur.GetWeights()[1][1], w[1]);
    EXPECT_GE(log.Asserts(), 1);
}

// Offsets are in texture coordinates, so a step is divided by the texture's width or height. Mode
// 0 goes one and two steps each way vertically, mode 1 does so horizontally, and mode 2 takes the
// four corners. At scale 0.5 and height 128 one vertical step is 0.5 / 128 = 0.00390625.
TEST(BlurWeights, FourTapPatterns)
{
    BlurPostProcess blur;
    const float s = 0.5f, w = 256, h = 128;
    struct Case {
        int mode, rotated;
        float expected[4][2];
    } const cases[] = {
        {0, 0, {{0, -s / h}, {0, -2 * s / h}, {0, s / h}, {0, 2 * s / h}}},
        {1, 0, {{-s / w, 0}, {-2 * s / w, 0}, {s / w, 0}, {2 * s / w, 0}}},
        {2, 0, {{-s / w, -s / h}, {-s / w, s / h}, {s / w, s / h}, {s / w, -s / h}}},
        {2, 1,
         {{0, 0},
          {0, -1 / h},
          {std::sin(2.0943952f) / w, -std::cos(2.0943952f) / h},
          {std::sin(4.1887903f) / w, -std::cos(4.1887903f) / h}}},
    };
    for (const Case& c : cases) {
        for (float scale : {0.5f, 3.0f}) {
            blur.SetFilterParams(scale, c.rotated);
            float out[4][4];
            blur.FourTapOffsets(c.mode, w, h, out);
            // Only the rotated pattern ignores the offset scale.
            const float k = c.rotated ? 1.0f : scale / s;
            for (int i = 0; i < 4; ++i) {
                EXPECT_FLOAT_EQ(out[i][0], c.expected[i][0] * k) << c.mode << c.rotated << i;
                EXPECT_FLOAT_EQ(out[i][1], c.expected[i][1] * k) << c.mode << c.rotated << i;
                EXPECT_EQ(out[i][2], 0.0f);
                EXPECT_EQ(out[i][3], 0.0f);
            }
        }
    }
}

class BlurTest : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this test
        // the code would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        if (!rs->GetQuadBuffer())
            rs->CreateBufferPools();
        ASSERT_TRUE(rs->GetQuadBuffer());
        texture = rs->CreateSolidTexture("blur_source", 0xFF808080u, 8);
        ASSERT_TRUE(texture);
    }
    void TearDown() override
    {
        if (texture)
            texture->Release();
        RenderFixture::TearDown();
    }
    Texture* texture = nullptr;
};

// Mode 1 with the default scale puts the x offsets 0.5 and 1 texel to each side and leaves y at 0.
TEST_F(BlurTest, FourTapFilterUploadsItsOffsetsAndDrawsTheQuad)
{
    BlurPostProcess blur;
    blur.SetFilterMode(1);
    rs->BeginFrame();
    soft->ResetCalls();
    blur.FourTapFilter(texture, 256, 256);
    EXPECT_EQ(soft->Calls(D3D9::Call::DrawIndexedPrimitive), 1u);
    EXPECT_EQ(soft->Calls(D3D9::Call::SetVertexShaderConstantF), 1u) << "c0-c3 in one call";
    const auto& c = soft->State().vsConstF;
    const float expected[4] = {-0.5f / 256, -1.0f / 256, 0.5f / 256, 1.0f / 256};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(c[i][0], expected[i]);
        EXPECT_EQ(c[i][1], 0.0f);
    }
    for (uint32_t stage = 0; stage < 4; ++stage)
        EXPECT_EQ(rs->GetCachedTexture(stage), texture);

    // Apply sets clamp addressing for its draw and wrap after it.
    soft->ResetCalls();
    blur.Apply(texture, 256, 256);
    EXPECT_EQ(soft->Calls(D3D9::Call::DrawIndexedPrimitive), 1u);
    // Four stages with U and V addressing make 8 states, and setting each twice, to clamp and back
    // to wrap, makes 16.
    EXPECT_EQ(soft->Calls(D3D9::Call::SetSamplerState), 16u);
    EXPECT_EQ(soft->State().samplerStates[3][D3DSAMP_ADDRESSU], DWORD(D3DTADDRESS_WRAP));
    rs->EndFrame();
}

TEST_F(BlurTest, PassesWithoutShadersOrSizesDrawNothing)
{
    BlurPostProcess blur;
    rs->BeginFrame();
    soft->ResetCalls();
    blur.Blur(BLUR_HORIZONTAL, texture, true); // no Gaussian shaders
    blur.Blur(2, texture, true);               // a bad direction
    blur.FourTapFilter(texture, 0, 256);       // a zero size
    blur.Downsample(texture);                  // no downsample shaders
    EXPECT_EQ(soft->Calls(D3D9::Call::DrawIndexedPrimitive), 0u);
    EXPECT_EQ(soft->Calls(D3D9::Call::SetVertexShaderConstantF), 0u);
    rs->EndFrame();
    // The count is 1 + 1 + 2; the first Blur, which only lacks its Gaussian shaders, adds no
    // assert.
    expectedAsserts = 4; // the direction, the width, both downsample shaders
}

// Shifts the texture coordinate by the first two components of c0, the register the tests read
// back.
const char* const kBlurVertex = R"(// <version: vs_2_0>
float4 Offsets : register(c0);
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VS_OUT VS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.pos = pos;
    o.uv = uv + Offsets.xy;
    return o;
}
)";

// Reads both Weights entries, so c0 and c1 are both in use by the compiled shader.
const char* const kBlurPixel = R"(// <version: ps_2_0>
sampler2D Source;
float4 Weights[2] : register(c0);
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(Source, uv) * (Weights[0].x + Weights[1].x);
}
)";

// The blur's shader files under the "ps" and "vs" aliases.
class BlurShaderTest : public ShaderFileFixture {
protected:
    // Writes the shader files and installs the hook but does not create the blur, so a test can
    // still change the files first.
    void SetUp() override
    {
        ShaderFileFixture::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* name : {"PostProcessBlur.psh", "BlurGauss.psh", "Downsample4x.psh"})
            m_ps.Write(name, kBlurPixel);
        for (const char* name : {"PostProcessOffsets.vsh", "BlurGauss.vsh", "Downsample4x.vsh"})
            m_vs.Write(name, kBlurVertex);
        if (!rs->GetQuadBuffer())
            rs->CreateBufferPools();
        texture = rs->CreateSolidTexture("blur_source", 0xFF808080u, 8);
        ASSERT_TRUE(texture);
        InstallBlurPostProcessHook();
    }
    void TearDown() override
    {
        // Copies the current hooks and clears only the blur entry, so the others survive and later
        // tests do not inherit this one.
        RenderShaderHooks hooks = GetRenderShaderHooks();
        hooks.createBlurPostProcess = nullptr;
        SetRenderShaderHooks(hooks);
        if (texture)
            texture->Release();
        ShaderFileFixture::TearDown();
    }
    ShaderFolder m_ps{"ps"}, m_vs{"vs"};
    Texture* texture = nullptr;
};

// The blur is reached only through the server: the hook makes it and GetPostProcess finds it by
// id. It must arrive with 9 taps and the weights for sigma 2.7 already computed.
TEST_F(BlurShaderTest, MadeByTheServerHookAndBlurringWithItsWeights)
{
    rs->CreateBlurPostProcess();
    auto* blur = static_cast<BlurPostProcess*>(rs->GetPostProcess(kBlurPostProcessId));
    ASSERT_TRUE(blur) << Joined();
    EXPECT_EQ(blur->GetNumTaps(), 9);
    float w[5];
    ComputeBlurWeights(2.7f, 9, w);
    EXPECT_EQ(blur->GetWeights()[0][0], w[0]);
    EXPECT_EQ(blur->GetWeights()[1][3], w[4]);

    rs->BeginFrame();
    soft->ResetCalls();
    blur->Blur(BLUR_VERTICAL, texture, true);
    EXPECT_EQ(soft->Calls(D3D9::Call::DrawIndexedPrimitive), 1u) << Joined();
    const auto& vs = soft->State().vsConstF[0];
    // Clip space is 2 units wide, so 1 / width is half a pixel; the first pair is half a pixel
    // left and up.
    EXPECT_FLOAT_EQ(vs[0], -1.0f / float(rs->GetWidth()));
    EXPECT_FLOAT_EQ(vs[1], 1.0f / float(rs->GetHeight()));
    // The second pair is the size of one texel in the source, which is 8 texels wide and high.
    EXPECT_FLOAT_EQ(vs[2], 1.0f / 8);
    EXPECT_FLOAT_EQ(vs[3], 1.0f / 8);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(soft->State().psConstF[r][c], blur->GetWeights()[r][c]);
    // Without upload the registers keep what the last pass set.
    soft->ResetCalls();
    blur->Blur(BLUR_HORIZONTAL, texture, false);
    EXPECT_EQ(soft->Calls(D3D9::Call::DrawIndexedPrimitive), 1u);
    EXPECT_EQ(soft->Calls(D3D9::Call::SetVertexShaderConstantF), 0u);
    EXPECT_EQ(soft->Calls(D3D9::Call::SetPixelShaderConstantF), 0u);
    blur->Downsample(texture);
    // The counter was not reset after the last Blur, so 2 is that draw plus the one from
    // Downsample.
    EXPECT_EQ(soft->Calls(D3D9::Call::DrawIndexedPrimitive), 2u);
    rs->EndFrame();
}

// One missing file is enough: deleted before creation, it keeps the blur from being registered at
// all.
TEST_F(BlurShaderTest, MissingFourTapShadersLeaveNoBlur)
{
    std::filesystem::remove(m_ps.Path("PostProcessBlur.psh"));
    rs->CreateBlurPostProcess();
    EXPECT_EQ(rs->GetPostProcess(kBlurPostProcessId), nullptr);
    EXPECT_TRUE(log.Saw("WARNING: Failed to initialize blur post process interface"));
}

} // namespace
} // namespace Zint::RenderTest
