// The fixture level lit by a bright sun, with the data shaders of the screen passes written behind the
// "vs" and "ps" aliases: the blur's passes sample once, the HDR bright pass keeps what is above 1, the
// final pass adds the bloom and tone-maps, the glow composite adds the blurred glow.
#pragma once

#include "FixtureLevel.h"

#include "Kernel/ConVarTable.h"
#include "RenderSystem/BlurPostProcess.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/tests/ShaderCompileFixture.h"

namespace Zint::RenderLevel {

inline const char* const kPassVertexShader = R"(// <version: vs_2_0>
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VS_OUT VS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.pos = pos;
    o.uv = uv;
    return o;
}
)";
inline const char* const kPassPixelShader = R"(// <version: ps_2_0>
sampler2D Source;
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(Source, uv);
}
)";
inline const char* const kBrightPassShader = R"(// <version: ps_2_0>
sampler2D Source;
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = tex2D(Source, uv);
    return float4(max(c.rgb - 1, 0), 1);
}
)";
// Exposure 1.5, then c / (1 + c).
inline const char* const kFinalPassShader = R"(// <version: ps_2_0>
sampler2D Scene;
sampler2D Bloom;
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    float3 c = (tex2D(Scene, uv).rgb + tex2D(Bloom, uv).rgb * 2) * 1.5;
    return float4(c / (1 + c), 1);
}
)";
inline const char* const kAdditiveShader = R"(// <version: ps_2_0>
sampler2D Scene;
sampler2D Glow;
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    return float4(tex2D(Scene, uv).rgb + tex2D(Glow, uv).rgb, 1);
}
)";

class PostLevelTest : public FixtureLevelTest {
protected:
    void SetUp() override
    {
        m_Cache = r_shadercache.GetBool();
        m_UseCache = r_shaderusecache.GetBool();
        r_shadercache.SetBool(false);
        r_shaderusecache.SetBool(false);
        FixtureLevelTest::SetUp();
        if (HasFatalFailure())
            return;
        const float sun[3] = {1.9f, 1.8f, 1.6f}, ambient[3] = {0.1f, 0.1f, 0.1f};
        world->SetSunColors(sun, ambient, nullptr);
        for (const char* name : {"PostProcessBlur.psh", "BlurGauss.psh", "Downsample4x.psh"})
            m_ps.Write(name, kPassPixelShader);
        for (const char* name : {"PostProcessOffsets.vsh", "BlurGauss.vsh", "Downsample4x.vsh", "PostProcessSimple.vsh"})
            m_vs.Write(name, kPassVertexShader);
        m_ps.Write("HDRBrightPass.psh", kBrightPassShader);
        m_ps.Write("HDRFinalPass.psh", kFinalPassShader);
        m_ps.Write("PostAdditive.psh", kAdditiveShader);
        if (!rs->GetQuadBuffer())
            rs->CreateBufferPools();
        InstallBlurPostProcessHook();
    }
    void TearDown() override
    {
        RenderShaderHooks hooks = GetRenderShaderHooks();
        hooks.createBlurPostProcess = nullptr;
        SetRenderShaderHooks(hooks);
        r_showglow.SetBool(false);
        FixtureLevelTest::TearDown();
        r_shadercache.SetBool(m_Cache);
        r_shaderusecache.SetBool(m_UseCache);
    }
    void PrepareLevel() override { UseLitEffect("litsh", "lit"); }
    void OutsideCamera() { PerspectiveCamera({-1, 11, -19}, {0, 1, 2}); }

    RenderTest::ShaderFolder m_ps{"ps"}, m_vs{"vs"};
    bool m_Cache = false, m_UseCache = true;
};

} // namespace Zint::RenderLevel
