/*
 * Exercises a mesh from its arrays to the vertices and indices that reach the device. The first
 * tests need no render server: they cover array views, the choice of vertex format, flags, bounds
 * and the face material map. The MeshRender tests then create render buffers on a software device,
 * read them back through locks and inspect the recorded draws. Most start from FillTwoGroups(),
 * add weights or spoil a field, and set the server's skinning mode or palette size before calling
 * CreateRenderBuffers(), since that call picks format, storage and bone palettes.
 */
#include "MeshSystem/Mesh.h"

#include "Animation/AnimationTrack.h"
#include "Animation/Skeleton.h"
#include "MeshSystem/SkinVertices.h"
#include "MeshSystem/VertexFormat.h"
#include "RenderSystem/BufferPools.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/tests/RenderTestFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace Zint;

namespace {

// A mesh of two groups over 7 vertices (4 + 3) and 3 faces (2 + 1). Vertex i sits at (i, 2i, 3i) with
// normal (0, 0, 1) and uv (i, -i).
void FillTwoGroups(Mesh& m)
{
    // Several tests search the log for this name, so it has to stay in step with their expected
    // texts.
    m.SetName("crate");
    for (int i = 0; i < 7; ++i) {
        m.m_Vertices.push_back({float(i), 2.0f * float(i), 3.0f * float(i)});
        m.m_Normals.push_back({0, 0, 1});
        m.m_TexChannels[0].push_back({float(i), -float(i)});
    }
    m.m_NumTexChannels = 1;
    // Indices count from the first vertex of their group. The last face, {2, 1, 0}, belongs to
    // group 1 and so means vertices 6, 5 and 4.
    m.m_Faces = {0, 1, 2, 2, 1, 3, 2, 1, 0};
    MeshGroup a, b;
    a.MaterialID = 3;
    a.NumVerts = 4;
    a.NumFaces = 2;
    b.MaterialID = 5;
    b.FirstVertex = 4;
    b.NumVerts = 3;
    b.FirstFace = 2;
    b.NumFaces = 1;
    m.m_MeshGroups = {a, b};
}

// A skeleton of `bones` bones at the origin, shared by name.
Skeleton* MakeSkeleton(int bones)
{
    // The pointer goes into a mesh's m_Skeleton, and a test that takes it out again calls
    // Release() first.
    auto* s = new Skeleton;
    s->AllocateBones(bones);
    for (int i = 0; i < bones; ++i)
        s->SetBone(i, ("b" + std::to_string(i)).c_str(), -1, Vector3{0, 0, 0}, Quaternion{0, 0, 0, 1});
    return s;
}

// Two bones per vertex: vertex i uses bones i % bones and (i + 1) % bones.
void AddWeights(Mesh& m, Skeleton* skeleton)
{
    // The mesh needs its vertices before this runs, because one weight record is added per
    // existing vertex. With 3 bones, vertex 2 uses bones 2 and 0.
    m.m_Skeleton = skeleton;
    m.m_NumBonesPerVertex = 2;
    const int bones = skeleton->GetNumBones();
    for (int i = 0; i < m.GetNumVertices(); ++i) {
        VertexWeights w;
        w.weights[0] = 0.75f;
        w.weights[1] = 0.25f;
        w.bones[0] = uint16_t(i % bones);
        w.bones[1] = uint16_t((i + 1) % bones);
        m.m_VertexWeights.push_back(w);
    }
}

std::vector<uint8_t> ReadVertexBuffer(IDirect3DVertexBuffer9* vb, UINT offset, UINT size)
{
    // A missing buffer or a failed lock gives an empty result, so callers check the size before
    // they index into it.
    void* p = nullptr;
    std::vector<uint8_t> out;
    if (vb && vb->Lock(offset, size, &p, D3DLOCK_READONLY) == D3D_OK) {
        out.assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + size);
        vb->Unlock();
    }
    return out;
}

std::vector<uint16_t> ReadIndices(const IndexBubble* b, int count)
{
    IDirect3DIndexBuffer9* ib = b->GetIndexPool()->GetBuffer();
    void* p = nullptr;
    std::vector<uint16_t> out;
    // The bubble's start is counted in indices, and each index takes two bytes.
    if (ib && ib->Lock(UINT(b->GetStart()) * 2, UINT(count) * 2, &p, D3DLOCK_READONLY) == D3D_OK) {
        out.assign(static_cast<uint16_t*>(p), static_cast<uint16_t*>(p) + count);
        ib->Unlock();
    }
    return out;
}

// Position, normal and uv of a vertex of format 1 (32 bytes).
std::vector<float> Floats(const std::vector<uint8_t>& bytes)
{
    // A vertex becomes 8 floats: 0 to 2 position, 3 to 5 normal, 6 and 7 uv. Copying the bytes
    // avoids reading floats through a byte pointer.
    std::vector<float> f(bytes.size() / 4);
    std::memcpy(f.data(), bytes.data(), f.size() * 4);
    return f;
}

} // namespace

// A view reads the owner's memory in place and keeps it alive; an edit copies first and never
// writes the owner's bytes; an unaligned view is copied; assigning or clearing lets the owner go.
TEST(MeshArray, ViewsShareTheirOwnerAndEditsCopyFirst)
{
    const uint16_t source[6] = {1, 2, 3, 4, 5, 6};
    auto image = std::make_shared<std::vector<uint16_t>>(source, source + 6);
    // The weak pointer watches the owner's lifetime without extending it.
    std::weak_ptr<std::vector<uint16_t>> alive = image;
    MeshArray<uint16_t> faces;
    faces.View(image->data(), 6, image);
    // From here only the view holds the owner, so the next check fails if the view kept a bare
    // pointer.
    image.reset();
    ASSERT_FALSE(alive.expired()) << "the view keeps its owner";
    // The temporary lock ends with this statement. The address stays good only while one of the
    // arrays holds the owner, and must not be read after faces.clear() below.
    const uint16_t* inImage = alive.lock()->data();
    EXPECT_TRUE(faces.IsView());
    EXPECT_EQ(faces.data(), inImage);
    EXPECT_EQ(faces, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));

    MeshArray<uint16_t> shared = faces;  // a copied view shares the owner and the bytes
    EXPECT_EQ(shared.data(), inImage);

    // Edit() makes the private copy, and push_back() then grows that copy. The second array still
    // reads the owner's bytes.
    faces.Edit()[0] = 9;
    faces.push_back(7);
    EXPECT_FALSE(faces.IsView());
    EXPECT_EQ(faces, (std::vector<uint16_t>{9, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(inImage[0], 1) << "the owner's bytes are never written";
    EXPECT_EQ(shared[0], 1);

    // This drops the second array's share, which leaves the edited array as the last holder.
    shared = std::vector<uint16_t>{4};
    ASSERT_FALSE(alive.expired()) << "the edited array keeps the owner for pointers handed out before";
    faces.clear();
    EXPECT_TRUE(alive.expired());
    EXPECT_TRUE(faces.empty());

    // Moves hand the view over and leave the source empty.
    auto second = std::make_shared<std::vector<uint16_t>>(source, source + 6);
    MeshArray<uint16_t> from;
    from.View(second->data(), 3, second);
    MeshArray<uint16_t> to = std::move(from);
    EXPECT_TRUE(from.empty());
    // The address is unchanged, so the move passed the view on and copied no elements.
    EXPECT_EQ(to.data(), second->data());
    EXPECT_EQ(to.size(), 3u);

    // Elements the memory leaves unaligned are copied, without the owner.
    alignas(4) uint8_t bytes[1 + 2 * sizeof(Vector3)] = {};
    const Vector3 points[2] = {{1, 2, 3}, {4, 5, 6}};
    // The buffer is aligned to 4, so one byte further on is a bad address for the floats of a
    // Vector3.
    std::memcpy(bytes + 1, points, sizeof points);
    auto holder = std::make_shared<int>(0);
    MeshArray<Vector3> unaligned;
    unaligned.View(bytes + 1, 2, holder);
    EXPECT_FALSE(unaligned.IsView());
    // A count of 1 means the array took no share in the holder, as its own copy does not depend on
    // that memory.
    EXPECT_EQ(holder.use_count(), 1);
    ASSERT_EQ(unaligned.size(), 2u);
    EXPECT_EQ(unaligned[1], Vector3(4, 5, 6));
}

TEST(MeshVertexFormat, ChannelTable)
{
    struct Case {
        int channels;
        bool normals, weights;
        int bones;
        bool tangents, processor;
        int format;
    };
    const int none = MESH_NO_VERTEX_FORMAT;
    // Columns are channels, normals, weights, bones, tangents, processor skinning and the expected
    // format. Processor skinning makes weights and tangents irrelevant: one channel with normals
    // and four bones gives format 1 with it, but no format without it when tangents are used.
    // Without tangents, 2, 3 and 4 bones give 13, 12 and 11.
    const Case cases[] = {
        {0, false, false, 0, false, false, 10}, {1, false, false, 0, false, false, 2},
        {1, false, true, 4, true, false, 2},    {1, true, false, 0, true, false, 17},
        {1, true, false, 0, false, false, 1},   {1, true, true, 4, true, true, 1},
        {1, true, true, 2, false, true, 1},     {1, true, true, 2, true, false, 19},
        {1, true, true, 3, true, false, 20},    {1, true, true, 4, true, false, none},
        {1, true, true, 2, false, false, 13},   {1, true, true, 3, false, false, 12},
        {1, true, true, 4, false, false, 11},   {1, true, true, 1, false, false, none},
        {2, false, false, 0, false, false, 5},  {2, true, false, 0, true, false, 18},
        {2, true, false, 0, false, false, 3},   {2, true, true, 2, false, false, none},
        {3, true, false, 0, false, false, none}, {4, false, false, 0, false, false, none},
    };
    for (const Case& c : cases) {
        VertexFormatQuery q{c.channels, c.normals, c.weights, c.bones, c.tangents, c.processor};
        // A failed row does not stop the loop, so the message spells out the whole query to
        // identify it.
        EXPECT_EQ(ChooseVertexFormat(q), c.format)
            << c.channels << " channels, normals " << c.normals << ", weights " << c.weights << ", " << c.bones
            << " bones, tangents " << c.tangents << ", processor " << c.processor;
    }
}

TEST(MeshVertexFormat, TangentsCountOnlyWithTheirFlag)
{
    RenderTest::LogCapture log;
    Mesh m;
    FillTwoGroups(m);
    // The array is filled but the flag is still off, so the format stays 1 and becomes 17 only
    // after SetUseTangents(true).
    m.m_Tangents.assign(7, MeshTangent{1, 0, 0, 1});
    EXPECT_EQ(m.GetVertexFormat(), 1);
    m.SetUseTangents(true);
    EXPECT_EQ(m.GetVertexFormat(), 17);
    m.SetUseTangents(false);
    EXPECT_EQ(m.GetFlags() & MESH_FLAG_USE_TANGENTS, 0u);

    // Four bones with tangents has no format: both reports, in order.
    Skeleton* s = MakeSkeleton(4);
    AddWeights(m, s);
    // AddWeights() set this to 2. The format depends on this number and not on how many weight
    // slots are filled.
    m.m_NumBonesPerVertex = 4;
    EXPECT_EQ(m.GetVertexFormat(), 11);
    // No report so far, so the two counted below both come from the single call that finds no
    // format.
    EXPECT_EQ(log.Asserts(), 0);
    m.SetUseTangents(true);
    EXPECT_EQ(m.GetVertexFormat(), MESH_NO_VERTEX_FORMAT);
    ASSERT_EQ(log.Asserts(), 2);
    EXPECT_TRUE(log.Saw("(0)"));
    EXPECT_TRUE(log.Saw("Mesh::GetVertexFormat() -> Too many texture channels - NOT IMPLEMENTED"));
}

TEST(MeshFlags, UpdateFlagsScaleToleranceTracksAndMatrix)
{
    struct Case {
        Vector3 scale;
        bool scaleTrack;
        bool scaled;
    };
    // A deviation of 0.00005 still counts as unscaled and 0.0002 counts as scaled, whether the
    // value lies above or below 1. The last row shows that a scale track sets the flag even at
    // scale 1.
    const Case cases[] = {
        {{1, 1, 1}, false, false},       {{1, 1, 1.00005f}, false, false}, {{1, 1, 1.0002f}, false, true},
        {{0.99995f, 1, 1}, false, false}, {{1, 0.9998f, 1}, false, true},   {{1, 1, 1}, true, true},
    };
    for (const Case& c : cases) {
        Mesh m;
        m.m_Scale = c.scale;
        if (c.scaleTrack)
            m.m_ScaleTrack = std::make_unique<AnimationTrack>();
        m.UpdateFlags();
        EXPECT_EQ((m.GetFlags() & MESH_FLAG_SCALED) != 0, c.scaled) << c.scale.x << " " << c.scale.y << " " << c.scale.z;
    }

    // Animated: tracks, not static, no skeleton.
    Mesh m;
    m.m_PositionTrack = std::make_unique<AnimationTrack>();
    m.UpdateFlags();
    EXPECT_FALSE(m.GetFlags() & MESH_FLAG_ANIMATED) << "static by default";
    // Changing the static flag does not update the animated flag by itself, so UpdateFlags() has
    // to run again.
    m.SetStatic(false);
    m.UpdateFlags();
    EXPECT_TRUE(m.GetFlags() & MESH_FLAG_ANIMATED);
    m.m_Skeleton = MakeSkeleton(1);
    m.UpdateFlags();
    EXPECT_FALSE(m.GetFlags() & MESH_FLAG_ANIMATED) << "a skinned mesh is not node-animated";

    // The local matrix: rotation rows scaled per column, position as the translation row.
    m.m_Position = {1, 2, 3};
    m.m_Scale = {2, 3, 4};
    m.m_Rotation = {0, 0, 0, 1};
    // The same call rebuilds the local matrix, so it has to follow the changes to position, scale
    // and rotation.
    m.UpdateFlags();
    // With no rotation each axis is scaled and then moved: 1 * 2 + 1 = 3, 1 * 3 + 2 = 5 and 1 * 4
    // + 3 = 7.
    const Vector3 p = m.m_LocalMatrix.TransformPoint(Vector3{1, 1, 1});
    EXPECT_FLOAT_EQ(p.x, 3);
    EXPECT_FLOAT_EQ(p.y, 5);
    EXPECT_FLOAT_EQ(p.z, 7);
}

TEST(MeshFlags, BufferUsageSetsOneOfEachPair)
{
    Mesh m;
    // A new mesh is static but has neither flag of the vertex pair nor of the index pair.
    EXPECT_EQ(m.GetFlags(), MESH_FLAG_STATIC);
    m.SetBufferUsage(true, false);
    EXPECT_EQ(m.GetFlags(), MESH_FLAG_STATIC | MESH_FLAG_STATIC_VERTICES | MESH_FLAG_DYNAMIC_INDICES);
    // The second call has to clear what the first one set. If it only added flags, both flags of
    // each pair would be on.
    m.SetBufferUsage(false, true);
    EXPECT_EQ(m.GetFlags(), MESH_FLAG_STATIC | MESH_FLAG_DYNAMIC_VERTICES | MESH_FLAG_STATIC_INDICES);
    // The mesh's own static flag is separate from buffer usage, so only that one goes away.
    m.SetStatic(false);
    EXPECT_EQ(m.GetFlags(), MESH_FLAG_DYNAMIC_VERTICES | MESH_FLAG_STATIC_INDICES);
}

TEST(MeshFaceMaterialMap, GroupsWriteTheirMaterialAndGapsKeepFF)
{
    Mesh m;
    m.BuildFaceMaterialMap();
    EXPECT_TRUE(m.m_FaceMaterialMap.empty()) << "no faces, no map";
    FillTwoGroups(m);
    m.BuildFaceMaterialMap();
    EXPECT_EQ(m.m_FaceMaterialMap, (std::vector<uint8_t>{3, 3, 5}));
    // Faces outside every group keep 0xFF; a group running past the faces writes only those there.
    m.m_Faces.insert(m.m_Faces.end(), {0, 1, 2});
    // The map stores one byte per face, so material 0x107 appears as 7.
    m.m_MeshGroups[1].MaterialID = 0x107;
    // Group 0 now covers face 0 alone, which leaves face 1 in a gap. The appended face 3 lies
    // after group 1, so both keep 0xFF.
    m.m_MeshGroups[0].NumFaces = 1;
    m.BuildFaceMaterialMap();
    EXPECT_EQ(m.m_FaceMaterialMap, (std::vector<uint8_t>{3, 0xFF, 7, 0xFF}));
    // Group 1 starts at face 2 and claims 100 faces, but only faces 2 and 3 exist to be written.
    m.m_MeshGroups[1].NumFaces = 100;
    m.BuildFaceMaterialMap();
    EXPECT_EQ(m.m_FaceMaterialMap, (std::vector<uint8_t>{3, 0xFF, 7, 7}));
}

TEST(MeshBounds, WholeMeshAndGroupRanges)
{
    Mesh m;
    EXPECT_TRUE(m.GetBounds().IsEmpty());
    FillTwoGroups(m);
    const Box3 all = m.GetBounds();
    // Vertex 6 at (6, 12, 18) is the far corner of the whole mesh.
    EXPECT_EQ(all.max.z, 18.0f);
    EXPECT_EQ(all.min.y, 0.0f);
    const Box3 second = m.GetGroupBounds(1);
    EXPECT_EQ(second.min.x, 4.0f);
    EXPECT_EQ(second.max.y, 12.0f);
    // There are two groups, so index 2 names none and gives an empty box.
    EXPECT_TRUE(m.GetGroupBounds(2).IsEmpty());
    // The range would end at 4 + 9 = 13 with only 7 vertices present. The box is empty and not cut
    // down to the vertices that exist.
    m.m_MeshGroups[1].NumVerts = 9;
    EXPECT_TRUE(m.GetGroupBounds(1).IsEmpty()) << "a range past the vertices";
}

TEST(MeshBuffers, NoRenderServerGivesFalse)
{
    // This is a plain TEST without the render fixture, so it depends on no render server being
    // there.
    Mesh m;
    FillTwoGroups(m);
    EXPECT_FALSE(m.CreateRenderBuffers());
    EXPECT_FALSE(m.m_RenderBuffers);
}

namespace {

// Adds buffer pools to the render fixture, whose server, software device and log the tests reach
// as rs, soft and log.
class MeshRender : public RenderTest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        // Pools are created only when the server has none, so an existing set is left alone.
        if (rs && rs->GetStaticVertexPools().empty()) {
            ASSERT_TRUE(rs->CreateBufferPools());
        }
    }
    // Returns the first static pool without a check, so it is only valid once SetUp() has
    // succeeded.
    const VertexPool& StaticPool() const { return *rs->GetStaticVertexPools()[0]; }
};

} // namespace

TEST_F(MeshRender, HelperMakesNoBuffers)
{
    Mesh helper;
    // A mesh with no geometry succeeds without buffers, so true alone does not mean there is
    // something to draw.
    EXPECT_TRUE(helper.CreateRenderBuffers());
    EXPECT_FALSE(helper.m_RenderBuffers);
    EXPECT_EQ(helper.m_VertexBuffer, nullptr);
}

TEST_F(MeshRender, StaticMeshSharesOneBubbleAndReadsBack)
{
    // The mesh lives in an inner block, so its destructor has run before the count of used ranges
    // is compared again.
    const size_t fullBefore = StaticPool().Ranges().Full().size();
    {
        Mesh m;
        FillTwoGroups(m);
        ASSERT_TRUE(m.CreateRenderBuffers());
        ASSERT_TRUE(m.m_VertexBuffer);
        EXPECT_EQ(m.m_VertexBuffer->GetVertexPool()->GetType(), RESOURCE_TYPE_STATIC);
        // One bubble holds the 4 + 3 vertices of both groups.
        EXPECT_EQ(m.m_VertexBuffer->GetMaxNumVerts(), 7);
        EXPECT_EQ(m.m_VertexBuffer->GetVertexSize(), 32);

        // The whole mesh in format 1, read back through a lock of the pool's buffer.
        const std::vector<float> f = Floats(ReadVertexBuffer(
            m.m_VertexBuffer->GetVertexPool()->GetBuffer(), UINT(m.m_VertexBuffer->GetStartVertex()) * 32, 7 * 32));
        // The read gives an empty vector on failure, so the size is checked before the loops index
        // into it.
        ASSERT_EQ(f.size(), 7u * 8);
        for (int i = 0; i < 7; ++i) {
            const float expected[8] = {float(i), 2.0f * float(i), 3.0f * float(i), 0, 0, 1, float(i), -float(i)};
            for (int k = 0; k < 8; ++k)
                EXPECT_EQ(f[size_t(i) * 8 + size_t(k)], expected[k]) << "vertex " << i << " float " << k;
        }

        // Each group shares the bubble from its first vertex and has its own static indices.
        for (int g = 0; g < 2; ++g) {
            const MeshGroup& group = m.GetMeshGroup(g);
            RenderableBuffer* rb = group.RenderBuffer;
            ASSERT_EQ(rb, &m.m_RenderBuffers[size_t(g)]);
            EXPECT_EQ(rb->m_SharedBubble, m.m_VertexBuffer);
            // The base vertex counts from the start of the bubble: 0 for group 0 and 4 for group
            // 1.
            EXPECT_EQ(rb->m_nBaseVertex, group.FirstVertex);
            EXPECT_EQ(rb->m_nFormat, 1);
            EXPECT_EQ(rb->m_nPrimitiveCount, group.NumFaces);
            ASSERT_TRUE(rb->m_IndexBubble);
            EXPECT_EQ(rb->m_IndexBubble->GetIndexPool()->GetType(), RESOURCE_TYPE_STATIC);
            // The indices are expected exactly as the mesh stores them. They stay relative to the
            // group, and the base vertex does the shift when drawing.
            const std::vector<uint16_t> expected(m.m_Faces.begin() + group.FirstFace * 3,
                                                 m.m_Faces.begin() + (group.FirstFace + group.NumFaces) * 3);
            EXPECT_EQ(ReadIndices(rb->m_IndexBubble, group.NumFaces * 3), expected) << "group " << g;
        }
        // The count grows with the number of groups, so a third group in FillTwoGroups() would
        // make it 6.
        EXPECT_EQ(m.m_VertexBuffer->GetRef(), 4) << "two per group; the mesh's own reference is the count 0";

        // Drawing group 1 starts at its first vertex in the shared buffer.
        rs->BeginFrame();
        // Clearing after BeginFrame() leaves only the group's own draw in the list.
        soft->ClearDraws();
        m.GetMeshGroup(1).RenderBuffer->Render();
        ASSERT_EQ(soft->Draws().size(), 1u);
        const D3D9::RecordedDraw& d = soft->Draws()[0];
        EXPECT_TRUE(d.indexed);
        EXPECT_EQ(d.type, D3DPT_TRIANGLELIST);
        EXPECT_EQ(d.primitiveCount, 1u);
        // The device needs the position in the whole pool buffer, so the bubble's start is added
        // to the group's first vertex.
        EXPECT_EQ(d.baseVertex, m.m_VertexBuffer->GetStartVertex() + 4);
        EXPECT_EQ(d.numVertices, 3u);
        rs->EndFrame();
    }
    EXPECT_EQ(StaticPool().Ranges().Full().size(), fullBefore) << "the mesh gave its bubbles back";
}

TEST_F(MeshRender, StorageFollowsSkinningAndFlags)
{
    struct Case {
        bool skinned, processorSkinning;
        uint32_t flags;
        bool staticVertices, staticIndices;
    };
    // The flags of a pair can both be set here, and then static wins, as the third row shows. In
    // the last row the static vertex flag also overrides the dynamic storage that processor
    // skinning would choose.
    const Case cases[] = {
        {false, false, 0, true, true},
        {false, false, MESH_FLAG_DYNAMIC_VERTICES | MESH_FLAG_DYNAMIC_INDICES, false, false},
        {false, false, MESH_FLAG_DYNAMIC_VERTICES | MESH_FLAG_STATIC_VERTICES, true, true},
        {true, false, 0, true, true},  // a skin info from the palette split
        {true, true, 0, false, true},  // skinned on the processor: dynamic vertices
        {true, true, MESH_FLAG_STATIC_VERTICES | MESH_FLAG_DYNAMIC_INDICES | MESH_FLAG_STATIC_INDICES, true, true},
    };
    for (const Case& c : cases) {
        // The skinning mode is read from the server while buffers are created, so it has to be set
        // before that call.
        rs->SetStateFlag(c.processorSkinning);
        Mesh m;
        FillTwoGroups(m);
        if (c.skinned)
            AddWeights(m, MakeSkeleton(3));
        // Flags are added directly and not through SetBufferUsage(), which could never leave both
        // flags of a pair on.
        m.SetFlags(m.GetFlags() | c.flags);
        ASSERT_TRUE(m.CreateRenderBuffers()) << c.skinned << c.processorSkinning << c.flags;
        // The shared vertex bubble exists only for static vertices. With dynamic ones the mesh's
        // pointer stays null, while each group still has a vertex bubble of its own.
        EXPECT_EQ(m.m_VertexBuffer != nullptr, c.staticVertices);
        EXPECT_EQ(c.skinned && !c.processorSkinning, m.m_SkinInfo != nullptr);
        // The count is read after the buffers are made, because a palette split can change the
        // number of groups.
        for (int g = 0; g < m.GetNumMeshGroups(); ++g) {
            const RenderableBuffer& rb = m.m_RenderBuffers[size_t(g)];
            ASSERT_TRUE(rb.m_VertexBubble && rb.m_IndexBubble);
            EXPECT_EQ(rb.m_VertexBubble->GetVertexPool()->GetType() == RESOURCE_TYPE_STATIC, c.staticVertices);
            EXPECT_EQ(rb.m_IndexBubble->GetIndexPool()->GetType() == RESOURCE_TYPE_STATIC, c.staticIndices);
            // Format 13 carries the two weights to the device. Processor skinning uploads finished
            // vertices, so the plain format 1 is enough.
            EXPECT_EQ(rb.m_nFormat, c.skinned && !c.processorSkinning ? 13 : 1);
        }
    }
    // The orphan below has to be tested with processor skinning off, and the last case left it on.
    rs->SetStateFlag(false);

    // Weights whose skeleton did not load: drawn from static vertices with the weighted format.
    Mesh orphan;
    FillTwoGroups(orphan);
    AddWeights(orphan, MakeSkeleton(3));
    // The reference is released before the pointer is cleared, because afterwards the mesh can no
    // longer reach the skeleton.
    orphan.m_Skeleton->Release();
    orphan.m_Skeleton = nullptr;
    ASSERT_TRUE(orphan.CreateRenderBuffers());
    EXPECT_TRUE(orphan.m_VertexBuffer);
    EXPECT_FALSE(orphan.m_SkinInfo);
    EXPECT_EQ(orphan.m_RenderBuffers[0].m_nFormat, 13);
}

TEST_F(MeshRender, DynamicGroupsFillOnDrawAndSurviveDeviceLoss)
{
    Mesh m;
    FillTwoGroups(m);
    // The arguments are static vertices and static indices, so this asks for dynamic vertices with
    // static indices.
    m.SetBufferUsage(false, true);
    ASSERT_TRUE(m.CreateRenderBuffers());
    EXPECT_EQ(m.m_VertexBuffer, nullptr);
    Mesh fixed;
    FillTwoGroups(fixed);
    ASSERT_TRUE(fixed.CreateRenderBuffers());

    // Draws group 1 and returns the three vertices the device was pointed at. Anything but exactly
    // one draw gives an empty vector, which then fails the comparison. The buffer is read before
    // the frame ends.
    auto drawGroup1 = [&](Mesh& mesh) {
        rs->BeginFrame();
        soft->ClearDraws();
        mesh.GetMeshGroup(1).RenderBuffer->Render();
        std::vector<float> f;
        if (soft->Draws().size() == 1) {
            const D3D9::RecordedDraw& d = soft->Draws()[0];
            f = Floats(ReadVertexBuffer(d.stream0, UINT(d.baseVertex) * 32, 3 * 32));
        }
        rs->EndFrame();
        return f;
    };
    // These are vertices 4, 5 and 6, each as position, normal and uv.
    const std::vector<float> expected = {4, 8, 12, 0, 0, 1, 4, -4, 5, 10, 15, 0, 0, 1, 5, -5, 6, 12, 18, 0, 0, 1, 6, -6};
    EXPECT_EQ(drawGroup1(m), expected);
    EXPECT_EQ(drawGroup1(fixed), expected);

    // Present() follows each change so the server can notice the loss first and the recovery
    // second. The condition check makes sure the later draws run on a working device.
    soft->LoseDevice();
    rs->Present();
    soft->RegainDevice();
    rs->Present();
    ASSERT_EQ(soft->Condition(), D3D9::DeviceCondition::Operational);
    EXPECT_EQ(drawGroup1(m), expected) << "dynamic vertices are packed again from the mesh's arrays";
    EXPECT_EQ(drawGroup1(fixed), expected) << "the static pool keeps its contents";
}

TEST_F(MeshRender, InconsistentMeshesAreRefusedBeforeAnyUpload)
{
    // The table stores plain function pointers, so its lambdas cannot capture anything. That is
    // why they reach the server through g_pRenderSg and not through the fixture's rs.
    struct Case {
        const char* reason;
        void (*spoil)(Mesh&);
        int asserts;
    };
    // Each row breaks one rule. Group 1 starts at vertex 4 and face 2, so 4 vertices would end at
    // 8 of 7 and 2 faces at 4 of 3. Index 3 in the last face is within the mesh but outside group
    // 1, which has vertices 0 to 2. One extra index leaves a face array that does not divide by
    // three.
    const Case cases[] = {
        {"group vertex range", [](Mesh& m) { m.m_MeshGroups[1].NumVerts = 4; }, 0},
        {"group vertex range", [](Mesh& m) { m.m_MeshGroups[1].FirstVertex = -1; }, 0},
        {"group vertex range", [](Mesh& m) { m.m_MeshGroups[0].NumVerts = 0; }, 0},
        {"group face range", [](Mesh& m) { m.m_MeshGroups[1].NumFaces = 2; }, 0},
        {"group face range", [](Mesh& m) { m.m_MeshGroups[1].NumFaces = 0; }, 0},
        {"face index", [](Mesh& m) { m.m_Faces.Edit()[8] = 3; }, 0},
        {"face array", [](Mesh& m) { m.m_Faces.push_back(0); }, 0},
        {"normal count", [](Mesh& m) { m.m_Normals.pop_back(); }, 0},
        {"texture coordinate count", [](Mesh& m) { m.m_TexChannels[0].resize(3); }, 0},
        // Five channels also have no vertex format: its two reports come first.
        {"texture channel count", [](Mesh& m) { m.m_NumTexChannels = 5; }, 2},
        {"tangent count", [](Mesh& m) { m.m_Tangents.resize(2); }, 0},
        {"bone index",
         [](Mesh& m) {
             AddWeights(m, MakeSkeleton(3));
             g_pRenderSg->SetStateFlag(true);
             // The skeleton has bones 0 to 2, so 3 is the first index that names no bone.
             m.m_VertexWeights.Edit()[5].bones[1] = 3;
         },
         0},
        {"vertex weight count",
         [](Mesh& m) {
             AddWeights(m, MakeSkeleton(3));
             g_pRenderSg->SetStateFlag(true);
             // Six weight records remain for seven vertices.
             m.m_VertexWeights.pop_back();
         },
         0},
    };
    for (const Case& c : cases) {
        Mesh m;
        FillTwoGroups(m);
        c.spoil(m);
        // Cleared after the spoiling, so the counted reports come from CreateRenderBuffers()
        // alone.
        log.Clear();
        EXPECT_FALSE(m.CreateRenderBuffers()) << c.reason;
        EXPECT_TRUE(log.Saw(std::string("WARNING: Bad mesh <crate> (") + c.reason + "), no render buffers")) << Joined();
        EXPECT_EQ(log.Asserts(), c.asserts) << c.reason << "\n" << Joined();
        EXPECT_FALSE(m.m_RenderBuffers);
        EXPECT_EQ(m.m_VertexBuffer, nullptr);
        // The two weight cases switch processor skinning on, and it must not carry over into the
        // next case or test.
        rs->SetStateFlag(false);
    }
    log.Clear();  // every case checked its own reports
}

TEST_F(MeshRender, SkinnedMeshIsSplitIntoPalettesBeforeItsBuffers)
{
    // Four vertices on bones 0 to 3, faces using bones {0, 1, 2} and {1, 3, 2}: a palette of 3 splits
    // the group at the second face, and the shared vertices 1 and 2 exist twice afterwards.
    Mesh m;
    m.SetName("arm");
    Skeleton* s = MakeSkeleton(6);
    m.m_Skeleton = s;
    const uint16_t bones[4] = {0, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        m.m_Vertices.push_back({float(i), 0, 0});
        m.m_Normals.push_back({0, 1, 0});
        m.m_TexChannels[0].push_back({0, 0});
        VertexWeights w;
        // The whole weight sits in slot 0, so a wrong palette slot cannot hide behind a blend of
        // two bones.
        w.weights[0] = 1;
        w.bones[0] = w.bones[1] = bones[i];  // slot 1 repeats slot 0's bone with weight 0
        m.m_VertexWeights.push_back(w);
    }
    m.m_NumTexChannels = 1;
    m.m_NumBonesPerVertex = 2;
    m.m_Faces = {0, 1, 2, 1, 3, 2};
    MeshGroup g;
    g.MaterialID = 9;
    g.NumVerts = 4;
    g.NumFaces = 2;
    m.m_MeshGroups = {g};
    // The split reads the palette size from the server, so it is set before the buffers are
    // created.
    rs->SetBonesPaletteSize(3);
    log.Clear();
    ASSERT_TRUE(m.CreateRenderBuffers());
    ASSERT_TRUE(m.m_SkinInfo);
    EXPECT_TRUE(log.Saw("SkinInfo: Mesh <arm> splited, max joints per group (3)"));
    ASSERT_EQ(m.GetNumMeshGroups(), 2);
    // Each of the two groups has three vertices of its own, 3 + 3 = 6, where the source mesh had
    // 4.
    EXPECT_EQ(m.GetNumVertices(), 6);
    EXPECT_EQ(m.m_SkinInfo->GroupCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m.GetMeshGroup(i).MaterialID, 9u);
        EXPECT_EQ(m.GetMeshGroup(i).NumVerts, 3);
        EXPECT_EQ(m.GetMeshGroup(i).RenderBuffer->m_nFormat, 13);
    }
    // Indices restart at 0 in the second group. Its face {1, 3, 2} became vertices 3, 4 and 5 in
    // corner order, which reads as {0, 1, 2} from the group's start.
    EXPECT_EQ(m.m_Faces, (std::vector<uint16_t>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(m.m_Vertices[3].x, 1.0f) << "vertex 1 copied into the second group";

    // Format 13 as uploaded (44 bytes): position, normal, uv, the palette slots as a colour, two weights.
    // The second group's palette is {1, 3, 2}: its first vertex (source vertex 1, bone 1) has slot 0,
    // its second (bone 3) slot 1.
    ASSERT_TRUE(m.m_VertexBuffer);
    // 12 bytes of position, 12 of normal, 8 of uv, 4 of palette slots and 8 of weights make 44.
    ASSERT_EQ(m.m_VertexBuffer->GetVertexSize(), 44);
    const std::vector<uint8_t> bytes = ReadVertexBuffer(m.m_VertexBuffer->GetVertexPool()->GetBuffer(),
                                                        UINT(m.m_VertexBuffer->GetStartVertex()) * 44, 6 * 44);
    ASSERT_EQ(bytes.size(), 6u * 44);
    const uint16_t* palette = m.m_SkinInfo->Palette(1);
    EXPECT_EQ(std::vector<uint16_t>(palette, palette + 3), (std::vector<uint16_t>{1, 3, 2}));
    // Slot 0 sits in the red byte and slot 1 in the green byte of the colour, so slot 1 in both
    // gives 0x010100.
    const uint32_t slots[2] = {0x000000u, 0x010100u};  // both weight slots name the same bone
    for (int i = 0; i < 2; ++i) {
        // The second group starts at vertex 3. In each vertex the packed slots begin at byte 32
        // and the weights at byte 36.
        const uint8_t* v = bytes.data() + size_t(3 + i) * 44;
        uint32_t packed = 0;
        float weights[2];
        std::memcpy(&packed, v + 32, 4);
        std::memcpy(weights, v + 36, 8);
        EXPECT_EQ(packed, slots[i]) << i;
        // The mesh's own weight records now hold palette slots too, and no longer skeleton bone
        // numbers.
        EXPECT_EQ(packed, m.m_VertexWeights[size_t(3 + i)].packed) << i;
        EXPECT_EQ(weights[0], 1.0f);
        EXPECT_EQ(weights[1], 0.0f);
    }

    // A palette too small for one face: no skin info, the mesh is skinned on the processor.
    Mesh tight;
    FillTwoGroups(tight);
    tight.SetName("tight");
    // With 7 bones, the face {0, 1, 2} touches bones 0, 1, 2 and 3. A palette of 2 cannot hold
    // them, and a single face cannot be split.
    AddWeights(tight, MakeSkeleton(7));
    rs->SetBonesPaletteSize(2);
    log.Clear();
    ASSERT_TRUE(tight.CreateRenderBuffers());
    EXPECT_TRUE(log.Saw("WARNING: Failed to create SkinInfo for <tight>"));
    EXPECT_FALSE(tight.m_SkinInfo);
    EXPECT_EQ(tight.m_VertexBuffer, nullptr) << "processor skinning has dynamic vertices";
    ASSERT_EQ(tight.m_RenderBuffers[1].m_nFormat, 1) << "in the format the processor skins into";
    SkeletonContext context;
    // The context needs a matrix for each of the 7 bones that the weights can name.
    context.m_BonesTM.resize(7);
    EXPECT_TRUE(SkinVertices(context, tight, tight.GetMeshGroup(1).RenderBuffer, 1));
}

TEST_F(MeshRender, FormatsWithoutARenderPackerArePackedByTheMesh)
{
    // Three bones per vertex (format 12, 48 bytes) and a mesh without channels (format 10, 16 bytes).
    Mesh skinned;
    FillTwoGroups(skinned);
    AddWeights(skinned, MakeSkeleton(4));
    // AddWeights() fills two slots, so the third is added by hand. The first weight drops to 0.5
    // to keep the sum 0.5 + 0.25 + 0.25 at 1.
    skinned.m_NumBonesPerVertex = 3;
    for (int i = 0; i < skinned.GetNumVertices(); ++i) {
        VertexWeights& w = skinned.m_VertexWeights.Edit()[size_t(i)];
        w.bones[2] = uint16_t((i + 2) % 4);
        w.weights[0] = 0.5f;
        w.weights[2] = 0.25f;
    }
    ASSERT_TRUE(skinned.CreateRenderBuffers());
    ASSERT_TRUE(skinned.m_SkinInfo);
    ASSERT_TRUE(skinned.m_VertexBuffer);
    // The 32 bytes of format 1 are followed by 4 bytes of slots and three weights of 4 bytes each.
    EXPECT_EQ(skinned.m_VertexBuffer->GetVertexSize(), 48);
    const std::vector<uint8_t> bytes = ReadVertexBuffer(skinned.m_VertexBuffer->GetVertexPool()->GetBuffer(),
                                                        UINT(skinned.m_VertexBuffer->GetStartVertex()) * 48,
                                                        UINT(skinned.GetNumVertices()) * 48);
    ASSERT_EQ(bytes.size(), size_t(skinned.GetNumVertices()) * 48);
    // The vertex count is taken from the mesh after the buffers are made, since a split can add
    // vertices. Comparing with the mesh's current arrays keeps the check right in both cases.
    for (int i = 0; i < skinned.GetNumVertices(); ++i) {
        const uint8_t* v = bytes.data() + size_t(i) * 48;
        const VertexWeights& w = skinned.m_VertexWeights[size_t(i)];
        float f[8];
        uint32_t packed = 0;
        float weights[3];
        std::memcpy(f, v, 32);
        std::memcpy(&packed, v + 32, 4);
        std::memcpy(weights, v + 36, 12);
        EXPECT_EQ(f[0], skinned.m_Vertices[size_t(i)].x) << i;
        // Float 5 is the normal's z, and float 6 below is u.
        EXPECT_EQ(f[5], 1.0f) << i;
        EXPECT_EQ(f[6], skinned.m_TexChannels[0][size_t(i)].u) << i;
        EXPECT_EQ(packed, w.packed) << i;
        EXPECT_EQ(weights[0], 0.5f);
        EXPECT_EQ(weights[1], 0.25f);
        EXPECT_EQ(weights[2], 0.25f);
    }

    Mesh bare;
    bare.m_Vertices = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    bare.m_Faces = {0, 1, 2};
    MeshGroup g;
    g.NumVerts = 3;
    g.NumFaces = 1;
    bare.m_MeshGroups = {g};
    // Both buffers are dynamic here, so the vertices are packed when the group is drawn and can
    // only be read back from the recorded draw.
    bare.SetBufferUsage(false, false);
    ASSERT_TRUE(bare.CreateRenderBuffers());
    ASSERT_EQ(bare.m_RenderBuffers[0].m_nFormat, 10);
    rs->BeginFrame();
    soft->ClearDraws();
    bare.m_RenderBuffers[0].Render();
    ASSERT_EQ(soft->Draws().size(), 1u);
    const D3D9::RecordedDraw& d = soft->Draws()[0];
    const std::vector<uint8_t> drawn = ReadVertexBuffer(d.stream0, UINT(d.baseVertex) * 16, 3 * 16);
    rs->EndFrame();
    ASSERT_EQ(drawn.size(), 48u);
    float p[3];
    uint32_t color = 0;
    // Byte 16 is the second vertex, (4, 5, 6), and its colour follows the 12 position bytes at
    // byte 28.
    std::memcpy(p, drawn.data() + 16, 12);
    std::memcpy(&color, drawn.data() + 28, 4);
    EXPECT_EQ(p[1], 5.0f);
    // The mesh has no colours of its own, so the packer has to fill in opaque white.
    EXPECT_EQ(color, 0xFFFFFFFFu);
}

TEST_F(MeshRender, FailedVertexBufferLeavesNoBuffers)
{
    const size_t fullBefore = StaticPool().Ranges().Full().size();
    {
        Mesh m;
        FillTwoGroups(m);
        // Only the next buffer lock fails, which is why the second attempt further down can
        // succeed on the same mesh.
        soft->FailNext(D3D9::Call::LockBuffer, D3DERR_INVALIDCALL);
        EXPECT_FALSE(m.CreateRenderBuffers());
        EXPECT_TRUE(log.Saw("WARNING: Failed to create vertex buffer for mesh <crate>")) << Joined();
        EXPECT_EQ(m.m_VertexBuffer, nullptr);
        EXPECT_FALSE(m.m_RenderBuffers);
        // The mesh is still alive at this point, so the range was returned by the failed call
        // itself and not by the destructor.
        EXPECT_EQ(StaticPool().Ranges().Full().size(), fullBefore) << "the bubble went back";
        log.Clear();
        EXPECT_TRUE(m.CreateRenderBuffers()) << "a later try succeeds";
    }
    // Three channels have no format: reported, then refused at the declaration lookup.
    Mesh three;
    FillTwoGroups(three);
    // All three channels hold 7 coordinates, so the channel count is the only thing wrong with
    // this mesh.
    three.m_TexChannels[1] = three.m_TexChannels[2] = three.m_TexChannels[0];
    three.m_NumTexChannels = 3;
    log.Clear();
    EXPECT_FALSE(three.CreateRenderBuffers());
    EXPECT_TRUE(log.Saw("Mesh::Can't find vertex format for mesh <crate>"));
    // The number in the text is 0x7FFFFFFF, the value that stands for no format, passed on to the
    // lookup unchanged.
    EXPECT_TRUE(log.Saw("WARNING: Failed to find vertex format <2147483647> for mesh <crate>"));
    EXPECT_EQ(log.Asserts(), 2);
    log.Clear();
}

TEST_F(MeshRender, StoredPalettesAreCheckedAgainstTheMeshAndUploadFromAContext)
{
    Mesh m;
    FillTwoGroups(m);
    AddWeights(m, MakeSkeleton(4));
    // Builds a stored palette block: a head with the total number of bone entries and the number
    // of groups, then the 16-bit bone numbers of all palettes in a row, then one bone count per
    // group.
    auto payload = [](std::vector<int32_t> head, std::vector<uint16_t> bones, std::vector<int32_t> counts) {
        std::vector<uint8_t> out;
        auto put = [&](const void* p, size_t n) { out.insert(out.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
        put(head.data(), head.size() * 4);
        put(bones.data(), bones.size() * 2);
        put(counts.data(), counts.size() * 4);
        return out;
    };
    SkinInfo info;
    // The counts 2 and 1 cut the list {0, 3, 1} into palette {0, 3} for group 0 and palette {1}
    // for group 1.
    const std::vector<uint8_t> good = payload({3, 2}, {0, 3, 1}, {2, 1});
    ASSERT_TRUE(info.Load(good.data(), good.size(), m));
    ASSERT_EQ(info.GroupCount(), 2);
    EXPECT_EQ(info.Palette(1)[0], 1);

    log.Clear();
    // The skeleton has bones 0 to 3, so 4 is one too high.
    const std::vector<uint8_t> bone = payload({3, 2}, {0, 4, 1}, {2, 1});
    EXPECT_FALSE(info.Load(bone.data(), bone.size(), m));
    EXPECT_TRUE(log.Saw("WARNING: Bad bone palettes of <crate> (bone index), dropped"));
    const std::vector<uint8_t> groups = payload({3, 1}, {0, 3, 1}, {3});
    EXPECT_FALSE(info.Load(groups.data(), groups.size(), m)) << "one palette for two groups";

    // Group 0's palette {0, 3} from the context's matrices: bone 3's translation row lands in the
    // fourth column of the second register triple.
    ASSERT_TRUE(info.Load(good.data(), good.size(), m));
    SkeletonContext context;
    context.m_BonesTM.resize(4);
    context.m_BonesTM[3].SetTranslation({7, 8, 9});
    // Each bone takes three registers of four floats, so two bones fill registers 20 to 25. Bone 0
    // lands in regs[0] to regs[2] and bone 3 in regs[3] to regs[5].
    ASSERT_EQ(info.UploadPaletteMatrices(20, 0, Device(), context), D3D_OK);
    float regs[6][4] = {};
    ASSERT_EQ(Device()->GetVertexShaderConstantF(20, &regs[0][0], 6), D3D_OK);
    EXPECT_EQ(regs[0][0], 1.0f);
    EXPECT_EQ(regs[3][3], 7.0f);
    EXPECT_EQ(regs[4][3], 8.0f);
    EXPECT_EQ(regs[5][3], 9.0f);
    // Three matrices cover bones 0 to 2 only, while group 0's palette still names bone 3.
    context.m_BonesTM.resize(3);
    EXPECT_EQ(info.UploadPaletteMatrices(20, 0, Device(), context), E_FAIL) << "bone 3 has no matrix";
    log.Clear();
}
