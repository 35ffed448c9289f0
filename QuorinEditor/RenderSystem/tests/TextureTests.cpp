/*
 * Writes small DDS files into a temporary folder, loads them through the render server and checks
 * the resulting device textures, the texture table and the warnings in the log. A load resolves
 * the name and its options in angle brackets, shares a texture that is already held, and otherwise
 * reads the file and applies the server's texture parameters. References decide how long a texture
 * lives, so the tests release what they load and several check that the table ends up empty.
 * Shader parameters, texture arrays, previews and render targets are tested on the same fixture.
 */
#include "RenderTestFixture.h"

#include "Arkive/Arkive.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Platform/win32/tests/TempFolder.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/TextureArray.h"

#include <cstring>
#include <string>
#include <vector>

namespace Zint::RenderTest {
namespace {

// Writes the value with its low byte first, so 0x01020304 becomes 04 03 02 01. The four bytes must
// already exist, because the index does not grow the string.
void Put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char(v >> (8 * i));
}

// A DDS file: an ARGB image (fourcc 0) or a block-compressed one, `levels` levels of `fill` bytes each.
std::string MakeDds(uint32_t w, uint32_t h, uint32_t levels, uint32_t fourcc, bool declareMips = true,
                    bool linearSize = true)
{
    // The magic word and the header take 128 bytes. They start as zeros, so a field not written
    // below reads as 0.
    std::string f(128, '\0');
    f.replace(0, 4, "DDS ");
    uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000 | (linearSize ? 0x80000 : 0);
    if (levels > 1 && declareMips)
        flags |= 0x20000;
    Put32(f, 4, 124);
    Put32(f, 8, flags);
    Put32(f, 12, h);
    Put32(f, 16, w);
    // Without declareMips the count is 0 and its flag is left out, although the data for the
    // levels still follows.
    Put32(f, 28, declareMips ? levels : 0);
    Put32(f, 76, 32);
    if (fourcc) {
        Put32(f, 80, 0x4);
        Put32(f, 84, fourcc);
    } else {
        Put32(f, 80, 0x41);
        Put32(f, 88, 32);
        Put32(f, 92, 0x00FF0000);
        Put32(f, 96, 0x0000FF00);
        Put32(f, 100, 0x000000FF);
        Put32(f, 104, 0xFF000000);
    }
    Put32(f, 108, 0x1000 | (levels > 1 ? 0x400008 : 0));
    for (uint32_t l = 0; l < levels; ++l) {
        // Each level halves both sides and stops at 1. For blocks the sides are rounded up to 4:
        // an 8 x 2 level has 2 x 1 blocks, or 32 bytes. 16 bytes is the block size of DXT5 and
        // ATI2, the two compressed formats written here.
        const uint32_t lw = std::max(1u, w >> l), lh = std::max(1u, h >> l);
        const size_t bytes = fourcc ? size_t(std::max(1u, (lw + 3) / 4)) * std::max(1u, (lh + 3) / 4) * 16
                                    : size_t(lw) * lh * 4;
        // Compressed levels are filled with their number plus one, so a test can tell from any
        // byte which level it was copied from.
        f.append(bytes, char(fourcc ? l + 1 : 0x40));
    }
    return f;
}

class TextureTest : public RenderFixture {
protected:
    void SetUp() override
    {
        // Comes first, because the texture parameter below needs the server.
        RenderFixture::SetUp();
        VFS_Init();
        // Names such as "game:water.dds" resolve into the temporary folder through this alias.
        SetPathID("game", (folder.path.string() + "/").c_str());
        // Until the first device restore the manager loads single levels; these tests want full chains.
        rs->SetTextureParameter(TEXPARAM_FULL_MIPS, 1);
    }
    void TearDown() override
    {
        ClearPathIDs();
        RenderFixture::TearDown();
    }
    // Replaces a file that already exists, which the reload test relies on, and returns the full
    // path.
    std::string Write(const char* name, const std::string& bytes)
    {
        Zint::Test::WriteFileBytes(folder / name, bytes);
        return folder / name;
    }
    static D3DSURFACE_DESC Level(Texture* t, UINT level)
    {
        // The cast holds for 2D textures; a cube or volume texture must not be passed in.
        D3DSURFACE_DESC d{};
        static_cast<IDirect3DTexture9*>(t->m_pTexture)->GetLevelDesc(level, &d);
        return d;
    }
    // A member of the fixture, so the files outlive TearDown and with it the server.
    Zint::Test::TempFolder folder{"zint_render"};
};

TEST(TextureFormats, ConversionTable)
{
    struct Row {
        // The last three columns are the results with the first flag, the second flag, and both.
        // With both, the result equals that of the second flag: DXT1 stays DXT1 instead of being
        // unpacked to A1R5G5B5.
        D3DFORMAT source, uncompressed, reduced, both;
    };
    const Row rows[] = {
        {D3DFMT_R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_R5G6B5},
        {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4},
        {D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_R5G6B5},
        {D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3DFMT_R5G6B5},
        {D3DFMT_P8, D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3DFMT_R5G6B5},
        {D3DFMT_DXT1, D3DFMT_A1R5G5B5, D3DFMT_DXT1, D3DFMT_DXT1},
        {D3DFMT_DXT5, D3DFMT_A4R4G4B4, D3DFMT_DXT5, D3DFMT_DXT5},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ChooseTextureFormat(r.source, false, false, nullptr), r.source);
        EXPECT_EQ(ChooseTextureFormat(r.source, true, false, nullptr), r.uncompressed) << r.source;
        EXPECT_EQ(ChooseTextureFormat(r.source, false, true, nullptr), r.reduced) << r.source;
        EXPECT_EQ(ChooseTextureFormat(r.source, true, true, nullptr), r.both) << r.source;
    }
    // This test has no fixture, so it needs a capture of its own.
    LogCapture log;
    // A format the table does not know comes back unchanged and is reported by number; D3DFMT_L8
    // is 50.
    EXPECT_EQ(ChooseTextureFormat(D3DFMT_L8, true, false, nullptr), D3DFMT_L8);
    EXPECT_TRUE(log.Saw("Unsupported format 50 in memory"));
}

TEST_F(TextureTest, ThreeDcLevelsByBlocksIncludingSmallOnes)
{
    // 256 x 64 with nine levels: the 8 x 2, 4 x 1, 2 x 1 and 1 x 1 levels are one or two blocks each.
    Write("normal.dds", MakeDds(256, 64, 9, D3DFMT_ATI2));
    Texture* t = rs->LoadTexture("normal.dds");
    ASSERT_TRUE(t);
    auto* tex = static_cast<IDirect3DTexture9*>(t->m_pTexture);
    ASSERT_EQ(tex->GetLevelCount(), 9u);
    EXPECT_EQ(Level(t, 0).Format, D3DFMT_ATI2);
    // The sum has to match the size the texture reports. The nine levels have 1024 + 256 + 64 + 16
    // + 4 + 2 + 1 + 1 + 1 = 1369 blocks, or 21904 bytes.
    uint32_t total = 0;
    for (UINT l = 0; l < 9; ++l) {
        IDirect3DSurface9* s = nullptr;
        ASSERT_EQ(tex->GetSurfaceLevel(l, &s), D3D_OK);
        const D3D9::SurfaceView v = D3D9::SurfaceContents(s);
        // Rounded up to whole blocks, since a 2 x 1 or 1 x 1 level still takes a full one.
        const UINT bw = std::max(1u, (v.width + 3) / 4);
        const UINT bh = std::max(1u, (v.height + 3) / 4);
        // Rows are addressed by the pitch, which may be larger than the block data in a row.
        for (UINT row = 0; row < bh; ++row)
            for (UINT b = 0; b < bw * 16; ++b)
                ASSERT_EQ(v.bits[row * v.pitch + b], l + 1) << "level " << l;
        total += bw * bh * 16;
        // GetSurfaceLevel added a reference, which would otherwise keep the texture alive.
        s->Release();
    }
    EXPECT_EQ(t->m_dwByteSize, total);
    EXPECT_EQ(t->m_TextureWidth, 256u);
    t->Release();

    struct Case {
        const char* name;
        std::string file;
        uint32_t mipOption;
        bool loads;
        UINT levels;
    };
    // Declares sides of 0x40000000 over the data of a 16 x 16 image. The first level would need
    // 2^28 x 2^28 x 16 = 2^60 bytes, which is 0 in 32 bits, so a 32-bit size check would let it
    // through.
    std::string huge = MakeDds(16, 16, 1, D3DFMT_ATI2, false);
    Put32(huge, 12, 0x40000000);
    Put32(huge, 16, 0x40000000);
    std::string truncated = MakeDds(64, 64, 7, D3DFMT_ATI2);
    // Keeps the header, the whole first level (16 x 16 blocks, 4096 bytes) and 100 of the 1024
    // bytes of the second. The file still loads with its seven levels, and a warning names level
    // 1.
    truncated.resize(128 + 4096 + 100);
    // A mip option of 0 sets no limit and 4 keeps the first four levels. A file without the linear
    // size flag is refused.
    const Case cases[] = {
        {"single level, no mip count", MakeDds(16, 16, 1, D3DFMT_ATI2, false), 0, true, 1},
        {"ten declared, option 0", MakeDds(512, 512, 10, D3DFMT_ATI2), 0, true, 10},
        {"ten declared, option 4", MakeDds(512, 512, 10, D3DFMT_ATI2), 4, true, 4},
        {"no linear size", MakeDds(16, 16, 1, D3DFMT_ATI2, true, false), 0, false, 0},
        {"truncated levels", truncated, 0, true, 7},
        {"huge size, little data", huge, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture2D t2;
        const bool ok = t2.LoadFromMemory(c.file.data(), uint32_t(c.file.size()), false, false, 0, c.mipOption);
        EXPECT_EQ(ok, c.loads);
        if (ok) {
            EXPECT_EQ(t2.m_pTexture->GetLevelCount(), c.levels);
        }
    }
    EXPECT_TRUE(log.Saw("WARNING: 3dc texture data ends before mip level 1"));
    Texture2D tiny;
    // 60 bytes end inside the header, so the loader must check the length before it reads the
    // later fields.
    const std::string header = MakeDds(16, 16, 1, D3DFMT_ATI2).substr(0, 60);
    EXPECT_FALSE(tiny.LoadFromMemory(header.data(), uint32_t(header.size()), false, false, 0, 0));
}

TEST_F(TextureTest, LoadingThroughArkiveWithOptionsAndLimits)
{
    Write("dxt.dds", MakeDds(64, 32, 1, D3DFMT_DXT5));
    Write("big.dds", MakeDds(64, 32, 1, 0));
    // With compressed textures switched off, DXT5 is unpacked to the 16-bit format with alpha.
    rs->SetTextureParameter(TEXPARAM_ALLOW_COMPRESSED, 0);
    Texture* dxt = rs->LoadTexture("dxt.dds");
    ASSERT_TRUE(dxt);
    EXPECT_EQ(Level(dxt, 0).Format, D3DFMT_A4R4G4B4) << "DXT5 uncompressed";
    EXPECT_TRUE(dxt->m_bHasAlpha);
    // The file holds a single level; the others are generated: 64, 32, 16, 8, 4, 2 and 1 wide.
    EXPECT_EQ(dxt->m_pTexture->GetLevelCount(), 7u) << "full chain after a restore";
    rs->SetTextureParameter(TEXPARAM_ALLOW_COMPRESSED, 1);
    // The longer side is brought down to the limit and the ratio is kept, so 64 x 32 becomes 16 x
    // 8.
    rs->SetTextureParameter(TEXPARAM_MAX_SIZE, 16);
    Texture* big = rs->LoadTexture("big.dds<mips=none>");
    ASSERT_TRUE(big);
    EXPECT_EQ(Level(big, 0).Width, 16u);
    EXPECT_EQ(Level(big, 0).Height, 8u);
    EXPECT_EQ(big->m_pTexture->GetLevelCount(), 1u);
    rs->SetTextureParameter(TEXPARAM_MAX_SIZE, 0);

    EXPECT_EQ(rs->LoadTexture("missing.dds"), nullptr);
    EXPECT_TRUE(log.Saw("WARNING: Can't open texture: "));
    Write("empty.dds", "");
    EXPECT_EQ(rs->LoadTexture("empty.dds"), nullptr);
    EXPECT_TRUE(log.Saw(": invalid stream"));
    // The 128-byte header is whole, but 72 of the 16384 bytes of pixels are left. A missing, an
    // empty and a cut file each have their own warning.
    Write("cut.dds", MakeDds(64, 64, 1, 0).substr(0, 200));
    EXPECT_EQ(rs->LoadTexture("cut.dds"), nullptr);
    EXPECT_TRUE(log.Saw("WARNING: Failed to load texture: "));
    // The three failed loads left no entry behind.
    EXPECT_EQ(rs->GetTextureCount(), 2);
    dxt->Release();
    big->Release();
    EXPECT_EQ(rs->GetTextureCount(), 0) << "a deleted texture leaves the table";
}

TEST_F(TextureTest, ManagerNamesAndOptions)
{
    Write("water.dds", MakeDds(8, 8, 1, 0));
    Write("tex.dds", MakeDds(8, 8, 1, 0));
    Write("sky.dds", MakeDds(8, 8, 1, 0));
    for (int i = 0; i < 4; ++i)
        Write(("anim" + std::to_string(i) + ".dds").c_str(), MakeDds(4, 4, 1, 0));

    // The alias, the letter case and the options do not make a different texture: all three names
    // resolve to one path and one entry.
    Texture* a = rs->LoadTexture("water.dds");
    Texture* b = rs->LoadTexture("game:water.dds");
    Texture* c = rs->LoadTexture("GAME:WATER.dds<mips=none>");
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c) << "options never change a shared texture";
    // The count starts at 0 for the first holder, so three loads give 2. The printed list shows
    // the number of holders, 3.
    EXPECT_EQ(a->m_nRefCount, 2);
    EXPECT_EQ(a->m_pTexture->GetLevelCount(), 4u);
    EXPECT_STREQ(a->GetName(), (folder / "water.dds").c_str());

    struct Case {
        const char* name;
        uint32_t kind;
        UINT levels;
        int frames;
    };
    // The full chain of an 8 x 8 image has four levels and mips=2 gives three. The animated name
    // is a pattern that is filled in with the frame numbers 0 to 3.
    const Case cases[] = {
        {"tex.dds<mips=2>", TEXTURE_2D, 3, 0},
        {"anim%d.dds<frames=4>", TEXTURE_ANIM, 3, 4},
        {"sky.dds<cube=false, volume=true>", TEXTURE_2D, 4, 0},
    };
    // The shared texture is in the list three times, because it was loaded three times and needs
    // as many releases.
    std::vector<Texture*> held{a, b, c};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Texture* t = rs->LoadTexture(k.name);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->GetKind(), k.kind);
        EXPECT_EQ(t->m_pTexture->GetLevelCount(), k.levels);
        if (k.frames) {
            EXPECT_EQ(static_cast<TextureAnim*>(t)->GetNumFrames(), k.frames);
        }
        held.push_back(t);
    }
    // The name is used as a format string, so %s must be refused: it would read the frame number
    // as a pointer.
    EXPECT_EQ(rs->LoadTexture("anim%s.dds<frames=2>"), nullptr) << "a pattern must hold one integer conversion";

    std::vector<Texture*> once;
    rs->GetTextureList(once, 1, -1);
    // That is tex, sky, the animated texture and its four frames. The water texture has three
    // holders and is left out.
    EXPECT_EQ(once.size(), 7u) << "every texture held once (the four frames included)";
    // The vector still holds seven entries, so this also shows that the call empties it first.
    rs->GetTextureList(once, 0, 100000);
    EXPECT_TRUE(once.empty());

    {
        // While it exists, this capture stands in for the fixture's log, so the list does not mix
        // with the warnings counted there.
        LogCapture list;
        rs->PrintTextureList(&list);
        EXPECT_EQ(list.lines.front(), "Textures list:");
        EXPECT_EQ(list.Count("water.dds : ref(3). size("), 1);
    }

    int v = -1;
    // A different parameter: the full mips setting from SetUp has to stay at 1.
    rs->SetTextureParameter(TEXPARAM_MIP_LEVELS, 5);
    rs->GetTextureParameter(TEXPARAM_FULL_MIPS, &v);
    EXPECT_EQ(v, 1);
    rs->SetTextureParameter(TEXPARAM_FULL_MIPS, 0);
    rs->GetTextureParameter(TEXPARAM_FULL_MIPS, &v);
    EXPECT_EQ(v, 0);
    rs->SetTextureParameter(TEXPARAM_FULL_MIPS, 1);

    // Blanks after the equals sign are skipped. A word that is not known gives 1, like none, and
    // so does a missing equals sign, which is also reported.
    EXPECT_EQ(GetMipsParameter("mips=full"), 0);
    EXPECT_EQ(GetMipsParameter("mips=  none"), 1);
    EXPECT_EQ(GetMipsParameter("mips=x"), 1);
    EXPECT_FALSE(GetBoolParameter("cube=FALSE"));
    EXPECT_FALSE(GetBoolParameter("cube=0"));
    EXPECT_TRUE(GetBoolParameter("cube=yes"));
    EXPECT_EQ(GetMipsParameter("mips"), 1);
    EXPECT_TRUE(log.Saw("GetMipsParameter: Invalid parameter <mips>"));

    for (Texture* t : held)
        t->Release();
    EXPECT_EQ(rs->GetTextureCount(), 0);
}

TEST_F(TextureTest, TextureArraysAndSolidColours)
{
    Write("water.dds", MakeDds(8, 8, 1, 0));
    {
        TextureArray arr;
        EXPECT_TRUE(arr.AddTexture("water.dds"));
        Texture* first = arr.GetTexture(0);
        ASSERT_TRUE(first);
        // The texture's own name is passed back in, so the array must not drop its sole reference
        // before it has compared the names.
        EXPECT_TRUE(arr.SetTexture(0, first->GetName()));
        EXPECT_EQ(arr.GetTexture(0), first) << "the same resolved name keeps the texture";
        // Null empties the slot. The count falls to 0 although the test never released the
        // pointer, so GetTexture hands out no reference of its own.
        EXPECT_TRUE(arr.SetTexture(0, nullptr));
        EXPECT_EQ(rs->GetTextureCount(), 0);
        arr.SetNumTextures(20);
        EXPECT_EQ(arr.GetNumTextures(), 16);
        EXPECT_FALSE(arr.AddTexture("water.dds")) << "nothing past 16 slots";
    }
    expectedAsserts = 2;

    Texture* white = rs->CreateSolidTexture("white", 0xFFFFFFFF, 8);
    ASSERT_TRUE(white);
    // The options are cut from the name, which then finds the existing texture. Its colour stays
    // white, as the pixels below show, although this call asked for 0.
    EXPECT_EQ(rs->CreateSolidTexture("white<bit32=false>", 0, 8), white);
    auto* t2 = static_cast<Texture2D*>(white);
    const uint32_t* pixels = t2->GetPixels();
    ASSERT_TRUE(pixels);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(pixels[i], 0xFFFFFFFFu);
    EXPECT_EQ(rs->CreateSolidTexture("huge", 0, 100000), nullptr);
    // Two releases, because both calls that returned the texture gave a reference.
    white->Release();
    white->Release();
}

// A shader parameter with a constant texture keeps one slot of the constant table: setting it again
// (its effect parsed once more for another variant, level or renderer) loads into that slot.
TEST_F(TextureTest, ConstantTextureParametersKeepOneSlotEach)
{
    Write("a.dds", MakeDds(4, 4, 1, 0));
    Write("b.dds", MakeDds(4, 4, 1, 0));
    // The shift binds tighter than the or: 1 goes into the upper half and the slot's id into the
    // lower.
    constexpr int32_t kMaterialRef = 1 << 16 | Shader::SLOT_MATERIAL;
    struct Set {
        int param;
        int32_t ref; // -1: the constant texture `file`
        const char* file;
    };
    struct Case {
        const char* what;
        std::vector<Set> sets;
        int slots;
        const char* shown[2]; // the file each parameter shows; "": none (index 0), null: its slot reference
    };
    // Slots belong to parameters, not to files: two parameters showing a.dds take two. A file that
    // fails to load still claims a slot, and a later file goes into it. A slot reference in
    // between does not lose the slot either.
    const Case cases[] = {
        {"the same file again", {{0, -1, "a.dds"}, {0, -1, "a.dds"}, {0, -1, "a.dds"}}, 1, {"a.dds", nullptr}},
        {"each parameter again after the other",
         {{0, -1, "a.dds"}, {1, -1, "b.dds"}, {0, -1, "a.dds"}, {1, -1, "b.dds"}},
         2,
         {"a.dds", "b.dds"}},
        {"another file replaces the parameter's own", {{0, -1, "a.dds"}, {1, -1, "a.dds"}, {0, -1, "b.dds"}}, 2,
         {"b.dds", "a.dds"}},
        {"a file that does not load", {{0, -1, "missing.dds"}, {0, -1, "missing.dds"}}, 1, {"", nullptr}},
        {"a file that does not load, then one that does",
         {{0, -1, "missing.dds"}, {0, -1, "missing.dds"}, {0, -1, "b.dds"}},
         1,
         {"b.dds", nullptr}},
        {"a slot reference in between", {{0, -1, "a.dds"}, {0, kMaterialRef, nullptr}, {0, -1, "a.dds"}}, 1,
         {"a.dds", nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shader::Parameters params;
        // Both parameters start as material references, so a case that sets just the first expects
        // the second to be unchanged.
        params.AddTexture("First", 0, kMaterialRef, nullptr);
        params.AddTexture("Second", 0, kMaterialRef, nullptr);
        for (const Set& set : c.sets)
            params.SetTexture(set.param, set.ref, set.file);
        EXPECT_EQ(params.m_ConstTextures.GetNumTextures(), c.slots);
        for (int i = 0; i < 2; ++i) {
            const Shader::TextureParam& t = params.m_Textures[size_t(i)];
            // Null has to be tested first, because the check for an empty name below reads through
            // the pointer.
            if (!c.shown[i]) {
                EXPECT_EQ(t.SlotId, Shader::SLOT_MATERIAL) << i;
                continue;
            }
            EXPECT_EQ(t.SlotId, Shader::SLOT_CONSTANT) << i;
            if (!*c.shown[i]) {
                EXPECT_EQ(t.TextureIndex, 0) << i;
                continue;
            }
            // The server shares textures by name, so this returns the same pointer the table
            // holds. It also adds a reference, which is dropped after the comparison.
            Texture* want = rs->LoadTexture(c.shown[i]);
            ASSERT_TRUE(want);
            EXPECT_EQ(params.m_ConstTextures.GetTexture(t.TextureIndex), want) << i;
            want->Release();
        }
    }
}

// The table's limit holds for parameters that each want a slot of their own, not for the same ones set
// again; slots the server emptied are filled again on the next set.
TEST_F(TextureTest, ConstantTextureLimitAndSlotsEmptiedByTheServer)
{
    Write("a.dds", MakeDds(4, 4, 1, 0));
    Shader::Parameters params;
    // One parameter more than the table has room for. They share a file, yet each wants its own
    // slot.
    constexpr int kParams = Shader::MAX_CONST_TEXTURES + 1;
    for (int i = 0; i < kParams; ++i)
        params.AddTexture(("Const" + std::to_string(i)).c_str(), 0, -1, "a.dds");
    EXPECT_EQ(params.m_ConstTextures.GetNumTextures(), Shader::MAX_CONST_TEXTURES);
    EXPECT_EQ(log.Count("m_ConstTextures.GetNumTextures()<16"), 1);
    EXPECT_EQ(params.m_Textures.back().TextureIndex, 0) << "past the limit: index 0";
    EXPECT_EQ(params.m_Textures[5].TextureIndex, 5);

    // The slots stay in the table without a texture, so the next set must fill them again instead
    // of adding new ones.
    for (int i = 0; i < Shader::MAX_CONST_TEXTURES; ++i)
        params.m_ConstTextures.SetLoadedTexture(i, nullptr); // as the server does before it goes
    // Every parameter that had a slot finds it again at its old index. The last one never got one,
    // so it runs into the limit a second time.
    for (int i = 0; i < kParams; ++i)
        params.SetTexture(i, -1, "a.dds");
    EXPECT_EQ(params.m_ConstTextures.GetNumTextures(), Shader::MAX_CONST_TEXTURES);
    EXPECT_EQ(log.Count("m_ConstTextures.GetNumTextures()<16"), 2) << "only the one past the limit again";
    Texture* a = rs->LoadTexture("a.dds");
    ASSERT_TRUE(a);
    for (int i = 0; i < Shader::MAX_CONST_TEXTURES; ++i) {
        EXPECT_EQ(params.m_Textures[size_t(i)].TextureIndex, i);
        EXPECT_EQ(params.m_ConstTextures.GetTexture(i), a) << i;
    }
    a->Release();
    expectedAsserts = 2;
}

TEST_F(TextureTest, PreviewCentresAndBlendsOverWhite)
{
    Write("wide.dds", MakeDds(256, 64, 1, 0)); // every byte 0x40: alpha 0x40 over grey
    // 256 x 64 fitted into 64 x 64 becomes 64 x 16, which leaves (64 - 16) / 2 = 24 black rows
    // above and below. The image fills rows 24 to 39.
    Texture* t = rs->LoadTexture("wide.dds");
    ASSERT_TRUE(t);
    g_texture_preview_use_alpha.SetBool(true);
    PreviewBitmap* p = t->GetPreview(64);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->m_dwWidth, 64u);
    // Three bytes per pixel, 64 x 3; format 20 is D3DFMT_R8G8B8.
    EXPECT_EQ(p->m_dwPitch, 192u);
    EXPECT_EQ(p->m_dwFormat, 20u);
    EXPECT_EQ(p->m_pBits[23 * 192], 0) << "black rows above";
    const float a = float(0x40) / 255.0f;
    // 0x40 / 255 is about 0.251, so the value is 16 + 191 = 207.
    EXPECT_EQ(p->m_pBits[24 * 192], uint8_t(a * 0x40 + (1 - a) * 255)) << "blended over white";
    EXPECT_EQ(p->m_pBits[40 * 192], 0) << "black rows below";
    g_texture_preview_use_alpha.SetBool(false);
    p = t->GetPreview(128);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->m_dwWidth, 128u) << "rebuilt at the new size";
    // At 128 the image is 128 x 32 and starts at row 48, with a pitch of 384. Without alpha the
    // byte comes through as it is in the file.
    EXPECT_EQ(p->m_pBits[48 * 384], 0x40);
    // The setting is global, so it is switched on again for the tests that follow.
    g_texture_preview_use_alpha.SetBool(true);
    t->Release();
}

TEST_F(TextureTest, ReloadWhenTheFileChanges)
{
    const std::string path = Write("live.dds", MakeDds(8, 8, 1, 0));
    Texture* t = rs->LoadTexture("live.dds");
    ASSERT_TRUE(t);
    IDirect3DBaseTexture9* before = t->m_pTexture;
    rs->ReloadTextures(nullptr);
    EXPECT_EQ(t->m_pTexture, before) << "unchanged time: no reload";
    Write("live.dds", MakeDds(16, 16, 1, 0));
    // Two writes in quick succession could carry the same time, so the time is moved forward for
    // the change to be seen.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    rs->SetTexture(9, t);
    rs->ReloadTextures("game:live.dds");
    EXPECT_TRUE(log.Saw("Reload texture: "));
    EXPECT_EQ(t->m_TextureWidth, 16u);
    EXPECT_EQ(rs->GetCachedTexture(9), nullptr) << "stages above 7 are unbound too";
    // The time changes again, but these six bytes are no image. The old device texture may be
    // given up only after the new one has loaded.
    Write("live.dds", "broken");
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(10));
    IDirect3DBaseTexture9* kept = t->m_pTexture;
    rs->ReloadTextures(nullptr);
    EXPECT_EQ(t->m_pTexture, kept) << "a failed reload keeps the texture";
    EXPECT_TRUE(log.Saw("WARNING: Failed to reload changed texture"));
    t->Release();
}

TEST_F(TextureTest, ThreeDcInPlaceOfBmp)
{
    // The file holds DDS data under a .bmp name, so the format must be taken from the content.
    Write("grass.bmp", MakeDds(8, 8, 1, 0));
    Write("grass.3dc", MakeDds(8, 8, 1, D3DFMT_ATI2));
    // Has no .3dc file beside it, so it is loaded from the .bmp even with the setting on.
    Write("rock.bmp", MakeDds(8, 8, 1, 0));
    r_use3dc.SetBool(true);
    Texture* grass = rs->LoadTexture("grass.bmp");
    Texture* rock = rs->LoadTexture("rock.bmp");
    // Switched off before the assertion, which would leave the test early and the global setting
    // on.
    r_use3dc.SetBool(false);
    ASSERT_TRUE(grass && rock);
    EXPECT_TRUE(grass->m_wFlags & TEXFLAG_FROM_3DC);
    EXPECT_EQ(Level(grass, 0).Format, D3DFMT_ATI2);
    EXPECT_FALSE(rock->m_wFlags & TEXFLAG_FROM_3DC);
    grass->Release();
    rock->Release();
}

TEST_F(TextureTest, CubeAndVolumeTextures)
{
    std::string cube = MakeDds(4, 4, 1, 0);
    Put32(cube, 112, 0x200 | 0xFC00); // cube map with all six faces
    // The faces follow one another. MakeDds wrote the first one, 4 x 4 x 4 = 64 bytes, so five
    // more are added.
    cube.append(5 * 64, char(0x40));
    std::string volume = MakeDds(4, 4, 1, 0);
    Put32(volume, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000 | 0x800000);
    // Two slices deep: the first is the image MakeDds wrote, and the second is appended below.
    Put32(volume, 24, 2);
    Put32(volume, 112, 0x200000);
    volume.append(64, char(0x40));
    Write("sky.dds", cube);
    Write("fog.dds", volume);
    Write("flat.dds", MakeDds(4, 4, 1, 0));
    struct Case {
        const char* name;
        uint32_t kind;
    };
    const Case cases[] = {{"sky.dds<cube=true>", TEXTURE_CUBE}, {"fog.dds<volume=1>", TEXTURE_VOLUME}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture* t = rs->LoadTexture(c.name);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->GetKind(), c.kind);
        EXPECT_EQ(t->m_TextureWidth, 4u);
        EXPECT_GT(t->m_dwByteSize, 0u);
        // The file has not changed since the load; this runs the check for the cube and volume
        // kinds as well.
        t->ReloadIfChanged();
        t->Release();
    }
    // The option asks for a kind the file does not have. The load fails with a warning instead of
    // falling back to a 2D texture, and leaves no entry.
    EXPECT_EQ(rs->LoadTexture("flat.dds<cube=true>"), nullptr);
    EXPECT_TRUE(log.Saw("WARNING: Texture is not cubemap"));
    EXPECT_EQ(rs->LoadTexture("flat.dds<volume=true>"), nullptr);
    EXPECT_TRUE(log.Saw("WARNING: Texture is not volume texture"));
    EXPECT_EQ(rs->GetTextureCount(), 0);
}

TEST_F(TextureTest, LeakedTexturesAreReportedAtDestruction)
{
    Write("leak.dds", MakeDds(8, 8, 1, 0));
    // The returned reference is dropped on purpose, so the texture is still held when the server
    // goes.
    ASSERT_TRUE(rs->LoadTexture("leak.dds"));
    rs->Release();
    // Released here so that the report is in the log before the check; the null keeps TearDown
    // from releasing it again.
    rs = nullptr;
    EXPECT_TRUE(log.Saw("WARNING: Texture leak found "));
}

TEST_F(TextureTest, RenderTargetCreationMatrix)
{
    struct Case {
        const char* name;
        D3DFORMAT colour, depth;
        uint32_t flags;
        bool ok, colourSurface, colourTexture, depthSurface, depthTexture;
    };
    // The sample count sits in the upper 16 bits of the flags, hence 4 << 16. Direct3D 9 textures
    // cannot be multisampled, so that row has a colour surface but no colour texture. DXT1 cannot
    // be rendered to, and its failed creation must leave nothing behind.
    const Case cases[] = {
        {"colour only", D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, true, true, true, false, false},
        {"colour and depth", D3DFMT_A8R8G8B8, D3DFMT_D24X8, 0, true, true, true, true, false},
        {"depth only as texture", D3DFMT_UNKNOWN, D3DFMT_D24X8, RT_DEPTH_TEXTURE, true, false, false, true, true},
        {"multisampled", D3DFMT_A8R8G8B8, D3DFMT_D24X8, RT_MULTISAMPLED | (4u << 16), true, true, false, true, false},
        {"mips", D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, RT_AUTOGEN_MIPS, true, true, true, false, false},
        {"colour not renderable", D3DFMT_DXT1, D3DFMT_UNKNOWN, 0, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* t = new RenderTarget();
        EXPECT_EQ(t->Create(64, 32, c.colour, c.depth, c.flags), c.ok);
        EXPECT_EQ(t->GetRenderSurface() != nullptr, c.colourSurface);
        EXPECT_EQ(t->GetColorTexture().m_pTexture != nullptr, c.colourTexture);
        EXPECT_EQ(t->GetDepthSurface() != nullptr, c.depthSurface);
        EXPECT_EQ(t->GetDepthTexture().m_pTexture != nullptr, c.depthTexture);
        if (c.flags & RT_MULTISAMPLED) {
            EXPECT_EQ(t->GetMultiSampleType(), D3DMULTISAMPLE_4_SAMPLES);
        }
        // A second creation releases the first surfaces and replaces the textures.
        if (c.ok) {
            // Kept for comparing addresses and not read through, since the second creation may
            // have freed it.
            IDirect3DBaseTexture9* before = t->GetColorTexture().m_pTexture;
            EXPECT_TRUE(t->Create(32, 16, c.colour, c.depth, c.flags));
            if (before) {
                EXPECT_NE(t->GetColorTexture().m_pTexture, before);
            }
        }
        t->Release();
    }
    // The number is the value of D3DFMT_DXT1, the characters DXT1 read as one little-endian
    // integer.
    EXPECT_TRUE(log.Saw("WARNING: Failed to initialize render target, colorformat(827611204)"));
}

} // namespace
} // namespace Zint::RenderTest
