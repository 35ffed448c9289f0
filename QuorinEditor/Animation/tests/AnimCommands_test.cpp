/*
 * Runs the OptimizeAnim and RemoveAnim console commands on a temporary folder of small skeletons
 * and checks the files they write, then calls ReadAnimationRange and RemoveKeysInRanges directly.
 * Every bone starts with the same six position and six rotation keys, so the expected times and
 * removal counts can be worked out by hand. The fixture makes the sources through Skeleton::Read
 * and Skeleton::Save, a test sends a line through ExecuteCommand, and the results are loaded back
 * from the output folder. Messages arrive in two places: usage errors in `m_device`, warnings and
 * counts in a ScopedCollect set up before the command runs.
 */
#include "Animation/AnimCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Animation/Skeleton.h"
#include "Arkive/Arkive.h"
#include "Kernel/ConCommand.h"
#include "Kernel/PathAlias.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"
#include "Kernel/tests/ReportRecorder.h"

using namespace Zint;
namespace fs = std::filesystem;

namespace {

// The keys are ten frames apart, so a range of 0 to 10 takes two keys from a curve and 50 to 50
// takes one.
const std::vector<float> kTimes = {0, 10, 20, 30, 40, 50};

// A "SKEL" payload of bones (name, parent) with position and rotation keys at kTimes.
std::vector<uint8_t> Payload(const std::vector<std::pair<const char*, int>>& bones)
{
    // Follows the order Skeleton::Read expects, without the id and size that precede it in a file.
    // A bone takes 256 bytes plus its name and terminator, so 261 for "root".
    std::vector<uint8_t> p;
    auto put = [&p](const void* v, size_t n) { p.insert(p.end(), (const uint8_t*)v, (const uint8_t*)v + n); };
    const uint32_t count = uint32_t(bones.size());
    const uint8_t hier = 1;
    put(&count, 4);
    put(&hier, 1);
    for (const auto& [name, parent] : bones) {
        const float pos[3] = {1, 2, 3}, rot[4] = {0, 0, 0, 1};
        put(name, std::strlen(name) + 1);
        put(pos, 12);
        put(rot, 16);
        put(&parent, 4);
        const uint32_t n = uint32_t(kTimes.size());
        put(&n, 4);
        for (float t : kTimes) {
            const float key[4] = {t, t, 0, 0};
            put(key, 16);
        }
        put(&n, 4);
        for (float t : kTimes) {
            const float key[5] = {t, 0, 0, 0, 1};
            put(key, 20);
        }
    }
    return p;
}

std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A null curve gives an empty list, the same as a curve without keys; where the difference
// matters, compare the pointer with nullptr.
std::vector<float> Times(const AnimCurve* curve)
{
    std::vector<float> t;
    for (int k = 0; curve && k < curve->GetNumKeys(); ++k)
        t.push_back(curve->GetKey(k).time);
    return t;
}

// One animation of the list: `frames` holds its frame keys, and `uses` tells for a skeleton file
// whether it needs the animation. A file that is not named loses nothing: pilot.skl is missing
// under "run" and keeps frames 20 and 30.
struct Block {
    const char* id;
    std::vector<std::pair<const char*, float>> frames;
    std::vector<std::pair<const char*, bool>> uses;
};

// Returns void because ASSERT_TRUE needs that. A failure leaves only this helper, and the calling
// test goes on.
void SaveAnimList(const fs::path& path, const std::vector<Block>& blocks)
{
    VScriptSave doc;
    doc.InitRoot();
    for (const Block& b : blocks) {
        VScriptSave* block = doc.AddBlock("animation", b.id);
        for (const auto& [key, value] : b.frames)
            block->AddKey(key)->AddFloat(value);
        for (const auto& [file, used] : b.uses)
            block->AddKey(file)->AddBool(used);
    }
    ASSERT_TRUE(doc.Save(path.string().c_str()));
}

void SaveRemoveList(const fs::path& path, const std::vector<const char*>& names)
{
    VScriptSave doc;
    doc.InitRoot();
    for (const char* n : names)
        doc.AddKey("remove")->AddString(n);
    ASSERT_TRUE(doc.Save(path.string().c_str()));
}

// A source folder of three skeletons saved by Skeleton::Save and one broken file, and an output folder.
class AnimCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VFS_Init();
        // The process id keeps runs side by side apart, and `m_src` and `m_out` are built from the
        // same name. Leftovers of an earlier process with that id are removed first.
        m_root = fs::temp_directory_path() / ("animcmd_" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_src);
        Save("base.skl", {{"root", -1}, {"spine", 0}, {"head", 1}});
        Save("soldier.skl", {{"root", -1}, {"Spine", 0}, {"gun", 1}});
        Save("pilot.skl", {{"root", -1}, {"helmet", 0}});
        std::vector<uint8_t> broken;
        // An empty skeleton is 13 bytes, 8 of them header. With the last byte gone the header
        // still states 5 while 4 are left, so Load refuses it.
        Skeleton().Write(broken);
        broken.resize(broken.size() - 1);   // the chunk says more than there is
        std::ofstream(m_src / "broken.skl", std::ios::binary).write((const char*)broken.data(), std::streamsize(broken.size()));
        fs::create_directories(m_src / "folder.skl");
        // "run" begins at 20 and not 22, since the earlier loop start counts; "jump" has no end
        // frame and cannot be used; "idle" is a single frame.
        SaveAnimList(m_src / "anims_info.zintvs",
                     {{"walk", {{"StartFrame", 0}, {"EndFrame", 10}}, {{"pilot.skl", false}, {"soldier.skl", true}}},
                      {"run", {{"StartFrame", 22}, {"LoopStart", 20}, {"LoopEnd", 30}}, {{"soldier.skl", false}}},
                      {"jump", {{"StartFrame", 40}}, {{"pilot.skl", false}}},
                      {"idle", {{"StartFrame", 50}, {"EndFrame", 50}}, {}}});
        SaveRemoveList(m_src / "remove.zintvs", {"idle", "ghost"});
        // The order matters: ExpectSourcesUntouched walks the same names by index, and one test
        // takes pilot.skl as entry 2.
        for (const char* f : {"base.skl", "soldier.skl", "pilot.skl", "broken.skl"})
            m_before.push_back(ReadBytes(m_src / f));
    }
    void TearDown() override { fs::remove_all(m_root); }

    void Save(const char* file, const std::vector<std::pair<const char*, int>>& bones)
    {
        const std::vector<uint8_t> p = Payload(bones);
        Skeleton s;
        ASSERT_TRUE(s.Read(p.data(), uint32_t(p.size())));
        ASSERT_TRUE(s.Save((m_src / file).string().c_str()));
    }
    // Load goes past the shared list, so the file on disk is what gets read. A failed load still
    // returns an object, but one without bones, so check the bone count before using GetBone.
    std::unique_ptr<Skeleton> Out(const char* file)
    {
        auto s = std::make_unique<Skeleton>();
        EXPECT_TRUE(s->Load((m_out / file).string().c_str())) << file;
        return s;
    }
    // Runs a console line with the folders quoted and given the Windows way.
    void Run(const std::string& command, const std::string& rest)
    {
        const std::string line = command + " \"" + Win(m_src) + "\" " + Win(m_out) + " " + rest;
        ExecuteCommand(line.c_str(), &m_device);
    }
    static std::string Win(const fs::path& p)
    {
        std::string s = p.string();
        std::replace(s.begin(), s.end(), '/', '\\');
        return s;
    }
    void ExpectSourcesUntouched()
    {
        int i = 0;
        for (const char* f : {"base.skl", "soldier.skl", "pilot.skl", "broken.skl"})
            EXPECT_EQ(ReadBytes(m_src / f), m_before[size_t(i++)]) << f;
    }

    fs::path m_root;
    fs::path m_src = fs::temp_directory_path() / ("animcmd_" + std::to_string(::getpid())) / "src dir";
    fs::path m_out = fs::temp_directory_path() / ("animcmd_" + std::to_string(::getpid())) / "out";
    std::vector<std::vector<uint8_t>> m_before;
    Zint::Test::CollectDevice m_device;
};

const std::vector<float> kAllButIdle = {0, 10, 20, 30, 40};

} // namespace

TEST_F(AnimCommandsTest, OptimizeAnimStripsSharedBonesUnusedAndListedAnimations)
{
    ASSERT_NE(ConCommand::Find("OptimizeAnim"), nullptr);
    EXPECT_STREQ(ConCommand::Find("OptimizeAnim")->GetHelp(), "Optimize animation in skl files..");
    Zint::Test::ScopedCollect log;
    // The base is given in another case than its file has; it must still be found, and written as
    // base.skl.
    Run("OptimizeAnim", "BASE.skl remove.zintvs");
    EXPECT_TRUE(m_device.lines.empty());

    // The base keeps every bone's animation but the listed one (frame 50).
    auto base = Out("base.skl");
    ASSERT_EQ(base->GetNumBones(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Times(base->GetBone(i).position), kAllButIdle);
        EXPECT_EQ(Times(base->GetBone(i).rotation), kAllButIdle);
    }
    // Bones the base has lose their animation; "run" (frames 20 to 30) is not used by the soldier.
    auto soldier = Out("soldier.skl");
    ASSERT_EQ(soldier->GetNumBones(), 3);
    // The soldier's "Spine" counts as the base's "spine", as case is ignored. The pointers are
    // null because a curve saved without keys is not made again on loading.
    EXPECT_EQ(soldier->GetBone(0).position, nullptr);
    EXPECT_EQ(soldier->GetBone(1).rotation, nullptr);
    EXPECT_EQ(Times(soldier->GetBone(2).position), (std::vector<float>{0, 10, 40}));
    EXPECT_EQ(Times(soldier->GetBone(2).rotation), (std::vector<float>{0, 10, 40}));
    EXPECT_EQ(soldier->FindBone("gun"), 2);
    // "walk" (0 to 10, both ends included) is not used by the pilot; "jump" has no end and is skipped.
    auto pilot = Out("pilot.skl");
    EXPECT_EQ(pilot->GetBone(0).position, nullptr);
    EXPECT_EQ(Times(pilot->GetBone(1).position), (std::vector<float>{20, 30, 40}));
    EXPECT_EQ(Times(pilot->GetBone(1).rotation), (std::vector<float>{20, 30, 40}));

    // The plain counts come from the remove list and cover all bones: "idle" takes one key from
    // each of the soldier's six curves and the pilot's four. The unique counts cover bones the
    // base lacks: two keys in each of two curves, from "run" for the gun and "walk" for the
    // helmet.
    for (const char* line : {"Removed keys for <base.skl> = 6", "Removed keys for <soldier.skl> = 6",
                             "Removed keys for <pilot.skl> = 4", "Removed unique keys for <soldier.skl> = 4",
                             "Removed unique keys for <pilot.skl> = 4", "WARNING: Animation <ghost> not found for removing..",
                             "WARNING: Bad animation <jump>, end frame not found..", "Failed to load skeleton <"})
        EXPECT_TRUE(log.Saw(line)) << line;
    EXPECT_FALSE(log.Saw("unique keys for <base.skl>"));
    EXPECT_FALSE(fs::exists(m_out / "broken.skl"));
    EXPECT_FALSE(fs::exists(m_out / "folder.skl"));
    ExpectSourcesUntouched();
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(m_out))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"base.skl", "pilot.skl", "soldier.skl"}));   // no temporary files
}

TEST_F(AnimCommandsTest, OptimizeAnimWithoutListsStillStripsSharedBones)
{
    fs::remove(m_src / "anims_info.zintvs");
    Zint::Test::ScopedCollect log;
    Run("OptimizeAnim", "base.skl missing.zintvs");
    EXPECT_TRUE(log.Saw("WARNING: Base anims_info.zintvs not defined.."));
    auto soldier = Out("soldier.skl");
    EXPECT_EQ(soldier->GetBone(1).position, nullptr);
    EXPECT_EQ(Times(soldier->GetBone(2).position), kTimes);
    EXPECT_EQ(Times(Out("base.skl")->GetBone(1).position), kTimes);
}

TEST_F(AnimCommandsTest, RemoveAnimRemovesListedKeysFromEveryBone)
{
    // The remove list given by an alias; every bone keeps its curves, without the listed frames.
    SetPathID("animtest", (Win(m_src) + "\\").c_str());
    // "walk" takes frames 0 and 10 and "idle" takes 50: three keys in each of the soldier's six
    // curves, 18 in all.
    SaveRemoveList(m_src / "more.zintvs", {"walk", "idle"});
    Zint::Test::ScopedCollect log;
    Run("RemoveAnim", "animtest:more.zintvs");
    // TearDown removes only the folder, so the alias has to be cleared here.
    SetPathID("animtest", nullptr);
    EXPECT_TRUE(log.Saw("Removed keys for <soldier.skl> = 18"));
    for (const char* f : {"base.skl", "soldier.skl", "pilot.skl"}) {
        auto s = Out(f);
        for (int i = 0; i < s->GetNumBones(); ++i) {
            EXPECT_EQ(Times(s->GetBone(i).position), (std::vector<float>{20, 30, 40})) << f;
            EXPECT_EQ(Times(s->GetBone(i).rotation), (std::vector<float>{20, 30, 40})) << f;
        }
    }
    ExpectSourcesUntouched();

    // A remove list that does not load: the skeletons are saved as they were.
    fs::remove_all(m_out);
    Run("RemoveAnim", "nothing.zintvs");
    EXPECT_TRUE(log.Saw("WARNING: Failed to load information about remove animations <"));
    // The output folder was emptied above, so these bytes come from the second run. Being equal to
    // the source, they also show that loading and writing give a file back exactly.
    EXPECT_EQ(ReadBytes(m_out / "pilot.skl"), m_before[2]);
}

TEST_F(AnimCommandsTest, UsageAndArgumentErrorsGoToTheCommandsDevice)
{
    // Arguments that are missing, empty or too long are told to the device, while a missing base
    // or a source folder without skeletons is only logged. The names of 600 and 300 characters are
    // the ones that are too long.
    struct Case {
        std::string line;
        const char* said;   // to the device; null: only the log
        const char* logged;
    } cases[] = {
        {"OptimizeAnim a b", "Not enough params, use: OptimizeAnim <source folder> <output folder> <base skl file> "
                             "[remove animation zintvs]", nullptr},
        {"RemoveAnim a b", "Not enough params, use: RemoveAnim <source folder> <output folder> <remove animation zintvs>",
         nullptr},
        {"OptimizeAnim " + std::string(600, 'x') + " b c", "Can't get source folder..", nullptr},
        {"RemoveAnim a \"\" c", "Can't get output folder..", nullptr},
        {"OptimizeAnim a b " + std::string(300, 'x'), "Can't get base skl..", nullptr},
        {"OptimizeAnim \"" + Win(m_src) + "\" " + Win(m_out) + " nobody.skl", nullptr,
         "WARNING: Base skeleton <nobody.skl> not found.."},
        {"OptimizeAnim " + Win(m_out) + " " + Win(m_out) + " base.skl", nullptr,
         "WARNING: No skeletons found for optimization.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The device is shared by all the cases, so the lines of the one before are dropped first.
        m_device.lines.clear();
        Zint::Test::ScopedCollect log;
        ExecuteCommand(c.line.c_str(), &m_device);
        if (c.said) {
            ASSERT_EQ(m_device.lines.size(), 1u);
            EXPECT_EQ(m_device.lines[0], std::string(c.said) + "\n");
        } else {
            EXPECT_TRUE(m_device.lines.empty());
            EXPECT_TRUE(log.Saw(c.logged));
        }
        EXPECT_FALSE(fs::exists(m_out / "base.skl"));   // nothing written
    }
}

TEST(AnimationRange, FrameRangeOfAnAnimationBlock)
{
    // The start is the earlier of StartFrame and LoopStart and the end the later of EndFrame and
    // LoopEnd. A reversed pair is swapped: start 5 with loop end 3 gives 3 to 5. A block with no
    // start at all, or no end, is refused.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, float>> frames;
        bool ok;
        float start, end;
    } cases[] = {
        {"start and end", {{"StartFrame", 5}, {"EndFrame", 9}}, true, 5, 9},
        {"loop inside a longer range", {{"LoopStart", 10}, {"LoopEnd", 40}, {"StartFrame", 12}, {"EndFrame", 45}}, true, 10, 45},
        {"loop end only, before the start", {{"StartFrame", 5}, {"LoopEnd", 3}}, true, 3, 5},
        {"no start", {{"EndFrame", 9}}, false, 0, 0},
        {"no end", {{"StartFrame", 5}, {"LoopStart", 3}}, false, 0, 0},
    };
    VScriptSave doc;
    doc.InitRoot();
    for (const Case& c : cases) {
        VScriptSave* b = doc.AddBlock("animation", c.what);
        for (const auto& [key, value] : c.frames)
            b->AddKey(key)->AddFloat(value);
    }
    doc.AddBlock("animation", "int frames")->AddKey("StartFrame")->AddInt(2);
    doc.GetBlockAt(doc.GetNumBlocks() - 1)->AddKey("EndFrame")->AddInt(7);
    // The blocks are written out and parsed again because ReadAnimationRange is given blocks of a
    // VScript, not of a VScriptSave.
    const std::string bytes = doc.ToBytes();
    VScript script;
    ASSERT_TRUE(script.ReadBytes(bytes.data(), bytes.size(), "ranges"));
    Zint::Test::ScopedCollect log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRange r;
        ASSERT_EQ(ReadAnimationRange(*script.GetBlockWithId("animation", c.what), r), c.ok);
        if (c.ok) {
            EXPECT_EQ(r.start, c.start);
            EXPECT_EQ(r.end, c.end);
        }
    }
    FrameRange r;
    ASSERT_TRUE(ReadAnimationRange(*script.GetBlockWithId("animation", "int frames"), r));
    EXPECT_EQ(r.end, 7.0f);
    EXPECT_TRUE(log.Saw("WARNING: Bad animation <no start>, start frame not found.."));
    EXPECT_TRUE(log.Saw("WARNING: Bad animation <no end>, end frame not found.."));
    EXPECT_EQ(log.Errors(), 0);
}

TEST(AnimationRange, KeysInRangesLeaveEmptyCurvesThatEvaluateToNothing)
{
    const std::vector<uint8_t> p = Payload({{"a", -1}, {"b", 0}});
    Skeleton s;
    ASSERT_TRUE(s.Read(p.data(), uint32_t(p.size())));
    // The mask has one entry per key, six of position and six of rotation.
    for (int i = 0; i < 2; ++i)
        s.GetBone(i).keyMask.assign(12, 1);
    s.GetBone(1).unique = 1;
    // Frames 0, 10 and 50 fall in the ranges, in two curves of the one unique bone, which makes 6
    // keys. The last argument limits the work to unique bones, so bone 0 is passed over.
    EXPECT_EQ(RemoveKeysInRanges(s, {{-1, 15}, {45, 60}}, true), 6);
    EXPECT_EQ(Times(s.GetBone(0).position), kTimes);   // not unique
    EXPECT_EQ(Times(s.GetBone(1).position), (std::vector<float>{20, 30, 40}));
    EXPECT_EQ(s.GetBone(1).keyMask.size(), 6u);   // renewed for the keys left
    // Without that limit bone 0 loses its twelve keys and bone 1 the six it has left.
    EXPECT_EQ(RemoveKeysInRanges(s, {{0, 100}}, false), 18);
    Vector3 v{7, 7, 7};
    // The emptied curve is still attached to the bone, so Evaluate has to cope with no keys: it
    // returns 0 and leaves `v` alone.
    EXPECT_EQ(s.GetBone(1).position->Evaluate(25, v, -1), 0);
    EXPECT_EQ(v.x, 7.0f);   // nothing written
}
