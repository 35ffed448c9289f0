/*
 * Checks processor skinning of one mesh group into a render buffer: the vertices written, the
 * inputs refused, and the write into a bubble shared by two groups. The fixture builds three bone
 * matrices, a mesh of four vertices and a buffer of three points for group 1. Tests call
 * SkinVertices, then read floats back, either straight from the pool's buffer at the last start
 * vertex or through a recorded draw. A vertex is eight floats, 32 bytes: position, normal, uv. The
 * buffers have to be let go before the base fixture tears down the render server.
 */
#include "MeshSystem/SkinVertices.h"

#include "Animation/Skeleton.h"
#include "MeshSystem/Mesh.h"
#include "RenderSystem/BufferPools.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/tests/RenderTestFixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Zint;

namespace {

class SkinVerticesTest : public RenderTest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        // Without a render server the rest of the setup is skipped; rb then stays null, which
        // TearDown checks for.
        if (!rs)
            return;
        // Bone 0: identity; bone 1: translation by (10, 0, 0); bone 2: scale 2 and a quarter turn about z
        // (x goes to y).
        context.m_BonesTM.resize(3);
        for (Matrix& m : context.m_BonesTM)
            m.SetIdentity();
        context.m_BonesTM[1].SetTranslation({10, 0, 0});
        Matrix& r = context.m_BonesTM[2];
        // Row i is the image of axis i: x goes to (0, 2, 0), y to (-2, 0, 0) and z to (0, 0, 2).
        // Position (1, 2, 3) thus becomes (-4, 2, 6).
        r[0][0] = 0;
        r[0][1] = 2;
        r[1][0] = -2;
        r[1][1] = 0;
        r[2][2] = 2;

        // A first group of one vertex, then the skinned group of three.
        mesh.SetName("hand");
        mesh.m_NumTexChannels = 1;
        mesh.m_NumBonesPerVertex = 2;
        const Vector3 positions[4] = {{9, 9, 9}, {1, 0, 0}, {1, 2, 3}, {0, 0, 1}};
        // The u coordinate is the vertex's own index, so a vertex read from or written to the
        // wrong place shows in its uv.
        for (int i = 0; i < 4; ++i) {
            mesh.m_Vertices.push_back(positions[i]);
            mesh.m_Normals.push_back({0, 1, 0});
            mesh.m_TexChannels[0].push_back({float(i), 0.5f});
        }
        mesh.m_VertexWeights.resize(4);
        // (1, 0): bone 1 only, though slot 1 names bone 2.
        mesh.m_VertexWeights.Edit()[1] = {{1, 0, 0, 0}, {1, 2, 0, 0}, 0};
        // Half bone 0, half bone 2.
        mesh.m_VertexWeights.Edit()[2] = {{0.5f, 0.5f, 0, 0}, {0, 2, 0, 0}, 0};
        // Slot 1 names a bone beyond the matrices, with weight 0: skipped.
        mesh.m_VertexWeights.Edit()[3] = {{1, 0, 0, 0}, {0, 77, 0, 0}, 0};
        // Group 1 covers mesh vertices 1 to 3, so skinning has to start reading at FirstVertex;
        // the odd (9, 9, 9) of vertex 0 would show if it did not.
        MeshGroup first, skinned;
        first.NumVerts = 1;
        skinned.FirstVertex = 1;
        skinned.NumVerts = 3;
        mesh.m_MeshGroups = {first, skinned};

        rb = rs->NewRenderBuffer(0, 1, 3, 0);
        ASSERT_TRUE(rb);
        rb->m_PrimitiveType = D3DPT_POINTLIST;
        rb->m_nPrimitiveCount = 3;
    }
    void TearDown() override
    {
        if (rb)
            rb->Release();
        mesh.FreeRenderBuffers();  // before the render server goes
        RenderFixture::TearDown();
    }
    // The vertices the buffer draws: position, normal, uv per vertex.
    std::vector<float> Drawn()
    {
        rs->BeginFrame();
        soft->ClearDraws();
        rb->Render();
        std::vector<float> out;
        // Anything but a single draw gives an empty result, which cannot equal the 24 floats it is
        // compared with.
        if (soft->Draws().size() == 1) {
            const D3D9::RecordedDraw& d = soft->Draws()[0];
            const D3D9::Bytes b = D3D9::BufferContents(d.stream0);
            out.resize(3 * 8);
            std::memcpy(out.data(), b.data + size_t(d.startVertex) * 32, out.size() * 4);
        }
        rs->EndFrame();
        return out;
    }

    // The three vertices last written into the buffer, read straight from its pool's buffer.
    std::vector<float> Written() const
    {
        // Reading at m_nLastStartVertex needs no frame and no draw, so the refusal test can
        // compare the contents before and after a call.
        std::vector<float> out(3 * 8);
        const D3D9::Bytes b = D3D9::BufferContents(rb->m_VertexBubble->GetVertexPool()->GetBuffer());
        std::memcpy(out.data(), b.data + size_t(rb->m_nLastStartVertex) * 32, out.size() * 4);
        return out;
    }

    SkeletonContext context;
    Mesh mesh;
    RenderableBuffer* rb = nullptr;
};

} // namespace

TEST_F(SkinVerticesTest, WeightedBonesMoveThePositionsAndScaleTheNormals)
{
    ASSERT_TRUE(SkinVertices(context, mesh, rb, 1));
    // The second vertex blends half of (1, 2, 3) with half of bone 2's (-4, 2, 6), giving (-1.5,
    // 2, 4.5). Its normal (0, 1, 0) blends to (-1, 0.5, 0) and is then multiplied by 5.5, giving
    // (-5.5, 2.75, 0); it is not brought back to unit length.
    const std::vector<float> expected = {
        11, 0, 0, 0, 5.5f, 0, 1, 0.5f,                          // translated; the normal only scaled
        0.5f - 2.0f, 1.0f + 1.0f, 1.5f + 3.0f, -5.5f, 2.75f, 0, 2, 0.5f,  // half identity, half bone 2
        0, 0, 1, 0, 5.5f, 0, 3, 0.5f,                           // identity
    };
    const std::vector<float> got = Written();
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_FLOAT_EQ(got[i], expected[i]) << "float " << i;
    EXPECT_EQ(Drawn(), got) << "the draw uses the skinned vertices";
    EXPECT_EQ(log.Asserts(), 0);
}

TEST_F(SkinVerticesTest, RefusalsLeaveTheBufferUntouched)
{
    // A successful run first puts known data in the buffer, so a refused call that wrote part of a
    // vertex would show as a difference.
    ASSERT_TRUE(SkinVertices(context, mesh, rb, 1));
    const std::vector<float> before = Written();
    struct Case {
        const char* what;
        void (*spoil)(Mesh&, SkeletonContext&, RenderableBuffer&);
        const char* report;
    };
    // The bad bone is number 3 where matrices 0 to 2 exist, in a slot of weight 0.5, unlike bone
    // 77 of weight 0, which passes. The long group asks for vertices 1 to 4 of a mesh that ends at
    // 3.
    const Case cases[] = {
        {"another vertex format", [](Mesh&, SkeletonContext&, RenderableBuffer& b) { b.m_nFormat = 2; }, "(0)"},
        {"a weighted bone beyond the matrices",
         [](Mesh& m, SkeletonContext&, RenderableBuffer&) { m.m_VertexWeights.Edit()[2].bones[1] = 3; },
         "WARNING: Bad skinning data of <hand>, group 1"},
        {"a group past the vertices", [](Mesh& m, SkeletonContext&, RenderableBuffer&) { m.m_MeshGroups[1].NumVerts = 4; },
         "WARNING: Bad skinning data of <hand>, group 1"},
        {"no normals", [](Mesh& m, SkeletonContext&, RenderableBuffer&) { m.m_Normals.clear(); }, "(norm)"},
        {"no weights", [](Mesh& m, SkeletonContext&, RenderableBuffer&) { m.m_VertexWeights.clear(); }, "(weights != NULL)"},
        {"no bone matrices", [](Mesh&, SkeletonContext& c, RenderableBuffer&) { c.m_BonesTM.clear(); }, "(m_BonesTM)"},
    };
    for (const Case& c : cases) {
        // Each case spoils its own copy of the mesh and the context, so a refusal cannot come from
        // the case before it.
        Mesh copy;
        copy.SetName(mesh.GetName());
        copy.m_Vertices = mesh.m_Vertices;
        copy.m_Normals = mesh.m_Normals;
        copy.m_TexChannels[0] = mesh.m_TexChannels[0];
        copy.m_NumTexChannels = 1;
        copy.m_VertexWeights = mesh.m_VertexWeights;
        copy.m_NumBonesPerVertex = 2;
        copy.m_MeshGroups = mesh.m_MeshGroups;
        SkeletonContext ctx = context;
        const int format = rb->m_nFormat;
        c.spoil(copy, ctx, *rb);
        log.Clear();
        EXPECT_FALSE(SkinVertices(ctx, copy, rb, 1)) << c.what;
        EXPECT_TRUE(log.Saw(c.report)) << c.what << "\n" << Joined();
        // The render buffer is shared by the cases, so a changed format is put back before the
        // next one runs.
        rb->m_nFormat = format;
        EXPECT_EQ(Written(), before) << c.what;
    }
    log.Clear();  // every case checked its report
    EXPECT_FALSE(SkinVertices(context, mesh, rb, 2)) << "a group beyond the mesh";
    EXPECT_TRUE(log.Saw("(i < m_NumMeshGroups)"));
    log.Clear();
}

TEST_F(SkinVerticesTest, SharedStaticBubbleIsWrittenAtTheGroupsVertices)
{
    // Processor skinning with static vertices forced: both groups share one bubble.
    rs->SetStateFlag(true);
    mesh.SetBufferUsage(true, true);
    mesh.m_Skeleton = new Skeleton;
    mesh.m_Skeleton->AllocateBones(3);
    mesh.m_Faces = {0, 0, 0, 0, 1, 2};
    mesh.m_MeshGroups[0].NumFaces = 1;
    mesh.m_MeshGroups[1].FirstFace = 1;
    mesh.m_MeshGroups[1].NumFaces = 1;
    mesh.m_VertexWeights.Edit()[0].bones[1] = 1;
    mesh.m_VertexWeights.Edit()[3].bones[1] = 0;  // buffers take only bones of the skeleton, weighted or not
    ASSERT_TRUE(mesh.CreateRenderBuffers()) << Joined();
    rs->SetStateFlag(false);
    ASSERT_TRUE(mesh.m_VertexBuffer);
    RenderableBuffer* second = mesh.GetMeshGroup(1).RenderBuffer;
    // The test depends on this sharing: group 1's vertices then lie one vertex into the bubble,
    // behind group 0's.
    ASSERT_EQ(second->m_SharedBubble, mesh.m_VertexBuffer);
    ASSERT_TRUE(SkinVertices(context, mesh, second, 1));

    const D3D9::Bytes b = D3D9::BufferContents(mesh.m_VertexBuffer->GetVertexPool()->GetBuffer());
    // Float k of vertex v is at v * 8 + k: all[8] is vertex 1's x, 1 + 10 = 11, and all[24 + 6] is
    // vertex 3's u.
    std::vector<float> all(4 * 8);
    std::memcpy(all.data(), b.data + size_t(mesh.m_VertexBuffer->GetStartVertex()) * 32, all.size() * 4);
    EXPECT_EQ(all[0], 9.0f) << "the first group's vertex is left as uploaded";
    EXPECT_EQ(all[8], 11.0f) << "vertex 1, translated by bone 1";
    EXPECT_EQ(all[8 + 4], 5.5f);
    EXPECT_EQ(all[24 + 6], 3.0f) << "vertex 3's uv";
}
