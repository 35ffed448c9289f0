// The sample game's textures, one function each.
#include "SampleTextures.h"
#include "SampleModels.h"
#include "SampleImages.h"

#include <cmath>

namespace Zint {

namespace {

uint32_t Mix(uint32_t a, uint32_t b, float t)
{
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) {
        const float va = float(a >> s & 0xFF), vb = float(b >> s & 0xFF);
        out |= uint32_t(std::clamp(va + (vb - va) * t, 0.0f, 255.0f)) << s;
    }
    return out;
}

// The sky seen straight up: a deep blue with a few soft clouds.
std::string SkyTop()
{
    return Bitmap(64, [](uint32_t x, uint32_t y) {
        const float cloud = float((Noise(x / 8, y / 8) + Noise((x + 4) / 8, (y + 4) / 8)) % 256) / 255.0f;
        return Mix(0x4F7FC8u, 0xE8EEF4u, cloud > 0.75f ? (cloud - 0.75f) * 2.0f : 0.0f);
    });
}

// A side of the sky: blue above fading into the pale haze of the horizon (v runs down the face).
std::string SkySide(uint32_t horizon)
{
    return Bitmap(64, [horizon](uint32_t, uint32_t y) {
        const float t = float(y) / 63.0f;
        return Mix(0x5A8AD2u, horizon, t * t);
    });
}

// Terrain layers: grass, rock and sand, each a base colour with speckles and larger patches.
std::string Layer(uint32_t base, int speckle, int patch)
{
    return Bitmap(64, [=](uint32_t x, uint32_t y) {
        const int fine = int(Noise(x, y) % uint32_t(2 * speckle + 1)) - speckle;
        const int coarse = int(Noise(x / 8, y / 8) % uint32_t(2 * patch + 1)) - patch;
        return Shade(base, fine + coarse);
    });
}

// The ambient occlusion filter: a 4 x 4 pattern of turns (red and green a direction), as a 32-bit TGA.
std::string OcclusionPattern()
{
    std::string f(18, '\0');
    f[2] = 2;            // uncompressed true colour
    f[12] = 4;           // width
    f[14] = 4;           // height
    f[16] = 32;
    f[17] = 0x28;        // 8 alpha bits, rows from the top
    for (int i = 0; i < 16; ++i) {
        const float a = 6.2831853f * float((i * 7) % 16) / 16.0f;
        const auto channel = [](float v) { return char(uint8_t(std::lround((v * 0.5f + 0.5f) * 255.0f))); };
        const char bgra[4] = {char(0), channel(std::sin(a)), channel(std::cos(a)), char(255)};
        f.append(bgra, 4);
    }
    return f;
}

void PutU32(std::string& f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// The colour table of the post filter: a 16 x 16 x 16 A8R8G8B8 volume DDS that warms the picture a
// little (reds up, blues down).
std::string WarmTable()
{
    constexpr uint32_t n = 16;
    std::string f(128, '\0');
    f.replace(0, 4, "DDS ");
    PutU32(f, 4, 124);
    PutU32(f, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x800000);   // caps, height, width, pixel format, depth
    PutU32(f, 12, n);
    PutU32(f, 16, n);
    PutU32(f, 24, n);
    PutU32(f, 76, 32);
    PutU32(f, 80, 0x41);          // RGB with alpha
    PutU32(f, 88, 32);
    PutU32(f, 92, 0x00FF0000);
    PutU32(f, 96, 0x0000FF00);
    PutU32(f, 100, 0x000000FF);
    PutU32(f, 104, 0xFF000000);
    PutU32(f, 108, 0x1000);
    PutU32(f, 112, 0x200000);     // volume
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                const auto v = [](uint32_t i, float gain, float lift) {
                    return char(uint8_t(std::clamp((float(i) / 15.0f * gain + lift) * 255.0f, 0.0f, 255.0f)));
                };
                const char bgra[4] = {v(z, 0.9f, 0.0f), v(y, 1.0f, 0.01f), v(x, 1.04f, 0.03f), char(255)};
                f.append(bgra, 4);
            }
    return f;
}

} // namespace

std::vector<std::pair<const char*, std::string>> SampleTextureFiles()
{
    return {
        {"Textures\\sky_top.bmp", SkyTop()},
        {"Textures\\sky_fb.bmp", SkySide(0xD8E2EAu)},
        {"Textures\\sky_lr.bmp", SkySide(0xDCE4E8u)},
        {"Textures\\Terrain\\grass.bmp", Layer(0x6E8C3Cu, 10, 14)},
        {"Textures\\Terrain\\rock.bmp", Layer(0x8A8278u, 16, 10)},
        {"Textures\\Terrain\\sand.bmp", Layer(0xC8B48Au, 8, 6)},
        {"Textures\\ssaofilter.tga", OcclusionPattern()},
        {"Textures\\lut_warm.dds", WarmTable()},
        {"Textures\\white.bmp", FlatBitmap(4, 0xFFFFFF)},
    };
}

} // namespace Zint
