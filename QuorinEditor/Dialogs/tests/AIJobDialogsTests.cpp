// The cascade job manager over a jobs file in a game folder of the test's own: the default job and
// the mirror job, the commands and their refusals, storing, and a damaged file left alone.
#include "Dialogs/AIJobs/AIJobTemplates.h"
#include "Dialogs/AIJobs/ExportIdleDialog.h"

#include "Kernel/FourCC.h"
#include "Kernel/PathAlias.h"
#include "Kernel/VScriptSave.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/testing/UiTest.h"
#include "Shell/EditorResources.h"
#include "Shell/ShellDialogs.h"
#include "World/AI/AIJobManager.h"
#include "World/Objects/ActorObject.h"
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
using Dlg = CExportIdleDialog;

// Each test gets its own game folder with two job templates, a level named Hall and a selected
// actor, Guard, whose job and parameters come from the patrol template. A test usually stores a
// job list for Guard, queues an answer for the job manager, and runs DoModal, which calls that
// answer while the dialog is open. What the dialog did is then read from the actor, the message
// boxes, the log or the jobs file.
class CascadeJobsTest : public gui::uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(LoadEditorResources());   // the id and text dialogs
        // An empty m_OldGame stands for an alias that was not set; TearDown turns it back into
        // null.
        m_OldGame = GetPathID("game") ? GetPathID("game") : "";
        SetPathID("game", (TempDir() + "/").c_str());
        // The folder must exist before a test writes the jobs file itself, because an ofstream
        // creates no directories.
        fs::create_directories(TempDir() + "/Levels/Hall");
        VScriptSave root;
        root.InitRoot();
        // The four keys cover a float, a string, a bool and an int, so the Lua export test sees
        // how each kind is written.
        VScriptSave* patrol = root.AddBlock("Job", "AI_JOB_PATROL");
        patrol->AddKey("Speed")->AddFloat(1.0f);
        patrol->AddKey("Path")->AddString("path01");
        patrol->AddKey("Loop")->AddBool(true);
        patrol->AddKey("Laps")->AddInt(2);
        root.AddBlock("Job", "AI_JOB_IDLE_EX")->AddKey("Anchors")->AddInt(6);
        ASSERT_TRUE(root.Save((TempDir() + "/AIJob.zintvs").c_str()));
        ASSERT_TRUE(m_Jobs.Load((TempDir() + "/AIJob.zintvs").c_str()));
        m_World = std::make_unique<World>();
        m_World->SetMissionName("Hall");
        auto actor = std::make_unique<ActorObject>();
        actor->SetName("Guard");
        actor->SetUniqueId(MakeFourCC("A001"));
        const Vector3 at{1, 0, 2};
        actor->SetPosition(&at);
        actor->SetJobName("AI_JOB_PATROL");
        // The templates must be loaded by now: this fills the actor's parameters with the patrol
        // defaults, such as Speed 1.0 and Laps 2.
        m_Jobs.FindJob("AI_JOB_PATROL")->InitParams(actor->GetJobParams());
        // The plain pointer is taken before release() gives the object up to the world; it must
        // not be used once TearDown has reset m_World.
        m_Actor = actor.get();
        ASSERT_TRUE(m_World->AttachObject(actor.release()));
        m_World->GetSelectionManager().SetRecordUndo(false);
        m_World->GetSelectionManager().AppendObject(m_Actor);
    }
    void TearDown() override
    {
        m_World.reset();
        // All tests here use the level name Hall, so jobs cached by one test must not be seen by
        // the next, which has other files.
        ClearIdleJobCache();
        SetPathID("game", m_OldGame.empty() ? nullptr : m_OldGame.c_str());
        UiTest::TearDown();
    }
    std::string File() const { return TempDir() + "/Levels/Hall/jobs.zintvs"; }
    // Describes the actor as it stands now, so with no move the result is the actor's current job.
    // A move shifts the position alone: {4, 0, 0} turns (1, 0, 2) into (5, 0, 2), and the job no
    // longer matches the actor.
    IdleJob Mirror(const char* name, Vector3 move = {})
    {
        IdleJob job;
        job.name = name;
        job.jobName = m_Actor->GetJobName().GetText();
        job.params = m_Actor->GetJobParams();
        m_Actor->GetPosition(&job.position);
        job.position = job.position + move;
        job.direction = m_Actor->GetLookDirection();
        return job;
    }
    // A failed ASSERT here leaves this helper but not the calling test, which then runs on.
    void Store(const IdleJobList& jobs)
    {
        std::string error;
        ASSERT_TRUE(StoreActorIdleJobs(m_Actor, jobs, error)) << error;
    }
    static std::vector<std::string> Items(gui::Dialog& d)
    {
        std::vector<std::string> out;
        auto* list = d.GetControl<gui::ComboBox>(Dlg::kJobs);
        for (int i = 0; list && i < list->GetCount(); ++i)
            out.push_back(list->GetLBText(i));
        return out;
    }
    // Setting the selection from code does not notify the dialog, so the change message is sent by
    // hand, with the notification code in the high word and the control id in the low word.
    static void Choose(gui::Dialog& d, int i)
    {
        d.GetControl<gui::ComboBox>(Dlg::kJobs)->SetCurSel(i);
        d.SendMessage(WM_COMMAND, (uint64_t(CBN_SELCHANGE) << 16) | Dlg::kJobs, 0);
    }
    static bool Enabled(gui::Dialog& d, uint32_t id) { return d.GetDlgItem(id)->IsWindowEnabled(); }
    // Queue this before pressing the button that opens the text dialog, since the press does not
    // return until that dialog is answered. The lambda keeps the pointer, not a copy, so the text
    // must live until then; literals do.
    void AnswerId(const char* text)
    {
        Answers().AnswerDialog(res::IDD_EDIT_STRING, [text](gui::Dialog& d) {
            d.SetDlgItemText(1005, text);
            return int(IDOK);
        });
    }
    // Binary mode keeps line ends as they are in the file. A file that can't be opened gives an
    // empty string.
    std::string Bytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::string m_OldGame;
    AIJobManager m_Jobs;
    std::unique_ptr<World> m_World;
    ActorObject* m_Actor = nullptr;
};

TEST_F(CascadeJobsTest, DefaultJobSetDefaultAndCancel)
{
    Store({Mirror("normal"), Mirror("hard", {4, 0, 0})});
    const std::string before = Bytes(File());
    Dlg dlg(nullptr);
    Answers().AnswerDialog(IDD_CASCADE_JOBS, [&](gui::Dialog& d) {
        EXPECT_EQ(Items(d), (std::vector<std::string>{"normal [default]", "hard"}));
        EXPECT_EQ(d.GetDlgItemText(Dlg::kJobName), "AI_JOB_PATROL");
        // The default job can be neither made default again nor removed; the other job allows
        // both.
        struct Case {
            int job;
            bool setDefault, remove;
        } cases[] = {{0, false, false}, {1, true, true}};
        for (const Case& c : cases) {
            Choose(d, c.job);
            EXPECT_EQ(Enabled(d, Dlg::kSetDefault), c.setDefault) << c.job;
            EXPECT_EQ(Enabled(d, Dlg::kRemoveJob), c.remove) << c.job;
            EXPECT_TRUE(Enabled(d, Dlg::kLuaExport) && Enabled(d, Dlg::kChangeId) && Enabled(d, Dlg::kUpdate));
        }
        // The loop ended with job 1 chosen, so the button acts on "hard" and moves the actor from
        // x 1 to 1 + 4 = 5.
        d.PressButton(Dlg::kSetDefault);
        EXPECT_EQ(Items(d), (std::vector<std::string>{"normal", "hard [default]"}));
        return int(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    Vector3 at;
    m_Actor->GetPosition(&at);
    EXPECT_FLOAT_EQ(at.x, 5.0f) << "Set default changes the actor at once";
    EXPECT_EQ(Bytes(File()), before) << "Cancel writes nothing";
}

TEST_F(CascadeJobsTest, SetDefaultTurnsTheActorToTheJobsDirection)
{
    // The first direction is the one the actor already has; the others turn it. All have length 1
    // (0.36 + 0.64 for the last), so the dot product below is the cosine of the angle left over,
    // and 0.999 allows about 2.6 degrees.
    struct Case {
        Vector3 direction;
    } cases[] = {{{0, 0, -1}}, {{1, 0, 0}}, {{-1, 0, 0}}, {{0, 0, 1}}, {{0.6f, 0, 0.8f}}};
    for (const Case& c : cases) {
        // The step along z keeps this job apart from "normal" even when both look the same way.
        // Each round starts where the last one left the actor, so z grows from 2 to 7 over the
        // five rounds.
        IdleJob turned = Mirror("turned", {0, 0, 1});
        turned.direction = c.direction;
        Store({Mirror("normal"), turned});
        Dlg dlg(nullptr);
        Answers().AnswerDialog(IDD_CASCADE_JOBS, [&](gui::Dialog& d) {
            Choose(d, 1);
            d.PressButton(Dlg::kSetDefault);
            return int(IDCANCEL);
        });
        dlg.DoModal();
        const Vector3 look = m_Actor->GetLookDirection();
        EXPECT_GT(look.Dot(c.direction), 0.999f) << c.direction.x << " " << c.direction.z;
    }
}

TEST_F(CascadeJobsTest, MirrorJobBlocksStoringUntilRenamed)
{
    m_Actor->GetJobParams().FindParam("Speed")->SetFloat(0, 3.0f);   // a new job's defaults differ
    // Neither job stands where the actor does, 0.8 being enough of a difference, so the dialog
    // adds a third entry that mirrors the actor and becomes the default.
    Store({Mirror("normal", {0.8f, 0, 0}), Mirror("hard", {4, 0, 0})});
    Zint::Test::ScopedCollect log;
    Dlg dlg(nullptr);
    Answers().AnswerDialog(IDD_CASCADE_JOBS, [&](gui::Dialog& d) {
        EXPECT_EQ(Items(d), (std::vector<std::string>{"normal", "hard", "<change id> [default]"}));
        // Storing is refused while the default job still has its placeholder id. The message is
        // checked after the dialog as the first box shown.
        d.PressButton(Dlg::kUpdate);
        EXPECT_FALSE(d.HasEnded());
        // Refused ids, then a new job and its removal, then the rename.
        struct Case {
            uint32_t button;
            const char* id;
            const char* message;
        } cases[] = {
            {Dlg::kChangeId, "", "Empty job id"},
            {Dlg::kChangeId, "<change id>", "Bad job id"},
            {Dlg::kChangeId, "hard", "Duplicated unique id of this job"},
            {Dlg::kNewJob, "", "Error: Bad uid"},
            {Dlg::kNewJob, "normal", "Error: Duplicated unique id of this job"},
        };
        for (const Case& c : cases) {
            Choose(d, 2);
            AnswerId(c.id);
            const size_t boxes = MessageBoxes().size();
            d.PressButton(c.button);
            EXPECT_EQ(MessageBoxes().size(), boxes + 1) << c.id;
            // Without a new box, back() would show an older message or read an empty list, so the
            // text checks are skipped.
            if (MessageBoxes().size() != boxes + 1)
                continue;
            EXPECT_EQ(MessageBoxes().back().text, c.message);
            EXPECT_EQ(MessageBoxes().back().caption, "Error");
        }
        AnswerId("extra");
        d.PressButton(Dlg::kNewJob);
        EXPECT_EQ(Items(d).back(), "extra");
        EXPECT_EQ(d.GetDlgItemText(Dlg::kJobName), "AI_JOB_PATROL");
        // No choice is made in between, so this also shows that a new job becomes the chosen one:
        // the list goes from three to four and back to three.
        d.PressButton(Dlg::kRemoveJob);
        EXPECT_EQ(Items(d).size(), 3u);
        Choose(d, 2);
        EXPECT_FALSE(Enabled(d, Dlg::kRemoveJob));
        // The button is disabled, so the handler is called directly to reach its own refusal,
        // which is logged.
        static_cast<Dlg&>(d).OnRemoveJob();   // the default job stays
        EXPECT_EQ(Items(d).size(), 3u);
        AnswerId("alert");
        d.PressButton(Dlg::kChangeId);
        d.PressButton(Dlg::kUpdate);
        // Update has already ended the dialog, so DoModal gives IDOK and not this value.
        return 0;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(MessageBoxes().front().text, "Can't store job database for actor Guard. Change default id");
    EXPECT_TRUE(log.Saw("Error: Can't remove default job"));
    EXPECT_TRUE(log.Saw("Successfully stored jobs to level database"));
    const IdleJobList read = CollectActorIdleJobs(m_Actor, false);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[2].name, "alert");
    // The renamed job still matches the actor, including the Speed of 3.0 that differs from the
    // template.
    EXPECT_TRUE(IsIdleJobOfActor(m_Actor, read[2]));
}

TEST_F(CascadeJobsTest, ActorWithoutIdExportsOnly)
{
    m_Actor->SetUniqueId(0xFFFFFFFFu);
    m_Actor->GetJobParams().FindParam("Speed")->SetFloat(0, 2.5f);
    std::string shown;
    Dlg dlg(nullptr);
    Answers().AnswerDialog(IDD_CASCADE_JOBS, [&](gui::Dialog& d) {
        EXPECT_EQ(Items(d), (std::vector<std::string>{"<change id> [default]"}));
        for (uint32_t id : {uint32_t(Dlg::kJobs), uint32_t(Dlg::kUpdate), uint32_t(Dlg::kChangeId),
                            uint32_t(Dlg::kEditJob), uint32_t(Dlg::kRemoveJob)})
            EXPECT_FALSE(Enabled(d, id)) << id;
        // Queued from inside the outer answer, because the text dialog opens while the job manager
        // is still running.
        Answers().AnswerDialog(res::IDD_TEXT_OUTPUT, [&](gui::Dialog& out) {
            shown = out.GetWindowText() + "|" + static_cast<CTextOutputDialog&>(out).m_Text;
            return int(IDOK);
        });
        d.PressButton(Dlg::kLuaExport);
        return int(IDCANCEL);
    });
    dlg.DoModal();
    // Floats have three decimals and strings single quotes. The negative zeros in the direction
    // keep their sign when printed.
    EXPECT_EQ(shown, "Lua export result:|local properties = Level.CreateCustomParams();\r\n\r\n"
                     "Level.SetValue(properties, \"Speed\", 2.500);\r\n"
                     "Level.SetValue(properties, \"Path\", 'path01');\r\n"
                     "Level.SetValue(properties, \"Loop\", true);\r\n"
                     "Level.SetValue(properties, \"Laps\", 2);\r\n"
                     "Level.SetValue(properties, \"Position\", 1.000, 0.000, 2.000);\r\n"
                     "Level.SetValue(properties, \"Direction\", -0.000, -0.000, -1.000);\r\n");
    EXPECT_FALSE(fs::exists(File()));
}

TEST_F(CascadeJobsTest, DamagedFileIsRefusedAndKept)
{
    {
        std::ofstream out(File(), std::ios::binary);
        out << "not a jobs file";
    }
    Dlg dlg(nullptr);
    Answers().AnswerDialog(IDD_CASCADE_JOBS, [&](gui::Dialog& d) {
        EXPECT_EQ(Items(d), (std::vector<std::string>{"<change id> [default]"}));
        // The rename removes the placeholder id, so that the refusal that follows comes from the
        // damaged file and not from the id.
        AnswerId("normal");
        d.PressButton(Dlg::kChangeId);
        d.PressButton(Dlg::kUpdate);
        EXPECT_FALSE(d.HasEnded());
        return int(IDCANCEL);
    });
    dlg.DoModal();
    ASSERT_FALSE(MessageBoxes().empty());
    EXPECT_NE(MessageBoxes().back().text.find("Levels/Hall/jobs.zintvs"), std::string::npos) << MessageBoxes().back().text;
    EXPECT_EQ(Bytes(File()), "not a jobs file");
}

} // namespace
} // namespace Zint
