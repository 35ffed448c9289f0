/*
 * Checks the photon map file format from both ends: what a save writes, and what a load accepts.
 * SampleMap builds a seeded, balanced map that is saved into a temporary folder, and the bytes are
 * then reloaded, decoded by hand with BigU32 and BigF32, or damaged one field at a time. A map has
 * to be balanced before it can be saved, so the helper balances before it returns. A refused load
 * shows as a null pointer and a refused save as false.
 */
#include "PhotonRender/MersenneTwister.h"
#include "PhotonRender/PhotonMap.h"
#include "PhotonRender/ProgressMonitor.h"
#include "PhotonRender/Shading.h"

#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace Zint::Test {

namespace {

// The fixed seed makes equal n give equal maps within one build. Irradiance is computed after
// Balance, with a spacing of 2, so photons 1, 3, 5 and so on in heap order carry a value and the
// others do not. The file tests thus see both kinds of flags. An empty map skips that step.
PhotonMap SampleMap(int n)
{
    MersenneTwister random(42u);
    PhotonMap map;
    for (int i = 0; i < n; ++i)
        map.Store(Vector3(random.NextFloat(), random.NextFloat(), random.NextFloat()) * 8.0f,
                  Vector3(random.NextFloat(), 0.5f, 0.25f), SampleSphere(random.NextFloat(), random.NextFloat()),
                  SampleSphere(random.NextFloat(), random.NextFloat()), int32_t(100 + i));
    map.Balance();
    if (n > 0)
        map.PrecomputeIrradiance(2, 2.0f, 20, nullptr, -1, nullptr, 1);
    return map;
}

uint32_t BigU32(const std::string& b, size_t at)
{
    // Each char goes through uint8_t first, because a signed char of 0x80 or more would
    // sign-extend and overwrite the higher bytes. The bytes 00 00 0B B8 give 11 * 256 + 184 =
    // 3000.
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}
float BigF32(const std::string& b, size_t at)
{
    const uint32_t u = BigU32(b, at);
    float f;
    // Copies the bits unchanged; a cast from u would convert the integer's value instead.
    std::memcpy(&f, &u, 4);
    return f;
}

struct Counter : photonkit::ProgressMonitor {
    void Report() override { ++reports; }
    int reports = 0;
};

} // namespace

TEST(PhotonFileTest, SaveAndLoadRoundTripByteForByte)
{
    TempFolder dir("qpm");
    // The half count n / 2 - 1 is -1 for 0 and 1, 0 for 2 and 1499 for 3000, so the negative value
    // has to survive the file too.
    for (int n : {0, 1, 2, 3000}) {
        const PhotonMap map = SampleMap(n);
        const std::string a = dir / "a.qpm", b = dir / "b.qpm";
        Counter progress;
        ASSERT_TRUE(map.Save(a, &progress));
        EXPECT_GE(progress.reports, 1);
        Counter loading;
        auto loaded = LoadPhotonMap(a, &loading);
        ASSERT_NE(loaded, nullptr) << n;
        EXPECT_EQ(loaded->GetStoredCount(), n);
        EXPECT_EQ(loaded->GetHalfStoredCount(), map.GetHalfStoredCount());
        EXPECT_EQ(loaded->GetBoxMin(), map.GetBoxMin());
        EXPECT_EQ(loaded->GetBoxMax(), map.GetBoxMax());
        for (int i = 1; i <= n; ++i) {
            const Photon& x = map.GetPhoton(i);
            const Photon& y = loaded->GetPhoton(i);
            // Comparing 12 bytes checks the exact bits of three floats, which == would not do for
            // zeros of different sign.
            ASSERT_EQ(std::memcmp(x.position, y.position, 12), 0);
            ASSERT_EQ(std::memcmp(x.irradiance, y.irradiance, 12), 0);
            ASSERT_EQ(x.flags, y.flags);
            ASSERT_EQ(x.surfaceId, y.surfaceId);
        }
        // Saving the loaded map again also covers the fields the loop above leaves out, such as
        // power and the direction bytes.
        ASSERT_TRUE(loaded->Save(b, nullptr));
        EXPECT_EQ(ReadFileBytes(a), ReadFileBytes(b)) << n;
    }
}

TEST(PhotonFileTest, WrittenFieldsAreBigEndianAtTheirOffsets)
{
    TempFolder dir("qpm");
    const PhotonMap map = SampleMap(5);
    const std::string path = dir / "m.qpm";
    ASSERT_TRUE(map.Save(path, nullptr));
    const std::string b = ReadFileBytes(path);
    const int n = 5;
    // Header, count, records, box and half count: 22 + 4 + 225 + 24 + 4 = 279 bytes for five
    // photons.
    ASSERT_EQ(b.size(), size_t(22 + 4 + 45 * n + 24 + 4));
    EXPECT_EQ(b.substr(0, 22), "quorin photon map v0.1");
    EXPECT_EQ(BigU32(b, 22), uint32_t(n));
    for (int i = 1; i <= n; ++i) {
        const Photon& p = map.GetPhoton(i);
        // Photons count from 1 and records from 0, so photon 2 starts at 26 + 45 = 71. Inside a
        // record come position at 0, power at 12, phi and theta at 24 and 25, irradiance at 26,
        // normal at 38, flags at 39 and surface id at 41.
        const size_t at = 26 + 45 * size_t(i - 1);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(BigF32(b, at + 4 * c), p.position[c]);
            EXPECT_EQ(BigF32(b, at + 12 + 4 * c), p.power[c]);
            EXPECT_EQ(BigF32(b, at + 26 + 4 * c), p.irradiance[c]);
        }
        EXPECT_EQ(uint8_t(b[at + 24]), p.phi);
        EXPECT_EQ(uint8_t(b[at + 25]), p.theta);
        EXPECT_EQ(uint8_t(b[at + 38]), p.normal);
        EXPECT_EQ((uint16_t(uint8_t(b[at + 39])) << 8) | uint8_t(b[at + 40]), p.flags);
        EXPECT_EQ(int32_t(BigU32(b, at + 41)), p.surfaceId);
    }
    // Here 26 + 225 = 251. The box minimum takes 12 bytes and the maximum the next 12, which puts
    // max z at 271 and the half count, 5 / 2 - 1 = 1, at 275.
    const size_t tail = 26 + 45 * n;
    EXPECT_EQ(BigF32(b, tail), map.GetBoxMin().x);
    EXPECT_EQ(BigF32(b, tail + 20), map.GetBoxMax().z);
    EXPECT_EQ(int32_t(BigU32(b, tail + 24)), n / 2 - 1);
}

TEST(PhotonFileTest, DamagedFilesAreRefused)
{
    TempFolder dir("qpm");
    const std::string good = dir / "good.qpm";
    ASSERT_TRUE(SampleMap(6).Save(good, nullptr));
    const std::string bytes = ReadFileBytes(good);
    // Takes the string by value, so each damaged copy starts from the intact bytes.
    auto setU32 = [](std::string b, size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[at + size_t(k)] = char(uint8_t(v >> (24 - 8 * k)));
        return b;
    };
    const size_t tail = 26 + 45 * 6;
    std::string axis3 = bytes;
    // Record 2 is the third photon; its flags start at offset 39, so offset 40 is the low byte,
    // where the axis bits lie. Setting both gives axis 3, while valid axes are 0 to 2.
    axis3[26 + 45 * 2 + 40] = char(uint8_t(axis3[26 + 45 * 2 + 40]) | 3);
    std::string nan = bytes;
    const uint32_t qnan = 0x7FC00000u;
    // Offset 4 within the second record is the y of its position.
    nan = setU32(nan, 26 + 45 + 4, qnan);
    // Bit 3 of the third photon's flags (the low byte of its u16).
    std::string undefinedFlag = bytes;
    undefinedFlag[26 + 45 * 2 + 40] = char(uint8_t(undefinedFlag[26 + 45 * 2 + 40]) | 0x08);
    // The root and its left child trade places: the tree is no longer in heap order.
    std::string swapped = bytes;
    for (size_t k = 0; k < 12; ++k)
        std::swap(swapped[26 + k], swapped[26 + 45 + k]);
    // Each case breaks one rule. With six photons the right half count is 2, so 3 is wrong, and a
    // count of 7 needs 45 bytes more than there are. The huge count times 45 is about 96.6
    // billion, beyond 32 bits, so a size check in 32-bit arithmetic could wrap.
    const struct {
        const char* what;
        std::string data;
    } cases[] = {
        {"undefined flag bit", undefinedFlag},
        {"not in heap order", swapped},
        {"header off by one character", std::string(bytes).replace(21, 1, "2")},
        {"cut short", bytes.substr(0, bytes.size() - 1)},
        {"header only", bytes.substr(0, 22)},
        {"empty", ""},
        {"negative count", setU32(bytes, 22, uint32_t(-1))},
        {"count too large for the size", setU32(bytes, 22, 7)},
        {"huge count", setU32(bytes, 22, 0x7FFFFFFFu)},
        {"one byte too many", bytes + "x"},
        {"half count wrong", setU32(bytes, tail + 24, 3)},
        {"split axis 3", axis3},
        {"position NaN", nan},
    };
    for (const auto& c : cases) {
        const std::string path = dir / "bad.qpm";
        WriteFileBytes(path, c.data);
        EXPECT_EQ(LoadPhotonMap(path, nullptr), nullptr) << c.what;
        // The parser gets the same bytes straight from memory, so both ways in must refuse them.
        EXPECT_EQ(ParsePhotonMap(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(), nullptr), nullptr)
            << c.what;
    }
    EXPECT_EQ(LoadPhotonMap(dir / "missing.qpm", nullptr), nullptr);
    // The undamaged file still loads, which ties the refusals above to the damage.
    EXPECT_NE(LoadPhotonMap(good, nullptr), nullptr);
}

TEST(PhotonFileTest, AFailedSaveKeepsTheOldFile)
{
    TempFolder dir("qpm");
    const std::string path = dir / "keep.qpm";
    ASSERT_TRUE(SampleMap(4).Save(path, nullptr));
    const std::string before = ReadFileBytes(path);
    EXPECT_FALSE(SampleMap(9).Save(dir / "no-such-folder/x.qpm", nullptr));
    EXPECT_EQ(ReadFileBytes(path), before);
    // Photons stored after the balance are not a tree: not written.
    PhotonMap grown = SampleMap(4);
    EXPECT_TRUE(grown.IsBalanced());
    // A fifth photon is appended behind the four that form the tree, so the map must lose its
    // balanced state until Balance runs again.
    grown.Store({1, 2, 3}, {1, 1, 1}, {0, 1, 0}, {0, 1, 0}, 7);
    EXPECT_FALSE(grown.IsBalanced());
    EXPECT_FALSE(grown.Save(path, nullptr));
    EXPECT_EQ(ReadFileBytes(path), before);
    grown.Balance();
    EXPECT_TRUE(grown.Save(path, nullptr));
    EXPECT_NE(LoadPhotonMap(path, nullptr), nullptr);
}

} // namespace Zint::Test
