// The per-frame vector pool: blocks taken when the base array runs out, one larger base array after
// such a frame, and requests it cannot serve refused with a report.
#include "World/Render/VectorPool.h"

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

namespace Zint {
namespace {

TEST(VectorPool, OverflowBlocksBecomeOneBaseArray)
{
    VectorPool pool;
    EXPECT_EQ(pool.GetBaseCapacity(), 1024);
    // 1024 + two blocks' worth: the third request of each 1000 no longer fits and takes a block.
    Vector4f* a = pool.Take(1000);
    Vector4f* b = pool.Take(1000);
    Vector4f* c = pool.Take(1000);
    ASSERT_TRUE(a && b && c);
    EXPECT_NE(a, b);
    EXPECT_EQ(pool.GetNumBlocks(), 2);
    for (int i = 0; i < 1000; ++i)   // every vector handed out is writable
        a[i][0] = b[i][0] = c[i][0] = 1.0f;
    pool.Consolidate();
    EXPECT_EQ(pool.GetBaseCapacity(), 3072);
    EXPECT_EQ(pool.GetNumBlocks(), 0);
    pool.Reset();
    ASSERT_TRUE(pool.Take(1000) && pool.Take(1000) && pool.Take(1000));
    EXPECT_EQ(pool.GetNumBlocks(), 0) << "the next frame fits";
}

TEST(VectorPool, RequestsItCannotServeAreRefused)
{
    VectorPool pool;
    EXPECT_EQ(pool.Take(0), nullptr);
    EXPECT_EQ(pool.Take(VectorPool::kBlockSize + 1), nullptr);
    ASSERT_NE(pool.Take(1024), nullptr);
    pool.SetAllocationLimit(0);
    ::Zint::Test::ScopedCollect log;
    EXPECT_EQ(pool.Take(1), nullptr);
    EXPECT_EQ(log.Errors(), 1);
    EXPECT_TRUE(log.Saw("slot"));
}

} // namespace
} // namespace Zint
