// The resource converters: the choice by file name, each byte-swapping converter's output read back
// in the console's order, effect lists with their faults, fonts, and the rewrite of scripts' action
// sections before they are compiled.
#include "GameExport/ResourceConverters.h"

#include "EffectSystem/EffectsManager.h"
#include "EffectSystem/tests/EffectTestFixture.h"
#include "GameExport/ExporterEndian.h"
#include "GameExport/MetaConvert.h"
#include "GameExport/MetaFileExporter.h"
#include "GameExport/tests/ExportTestBytes.h"
#include "Kernel/Script.h"
#include "MeshSystem/ConsoleConvert.h"
#include "MeshSystem/tests/ZmfTestWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace Zint::Test {
namespace {

namespace fs = std::filesystem;

// Builds source files in the PC's byte order, runs the converter that the file name selects and
// examines the ".tmp" file it writes. Numbers are read back with Be32 and Be16, and whole outputs
// are compared with a reference made another way: a reverse conversion, the script's own writer or
// an effect converted alone. Damaged inputs must return false and leave no ".tmp" file. The
// rewrite of action sections is first tested on strings, then as a step of the Lua conversion.
uint32_t Be32(const Bytes& b, size_t at) { return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; }
uint16_t Be16(const Bytes& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
Bytes Be(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Uses the test's folder as the game folder. Put and Get take paths with forward slashes, while
// the converters are mostly given backslashes, as in the game's resource names.
class ConverterTest : public EffectTest {
protected:
    std::string Game() const { return folder.path.string() + "/"; }
    void Put(const std::string& relative, const Bytes& bytes)
    {
        fs::path path = folder.path / relative;
        fs::create_directories(path.parent_path());
        WriteBytes(path.string(), bytes);
    }
    Bytes Get(const std::string& relative) const { return ReadBytes((folder.path / relative).string()); }
    // Converts with the converter the file name chooses.
    bool Convert(const std::string& relative, const char* expectedKind)
    {
        const std::unique_ptr<IConverter> converter = CreateConverterForFile(Game().c_str(), relative.c_str());
        EXPECT_NE(converter, nullptr) << relative;
        // EXPECT does not leave the function, so a missing converter has to return here before it
        // is used.
        if (!converter)
            return false;
        EXPECT_STREQ(converter->GetName(), expectedKind);
        EXPECT_FALSE(converter->IsPlainCopy());
        // The output goes beside the source as the relative name plus ".tmp"; the tests look for
        // it under that name, both to read it and to prove that a refusal left none.
        return converter->Convert(Game().c_str(), relative.c_str(), (relative + ".tmp").c_str());
    }
};

TEST_F(ConverterTest, TheFileNameChoosesTheConverter)
{
    // The pair must exist on disk: ".QWD" gets the MetaConverter because its side file lies beside
    // it, while the side file itself is skipped.
    Put("Levels/Mission.QWD", T("data"));
    Put("Levels/Mission.QWD.meta", T("trace"));
    // The rows cover letter case, both slashes and the limits of the extension: the dot in
    // "Levels.v2\notes" belongs to the folder, and "Crate.zmf.tmp" counts as ".tmp", so a
    // converter's own output is not taken up again.
    const struct {
        const char* path;
        const char* kind;   // null: skipped
        bool plain;
    } cases[] = {
        {"Levels\\Mission.QWD", "MetaConverter", false},
        {"Levels/Mission.QWD", "MetaConverter", false},
        {"levels\\mission.qwd", "MetaConverter", false},
        {"Levels\\Mission.QWD.meta", nullptr, false},
        {"Models\\Crate.ZMF", "ZmfConverter", false},
        {"Models/crate.zmf", "ZmfConverter", false},
        {"Anims\\Walk.Zaf", "ZafConverter", false},
        {"Anims\\Body.skl", "SklConverter", false},
        {"Scripts\\Sounds.zintvs", "ZintvsConverter", false},
        {"UI\\Menu.ZUI", "ZintvsConverter", false},
        {"Effects\\All.efl", "EflConverter", false},
        {"Fonts\\Big.zfn", "ZfnConverter", false},
        {"Textures\\Wall.TGA", "TextureConverter", false},
        {"Textures\\Wall.bmp", "TextureConverter", false},
        {"Textures\\Sky.dds", "TextureConverter", false},
        {"Sounds\\Shot.WAV", "WaveConverter", false},
        {"Sounds\\Music.ogg", "OggConverter", false},
        {"Scripts\\Guard.LUA", "LuaConverter", false},
        {"Shaders\\Water.psh", "TextConverter", true},
        {"Readme.TXT", "TextConverter", true},
        {"Shaders\\Pass.rpass", "TextConverter", true},
        {"Shaders\\x.vsh", "TextConverter", true},
        {"Shaders\\x.sha", "TextConverter", true},
        {"Fonts\\x.zfi", "TextConverter", true},
        {"Sounds\\x.sfx", "TextConverter", true},
        {"Makefile", nullptr, false},
        {"Textures\\Wall.psd", nullptr, false},
        {"Levels.v2\\notes", nullptr, false},
        {"Models\\Crate.zmf.tmp", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::unique_ptr<IConverter> converter = CreateConverterForFile(Game().c_str(), c.path);
        if (!c.kind) {
            EXPECT_EQ(converter, nullptr);
            continue;
        }
        ASSERT_NE(converter, nullptr);
        EXPECT_STREQ(converter->GetName(), c.kind);
        EXPECT_EQ(converter->IsPlainCopy(), c.plain);
    }
}

TEST_F(ConverterTest, ModelSkeletonAndAnimationCopiesReadBackToTheSource)
{
    const struct {
        const char* path;
        const char* kind;
        Bytes source;
        // The conversion that matches the file kind, called with false to go from the console's
        // order back to the source's.
        bool (ZmfEndianConverter::*back)(const std::vector<uint8_t>&, std::vector<uint8_t>&, bool, const char*);
    } cases[] = {
        {"Models\\Cube.zmf", "ZmfConverter", WriteZmf(UnitCubeTopModel()), &ZmfEndianConverter::ConvertModelBytes},
        {"Models\\Arm.skl", "SklConverter", WriteSkeletonFile(ArmSkeleton(), true),
         &ZmfEndianConverter::ConvertSkeletonBytes},
        {"Anims\\Move.zaf", "ZafConverter", WriteAnimationFile({{"APOS", LinearVectorTrack({{0, 1, 2, 3}, {1, 4, 5, 6}})}}),
         &ZmfEndianConverter::ConvertAnimationBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string host = c.path;
        // The converter gets the name with backslashes; the test's own file access uses the same
        // path with forward slashes.
        std::replace(host.begin(), host.end(), '\\', '/');
        Put(host, c.source);
        ASSERT_TRUE(Convert(c.path, c.kind));
        const Bytes console = Get(host + ".tmp");
        ASSERT_EQ(console.size(), c.source.size());
        // The round trip below could also succeed if both directions were wrong in the same way;
        // reading the first id directly pins the order of the output.
        EXPECT_EQ(Be32(console, 0), U32At(c.source, 0)) << "the first id reads in the console's order";
        Bytes back;
        ZmfEndianConverter reader;
        ASSERT_TRUE((reader.*c.back)(console, back, false, c.path));
        EXPECT_EQ(back, c.source);
    }
}

TEST_F(ConverterTest, VScriptDocumentsAreWrittenBigEndian)
{
    Script script;
    script.InitRoot();
    Script* block = script.AddBlock("channel", "music");
    // The four bytes differ, so a value left in the source's order cannot be mistaken for a
    // reversed one.
    block->AddIntKey("volume", 0x01020304);
    block->AddFloatKey("pitch", 1.5f);
    block->AddStringKey("file", "Sounds\\a.ogg");
    const std::string little = script.ToBytes(true);
    Put("Scripts/Sounds.zintvs", Bytes(little.begin(), little.end()));
    ASSERT_TRUE(Convert("Scripts\\Sounds.zintvs", "ZintvsConverter"));
    const Bytes console = Get("Scripts/Sounds.zintvs.tmp");
    EXPECT_EQ(Be32(console, 4), 0x200u) << "the version in the console's order";
    const std::string expected = script.ToBytes(false);
    EXPECT_EQ(console, Bytes(expected.begin(), expected.end()));
    // Looks for 01 02 03 04 directly, so the check of the byte order does not rest on ToBytes
    // alone.
    const Bytes value = Be(0x01020304);
    EXPECT_NE(std::search(console.begin(), console.end(), value.begin(), value.end()), console.end());

    // Four characters and nothing after them: the load fails, and no output may be left.
    Put("Scripts/Broken.zintvs", T("ZTVS"));
    EXPECT_FALSE(Convert("Scripts\\Broken.zintvs", "ZintvsConverter"));
    EXPECT_TRUE(Saw("ERROR: Can't load file Scripts\\Broken.zintvs"));
    EXPECT_FALSE(fs::exists(folder / "Scripts/Broken.zintvs.tmp"));
}

TEST_F(ConverterTest, TracedFilesGoThroughTheirSideFile)
{
    const std::string data = folder / "Mission.QWD";
    {
        MetaFileExporter out;
        ASSERT_TRUE(out.Open(data.c_str(), kExportSideFile));
        out.WriteUInt(0x11223344);
        out.WriteFloat(2.0f);
        // One b per character, so the text passes unchanged while the two numbers before it are
        // reversed.
        out.WriteRaw("abc", 3, "bbb");
        // Closing comes before the conversion, which needs both the data and its side file
        // complete on disk.
        ASSERT_TRUE(out.Close()) << (log.device.lines.empty() ? "" : log.device.lines.back());
    }
    ASSERT_TRUE(Convert("Mission.QWD", "MetaConverter"));
    EXPECT_EQ(Get("Mission.QWD.tmp"), Be(0x11223344) + Be(0x40000000) + T("abc"));
}

// An effect list of the given entries: each a name and an embedded effect file.
Bytes EffectList(const std::vector<std::pair<std::string, Bytes>>& effects, uint32_t secondTag = 0x5A454658)
{
    Bytes body;
    for (size_t i = 0; i < effects.size(); ++i) {
        const auto& [name, file] = effects[i];
        // An entry is the name's length, the name without a terminator and the effect file. Its
        // size field covers these three: for "Fire" that is 4 + 4 + the file's length.
        const Bytes entry = U32(uint32_t(name.size())) + T(name) + file;
        // Index 1 alone takes secondTag, so a list can go wrong after a valid first entry.
        body = body + U32(i == 1 ? secondTag : 0x5A454658) + U32(uint32_t(entry.size())) + entry;
    }
    // The list's size counts the four bytes of the entry count as well as the body, hence the + 4.
    return U32(0x5A454653) + U32(uint32_t(body.size() + 4)) + U32(uint32_t(effects.size())) + body;
}

TEST_F(ConverterTest, EffectListsReplayThroughTheConsoleWriter)
{
    EffectsManager manager;
    const Bytes effect = Zef::Write(Zef::SampleEffect());
    const std::string effectPath = WriteFile("one.zef", effect);
    const std::string bigPath = folder / "one.big";
    {
        // The reference: the same effect converted alone through the big-endian exporter. Inside
        // the list it must appear byte for byte the same, whatever its position.
        ExporterEndian be;
        ASSERT_TRUE(be.Open(bigPath.c_str()));
        ASSERT_TRUE(manager.ConvertEffectFile(effectPath.c_str(), &be));
        ASSERT_TRUE(be.Close());
    }
    const Bytes bigEffect = ReadBytes(bigPath);

    const Bytes list = EffectList({{"Fire", effect}, {"Smoke01", effect}});
    Put("Effects/All.efl", list);
    ASSERT_TRUE(Convert("Effects\\All.efl", "EflConverter"));
    const Bytes console = Get("Effects/All.efl.tmp");
    ASSERT_EQ(console.size(), list.size());
    EXPECT_EQ(Be32(console, 0), 0x5A454653u);
    // Reversing keeps lengths, so the size field must hold the same number as in the source, just
    // in the other order.
    EXPECT_EQ(Be32(console, 4), U32At(list, 4));
    EXPECT_EQ(Be32(console, 8), 2u);
    // Skips the list's tag, size and count. Each entry then has 12 bytes of tag, size and name
    // length: "Fire" starts at 24 and its effect at 28. The second name has seven letters, so a
    // fixed name length would show up.
    size_t at = 12;
    for (const char* name : {"Fire", "Smoke01"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Be32(console, at), 0x5A454658u);
        EXPECT_EQ(Be32(console, at + 8), std::strlen(name));
        EXPECT_EQ(std::string(console.begin() + long(at + 12), console.begin() + long(at + 12 + std::strlen(name))), name);
        at += 12 + std::strlen(name);
        EXPECT_EQ(Bytes(console.begin() + long(at), console.begin() + long(at + bigEffect.size())), bigEffect);
        at += bigEffect.size();
    }

    // Refusals leave no output: a wrong list tag, a wrong second entry, a name of 256 bytes.
    const struct {
        const char* what;
        Bytes file;
        // When null, just the refusal and the missing output are checked.
        const char* message;
    } bad[] = {
        {"list tag", T("ZEFZ") + U32(0) + U32(0), "WARNING: Unknown efl file <Effects\\Bad.efl>.."},
        {"second entry", EffectList({{"Fire", effect}, {"Smoke", effect}}, 0x12345678),
         "WARNING: Invalid effect id <Effects\\Bad.efl>.. "},
        {"long name", EffectList({{std::string(256, 'n'), effect}}), "nameLength<256"},
        {"cut", Bytes(list.begin(), list.begin() + 40), nullptr},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        Put("Effects/Bad.efl", c.file);
        EXPECT_FALSE(Convert("Effects\\Bad.efl", "EflConverter"));
        if (c.message) {
            EXPECT_TRUE(Saw(c.message));
        }
        // For the wrong second entry the fault comes after a valid first one, so output already
        // begun must be gone as well.
        EXPECT_FALSE(fs::exists(folder / "Effects/Bad.efl.tmp"));
    }
}

TEST_F(ConverterTest, FontsHaveEveryNumberReversed)
{
    // Tag, two zero-terminated names, two 32-bit numbers, then 224 glyphs of six 16-bit numbers
    // and four floats, 28 bytes each. The whole font has 6306 bytes.
    Bytes font = T("SFNT") + T("Arial") + Bytes{0} + T("Fonts\\arial.tga") + Bytes{0} + U32(16) + U32(0xA0B0C0D0);
    for (int g = 0; g < 224; ++g) {
        // Low byte g and high byte i give each number a value of its own: glyph 3, number 2 is
        // stored as 03 02 and must come out as 02 03.
        for (int i = 0; i < 6; ++i)
            font = font + Bytes{uint8_t(g), uint8_t(i)};
        // Quarters are exact in a float, so the values can be compared for equality after the
        // conversion.
        for (int i = 0; i < 4; ++i)
            font = font + F32(float(g) + 0.25f * float(i));
    }
    Put("Fonts/Arial.zfn", font);
    ASSERT_TRUE(Convert("Fonts\\Arial.zfn", "ZfnConverter"));
    const Bytes console = Get("Fonts/Arial.zfn.tmp");
    ASSERT_EQ(console.size(), font.size());
    EXPECT_EQ(std::string(console.begin(), console.begin() + 4), "TNFS");
    // The tag takes 4 bytes, "Arial" with its zero 6 and the texture name with its zero 16; the
    // names must be copied unchanged.
    size_t at = 4 + 6 + 16;
    EXPECT_EQ(Bytes(console.begin() + 4, console.begin() + long(at)), Bytes(font.begin() + 4, font.begin() + long(at)));
    EXPECT_EQ(Be32(console, at), 16u);
    EXPECT_EQ(Be32(console, at + 4), 0xA0B0C0D0u);
    at += 8;
    for (int g = 0; g < 224; ++g) {
        for (int i = 0; i < 6; ++i, at += 2)
            ASSERT_EQ(Be16(console, at), uint16_t(i << 8 | g)) << g;
        for (int i = 0; i < 4; ++i, at += 4) {
            const uint32_t bits = Be32(console, at);
            float value;
            std::memcpy(&value, &bits, 4);
            ASSERT_EQ(value, float(g) + 0.25f * float(i)) << g;
        }
    }

    // A font whose tag is already reversed must be refused, or a second run would turn it back.
    // With 8004 bytes it is longer than the valid font, so its length is not the reason.
    Put("Fonts/Big.zfn", T("TNFS") + Bytes(8000, 0));
    EXPECT_FALSE(Convert("Fonts\\Big.zfn", "ZfnConverter"));
    EXPECT_TRUE(Saw("WARNING: File Fonts\\Big.zfn in not little-endian format.."));
    // One byte short, so the fault shows up at the last float, after nearly the whole font has
    // been read.
    Put("Fonts/Cut.zfn", Bytes(font.begin(), font.end() - 1));
    EXPECT_FALSE(Convert("Fonts\\Cut.zfn", "ZfnConverter"));
    EXPECT_FALSE(fs::exists(folder / "Fonts/Cut.zfn.tmp"));
}

TEST(ScriptActionRewrite, SectionLinesBecomeScriptCalls)
{
    // A dotted line becomes ActCommand, where $name turns into tostring(name), #name into the bare
    // name and other words are quoted. Its arguments are padded with '' to three, or to seven once
    // there are more than three; the eighth and ninth are dropped. Named actions such as look_at
    // take $name without tostring, leave a number bare and get no padding. Labels keep their
    // spelling, except that except and finally become upper case.
    const struct {
        const char* line;
        const char* written;
    } cases[] = {
        {".WalkTo 'path1', $speed, #run", "\tself:ActCommand('WalkTo', 'path1', tostring(speed), run);\n"},
        {"wait_for_signal 'go', $t", "\tself:ActWaitForSignal('go', t);\n"},
        {"LOOP:", "\tself:ActLabel('LOOP');\n"},
        {"except:", "\tself:ActLabel('EXCEPT');\n"},
        {"Finally:", "\tself:ActLabel('FINALLY');\n"},
        {".Stop", "\tself:ActCommand('Stop', '', '', '');\n"},
        {".Say a, b, c, d", "\tself:ActCommand('Say', 'a', 'b', 'c', 'd', '', '', '');\n"},
        {".Say 1,2,3,4,5,6,7,8,9", "\tself:ActCommand('Say', '1', '2', '3', '4', '5', '6', '7');\n"},
        {"look_at '$target', '#x', 5", "\tself:ActLookAt(target, 'x', 5);\n"},
        {"{", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string out;
        ASSERT_TRUE(RewriteActionSections(std::string("__AIAS__\n") + c.line + "\n}\nend\n", out));
        // The marker line, accepted in either letter case, turns into ResetActions and the closing
        // brace ends the section without a trace. The "end" after it is copied, and a tab with a
        // line end closes the text.
        EXPECT_EQ(out, std::string("\tself:ResetActions();\n") + c.written + "end\n\t\n");
    }
    std::string out;
    const std::string longArgument(200, 'a');
    ASSERT_TRUE(RewriteActionSections("__aias__\n.Say $" + longArgument + "\r\n}", out));
    // The argument is cut to 119 characters including the $, which leaves 118 letters. The call
    // must still be closed properly after the cut, in a line that ends with \r\n.
    EXPECT_NE(out.find("tostring(" + std::string(118, 'a') + ", "), std::string::npos) << out;
    // Outside sections lines are copied as they are, the last one without its line end too.
    ASSERT_TRUE(RewriteActionSections("function f()\n  return 1 -- 'x'\nend", out));
    EXPECT_EQ(out, "function f()\n  return 1 -- 'x'\nend\t\n");
    // A quote left open makes the rewrite fail instead of producing a broken call.
    EXPECT_FALSE(RewriteActionSections("__aias__\n.Say 'unfinished\n}\n", out));
}

TEST_F(ConverterTest, ScriptsAreRewrittenThenCompiled)
{
    Put("Scripts/Guard.lua", T("Guard = {}\nfunction Guard:Actions()\n__aias__\n{\n.WalkTo 'p1'\nLOOP:\n}\nend\n"));
    ASSERT_TRUE(Convert("Scripts\\Guard.lua", "LuaConverter"));
    const Bytes compiled = Get("Scripts/Guard.lua.tmp");
    ASSERT_GT(compiled.size(), 4u);
    // Precompiled Lua starts with the escape character, so this byte tells compiled output from
    // script text.
    EXPECT_EQ(compiled[0], 0x1B) << "a precompiled chunk";
    // The rewritten text passes through this intermediate file, which must be gone once the script
    // is compiled.
    EXPECT_FALSE(fs::exists(folder / "Scripts/Guard.lua.precomp.temp"));

    // Has no action section and a syntax error, so the refusal comes from compiling, not from the
    // rewrite.
    Put("Scripts/Bad.lua", T("function f(\n"));
    EXPECT_FALSE(Convert("Scripts\\Bad.lua", "LuaConverter"));
    EXPECT_FALSE(fs::exists(folder / "Scripts/Bad.lua.tmp"));
}

} // namespace
} // namespace Zint::Test
