// AI job templates and the actors' idle jobs: the templates file, the per-level jobs file written and
// read back, the current-job rule, the cache and a damaged file.
#include "World/AI/AIJobManager.h"
#include "World/AI/IdleJobs.h"

#include "World/Objects/TagPoints/tests/PlacedKindFixture.h"

#include "Kernel/FourCC.h"
#include "Kernel/VScriptSave.h"
#include "World/Objects/ActorObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

namespace Zint::Test {
namespace {

using TM = ITemplateManager;

// Two patrol jobs (the second a duplicate), a custom animation with a template sub-block, an empty
// sub-block and hints, a block of another name and a job without id.
void WriteJobFile(const std::string& path)
{
    VScriptSave root;
    root.InitRoot();
    VScriptSave* patrol = root.AddBlock("Job", "AI_JOB_PATROL");
    // The type of the value written here becomes the declared type of the parameter: 1.5 gives a
    // float, true a bool, "path01" a string and 2 an int.
    patrol->AddKey("Speed")->AddFloat(1.5f);
    patrol->AddKey("Loop")->AddBool(true);
    patrol->AddKey("Path")->AddString("path01");
    patrol->AddKey("Laps")->AddInt(2);
    VScriptSave* anim = root.AddBlock("Job", "AI_JOB_CUSTOM_ANIMATION");
    anim->AddKey("Animation")->AddString("Stand_Idle");
    // Only "Ex" becomes a sub-template. "Empty" has no parameters and "ui_decl" holds hints, so
    // neither is counted.
    anim->AddBlock("Ex")->AddKey("Await")->AddFloat(0.5f);
    anim->AddBlock("Empty");
    anim->AddBlock("ui_decl", "Animation")->AddKey("hint")->AddString("anim");
    // The key "Other" appears only in the duplicate, so finding it through a lookup would show
    // that the wrong one of the two patrol jobs answered.
    root.AddBlock("Job", "AI_JOB_PATROL")->AddKey("Other")->AddInt(1);
    root.AddBlock("Anchor", "NotAJob")->AddKey("Speed")->AddFloat(1.0f);
    root.AddBlock("Job");
    ASSERT_TRUE(root.Save(path.c_str()));
}

// Gives each test a "game" directory with job templates, a level named Hall and an empty idle-job
// cache. A test calls MakeActor first, because Mirror copies from that actor, then stores or
// writes jobs and reads them back through the same file.
class AIJobTest : public PlacedKindTest {
protected:
    void SetUp() override
    {
        PlacedKindTest::SetUp();
        SetPathID("game", (dir.string() + "/").c_str());
        // The directory of the level must exist before a test writes its jobs file there. Its name
        // has to match the mission name set below, from which the path of that file follows.
        std::filesystem::create_directories(dir / "Levels" / "Hall");
        WriteJobFile(Path("AIJob.zintvs"));
        ASSERT_TRUE(jobs.Load(Path("AIJob.zintvs").c_str()));
        MakeWorld();
        world->SetMissionName("Hall");
        // The cache is global and goes by earlier reads, so it is cleared before and after each
        // test. Otherwise a test could be given the jobs of another.
        ClearIdleJobCache();
    }
    void TearDown() override
    {
        // The actor is destroyed first, while the world and the directory of the base fixture
        // still exist.
        actor.reset();
        ClearIdleJobCache();
        SetPathID("game", nullptr);
        PlacedKindTest::TearDown();
    }
    std::string JobsFile() const { return (dir / "Levels" / "Hall" / "jobs.zintvs").string(); }

    // An actor at (1, 0, 2) looking along -z on the patrol job with Speed 3.
    ActorObject& MakeActor(const char* id = "A001")
    {
        // A second call destroys the previous actor, so a reference returned earlier must not be
        // used after it.
        actor = std::make_unique<ActorObject>();
        actor->SetName("Guard");
        // A null id stands for an actor without one, 0xFFFFFFFF, for which jobs can neither be
        // stored nor read.
        actor->SetUniqueId(id ? StringToFourCC(id) : 0xFFFFFFFFu);
        const Vector3 at{1, 0, 2};
        actor->SetPosition(&at);
        actor->SetJobName("AI_JOB_PATROL");
        // The parameters are created from the template before one is looked up, since the result
        // of FindParam is used unchecked. Speed starts at the 1.5 of the job file and is then
        // raised to 3, so a stored value can be told from the default.
        jobs.FindJob("AI_JOB_PATROL")->InitParams(actor->GetJobParams());
        actor->GetJobParams().FindParam("Speed")->SetFloat(0, 3.0f);
        return *actor;
    }
    // The idle job that mirrors the actor.
    IdleJob Mirror(const char* name)
    {
        // Everything the current-job rule compares is copied from the actor, so the result counts
        // as its current job until a test changes a field.
        IdleJob job;
        job.name = name;
        job.jobName = actor->GetJobName().GetText();
        job.params = actor->GetJobParams();
        actor->GetPosition(&job.position);
        job.direction = actor->GetLookDirection();
        return job;
    }
    std::string ReadBytes(const std::string& path)
    {
        // The file is opened in binary mode so that comparisons are exact to the byte, with no
        // translation of line ends.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    AIJobManager jobs;
    std::unique_ptr<ActorObject> actor;
};

TEST_F(AIJobTest, TemplatesFromTheJobFile)
{
    // Duplicates and the job without an id keep their places in the list, so the indices follow
    // the file. The "Anchor" block is not counted.
    ASSERT_EQ(jobs.GetNumJobs(), 4);
    EXPECT_STREQ(jobs.GetJobName(0), "AI_JOB_PATROL");
    EXPECT_STREQ(jobs.GetJobName(1), "AI_JOB_CUSTOM_ANIMATION");
    EXPECT_STREQ(jobs.GetJobName(2), "AI_JOB_PATROL");
    EXPECT_STREQ(jobs.GetJobName(3), "");
    EXPECT_EQ(AIJobManager::Get(), &jobs);

    // The first case asks in lower case, which shows that a job is found whatever the case of its
    // name.
    struct Case {
        const char* job;
        const char* param;
        int32_t type;
    } cases[] = {
        {"ai_job_patrol", "Speed", TM::T_FLOAT},  {"AI_JOB_PATROL", "Loop", TM::T_BOOL},
        {"AI_JOB_PATROL", "Path", TM::T_STRING},  {"AI_JOB_PATROL", "Laps", TM::T_INT},
        {"AI_JOB_CUSTOM_ANIMATION", "Animation", TM::T_STRING},
    };
    for (const Case& c : cases) {
        const ITemplateManager* m = jobs.FindJob(c.job);
        ASSERT_NE(m, nullptr) << c.job;
        const TM::Declaration* d = m->FindParam(c.param, -1);
        ASSERT_NE(d, nullptr) << c.param;
        EXPECT_EQ(d->Decl, c.type) << c.param;
    }
    // The duplicate never answers a lookup; the sub-block without parameters and the hints are no templates.
    EXPECT_EQ(jobs.FindJob("AI_JOB_PATROL")->FindParam("Other", -1), nullptr);
    const ITemplateManager* anim = jobs.FindJob("AI_JOB_CUSTOM_ANIMATION");
    ASSERT_EQ(anim->GetTemplateCount(), 1);
    EXPECT_STREQ(anim->GetTemplate(0)->name.GetText(), "Ex");
    EXPECT_EQ(jobs.FindJob("AI_JOB_IDLE_EX"), nullptr);

    {
        ScopedCollect log;
        // With four jobs the last valid index is 3. Both 4 and -1 give an empty name rather than
        // null, and each logs one error.
        EXPECT_STREQ(jobs.GetJobName(4), "");
        EXPECT_STREQ(jobs.GetJobName(-1), "");
        EXPECT_EQ(log.Errors(), 2);
    }
    // A missing file keeps the templates; a file of other blocks empties them.
    EXPECT_FALSE(jobs.Load(Path("missing.zintvs").c_str()));
    EXPECT_EQ(jobs.GetNumJobs(), 4);
    VScriptSave other;
    other.InitRoot();
    other.AddBlock("Anchor", "A");
    ASSERT_TRUE(other.Save(Path("other.zintvs").c_str()));
    EXPECT_FALSE(jobs.Load(Path("other.zintvs").c_str()));
    EXPECT_EQ(jobs.GetNumJobs(), 0);
    EXPECT_EQ(jobs.FindJob("AI_JOB_PATROL"), nullptr);
}

TEST_F(AIJobTest, IdleJobsStoredAndReadBack)
{
    // The file holds another actor's block and a root block of another name; both stay as they were.
    {
        VScriptSave root;
        root.InitRoot();
        // The keys that begin with a dollar sign are the fixed fields of a stored job, and the
        // remaining keys are its parameters.
        VScriptSave* other = root.AddBlock("Actor", "B002")->AddBlock("Job", "normal");
        other->AddKey("$JobName")->AddString("AI_JOB_PATROL");
        const float zero[3] = {0, 0, 0};
        other->AddKey("$Position")->AddFloats(zero, 3);
        other->AddKey("$Direction")->AddFloats(zero, 3);
        root.AddBlock("Meta", "x")->AddKey("Version")->AddInt(7);
        // The actor under test already has a block with a job that is not in the new list, so the
        // test can tell replacing the block from adding to it.
        root.AddBlock("Actor", "A001")->AddBlock("Job", "stale");
        ASSERT_TRUE(root.Save(JobsFile().c_str()));
    }
    MakeActor();
    IdleJob normal = Mirror("normal");
    VScriptKey extra;
    // No parameter of the patrol job is called "Comment". Such a key is carried in extraKeys, so
    // storing a job does not lose data the template does not know.
    extra.m_name = "Comment";
    VScriptValue text;
    text.text = "kept";
    extra.m_values.Add(text);
    normal.extraKeys.push_back(extra);
    IdleJob alert = Mirror("alert");
    // The second job differs from the first in place and path, which proves that each job keeps
    // its own values and that this one is not current.
    alert.position = {5, 0, 5};
    alert.params.FindParam("Path")->text = "path02";

    std::string error;
    ASSERT_TRUE(StoreActorIdleJobs(actor.get(), {normal, alert}, error)) << error;
    IdleJobList read = CollectActorIdleJobs(actor.get(), false);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].name, "normal");
    EXPECT_EQ(read[1].name, "alert");
    EXPECT_TRUE(SameIdleJob(read[0], normal));
    EXPECT_TRUE(SameIdleJob(read[1], alert));
    EXPECT_EQ(read[1].params.FindParam("Path")->text, "path02");
    EXPECT_FLOAT_EQ(read[0].params.FindParam("Speed")->GetFloat(0), 3.0f);
    ASSERT_EQ(read[0].extraKeys.size(), 1u);
    EXPECT_STREQ(read[0].extraKeys[0].GetString(0), "kept");
    // The actor stands at (1, 0, 2), as the first job does. The second was stored at (5, 0, 5) and
    // so does not match.
    EXPECT_TRUE(IsIdleJobOfActor(actor.get(), read[0]));
    EXPECT_FALSE(IsIdleJobOfActor(actor.get(), read[1]));

    VScript file;
    ASSERT_TRUE(file.Load(JobsFile().c_str()));
    EXPECT_NE(file.GetBlockWithId("Actor", "B002"), nullptr);
    ASSERT_NE(file.GetBlockWithId("Meta", "x"), nullptr);
    // Two actor blocks remain, B002 untouched and A001 replaced. A store that appended would leave
    // three.
    EXPECT_EQ(file.CountBlocks("Actor"), 2);
    EXPECT_EQ(file.GetBlockWithId("Actor", "A001")->GetBlockWithId("Job", "stale"), nullptr);

    // Refusals write nothing.
    struct Refusal {
        std::vector<std::string> names;
        const char* message;
    } refusals[] = {
        {{"<change id>"}, "Can't store job database for actor Guard. Change default id"},
        {{"a", "a"}, "Can't store job database for actor Guard. To jobs have equal uid"},
    };
    // The list is checked before the file is opened for writing, so after each refusal the bytes
    // must equal this copy.
    const std::string before = ReadBytes(JobsFile());
    for (const Refusal& r : refusals) {
        IdleJobList list;
        for (const std::string& n : r.names)
            list.push_back(Mirror(n.c_str()));
        EXPECT_FALSE(StoreActorIdleJobs(actor.get(), list, error));
        EXPECT_EQ(error, r.message);
    }
    EXPECT_EQ(ReadBytes(JobsFile()), before);
    // Without an id there is no block to look for, so storing fails with the shorter message and
    // reading gives an empty list.
    actor->SetUniqueId(0xFFFFFFFFu);
    EXPECT_FALSE(StoreActorIdleJobs(actor.get(), {normal}, error));
    EXPECT_EQ(error, "Can't store job database for actor Guard");
    EXPECT_TRUE(CollectActorIdleJobs(actor.get(), false).empty());
}

TEST_F(AIJobTest, UnreadableJobBlocksAreSkipped)
{
    MakeActor();
    VScriptSave root;
    root.InitRoot();
    VScriptSave* a = root.AddBlock("Actor", "A001");
    const float v[3] = {1, 0, 2};
    // Writes the three fields a job cannot do without and returns the block, so a case can add its
    // own parameters.
    const auto job = [&](const char* name, const char* jobName) {
        VScriptSave* b = a->AddBlock("Job", name);
        b->AddKey("$JobName")->AddString(jobName);
        b->AddKey("$Position")->AddFloats(v, 3);
        b->AddKey("$Direction")->AddFloats(v, 3);
        return b;
    };
    // The job name and the parameter key are in lower case here and still match the template, so
    // this is the one job that is read.
    job("good", "ai_job_patrol")->AddKey("speed")->AddFloat(2.0f);
    VScriptSaveKey* two = job("twovalues", "AI_JOB_PATROL")->AddKey("Speed");
    // Speed is declared with a single value, so a second one makes the whole job unreadable
    // instead of being ignored.
    two->AddFloat(1.0f);
    two->AddFloat(2.0f);
    job("unknown", "AI_JOB_NONE");
    a->AddBlock("Job", "noposition")->AddKey("$JobName")->AddString("AI_JOB_PATROL");
    VScriptSave* shortDir = a->AddBlock("Job", "shortdir");
    shortDir->AddKey("$JobName")->AddString("AI_JOB_PATROL");
    shortDir->AddKey("$Position")->AddFloats(v, 3);
    // Two floats are one short of a direction, and the job is skipped rather than completed with a
    // zero.
    shortDir->AddKey("$Direction")->AddFloats(v, 2);
    ASSERT_TRUE(root.Save(JobsFile().c_str()));

    ScopedCollect log;
    const IdleJobList read = CollectActorIdleJobs(actor.get(), false);
    // Four of the five blocks fail, each with its own warning, and none of them keeps the good one
    // from being read.
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, "good");
    EXPECT_FLOAT_EQ(read[0].params.FindParam("Speed")->GetFloat(0), 2.0f);
    for (const char* name : {"twovalues", "unknown", "noposition", "shortdir"})
        EXPECT_TRUE(log.Saw(std::string("Warning. Can't load job <") + name + "> for Actor: <Guard>")) << name;
}

// A position or direction that is not finite refuses the job with a warning naming the file and
// the field; a parameter that is not finite keeps its default and the job is read.
TEST_F(AIJobTest, NonFiniteValuesOfTheJobsFileAreRefused)
{
    // Each row below spoils one field and leaves the others valid, so a refusal can be put down to
    // that field. The value 1e30 is finite but refused as a position as well, so being finite is
    // not enough there. A speed that is not a number costs only that parameter, and the job is
    // still read.
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float position[3], direction[3], speed;
        bool read;
        const char* field;
    } const cases[] = {
        {"finite", {1, 0, 2}, {0, 0, -1}, 2.0f, true, nullptr},
        {"nanposition", {nan, nan, nan}, {0, 0, -1}, 2.0f, false, "$Position"},
        {"farposition", {1e30f, 0, 0}, {0, 0, -1}, 2.0f, false, "$Position"},
        {"infdirection", {1, 0, 2}, {inf, 0, 0}, 2.0f, false, "$Direction"},
        {"nanspeed", {1, 0, 2}, {0, 0, -1}, nan, true, "Speed"},
    };
    MakeActor();
    VScriptSave root;
    root.InitRoot();
    VScriptSave* a = root.AddBlock("Actor", "A001");
    for (const Case& c : cases) {
        VScriptSave* b = a->AddBlock("Job", c.name);
        b->AddKey("$JobName")->AddString("AI_JOB_PATROL");
        b->AddKey("$Position")->AddFloats(c.position, 3);
        b->AddKey("$Direction")->AddFloats(c.direction, 3);
        b->AddKey("Speed")->AddFloat(c.speed);
    }
    ASSERT_TRUE(root.Save(JobsFile().c_str()));

    ScopedCollect log;
    const IdleJobList read = CollectActorIdleJobs(actor.get(), false);
    for (const Case& c : cases) {
        // Jobs are looked up by name because the list holds only those that were read, so its
        // indices do not match those of the cases.
        const auto found = std::find_if(read.begin(), read.end(), [&](const IdleJob& j) { return j.name == c.name; });
        EXPECT_EQ(found != read.end(), c.read) << c.name;
        // The warning may or may not mention the job, but it must name the file and the field.
        if (c.field)
            EXPECT_TRUE(log.Saw("WARNING: " + JobsFile() + ": job <" + c.name + "> " + c.field) ||
                        log.Saw("WARNING: " + JobsFile() + ": " + c.field))
                << c.name;
        if (found != read.end()) {
            EXPECT_TRUE(std::isfinite(found->position.x)) << c.name;
            // For "nanspeed" this shows that the bad value never reaches the job, as the parameter
            // holds a finite number.
            EXPECT_TRUE(std::isfinite(found->params.FindParam("Speed")->GetFloat(0))) << c.name;
        }
    }
}

TEST_F(AIJobTest, CurrentJobRule)
{
    MakeActor();
    const IdleJob stored = Mirror("normal");
    // The cases enclose the tolerance: an offset of 0.7 still counts as the same place and 0.8
    // does not. The turned direction is 30 degrees off. The job name is compared with its case
    // here, unlike in a template lookup.
    struct Case {
        const char* what;
        Vector3 move;
        Vector3 direction;
        float speed;
        const char* jobName;
        bool current;
    } cases[] = {
        {"the same", {0, 0, 0}, {0, 0, -1}, 3.0f, "AI_JOB_PATROL", true},
        {"0.7 away", {0.7f, 0, 0}, {0, 0, -1}, 3.0f, "AI_JOB_PATROL", true},
        {"0.8 away", {0.8f, 0, 0}, {0, 0, -1}, 3.0f, "AI_JOB_PATROL", false},
        {"turned", {0, 0, 0}, {0.5f, 0, -0.866f}, 3.0f, "AI_JOB_PATROL", false},
        {"other speed", {0, 0, 0}, {0, 0, -1}, 4.0f, "AI_JOB_PATROL", false},
        {"name case", {0, 0, 0}, {0, 0, -1}, 3.0f, "ai_job_patrol", false},
    };
    for (const Case& c : cases) {
        // Each case starts again from the stored job, so the change of one case does not carry
        // over into the next.
        IdleJob job = stored;
        job.position = stored.position + c.move;
        job.direction = c.direction;
        job.params.FindParam("Speed")->SetFloat(0, c.speed);
        job.jobName = c.jobName;
        EXPECT_EQ(IsIdleJobOfActor(actor.get(), job), c.current) << c.what;
    }
}

TEST_F(AIJobTest, CacheAndDamagedFile)
{
    MakeActor();
    std::string error;
    ASSERT_TRUE(StoreActorIdleJobs(actor.get(), {Mirror("normal")}, error)) << error;
    // This read fills the cache with one job.
    ASSERT_EQ(CollectActorIdleJobs(actor.get(), true).size(), 1u);
    // Storing changes the file but does not refresh the cache, so a caller that accepts cached
    // data still gets one job until it passes false or the cache is cleared.
    ASSERT_TRUE(StoreActorIdleJobs(actor.get(), {Mirror("normal"), Mirror("hard")}, error)) << error;
    EXPECT_EQ(CollectActorIdleJobs(actor.get(), true).size(), 1u);   // the cached file
    EXPECT_EQ(CollectActorIdleJobs(actor.get(), false).size(), 2u);
    ClearIdleJobCache();
    EXPECT_EQ(CollectActorIdleJobs(actor.get(), true).size(), 2u);

    // A damaged file reads as no jobs and is never replaced by a store.
    for (const std::string& bytes : {std::string("garbage!"), ReadBytes(JobsFile()).substr(0, 40)}) {
        {
            // Both sets of bytes were made before the loop began, so the second is the first 40
            // bytes of the good file and not of the garbage written in the first round. The inner
            // scope closes the stream, so the data is on disk before it is read.
            std::ofstream out(JobsFile(), std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        ScopedCollect log;
        EXPECT_TRUE(CollectActorIdleJobs(actor.get(), false).empty());
        // Storing has to read the file first to keep the blocks of other actors. When that fails
        // it refuses, because writing would discard data that might still be rescued by hand.
        EXPECT_FALSE(StoreActorIdleJobs(actor.get(), {Mirror("normal")}, error));
        EXPECT_NE(error.find("Levels/Hall/jobs.zintvs"), std::string::npos) << error;
        // The damaged bytes must be exactly as they were, which shows that the refused store did
        // not even truncate the file.
        EXPECT_EQ(ReadBytes(JobsFile()), bytes);
    }
}

} // namespace
} // namespace Zint::Test
