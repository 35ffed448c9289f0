// Curves, skeleton files and skeleton contexts.
#include "Animation/Skeleton.h"

#include "Arkive/Arkive.h"
#include "Kernel/PathAlias.h"
#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

using namespace Zint;

namespace {

// The steps build on one curve, so their order matters. Evaluate returns the index of the key that
// starts the segment: at 5, halfway to key 1 at 10, it returns 0 and writes half of (10, 20, 30).
TEST(AnimCurve, HoldLoopStepAndRemoval)
{
    AnimCurve c;
    c.Allocate(3);
    c.SetKey(0, 0, 0, 0, 0, 1);
    c.SetKey(1, 10, 10, 20, 30, 1);
    c.SetKey(2, 20, 20, 0, 0, 1);
    Vector3 v;
    EXPECT_EQ(c.Evaluate(5, v, -1), 0);
    EXPECT_EQ(v, (Vector3{5, 10, 15}));
    EXPECT_EQ(c.Evaluate(25, v, -1), 1);   // held
    EXPECT_EQ(v, (Vector3{20, 0, 0}));
    c.m_Hold = 0;
    c.Evaluate(25, v, -1);                 // looped: frame 5
    EXPECT_EQ(v, (Vector3{5, 10, 15}));
    // A step curve keeps the value of the key already passed, so 19 still gives key 1 although key
    // 2 follows at 20.
    c.m_Interpolation = AnimCurve::kStep;
    c.Evaluate(19, v, 0);
    EXPECT_EQ(v, (Vector3{10, 20, 30}));

    // A looping curve whose last key is at 0 holds instead of looping by zero.
    AnimCurve zero;
    zero.m_Hold = 0;
    zero.Allocate(2);
    zero.SetKey(0, 0, 1, 1, 1, 1);
    zero.SetKey(1, 0, 2, 2, 2, 1);
    zero.Evaluate(7, v, -1);
    EXPECT_EQ(v, (Vector3{2, 2, 2}));

    // One flag byte per key, nonzero to keep it. The first mask drops key 1, so the old key 2
    // moves down to index 1.
    const uint8_t some[] = {1, 0, 1}, none[] = {0, 0, 0};
    c.RemoveKeys(some);
    ASSERT_EQ(c.GetNumKeys(), 2);
    EXPECT_EQ(c.GetKey(1).time, 20.0f);
    c.RemoveKeys(none);
    EXPECT_EQ(c.GetNumKeys(), 0);
    v = {9, 9, 9};
    c.Evaluate(3, v, -1);
    EXPECT_EQ(v, (Vector3{9, 9, 9}));   // an empty curve writes nothing
}

// The image comes from Skeleton::Write and starts with the 8-byte chunk header, which a caller of
// Read has to skip.
std::vector<uint8_t> SampleSkl(bool hierarchical)
{
    Skeleton s;
    s.m_Hierarchical = hierarchical;
    s.AllocateBones(2);
    const float h = std::sqrt(0.5f);
    s.SetBone(0, "Root_bone_with_a_long_name_of_40_chars__", -1, {1, 2, 3}, {0, 0, h, h});
    s.SetBone(1, "child", 0, {0, 4, 0}, {h, 0, 0, h});
    std::vector<uint8_t> bytes;
    s.Write(bytes);
    return bytes;
}

// A sample written by hand: two bones, bone 1 animated at its rest transform.
std::vector<uint8_t> AnimatedSkl(uint8_t hierarchical)
{
    // Payload order: bone count, hierarchy byte, then per bone a zero-terminated name, position,
    // rotation, parent index, position key count and keys, rotation key count and keys. A position
    // key takes 16 bytes (time and three floats), a rotation key 20.
    std::vector<uint8_t> p;
    auto put = [&](const void* d, size_t n) { p.insert(p.end(), (const uint8_t*)d, (const uint8_t*)d + n); };
    auto u32 = [&](uint32_t v) { put(&v, 4); };
    auto f = [&](std::initializer_list<float> l) { for (float x : l) put(&x, 4); };
    const float h = std::sqrt(0.5f);
    u32(2);
    put(&hierarchical, 1);
    put("root", 5); f({1, 2, 3}); f({0, 0, h, h}); u32(uint32_t(-1));
    u32(1); f({0, 1, 2, 3}); u32(1); f({0, 0, 0, h, h});
    put("arm", 4); f({0, 4, 0}); f({h, 0, 0, h}); u32(0);
    // Two equal position keys leave the arm at rest at any time between 0 and 10.
    u32(2); f({0, 0, 4, 0}); f({10, 0, 4, 0});
    u32(1); f({0, h, 0, 0, h});
    std::vector<uint8_t> file;
    const uint32_t head[2] = {Skeleton::kChunkId, uint32_t(p.size())};
    file.insert(file.end(), (const uint8_t*)head, (const uint8_t*)head + 8);
    file.insert(file.end(), p.begin(), p.end());
    return file;
}

TEST(Skeleton, FileRoundTripCutsNamesAndKeepsFourByteKeys)
{
    VFS_Init();
    // The process id keeps test processes that run at once out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("skl_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "a.skl").string();
    const std::vector<uint8_t> bytes = AnimatedSkl(1);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);

    Skeleton s;
    ASSERT_TRUE(s.Load(path.c_str()));
    ASSERT_EQ(s.GetNumBones(), 2);
    EXPECT_EQ(s.FindBone("ARM"), 1);
    ASSERT_NE(s.GetBone(1).position, nullptr);
    // The file holds only time and x, y, z for a position key, so this 1 is filled in by loading.
    EXPECT_EQ(s.GetBone(1).position->GetKey(1).d, 1.0f);   // the fourth component of a position key
    EXPECT_EQ(s.GetBone(1).parent, &s.GetBone(0));

    // Saved and loaded again it is byte for byte the same file.
    const std::string copy = (dir / "b.skl").string();
    ASSERT_TRUE(s.Save(copy.c_str()));
    std::vector<uint8_t> again;
    s.Write(again);
    EXPECT_EQ(again, bytes);
    Skeleton t;
    ASSERT_TRUE(t.Load(copy.c_str()));
    EXPECT_EQ(t.GetBone(1).rotation->GetNumKeys(), 1);

    // A 40-character name keeps 31.
    const std::vector<uint8_t> named = SampleSkl(true);
    Skeleton n;
    ASSERT_TRUE(n.Read(named.data() + 8, uint32_t(named.size() - 8)));
    EXPECT_EQ(std::strlen(n.GetBoneName(0)), 31u);

    // Not a skeleton, and an empty one.
    std::vector<uint8_t> wrong = bytes;
    wrong[0] = 'X';
    out = std::fopen(path.c_str(), "wb");
    std::fwrite(wrong.data(), 1, wrong.size(), out);
    std::fclose(out);
    {
        Zint::Test::ScopedCollect log;
        EXPECT_FALSE(s.Load(path.c_str()));
        EXPECT_TRUE(log.Saw("WARNING: File is not skeleton file <"));
    }
    // A matching id with a payload size of 0 is accepted as a skeleton without bones; not even the
    // bone count is needed.
    const uint8_t empty[8] = {'S', 'K', 'E', 'L', 0, 0, 0, 0};
    out = std::fopen(path.c_str(), "wb");
    std::fwrite(empty, 1, 8, out);
    std::fclose(out);
    Skeleton e;
    EXPECT_TRUE(e.Load(path.c_str()));
    EXPECT_EQ(e.GetNumBones(), 0);
    std::filesystem::remove_all(dir);
}

TEST(Skeleton, TruncatedAndLyingPayloadsAreRefused)
{
    const std::vector<uint8_t> file = AnimatedSkl(1);
    const uint8_t* payload = file.data() + 8;
    const uint32_t size = uint32_t(file.size() - 8);
    // Each proper prefix must fail. The loop starts at 1 because a file with an empty payload
    // loads, as the test above shows.
    for (uint32_t cut = 1; cut < size; ++cut) {
        Skeleton s;
        EXPECT_FALSE(s.Read(payload, cut)) << cut;
    }
    std::vector<uint8_t> lying(payload, payload + size);
    lying[0] = 0xFF; lying[1] = 0xFF; lying[2] = 0xFF; lying[3] = 0x7F;   // bone count
    Skeleton s;
    EXPECT_FALSE(s.Read(lying.data(), size));
    // A key count far beyond the data.
    std::vector<uint8_t> keys(payload, payload + size);
    // The parts before it are the bone count 4, hierarchy byte 1, name 5, position and rotation
    // 28, parent 4, position key count 4 and one key 16, which puts the count at byte 62.
    const size_t at = 4 + 1 + 5 + 28 + 4 + 4 + 16;   // root's rotation key count
    // Setting the top byte turns the count 1 into 0x40000001. Times 20 bytes a key, that is 20
    // modulo 2^32, exactly the size of the one real key, so a size check in 32-bit arithmetic
    // would accept it.
    keys[at + 3] = 0x40;
    EXPECT_FALSE(s.Read(keys.data(), size));
}

TEST(SkeletonContext, RestPoseGivesIdentitySkinning)
{
    // Both bones are animated at their rest transforms; in the hierarchical skeleton the arm's rest
    // transform is relative to the root.
    for (uint8_t hierarchical : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(hierarchical));
        const std::vector<uint8_t> file = AnimatedSkl(hierarchical);
        Skeleton s;
        ASSERT_TRUE(s.Read(file.data() + 8, uint32_t(file.size() - 8)));
        EXPECT_EQ(s.GetBone(1).parentIndex, 0);
        // The parent index is kept for both kinds of skeleton, but the pointer is set only in a
        // hierarchical one.
        EXPECT_EQ(s.GetBone(1).parent != nullptr, hierarchical != 0);
        SkeletonContext ctx;
        ctx.Init(&s);
        ctx.Animate(5);
        ASSERT_EQ(ctx.m_BonesTM.size(), 2u);
        for (int b = 0; b < 2; ++b)
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    EXPECT_NEAR(ctx.m_BonesTM[size_t(b)][i][j], i == j ? 1.0f : 0.0f, 1e-5f) << b << i << j;
        // Moved off the rest pose, the arm's matrix carries the root's offset.
        s.GetBone(0).position->SetKey(0, 0, 1, 2, 13, 1);
        // The root's z went from 3 to 13. Row 3 of a matrix holds the translation, so the arm
        // shows the difference of 10 when it inherits from the root and 0 when it does not.
        ctx.Animate(5);
        EXPECT_NEAR(ctx.m_BonesTM[1][3][2], hierarchical ? 10.0f : 0.0f, 1e-5f);
    }
}

} // namespace

namespace {

TEST(Skeleton, AcquireSharesByNameWithoutCaseAndReleaseDeletesLast)
{
    VFS_Init();
    const auto dir = std::filesystem::temp_directory_path() / ("sklacq_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> bytes = AnimatedSkl(1);
    std::FILE* out = std::fopen((dir / "hero.skl").string().c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    SetPathID("game", (dir.string() + "/").c_str());
    Skeleton* a = Skeleton::Acquire("hero.skl");
    ASSERT_NE(a, nullptr);
    Skeleton* b = Skeleton::Acquire("HERO.SKL");
    EXPECT_EQ(a, b);
    // The count holds the owners beyond the first: one Acquire leaves 0, the second makes it 1.
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(b->Release(), 0);
    EXPECT_EQ(Skeleton::Acquire("hero.skl"), a);   // still listed
    a->Release();
    // The Acquire just above raised the count to 1, so two releases take it to 0 and then -1. At
    // -1 the last owner is gone and the pointer must not be used again.
    EXPECT_EQ(a->Release(), -1);
    {
        Zint::Test::ScopedCollect log;
        EXPECT_EQ(Skeleton::Acquire("missing.skl"), nullptr);
        EXPECT_TRUE(log.Saw("WARNING: Failed to load skeleton <"));
    }
    ClearPathIDs();
    std::filesystem::remove_all(dir);
}

} // namespace
