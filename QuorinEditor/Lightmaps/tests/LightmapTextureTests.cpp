// Lumel textures and direction maps: the operations on small textures with exact lumels, the TGA files
// read back by hand and through the image layer, and loads that refuse what they should.
#include "Lightmaps/DirectionTexture.h"
#include "Lightmaps/LightmapTexture.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Platform/d3d9/d3dx/ImageFile.h"
#include "RenderSystem/tests/RenderTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace Zint::Test {

namespace {

namespace fs = std::filesystem;

// Copies the lumels row by row into a new texture with tag 7, the tag the clone test looks for.
// The list may be shorter than width * height, and the rest stays as Create left it, but it must
// not be longer, since nothing here checks the buffer's end.
std::unique_ptr<LightmapTexture> Texture(int width, int height, const std::vector<Vector3>& lumels)
{
    auto t = std::make_unique<LightmapTexture>();
    EXPECT_TRUE(t->Create(width, height, 7));
    for (size_t i = 0; i < lumels.size(); ++i)
        t->GetData()[i] = lumels[i];
    return t;
}

// Copies the lumels out, so a later change to the texture does not alter the values being
// compared.
std::vector<Vector3> Lumels(const LightmapTexture& t) { return {t.GetData(), t.GetData() + t.GetPixels()}; }

// Equal, with NaN equal to NaN.
bool SameLumels(const std::vector<Vector3>& a, const std::vector<Vector3>& b)
{
    if (a.size() != b.size())
        return false;
    // The match is exact, with no tolerance, so expected values have to come from float arithmetic
    // that rounds the same way as the operation under test. The NaN branch is needed because NaN
    // == NaN is false.
    const auto same = [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    for (size_t i = 0; i < a.size(); ++i)
        if (!same(a[i].x, b[i].x) || !same(a[i].y, b[i].y) || !same(a[i].z, b[i].z))
            return false;
    return true;
}

// std::to_string prints six decimals, so two lumels that differ by less than that look alike in a
// failure message although SameLumels tells them apart.
std::string Print(const std::vector<Vector3>& v)
{
    std::string s;
    for (const Vector3& c : v)
        s += "(" + std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z) + ") ";
    return s;
}

// A missing file yields an empty vector rather than an error, because the iterators of a failed
// stream are at the end at once. Callers therefore compare the size before they index into the
// bytes.
std::vector<uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder for the files of one test.
fs::path TestFolder()
{
    // current_test_info is null outside a running test, so this may be called from a test body or
    // SetUp but not from a static initializer. The suite and test names in the folder name keep
    // two tests from sharing files.
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::path(testing::TempDir()) / (std::string("lmtex_") + info->test_suite_name() + "_" + info->name());
    // Clears what an interrupted run may have left, so a stale file cannot stand in for one that
    // the test failed to write.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(LightmapTexture, OperationsOnSmallTextures)
{
    // About 0.632: the exposure curve 1 - exp(-x) at x = 1, which is a byte-range channel of 255
    // or a unit channel of 1 at exposure 1.
    const float e1 = 1.0f - std::exp(-1.0f);
    // Some rows traced: byte range multiplies by 255 and cuts the fraction, so 0.9999 gives 254.97
    // and then 254, and 0.0039 gives 0.99 and then 0, while 0.004 gives 1.02 and then 1. The blend
    // uses red / 255 as the weight of the old lumel: at 127.5 that is one half, so red becomes
    // 63.75 + 50 = 113.75, and at red 0 the lumel becomes the colour itself.
    const struct Case {
        const char* what;
        int width, height;
        std::vector<Vector3> in;
        std::function<void(LightmapTexture&)> op;
        // Gamma 2 is a square root on the 0..1 scale: 63.75 / 255 = 0.25 becomes 0.5, which is
        // 127.5. The saturation and value row fits a scale by 1 + shift: 80 * 1.5 = 120, 200 * 1.5
        // = 300 is clamped to 255, and a saturation of 0.5 * 2 = 1 takes the other channels to 0.
        std::vector<Vector3> out;
        // The number of errors the operation must report. Both rows that expect 2 differ from the
        // texture in width and in height; the luminance row also differs in size but must stay
        // silent.
        int reports;
    } cases[] = {
        {"add", 2, 1, {{1, 2, 3}, {0.5f, 0, -1}},
         [](LightmapTexture& t) { t.Add(*Texture(2, 1, {{1, 1, 1}, {2, 2, 2}})); },
         {{2, 3, 4}, {2.5f, 2, 1}}, 0},
        {"add of another size does nothing", 2, 1, {{1, 2, 3}, {4, 5, 6}},
         [](LightmapTexture& t) { t.Add(*Texture(1, 2, {{9, 9, 9}, {9, 9, 9}})); },
         {{1, 2, 3}, {4, 5, 6}}, 2},
        {"multiply", 3, 1, {{1, 2, 3}, {4, 5, 6}, {0, 1, 2}},
         [](LightmapTexture& t) { t.Multiply(*Texture(3, 1, {{2, 0.5f, 0}, {1, 1, 1}, {3, 3, 3}})); },
         {{2, 1, 0}, {4, 5, 6}, {0, 3, 6}}, 0},
        {"multiply of another size does nothing", 3, 1, {{1, 2, 3}, {4, 5, 6}, {0, 1, 2}},
         [](LightmapTexture& t) { t.Multiply(*Texture(2, 2, {})); },
         {{1, 2, 3}, {4, 5, 6}, {0, 1, 2}}, 2},
        {"luminance added to each channel", 2, 1, {{0, 0, 0}, {1, 1, 1}},
         [](LightmapTexture& t) { t.AddLuminance(*Texture(2, 1, {{100, 0, 0}, {0, 0, 100}})); },
         {{0.299f * 100, 0.299f * 100, 0.299f * 100}, {1 + 0.114f * 100, 1 + 0.114f * 100, 1 + 0.114f * 100}}, 0},
        {"luminance of another size: nothing, silently", 2, 1, {{1, 1, 1}, {2, 2, 2}},
         [](LightmapTexture& t) { t.AddLuminance(*Texture(1, 1, {{100, 100, 100}})); },
         {{1, 1, 1}, {2, 2, 2}}, 0},
        {"saturate keeps NaN", 2, 1, {{-0.5f, 1.5f, kNan}, {0.25f, 1, 0}},
         [](LightmapTexture& t) { t.Saturate(); },
         {{0, 1, kNan}, {0.25f, 1, 0}}, 0},
        {"byte range truncates", 3, 1, {{1.0f, 0.9999f, 0.5f}, {-1, 2, 0.0039f}, {0.004f, 0, 1}},
         [](LightmapTexture& t) { t.ToByteRange(); },
         {{255, 254, 127}, {0, 255, 0}, {1, 0, 255}}, 0},
        {"colour added and clamped to bytes", 2, 1, {{250, 10, 0}, {0, 100, 200}},
         [](LightmapTexture& t) { t.AddColor(10, -20, 5); },
         {{255, 0, 5}, {10, 80, 205}}, 0},
        {"blend to colour by the red channel", 3, 1, {{255, 255, 255}, {0, 40, 80}, {127.5f, 127.5f, 127.5f}},
         [](LightmapTexture& t) { t.BlendToColor(100, 50, 200); },
         {{255, 255, 255}, {100, 50, 200}, {113.75f, 88.75f, 163.75f}}, 0},
        {"gamma", 2, 1, {{63.75f, 255, 0}, {255.0f / 16.0f, 255, 255}},
         [](LightmapTexture& t) { t.ApplyGamma(2.0f); },
         {{127.5f, 255, 0}, {63.75f, 255, 255}}, 0},
        {"exposure", 2, 1, {{255, 0, 510}, {127.5f, 255, 0}},
         [](LightmapTexture& t) { t.ApplyExposure(1.0f); },
         {{255 * e1, 0, 255 * (1 - std::exp(-2.0f))}, {255 * (1 - std::exp(-0.5f)), 255 * e1, 0}}, 0},
        {"unit exposure", 2, 1, {{1, 0, 2}, {0.5f, 1, 0}},
         [](LightmapTexture& t) { t.ApplyExposureUnit(1.0f); },
         {{e1, 0, 1 - std::exp(-2.0f)}, {1 - std::exp(-0.5f), e1, 0}}, 0},
        {"hue shift by a third turns red to green", 2, 1, {{255, 0, 0}, {0, 0, 200}},
         [](LightmapTexture& t) { t.AdjustHsv(1.0f / 3.0f, 0, 0); },
         {{0, 255, 0}, {200, 0, 0}}, 0},
        {"hue shifts of a quarter and three quarters come back", 2, 1, {{255, 102, 0}, {0, 200, 100}},
         [](LightmapTexture& t) {
             // The two shifts add up to a whole turn of the hue circle, so the second call has to
             // wrap past 1 to land on the starting colour, and the comparison allows no rounding
             // drift.
             t.AdjustHsv(0.25f, 0, 0);
             t.AdjustHsv(0.75f, 0, 0);
         },
         {{255, 102, 0}, {0, 200, 100}}, 0},
        {"saturation and value shifts; a grey stays grey", 2, 1, {{200, 100, 100}, {80, 80, 80}},
         [](LightmapTexture& t) { t.AdjustHsv(0, 1.0f, 0.5f); },
         {{255, 0, 0}, {120, 120, 120}}, 0},
    };
    for (const Case& c : cases) {
        // A new collector for each case keeps the reports of one operation out of the next one's
        // count. It exists before the texture is made, so an unexpected report from Create would
        // fail the case too.
        ScopedCollect log;
        auto t = Texture(c.width, c.height, c.in);
        c.op(*t);
        EXPECT_TRUE(SameLumels(Lumels(*t), c.out)) << c.what << ": " << Print(Lumels(*t));
        EXPECT_EQ(log.Errors(), c.reports) << c.what;
    }
}

TEST(LightmapTexture, AlphaChannelsCreateAndClone)
{
    auto t = Texture(2, 1, {{10, 20, 30}, {200, 100, 0}});
    t->MakeAlphaFromLuminance();
    ASSERT_TRUE(t->GetByteAlpha());
    EXPECT_EQ(t->GetByteAlpha()[0], 18);    // 18.15
    // 0.299 * 200 + 0.587 * 100 = 118.5 is stored as 118, so the fraction is dropped and not
    // rounded up.
    EXPECT_EQ(t->GetByteAlpha()[1], 118);   // 118.5
    auto weights = Texture(2, 1, {{1, 2, 3}, {0, 0, 1}});
    // The three numbers weigh the red, green and blue of the other texture: 1 * 0.5 + 2 * 0.25 + 3
    // * 2 = 7 for the first lumel and 1 * 2 = 2 for the second. The result is not clamped at this
    // point.
    t->MakeAlphaFromTexture(*weights, 0.5f, 0.25f, 2.0f);
    ASSERT_TRUE(t->GetFloatAlpha());
    EXPECT_FLOAT_EQ(t->GetFloatAlpha()[0], 7.0f);
    EXPECT_FLOAT_EQ(t->GetFloatAlpha()[1], 2.0f);
    // Converts the float alpha along with the lumels but leaves the byte alpha alone, which is why
    // the clone below still holds 118.
    t->ToByteRange();
    EXPECT_FLOAT_EQ(t->GetFloatAlpha()[0], 255.0f) << "clamped to 1, times 255";

    auto copy = t->Clone();
    EXPECT_EQ(copy->GetTag(), 7);
    EXPECT_TRUE(SameLumels(Lumels(*copy), Lumels(*t)));
    ASSERT_TRUE(copy->GetByteAlpha() && copy->GetFloatAlpha());
    EXPECT_EQ(copy->GetByteAlpha()[1], 118);
    // The clone has its own buffer, so writing to one texture cannot change the other.
    EXPECT_NE(copy->GetData(), t->GetData());

    t->MakeAlphaFromTexture(*Texture(1, 1, {}), 1, 1, 1);
    EXPECT_EQ(t->GetFloatAlpha(), nullptr) << "another size leaves no float alpha";
    // A new size of the same count keeps the alpha; another count drops it.
    ASSERT_TRUE(t->Create(1, 2, 3));
    EXPECT_TRUE(t->GetByteAlpha());
    // The lumels are zeroed even though the count is still 2 and the byte alpha is kept.
    EXPECT_EQ(Lumels(*t), (std::vector<Vector3>{{0, 0, 0}, {0, 0, 0}}));
    ASSERT_TRUE(t->Create(3, 3, 3));
    EXPECT_EQ(t->GetByteAlpha(), nullptr);

    // Collection starts here so that the count below covers the refused Create and not the calls
    // before it.
    ScopedCollect log;
    EXPECT_FALSE(t->Create(0, 4, 1));
    EXPECT_EQ(log.Errors(), 1);
    EXPECT_TRUE(log.Saw("width>0"));
    // A refused Create leaves the texture empty instead of keeping the 3 x 3 contents it had. A
    // refused Load behaves the other way and leaves the texture as it was.
    EXPECT_EQ(t->GetWidth(), 0);
    EXPECT_EQ(t->GetData(), nullptr);
    EXPECT_FALSE(t->Create(LightmapTexture::kMaxExtent + 1, 1, 1)) << "refused, never allocated";
    EXPECT_EQ(t->GetPixels(), 0);
}

// Lumel centres run from -0.5 to 0.5 with v pointing up: u = (x + 0.5) / width - 0.5 and v = 0.5 -
// (y + 0.5) / height. Column 0 of 4 gives 0.125 - 0.5 = -0.375, and row 0 gives +0.375.
TEST(LightmapTexture, LumelCentresAndSetPixel)
{
    LightmapTexture t;
    ASSERT_TRUE(t.Create(4, 4, 0));
    const struct {
        int x, y;
        float u, v;
    } corners[] = {{0, 0, -0.375f, 0.375f}, {3, 0, 0.375f, 0.375f}, {0, 3, -0.375f, -0.375f}, {3, 3, 0.375f, -0.375f}};
    for (const auto& c : corners) {
        float u = 0, v = 0;
        t.GetLumelCenter(c.x, c.y, u, v);
        EXPECT_FLOAT_EQ(u, c.u) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(v, c.v) << c.x << "," << c.y;
    }
    LightmapTexture row;
    ASSERT_TRUE(row.Create(3, 1, 0));
    float u = 0, v = 0;
    // Column 2 of 3 is 2.5 / 3 - 0.5 = 1/3, and a single row has its centre at v = 0.
    row.GetLumelCenter(2, 0, u, v);
    EXPECT_FLOAT_EQ(u, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(v, 0.0f);

    ScopedCollect log;
    t.SetPixel(1, 2, 1, 2, 3);
    EXPECT_EQ(t.GetPixel(1, 2), Vector3(1, 2, 3));
    // Both coordinates are out of range and each is reported once, hence two errors. They are then
    // clamped separately, -1 to 0 and 9 to 3, so the write lands on (0, 3).
    t.SetPixel(-1, 9, 4, 5, 6);
    EXPECT_EQ(log.Errors(), 2);
    EXPECT_TRUE(log.Saw("x >= 0 && x < m_Width"));
    EXPECT_EQ(t.GetPixel(0, 3), Vector3(4, 5, 6)) << "the nearest lumel is written";
}

class LightmapFileTest : public RenderTest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        // Made after the base SetUp and removed before the base TearDown, so the folder exists
        // only while the render fixture is up. The fixture is needed because Load fails without a
        // render device.
        dir = TestFolder();
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        RenderFixture::TearDown();
    }
    // Returns the string by value. Path(...).c_str() is valid until the end of the full expression
    // it appears in, so pass it straight to a call and do not store the pointer.
    std::string Path(const char* name) const { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(LightmapFileTest, SavedTgasReadBackByHandAndThroughTheImageLayer)
{
    // Byte-range lumels, a 3 x 2 texture: row 0 is the top row of the file.
    std::vector<Vector3> lumels;
    // The blue channel carries an extra 0.9 to show that saving truncates: lumel 5 has blue 35.9
    // and must be written as 35.
    for (int i = 0; i < 6; ++i)
        lumels.push_back(Vector3{float(i * 40), float(255 - i * 30), float(i * 7) + 0.9f});
    auto t = Texture(3, 2, lumels);
    // The plain file has to come first. MakeAlphaFromTexture adds its alpha to the same texture,
    // and a later save would then be 32 bits deep.
    for (const bool alpha : {false, true}) {
        if (alpha)
            t->MakeAlphaFromTexture(*Texture(3, 2, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6.9f, 0, 0}}),
                                    10, 0, 0);
        const std::string path = Path(alpha ? "alpha.tga" : "plain.tga");
        ASSERT_TRUE(t->SaveTga(path.c_str()));
        const std::vector<uint8_t> bytes = ReadFile(path);
        const size_t bpp = alpha ? 4 : 3;
        // The file is the 18-byte header and the pixels, with no padding at the end of a row and
        // nothing after them: 36 bytes at 24 bits, 42 at 32.
        ASSERT_EQ(bytes.size(), 18 + 6 * bpp);
        // Bytes 12 to 15 hold width 3 and height 2, low byte first, and byte 16 the depth. The
        // 0x20 in byte 17 marks the first row as the top one, which is why lumel i can be looked
        // up at pixel i without a flip.
        const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, uint8_t(alpha ? 32 : 24), 0x20};
        EXPECT_TRUE(std::equal(header, header + 18, bytes.begin())) << alpha;
        D3D9::ImageFile image;
        ASSERT_EQ(D3D9::ReadImageFile(bytes.data(), bytes.size(), true, image), S_OK);
        for (size_t i = 0; i < 6; ++i) {
            const uint8_t* p = bytes.data() + 18 + i * bpp;
            const uint8_t r = uint8_t(lumels[i].x), g = uint8_t(lumels[i].y), b = uint8_t(lumels[i].z);
            EXPECT_EQ(p[0], b) << i;
            EXPECT_EQ(p[1], g) << i;
            EXPECT_EQ(p[2], r) << i;
            // The expected alpha repeats the weights given above, 10 * (i + 1), except for the
            // last lumel, where the weight is 6.9. The int cast drops the fraction as the writer
            // does. A file without alpha reads back as opaque.
            const uint32_t a = alpha ? uint32_t(int(10.0f * (float(i) + (i == 5 ? 1.9f : 1.0f)))) : 0xFF;
            if (alpha) {
                EXPECT_EQ(p[3], a) << i;
            }
            EXPECT_EQ(image.decoded.pixels[i], a << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b) << i;
        }
        // And back into a lumel texture: byte / 255, row for row.
        LightmapTexture back;
        ASSERT_TRUE(back.Load(path.c_str(), 3, 2));
        ASSERT_EQ(back.GetWidth(), 3);
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(back.GetData()[i], Vector3(float(uint8_t(lumels[i].x)) / 255.0f,
                                                 float(uint8_t(lumels[i].y)) / 255.0f,
                                                 float(uint8_t(lumels[i].z)) / 255.0f))
                << i;
    }
    // Both alpha arrays: the byte alpha is written.
    t->MakeAlphaFromLuminance();
    ASSERT_TRUE(t->SaveTga(Path("both.tga").c_str()));
    // Byte 3 of the first pixel is its alpha, after blue, green and red. The float alpha from the
    // loop above is still present and must lose to the byte alpha.
    EXPECT_EQ(ReadFile(Path("both.tga"))[18 + 3], t->GetByteAlpha()[0]);

    // The clamped form of a texture in 0..1.
    auto unit = Texture(2, 1, {{1.5f, 0.5f, -1}, {0.9999f, 1, 0}});
    ASSERT_TRUE(unit->SaveTgaClamped(Path("unit.tga").c_str()));
    const std::vector<uint8_t> u = ReadFile(Path("unit.tga"));
    ASSERT_EQ(u.size(), 18u + 6);
    // Pixels are blue first: (1.5, 0.5, -1) clamps and truncates to 255, 127, 0 and is written as
    // 0, 127, 255. The second lumel gives 254, 255, 0 and is written as 0, 255, 254.
    EXPECT_EQ(std::vector<uint8_t>(u.begin() + 18, u.end()), (std::vector<uint8_t>{0, 127, 255, 0, 255, 254}));
    // The writer does not create folders, so a path into a missing one is a plain failure.
    EXPECT_FALSE(unit->SaveTga(Path("missing/folder/x.tga").c_str()));
}

TEST_F(LightmapFileTest, LoadsRefuseOtherSizesAndBadFiles)
{
    auto t = Texture(4, 2, {});
    ASSERT_TRUE(t->SaveTga(Path("a.tga").c_str()));
    const std::string a = Path("a.tga");

    LightmapTexture wrong;
    EXPECT_FALSE(wrong.Load(a.c_str(), 4, 4));
    // kAnySize frees the height alone here; the width of 2 is still checked against the file's 4.
    EXPECT_FALSE(wrong.Load(a.c_str(), 2, LightmapTexture::kAnySize));
    EXPECT_EQ(wrong.GetData(), nullptr);
    EXPECT_EQ(wrong.GetWidth(), 0) << "a refused load leaves the texture as it was";
    LightmapTexture any;
    EXPECT_TRUE(any.Load(a.c_str()));
    EXPECT_EQ(any.GetWidth(), 4);
    EXPECT_EQ(any.GetHeight(), 2);
    EXPECT_FLOAT_EQ(any.GetInvWidth(), 0.25f);

    LightmapTexture other;
    // 2 x 4 holds as many lumels as the 4 x 2 file, so this catches a check that compares counts
    // instead of width and height. The 0.5 lumel shows that the refused load wrote nothing.
    ASSERT_TRUE(other.Create(2, 4, 0));
    other.SetPixel(0, 0, 0.5f, 0.5f, 0.5f);
    EXPECT_FALSE(other.LoadPixels(a.c_str()));
    EXPECT_EQ(other.GetPixel(0, 0), Vector3(0.5f, 0.5f, 0.5f));
    LightmapTexture same;
    ASSERT_TRUE(same.Create(4, 2, 0));
    same.SetPixel(0, 0, 0.5f, 0.5f, 0.5f);
    EXPECT_TRUE(same.LoadPixels(a.c_str()));
    // The saved texture was black, so the 0.5 written above has to be gone.
    EXPECT_EQ(same.GetPixel(0, 0), Vector3(0, 0, 0));

    // Junk, a missing file, a header that promises more than the file holds, a size past the bound.
    std::ofstream(dir / "junk.tga", std::ios::binary) << "not an image at all";
    std::vector<uint8_t> huge = ReadFile(a);
    // Bytes 12 and 13 are the low and high byte of the width, which becomes 65535 while the file
    // still holds the pixels of a 4 x 2 image.
    huge[12] = 0xFF, huge[13] = 0xFF;
    std::ofstream(dir / "huge.tga", std::ios::binary).write(reinterpret_cast<const char*>(huge.data()), std::streamsize(huge.size()));
    for (const char* name : {"junk.tga", "none.tga", "huge.tga"}) {
        LightmapTexture bad;
        EXPECT_FALSE(bad.Load(Path(name).c_str())) << name;
        EXPECT_FALSE(same.LoadPixels(Path(name).c_str())) << name;
    }

    // A 32-bit file of the TGA writer reads as its RGB.
    const uint8_t rgba[8] = {255, 128, 0, 9, 1, 2, 3, 4};
    ASSERT_TRUE(WriteTgaFile(Path("two.tga").c_str(), 2, 1, rgba, 32));
    LightmapTexture two;
    ASSERT_TRUE(two.Load(Path("two.tga").c_str(), 2, 1));
    // The input bytes are in red, green, blue, alpha order, and the alpha of 9 has no part in the
    // result.
    EXPECT_EQ(two.GetPixel(0, 0), Vector3(1.0f, 128.0f / 255.0f, 0.0f));
}

// Runs without the render fixture: saving a texture works with no device, while loading the same
// valid file must fail.
TEST(LightmapTextureNoDevice, LoadNeedsTheRenderDevice)
{
    const fs::path dir = TestFolder();
    auto t = Texture(2, 2, {});
    ASSERT_TRUE(t->SaveTga((dir / "a.tga").string().c_str()));
    LightmapTexture back;
    EXPECT_FALSE(back.Load((dir / "a.tga").string().c_str()));
    fs::remove_all(dir);
}

TEST(TgaFiles, WriteTgaFileChecksTheDepthBeforeTouchingTheFile)
{
    const fs::path dir = TestFolder();
    const std::string path = (dir / "old.tga").string();
    // The temporary stream closes at the end of this statement, so the old bytes are on disk
    // before the writer is called.
    std::ofstream(path, std::ios::binary) << "old contents";
    const uint8_t rgba[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    for (const int depth : {16, 8, 0, 33}) {
        EXPECT_FALSE(WriteTgaFile(path.c_str(), 2, 1, rgba, depth)) << depth;
        EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}));
    }
    // The TGA header has 16 bits for the width, so 65535 is the limit. The buffer holds two
    // pixels, so the size has to be refused before the pixels are read.
    EXPECT_FALSE(WriteTgaFile(path.c_str(), 70000, 1, rgba, 24)) << "does not fit the header";
    EXPECT_FALSE(WriteTgaFile(path.c_str(), 2, 1, nullptr, 24));
    ASSERT_TRUE(WriteTgaFile(path.c_str(), 2, 1, rgba, 24));
    std::vector<uint8_t> bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 18u + 6);
    EXPECT_EQ(bytes[16], 24);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 18, bytes.end()), (std::vector<uint8_t>{30, 20, 10, 70, 60, 50}))
        << "four bytes read per pixel, the fourth dropped";
    ASSERT_TRUE(WriteTgaFile(path.c_str(), 2, 1, rgba, 32));
    bytes = ReadFile(path);
    EXPECT_EQ(bytes[16], 32);
    EXPECT_EQ(bytes[17], 0x20);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 18, bytes.end()),
              (std::vector<uint8_t>{30, 20, 10, 40, 70, 60, 50, 80}));
    fs::remove_all(dir);
}

// A component is stored as (c * 0.5 + 0.5) * 255 with the fraction cut: 0 gives 127, 1 gives 255,
// -1 gives 0 and 0.5 gives 191. When a direction component lies outside -1..1, the lumel's three
// colour bytes all become 255.
TEST(DirectionTexture, SavedBytesOfDirections)
{
    const fs::path dir = TestFolder();
    DirectionTexture d;
    ASSERT_TRUE(d.Create(4, 1));
    d.SetPixel(1, 0, 0, 0, 1, 1);             // along the normal
    d.SetPixel(2, 0, 0, 0, 1.0001f, -1);      // just outside: white
    d.SetPixel(3, 0, -1, 0.5f, kNan, 0.5f);   // NaN counts as outside
    for (const bool alpha : {false, true}) {
        const std::string path = (dir / (alpha ? "a_bump.tga" : "b_bump.tga")).string();
        ASSERT_TRUE(d.SaveTga(path.c_str(), alpha));
        const std::vector<uint8_t> bytes = ReadFile(path);
        ASSERT_EQ(bytes[16], alpha ? 32 : 24);
        EXPECT_EQ(bytes[17], 0x20);
        std::vector<uint8_t> expected = {127, 127, 127, 255, 127, 127, 255, 255, 255, 255, 255, 255};
        // The fourth component is converted on its own, even in a lumel that was turned white: -1
        // gives 0 and 0.5 gives 191.
        if (alpha)
            expected = {127, 127, 127, 127, 255, 127, 127, 255, 255, 255, 255, 0, 255, 255, 255, 191};
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 18, bytes.end()), expected) << alpha;
    }

    ScopedCollect log;
    d.SetPixel(-1, 0, 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(log.Errors(), 1);
    EXPECT_EQ(d.GetPixel(0, 0), (DirectionLumel{0.5f, 0.5f, 0.5f, 0.5f}));

    DirectionTexture empty;
    // A zero size is accepted here and gives an empty map without data, unlike
    // LightmapTexture::Create, which refuses it. A negative size is refused.
    ASSERT_TRUE(empty.Create(0, 10));
    EXPECT_EQ(empty.GetData(), nullptr);
    ASSERT_TRUE(empty.SaveTga((dir / "empty_bump.tga").string().c_str(), false));
    const std::vector<uint8_t> header = ReadFile(dir / "empty_bump.tga");
    ASSERT_EQ(header.size(), 18u) << "the header only";
    EXPECT_EQ(header[14], 10);
    EXPECT_FALSE(empty.Create(-1, 2));
    fs::remove_all(dir);
}

} // namespace Zint::Test
