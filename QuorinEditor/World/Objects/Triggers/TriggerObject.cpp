// Triggers: defaults, the store record, the script view, the parameter descriptions from the object
// script and the property rows.
#include "World/Objects/Triggers/TriggerObject.h"

#include "World/Objects/PropertyGridRows.h"

#include "World/FileStore.h"
#include "World/Objects/Sound/BrowseFiles.h"
#include "World/World.h"
#include "World/WorldParts.h"
#include "World/WorldServices.h"

#include "Kernel/FourCC.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "Undo/UndoTemplates.h"
#include "script/PropertyViews.h"
#include "script/PropertyViewsArrays.h"
#include "script/ScriptManager.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <strings.h>

namespace Zint {

namespace {

// Gives a trigger its editor behaviour: the stored record, the view that Lua scripts have of it,
// its box in the viewport and the rows of the property grid. The labels and types of the twelve
// command rows come from one static description table that the triggers share. FillRows refills
// that table by running the object script and then reads it, and OnPropertyChanged reads the same
// table to interpret an edited row, so the rows must have been filled for the shown trigger before
// an edit arrives. Grid edits of commands and script writes to Dim and Script go through undo
// records, while grid edits of colour, size, script and id set the members directly.
constexpr int kPathBuffer = 512;
// A command is read whole: the u16 length of its file string bounds it.
constexpr int kCommandBuffer = 0x10000;

// FillRows hands these ids out and OnPropertyChanged gets them back. The commands occupy 11 to 22
// (kFirstCommandRow plus 0 to 11), so a new id must stay out of that range. The three sizes must
// stay consecutive, because FillRows computes ROW_DIMX + k.
enum TriggerRow : int { ROW_NAME = 0, ROW_COLOR = 1, ROW_DIMX = 2, ROW_DIMY = 3, ROW_DIMZ = 4, ROW_SCRIPT = 5, ROW_UNIQUEID = 9 };

using DimRecord =
    GetSet_Common<TriggerObject, Vector3, void (TriggerObject::*)(const Vector3&), const Vector3& (TriggerObject::*)() const>;
using CommandRecord =
    IndexedValue_Undo<TriggerObject, std::string, &TriggerObject::SetCommand, &TriggerObject::GetCommand>;
using CommandView = MetaArrayMetaTable<TriggerObject, std::string, &TriggerObject::SetCommand, &TriggerObject::GetCommand,
                                       &TriggerObject::GetCommandCount>;

// The order x, y, z is part of the stored format and must match ReadVector. The && chain stops at
// the first component that fails.
bool WriteVector(FILE* file, const Vector3& v) { return WriteF32(file, v.x) && WriteF32(file, v.y) && WriteF32(file, v.z); }
bool ReadVector(FILE* file, Vector3& v) { return ReadF32(file, v.x) && ReadF32(file, v.y) && ReadF32(file, v.z); }

bool IsFourCCType(const std::string& type) { return type == "string4" || type == "fourCC"; }

// Id 0 means "no id" and gives the empty text, which OnPropertyChanged turns back into 0. The
// zeroed buffer leaves room for four characters and their terminator.
std::string FourCCText(uint32_t id)
{
    char text[8] = {};
    if (id != 0)
        FourCCToString(id, text, sizeof text);
    return text;
}

// The icon of a browse row's type, 0 when the type is not browsed.
int BrowseIcon(const std::string& type)
{
    if (type == "sound")
        return 8;
    // A type named here also needs its entry in BrowseRoutineOfType; with an icon but no routine,
    // FillRows would add a browse row whose routine is null.
    for (const char* t : {"actor", "anchor", "animation", "zone", "form", "action", "function"})
        if (type == t)
            return 9;
    return 0;
}

// The browse routines of the script-described rows: the object chooser of the type's class, or the
// picker the editor installs for the type.
const char* BrowseTriggerRowOfType(const char* type, const char* text)
{
    // Static because the caller gets a bare pointer into it. The next successful pick, of whatever
    // type, overwrites the text, so it has to be used or copied before then.
    static std::string s_Picked;
    IBrowseDialogs* dialogs = GetBrowseDialogs();
    if (!dialogs)
        return nullptr;
    const std::string kind = type;
    std::optional<std::string> picked;
    if (kind == "actor")
        picked = dialogs->PickObjectName(OBJ_CLASSID_ENTITY);
    else if (kind == "anchor")
        picked = dialogs->PickObjectName(OBJ_CLASSID_TAGPOINT);
    else if (kind == "sound")
        picked = dialogs->PickObjectName(OBJ_CLASSID_SOUND);
    else
        picked = dialogs->BrowseOfType(kind, text ? text : "");
    // A cancelled pick returns null, just as a missing dialog service does above, and leaves the
    // previously picked text alone.
    if (!picked)
        return nullptr;
    s_Picked = *picked;
    return s_Picked.c_str();
}
// A BrowseRoutine receives only the row's text, so these wrappers exist to fix the type name that
// the common routine needs.
const char* BrowseTriggerActor(const char* text) { return BrowseTriggerRowOfType("actor", text); }
const char* BrowseTriggerAnchor(const char* text) { return BrowseTriggerRowOfType("anchor", text); }
const char* BrowseTriggerSound(const char* text) { return BrowseTriggerRowOfType("sound", text); }
const char* BrowseTriggerAnimation(const char* text) { return BrowseTriggerRowOfType("animation", text); }
const char* BrowseTriggerZone(const char* text) { return BrowseTriggerRowOfType("zone", text); }
const char* BrowseTriggerForm(const char* text) { return BrowseTriggerRowOfType("form", text); }
const char* BrowseTriggerAction(const char* text) { return BrowseTriggerRowOfType("action", text); }
const char* BrowseTriggerFunction(const char* text) { return BrowseTriggerRowOfType("function", text); }

BrowseRoutine BrowseRoutineOfType(const std::string& type)
{
    static const std::pair<const char*, BrowseRoutine> kRoutines[] = {
        {"actor", &BrowseTriggerActor},   {"anchor", &BrowseTriggerAnchor}, {"sound", &BrowseTriggerSound},
        {"animation", &BrowseTriggerAnimation}, {"zone", &BrowseTriggerZone}, {"form", &BrowseTriggerForm},
        {"action", &BrowseTriggerAction}, {"function", &BrowseTriggerFunction},
    };
    for (const auto& [name, routine] : kRoutines)
        if (type == name)
            return routine;
    return nullptr;
}

// The triggers an edit or a page applies to. The result is never empty: self stands in when no
// trigger is selected, but it is not added when other triggers are. allTriggers describes the
// selection and not the result: an empty selection gives {self} and true, while one selected
// object of another kind gives {self} and false.
std::vector<TriggerObject*> SelectedTriggers(TriggerObject* self, bool* allTriggers = nullptr)
{
    std::vector<TriggerObject*> out;
    bool all = true;
    if (g_WorldSg) {
        ISelectionManager& selection = g_WorldSg->GetSelectionManager();
        for (int i = 0; i < selection.GetNumSelected(); ++i) {
            if (auto* t = dynamic_cast<TriggerObject*>(selection.GetSelected(i)))
                out.push_back(t);
            else
                all = false;
        }
    }
    if (allTriggers)
        *allTriggers = all;
    if (out.empty())
        out.push_back(self);
    return out;
}

// A row's value as command text.
std::string CommandText(const LuaValue& v)
{
    // The longest text comes from the largest float: a sign, 39 digits, the point and three
    // decimals make 44 characters, which fits with the terminator.
    char text[64];
    switch (v.kind) {
    case LVK_BOOL:
        return v.i ? "true" : "false";
    case LVK_INT:
        std::snprintf(text, sizeof text, "%d", v.i);
        return text;
    case LVK_FLOAT:
        // Commands keep three decimals, the same fineness as the 0.001 step of the float rows:
        // 0.12345 is stored as "0.123" and 0.0004 as "0.000".
        std::snprintf(text, sizeof text, "%2.3f", double(v.f));
        return text;
    case LVK_STRING:
        return v.s ? v.s : "";
    default:
        return "";
    }
}

} // namespace

TriggerObject::TriggerObject()
{
    m_Color = kColor;
    m_QTreeData.m_FlagMask = kQuadTreeFlagMask;
}

TriggerObject::~TriggerObject() = default;

std::unique_ptr<TriggerObject> TriggerObject::Create() { return std::make_unique<TriggerObject>(); }

// Built on first use and handed out by mutable reference, since Trigger.SetParamDscr writes its
// entries straight into it. Labels count from 1 and indices from 0, so index 0 is "Command1" and
// index 11 is "Command12".
std::array<TriggerParamDesc, TriggerObject::MAX_COMMANDS>& TriggerObject::GetParamDescs()
{
    static std::array<TriggerParamDesc, MAX_COMMANDS> s_Descs = [] {
        std::array<TriggerParamDesc, MAX_COMMANDS> d;
        for (int i = 0; i < MAX_COMMANDS; ++i) {
            d[size_t(i)].name = "Command" + std::to_string(i + 1);
            d[size_t(i)].type = "string";
        }
        return d;
    }();
    return s_Descs;
}

void TriggerObject::ResetParamDescs()
{
    auto& descs = GetParamDescs();
    for (int i = 0; i < MAX_COMMANDS; ++i) {
        descs[size_t(i)].name = "Command" + std::to_string(i + 1);
        descs[size_t(i)].type = "string";
        // A default belongs to the script that described it, never to the next trigger shown.
        descs[size_t(i)].defaultText.clear();
    }
}

// The reset comes first so that a script describing only some parameters, or none, leaves the
// others as plain "CommandN" strings. Loading the file defines Trigger.OnInitEditor, and calling
// that function fills the table through Trigger.SetParamDscr.
void TriggerObject::DescribeParams(const char* scriptPath)
{
    ResetParamDescs();
    if (!g_ScriptMgr || !scriptPath || !*scriptPath)
        return;
    ScriptManagerHandle sg(g_ScriptMgr);
    sg->SetCurrentTable("Trigger");
    // Removes the function that the previously shown script left behind. Otherwise a script
    // without its own OnInitEditor would run the old one and show another script's parameters.
    sg->UnregisterFunction("OnInitEditor");
    sg->SetCurrentTable(nullptr);
    // Without its script the trigger keeps the plain command rows; the missing file was reported.
    if (sg->DoFile(scriptPath, false))
        sg->DoString("Trigger.OnInitEditor()");
}

// The index is unsigned, so a negative number passed in becomes a huge one and fails the same
// single bound check.
std::string TriggerObject::GetCommand(uint32_t i) const { return i < uint32_t(MAX_COMMANDS) ? m_Commands[i] : std::string(); }

void TriggerObject::SetCommand(uint32_t i, const std::string& text)
{
    if (i < uint32_t(MAX_COMMANDS))
        m_Commands[i] = text;
}

std::string TriggerObject::GetScriptType() const
{
    if (m_ScriptPath.empty())
        return {};
    // Either slash ends the folder part: "scripts:Triggers\\Switch.lua" gives "Switch". The folder
    // goes first so that a dot in a folder name is not taken for the extension, and only the last
    // dot cuts: "Door.v2.lua" gives "Door.v2".
    const size_t slash = m_ScriptPath.find_last_of("\\/");
    std::string name = slash == std::string::npos ? m_ScriptPath : m_ScriptPath.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

// The members of this class are copied by hand, so a new one must be added here too. The command
// base is left at 0 on purpose of use: BuildTriggerCommandTable assigns it anew from the list
// being exported. The copy keeps the same unique id as its source.
std::unique_ptr<ObjectClass> TriggerObject::Clone() const
{
    auto copy = std::make_unique<TriggerObject>();
    CopyFrom(copy.get());
    copy->m_Dim = m_Dim;
    copy->m_ScriptPath = m_ScriptPath;
    copy->m_TriggerFlags = m_TriggerFlags;
    copy->m_UniqueId = m_UniqueId;
    copy->m_Commands = m_Commands;
    return copy;
}

// The box is centred on the object's origin, so the default size of 10 runs from -5 to 5 on each
// axis.
void TriggerObject::GetLocalAABB(Box3* out) const
{
    out->min = m_Dim * -0.5f;
    out->max = m_Dim * 0.5f;
}

void TriggerObject::Render(RenderServer* server)
{
    DrawObject::Render(server);
    if (!server)
        return;
    // The corners below already contain m_Position, so they are world coordinates. Without the
    // identity transform the box would be moved again by whatever world matrix is set. The box
    // follows the axes; no rotation enters it.
    D3DXMATRIX identity = {};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    server->SetTransform(D3DTS_WORLD, &identity);
    // Unlit, so the box shows its plain colour, or red while selected. Lighting is switched on
    // again afterwards for whatever is drawn next.
    server->SetLighting(false);
    const Vector3 half = m_Dim * 0.5f;
    server->DrawBox(m_Position - half, m_Position + half, IsSelected() ? 0xFFFF0000u : m_Color);
    server->SetLighting(true);
}

// ---- store record ----

bool TriggerObject::Serialize(FILE* file, bool save)
{
    if (save) {
        // The order here is the file format and the load below must mirror it. The empty string
        // fills the place where older records keep their single command text. The count byte goes
        // before the commands so that a reader knows how many strings follow.
        bool ok = WriteU32(file, kStoreVersion) && WriteU32(file, m_TriggerFlags) && DrawObject::Serialize(file, true) &&
                  WriteVector(file, m_Dim) && WriteFileString(file, m_ScriptPath.c_str()) && WriteFileString(file, "") &&
                  WriteU32(file, m_UniqueId) && WriteU8(file, uint8_t(MAX_COMMANDS));
        // Once a write has failed, ok keeps the remaining commands from being written and the
        // failure is returned.
        for (const std::string& command : m_Commands)
            ok = ok && WriteFileString(file, command.c_str());
        return ok;
    }
    uint32_t version = 0;
    if (!ReadU32(file, version))
        return false;
    // Each version adds to the end of the record: 0x101 stops after the single command text, 0x102
    // adds the unique id and 0x103 the counted commands. A newer version is refused, since its
    // layout cannot be known here.
    if (version < 0x101 || version > kStoreVersion) {
        LogPrint("WARNING: Invalid store version 0x%X of trigger object", version);
        return false;
    }
    String path, legacy;
    if (!ReadU32(file, m_TriggerFlags) || !DrawObject::Serialize(file, false) || !ReadVector(file, m_Dim) ||
        !ReadFileString(file, path, kPathBuffer) || !ReadFileString(file, legacy, kCommandBuffer))
        return false;
    m_ScriptPath = path.GetText();
    // Cleared first so that loading into a used object keeps no old texts. The single text of an
    // old record becomes command 0; in a 0x103 record the loop below replaces it with the stored
    // command 0.
    m_Commands = {};
    m_Commands[0] = legacy.GetText();
    LoadEditorModel();
    if (version >= 0x102 && !ReadU32(file, m_UniqueId))
        return false;
    if (version >= 0x103) {
        uint8_t count = 0;
        if (!ReadU8(file, count))
            return false;
        // Reads as many strings as the record holds, even beyond twelve, so that the file position
        // ends behind the record. With a count of 14, texts 12 and 13 are read and dropped; with a
        // count of 5, commands 5 to 11 stay empty.
        for (int i = 0; i < count; ++i) {
            String command;
            if (!ReadFileString(file, command, kCommandBuffer))
                return false;
            if (i < MAX_COMMANDS)
                m_Commands[size_t(i)] = command.GetText();
        }
    }
    return true;
}

// ---- script view ----

LuaValue& TriggerObject::GetValue(LuaValue& out, const LuaValue& key)
{
    // The key matches in any case here, whereas SetValue and Index compare "Script", "Dim" and
    // "Command" exactly.
    if (key.kind == LVK_STRING && key.s && strcasecmp(key.s, "script") == 0)
        return out = LuaValue::Str(views::TempText(m_ScriptPath.c_str()));
    return DrawObject::GetValue(out, key);
}

void TriggerObject::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (key.kind == LVK_STRING && key.s) {
        if (std::strcmp(key.s, "Dim") == 0) {
            // Anything but a table raises a script error before the trigger or the undo history is
            // touched.
            if (value.kind != LVK_TABLE && value.kind != LVK_GLOBAL_TABLE)
                throw ScriptException("Bad reftable convert");
            LuaValue x, y, z;
            const Vector3 dim = {GetValueTableMember(x, value, "x").ToFloat(), GetValueTableMember(y, value, "y").ToFloat(),
                                 GetValueTableMember(z, value, "z").ToFloat()};
            // The record gets the setter and getter as well as the new size, so the change itself
            // runs through the undo system and must not also be made here.
            DoAndPushUndo(new DimRecord(this, dim, &TriggerObject::SetDim, &TriggerObject::GetDim));
            return;
        }
        if (std::strcmp(key.s, "Script") == 0) {
            const char* text = value.ToString();
            DoAndPushUndo(new StringGetSet_Undo<TriggerObject>(this, text, &TriggerObject::SetScriptPath,
                                                               &TriggerObject::GetScriptPath));
            return;
        }
    }
    DrawObject::SetValue(key, value);
}

void TriggerObject::Index(const LuaValue& key, lua_State* L)
{
    if (key.kind == LVK_STRING && key.s) {
        if (std::strcmp(key.s, "Dim") == 0) {
            // Clears the call's arguments so that the view pushed next is the only value on the
            // stack.
            lua_settop(L, 0);
            ILuaMetaTable::PushTemp(new VectorMetaTable<TriggerObject, DimRecord>(this, m_Dim, &TriggerObject::SetDim,
                                                                                  &TriggerObject::GetDim),
                                    L);
            return;
        }
        if (std::strcmp(key.s, "Command") == 0) {
            lua_settop(L, 0);
            // The view works through GetCommand, SetCommand and GetCommandCount, so a script sees
            // an array of twelve texts.
            ILuaMetaTable::PushTemp(new CommandView(this), L);
            return;
        }
    }
    DrawObject::Index(key, L);
}

// ---- property rows ----

void TriggerObject::FillPropertyGrid(CDeclPropertyList* grid) { FillGridFromGridRows(*this, grid); }

void TriggerObject::FillRows(ObjectGridRows& out)
{
    bool onlyTriggers = true;
    const std::vector<TriggerObject*> selected = SelectedTriggers(this, &onlyTriggers);
    const bool several = selected.size() > 1;
    // Parameters of a group can be described only if the selection holds nothing but triggers and
    // they all name this trigger's script. One different path is enough to fall back to the plain
    // rows.
    bool agree = onlyTriggers;
    for (const TriggerObject* t : selected)
        agree = agree && t->m_ScriptPath == m_ScriptPath;

    out.Add(ROW_NAME, "Name", GridRowKind::String).text = several ? "" : GetName();
    out.Add(ROW_UNIQUEID, "UniqueId", GridRowKind::String).text = several ? "" : FourCCText(m_UniqueId);
    out.Add(ROW_COLOR, "Color", GridRowKind::Color).color = several ? 0xFFFFFFFFu : m_Color;
    const char* dims[] = {"DimX", "DimY", "DimZ"};
    for (int k = 0; k < 3; ++k) {
        ObjectGridRow& r = out.Add(ROW_DIMX + k, dims[k], GridRowKind::Float);
        r.floatValue = several ? 0.0f : (k == 0 ? m_Dim.x : k == 1 ? m_Dim.y : m_Dim.z);
        r.minValue = 0.0001f;
        r.maxValue = 1000000.0f;
        r.step = 0.001f;
        r.live = true;
    }
    {
        ObjectGridRow& r = out.Add(ROW_SCRIPT, "Script", GridRowKind::Browse);
        r.icon = 7;
        r.text = several ? "" : m_ScriptPath;
        r.browse = &BrowseTriggerScript;
    }

    // Has to run before the loop below, which reads the shared table. Two triggers with different
    // scripts get "Command1" to "Command12" as strings, since one row cannot stand for two
    // meanings.
    if ((!several || agree) && !m_ScriptPath.empty())
        DescribeParams(m_ScriptPath.c_str());
    else
        ResetParamDescs();

    const auto& descs = GetParamDescs();
    for (int k = 0; k < MAX_COMMANDS; ++k) {
        const TriggerParamDesc& d = descs[size_t(k)];
        // An empty command shows the default; the trigger keeps its empty text until the row is edited.
        const std::string& shown = m_Commands[size_t(k)].empty() ? d.defaultText : m_Commands[size_t(k)];
        const int id = kFirstCommandRow + k;
        if (d.type == "float" || d.type == "float_norm") {
            ObjectGridRow& r = out.Add(id, d.name.c_str(), GridRowKind::Float, "Params");
            // Text that does not start with a number reads as 0. A "float" row ranges from -10000
            // to 10000 and a "float_norm" row from 0 to 1.
            r.floatValue = float(std::atof(shown.c_str()));
            r.minValue = d.type == "float" ? -10000.0f : 0.0f;
            r.maxValue = d.type == "float" ? 10000.0f : 1.0f;
            r.step = 0.001f;
        } else if (d.type == "int") {
            ObjectGridRow& r = out.Add(id, d.name.c_str(), GridRowKind::Int, "Params");
            r.intValue = std::atoi(shown.c_str());
            r.minValue = -10000.0f;
            r.maxValue = 10000.0f;
        } else if (d.type == "bool") {
            // Only "false" and "0" read as false, so an empty command without a default shows as
            // true. Edits store "true" or "false" through CommandText.
            out.Add(id, d.name.c_str(), GridRowKind::Bool, "Params").boolValue = !(shown == "false" || shown == "0");
        } else if (IsFourCCType(d.type)) {
            // The text goes through the id and back, so the row shows what a four-character code
            // can hold. OnPropertyChanged treats edits the same way.
            out.Add(id, d.name.c_str(), GridRowKind::String, "Params").text = FourCCText(StringToFourCC(shown.c_str()));
        } else if (const int icon = BrowseIcon(d.type)) {
            ObjectGridRow& r = out.Add(id, d.name.c_str(), GridRowKind::Browse, "Params");
            r.icon = icon;
            r.text = shown;
            r.browse = BrowseRoutineOfType(d.type);
        } else {
            // A type name that no branch knows still gets an editable row with its raw text.
            out.Add(id, d.name.c_str(), GridRowKind::String, "Params").text = shown;
        }
    }
}

// Applies one edited row to the selected triggers, or to this one if none is selected. The fixed
// rows return from the switch; what is left must be a command row.
void TriggerObject::OnPropertyChanged(int row, const LuaValue& value)
{
    const std::vector<TriggerObject*> targets = SelectedTriggers(this);
    const char* text = value.kind == LVK_STRING && value.s ? value.s : "";
    switch (row) {
    case ROW_NAME:
        ObjectClass::NameObjects(targets, text);
        return;
    case ROW_COLOR: {
        // The alpha of the incoming value is dropped and replaced by full opacity: 0x80123456
        // becomes 0xFF123456.
        const uint32_t rgb = uint32_t(value.kind == LVK_INT ? value.i : 0) & 0xFFFFFFu;
        for (TriggerObject* t : targets)
            t->m_Color = 0xFF000000u | rgb;
        RequestWorldRedraw();
        return;
    }
    case ROW_DIMX:
    case ROW_DIMY:
    case ROW_DIMZ: {
        const float v = value.kind == LVK_FLOAT ? value.f : value.kind == LVK_INT ? float(value.i) : 0.0f;
        // Only the edited axis is set, so triggers of different shapes keep their other two sizes.
        // The bounds derive from m_Dim and must be updated with it.
        for (TriggerObject* t : targets) {
            (row == ROW_DIMX ? t->m_Dim.x : row == ROW_DIMY ? t->m_Dim.y : t->m_Dim.z) = v;
            t->UpdateBounds();
        }
        RequestWorldRedraw();
        return;
    }
    case ROW_SCRIPT:
        for (TriggerObject* t : targets)
            t->m_ScriptPath = text;
        // Another script can describe other parameters, so the listeners are told of the change
        // and can show the rows anew.
        if (g_WorldSg)
            g_WorldSg->GetSelectionManager().NotifyListeners();
        RequestWorldRedraw();
        return;
    case ROW_UNIQUEID:
        // Empty text clears the id to 0, which FourCCText shows as an empty row again.
        for (TriggerObject* t : targets)
            t->m_UniqueId = *text ? StringToFourCC(text) : 0;
        if (g_WorldSg)
            g_WorldSg->GetSelectionManager().NotifyListeners();
        RequestWorldRedraw();
        return;
    default:
        break;
    }
    // Guards the array accesses below: rows 11 to 22 become index 0 to 11, and a stray 10 or 23 is
    // ignored.
    if (row < kFirstCommandRow || row >= kFirstCommandRow + MAX_COMMANDS)
        return;
    const uint32_t index = uint32_t(row - kFirstCommandRow);
    const TriggerParamDesc& d = GetParamDescs()[index];
    std::string command = CommandText(value);
    const bool fourCC = IsFourCCType(d.type);
    // Stores the normalised code and not the typed text, so that the comparison below and the row
    // work with the same form.
    if (fourCC)
        command = FourCCText(StringToFourCC(command.c_str()));
    // The edit is one undoable step, whichever triggers it reaches.
    const bool group = targets.size() > 1;
    if (group)
        BeginUndoGroup("");
    // Triggers that already hold the text are skipped and get no undo record. Of three selected
    // triggers with "true" in two of them, an edit to "true" records one change.
    for (TriggerObject* t : targets)
        if (t->m_Commands[index] != command)
            DoAndPushUndo(new CommandRecord(t, index, command));
    if (group)
        EndUndoGroup();
    // The stored code may differ from what was typed, so the listeners are notified to pick up the
    // stored form.
    if (fourCC) {
        if (g_WorldSg)
            g_WorldSg->GetSelectionManager().NotifyListeners();
        RequestWorldRedraw();
    }
}

} // namespace Zint
