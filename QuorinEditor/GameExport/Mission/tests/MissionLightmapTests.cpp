// Packing the brush lightmaps into the mission's atlases, against the fake compressor: two lightmaps
// of a size share an atlas in its green and alpha channels, current atlases are not packed again, a
// changed lightmap repacks, and a compressor that fails, writes nothing or hangs keeps the old atlases
// and gives a mission without LTPS.
#include "MissionFixture.h"

#include "GameExport/Mission/MissionLightmaps.h"
#include "Lightmaps/TgaFile.h"
#include "Platform/win32/WindowRecord.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/tests/RenderTestFixture.h"
#include "World/LightmapDesc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace Zint::Test {

namespace {

namespace fs = std::filesystem;

int CountLines(const fs::path& log, const std::string& line)
{
    std::ifstream in(log);
    int n = 0;
    for (std::string l; std::getline(in, l);)
        n += l == line;
    return n;
}


} // namespace

class LightmapPackingTest : public MissionTest {
protected:
    void SetUp() override
    {
        MissionTest::SetUp();
        D3D9::SetScenario(D3D9::DefaultScenario());
        window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, 320, 200});
        rs = new RenderServer();
        RenderFilter filter;
        ASSERT_TRUE(rs->Initialize(&filter));
        VideoMode mode{};
        ASSERT_TRUE(rs->SetDisplayMode(&mode, window.get(), D3DCREATE_MIXED_VERTEXPROCESSING, RenderTest::kViewFlags));
        calls = dir / "calls.txt";
        ::setenv("FAKE_COMPRESS_LOG", calls.c_str(), 1);
        Mode("ok");
        folder = dir / "Levels" / "Test" / "Lightmaps";
    }
    void TearDown() override
    {
        for (int i = 0; i < world->GetNumLightmaps(); ++i)
            if (LightmapDesc* d = world->GetLightmap(i); d->m_Lightmap) {
                d->m_Lightmap->Release();
                d->m_Lightmap = nullptr;
            }
        world.reset();
        if (rs)
            rs->Release();
        ::unsetenv("FAKE_COMPRESS_LOG");
        ::unsetenv("FAKE_COMPRESS_MODE");
        MissionTest::TearDown();
    }
    static void Mode(const char* mode) { ::setenv("FAKE_COMPRESS_MODE", mode, 1); }

    // A lit brush whose own lightmap is a square of one grey level, its image file written beside the
    // level (the texture carries that file's name).
    LightmapDesc* LitBrush(const char* name, uint32_t edge, uint8_t grey)
    {
        WorldBrush* brush = Place({float(world->CountObjects(OBJ_CLASSID_BRUSH)) * 10.0f, 0, 0});
        LightmapDesc* desc = world->GetOrCreateLightmap(name);
        auto* texture = new Texture2D;
        EXPECT_TRUE(texture->CreateSolid(0xFF000000u | grey * 0x010101u, edge, true, false, 0, 1));
        const fs::path image = dir / (std::string(name) + ".tga");
        std::ofstream(image) << "image";
        texture->SetName(image.c_str());
        desc->m_Lightmap = texture;
        brush->SetCurrentLightmap(brush->AddLightmapDesc(desc));
        return desc;
    }
    bool Exists(const char* name) const { return fs::exists(folder / name); }
    int Compressions() const { return CountLines(calls, "--"); }
    bool HasPages()
    {
        data = FileBytes(Mission());
        Qwd::File file;
        std::string error;
        EXPECT_TRUE(Qwd::ReadFile(data, Qwd::Order::Little, file, error)) << error;
        return Qwd::FindChunk(file, Qwd::Id("LTPS")) != nullptr;
    }

    ScopedVar tool{l_nvcompress, ZINT_FAKE_NVCOMPRESS};
    Win32::WindowRecordPtr window;
    RenderServer* rs = nullptr;
    fs::path calls, folder;
};

// 128, 128, 64 and 128 in list order: three atlases, the first holding two lightmaps; the grey levels
// land in the green and alpha bytes, red and blue stay 0; the report names the free channels.
TEST_F(LightmapPackingTest, FourLightmapsMakeThreeAtlases)
{
    Mode("copy");   // the "compressed" file is the TGA the packer made
    LightmapDesc* a = LitBrush("A", 128, 10);
    LightmapDesc* b = LitBrush("B", 128, 20);
    LightmapDesc* c = LitBrush("C", 64, 30);
    LightmapDesc* d = LitBrush("D", 128, 40);
    ASSERT_TRUE(PackLightmaps(*world)) << log.m_text;
    struct Expect {
        LightmapDesc* desc;
        uint16_t page, channel;
    };
    for (const Expect& e : {Expect{a, 0, 2}, Expect{b, 0, 4}, Expect{c, 1, 2}, Expect{d, 2, 2}}) {
        EXPECT_EQ(e.desc->m_PackedPage, e.page) << e.desc->GetName();
        EXPECT_EQ(e.desc->m_PackingCode, e.channel) << e.desc->GetName();
    }
    for (const char* name : {"000.dds", "001.dds", "002.dds"})
        EXPECT_TRUE(Exists(name)) << name;
    EXPECT_FALSE(Exists("003.dds"));
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().extension(), ".dds") << "left behind: " << entry.path();
    const std::vector<uint8_t> first = FileBytes(folder / "000.dds");
    ASSERT_EQ(first.size(), kTgaHeaderSize + 128u * 128u * 4u);
    // Blue, green, red, alpha in the file.
    EXPECT_EQ(first[kTgaHeaderSize + 0], 0);
    EXPECT_EQ(first[kTgaHeaderSize + 1], 10);
    EXPECT_EQ(first[kTgaHeaderSize + 2], 0);
    EXPECT_EQ(first[kTgaHeaderSize + 3], 20);
    EXPECT_EQ(FileBytes(folder / "001.dds")[kTgaHeaderSize + 1], 30);
    EXPECT_TRUE(log.Has("Packing 3 lightmaps.."));
    EXPECT_TRUE(log.Has("Found 1 unused channel(s) in lightmap of size (64 x 64) .."));
    EXPECT_TRUE(log.Has("Found 1 unused channel(s) in lightmap of size (128 x 128) .."));
    EXPECT_EQ(Compressions(), 3);
}

// The first export packs; a second finds its atlases current and packs nothing; a lightmap whose
// image changed after its atlas, or an atlas that is gone, packs again.
TEST_F(LightmapPackingTest, CurrentAtlasesAreKeptAndAChangedLightmapRepacks)
{
    LightmapDesc* a = LitBrush("A", 64, 1);
    LitBrush("B", 64, 2);
    LitBrush("C", 32, 3);
    ASSERT_TRUE(ExportToGame(*world)) << log.m_text;
    EXPECT_EQ(Compressions(), 2);
    EXPECT_TRUE(HasPages());
    const Qwd::File file = Read();
    Qwd::LightmapPages pages;
    ASSERT_TRUE(Qwd::ReadLightmapPages(*Qwd::FindChunk(file, Qwd::Id("LTPS")), file.order, pages));
    EXPECT_EQ(pages.version, 0x60000u);
    EXPECT_EQ(pages.folder, "game:Levels\\Test\\Lightmaps\\");
    EXPECT_EQ(pages.pages, 2u);
    EXPECT_EQ(pages.lightBound, 0u);

    ASSERT_TRUE(ExportToGame(*world));
    EXPECT_EQ(Compressions(), 2) << "current atlases were packed again";
    EXPECT_TRUE(HasPages());

    const auto later = fs::last_write_time(folder / "000.dds") + std::chrono::seconds(5);
    fs::last_write_time(a->m_Lightmap->GetName(), later);
    ASSERT_TRUE(ExportToGame(*world));
    EXPECT_EQ(Compressions(), 4) << "the changed lightmap did not repack";
    EXPECT_TRUE(log.Has("Lightmap params changed, repacking.."));

    fs::remove(folder / "001.dds");
    ASSERT_TRUE(ExportToGame(*world));
    EXPECT_EQ(Compressions(), 6);
    EXPECT_TRUE(Exists("001.dds"));
}

// A run that works replaces the old atlases and removes every other DDS file of the folder (other
// files stay); a compressor that exits with an error, writes nothing, writes an empty file or never
// ends leaves the old atlases as they were, every description unpacked and the mission without LTPS.
TEST_F(LightmapPackingTest, FailedCompressionKeepsTheOldAtlases)
{
    l_compresstimeout.SetInt(1);
    LitBrush("A", 64, 1);
    LitBrush("B", 32, 2);
    fs::create_directories(folder);
    std::ofstream(folder / "005.dds") << "stale";
    std::ofstream(folder / "notes.txt") << "kept";
    ASSERT_TRUE(PackLightmaps(*world));
    EXPECT_FALSE(Exists("005.dds"));
    EXPECT_TRUE(Exists("notes.txt"));
    const std::string old0 = TextOf(folder / "000.dds"), old1 = TextOf(folder / "001.dds");
    std::ofstream(folder / "007.dds") << "stale";

    for (const char* mode : {"fail", "none", "empty", "hang"}) {
        SCOPED_TRACE(mode);
        Mode(mode);
        for (int i = 0; i < world->GetNumLightmaps(); ++i)
            world->GetLightmap(i)->m_PackedPage = LightmapDesc::kNotPacked;   // forces the packing
        log.m_text.clear();
        ASSERT_TRUE(ExportToGame(*world)) << "a packing failure does not fail the export";
        EXPECT_TRUE(log.Has("WARNING: Failed to compress lightmap <")) << log.m_text;
        EXPECT_FALSE(HasPages());
        EXPECT_EQ(TextOf(folder / "000.dds"), old0);
        EXPECT_EQ(TextOf(folder / "001.dds"), old1);
        EXPECT_TRUE(Exists("007.dds"));
        for (int i = 0; i < world->GetNumLightmaps(); ++i)
            EXPECT_EQ(world->GetLightmap(i)->m_PackedPage, LightmapDesc::kNotPacked);
        size_t files = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            files += entry.is_regular_file();
        EXPECT_EQ(files, 4u) << "temporary files left";
    }
    l_compresstimeout.SetInt(120);
    // The next export packs again.
    Mode("ok");
    ASSERT_TRUE(ExportToGame(*world));
    EXPECT_TRUE(HasPages());
    EXPECT_FALSE(Exists("007.dds"));
}

// No mission name: refused before anything is touched; no lightmaps: nothing to pack, old atlases removed.
TEST_F(LightmapPackingTest, NoMissionNameOrNoLightmaps)
{
    world->SetMissionName("");
    EXPECT_FALSE(PackLightmaps(*world));
    EXPECT_TRUE(log.Has("WARNING: Mission name not defined.."));
    world->SetMissionName("Test");
    fs::create_directories(folder);
    std::ofstream(folder / "000.dds") << "stale";
    EXPECT_TRUE(PackLightmaps(*world));
    EXPECT_TRUE(log.Has("No lightmaps to pack.."));
    EXPECT_FALSE(Exists("000.dds"));
    EXPECT_EQ(Compressions(), 0);
}

} // namespace Zint::Test
