// PNG files of ARGB frames through libpng, and the frames Present writes on request.
#include "Platform/d3d9/raster/Rasterizer.h"

#include <png.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace Zint::D3D9 {

namespace {

// Converts between 32-bit ARGB pixels in memory and 8-bit RGBA PNG files, and saves presented
// frames as numbered files when a directory is set. Both directions go through a packed byte
// buffer with a table of row pointers, and a libpng error jumps back into the calling function,
// which frees the libpng structs and returns false. The presenting path asks for the directory,
// forms a name from a shared counter and hands the pixels to the writer; a mutex guards the
// directory setting.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void Fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
}

// libpng reports errors by long jump; the handlers keep its messages from going to stderr.
void OnPngError(png_structp png, png_const_charp)
{
    // libpng requires that an error handler does not return; the jump lands at the setjmp in
    // WritePng or ReadPng, which then takes its else branch.
    png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

} // namespace

bool WritePng(const std::string& path, const uint32_t* argb, UINT width, UINT height, bool opaque, std::string* error)
{
    if (!argb || width == 0 || height == 0 || width > (1u << 16) || height > (1u << 16)) {
        Fail(error, "no image to write");
        return false;
    }
    // The cast comes before the multiplication because 65536 x 65536 would wrap to 0 in 32-bit
    // UINT arithmetic.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
        uint32_t c = argb[i];
        // PNG stores R, G, B, A as bytes in that order: 0x80FF4020 becomes FF 40 20 80, or FF 40
        // 20 FF when opaque is set.
        rgba[i * 4] = uint8_t(c >> 16), rgba[i * 4 + 1] = uint8_t(c >> 8), rgba[i * 4 + 2] = uint8_t(c);
        rgba[i * 4 + 3] = opaque ? 0xFF : uint8_t(c >> 24);
    }
    // Written beside the target and renamed over it, so a failed write leaves the old file.
    std::string temp = path + ".tmp";
    File f(std::fopen(temp.c_str(), "wb"));
    if (!f) {
        Fail(error, "cannot create " + path);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Built before setjmp, so an error jump does not skip the vector's destructor.
    std::vector<png_bytep> rows(height);
    for (UINT y = 0; y < height; ++y)
        rows[y] = rgba.data() + size_t(y) * width * 4;
    volatile bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f.get());
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_rows(png, info, rows.data());
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    // Buffered data may fail to reach the disk only now, and FileCloser drops the result of
    // fclose, so the flush is what reports it.
    ok = ok && std::fflush(f.get()) == 0;
    // Closed before the rename or remove, since Windows refuses both on a file opened this way.
    f.reset();
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        Fail(error, "cannot write " + path);
        return false;
    }
    return true;
}

// On failure argb is left untouched, but width and height may already hold the header's values.
bool ReadPng(const std::string& path, std::vector<uint32_t>& argb, UINT& width, UINT& height, std::string* error)
{
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        Fail(error, "cannot open " + path);
        return false;
    }
    uint8_t sig[8] = {};
    if (std::fread(sig, 1, 8, f.get()) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
        Fail(error, path + " is not a PNG");
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = png && info;
    std::vector<uint8_t> rgba;
    std::vector<png_bytep> rows;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f.get());
        // The signature check has already consumed these eight bytes, so libpng must be told not
        // to expect them again.
        png_set_sig_bytes(png, 8);
        // Must precede png_read_info, which raises an error for a side above 16384 before any
        // pixel buffer is sized.
        png_set_user_limits(png, 1u << 14, 1u << 14);
        png_read_info(png, info);
        // Any colour type and depth becomes 8-bit RGBA.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        // Adds 0xFF only to images without alpha, so each pixel is four bytes, as the row pointers
        // below assume.
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        png_read_update_info(png, info);
        width = png_get_image_width(png, info);
        height = png_get_image_height(png, info);
        rgba.resize(size_t(width) * height * 4);
        rows.resize(height);
        for (UINT y = 0; y < height; ++y)
            rows[y] = rgba.data() + size_t(y) * width * 4;
        png_read_image(png, rows.data());
    } else {
        ok = false;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        Fail(error, path + " is not a readable PNG");
        return false;
    }
    argb.resize(size_t(width) * height);
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = uint32_t(rgba[i * 4 + 3]) << 24 | uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 |
                  rgba[i * 4 + 2];
    return true;
}

namespace {

std::mutex g_presentMutex;
bool g_presentSet = false;
std::string g_presentDirectory;
std::atomic<uint32_t> g_presentFrame{0};

} // namespace

void SetPresentPngDirectory(const std::string& directory)
{
    std::lock_guard lock(g_presentMutex);
    g_presentSet = true;
    g_presentDirectory = directory;
}

// Once SetPresentPngDirectory has been called, its value wins over the environment variable, even
// when it is empty, which turns frame writing off.
std::string PresentPngDirectory()
{
    std::lock_guard lock(g_presentMutex);
    if (g_presentSet)
        return g_presentDirectory;
    const char* env = std::getenv("ZINT_PRESENT_PNG");
    return env ? env : "";
}

void OnPresentFrame(const uint32_t* argb, UINT width, UINT height)
{
    std::string dir = PresentPngDirectory();
    if (dir.empty())
        return;
    char name[32];
    // The atomic increment gives concurrent callers different numbers, and a failed write still
    // uses one up. Ten digits at most make 20 characters, which fit in name.
    std::snprintf(name, sizeof name, "frame-%06u.png", unsigned(g_presentFrame.fetch_add(1)));
    WritePng(dir + "/" + name, argb, width, height, true);
}

} // namespace Zint::D3D9
