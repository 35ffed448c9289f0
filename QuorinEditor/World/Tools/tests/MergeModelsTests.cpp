// Merging model materials on temporary folders: copies, side files, padding by version, extra skins,
// failing files and the count of real merges.
#include "World/Tools/MergeModels.h"

#include "Kernel/ConCommand.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptFormat.h"
#include "Kernel/VScriptSave.h"
#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace Zint::Test {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteFile(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}
// Appends the four bytes in the machine's own order, which is also how GetU32 reads them back.
void PutU32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
// Copies the bytes because the offset need not be aligned; the caller must make sure that at + 4
// lies within the buffer.
uint32_t GetU32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A "skin" block per entry, each with that many "Material" blocks named by the tag.
void AddSkins(VScriptSave& root, std::initializer_list<int> materials, const char* tag)
{
    for (int count : materials) {
        VScriptSave* skin = root.AddBlock("skin");
        for (int m = 0; m < count; ++m)
            skin->AddBlock("Material")->AddKey("Name")->AddString(tag);
    }
}

// A model file of the version with the skins as its embedded script (padded as the version wants).
std::string ModelFile(uint32_t version, std::initializer_list<int> skins, const char* tag = "exported")
{
    VScriptSave script;
    script.InitRoot();
    AddSkins(script, skins, tag);
    std::string out = "ZMF1";
    // The size of the model data that follows: the version and one more 32-bit value, at offsets 8
    // and 12. The script's magic then lands at 16 and its size at 20.
    PutU32(out, 8);
    PutU32(out, version);
    PutU32(out, 0xABCDEF01u);
    PutU32(out, vscript::kMagic);
    // Holds the place of the script size, which is filled in at the end once the length is known.
    PutU32(out, 0);
    const size_t from = out.size();
    if (version > 202) {
        // Pads so that the script starts on a multiple of 4 after the pad count itself. Here 24
        // bytes are written, 24 + 4 = 28 is already aligned and the pad is 0; at 26 bytes it would
        // be 2.
        const uint32_t pad = uint32_t(-int64_t(out.size() + 4)) & 3u;
        PutU32(out, pad);
        out.append(pad, '\0');
    }
    // ToBytes starts with the magic, which is already written above, so its first four bytes are
    // dropped. ReadEmbedded puts them back before parsing.
    out += script.ToBytes().substr(4);
    const uint32_t size = uint32_t(out.size() - from);
    // The size covers everything after its own field, so for versions above 202 the pad count and
    // the padding are included.
    std::memcpy(out.data() + from - 4, &size, 4);
    return out;
}

// The ASSERT returns from this helper only: a failed save marks the test as failed, but the
// calling test runs on.
void SaveSide(const fs::path& p, std::initializer_list<int> skins)
{
    VScriptSave side;
    side.InitRoot();
    AddSkins(side, skins, "tuned");
    ASSERT_TRUE(side.Save(p.string().c_str()));
}

// The embedded script of a merged file, read back.
struct Embedded {
    uint32_t padding = 0;
    VScript script;
};
// Returns false when the layout is broken, so that a test can tell a badly written file from wrong
// skins. The version comes from the caller, not from the file, and decides whether a pad count is
// expected.
bool ReadEmbedded(const fs::path& p, uint32_t version, Embedded& out)
{
    const std::vector<uint8_t> b = ReadFile(p);
    if (b.size() < 24 || std::memcmp(b.data(), "ZMF1", 4) != 0)
        return false;
    // Skips the tag, the size field and the model data: with 8 bytes of data the script header is
    // at 16.
    size_t pos = 8 + GetU32(b, 4);
    // The stored size must reach exactly to the end of the file, so leftover bytes of a longer
    // earlier script would fail here.
    if (GetU32(b, pos) != vscript::kMagic || GetU32(b, pos + 4) != b.size() - pos - 8)
        return false;
    pos += 8;
    if (version > 202) {
        out.padding = GetU32(b, pos);
        // Steps over the pad count and the padding; the script has to start on a multiple of 4, as
        // in ModelFile.
        pos += 4 + out.padding;
        if (pos % 4 != 0)
            return false;
    }
    // The file keeps the magic ahead of the size and padding, while ReadBytes wants it directly
    // before the script, so the image is put together again.
    std::string image(reinterpret_cast<const char*>(&vscript::kMagic), 4);
    image.append(reinterpret_cast<const char*>(b.data() + pos), b.size() - pos);
    return out.script.ReadBytes(image.data(), image.size(), "merged");
}

// Counts only the blocks directly under the root; each comparison adds 0 or 1.
int Skins(const VScriptBlock& root)
{
    int n = 0;
    for (int i = 0; i < root.GetNumBlocks(); ++i)
        n += std::string(root.GetBlockAt(i)->GetName()) == "skin";
    return n;
}
// The name tells where a skin came from: "tuned" for the side file, "exported" for the model.
// Empty when the skin has no material.
std::string FirstMaterialName(const VScriptBlock& skin)
{
    const VScriptBlock* material = skin.GetBlock("Material");
    return material ? material->GetString("Name") : "";
}

class MergeModelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the folder name, so tests running side by side with the same
        // seed do not share files.
        root = fs::temp_directory_path() / ("zint_merge_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted earlier run may have left, which would otherwise be merged or
        // counted.
        fs::remove_all(root);
        fs::create_directories(root / "src");
        fs::create_directories(root / "dst");
    }
    void TearDown() override { fs::remove_all(root); }
    // Runs the command on a whole console line, command name included. The device keeps its lines
    // between calls, so a test that runs twice clears them first.
    std::vector<std::string> Run(const std::string& line)
    {
        ParseArgs args;
        args.Parse(line.c_str());
        Cmd_MergeModels(args, &console.device, 0);
        return console.device.lines;
    }
    // Ends in a slash because the expected messages append the file name directly.
    std::string Src() const { return (root / "src").string() + "/"; }
    std::string Dst() const { return (root / "dst").string() + "/"; }

    fs::path root;
    ScopedCollect console;
};

TEST_F(MergeModelsTest, ArgumentsAndAnEmptyFolder)
{
    EXPECT_EQ(Run("MergeModels only"), std::vector<std::string>{
                                           "Not enough params specified.. MergeModels <source dir> <dest dir>"});
    console.device.lines.clear();
    // The quoted empty string still counts as a second parameter, so this gets past the count
    // check and is refused for its content.
    EXPECT_EQ(Run("MergeModels \"" + Src() + "\" \"\""),
              std::vector<std::string>{"Invalid destination directory name.."});
    console.device.lines.clear();
    EXPECT_EQ(Run("MergeModels " + Src() + " " + Dst()),
              (std::vector<std::string>{"Merging models:", "0 models successfully merged.."}));
}

TEST_F(MergeModelsTest, CopiesEveryModelAndMergesThoseWithSideFiles)
{
    WriteFile(root / "src" / "old.zmf", ModelFile(202, {2}));
    WriteFile(root / "src" / "new.zmf", ModelFile(300, {1, 1, 1}));
    WriteFile(root / "src" / "plain.zmf", ModelFile(300, {1}));
    WriteFile(root / "src" / "count.zmf", ModelFile(300, {3}));
    WriteFile(root / "src" / "bad.zmf", "ZMF1\xff\xff\xff\x7f");   // data size past the end
    WriteFile(root / "src" / "notes.txt", "x");
    // A folder named like a model must not add to the number of merged models.
    fs::create_directories(root / "src" / "dir.zmf");
    // Side files lie in the destination folder and are named after the whole model file name plus
    // ".skins".
    SaveSide(root / "dst" / "old.zmf.skins", {2});
    SaveSide(root / "dst" / "new.zmf.skins", {1});        // fewer skins: the model's extra ones stay
    SaveSide(root / "dst" / "count.zmf.skins", {2});      // another material count: refused
    SaveSide(root / "dst" / "bad.zmf.skins", {1});
    // Old content at the destination shows that the copy overwrites it.
    WriteFile(root / "dst" / "plain.zmf", "stale");

    const std::vector<std::string> lines = Run("MergeModels \"" + Src() + "\" " + Dst());
    auto saw = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
    EXPECT_EQ(lines.front(), "Merging models:");
    // Only old.zmf and new.zmf count: plain.zmf is just copied, and count.zmf and bad.zmf fail to
    // merge.
    EXPECT_EQ(lines.back(), "2 models successfully merged..");
    EXPECT_TRUE(saw("Merged materials for <" + Dst() + "old.zmf>.."));
    EXPECT_TRUE(saw("WARNING: Number of skins is different.. Copy skins from source model..<" + Dst() + "new.zmf>.."));
    EXPECT_TRUE(saw("WARNING: Invalid materials count in source zmf <" + Dst() + "count.zmf>.."));
    EXPECT_TRUE(saw("WARNING: Failed to merge materials for <" + Dst() + "bad.zmf>.."));
    EXPECT_TRUE(saw("Copy model file <" + Dst() + "plain.zmf>.."));
    EXPECT_FALSE(fs::exists(root / "dst" / "notes.txt"));

    Embedded old;
    ASSERT_TRUE(ReadEmbedded(root / "dst" / "old.zmf", 202, old));
    EXPECT_EQ(Skins(old.script), 1);
    EXPECT_EQ(FirstMaterialName(*old.script.GetBlock("skin")), "tuned");
    Embedded merged;
    ASSERT_TRUE(ReadEmbedded(root / "dst" / "new.zmf", 300, merged));
    // One skin from the side file and the model's last two make 3, so block 0 is tuned and block 2
    // still exported.
    EXPECT_EQ(Skins(merged.script), 3);
    EXPECT_EQ(FirstMaterialName(*merged.script.GetBlockAt(0)), "tuned");
    EXPECT_EQ(FirstMaterialName(*merged.script.GetBlockAt(2)), "exported");
    // The model data is copied unchanged.
    const std::vector<uint8_t> bytes = ReadFile(root / "dst" / "new.zmf");
    EXPECT_EQ(GetU32(bytes, 8), 300u);
    EXPECT_EQ(GetU32(bytes, 12), 0xABCDEF01u);
    // Failed merges keep the copied file; a file without a side file is a plain copy.
    EXPECT_EQ(ReadFile(root / "dst" / "count.zmf"), ReadFile(root / "src" / "count.zmf"));
    EXPECT_EQ(ReadFile(root / "dst" / "plain.zmf"), ReadFile(root / "src" / "plain.zmf"));
}

TEST_F(MergeModelsTest, SideFileWithMoreSkinsIsWrittenAsItIs)
{
    const fs::path model = root / "dst" / "m.zmf";
    // 203 is the lowest version with a pad count, just past the limit of 202.
    WriteFile(model, ModelFile(203, {1}));
    VScriptSave side;
    side.InitRoot();
    AddSkins(side, {1, 1}, "tuned");
    VScript loaded;
    const std::string image = side.ToBytes();
    ASSERT_TRUE(loaded.ReadBytes(image.data(), image.size(), "side"));
    // Called directly, without the command's copy step, so the file is rewritten in place.
    ASSERT_TRUE(MergeModelMaterials(model.string().c_str(), loaded));
    Embedded merged;
    ASSERT_TRUE(ReadEmbedded(model, 203, merged));
    EXPECT_EQ(Skins(merged.script), 2);

    // Not a model file: refused and left alone.
    const fs::path other = root / "dst" / "x.zmf";
    // Eight bytes whose tag differs only in its last character; the size check below shows that
    // nothing was written.
    WriteFile(other, "ZMF2....");
    EXPECT_FALSE(MergeModelMaterials(other.string().c_str(), loaded));
    EXPECT_TRUE(console.Saw("WARNING: Not a ZMF file <" + other.string() + ">"));
    EXPECT_EQ(ReadFile(other).size(), 8u);
}

} // namespace
} // namespace Zint::Test
