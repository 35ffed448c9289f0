// Shader keys, kinds, profiles and macro tables; the cache file format, its names and its writes.
#include "Kernel/PathAlias.h"
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "Platform/d3d9/toolchain/ShaderToolchain.h"
#include "RenderSystem/Shaders/ShaderCache.h"
#include "RenderSystem/Shaders/ShaderKeys.h"
#include "Arkive/Arkive.h"
#include "RenderSystem/tests/RenderTestFixture.h"
#include "RenderSystem/Shaders/tests/ShaderCompileFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

using namespace Zint;

// Every path is classified twice, as a pixel and as a vertex source. The assembly and binary
// extensions count only for their own stage, so Water.psa is plain Hlsl when asked about as a
// vertex shader. Only what follows the last dot of the file name matters, in any case; dots in
// folders must not be taken for an extension.
TEST(ShaderKeys, KindByExtensionOfTheFileName)
{
    struct Row {
        const char* path;
        ShaderSourceKind pixel, vertex;
    } rows[] = {
        {"game/Shaders/Water.psa", ShaderSourceKind::Assembly, ShaderSourceKind::Hlsl},
        {"game/Game.v2/Shaders/Water.PSO", ShaderSourceKind::Binary, ShaderSourceKind::Hlsl}, // dot in a folder
        {"C:\\Game.v2\\water.v2.vsa", ShaderSourceKind::Hlsl, ShaderSourceKind::Assembly},    // dot in the name
        {"shaders/Model.vso", ShaderSourceKind::Hlsl, ShaderSourceKind::Binary},
        {"shaders.psa/Model", ShaderSourceKind::Hlsl, ShaderSourceKind::Hlsl},
        {"Model.psh", ShaderSourceKind::Hlsl, ShaderSourceKind::Hlsl},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(GetPixelShaderKind(r.path), r.pixel) << r.path;
        EXPECT_EQ(GetVertexShaderKind(r.path), r.vertex) << r.path;
    }
}

TEST(ShaderKeys, TextsHashAndKeywords)
{
    EXPECT_EQ(MakePixelShaderKeyText(258), "#258");
    EXPECT_EQ(MakePixelShaderKeyText(258 | 0x1000), "#258"); // the listing bit shares the name
    // The number is printed as a signed int, so the top bit turns into a minus sign in the file
    // name.
    EXPECT_EQ(MakePixelShaderKeyText(0x80000000u), "#-2147483648");
    EXPECT_EQ(MakeVertexShaderKeyText({3, 2, 0, 0x101}), "#3#2#0#257");
    // Sum of upper-cased characters times their 1-based position, modulo 16.
    EXPECT_EQ(HashShaderPath("ab"), (uint32_t('A') * 1 + uint32_t('B') * 2) % 16);
    // Upper-casing makes both spellings hash alike. For "ab" above the sum is 65 + 2 * 66 = 197,
    // which is 5 modulo 16.
    EXPECT_EQ(HashShaderPath("Water.psh"), HashShaderPath("WATER.PSH"));

    char out[32];
    struct Row {
        const char* text;
        const char* want; // null: absent
    } rows[] = {
        {"// <version: ps_2_0>\n", "ps_2_0"},
        {"// <author: me> <version:   vs_3_2> ", "vs_3_2"},
        {"// <Version: ps_2_0>", nullptr}, // the name is exact case
        {"// <version:   >", nullptr},
        {"// <version ps_2_0>", nullptr},
        {"// <version: ps_2_0", "ps_2_0"}, // up to the end of the text
    };
    // The buffer is compared only after a hit, because it still holds the text of an earlier row
    // when nothing was found.
    for (const Row& r : rows) {
        bool found = FindKeyword(r.text, std::strlen(r.text), "version", out, sizeof out);
        EXPECT_EQ(found, r.want != nullptr) << r.text;
        if (found && r.want) {
            EXPECT_STREQ(out, r.want);
        }
    }
    RenderTest::LogCapture log;
    // The first tag is longer than the 256 character limit. It has to be logged and passed over,
    // and the search has to go on to the valid tag behind it.
    std::string longer = "<" + std::string(300, 'x') + "> <version: ps_3_0>";
    EXPECT_TRUE(FindKeyword(longer.c_str(), longer.size(), "version", out, sizeof out));
    EXPECT_STREQ(out, "ps_3_0");
    EXPECT_TRUE(log.Saw("FindKeyword() -> Keyword broken or too long (>256)"));
    std::string wide = "<version: " + std::string(40, 'p') + ">";
    EXPECT_TRUE(FindKeyword(wide.c_str(), wide.size(), "version", out, sizeof out));
    // The value has 40 characters and the buffer 32, which leaves 31 and the terminator; a cut
    // value still counts as found.
    EXPECT_EQ(std::strlen(out), 31u); // cut to the buffer
}

TEST(ShaderKeys, ProfilesAndMacroTables)
{
    // The default device info stands for shader model 3 here. The other two are lowered to 2.0 and
    // differ from each other only in ps20Caps, which is what separates ps_2_a from ps_2_0 below.
    ShaderDeviceInfo sm3, sm2a, sm2;
    sm2a.pixelShaderVersion = sm2.pixelShaderVersion = 0xFFFF0200;
    sm2a.vertexShaderVersion = sm2.vertexShaderVersion = 0xFFFE0200;
    sm2a.ps20Caps = 1 | 4;
    sm2.ps20Caps = 1;
    // The requested profile is not taken literally: ps_1_4 is raised to ps_2_0, and ps_3_2
    // resolves to the best the device offers.
    EXPECT_EQ(ChoosePixelProfile("ps_1_4", sm3), "ps_2_0");
    EXPECT_EQ(ChoosePixelProfile("ps_3_2", sm3), "ps_3_0");
    EXPECT_EQ(ChoosePixelProfile("ps_3_2", sm2a), "ps_2_a");
    EXPECT_EQ(ChoosePixelProfile("ps_3_2", sm2), "ps_2_0");
    EXPECT_EQ(ChoosePixelProfile("PS_3_2", sm3), "PS_3_2"); // exact case
    // Unlike the upper-case pixel name, which comes back unchanged, this upper-case vertex name
    // still ends as vs_2_0 on the older device.
    EXPECT_EQ(ChooseVertexProfile("VS_3_2", sm2), "vs_2_0");
    EXPECT_EQ(ChooseVertexProfile("vs_3_2", sm3), "vs_3_0");

    ShaderMacroList m;
    sm3.hardwareShadowMap = true;
    // The top byte carries a count, not flags: 2u << 24 comes out as NUM_POINTLIGHTS=2. The whole
    // list is compared, so the order of the macros is fixed as well.
    ASSERT_TRUE(BuildPixelShaderMacros(0x2000 | 0x1 | 0x800 | (2u << 24), "ps_3_0", sm3, m));
    std::vector<std::string> names;
    for (auto& [n, v] : m)
        names.push_back(v.empty() ? n : n + "=" + v);
    EXPECT_EQ(names, (std::vector<std::string>{"DEV_VERSION", "HARDWARE_SHADOWMAP", "SHADER_MODEL=3",
                                               "SPECULARMASK_ENABLED", "PARALLAX_ENABLED", "FOG_ENABLED",
                                               "NUM_POINTLIGHTS=2"}));
    // The list still holds the seven macros of the previous build; a size of 2 shows that each
    // build starts afresh.
    ASSERT_TRUE(BuildPixelShaderMacros(0, "ps_2_a", sm2a, m));
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1].second, "2");

    sm3.bonesPaletteSize = 50;
    // The palette size is taken from the device info, not from the key: the 50 set above reappears
    // in the last macro.
    ASSERT_TRUE(BuildVertexShaderMacros({0x1 | 0x40 | 0x20 | 0x400, 2, 0, 0x203}, sm3, m));
    names.clear();
    for (auto& [n, v] : m)
        names.push_back(v.empty() ? n : n + "=" + v);
    EXPECT_EQ(names, (std::vector<std::string>{"NUM_POINTLIGHTS=2", "NUM_PROJECTORS=2", "NUM_TEXCOORDS=3",
                                               "FOG_ENABLED", "SKIN_BONES=2", "BONES_PALETTE_SIZE=50"}));
}

// Pins the file layout: a 16-byte header, the code, then a table of 16-bit registers, 26 for
// vertex and 10 for pixel shaders. Here that makes 16 + 8 + 52 = 76 bytes.
TEST(ShaderCacheFormat, RoundTripAndRejections)
{
    std::vector<uint8_t> code = {1, 2, 3, 4, 5, 6, 7, 8};
    uint16_t regs[26];
    // All slots differ, so a shifted or swapped table would show. Slot 3 takes 0xFFFF, the value
    // that also appears when no table is given.
    for (int i = 0; i < 26; ++i)
        regs[i] = uint16_t(i == 3 ? 0xFFFF : i * 4);
    std::vector<uint8_t> file = EncodeShaderCache(true, code.data(), code.size(), regs);
    ASSERT_EQ(file.size(), 16 + code.size() + 52);
    EXPECT_EQ(std::memcmp(file.data(), "HSVS", 4), 0);
    ShaderCacheData d;
    ASSERT_TRUE(DecodeShaderCache(true, file.data(), file.size(), d));
    EXPECT_EQ(d.code, code);
    EXPECT_EQ(std::vector<uint16_t>(d.registers.begin(), d.registers.end()), std::vector<uint16_t>(regs, regs + 26));
    EXPECT_EQ(EncodeShaderCache(true, code.data(), code.size(), regs), file); // byte-exact

    EXPECT_FALSE(DecodeShaderCache(false, file.data(), file.size(), d)); // wrong kind
    // Each patch overwrites four header bytes: the tag at 0, the version at 4, the register count
    // at 8 and the code size at 12. A size of 9 is one more than the code present. 0xFFFFFFF0 is
    // the wrapping case: adding the 16 header bytes in 32 bits gives 0, so a length check must not
    // be done that way.
    struct Patch {
        size_t at;
        uint32_t value;
    } patches[] = {{4, 255}, {8, 9}, {12, 0}, {12, 9}, {12, 0xFFFFFFF0u}, {0, 0x53505348}};
    for (const Patch& p : patches) {
        std::vector<uint8_t> bad = file;
        std::memcpy(bad.data() + p.at, &p.value, 4);
        EXPECT_FALSE(DecodeShaderCache(true, bad.data(), bad.size(), d)) << p.at << " " << p.value;
    }
    // An empty file, one a byte short of the header, and one that lacks only its last byte.
    for (size_t cut : {size_t(0), size_t(15), file.size() - 1})
        EXPECT_FALSE(DecodeShaderCache(true, file.data(), cut, d)) << cut;
    // A null register table is allowed: ten entries are still written, and the first reads back as
    // 0xFFFF.
    std::vector<uint8_t> pixel = EncodeShaderCache(false, code.data(), code.size(), nullptr);
    ASSERT_TRUE(DecodeShaderCache(false, pixel.data(), pixel.size(), d));
    EXPECT_EQ(d.registers.size(), 10u);
    EXPECT_EQ(d.registers[0], 0xFFFF);
}

TEST(ShaderCacheFiles, NamesFolderChainAndSourceDigest)
{
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("zint-shadercache-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // Leftovers of an earlier run with the same seed would hide a failure to create the folders.
    fs::remove_all(root);
    // Neither the root nor "deep" exists at this point, so the write below has to make three
    // levels, including "Cache".
    SetPathID("shadercache", (root.string() + "/deep/").c_str());
    // Files of one name in different folders share a cache file; the key text ends the name.
    std::string a = ShaderCachePath("game/Shaders/Water.psh", MakePixelShaderKeyText(258));
    EXPECT_EQ(a, root.string() + "/deep/Cache/Water.psh.#258");
    EXPECT_EQ(ShaderCachePath("C:\\Other\\Water.psh", "#258"), a);

    std::vector<uint8_t> bytes = EncodeShaderCache(false, "abcd", 4, nullptr);
    auto cwd = fs::current_path();
    ASSERT_TRUE(WriteShaderCacheFile(a, bytes)); // makes the folder chain
    // Creating the folders must not move the process's working directory, since relative paths
    // elsewhere depend on it.
    EXPECT_EQ(fs::current_path(), cwd);
    std::ifstream in(a, std::ios::binary);
    std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, bytes);
    // No temporary file may stay beside the finished one.
    EXPECT_FALSE(fs::exists(a + ".tmp"));

    // Without the alias there is no place for the cache: the path is empty, and writing to an
    // empty path reports failure instead of creating something in the working directory.
    SetPathID("shadercache", nullptr);
    EXPECT_EQ(ShaderCachePath("Water.psh", "#1"), "");
    EXPECT_FALSE(WriteShaderCacheFile(ShaderCachePath("Water.psh", "#1"), bytes));
    fs::remove_all(root);

    // Our compiled code carries the digest of its preprocessed source.
    const std::string src = "float4 Tint; float4 PS() : COLOR { return Tint; }";
    ID3DXBuffer* code = nullptr;
    ASSERT_EQ(D3DXCompileShader(src.data(), UINT(src.size()), nullptr, nullptr, "PS", "ps_2_0", 0, &code, nullptr, nullptr),
              D3D_OK);
    std::string text;
    D3D9::ShaderDiagnostics diag;
    // The digest covers the preprocessed text, not the raw source, so the source is preprocessed
    // here with no macros and no includes, just as it was compiled.
    ASSERT_TRUE(D3D9::PreprocessShader(src, "memory", nullptr, nullptr, text, diag));
    EXPECT_TRUE(ShaderCodeMatchesSource(code->GetBufferPointer(), code->GetBufferSize(), D3D9::ShaderDigest(text)));
    // A single added space is enough to count as another source.
    EXPECT_FALSE(ShaderCodeMatchesSource(code->GetBufferPointer(), code->GetBufferSize(), D3D9::ShaderDigest(text + " ")));
    code->Release();
    // Just a version token and an end token, with no room for a digest; such code is accepted
    // whatever digest is asked for.
    const DWORD foreign[] = {0xFFFF0200, 0x0000FFFF};
    EXPECT_TRUE(ShaderCodeMatchesSource(foreign, sizeof foreign, 1)); // no digest: nothing to compare
}

namespace Zint::RenderTest {
namespace {

// The declaration order matters: Color0 lands in register 0 and FogColor in register 1, and the
// tests below check these numbers.
const char* const kWaterSource = "// <version: ps_2_0>\nfloat4 Color0; float4 FogColor;\n"
                                 "float4 PS() : COLOR { return Color0 + FogColor; }\n";
constexpr int kColor0 = 0, kFogColor = 5; // in the pixel register table

// Cache files in a folder of their own; the render server writes and reads them by the switches.
class ShaderCacheServerTest : public ShaderFileFixture {
protected:
    std::string CacheFile(const char* source, const std::string& keyText) const
    {
        // The full source path is passed, but only its file name reaches the cache name.
        return ShaderCachePath((Dir() + source).c_str(), keyText);
    }
    std::vector<uint8_t> Bytes(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Put(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before the server opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Destroyed after TearDown, and its destructor clears the alias, so a test may point the alias
    // elsewhere without affecting later ones.
    ShaderFolder m_cacheFolder{"shadercache"};
};

// Follows one shader through the cache: compiled and written, loaded directly through the cache
// functions, then created by the server from a memory file. Writing and reading are switched on
// separately, so each half is seen on its own.
TEST_F(ShaderCacheServerTest, WrittenByteExactThenReadThroughTheFileSystem)
{
    Write("Water.psh", kWaterSource);
    SetPathID("shadercache", (m_cacheFolder.Dir() + "not/yet/").c_str()); // the chain is made on the first write
    r_shadercache.SetBool(true);
    const PixelShaderKey key = 258;
    PixelShader* p = rs->CreatePixelShader("sh:Water.psh", &key);
    ASSERT_TRUE(p) << Joined();
    const std::string file = CacheFile("Water.psh", "#258");
    EXPECT_EQ(file, m_cacheFolder.Dir() + "not/yet/Cache/Water.psh.#258");
    const std::vector<DWORD> code = Code(*p);
    std::vector<uint8_t> bytes = Bytes(file);
    // The expected file is encoded from the live object's own code and registers, so both parts
    // are compared at once.
    EXPECT_EQ(bytes, EncodeShaderCache(false, code.data(), code.size() * 4, p->GetRegisters()));
    // The listing bit is not part of the name, so this key opens the file written for the plain
    // one.
    IFileStream* stream = OpenCachedPixelShader((Dir() + "Water.psh").c_str(), key | PSKEY_WRITE_LISTING);
    ASSERT_TRUE(stream);
    PixelShader* loaded = LoadCachedPixelShader(stream, *rs);
    VFS_CloseFile(stream);
    ASSERT_TRUE(loaded);
    // Compared after the stream was closed: the loaded object must not depend on it.
    EXPECT_EQ(Code(*loaded), code);
    EXPECT_EQ(std::vector<uint16_t>(loaded->GetRegisters(), loaded->GetRegisters() + kPixelShaderRegisters),
              std::vector<uint16_t>(p->GetRegisters(), p->GetRegisters() + kPixelShaderRegisters));
    EXPECT_EQ(loaded->Release(), -1) << "unlinked: deleted directly";
    EXPECT_EQ(p->Release(), -1);

    // Read back from a memory file of that name: only the file system can hand it out. A register
    // changed in the file shows that the object came from the cache.
    r_shadercache.SetBool(false);
    r_shaderusecache.SetBool(true);
    // With the disk file gone and writing switched off, the memory file is the only copy left.
    std::filesystem::remove(file);
    // Skips the header and the code, then two bytes per register. This is the low byte of Color0's
    // entry, which turns from 0 into 7 as the high byte is already 0.
    bytes[16 + code.size() * 4 + 2 * kColor0] = 7;
    ASSERT_TRUE(VFS_AddMemoryFile(file.c_str(), bytes.data(), int(bytes.size())));
    const PixelShaderKey listing = key | PSKEY_WRITE_LISTING; // shares the file
    for (const PixelShaderKey* k : {&key, &listing}) {
        PixelShader* cached = rs->CreatePixelShader("sh:Water.psh", k);
        ASSERT_TRUE(cached) << Joined();
        EXPECT_EQ(cached->GetRegister(kColor0), 7);
        // The untouched entry keeps its compiled value, so only the patched byte differs.
        EXPECT_EQ(cached->GetRegister(kFogColor), 1);
        EXPECT_EQ(Code(*cached), code);
        EXPECT_EQ(cached->Release(), -1);
    }
    VFS_RemoveMemoryFile(file.c_str(), 0);
    EXPECT_EQ(rs->GetRefCount(), 0);
}

// Spoils a good cache file in one way per row. Each time the server has to fall back to compiling,
// return a usable shader and put the correct file back, so one damaged file never costs more than
// one compile.
TEST_F(ShaderCacheServerTest, RejectedFilesAreCompiledAndRewritten)
{
    Write("Water.psh", kWaterSource);
    r_shadercache.SetBool(true);
    PixelShader* first = rs->CreatePixelShader("sh:Water.psh");
    ASSERT_TRUE(first) << Joined();
    EXPECT_EQ(first->Release(), -1);
    // A shader created without a key is filed under key 0.
    const std::string file = CacheFile("Water.psh", "#0");
    const std::vector<uint8_t> good = Bytes(file);
    // The rows index into the header and the code behind it, so a missing or tiny file has to stop
    // the test here.
    ASSERT_GT(good.size(), 16u);
    // Writing stays on as well: reading offers the spoilt file, and writing replaces it.
    r_shaderusecache.SetBool(true);

    struct Row {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        const char* logged; // or null
    } rows[] = {
        {"version 255", [](std::vector<uint8_t>& b) { b[4] = 255; b[5] = 0; }, nullptr},
        {"register count 9", [](std::vector<uint8_t>& b) { b[8] = 9; }, nullptr},
        {"code size 0", [](std::vector<uint8_t>& b) { b[12] = b[13] = b[14] = b[15] = 0; }, nullptr},
        {"code size past the file", [](std::vector<uint8_t>& b) { b[14] = 0x7F; }, nullptr},
        {"ends early", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }, nullptr},
        {"code without its end token",
         [](std::vector<uint8_t>& b) {
             // Two bytes of the size are enough, as this small shader's code stays far below 65536
             // bytes.
             const uint32_t n = uint32_t(b[12] | b[13] << 8);
             b[16 + n - 4] = 0; // the end token 0x0000FFFF becomes 0x0000FF00
         },
         "WARNING: Failed to create pixel cached shader <"},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> bad = good;
        // The pixel register table takes 10 * 2 = 20 bytes, so the bracket is the code size and
        // the index is Color0's entry. If the spoilt file were used after all, the register would
        // read 7 instead of the compiled 0.
        bad[16 + (good.size() - 16 - 20) + 2 * kColor0] = 7; // a register only the cache knows
        r.spoil(bad);
        Put(file, bad);
        // Cleared per row, so that a message from an earlier row cannot satisfy this one.
        log.Clear();
        PixelShader* p = rs->CreatePixelShader("sh:Water.psh");
        ASSERT_TRUE(p) << r.what << Joined();
        EXPECT_EQ(p->GetRegister(kColor0), 0) << r.what << ": compiled";
        // Only the last row has a well-formed header and length. It passes the decoder and fails
        // when the device is given the code, which is why it alone expects a warning.
        if (r.logged) {
            EXPECT_TRUE(log.Saw(r.logged)) << r.what << Joined();
        }
        // Equality with the first file also shows that compiling the same source again gives the
        // same bytes.
        EXPECT_EQ(Bytes(file), good) << r.what << ": rewritten";
        EXPECT_EQ(p->Release(), -1);
    }

    // A file that cannot be written costs a warning; the shader is used.
    SetPathID("shadercache", nullptr);
    log.Clear();
    // With the alias cleared there is no cache path, so nothing can be read and the write after
    // compiling fails.
    PixelShader* p = rs->CreatePixelShader("sh:Water.psh");
    ASSERT_TRUE(p);
    EXPECT_TRUE(log.Saw("WARNING: Failed to cache pixel shader " + Dir() + "Water.psh")) << Joined();
    EXPECT_EQ(p->Release(), -1);
}

// The file name holds only the source's name and key, so an edited source finds the old cache
// file. The digest inside the code has to reveal the mismatch.
TEST_F(ShaderCacheServerTest, CodeOfAnotherSourceIsRecompiled)
{
    Write("Model.vsh", "// <version: vs_2_0>\nfloat4 TDiffuseColor; float4 TAmbientColor;\n"
                       "float4 VS() : POSITION { return TDiffuseColor; }\n");
    r_shadercache.SetBool(true);
    r_shaderusecache.SetBool(true);
    const VertexShaderKey key{0x2, 1, 0, 1};
    VertexShader* v = rs->CreateVertexShader("sh:Model.vsh", &key);
    ASSERT_TRUE(v) << Joined();
    EXPECT_EQ(v->GetRegister(18), 0); // "TDiffuseColor"
    EXPECT_EQ(v->Release(), -1);
    // The four key members appear in the name in their order, in decimal.
    const std::string file = CacheFile("Model.vsh", "#2#1#0#1");
    EXPECT_EQ(std::memcmp(Bytes(file).data(), "HSVS", 4), 0);

    // The second creation must accept the file just written; the missing message is the evidence.
    log.Clear();
    v = rs->CreateVertexShader("sh:Model.vsh", &key);
    ASSERT_TRUE(v);
    EXPECT_FALSE(log.Saw("another source")) << "the same source uses its cache file";
    EXPECT_EQ(v->Release(), -1);

    // The source changes under the cache file: its digest no longer matches.
    Write("Model.vsh", "// <version: vs_2_0>\nfloat4 TAmbientColor; float4 TDiffuseColor;\n"
                       "float4 VS() : POSITION { return TAmbientColor + TDiffuseColor; }\n");
    log.Clear();
    // The key and file name are the same as before; only the source text differs.
    v = rs->CreateVertexShader("sh:Model.vsh", &key);
    ASSERT_TRUE(v);
    EXPECT_TRUE(log.Saw("Shader cache <" + file + "> was made from another source, compiling")) << Joined();
    EXPECT_EQ(v->GetRegister(19), 0); // "TAmbientColor" is now declared first
    // The swapped declarations swap the registers. The old cache file would still give 0 for
    // TDiffuseColor, so 1 proves that the new source was compiled.
    EXPECT_EQ(v->GetRegister(18), 1);
    EXPECT_EQ(v->Release(), -1);
}

} // namespace
} // namespace Zint::RenderTest
