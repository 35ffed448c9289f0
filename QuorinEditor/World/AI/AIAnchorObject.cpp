// AI anchors: the store and single-object records, the waypoint link, the property rows and script
// properties, drawing, unique IDs, the checks, the name conversion command and the upright helper.
#include "World/AI/AIAnchorObject.h"
#include "World/AI/WayPointObject.h"

#include "World/FileStore.h"
#include "World/ObjectRef.h"
#include "World/World.h"

#include "Kernel/ConCommand.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/FourCC.h"
#include "Kernel/IExporter.h"
#include "Kernel/Report.h"
#include "Undo/UndoTemplates.h"
#include "script/LuaObject.h"
#include "script/ScriptValue.h"
#include "script/lua/LuaApi.h"

#include <cmath>
#include <utility>
#include <cstdio>
#include <strings.h>

namespace Zint {

namespace {

// Colours are packed as alpha, red, green, blue from the high byte down, so 0xFFFF0000 is opaque
// red.
constexpr uint32_t kLineYellow = 0xFFFFFF00u;
constexpr uint32_t kLineRed = 0xFFFF0000u;
constexpr int kMaxUniqueIdSearch = 1000;   // four characters hold numbers below 1000

std::string FourCCText(uint32_t value)
{
    char text[8];
    FourCCToString(value, text, sizeof text);
    return text;
}

// Tells ExportToGame which parameters go out as their own text. T_TEXTSELECTSTRING is left out on
// purpose: its text holds the list of choices and its integer the pick, so the export looks up the
// chosen item instead.
bool IsTextKind(int32_t decl)
{
    using T = ITemplateManager;
    switch (decl) {
    case T::T_STRING: case T::T_FILE: case T::T_EQUIPPACK: case T::T_OBJECTNAME: case T::T_FORMTYPE:
    case T::T_LEVELFUNCTION: case T::T_ANIMATION: case T::T_ACTIONLIST:
        return true;
    default:
        return false;
    }
}

// A missing parameter reads as -1. Render relies on this, since it treats a negative group as no
// group at all.
int32_t IntParam(const TemplateParams& params, const char* name)
{
    const auto* d = params.FindParam(name);
    return d ? d->GetInt() : -1;
}

} // namespace

AIAnchorObject::AIAnchorObject() { m_Color = 0xFFFFFFFFu; }

// Collects borrowed pointers in world list order; the caller must not delete them. The list holds
// tag points of other kinds too, so the cast picks out the anchors. CheckAnchor depends on the
// order staying the same from one call to the next.
std::vector<AIAnchorObject*> GetWorldAnchors(const World& world)
{
    std::vector<AIAnchorObject*> out;
    world.ForEachInList(OBJ_CLASSID_TAGPOINT, [&](ObjectClass* o) {
        if (auto* anchor = dynamic_cast<AIAnchorObject*>(o))
            out.push_back(anchor);
    });
    return out;
}

std::unique_ptr<ObjectClass> AIAnchorObject::Clone() const
{
    auto copy = std::make_unique<AIAnchorObject>();
    CopyFrom(copy.get());
    copy->m_Action = m_Action;
    // Parameters belong to an action type, so an anchor without one (action 0) hands none to its
    // copy. Serialize and ExportToGame follow the same rule.
    if (m_Action != 0) {
        copy->m_Params.m_Params = m_Params.m_Params;
        copy->m_Params.m_Signature = m_Params.m_Signature;
        copy->m_Params.m_TemplateName = m_Params.m_TemplateName;
    }
    copy->m_WayPoint = m_WayPoint;
    return copy;
}

bool AIAnchorObject::LoadEditorModel()
{
    if (!LoadAnchorModel())
        return false;
    // The ID is assigned only once the model has loaded. Loading from a store calls
    // LoadAnchorModel directly instead, which keeps the ID read from the file.
    OnCloned();
    return true;
}

// A copy must not share its source's ID, so it gets one of its own here.
void AIAnchorObject::OnCloned() { AssignUniqueId(); }

// ---- store record ----

bool AIAnchorObject::Serialize(FILE* file, bool save)
{
    if (save) {
        // The record order is version, drawable record, unique ID, action, parameters if the
        // action is not 0, then the waypoint text with its length. The loading half below reads in
        // exactly this order, so a change to one side needs the same change in the other and a new
        // version number.
        if (!WriteU32(file, kStoreVersion) || !DrawObject::Serialize(file, true))
            return false;
        bool ok = WriteU32(file, m_UniqueId) && WriteU32(file, m_Action);
        if (ok && m_Action != 0)
            ok = m_Params.Write(file);
        // The length counts the closing zero, so an empty link is stored as length 1 and "wp01" as
        // length 5.
        const uint32_t n = uint32_t(m_WayPoint.size() + 1);
        ok = ok && WriteU32(file, n) && WriteBytes(file, m_WayPoint.c_str(), n);
        (void)ok;   // only the drawable record's failure fails the save, as stored files expect
        return true;
    }
    uint32_t version = 0;
    if (!ReadU32(file, version))
        return false;
    if (version != 0x100 && version != 0x101) {
        LogPrint("WARNING: Invalid store version for AIAnchorObject");
        return false;
    }
    if (!DrawObject::Serialize(file, false))
        return false;
    if (!ReadU32(file, m_UniqueId) || !ReadU32(file, m_Action))
        return false;
    // The object may already hold values, so parameters and waypoint are cleared first. Otherwise
    // a record with action 0, or one of version 0x100, would leave the old ones in place.
    m_Params.Clear();
    if (m_Action != 0 && !m_Params.Read(file))
        return false;
    m_WayPoint.clear();
    // Version 0x100 has no waypoint text; its record ends after the parameters, so reading on
    // would eat into whatever follows.
    if (version == 0x101) {
        uint32_t n = 0;
        if (!ReadU32(file, n))
            return false;
        // The text is a waypoint's game ID: a length above the buffer of 256 is refused, not read.
        if (n > kMaxWayPointText) {
            LogPrint("WARNING: Bad waypoint text for AIAnchor <%s>", GetName());
            return false;
        }
        char text[kMaxWayPointText + 1] = {};
        if (n && !ReadBytes(file, text, n))
            return false;
        text[n] = '\0';
        // Assigning from the character array stops at the first zero, which drops the stored
        // terminator from the string.
        m_WayPoint = text;
    }
    LoadAnchorModel();
    return true;
}

// Box centre relative to the position, less half the height, which comes to box.min.y -
// position.y. For a box from 2 to 6 and a position at 5 it gives (4 - 5) - 2 = -3: the bottom lies
// 3 below the position.
float AIAnchorObject::GetBoxBottom(const Box3& box, const Vector3& position)
{
    return ((box.max.y + box.min.y) * 0.5f - position.y) - (box.max.y - box.min.y) * 0.5f;
}

bool AIAnchorObject::ExportToGame(IExporter* exporter)
{
    if (!exporter)
        return false;
    // Must run before anything is written, because it may repair the slashes in the "Script"
    // parameter and that text is exported further down.
    CheckAnchor();
    exporter->WriteKString(GetName());
    // Adding the bottom offset puts the exported height at the bottom of the world box, not at the
    // pivot: a position of 5 with an offset of -3 is written as 2.
    exporter->WriteVector3({m_Position.x, m_Position.y + GetBoxBottom(m_WorldBox, m_Position), m_Position.z});
    exporter->WriteQuaternion(m_Rotation);
    exporter->WriteUInt(m_UniqueId);
    exporter->WriteUInt(m_Action);
    // The record has three possible lengths: it ends here for action 0, after a single 0 byte when
    // there are no parameters, and otherwise goes on with the mask and four counted lists.
    if (m_Action == 0)
        return true;
    exporter->WriteUChar(m_Params.IsEmpty() ? 0 : 1);
    if (m_Params.IsEmpty())
        return true;
    using T = ITemplateManager;
    // Parameters are sorted by kind and written without names. Within a kind they keep their
    // declaration order, so reordering the declarations of a type changes what each slot means to
    // the reader.
    uint32_t mask = 0;
    int booleans = 0;
    std::vector<int32_t> ints;
    std::vector<float> floats, vectors;
    std::vector<std::string> texts;
    for (const auto& d : m_Params.m_Params) {
        // Each boolean takes the next bit, set or not, so the values 1, 0, 1 give the mask 5. The
        // test against 32 keeps the shift within the width of the mask.
        if (d.Decl == T::T_BOOL) {
            if (d.GetInt() && booleans < 32)
                mask |= 1u << booleans;
            ++booleans;
        } else if (d.Decl == T::T_INT || d.Decl == T::T_TEXTSELECT)
            ints.push_back(d.GetInt());
        else if (d.Decl == T::T_FLOAT)
            floats.push_back(d.GetFloat(0));
        else if (d.Decl == T::T_VECTOR)
            vectors.push_back(d.GetFloat(0));
        else if (IsTextKind(d.Decl))
            texts.push_back(d.text);
        else if (d.Decl == T::T_TEXTSELECTSTRING)
            texts.push_back(GetSelectListItem(d.text, d.GetInt()));
    }
    exporter->WriteUInt(mask);
    exporter->WriteInt(int32_t(ints.size()));
    for (int32_t v : ints)
        exporter->WriteInt(v);
    exporter->WriteInt(int32_t(floats.size()));
    for (float v : floats)
        exporter->WriteFloat(v);
    exporter->WriteInt(int32_t(vectors.size()));
    for (float v : vectors)
        exporter->WriteFloat(v);
    exporter->WriteInt(int32_t(texts.size()));
    for (const std::string& t : texts)
        exporter->WriteStdString(t);
    return true;
}

// ---- waypoint link and parameters ----

WayPointObject* AIAnchorObject::GetWayPoint() const
{
    // The link is kept as ID text and looked up on each call, so no pointer can go stale when a
    // waypoint is deleted. Callers must expect null.
    return m_WayPoint.empty() ? nullptr : FindWayPointByUID(StringToFourCC(m_WayPoint.c_str()));
}

void AIAnchorObject::SetWayPoint(const WayPointObject* wp)
{
    // A null waypoint, or one whose name yields no game ID, leaves the present link as it was;
    // this call cannot clear it.
    if (wp && wp->ParseGameUID() != 0xFFFFFFFFu)
        m_WayPoint = FourCCText(wp->ParseGameUID());
}

int32_t AIAnchorObject::GetEventGroup() const { return IntParam(m_Params, "Event"); }
int32_t AIAnchorObject::GetCriticalSection() const { return IntParam(m_Params, "Critical section"); }

int32_t AIAnchorObject::GetUseGroup() const
{
    // "Use Group" wins, and "Idle Group" is tried only when the first is absent. A parameter found
    // with a type other than integer counts as no group and does not lead to the second name.
    const auto* d = m_Params.FindParam("Use Group");
    if (!d)
        d = m_Params.FindParam("Idle Group");
    return d && d->Decl == ITemplateManager::T_INT ? d->GetInt() : -1;
}

// ---- script view ----

void AIAnchorObject::Index(const LuaValue& key, lua_State* L)
{
    if (key.EqualsString("waypoint")) {
        // Empties the Lua stack first, so the waypoint or nil pushed next is the only value on it.
        lua_settop(L, 0);
        if (WayPointObject* wp = GetWayPoint())
            ILuaObject::Push(static_cast<ObjectClass*>(wp), L);
        else
            lua_pushnil(L);
        return;
    }
    TagPointObject::Index(key, L);
}

LuaValue& AIAnchorObject::GetValue(LuaValue& out, const LuaValue& key)
{
    if (key.EqualsString("waypoint")) {
        WayPointObject* wp = GetWayPoint();
        return out = wp ? LuaValue::Object(static_cast<ILuaObject*>(static_cast<ObjectClass*>(wp))) : LuaValue::Nil();
    }
    return TagPointObject::GetValue(out, key);
}

void AIAnchorObject::SetValue(const LuaValue& key, const LuaValue& value)
{
    // Only a string is handled here; any other kind of value for this key falls through to the
    // base class.
    if (key.EqualsString("action") && value.kind == LVK_STRING) {
        AIAnchorManager* types = AIAnchorManager::Get();
        const int index = types ? types->FindAnchorByName(value.ToString()) : -1;
        uint32_t action = 0;
        TemplateParams params;
        if (index >= 0) {
            action = types->GetAnchorId(index);
            // Starts from the chosen type's own parameters, so values set for the former type are
            // not carried over. An unknown name leaves action 0 and an empty list.
            types->GetAnchorParams(index)->UpdateParams(params);
            params.m_TemplateName = types->GetAnchorName(index);
        }
        // Type and parameter list are pushed as two separate undo records, unlike the action
        // picker, which bundles both in AnchorActionUndo.
        DoAndPushUndo(new PointerVal_Undo<uint32_t>(&m_Action, action));
        auto* record = new PointerVal_Undo<std::vector<ITemplateManager::Declaration>>(&m_Params.m_Params, params.m_Params);
        DoAndPushUndo(record);
        return;
    }
    if (key.EqualsString("waypoint")) {
        std::string text;
        if (value.kind == LVK_STRING) {
            // A string is accepted only if a waypoint with that ID exists now. Converting it to a
            // code and back stores it in the same form as SetWayPoint does.
            if (FindWayPointByUID(StringToFourCC(value.ToString())))
                text = FourCCText(StringToFourCC(value.ToString()));
        } else if (ILuaObject* object = value.kind == LVK_STRING ? nullptr : value.ToUserObject()) {
            auto* wp = dynamic_cast<WayPointObject*>(object);
            if (wp && wp->ParseGameUID() != 0xFFFFFFFFu)   // a waypoint without an ID leaves the text alone
                text = FourCCText(wp->ParseGameUID());
        }
        // An empty text means nothing usable was given, so the link stays and no undo step is
        // made. The key still counts as handled and does not reach the base class.
        if (!text.empty())
            DoAndPushUndo(new PointerVal_Undo<std::string>(&m_WayPoint, text));
        return;
    }
    TagPointObject::SetValue(key, value);
}

// ---- property rows ----

namespace {

AnchorActionChooser& ActionChooser()
{
    // Being local to the function, the chooser is built on first use, so it can be set from
    // start-up code in any order.
    static AnchorActionChooser s_Chooser;
    return s_Chooser;
}

// An anchor's action type and its parameters before and after the action picker.
class AnchorActionUndo final : public IUndoInterface {
public:
    // The new state is read from the anchor itself, so build this only after the change has been
    // made, and pass in the old values.
    AnchorActionUndo(AIAnchorObject& anchor, uint32_t action, TemplateParams params)
        : m_Anchor(&anchor), m_OldAction(action), m_OldParams(std::move(params)), m_NewAction(anchor.GetAction()),
          m_NewParams(anchor.GetParams())
    {
    }
    const char* GetName() override { return "Action"; }
    void Undo() override { Set(m_OldAction, m_OldParams); }
    void Redo() override { Set(m_NewAction, m_NewParams); }

private:
    void Set(uint32_t action, const TemplateParams& params)
    {
        // The anchor is held through an ObjectRef and looked up at each undo or redo; if it no
        // longer resolves to an anchor, the step does nothing.
        if (auto* anchor = dynamic_cast<AIAnchorObject*>(m_Anchor.GetPtr())) {
            anchor->SetAction(action);
            anchor->GetParams() = params;
        }
    }
    ObjectRef m_Anchor;
    uint32_t m_OldAction;
    TemplateParams m_OldParams;
    uint32_t m_NewAction;
    TemplateParams m_NewParams;
};

// The button of the single selected anchor's "Action" row: the chosen type and its parameters go to
// the anchor at once, as one undo step; the row then takes the type's name, empty for an unknown type.
const char* BrowseAnchorAction(const char*)
{
    // Static so that the returned pointer outlives the call; the next call that gets this far
    // overwrites it. A null result means there is no new text for the row.
    static std::string s_Name;
    AIAnchorObject* anchor = nullptr;
    if (SelectedObjectCount() == 1)
        ForEachSelectedObject([&](ObjectClass* o) { anchor = dynamic_cast<AIAnchorObject*>(o); });
    if (!anchor || !ActionChooser())
        return nullptr;
    // The chooser works on copies, so cancelling it leaves the anchor untouched.
    uint32_t action = anchor->GetAction();
    TemplateParams params = anchor->GetParams();
    if (!ActionChooser()(action, params))
        return nullptr;
    const uint32_t oldAction = anchor->GetAction();
    TemplateParams oldParams = anchor->GetParams();
    anchor->SetAction(action);
    anchor->GetParams() = std::move(params);
    // The change is already in place, so the record is only pushed, not executed as DoAndPushUndo
    // would.
    PushUndo(new AnchorActionUndo(*anchor, oldAction, std::move(oldParams)));
    AIAnchorManager* types = AIAnchorManager::Get();
    const int index = types ? types->FindAnchorIndex(action) : -1;
    s_Name = index >= 0 ? types->GetAnchorName(index) : "";
    return s_Name.c_str();
}

// The button of the single selected anchor's "WayPoint" row: the object chooser over the waypoints;
// the first one chosen gives its game ID, or an empty text when it has none.
const char* BrowseAnchorWayPoint(const char*)
{
    static std::string s_Id;
    IBrowseDialogs* dialogs = GetBrowseDialogs();
    const std::optional<std::string> name = dialogs ? dialogs->PickObjectName(OBJ_CLASSID_WAYPOINT) : std::nullopt;
    if (!name)
        return nullptr;
    const WayPointObject* chosen = nullptr;
    if (g_WorldSg)
        g_WorldSg->ForEachInList(OBJ_CLASSID_WAYPOINT, [&](ObjectClass* o) {
            // The dialog returns a name, not an object, and names may repeat, so the first
            // waypoint in the list with that name is taken.
            if (!chosen && *name == o->GetName())
                chosen = dynamic_cast<const WayPointObject*>(o);
        });
    const uint32_t id = chosen ? chosen->ParseGameUID() : 0xFFFFFFFFu;
    s_Id = id != 0 && id != 0xFFFFFFFFu ? FourCCText(id) : "";
    return s_Id.c_str();
}

} // namespace

void SetAnchorActionChooser(AnchorActionChooser chooser) { ActionChooser() = std::move(chooser); }

void AIAnchorObject::FillPropertyRows(PropertyRowList& rows)
{
    // With several objects selected the shared rows appear blank, and the waypoint and action rows
    // are left out.
    const bool single = SelectedObjectCount() == 1;
    rows.AddCategory(nullptr);
    rows.AddText(0, "Name", single ? GetName() : "");
    rows.AddColor(1, "Color", single ? ArgbToColorRef(m_Color) : -1);
    rows.AddText(2, "UniqueId", single ? FourCCText(m_UniqueId) : "");
    if (single) {
        // The first argument is the row number that OnPropertyChanged tests, not the place in the
        // list: "WayPoint" is 4 though it is added before "Action", which is 3. Keep both methods
        // in step.
        rows.AddFile(4, "WayPoint", m_WayPoint).browse = GetBrowseDialogs() ? &BrowseAnchorWayPoint : nullptr;
        AIAnchorManager* types = AIAnchorManager::Get();
        const int index = types ? types->FindAnchorIndex(m_Action) : -1;
        rows.AddFile(3, "Action", index >= 0 ? types->GetAnchorName(index) : "").browse = ActionChooser() ? &BrowseAnchorAction : nullptr;
    }
}

void AIAnchorObject::OnPropertyChanged(int row, const LuaValue& value)
{
    const std::string text = RowText(value);
    // Runs the given edit on each selected anchor and passes over selected objects of other kinds.
    auto eachAnchor = [](auto f) {
        ForEachSelectedObject([&](ObjectClass* o) {
            if (auto* a = dynamic_cast<AIAnchorObject*>(o))
                f(*a);
        });
    };
    if (row == 2)
        eachAnchor([&](AIAnchorObject& a) { a.m_UniqueId = StringToFourCC(text.c_str()); });
    else if (row == 3) {
        AIAnchorManager* types = AIAnchorManager::Get();
        const int index = types ? types->FindAnchorByName(text.c_str()) : -1;
        // A name that matches no known type sets the action to 0, the value for no action.
        const uint32_t action = index >= 0 ? types->GetAnchorId(index) : 0;
        eachAnchor([&](AIAnchorObject& a) { a.m_Action = action; });
    } else if (row == 4)
        SetWayPointText(text);
    else
        TagPointObject::OnPropertyChanged(row, value);
}

// ---- drawing ----

void AIAnchorObject::Render(RenderServer* server, bool selected)
{
    if (!m_Model)
        return;
    if (World* world = g_WorldSg) {
        if (WayPointObject* wp = GetWayPoint()) {
            Vector3 p;
            wp->GetPosition(&p);
            world->AddDebugLine(m_Position, p, kLineRed);
        }
        // Group lines are raised above the anchors, and the red one sits one unit over the yellow,
        // so that a critical section shows as a double line and an event group as a single yellow
        // one.
        const Vector3 up10(0.0f, 10.0f, 0.0f), up11(0.0f, 11.0f, 0.0f);
        const int32_t event = GetEventGroup(), critical = GetCriticalSection();
        // Without a group there is nothing to match, and the test spares a walk over the world's
        // anchors on every draw.
        if (event >= 0 || critical >= 0)
            for (AIAnchorObject* other : GetWorldAnchors(*world)) {
                if (event >= 0 && other->GetEventGroup() == event)
                    world->AddDebugLine(other->m_Position + up10, m_Position + up10, kLineYellow);
                if (critical >= 0 && other->GetCriticalSection() == critical) {
                    world->AddDebugLine(other->m_Position + up10, m_Position + up10, kLineYellow);
                    world->AddDebugLine(other->m_Position + up11, m_Position + up11, kLineRed);
                }
            }
    }
    TagPointObject::Render(server, selected);
}

// ---- unique IDs and checks ----

bool AIAnchorObject::IsUniqueIdFree(uint32_t value) const
{
    if (!g_WorldSg)
        return true;
    bool free = true;
    g_WorldSg->ForEachInList(OBJ_CLASSID_TAGPOINT, [&](ObjectClass* o) {
        ZINT_CHECK_TEXT(o->GetClassID() == OBJ_CLASSID_TAGPOINT, "o->GetClassID() == OBJ_CLASSID_TAGPOINT");
        const auto* a = dynamic_cast<AIAnchorObject*>(o);
        // The anchor itself is skipped, so its own current ID counts as free for it.
        if (a && a != this && a->GetUniqueId() == value)
            free = false;
    });
    return free;
}

bool AIAnchorObject::IsUniqueIdFree(const std::string& id) const
{
    ZINT_ASSERT_TEXT(id.size() == 4, "id.size() == 4");
    return IsUniqueIdFree(StringToFourCC(id.c_str()));
}

bool AIAnchorObject::AssignUniqueId()
{
    const char* prefixVar = anchor_unique_id_prefix.GetString();
    // The prefix is padded with spaces to exactly two characters, because an ID must have four in
    // all.
    char prefix[3] = {' ', ' ', '\0'};
    for (int i = 0; i < 2 && prefixVar && prefixVar[i]; ++i)
        prefix[i] = prefixVar[i];
    std::string candidate = std::string(prefix) + "01";
    const std::string name = GetName();
    // The first try takes the last two characters of the name: prefix "AI" and name "Anchor_42"
    // give "AI42". A name of two characters or fewer keeps "01".
    if (name.size() > 2)
        candidate.replace(2, 2, name.substr(name.size() - 2));
    // The numbered search starts at the count of other anchors, not at 0, as low numbers are
    // likely to be in use already.
    int n = 0;
    if (g_WorldSg)
        for (AIAnchorObject* a : GetWorldAnchors(*g_WorldSg))
            n += a != this ? 1 : 0;
    while (!IsUniqueIdFree(candidate)) {
        if (n >= kMaxUniqueIdSearch) {
            LogPrint("WARNING: No free unique ID for AIAnchor <%s>", GetName());
            return false;
        }
        char text[16];
        // From 100 on the number needs three places, so the second prefix character gives way:
        // with prefix "AI", 7 becomes "AI 7" and then "AI07", while 123 becomes "A123".
        if (n < 100)
            std::snprintf(text, sizeof text, "%s%2d", prefix, n);
        else
            std::snprintf(text, sizeof text, "%c%3d", prefix[0], n);
        candidate = text;
        for (size_t i = 0; i < 4 && i < candidate.size(); ++i)
            if (candidate[i] == ' ')
                candidate[i] = '0';
        ++n;
    }
    ZINT_ASSERT_TEXT(candidate.size() == 4, "tryUniqueId.size() == 4");
    SetUniqueId(StringToFourCC(candidate.c_str()));
    return true;
}

void AIAnchorObject::CheckAnchor()
{
    if (m_Action == 0)
        LogPrint("WARNING: Action not defined for AIAnchor <%s>", GetName());
    if (auto* script = m_Params.FindParam("Script")) {
        const std::string& text = script->text;
        std::string repaired = text;
        bool replaced = false;
        for (char& c : repaired)
            if (c == '/') {
                c = '\\';
                replaced = true;
            }
        // The path must start with "scripts:" or "game:" in any letter case. If not, the text
        // stays unrepaired and the check ends here, before the ID comparison.
        if (strncasecmp(text.c_str(), "scripts:", 8) != 0 && strncasecmp(text.c_str(), "game:", 5) != 0) {
            LogPrint("ERROR: Script anchor <%s> has bad script filename!!!", GetName());
            return;
        }
        if (replaced) {
            LogPrint("FIXED: Script anchor <%s> has bad script filename", GetName());
            // Writes the backslash form straight into the parameter, with no undo step:
            // "scripts:ai/guard" becomes "scripts:ai\guard".
            script->text = repaired;
        }
    }
    const uint32_t id = GetUniqueId();
    if (id == 0 || id == 0xFFFFFFFFu || !g_WorldSg)
        return;
    // Only anchors later in the list are compared, so when each anchor is checked in turn a pair
    // with equal IDs is reported once, by the earlier one.
    bool after = false;
    for (AIAnchorObject* other : GetWorldAnchors(*g_WorldSg)) {
        if (other == this) {
            after = true;
            continue;
        }
        if (after && other->GetUniqueId() == id)
            LogPrint("WARNING: Anchor %s and anchor %s have equals unique ID", GetName(), other->GetName());
    }
}

void ConvertAnchorNames()
{
    if (!g_WorldSg)
        return;
    for (AIAnchorObject* a : GetWorldAnchors(*g_WorldSg)) {
        // The IDs 0 and 0xFFFFFFFF stand for none, so such anchors keep their names.
        const uint32_t id = a->GetUniqueId();
        if (id == 0 || id == 0xFFFFFFFFu)
            continue;
        const std::string name = "AIAnchor_" + FourCCText(id);
        // Anchors already named after their ID are skipped, so running the command again changes
        // and logs nothing for them.
        if (name != a->GetName()) {
            LogPrint("Change anchor name: <%s> -> <%s>", a->GetName(), name.c_str());
            a->SetName(name.c_str());
        }
    }
}

namespace {
void AnchorConvertNamesCommand(ParseArgs&, OutputDevice*, int) { ConvertAnchorNames(); }
ConCommand s_AnchorConvertNames("anchor_convert_names", &AnchorConvertNamesCommand, "Convert anchors name");
} // namespace

void ResetRotationToYaw(ObjectClass& object)
{
    const Matrix* world = object.GetWorldMatrix();
    if (!world)
        return;
    // Row 2 of the world matrix is the object's local Z axis. Dropping its height leaves the
    // heading on the ground plane.
    Vector3 f(world->m[2][0], 0.0f, world->m[2][2]);
    f.Normalize();
    // The turn whose local Z axis is the horizontal heading: applying it twice changes nothing.
    Quaternion yaw;
    // The angle is measured from +Z towards +X: a heading of (0, 0, 1) gives 0, and (1, 0, 0)
    // gives a quarter turn.
    yaw.SetAxisAngle(std::atan2(f.x, f.z), 0.0f, 1.0f, 0.0f);
    // Box and position are read before SetTransform, so both describe the object as it stood
    // before being turned upright.
    Box3 box;
    object.GetAABB(&box);
    Vector3 p;
    object.GetPosition(&p);
    p.y -= AIAnchorObject::GetBoxBottom(box, p);
    const Vector3 one(1.0f, 1.0f, 1.0f);
    // The scale is set to one as well, so any scaling the object had is lost along with its tilt.
    object.SetTransform(&p, &one, &yaw);
}

} // namespace Zint
