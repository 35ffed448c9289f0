/*
 * Follows vertex data from separate source arrays into GPU buffers. The packers are tested alone
 * without a device, then the pools that hand out ranges, then whole render buffers that are filled
 * and drawn. Buffer contents, lock counts and recorded draws are read back from the software
 * device to prove the results. Bubbles that a test takes straight from a pool are handed back with
 * FreeBubble.
 */
#include "RenderTestFixture.h"

#include "RenderSystem/BufferPools.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/VertexDeclaration.h"

#include <cstring>

namespace Zint::RenderTest {
namespace {

class BufferTest : public RenderFixture {};

// Two vertices of every source; value v of source k is k * 100 + v (as a float or a u32).
struct Sources {
    float pos[6] = {1, 2, 3, 4, 5, 6};
    float nrm[6] = {11, 12, 13, 14, 15, 16};
    uint32_t col[2] = {0xFF102030, 0x80405060};
    float uv0[4] = {21, 22, 23, 24};
    float uv1[4] = {31, 32, 33, 34};
    float uv2[4] = {41, 42, 43, 44};
    float tan[8] = {51, 52, 53, 54, 55, 56, 57, 58};
    uint32_t bi[2] = {0x01020304, 0x05060708};
    // Seven words per vertex: four float weights in words 0 to 3, two filler words that no
    // expected row contains, then the packed index word at 6. Vertex 1 therefore starts at
    // weights[7].
    uint32_t weights[14] = {};
    Sources()
    {
        for (int v = 0; v < 2; ++v) {
            for (int i = 0; i < 4; ++i) {
                const float w = 0.1f * float(i + 1) + float(v);
                std::memcpy(&weights[v * 7 + i], &w, 4);
            }
            weights[v * 7 + 4] = 0xDEAD;
            weights[v * 7 + 5] = 0xBEEF;
            weights[v * 7 + 6] = 0x0A0B0C0D + uint32_t(v);
        }
    }
    void Set(VertexSources& s) const
    {
        s.SetSource(SRC_POSITION, pos);
        s.SetSource(SRC_NORMAL, nrm);
        s.SetSource(SRC_COLOR, col);
        s.SetSource(SRC_TEXCOORD0, uv0);
        s.SetSource(SRC_TEXCOORD1, uv1);
        s.SetSource(SRC_TEXCOORD2, uv2);
        s.SetSource(SRC_TANGENT, tan);
        s.SetSource(SRC_BLENDINDICES, bi);
        s.SetSource(SRC_WEIGHTS, weights);
    }
};

// Gives the bit pattern of a float, so that floats, colours and indices can be compared as plain
// words: F(1.0f) is 0x3F800000.
uint32_t F(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The table check compares vertex 1 alone, because its words come out right only when both the
// step through each source and the step through the output are right.
TEST(VertexPackers, EveryFormatRowAgainstExpectedWords)
{
    const Sources s;
    // The words of vertex 1 of each format.
    auto w = [&](int i) { return s.weights[7 + i]; };
    struct Row {
        int format;
        std::vector<uint32_t> words;
    };
    const uint32_t P[3] = {F(4), F(5), F(6)}, N[3] = {F(14), F(15), F(16)}, U0[2] = {F(23), F(24)}, U1[2] = {F(33), F(34)},
                   U2[2] = {F(43), F(44)}, T[4] = {F(55), F(56), F(57), F(58)};
    const uint32_t C = s.col[1], B = s.bi[1];
    // A row's length also gives the stride: format 1 has 8 words, hence 32 bytes. Where weights
    // are used, the index word goes before them, the reverse of the source order. Format 6 adds a
    // fourth position value of 1 and a zero word after the colour.
    const Row rows[] = {
        {1, {P[0], P[1], P[2], N[0], N[1], N[2], U0[0], U0[1]}},
        {2, {P[0], P[1], P[2], C, U0[0], U0[1]}},
        {3, {P[0], P[1], P[2], N[0], N[1], N[2], U0[0], U0[1], U1[0], U1[1]}},
        {4, {P[0], P[1], P[2], N[0], N[1], N[2], U0[0], U0[1], U1[0], U1[1], U2[0], U2[1]}},
        {5, {P[0], P[1], P[2], C, U0[0], U0[1], U1[0], U1[1]}},
        {6, {P[0], P[1], P[2], F(1.0f), C, 0, U0[0], U0[1]}},
        {11, {P[0], P[1], P[2], N[0], N[1], N[2], U0[0], U0[1], w(6), w(0), w(1), w(2), w(3)}},
        {13, {P[0], P[1], P[2], N[0], N[1], N[2], U0[0], U0[1], w(6), w(0), w(1)}},
        {14, {P[0], P[1], P[2], N[0], N[1], N[2], U0[0], U0[1], B}},
        {15, {P[0], P[1], P[2], N[0], N[1], N[2], U0[0], U0[1], U1[0], U1[1], B}},
        {17, {P[0], P[1], P[2], N[0], N[1], N[2], T[0], T[1], T[2], T[3], U0[0], U0[1]}},
        {18, {P[0], P[1], P[2], N[0], N[1], N[2], T[0], T[1], T[2], T[3], U0[0], U0[1], U1[0], U1[1]}},
        {19, {P[0], P[1], P[2], N[0], N[1], N[2], T[0], T[1], T[2], T[3], U0[0], U0[1], w(6), w(0), w(1)}},
        {20, {P[0], P[1], P[2], N[0], N[1], N[2], T[0], T[1], T[2], T[3], U0[0], U0[1], w(6), w(0), w(1), w(2)}},
    };
    LogCapture log;
    VertexSources src;
    s.Set(src);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.format);
        const size_t words = r.words.size();
        // One guard word follows the two vertices; for format 1 that makes 17 words, with out[16]
        // left at the fill value.
        std::vector<uint32_t> out(words * 2 + 1, 0x5A5A5A5A);
        ASSERT_TRUE(PackVertices(src, r.format, int(words * 4), 2, out.data()));
        EXPECT_EQ(std::vector<uint32_t>(out.begin() + long(words), out.begin() + long(2 * words)), r.words);
        EXPECT_EQ(out.back(), 0x5A5A5A5Au) << "nothing written past the vertices";
    }
    EXPECT_EQ(log.Asserts(), 0);
    // Each of these eight formats is refused with false and logs one assert, which is why the
    // check for zero asserts stands before this loop.
    for (int format : {7, 8, 9, 10, 12, 16, 21, 22}) {
        uint32_t out[32] = {};
        EXPECT_FALSE(PackVertices(src, format, 64, 1, out)) << format;
    }
    EXPECT_EQ(log.Count("0 && \"Not implemented\""), 8);
    VertexSources raw;
    const uint8_t bytes[40] = {1, 2, 3, 4, 5};
    raw.SetSource(SRC_RAW, bytes);
    uint8_t copied[40] = {};
    EXPECT_TRUE(PackVertices(raw, 16, 20, 2, copied));
    EXPECT_EQ(std::memcmp(copied, bytes, 40), 0);
    // With the position as its one source, the packer reports the missing ones but still writes.
    // The output starts as ones, so the zero in word 3, the normal's x, must have been written.
    VertexSources partial;
    partial.SetSource(SRC_POSITION, s.pos);
    uint32_t out[16] = {1, 1, 1, 1, 1, 1, 1, 1};
    PackVertices(partial, 1, 32, 1, out);
    EXPECT_TRUE(log.Saw("m_PositionSource && m_NormalsSource && m_TexCoordSource[0]"));
    EXPECT_EQ(out[3], 0u) << "a missing source is written as zeros";
}

TEST_F(BufferTest, PoolSizesAndChoice)
{
    struct Case {
        UINT memory;
        uint32_t vertexBytes, indices;
    };
    for (const Case& c : {Case{16u << 20, 1024000, 384000}, Case{256u << 20, 2048000, 768000}}) {
        RenderServer* previous = g_pRenderSg;
        g_pRenderSg = nullptr;
        D3D9::AdapterScenario a = D3D9::DefaultAdapter();
        a.textureMemory = c.memory;
        // The adapter's memory has to be in the scenario before the pools are made, since it picks
        // the static sizes: 16 MB gives 1024000 bytes and 384000 indices, 256 MB gives twice that.
        // The dynamic sizes are the same for both.
        D3D9::SetScenario(D3D9::Scenario{{a}});
        auto* other = new RenderServer();
        ASSERT_TRUE(other->Initialize(nullptr));
        VideoMode mode{};
        ASSERT_TRUE(other->SetDisplayMode(&mode, m_window.get(), 0, kViewFlags));
        ASSERT_TRUE(other->CreateBufferPools());
        EXPECT_EQ(other->GetStaticVertexPools()[0]->GetSize(), int(c.vertexBytes));
        EXPECT_EQ(other->GetStaticIndexPools()[0]->GetSize(), int(c.indices));
        EXPECT_EQ(other->GetDynamicVertexPool()->GetSize(), 3072000);
        EXPECT_EQ(other->GetDynamicIndexPool()->GetSize(), 195000);
        ASSERT_TRUE(other->GetQuadBuffer());
        other->Release();
        g_pRenderSg = previous;
    }

    // A kind-3 request larger than a pool makes a pool of its own size, for vertices and indices.
    VertexBubble* big = rs->NewVertexBubble(3, 100, 30000);
    ASSERT_TRUE(big);
    // 100 bytes times 30000 vertices is 3000000, more than either default static size. The new
    // pool goes to the end of the list.
    EXPECT_EQ(rs->GetStaticVertexPools().back()->GetSize(), 3000000);
    IndexBubble* many = rs->NewIndexBubble(3, 800000);
    ASSERT_TRUE(many);
    EXPECT_EQ(rs->GetStaticIndexPools().back()->GetSize(), 800000);
    EXPECT_EQ(rs->NewVertexBubble(1, 100, 30000), nullptr) << "kind 1 never grows";
    big->GetVertexPool()->FreeBubble(big);
    many->GetIndexPool()->FreeBubble(many);

    RenderableBuffer* noIndex = rs->NewRenderBuffer(0, 1, 10, 0);
    ASSERT_TRUE(noIndex);
    EXPECT_EQ(noIndex->m_IndexBubble, nullptr);
    EXPECT_EQ(noIndex->m_VertexBubble->GetVertexPool(), rs->GetDynamicVertexPool());
    noIndex->Release();
    EXPECT_EQ(rs->NewRenderBuffer(0, 23, 10, 0), nullptr);
    EXPECT_TRUE(log.Saw("WARNING: NewRenderBuffer() - Failed to find vertex format 23"));
    EXPECT_EQ(rs->NewRenderBuffer(0, 1, 0, 3), nullptr);
}

TEST_F(BufferTest, StaticFallsBackToDynamicWhenFull)
{
    // The quad's 4 vertices of 20 bytes take bytes 0 to 79. The next 1000-byte vertex boundary is
    // 1000, and 2047 vertices from there end at 2048000, the larger static pool size, so nothing
    // is left.
    VertexBubble* hog = rs->NewVertexBubble(1, 1000, 2047); // fills the first static pool (the quad holds its front)
    ASSERT_TRUE(hog);
    RenderableBuffer* b = rs->NewRenderBuffer(0x1 | 0x2, 1, 10, 6);
    ASSERT_TRUE(b);
    // The fallback is decided separately for the two parts: the vertices move to the dynamic pool
    // while the indices still find room in a static one.
    EXPECT_EQ(b->m_VertexBubble->GetVertexPool(), rs->GetDynamicVertexPool());
    EXPECT_EQ(b->m_IndexBubble->GetIndexPool()->GetType(), RESOURCE_TYPE_STATIC);
    b->Release();
    hog->GetVertexPool()->FreeBubble(hog);
}

TEST_F(BufferTest, QuadBuffer)
{
    ASSERT_TRUE(rs->CreateBufferPools());
    RenderableBuffer* q = rs->GetQuadBuffer();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->m_nFormat, 16);
    EXPECT_EQ(q->m_nPrimitiveCount, 2);
    const D3D9::Bytes vb = D3D9::BufferContents(q->m_VertexBubble->GetVertexPool()->GetBuffer());
    // GetRealStart is a byte offset and is added before the cast, while GetStart below counts
    // indices and is added after it.
    const auto* v = reinterpret_cast<const float*>(vb.data + q->m_VertexBubble->GetRealStart());
    // Five floats per vertex, x, y, z, u, v, which is the 20-byte layout of format 16. The v
    // coordinate runs against y: a corner at y = -1 has v = 1.
    const float expected[20] = {-1, -1, 0, 0, 1, 1, -1, 0, 1, 1, 1, 1, 0, 1, 0, -1, 1, 0, 0, 0};
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(v[i], expected[i]) << i;
    const D3D9::Bytes ib = D3D9::BufferContents(q->m_IndexBubble->GetIndexPool()->GetBuffer());
    const auto* idx = reinterpret_cast<const uint16_t*>(ib.data) + q->m_IndexBubble->GetStart();
    EXPECT_EQ(std::vector<uint16_t>(idx, idx + 6), (std::vector<uint16_t>{0, 2, 1, 0, 3, 2}));
    rs->BeginFrame();
    soft->ClearDraws();
    EXPECT_EQ(q->Render(), D3D_OK);
    ASSERT_EQ(soft->Draws().size(), 1u);
    EXPECT_TRUE(soft->Draws()[0].indexed);
    EXPECT_EQ(soft->Draws()[0].numVertices, 4u);
    EXPECT_EQ(q->m_dwFlags & VB_LOCKED, 0u);
    rs->EndFrame();
}

TEST_F(BufferTest, DynamicBufferIsFilledOncePerFrame)
{
    const Sources s;
    RenderableBuffer* b = rs->NewRenderBuffer(0, 2, 2, 0);
    ASSERT_TRUE(b);
    b->SetSource(SRC_POSITION, s.pos);
    b->SetSource(SRC_COLOR, s.col);
    b->SetSource(SRC_TEXCOORD0, s.uv0);
    b->m_PrimitiveType = D3DPT_LINELIST;
    b->m_nPrimitiveCount = 1;
    b->Upload();
    // Taken after Upload, so the later counts measure the locks made by Render.
    const uint32_t locks = soft->Calls(D3D9::Call::LockBuffer);
    rs->BeginFrame();
    EXPECT_EQ(b->Render(), D3D_OK);
    EXPECT_EQ(b->Render(), D3D_OK);
    EXPECT_EQ(soft->Calls(D3D9::Call::LockBuffer), locks + 1) << "filled once in the frame";
    rs->EndFrame();
    rs->BeginFrame();
    EXPECT_EQ(b->Render(), D3D_OK);
    EXPECT_EQ(soft->Calls(D3D9::Call::LockBuffer), locks + 2) << "filled again in the next frame";
    // The new frame starts the ring again at byte 0, so the refilled vertices lie at the front.
    // Format 2 has 24 bytes, or 6 floats, so v[6] is the x of the second vertex, pos[3] = 4.
    const D3D9::Bytes vb = D3D9::BufferContents(rs->GetDynamicVertexPool()->GetBuffer());
    const auto* v = reinterpret_cast<const float*>(vb.data);
    EXPECT_EQ(v[6], 4.0f);
    b->m_NumVerts = 0;
    EXPECT_EQ(b->Render(), 0);
    rs->EndFrame();
    b->Release();
}

TEST_F(BufferTest, SharedVerticesAndDrawWithoutIndices)
{
    VertexBubble* shared = rs->NewVertexBubble(1, 32, 200);
    ASSERT_TRUE(shared);
    RenderableBuffer buffers[2];
    ASSERT_TRUE(rs->NewRenderBufferEx(0, 1, shared, 100, 50, 0, buffers, 2));
    // Each of the two buffers holds two counts on the shared bubble.
    EXPECT_EQ(shared->m_nRefCount, 4);
    rs->BeginFrame();
    soft->ClearDraws();
    buffers[0].m_nPrimitiveCount = 3;
    EXPECT_EQ(buffers[0].Render(), D3D_OK);
    ASSERT_EQ(soft->Draws().size(), 1u);
    EXPECT_FALSE(soft->Draws()[0].indexed);
    // The draw starts at the bubble's own first vertex in the pool plus the 100 passed as the
    // buffer's start.
    EXPECT_EQ(soft->Draws()[0].startVertex, UINT(shared->GetStartVertex() + 100));
    rs->EndFrame();
    // Running the destructor by hand releases the buffer's hold early. A fresh object is then
    // built in the same place, because the array destroys both elements at the end of the scope.
    buffers[0].~RenderableBuffer();
    new (&buffers[0]) RenderableBuffer();
    EXPECT_EQ(shared->m_nRefCount, 2) << "the buffer gives back two counts";
    buffers[1].ShareVertices(0, nullptr);
    EXPECT_EQ(shared->m_nRefCount, 0);
    shared->GetVertexPool()->FreeBubble(shared);
}

} // namespace
} // namespace Zint::RenderTest
