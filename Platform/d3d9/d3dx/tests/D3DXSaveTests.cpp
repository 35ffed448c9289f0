// D3DX saving and file loads: DDS and TGA written and read back (every level, stored formats kept),
// block compression through libsquish within error bounds, refused saves that keep the old file.
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "Platform/d3d9/device/PixelCodec.h"
#include "Platform/d3d9/testing/TestDevice.h"
#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using D3DXSaveTest = Zint::D3D9::Testing::DeviceTest;
using Zint::D3D9::ArgbImage;

// A smooth ARGB gradient with a varying alpha: compressible, not flat.
std::vector<uint32_t> Gradient(UINT w, UINT h)
{
    // Alpha rises with x while blue falls, red rises with y and green follows the diagonal, so a
    // swap of channels or axes shows. At (32, 16) of 64 x 64 the integer divisions give alpha 127,
    // red 63, green 47 and blue 128.
    std::vector<uint32_t> p(size_t(w) * h);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            p[size_t(y) * w + x] = uint32_t((x * 255 / w) << 24 | (y * 255 / h) << 16 | ((x + y) * 127 / (w + h)) << 8 |
                                            (255 - x * 255 / w));
    return p;
}

// 32-bit TGA, top row first.
std::vector<uint8_t> Tga(UINT w, UINT h, const std::vector<uint32_t>& argb)
{
    // Image type 2 is uncompressed true colour. Width and height are 16-bit, low byte first, and
    // 0x28 declares 8 alpha bits and the top-left origin.
    std::vector<uint8_t> f = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 32, 0x28};
    // Low byte first puts each pixel in the file as blue, green, red, alpha, the order TGA uses.
    for (uint32_t p : argb)
        for (int s = 0; s < 32; s += 8)
            f.push_back(uint8_t(p >> s));
    return f;
}

// Peak signal-to-noise ratio in dB over all four channels, with the largest single channel
// difference in `maxError`. `b` is indexed by the size of `a`, so it must hold at least as many
// pixels. An empty `a` gives 0/0, a NaN that fails any greater-than check.
double Psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int& maxError)
{
    double sum = 0;
    maxError = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int s = 0; s < 32; s += 8) {
            const int d = int((a[i] >> s) & 0xFF) - int((b[i] >> s) & 0xFF);
            sum += d * d;
            maxError = std::max(maxError, std::abs(d));
        }
    // A constant error of 8 in every channel gives a mean square of 64 and 10 log10(65025 / 64),
    // about 30 dB. Identical images would divide by zero, so they report 99.
    const double mse = sum / double(a.size() * 4);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Decodes one level to ARGB whatever its stored format, so textures of different formats can be
// compared by pixel. A level that cannot be locked comes back as an empty image.
ArgbImage Level(IDirect3DTexture9* t, UINT level)
{
    D3DSURFACE_DESC d{};
    t->GetLevelDesc(level, &d);
    D3DLOCKED_RECT r{};
    ArgbImage img;
    if (FAILED(t->LockRect(level, &r, nullptr, D3DLOCK_READONLY)))
        return img;
    Zint::D3D9::Decode(d.Format, static_cast<const uint8_t*>(r.pBits), UINT(r.Pitch), d.Width, d.Height, img);
    t->UnlockRect(level);
    return img;
}

TEST_F(D3DXSaveTest, CompressedLoadsAndDdsRoundTrip)
{
    Zint::Test::TempFolder dir;
    const std::vector<uint32_t> source = Gradient(64, 64);
    const std::vector<uint8_t> tga = Tga(64, 64, source);
    const std::string tgaPath = dir / "g.tga";
    Zint::Test::WriteFileBytes(tgaPath, std::string(tga.begin(), tga.end()));
    struct Case {
        D3DFORMAT format;
        double psnr;
    };
    // Each format goes through the same path: TGA to texture, texture to DDS, DDS to a second
    // texture. A limit of 0 means the pixels are not measured against the source.
    for (const Case& c : {Case{D3DFMT_DXT1, 30}, Case{D3DFMT_DXT3, 30}, Case{D3DFMT_DXT5, 33}, Case{D3DFMT_A8L8, 0}}) {
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileExA(m_device, tgaPath.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 0, 0, c.format,
                                               D3DPOOL_SCRATCH, D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE, 0, nullptr,
                                               nullptr, &t),
                  D3D_OK);
        // A level count of 0 in the load asks for the full chain: 64, 32, 16, 8, 4, 2 and 1 make
        // seven levels.
        EXPECT_EQ(t->GetLevelCount(), 7u);
        const ArgbImage top = Level(t, 0);
        // A8L8 keeps one luminance for three colours and DXT1 has at most one bit of alpha, so
        // neither can reproduce this gradient. Only DXT3 and DXT5 are measured.
        if (c.psnr > 0 && c.format != D3DFMT_DXT1) {
            int maxError = 0;
            EXPECT_GT(Psnr(top.pixels, source, maxError), c.psnr) << c.format;
            EXPECT_LT(maxError, 40) << c.format;
        }
        // Saved and loaded back, every level keeps its stored bytes.
        const std::string dds = dir / "g.dds";
        ASSERT_EQ(D3DXSaveTextureToFileA(dds.c_str(), D3DXIFF_DDS, t, nullptr), D3D_OK);
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileA(dds.c_str(), &info), D3D_OK);
        EXPECT_EQ(info.Format, c.format);
        EXPECT_EQ(info.MipLevels, 7u);
        IDirect3DTexture9* back = nullptr;
        // Level count and format are both taken from the file, so the load has no reason to
        // rebuild mips or recompress. Either would change the texels compared below.
        ASSERT_EQ(D3DXCreateTextureFromFileExA(m_device, dds.c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2,
                                               D3DX_FROM_FILE, 0, D3DFMT_FROM_FILE, D3DPOOL_SCRATCH, D3DX_DEFAULT,
                                               D3DX_DEFAULT, 0, nullptr, nullptr, &back),
                  D3D_OK);
        // The last two levels, 2 x 2 and 1 x 1, are smaller than a block but still take a whole
        // one in the DXT formats, so block rounding is covered too.
        for (UINT l = 0; l < 7; ++l)
            EXPECT_EQ(Level(back, l).pixels, Level(t, l).pixels) << c.format << " level " << l;
        back->Release();
        t->Release();
    }
}

TEST_F(D3DXSaveTest, TgaInMemoryAndRefusedSaves)
{
    Zint::Test::TempFolder dir;
    const std::vector<uint32_t> source = Gradient(16, 8);
    IDirect3DTexture9* t = Zint::D3D9::Testing::MakeArgbTexture(m_device, 16, 8, source);
    ASSERT_TRUE(t);
    ID3DXBuffer* buffer = nullptr;
    ASSERT_EQ(D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_TGA, t, nullptr), D3D_OK);
    IDirect3DTexture9* back = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_device, buffer->GetBufferPointer(), buffer->GetBufferSize(),
                                                  D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_A8R8G8B8,
                                                  D3DPOOL_SCRATCH, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr,
                                                  nullptr, &back),
              D3D_OK);
    // Exact equality is right here: a 32-bit TGA and A8R8G8B8 both keep eight bits for each of the
    // four channels.
    EXPECT_EQ(Level(back, 0).pixels, source);
    back->Release();
    buffer->Release();

    const std::string path = dir / "keep.dds";
    // The old content is a marker. The BMP save aimed at this path must be refused before the file
    // is opened for writing, or the three bytes would be gone.
    Zint::Test::WriteFileBytes(path, "old");
    EXPECT_EQ(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_BMP, t, nullptr), D3DERR_INVALIDCALL);
    // The folder `none` was not created, so this fails on opening the file, E_FAIL, and not on the
    // arguments.
    EXPECT_EQ(D3DXSaveTextureToFileA((dir / "none/x.dds").c_str(), D3DXIFF_DDS, t, nullptr), E_FAIL);
    EXPECT_EQ(Zint::Test::ReadFileBytes(path), "old");
    IDirect3DTexture9* missing = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileExA(m_device, (dir / "missing.tga").c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                           D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                           nullptr, &missing),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(missing, nullptr);
    t->Release();
}

// A filled volume of two levels saved as DDS and read back: every slice of every level keeps its texels.
TEST_F(D3DXSaveTest, FilledVolumeRoundTripsThroughDds)
{
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(m_device->CreateVolumeTexture(8, 4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    // Writes the texel's own position as its colour, so a misplaced slice, row or column changes
    // the value. `size` is the extent of one texel: 1/8 on level 0 gives alpha 0.5, and 1/4 on
    // level 1 gives 1.
    auto fill = [](D3DXVECTOR4* out, const D3DXVECTOR3* at, const D3DXVECTOR3* size, void*) {
        *out = {at->x, at->y, at->z, size->x * 4.0f};
    };
    ASSERT_EQ(D3DXFillVolumeTexture(volume, fill, nullptr), D3D_OK);
    EXPECT_EQ(D3DXFillVolumeTexture(volume, nullptr, nullptr), D3DERR_INVALIDCALL);
    // Copies a level tightly packed in x, y, z order, stepping by the lock's pitches so padding
    // never enters the comparison. It reads 32-bit texels, so it suits only four-byte formats.
    auto texels = [](IDirect3DVolumeTexture9* v, UINT level) {
        D3DVOLUME_DESC d{};
        v->GetLevelDesc(level, &d);
        D3DLOCKED_BOX box{};
        std::vector<uint32_t> out;
        if (FAILED(v->LockBox(level, &box, nullptr, D3DLOCK_READONLY)))
            return out;
        for (UINT z = 0; z < d.Depth; ++z)
            for (UINT y = 0; y < d.Height; ++y)
                for (UINT x = 0; x < d.Width; ++x)
                    out.push_back(static_cast<const uint32_t*>(box.pBits)[(z * box.SlicePitch + y * box.RowPitch) / 4 + x]);
        v->UnlockBox(level);
        return out;
    };
    const std::vector<uint32_t> top = texels(volume, 0);
    // A failed lock returns an empty vector, so the size is asserted before indexing. The texel
    // below has index (3 * 4 + 2) * 8 + 1 = 113, and its channels are rounded: 0.1875 * 255 = 47.8
    // becomes 48.
    ASSERT_EQ(top.size(), 8u * 4u * 4u);
    // Texel (1, 2, 3) of 8 x 4 x 4: centre (0.1875, 0.625, 0.875), alpha half.
    EXPECT_EQ(top[(3 * 4 + 2) * 8 + 1], 0x80U << 24 | 48U << 16 | 159U << 8 | 223U);

    ID3DXBuffer* buffer = nullptr;
    ASSERT_EQ(D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_DDS, volume, nullptr), D3D_OK);
    ID3DXBuffer* refused = nullptr;
    // TGA has no place for depth slices, so a volume is refused, and the output pointer must stay
    // null.
    EXPECT_EQ(D3DXSaveTextureToFileInMemory(&refused, D3DXIFF_TGA, volume, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(refused, nullptr);
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(buffer->GetBufferPointer(), buffer->GetBufferSize(), &info), D3D_OK);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_VOLUMETEXTURE);
    EXPECT_EQ(info.Depth, 4u);
    EXPECT_EQ(info.MipLevels, 2u);
    IDirect3DVolumeTexture9* back = nullptr;
    // With the level count from the file and no filter, level 1 must come from the stored 4 x 2 x
    // 2 texels and not from averaging level 0. Its alpha of 1 differs from the 0.5 above it.
    ASSERT_EQ(D3DXCreateVolumeTextureFromFileInMemoryEx(m_device, buffer->GetBufferPointer(), buffer->GetBufferSize(),
                                                        D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2,
                                                        D3DX_FROM_FILE, 0, D3DFMT_FROM_FILE, D3DPOOL_MANAGED,
                                                        D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr, &back),
              D3D_OK);
    for (UINT l = 0; l < 2; ++l)
        EXPECT_EQ(texels(back, l), texels(volume, l)) << "level " << l;
    back->Release();
    buffer->Release();
    volume->Release();
}

} // namespace
