// Lightmap image files from arbitrary bytes, read as the compiler reads lightmaps, post-filter images
// and saved indirect and occlusion maps: LightmapTexture::Load with and without an expected size, and
// LoadPixels into a texture of a size the first byte picks. A read that succeeds must give the file's
// own size within the bounds, every channel in 0..1; one that fails must leave the texture as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "Lightmaps/LightmapTexture.h"
#include "QuietOutput.h"
#include "SoftRenderServer.h"

using namespace Zint;

namespace {

// The input as a file of this process, removed when the run ends.
const char* FilePath()
{
    static char path[64] = "";
    if (!path[0]) {
        std::snprintf(path, sizeof path, "/tmp/fuzz_lightmap_texture_%d.img", int(::getpid()));
        std::atexit([] { std::remove(path); });
    }
    return path;
}

bool WriteFile(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(FilePath(), "wb");
    if (!f)
        return false;
    const bool whole = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && whole;
}

void CheckLumels(const LightmapTexture& t)
{
    if (t.GetWidth() <= 0 || t.GetHeight() <= 0 || t.GetWidth() > LightmapTexture::kMaxExtent ||
        t.GetHeight() > LightmapTexture::kMaxExtent || t.GetPixels() != t.GetWidth() * t.GetHeight() || !t.GetData())
        __builtin_trap();
    for (int i = 0; i < t.GetPixels(); ++i) {
        const Vector3& c = t.GetData()[i];
        if (!(c.x >= 0.0f && c.x <= 1.0f && c.y >= 0.0f && c.y <= 1.0f && c.z >= 0.0f && c.z <= 1.0f))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::SoftRenderServer();
    Fuzz::KeepQuiet();
    if (size < 1 || size > (1u << 22))
        return 0;
    // Bits 0-2 and 3-5: an expected (and a LoadPixels) width and height of 1 to 7, 0 for none.
    const int width = data[0] & 7, height = (data[0] >> 3) & 7;
    if (!WriteFile(data + 1, size - 1))
        return 0;
    const char* path = FilePath();

    LightmapTexture any;
    if (any.Load(path))
        CheckLumels(any);
    else if (any.GetData() || any.GetWidth() != 0)
        __builtin_trap();

    LightmapTexture sized;
    if (sized.Load(path, width ? width : LightmapTexture::kAnySize, height ? height : LightmapTexture::kAnySize)) {
        CheckLumels(sized);
        if ((width && sized.GetWidth() != width) || (height && sized.GetHeight() != height))
            __builtin_trap();
    }

    if (width && height) {
        LightmapTexture into;
        into.Create(width, height, 0);
        into.SetPixel(0, 0, 2.0f, 2.0f, 2.0f);
        if (into.LoadPixels(path)) {
            CheckLumels(into);
        } else if (into.GetPixel(0, 0).x != 2.0f || into.GetWidth() != width) {
            __builtin_trap();   // a refused file leaves the lumels alone
        }
    }
    return 0;
}
