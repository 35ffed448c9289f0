// Actors: typed AI parameters, links to anchors, waypoints and other actors, the job record, export
// checks, the state machine path and the decamouflage conversion.
#include "World/Objects/ActorObject.h"

#include "World/Objects/EntityTemplateLibrary.h"
#include "World/Objects/TagPoints/PropertyRows.h"
#include "World/FileStore.h"
#include "World/World.h"

#include "Kernel/FourCC.h"
#include "Kernel/IExporter.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Kernel/VScript.h"
#include "Undo/UndoInterface.h"
#include "Undo/UndoTemplates.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Zint {

namespace {

// Null until SetActorAIServices is called, and each use in this file tests for that. Nothing here
// deletes it.
IActorAIServices* g_ActorAIServices = nullptr;

using Decl = ITemplateManager::Declaration;

// These three types share the integer in value[0], so a selection from a list is read and written
// like a plain number.
bool IsIntType(int32_t t)
{
    return t == ITemplateManager::T_INT || t == ITemplateManager::T_TEXTSELECT || t == ITemplateManager::T_TEXTSELECTSTRING;
}

// Parameters of these types keep their value in `text`. The text accessors leave all other types
// alone.
bool IsTextParamType(int32_t t)
{
    return t == ITemplateManager::T_STRING || t == ITemplateManager::T_OBJECTNAME || t == ITemplateManager::T_FORMTYPE ||
           t == ITemplateManager::T_LEVELFUNCTION || t == ITemplateManager::T_ANIMATION ||
           t == ITemplateManager::T_ACTIONLIST;
}

// Nested "CopyFrom" links followed at most this deep (a cycle would never end).
constexpr int kMaxStateMachineLinks = 16;

// Takes the first "Actor" block whose ID equals the template name and returns its state machine
// with "game:" in front, so "guard" becomes "game:guard". "CopyFrom" wins over "StateMachine" and
// hands the search to another template. The result is empty when the block, its "Animation" part
// or both values are missing, or when the links run too deep.
std::string StateMachineOf(const VScriptBlock& doc, const char* templateName, int depth)
{
    // The first call has depth 0, so at most 17 templates are looked at. Two that copy from each
    // other end here with an empty result.
    if (depth > kMaxStateMachineLinks)
        return {};
    VScriptIterator it;
    for (const VScriptBlock* b = doc.FindFirstBlock("Actor", it); b; b = doc.FindNextBlock(it)) {
        if (std::strcmp(b->GetId(), templateName) != 0)
            continue;
        // The first matching block decides: without an "Animation" part the search ends, and later
        // blocks with the same ID are not tried.
        const VScriptBlock* animation = b->GetBlock("Animation");
        if (!animation)
            return {};
        String value;
        if (animation->ReadString("CopyFrom", value)) {
            // "Actor\<name>": the template of that path.
            const EntityTemplateLibrary* library = EntityTemplateLibrary::Get();
            // Block IDs are template names while the library is searched by path, so the link goes
            // through the library to get the name for the next round.
            const std::string path = std::string("Actor\\") + value.GetText();
            const EntityTemplate* t = library ? library->FindTemplateByPath(path.c_str()) : nullptr;
            return t ? StateMachineOf(doc, t->name.GetText(), depth + 1) : std::string();
        }
        if (animation->ReadString("StateMachine", value))
            return std::string("game:") + value.GetText();
        return {};
    }
    return {};
}

} // namespace

// Keeps the pointer without taking ownership, so the services have to live until null or another
// pointer is set. Null makes the link searches find nothing and job names count as unknown.
void SetActorAIServices(IActorAIServices* services) { g_ActorAIServices = services; }
IActorAIServices* GetActorAIServices() { return g_ActorAIServices; }

// Groups 0 to 19 have fixed colours. The rest, 20 to 254, get random ones on the first call, which
// then stay the same until the program ends but may differ in another run.
uint32_t GetActorGroupColor(int group)
{
    static uint32_t s_Table[255] = {0xFF00FF00, 0xFFFF0000, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
                                    0xFF000000, 0xFF030A3F, 0xFFAAFF00, 0xFFF5FA23, 0xFF70BF09, 0xFF9999AA, 0xFFAA7777,
                                    0xFFAA99AA, 0xFFAFFAAF, 0xFF4F4402, 0xFF00B0F0, 0xFF0BBFBF, 0xFF111111};
    static bool s_Filled = false;
    if (!s_Filled) {
        s_Filled = true;
        for (int i = 20; i < 255; ++i) {
            // Scales a rand() value of 0 to 32767 to a channel of 0 to 255; 16384 gives 127.
            const uint32_t r = uint32_t(float(std::rand()) / 32767.0f * 255.0f);
            const uint32_t g = uint32_t(float(std::rand()) / 32767.0f * 255.0f);
            const uint32_t b = uint32_t(float(std::rand()) / 32767.0f * 255.0f);
            s_Table[i] = 0xFF000000u | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
        }
    }
    // A value outside the table (such as "no alert group", 0xFF) is drawn white.
    return group >= 0 && group < 255 ? s_Table[group] : 0xFFFFFFFFu;
}

ActorObject::ActorObject() = default;

// ---- typed parameters ----

const Decl* ActorObject::Param(const char* name) const { return GetParams().FindParam(name); }
Decl* ActorObject::Param(const char* name) { return GetParams().FindParam(name); }

// -1 stands for a missing parameter or one of another type, and a stored -1 looks the same to the
// caller.
int ActorObject::GetIntParam(const char* name) const
{
    const Decl* p = Param(name);
    return p && IsIntType(p->Decl) ? p->GetInt() : -1;
}

// Does nothing if the parameter is missing or has another type; it does not add one. Like the
// other typed setters it writes directly, without an undo record.
void ActorObject::SetIntParam(const char* name, int value)
{
    if (Decl* p = Param(name); p && IsIntType(p->Decl))
        p->value[0] = uint32_t(value);
}

bool ActorObject::GetBoolParam(const char* name) const
{
    const Decl* p = Param(name);
    // Any non-zero value counts as true, though the setter stores only 1 or 0. A missing parameter
    // reads as false.
    return p && p->Decl == ITemplateManager::T_BOOL && p->value[0] != 0;
}

void ActorObject::SetBoolParam(const char* name, bool value)
{
    if (Decl* p = Param(name); p && p->Decl == ITemplateManager::T_BOOL)
        p->value[0] = value ? 1u : 0u;
}

// -1.0 means missing or not a float, so callers for whom that matters test Param first, as
// FindGroupActors does.
float ActorObject::GetFloatParam(const char* name) const
{
    const Decl* p = Param(name);
    return p && p->Decl == ITemplateManager::T_FLOAT ? p->GetFloat(0) : -1.0f;
}

std::string ActorObject::GetTextParam(const char* name) const
{
    const Decl* p = Param(name);
    return p && IsTextParamType(p->Decl) ? p->text : std::string();
}

void ActorObject::SetTextParam(const char* name, const char* text)
{
    // Null text is stored as an empty string.
    if (Decl* p = Param(name); p && IsTextParamType(p->Decl))
        p->text = text ? text : "";
}

// Index 0 reads "AI_Group" and index 1 "AI_Group_2". An index out of range gives -1, the same as
// having no group.
int ActorObject::GetGroup(int num) const
{
    if (!ZINT_CHECK_TEXT(num < kMaxGroups && num >= 0, "num < AI_MAX_GROUPS && num >= 0"))
        return -1;
    return GetIntParam(num == 0 ? "AI_Group" : "AI_Group_2");
}

int ActorObject::GetAlertGroup() const
{
    const Decl* p = Param("AI_AlertGroup");
    // Only the low byte counts, so a stored -1 reads as 0xFF, which is also the answer when the
    // parameter is missing.
    return p && IsIntType(p->Decl) ? (p->GetInt() & 0xFF) : 0xFF;
}

// Tries this actor's groups in order and returns the first one the other has as well: groups 3 and
// 5 against 5 and -1 give 5. -1 must not match, or two actors without a group would count as
// belonging together.
int ActorObject::GetCommonGroup(const ActorObject& other) const
{
    for (int i = 0; i < kMaxGroups; ++i) {
        const int g = GetGroup(i);
        if (g != -1 && (g == other.GetGroup(0) || g == other.GetGroup(1)))
            return g;
    }
    return -1;
}

// Reads the parameters of the job, which are kept apart from those of the template that
// GetTextParam reads.
std::string ActorObject::JobText(const char* name) const
{
    const Decl* p = m_JobParams.FindParam(name);
    return p && IsTextParamType(p->Decl) ? p->text : std::string();
}

// ---- links ----

bool ActorObject::FindAlertAnchor(ActorAnchor* out) const
{
    const std::string text = GetTextParam("AI_AlertAnchor");
    if (text.empty() || !g_ActorAIServices)
        return false;
    const uint32_t id = StringToFourCC(text.c_str());
    // The callback has no way to stop the walk, so this flag makes the first match win. `out` is
    // left as it was when no anchor matches.
    bool found = false;
    g_ActorAIServices->ForEachAnchor([&](const ActorAnchor& a) {
        if (!found && a.uniqueId == id) {
            found = true;
            if (out)
                *out = a;
        }
    });
    return found;
}

// Writes the link that FindAlertAnchor reads back: the anchor's ID is stored as text and compared
// as a four-character code. The parameters are changed directly, with no undo record.
void ActorObject::SetAlertAnchor(const ActorAnchor& anchor, int alertGroup)
{
    if (!ZINT_CHECK_TEXT(anchor.object != nullptr, "obj != NULL"))
        return;
    SetBoolParam("AI_CanCallAlert", true);
    SetIntParam("AI_AlertGroup", alertGroup & 0xFF);
    // Only logged: the link is still written below.
    if (anchor.uniqueId == 0 || anchor.uniqueId == 0xFFFFFFFFu)
        LogPrint("Error: Alert anchor <%s> has no uid", anchor.object->GetName());
    // Room for the four characters of the ID and the ending NUL.
    char text[8] = {};
    FourCCToString(anchor.uniqueId, text, sizeof text);
    SetTextParam("AI_AlertAnchor", text);
    SetEntityFlag(ACTOR_SHOW_ALERT, true);
}

ObjectClass* ActorObject::FindReturnWayPoint(Vector3* position) const
{
    // The parameters can outlive the job name, as SetValue shows for an unknown job, so an empty
    // name has to rule them out here.
    if (m_JobName.IsEmpty() || !g_ActorAIServices)
        return nullptr;
    const std::string text = JobText("Return place waypoint");
    return text.empty() ? nullptr : g_ActorAIServices->FindWayPoint(StringToFourCC(text.c_str()), position);
}

ActorObject* ActorObject::FindConnectedActor() const
{
    if (m_JobName.IsEmpty() || !g_WorldSg)
        return nullptr;
    uint32_t id = 0;
    const std::string connected = JobText("Connected actor");
    if (!connected.empty())
        id = StringToFourCC(connected.c_str());
    // For this one job "Follow" replaces what "Connected actor" gave; for other jobs it is
    // ignored.
    const std::string follow = JobText("Follow");
    if (!follow.empty() && m_JobName == "AI_JOB_PATROL_MULTIPLE")
        id = StringToFourCC(follow.c_str());
    // 0 means that no link is set. Without this test an actor whose ID is 0 would be taken for the
    // target.
    if (id == 0)
        return nullptr;
    ActorObject* found = nullptr;
    g_WorldSg->ForEachInList(OBJ_CLASSID_ENTITY, [&](ObjectClass* object) {
        auto* actor = dynamic_cast<ActorObject*>(object);
        if (!found && actor && actor->GetUniqueId() == id)
            found = actor;
    });
    return found;
}

Vector3 ActorObject::GetLookDirection() const
{
    // The actor looks along the negative third row of its world matrix; a row of (0, 0, 2) gives
    // (0, 0, -1). A zero row is returned as it is, which avoids a division by zero.
    Vector3 d = -GetWorldMatrix()->GetRow(2);
    const float length = d.GetLength();
    return length > 0.0f ? d * (1.0f / length) : d;
}

// Fills `out` with at most `capacity` actors and returns how many. Bit 1 of `flags` takes those in
// a box around this actor, bit 2 those sharing a group with it, and 3 joins both. This actor
// itself is not filtered out.
int ActorObject::FindGroupActors(ActorObject** out, int capacity, int flags) const
{
    if (!ZINT_CHECK_TEXT(out != nullptr, "objects != NULL") || !g_WorldSg)
        return 0;
    int n = 0;
    const auto add = [&](ActorObject* actor) {
        // An actor found both ways is stored once. Whatever does not fit is dropped without
        // notice, so a result equal to `capacity` may be incomplete.
        if (n < capacity && std::find(out, out + n, actor) == out + n)
            out[n++] = actor;
    };
    Vector3 position;
    GetPosition(&position);
    if ((flags & 1) && g_WorldSg->HasQuadTree()) {
        // Used when the template has no "AI_GroupRadius".
        float radius = 80.0f;
        if (Param("AI_GroupRadius")) {
            radius = GetFloatParam("AI_GroupRadius");
            ZINT_ASSERT_TEXT(radius != 0.0f, "radius != 0");
        }
        // The radius applies to x and z, while y reaches a fixed 40 up and down. At (100, 0, 100)
        // with radius 80 the box runs from (20, -40, 20) to (180, 40, 180). It is a box, so actors
        // in its corners count even though they are farther away than the radius.
        const Box3 box(position - Vector3{radius, 40.0f, radius}, position + Vector3{radius, 40.0f, radius});
        // Room for 64 hits, and entities that are not actors use up places too.
        QuadTreeData* hits[64];
        const int count = g_WorldSg->GetQuadTree().QueryBoxByMask(box, hits, 64, 0, kQueryMask);
        for (int i = 0; i < count; ++i) {
            auto* object = static_cast<ObjectClass*>(hits[i]->m_Owner);
            if (!ZINT_CHECK_TEXT(object && object->GetClassID() == OBJ_CLASSID_ENTITY,
                                 "object->GetClassID() == OBJ_CLASSID_ENTITY"))
                continue;
            if (auto* actor = dynamic_cast<ActorObject*>(object))
                add(actor);
        }
    }
    if ((flags & 2) && HasGroup())
        g_WorldSg->ForEachInList(OBJ_CLASSID_ENTITY, [&](ObjectClass* object) {
            if (auto* actor = dynamic_cast<ActorObject*>(object); actor && GetCommonGroup(*actor) != -1)
                add(actor);
        });
    return n;
}

// ---- templates and the state machine ----

bool ActorObject::SetTemplate(const EntityTemplate& t)
{
    const bool ok = EntityObject::SetTemplate(t);
    // The search starts from GetTemplatePath, so it comes after the base class has dealt with the
    // template. It runs even if the base call returned false.
    ResolveStateMachine();
    return ok;
}

void ActorObject::BuildTemplateParams(const EntityTemplate& t)
{
    EntityObject::BuildTemplateParams(t);
    ResolveStateMachine();
}

void ActorObject::ResolveStateMachine()
{
    // Cleared first, so that a missing template or script leaves an empty path and not that of the
    // previous template.
    m_StateMachine.clear();
    VScript doc;
    const EntityTemplateLibrary* library = EntityTemplateLibrary::Get();
    const EntityTemplate* t = library ? library->FindTemplateByPath(GetTemplatePath().GetText()) : nullptr;
    // The script is loaded anew on each call. An unknown template returns before that work is
    // done.
    if (!t || !doc.Load("scripts:Templates/Actors.zintvs"))
        return;
    m_StateMachine = StateMachineOf(doc, t->name.GetText(), 0);
}

// ---- store record and export ----

bool ActorObject::SerializeKind(FILE* file, bool save, uint32_t version)
{
    if (save) {
        bool ok = WriteFileString(file, m_JobName.GetText());
        // Parameters follow only a non-empty job name. The reading side tests the name in the same
        // way; if the two differed, the rest of the record would be read from the wrong place.
        if (ok && !m_JobName.IsEmpty())
            ok = m_JobParams.Write(file);
        return ok;
    }
    // Records of this version hold no job, so nothing is taken from the stream and the job is
    // reset.
    if (version == 0x101) {
        m_JobName = "";
        m_JobParams.Clear();
        return true;
    }
    if (!ReadFileString(file, m_JobName, kFileStringBuffer))
        return false;
    if (!m_JobName.IsEmpty() && !m_JobParams.Read(file))
        return false;
    ResolveStateMachine();
    return true;
}

bool ActorObject::ExportToGame(IExporter* exporter)
{
    const uint32_t id = GetUniqueId();
    if (id != 0xFFFFFFFFu && id != 0 && g_WorldSg) {
        // Only actors that come after this one in the list are compared, so each clash is reported
        // from one side. If A stands before B with the same ID, A's export fails and B's does not
        // report A. The IDs 0 and 0xFFFFFFFF are shared by actors without one and are not
        // compared.
        bool passed = false;
        const ActorObject* twin = nullptr;
        g_WorldSg->ForEachInList(OBJ_CLASSID_ENTITY, [&](ObjectClass* object) {
            if (object == this) {
                passed = true;
                return;
            }
            auto* actor = dynamic_cast<ActorObject*>(object);
            if (passed && !twin && actor && actor->GetUniqueId() == id)
                twin = actor;
        });
        if (twin) {
            LogPrint("Error: Actor %s and actor %s has equals unique ID", GetName(), twin->GetName());
            return false;
        }
    }
    // The mere presence of this parameter marks a temporary actor, whatever its value.
    if (Param("editor info")) {
        LogPrint("Error: Try to export temp actor <%s>", GetName());
        return false;
    }
    if (g_ActorAIServices) {
        std::vector<std::string> jobs;
        g_ActorAIServices->CollectIdleJobs(*this, jobs);
        // This check only warns and does not stop the export. A "normal" entry anywhere in the
        // list silences it; otherwise "hard" and "patrol" would give one warning, for "hard".
        if (std::find(jobs.begin(), jobs.end(), "normal") == jobs.end())
            for (const std::string& job : jobs)
                for (const char* level : {"hard", "easy", "hardexpert", "expert", "easyexpert", "alert"})
                    if (job == level) {
                        LogPrint("Warning: Actor <%s> has non-default job <%s> for normal difficulty level", GetName(),
                                 job.c_str());
                        break;
                    }
    }
    return EntityObject::ExportToGame(exporter);
}

void ActorObject::ExportTemplateParams(IExporter& exporter)
{
    // The name is followed by either the parameters or a single 0, so the exported data has
    // something in that place in both cases. The warnings come after the writing, and a bad job
    // does not cut the record short.
    exporter.WriteKString(m_JobName.GetText());
    if (!m_JobName.IsEmpty() && !m_JobParams.IsEmpty())
        m_JobParams.Export(exporter);
    else
        exporter.WriteUInt(0);
    if (m_JobName.IsEmpty()) {
        LogPrint("WARNING!!! Actor <%s> has no job", GetName());
        return;
    }
    // Only the existence of the job matters here, so both outputs are null. Without AI services no
    // job is known and the warning appears for each actor that has one.
    const bool known = g_ActorAIServices && g_ActorAIServices->FindJob(m_JobName.GetText(), nullptr, nullptr);
    if (!known || m_JobParams.IsEmpty())
        LogPrint("WARNING!!! Actor <%s> has bad job <%s>", GetName(), m_JobName.GetText());
}

std::unique_ptr<ObjectClass> ActorObject::Clone() const
{
    auto clone = std::make_unique<ActorObject>();
    CopyEntityTo(*clone);
    clone->m_JobName = m_JobName;
    // Without a job the clone keeps its own empty parameters, even if leftovers remain in this
    // actor.
    if (!m_JobName.IsEmpty()) {
        clone->m_JobParams.m_Params = m_JobParams.m_Params;
        clone->m_JobParams.m_Signature = m_JobParams.m_Signature;
        clone->m_JobParams.m_TemplateName = m_JobParams.m_TemplateName;
    }
    // Copied, which spares the clone from loading the script again.
    clone->m_StateMachine = m_StateMachine;
    return clone;
}

void ActorObject::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (key.kind != LVK_STRING || !key.s || !StringEqualsNoCase(key.s, "job")) {
        EntityObject::SetValue(key, value);
        return;
    }
    // The changes are made on copies; the members keep their old values until the undo records are
    // executed.
    String name = m_JobName;
    TemplateParams params = m_JobParams;
    if (value.kind == LVK_STRING && value.s) {
        std::string jobName;
        const ITemplateManager* declaration = nullptr;
        // The name that FindJob returns is stored, not the text from the script. A job without a
        // declaration keeps the current parameters.
        if (g_ActorAIServices && g_ActorAIServices->FindJob(value.s, &jobName, &declaration)) {
            name = jobName.c_str();
            if (declaration)
                declaration->InitParams(params);
        } else {
            name = "";   // an unknown job empties the name; the parameters stay
        }
    }
    PushJobChange(name, params);
}

// Makes two records, one for the name and one for the parameters. A caller that wants a single
// undo step has to put a group around the call, as BrowsePropertyRow does.
void ActorObject::PushJobChange(const String& name, const TemplateParams& params)
{
    DoAndPushUndo(new PointerVal_Undo<String>(&m_JobName, name));
    DoAndPushUndo(new PointerVal_Undo<TemplateParams>(&m_JobParams, params));
}

// ---- the "Job" row ----

namespace {

ActorJobChooser& JobChooser()
{
    // Built on first use, so a chooser can be set even while other files' globals are still being
    // initialised.
    static ActorJobChooser s_Chooser;
    return s_Chooser;
}

} // namespace

void SetActorJobChooser(ActorJobChooser chooser) { JobChooser() = std::move(chooser); }

void ActorObject::FillPropertyRows(PropertyRowList& rows) { rows.AddFile(kJobRow, "Job", m_JobName.GetText()); }

bool ActorObject::OnPropertyRowChanged(const PropertyRow& row)
{
    if (row.id != kJobRow)
        return false;
    // Text equal to the current name makes no record. A typed name changes the name alone; the
    // parameters stay.
    if (!(m_JobName == row.text.c_str()))
        DoAndPushUndo(new PointerVal_Undo<String>(&m_JobName, String(row.text.c_str())));
    return true;
}

void ActorObject::OnParamsChanged() { RequestWorldRedraw(); }

const char* ActorObject::BrowsePropertyRow(const PropertyRow& row)
{
    // Keeps the returned text alive after the call. It is shared by all actors, so the pointer is
    // good only until the next successful call.
    static std::string s_Name;
    if (row.id != kJobRow || !JobChooser())
        return nullptr;
    // The chooser works on copies, so cancelling it leaves the actor and the undo history as they
    // were.
    std::string name = m_JobName.GetText();
    TemplateParams params = m_JobParams;
    if (!JobChooser()(name, params))
        return nullptr;
    BeginUndoGroup("Job");
    PushJobChange(String(name.c_str()), params);
    EndUndoGroup();
    s_Name = name;
    return s_Name.c_str();
}

// ---- the decamouflage conversion ----

void ConvertActorDecamouflageParams()
{
    if (!g_WorldSg)
        return;
    ISelectionManager& selection = g_WorldSg->GetSelectionManager();
    std::vector<ActorObject*> actors;
    // The whole selection is checked before anything is changed: a single object that is not an
    // actor ends the conversion with all parameters untouched.
    for (int i = 0; i < selection.GetNumSelected(); ++i) {
        auto* actor = dynamic_cast<ActorObject*>(selection.GetSelected(i));
        if (!actor)
            return;
        actors.push_back(actor);
    }
    const EntityTemplateLibrary* library = EntityTemplateLibrary::Get();
    for (ActorObject* actor : actors) {
        const EntityTemplate* t = library ? library->FindTemplateByPath(actor->GetTemplatePath().GetText()) : nullptr;
        if (!t || !t->decl)
            continue;
        // The parameters are first brought in line with the current declaration, because
        // SetIntParam ignores a parameter that does not exist and the new levels would be lost.
        if (actor->GetParams().m_Signature != t->decl->GetSignature())
            t->decl->UpdateParams(actor->GetParams());
        // The level becomes 3 when "AI_DecamouflageOfficer" is set as well, otherwise 2.
        if (actor->GetBoolParam("AI_DecamouflageAsOfficer"))
            actor->SetIntParam("AI_DecamouflageLevel", actor->GetBoolParam("AI_DecamouflageOfficer") ? 3 : 2);
        // Read after the line above, so a level just set counts: 2 with the alert flag gives an
        // alert level of 4, while 3 leaves the alert level alone.
        const int level = actor->GetIntParam("AI_DecamouflageLevel");
        if (actor->GetBoolParam("AI_DecamouflageOnAlert") && level != 3)
            actor->SetIntParam("AI_AlertDecamouflageLevel", level + 2);
        // Cleared only after they have been used. With all three false, running the conversion
        // again does not change the levels.
        for (const char* old : {"AI_DecamouflageAsOfficer", "AI_DecamouflageOfficer", "AI_DecamouflageOnAlert"})
            actor->SetBoolParam(old, false);
    }
    RequestWorldRedraw();
    selection.NotifyListeners();
}

} // namespace Zint
