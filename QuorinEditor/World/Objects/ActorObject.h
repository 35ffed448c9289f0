// The actor: the entity kind of AI characters. Its template parameters carry the AI settings (groups,
// alert, decamouflage, guard room); it adds an AI job (a name and the job's parameter set), draws AI
// overlays in the view and checks its job and identity when it is exported. The waypoints, AI anchors
// and the job manager it links to are reached through IActorAIServices.
#pragma once

#include "World/Objects/EntityObject.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Zint {

class ActorObject;

// Display overlay bits of an actor's entity flag word.
enum ActorOverlayFlags : uint32_t {
    ACTOR_SHOW_VISION = 0x02000000,
    ACTOR_RAYTRACE_VISION = 0x04000000,
    ACTOR_SHOW_GROUPS = 0x08000000,
    ACTOR_SHOW_DISABLE_GROUPS = 0x10000000,
    ACTOR_SHOW_ALERT = 0x20000000,
    ACTOR_SHOW_IDLE_GROUP = 0x40000000,
    ACTOR_SHOW_GAME_INFO = 0x80000000,
};

// An AI anchor tag point as the actor sees it.
struct ActorAnchor {
    ObjectClass* object = nullptr;
    uint32_t uniqueId = 0;
    int useGroup = -1;
    Vector3 position;
};

// The AI objects and tools an actor links to (waypoints, anchors, jobs), installed by those subsystems.
class IActorAIServices {
public:
    virtual ~IActorAIServices() = default;
    // The waypoint with the unique id, or null.
    virtual ObjectClass* FindWayPoint(uint32_t uniqueId, Vector3* position) = 0;
    // Every AI anchor tag point of the level.
    virtual void ForEachAnchor(const std::function<void(const ActorAnchor&)>& visit) = 0;
    // The job manager's name of a job (case ignored) and its declaration; false when it has none.
    virtual bool FindJob(const char* name, std::string* jobName, const ITemplateManager** declaration) = 0;
    // The names of the actor's idle jobs.
    virtual void CollectIdleJobs(const ActorObject& actor, std::vector<std::string>& names) = 0;
};
void SetActorAIServices(IActorAIServices* services);
IActorAIServices* GetActorAIServices();

// The debug primitives the overlays are drawn with (colours ARGB).
class IActorOverlayPainter {
public:
    virtual ~IActorOverlayPainter() = default;
    virtual void Line(const Vector3& a, const Vector3& b, uint32_t color) = 0;
    // A solid eight-sided cone from its base point along the axis.
    virtual void Cone(const Vector3& base, const Vector3& axis, float length, float radius, uint32_t color) = 0;
    virtual void WireSphere(const Vector3& centre, float radius, uint32_t color) = 0;
    virtual void WireBox(const Vector3& min, const Vector3& max, uint32_t color) = 0;
    virtual void SolidBox(const Vector3& min, const Vector3& max, uint32_t color) = 0;
    // A triangle fan from the eye over the points, culling off while it is drawn.
    virtual void Fan(const Vector3& eye, const std::vector<Vector3>& points, uint32_t color) = 0;
};
// The painter RenderOverlays draws with (the World's render path installs one; null draws nothing).
void SetActorOverlayPainter(IActorOverlayPainter* painter);

// The 255 group colours: entries 0 to 19 fixed, the others random opaque colours made on first use.
uint32_t GetActorGroupColor(int group);

class ActorObject : public EntityObject, public ICustomParams {
public:
    static constexpr uint32_t kStoreVersion = 0x102;
    static constexpr int kMaxGroups = 2;
    static constexpr int kMaxAnchorQueue = 14;

    ActorObject();

    // ---- entity operations ----
    int GetEntityClassID() const override { return ENTITY_CLASSID_ACTOR; }
    bool SetTemplate(const EntityTemplate& t) override;
    void BuildTemplateParams(const EntityTemplate& t) override;
    void RenderOverlays() override;
    bool IsActorKind() const override { return true; }
    uint32_t GetStoreVersion() const override { return kStoreVersion; }
    bool AcceptsStoreVersion(uint32_t version) const override { return version == 0x101 || version == 0x102; }
    void ExportTemplateParams(IExporter& exporter) override;

    // ---- ICustomParams: the "Job" row of the template parameter page ----
    static constexpr int kJobRow = ICustomParams::kCustomRow;
    void FillPropertyRows(PropertyRowList& rows) override;
    // A typed job name, as one undo step.
    bool OnPropertyRowChanged(const PropertyRow& row) override;
    using EntityObject::OnPropertyRowChanged;   // the property grid's rows
    void OnParamsChanged() override;
    // The job chooser on the current job: the chosen job name and parameters as one undo step.
    const char* BrowsePropertyRow(const PropertyRow& row) override;

    // ---- ObjectClass ----
    const char* GetScriptClassName() override { return "actor"; }
    // "job": a job manager's job by name (its declared defaults), or a copy of a parameter set; the
    // name and the parameters change as two undo records.
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    std::unique_ptr<ObjectClass> Clone() const override;
    bool ExportToGame(IExporter* exporter) override;

    // ---- typed template parameters (absent or of another type: -1, -1.0, false, "") ----
    int GetIntParam(const char* name) const;
    void SetIntParam(const char* name, int value);
    bool GetBoolParam(const char* name) const;
    void SetBoolParam(const char* name, bool value);
    float GetFloatParam(const char* name) const;
    std::string GetTextParam(const char* name) const;
    void SetTextParam(const char* name, const char* text);

    int GetGroup(int num) const;
    int GetDisableGroup() const { return GetIntParam("AI_DisableGroup"); }
    void SetDisableGroup(int group) { SetIntParam("AI_DisableGroup", group); }
    int GetIdleGroup() const { return GetIntParam("AI_IdleGroup"); }
    void SetIdleGroup(int group) { SetIntParam("AI_IdleGroup", group); }
    bool CanCallAlert() const { return GetBoolParam("AI_CanCallAlert"); }
    bool IsTelepathicAlert() const { return CanCallAlert() && GetBoolParam("AI_TelepathicAlert"); }
    // The low byte of "AI_AlertGroup"; 0xFF when absent.
    int GetAlertGroup() const;
    std::string GetForm() const { return GetTextParam("AI_Form"); }
    void SetEditorInfo(const char* text) { SetTextParam("editor info", text); }
    void SetShowIdleGroup(bool on) { SetEntityFlag(ACTOR_SHOW_IDLE_GROUP, on); }
    bool HasGroup() const { return GetGroup(0) != -1 || GetGroup(1) != -1; }
    // The first of this actor's groups that the other shares, -1 when none.
    int GetCommonGroup(const ActorObject& other) const;
    // The anchor of the alert (a tag point of kind AI anchor with the FourCC of "AI_AlertAnchor").
    bool FindAlertAnchor(ActorAnchor* out) const;
    // Links the alert to an anchor; an anchor without unique id is still linked (with an error).
    void SetAlertAnchor(const ActorAnchor& anchor, int alertGroup);
    ObjectClass* FindReturnWayPoint(Vector3* position) const;
    ActorObject* FindConnectedActor() const;
    Vector3 GetLookDirection() const;
    // Flag 1: actors around within "AI_GroupRadius"; flag 2: actors sharing a group. Itself included.
    int FindGroupActors(ActorObject** out, int capacity, int flags) const;

    const String& GetJobName() const { return m_JobName; }
    void SetJobName(const char* name) { m_JobName = name ? name : ""; }
    TemplateParams& GetJobParams() { return m_JobParams; }
    const std::string& GetStateMachinePath() const { return m_StateMachine; }
    // Resolves the animation state machine from "scripts:Templates/Actors.zintvs".
    void ResolveStateMachine();

    // Draws the overlays the flag bits choose.
    void DrawOverlays(IActorOverlayPainter& painter);

protected:
    bool SerializeKind(FILE* file, bool save, uint32_t version) override;

private:
    // The job name and parameters as two undo records.
    void PushJobChange(const String& name, const TemplateParams& params);
    const ITemplateManager::Declaration* Param(const char* name) const;
    ITemplateManager::Declaration* Param(const char* name);
    std::string JobText(const char* name) const;
    void DrawVisionCone(IActorOverlayPainter& painter);
    void DrawIdleGroup(IActorOverlayPainter& painter);
    void DrawAlertInfo(IActorOverlayPainter& painter);
    void DrawGameInfo(IActorOverlayPainter& painter);

    String m_JobName;
    TemplateParams m_JobParams;
    std::string m_StateMachine;
};

// The "Job" row's button: the job dialog over a job name and its parameters, which it changes only when
// the user confirms (true). Installed by the editor's dialogs; none: the button chooses nothing.
using ActorJobChooser = std::function<bool(std::string& jobName, TemplateParams& params)>;
void SetActorJobChooser(ActorJobChooser chooser);

// Refreshes the selected actors' parameters and turns their old decamouflage flags into levels; does
// nothing unless every selected object is an actor.
void ConvertActorDecamouflageParams();

} // namespace Zint
