// Console sessions over a new level with an actor and the sample game's job templates: the cascade job
// manager and the action list dialog from their menu commands.
#include "ConsoleSession.h"

#include "SampleGame.h"
#include "World/AI/AIJobManager.h"
#include "World/AI/IdleJobs.h"
#include "World/Objects/ActorObject.h"
#include "World/SelectionManager.h"

#include "Kernel/FourCC.h"
#include "Kernel/PathAlias.h"
#include "Kernel/VScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

using namespace Zint;

namespace {

// Fixture with one patrol actor, attached to the world and selected before the test body runs, so
// that a menu command finds it as its target. m_Jobs is the fixture's own table, used here only to
// fill the actor's job parameters.
class AIJobsSession : public shelltest::ConsoleSession {
protected:
    void SetUp() override
    {
        ConsoleSession::SetUp();
        const std::string jobs = SampleAIJobFile();
        VScript file;
        ASSERT_TRUE(file.ReadBytes(jobs.data(), jobs.size(), "AIJob.zintvs"));
        ASSERT_TRUE(m_Jobs.LoadFromBlock(file));
        // A null path is kept as an empty string, since std::string can't hold null; TearDown
        // turns it back into null.
        m_OldGame = GetPathID("game") ? GetPathID("game") : "";
        SetPathID("game", (TempDir() + "/").c_str());
        std::filesystem::create_directories(TempDir() + "/Levels/Hall");
        GetWorld().SetMissionName("Hall");
        auto actor = std::make_unique<ActorObject>();
        actor->SetName("Guard01");
        actor->SetUniqueId(MakeFourCC("GD01"));
        actor->SetJobName("AI_JOB_PATROL");
        // Needs the templates loaded above: the job is looked up by the name just given to the
        // actor.
        m_Jobs.FindJob("AI_JOB_PATROL")->InitParams(actor->GetJobParams());
        // Taken before release() empties the unique_ptr on the next line.
        m_Actor = actor.get();
        ASSERT_TRUE(GetWorld().AttachObject(actor.release()));
        auto& selection = static_cast<SelectionManager&>(GetWorld().GetSelectionManager());
        selection.SetRecordUndo(false);
        selection.SelectSingle(m_Actor);
        RunUntilIdle();
    }
    void TearDown() override
    {
        ConsoleSession::TearDown();
        ClearIdleJobCache();
        SetPathID("game", m_OldGame.empty() ? nullptr : m_OldGame.c_str());
    }

    AIJobManager m_Jobs;
    // Not owned: the fixture gave the object up when it was attached.
    ActorObject* m_Actor = nullptr;
    std::string m_OldGame;
};

TEST_F(AIJobsSession, TheCascadeJobManagerOpensOnTheSelectedActorFromItsMenuCommand)
{
    // Queued before the command, because the modal dialog takes its answer while the command is
    // still running.
    Line("answer cancel");
    Line("cmd 32944");
    EXPECT_NE(Output().find("[dialog 287 'Cascade job manager'"), std::string::npos) << Output();
    // Output() gathers everything printed since SetUp, so an error from an earlier line fails this
    // too.
    EXPECT_EQ(Output().find("error:"), std::string::npos) << Output();
    EXPECT_TRUE(CollectActorIdleJobs(m_Actor, false).empty()) << "Cancel writes nothing";
}

TEST_F(AIJobsSession, TheActionListDialogOpensFromItsMenuCommand)
{
    Line("answer cancel");
    Line("cmd 33044");
    // Matches only the dialog's number and title, so its controls may change freely.
    EXPECT_NE(Output().find("[dialog 313 'Edit action list'"), std::string::npos) << Output();
    EXPECT_EQ(Output().find("error:"), std::string::npos) << Output();
}

} // namespace
