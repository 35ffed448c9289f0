// Animation tracks: key selection, linear and cosine segments, the random variations read from the
// table, and track blocks read and refused.
#include "EffectSystem/EffectAnimTrack.h"
#include "EffectSystem/tests/EffectTestFixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace Zint::Test {
namespace {

// The variations read the global random table, so each test gets a newly built one and frees it
// before the base class is taken down. A test may therefore overwrite entries without affecting
// the next.
class TrackTest : public EffectTest {
protected:
    void SetUp() override
    {
        EffectTest::SetUp();
        InitEffectRandomTable();
    }
    void TearDown() override
    {
        FreeEffectRandomTable();
        EffectTest::TearDown();
    }
    // Keys at the times with the values (x of a vector, the float of a float track).
    static void Fill(EffectAnimTrack& t, std::initializer_list<std::pair<float, float>> keys)
    {
        // The key count is set first because it provides the array that GetKeys returns. Flags and
        // ranges are not touched, so a test that wants variation sets them afterwards.
        t.SetNumKeys(int(keys.size()));
        int i = 0;
        for (const auto& [time, value] : keys) {
            t.GetKeys()[i].time = time;
            t.GetKeys()[i].value[0] = value;
            ++i;
        }
    }
    // Each particle id owns a row of 256 floats, so id 9 starts at entry 2304. The expected values
    // below are built from the same entries the evaluation should read.
    static float Row(uint32_t id, int i) { return g_pfRandomTable[id * 256 + uint32_t(i)]; }
};

TEST_F(TrackTest, KeysAreChosenAndBlendedLinearlyOrEasedForSmoothVectors)
{
    // The expected results are kept apart for float and vector evaluation, because the smooth flag
    // changes only the vector one.
    struct Case {
        const char* what;
        std::vector<std::pair<float, float>> keys;
        bool smooth;
        float t, plain, vector;
    };
    const float eased25 = (1.0f - std::cos(0.25f * 3.1415927f)) / 2.0f;   // 14.6 % of the way
    // The inner segment at time 3 lies halfway between the keys at 2 and 4, so 10 + 0.5 x (30 -
    // 10) = 20. Easing leaves the midpoint at 50, since (1 - cos(pi / 2)) / 2 is 0.5; only the
    // quarter point tells it from the linear blend, with 14.6 against 25.
    const Case cases[] = {
        {"no keys", {}, false, 3.0f, 0.0f, 0.0f},
        {"one key", {{5.0f, 7.0f}}, false, -100.0f, 7.0f, 7.0f},
        {"before the first", {{0.0f, 2.0f}, {10.0f, 4.0f}}, false, -5.0f, 2.0f, 2.0f},
        {"midpoint", {{0.0f, 2.0f}, {10.0f, 4.0f}}, false, 5.0f, 3.0f, 3.0f},
        {"at the last", {{0.0f, 2.0f}, {10.0f, 4.0f}}, false, 10.0f, 4.0f, 4.0f},
        {"after the last", {{0.0f, 2.0f}, {10.0f, 4.0f}}, false, 20.0f, 4.0f, 4.0f},
        {"inner segment", {{0.0f, 0.0f}, {2.0f, 10.0f}, {4.0f, 30.0f}}, false, 3.0f, 20.0f, 20.0f},
        {"smooth midpoint", {{0.0f, 0.0f}, {4.0f, 100.0f}}, true, 2.0f, 50.0f, 50.0f},
        {"smooth quarter (floats ignore it)", {{0.0f, 0.0f}, {4.0f, 100.0f}}, true, 1.0f, 25.0f, 100.0f * eased25},
        {"heap keys", {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}, false, 3.5f, 4.5f, 4.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EffectAnimTrack track;
        track.SetNumKeys(int(c.keys.size()));
        for (size_t i = 0; i < c.keys.size(); ++i) {
            track.GetKeys()[i].time = c.keys[i].first;
            track.GetKeys()[i].value[0] = c.keys[i].second;
        }
        track.SetSmooth(c.smooth);
        // Starts at a value that no case expects, so an evaluation that writes nothing fails,
        // above all for the track without keys, which has to write 0.
        float f = -1.0f;
        track.EvaluateFloat(c.t, &f);
        EXPECT_NEAR(f, c.plain, 1e-4f);
        Vector3 v{-1, -1, -1};
        track.EvaluateVector(c.t, &v);
        EXPECT_NEAR(v.x, c.vector, 1e-3f);
        // Without random flags the random evaluations give the same.
        track.EvaluateFloatRandom(c.t, 0.3f, 0.2f, 17, &f);
        EXPECT_NEAR(f, c.plain, 1e-4f);
        track.EvaluateVectorRandom(c.t, 0.3f, 0.2f, 17, &v);
        EXPECT_NEAR(v.x, c.vector, 1e-3f);
    }
    EXPECT_EQ(Asserts(), 0);
}

TEST_F(TrackTest, FloatVariationReadsTheParticlesRowWithItsOffsets)
{
    EffectAnimTrack track;
    Fill(track, {{0.0f, 10.0f}, {10.0f, 20.0f}, {20.0f, 40.0f}});
    for (int i = 0; i < 3; ++i) {
        // All three keys vary, so a result reveals which key was used and which entry of the row
        // went with it.
        track.GetKeys()[i].flags = EFFECT_KEY_RANDOM;
        track.GetKeys()[i].range[0] = 4.0f;
    }
    const uint32_t id = 9;
    // Two offsets that differ, so mixing them up between the two keys of a segment would show.
    const float b = 0.25f, c = 0.125f;
    float f = 0;
    // A segment: key k with b and r[k], key k + 1 with c and r[k + 1].
    track.EvaluateFloatRandom(15.0f, b, c, id, &f);
    // Time 15 lies halfway between key 1 at 10 and key 2 at 20. Each key is varied first and the
    // two results are blended afterwards.
    const float from = 20.0f + 4.0f * (b + Row(id, 1)), to = 40.0f + 4.0f * (c + Row(id, 2));
    EXPECT_NEAR(f, from + 0.5f * (to - from), 1e-4f);
    // Clamped at either end: the end key with b and r[n - 1].
    track.EvaluateFloatRandom(-1.0f, b, c, id, &f);
    // The first key also takes the entry of the last, r[2] and not r[0]: before the track and
    // after it the same entry is used.
    EXPECT_NEAR(f, 10.0f + 4.0f * (b + Row(id, 2)), 1e-4f);
    track.EvaluateFloatRandom(99.0f, b, c, id, &f);
    EXPECT_NEAR(f, 40.0f + 4.0f * (b + Row(id, 2)), 1e-4f);
    // The same particle at the same time: the same value.
    float again = 0;
    track.EvaluateFloatRandom(15.0f, b, c, id, &again);
    track.EvaluateFloatRandom(15.0f, b, c, id, &f);
    EXPECT_EQ(f, again);
}

TEST_F(TrackTest, ColorVariationWrapsInEightBitsAndSegmentsBlendInIntegers)
{
    EffectAnimTrack track;
    track.SetNumKeys(1);
    EffectAnimKey& k = track.GetKeys()[0];
    k.flags = EFFECT_KEY_RANDOM;
    k.color[0] = 200;
    k.colorRange[0] = 100;
    const uint32_t id = 3;
    // Overwrites the first entry of this particle's row to fix the factor; the table is built anew
    // for the next test.
    g_pfRandomTable[id * 256] = 0.5f;   // with b = 0.5 the factor is 1
    uint8_t rgba[4];
    track.EvaluateColor(0.0f, 0.5f, 0.0f, id, rgba);
    EXPECT_EQ(rgba[0], 44) << "200 + 100 is 300, kept modulo 256";

    EffectAnimTrack fade;
    fade.SetNumKeys(2);
    // Only the second key needs a time, the first one being read at 0.
    fade.GetKeys()[1].time = 1.0f;
    for (int ch = 0; ch < 4; ++ch) {
        fade.GetKeys()[0].color[ch] = 0;
        fade.GetKeys()[1].color[ch] = 255;
    }
    fade.EvaluateColor(0.5f, 0.0f, 0.0f, id, rgba);
    // E = int(0.5 x 255) = 127; 0 + (255 x 127 >> 8) = 126.
    EXPECT_EQ(rgba[0], 126);
    EXPECT_EQ(rgba[3], 126);
    fade.EvaluateColor(0.25f, 0.0f, 0.0f, id, rgba);
    // The fraction is cut to int(0.25 x 255) = 63, and 255 x 63 = 16065 shifted by 8 gives 62. The
    // shift divides by 256 and not by 255, so the result lies slightly under the exact blend of
    // 63.75.
    EXPECT_EQ(rgba[1], (255 * 63) >> 8);
}

TEST_F(TrackTest, VectorVariationUsesPlainAndSymmetricFactors)
{
    const uint32_t id = 30;
    const float b = 0.5f, c = 0.5f;
    EffectAnimTrack one;
    one.SetNumKeys(1);
    EffectAnimKey& k = one.GetKeys()[0];
    // The values stay at 0, so what is evaluated is the variation alone.
    k.range[0] = k.range[1] = k.range[2] = 2.0f;
    k.flags = EFFECT_KEY_SYMMETRIC;
    Vector3 v;
    one.EvaluateVectorRandom(0.0f, b, c, id, &v);
    // The symmetric factor is the difference of two plain ones and takes two entries per axis: 0
    // and 1 for x, 4 and 5 for z. As each plain factor lies in 0 .. 1, the difference lies in -1
    // .. 1, and a range of 2 bounds the result by -2 and 2.
    EXPECT_NEAR(v.x, 2.0f * ((b + Row(id, 0)) - (c + Row(id, 1))), 1e-5f);
    EXPECT_NEAR(v.z, 2.0f * ((b + Row(id, 4)) - (c + Row(id, 5))), 1e-5f);
    EXPECT_GE(v.x, -2.0f);
    EXPECT_LE(v.x, 2.0f);
    k.flags = EFFECT_KEY_SYMMETRIC | EFFECT_KEY_RANDOM;   // a single key: the plain variation wins
    one.EvaluateVectorRandom(0.0f, b, c, id, &v);
    // The plain variation takes one entry per axis, so y reads entry 1, and only the offset b goes
    // in.
    EXPECT_NEAR(v.y, 2.0f * (b + Row(id, 1)), 1e-5f);

    // Inside a segment both variations add; the second key reads its own pattern of the row.
    EffectAnimTrack seg;
    // Three keys put the tested segment at key 1, so the entries shift with the key index and an
    // evaluation that ignored it would be found out.
    seg.SetNumKeys(3);
    for (int i = 0; i < 3; ++i) {
        EffectAnimKey& key = seg.GetKeys()[i];
        key.time = float(i);
        key.flags = EFFECT_KEY_RANDOM | EFFECT_KEY_SYMMETRIC;
        key.range[0] = key.range[1] = key.range[2] = 1.0f;
    }
    seg.EvaluateVectorRandom(1.0f, b, c, id, &v);   // f = 0 in the segment from key 1
    // With a fraction of 0 only key 1 counts: its plain part reads entry 1, its symmetric part
    // entries 1 and 2.
    EXPECT_NEAR(v.x, (b + Row(id, 1)) + ((b + Row(id, 1)) - (c + Row(id, 2))), 1e-5f);
    // Just short of time 2, so the segment is still the one from key 1 and not the clamped end.
    // The missing millionth is covered by the wider tolerance of 1e-4.
    seg.EvaluateVectorRandom(1.999999f, b, c, id, &v);   // nearly the second key of that segment
    EXPECT_NEAR(v.y, (c + Row(id, 3)) + ((b + Row(id, 4)) - (c + Row(id, 2))), 1e-4f);
}

TEST_F(TrackTest, RowsOutsideTheTableAreRefusedAndEvaluateWithoutVariation)
{
    EffectAnimTrack track;
    Fill(track, {{0.0f, 5.0f}});
    track.GetKeys()[0].flags = EFFECT_KEY_RANDOM;
    track.GetKeys()[0].range[0] = 10.0f;
    float f = 0;
    // Id 255 is the first one refused. The range of 10 would move the result visibly if any entry
    // were used, so exactly 5 means that no variation was applied.
    track.EvaluateFloatRandom(0.0f, 0.5f, 0.5f, 255, &f);
    EXPECT_EQ(f, 5.0f);
    EXPECT_TRUE(Saw("dwRandID < 255"));
    // The table holds values in 0 .. 0.5, so every plain factor stays in 0 .. 1.
    for (int i = 0; i < kEffectRandomTableSize; i += 97) {
        EXPECT_GE(g_pfRandomTable[i], 0.0f);
        EXPECT_LE(g_pfRandomTable[i], 0.5f);
    }
}

TEST_F(TrackTest, TheTableIsTheSameForTheSameClock)
{
    // A copy of the first two rows, needed because the table itself is freed on the next line.
    const std::vector<float> first(g_pfRandomTable, g_pfRandomTable + 512);
    FreeEffectRandomTable();
    InitEffectRandomTable();
    EXPECT_EQ(std::vector<float>(g_pfRandomTable, g_pfRandomTable + 512), first);
    // Called without a free in between: the call is reported, and TearDown then has the one table
    // to free.
    InitEffectRandomTable();
    EXPECT_TRUE(Saw("g_pfRandomTable == NULL")) << "a second table is refused";
}

TEST_F(TrackTest, TrackBlocksReadTheirKeysAndRefuseBadCounts)
{
    const Zef::Track t =
        Zef::MakeTrack({Zef::MakeKey(0.0f, {1, 2, 3}, 1, {4, 5, 6}), Zef::MakeKey(2.0f, {7, 8, 9}, 2, {1, 1, 1})}, true);
    // The vector track block alone: count, smooth, then the keys.
    std::vector<uint8_t> bytes;
    // Writes four bytes, lowest first, without using the file writer, so the block layout is
    // spelled out here on its own.
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    };
    auto putf = [&](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        put(v);
    };
    put(2);
    put(1);
    // A vector key takes 32 bytes: time, flags, three values and three ranges. With the 8 bytes of
    // count and smooth flag the block is 72 bytes long.
    for (const Zef::Key& k : t.keys) {
        putf(k.time);
        put(k.flags);
        for (float v : {k.value.x, k.value.y, k.value.z, k.range.x, k.range.y, k.range.z})
            putf(v);
    }
    {
        ByteStream stream(bytes);
        EffectAnimTrack track;
        ASSERT_TRUE(track.Read(stream.Get(), EFFECT_TRACK_VECTOR));
        ASSERT_EQ(track.GetNumKeys(), 2);
        EXPECT_TRUE(track.IsSmooth());
        // The last component of the last key shows that every field before it was read at the
        // right width.
        EXPECT_EQ(track.GetKeys()[1].value[2], 9.0f);
        EXPECT_EQ(track.GetKeys()[1].flags, 2u);
    }
    struct Bad {
        const char* what;
        // Written over the count at the front of the block, whatever number of keys really
        // follows.
        int32_t count;
        size_t keep;   // bytes of the block kept
        // Text the log has to hold; null where only the refusal is checked.
        const char* report;
    };
    // The limit of 250 keys is tested before the data, and a negative count fails the same check.
    // A count of 200 passes it but would need 6408 bytes where 72 exist. Six bytes hold the count
    // and half of the smooth flag.
    const Bad bad[] = {
        {"251 keys", 251, bytes.size(), "dwNumKeys < 251"},
        {"a negative count", -1, bytes.size(), "dwNumKeys < 251"},
        {"more keys than bytes", 200, bytes.size(), nullptr},
        {"cut in the last key", 2, bytes.size() - 3, nullptr},
        {"cut in the smooth flag", 2, 6, nullptr},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + ptrdiff_t(c.keep));
        // The count is replaced after the cut, so every case has to keep at least 4 bytes.
        std::memcpy(damaged.data(), &c.count, 4);
        ByteStream stream(damaged);
        EffectAnimTrack track;
        EXPECT_FALSE(track.Read(stream.Get(), EFFECT_TRACK_VECTOR));
        if (c.report) {
            EXPECT_TRUE(Saw(c.report));
        }
    }
    // An empty track is read, with the report.
    const std::vector<uint8_t> empty = {0, 0, 0, 0, 0, 0, 0, 0};
    ByteStream stream(empty);
    EffectAnimTrack track;
    EXPECT_TRUE(track.Read(stream.Get(), EFFECT_TRACK_FLOAT));
    EXPECT_TRUE(Saw("m_arKeys"));
    // Starts at 1 to show that evaluating a track without keys writes 0.
    float f = 1;
    track.EvaluateFloat(2.0f, &f);
    EXPECT_EQ(f, 0.0f);
}

// A key time or value that is not finite refuses the track block with a warning naming the file;
// keys set in memory with such a time evaluate as their first key.
TEST_F(TrackTest, NonFiniteKeysAreRefusedWhereTheyAreRead)
{
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    // Only the second key takes the bad number. The colour kind has just a time case, because its
    // values and ranges are bytes and cannot be other than finite.
    struct Case {
        const char* what;
        int kind;
        float time, value, range;
    } const cases[] = {
        {"float time", EFFECT_TRACK_FLOAT, nan, 1, 0},   {"float value", EFFECT_TRACK_FLOAT, 1, inf, 0},
        {"float range", EFFECT_TRACK_FLOAT, 1, 1, nan},  {"color time", EFFECT_TRACK_COLOR, nan, 0, 0},
        {"vector time", EFFECT_TRACK_VECTOR, -inf, 1, 0}, {"vector value", EFFECT_TRACK_VECTOR, 1, nan, 0},
        {"vector range", EFFECT_TRACK_VECTOR, 1, 1, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes;
        const auto put = [&](const void* p, size_t n) {
            bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        };
        // Count 2 and smooth 0, the head all three kinds share.
        const int32_t head[2] = {2, 0};
        put(head, 8);
        for (int key = 0; key < 2; ++key) {
            // Key 0 stays finite, so the reader has to look beyond the first key, and the warning
            // must name key 1.
            const float time = key == 0 ? 0.0f : c.time;
            const float value = key == 0 ? 0.0f : c.value, range = key == 0 ? 0.0f : c.range;
            const uint32_t flags = 0;
            put(&time, 4);
            put(&flags, 4);
            // The kinds differ only after time and flags: a colour has 4 + 4 bytes, a float one
            // value and one range, a vector three of each.
            if (c.kind == EFFECT_TRACK_COLOR) {
                const uint8_t color[8] = {10, 20, 30, 40, 0, 0, 0, 0};
                put(color, 8);
            } else {
                for (int n = 0; n < (c.kind == EFFECT_TRACK_VECTOR ? 3 : 1); ++n)
                    put(&value, 4);
                for (int n = 0; n < (c.kind == EFFECT_TRACK_VECTOR ? 3 : 1); ++n)
                    put(&range, 4);
            }
        }
        ByteStream stream(bytes);
        EffectAnimTrack track;
        EXPECT_FALSE(track.Read(stream.Get(), c.kind));
        // A refused block leaves the track empty, without the good key that came before the bad
        // one.
        EXPECT_EQ(track.GetNumKeys(), 0);
        EXPECT_TRUE(Saw("effect track key 1 holds a number that is not finite"));
    }
    EffectAnimTrack color;
    // Set in memory, so the check of the reader is not involved. Time 0.5 cannot be ordered
    // against a time that is not a number, and the evaluation has to settle on key 0 and not blend
    // with such a fraction.
    Fill(color, {{0.0f, 0.0f}, {nan, 0.0f}});
    color.GetKeys()[0].color[0] = 200;
    uint8_t out[4] = {1, 1, 1, 1};
    color.EvaluateColor(0.5f, 0.0f, 0.0f, 0, out);
    EXPECT_EQ(out[0], 200);
}

// The ends a particle fixes for a track of one or two keys give, blended by the segment's fraction
// where the time is inside it, bit for bit what the evaluation gives; outside it (and for other key
// counts) the segment is refused.
TEST_F(TrackTest, EndsBlendedInsideTheSegmentAreTheEvaluation)
{
    struct Case {
        const char* what;
        std::vector<std::pair<float, uint32_t>> keys;   // time and flags
        bool smooth;
    };
    const Case cases[] = {
        {"one key with variation", {{0.3f, EFFECT_KEY_RANDOM | EFFECT_KEY_SYMMETRIC}}, false},
        {"over the whole life", {{0.0f, EFFECT_KEY_RANDOM}, {1.0f, EFFECT_KEY_SYMMETRIC}}, false},
        {"over part of it, smooth", {{0.2f, EFFECT_KEY_SYMMETRIC}, {0.7f, EFFECT_KEY_RANDOM}}, true},
        {"both variations each", {{0.1f, 3}, {0.9f, 3}}, false},
    };
    // Times before, at, inside and after the segments; 0.69 and 0.7 lie on either side of the end
    // of the smooth case.
    const float times[] = {-0.5f, 0.0f, 0.1f, 0.2f, 0.25f, 0.5f, 0.69f, 0.7f, 0.95f, 1.0f, 2.0f};
    const uint32_t id = 77;
    const float b = 0.31f, c = 0.12f;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EffectAnimTrack track;
        track.SetNumKeys(int(k.keys.size()));
        track.SetSmooth(k.smooth);
        for (size_t i = 0; i < k.keys.size(); ++i) {
            EffectAnimKey& key = track.GetKeys()[i];
            key.time = k.keys[i].first;
            key.flags = k.keys[i].second;
            for (int axis = 0; axis < 3; ++axis) {
                // Each axis and key gets its own value, so swapped axes or ends would be noticed:
                // 0.5, 0.3, 0.1 for the first key and 1.0, 0.8, 0.6 for the second.
                key.value[axis] = 0.5f * float(i + 1) - 0.2f * float(axis);
                key.range[axis] = 0.3f + 0.1f * float(axis);
            }
            for (int ch = 0; ch < 4; ++ch) {
                // The channels are chosen high enough to wrap: the second key's alpha of 230 with
                // a range of 110 passes 255 once its factor exceeds about 0.23.
                key.color[ch] = uint8_t(40 * (ch + 1) + 70 * i);
                key.colorRange[ch] = uint8_t(200 - 30 * ch);
            }
        }
        EffectAnimTrack::Segment segment;
        ASSERT_TRUE(track.GetSegment(segment));
        // held marks a track of one key, whose value does not depend on time.
        EXPECT_EQ(segment.held, k.keys.size() == 1);
        // RandomRow works on copies, so b and c reach the ends and the evaluations below
        // unchanged.
        float b2 = b, c2 = c;
        const float* r = EffectAnimTrack::RandomRow(id, b2, c2);
        float floatEnds[2];
        uint32_t colorEnds[2];
        Vector3 vectorEnds[2];
        // The ends are worked out once, before the loop over the times, as they hold for the whole
        // life of a particle.
        track.FloatEnds(b, c, r, floatEnds);
        track.ColorEnds(b, c, r, colorEnds);
        track.VectorEnds(b, c, r, vectorEnds);
        for (float t : times) {
            SCOPED_TRACE(testing::Message() << "t " << t);
            // A held segment is checked at every time; one with two keys only where it applies,
            // since the clamped ends use other entries of the row.
            if (!segment.held && !segment.Inside(t))
                continue;
            float value = 0.0f;
            uint8_t color[4], blended[4];
            Vector3 vector;
            track.EvaluateFloatRandom(t, b, c, id, &value);
            track.EvaluateColor(t, b, c, id, color);
            track.EvaluateVectorRandom(t, b, c, id, &vector);
            if (segment.held) {
                // Compares bits, where a float comparison would take 0 and -0 as equal. For a held
                // segment the first end is already the result.
                EXPECT_EQ(std::memcmp(&value, &floatEnds[0], 4), 0);
                EXPECT_EQ(std::memcmp(color, &colorEnds[0], 4), 0);
                EXPECT_EQ(std::memcmp(&vector, &vectorEnds[0], sizeof vector), 0);
                continue;
            }
            const float f = segment.Fraction(t);
            const float fromEnds = EffectTrackEval::BlendFloat(floatEnds[0], floatEnds[1], f);
            // The fraction is linear for all three kinds, and only the vector blend gets the
            // smooth flag. In the smooth case time 0.25 is 0.05 / 0.5 = 0.1 of the way, which
            // easing turns into about 0.024.
            const Vector3 vectorFromEnds = EffectTrackEval::BlendVector(vectorEnds[0], vectorEnds[1], f, segment.smooth);
            EffectTrackEval::BlendColorBytes(colorEnds[0], colorEnds[1], f, blended);
            EXPECT_EQ(std::memcmp(&value, &fromEnds, 4), 0) << value << " " << fromEnds;
            EXPECT_EQ(std::memcmp(color, blended, 4), 0);
            EXPECT_EQ(std::memcmp(&vector, &vectorFromEnds, sizeof vector), 0);
        }
    }
    EffectAnimTrack three;
    Fill(three, {{0.0f, 1.0f}, {0.5f, 2.0f}, {1.0f, 3.0f}});
    EffectAnimTrack::Segment segment;
    EXPECT_FALSE(three.GetSegment(segment)) << "three keys are evaluated from the keys";
    EXPECT_FALSE(EffectAnimTrack().GetSegment(segment)) << "no keys";
}

} // namespace
} // namespace Zint::Test
