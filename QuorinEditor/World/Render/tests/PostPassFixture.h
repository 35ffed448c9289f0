// The fixture level lit by a bright sun, with the data shaders of the screen passes written behind the
// "vs" and "ps" aliases: the blur's passes sample once, the HDR bright pass keeps what is above 1, the
// final pass adds the bloom and tone-maps, the glow composite adds the blurred glow.
#pragma once

#include "FixtureLevel.h"

#include "Kernel/ConVarTable.h"
#include "RenderSystem/BlurPostProcess.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Shaders/ShaderRenderState.h"
#include "RenderSystem/Shaders/ShaderObjects.h"
#include "RenderSystem/Shaders/tests/ShaderCompileFixture.h"

#include <string>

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

// The editor's vertex shader of the immediate draws: the world-view-projection rows in c0 to c3.
inline const char* const kEditorVertexShader = R"(// <version: vs_2_0>
float4 WorldViewProjection[4] : register(c0);
struct VS_OUT { float4 pos : POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; };
VS_OUT VS(float4 pos : POSITION, float4 color : COLOR0, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.pos = float4(dot(pos, WorldViewProjection[0]), dot(pos, WorldViewProjection[1]),
                   dot(pos, WorldViewProjection[2]), dot(pos, WorldViewProjection[3]));
    o.color = color;
    o.uv = uv;
    return o;
}
)";
inline const char* const kPassVertexShader3 = R"(// <version: vs_3_0>
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VS_OUT VS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.pos = pos;
    o.uv = uv;
    return o;
}
)";
// The depth state of the level's material: z / w of the clip position.
inline const char* const kDepthVertexShader = R"(// <version: vs_2_0>
float4x4 TWorldViewProjection;
struct VS_OUT { float4 pos : POSITION; float2 depth : TEXCOORD0; };
VS_OUT VS(float4 pos : POSITION)
{
    VS_OUT o;
    o.pos = mul(pos, TWorldViewProjection);
    o.depth = o.pos.zw;
    return o;
}
)";
inline const char* const kDepthPixelShader = R"(// <version: ps_2_0>
float4 PS(float2 depth : TEXCOORD0) : COLOR
{
    float z = depth.x / depth.y;
    return float4(z, z, z, 1);
}
)";
// Occlusion where the depth steps up towards the upper right, scaled by the Scale parameter.
inline const char* const kOcclusionShader = R"(// <version: ps_3_0>
sampler2D Depth : register(s0);
sampler2D Filter : register(s1);
float4 Params : register(c1);
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    float d = tex2D(Depth, uv).r;
    float n = tex2D(Depth, uv + float2(0.01, -0.02)).r;
    float ao = saturate(1 - max(d - n, 0) * 300 * Params.z) * tex2D(Filter, uv).r;
    return float4(ao, ao, ao, 1);
}
)";
inline const char* const kOcclusionBlurShader = R"(// <version: ps_3_0>
sampler2D Occlusion : register(s2);
float4 Offsets[2] : register(c0);
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    float ao = tex2D(Occlusion, uv + Offsets[0].xy).r + tex2D(Occlusion, uv + Offsets[0].zw).r +
               tex2D(Occlusion, uv + Offsets[1].xy).r + tex2D(Occlusion, uv + Offsets[1].zw).r;
    ao = ao * 0.25;
    return float4(ao, ao, ao, 1);
}
)";
// The picture looked up in the table by its red and green, blended by the table's alpha.
inline const char* const kTableShader = R"(// <version: ps_2_0>
sampler2D Scene : register(s0);
sampler2D Table : register(s1);
float4 Alpha : register(c0);
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    float3 c = tex2D(Scene, uv).rgb;
    return float4(tex2D(Table, c.rg).rgb, Alpha.w);
}
)";

inline void PutU32(std::string& f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// A 4 x 4 x 2 A8R8G8B8 volume texture file: red follows x, green y, blue stays low (a warm grade).
inline std::string WarmTableDds()
{
    std::string f(128, '\0');
    f.replace(0, 4, "DDS ");
    PutU32(f, 4, 124);
    PutU32(f, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x800000);   // caps, height, width, pixel format, depth
    PutU32(f, 12, 4);
    PutU32(f, 16, 4);
    PutU32(f, 24, 2);
    PutU32(f, 76, 32);
    PutU32(f, 80, 0x41);
    PutU32(f, 88, 32);
    PutU32(f, 92, 0x00FF0000);
    PutU32(f, 96, 0x0000FF00);
    PutU32(f, 100, 0x000000FF);
    PutU32(f, 104, 0xFF000000);
    PutU32(f, 108, 0x1000);
    PutU32(f, 112, 0x200000);   // volume
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const char bgra[4] = {char(40), char(40 + y * 50), char(80 + x * 58), char(255)};
                f.append(bgra, 4);
            }
    return f;
}

// A 4 x 4 32-bit TGA of one grey.
inline std::string GreyTga(uint8_t grey)
{
    std::string f(18, '\0');
    f[2] = 2;
    f[12] = 4;
    f[14] = 4;
    f[16] = 32;
    f[17] = 0x28;
    for (int i = 0; i < 16; ++i) {
        const char bgra[4] = {char(grey), char(grey), char(grey), char(255)};
        f.append(bgra, 4);
    }
    return f;
}

class PostLevelTest : public FixtureLevelTest {
protected:
    void SetUp() override
    {
        m_ShaderCache.Off();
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
        m_vs.Write("Editor.vsh", kEditorVertexShader);
        m_EditorVS = rs->CreateVertexShader("vs:Editor.vsh");
        ASSERT_NE(m_EditorVS, nullptr) << Joined();
        rs->SetEditorVertexShader(m_EditorVS);
    }
    void TearDown() override
    {
        RenderShaderHooks hooks = GetRenderShaderHooks();
        hooks.createBlurPostProcess = nullptr;
        SetRenderShaderHooks(hooks);
        r_showglow.SetBool(false);
        if (rs) {
            rs->SetVertexShader(nullptr);
            rs->SetEditorVertexShader(nullptr);
        }
        if (m_EditorVS)
            m_EditorVS->Release();
        FixtureLevelTest::TearDown();
        m_ShaderCache.Restore();
    }
    void PrepareLevel() override
    {
        UseLitEffect("litsh", "lit");
        if (HasFatalFailure())
            return;
        // The depth map's state of the material.
        m_LitFolder->Write("Depth.vsh", kDepthVertexShader);
        m_LitFolder->Write("Depth.psh", kDepthPixelShader);
        auto* depth = new Shader::RenderState();
        depth->AddNewPass();
        Shader::Pass* pass = depth->GetPass(0);
        pass->SetVertexShader("litsh:Depth.vsh", 0xFFFE0200u, nullptr);
        pass->SetPixelShader("litsh:Depth.psh", 0xFFFF0200u, nullptr);
        ASSERT_TRUE(pass->Compile());
        m_Effect->SetSpecialRenderState(0, depth);
        depth->Release();
    }
    // The shaders and the filter texture of ambient occlusion.
    void WriteOcclusionData()
    {
        m_ps.Write("AmbientOcclusion.psh", kOcclusionShader);
        m_ps.Write("AmbientOcclusionBlur.psh", kOcclusionBlurShader);
        m_vs.Write("AmbientOcclusion.vsh", kPassVertexShader3);
        const std::string tga = GreyTga(255);
        m_textures.WriteBytes("ssaofilter.tga", tga.data(), tga.size());
    }
    // The table filter's shader and the warm table behind "textures:warm.dds".
    void WriteTableData()
    {
        m_ps.Write("PostFilterTable.psh", kTableShader);
        const std::string dds = WarmTableDds();
        m_textures.WriteBytes("warm.dds", dds.data(), dds.size());
    }
    // A box of the level's material in the glow list.
    RenderBrush* GlowBrush(const Vector3& position, const Vector3& size, uint32_t color)
    {
        RenderBrush* b = Attach<RenderBrush>(position, size);
        RenderableBuffer* buffer = ShadedBox(color).Make(rs);
        m_Buffers.push_back(buffer);
        auto& model = m_Models.emplace_back();
        model.skins = {{&NewMaterial(m_Effect, RM_BLEND_ADDITIVEBLUR)}};
        model.AddMesh(0, buffer, {0});
        b->slot.model = &model;
        return b;
    }
    void OutsideCamera() { PerspectiveCamera({-1, 11, -19}, {0, 1, 2}); }

    RenderTest::ShaderFolder m_ps{"ps"}, m_vs{"vs"}, m_textures{"textures"};
    RenderTest::ShaderCacheSwitches m_ShaderCache;
    VertexShader* m_EditorVS = nullptr;
};

} // namespace Zint::RenderLevel
