// The store record: every version read from hand-built records, and the writer's round trip.
#include "World/AI/AIAreaObject.h"

#include "World/FileStore.h"

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace Zint {
namespace {

// Owns a temporary file that the C library deletes when it is closed, so a test leaves nothing
// behind even when an assertion returns early.
struct TempFile {
    FILE* f = std::tmpfile();
    ~TempFile() { std::fclose(f); }
    long Size() const
    {
        // The position is put back after the jump to the end, so Size can be asked in the middle
        // of writing or reading without disturbing the next call.
        const long here = std::ftell(f);
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fseek(f, here, SEEK_SET);
        return size;
    }
    void Rewind() const { std::rewind(f); }
};

// The record up to and including the point positions.
void WriteHead(FILE* f, uint32_t version, uint32_t flags, std::initializer_list<Vector3> points,
               uint32_t storedCount = 0xFFFFFFFF)
{
    WriteU32(f, version);
    // The base part is written by AreaObject itself, so these hand-built records fix only the
    // layout that AIAreaObject adds after it.
    AreaObject base;
    base.Serialize(f, true);
    WriteU32(f, flags);
    // The box is stored with its maximum before its minimum, hence 1 before -1.
    const float box[6] = {1, 1, 1, -1, -1, -1};
    WriteF32s(f, box, 6);
    const float normal[3] = {0, 1, 0};
    WriteF32s(f, normal, 3);
    // A storedCount other than 0xFFFFFFFF replaces the real number of points, which lets a test
    // claim more points than follow.
    WriteU32(f, storedCount != 0xFFFFFFFF ? storedCount : uint32_t(points.size()));
    for (const Vector3& p : points)
        WriteF32s(f, &p.x, 3);
}

// The block is 26 bytes long: five floats, two flag bytes and one more float. The floats run from
// 1 to 6, so a reader that swaps two fields gives a visibly wrong number.
void WriteGeneration(FILE* f, uint8_t showField, uint8_t includeBorder)
{
    const float g[5] = {1, 2, 3, 4, 5};
    WriteF32s(f, g, 5);
    WriteU8(f, showField);
    WriteU8(f, includeBorder);
    WriteF32(f, 6);
}

TEST(AIAreaStore, Version100HasPointsAndDefaults)
{
    TempFile t;
    // A record of version 0x100 ends after the points. Whatever is checked beyond them must come
    // from defaults, and the last check proves that the reader stops exactly at the end and looks
    // for no later fields.
    WriteHead(t.f, 0x100, AIAREA_PATH, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    t.Rewind();
    AIAreaObject a;
    ASSERT_TRUE(a.Serialize(t.f, false));
    ASSERT_EQ(a.GetNumPoints(), 3);
    EXPECT_EQ(a.Points()[2].position, Vector3(7, 8, 9));
    EXPECT_EQ(a.Points()[1].rotation, Quaternion());
    EXPECT_TRUE(a.Triangles().empty());
    EXPECT_EQ(a.GetAreaFlags(), uint32_t(AIAREA_PATH));
    EXPECT_EQ(a.m_WpRadius, AIAreaObject::s_DefaultWpRadius);
    EXPECT_EQ(a.m_GrVisTextSize, 256);
    EXPECT_EQ(a.m_Level, 3);
    EXPECT_EQ(a.m_Fps, 1.0f);
    EXPECT_EQ(a.LocalBox().max.x, 1.0f);   // the maximum is stored first
    EXPECT_TRUE(a.IsOutdoorOnly());
    EXPECT_EQ(std::ftell(t.f), t.Size());
}

TEST(AIAreaStore, FlagBytesReadTrueOnlyForOne)
{
    TempFile t;
    WriteHead(t.f, 0x101, 0, {{0, 0, 0}});
    // The bytes 2 and 1 show that a flag is true only when its byte is exactly 1, not for any
    // non-zero value.
    WriteGeneration(t.f, 2, 1);
    t.Rewind();
    AIAreaObject a;
    ASSERT_TRUE(a.Serialize(t.f, false));
    EXPECT_FALSE(a.m_ShowField);
    EXPECT_TRUE(a.m_IncludeBorder);
    EXPECT_EQ(a.m_BrRadius, 1.0f);
    EXPECT_EQ(a.m_Accurancy, 5.0f);
    EXPECT_EQ(a.m_SimulatorStep, 6.0f);
}

TEST(AIAreaStore, DirectionOnlyWithBothFlagBits)
{
    // The direction takes 12 bytes and is there only when 0x40 and 0x200 are both set. A reader
    // that went by one bit alone would be out of step by 12 bytes, and the 512 that follows would
    // come out wrong.
    struct Case {
        uint32_t flags;
        bool direction;
    } cases[] = {{0x40 | 0x200, true}, {0x40, false}, {0x200, false}};
    for (const Case& c : cases) {
        TempFile t;
        WriteHead(t.f, 0x103, c.flags, {{0, 0, 0}});
        WriteGeneration(t.f, 0, 1);
        WriteU32(t.f, 0);   // no triangles
        if (c.direction) {
            const float d[3] = {0, 0, 1};
            WriteF32s(t.f, d, 3);
        }
        WriteFileString(t.f, "");
        WriteI32(t.f, 512);
        t.Rewind();
        AIAreaObject a;
        ASSERT_TRUE(a.Serialize(t.f, false)) << c.flags;
        EXPECT_EQ(a.m_GrVisTextSize, 512) << c.flags;
        EXPECT_EQ(a.m_Direction, c.direction ? Vector3(0, 0, 1) : Vector3(1, 0, 0)) << c.flags;
        EXPECT_EQ(a.GetVisionTexture(), nullptr);

        // The writer puts the 12 bytes in under the same condition.
        TempFile w;
        a.Serialize(w.f, true);
        AIAreaObject b;
        // The second object has no points and lacks the 0x200 bit, so its record is shorter by one
        // point and, where there is one, by the direction.
        b.SetAreaFlags(c.flags & ~0x200u);
        TempFile w2;
        b.Serialize(w2.f, true);
        const long extra = w.Size() - w2.Size();
        // One point costs 12 bytes of position, 24 for a key of six floats and 36 for a key of
        // nine, 72 together. With the direction the difference is 84.
        EXPECT_EQ(extra, c.direction ? 12 + 12 + 24 + 36 : 12 + 24 + 36) << c.flags;   // plus one point
    }
}

TEST(AIAreaStore, KeysTrianglesAndVisionFlag)
{
    TempFile t;
    WriteHead(t.f, 0x109, AIAREA_PATH | AIAREA_ANIM_CURVE, {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}});
    WriteGeneration(t.f, 1, 0);
    WriteU32(t.f, 2);
    // The second triangle names point 7 while the record has points 0 to 2, so it must be dropped
    // with a warning and the good one kept.
    const uint32_t good[3] = {0, 1, 2}, bad[3] = {0, 1, 7};
    const float n[3] = {0, -1, 0};
    for (const uint32_t* tri : {good, bad}) {
        for (int k = 0; k < 3; ++k)
            WriteU32(t.f, tri[k]);
        WriteF32s(t.f, n, 3);
    }
    WriteFileString(t.f, "");
    WriteI32(t.f, 128);
    WriteI32(t.f, 32);
    WriteF32(t.f, 1.5f);
    WriteU8(t.f, 7);
    WriteU8(t.f, 8);
    WriteU8(t.f, 9);
    WriteU16(t.f, 3);
    WriteU16(t.f, 2);
    WriteU32(t.f, 3);
    for (int i = 0; i < 3; ++i) {
        // Every float of a key differs, so the order can be checked: the first is the time, the
        // second posEaseIn, the fourth posBias, the fifth posCont and the sixth posTens.
        const float k[6] = {float(i * 10), 0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
        WriteF32s(t.f, k, 6);
    }
    WriteF32(t.f, 25.0f);
    WriteI32(t.f, 1);
    for (int i = 0; i < 3; ++i) {
        // The distinct values stand at the end of the nine floats, where the seventh is read back
        // as rotBias and the ninth as rotTens.
        const float k[9] = {0, 0, 0, 1, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
        WriteF32s(t.f, k, 9);
    }
    WriteI32(t.f, 3);
    WriteF32(t.f, 5.0f);
    WriteF32(t.f, 40.0f);
    WriteU32(t.f, 0xABCD);
    WriteU32(t.f, 0);   // no RefVisualBrush
    WriteU32(t.f, 5);   // any non-zero vision-map word
    const long recordSize = t.Size();
    t.Rewind();

    Zint::Test::ScopedCollect log;
    AIAreaObject a;
    ASSERT_TRUE(a.Serialize(t.f, false));
    // The reader must consume the whole record, dropped triangle included, or whatever is stored
    // next in the same file would be read from the wrong place.
    EXPECT_EQ(std::ftell(t.f), recordSize);
    ASSERT_EQ(a.Triangles().size(), 1u);   // the triangle naming point 7 is dropped
    EXPECT_TRUE(log.Saw("triangles name points"));
    EXPECT_EQ(a.Points()[2].time, 20.0f);
    EXPECT_FLOAT_EQ(a.Points()[1].posEaseIn, 0.1f);
    EXPECT_FLOAT_EQ(a.Points()[1].posTens, 0.5f);
    EXPECT_FLOAT_EQ(a.Points()[1].posBias, 0.3f);
    EXPECT_FLOAT_EQ(a.Points()[0].rotTens, 1.0f);
    EXPECT_FLOAT_EQ(a.Points()[0].rotBias, 0.8f);
    EXPECT_EQ(a.m_Fps, 25.0f);
    EXPECT_EQ(a.m_InterpRot, 3);
    EXPECT_EQ(a.m_PlayTimeTo, 40.0f);
    EXPECT_EQ(a.m_Reserved, 0xABCDu);
    EXPECT_EQ(a.m_Level, 7);
    EXPECT_EQ(a.m_MaxDrawEdges, 3);
    EXPECT_EQ(a.m_NumDrawEdges, 2);
    EXPECT_TRUE(a.m_UseVisionMap);
    EXPECT_TRUE(a.m_ShowField);
    EXPECT_FALSE(a.m_IncludeBorder);
    ASSERT_NE(a.PositionTrack(), nullptr);
    EXPECT_EQ(a.PositionTrack()->GetNumKeys(), 3);

    // Written back: version 0x109, the same length (the dropped triangle aside), the word as 1.
    TempFile w;
    ASSERT_TRUE(a.Serialize(w.f, true));
    // The dropped triangle accounts for the missing 24 bytes: three 4-byte indices and a normal of
    // three floats.
    EXPECT_EQ(w.Size(), recordSize - 24);
    // The vision-map word is the last of the record. It was read from 5 as plain true, so it is
    // written back as 1.
    std::fseek(w.f, -4, SEEK_END);
    uint32_t word = 0;
    ReadU32(w.f, word);
    EXPECT_EQ(word, 1u);
    w.Rewind();
    AIAreaObject b;
    ASSERT_TRUE(b.Serialize(w.f, false));
    EXPECT_EQ(b.Points()[2].time, 20.0f);
    EXPECT_FLOAT_EQ(b.Points()[1].posCont, 0.4f);
    EXPECT_EQ(b.m_PlayTimeFrom, 5.0f);
}

TEST(AIAreaStore, SurplusKeysAreSkipped)
{
    TempFile t;
    WriteHead(t.f, 0x107, 0, {{0, 0, 0}});
    WriteGeneration(t.f, 0, 1);
    WriteU32(t.f, 0);
    WriteFileString(t.f, "");
    WriteI32(t.f, 256);
    WriteI32(t.f, 64);
    WriteF32(t.f, 2.5f);
    WriteU8(t.f, 3);
    WriteU8(t.f, 16);
    WriteU8(t.f, 1);
    WriteU16(t.f, 0);
    WriteU16(t.f, 0);
    // The key count does not match the single point. Neither key is applied, as the time stays 0
    // and not 9, yet both must be read past so that the rate 30 and the interpolation 1 are found
    // behind them.
    WriteU32(t.f, 2);   // two keys for one point
    for (int i = 0; i < 2; ++i) {
        const float k[6] = {9, 9, 9, 9, 9, 9};
        WriteF32s(t.f, k, 6);
    }
    WriteF32(t.f, 30.0f);
    WriteI32(t.f, 1);
    t.Rewind();
    AIAreaObject a;
    ASSERT_TRUE(a.Serialize(t.f, false));
    EXPECT_EQ(a.Points()[0].time, 0.0f);
    EXPECT_EQ(a.m_Fps, 30.0f);
    EXPECT_EQ(a.m_Interp, 1);
}

TEST(AIAreaStore, BadVersionAndOversizedCounts)
{
    Zint::Test::ScopedCollect log;
    {
        TempFile t;
        WriteU32(t.f, 0x10A);
        t.Rewind();
        AIAreaObject a;
        EXPECT_FALSE(a.Serialize(t.f, false));
        EXPECT_TRUE(log.Saw("WARNING: Invalide store version 0x10A of AIArea object"));
        // Only the version word has been consumed when the record is refused, so the position is
        // 4.
        EXPECT_EQ(std::ftell(t.f), 4);
    }
    {
        // A point count far beyond the file is refused before anything is allocated.
        TempFile t;
        // The claimed 0x7FFFFFFF points would need about 25 GB at 12 bytes each. The load still
        // returns true, but with no points and a warning.
        WriteHead(t.f, 0x100, 0, {{1, 1, 1}}, 0x7FFFFFFF);
        t.Rewind();
        AIAreaObject a;
        EXPECT_TRUE(a.Serialize(t.f, false));
        EXPECT_EQ(a.GetNumPoints(), 0);
        EXPECT_TRUE(log.Saw("points do not fit in the file"));
    }
}

TEST(AIAreaStore, ReferenceTakesOneOrTwoWords)
{
    AIAreaObject empty;
    TempFile a;
    empty.Serialize(a.f, true);
    AIAreaObject target, withRef;
    // An unset reference is stored as a single zero word and a set one as two words, so the
    // records differ by 4 bytes.
    withRef.RefVisualBrush().SetTarget(&target);
    TempFile b;
    withRef.Serialize(b.f, true);
    EXPECT_EQ(b.Size() - a.Size(), 4);
}

} // namespace
} // namespace Zint
