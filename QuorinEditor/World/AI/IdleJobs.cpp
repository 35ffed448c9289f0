/*
 * Reads, compares and stores the idle jobs of actors, kept per level in one script document with a
 * block for each actor's unique id. Reading finds the actor's block and passes its Job blocks to
 * ReadIdleJob, which lays the file's keys over the template's default parameters and sets
 * unmatched keys aside. Storing goes the other way: it loads the whole document, swaps one actor's
 * block in memory and saves once at the end. Cached reads share one document for the process,
 * which storing does not refresh, so ClearIdleJobCache must run before a cached read can show
 * newly stored jobs.
 */
#include "World/AI/IdleJobs.h"

#include "Kernel/PathAlias.h"
#include "Kernel/ReadChecks.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Kernel/VScriptSave.h"
#include "World/AI/AIJobManager.h"
#include "World/Objects/ActorObject.h"
#include "World/World.h"

#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

#include <cstring>
#include <limits>

namespace Zint {

namespace {

using Decl = ITemplateManager::Declaration;

// The last document read through the cache and the path it came from. An empty path means that
// nothing is cached.
struct IdleJobCache {
    std::string path;
    VScript document;
};

IdleJobCache& Cache()
{
    static IdleJobCache s_cache;
    return s_cache;
}

// These three keys are read and written by name. They must not land in extraKeys, because
// StoreActorIdleJobs writes them itself and would then write them twice. The comparison is
// case-sensitive, unlike the one for parameter names.
bool IsKnownKey(const char* name)
{
    return std::strcmp(name, "$JobName") == 0 || std::strcmp(name, "$Position") == 0 ||
           std::strcmp(name, "$Direction") == 0;
}

// A position or direction of three finite numbers; NaN or a far-off value refuses the job.
bool ReadJobVector(const VScriptBlock& block, const char* name, Vector3& out, const char* file)
{
    // A missing key or one that does not match three floats is refused without a message here;
    // CollectFrom logs the job as a whole.
    const VScriptKey* key = block.GetKey(name);
    if (!key || !key->MatchesFormat("fff"))
        return false;
    // Names the value for the message, for example "job <normal> $Position".
    const std::string field = std::string("job <") + block.GetId() + "> " + name;
    return TakeFiniteVector(out, {key->GetFloat(0), key->GetFloat(1), key->GetFloat(2)}, kReadCoordinateLimit, file,
                            field.c_str());
}

// A key's one value into the parameter, by the value's type; a float that is not finite keeps the
// parameter's default.
bool TakeValue(const VScriptKey& key, Decl& param, const char* file)
{
    // Parameters hold single values, so an empty key or a list does not fit, and ReadIdleJob then
    // refuses the whole job.
    if (key.GetNumValues() != 1)
        return false;
    const VScriptValue* v = key.GetValue(0);
    switch (v->type) {
    case Zint::T_STRING:
        param.text = v->text.GetText();
        return true;
    case Zint::T_FLOAT: {
        // Starts from the present default, which stays in place when the file's number is refused.
        // The key still counts as taken, so one bad float does not cost the job.
        float value = param.GetFloat(0);
        if (TakeFiniteInRange(value, v->AsFloat(), -std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::max(), file, key.GetName()))
            param.SetFloat(0, value);
        return true;
    }
    case Zint::T_INT:
        // The integer is kept as its 32-bit pattern: -1 is stored as 0xFFFFFFFF.
        param.value[0] = uint32_t(v->AsInt());
        return true;
    case Zint::T_BOOL:
        param.value[0] = v->slot ? 1u : 0u;
        return true;
    default:
        return false;
    }
}

// Writes one parameter by its declared type. False means the type has no form in the file;
// StoreActorIdleJobs then gives up before saving.
bool WriteParam(VScriptSave& block, const Decl& param)
{
    switch (param.Decl) {
    case ITemplateManager::T_FLOAT:
        block.AddKey(param.name.GetText())->AddFloat(param.GetFloat(0));
        return true;
    case ITemplateManager::T_INT:
    // Both kinds of text selection are saved as their integer value, not as the text shown.
    case ITemplateManager::T_TEXTSELECT:
    case ITemplateManager::T_TEXTSELECTSTRING:
        block.AddKey(param.name.GetText())->AddInt(param.GetInt());
        return true;
    case ITemplateManager::T_BOOL:
        block.AddKey(param.name.GetText())->AddBool(param.value[0] != 0);
        return true;
    case ITemplateManager::T_STRING:
    case ITemplateManager::T_FILE:
    case ITemplateManager::T_OBJECTNAME:
        block.AddKey(param.name.GetText())->AddString(param.text.c_str());
        return true;
    default:
        return false;
    }
}

void CollectFrom(const VScriptBlock& root, const ActorObject& actor, const std::string& id, IdleJobList& jobs,
                 const std::string& path)
{
    const VScriptBlock* actorBlock = nullptr;
    // Stops at the first match, so with two blocks for one id the later one is not read. The block
    // name ignores case; the id must match exactly.
    for (int b = 0; b < root.GetNumBlocks() && !actorBlock; ++b) {
        const VScriptBlock* block = root.GetBlockAt(b);
        if (StringEqualsNoCase(block->GetName(), "Actor") && id == block->GetId())
            actorBlock = block;
    }
    if (!actorBlock)
        return;
    for (int b = 0; b < actorBlock->GetNumBlocks(); ++b) {
        const VScriptBlock* block = actorBlock->GetBlockAt(b);
        if (!StringEqualsNoCase(block->GetName(), "Job"))
            continue;
        IdleJob job;
        // A refused job is left out and the loop goes on, so one bad block does not hide the
        // actor's other jobs.
        if (ReadIdleJob(block, job, path.c_str()))
            jobs.push_back(std::move(job));
        else
            LogPrint("Warning. Can't load job <%s> for Actor: <%s>", block->GetId(), actor.GetName());
    }
}

} // namespace

std::string IdleJobFilePath()
{
    // Without a world, or with a null mission name, the level part of the path is empty.
    const char* level = g_WorldSg ? g_WorldSg->GetMissionName() : "";
    const std::string alias = std::string("game:Levels/") + (level ? level : "") + "/jobs.zintvs";
    String resolved;
    ResolvePathToString(alias.c_str(), resolved);
    return resolved.GetText();
}

bool ReadIdleJob(const VScriptBlock* block, IdleJob& out, const char* file)
{
    if (!ZINT_CHECK_TEXT(block != nullptr, "block != NULL"))
        return false;
    // The output is filled in step by step, so after a false return it may hold part of a job and
    // must not be used.
    out.name = block->GetId();
    const VScriptKey* jobKey = block->GetKey("$JobName");
    if (!jobKey)
        return false;
    // A damaged file may hold a number there: said in words, not as a failed check of the getter.
    if (jobKey->GetNumValues() < 1 || jobKey->GetValue(0)->type != Zint::T_STRING) {
        LogPrint("WARNING: %s: job <%s> $JobName is not a text", file, block->GetId());
        return false;
    }
    out.jobName = jobKey->GetString(0);
    // Without a job manager no template can be found, and every job is refused just as for an
    // unknown template.
    const ITemplateManager* manager = AIJobManager::Get() ? AIJobManager::Get()->FindJob(out.jobName.c_str()) : nullptr;
    if (!manager)
        return false;
    if (!ReadJobVector(*block, "$Position", out.position, file) ||
        !ReadJobVector(*block, "$Direction", out.direction, file))
        return false;
    // The defaults have to be in place before the keys are read: a parameter the file does not
    // mention keeps the template's value. Clearing both lists also lets a caller reuse the same
    // job object.
    out.params.Clear();
    manager->InitParams(out.params);
    out.extraKeys.clear();
    for (int k = 0; k < block->GetNumKeys(); ++k) {
        const VScriptKey* key = block->GetKeyAt(k);
        if (IsKnownKey(key->GetName()))
            continue;
        Decl* param = nullptr;
        // The first parameter of that name is taken. The pointer stays valid because the list does
        // not grow during the loop.
        for (Decl& p : out.params.m_Params)
            if (StringEqualsNoCase(p.name.GetText(), key->GetName())) {
                param = &p;
                break;
            }
        // A key without a parameter is kept for writing back, so data the template does not know
        // survives a load and store. A known key with an unfitting value refuses the whole job.
        if (!param)
            out.extraKeys.push_back(*key);
        else if (!TakeValue(*key, *param, file))
            return false;
    }
    return true;
}

IdleJobList CollectActorIdleJobs(const ActorObject* actor, bool useCache)
{
    IdleJobList jobs;
    // A null actor, or one whose unique id is 0xFFFFFFFF, gets an empty list and the file is not
    // opened.
    if (!ZINT_CHECK_TEXT(actor != nullptr, "actor != NULL") || actor->GetUniqueId() == 0xFFFFFFFFu)
        return jobs;
    const std::string path = IdleJobFilePath();
    if (path.empty())
        return jobs;
    const std::string id = UniqueIdText(*actor);
    if (useCache) {
        IdleJobCache& cache = Cache();
        // The path is recorded before loading, so a file that fails to load is remembered as an
        // empty document and not tried again until the path changes or the cache is cleared.
        if (cache.path != path) {
            cache.path = path;
            cache.document.Clear();
            if (!cache.document.Load(path.c_str()))
                cache.document.Clear();
        }
        if (!id.empty())
            CollectFrom(cache.document, *actor, id, jobs, path);
        return jobs;
    }
    // The fresh read uses a document of its own and leaves the cached one as it was.
    VScript document;
    if (!document.Load(path.c_str()) || id.empty())
        return jobs;
    CollectFrom(document, *actor, id, jobs, path);
    return jobs;
}

void ClearIdleJobCache()
{
    // Emptying the path is what forces the reload: a collect with an empty path returns early, so
    // the next one that gets as far as the cache sees a different path.
    Cache().path.clear();
    Cache().document.Clear();
}

bool SameJobParams(const TemplateParams& a, const TemplateParams& b)
{
    if (a.m_Signature != b.m_Signature || a.m_Params.size() != b.m_Params.size())
        return false;
    for (size_t i = 0; i < a.m_Params.size(); ++i) {
        // Parameters are compared position by position, so the same values in another order are
        // not equal. Names are case-sensitive here, and the text is compared for every type.
        const Decl& p = a.m_Params[i];
        const Decl& q = b.m_Params[i];
        if (p.Decl != q.Decl || std::strcmp(p.name.GetText(), q.name.GetText()) != 0 || p.owner != q.owner ||
            p.text != q.text)
            return false;
        switch (p.Decl) {
        case ITemplateManager::T_FLOAT:
            if (p.GetFloat(0) != q.GetFloat(0))
                return false;
            break;
        case ITemplateManager::T_INT:
        case ITemplateManager::T_BOOL:
        case ITemplateManager::T_TEXTSELECT:
        case ITemplateManager::T_TEXTSELECTSTRING:
            if (p.GetInt() != q.GetInt())
                return false;
            break;
        // The remaining types, such as strings, files and object names, were already settled by
        // the text comparison above.
        default:
            break;
        }
    }
    return true;
}

bool IsIdleJobOfActor(const ActorObject* actor, const IdleJob& job)
{
    if (!ZINT_CHECK_TEXT(actor != nullptr, "actor != NULL"))
        return false;
    if (job.jobName != actor->GetJobName().GetText())
        return false;
    Vector3 position;
    actor->GetPosition(&position);
    // The limit is on the squared distance, about 0.71 units. Standing 0.6 away gives 0.36 and
    // passes; 0.8 away gives 0.64 and fails.
    if ((position - job.position).GetSquaredLength() > 0.5f)
        return false;
    // For unit vectors, 0.9 allows about 25 degrees between the two directions.
    if (actor->GetLookDirection().Dot(job.direction) < 0.9f)
        return false;
    // The cast is there only to call the non-const getter; the comparison changes nothing.
    return SameJobParams(const_cast<ActorObject*>(actor)->GetJobParams(), job.params);
}

bool SameIdleJob(const IdleJob& a, const IdleJob& b)
{
    // The place is held tighter than in IsIdleJobOfActor, to about 0.32 units. The extra keys are
    // not compared, so jobs that differ only in those count as the same.
    return a.name == b.name && a.jobName == b.jobName && SameJobParams(a.params, b.params) &&
           (a.position - b.position).GetSquaredLength() < 0.1f && a.direction.Dot(b.direction) > 0.9f;
}

bool StoreActorIdleJobs(const ActorObject* actor, const IdleJobList& jobs, std::string& error)
{
    const std::string path = IdleJobFilePath();
    if (path.empty()) {
        error = "Can't identify jobs zintvs";
        return false;
    }
    if (!actor) {
        error = "Bad actor";
        return false;
    }
    const std::string id = UniqueIdText(*actor);
    const std::string failure = std::string("Can't store job database for actor ") + actor->GetName();
    if (id.empty()) {
        error = failure;
        return false;
    }
    VScriptSave tree;
    VScript old;
    // An existing document is copied whole, which is how the other actors' blocks survive the
    // save. Only when there is no file at all does an empty tree start.
    if (old.Load(path.c_str())) {
        tree.CopyTree(old);
    } else if (HostFileExists(path.c_str())) {
        // A file that exists but does not read is kept as it is, never replaced by this actor alone.
        error = "Can't read jobs file " + path + ": not stored";
        return false;
    } else {
        tree.InitRoot();
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        // "<change id>" is the default name and is not accepted as an id.
        if (jobs[i].name == "<change id>") {
            error = failure + ". Change default id";
            return false;
        }
        // Each name is compared with the ones before it, so every pair is checked once. Names that
        // differ only in case are different ids.
        for (size_t j = 0; j < i; ++j)
            if (jobs[j].name == jobs[i].name) {
                error = failure + ". To jobs have equal uid";
                return false;
            }
    }
    // Runs backwards so that removing a block does not shift those still to be visited. Every root
    // block with this id goes, which also clears duplicates.
    for (int b = tree.GetNumBlocks() - 1; b >= 0; --b)
        if (id == tree.GetBlockAt(b)->GetId())
            tree.RemoveBlock(b);
    // The block is added even for an empty job list, leaving the actor an entry without jobs.
    VScriptSave* actorBlock = tree.AddBlock("Actor", id.c_str());
    for (const IdleJob& job : jobs) {
        VScriptSave* block = actorBlock->AddBlock("Job", job.name.c_str());
        block->AddKey("$JobName")->AddString(job.jobName.c_str());
        const float position[3] = {job.position.x, job.position.y, job.position.z};
        const float direction[3] = {job.direction.x, job.direction.y, job.direction.z};
        block->AddKey("$Position")->AddFloats(position, 3);
        block->AddKey("$Direction")->AddFloats(direction, 3);
        // Returning from here leaves the file as it was, since so far only the tree in memory has
        // changed.
        for (const Decl& param : job.params.m_Params)
            if (!WriteParam(*block, param)) {
                error = std::string("Can't store ") + param.name.GetText() + ". Bad decl type";
                return false;
            }
        for (const VScriptKey& key : job.extraKeys)
            block->AddKey(key.GetName())->CopyFrom(key);
    }
    // The one step that writes to disk. Every check above has to come before it.
    if (!tree.Save(path.c_str())) {
        error = "Can't save jobs to file " + path + ": " + (LastSaveError().empty() ? "unknown error" : LastSaveError());
        return false;
    }
    LogPrint("Successfully stored jobs to level database");
    return true;
}

} // namespace Zint
