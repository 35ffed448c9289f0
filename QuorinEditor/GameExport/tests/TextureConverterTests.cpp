// Console texture conversion over a game folder: each setting of the parameters file honoured, the
// defaults without it, the ".xbox" and ".vda" companions, DDS levels kept, cube and volume loads, and
// sources that fail.
#include "GameExport/TextureConverter.h"

#include "GameExport/tests/ExportTestBytes.h"
#include "Kernel/Script.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Platform/d3d9/testing/TestDevice.h"
#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace Zint::Test {
namespace {

namespace fs = std::filesystem;

// Reads a number stored high byte first: 18 28 01 86 gives 0x18280186. The first byte is widened
// to unsigned before its shift, because a value of 0x80 or more would not fit an int.
uint32_t Be32(const Bytes& b, size_t at) { return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; }
uint16_t Be16(const Bytes& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

// Appends each word low byte first, so 54 becomes 36 00 00 00.
void Put(Bytes& b, std::initializer_list<uint32_t> words)
{
    for (uint32_t v : words)
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
}

// An opaque colour that depends on the position: red is 4x, green 4y and blue x xor y, each kept
// to 8 bits. Pixel (1, 2) is 0xFF040803.
uint32_t Pixel(uint32_t x, uint32_t y) { return 0xFF000000u | (x * 4 & 0xFF) << 16 | (y * 4 & 0xFF) << 8 | ((x ^ y) & 0xFF); }

// An 18-byte header and 4 bytes a pixel, from the top row down, so 64 by 48 makes 18 + 12288
// bytes.
Bytes Tga(uint32_t w, uint32_t h)
{
    Bytes f = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 32, 0x28};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int s = 0; s < 32; s += 8)
                f.push_back(uint8_t(Pixel(x, y) >> s));
    return f;
}

// 24-bit, rows bottom up.
Bytes Bmp(uint32_t w, uint32_t h)
{
    // Bitmap rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16, a
    // width of 64 takes exactly 192.
    const uint32_t row = (w * 3 + 3) & ~3u;
    Bytes f = {'B', 'M'};
    Put(f, {54 + row * h, 0, 54, 40, w, h});
    f.insert(f.end(), {1, 0, 24, 0});
    Put(f, {0, row * h, 2835, 2835, 0, 0});
    // Testing before the decrement lets the unsigned counter run from h - 1 down to 0 without
    // wrapping.
    for (uint32_t y = h; y-- > 0;) {
        for (uint32_t x = 0; x < w; ++x)
            for (int s = 0; s < 24; s += 8)
                f.push_back(uint8_t(Pixel(x, y) >> s));
        f.resize(f.size() + row - w * 3, 0);
    }
    return f;
}

// A8R8G8B8 DDS: 2D with levels, a cube (6 faces) or a volume (depth slices).
Bytes Dds(uint32_t w, uint32_t h, uint32_t depth, uint32_t levels, bool cube)
{
    // The header is 32 words, 128 bytes, and the pixels follow at once.
    Bytes f;
    Put(f, {0x20534444, 124, 0x1007 | 0x20000 | (depth > 1 ? 0x800000u : 0), h, w, w * 4, depth > 1 ? depth : 0, levels});
    for (int i = 0; i < 11; ++i)
        Put(f, {0});
    Put(f, {32, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000});
    Put(f, {0x1008 | (levels > 1 ? 0x400000u : 0), cube ? 0xFE00u : depth > 1 ? 0x200000u : 0, 0, 0, 0});
    // The format wants all levels of one face before the next face. Sizes halve from level to
    // level but stop at 1.
    for (uint32_t face = 0; face < (cube ? 6u : 1u); ++face)
        for (uint32_t l = 0; l < levels; ++l) {
            const uint32_t lw = std::max(1u, w >> l), lh = std::max(1u, h >> l), ld = std::max(1u, depth >> l);
            // For a volume i / lw runs on past the slice height, so the slices differ; adding the
            // face number makes the cube faces differ.
            for (uint32_t i = 0; i < lw * lh * ld; ++i)
                Put(f, {Pixel(i % lw, i / lw) + face});
        }
    return f;
}

void WriteBytes(const fs::path& p, const Bytes& b)
{
    fs::create_directories(p.parent_path());
    WriteFileBytes(p.string(), std::string(b.begin(), b.end()));
}

// What the tests read back from a converted file. Kinds 0 and 1 fill two of the fields and kind 2
// fills four; the rest stay 0.
struct Written {
    uint32_t kind = 0, format = 0, levels = 0;
    uint16_t fields[4] = {};
};

bool ReadWritten(const std::string& path, Written& w)
{
    const std::string s = ReadFileBytes(path);
    const Bytes b(s.begin(), s.end());
    // The size is checked before anything is indexed; 72 bytes cover the farthest read below.
    if (b.size() < 72 || std::string(b.begin(), b.begin() + 4) != "ZXTX")
        return false;
    w.kind = Be32(b, 8);
    // The 16-bit fields start at 12, so two of them end at 16 and four at 20, which moves the
    // format and level words with them.
    const size_t header = w.kind == 2 ? 20 : 16;
    for (size_t i = 0; i < (w.kind == 2 ? 4u : 2u); ++i)
        w.fields[i] = Be16(b, 12 + 2 * i);
    w.format = Be32(b, header);
    w.levels = Be32(b, header + 16);
    return true;
}

class TextureConvert : public D3D9::Testing::DeviceTest {
protected:
    void TearDown() override
    {
        // The parameters are held outside the converter and would outlive it. Without the release
        // the test that expects no parameters file could find those of another test. It is done
        // before the base class tears down the device.
        ReleaseTextureConvertParams();
        DeviceTest::TearDown();
    }
    TempFolder game;
    ScopedCollect log;
};

constexpr uint32_t kArgbTiled = 0x18280186, kXrgbTiled = 0x28280186;

// Writes one parameters file and a folder of sources, each chosen so that the size, format or
// level count of the result shows which setting was applied.
TEST_F(TextureConvert, SettingsOfTheParametersFile)
{
    Script params;
    params.InitRoot();
    // Levels stop at the one whose larger side is 16: 64 by 48 keeps 64, 32 and 16, which is 3
    // levels, and 32 by 16 keeps 2.
    params.AddIntKey("CutMipsDefault", 16);
    // Written with a backslash and other letter cases, this block must still be found for
    // "Textures/b.tga".
    Script* b = params.AddBlock("textures\\B.TGA");
    b->AddStringKey("Format", "dxt1");
    b->AddBoolKey("tiling", false);
    b->AddIntKey("mipCount", 2);
    // A cut of 0 in the block overrides the default of 16, so the mip count of 2 alone decides.
    b->AddIntKey("cutMips", 0);
    params.AddBlock("Textures/B.tga")->AddStringKey("Format", "ARGB"); // the first block decides
    Script* c = params.AddBlock("Textures/c.tga");
    c->AddIntKey("width", 32);
    c->AddIntKey("height", 0);
    c->AddIntKey("cutMips", 0);
    c->AddIntKey("mipCount", 1);
    params.AddBlock("Textures/d.tga")->AddStringKey("Format", "bogus");
    // Without this key a .bmp is taken from its ".vda" companion; n.bmp has none and converts only
    // because the key is off.
    params.AddBlock("Textures/n.bmp")->AddBoolKey("useVDA", false);
    // The file has to be saved before the first conversion, which is where the settings are
    // needed.
    ASSERT_TRUE(params.Save((game / kTextureParamsFile).c_str()));
    for (const char* name : {"a", "b", "c", "d"})
        WriteBytes(game.path / "Textures" / (std::string(name) + ".tga"), Tga(64, 48));
    WriteBytes(game.path / "Textures/m.bmp", Bmp(64, 64));
    WriteBytes(game.path / "Textures/m.bmp.vda", Tga(64, 64));
    WriteBytes(game.path / "Textures/n.bmp", Bmp(64, 64));
    WriteBytes(game.path / "Textures/x.tga", Tga(64, 64));
    // Its size differs from that of x.tga, so a result of 32 by 16 proves that the companion was
    // read.
    WriteBytes(game.path / "Textures/x.tga.xbox", Tga(32, 16));
    WriteBytes(game.path / "Textures/levels.dds", Dds(64, 64, 1, 3, false));

    struct Case {
        const char* texture;
        uint32_t format, levels;
        uint16_t width, height;
    };
    const Case cases[] = {
        {"Textures/a.tga", kArgbTiled, 3, 64, 48},           // defaults; the default cut keeps 64 to 16
        {"Textures/b.tga", 0x1A200052, 2, 64, 48},           // format, linear, mip count, no cut
        {"Textures/c.tga", kArgbTiled, 1, 32, 48},           // width set, height 0 is the file's
        {"Textures/d.tga", kArgbTiled, 3, 64, 48},           // an unknown format keeps the source's
        {"Textures/m.bmp", 0x1A200171, 3, 64, 64},           // the ".vda" companion as DXTN
        {"Textures/n.bmp", kXrgbTiled, 3, 64, 64},           // the ".bmp" itself in its own format
        {"Textures/x.tga", kArgbTiled, 2, 32, 16},           // the ".xbox" companion replaces it
        {"Textures/levels.dds", kArgbTiled, 3, 64, 64},      // a DDS keeps its own levels
    };
    const TextureConverter converter(m_device);
    for (const Case& t : cases) {
        const std::string out = std::string(t.texture) + ".tmp";
        ASSERT_TRUE(converter.Convert(game.path.c_str(), t.texture, out.c_str())) << t.texture;
        Written w;
        ASSERT_TRUE(ReadWritten(game / out.c_str(), w)) << t.texture;
        EXPECT_EQ(w.kind, 0u) << t.texture;
        EXPECT_EQ(w.format, t.format) << t.texture;
        EXPECT_EQ(w.levels, t.levels) << t.texture;
        EXPECT_EQ(w.fields[0], t.width) << t.texture;
        EXPECT_EQ(w.fields[1], t.height) << t.texture;
    }
    EXPECT_TRUE(log.Saw("WARNING: Unknown texture format specified for texture <Textures/d.tga>.."));
    // Shows that the settings came from the file and not from the defaults.
    EXPECT_FALSE(log.Saw("Texture convert parameters not found"));
}

// No parameters file is written here, so the conversions run on the defaults and one warning says
// so.
TEST_F(TextureConvert, DefaultsCubeVolumeAndFailures)
{
    WriteBytes(game.path / "a.tga", Tga(16, 16));
    WriteBytes(game.path / "sky.dds", Dds(8, 8, 1, 2, true));
    WriteBytes(game.path / "fog.dds", Dds(8, 4, 4, 1, false));
    // Only 4 of the 18 header bytes.
    WriteBytes(game.path / "broken.tga", Bytes{0, 0, 2, 0});
    WriteBytes(game.path / "lonely.bmp", Bmp(8, 8));
    const TextureConverter converter(m_device);
    struct Case {
        const char* texture;
        bool ok;
        uint32_t kind, levels;
        uint16_t fields[4];
    };
    // Without a cut 16 by 16 goes down to 1, giving 16, 8, 4, 2 and 1, while the cube and the
    // volume keep the levels of their files. In the failing cases the remaining members are 0 and
    // unused.
    const Case cases[] = {
        {"a.tga", true, 0, 5, {16, 16}},
        {"sky.dds", true, 1, 2, {8, 2}},
        {"fog.dds", true, 2, 1, {8, 4, 4, 1}},
        {"broken.tga", false},
        {"missing.tga", false},
        {"lonely.bmp", false}, // no ".vda" companion
    };
    for (const Case& c : cases) {
        const std::string out = std::string(c.texture) + ".tmp";
        EXPECT_EQ(converter.Convert(game.path.c_str(), c.texture, out.c_str()), c.ok) << c.texture;
        if (!c.ok) {
            // A conversion that fails must not leave an output file that could be taken for a
            // result.
            EXPECT_FALSE(fs::exists(game.path / out)) << c.texture;
            continue;
        }
        Written w;
        ASSERT_TRUE(ReadWritten(game / out.c_str(), w)) << c.texture;
        EXPECT_EQ(w.kind, c.kind) << c.texture;
        EXPECT_EQ(w.levels, c.levels) << c.texture;
        for (int i = 0; i < (c.kind == 2 ? 4 : 2); ++i)
            EXPECT_EQ(w.fields[i], c.fields[i]) << c.texture << " field " << i;
    }
    EXPECT_TRUE(log.Saw("WARNING: Texture convert parameters not found <xboxTextureParams.zintvs>"));
    EXPECT_TRUE(log.Saw("WARNING: Failed to open normalmap texture <lonely.bmp.vda>.."));
}

} // namespace
} // namespace Zint::Test
