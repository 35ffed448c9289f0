/*
 * Tests immediate drawing: a batch is opened with BeginPrimitives, filled by AddVertex and turned
 * into one recorded draw by EndPrimitives, and the shape helpers likewise end in one draw each.
 * The fixture keeps a frame open around each test, and the checks read the recorded draws and the
 * vertices behind them.
 */
#include "RenderTestFixture.h"

#include "RenderSystem/BufferPools.h"

namespace Zint::RenderTest {
namespace {

class PrimitiveTest : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        rs->BeginFrame();
        soft->ClearDraws();
    }
    void TearDown() override
    {
        // The frame is closed while the server still exists, so this comes before the base class
        // tears down.
        if (rs)
            rs->EndFrame();
        RenderFixture::TearDown();
    }
    const float* Vertices(const D3D9::RecordedDraw& d) const
    {
        const D3D9::Bytes b = D3D9::BufferContents(d.stream0);
        // A batch can lie anywhere in the dynamic buffer, so the start vertex times 24 bytes finds
        // it. From there a new vertex begins every 6 floats.
        return reinterpret_cast<const float*>(b.data + size_t(d.startVertex) * 24);
    }
};

TEST_F(PrimitiveTest, PrimitiveCountsByType)
{
    struct Case {
        D3DPRIMITIVETYPE type;
        int vertices;
        UINT primitives;
    };
    // Vertices that do not complete a primitive are dropped: 5 in a line list give 2 lines and 7
    // in a triangle list give 2 triangles. A line strip gives n - 1, triangle strips and fans n -
    // 2.
    const Case cases[] = {{D3DPT_POINTLIST, 3, 3},    {D3DPT_LINELIST, 5, 2},     {D3DPT_LINESTRIP, 4, 3},
                          {D3DPT_TRIANGLELIST, 7, 2}, {D3DPT_TRIANGLESTRIP, 5, 3}, {D3DPT_TRIANGLEFAN, 6, 4}};
    for (const Case& c : cases) {
        soft->ClearDraws();
        ASSERT_TRUE(rs->BeginPrimitives(c.type, c.vertices));
        for (int i = 0; i < c.vertices; ++i)
            ASSERT_TRUE(rs->AddVertex(float(i), 0, 0, 0xFFFFFFFF));
        rs->EndPrimitives();
        ASSERT_EQ(soft->Draws().size(), 1u) << c.type;
        EXPECT_EQ(soft->Draws()[0].type, c.type);
        EXPECT_EQ(soft->Draws()[0].primitiveCount, c.primitives) << c.type;
        EXPECT_EQ(soft->Draws()[0].stream0Stride, 24u);
    }
    EXPECT_EQ(rs->GetCachedVertexDeclaration(), rs->FindVertexDeclaration(2));
}

TEST_F(PrimitiveTest, AddVertexIsBoundedByTheBatch)
{
    EXPECT_EQ(rs->AddVertex(1, 2, 3, 0), nullptr) << "outside a batch";
    ASSERT_TRUE(rs->BeginPrimitives(D3DPT_LINELIST, 2));
    EXPECT_TRUE(rs->AddVertex(1, 2, 3, 0xFF00FF00));
    EXPECT_TRUE(rs->AddVertex(4, 5, 6, 0xFF00FF00));
    EXPECT_EQ(rs->AddVertex(7, 8, 9, 0), nullptr) << "the maximum given to BeginPrimitives";
    rs->DrawBox(Vector3{0, 0, 0}, Vector3{1, 1, 1}, 0);
    rs->EndPrimitives();
    ASSERT_EQ(soft->Draws().size(), 1u) << "the box inside the batch drew nothing";
    EXPECT_EQ(Vertices(soft->Draws()[0])[6 + 1], 5.0f);
    // A batch larger than the dynamic pool is refused after the check reports it.
    EXPECT_EQ(rs->BeginPrimitives(D3DPT_LINELIST, 200000), nullptr);
    // The refused batch of 200000 * 24 = 4800000 bytes was not opened, so AddVertex gives null
    // again.
    EXPECT_EQ(rs->AddVertex(0, 0, 0, 0), nullptr);
    expectedAsserts = 1;
}

TEST_F(PrimitiveTest, HelpersTessellateAndRestoreState)
{
    struct Case {
        const char* name;
        std::function<void()> draw;
        D3DPRIMITIVETYPE type;
        UINT primitives;
    };
    D3DXMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    m._41 = 10.0f;
    const Case cases[] = {
        {"line", [] { DrawLine(Vector3{0, 0, 0}, Vector3{1, 0, 0}, 0); }, D3DPT_LINELIST, 1},
        {"box", [&] { DrawOrientedBox(m, Vector3{2, 2, 2}, 0); }, D3DPT_LINELIST, 12},
        {"sphere", [] { DrawWireSphere(Vector3{1, 2, 3}, 0.0f, 0); }, D3DPT_LINELIST, 240},
        {"cylinder", [&] { DrawCylinderY(m, 2, 1, 0); }, D3DPT_LINELIST, 80},
        {"quad", [] { DrawQuad(Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{1, 1, 0}, Vector3{0, 1, 0}, 0); },
         D3DPT_TRIANGLELIST, 4},
    };
    // Set to something other than solid, so the quad has to put back the caller's value and not a
    // default.
    Device()->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    D3DXMATRIX world = m;
    world._42 = 3.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each helper, since a transformed one leaves identity behind.
        rs->SetTransform(D3DTS_WORLD, &world);
        soft->ClearDraws();
        c.draw();
        ASSERT_EQ(soft->Draws().size(), 1u);
        EXPECT_EQ(soft->Draws()[0].type, c.type);
        EXPECT_EQ(soft->Draws()[0].primitiveCount, c.primitives);
    }
    DWORD fill = 0;
    Device()->GetRenderState(D3DRS_FILLMODE, &fill);
    EXPECT_EQ(fill, DWORD(D3DFILL_WIREFRAME)) << "the quad restores the fill mode";
    // The sphere of radius 0: every line at the centre.
    soft->ClearDraws();
    DrawWireSphere(Vector3{1, 2, 3}, 0.0f, 0);
    const float* v = Vertices(soft->Draws()[0]);
    // The 240 lines have 480 vertices of 6 floats each.
    for (int i = 0; i < 480; ++i)
        ASSERT_TRUE(v[i * 6] == 1.0f && v[i * 6 + 1] == 2.0f && v[i * 6 + 2] == 3.0f) << i;
    // After a transformed helper the world is identity, not what was set before.
    DrawCylinderZ(m, 1, 1, 0);
    // Neither the 10 from m nor the 3 set above is left, so a caller that needs its own world
    // transform must set it again.
    EXPECT_EQ(rs->GetWorld()._41, 0.0f);
    EXPECT_EQ(rs->GetWorld()._42, 0.0f);
    EXPECT_EQ(rs->GetWorld()._11, 1.0f);
}

} // namespace
} // namespace Zint::RenderTest
