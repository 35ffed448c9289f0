/*
 * Pins the exact layout of the vertex formats and the rules of the pools that split one GPU buffer
 * into ranges. Static pools keep a free list that is searched, cut and merged, while dynamic pools
 * write onward and start over at a wrap or a new frame. The pools are built directly on the
 * fixture's device with small sizes, so the start and size of a range can be worked out by hand.
 */
#include "RenderTestFixture.h"

#include "RenderSystem/BufferPools.h"
#include "RenderSystem/VertexDeclaration.h"

namespace Zint::RenderTest {
namespace {

class PoolTest : public RenderFixture {};

TEST_F(PoolTest, TheTwentyTwoDeclarations)
{
    struct Row {
        int id, size;
        std::vector<std::array<int, 4>> elements; // offset, type, usage, index
    };
    const int F2 = D3DDECLTYPE_FLOAT2, F3 = D3DDECLTYPE_FLOAT3, F4 = D3DDECLTYPE_FLOAT4, C = D3DDECLTYPE_D3DCOLOR;
    const int P = D3DDECLUSAGE_POSITION, PT = D3DDECLUSAGE_POSITIONT, N = D3DDECLUSAGE_NORMAL, CO = D3DDECLUSAGE_COLOR,
              T = D3DDECLUSAGE_TEXCOORD, TA = D3DDECLUSAGE_TANGENT, BI = D3DDECLUSAGE_BLENDINDICES, BW = D3DDECLUSAGE_BLENDWEIGHT;
    // Offsets are running sums of the element sizes: format 19 has 12 + 12 + 16 + 8 + 4 + 8 = 60
    // bytes. Blend indices use the 4-byte colour type.
    const Row rows[] = {
        {1, 32, {{0, F3, P, 0}, {12, F3, N, 0}, {24, F2, T, 0}}},
        {2, 24, {{0, F3, P, 0}, {12, C, CO, 0}, {16, F2, T, 0}}},
        {3, 40, {{0, F3, P, 0}, {12, F3, N, 0}, {24, F2, T, 0}, {32, F2, T, 1}}},
        {4, 48, {{0, F3, P, 0}, {12, F3, N, 0}, {24, F2, T, 0}, {32, F2, T, 1}, {40, F2, T, 2}}},
        {5, 32, {{0, F3, P, 0}, {12, C, CO, 0}, {16, F2, T, 0}, {24, F2, T, 1}}},
        {6, 32, {{0, F4, PT, 0}, {16, C, CO, 0}, {20, C, CO, 1}, {24, F2, T, 0}}},
        {7, 36, {{0, F3, P, 0}, {12, F3, N, 0}, {24, C, CO, 0}, {28, F2, T, 0}}},
        {8, 44, {{0, F3, P, 0}, {12, F3, N, 0}, {24, C, CO, 0}, {28, F2, T, 0}, {36, F2, T, 1}}},
        {9, 52, {{0, F3, P, 0}, {12, F3, N, 0}, {24, C, CO, 0}, {28, F2, T, 0}, {36, F2, T, 1}, {44, F2, T, 2}}},
        {10, 16, {{0, F3, P, 0}, {12, C, CO, 0}}},
        {11, 52, {{0, F3, P, 0}, {12, F3, N, 0}, {24, F2, T, 0}, {32, C, BI, 0}, {36, F4, BW, 0}}},
        {12, 48, {{0, F3, P, 0}, {12, F3, N, 0}, {24, F2, T, 0}, {32, C, BI, 0}, {36, F3, BW, 0}}},
        {13, 44, {{0, F3, P, 0}, {12, F3, N, 0}, {24, F2, T, 0}, {32, C, BI, 0}, {36, F2, BW, 0}}},
        {14, 36, {{0, F3, P, 0}, {12, F3, N, 0}, {24, F2, T, 0}, {32, C, BI, 0}}},
        {15, 44, {{0, F3, P, 0}, {12, F3, N, 0}, {24, F2, T, 0}, {32, F2, T, 1}, {40, C, BI, 0}}},
        {16, 20, {{0, F3, P, 0}, {12, F2, T, 0}}},
        {17, 48, {{0, F3, P, 0}, {12, F3, N, 0}, {24, F4, TA, 0}, {40, F2, T, 0}}},
        {18, 56, {{0, F3, P, 0}, {12, F3, N, 0}, {24, F4, TA, 0}, {40, F2, T, 0}, {48, F2, T, 1}}},
        {19, 60, {{0, F3, P, 0}, {12, F3, N, 0}, {24, F4, TA, 0}, {40, F2, T, 0}, {48, C, BI, 0}, {52, F2, BW, 0}}},
        {20, 64, {{0, F3, P, 0}, {12, F3, N, 0}, {24, F4, TA, 0}, {40, F2, T, 0}, {48, C, BI, 0}, {52, F3, BW, 0}}},
        {21, 52, {{0, F3, P, 0}, {12, F3, N, 0}, {24, F4, TA, 0}, {40, F2, T, 0}, {48, C, CO, 0}}},
        {22, 60, {{0, F3, P, 0}, {12, F3, N, 0}, {24, F4, TA, 0}, {40, F2, T, 0}, {48, F2, T, 1}, {56, C, CO, 0}}},
    };
    ASSERT_EQ(rs->GetVertexDeclarations().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.id);
        VertexDeclaration* d = rs->GetVertexDeclarations()[i];
        EXPECT_EQ(d, rs->FindVertexDeclaration(r.id)) << "kept in id order";
        EXPECT_EQ(d->GetVertexSize(), r.size);
        ASSERT_TRUE(d->GetD3DDecl());
        UINT count = 0;
        // The first call with a null array asks for the count alone, which includes the end
        // marker, hence one more than the row has.
        d->GetD3DDecl()->GetDeclaration(nullptr, &count);
        ASSERT_EQ(count, r.elements.size() + 1);
        std::vector<D3DVERTEXELEMENT9> e(count);
        d->GetD3DDecl()->GetDeclaration(e.data(), &count);
        for (size_t k = 0; k < r.elements.size(); ++k) {
            EXPECT_EQ(e[k].Stream, 0);
            EXPECT_EQ(e[k].Offset, r.elements[k][0]);
            EXPECT_EQ(e[k].Type, r.elements[k][1]);
            EXPECT_EQ(e[k].Method, D3DDECLMETHOD_DEFAULT);
            EXPECT_EQ(e[k].Usage, r.elements[k][2]);
            EXPECT_EQ(e[k].UsageIndex, r.elements[k][3]);
        }
        // D3D9 closes a declaration with an element of stream 0xFF and unused type.
        EXPECT_EQ(e.back().Stream, 0xFF);
        EXPECT_EQ(e.back().Type, D3DDECLTYPE_UNUSED);
    }
    for (int id : {0, 23, -1, 1000})
        EXPECT_EQ(rs->FindVertexDeclaration(id), nullptr) << id;
}

TEST_F(PoolTest, StaticIndexBestFitAndMerges)
{
    IndexPool pool(RESOURCE_TYPE_STATIC, 1000);
    ASSERT_TRUE(pool.Create(Device()));
    IndexBubble* a = pool.NewBubble(100);
    IndexBubble* b = pool.NewBubble(890);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetStart(), 0);
    EXPECT_EQ(b->GetStart(), 100);
    EXPECT_EQ(b->GetBubbleSize(), 900) << "slack 10 below 16: the whole remainder";
    EXPECT_EQ(pool.NewBubble(1), nullptr);
    pool.FreeBubble(a);
    pool.FreeBubble(b);
    ASSERT_EQ(pool.Ranges().Free().size(), 1u);
    EXPECT_EQ(pool.Ranges().Free()[0]->GetBubbleSize(), 1000);

    // Three neighbours and the tail: the middle, then the first, then the third.
    IndexBubble* x = pool.NewBubble(100);
    IndexBubble* y = pool.NewBubble(100);
    IndexBubble* z = pool.NewBubble(100);
    // Leaves two holes that do not touch: 100 to 199 and the tail from 300.
    pool.FreeBubble(y);
    EXPECT_EQ(pool.Ranges().Free().size(), 2u);
    // The range at 0 joins the hole behind it, so the number of holes stays at two.
    pool.FreeBubble(x);
    ASSERT_EQ(pool.Ranges().Free().size(), 2u);
    EXPECT_EQ(pool.Ranges().Free()[0]->GetStart(), 0);
    EXPECT_EQ(pool.Ranges().Free()[0]->GetBubbleSize(), 200);
    // The range 200 to 299 touches a hole on both sides, and one free must join all three: 200 +
    // 100 + 700 = 1000.
    pool.FreeBubble(z);
    ASSERT_EQ(pool.Ranges().Free().size(), 1u);
    EXPECT_EQ(pool.Ranges().Free()[0]->GetBubbleSize(), 1000);

    // Best fit: the smaller of two holes that hold the request.
    IndexBubble* h[5];
    // The bubbles start at 0, 100, 400, 500 and 600, and a tail of 300 stays free at 700, so the
    // later request for 90 has three holes to choose from.
    for (int i = 0; i < 5; ++i)
        h[i] = pool.NewBubble(i == 1 ? 300 : 100);
    pool.FreeBubble(h[1]); // hole of 300 at 100
    pool.FreeBubble(h[3]); // hole of 100 at 500
    IndexBubble* fit = pool.NewBubble(90);
    EXPECT_EQ(fit->GetStart(), 500);
    EXPECT_EQ(fit->GetBubbleSize(), 100);
    // Lock returns a pointer to the bubble's own start, so p[0] is element 500 of the whole
    // buffer.
    uint16_t* p = pool.Lock(fit);
    ASSERT_TRUE(p);
    p[0] = 7;
    pool.Unlock(fit);
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(D3D9::BufferContents(pool.GetBuffer()).data)[500], 7);
}

// A free range is handed out whole while it exceeds the request (with its alignment skip) by less
// than 16 elements; at 16 the request is cut from its front and the rest stays free.
TEST_F(PoolTest, StaticSlackThresholdIsSixteenElements)
{
    // For vertices the limit is 16 vertex sizes in bytes, and the skip counts as used. With 887
    // bytes, 877 are free behind the first bubble; taking off the skip of 14 and 480 for the
    // vertices leaves 383, below 16 * 24 = 384, so all 877 are taken. One byte more leaves 384,
    // and the bubble gets 14 + 480 = 494.
    const struct {
        const char* what;
        int poolSize, vertexSize, count;  // vertexSize 0: an index pool
        int size, freeLeft;               // the bubble's size and the free units left behind
    } cases[] = {
        {"indices, slack 15", 1000, 0, 985, 1000, 0},
        {"indices, slack 16", 1000, 0, 984, 984, 16},
        {"vertices, slack 15 x 10 bytes", 1000, 10, 85, 1000, 0},
        {"vertices, slack 16 x 10 bytes", 1000, 10, 84, 840, 160},
        // Behind a first bubble of 10 bytes the 24-byte vertices start at 24: 14 bytes are skipped.
        {"aligned vertices, slack 383 bytes", 887, 24, 20, 877, 0},
        {"aligned vertices, slack 384 bytes", 888, 24, 20, 494, 384},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.vertexSize == 0) {
            IndexPool pool(RESOURCE_TYPE_STATIC, c.poolSize);
            ASSERT_TRUE(pool.Create(Device()));
            IndexBubble* b = pool.NewBubble(c.count);
            ASSERT_TRUE(b);
            EXPECT_EQ(b->GetBubbleSize(), c.size);
            // A range handed out whole leaves no empty entry in the free list.
            ASSERT_EQ(pool.Ranges().Free().size(), c.freeLeft ? 1u : 0u);
            if (c.freeLeft)
                EXPECT_EQ(pool.Ranges().Free()[0]->GetBubbleSize(), c.freeLeft);
            continue;
        }
        VertexPool pool(RESOURCE_TYPE_STATIC, c.poolSize);
        ASSERT_TRUE(pool.Create(Device()));
        // Puts a 10-byte bubble in front, so that the free range no longer starts on a multiple of
        // 24.
        if (c.vertexSize == 24)
            ASSERT_TRUE(pool.NewBubble(10, 1));
        VertexBubble* v = pool.NewBubble(c.vertexSize, c.count);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->m_nSize, c.size);
        ASSERT_EQ(pool.Ranges().Free().size(), c.freeLeft ? 1u : 0u);
        if (c.freeLeft)
            EXPECT_EQ(pool.Ranges().Free()[0]->m_nSize, c.freeLeft);
    }
}

TEST_F(PoolTest, StaticVertexAlignment)
{
    VertexPool pool(RESOURCE_TYPE_STATIC, 10000);
    ASSERT_TRUE(pool.Create(Device()));
    VertexBubble* first = pool.NewBubble(10, 10); // bytes 0..99
    // Draws address vertices by number, so the first one must lie on a multiple of its size. From
    // byte 100 the next multiple of 24 is 120, vertex 5, and the size is 20 skipped bytes plus
    // 240.
    VertexBubble* v = pool.NewBubble(24, 10);
    ASSERT_TRUE(first && v);
    EXPECT_EQ(v->m_nStart, 100);
    EXPECT_EQ(v->GetRealStart(), 120);
    EXPECT_EQ(v->GetStartVertex(), 5);
    EXPECT_EQ(v->GetMaxNumVerts(), 10);
    EXPECT_EQ(v->m_nSize, 260) << "the skipped bytes belong to the bubble";
    EXPECT_EQ(pool.NewBubble(24, 100000), nullptr);
}

TEST_F(PoolTest, DynamicRingOffsetsAndFrames)
{
    VertexPool pool(RESOURCE_TYPE_DYNAMIC, 1000);
    ASSERT_TRUE(pool.Create(Device()));
    // A dynamic bubble is given its place anew by each Lock, so its offsets are read after Lock
    // and not after NewBubble.
    VertexBubble* b = pool.NewBubble(40, 10);
    ASSERT_TRUE(b);
    struct Step {
        bool newFrame;
        int offset, frame;
    };
    // Each lock takes 400 bytes. The third would end at 1200, past the 1000 of the pool, so it
    // wraps to 0 and raises the frame count just as NewFrame does.
    const Step steps[] = {{false, 0, 0}, {false, 400, 0}, {false, 0, 1}, {true, 0, 2}, {false, 400, 2}};
    for (const Step& s : steps) {
        if (s.newFrame)
            pool.NewFrame();
        ASSERT_TRUE(pool.Lock(b));
        pool.Unlock(b);
        EXPECT_EQ(b->GetRealStart(), s.offset);
        EXPECT_EQ(pool.GetFrameCount(), s.frame);
    }
    b->SetSize(12, 2);
    pool.NewFrame();
    ASSERT_TRUE(pool.Lock(b)); // 0..23
    pool.Unlock(b);
    // The write offset is 24 after the two 12-byte vertices; the next multiple of 10 is 30, and 2
    // vertices end at 50.
    b->SetSize(10, 2);
    ASSERT_TRUE(pool.Lock(b)); // 30..49
    pool.Unlock(b);
    b->SetSize(12, 1);
    ASSERT_TRUE(pool.Lock(b));
    pool.Unlock(b);
    EXPECT_EQ(b->GetRealStart(), 60) << "write offset 50 rounded up to 12-byte vertices";
    EXPECT_EQ(b->GetStartVertex(), 5);
    pool.FreeBubble(b);

    IndexPool sized(RESOURCE_TYPE_DYNAMIC, 0);
    EXPECT_FALSE(sized.Create(Device())) << "size 0 creates no buffer";
    IndexPool fixed(RESOURCE_TYPE_STATIC, 10);
    ASSERT_TRUE(fixed.Create(Device()));
    // A static pool refuses to change its size.
    EXPECT_FALSE(fixed.Resize(20));
    expectedAsserts = 1;
}

TEST_F(PoolTest, StandaloneVertexBufferIsRecreatedEmpty)
{
    VertexBuffer vb;
    ASSERT_TRUE(vb.Create(Device(), 256, false));
    vb.m_nWritePos = 100;
    // Losing the device drops the buffer, and the reset makes one of the same 256 bytes. The old
    // contents are not carried over, so whoever uses the buffer has to fill it again.
    vb.OnDeviceLost();
    EXPECT_EQ(vb.GetBuffer(), nullptr);
    vb.OnDeviceReset(Device());
    ASSERT_TRUE(vb.GetBuffer());
    EXPECT_EQ(vb.m_nWritePos, 0);
    const D3D9::Bytes bytes = D3D9::BufferContents(vb.GetBuffer());
    ASSERT_EQ(bytes.size, 256u);
    for (size_t i = 0; i < bytes.size; ++i)
        ASSERT_EQ(bytes.data[i], 0) << "new buffers are zero-filled";
}

} // namespace
} // namespace Zint::RenderTest
