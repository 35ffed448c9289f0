// Environment samples: sizes, post-processing, the store record of both layouts, the DDS cube file
// written and read back in each format, and the capture through a face renderer.
#include "World/Objects/Lights/tests/LightTestHelpers.h"

#include "Kernel/MemoryExporter.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Visibility/Camera.h"

#include <squish.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace Zint::Test {
namespace {

namespace fs = std::filesystem;

// An index outside the five sizes is accepted, not refused. The expected pairs also fix the length
// of the mip chain, which the file size and truncation tests below depend on.
TEST(EnvSample, SizesAndMipLevels)
{
    // Each step of the index doubles the face and adds one level, because the chain stops at 8
    // texels: 32, 16, 8 is three levels, and 512 down to 8 is seven. Index 7 lies past the table
    // and falls back to 128.
    const struct {
        uint16_t index;
        uint32_t size, levels;
    } cases[] = {{0, 32, 3}, {1, 64, 4}, {2, 128, 5}, {3, 256, 6}, {4, 512, 7}, {7, 128, 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(EnvFaceSizeOfIndex(c.index), c.size);
        EXPECT_EQ(EnvMipLevelCount(EnvFaceSizeOfIndex(c.index)), c.levels) << c.index;
    }
    // With the flag set the face is rendered at twice its size, to be scaled down afterwards.
    // Without it the render size is the face size itself.
    EXPECT_EQ(EnvRenderSize(512, true), 1024u);
    EXPECT_EQ(EnvRenderSize(512, false), 512u);
    EXPECT_STREQ(EnvFormatName(0), "A8R8G8B8");
    EXPECT_STREQ(EnvFormatName(2), "DXT5");
    // An unknown format number is named like DXT1 and does not fail.
    EXPECT_STREQ(EnvFormatName(9), "DXT1");
}

TEST(EnvSample, PostProcessRunsOnlyWhenASettingDiffers)
{
    // Default settings count as neutral, so a capture with them can skip the pass and keep its
    // pixels, alpha included.
    EnvPostProcess p;
    EXPECT_FALSE(p.IsNeeded());
    // Neither pixel is opaque (alpha 0 and 0x80), so a pass that has run can be told from one that
    // was skipped.
    EnvImage image{2, 1, {0x00102030u, 0x80FF8000u}};

    p.hue = 0.5f;   // hue alone: every pixel rewritten opaque, no channel changed
    ASSERT_TRUE(p.IsNeeded());
    EnvImage hued = image;
    p.Apply(hued);
    EXPECT_EQ(hued.pixels[0], 0xFF102030u);
    EXPECT_EQ(hued.pixels[1], 0xFFFF8000u);

    EnvPostProcess grey;
    // Here 1 means all colour removed: the orange pixel must come back with three equal channels.
    // Only their equality is checked, not the grey level.
    grey.saturation = 1.0f;
    EnvImage g = image;
    grey.Apply(g);
    const uint32_t p1 = g.pixels[1];
    EXPECT_EQ((p1 >> 16) & 0xFF, (p1 >> 8) & 0xFF);
    EXPECT_EQ((p1 >> 8) & 0xFF, p1 & 0xFF);

    EnvPostProcess bright;
    bright.brightness[0] = 2.0f;   // red doubled and held at 1
    bright.power = 2.0f;
    EnvImage b = image;
    bright.Apply(b);
    EXPECT_EQ((b.pixels[1] >> 16) & 0xFF, 0xFFu);
    // Green has brightness 1, so only the power acts on it: 128 / 255 is about 0.502, squared
    // 0.252, times 255 is 64.25, cut to 64. The cast in the expectation truncates, so a pass that
    // rounds up would differ on other inputs.
    EXPECT_EQ((b.pixels[1] >> 8) & 0xFF, uint32_t(std::pow(128 / 255.0f, 2.0f) * 255.0f));
}

TEST(EnvSample, StoreRecordReadsBothLayouts)
{
    EnvSampleObject sample;
    sample.SetName("Env");
    sample.SetFormat(ENV_FORMAT_DXT5);
    sample.SetFaceSize(3);
    sample.SetCameraDist(250.0f);
    sample.SetBrightness({1.5f, 2.0f, 0.5f});
    sample.m_Hue = 0.25f;
    sample.m_Pow = 1.5f;
    const std::vector<uint8_t> bytes = RecordOf(sample);
    // A fresh object is used, so a field the reader leaves out shows up as a default value and not
    // as the one set above.
    EnvSampleObject read;
    long consumed = 0;
    ASSERT_TRUE(ReadFromBytes(read, bytes, &consumed));
    // The reader must take exactly the bytes the writer made; one byte too few or too many would
    // misplace whatever follows the record in a stream.
    EXPECT_EQ(size_t(consumed), bytes.size());
    EXPECT_EQ(read.GetFormat(), ENV_FORMAT_DXT5);
    EXPECT_EQ(read.GetFaceSize(), 3);
    EXPECT_EQ(read.GetBrightness().y, 2.0f);
    EXPECT_EQ(read.m_Pow, 1.5f);

    // The older layout: version word 1, no marker, one brightness for all three, a saturation.
    LightObject plain;
    // A plain light's record holds just the part common to the lights, so it serves as the head to
    // which the older sample data is appended by hand.
    plain.SetName("Env");
    const std::vector<uint8_t> head = RecordOf(plain);
    Bytes old;
    // After the version word, the 7 is the face size index, 0.8 the single brightness and 0.4 the
    // saturation.
    old.Raw(head).U32(1).U16(0).U16(7).F32(30.0f).F32(0.8f).F32(0.4f);
    EnvSampleObject older;
    ASSERT_TRUE(ReadFromBytes(older, old.data, &consumed));
    EXPECT_EQ(size_t(consumed), old.data.size());
    EXPECT_EQ(older.GetBrightness().x, 0.8f);
    EXPECT_EQ(older.GetBrightness().z, 0.8f);
    EXPECT_EQ(older.m_Saturation, 0.4f);
    // The older layout has neither hue nor power, so both stay at their neutral values, 0 and 1.
    EXPECT_EQ(older.m_Hue, 0.0f);
    EXPECT_EQ(older.m_Pow, 1.0f);
    // The stored index 7 is outside the table, yet the record still loads and the size resolves to
    // the fallback.
    EXPECT_EQ(EnvFaceSizeOfIndex(older.GetFaceSize()), 128u);

    // Version word 2: a spare byte after the brightness, no saturation.
    Bytes spare;
    spare.Raw(head).U32(2).U16(1).U16(0).F32(0.0f).F32(1.0f).U8(9);
    // The byte count is the real check: a reader that forgot the spare byte would stop one short
    // of the end.
    ASSERT_TRUE(ReadFromBytes(older, spare.data, &consumed));
    EXPECT_EQ(size_t(consumed), spare.data.size());
}

TEST(EnvSample, ExportWritesHandlePositionAndTheGamePath)
{
    EnvSampleObject sample;
    sample.SetName("Hall");
    MemoryExporter exporter;
    ASSERT_TRUE(sample.ExportToGame(&exporter));
    const std::vector<uint8_t>& out = exporter.GetBytes();
    EXPECT_EQ(U32At(out, 0), sample.GetHandle());
    // The text follows the 4-byte handle, 12 bytes of position (three floats) and 2 more bytes. It
    // is read as a C string, so it ends at the first zero byte.
    const std::string text(reinterpret_cast<const char*>(out.data()) + 4 + 12 + 2);
    // The literal stands for two backslashes in a row: the mission name that belongs between them
    // is empty.
    EXPECT_EQ(text, "game:Levels\\\\Hall.dds<cube=1>");   // no World: no mission name
}

// A cube of smooth gradients, a different one per face.
EnvCube GradientCube(uint32_t size, uint16_t format)
{
    EnvCube cube;
    cube.faceSize = size;
    cube.format = format;
    for (int f = 0; f < 6; ++f) {
        // Red rises along x and green along y from 0 to 255, and blue is 40 times the face number,
        // so a flipped axis or a swapped face changes the colours. The size must be at least 2,
        // since the ramps divide by size - 1.
        EnvImage image{size, size, std::vector<uint32_t>(size_t(size) * size)};
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
                image.pixels[y * size + x] = 0xFF000000u | (x * 255 / (size - 1)) << 16 | (y * 255 / (size - 1)) << 8 |
                                             uint32_t(f * 40);
        cube.levels[f].push_back(std::move(image));
    }
    // The smaller levels are derived from level 0, so all six faces must have theirs before this
    // call.
    BuildEnvMipChain(cube);
    return cube;
}

int MaxChannelError(const EnvImage& a, const EnvImage& b)
{
    int worst = 0;
    // Shifts 0, 8 and 16 cover blue, green and red; alpha is not compared. The second image must
    // have at least as many pixels as the first.
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int s = 0; s < 24; s += 8)
            worst = std::max(worst, std::abs(int((a.pixels[i] >> s) & 0xFF) - int((b.pixels[i] >> s) & 0xFF)));
    return worst;
}

double MeanChannelError(const EnvImage& a, const EnvImage& b)
{
    // A mean lets single texels be far off, as block compression may leave them, while a wrong
    // face or level raises the error everywhere. The images must not be empty.
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int s = 0; s < 24; s += 8)
            sum += std::abs(int((a.pixels[i] >> s) & 0xFF) - int((b.pixels[i] >> s) & 0xFF));
    return sum / double(a.pixels.size() * 3);
}

// The image as the compressor itself decodes its blocks: what a reader of the file must give back.
EnvImage CompressorRoundTrip(const EnvImage& image, uint16_t format)
{
    // The same flags must go to all three squish calls, since they decide the block size and
    // layout. A format other than DXT5 is treated as DXT1.
    const int flags = (format == ENV_FORMAT_DXT5 ? squish::kDxt5 : squish::kDxt1) | squish::kColourClusterFit;
    std::vector<uint8_t> rgba(image.pixels.size() * 4);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint32_t p = image.pixels[i];
        // squish wants bytes in the order red, green, blue, alpha, while a pixel is one ARGB word:
        // 0xFF102030 becomes 10 20 30 FF.
        rgba[i * 4] = uint8_t(p >> 16), rgba[i * 4 + 1] = uint8_t(p >> 8), rgba[i * 4 + 2] = uint8_t(p);
        rgba[i * 4 + 3] = uint8_t(p >> 24);
    }
    std::vector<uint8_t> blocks(size_t(squish::GetStorageRequirements(int(image.width), int(image.height), flags)));
    squish::CompressImage(rgba.data(), int(image.width), int(image.height), blocks.data(), flags);
    // The decoded pixels overwrite the input buffer, which has the right size already and is not
    // needed after compression.
    squish::DecompressImage(rgba.data(), int(image.width), int(image.height), blocks.data(), flags);
    EnvImage out{image.width, image.height, std::vector<uint32_t>(image.pixels.size())};
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = uint32_t(rgba[i * 4 + 3]) << 24 | uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 |
                        rgba[i * 4 + 2];
    return out;
}

class EnvFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep the folders apart when several tests or runs are
        // active at once.
        dir = fs::temp_directory_path() / ("zint_env_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        EnvSampleObject::SetLevelFolder(dir.string());
    }
    void TearDown() override
    {
        // The level folder is static and outlives the fixture, so it is cleared before the
        // directory goes.
        EnvSampleObject::SetLevelFolder("");
        fs::remove_all(dir);
    }
    fs::path dir;
};

TEST_F(EnvFileTest, CubeFileIsReadBackWithinTheCompressorsError)
{
    // The sizes are the 128 bytes of magic and header plus six faces of three levels. Compressed
    // levels count 4x4 blocks: 32x32 is 64 blocks, 16x16 is 16 and 8x8 is 4. DXT1 with 8 bytes a
    // block gives 128 + 6 * 8 * 84 = 4160.
    const struct {
        uint16_t format;
        size_t bytes;
    } cases[] = {{ENV_FORMAT_ARGB, 128 + 6 * 4 * (32 * 32 + 16 * 16 + 8 * 8)},
                 {ENV_FORMAT_DXT1, 128 + 6 * 8 * (64 + 16 + 4)},
                 {ENV_FORMAT_DXT5, 128 + 6 * 16 * (64 + 16 + 4)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(EnvFormatName(c.format));
        const EnvCube cube = GradientCube(32, c.format);
        const std::string path = (dir / "cube.dds").string();
        ASSERT_TRUE(SaveEnvCubeDds(cube, path));
        EXPECT_EQ(fs::file_size(path), c.bytes);
        EnvCube read;
        std::string error;
        ASSERT_TRUE(LoadEnvCubeDds(path, read, &error)) << error;
        EXPECT_EQ(read.faceSize, 32u);
        EXPECT_EQ(read.format, c.format);
        for (int f = 0; f < 6; ++f) {
            ASSERT_EQ(read.levels[f].size(), 3u);
            for (size_t l = 0; l < 3; ++l) {
                SCOPED_TRACE(testing::Message() << "face " << f << " level " << l);
                const EnvImage& original = cube.levels[f][l];
                const EnvImage& back = read.levels[f][l];
                if (c.format == ENV_FORMAT_ARGB) {
                    // Uncompressed pixels must match exactly, alpha included, so the tolerances
                    // below do not apply.
                    EXPECT_EQ(back.pixels, original.pixels);
                    continue;
                }
                // The file's blocks decode to what the compressor made of the level (colour expansion
                // may round one step apart), and that is the same picture (a misplaced level or face
                // is off by far more).
                if (f == 0 || f == 5)   // two faces are enough for the compressor's own round trip
                    EXPECT_LE(MaxChannelError(back, CompressorRoundTrip(original, c.format)), 2);
                // The limit is loose because at the 8x8 level neighbouring texels differ by about
                // 33 in red or green (255 * 4 / 31), which a 4x4 block with its few colours cannot
                // follow closely.
                EXPECT_LE(MeanChannelError(back, original), 20.0);
            }
        }
    }
}

TEST_F(EnvFileTest, TruncatedOrFlatFilesAreRefused)
{
    const std::string path = (dir / "cube.dds").string();
    ASSERT_TRUE(SaveEnvCubeDds(GradientCube(32, ENV_FORMAT_DXT1), path));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EnvCube out;
    std::string error;
    // The lengths are nothing, the magic alone, part of the header, and one byte less than the
    // header and six top levels need (128 + 3072). Below that no cube can have its largest level
    // on every face.
    for (size_t cut : {size_t(0), size_t(4), size_t(100), size_t(128 + 6 * 8 * 64 - 1)}) {
        EXPECT_FALSE(DecodeEnvCubeDds(bytes.data(), cut, out, &error)) << cut;
        EXPECT_FALSE(error.empty());
    }
    // A file short of its last level keeps the complete levels of every face.
    ASSERT_TRUE(DecodeEnvCubeDds(bytes.data(), bytes.size() - 1, out, &error));
    // One missing byte costs the smallest level on all six faces, so they keep equal counts: 32
    // and 16 remain.
    EXPECT_EQ(out.levels[0].size(), 2u);
    EXPECT_EQ(out.levels[5].size(), 2u);
    std::vector<uint8_t> flat = bytes;
    // The header starts after the 4-byte magic, which puts this field at file offset 112. The cube
    // bit and the six face bits lie in its second byte.
    flat[4 + 108] = 0;   // caps2 without the cube bits
    flat[4 + 109] = 0;
    EXPECT_FALSE(DecodeEnvCubeDds(flat.data(), flat.size(), out, &error));
    // An incomplete cube is not written.
    EnvCube partial = GradientCube(32, ENV_FORMAT_DXT1);
    // One face without levels is enough to make the encoder return nothing.
    partial.levels[3].clear();
    EXPECT_TRUE(EncodeEnvCubeDds(partial).empty());
    EXPECT_FALSE(SaveEnvCubeDds(partial, path));
    EXPECT_TRUE(LoadEnvCubeDds(path, out));   // the old file stays
}

TEST_F(EnvFileTest, CaptureRendersSixFacesAtTheRenderSizeAndSavesTheCube)
{
    EnvSampleObject sample;
    sample.SetName("Hall");
    sample.SetFaceSize(0);
    sample.SetFormat(ENV_FORMAT_ARGB);
    const Vector3 at(5, 6, 7);
    sample.SetPosition(&at);
    std::vector<uint32_t> sizes;
    // Each face is filled with a colour made from its view direction.
    auto renderer = [&](Camera& camera, uint32_t size, EnvImage& out) {
        sizes.push_back(size);
        EXPECT_EQ(camera.GetPosition().y, 6.0f);
        const Matrix& view = camera.GetViewMatrix();
        // The view matrix is laid out for row vectors, so its third column is the camera's forward
        // axis in world space.
        const Vector3 d(view.m[0][2], view.m[1][2], view.m[2][2]);
        // Maps -1, 0 and 1 to 0, 100 and 200 (0x00, 0x64, 0xC8). Rounding keeps a tiny error in
        // the matrix from shifting the value by one.
        auto channel = [](float v) { return uint32_t(std::lround((v + 1.0f) * 100.0f)); };
        const uint32_t colour = 0xFF000000u | channel(d.x) << 16 | channel(d.y) << 8 | channel(d.z);
        out = {size, size, std::vector<uint32_t>(size_t(size) * size, colour)};
        return true;
    };
    ASSERT_TRUE(sample.CaptureCubeMap(renderer));
    EXPECT_EQ(sizes, std::vector<uint32_t>(6, 64u));   // antialiased: twice the face size
    EnvCube cube;
    ASSERT_TRUE(LoadEnvCubeDds(sample.GetCubeMapPath(), cube));
    // Direct3D face 0 is +X, 5 is -Z.
    EXPECT_EQ(cube.levels[0][0].pixels[0], 0xFFC86464u);
    // Looking along -Z gives 0x64, 0x64, 0x00. Each face is one flat colour, so scaling down and
    // mip building leave it unchanged and an exact comparison is possible.
    EXPECT_EQ(cube.levels[5][0].pixels[0], 0xFF646400u);
    EXPECT_EQ(cube.levels[2][2].pixels[0], 0xFF64C864u);   // +Y, smallest level

    sample.SetLightFlag(LIGHT_NOT_ANTIALIASED, true);
    sizes.clear();
    ASSERT_TRUE(sample.CaptureCubeMap(renderer));
    EXPECT_EQ(sizes, std::vector<uint32_t>(6, 32u));

    ScopedCollect log;
    int calls = 0;
    // The third face reports failure though its image is filled in, so the return value alone must
    // end the capture; no fourth call may follow.
    EXPECT_FALSE(sample.CaptureCubeMap([&](Camera&, uint32_t size, EnvImage& out) {
        out = {size, size, std::vector<uint32_t>(size_t(size) * size, 0xFF000000u)};
        return ++calls < 3;
    }));
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(log.Saw("WARNING: Failed to render cubemap face"));
    EXPECT_TRUE(LoadEnvCubeDds(sample.GetCubeMapPath(), cube));   // the last good file stays
}

} // namespace
} // namespace Zint::Test

TEST(EnvSampleFolder, TheLevelFolderIsThatOfTheLevelFile)
{
    // Both slash kinds end a folder. A bare file name gives the current folder, while an empty
    // level name gives an empty folder.
    const struct {
        const char* level;
        const char* folder;
    } cases[] = {{"/levels/a/Sample.qlp", "/levels/a"}, {"game:Levels\\b.qlp", "game:Levels"}, {"c.qlp", "."}, {"", ""}};
    for (const auto& c : cases) {
        Zint::EnvSampleObject::SetLevelFolderOf(c.level);
        EXPECT_EQ(Zint::EnvSampleObject::GetLevelFolder(), c.folder) << c.level;
    }
    Zint::EnvSampleObject::SetLevelFolder("");
}
