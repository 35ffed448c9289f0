// The D3DX subset: block decode, image files (DDS, TGA, BMP, PNG), texture loads with conversion,
// resizing, mips and dithering, surface loads, and the matrix helpers.
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "Platform/d3d9/device/PixelCodec.h"
#include "Platform/d3d9/testing/TestDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stb_image_write.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Zint::D3D9;

namespace {

// Overwrites four bytes in host order, which is the little-endian order of DDS and BMP on the
// machines this runs on. The copy allows unaligned offsets such as 10 or 22. Nothing is checked or
// grown: `at + 4` must lie within the vector.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    std::memcpy(v.data() + at, &x, 4);
}

// The defaults describe one 4 x 4 image with a single level. A non-zero `fourcc` takes precedence
// and the bit masks are then not written. `caps2` goes into the header as given, so a test can
// declare a cube, a volume or an incomplete cube.
struct DdsLayout {
    UINT width = 4, height = 4, depth = 1, mips = 1;
    uint32_t fourcc = 0; // or a bit-mask format:
    uint32_t bits = 0, r = 0, g = 0, b = 0, a = 0;
    uint32_t caps2 = 0;
};

// A DDS file: magic, header, then the payload as given.
std::vector<uint8_t> Dds(const DdsLayout& s, const std::vector<uint8_t>& payload)
{
    // Four bytes of magic and a 124-byte header. Fields not set below stay zero.
    std::vector<uint8_t> f(128, 0);
    Put32(f, 0, 0x20534444);
    Put32(f, 4, 124);
    // Size, caps and pixel format are declared for every file, while the mip count and depth bits
    // are set only when there is more than one level or slice.
    uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000 | (s.mips > 1 ? 0x20000 : 0) | (s.depth > 1 ? 0x800000 : 0);
    Put32(f, 8, flags);
    Put32(f, 12, s.height);
    Put32(f, 16, s.width);
    Put32(f, 24, s.depth);
    // A single level is written as a count of 0, so a reader has to take 0 as one level.
    Put32(f, 28, s.mips > 1 ? s.mips : 0);
    Put32(f, 76, 32);
    // The pixel format block starts at offset 76 with its own size, 32. Its flags at 80 select
    // either the FourCC at 84 or the bit count and masks from 88 on, with the alpha flag only when
    // there is an alpha mask.
    if (s.fourcc) {
        Put32(f, 80, 0x4);
        Put32(f, 84, s.fourcc);
    } else {
        Put32(f, 80, 0x40 | (s.a ? 0x1 : 0));
        Put32(f, 88, s.bits);
        Put32(f, 92, s.r);
        Put32(f, 96, s.g);
        Put32(f, 100, s.b);
        Put32(f, 104, s.a);
    }
    Put32(f, 108, 0x1000 | (s.mips > 1 ? 0x400008 : 0));
    Put32(f, 112, s.caps2);
    // The payload is not measured against the header. Callers must size it themselves, which lets
    // them build files that hold less or more than they declare.
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// Layout of A8R8G8B8. Depth, mips and `caps2` keep their defaults, so callers making a cube or a
// volume set those afterwards.
DdsLayout Argb(UINT w, UINT h)
{
    DdsLayout s;
    s.width = w;
    s.height = h;
    s.bits = 32;
    s.r = 0xFF0000;
    s.g = 0xFF00;
    s.b = 0xFF;
    s.a = 0xFF000000;
    return s;
}

// Gives the payload for an `Argb` layout: each 0xAARRGGBB value becomes the bytes blue, green,
// red, alpha.
std::vector<uint8_t> Pixels(std::initializer_list<uint32_t> argb)
{
    std::vector<uint8_t> v(argb.size() * 4);
    size_t i = 0;
    for (uint32_t c : argb)
        Put32(v, 4 * i++, c);
    return v;
}

// `times` counts whole units, so 7 copies of an 8-byte DXT1 block give 56 bytes.
std::vector<uint8_t> Repeat(const std::vector<uint8_t>& unit, size_t times)
{
    std::vector<uint8_t> v;
    for (size_t i = 0; i < times; ++i)
        v.insert(v.end(), unit.begin(), unit.end());
    return v;
}

// A DXT1 block: endpoints red (0xF800) and blue (0x001F), indices 0,1,2,3 across each row.
const std::vector<uint8_t> kDxt1Block = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};

// Reads one texel through a read-only lock, going down by the pitch and across by four bytes. It
// is meant for 32-bit formats; a 16-bit or block format would give unrelated bytes.
uint32_t Texel(IDirect3DTexture9* t, UINT level, UINT x, UINT y)
{
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(t->LockRect(level, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t v;
    std::memcpy(&v, static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + x * 4, 4);
    t->UnlockRect(level);
    return v;
}

// An uncompressed 32-bit TGA: 2 x 2 pixels given top row first, stored in the origin the descriptor names.
std::vector<uint8_t> Tga2x2(uint8_t descriptor, const uint32_t topRowFirst[4])
{
    // Type 2, uncompressed. Only the low bytes of width and height are set, which is enough for 2
    // x 2.
    std::vector<uint8_t> f(18, 0);
    f[2] = 2;
    f[12] = 2;
    f[14] = 2;
    f[16] = 32;
    f[17] = descriptor;
    // Bit 0x20 means the file starts with the top row. Without it the rows are written bottom
    // first: file row 0 then takes source row 1, so both descriptors describe the same picture.
    bool topLeft = descriptor & 0x20;
    for (int row = 0; row < 2; ++row) {
        int src = topLeft ? row : 1 - row;
        for (int x = 0; x < 2; ++x) {
            uint32_t c = topRowFirst[src * 2 + x];
            for (int k = 0; k < 4; ++k)
                f.push_back(uint8_t(c >> (8 * k)));
        }
    }
    return f;
}

// Write callback for stb_image_write. The encoder may deliver its output in several pieces, so
// each call appends to the vector passed as `context`.
void AppendBytes(void* context, void* data, int size)
{
    auto* v = static_cast<std::vector<uint8_t>*>(context);
    v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

} // namespace

TEST(Blocks, Dxt1FourAndThreeColourModes)
{
    uint32_t out[16];
    // Each index byte 0xE4 is 11 10 01 00 in binary and is read from the low bits, so every row
    // shows colours 0, 1, 2, 3 in turn.
    DecodeDxt1Block(kDxt1Block.data(), out);
    // c0 = red, c1 = blue, c2 = (2 red + blue) / 3, c3 = (red + 2 blue) / 3.
    EXPECT_EQ(out[0], 0xFFFF0000u);
    EXPECT_EQ(out[1], 0xFF0000FFu);
    // Two thirds of 255 is 170, 0xAA, and one third is 85, 0x55.
    EXPECT_EQ(out[2], 0xFFAA0055u);
    EXPECT_EQ(out[3], 0xFF5500AAu);
    // Pixel 12 starts the fourth row, so this checks that the rows take their own index bytes.
    EXPECT_EQ(out[12], out[0]);
    // c0 <= c1: the third colour is the mean, the fourth transparent black.
    const uint8_t three[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
    // The same two colours with the endpoints swapped: 0x001F is less than 0xF800, and that order
    // alone selects the three-colour mode.
    DecodeDxt1Block(three, out);
    EXPECT_EQ(out[0], 0xFF0000FFu);
    EXPECT_EQ(out[1], 0xFFFF0000u);
    // The mean of 255 and 0 is cut to 127, 0x7F, not rounded up to 128.
    EXPECT_EQ(out[2], 0xFF7F007Fu);
    EXPECT_EQ(out[3], 0x00000000u);
}

TEST(Blocks, Dxt5AlphaModesAndDxt3Alpha)
{
    // alpha 255 / 0 with eight steps; indices 0..7 over the first eight pixels, then 0.
    uint8_t block[16] = {255, 0};
    // Three bits a pixel make 48 bits for the block, stored as six bytes, low byte first. Index 1
    // sits at bit 3 and index 7 at bit 21, so indices cross byte borders.
    uint64_t idx = 0;
    for (int i = 0; i < 8; ++i)
        idx |= uint64_t(i) << (3 * i);
    for (int i = 0; i < 6; ++i)
        block[2 + i] = uint8_t(idx >> (8 * i));
    std::memcpy(block + 8, kDxt1Block.data(), 8);
    uint32_t out[16];
    DecodeDxt5Block(block, out);
    // Indices 2 to 7 step down by sevenths and drop the fraction: (6 * 255 + 0) / 7 = 218.6 gives
    // 218, and (255 + 6 * 0) / 7 = 36.4 gives 36.
    const uint32_t eight[8] = {255, 0, 218, 182, 145, 109, 72, 36};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i] >> 24, eight[i]) << i;
    // The colour half starts at byte 8, after the alpha half, and decodes as a DXT1 colour block.
    EXPECT_EQ(out[0] & 0xFFFFFF, 0xFF0000u);
    // a0 <= a1: six steps, then 0 and 255.
    block[0] = 40;
    block[1] = 240;
    DecodeDxt5Block(block, out);
    // Fifths between the ends: (4 * 40 + 240) / 5 = 80, then 120, 160 and 200. The index bytes are
    // unchanged, so only the order of the two endpoints switches the mode.
    const uint32_t six[8] = {40, 240, 80, 120, 160, 200, 0, 255};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i] >> 24, six[i]) << i;
    // DXT3: four bits a pixel, low nibble first; colours always in four-colour mode.
    uint8_t d3[16] = {0x10, 0xF8};
    const uint8_t three[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
    // These endpoints would select three colours and a transparent fourth in DXT1. DXT3 must
    // ignore their order.
    std::memcpy(d3 + 8, three, 8);
    DecodeDxt3Block(d3, out);
    // The bytes 0x10 and 0xF8 hold the nibbles 0, 1, 8 and 15. Multiplying by 17 spreads them over
    // the full range, as 15 * 17 = 255.
    EXPECT_EQ(out[0] >> 24, 0u);
    EXPECT_EQ(out[1] >> 24, 17u);
    EXPECT_EQ(out[2] >> 24, 8u * 17);
    EXPECT_EQ(out[3] >> 24, 15u * 17);
    EXPECT_EQ(out[3] & 0xFFFFFF, 0xAA0055u); // (blue + 2 red) / 3 with c0 = blue
}

TEST(ImageFiles, InformationAndRefusals)
{
    // Four levels of 8 x 8 take 4, 1, 1 and 1 blocks, because the 2 x 2 and 1 x 1 levels still
    // need a whole block.
    std::vector<uint8_t> dxt1 = Dds([] {
        DdsLayout s;
        s.width = 8;
        s.height = 8;
        s.mips = 4;
        s.fourcc = D3DFMT_DXT1;
        return s;
    }(), Repeat(kDxt1Block, 4 + 1 + 1 + 1));
    // 0x200 marks a cube and 0xFC00 holds the six face bits. Each face is 2 x 2 x 4 = 16 bytes.
    std::vector<uint8_t> cube = Dds([] {
        DdsLayout s = Argb(2, 2);
        s.caps2 = 0x200 | 0xFC00;
        return s;
    }(), std::vector<uint8_t>(6 * 16, 0x40));
    std::vector<uint8_t> volume = Dds([] {
        DdsLayout s = Argb(2, 2);
        s.depth = 3;
        s.caps2 = 0x200000;
        return s;
    }(), std::vector<uint8_t>(3 * 16, 0x40));
    // The height stays at the default 4, so 8 x 4 is two blocks of 16 bytes.
    std::vector<uint8_t> ati2 = Dds([] {
        DdsLayout s;
        s.width = 8;
        s.fourcc = D3DFMT_ATI2;
        return s;
    }(), std::vector<uint8_t>(32, 0x11));
    // No alpha mask is set, so the reader must recognise the format from the bit count and the
    // three colour masks.
    std::vector<uint8_t> r5g6b5 = Dds([] {
        DdsLayout s;
        s.width = 2;
        s.height = 1;
        s.bits = 16;
        s.r = 0xF800;
        s.g = 0x7E0;
        s.b = 0x1F;
        return s;
    }(), std::vector<uint8_t>(4, 0));
    const uint32_t px[4] = {1, 2, 3, 4};
    std::vector<uint8_t> tga = Tga2x2(0x28, px);
    // The header still promises four levels, but the payload holds only 4 + 1 blocks. The file is
    // accepted with the two complete levels.
    std::vector<uint8_t> shortMips = dxt1;
    shortMips.resize(128 + 8 * 5); // levels 0 and 1 only
    // 1 << 20 is 1048576, far above `kMaxImageExtent` of 16384, so the header alone is reason to
    // refuse it.
    std::vector<uint8_t> huge = Dds([] {
        DdsLayout s;
        s.width = 1u << 20;
        s.height = 1u << 20;
        s.fourcc = D3DFMT_DXT1;
        return s;
    }(), {});
    std::vector<uint8_t> badSize = dxt1;
    Put32(badSize, 4, 100);
    std::vector<uint8_t> unknownFourcc = dxt1;
    Put32(unknownFourcc, 84, 0x12345678);
    std::vector<uint8_t> partialCube = cube;
    // The cube bit with only one of the six face bits.
    Put32(partialCube, 112, 0x200 | 0x400);
    std::vector<uint8_t> rleLie(18, 0);
    // Type 10 is run-length coded. The header claims 65535 x 65535 pixels of 32 bits while the
    // file ends right after its 18 bytes, so sizes must not be taken from the header alone.
    rleLie[2] = 10;
    rleLie[12] = rleLie[13] = rleLie[14] = rleLie[15] = 0xFF;
    rleLie[16] = 32;

    // One file and the answer expected for it. The fields after `result` are compared only when it
    // is D3D_OK, so refused rows leave them out. The default `type` matches no accepted row, so
    // each of those has to name its own.
    struct Row {
        const char* what;
        const std::vector<uint8_t>* file;
        size_t size; // 0: the whole file
        HRESULT result;
        UINT width = 0, height = 0, depth = 0, mips = 0;
        D3DFORMAT format = D3DFMT_UNKNOWN;
        D3DRESOURCETYPE type = D3DRTYPE_SURFACE;
    } rows[] = {
        {"DXT1 with mips", &dxt1, 0, D3D_OK, 8, 8, 1, 4, D3DFMT_DXT1, D3DRTYPE_TEXTURE},
        {"cube", &cube, 0, D3D_OK, 2, 2, 1, 1, D3DFMT_A8R8G8B8, D3DRTYPE_CUBETEXTURE},
        {"volume", &volume, 0, D3D_OK, 2, 2, 3, 1, D3DFMT_A8R8G8B8, D3DRTYPE_VOLUMETEXTURE},
        {"3Dc", &ati2, 0, D3D_OK, 8, 4, 1, 1, D3DFMT_ATI2, D3DRTYPE_TEXTURE},
        {"bit masks", &r5g6b5, 0, D3D_OK, 2, 1, 1, 1, D3DFMT_R5G6B5, D3DRTYPE_TEXTURE},
        {"TGA", &tga, 0, D3D_OK, 2, 2, 1, 1, D3DFMT_A8R8G8B8, D3DRTYPE_TEXTURE},
        {"levels the file lacks are dropped", &shortMips, 0, D3D_OK, 8, 8, 1, 2, D3DFMT_DXT1, D3DRTYPE_TEXTURE},
        {"header without pixels", &dxt1, 128, D3DXERR_INVALIDDATA},
        {"cut header", &dxt1, 60, D3DXERR_INVALIDDATA},
        {"huge extent", &huge, 0, D3DXERR_INVALIDDATA},
        {"wrong header size", &badSize, 0, D3DXERR_INVALIDDATA},
        {"unknown FourCC", &unknownFourcc, 0, D3DXERR_INVALIDDATA},
        {"partial cube", &partialCube, 0, D3DXERR_INVALIDDATA},
        {"run-length TGA promising more than it holds", &rleLie, 0, D3DXERR_INVALIDDATA},
        {"truncated TGA", &tga, 30, D3DXERR_INVALIDDATA},
    };
    for (const Row& r : rows) {
        D3DXIMAGE_INFO info{};
        // A non-zero size passes the front of the file only: 128 ends exactly after the DDS
        // header, 60 inside it, and 30 leaves the TGA 12 of its 16 pixel bytes.
        UINT size = UINT(r.size ? r.size : r.file->size());
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(r.file->data(), size, &info), r.result) << r.what;
        if (r.result != D3D_OK)
            continue;
        EXPECT_EQ(info.Width, r.width) << r.what;
        EXPECT_EQ(info.Height, r.height) << r.what;
        EXPECT_EQ(info.Depth, r.depth) << r.what;
        EXPECT_EQ(info.MipLevels, r.mips) << r.what;
        EXPECT_EQ(info.Format, r.format) << r.what;
        EXPECT_EQ(info.ResourceType, r.type) << r.what;
    }
    const char junk[] = "not an image at all";
    D3DXIMAGE_INFO info{};
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(junk, sizeof(junk), &info), D3DXERR_INVALIDDATA);
    // No bytes at all is a wrong call, a different error from bytes that are not an image.
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(junk, 0, &info), D3DERR_INVALIDCALL);
}

using D3DXTest = Zint::D3D9::Testing::DeviceTest;

TEST_F(D3DXTest, DdsLoadsKeepOrConvertTheFormat)
{
    DdsLayout fixture;
    fixture.width = 8;
    fixture.height = 8;
    fixture.mips = 4;
    fixture.fourcc = D3DFMT_DXT1;
    std::vector<uint8_t> file = Dds(fixture, Repeat(kDxt1Block, 7));
    IDirect3DTexture9* same = nullptr;
    D3DXIMAGE_INFO info{};
    // An unknown format means the file's own, and 0 levels asks for the full chain. For 8 x 8 that
    // is four levels, all of them in the file.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_device, file.data(), UINT(file.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                                  0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                                  D3DX_DEFAULT, 0, &info, nullptr, &same),
              D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_DXT1);
    EXPECT_EQ(same->GetLevelCount(), 4u);
    D3DSURFACE_DESC desc{};
    same->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_DXT1);
    D3DLOCKED_RECT lr{};
    // The 1 x 1 level is stored as one full 8-byte block, so it can be compared as a whole.
    ASSERT_EQ(same->LockRect(3, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(std::memcmp(lr.pBits, kDxt1Block.data(), 8), 0); // blocks copied as they are
    same->UnlockRect(3);

    IDirect3DTexture9* argb = nullptr;
    // The same file with an explicit format: the blocks now have to be decoded, and one level is
    // asked for instead of the chain.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_device, file.data(), UINT(file.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                                  1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                                  D3DX_DEFAULT, 0, nullptr, nullptr, &argb),
              D3D_OK);
    EXPECT_EQ(argb->GetLevelCount(), 1u);
    EXPECT_EQ(Texel(argb, 0, 0, 0), 0xFFFF0000u);
    // x = 6 is column 2 of the second block, so index 2 and the colour two thirds red.
    EXPECT_EQ(Texel(argb, 0, 6, 5), 0xFFAA0055u);

    // 16-bit reduction: red and the blue end stay exact in R5G6B5.
    IDirect3DTexture9* r565 = nullptr;
    // Dithering is on, yet 255 and 0 fall exactly on the steps of the smaller format, so these two
    // texels must not move.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_device, file.data(), UINT(file.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                                  1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED,
                                                  D3DX_FILTER_LINEAR | D3DX_FILTER_DITHER, D3DX_DEFAULT, 0, nullptr,
                                                  nullptr, &r565),
              D3D_OK);
    ASSERT_EQ(r565->LockRect(0, &lr, nullptr, 0), D3D_OK);
    uint16_t px[2];
    // Four bytes are the first two 16-bit texels of the row, colours 0 and 1 of the block.
    std::memcpy(px, lr.pBits, 4);
    EXPECT_EQ(px[0], 0xF800);
    EXPECT_EQ(px[1], 0x001F);
    r565->UnlockRect(0);

    // Shrinking averages; the level chain comes from the shrunk image.
    IDirect3DTexture9* small = nullptr;
    // From 8 x 8 to 2 x 2 each new texel covers exactly one 4 x 4 block of the source.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_device, file.data(), UINT(file.size()), 2, 2, 0, 0,
                                                  D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_DEFAULT,
                                                  0, nullptr, nullptr, &small),
              D3D_OK);
    // The chain is counted from the requested size: 2 x 2 and 1 x 1. The file's own 2 x 2 level
    // holds unaveraged block colours, so using it would fail the checks below.
    EXPECT_EQ(small->GetLevelCount(), 2u);
    // Each 4 x 4 block averages red, blue, (2r+b)/3 and (r+2b)/3: (255+0+170+85)/4 = 128 both ways.
    EXPECT_EQ(Texel(small, 0, 1, 1), 0xFF800080u);
    EXPECT_EQ(Texel(small, 1, 0, 0), 0xFF800080u);
    small->Release();
    r565->Release();
    argb->Release();
    same->Release();
}

TEST_F(D3DXTest, CubeVolumeAndThreeDcLoads)
{
    // Each face is filled with its own number in the blue channel, so a face loaded into the wrong
    // place is seen at once.
    std::vector<uint8_t> faces;
    for (uint32_t f = 0; f < 6; ++f) {
        std::vector<uint8_t> face = Pixels({0xFF000000u | f, 0xFF000000u | f, 0xFF000000u | f, 0xFF000000u | f});
        faces.insert(faces.end(), face.begin(), face.end());
    }
    DdsLayout cs = Argb(2, 2);
    cs.caps2 = 0x200 | 0xFC00;
    std::vector<uint8_t> cubeFile = Dds(cs, faces);
    IDirect3DCubeTexture9* cube = nullptr;
    // The file holds one level of each face. Asking for the full chain makes the load build the 1
    // x 1 level, separately for all six faces.
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(m_device, cubeFile.data(), UINT(cubeFile.size()), D3DX_DEFAULT,
                                                      0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                                      D3DX_DEFAULT, 0, nullptr, nullptr, &cube),
              D3D_OK);
    EXPECT_EQ(cube->GetLevelCount(), 2u);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_Z, 1, &lr, nullptr, 0), D3D_OK);
    // Faces are stored as +X, -X, +Y, -Y, +Z, -Z, so +Z is number 4. Averaging equal texels keeps
    // that value.
    EXPECT_EQ(*static_cast<uint32_t*>(lr.pBits), 0xFF000004u);
    cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_Z, 1);
    // A cube file is no 2D texture.
    IDirect3DTexture9* flat = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_device, cubeFile.data(), UINT(cubeFile.size()), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                  D3DX_FILTER_LINEAR, D3DX_DEFAULT, 0, nullptr, nullptr, &flat),
              D3DXERR_INVALIDDATA);

    DdsLayout vs = Argb(2, 2);
    vs.depth = 2;
    vs.caps2 = 0x200000;
    // Slice 0 has blue 0x10 and slice 1 has 0x30, and each slice is uniform, so only filtering
    // across depth can produce a value between them.
    std::vector<uint8_t> volFile = Dds(vs, Pixels({0xFF000010u, 0xFF000010u, 0xFF000010u, 0xFF000010u, 0xFF000030u,
                                                   0xFF000030u, 0xFF000030u, 0xFF000030u}));
    IDirect3DVolumeTexture9* vol = nullptr;
    ASSERT_EQ(D3DXCreateVolumeTextureFromFileInMemoryEx(m_device, volFile.data(), UINT(volFile.size()), D3DX_DEFAULT,
                                                        D3DX_DEFAULT, D3DX_DEFAULT, 0, 0, D3DFMT_UNKNOWN,
                                                        D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_DEFAULT, 0, nullptr,
                                                        nullptr, &vol),
              D3D_OK);
    // A 2 x 2 x 2 volume halves in all three directions to 1 x 1 x 1, giving two levels. Blue
    // becomes (16 + 48) / 2 = 32, which is 0x20.
    EXPECT_EQ(vol->GetLevelCount(), 2u);
    D3DLOCKED_BOX box{};
    ASSERT_EQ(vol->LockBox(1, &box, nullptr, 0), D3D_OK);
    EXPECT_EQ(*static_cast<uint32_t*>(box.pBits), 0xFF000020u); // the mean of both slices
    vol->UnlockBox(1);

    // ATI2 stays compressed and its blocks arrive untouched.
    DdsLayout as;
    as.width = 8;
    as.fourcc = D3DFMT_ATI2;
    // The values run from 0 to 217 without wrapping, so all 32 bytes differ and any exchange of
    // bytes or blocks would fail the comparison.
    std::vector<uint8_t> blocks(32);
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = uint8_t(i * 7);
    std::vector<uint8_t> ati2 = Dds(as, blocks);
    IDirect3DTexture9* t = nullptr;
    // One level only: the file has no smaller ones, and making them would mean decoding and
    // compressing the blocks again.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_device, ati2.data(), UINT(ati2.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                                  1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                                  D3DX_DEFAULT, 0, nullptr, nullptr, &t),
              D3D_OK);
    D3DSURFACE_DESC d{};
    t->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, D3DFMT_ATI2);
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(std::memcmp(lr.pBits, blocks.data(), 32), 0);
    t->UnlockRect(0);
    t->Release();
    vol->Release();
    cube->Release();
}

TEST_F(D3DXTest, TgaOriginBmpPngAndJpeg)
{
    const uint32_t px[4] = {0xFF112233, 0x80445566, 0xFF778899, 0x00AABBCC};
    // Both origins carry the same picture, so the expected texels do not depend on the descriptor.
    // Four different colours and alphas reveal a flipped row or column.
    for (uint8_t descriptor : {uint8_t(0x28), uint8_t(0x08)}) {
        std::vector<uint8_t> tga = Tga2x2(descriptor, px);
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_device, tga.data(), UINT(tga.size()), D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                      D3DX_FILTER_LINEAR, D3DX_DEFAULT, 0, nullptr, nullptr, &t),
                  D3D_OK);
        EXPECT_EQ(Texel(t, 0, 0, 0), px[0]) << int(descriptor);
        EXPECT_EQ(Texel(t, 0, 1, 0), px[1]) << int(descriptor);
        EXPECT_EQ(Texel(t, 0, 1, 1), px[3]) << int(descriptor);
        t->Release();
    }

    // The solid-colour image of the texture objects: 8 x 8, 32 bits, top-left origin, no alpha bits.
    std::vector<uint8_t> solid(18, 0);
    solid[2] = 2;
    solid[12] = solid[14] = 8;
    solid[16] = 32;
    // The descriptor declares zero alpha bits although the pixels have 32. The fourth byte must
    // still arrive as alpha: 0x80 is expected below, not 0xFF.
    solid[17] = 0x20;
    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 4; ++k)
            solid.push_back(uint8_t(0x80FF4020u >> (8 * k)));
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(solid.data(), UINT(solid.size()), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_device, solid.data(), UINT(solid.size()), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                  D3DX_FILTER_LINEAR, D3DX_DEFAULT, 0, nullptr, nullptr, &t),
              D3D_OK);
    // 8, 4, 2 and 1 make four levels. The last one is checked because a constant colour, alpha
    // included, has to survive three rounds of averaging unchanged.
    EXPECT_EQ(t->GetLevelCount(), 4u);
    EXPECT_EQ(Texel(t, 3, 0, 0), 0x80FF4020u);
    t->Release();

    // A 2 x 1 24-bit BMP (rows bottom up, padded to 4 bytes).
    std::vector<uint8_t> bmp(54, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The pixels start at 54, after the 14-byte file header and the 40-byte info header whose size
    // is written next.
    Put32(bmp, 10, 54);
    Put32(bmp, 14, 40);
    Put32(bmp, 18, 2);
    Put32(bmp, 22, 1);
    bmp[26] = 1;
    bmp[28] = 24;
    // Two pixels as blue, green, red take 6 bytes, and two zero bytes pad the row to 8.
    const uint8_t row[8] = {0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0, 0};
    bmp.insert(bmp.end(), row, row + 8);
    // The total size, 54 + 8 = 62, is known only once the row has been added.
    Put32(bmp, 2, uint32_t(bmp.size()));
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bmp.data(), UINT(bmp.size()), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
    EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_device, bmp.data(), UINT(bmp.size()), D3DX_DEFAULT_NONPOW2,
                                                  D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                  D3DX_FILTER_POINT, D3DX_DEFAULT, 0, nullptr, nullptr, &t),
              D3D_OK);
    // The second pixel is stored as 60 50 40 and reads as red 40, green 50, blue 60 in hex. With
    // no alpha in the file it comes out opaque.
    EXPECT_EQ(Texel(t, 0, 1, 0), 0xFF405060u);
    t->Release();

    // PNG with alpha, written here, read back through D3DX.
    const uint8_t rgba[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    std::vector<uint8_t> png;
    // Two pixels of four channels, with a row stride of 8 bytes.
    ASSERT_TRUE(stbi_write_png_to_func(AppendBytes, &png, 2, 1, 4, rgba, 8));
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(png.data(), UINT(png.size()), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_device, png.data(), UINT(png.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                                  1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_POINT,
                                                  D3DX_DEFAULT, 0, nullptr, nullptr, &t),
              D3D_OK);
    // stb takes red, green, blue, alpha, and the texture holds ARGB: 50, 60, 70, 80 become 0x32,
    // 0x3C, 0x46 with alpha 0x50 on top.
    EXPECT_EQ(Texel(t, 0, 1, 0), 0x50323C46u);
    t->Release();
    // JPEG: grey stays grey within the codec's error.
    std::vector<uint8_t> grey(16 * 16 * 3, 128), jpg;
    ASSERT_TRUE(stbi_write_jpg_to_func(AppendBytes, &jpg, 16, 16, 3, grey.data(), 95));
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(jpg.data(), UINT(jpg.size()), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    EXPECT_EQ(info.Width, 16u);
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_device, jpg.data(), UINT(jpg.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                                  1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_POINT,
                                                  D3DX_DEFAULT, 0, nullptr, nullptr, &t),
              D3D_OK);
    uint32_t c = Texel(t, 0, 7, 7);
    // JPEG is lossy, so green may differ from 128 by up to 3. The format has no alpha, so that
    // must be fully opaque.
    EXPECT_NEAR(int((c >> 8) & 0xFF), 128, 3);
    EXPECT_EQ(c >> 24, 0xFFu);
    t->Release();
    // `t` still holds the pointer of the texture released just above, so the null check after this
    // load proves that a failing load clears its output.
    png.resize(png.size() / 2);
    EXPECT_NE(D3DXCreateTextureFromFileInMemoryEx(m_device, png.data(), UINT(png.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                                  1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_POINT,
                                                  D3DX_DEFAULT, 0, nullptr, nullptr, &t),
              D3D_OK);
    EXPECT_EQ(t, nullptr);
    // Everything made in this test has been released, so a count above zero would mean that a
    // load, such as the one that failed, left an object behind.
    EXPECT_EQ(m_soft->LiveObjects(), 0u);
}

TEST_F(D3DXTest, DitherSpreadsAReduction)
{
    // A flat colour between two R5G6B5 steps: without dither one value, with dither both neighbours.
    std::vector<uint8_t> file = Dds(Argb(4, 4), Repeat(Pixels({0xFF888888u}), 16));
    // Loads the same grey image with the given filter and returns its sixteen 16-bit texels. The
    // filter is the only difference between two calls.
    auto load = [&](DWORD filter) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_device, file.data(), UINT(file.size()), D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 1, 0, D3DFMT_X1R5G5B5, D3DPOOL_MANAGED, filter,
                                                      D3DX_DEFAULT, 0, nullptr, nullptr, &t),
                  D3D_OK);
        D3DLOCKED_RECT lr{};
        t->LockRect(0, &lr, nullptr, 0);
        std::vector<uint16_t> out(16);
        // Four texels of two bytes make 8 bytes a row, copied row by row because the pitch may be
        // larger.
        for (int y = 0; y < 4; ++y)
            std::memcpy(&out[y * 4], static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, 8);
        t->UnlockRect(0);
        t->Release();
        return out;
    };
    std::vector<uint16_t> plain = load(D3DX_FILTER_POINT), dithered = load(D3DX_FILTER_POINT | D3DX_FILTER_DITHER);
    for (uint16_t v : plain)
        EXPECT_EQ(v, plain[0]);
    int high = 0;
    // Bits 10 to 14 hold red. The three channels start equal, so one of them is enough to count.
    for (uint16_t v : dithered)
        high += ((v >> 10) & 31) == 17;
    // 0x88 = 136 is 16.53 steps of 255/31: plain rounding gives 17 everywhere, the 4 x 4 dither
    // rounds up where its threshold passes 0.47, in 8 of 16 pixels.
    EXPECT_EQ((plain[0] >> 10) & 31, 17);
    EXPECT_EQ(high, 8);
}

TEST_F(D3DXTest, SurfaceLoadsAndTextureCreation)
{
    IDirect3DTexture9* atlas = nullptr;
    ASSERT_EQ(D3DXCreateTexture(m_device, 8, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &atlas), D3D_OK);
    D3DSURFACE_DESC d{};
    atlas->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 8u);
    EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
    // Each pixel carries its own index as alpha over white, so the value read back tells which
    // source pixel landed there.
    std::vector<uint32_t> pixels(8 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t(i) << 24 | 0xFFFFFF;
    IDirect3DSurface9* level = nullptr;
    atlas->GetSurfaceLevel(0, &level);
    RECT all{0, 0, 8, 4};
    // The source rectangle covers the full 8 x 4 pixels and the pitch is 32 bytes, one tightly
    // packed row.
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(level, nullptr, nullptr, pixels.data(), D3DFMT_A8R8G8B8, 8 * 4, nullptr, &all,
                                        D3DX_DEFAULT, 0),
              D3D_OK);
    // Row 2, column 5 is pixel 2 * 8 + 5 = 21.
    EXPECT_EQ(Texel(atlas, 0, 5, 2), (21u << 24) | 0xFFFFFF);
    EXPECT_EQ(D3DXLoadSurfaceFromMemory(level, nullptr, nullptr, pixels.data(), D3DFMT_A8R8G8B8, 8, nullptr, &all,
                                        D3DX_DEFAULT, 0),
              D3DERR_INVALIDCALL); // a pitch shorter than a row

    // A DXT1 level into a system-memory copy, as a CPU pixel copy takes it.
    IDirect3DTexture9* dxt = nullptr;
    // Managed textures can be locked, so the single 4 x 4 block is written straight into level 0.
    // It serves as the source for all the surface loads that follow.
    m_device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt, nullptr);
    D3DLOCKED_RECT lr{};
    dxt->LockRect(0, &lr, nullptr, 0);
    std::memcpy(lr.pBits, kDxt1Block.data(), 8);
    dxt->UnlockRect(0);
    IDirect3DSurface9* src = nullptr;
    dxt->GetSurfaceLevel(0, &src);
    IDirect3DSurface9* copy = nullptr;
    m_device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    // The two surfaces have different formats, so the block is decoded on the way to the 32-bit
    // copy.
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(copy, nullptr, nullptr, src, nullptr, nullptr, D3DX_DEFAULT, 0), D3D_OK);
    // This lock is kept open across the next load, which must be refused because of it. It has to
    // be released before `copy` is used as a destination again.
    ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<uint32_t*>(lr.pBits)[3], 0xFF5500AAu);
    // A locked destination cannot be loaded into.
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(copy, nullptr, nullptr, src, nullptr, nullptr, D3DX_DEFAULT, 0),
              D3DERR_INVALIDCALL);
    copy->UnlockRect();
    // Into a smaller surface (a preview): the 4 x 4 block averages to one pixel.
    IDirect3DSurface9* tiny = nullptr;
    m_device->CreateOffscreenPlainSurface(1, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &tiny, nullptr);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(tiny, nullptr, nullptr, src, nullptr, nullptr, D3DX_DEFAULT, 0), D3D_OK);
    // The four colours occur equally often in the block, so red and blue both average (255 + 0 +
    // 170 + 85) / 4 = 127.5, rounded to 0x80.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(SurfaceContents(tiny).bits), 0xFF800080u);
    // A colour key turns its colour transparent.
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(copy, nullptr, nullptr, src, nullptr, nullptr, D3DX_FILTER_NONE, 0xFFFF0000),
              D3D_OK);
    // Texel 0 is opaque red, exactly the key with its alpha, and becomes 0: the colour is cleared
    // along with the alpha.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(SurfaceContents(copy).bits), 0u);
    tiny->Release();
    copy->Release();
    src->Release();
    dxt->Release();
    level->Release();
    atlas->Release();
}

TEST_F(D3DXTest, SurfaceLoadsFromImageFiles)
{
    // A 2 x 2 24-bit TGA, top-left origin: blue, green, red bytes per pixel.
    std::vector<uint8_t> tga(18, 0);
    // Type 2 again, but with 24 bits a pixel and only the origin bit in the descriptor: there is
    // no alpha.
    tga[2] = 2;
    tga[12] = tga[14] = 2;
    tga[16] = 24;
    tga[17] = 0x20;
    const uint8_t px[12] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0};
    tga.insert(tga.end(), px, px + 12);
    // The process number keeps test runs going on at the same time from writing to, or removing,
    // each other's file.
    const std::string path = ::testing::TempDir() + "/d3dx-surface-" + std::to_string(::getpid()) + ".tga";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(tga.data(), 1, tga.size(), f);
    // Closing flushes the bytes, which must be on disk before D3DX opens the path.
    std::fclose(f);

    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFile(path.c_str(), &info), D3D_OK);
    EXPECT_EQ(info.Width, 2u);
    EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
    IDirect3DSurface9* rgb = nullptr;
    // The surface has the same 24-bit format as the file, so its bytes can be compared without any
    // conversion.
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(2, 2, D3DFMT_R8G8B8, D3DPOOL_SCRATCH, &rgb, nullptr), D3D_OK);
    ASSERT_EQ(D3DXLoadSurfaceFromFile(rgb, nullptr, nullptr, path.c_str(), nullptr, D3DX_DEFAULT, 0, &info), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(rgb->LockRect(&lr, nullptr, D3DLOCK_NOSYSLOCK), D3D_OK);
    const auto* bits = static_cast<const uint8_t*>(lr.pBits);
    // Each row is 2 x 3 = 6 bytes. The second is found through the pitch, as a surface row may be
    // longer than its pixels.
    EXPECT_EQ(std::memcmp(bits, px, 6), 0);
    EXPECT_EQ(std::memcmp(bits + lr.Pitch, px + 6, 6), 0);
    rgb->UnlockRect();

    // A missing file, junk and a truncated file fail; the surface is left as it was.
    const std::string missing = path + ".none";
    EXPECT_EQ(D3DXGetImageInfoFromFile(missing.c_str(), &info), D3DXERR_INVALIDDATA);
    EXPECT_EQ(D3DXLoadSurfaceFromFile(rgb, nullptr, nullptr, missing.c_str(), nullptr, D3DX_DEFAULT, 0, nullptr),
              D3DXERR_INVALIDDATA);
    // 20 bytes are the full 18-byte header and two of the twelve pixel bytes, so only the check of
    // the pixel data can refuse it.
    EXPECT_EQ(D3DXLoadSurfaceFromFileInMemory(rgb, nullptr, nullptr, tga.data(), 20, nullptr, D3DX_DEFAULT, 0, nullptr),
              D3DXERR_INVALIDDATA);
    // The file is good here. The missing destination makes it a wrong call, not bad data.
    EXPECT_EQ(D3DXLoadSurfaceFromFile(nullptr, nullptr, nullptr, path.c_str(), nullptr, D3DX_DEFAULT, 0, nullptr),
              D3DERR_INVALIDCALL);
    // The first blue byte of the earlier load is still there after the failures above.
    EXPECT_EQ(SurfaceContents(rgb).bits[0], 0x10);
    rgb->Release();
    std::remove(path.c_str());
}

TEST(D3DXMath, MultiplyTransposeAndInverse)
{
    D3DXMATRIX a{}, b{}, out{};
    for (int i = 0; i < 16; ++i) {
        // `a` counts from 1 to 16 and `b` repeats 0, 3, 6, 2, 5, 1, 4. Neither is symmetric, so a
        // forgotten transpose or swapped operands would change the result.
        a.m[i / 4][i % 4] = float(i + 1);
        b.m[i / 4][i % 4] = float((i * 3) % 7);
    }
    ASSERT_EQ(D3DXMatrixMultiplyTranspose(&out, &a, &b), &out);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[i][k] * b.m[k][j];
            // Row i of `a` times column j of `b` belongs at [j][i], since the product is
            // transposed. All values are small whole numbers, exact in a float, so no tolerance is
            // needed.
            EXPECT_EQ(out.m[j][i], sum) << i << "," << j;
        }
    // A scale and translation, row-vector style, and its inverse.
    D3DXMATRIX m{};
    m._11 = 2;
    m._22 = 4;
    m._33 = 0.5f;
    m._44 = 1;
    m._41 = 10;
    m._42 = -6;
    m._43 = 3;
    float det = 0;
    D3DXMATRIX inv{};
    ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
    // The determinant of this matrix is the product of its diagonal, 2 * 4 * 0.5 * 1 = 4.
    EXPECT_FLOAT_EQ(det, 4.0f);
    EXPECT_FLOAT_EQ(inv._11, 0.5f);
    // The inverse undoes the translation first and then the scale, so its last row is the negated
    // translation divided by the scale: -10 / 2 = -5, 6 / 4 = 1.5 and -3 / 0.5 = -6.
    EXPECT_FLOAT_EQ(inv._41, -5.0f);
    EXPECT_FLOAT_EQ(inv._42, 1.5f);
    EXPECT_FLOAT_EQ(inv._43, -6.0f);
    D3DXMATRIX singular{};
    // A matrix of zeros has no inverse, which is reported by a null return. `det` held 4 before,
    // so the 0 shows that it is written in this case as well.
    EXPECT_EQ(D3DXMatrixInverse(&inv, &det, &singular), nullptr);
    EXPECT_EQ(det, 0.0f);
}

TEST_F(D3DXTest, EveryTruncationOfAFileFailsCleanly)
{
    DdsLayout dxt;
    dxt.width = 8;
    dxt.height = 8;
    dxt.mips = 4;
    dxt.fourcc = D3DFMT_DXT5;
    DdsLayout cube = Argb(2, 2);
    cube.caps2 = 0x200 | 0xFC00;
    cube.mips = 2;
    DdsLayout volume = Argb(2, 2);
    volume.depth = 2;
    volume.caps2 = 0x200000;
    const uint32_t px[4] = {1, 2, 3, 4};
    // Seven DXT5 blocks of 16 bytes, six faces of 16 + 4 bytes for two levels, and a volume with 4
    // bytes beyond the 32 of its only level. Some cuts therefore leave level 0 whole and others
    // end inside it.
    std::vector<uint8_t> files[] = {
        Dds(dxt, std::vector<uint8_t>(16 * 7, 0x5A)),
        Dds(cube, std::vector<uint8_t>(6 * 20, 0x33)),
        Dds(volume, std::vector<uint8_t>(32 + 4, 0x77)),
        Tga2x2(0x28, px),
    };
    for (const std::vector<uint8_t>& file : files) {
        // Starts at 1, as an empty input is a wrong call and not a short file, and stops before
        // the full size.
        for (size_t size = 1; size < file.size(); ++size) {
            // A copy of exactly `size` bytes, so that reading past it is caught.
            std::vector<uint8_t> cut(file.begin(), file.begin() + ptrdiff_t(size));
            D3DXIMAGE_INFO info{};
            HRESULT hr = D3DXGetImageInfoFromFileInMemory(cut.data(), UINT(size), &info);
            IDirect3DTexture9* t = nullptr;
            IDirect3DCubeTexture9* c = nullptr;
            IDirect3DVolumeTexture9* v = nullptr;
            // Every cut goes to all three loaders, whatever kind of file it came from, so each
            // also meets files of the wrong kind.
            HRESULT h2 = D3DXCreateTextureFromFileInMemoryEx(m_device, cut.data(), UINT(size), D3DX_DEFAULT,
                                                             D3DX_DEFAULT, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                             D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t);
            // The results of the cube and volume loads are not checked, as both outcomes are
            // possible. What matters is that no read leaves the buffer and that each object made
            // is released below.
            D3DXCreateCubeTextureFromFileInMemoryEx(m_device, cut.data(), UINT(size), D3DX_DEFAULT, 0, 0,
                                                    D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                    nullptr, nullptr, &c);
            D3DXCreateVolumeTextureFromFileInMemoryEx(m_device, cut.data(), UINT(size), D3DX_DEFAULT, D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &v);
            // Whatever loads has the level 0 the file holds in full.
            if (SUCCEEDED(hr) && info.ResourceType == D3DRTYPE_TEXTURE) {
                // The header being readable does not decide whether the texture can be made.
                // Either way the result and the pointer must agree: an object on success, null on
                // failure.
                EXPECT_EQ(SUCCEEDED(h2), t != nullptr) << size;
            }
            // At most one reference is held through each pointer. Those not set by their loader
            // are still null and are skipped.
            for (IUnknown* o : {static_cast<IUnknown*>(t), static_cast<IUnknown*>(c), static_cast<IUnknown*>(v)})
                if (o)
                    o->Release();
        }
    }
    // Counted after all cuts of all four files, so one object left behind by any failed load would
    // show here.
    EXPECT_EQ(m_soft->LiveObjects(), 0u);
}
