/*
 * Exercises a store of lightmap settings that keeps brightness and render occlusion for the
 * materials of a model under the model's name. Settings go in from a model through SyncModel, pass
 * through a stream with Write and Read, and reach another model through ApplyToModel. FakeModel
 * holds the settings in memory and TempFile supplies the stream. The last test builds its bytes by
 * hand, so that Read also meets old entries, unknown versions and counts larger than the data
 * behind them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "MeshSystem/LightmapInfo.h"

namespace Zint::Test {
namespace {

// Settings are indexed by skin, then material, without a range check. The constructor leaves them
// at their defaults, and tests edit m_skins directly.
class FakeModel : public ILightmapModel {
public:
    FakeModel(std::string name, std::vector<int> materials) : m_name(std::move(name))
    {
        for (int n : materials)
            m_skins.emplace_back(size_t(n));
    }
    const char* GetName() const override { return m_name.c_str(); }
    int GetNumSkins() const override { return int(m_skins.size()); }
    int GetNumMaterials(int s) const override { return int(m_skins[size_t(s)].size()); }
    MaterialLightmapSettings GetSettings(int s, int m) const override { return m_skins[size_t(s)][size_t(m)]; }
    void SetSettings(int s, int m, const MaterialLightmapSettings& v) override { m_skins[size_t(s)][size_t(m)] = v; }
    std::string m_name;
    std::vector<std::vector<MaterialLightmapSettings>> m_skins;
};

struct TempFile {
    FILE* f = std::tmpfile();
    ~TempFile() { std::fclose(f); }
    void Put(const std::vector<uint8_t>& b)
    {
        // The rewind both returns to the first byte and allows reading after writing, which a C
        // stream needs a reposition for.
        std::fwrite(b.data(), 1, b.size(), f);
        std::rewind(f);
    }
};

TEST(LightmapInfo, SyncStoresOnlyModelsThatDifferFromTheDefaults)
{
    LightmapInfoStorage storage;
    EXPECT_EQ(g_LightmapInfoStorage, &storage);
    FakeModel crate("models\\Crate.zmf", {2});
    // Brightness 1 and occlusion 1 are the defaults, so setting them explicitly still makes no
    // record.
    crate.m_skins[0][1] = {1.0f, 1};
    storage.SyncModel(crate);
    EXPECT_TRUE(storage.GetRecords().empty());
    crate.m_skins[0][1].m_Brightness = 0.5f;
    storage.SyncModel(crate);
    ASSERT_EQ(storage.GetRecords().size(), 1u);
    // A single differing material stores the whole skin, the untouched material included.
    EXPECT_EQ(storage.GetRecords()[0].m_Skins[0].m_Materials.size(), 2u);
    // A later edit back to the defaults updates the record, which stays.
    crate.m_skins[0][1].m_Brightness = 1.0f;
    storage.SyncModel(crate);
    ASSERT_EQ(storage.GetRecords().size(), 1u);
    EXPECT_EQ(storage.GetRecords()[0].m_Skins[0].m_Materials[1].m_Brightness, 1.0f);
    // Names match without regard to case, and both spellings must give the very same record.
    EXPECT_EQ(storage.Find("MODELS\\crate.ZMF"), &storage.Find("models\\Crate.zmf")[0]);
}

TEST(LightmapInfo, WrittenRecordsReadBackAndApplyByName)
{
    TempFile file;
    {
        LightmapInfoStorage storage;
        // The skin with no materials checks that a count of zero keeps its place in the written
        // data.
        FakeModel one("a.zmf", {3}), three("b.zmf", {1, 2, 0});
        one.m_skins[0][2] = {0.25f, 0};
        three.m_skins[1][1] = {2.0f, 1};
        storage.SyncModel(one);
        storage.SyncModel(three);
        ASSERT_TRUE(storage.Write(file.f));
        std::fputc(0x5A, file.f);  // what follows the payload is left for the next reader
    }
    std::rewind(file.f);
    LightmapInfoStorage storage;
    ASSERT_TRUE(storage.Read(file.f));
    EXPECT_EQ(std::fgetc(file.f), 0x5A);
    ASSERT_EQ(storage.GetRecords().size(), 2u);
    EXPECT_EQ(storage.GetRecords()[1].m_Skins.size(), 3u);
    // A fresh model starts at the defaults, so the 0.25 below can come from nowhere but the
    // record.
    FakeModel loaded("A.ZMF", {3}), grown("b.zmf", {1, 3, 0});
    storage.ApplyToModel(loaded);
    EXPECT_EQ(loaded.m_skins[0][2].m_Brightness, 0.25f);
    EXPECT_EQ(loaded.m_skins[0][2].m_RenderOcclusion, 0);
    // A model that gained a material since: the record is rebuilt from its current values.
    storage.ApplyToModel(grown);
    // The stored 2.0 is dropped rather than applied, because the material counts no longer match.
    EXPECT_EQ(grown.m_skins[1][1].m_Brightness, 1.0f);
    EXPECT_EQ(storage.Find("b.zmf")->m_Skins[1].m_Materials.size(), 3u);
}

// Numbers are little-endian 32-bit, but the name has a 16-bit length that counts its closing zero:
// "m" becomes 02 00 6D 00.
std::vector<uint8_t> Payload(std::initializer_list<uint32_t> head, const char* name, std::initializer_list<uint32_t> tail,
                             std::vector<uint8_t> extra = {})
{
    std::vector<uint8_t> b;
    auto put = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
    for (uint32_t v : head)
        put(v);
    const uint16_t n = uint16_t(std::strlen(name) + 1);
    b.push_back(uint8_t(n)), b.push_back(uint8_t(n >> 8));
    b.insert(b.end(), name, name + n);
    for (uint32_t v : tail)
        put(v);
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
}

TEST(LightmapInfo, OldEntriesUnknownVersionsAndBadCounts)
{
    const uint32_t half = 0x3F000000;  // 0.5f
    // A negative brightness marks a case with no material to inspect. With the huge record count,
    // the one complete record stays although Read answers false.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t records;
        float brightness;
        uint8_t occlusion;
        bool whole;   // what Read answers
    } cases[] = {
        {"version 0x100 keeps occlusion", Payload({0, 1, 0}, "m", {1, 0, 1, 0x100, half}), 1, 0.5f, 1, true},
        {"unknown material version keeps defaults", Payload({0, 1, 0}, "m", {1, 0, 1, 0x200}), 1, 1.0f, 1, true},
        {"version 0x101", Payload({0, 1, 0}, "m", {1, 0, 1, 0x101, half}, {0}), 1, 0.5f, 0, true},
        {"huge skin count", Payload({0, 1, 0}, "m", {0x7FFFFFFF, 0, 1}), 0, -1, 0, false},
        {"huge record count", Payload({0, 0xFFFFFFFF, 0}, "m", {0}), 1, -1, 0, false},
        {"unknown storage version", Payload({1, 1, 0}, "m", {0}), 0, -1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file;
        file.Put(c.bytes);
        LightmapInfoStorage storage;
        EXPECT_EQ(storage.Read(file.f), c.whole);
        ASSERT_EQ(storage.GetRecords().size(), c.records);
        if (c.brightness >= 0) {
            const MaterialLightmapSettings& m = storage.GetRecords()[0].m_Skins.at(0).m_Materials.at(0);
            EXPECT_EQ(m.m_Brightness, c.brightness);
            EXPECT_EQ(m.m_RenderOcclusion, c.occlusion);
        }
    }
}

}  // namespace
}  // namespace Zint::Test
