// A small scene made in code (a floor, two boxes and a see-through pane) queued, sorted and drawn
// through the render manager onto the software rasteriser, compared pixel for pixel with a golden image.
// One box is drawn through a shader pass (vertex and pixel shader), the rest with the fixed function.
// ZINT_UPDATE_GOLDEN=1 writes the image anew.
#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/d3d9/testing/GoldenImage.h"
#include "RenderManagerTestScene.h"
#include "RenderSystem/Shaders/tests/ShaderCompileFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zint::RenderTest {
namespace {

// A left-handed look-at view for row vectors.
Matrix LookAt(const Vector3& eye, const Vector3& at)
{
    auto sub = [](const Vector3& a, const Vector3& b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto norm = [](Vector3 v) {
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return Vector3{v.x / l, v.y / l, v.z / l};
    };
    auto cross = [](const Vector3& a, const Vector3& b) {
        return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    auto dot = [](const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    // The axes are left-handed: z looks from the eye to the target, x is up cross z, and y needs
    // no norm because z and x are already unit length and at right angles. The eye must not look
    // straight up or down, or x would have zero length.
    const Vector3 z = norm(sub(at, eye));
    const Vector3 x = norm(cross({0, 1, 0}, z));
    const Vector3 y = cross(z, x);
    Matrix m;
    const Vector3 axes[3] = {x, y, z};
    // Row vectors need the axes in the columns. The bottom row holds the negated projections of
    // the eye, so the eye itself lands on the origin. The last column is not written and stays as
    // a default Matrix has it.
    for (int c = 0; c < 3; ++c) {
        m.m[0][c] = (&axes[c].x)[0];
        m.m[1][c] = (&axes[c].x)[1];
        m.m[2][c] = (&axes[c].x)[2];
        m.m[3][c] = -dot(axes[c], eye);
    }
    return m;
}

Matrix Perspective(float fovY, float aspect, float zn, float zf)
{
    Matrix m;
    const float h = 1.0f / std::tan(fovY / 2), w = h / aspect;
    m.m[0][0] = w;
    m.m[1][1] = h;
    m.m[2][2] = zf / (zf - zn);
    // Puts the view depth into w for the divide; m[3][3] must be 0 so that nothing else is added
    // to it.
    m.m[2][3] = 1;
    m.m[3][2] = -zn * zf / (zf - zn);
    m.m[3][3] = 0;
    return m;
}

// A box of half size 1 with one shade per face.
TestGeometry Box(uint32_t base)
{
    TestGeometry g;
    const float shade[6] = {1.0f, 0.55f, 0.8f, 0.7f, 0.9f, 0.45f};
    // Scales each colour channel, cuts off the fraction and forces full alpha. Base D08040 on face
    // 1 with shade 0.55 gives 208 * 0.55 = 114, then 70 and 35, that is 0xFF724623.
    auto tint = [&](int face) {
        const float s = shade[face];
        const uint32_t r = uint32_t(float((base >> 16) & 0xFF) * s), gr = uint32_t(float((base >> 8) & 0xFF) * s),
                       b = uint32_t(float(base & 0xFF) * s);
        return 0xFF000000u | r << 16 | gr << 8 | b;
    };
    const Vector3 c[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                          {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    // The order is top, bottom, left, right, front and back, and must match the shade table, whose
    // first entry makes the top brightest. A face lists its corners around the edge, so entries 0
    // and 2 are the diagonal that its two triangles share.
    const int faces[6][4] = {{3, 2, 6, 7}, {0, 4, 5, 1}, {0, 3, 7, 4}, {1, 5, 6, 2}, {0, 1, 2, 3}, {4, 7, 6, 5}};
    for (int f = 0; f < 6; ++f) {
        const int* q = faces[f];
        g.AddTriangle(c[q[0]], c[q[1]], c[q[2]], tint(f));
        g.AddTriangle(c[q[0]], c[q[2]], c[q[3]], tint(f));
    }
    return g;
}

// The position is multiplied as a row vector, matching LookAt and Perspective. TAmbientColor
// scales the vertex colour, which is where the ambient given to the rasteriser becomes visible.
const char* const kSceneVertex = R"(// <version: vs_2_0>
float4x4 TWorldViewProjection;
float4 TAmbientColor;
struct VS_OUT { float4 pos : POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; };
VS_OUT VS(float4 pos : POSITION, float4 color : COLOR0, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.pos = mul(pos, TWorldViewProjection);
    o.color = color * TAmbientColor;
    o.uv = uv;
    return o;
}
)";

const char* const kScenePixel = R"(// <version: ps_2_0>
sampler2D DiffuseMap;
float4 PS(float4 color : COLOR0, float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(DiffuseMap, uv) * color;
}
)";

class FixtureSceneTest : public ManagerFixture {
protected:
    // The cache switch is turned off before the base class sets up and restored after it has torn
    // down, so it holds for the whole life of what the base creates.
    void SetUp() override
    {
        m_ShaderCache.Off();
        ManagerFixture::SetUp();
    }
    void TearDown() override
    {
        ManagerFixture::TearDown();
        m_ShaderCache.Restore();
    }
    RenderTest::ShaderCacheSwitches m_ShaderCache;
};

TEST_F(FixtureSceneTest, SceneThroughTheRenderManagerMatchesTheGoldenImage)
{
    D3D9::Rasterizer raster;
    raster.SetThreads(1);
    raster.SetShaderAmbient(1.0f, 0.75f, 0.5f); // tints what the shader pass draws
    // The backend is a local object, so it has to be detached again before the test ends.
    soft->SetDrawBackend(&raster);

    TestGeometry floor;
    floor.AddTriangle({-6, 0, -6}, {-6, 0, 6}, {6, 0, 6}, 0xFF3A6B35u);
    floor.AddTriangle({-6, 0, -6}, {6, 0, 6}, {6, 0, -6}, 0xFF2F5A2Cu);
    TestGeometry pane;
    pane.AddTriangle({-1.5f, 0, 0}, {-1.5f, 2.5f, 0}, {1.5f, 2.5f, 0}, 0x904080FFu);
    pane.AddTriangle({-1.5f, 0, 0}, {1.5f, 2.5f, 0}, {1.5f, 0, 0}, 0x904080FFu);
    for (const TestGeometry* g : {&floor, &pane})
        m_Buffers.push_back(g->Make(rs));
    m_Buffers.push_back(Box(0xFFD08040u).Make(rs));
    m_Buffers.push_back(Box(0xFF6090D0u).Make(rs));
    for (RenderableBuffer* b : m_Buffers)
        ASSERT_TRUE(b);

    Shader::Effect* effect = NewEffect("scene");
    TestMaterial& opaque = NewMaterial(effect);
    TestMaterial& glass = NewMaterial(effect, RM_BLEND_ALPHABLEND);
    // The shaded material: one pass of a vertex and a pixel shader.
    ShaderFolder folder("scenesh");
    folder.Write("Scene.vsh", kSceneVertex);
    folder.Write("Scene.psh", kScenePixel);
    Shader::Effect* shadedEffect = NewEffect("shaded");
    Shader::RenderState* state = NewRenderState(shadedEffect, 1);
    shadedEffect->SetDefaultRenderState(state);
    state->GetPass(0)->SetVertexShader("scenesh:Scene.vsh", 0xFFFE0200u, nullptr);
    state->GetPass(0)->SetPixelShader("scenesh:Scene.psh", 0xFFFF0200u, nullptr);
    // A true result from Compile is not taken as enough: both shader objects have to exist, and
    // the collected text is printed if one does not.
    ASSERT_TRUE(state->GetPass(0)->Compile());
    ASSERT_TRUE(state->GetPass(0)->GetVertexShaderObject() && state->GetPass(0)->GetPixelShaderObject()) << Joined();
    TestMaterial& shaded = NewMaterial(shadedEffect);
    TestModel model;
    model.skins = {{&opaque, &glass, &shaded}};
    model.AddMesh(0, m_Buffers[0], {0});
    model.AddMesh(0, m_Buffers[2], {0});
    model.AddMesh(0, m_Buffers[3], {2});
    model.AddMesh(0, m_Buffers[1], {1}, {0, 1.25f, 0});

    // The matrices follow the order of the AddMesh calls, not of m_Buffers: 0 is the floor, left
    // as constructed, 1 and 2 are the boxes, 3 is the pane. A box reaches 1 below its centre, so
    // lifts of 1.0 and, after scaling by 1.4, of 1.4 set both on the floor.
    Matrix worlds[4];
    worlds[1].SetRotationY(0.6f);
    worlds[1].m[3][0] = -1.8f;
    worlds[1].m[3][1] = 1.0f;
    worlds[1].m[3][2] = 1.0f;
    worlds[2].SetScale(0.7f, 1.4f, 0.7f);
    worlds[2].m[3][0] = 2.2f;
    worlds[2].m[3][1] = 1.4f;
    worlds[2].m[3][2] = 2.5f;
    worlds[3].m[3][0] = 0.3f;
    worlds[3].m[3][2] = -1.5f;

    view = LookAt({1.5f, 4.5f, -8.0f}, {0, 0.8f, 0});
    projection = Perspective(1.0f, 320.0f / 200.0f, 0.5f, 50.0f);
    mgr->Clear();
    mgr->SetCamera(&view, &projection, nullptr);
    mgr->SetColor(0xFFFFFFFFu);
    RenderParams params;
    const RenderInstanceDesc instance = Instance(model, worlds);
    mgr->AddModelContext(&instance, &params, nullptr, 0);
    // The floor and both boxes are opaque; the alpha-blended material sends the pane to the other
    // list.
    ASSERT_EQ(mgr->GetGroupList(RGL_OPAQUE)->GetCount(), 3);
    ASSERT_EQ(mgr->GetGroupList(RGL_BLENDED)->GetCount(), 1);

    rs->BeginFrame();
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202838u, 1.0f, 0);
    rs->SetZEnable(true);
    rs->SetZWrite(true);
    rs->SetLighting(false);
    // Without culling, the winding of the hand-made triangles does not decide what is seen. With
    // lighting off, the fixed-function meshes show their vertex colours directly.
    rs->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mgr->Sort(RGL_OPAQUE | RGL_ALPHATEST, 8);
    mgr->Sort(RGL_BLENDED, 2);
    mgr->Render(RGL_ALL);
    rs->EndFrame();
    soft->SetDrawBackend(nullptr);
    // Catches an empty frame even when the golden image is being written anew instead of compared.
    EXPECT_GT(raster.PixelsWritten(), 10000u);

    const D3D9::SurfaceView bb = D3D9::SurfaceContents(rs->GetBackBufferSurface());
    ASSERT_NE(bb.bits, nullptr);
    D3D9::Testing::ExpectGolden("QuorinEditor/RenderSystem/tests/golden/fixture_scene.png",
                                D3D9::Testing::OpaquePixels(bb), bb.width, bb.height);
}

// The sample game's selection shader (ps_1_1 assembly, run by the interpreter) over one box of
// fixed-function vertices: the box takes the pass's c0 flat, the floor keeps its colours.
TEST_F(FixtureSceneTest, SelectedBoxDrawsThroughTheSampleSelectionShader)
{
    D3D9::Rasterizer raster;
    raster.SetThreads(1);
    soft->SetDrawBackend(&raster);

    TestGeometry floor;
    floor.AddTriangle({-6, 0, -6}, {-6, 0, 6}, {6, 0, 6}, 0xFF3A6B35u);
    floor.AddTriangle({-6, 0, -6}, {6, 0, 6}, {6, 0, -6}, 0xFF2F5A2Cu);
    m_Buffers.push_back(floor.Make(rs));
    m_Buffers.push_back(Box(0xFFD08040u).Make(rs));
    for (RenderableBuffer* b : m_Buffers)
        ASSERT_TRUE(b);

    TestMaterial& opaque = NewMaterial(NewEffect("scene"));
    Shader::Effect* selectedEffect = NewEffect("selected");
    Shader::RenderState* state = NewRenderState(selectedEffect, 1);
    selectedEffect->SetDefaultRenderState(state);
    // The path name is needed while the pass compiles and is removed right after, before the next
    // check, so that it does not outlast the test.
    SetPathID("shaders", ZINT_SOURCE_DIR "/samples/game/Shaders/");
    state->GetPass(0)->SetPixelShader("shaders:Selected.psa", 0xFFFF0101u, nullptr);
    // Constant register c0 holds the flat colour as fractions: 0.85 * 255 = 216.75 rounds to 217
    // and 0.2 * 255 = 51, the D9 and 33 in the pixel value counted below.
    state->GetPass(0)->AddPixelShaderConstant(0, 1.0f, 0.85f, 0.2f, 1.0f);
    ASSERT_TRUE(state->GetPass(0)->Compile());
    SetPathID("shaders", nullptr);
    ASSERT_TRUE(state->GetPass(0)->GetPixelShaderObject()) << Joined();
    TestMaterial& selected = NewMaterial(selectedEffect);
    TestModel model;
    model.skins = {{&opaque, &selected}};
    model.AddMesh(0, m_Buffers[0], {0});
    model.AddMesh(0, m_Buffers[1], {1}, {0, 1.25f, 0});

    Matrix worlds[2];
    worlds[1].SetRotationY(0.6f);
    worlds[1].m[3][1] = 1.0f;
    view = LookAt({1.5f, 4.5f, -8.0f}, {0, 0.8f, 0});
    projection = Perspective(1.0f, 320.0f / 200.0f, 0.5f, 50.0f);
    mgr->Clear();
    mgr->SetCamera(&view, &projection, nullptr);
    mgr->SetColor(0xFFFFFFFFu);
    RenderParams params;
    const RenderInstanceDesc instance = Instance(model, worlds);
    mgr->AddModelContext(&instance, &params, nullptr, 0);

    rs->BeginFrame();
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202838u, 1.0f, 0);
    rs->SetZEnable(true);
    rs->SetZWrite(true);
    rs->SetLighting(false);
    rs->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mgr->Sort(RGL_OPAQUE | RGL_ALPHATEST, 8);
    mgr->Render(RGL_ALL);
    rs->EndFrame();
    soft->SetDrawBackend(nullptr);

    const D3D9::SurfaceView bb = D3D9::SurfaceContents(rs->GetBackBufferSurface());
    ASSERT_NE(bb.bits, nullptr);
    const std::vector<uint32_t> pixels = D3D9::Testing::OpaquePixels(bb);
    // The selection colour (255, 217, 51) covers a good part of the frame.
    size_t flat = 0;
    // Exact matches are counted: the box's own face shades must be gone entirely, since a pixel
    // that still carried some of them would drop out of the sum.
    for (uint32_t p : pixels)
        flat += p == 0xFFFFD933u;
    EXPECT_GT(flat, 2000u);
    D3D9::Testing::ExpectGolden("QuorinEditor/RenderSystem/tests/golden/fixture_scene_selected.png", pixels, bb.width,
                                bb.height);
}

} // namespace
} // namespace Zint::RenderTest
