// Normal maps: the channel moves of DXT5 and A8L8, DXT5 and 3Dc (BC5) output decoded against the source
// within error bounds, A8L8 exact, the ".3dc" header, the cut level count, refused sources, a failed
// save that fails and keeps the old file, and the console command's argument errors.
#include "GameExport/NormalMapConvert.h"

#include "GameExport/tests/ExportTestBytes.h"
#include "Kernel/ConCommand.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Platform/d3d9/device/PixelCodec.h"
#include "Platform/d3d9/testing/TestDevice.h"
#include "Platform/win32/HostSeam.h"
#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace Zint::Test {
namespace {

namespace fs = std::filesystem;

// Converts generated normal maps, decodes the files written and compares them with the source
// pixels. The fixture stores a 64 x 64 image as "n.tga.vda" and keeps the same pixels in memory;
// the conversions are asked for "n.tga", read the ".vda" file beside it and write "n.tga" or, for
// 3Dc, "n.3dc". Top and Compare turn a written file into error figures per channel. Refusals are
// checked by return value, by the shared log and by the files left behind, with write errors
// planted through the host seam.
uint32_t Le32(const Bytes& b, size_t at) { return uint32_t(b[at]) | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }

// A smooth normal map: x and y vary across the image, z from them.
uint32_t Normal(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    // One period across the image, scaled by 0.6, keeps nx² + ny² at or below 0.72, so z stays
    // above 0.5 and the normal has unit length before rounding.
    const double nx = std::sin(6.28 * x / w) * 0.6, ny = std::cos(6.28 * y / h) * 0.6;
    const double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
    // Maps -1..1 to 0..255: 0 becomes 127.5, rounded to 128, and 0.6 becomes 204.
    auto c = [](double v) { return uint32_t(std::lround((v * 0.5 + 0.5) * 255)); };
    return 0xFF000000u | c(nx) << 16 | c(ny) << 8 | c(nz);
}

Bytes Tga(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& pixel)
{
    // The 18-byte TGA header: type 2 is uncompressed true colour, the sizes are stored low byte
    // first, then 32 bits per pixel; 0x28 declares eight alpha bits and the top row first, which
    // matches the loop below. Shifting from 0 to 24 writes each pixel as B, G, R, A.
    Bytes f = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 32, 0x28};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int s = 0; s < 32; s += 8)
                f.push_back(uint8_t(pixel(x, y) >> s));
    return f;
}

// A 4 x 4 DXT1 DDS file of one level.
Bytes SmallDxt1Dds()
{
    Bytes dds = {'D', 'D', 'S', ' '};
    for (uint32_t v : {124u, 0x1007u, 4u, 4u, 16u, 0u, 1u})
        for (int i = 0; i < 4; ++i)
            dds.push_back(uint8_t(v >> (8 * i)));
    // The magic and seven values fill 32 bytes; zeros pad to offset 76, where the pixel format
    // begins. The 13 values after it end the header at 128.
    dds.resize(76, 0);
    for (uint32_t v : {32u, 4u, uint32_t(D3DFMT_DXT1), 0u, 0u, 0u, 0u, 0u, 0x1000u, 0u, 0u, 0u, 0u})
        for (int i = 0; i < 4; ++i)
            dds.push_back(uint8_t(v >> (8 * i)));
    // One 4 x 4 block of DXT1 takes 8 bytes; its content does not matter, since the tests want the
    // format refused.
    dds.resize(128 + 8, 0);
    return dds;
}

void WriteBytes(const std::string& path, const Bytes& b) { WriteFileBytes(path, std::string(b.begin(), b.end())); }
Bytes FileBytes(const std::string& path)
{
    const std::string s = ReadFileBytes(path);
    return Bytes(s.begin(), s.end());
}

// Compares one channel (shift) of two images: PSNR and the largest difference.
void Compare(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, int shiftGot, int shiftWant, double& psnr,
             int& maxError)
{
    double sum = 0;
    maxError = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        // The shifts pick the channel on each side separately, because a conversion may move it:
        // 24 against 16 compares the result's alpha with the source's red. The vector want must be
        // at least as long as got.
        const int d = int((got[i] >> shiftGot) & 0xFF) - int((want[i] >> shiftWant) & 0xFF);
        sum += d * d;
        maxError = std::max(maxError, std::abs(d));
    }
    const double mse = sum / double(got.size());
    // Identical channels have no error to divide by, so 99 stands for a perfect match. As a scale
    // for the bounds in the tests, 40 dB is a mean squared error of about 6.5 and 34 dB about 26.
    psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255 / mse);
}

// Sets the cut size for one scope. The destructor puts back 0, not the value found, so scopes must
// not be nested.
struct ScopedCut {
    explicit ScopedCut(int v) { r_normalmapcutmips.SetInt(v); }
    ~ScopedCut() { r_normalmapcutmips.SetInt(0); }
};

class NormalMaps : public D3D9::Testing::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // Filled row by row like the pixels in Tga, so index y * 64 + x names the same pixel in
        // source and in a decoded image.
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                source.push_back(Normal(x, y, 64, 64));
        WriteBytes(dir / "n.tga.vda", Tga(64, 64, [](uint32_t x, uint32_t y) { return Normal(x, y, 64, 64); }));
    }
    void TearDown() override
    {
        // Clears a planted host failure even when an assertion ended the test early; otherwise it
        // could strike in the next one.
        HostSeamReset();
        DeviceTest::TearDown();
    }
    // The top level of a DDS file in ARGB.
    D3D9::ArgbImage Top(const std::string& path, D3DFORMAT& format, uint32_t& levels)
    {
        const Bytes b = FileBytes(path);
        D3D9::ArgbImage img;
        // A file shorter than the DDS header gives an empty image and leaves format and levels
        // alone, so the caller's size check fails instead of the reads below running past the end.
        if (b.size() < 128)
            return img;
        format = D3DFORMAT(Le32(b, 84));
        // 0x20000 is the luminance flag of the DDS pixel format. Such a file has no four-character
        // code at offset 84, so the format has to be set by hand.
        if (Le32(b, 80) & 0x20000)
            format = D3DFMT_A8L8;
        levels = Le32(b, 28);
        // Bytes per row of pixels for A8L8 (128), but per row of blocks for DXT5: 64 / 4 = 16
        // blocks of 16 bytes, or 256. Both figures hold for images 64 pixels wide.
        const UINT pitch = format == D3DFMT_A8L8 ? 64 * 2 : 16 * 16;
        D3D9::Decode(format, b.data() + 128, pitch, 64, 64, img);
        return img;
    }
    TempFolder dir;
    ScopedCollect log;
    std::vector<uint32_t> source;
};

TEST_F(NormalMaps, Dxt5AndA8L8MoveRedToAlpha)
{
    const std::string path = dir / "n.tga";
    // DXT5: alpha holds red, green stays, red and blue are 0.
    ASSERT_TRUE(ConvertNormalMapForXbox(m_device, path.c_str(), NORMALMAP_DXT5, 1));
    D3DFORMAT format{};
    uint32_t levels = 0;
    D3D9::ArgbImage img = Top(path, format, levels);
    EXPECT_EQ(format, D3DFMT_DXT5);
    EXPECT_EQ(levels, 1u);
    ASSERT_EQ(img.pixels.size(), source.size());
    double psnr;
    int maxError;
    Compare(img.pixels, source, 24, 16, psnr, maxError);
    EXPECT_GT(psnr, 40) << "alpha from red";
    EXPECT_LE(maxError, 8);
    // Green gets looser bounds than alpha because DXT5 stores colour with 5:6:5 end points and
    // four steps per block, while alpha has 8-bit end points and eight steps.
    Compare(img.pixels, source, 8, 8, psnr, maxError);
    EXPECT_GT(psnr, 34) << "green";
    EXPECT_LE(maxError, 16);
    // Red and blue are summed with some slack, as a lossy block need not decode to exactly 0.
    for (uint32_t p : img.pixels)
        ASSERT_LE((p >> 16 & 0xFF) + (p & 0xFF), 16u);

    // A8L8 is exact: luminance is green, alpha is red.
    ASSERT_TRUE(ConvertNormalMapForXbox(m_device, path.c_str(), NORMALMAP_A8L8, 1));
    img = Top(path, format, levels);
    EXPECT_EQ(format, D3DFMT_A8L8);
    ASSERT_EQ(img.pixels.size(), source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        const uint32_t g = source[i] >> 8 & 0xFF, r = source[i] >> 16 & 0xFF;
        ASSERT_EQ(img.pixels[i], r << 24 | g << 16 | g << 8 | g) << i;
    }
    // The Part's pixel: B 10, G 20, R 30, A 40.
    WriteBytes(dir / "p.tga.vda", Tga(4, 4, [](uint32_t, uint32_t) { return 0x281E140Au; }));
    ASSERT_TRUE(ConvertNormalMapForXbox(m_device, (dir / "p.tga").c_str(), NORMALMAP_A8L8, 1));
    const Bytes b = FileBytes(dir / "p.tga");
    // The first pixel after the 128-byte header: luminance 14 is the green 20, alpha 1E the red
    // 30. The source's own alpha of 40 is dropped.
    EXPECT_EQ((Bytes(b.begin() + 128, b.begin() + 130)), H("14 1E"));
}

TEST_F(NormalMaps, ThreeDcFileAndCutLevels)
{
    for (int cut : {0, 16}) {
        SCOPED_TRACE(cut);
        ScopedCut scoped(cut);
        const std::string path = dir / "n.tga";
        ASSERT_TRUE(ConvertNormalMapForXbox(m_device, path.c_str(), NORMALMAP_3DC, -1));
        const Bytes b = FileBytes(dir / "n.3dc");
        // From 64 down to 1 there are seven levels; with a cut of 16 just 64, 32 and 16 remain.
        const uint32_t levels = cut ? 3 : 7;
        ASSERT_GE(b.size(), 128u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "DDS ");
        // The values from offset 4 on: header size, flags, height, width, size of the top level,
        // depth and level count. The top level is 16 x 16 blocks of 16 bytes, 4096 in all, and the
        // flags announce both that size and the level count.
        const uint32_t header[] = {124, 0xA1007, 64, 64, 16 * 16 * 16, 0, levels};
        for (size_t i = 0; i < std::size(header); ++i)
            EXPECT_EQ(Le32(b, 4 + 4 * i), header[i]) << i;
        EXPECT_EQ(Le32(b, 76), 32u);
        EXPECT_EQ(Le32(b, 80), 4u);
        EXPECT_EQ(std::string(b.begin() + 84, b.begin() + 88), "ATI2");
        EXPECT_EQ(Le32(b, 108), 0x401008u);
        size_t bytes = 0;
        // Sides round up to whole blocks, so the 2 x 2 and 1 x 1 levels still take 16 bytes each.
        // The sum is 5488 bytes for seven levels and 5376 for three.
        for (uint32_t l = 0, s = 64; l < levels; ++l, s /= 2)
            bytes += size_t((s + 3) / 4) * ((s + 3) / 4) * 16;
        EXPECT_EQ(b.size(), 128 + bytes);
        D3D9::ArgbImage img;
        ASSERT_TRUE(D3D9::Decode(D3DFMT_ATI2, b.data() + 128, 16 * 16, 64, 64, img));
        double psnr;
        int maxError;
        Compare(img.pixels, source, 16, 16, psnr, maxError);
        EXPECT_GT(psnr, 40) << "x";
        EXPECT_LE(maxError, 6);
        Compare(img.pixels, source, 8, 8, psnr, maxError);
        EXPECT_GT(psnr, 40) << "y";
    }
    ASSERT_TRUE(ConvertNormalMapForXbox(m_device, (dir / "n.tga").c_str(), NORMALMAP_3DC, 1));
    // With a single level the caps keep just the texture bit; the chains above also carry the
    // complex and mipmap bits, 0x401008.
    EXPECT_EQ(Le32(FileBytes(dir / "n.3dc"), 108), 0x1000u);
    EXPECT_EQ(Le32(FileBytes(dir / "n.3dc"), 28), 1u);

    struct Case {
        int w, h, cut, levels;
    };
    // 512 halves to 16 in six levels. An 8 x 8 image is already below the cut and still keeps its
    // top level, and 256 x 4 keeps two although its short side starts below 16.
    for (const Case& c : {Case{512, 512, 16, 6}, Case{64, 64, 16, 3}, Case{8, 8, 16, 1}, Case{256, 4, 16, 2}})
        EXPECT_EQ(NormalMapCutLevelCount(c.w, c.h, c.cut), c.levels) << c.w << "x" << c.h;
}

TEST_F(NormalMaps, RefusedSourcesAndFailedSave)
{
    const Bytes dds = SmallDxt1Dds();
    // DXT1 data under a ".tga.vda" name: the refusal has to come from the content, not from the
    // extension.
    WriteBytes(dir / "c.tga.vda", dds);
    EXPECT_FALSE(ConvertNormalMapForXbox(m_device, (dir / "c.tga").c_str(), NORMALMAP_DXT5, 1));
    EXPECT_TRUE(log.Saw("WARNING: Unsupported compressed images for normal conversion <" + dir / "c.tga.vda" + ">.."));
    EXPECT_FALSE(ConvertNormalMapForXbox(m_device, (dir / "none.tga").c_str(), NORMALMAP_DXT5, 1));
    EXPECT_TRUE(log.Saw("WARNING: Failed to open <" + dir / "none.tga.vda" + ">.."));

    const std::string path = dir / "n.tga";
    WriteFileBytes(path, "old");
    for (int kind : {NORMALMAP_DXT5, NORMALMAP_A8L8, NORMALMAP_3DC}) {
        HostSeamReset();
        // The write failure is armed again for each kind after a reset, so no kind depends on what
        // the one before used up.
        HostSeamFail(HostStep::Write, 1, 0);
        EXPECT_FALSE(ConvertNormalMapForXbox(m_device, path.c_str(), kind, 1)) << kind;
    }
    HostSeamReset();
    EXPECT_TRUE(log.Saw("WARNING: Failed to save texture.."));
    EXPECT_TRUE(log.Saw("WARNING: Failed to create file <" + dir / "n.3dc" + ">.."));
    // The two-channel kinds aim at this path and must leave the old content; the 3Dc kind aims at
    // "n.3dc", which did not exist and must not appear.
    EXPECT_EQ(ReadFileBytes(path), "old");
    EXPECT_FALSE(fs::exists(dir.path / "n.3dc"));
}

// The menu's conversion of one file refuses what it cannot read before touching anything.
TEST_F(NormalMaps, MenuConversionRefusesUnreadableAndCompressedSources)
{
    WriteFileBytes(dir / "text.bmp", "not an image");
    EXPECT_FALSE(ConvertNormalMapFile((dir / "text.bmp").c_str(), false));
    EXPECT_TRUE(log.Saw("WARNING: Failed to get image info from file <" + dir / "text.bmp" + ">.."));
    // A refused file must not gain a kept copy either, or a later run would find a ".vda" source
    // that is no image.
    EXPECT_FALSE(fs::exists(dir.path / "text.bmp.vda"));

    // A DDS image: skipped by the automatic run; without a kept source it cannot be converted.
    const Bytes dds = SmallDxt1Dds();
    WriteBytes(dir / "done.bmp", dds);
    EXPECT_FALSE(ConvertNormalMapFile((dir / "done.bmp").c_str(), true));
    // Has to be checked before the explicit call below, which logs this very name into the same
    // collector.
    EXPECT_FALSE(log.Saw("done.bmp"));
    EXPECT_FALSE(ConvertNormalMapFile((dir / "done.bmp").c_str(), false));
    EXPECT_TRUE(log.Saw("WARNING: Unsupported compressed images for normal conversion <" + dir / "done.bmp" + ">.."));
    EXPECT_EQ(FileBytes(dir / "done.bmp"), dds);
}

TEST(ConvertNormals, ArgumentErrorsGoToTheCommandsDevice)
{
    TempFolder dir;
    struct Case {
        std::string line, reply;
    };
    // Each row stops at its arguments or at an empty folder, so no graphics device is needed. The
    // path is quoted because a temp folder may contain spaces.
    const Case cases[] = {
        {"ConvertNormals", "Not enough params specified.. ConvertNormals <file or dir> <type = dxt5 | a8l8 | 3dc > <nummips>"},
        {"ConvertNormals \"\"", "Invalid directory or filename.."},
        {"ConvertNormals \"" + dir.path.string() + "\" 3dc", "No textures found for converting.."},
    };
    for (const Case& c : cases) {
        // A fresh device per command, so exactly one line proves that the reply arrived there and
        // that nothing else was printed with it.
        CollectDevice device;
        ExecuteCommand(c.line.c_str(), &device);
        ASSERT_EQ(device.lines.size(), 1u) << c.line;
        EXPECT_EQ(device.lines[0], c.reply) << c.line;
    }
}

} // namespace
} // namespace Zint::Test
