// The animation utility over the sample game's actor templates in a game folder of the test's own:
// the template and animation lists of the guard's state machine, filtered and sorted, the fields of
// a chosen animation, the job builders on the selected guard, and the selection kinds.
#include "Dialogs/AIJobs/AIJobTemplates.h"
#include "Dialogs/AnimationUtilDialog.h"

#include "SampleGame.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/VScript.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/testing/UiTest.h"
#include "World/AI/AIAnchorObject.h"
#include "World/AI/AIJobManager.h"
#include "World/Objects/ActorObject.h"
#include "World/Objects/EntityTemplateLibrary.h"
#include "World/Objects/TagPoints/TagPointObject.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace Zint {
namespace {

namespace fs = std::filesystem;
using Dlg = AnimationUtilDialog;

// The tests run the animation utility dialog against a small world and check what it lists and
// what it writes to the selected actors. The fixture builds a game folder, loads templates and
// jobs from it, and selects one guard, so the dialog opens with something to work on. A test
// queues an answer first and then runs the dialog; the answer is called while the dialog is open,
// works its controls and returns the closing code. Job parameters and idle groups are read back
// from the actors afterwards.
constexpr const char* kGuardSet = "game:Scripts\\AI\\Guard.zintvs";

class AnimationUtilTest : public gui::uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        OpenLogFile((TempDir() + "/editor.log").c_str());
        // Kept by position for TearDown: game alias, scripts alias, templates folder, animation
        // database. An alias that is not set comes back as null, which a std::string cannot be
        // built from, so it is kept as an empty text.
        m_Old = {GetPathID("game") ? GetPathID("game") : "", GetPathID("scripts") ? GetPathID("scripts") : "",
                 e_templatesdir.GetString(), r_animationdatabase_dir.GetString()};
        const std::string game = TempDir() + "/game/";
        // The sample files are keyed by their path below the game folder, so the parent folders
        // have to exist before the stream opens. Binary mode keeps the bytes as given, without
        // line end translation.
        for (const auto& [file, bytes] : SampleEntityTemplateFiles()) {
            fs::create_directories(fs::path(game + file).parent_path());
            std::ofstream(game + file, std::ios::binary) << bytes;
        }
        // The aliases come before the library's Load, because the templates folder is itself
        // written as a "game:" path.
        SetPathID("game", game.c_str());
        SetPathID("scripts", (game + "Scripts/").c_str());
        e_templatesdir.SetString("game:Scripts\\Templates\\");
        r_animationdatabase_dir.SetString((TempDir() + "/animDatabase.zintvs").c_str());
        m_Library = std::make_unique<EntityTemplateLibrary>();
        m_Library->Load();
        const std::string jobs = SampleAIJobFile();
        VScript file;
        // A failed ASSERT here leaves SetUp early. The test body is then skipped but TearDown
        // still runs, so it must cope with a world that was never made.
        ASSERT_TRUE(file.ReadBytes(jobs.data(), jobs.size(), "AIJob.zintvs"));
        ASSERT_TRUE(m_Jobs.LoadFromBlock(file));
        m_World = std::make_unique<World>();
        m_World->SetMissionName("Hall");
        // AddActor needs both the loaded library and the world, so the guard comes after them.
        m_Guard = AddActor("Guard01");
        ASSERT_EQ(m_Guard->GetStateMachinePath(), kGuardSet);
        Selection().SetRecordUndo(false);
        Select({m_Guard});
    }
    // The world goes before the library, so the actors are gone before the templates they were
    // built from. An empty saved alias is handed back as null, the reverse of the step in SetUp.
    void TearDown() override
    {
        m_World.reset();
        m_Library.reset();
        SetPathID("game", m_Old[0].empty() ? nullptr : m_Old[0].c_str());
        SetPathID("scripts", m_Old[1].empty() ? nullptr : m_Old[1].c_str());
        e_templatesdir.SetString(m_Old[2].c_str());
        r_animationdatabase_dir.SetString(m_Old[3].c_str());
        UiTest::TearDown();
    }
    // Builds an actor from the guard template and hands it to the world. The returned pointer is
    // borrowed and is good only while the world lives.
    ActorObject* AddActor(const char* name)
    {
        auto actor = std::make_unique<ActorObject>();
        actor->SetName(name);
        actor->SetTemplatePath("Actor\\Guard");
        if (const EntityTemplate* t = m_Library->FindTemplateByPath("Actor\\Guard"))
            actor->BuildTemplateParams(*t);
        // Comes after the template's parameters are built. SetUp checks the outcome: the guard's
        // state machine path must be kGuardSet.
        actor->ResolveStateMachine();
        ActorObject* raw = actor.get();
        EXPECT_TRUE(m_World->AttachObject(actor.release()));
        return raw;
    }
    ISelectionManager& Selection() { return m_World->GetSelectionManager(); }
    // Replaces the selection instead of adding to it, so a test can call it again for its next
    // case.
    void Select(std::initializer_list<ObjectClass*> objects)
    {
        Selection().Reset(false);
        for (ObjectClass* o : objects)
            Selection().AppendObject(o);
    }
    // Reads the rows in the order shown, which lets one comparison check both filter and sort. A
    // missing list box gives an empty result.
    static std::vector<std::string> Listed(gui::Dialog& d)
    {
        std::vector<std::string> out;
        auto* list = d.GetControl<gui::ListBox>(Dlg::kAnimations);
        for (int i = 0; list && i < list->GetCount(); ++i)
            out.push_back(list->GetText(i));
        return out;
    }
    // Setting the selection from code does not notify the dialog, so the message a user's choice
    // would cause is sent by hand, with the notification code in the high word and the control id
    // in the low word. The search starts at -1 to cover the whole list.
    static void Choose(gui::Dialog& d, uint32_t id, const char* text)
    {
        auto* combo = d.GetControl<gui::ComboBox>(id);
        ASSERT_NE(combo, nullptr);
        combo->SetCurSel(combo->FindStringExact(-1, text));
        d.SendMessage(WM_COMMAND, (uint64_t(CBN_SELCHANGE) << 16) | id, 0);
    }
    // The list box counterpart of Choose. Its ASSERT leaves only this helper, not the calling
    // test.
    static void ChooseAnimation(gui::Dialog& d, const char* name)
    {
        auto* list = d.GetControl<gui::ListBox>(Dlg::kAnimations);
        ASSERT_NE(list, nullptr);
        list->SetCurSel(list->FindStringExact(-1, name));
        d.SendMessage(WM_COMMAND, (uint64_t(LBN_SELCHANGE) << 16) | Dlg::kAnimations, 0);
    }
    static bool Enabled(gui::Dialog& d, uint32_t id) { return d.GetDlgItem(id)->IsWindowEnabled(); }
    // The "(missing)" text tells a parameter that is not declared from one that is declared but
    // empty.
    static std::string Param(ActorObject& a, const char* name)
    {
        const TemplateParams::Declaration* d = a.GetJobParams().FindParam(name);
        return d ? d->text : "(missing)";
    }
    // Returns -99 for an undeclared parameter, a value none of the expected times has.
    static float Time(ActorObject& a, const char* name)
    {
        const TemplateParams::Declaration* d = a.GetJobParams().FindParam(name);
        return d ? d->GetFloat() : -99.0f;
    }

    std::vector<std::string> m_Old;
    std::unique_ptr<EntityTemplateLibrary> m_Library;
    AIJobManager m_Jobs;
    std::unique_ptr<World> m_World;
    // Owned by m_World, so it dangles once the world is reset.
    ActorObject* m_Guard = nullptr;
};

TEST_F(AnimationUtilTest, ListsComeFromTheSelectedActorsTemplateFilteredAndSorted)
{
    // The answer has to be queued before DoModal, which does not return until the answer has run.
    Answers().AnswerDialog(IDD_ANIMATION_UTIL, [&](gui::Dialog& dlg) {
        auto& d = static_cast<Dlg&>(dlg);
        EXPECT_EQ(d.GetTemplates(), std::vector<std::string>{kGuardSet});
        EXPECT_EQ(d.GetControl<gui::ComboBox>(Dlg::kTemplates)->GetWindowText(), kGuardSet);
        // "level rate" keeps the set's order for equal counts: by name here.
        EXPECT_EQ(Listed(d), (std::vector<std::string>{"Crouch_Idle", "Custom_Wave", "Stand_Idle", "Stand_Look"}));
        Choose(d, Dlg::kSort, "no sort");   // the file's order
        EXPECT_EQ(Listed(d), (std::vector<std::string>{"Stand_Idle", "Stand_Look", "Custom_Wave", "Crouch_Idle"}));
        Choose(d, Dlg::kFilter, "^Stand_");
        EXPECT_EQ(Listed(d), (std::vector<std::string>{"Stand_Idle", "Stand_Look"}));
        // The entry picked in the previous step is dropped first, so that the typed text is the
        // filter.
        d.GetControl<gui::ComboBox>(Dlg::kFilter)->SetCurSel(-1);
        d.GetControl<gui::ComboBox>(Dlg::kFilter)->SetWindowText("wave|LOOK");
        d.SendMessage(WM_COMMAND, (uint64_t(CBN_EDITCHANGE) << 16) | Dlg::kFilter, 0);
        // The filter is an alternation matched without regard to case: "wave" finds Custom_Wave
        // and "LOOK" finds Stand_Look. "no sort" is still in force, so they stay in file order.
        EXPECT_EQ(Listed(d), (std::vector<std::string>{"Stand_Look", "Custom_Wave"}));
        // A chosen animation fills the fields; its record gives the frames.
        ChooseAnimation(d, "Custom_Wave");
        EXPECT_EQ(d.GetDlgItemText(Dlg::kName), "Custom_Wave");
        EXPECT_EQ(d.GetDlgItemText(Dlg::kTime), "1.5");
        // With this filter Stand_Look is row 0 and Custom_Wave is row 1.
        EXPECT_EQ(d.GetAnimations()[1].Frame(), 121);
        d.SetDlgItemText(Dlg::kExt, "snd=wave");
        EXPECT_TRUE(Enabled(d, Dlg::kAnimJob));
        // Only an actor is selected, so there is no anchor for this job to use.
        EXPECT_FALSE(Enabled(d, Dlg::kAnchorsJob));
        EXPECT_TRUE(Enabled(d, Dlg::kIdleGroup));   // the guard's idle group is 0
        d.PressButton(Dlg::kAnimJob);
        // The text is the name, a colon and the extension, and the same text ends up in the job's
        // parameter.
        EXPECT_EQ(d.GetAnimationText(), "Custom_Wave:snd=wave");
        return int(IDOK);
    });
    Dlg dlg(nullptr);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_STREQ(m_Guard->GetJobName().GetText(), "AI_JOB_CUSTOM_ANIMATION");
    EXPECT_EQ(Param(*m_Guard, "Animation name"), "Custom_Wave:snd=wave");
}

TEST_F(AnimationUtilTest, CascadeFillsTheFirstFreeSlotAndTransitionPutsTheNewAnimationFirst)
{
    // The three presses fill slots 1 to 3. The transition then takes slot 1 and moves them to 2, 3
    // and 4. The answer ends with Cancel, yet the job stays, because the buttons write to the
    // actor at once.
    Answers().AnswerDialog(IDD_ANIMATION_UTIL, [&](gui::Dialog& d) {
        for (const char* name : {"Stand_Idle", "Stand_Look", "Custom_Wave"}) {
            ChooseAnimation(d, name);
            d.PressButton(Dlg::kAddCascade);
        }
        static_cast<Dlg&>(d).Refresh();   // as the selection's listeners are told
        EXPECT_TRUE(Enabled(d, Dlg::kAddTrans));
        ChooseAnimation(d, "Crouch_Idle");
        d.PressButton(Dlg::kAddTrans);
        return int(IDCANCEL);
    });
    Dlg dlg(nullptr);
    dlg.DoModal();
    EXPECT_STREQ(m_Guard->GetJobName().GetText(), "AI_JOB_CASCADE_ANIMATION_EX");
    EXPECT_EQ(Param(*m_Guard, "Animation name"), "Crouch_Idle");
    EXPECT_FLOAT_EQ(Time(*m_Guard, "Time"), 2.0f);
    EXPECT_EQ(Param(*m_Guard, "Animation name #2"), "Stand_Idle");
    EXPECT_EQ(Param(*m_Guard, "Animation name #3"), "Stand_Look");
    EXPECT_EQ(Param(*m_Guard, "Animation name #4"), "Custom_Wave");
    // The time moves along with its name: Custom_Wave's 1.5 follows it to slot 4.
    EXPECT_FLOAT_EQ(Time(*m_Guard, "Time #4"), 1.5f);
}

TEST_F(AnimationUtilTest, IdleGroupTakesTheSharedGroupOrTheSmallestFreeOne)
{
    ActorObject* second = AddActor("Guard02");
    ActorObject* third = AddActor("Guard03");
    ActorObject* other = AddActor("Other");
    const struct {
        int groups[3];
        int expected;
    } cases[] = {{{0, 3, 3}, 3}, {{3, 5, 0}, 2}};
    for (const auto& c : cases) {
        // The groups are set anew for each case, because the button press of the case before has
        // changed them.
        m_Guard->SetIdleGroup(c.groups[0]);
        second->SetIdleGroup(c.groups[1]);
        third->SetIdleGroup(c.groups[2]);
        other->SetIdleGroup(1);
        Select({m_Guard, second, third});
        Answers().AnswerDialog(IDD_ANIMATION_UTIL, [&](gui::Dialog& d) {
            EXPECT_TRUE(Enabled(d, Dlg::kIdleGroup));
            d.PressButton(Dlg::kIdleGroup);
            return int(IDCANCEL);
        });
        Dlg dlg(nullptr);
        dlg.DoModal();
        for (ActorObject* a : {m_Guard, second, third})
            EXPECT_EQ(a->GetIdleGroup(), c.expected) << a->GetName();
    }
}

TEST_F(AnimationUtilTest, SelectionKindsAndTheirNames)
{
    auto anchor = std::make_unique<AIAnchorObject>();
    auto other = std::make_unique<AIAnchorObject>();
    std::unique_ptr<TagPointObject> spawn = TagPointObject::Create(TAGPOINT_CLASSID_PLAYERSPAWN);
    ActorObject second;
    // The kinds add up from bits: 8 for actors, with 64 more when there is just one, and 4 for
    // anchors, with 32 more when there is just one. One actor and two anchors give 8 + 64 + 4 =
    // 76. An object of another class turns the result to 0, even beside an actor.
    const struct {
        std::vector<ObjectClass*> selection;
        int kind;
        const char* name;
    } cases[] = {
        {{}, 0, "strange"},
        {{m_Guard}, 72, "actor"},
        {{m_Guard, &second}, 8, "actors"},
        {{anchor.get()}, 36, "anchor"},
        {{anchor.get(), other.get()}, 4, "anchors"},
        {{m_Guard, anchor.get()}, 108, "actor_and_anchor"},
        {{m_Guard, anchor.get(), other.get()}, 76, "actor_and_anchors"},
        {{m_Guard, &second, anchor.get()}, 44, "actors_and_anchor"},
        {{m_Guard, spawn.get()}, 0, "strange"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetAnimSelectionKind(c.selection), c.kind) << c.name;
        EXPECT_STREQ(GetAnimSelectionKindName(c.kind), c.name);
    }
    EXPECT_STREQ(GetAnimSelectionKindName(2), "");   // two paths
    // The ids are not consecutive, 1139 being followed by 1141, so they cannot be worked out as a
    // base plus the index. An index without a button gives 0.
    EXPECT_EQ(Dlg::ScriptButtonId(8), 1139u);
    EXPECT_EQ(Dlg::ScriptButtonId(9), 1141u);
    EXPECT_EQ(Dlg::ScriptButtonId(13), 0u);
}

TEST_F(AnimationUtilTest, PickingGivesTheAnimationTextAndCancelLeavesTheValue)
{
    Answers().AnswerDialog(IDD_ANIMATION_UTIL, [&](gui::Dialog& d) {
        // The pick value names the animation and its extension.
        EXPECT_EQ(d.GetDlgItemText(Dlg::kName), "Stand_Look");
        EXPECT_EQ(d.GetDlgItemText(Dlg::kExt), "await=1");
        ChooseAnimation(d, "Crouch_Idle");
        return int(IDOK);
    });
    // The text goes in as the current value and comes back as the choice. It is split at the colon
    // to fill the name and extension fields.
    std::string text = "Stand_Look:await=1";
    EXPECT_TRUE(BrowseAnimation(text));
    // The old "await=1" is gone: choosing another animation replaces the extension as well as the
    // name.
    EXPECT_EQ(text, "Crouch_Idle");
    Answers().AnswerDialog(IDD_ANIMATION_UTIL, int(IDCANCEL));
    EXPECT_FALSE(BrowseAnimation(text));
    EXPECT_EQ(text, "Crouch_Idle");
}

} // namespace
} // namespace Zint
