/*
 * Connects the AI objects to the rest of the editor: it registers the factories that make them,
 * loads their start-up data, and lets actors reach waypoints, anchors and jobs through an
 * interface. The service object keeps no state of its own and asks the world, the job manager or
 * the idle job collector on each call. Anchor queries visit nothing without a world, and job
 * lookups fail without a job manager.
 */
#include "World/AI/AIKinds.h"

#include "World/AI/AIAnchorObject.h"
#include "World/AI/AIAreaObject.h"
#include "World/AI/AIJobManager.h"
#include "World/AI/IdleJobs.h"
#include "World/AI/WayPointObject.h"

#include "World/Objects/ActorObject.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/TextHelpers.h"

#include <string>

namespace Zint {

namespace {
std::unique_ptr<ObjectClass> MakeAIArea(uint32_t) { return std::make_unique<AIAreaObject>(); }
std::unique_ptr<ObjectClass> MakeWayPoint(uint32_t) { return std::make_unique<WayPointObject>(); }
std::unique_ptr<TagPointObject> MakeAnchor() { return std::make_unique<AIAnchorObject>(); }
} // namespace

void RegisterAIKinds()
{
    // Registering only when another factory, or none, is in place lets this function be called
    // again.
    if (FindObjectFactory(OBJ_CLASSID_AIAREA) != &MakeAIArea)
        RegisterObjectFactory(OBJ_CLASSID_AIAREA, &MakeAIArea);
    if (FindObjectFactory(OBJ_CLASSID_WAYPOINT) != &MakeWayPoint)
        RegisterObjectFactory(OBJ_CLASSID_WAYPOINT, &MakeWayPoint);
    TagPointObject::RegisterKind(TAGPOINT_CLASSID_AIANCHOR, &MakeAnchor);
}

namespace {

class NavigationServices final : public IActorAIServices {
public:
    ObjectClass* FindWayPoint(uint32_t uniqueId, Vector3* position) override
    {
        WayPointObject* wp = FindWayPointByUID(uniqueId);
        if (wp && position)
            wp->GetPosition(position);
        return wp;
    }
    void ForEachAnchor(const std::function<void(const ActorAnchor&)>& visit) override
    {
        if (!g_WorldSg)
            return;
        for (AIAnchorObject* anchor : GetWorldAnchors(*g_WorldSg)) {
            ActorAnchor a;
            a.object = anchor;
            a.uniqueId = anchor->GetUniqueId();
            a.useGroup = anchor->GetUseGroup();
            anchor->GetPosition(&a.position);
            visit(a);
        }
    }
    bool FindJob(const char* name, std::string* jobName, const ITemplateManager** declaration) override
    {
        AIJobManager* jobs = AIJobManager::Get();
        if (!jobs)
            return false;
        for (int i = 0; i < jobs->GetNumJobs(); ++i)
            if (StringEqualsNoCase(jobs->GetJobName(i), name ? name : "")) {
                if (jobName)
                    *jobName = jobs->GetJobName(i);
                // FindJob looks the name up again and stops at the same entry, as both searches
                // take the first match and ignore case. The declaration stays owned by the job
                // manager.
                if (declaration)
                    *declaration = jobs->FindJob(name);
                return true;
            }
        return false;
    }
    void CollectIdleJobs(const ActorObject& actor, std::vector<std::string>& names) override
    {
        names.clear();
        for (const IdleJob& job : CollectActorIdleJobs(&actor, true))
            names.push_back(job.name);
    }
};

} // namespace

IActorAIServices& GetAINavigationActorServices()
{
    static NavigationServices s_services;
    return s_services;
}

bool LoadAINavigationData()
{
    static std::unique_ptr<AIAnchorManager> s_types;
    // The constructor asserts that no manager exists, so one is made only when needed, and the
    // static pointer keeps it for later calls. A manager made elsewhere is used and reloaded
    // instead.
    if (!AIAnchorManager::Get())
        s_types = std::make_unique<AIAnchorManager>();
    if (AIAnchorManager* types = AIAnchorManager::Get())
        types->LoadFile((std::string(g_gamedir.GetString()) + "Scripts\\anchors.zintvs").c_str());
    return LoadFirePointClasses();
}

} // namespace Zint
