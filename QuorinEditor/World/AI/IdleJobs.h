// The actors' idle jobs: alternative AI jobs named by an id ("normal", "hard", "alert", ...), kept
// outside the level project in "game:Levels/<level>/jobs.zintvs", one "Actor" block per actor unique
// id. The reader, the writer of one actor's block and the rule that tells the actor's current job.
#pragma once

#include "Kernel/VScript.h"
#include "World/ObjectIdText.h"
#include "World/Objects/TemplateParams.h"
#include "math/Vector3.h"

#include <string>
#include <vector>

namespace Zint {

class ActorObject;
class ObjectClass;

struct IdleJob {
    std::string name;
    std::string jobName;
    TemplateParams params;
    Vector3 position;
    Vector3 direction;
    std::vector<VScriptKey> extraKeys;   // keys that name no parameter, written back unchanged
};
using IdleJobList = std::vector<IdleJob>;

// "game:Levels/%s/jobs.zintvs" for the World's level, resolved through the path aliases.
std::string IdleJobFilePath();

// The actor's idle jobs in file order. With the cache the file is read once per path (until
// ClearIdleJobCache); without it the file is read afresh. Unreadable job blocks are skipped with a warning.
IdleJobList CollectActorIdleJobs(const ActorObject* actor, bool useCache);
void ClearIdleJobCache();
// One "Job" block; false when its job name, position or direction is missing, its template is
// unknown, a parameter key does not fit its parameter, or the position or direction is not finite
// (warned about, naming the file).
bool ReadIdleJob(const VScriptBlock* block, IdleJob& out, const char* file = "jobs file");

// True when the idle job is the actor's current job: same job and parameters, standing within
// 0.5 squared of the position and looking within the direction's cone (dot product 0.9 or more).
bool IsIdleJobOfActor(const ActorObject* actor, const IdleJob& job);
// The parameter sets hold the same values in the same order (signature included).
bool SameJobParams(const TemplateParams& a, const TemplateParams& b);
// Two edits of one job: same ids and parameters, nearly the same place and direction.
bool SameIdleJob(const IdleJob& a, const IdleJob& b);

// Replaces the actor's block in the file by the jobs, keeping every other block. False with the
// error text when nothing was written (the old file is then unchanged).
bool StoreActorIdleJobs(const ActorObject* actor, const IdleJobList& jobs, std::string& error);

} // namespace Zint
