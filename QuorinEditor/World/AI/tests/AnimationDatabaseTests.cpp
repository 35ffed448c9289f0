// The animation usage database: frame records of a set file, split names, the per-level counts file
// (never overwritten when it cannot be read) and the case-blind filter.
#include "World/AI/AIAnchorObject.h"
#include "World/AI/AIKinds.h"
#include "World/AI/AnimationDatabase.h"

#include "World/Objects/TagPoints/tests/PlacedKindFixture.h"

#include "Kernel/FourCC.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace Zint::Test {
namespace {

// Checks how animation set files become frame records and how the usage counts of several levels
// are merged, saved and filtered. AddSet writes a set as script text, parses it and hands it to
// the database, and AddAnchor places anchors whose parameter names an animation. Load brings in
// the counts of the level blocks, and Save writes the block of the World's own mission anew from
// those anchors. Sets are added before anything is looked up, because without a set there is
// nothing an anchor's animation can resolve to.
class AnimationDatabaseTest : public PlacedKindTest {
protected:
    void SetUp() override
    {
        PlacedKindTest::SetUp();
        RegisterAIKinds();
        MakeWorld();
        // The mission name picks the Level block that Save replaces.
        // LevelCountsAreAddedAndReplaced relies on it being Level01 and on Level02 being another
        // level.
        world->SetMissionName("Level01");
    }
    void TearDown() override
    {
        PlacedKindTest::TearDown();
        TagPointObject::UnregisterKind(TAGPOINT_CLASSID_AIANCHOR);
        UnregisterObjectFactory(OBJ_CLASSID_WAYPOINT);
        UnregisterObjectFactory(OBJ_CLASSID_AIAREA);
    }
    // A parsed animation set file with the given animation blocks.
    struct Anim {
        const char* name;
        float start, end, fps;
        // When false, AddSet leaves out the endFrame key altogether, which is a different case
        // from an end frame of 0.
        bool hasEnd = true;
    };
    // The blocks go through ToBytes and ReadBytes so that the database gets a parsed VScript, as
    // it would from a file. A failed ASSERT here returns from AddSet alone, so the calling test
    // runs on without the set.
    static void AddSet(AnimationDatabase& db, const char* setName, std::initializer_list<Anim> anims)
    {
        VScriptSave root;
        root.InitRoot();
        VScriptSave* list = root.AddBlock("animator")->AddBlock("animations");
        for (const Anim& a : anims) {
            VScriptSave* b = list->AddBlock("animation", a.name);
            b->AddKey("startFrame")->AddFloat(a.start);
            if (a.hasEnd)
                b->AddKey("endFrame")->AddFloat(a.end);
            b->AddKey("fps")->AddFloat(a.fps);
        }
        const std::string bytes = root.ToBytes();
        VScript parsed;
        ASSERT_TRUE(parsed.ReadBytes(bytes.data(), bytes.size(), "set"));
        // The parsed script is a local and dies on return, so the database has to copy what it
        // needs during this call.
        db.AddSet(setName, 1, &parsed);
    }
    // The animation text sits in a parameter declaration of type T_ANIMATION. Attach takes over
    // the anchor, and the returned pointer is just for reading or changing it.
    AIAnchorObject* AddAnchor(const char* animation)
    {
        auto a = std::make_unique<AIAnchorObject>();
        a->SetAction(MakeFourCC("CAIS"));
        ITemplateManager::Declaration d;
        d.Decl = ITemplateManager::T_ANIMATION;
        d.name.Assign("Animation Name");
        d.text = animation;
        a->GetParams().m_Params.push_back(d);
        return Attach(std::move(a));
    }
    // Binary mode keeps line ends as they are, so the result can be compared byte for byte. A file
    // that can't be opened gives an empty string.
    static std::string FileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(AnimationDatabaseTest, FrameRecordsOfASetFile)
{
    AnimationDatabase db(Path("db.zintvs"));
    // Bad has an fps of 0 and NoEnd has no end frame, so both are skipped and two of the four
    // records remain.
    AddSet(db, "hero.zintvs", {{"Walk", 0, 30, 30}, {"Bad", 0, 30, 0}, {"NoEnd", 0, 0, 30, false}, {"Run", 10, 20, 10}});
    AnimationSetRecord* set = db.FindTemplate("hero.zintvs");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->animations.size(), 2u);
    const AnimationRecord& walk = set->animations.at("Walk");
    // Walk runs from 0 to 30 at 30 fps, so it lasts (30 - 0) / 30 = 1 second. The first frame is 1
    // although the file says 0, while the loop fields keep the 0.
    EXPECT_EQ(walk.firstFrame, 1);
    EXPECT_EQ(walk.duration, 1.0f);
    EXPECT_EQ(walk.loopFirstFrame, 0);
    EXPECT_EQ(walk.lastFrame, 30);
    EXPECT_EQ(walk.loopStart, 0);
    EXPECT_EQ(walk.loopEnd, 30);
    EXPECT_EQ(walk.order, 0);
    EXPECT_EQ(set->animations.at("Run").order, 1);   // the skipped ones do not count
    // The lookup drops the part after the colon, so this finds the record of Run.
    EXPECT_NE(db.FindAnimation("Run:fast", "hero.zintvs"), nullptr);
}

// Spaces around the colon are dropped but those inside a part stay, as in "b c". Without a colon,
// or with nothing after it, the right part is empty.
TEST_F(AnimationDatabaseTest, SplitNames)
{
    const struct {
        const char* text;
        const char* left;
        const char* right;
    } cases[] = {{"Walk : fast", "Walk", "fast"}, {"Walk", "Walk", ""}, {"Walk:", "Walk", ""}, {"a:  b c", "a", "b c"}};
    for (const auto& c : cases) {
        const auto [left, right] = SplitAnimationName(c.text);
        EXPECT_EQ(left, c.left) << c.text;
        EXPECT_EQ(right, c.right) << c.text;
    }
}

TEST_F(AnimationDatabaseTest, LevelCountsAreAddedAndReplaced)
{
    const std::string path = Path("db.zintvs");
    {
        VScriptSave root;
        root.InitRoot();
        for (auto [level, number] : {std::pair{"Level01", 2}, std::pair{"Level02", 3}})
            root.AddBlock("Level", level)->AddBlock("Template", "hero.zintvs")->AddBlock("Animation", "Walk")
                ->AddKey("Number")->AddInt(number);
        ASSERT_TRUE(root.Save(path.c_str()));
    }
    AnimationDatabase db(path);
    // The set comes before Load so that Walk already has a record when the counts arrive.
    AddSet(db, "hero.zintvs", {{"Walk", 0, 30, 30}, {"Run", 0, 10, 30}});
    ASSERT_TRUE(db.Load(path.c_str()));
    // The two levels add up to 2 + 3 = 5, and the record stands one above that sum.
    EXPECT_EQ(db.FindTemplate("hero.zintvs")->animations.at("Walk").Number, 6);

    // Without actors the anchors use the first set.
    AddAnchor("Run : fast");
    AddAnchor("Run");
    AddAnchor("");   // an empty name gives no usage
    AnimationUsage usage;
    // Anchors come back in the order they were added, so index 0 is "Run : fast" and index 2 the
    // one with the empty name. The usage text is the part after the colon.
    ASSERT_TRUE(db.GetAnchorUsage(GetWorldAnchors(*world)[0], usage));
    EXPECT_EQ(usage.text, "fast");
    EXPECT_FALSE(db.GetAnchorUsage(GetWorldAnchors(*world)[2], usage));

    // Save counts Level01 afresh from the anchors. "Run : fast" and "Run" both count for Run,
    // which gives 2, and the old Walk entry goes because no anchor uses it. Level02 is carried
    // over from the file.
    ASSERT_TRUE(db.Save(path.c_str()));
    VScript saved;
    ASSERT_TRUE(saved.Load(path.c_str()));
    const VScriptBlock* mine = saved.GetBlockWithId("Level", "Level01");
    ASSERT_NE(mine, nullptr);
    const VScriptBlock* templ = mine->GetBlockWithId("Template", "hero.zintvs");
    ASSERT_NE(templ, nullptr);
    EXPECT_EQ(templ->GetBlockWithId("Animation", "Walk"), nullptr);
    int number = 0;
    ASSERT_TRUE(templ->GetBlockWithId("Animation", "Run")->ReadInt("Number", number));
    EXPECT_EQ(number, 2);
    EXPECT_NE(saved.GetBlockWithId("Level", "Level02"), nullptr);
}

TEST_F(AnimationDatabaseTest, UnreadableFileIsNotOverwritten)
{
    const std::string path = Path("db.zintvs");
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // Load opens the file.
    std::ofstream(path, std::ios::binary) << "not a script file";
    AnimationDatabase db(path);
    EXPECT_FALSE(db.Load(path.c_str()));
    EXPECT_FALSE(db.Save(path.c_str()));
    EXPECT_TRUE(log.Saw("Warning! Can't save animation database"));
    EXPECT_EQ(FileBytes(path), "not a script file");

    // A missing file is created.
    const std::string fresh = Path("fresh.zintvs");
    // The same database saves here after its failed Load, so the refusal above belongs to the
    // unreadable target file and not to the database as a whole.
    EXPECT_TRUE(db.Save(fresh.c_str()));
    VScript saved;
    EXPECT_TRUE(saved.Load(fresh.c_str()));
    std::string set, left, right;
    EXPECT_FALSE(db.ResolveAnchorAnimation("Walk", set, left, right));   // no actors, no sets
}

TEST_F(AnimationDatabaseTest, CaseBlindFilterAndSorting)
{
    AnimationDatabase db(Path("db.zintvs"));
    AddSet(db, "hero.zintvs", {{"fastrun", 0, 10, 30}, {"run_fast", 0, 10, 30}, {"Run", 0, 10, 30}});
    // The raised count puts run_fast first under sort mode 0, though it was added second.
    db.FindTemplate("hero.zintvs")->animations.at("run_fast").Number = 5;
    std::vector<std::pair<std::string, AnimationRecord>> out;
    // The pattern ignores case and is searched for anywhere in the name, so "^run" leaves out
    // fastrun while "RUN" below finds it. Each call replaces the contents of out, or the second
    // one would leave 2 + 3 = 5 entries.
    ASSERT_TRUE(db.FilterAnimations(out, "hero.zintvs", 2, "^run"));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].first, "Run");
    EXPECT_EQ(out[1].first, "run_fast");
    ASSERT_TRUE(db.FilterAnimations(out, "hero.zintvs", 0, "RUN"));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].first, "run_fast");
    // A null pattern filters nothing out. fastrun is first both by name and in the order of the
    // set.
    ASSERT_TRUE(db.FilterAnimations(out, "hero.zintvs", 1, nullptr));
    EXPECT_EQ(out[0].first, "fastrun");
    // The open bracket makes the pattern invalid. The call fails with a warning and leaves the
    // three earlier results in out.
    EXPECT_FALSE(db.FilterAnimations(out, "hero.zintvs", 0, "(run"));
    EXPECT_TRUE(log.Saw("WARNING: Bad regex <(run>"));
    EXPECT_EQ(out.size(), 3u);
}

} // namespace
} // namespace Zint::Test
