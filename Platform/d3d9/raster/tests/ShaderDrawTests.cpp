// Draws through interpreted shaders: vertex outputs reach the pixels by register or by usage, pixel
// shaders sample through the device's sampler states with levels of detail from the quad, texkill,
// vPos and vFace, the mix with the fixed-function side, refused code, and a golden scene that is the
// same for every thread count; the project's HLSL shaders compiled and drawn.
#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/d3d9/testing/GoldenImage.h"
#include "Platform/d3d9/testing/TestDevice.h"
#include "Platform/d3d9/toolchain/ShaderToolchain.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>

namespace Zint::D3D9::Testing {
namespace {

constexpr UINT kSide = 64;

struct Vertex {
    float x, y, z;
    D3DCOLOR color;
    float u, v;
};

class ShaderDrawTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_EQ(m_device->CreateRenderTarget(kSide, kSide, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &m_rt,
                                               nullptr),
                  D3D_OK);
        ASSERT_EQ(m_device->CreateDepthStencilSurface(kSide, kSide, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, FALSE, &m_ds,
                                                      nullptr),
                  D3D_OK);
        m_device->SetRenderTarget(0, m_rt);
        m_device->SetDepthStencilSurface(m_ds);
        D3DVIEWPORT9 vp{0, 0, kSide, kSide, 0, 1};
        m_device->SetViewport(&vp);
        const D3DVERTEXELEMENT9 decl[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END};
        ASSERT_EQ(m_device->CreateVertexDeclaration(decl, &m_decl), D3D_OK);
        m_device->SetVertexDeclaration(m_decl);
        m_soft->SetDrawBackend(&m_raster);
        m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Clear(0xFF000000);
    }
    void TearDown() override
    {
        m_device->SetRenderTarget(0, nullptr);
        m_device->SetDepthStencilSurface(nullptr);
        m_device->SetVertexDeclaration(nullptr);
        m_device->SetVertexShader(nullptr);
        m_device->SetPixelShader(nullptr);
        for (int i = 0; i < 4; ++i)
            m_device->SetTexture(i, nullptr);
        for (IUnknown* o : m_owned)
            o->Release();
        for (IUnknown* o : std::initializer_list<IUnknown*>{m_rt, m_ds, m_decl})
            if (o)
                o->Release();
        m_soft->SetDrawBackend(nullptr);
        DeviceTest::TearDown();
    }

    std::vector<DWORD> Code(const std::string& text)
    {
        std::vector<DWORD> code;
        ShaderDiagnostics diag;
        EXPECT_TRUE(AssembleShaderText(text, code, diag)) << text << diag.text;
        return code;
    }
    IDirect3DVertexShader9* Vs(const std::string& text)
    {
        IDirect3DVertexShader9* s = nullptr;
        std::vector<DWORD> code = Code(text);
        EXPECT_EQ(m_device->CreateVertexShader(code.data(), &s), D3D_OK) << text;
        if (s)
            m_owned.push_back(s);
        m_device->SetVertexShader(s);
        return s;
    }
    IDirect3DPixelShader9* Ps(const std::string& text)
    {
        IDirect3DPixelShader9* s = nullptr;
        std::vector<DWORD> code = Code(text);
        EXPECT_EQ(m_device->CreatePixelShader(code.data(), &s), D3D_OK) << text;
        if (s)
            m_owned.push_back(s);
        m_device->SetPixelShader(s);
        return s;
    }
    IDirect3DTexture9* Texture(UINT w, UINT h, const std::vector<uint32_t>& argb, UINT levels = 1)
    {
        IDirect3DTexture9* t = MakeArgbTexture(m_device, w, h, argb, levels);
        m_owned.push_back(t);
        return t;
    }
    void Clear(D3DCOLOR c) { ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c, 1, 0), D3D_OK); }
    void Draw(D3DPRIMITIVETYPE type, UINT count, const Vertex* v)
    {
        m_device->BeginScene();
        EXPECT_EQ(m_device->DrawPrimitiveUP(type, count, v, sizeof(Vertex)), D3D_OK);
        m_device->EndScene();
    }
    // The whole target in clip space, clockwise on screen, texture coordinates 0..1.
    void Quad(D3DCOLOR c = 0xFFFFFFFF, float z = 0.5f)
    {
        const Vertex v[6] = {{-1, 1, z, c, 0, 0}, {1, 1, z, c, 1, 0},  {1, -1, z, c, 1, 1},
                             {-1, 1, z, c, 0, 0}, {1, -1, z, c, 1, 1}, {-1, -1, z, c, 0, 1}};
        Draw(D3DPT_TRIANGLELIST, 2, v);
    }
    uint32_t Pixel(UINT x, UINT y)
    {
        SurfaceView v = SurfaceContents(m_rt);
        uint32_t p;
        std::memcpy(&p, v.bits + size_t(y) * v.pitch + x * 4, 4);
        return p;
    }
    void VsConstant(UINT reg, float x, float y, float z, float w)
    {
        const float f[4] = {x, y, z, w};
        m_device->SetVertexShaderConstantF(reg, f, 1);
    }
    void PsConstant(UINT reg, float x, float y, float z, float w)
    {
        const float f[4] = {x, y, z, w};
        m_device->SetPixelShaderConstantF(reg, f, 1);
    }
    void IdentityRows()
    {
        for (UINT i = 0; i < 4; ++i)
            VsConstant(i, i == 0, i == 1, i == 2, i == 3);
    }

    Rasterizer m_raster;
    IDirect3DSurface9* m_rt = nullptr;
    IDirect3DSurface9* m_ds = nullptr;
    IDirect3DVertexDeclaration9* m_decl = nullptr;
    std::vector<IUnknown*> m_owned;
};

const char* kPassVs = "vs_2_0\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\n"
                      "m4x4 oPos, v0, c0\nmov oD0, v1\nmul oT0, v2, c4\n";

TEST_F(ShaderDrawTest, TexturedQuadRunsBothShaders)
{
    Vs(kPassVs);
    IdentityRows();
    VsConstant(4, 1, 1, 1, 1);
    Ps("ps_2_0\ndcl v0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0\nmov oC0, r0\n");
    m_device->SetTexture(0, Texture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
    struct {
        D3DCOLOR color;
        UINT x, y;
        uint32_t expected;
    } cases[] = {
        {0xFFFFFFFF, 10, 10, 0xFFFF0000}, {0xFFFFFFFF, 50, 10, 0xFF00FF00}, {0xFFFFFFFF, 10, 50, 0xFF0000FF},
        {0xFFFFFFFF, 50, 50, 0xFFFFFFFF}, {0xFF808080, 50, 50, 0xFF808080}, {0x80FF0000, 10, 10, 0x80FF0000},
        {0x80FF0000, 50, 10, 0x80000000},
    };
    for (const auto& c : cases) {
        Clear(0xFF000000);
        Quad(c.color);
        EXPECT_EQ(Pixel(c.x, c.y), c.expected) << std::hex << c.color << " at " << std::dec << c.x << "," << c.y;
    }
}

TEST_F(ShaderDrawTest, AssembledPixelShaderOverFixedFunctionVertices)
{
    // The editor's selection shader: the colour of c0, over vertices of the fixed-function transform.
    Ps("ps_1_1\nmov r0, c0\n");
    PsConstant(0, 0.25f, 0.5f, 1, 1);
    Quad();
    EXPECT_EQ(Pixel(32, 32), 0xFF4080FFu);
    // A constant the code defines wins over the device's.
    Ps("ps_2_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n");
    Quad();
    EXPECT_EQ(Pixel(32, 32), 0xFFFF0000u);
}

TEST_F(ShaderDrawTest, VertexShaderWithoutPixelShaderFeedsTheTextureStages)
{
    Vs("vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, c4\n");
    VsConstant(4, 0, 1, 0.5f, 1);
    Quad();
    EXPECT_EQ(Pixel(32, 32), 0xFF00FF80u);
}

TEST_F(ShaderDrawTest, TexkillDiscardsPixelsAndTheirDepth)
{
    Vs(kPassVs);
    IdentityRows();
    VsConstant(4, 1, 1, 1, 1);
    m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
    // Coordinates 0..1 less one half: the left half has a negative u.
    Ps("ps_2_0\ndef c0, 0.5, 0, 0, 0\ndef c1, 1, 1, 1, 1\ndcl t0.xy\nsub r0, t0, c0\ntexkill r0\nmov oC0, c1\n");
    Quad(0xFFFFFFFF, 0.5f);
    EXPECT_EQ(Pixel(10, 32), 0xFF000000u);
    EXPECT_EQ(Pixel(50, 32), 0xFFFFFFFFu);
    // The killed half kept its depth: a farther quad still shows there.
    Ps("ps_2_0\ndef c0, 0, 0, 1, 1\nmov oC0, c0\n");
    Quad(0xFFFFFFFF, 0.75f);
    EXPECT_EQ(Pixel(10, 32), 0xFF0000FFu);
    EXPECT_EQ(Pixel(50, 32), 0xFFFFFFFFu);
}

TEST_F(ShaderDrawTest, DifferencesAndLevelsOfDetailComeFromTheQuad)
{
    const char* vs3 = "vs_3_0\ndcl_position v0\ndcl_texcoord v1\ndcl_position o0\ndcl_texcoord o1\n"
                      "mov o0, v0\nmul o1, v1, c4\n";
    Vs(vs3);
    VsConstant(4, 1, 1, 1, 1);
    // u and v run 0..1 over 64 pixels: one 64th a pixel, times 16 is a quarter.
    Ps("ps_3_0\ndef c0, 16, 16, 0, 1\ndcl_texcoord v0.xy\ndsx r0, v0\ndsy r1, v0\nmov r2, c0\n"
       "mul r2.x, r0.x, c0.x\nmul r2.y, r1.y, c0.y\nmov oC0, r2\n");
    Quad();
    for (UINT y : {0u, 13u, 63u})
        for (UINT x : {0u, 31u, 63u})
            EXPECT_EQ(Pixel(x, y), 0xFF404000u) << x << "," << y;

    // An 8 x 8 texture of four levels, red, green, blue and white, point filtered with point mips.
    std::vector<uint32_t> texels;
    const uint32_t colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (int l = 0; l < 4; ++l)
        texels.insert(texels.end(), size_t(64) >> (2 * l), colors[l]);
    m_device->SetTexture(0, Texture(8, 8, texels, 4));
    m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    Ps("ps_3_0\ndcl_texcoord v0.xy\ndcl_2d s0\ntexld oC0, v0, s0\n");
    struct {
        float scale; // texture repeats over the quad
        uint32_t expected;
    } cases[] = {{1, 0xFFFF0000}, {8, 0xFFFF0000}, {16, 0xFF00FF00}, {32, 0xFF0000FF}, {64, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        VsConstant(4, c.scale, c.scale, 1, 1);
        Clear(0xFF000000);
        Quad();
        EXPECT_EQ(Pixel(20, 20), c.expected) << "scale " << c.scale;
    }
    // texldl picks the level itself; texldb adds its bias.
    VsConstant(4, 1, 1, 1, 1);
    Ps("ps_3_0\ndef c0, 0, 0, 0, 2\ndcl_texcoord v0.xy\ndcl_2d s0\nmov r0, v0\nmov r0.w, c0.w\ntexldl oC0, r0, s0\n");
    Quad();
    EXPECT_EQ(Pixel(20, 20), 0xFF0000FFu);
    VsConstant(4, 16, 16, 1, 1);
    Ps("ps_3_0\ndef c0, 0, 0, 0, 1\ndcl_texcoord v0.xy\ndcl_2d s0\nmov r0, v0\nmov r0.w, c0.w\ntexldb oC0, r0, s0\n");
    Quad();
    EXPECT_EQ(Pixel(20, 20), 0xFF0000FFu);
}

TEST_F(ShaderDrawTest, ShaderModel3OutputsMeetInputsByUsage)
{
    Vs("vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_normal o2\ndcl_texcoord3 o1\n"
       "mov o0, v0\nmov o1, c4\nmov o2, c5\n");
    VsConstant(4, 0.25f, 0, 0, 0.5f);
    VsConstant(5, 0, 0.5f, 0, 0.5f);
    Ps("ps_3_0\ndcl_normal v1\ndcl_texcoord3 v0\nadd oC0, v0, v1\n");
    Quad();
    EXPECT_EQ(Pixel(32, 32), 0xFF408000u);
}

TEST_F(ShaderDrawTest, PositionAndFaceRegisters)
{
    Ps("ps_3_0\ndef c0, 0.003921569, 0, 0, 1\ndef c1, 0, 1, 0, 0\ndcl vPos.xy\ndcl vFace\n"
       "mul r0, vPos.x, c0.x\ncmp r0.y, vFace, c1.y, c1.x\nmov r0.w, c0.w\nmov oC0, r0\n");
    Quad();
    EXPECT_EQ(Pixel(10, 5), 0xFF0AFF0Au);
    // The same quad wound the other way shows its back.
    const Vertex back[3] = {{-1, 1, 0.5f, 0, 0, 0}, {-1, -1, 0.5f, 0, 0, 1}, {1, -1, 0.5f, 0, 1, 1}};
    Clear(0xFF000000);
    Draw(D3DPT_TRIANGLELIST, 1, back);
    EXPECT_EQ(Pixel(3, 60), 0xFF030003u);
}

TEST_F(ShaderDrawTest, LinesAndPointsRunThePixelShader)
{
    Ps("ps_2_0\ndef c0, 0, 1, 0, 1\nmov oC0, c0\n");
    const Vertex line[2] = {{-1, 0.03125f, 0.5f, 0, 0, 0}, {1, 0.03125f, 0.5f, 0, 1, 0}};
    Draw(D3DPT_LINELIST, 1, line);
    int green = 0;
    for (UINT x = 0; x < kSide; ++x)
        green += Pixel(x, 31) == 0xFF00FF00u;
    EXPECT_GE(green, 60);
}

TEST_F(ShaderDrawTest, DeviceRefusesCodeTheInterpreterCannotRun)
{
    IDirect3DPixelShader9* ps = nullptr;
    const DWORD bad[] = {0xFFFF0200u, 0x02000001u, 0x800F0028u, 0xA0E40000u, 0x0000FFFFu}; // r40
    EXPECT_EQ(m_device->CreatePixelShader(bad, &ps), D3DERR_INVALIDCALL);
    EXPECT_EQ(ps, nullptr);
    const DWORD loopOpen[] = {0xFFFE0300u, 0x0200001Bu, 0xF0E40800u, 0xF0E40000u, 0x0000FFFFu}; // no endloop
    IDirect3DVertexShader9* vs = nullptr;
    EXPECT_EQ(m_device->CreateVertexShader(loopOpen, &vs), D3DERR_INVALIDCALL);
    // Code without instructions is taken: it runs and writes nothing.
    const DWORD empty[] = {0xFFFF0200u, 0x0000FFFFu};
    ASSERT_EQ(m_device->CreatePixelShader(empty, &ps), D3D_OK);
    UINT size = 0;
    ps->GetFunction(nullptr, &size);
    EXPECT_EQ(size, sizeof(empty));
    ps->Release();
}

// Vertices set up in chunks go through the shader four to a run: each gets what a run of its own gives,
// with relative constants, a predicate, a branch taken by some lanes only and a signed zero through
// mov_sat and rcp; for a list, a strip and a fan.
TEST_F(ShaderDrawTest, VerticesFourToARunMatchOneAtATime)
{
    Vs("vs_2_x\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\n"
       "def c9, 2, 0.5, 0, 1\ndef c20, 0.1, 0.2, 0.3, 0\ndef c21, -0.2, 0.1, 0, 0\ndef c22, 0.05, -0.3, 0.1, 0\n"
       "mul r0.x, v1.z, c9.x\nmova a0.x, r0.x\nadd r1, v0, c[a0.x + 20]\nmov r1.w, c9.w\nm4x4 oPos, r1, c0\n"
       "mul r3.x, v0.x, c9.z\nmov_sat r3.x, r3.x\nrcp r3.y, r3.x\nslt r3.z, r3.y, c9.z\n"
       "setp_gt p0.x, v0.y, c9.z\nmov r4, c9.z\n(p0.x) mov r4, c9.y\n"
       "if_gt v0.x, c9.z\nadd r4.y, r4.y, c9.y\nendif\nmov r4.z, r3.z\nmov r4.w, c9.w\nmov oD0, r4\nmov oT0, v2\n");
    IdentityRows();
    Ps("ps_2_0\ndcl v0\ndcl t0.xy\nmov r0, v0\nadd r0.x, r0.x, t0.x\nmov oC0, r0\n");
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(-1.3f, 1.3f), depth(-0.1f, 1.1f), unit(0, 1);
    std::vector<Vertex> v;
    for (int i = 0; i < 3 * 200; ++i)
        v.push_back({pos(rng), pos(rng), depth(rng), uint32_t(rng()), unit(rng), unit(rng)});
    auto frame = [&](bool chunked) {
        m_raster.SetThreads(4);
        m_raster.SetChunkedSetup(chunked);
        const uint64_t before = m_raster.TrianglesDrawn();
        Clear(0xFF000000);
        Draw(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v.data());
        Draw(D3DPT_TRIANGLESTRIP, UINT(v.size() - 2), v.data());
        Draw(D3DPT_TRIANGLEFAN, UINT(v.size() - 2), v.data());
        SurfaceView s = SurfaceContents(m_rt);
        std::vector<uint8_t> bytes(s.bits, s.bits + size_t(s.pitch) * s.height);
        bytes.push_back(uint8_t(m_raster.TrianglesDrawn() - before));
        return bytes;
    };
    const std::vector<uint8_t> one = frame(false), four = frame(true);
    EXPECT_TRUE(one == four);
    m_raster.SetChunkedSetup(true);
}

// Straight-line pixel code runs as a flat program unless the fast paths are off; every case gives the
// interpreter's bytes: each arithmetic operation with swizzles, modifiers, masks and saturation, texld
// plain, projected and biased over wrapped, clamped and mipmapped textures, texkill, and constants the
// device never set.
TEST_F(ShaderDrawTest, FlatProgramsMatchTheInterpreter)
{
    const char* kHead = "ps_2_0\ndef c3, 0.5, -0.25, 2, 0.75\ndef c4, 0.1, 0.2, 0.3, 0.4\ndef c5, 1048576, 1048576, 1048576, 1048576\n"
                        "dcl v0\ndcl t0\ndcl_2d s0\ndcl_2d s1\n";
    // Most cases end in frc(x * 2^20): a difference in the last bit of a value near 1 changes a byte.
    const struct {
        const char* name;
        const char* body;
    } cases[] = {
        {"lit", "texld r0, t0, s0\nnrm r1, v0\ndp3_sat r2, r1, c0\nmad r2, r2, c1, c2\nmul r0.rgb, r0, r2\nmov oC0, r0\n"},
        {"lit, every bit", "texld r0, t0, s0\nnrm r1, v0\ndp3_sat r2, r1, c0\nmad r2, r2, c1, c2\nmul r0.rgb, r0, r2\n"
                           "mul r0, r0, c5\nfrc oC0, r0\n"},
        {"arithmetic", "add r0, v0, -t0.yxwz\nmin r1, r0, c3\nmax r2, r0, -c3.yxwz\nslt r3, r0, c3\nsge r4, r1, r2\n"
                       "abs r5, r0\nfrc r6, t0\nlrp r7, v0.x, r1, r2\ncmp r8, r0, r1, r2\nmad r9, r5, c4, r6\n"
                       "mad r9, r7, c4.wzyx, r9\nmad r9, r8, c4.x, r9\nmad_sat r9, r3, c4.y, r9\nmad r9, r4, c4.z, r9\n"
                       "sub r9, r9, -r0\nmul r9, r9, c5\nfrc oC0, r9\n"},
        {"scalar", "rcp r0.x, v0.x\nrsq r0.y, -t0.y\ndp4 r0.z, v0, c3\ndp2add r0.w, t0, c3, c3.w\nmul r0, r0, c5\n"
                   "frc r0, r0\nrcp r1, c9.x\nmin r1, r1, c3.x\nmad_sat oC0, r0, r1.x, c4\n"},
        {"textures", "texld r0, t0, s0\ntexldp r1, t0, s1\ntexldb r2, t0, s1\ntexld r3, -t0.yxzw, s1\n"
                     "add r0, r0, r1\nmad r0, r2, c4, r0\nmad r0, r3, c3.x, r0\nmul r0, r0, c5\nfrc oC0, r0\n"},
        {"kill", "add r0, t0.xyxy, c3.z\ntexkill r0\ntexld r1, t0, s0\nmov oC0.xz, r1\nmov oC0.yw, v0\n"},
        {"unset", "add r0, v0, c31\nmad oC0, t0, c30, r0\n"},
    };
    Vs(kPassVs);
    IdentityRows();
    VsConstant(4, 1.5f, -1.25f, 1, 1);
    PsConstant(0, 0.3f, -0.4f, -0.866f, 0);
    PsConstant(1, 0.9f, 0.85f, 0.8f, 1);
    PsConstant(2, 0.15f, 0.15f, 0.2f, 0);
    std::vector<uint32_t> texels(16 * 16 + 8 * 8 + 4 * 4);   // three levels for the second texture
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint32_t(i * 2654435761u);
    m_device->SetTexture(0, Texture(16, 16, texels));
    m_device->SetTexture(1, Texture(16, 16, texels, 3));
    for (DWORD s : {0u, 1u}) {
        m_device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        m_device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    m_device->SetSamplerState(1, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    m_device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-1.2f, 1.2f), depth(0, 1), uv(-2, 3);
    std::vector<Vertex> v;
    for (int i = 0; i < 3 * 60; ++i)
        v.push_back({pos(rng), pos(rng), depth(rng), uint32_t(rng()), uv(rng), uv(rng)});
    for (const auto& c : cases) {
        Ps(std::string(kHead) + c.body);
        auto frame = [&](bool fast) {
            m_raster.SetFastPaths(fast);
            Clear(0xFF000000);
            const uint64_t before = m_raster.PixelsWritten();
            Draw(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v.data());
            SurfaceView s = SurfaceContents(m_rt);
            std::vector<uint8_t> bytes(s.bits, s.bits + size_t(s.pitch) * s.height);
            const uint64_t written = m_raster.PixelsWritten() - before;
            EXPECT_GT(written, uint64_t(kSide * kSide / 4)) << c.name;
            bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&written),
                         reinterpret_cast<const uint8_t*>(&written) + sizeof(written));
            return bytes;
        };
        const std::vector<uint8_t> interpreted = frame(false), flat = frame(true);
        EXPECT_TRUE(flat == interpreted) << c.name;
    }
    m_raster.SetFastPaths(true);
}

// A lit, textured fan skinned by a vs_1_1 palette, with a ps_1_4 and a ps_2_0 surface.
class ShaderScene : public ShaderDrawTest {
public:
    void Scene()
    {
        // Skinning: the bone index in the colour's blue channel picks three rows at c[10 + 3i].
        Vs("vs_1_1\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\n"
           "def c8, 765.01, 0, 0, 0\ndef c9, 0.5, 0.5, 1, 1\n"
           "mul r0.x, v1.z, c8.x\nmov a0.x, r0.x\n"
           "m4x3 r1.xyz, v0, c[a0.x + 10]\nmov r1.w, v0.w\nm4x4 oPos, r1, c0\n"
           "dp3 r2, r1, c4\nmax r2, r2, c5\nmad oD0, r2, c9, c9.x\nmov oT0, v2\n");
        IdentityRows();
        VsConstant(4, 0.3f, 0.5f, 0.8f, 0); // light direction
        VsConstant(5, 0, 0, 0, 0);
        // Bone 0 leaves the vertex, bone 1 turns it a quarter round and shifts it.
        VsConstant(10, 1, 0, 0, 0), VsConstant(11, 0, 1, 0, 0), VsConstant(12, 0, 0, 1, 0);
        VsConstant(13, 0, -0.8f, 0, 0.1f), VsConstant(14, 0.8f, 0, 0, -0.1f), VsConstant(15, 0, 0, 1, 0);
        std::vector<uint32_t> checker(64);
        for (int i = 0; i < 64; ++i)
            checker[size_t(i)] = ((i & 1) ^ ((i >> 3) & 1)) ? 0xFFE0C040u : 0xFF2050A0u;
        m_device->SetTexture(0, Texture(8, 8, checker));
        m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        Ps("ps_1_4\ndef c0, 0.2, 0.1, 0.3, 1\ntexld r0, t0\nmul r0.rgb, r0, v0\n+mov r0.a, c0.a\nadd_sat r0.rgb, r0, c0\n");
        std::vector<Vertex> fan;
        const int n = 48;
        fan.push_back({0, 0, 0.5f, 0xFF000000, 0.5f, 0.5f});
        for (int i = 0; i <= n; ++i) {
            float a = float(i) * 6.2831853f / float(n);
            fan.push_back({0.6f * std::cos(a), 0.6f * std::sin(a), 0.5f, 0xFF000000, 0.5f + 0.5f * std::cos(a),
                           0.5f + 0.5f * std::sin(a)});
        }
        m_device->BeginScene();
        m_device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, n, fan.data(), sizeof(Vertex));
        // The same fan on bone 1 (blue 1/255), a ps_2_0 surface with a falloff from the centre.
        for (Vertex& v : fan)
            v.color = 0xFF000001, v.x = v.x * 0.5f, v.y = v.y * 0.5f;
        Ps("ps_2_0\ndef c0, 0.5, 0.5, 0, 0\ndef c1, 1, 0.4, 0.2, 1\ndcl v0\ndcl t0.xy\ndcl_2d s0\n"
           "texld r0, t0, s0\nsub r1, t0, c0\ndp2add r1, r1, r1, c0.z\nrsq r1, r1.x\nrcp r1, r1.x\n"
           "add r1, c0.x, -r1\nmul r0, r0, r1.x\nmad r0, r0, c1, v0\nmov r0.a, c1.a\nmov oC0, r0\n");
        m_device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, n, fan.data(), sizeof(Vertex));
        m_device->EndScene();
    }
    std::vector<uint32_t> Frame() { return OpaquePixels(SurfaceContents(m_rt)); }
};

TEST_F(ShaderScene, GoldenShaderScene)
{
    m_raster.SetThreads(1);
    Scene();
    ExpectGolden("Platform/d3d9/raster/tests/golden/raster_shaders.png", Frame(), kSide, kSide);
}

TEST_F(ShaderScene, SameForEveryThreadCountAndTileSize)
{
    m_raster.SetThreads(1);
    Scene();
    const std::vector<uint32_t> one = Frame();
    for (unsigned threads : {2u, 4u})
        for (unsigned tile : {8u, 16u}) {
            m_raster.SetThreads(threads);
            m_raster.SetTileSize(tile);
            Clear(0xFF000000);
            Scene();
            EXPECT_EQ(Frame(), one) << threads << " threads, tiles of " << tile;
        }
}

// Many small shaded draws, as a view of many objects makes them: each its own constants, some over one
// another with blending, a texture rewritten and a pixel shader let go between them. The rasteriser keeps
// such draws and fills them together on the threads; the bytes are those of one thread drawing each at once.
TEST_F(ShaderDrawTest, SmallDrawsFilledTogetherMatchOneThread)
{
    std::vector<uint32_t> texels(64);
    for (int i = 0; i < 64; ++i)
        texels[size_t(i)] = 0xFF000000u | uint32_t(i * 0x030507);
    IDirect3DTexture9* tex = Texture(8, 8, texels);
    auto frame = [&](unsigned threads) {
        m_raster.SetThreads(threads);
        Clear(0xFF000000);
        m_device->SetTexture(0, tex);
        IDirect3DPixelShader9* tinted = nullptr;
        std::vector<DWORD> code = Code("ps_2_0\ndcl v0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\n"
                                       "mad r0, r0, c0, v0\nmov oC0, r0\n");
        EXPECT_EQ(m_device->CreatePixelShader(code.data(), &tinted), D3D_OK);
        m_device->SetPixelShader(tinted);
        m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        for (int i = 0; i < 40; ++i) {
            const float x = -0.9f + 0.04f * float(i), y = 0.8f - 0.035f * float(i), z = 0.9f - 0.02f * float(i);
            const D3DCOLOR c = 0x80000000u | uint32_t(i * 0x0B0D11);
            const Vertex quad[6] = {{x, y, z, c, 0, 0},        {x + 0.5f, y, z, c, 1, 0},
                                    {x + 0.5f, y - 0.5f, z, c, 1, 1}, {x, y, z, c, 0, 0},
                                    {x + 0.5f, y - 0.5f, z, c, 1, 1}, {x, y - 0.5f, z, c, 0, 1}};
            PsConstant(0, 0.02f * float(i), 1 - 0.02f * float(i), 0.5f, 0.6f);
            if (i == 20) {
                // The texture changes under the draws before: they keep what they sampled.
                D3DLOCKED_RECT r;
                EXPECT_EQ(tex->LockRect(0, &r, nullptr, 0), D3D_OK);
                std::memset(r.pBits, 0x7F, size_t(r.Pitch) * 8);
                tex->UnlockRect(0);
            }
            Draw(D3DPT_TRIANGLELIST, 2, quad);
        }
        // The shader goes while draws that run it may still wait to be filled.
        m_device->SetPixelShader(nullptr);
        tinted->Release();
        m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        m_device->SetTexture(0, nullptr);
        D3DLOCKED_RECT r; // the texture as it was, for the next frame
        EXPECT_EQ(tex->LockRect(0, &r, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < 8; ++y)
            std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, texels.data() + y * 8, 32);
        tex->UnlockRect(0);
        SurfaceView v = SurfaceContents(m_rt);
        return std::vector<uint8_t>(v.bits, v.bits + size_t(v.pitch) * v.height);
    };
    const std::vector<uint8_t> one = frame(1);
    size_t drawn = 0;
    for (size_t i = 0; i + 4 <= one.size(); i += 4)
        drawn += one[i] || one[i + 1] || one[i + 2];
    EXPECT_GT(drawn, size_t(kSide * kSide / 4));
    for (unsigned threads : {2u, 5u})
        EXPECT_TRUE(frame(threads) == one) << threads << " threads";
}

// A mesh drawn once cut by a user clip plane and again whole with LESSEQUAL (a light's additive pass
// over a cascade's receivers): the second pass meets the depth the first wrote at every pixel, for
// triangles the plane cuts in any place and at any horizontal scale.
TEST_F(ShaderDrawTest, PiecesOfAClippedTriangleKeepTheWholeTrianglesDepth)
{
    Vs("vs_2_0\ndcl_position v0\ndcl_texcoord v2\nm4x4 oPos, v0, c0\nmov oT0, v2\n");
    m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    // A perspective projection, near 0.1 and far 10, wider or narrower by the scale of x.
    auto Project = [&](float xScale) {
        VsConstant(0, xScale, 0, 0, 0);
        VsConstant(1, 0, 1, 0, 0);
        VsConstant(2, 0, 0, 1.0101f, -0.10101f);
        VsConstant(3, 0, 0, 1, 0);
    };
    auto V = [](float x, float y, float z) { return Vertex{x, y, z, 0xFFFFFFFF, z / 10.0f, (x + 6) / 12.0f}; };
    const Vertex ground[6] = {V(-6, -1, 1.5f), V(-5, -1, 9), V(6, -1, 1.7f), V(6, -1, 1.7f), V(-5, -1, 9), V(7, -1, 8)};
    int checked = 0;
    for (float xScale : {0.7f, 1.0f, 1.37f, 2.9f})
        for (float cut : {0.95f, 0.98f, 0.99f, 0.995f}) {   // clip-space depth of the plane: z <= cut w
            Project(xScale);
            const float plane[4] = {0, 0, -1, cut};
            m_device->SetClipPlane(0, plane);
            Clear(0xFF000000);
            m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
            m_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
            Ps("ps_2_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n");
            Draw(D3DPT_TRIANGLELIST, 2, ground);
            m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
            m_device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
            Ps("ps_2_0\ndef c0, 0, 1, 0, 1\nmov oC0, c0\n");
            Draw(D3DPT_TRIANGLELIST, 2, ground);
            int first = 0, missed = 0;
            for (UINT y = 0; y < kSide; ++y)
                for (UINT x = 0; x < kSide; ++x) {
                    const uint32_t p = Pixel(x, y);
                    first += p != 0xFF000000u;
                    missed += p == 0xFFFF0000u;
                }
            EXPECT_GT(first, 100) << xScale << " " << cut;
            EXPECT_EQ(missed, 0) << "scale " << xScale << ", plane at " << cut;
            ++checked;
        }
    EXPECT_EQ(checked, 16);
    m_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
}

} // namespace
} // namespace Zint::D3D9::Testing

namespace Zint::D3D9::Testing {
namespace {

// The sample game's HLSL pair and the editor's default vertex shader, compiled from their files and
// run by the interpreter: a turned, textured quad tinted by the material colour and Color0 on the
// left, the editor's shader with the vertex colours on the right.
class ProjectShaderTest : public ShaderDrawTest {
protected:
    std::vector<DWORD> CompileFile(const char* path, const char* entry, const char* profile)
    {
        std::FILE* f = std::fopen((std::string(ZINT_SOURCE_DIR) + "/" + path).c_str(), "rb");
        EXPECT_TRUE(f) << path;
        std::string text;
        if (f) {
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
                text.append(buf, n);
            std::fclose(f);
        }
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        ID3DXConstantTable* table = nullptr;
        HRESULT hr = D3DXCompileShader(text.data(), UINT(text.size()), nullptr, nullptr, entry, profile, 0, &code,
                                       &errors, &table);
        EXPECT_EQ(hr, D3D_OK) << path << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        std::vector<DWORD> out;
        if (code) {
            out.assign(static_cast<const DWORD*>(code->GetBufferPointer()),
                       static_cast<const DWORD*>(code->GetBufferPointer()) + code->GetBufferSize() / 4);
            code->Release();
        }
        if (errors)
            errors->Release();
        if (table) {
            m_tables[path] = table;
            m_tableList.push_back(table);
        }
        return out;
    }
    UINT Register(const char* path, const char* name)
    {
        D3DXCONSTANT_DESC d{};
        UINT one = 1;
        ID3DXConstantTable* t = m_tables[path];
        EXPECT_TRUE(t && SUCCEEDED(t->GetConstantDesc(t->GetConstantByName(nullptr, name), &d, &one))) << name;
        return d.RegisterIndex;
    }
    void TearDown() override
    {
        for (ID3DXConstantTable* t : m_tableList)
            t->Release();
        ShaderDrawTest::TearDown();
    }
    // A quarter turn less a little about z, half size, moved to x: rows of the transposed matrix.
    void Transform(UINT reg, float dx)
    {
        const float c = std::cos(0.4f) * 0.45f, s = std::sin(0.4f) * 0.45f;
        const float m[16] = {c, -s, 0, dx, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_device->SetVertexShaderConstantF(reg, m, 4);
    }
    void Run()
    {
        const char* vsPath = "samples/game/Shaders/Default.vsh";
        const char* psPath = "samples/game/Shaders/Default.psh";
        const char* editorPath = "editor/EditorModels/DefaultEditor.vsh";
        std::vector<DWORD> vs = CompileFile(vsPath, "VS", "vs_2_0");
        std::vector<DWORD> ps = CompileFile(psPath, "PS", "ps_2_0");
        std::vector<DWORD> editor = CompileFile(editorPath, "VS", "vs_1_1");
        ASSERT_FALSE(vs.empty() || ps.empty() || editor.empty());
        IDirect3DVertexShader9* v = nullptr;
        IDirect3DVertexShader9* e = nullptr;
        IDirect3DPixelShader9* p = nullptr;
        ASSERT_EQ(m_device->CreateVertexShader(vs.data(), &v), D3D_OK);
        ASSERT_EQ(m_device->CreateVertexShader(editor.data(), &e), D3D_OK);
        ASSERT_EQ(m_device->CreatePixelShader(ps.data(), &p), D3D_OK);
        m_owned.insert(m_owned.end(), {v, e, p});
        std::vector<uint32_t> checker(64);
        for (int i = 0; i < 64; ++i)
            checker[size_t(i)] = ((i & 1) ^ ((i >> 3) & 1)) ? 0xFFF0D080u : 0xFF3060C0u;
        m_device->SetTexture(DWORD(Register(psPath, "DiffuseMap")), Texture(8, 8, checker));
        PsConstant(Register(psPath, "Color0"), 1, 0.9f, 0.8f, 1);
        m_device->SetPixelShader(p);
        const Vertex quad[6] = {{-1, 1, 0.5f, 0xFFFF4040, 0, 0}, {1, 1, 0.5f, 0xFF40FF40, 1, 0},
                                {1, -1, 0.5f, 0xFF4040FF, 1, 1}, {-1, 1, 0.5f, 0xFFFF4040, 0, 0},
                                {1, -1, 0.5f, 0xFF4040FF, 1, 1}, {-1, -1, 0.5f, 0xFFFFFFFF, 0, 1}};
        m_device->SetVertexShader(v);
        Transform(Register(vsPath, "TWorldViewProjection"), -0.5f);
        VsConstant(Register(vsPath, "TDiffuseColor"), 1, 0.6f, 0.3f, 1);
        Draw(D3DPT_TRIANGLELIST, 2, quad);
        m_device->SetVertexShader(e);
        Transform(Register(editorPath, "TWorldViewProjection"), 0.5f);
        Draw(D3DPT_TRIANGLELIST, 2, quad);
    }
    std::map<std::string, ID3DXConstantTable*> m_tables;
    std::vector<ID3DXConstantTable*> m_tableList;
};

TEST_F(ProjectShaderTest, SampleAndEditorShadersDrawThroughTheInterpreter)
{
    m_raster.SetThreads(1);
    Run();
    // the editor's shader passes the vertex colour: the right quad's centre mixes all four corners
    const uint32_t right = Pixel(48, 32), left = Pixel(16, 32);
    EXPECT_NE(right, 0xFF000000u);
    EXPECT_NE(left, 0xFF000000u);
    EXPECT_EQ(Pixel(32, 2), 0xFF000000u) << "the quads are turned and scaled by their matrices";
    ExpectGolden("Platform/d3d9/raster/tests/golden/raster_project_shaders.png", OpaquePixels(SurfaceContents(m_rt)),
                 kSide, kSide);
}

} // namespace
} // namespace Zint::D3D9::Testing
