// The actor selector, the anchor type picker and the AI job picker on a small level of actors and
// anchors with job templates, anchor types and an idle jobs file of the test's own.
#include "Dialogs/AIJobs/AIJobTemplates.h"
#include "Dialogs/AIJobs/ExportIdleDialog.h"
#include "Dialogs/AIToolTemplates.h"
#include "Dialogs/SelectAIParamsDlg.h"
#include "Dialogs/SelectActorsDlg.h"
#include "Dialogs/SelectObjectsDlg.h"
#include "Dialogs/TemplateParamChoosers.h"

#include "Kernel/FourCC.h"
#include "Kernel/PathAlias.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/testing/UiTest.h"
#include "Platform/win32/MessageBox.h"
#include "Shell/EditorWorldParts.h"
#include "World/AI/AIAnchorObject.h"
#include "World/AI/AIJobManager.h"
#include "World/AI/IdleJobs.h"
#include "World/AI/WayPointObject.h"
#include "World/Databases/TemplateParamsGrid.h"
#include "World/Objects/tests/ObjectsTestHelpers.h"
#include "World/Objects/ActorObject.h"
#include "World/Objects/TagPoints/PropertyRows.h"
#include "World/SelectionManager.h"
#include "Undo/UndoInterface.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Zint {
namespace {

namespace fs = std::filesystem;
using Decl = ITemplateManager::Declaration;

// Builds one template parameter as the objects hold it. The type matters to the no-weapon filter,
// which looks at equipment packs.
Decl Text(const char* name, const char* text, int32_t type = ITemplateManager::T_STRING)
{
    Decl d;
    d.Decl = type;
    d.name = name;
    d.text = text;
    return d;
}

const Decl* Param(const TemplateParams& params, const char* name) { return params.FindParam(name); }

// Each test gets a level of three actors and three anchors, plus job templates and anchor types
// loaded from files the fixture writes first. Some tests call a dialog's search directly; others
// queue an answer that works the open dialog, or press the button of a property row and look at
// what reaches the object. Objects are found again by name through m_Objects.
class AISelectTest : public gui::uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        m_OldGame = GetPathID("game") ? GetPathID("game") : "";
        SetPathID("game", (TempDir() + "/").c_str());
        fs::create_directories(TempDir() + "/Levels/Hall");
        // The cache outlives a single test, and other tests use a level named Hall too, so it is
        // emptied before the first job is read as well as in TearDown.
        ClearIdleJobCache();

        VScriptSave jobs;
        jobs.InitRoot();
        VScriptSave* patrol = jobs.AddBlock("Job", "AI_JOB_PATROL");
        patrol->AddKey("Path")->AddString("");
        patrol->AddKey("Speed")->AddFloat(1.0f);
        VScriptSave* custom = jobs.AddBlock("Job", "AI_JOB_CUSTOM_ANIMATION");
        custom->AddKey("Animation name")->AddString("");
        custom->AddKey("Time")->AddFloat(-1.0f);
        ASSERT_TRUE(jobs.Save((TempDir() + "/AIJob.zintvs").c_str()));
        ASSERT_TRUE(m_Jobs.Load((TempDir() + "/AIJob.zintvs").c_str()));

        VScriptSave anchors;
        anchors.InitRoot();
        // The block name joins the name shown in the picker and the four-character id stored in an
        // anchor: "Sit" and SIT1.
        VScriptSave* sit = anchors.AddBlock("Anchor", "Sit:SIT1");
        sit->AddKey("Description")->AddString("Sit down");
        VScriptSave* sitParams = sit->AddBlock("params");
        sitParams->AddKey("Event")->AddInt(0);
        sitParams->AddKey("Speed")->AddFloat(1.0f);
        // This type has no params block, which lets the tests see the picker without a parameter
        // page.
        anchors.AddBlock("Anchor", "Guard:GRD1")->AddKey("Description")->AddString("Stand guard");
        ASSERT_TRUE(anchors.Save((TempDir() + "/anchors.zintvs").c_str()));
        ASSERT_TRUE(m_Anchors.LoadFile((TempDir() + "/anchors.zintvs").c_str()));

        m_World = std::make_unique<World>(&GetEditorWorldParts());
        m_World->SetMissionName("Hall");
        Selection().SetRecordUndo(false);
        // Rifleman: armed, walks; Idler: unarmed, smokes in its idle job "calm"; Sleeper: hidden, walks.
        Actor("Rifleman", "RIF1", {Text("EquipmentPack", "rifle", ITemplateManager::T_EQUIPPACK), Text("Animation Name", "walk:loop")});
        ActorObject* idler = Actor("Idler", "IDL1", {Text("EquipmentPack", "", ITemplateManager::T_EQUIPPACK)});
        Actor("Sleeper", "SLP1", {Text("Animation Name", "walk")})->SetFlag(OBJ_FLAG_HIDDEN, true);
        IdleJob calm;
        calm.name = "calm";
        calm.jobName = "AI_JOB_CUSTOM_ANIMATION";
        // The defaults come first so that the job has all its template's parameters; then the
        // animation alone is replaced, and Time stays -1.
        m_Jobs.FindJob(calm.jobName.c_str())->InitParams(calm.params);
        // The leading tilde is not part of the name, so a search for "smoke" finds this job.
        calm.params.FindParam("Animation name")->text = "~smoke";
        calm.direction = {0, 0, 1};
        std::string error;
        ASSERT_TRUE(StoreActorIdleJobs(idler, {calm}, error)) << error;
        // The three anchors differ in how an animation search meets them: Bench has the name in
        // capitals, Post has no parameters, and Tower is hidden and has the name in a parameter
        // called Script.
        Anchor("Bench", {Text("Animation Name", "SIT_DOWN")});
        Anchor("Post", {});
        Anchor("Tower", {Text("Script", "sit_down")})->SetFlag(OBJ_FLAG_HIDDEN, true);
    }
    void TearDown() override
    {
        // These choosers are set globally by the install calls of some tests. They are taken out
        // again so that the next test starts with none.
        SetAIJobSelector(nullptr);
        SetActorJobChooser(nullptr);
        SetAnchorActionChooser(nullptr);
        SetTemplateParamChoosers(nullptr);
        SetBrowseDialogs(nullptr);
        m_World.reset();
        ClearIdleJobCache();
        SetPathID("game", m_OldGame.empty() ? nullptr : m_OldGame.c_str());
        UiTest::TearDown();
    }

    // The static_cast checks nothing at run time, so m_World must exist and its selection manager
    // must really be a SelectionManager.
    SelectionManager& Selection() { return static_cast<SelectionManager&>(m_World->GetSelectionManager()); }
    // Attaches an actor with the given parameters and returns it for further changes, such as
    // hiding it. The name is also the key in m_Objects, so a second object of the same name would
    // take the place of the first there.
    ActorObject* Actor(const char* name, const char* id, std::vector<Decl> params)
    {
        auto actor = std::make_unique<ActorObject>();
        actor->SetName(name);
        actor->SetUniqueId(StringToFourCC(id));
        actor->GetParams().m_Params = std::move(params);
        // Taken before release(), after which the unique_ptr no longer knows the object.
        ActorObject* raw = actor.get();
        m_Objects[name] = raw;
        EXPECT_TRUE(m_World->AttachObject(actor.release()));
        return raw;
    }
    AIAnchorObject* Anchor(const char* name, std::vector<Decl> params)
    {
        auto anchor = std::make_unique<AIAnchorObject>();
        anchor->SetName(name);
        anchor->GetParams().m_Params = std::move(params);
        AIAnchorObject* raw = anchor.get();
        m_Objects[name] = raw;
        EXPECT_TRUE(m_World->AttachObject(anchor.release()));
        return raw;
    }
    // An empty game ID is allowed; the waypoint chooser test needs one waypoint without an ID.
    WayPointObject* WayPoint(const char* name, const char* gameUid)
    {
        auto wp = std::make_unique<WayPointObject>();
        wp->SetName(name);
        wp->SetGameUID(gameUid);
        WayPointObject* raw = wp.get();
        m_Objects[name] = raw;
        EXPECT_TRUE(m_World->AttachObject(wp.release()));
        return raw;
    }
    // An unknown name gives null, since operator[] adds an empty entry for it. A dynamic_cast of
    // that null is null too, which the tests catch with ASSERT_NE.
    ObjectClass* Object(const char* name) { return m_Objects[name]; }
    // Answers the object chooser by choosing the named item (none: Cancel), after noting its items.
    void AnswerChooser(const char* item, std::vector<std::string>* items = nullptr)
    {
        // The answer runs later, when the chooser opens, and holds copies of the two pointers. The
        // vector behind items must therefore still exist at that time.
        Answers().AnswerDialog(SelectObjectsDlg::kTemplateId, [=, this](gui::Dialog& d) {
            if (items)
                *items = Items(d, SelectObjectsDlg::kListId);
            if (!item)
                return int(IDCANCEL);
            // The search starts at the top of the list because of the -1 and needs the whole text
            // of the item.
            auto* list = d.GetControl<gui::ListBox>(SelectObjectsDlg::kListId);
            list->SetSel(list->FindStringExact(-1, item), true);
            return int(IDOK);
        });
    }
    std::vector<std::string> SelectedNames()
    {
        std::vector<std::string> names;
        for (int i = 0; i < Selection().GetNumSelected(); ++i)
            names.emplace_back(Selection().GetSelected(i)->GetName());
        return names;
    }
    static std::vector<std::string> Names(const std::vector<ObjectClass*>& objects)
    {
        std::vector<std::string> names;
        for (const ObjectClass* o : objects)
            names.emplace_back(o->GetName());
        return names;
    }
    // A control that isn't there gives an empty list, so the comparison in the test fails instead
    // of the helper crashing.
    static std::vector<std::string> Items(gui::Dialog& d, uint32_t id)
    {
        std::vector<std::string> items;
        auto* list = d.GetControl<gui::ListBox>(id);
        for (int i = 0; list && i < list->GetCount(); ++i)
            items.push_back(list->GetText(i));
        return items;
    }
    // Works for the anchor picker and the job picker, whose lists share this control id. A null
    // item clears the choice. Setting the selection sends no notification, so it is sent by hand
    // as if the user had clicked.
    static void Choose(gui::Dialog& d, const char* item)
    {
        auto* list = d.GetControl<gui::ListBox>(1030);
        list->SetCurSel(item ? list->FindStringExact(-1, item) : -1);
        d.SendMessage(WM_COMMAND, (uint64_t(LBN_SELCHANGE) << 16) | 1030, 0);
    }
    // Edits a row of a picker's parameter page as the user would.
    static void EditRow(JobParamsDlg& panel, const char* name, const char* text)
    {
        DeclProperty* record = panel.GetPropertyCtrl().FindByName(name);
        // A failed check returns from this helper before the null record is used; the calling test
        // goes on.
        ASSERT_NE(record, nullptr) << name;
        EXPECT_TRUE(panel.GetPropertyCtrl().GetGridCtrl().EditCell(record->row, 2, text)) << name;
    }

    std::string m_OldGame;
    AIJobManager m_Jobs;
    AIAnchorManager m_Anchors;
    // Holds the objects that the plain pointers in m_Objects refer to, so those pointers are of no
    // use after TearDown resets it.
    std::unique_ptr<World> m_World;
    std::map<std::string, ObjectClass*> m_Objects;
};

TEST(MatchAnimationName, ColonTildeAndCase)
{
    // A leading tilde is skipped, the text counts up to the first colon, and the rest must equal
    // the name with case ignored. "walk:loop" is thus "walk", while "run:walk" is "run" and
    // "walkwalk:" is "walkwalk", so neither matches. An empty name does not match "~x".
    const struct {
        const char *text, *name;
        bool match;
    } cases[] = {
        {"walk", "walk", true},        {"WALK", "walk", true},      {"walk:loop", "walk", true},
        {"~walk", "walk", true},       {"slowwalk", "walk", false}, {"walk_fast", "walk", false},
        {"run:walk", "walk", false},   {"walk:x walk", "walk", true}, {"~x", "", false},
        {"", "walk", false},           {"~walk:", "walk", true},    {"walkwalk:", "walk", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchAnimationName(c.text, c.name), c.match) << '"' << c.text << "\" / \"" << c.name << '"';
}

TEST_F(AISelectTest, ActorFiltersTakeTheirActorsAndAnchors)
{
    const std::string list = TempDir() + "/anims.txt";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read. The spaces and the tab around "walk" check that list lines are trimmed.
    std::ofstream(list) << "smoke\n  walk\t\n";
    struct Case {
        const char* what;
        std::string animation, jobId;
        int noWeapon, hidden, anchors, animList;
        std::vector<std::string> expected;
    };
    // The expected names are in the order SetUp attached the objects. "walk" leaves out Sleeper
    // because hidden objects aren't asked for, and "loop" finds nothing because it stands after
    // the colon of "walk:loop". Without a weapon there are two ways to match: Idler's pack is
    // empty and Sleeper has no pack parameter at all. With anchors and "sit_down" the actors drop
    // out, since the animation filter holds for them too.
    const Case cases[] = {
        {"no filter: the shown actors", "", "", 0, 0, 0, 0, {"Rifleman", "Idler"}},
        {"hidden ones too", "", "", 0, 1, 0, 0, {"Rifleman", "Idler", "Sleeper"}},
        {"an animation named by a template parameter", "walk", "", 0, 0, 0, 0, {"Rifleman"}},
        {"by an idle job's parameters", "smoke", "", 0, 0, 0, 0, {"Idler"}},
        {"a name that only ends a text", "loop", "", 0, 0, 0, 0, {}},
        {"an idle job by its id", "", "calm", 0, 0, 0, 0, {"Idler"}},
        {"an idle job id must be whole", "", "cal", 0, 0, 0, 0, {}},
        {"no weapon: empty or absent packs", "", "", 1, 1, 0, 0, {"Idler", "Sleeper"}},
        {"anchors without an animation: every shown anchor", "", "", 0, 0, 1, 0, {"Rifleman", "Idler", "Bench", "Post"}},
        {"anchors by the animation, case ignored", "sit_down", "", 0, 1, 1, 0, {"Bench", "Tower"}},
        {"an animation list file", list, "", 0, 0, 0, 1, {"Rifleman", "Idler"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The dialog is never opened; the fields that its controls would fill are set directly,
        // and the search runs on them.
        CSelectActorsDialog dlg(nullptr);
        dlg.m_Animation = c.animation;
        dlg.m_JobId = c.jobId;
        dlg.m_NoWeapon = c.noWeapon;
        dlg.m_Hidden = c.hidden;
        dlg.m_Anchors = c.anchors;
        dlg.m_UseAnimList = c.animList;
        std::vector<ObjectClass*> found;
        // Finding nothing still counts as success, as the cases with an empty expected list show.
        ASSERT_TRUE(dlg.FindObjects(*m_World, found));
        EXPECT_EQ(Names(found), c.expected);
    }
}

TEST_F(AISelectTest, OkSelectsAndClosesAMissingListFileKeepsTheDialogOpen)
{
    // A selection made beforehand shows later whether the dialog left it alone or replaced it.
    Selection().SelectSingle(Object("Post"));
    Zint::Test::ScopedCollect log;
    CSelectActorsDialog dlg(nullptr);
    Answers().AnswerDialog(IDD_SELECT_ACTORS, [&](gui::Dialog& d) {
        for (uint32_t id : {CSelectActorsDialog::kTemplate, CSelectActorsDialog::kSkin, CSelectActorsDialog::kJob})
            EXPECT_FALSE(d.GetDlgItem(id)->IsWindowEnabled()) << id;
        // The animation field holds the path of a list file while the list option is on; this file
        // does not exist.
        d.SetDlgItemText(CSelectActorsDialog::kAnimation, TempDir() + "/none.txt");
        d.PressButton(CSelectActorsDialog::kUseAnimList);
        d.PressButton(IDOK);
        EXPECT_FALSE(d.HasEnded()) << "the dialog stays open";
        EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"Post"})) << "the selection is kept";
        EXPECT_TRUE(log.Saw("Can't read anim list file: " + TempDir() + "/none.txt"));
        // The job id text is logged as it is; a per-cent sign is no format.
        d.PressButton(CSelectActorsDialog::kUseAnimList);
        d.SetDlgItemText(CSelectActorsDialog::kAnimation, "smoke");
        // No idle job has this id, so the search succeeds with no result: the dialog closes with
        // OK and Post stays selected.
        d.SetDlgItemText(CSelectActorsDialog::kJobId, "calm%s%n");
        d.PressButton(CSelectActorsDialog::kUseLog);
        d.PressButton(IDOK);
        EXPECT_TRUE(d.HasEnded());
        // OK has already ended the dialog, so its own result is passed on.
        return d.GetResult();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(log.Saw("calm%s%n"));
    EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"Post"})) << "nothing found: the selection stays";

    CSelectActorsDialog next(nullptr);
    Answers().AnswerDialog(IDD_SELECT_ACTORS, [&](gui::Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(CSelectActorsDialog::kAnimation), "") << "a new dialog starts empty";
        d.SetDlgItemText(CSelectActorsDialog::kAnimation, "smoke");
        d.PressButton(IDOK);
        return d.GetResult();
    });
    EXPECT_EQ(next.DoModal(), IDOK);
    EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"Idler"}));
}

TEST_F(AISelectTest, UseLogReportsEveryMatchOfAnActor)
{
    ActorObject* idler = dynamic_cast<ActorObject*>(Object("Idler"));
    ASSERT_NE(idler, nullptr);
    // Gives Idler a second match, in a template parameter, next to the one in its idle job. The
    // parameter's name has nothing to do with animations: its text alone decides.
    idler->GetParams().m_Params.push_back(Text("Greeting", "~smoke"));
    Zint::Test::ScopedCollect log;
    CSelectActorsDialog dlg(nullptr);
    dlg.m_UseLog = 1;
    // With the log on, the search must not stop at the first match, or the line for the idle job
    // would never be written.
    EXPECT_TRUE(dlg.ActorHasAnimation(*idler, {"smoke"}));
    EXPECT_TRUE(log.Saw("Actor Idler has animation smoke"));
    EXPECT_TRUE(log.Saw("Actor Idler has animation smoke at <calm> job"));
    // With the log off the answer is the same.
    dlg.m_UseLog = 0;
    EXPECT_TRUE(dlg.ActorHasAnimation(*idler, {"smoke"}));
    EXPECT_FALSE(dlg.ActorHasAnimation(*idler, {"walk"}));
}

TEST_F(AISelectTest, AnchorPickerShowsTheTypeAndItsParameters)
{
    TemplateParams current;
    m_Anchors.GetAnchorParams(m_Anchors.FindAnchorIndex(MakeFourCC("SIT1")))->InitParams(current);
    // The value differs from the type's default of 1.0, so the page can show whether it uses the
    // caller's parameters or fresh ones.
    current.FindParam("Speed")->SetFloat(0, 4.0f);
    SelectAIAnchorDlg dlg(nullptr);
    dlg.SetCurrent(MakeFourCC("SIT1"), current);
    Answers().AnswerDialog(IDD_SELECT_AI_ANCHOR, [&](gui::Dialog& d) {
        // The file lists Sit before Guard, so this order comes from the picker, and Sit is at
        // index 1.
        EXPECT_EQ(Items(d, 1030), (std::vector<std::string>{"Guard", "Sit"})) << "sorted";
        EXPECT_EQ(d.GetControl<gui::ListBox>(1030)->GetCurSel(), 1);
        EXPECT_EQ(d.GetDlgItemText(SelectAIAnchorDlg::kDescription), "Sit down");
        JobParamsDlg* panel = dlg.GetPanel();
        EXPECT_NE(panel, nullptr);
        // The ASSERT macros return no value and can't be used in a lambda that returns int, so the
        // null case is checked and left by hand.
        if (!panel)
            return int(IDCANCEL);
        // The page takes its left edge and width from the placeholder, which is hidden, but its
        // top is fixed at 25.
        const gui::Rect place = d.GetDlgItem(SelectAIAnchorDlg::kPlaceholder)->GetWindowRectInParent();
        const gui::Rect at = panel->GetWindowRectInParent();
        EXPECT_EQ(at.left, place.left);
        EXPECT_EQ(at.top, 25);
        EXPECT_EQ(at.Width(), place.Width());
        EXPECT_FALSE(d.GetDlgItem(SelectAIAnchorDlg::kPlaceholder)->IsWindowVisible());
        DeclProperty* speed = panel->GetPropertyCtrl().FindByName("Speed");
        EXPECT_TRUE(speed && speed->floatValue[0] == 4.0f) << "the caller's values";

        Choose(d, "Guard");   // no parameters: no page
        EXPECT_EQ(dlg.GetAnchorId(), MakeFourCC("GRD1"));
        EXPECT_EQ(d.GetDlgItemText(SelectAIAnchorDlg::kDescription), "Stand guard");
        EXPECT_EQ(dlg.GetPanel(), nullptr);
        EXPECT_TRUE(dlg.GetParams().IsEmpty());
        Choose(d, "Sit");   // the type's defaults, then an edit on its page
        EXPECT_EQ(dlg.GetAnchorId(), MakeFourCC("SIT1"));
        // The caller's 4.0 is gone: leaving the type and coming back gives the template value
        // again.
        EXPECT_EQ(Param(dlg.GetParams(), "Speed")->GetFloat(0), 1.0f);
        EXPECT_NE(dlg.GetPanel(), nullptr);
        if (dlg.GetPanel())
            EditRow(*dlg.GetPanel(), "Event", "7");
        // The edit on the page reaches the picker's own parameters at once, before the dialog is
        // closed.
        EXPECT_EQ(Param(dlg.GetParams(), "Event")->GetInt(), 7);
        // With no item chosen the page is removed, just as for a type without parameters.
        Choose(d, nullptr);
        EXPECT_EQ(dlg.GetPanel(), nullptr);
        return int(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(AISelectTest, AnActionRowsButtonGivesTheAnchorTheChosenTypeAndParameters)
{
    // Installs the chooser behind the row's button; without it the row would have nothing to open.
    InstallAISelectDialogs();
    AIAnchorObject* post = dynamic_cast<AIAnchorObject*>(Object("Post"));
    ASSERT_NE(post, nullptr);
    post->SetAction(MakeFourCC("GRD1"));
    Selection().SelectSingle(post);
    // Fills the rows afresh on each call, since a row holds the text of the moment it was made.
    // The row is returned by value because the list it comes from ends with the call.
    const auto actionRow = [&] {
        PropertyRowList rows;
        post->FillPropertyRows(rows);
        const PropertyRow* row = rows.Find("Action");
        return row ? *row : PropertyRow{};
    };
    PropertyRow row = actionRow();
    EXPECT_EQ(row.kind, RowKind::File);
    EXPECT_EQ(row.text, "Guard");
    ASSERT_NE(row.browse, nullptr);

    Answers().AnswerDialog(IDD_SELECT_AI_ANCHOR, int(IDCANCEL));
    // Null tells the grid that nothing was chosen, which differs from a chosen but empty text.
    EXPECT_EQ(row.browse(row.text.c_str()), nullptr);
    EXPECT_EQ(post->GetAction(), MakeFourCC("GRD1")) << "Cancel changes nothing";

    Answers().AnswerDialog(IDD_SELECT_AI_ANCHOR, [&](gui::Dialog& d) {
        Choose(d, "Sit");
        // The reference form of dynamic_cast throws if another dialog has opened under this id.
        auto& picker = dynamic_cast<SelectAIAnchorDlg&>(d);
        if (picker.GetPanel())
            EditRow(*picker.GetPanel(), "Speed", "2.5");
        return int(IDOK);
    });
    // The call itself changes the anchor's type and parameters; the returned text is what the row
    // shows.
    const char* text = row.browse(row.text.c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Sit");
    EXPECT_EQ(post->GetAction(), MakeFourCC("SIT1"));
    ASSERT_NE(post->GetParams().FindParam("Speed"), nullptr);
    EXPECT_EQ(post->GetParams().FindParam("Speed")->GetFloat(0), 2.5f);
    // The page is gone once the picker closes, so a callback copied along with the parameters
    // would point at a destroyed object.
    EXPECT_EQ(post->GetParams().m_ChangeCallback, nullptr) << "the page's callback stays with the page";
    EXPECT_EQ(actionRow().text, "Sit");

    // The pick is one undo step: the type and its parameters go back together.
    EXPECT_STREQ(GetUndoName(), "Action");
    UndoLast();
    EXPECT_EQ(post->GetAction(), MakeFourCC("GRD1"));
    // Guard has no parameters, so a Speed left behind here would mean that undo had restored the
    // type alone.
    EXPECT_EQ(post->GetParams().FindParam("Speed"), nullptr);
    RedoNext();
    EXPECT_EQ(post->GetAction(), MakeFourCC("SIT1"));
    ASSERT_NE(post->GetParams().FindParam("Speed"), nullptr);
}

TEST_F(AISelectTest, JobPickerFindsTheCurrentJobAndTakesAnother)
{
    TemplateParams current;
    m_Jobs.FindJob("AI_JOB_PATROL")->InitParams(current);
    current.FindParam("Speed")->SetFloat(0, 3.0f);
    SelectAIJobDlg dlg(nullptr);
    // The start of a name in lower case is enough to mark a list item, but the parameter page
    // needs a job with exactly this name. So AI_JOB_PATROL is marked while no page opens.
    dlg.SetCurrent("ai_job_pat", current);
    Answers().AnswerDialog(IDD_SELECT_AI_JOB, [&](gui::Dialog& d) {
        EXPECT_EQ(Items(d, 1030), (std::vector<std::string>{"AI_JOB_CUSTOM_ANIMATION", "AI_JOB_PATROL"}));
        EXPECT_EQ(d.GetControl<gui::ListBox>(1030)->GetCurSel(), 1) << "the first item the name begins, case ignored";
        EXPECT_EQ(dlg.GetPanel(), nullptr) << "no job is named \"ai_job_pat\" itself";
        Choose(d, "AI_JOB_PATROL");
        JobParamsDlg* panel = dlg.GetPanel();
        EXPECT_NE(panel, nullptr);
        if (!panel)
            return int(IDCANCEL);
        // The page lies 15 units inside the right edge of the dialog and, like the anchor page, 25
        // from the top.
        const gui::Rect at = panel->GetWindowRectInParent();
        EXPECT_EQ(at.right, d.GetClientRect().right - 15);
        EXPECT_EQ(at.top, 25);
        EXPECT_EQ(Param(dlg.GetParams(), "Speed")->GetFloat(0), 1.0f) << "a new choice starts from the defaults";
        Choose(d, "AI_JOB_CUSTOM_ANIMATION");
        EXPECT_EQ(dlg.GetJobName(), "AI_JOB_CUSTOM_ANIMATION");
        if (dlg.GetPanel())
            EditRow(*dlg.GetPanel(), "Animation name", "wave");
        return int(IDOK);
    });
    // The picker object outlives its window, so the chosen job and the edited parameters can be
    // read after DoModal returns.
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetJobName(), "AI_JOB_CUSTOM_ANIMATION");
    EXPECT_EQ(Param(dlg.GetParams(), "Animation name")->text, "wave");

    // Opened on a job by its whole name, the page shows the caller's values.
    SelectAIJobDlg again(nullptr);
    // The same parameters as before, but with the whole job name: now the page opens at once, with
    // the caller's Speed of 3.0.
    again.SetCurrent("AI_JOB_PATROL", current);
    Answers().AnswerDialog(IDD_SELECT_AI_JOB, [&](gui::Dialog&) {
        EXPECT_NE(again.GetPanel(), nullptr);
        DeclProperty* speed = again.GetPanel() ? again.GetPanel()->GetPropertyCtrl().FindByName("Speed") : nullptr;
        EXPECT_TRUE(speed && speed->floatValue[0] == 3.0f);
        return int(IDCANCEL);
    });
    again.DoModal();
}

TEST_F(AISelectTest, TheCascadeJobManagersEditButtonOpensTheJobPicker)
{
    // The edit button of the job manager is enabled when a job picker is installed, so this must
    // come before the dialog opens.
    InstallAISelectDialogs();
    RegisterAIJobTemplates();
    ActorObject* idler = dynamic_cast<ActorObject*>(Object("Idler"));
    Selection().SelectSingle(idler);
    CExportIdleDialog manager(nullptr);
    Answers().AnswerDialog(IDD_CASCADE_JOBS, [&](gui::Dialog& d) {
        // As with the list boxes, the change has to be announced by hand after the selection is
        // set.
        d.GetControl<gui::ComboBox>(CExportIdleDialog::kJobs)->SetCurSel(0);
        d.SendMessage(WM_COMMAND, (uint64_t(CBN_SELCHANGE) << 16) | CExportIdleDialog::kJobs, 0);
        EXPECT_TRUE(d.GetDlgItem(CExportIdleDialog::kEditJob)->IsWindowEnabled()) << "a picker is installed";
        // Queued before the press, because the picker opens on top of the manager and must be
        // answered before the press returns.
        Answers().AnswerDialog(IDD_SELECT_AI_JOB, [&](gui::Dialog& picker) {
            // The job "calm" uses AI_JOB_CUSTOM_ANIMATION, which is first in the sorted list.
            EXPECT_EQ(picker.GetControl<gui::ListBox>(1030)->GetCurSel(), 0) << "the job's template";
            Choose(picker, "AI_JOB_PATROL");
            return int(IDOK);
        });
        d.PressButton(CExportIdleDialog::kEditJob);
        // Cancel closes the manager, yet its own list still shows the edit, and that list is what
        // the test looks at.
        return int(IDCANCEL);
    });
    manager.DoModal();
    // The size is asserted first because the lines below index the list.
    ASSERT_EQ(manager.GetJobs().size(), 1u);
    EXPECT_EQ(manager.GetJobs()[0].name, "calm");
    EXPECT_EQ(manager.GetJobs()[0].jobName, "AI_JOB_PATROL");
    // Speed belongs to the patrol template, so the parameters were replaced together with the job
    // name while the id "calm" stayed.
    EXPECT_NE(manager.GetJobs()[0].params.FindParam("Speed"), nullptr);
}

TEST_F(AISelectTest, TheWayPointRowsButtonGivesTheChosenWaypointsGameId)
{
    RegisterEditorObjectKinds();   // the object chooser behind the grid's buttons
    WayPoint("Gate", "GT01");
    WayPoint("Yard", "");
    AIAnchorObject* post = dynamic_cast<AIAnchorObject*>(Object("Post"));
    ASSERT_NE(post, nullptr);
    Selection().SelectSingle(post);
    PropertyRowList rows;
    post->FillPropertyRows(rows);
    const PropertyRow* found = rows.Find("WayPoint");
    ASSERT_NE(found, nullptr);
    // A copy, so that the row does not depend on the list it was found in.
    const PropertyRow row = *found;
    EXPECT_EQ(row.kind, RowKind::File);
    ASSERT_NE(row.browse, nullptr);

    std::vector<std::string> items;
    AnswerChooser(nullptr, &items);
    // Null means Cancel. A chosen waypoint gives a text in any case, even an empty one, as Yard
    // shows at the end.
    EXPECT_EQ(row.browse(""), nullptr) << "Cancel keeps the row";
    EXPECT_EQ(items, (std::vector<std::string>{"Gate", "Yard"})) << "waypoints only";
    AnswerChooser("Gate");
    const char* text = row.browse("");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "GT01");
    // The button merely returns the game ID. The anchor is linked when the grid commits that text
    // and the waypoint is looked up by it.
    post->OnPropertyChanged(4, LuaValue::Str(text));   // the grid commits the text as typed
    EXPECT_EQ(post->GetWayPoint(), Object("Gate"));
    AnswerChooser("Yard");
    text = row.browse("GT01");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "") << "a waypoint without a game ID gives an empty text";
}

TEST_F(AISelectTest, AnActorsJobRowPicksAJobAndItsParametersAsOneUndoStep)
{
    InstallAISelectDialogs();
    ActorObject* idler = dynamic_cast<ActorObject*>(Object("Idler"));
    ASSERT_NE(idler, nullptr);
    idler->SetJobName("AI_JOB_PATROL");
    // The name alone sets no parameters, so they are filled from the template as well; undo must
    // bring these back later.
    m_Jobs.FindJob("AI_JOB_PATROL")->InitParams(idler->GetJobParams());
    PropertyRowList rows;
    idler->FillPropertyRows(rows);
    const PropertyRow* found = rows.Find("Job");
    ASSERT_NE(found, nullptr);
    const PropertyRow row = *found;
    EXPECT_EQ(row.id, ActorObject::kJobRow);
    EXPECT_EQ(row.kind, RowKind::File);
    EXPECT_EQ(row.text, "AI_JOB_PATROL");
    // Empties the history so that the counts below start at zero.
    ClearUndoHistory();

    Answers().AnswerDialog(IDD_SELECT_AI_JOB, int(IDCANCEL));
    EXPECT_EQ(idler->BrowsePropertyRow(row), nullptr);
    EXPECT_STREQ(idler->GetJobName().GetText(), "AI_JOB_PATROL") << "Cancel changes nothing";
    EXPECT_EQ(GetUndoCount(), 0);

    Answers().AnswerDialog(IDD_SELECT_AI_JOB, [&](gui::Dialog& d) {
        EXPECT_EQ(d.GetControl<gui::ListBox>(1030)->GetCurSel(), 1) << "opened on the actor's job";
        Choose(d, "AI_JOB_CUSTOM_ANIMATION");
        // The picker is checked for its type and its page before the edit, so a failure shows in
        // the checks below and not as a crash.
        if (auto* picker = dynamic_cast<SelectAIJobDlg*>(&d); picker && picker->GetPanel())
            EditRow(*picker->GetPanel(), "Time", "4");
        return int(IDOK);
    });
    // The call sets the job and its parameters and records both as one step.
    const char* text = idler->BrowsePropertyRow(row);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "AI_JOB_CUSTOM_ANIMATION");
    EXPECT_STREQ(idler->GetJobName().GetText(), "AI_JOB_CUSTOM_ANIMATION");
    ASSERT_NE(Param(idler->GetJobParams(), "Time"), nullptr);
    EXPECT_EQ(Param(idler->GetJobParams(), "Time")->GetFloat(0), 4.0f);
    EXPECT_EQ(GetUndoCount(), 1);
    // The grid then commits the returned text like a typed one: no second step.
    PropertyRow typed = row;
    typed.text = text;
    // The row is accepted, but the actor already has this job, so nothing is added to the history.
    EXPECT_TRUE(idler->OnPropertyRowChanged(typed));
    EXPECT_EQ(GetUndoCount(), 1);
    UndoLast();
    EXPECT_STREQ(idler->GetJobName().GetText(), "AI_JOB_PATROL");
    EXPECT_NE(Param(idler->GetJobParams(), "Speed"), nullptr) << "the old job's parameters are back";

    // A typed name is one step of its own; the parameters stay.
    typed.text = "AI_JOB_GUARD";
    // No template has this name, and it is accepted all the same. Typing changes the name without
    // touching the parameters, unlike a pick.
    EXPECT_TRUE(idler->OnPropertyRowChanged(typed));
    EXPECT_STREQ(idler->GetJobName().GetText(), "AI_JOB_GUARD");
    EXPECT_NE(Param(idler->GetJobParams(), "Speed"), nullptr);
    UndoLast();
    EXPECT_STREQ(idler->GetJobName().GetText(), "AI_JOB_PATROL");
    PropertyRow other = row;
    other.id = ActorObject::kJobRow + 1;
    // A row with another id is not the actor's to handle: a change gives false and the button
    // gives null.
    EXPECT_FALSE(idler->OnPropertyRowChanged(other));
    EXPECT_EQ(idler->BrowsePropertyRow(other), nullptr);
}

// Each text kind's button opens its chooser; objects come from the object chooser restricted to the
// declared kind (actors apart from other entities).
TEST_F(AISelectTest, TemplateParameterButtonsOpenTheChooserOfTheirKind)
{
    InstallTemplateParamChoosers();
    // Here the unique_ptr stays the owner. The object must be detached before the test ends,
    // because it is destroyed before TearDown resets the world.
    auto prop = std::make_unique<EntityObject>();
    prop->SetName("Crate");
    prop->SetUniqueId(StringToFourCC("CRT1"));
    ASSERT_TRUE(m_World->AttachObject(prop.get()));
    // A declaration whose text parameters each name a chooser.
    Script root;
    root.InitRoot();
    // Each parameter starts as an empty text; the ui_decl block of the same name then decides
    // which chooser its button opens.
    for (const char* name : {"Target", "Prop", "Call", "Actions", "Form"})
        Zint::Test::Text(&root, name, "");
    Zint::Test::Text(root.AddBlock("ui_decl", "Target"), "ObjectName", "Actor");
    Zint::Test::Text(root.AddBlock("ui_decl", "Prop"), "ObjectName", "Entity");
    Zint::Test::Bool(root.AddBlock("ui_decl", "Call"), "LevelFunction", true);
    Zint::Test::Bool(root.AddBlock("ui_decl", "Actions"), "ActionList", true);
    Zint::Test::Bool(root.AddBlock("ui_decl", "Form"), "FormType", true);
    ITemplateManager manager;
    manager.Load(*Zint::Test::ToDocument(root));
    TemplateParams params;
    manager.InitParams(params);
    PropertyRowList rows;
    FillTemplateParamRows(manager, rows, params);
    // Null can mean Cancel or a row that isn't there, so the row is checked separately. The kind
    // File is what gives a row its button.
    auto browse = [&](const char* name) {
        const PropertyRow* row = rows.Find(name);
        EXPECT_TRUE(row && row->kind == RowKind::File) << name;
        return row ? BrowseTemplateParam(manager, params, *row) : nullptr;
    };

    std::vector<std::string> items;
    AnswerChooser("Rifleman", &items);
    const char* text = browse("Target");
    // The chooser sorts its items, while the actors were attached the other way round. Sleeper is
    // hidden and left out.
    EXPECT_EQ(items, (std::vector<std::string>{"Idler", "Rifleman"})) << "shown actors only";
    EXPECT_STREQ(text ? text : "(none)", "RIF1") << "an actor gives its unique ID";
    AnswerChooser("Crate", &items);
    text = browse("Prop");
    // An actor is an entity too, so the Entity kind has to leave actors out for Crate to stand
    // alone.
    EXPECT_EQ(items, (std::vector<std::string>{"Crate"})) << "entities that are no actors";
    EXPECT_STREQ(text ? text : "(none)", "CRT1");
    AnswerChooser(nullptr);
    EXPECT_EQ(browse("Prop"), nullptr);

    const struct {
        const char* row;
        uint32_t dialog;
    } kinds[] = {{"Call", 299}, {"Actions", 313}, {"Form", 289}};
    for (const auto& k : kinds) {
        // A null result alone would not show that a dialog opened, since a row without a chooser
        // could give null as well.
        bool opened = false;
        Answers().AnswerDialog(k.dialog, [&](gui::Dialog&) {
            opened = true;
            return int(IDCANCEL);
        });
        EXPECT_EQ(browse(k.row), nullptr) << k.row << ": Cancel chooses nothing";
        EXPECT_TRUE(opened) << k.row;
    }
    // Takes the object out of the world while both still exist, before prop destroys it.
    m_World->DetachObject(prop.get());
}

} // namespace
} // namespace Zint
