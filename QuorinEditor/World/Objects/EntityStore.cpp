// Entities: the level store record, the game export record, the property rows, the script view and
// the class-6 factory.
#include "World/Objects/ActorObject.h"
#include "World/Objects/EntityObject.h"
#include "World/Objects/EntityParamUndo.h"
#include "World/Objects/EntityPropertyNames.h"
#include "World/Objects/EntityTemplateLibrary.h"

#include "World/FileStore.h"
#include "World/LevelFiles.h"
#include "World/ObjectScript.h"
#include "World/World.h"
#include "World/WorldServices.h"

#include "Kernel/FourCC.h"
#include "Kernel/IExporter.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "MeshSystem/ZmfModelContext.h"
#include "Undo/UndoInterface.h"

#include <algorithm>
#include <cstring>

namespace Zint {

namespace {

// Carries an entity's state between its fields and the level file, the game export, the property
// rows and Lua. Saving and loading share one field order, so the two halves of Serialize must
// change together; loading fills the fields first, then loads the model and rebuilds the transform
// from them. Script keys go through FindScriptParam, which may refresh the parameter set before it
// hands out a pointer into it. A script write becomes an undo record that looks up entity and
// parameter again when it runs, while property rows write the entity directly.
constexpr uint32_t kRecordScaleLock = 0x1;
constexpr uint32_t kRecordFrame = 0x2;
// Set on every record written here; a record without it holds two bytes in place of the two
// distances.
constexpr uint32_t kRecordDistances = 0x4;
constexpr int kModelNameBuffer = 512;
constexpr int kTemplatePathBuffer = 256;

bool WriteVector(FILE* file, const Vector3& v) { return WriteF32(file, v.x) && WriteF32(file, v.y) && WriteF32(file, v.z); }
bool ReadVector(FILE* file, Vector3& v) { return ReadF32(file, v.x) && ReadF32(file, v.y) && ReadF32(file, v.z); }

// These ids are what GetProperty and SetProperty switch on and what FindEntityPropertyIndex
// returns, so a new row needs an entry here, in kRows and in both switches.
enum EntityRow : int {
    ROW_NAME = 0,
    ROW_SKIN = 1,
    ROW_ANIMFRAME = 2,
    ROW_CASTSUNSHADOW = 3,
    ROW_RECVSUNSHADOW = 4,
    ROW_CASTSHDWVOLUMS = 5,
    ROW_SELFSHADOWING = 6,
    ROW_LODDIST = 7,
    ROW_VIEWDIST = 8,
    ROW_SKIPONLOWSPEC = 9,
    ROW_CASTLIGHTMAP = 10,
    ROW_UNIQUEID = 11,
};

// Searched by name or by row id, so the order of entries is free: UniqueID stands second here yet
// keeps id 11. No two entries share a name or an id, since the searches stop at the first match.
const struct {
    const char* name;
    int row;
    int type;   // the grid's type code
} kRows[] = {{"Name", ROW_NAME, 2},
             {"UniqueID", ROW_UNIQUEID, 2},
             {"Skin", ROW_SKIN, 3},
             {"AnimFrame", ROW_ANIMFRAME, 3},
             {"CastSunShadow", ROW_CASTSUNSHADOW, 1},
             {"RecvSunShadow", ROW_RECVSUNSHADOW, 1},
             {"CastShdwVolums", ROW_CASTSHDWVOLUMS, 1},
             {"SelfShadowing", ROW_SELFSHADOWING, 1},
             {"LodDist", ROW_LODDIST, 4},
             {"ViewDist", ROW_VIEWDIST, 4},
             {"SkipOnLowSpec", ROW_SKIPONLOWSPEC, 1},
             {"CastLightmap", ROW_CASTLIGHTMAP, 1}};

// Kinds other than bool, int and float count as false, so a string such as "true" turns a switch
// off.
bool ValueAsBool(const LuaValue& v) { return v.kind == LVK_BOOL || v.kind == LVK_INT ? v.i != 0 : v.kind == LVK_FLOAT && v.f != 0.0f; }
float ValueAsFloat(const LuaValue& v) { return v.kind == LVK_FLOAT ? v.f : v.kind == LVK_INT ? float(v.i) : 0.0f; }
// A float is cut toward zero, 2.7 giving 2 and -2.7 giving -2; kinds other than int and float give
// 0.
int ValueAsInt(const LuaValue& v) { return v.kind == LVK_INT ? v.i : v.kind == LVK_FLOAT ? int(v.f) : 0; }

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// One parameter's change. It finds its entity by handle and the parameter by name when it runs, so a
// set rebuilt in between (a template refresh) never leaves it writing through a stale pointer.
class TemplateParamUndo : public IUndoInterface {
public:
    using Decl = ITemplateManager::Declaration;
    // Keeps the entity's handle and full copies of both parameter states, so the record holds no
    // pointer into the entity or its parameter set.
    TemplateParamUndo(EntityObject& entity, const Decl& oldValue, const Decl& newValue)
        : m_Handle(entity.GetHandle()), m_Old(oldValue), m_New(newValue)
    {
    }
    void Undo() override { Apply(m_Old); }
    void Redo() override { Apply(m_New); }

private:
    // Shared by Undo and Redo, which differ only in the state they pass. The whole declaration is
    // overwritten, text and values together.
    void Apply(const Decl& value)
    {
        // A handle that no longer leads to an entity gives null here, and the step then does
        // nothing.
        auto* entity = dynamic_cast<EntityObject*>(ObjectClass::FindByHandle(m_Handle));
        Decl* p = entity ? entity->GetParams().FindParam(m_New.name.GetText()) : nullptr;
        // A parameter that is gone, or has kept its name but changed its type since the record was
        // made, is left alone; copying the old declaration over it would bring the old type back
        // into the set.
        if (!p || p->Decl != value.Decl)
            return;
        *p = value;
        // A mesh switch also lives on the model as visibility, so writing the parameter alone
        // would leave the view showing the former state.
        if (value.Decl == ITemplateManager::T_MESHENABLE) {
            entity->ResolveModelParams();
            RequestWorldRedraw();
        }
    }
    uint32_t m_Handle;
    Decl m_Old, m_New;
};

// The parameter with a script value, by its type; false for a value the type does not take.
bool ParamFromValue(ITemplateManager::Declaration& p, const LuaValue& value)
{
    // Only the member that the type uses is written: value[] for numbers, switches, vectors and
    // colors, text for names and files. A false return means that SetValue makes no undo record.
    switch (p.Decl) {
    case ITemplateManager::T_FLOAT:
        p.SetFloat(0, value.ToFloat());
        return true;
    case ITemplateManager::T_INT:
        // Negative numbers are kept as their 32-bit pattern: -1 is stored as 0xFFFFFFFF.
        p.value[0] = uint32_t(value.ToInt());
        return true;
    case ITemplateManager::T_BOOL:
    case ITemplateManager::T_MESHENABLE:
        p.value[0] = value.ToBool() ? 1u : 0u;
        return true;
    case ITemplateManager::T_TEXTSELECT:
    case ITemplateManager::T_TEXTSELECTSTRING: {
        // Compared exactly; no match keeps the index (the change is still recorded).
        const String text = value.Format();
        // The loop has no upper bound of its own. An empty item ends it only when the list is
        // empty or i has passed the number of separators, so blank options in the middle are
        // stepped over. For "a||c" the count is 2: item 1 is blank but 1 > 2 is false, so "c" is
        // still reached at index 2, and the search ends at 3.
        for (int i = 0;; ++i) {
            const std::string item = GetSelectListItem(p.text, i);
            if (item.empty() && (p.text.empty() || i > int(std::count(p.text.begin(), p.text.end(), '|'))))
                break;
            if (item == text.GetText()) {
                p.value[0] = uint32_t(i);
                break;
            }
        }
        return true;
    }
    case ITemplateManager::T_OBJECTNAME:
        // A script may pass the object itself or a text. An object is stored as the four-character
        // text of its unique id, which FindNamedObject can turn back into an id; anything else is
        // stored as its formatted text.
        if (auto* object = value.kind == LVK_OBJECT && value.p ? dynamic_cast<ObjectClass*>(value.ToUserObject()) : nullptr) {
            const uint32_t id = object->GetUniqueId();
            char text[8] = {};
            // 0 and 0xFFFFFFFF stand for no id, so such an object leaves the text empty, and
            // reading the parameter back gives nil.
            if (id != 0 && id != 0xFFFFFFFFu)
                FourCCToString(id, text, sizeof text);
            p.text = text;
            return true;
        }
        p.text = value.Format().GetText();
        return true;
    case ITemplateManager::T_VECTOR:
    case ITemplateManager::T_VECTOR4: {
        // The table's "x", "y", "z" (and "w"); other values are not taken.
        if (value.kind != LVK_TABLE && value.kind != LVK_GLOBAL_TABLE)
            return false;
        static const char* const kKeys[] = {"x", "y", "z", "w"};
        // A three-component vector leaves value[3] as it was.
        const int n = p.Decl == ITemplateManager::T_VECTOR ? 3 : 4;
        LuaValue member;
        for (int i = 0; i < n; ++i)
            p.SetFloat(i, GetValueTableMember(member, value, kKeys[i]).ToFloat());
        return true;
    }
    case ITemplateManager::T_COLOR:
        // Each channel of the table cut to 8 bits.
        if (value.kind != LVK_TABLE && value.kind != LVK_GLOBAL_TABLE)
            return false;
        p.value[0] = ReadScriptColor(value);
        return true;
    case ITemplateManager::T_STRING:
    case ITemplateManager::T_FILE:
    case ITemplateManager::T_EQUIPPACK:
    case ITemplateManager::T_FORMTYPE:
    case ITemplateManager::T_LEVELFUNCTION:
    case ITemplateManager::T_ANIMATION:
    case ITemplateManager::T_ACTIONLIST:
        p.text = value.Format().GetText();
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- level record ----

bool EntityObject::Serialize(FILE* file, bool save)
{
    // The base class's part comes first in the record, on saving and on loading.
    if (!ObjectClass::Serialize(file, save))
        return false;
    if (save) {
        // The flags tell the loader which optional fields follow. With the scale lock on and frame
        // 2 the word is 4 | 1 = 5 and no frame is stored; with frame 7 it is 4 | 1 | 2 = 7 and the
        // frame follows the parameters.
        const uint32_t recordFlags = kRecordDistances | (m_ScaleLock ? kRecordScaleLock : 0) |
                                     (m_AnimFrame != kDefaultFrame ? kRecordFrame : 0);
        // Virtual, so a derived kind can stamp its own version; the same number goes to
        // SerializeKind.
        const uint32_t version = GetStoreVersion();
        bool ok = WriteU32(file, version) && WriteU32(file, recordFlags) && WriteU32(file, m_EntityFlags) &&
                  WriteF32(file, m_LodDist) && WriteF32(file, m_ViewDist) && WriteVector(file, m_Position) &&
                  WriteVector(file, m_Scale) && WriteF32(file, m_Rotation.x) && WriteF32(file, m_Rotation.y) &&
                  WriteF32(file, m_Rotation.z) && WriteF32(file, m_Rotation.w) && WriteI32(file, m_Skin) &&
                  WriteU32(file, m_UniqueId) && WriteFileString(file, m_ModelFile.GetText()) &&
                  WriteFileString(file, m_TemplatePath.GetText()) && m_Params.Write(file);
        // Must stay after the parameters and before the kind's own part, where the loader looks
        // for it.
        if (ok && (recordFlags & kRecordFrame))
            ok = WriteU32(file, m_AnimFrame);
        return ok && SerializeKind(file, true, version);
    }

    uint32_t version = 0;
    if (!ReadU32(file, version))
        return false;
    // Checked before anything else of the entity's record is read, because the layout of the rest
    // depends on it. An override may accept several versions, which is why SerializeKind gets the
    // number that was read and not the current one.
    if (!AcceptsStoreVersion(version)) {
        LogPrint("WARNING: Entity %s has inproper store version 0x%X", GetName(), version);
        return false;
    }
    uint32_t recordFlags = 0;
    // From here on fields are read straight into the object, so a false return further down leaves
    // it partly filled.
    if (!ReadU32(file, recordFlags) || !ReadU32(file, m_EntityFlags))
        return false;
    if (recordFlags & kRecordDistances) {
        if (!ReadF32(file, m_LodDist) || !ReadF32(file, m_ViewDist))
            return false;
    } else {
        // Older layout of this slot: the two bytes are read only to keep the file position right,
        // and both distances keep the values they had.
        uint8_t unused[2];
        if (!ReadBytes(file, unused, sizeof unused))
            return false;
    }
    // Read into a local and not into m_ModelFile, which is set below from this name only if
    // LoadModel fails.
    String modelFile;
    if (!ReadVector(file, m_Position) || !ReadVector(file, m_Scale) || !ReadF32(file, m_Rotation.x) ||
        !ReadF32(file, m_Rotation.y) || !ReadF32(file, m_Rotation.z) || !ReadF32(file, m_Rotation.w) ||
        !ReadI32(file, m_Skin) || !ReadU32(file, m_UniqueId) || !ReadFileString(file, modelFile, kModelNameBuffer) ||
        !ReadFileString(file, m_TemplatePath, kTemplatePathBuffer) || !m_Params.Read(file))
        return false;
    // The frame is stored only when it differs from the default, so the default has to be put back
    // first; otherwise an object loaded over would keep its former frame.
    m_AnimFrame = kDefaultFrame;
    if ((recordFlags & kRecordFrame) && !ReadU32(file, m_AnimFrame))
        return false;
    m_ScaleLock = (recordFlags & kRecordScaleLock) ? 1 : 0;
    if (!SerializeKind(file, false, version))
        return false;
    // A model that does not load keeps its name, so that the next save writes it back.
    if (!LoadModel(modelFile.GetText(), m_Skin))
        m_ModelFile = modelFile;
    // Position, scale and rotation were read without their setters, so the placement derived from
    // them is brought up to date here, once the model has been tried.
    UpdateTransform();
    return true;
}

// ---- game export ----

bool EntityObject::ExportToGame(IExporter* exporter)
{
    // Tested before the first write, so an entity without a template adds nothing to the export.
    if (m_TemplatePath.IsEmpty()) {
        LogPrint("WARNING: Template not defined for entity <%s>", GetName());
        return false;
    }
    if (!exporter)
        return false;
    // The template path goes out ahead of the chunk, not inside it.
    exporter->WriteKString(m_TemplatePath.GetText());
    exporter->BeginChunk(LevelChunk::ENTY);
    exporter->WriteKString(GetName());
    exporter->WriteUInt(m_EntityFlags);
    exporter->WriteVector3(m_Position);
    exporter->WriteVector3(m_Scale);
    exporter->WriteQuaternion(m_Rotation);
    // The rotation is written twice, as the quaternion and as the Euler angles derived from it;
    // both are part of the record's layout.
    Vector3 euler;
    QuaternionToEuler(m_Rotation, euler.x, euler.y, euler.z);
    exporter->WriteVector3(euler);
    exporter->WriteInt(m_Skin);
    exporter->WriteUInt(m_UniqueId);
    // Both distances leave the editor ten times larger: a LodDist of 50 is exported as 500. The
    // level record keeps them unscaled.
    exporter->WriteFloat(m_LodDist * 10.0f);
    exporter->WriteFloat(m_ViewDist * 10.0f);
    if (!m_Params.IsEmpty()) {
        CheckEquipmentPacks();
        m_Params.Export(*exporter);
    } else {
        // An empty set still writes a zero word, so the place of the parameters in the chunk is
        // not left out.
        exporter->WriteUInt(0);
    }
    // The kind's own additions come last, still inside the chunk.
    ExportTemplateParams(*exporter);
    exporter->EndChunk();
    return true;
}

// ---- property rows ----

int FindEntityPropertyIndex(const char* name)
{
    // A null name is compared as empty text, which matches no row and gives -1.
    for (const auto& r : kRows)
        if (StringEqualsNoCase(r.name, name ? name : ""))
            return r.row;
    return -1;
}

const char* GetEntityPropertyName(int id)
{
    for (const auto& r : kRows)
        if (r.row == id)
            return r.name;
    return "";
}

int GetEntityPropertyType(int id)
{
    for (const auto& r : kRows)
        if (r.row == id)
            return r.type;
    return -1;
}

int EntityObject::FindProperty(const char* name) { return FindEntityPropertyIndex(name); }

void EntityObject::CreateRollouts(IRolloutHost* host)
{
    if (!host)
        return;
    AddRolloutOfKind(*host, "EntityParamsRollout", this, "Entity Params");
    if (host->IsMultipleSelection())
        return;
    // One entity: its template's parameters on their own page; an actor's page also has its job
    // row, so it shows whenever the template is found.
    const EntityTemplateLibrary* library = EntityTemplateLibrary::Get();
    // An empty or unknown template path, or no library, ends with the first page alone.
    const EntityTemplate* t = library ? library->FindTemplateByPath(m_TemplatePath.GetText()) : nullptr;
    if (!t || !t->decl || (!IsActorKind() && !t->decl->HasParams()))
        return;
    String title = t->name;
    title += " Properties";
    AddRolloutOfKind(*host, "TemplateParamsRollout", this, title.GetText());
}

LuaValue& EntityObject::GetProperty(LuaValue& out, int row)
{
    // One buffer serves all entities, so the next read of this row, on whichever entity,
    // overwrites the text.
    static char s_UniqueIdText[8];
    switch (row) {
    case ROW_NAME:
        return out = LuaValue::Str(GetName());
    case ROW_UNIQUEID:
        std::memset(s_UniqueIdText, 0, sizeof s_UniqueIdText);
        if (m_UniqueId != 0 && m_UniqueId != kNoIdentifier)
            FourCCToString(m_UniqueId, s_UniqueIdText, sizeof s_UniqueIdText);
        return out = LuaValue::Str(s_UniqueIdText);
    case ROW_SKIN:
        return out = LuaValue::Int(m_Skin);
    case ROW_ANIMFRAME:
        return out = LuaValue::Int(int32_t(m_AnimFrame));
    case ROW_CASTSUNSHADOW:
        // Sun shadow casting, sun shadow receiving and shadow volumes are stored as "no" bits and
        // shown inverted. A flag word of 0 therefore reads as true for these three and as false
        // for self shadowing, low spec skipping and the lightmap row.
        return out = LuaValue::Bool(!(m_EntityFlags & ENTITY_FLAG_NO_SUN_SHADOW));
    case ROW_RECVSUNSHADOW:
        return out = LuaValue::Bool(!(m_EntityFlags & ENTITY_FLAG_NO_RECV_SUN_SHADOW));
    case ROW_CASTSHDWVOLUMS:
        return out = LuaValue::Bool(!(m_EntityFlags & ENTITY_FLAG_NO_SHADOW_VOLUMES));
    case ROW_SELFSHADOWING:
        return out = LuaValue::Bool((m_EntityFlags & ENTITY_FLAG_SELF_SHADOWING) != 0);
    case ROW_LODDIST:
        return out = LuaValue::Float(m_LodDist);
    case ROW_VIEWDIST:
        return out = LuaValue::Float(m_ViewDist);
    case ROW_SKIPONLOWSPEC:
        return out = LuaValue::Bool((m_EntityFlags & ENTITY_FLAG_SKIP_LOW_SPEC) != 0);
    case ROW_CASTLIGHTMAP:
        return out = LuaValue::Bool((m_EntityFlags & ENTITY_FLAG_CAST_LIGHTMAP) != 0);
    default:
        return out = LuaValue::Nil();
    }
}

bool EntityObject::SetProperty(int row, const LuaValue& value)
{
    // Values of the wrong kind are refused only by the two text rows. The numeric and switch rows
    // turn them into 0 or false and still return true.
    switch (row) {
    case ROW_NAME:
        if (value.kind != LVK_STRING || !value.s)
            return false;
        SetName(value.s);
        return true;
    case ROW_UNIQUEID:
        if (value.kind != LVK_STRING || !value.s)
            return false;
        SetUniqueId(StringToFourCC(value.s));
        return true;
    case ROW_SKIN:
        // Limits the skin to 0 to 32, so -5 becomes 0 and 40 becomes 32; whether the model has
        // that many skins is not checked here.
        SetSkin(int(Clamp(float(ValueAsInt(value)), 0.0f, 32.0f)));
        return true;
    case ROW_ANIMFRAME:
        SetAnimationFrame(uint32_t(Clamp(float(ValueAsInt(value)), 0.0f, 65535.0f)));
        return true;
    case ROW_CASTSUNSHADOW: {
        const bool on = ValueAsBool(value);
        // Only on the change from off to on is the shadow box recomputed, and that happens before
        // SetCastSunShadow switches casting on.
        if (on && (m_EntityFlags & ENTITY_FLAG_NO_SUN_SHADOW))
            UpdateSunShadowBox();
        SetCastSunShadow(on);
        return true;
    }
    case ROW_RECVSUNSHADOW:
        // The row speaks of receiving and the bit of not receiving, hence the negation; the shadow
        // volume row below does the same.
        SetEntityFlag(ENTITY_FLAG_NO_RECV_SUN_SHADOW, !ValueAsBool(value));
        return true;
    case ROW_CASTSHDWVOLUMS:
        SetEntityFlag(ENTITY_FLAG_NO_SHADOW_VOLUMES, !ValueAsBool(value));
        return true;
    case ROW_SELFSHADOWING:
        SetEntityFlag(ENTITY_FLAG_SELF_SHADOWING, ValueAsBool(value));
        return true;
    case ROW_LODDIST:
        m_LodDist = Clamp(ValueAsFloat(value), 0.0f, 10000.0f);
        return true;
    case ROW_VIEWDIST:
        m_ViewDist = Clamp(ValueAsFloat(value), 0.0f, 10000.0f);
        return true;
    case ROW_SKIPONLOWSPEC:
        SetEntityFlag(ENTITY_FLAG_SKIP_LOW_SPEC, ValueAsBool(value));
        return true;
    case ROW_CASTLIGHTMAP:
        SetEntityFlag(ENTITY_FLAG_CAST_LIGHTMAP, ValueAsBool(value));
        return true;
    default:
        return false;
    }
}

// ---- script view ----

// The entity's parameter a script key names; the set is refreshed first when it lacks a declared parameter
// or carries another signature, and a select list takes its declared options. Null without a template that
// declares parameters.
static ITemplateManager::Declaration* FindScriptParam(TemplateParams& params, const char* templatePath,
                                                      const char* key, const ITemplateManager::Declaration*& declared)
{
    declared = nullptr;
    const EntityTemplateLibrary* library = EntityTemplateLibrary::Get();
    const EntityTemplate* t = library ? library->FindTemplateByPath(templatePath) : nullptr;
    if (!t || !t->decl)
        return nullptr;
    declared = t->decl->FindDeclaration(key);
    // A missing parameter or a differing signature means the set was built from another state of
    // the template. The refresh runs only for keys the template declares, and it means that even
    // reading a value from a script can change the entity's set.
    if (declared && (!params.FindParam(key) || params.m_Signature != t->decl->GetSignature()))
        t->decl->UpdateParams(params);
    // Looked up only after the refresh, since UpdateParams may rebuild the set and a pointer taken
    // before it could dangle. A key the template does not declare can still be found here, which
    // leaves declared null beside a valid result.
    ITemplateManager::Declaration* p = params.FindParam(key);
    // The text of a select parameter is its option list, not the choice; the choice is the index
    // in value[0].
    if (p && declared && (p->Decl == ITemplateManager::T_TEXTSELECT || p->Decl == ITemplateManager::T_TEXTSELECTSTRING))
        p->text = declared->text;
    return p;
}

namespace {

// The object that a T_OBJECTNAME text names, by the declared object kind (0 sound, 1 tag point,
// 2 trigger, 3 AI area, 4 waypoint, 5 entity, 6 actor); another kind tries the usual kinds in turn.
ObjectClass* FindNamedObject(const World& world, uint32_t kind, const std::string& text)
{
    if (text.empty())
        return nullptr;
    // The text serves as a four-character id for most kinds and as a plain name for AI areas,
    // which are searched with 0xFFFFFFFF in place of an id.
    const uint32_t id = StringToFourCC(text.c_str());
    const char* name = text.c_str();
    switch (kind) {
    case 0: return world.FindObject(OBJ_CLASSID_SOUND, 0, id, nullptr);
    case 1: return world.FindObject(OBJ_CLASSID_TAGPOINT, 0, id, nullptr);
    case 2: return world.FindObject(OBJ_CLASSID_TRIGGER, 0, id, nullptr);
    case 3: return world.FindObject(OBJ_CLASSID_AIAREA, 0, 0xFFFFFFFFu, name);
    case 4: return world.FindObject(OBJ_CLASSID_WAYPOINT, 0, id, nullptr);
    case 5: return world.FindObject(OBJ_CLASSID_ENTITY, ENTITY_CLASSID_ENTITY, id, nullptr);
    case 6: return world.FindObject(OBJ_CLASSID_ENTITY, ENTITY_CLASSID_ACTOR, id, nullptr);
    default: break;
    }
    // The first hit wins, so a tag point hides a waypoint with the same id. Entities and actors
    // are not tried here; they are found only through kinds 5 and 6.
    if (ObjectClass* o = world.FindObject(OBJ_CLASSID_TAGPOINT, 0, id, nullptr))
        return o;
    if (ObjectClass* o = world.FindObject(OBJ_CLASSID_WAYPOINT, 0, id, nullptr))
        return o;
    if (ObjectClass* o = world.FindObject(OBJ_CLASSID_AIAREA, 0, 0xFFFFFFFFu, name))
        return o;
    if (ObjectClass* o = world.FindObject(OBJ_CLASSID_TRIGGER, 0, 0xFFFFFFFFu, name))
        return o;
    return world.FindObject(OBJ_CLASSID_SOUND, 0, 0xFFFFFFFFu, name);
}

} // namespace

LuaValue& EntityObject::GetValue(LuaValue& out, const LuaValue& key)
{
    out = LuaValue::Nil();
    if (key.kind == LVK_STRING && key.s) {
        // Answered before the parameters are searched, so a parameter called "template" cannot be
        // read by script.
        if (StringEqualsNoCase(key.s, "template"))
            return out = LuaValue::Str(m_TemplatePath.GetText());
        const ITemplateManager::Declaration* declared = nullptr;
        if (auto* p = FindScriptParam(m_Params, m_TemplatePath.GetText(), key.s, declared)) {
            switch (p->Decl) {
            case ITemplateManager::T_FLOAT:
                return out = LuaValue::Float(p->GetFloat(0));
            case ITemplateManager::T_INT:
                return out = LuaValue::Int(p->GetInt());
            case ITemplateManager::T_BOOL:
            case ITemplateManager::T_MESHENABLE:
                return out = LuaValue::Bool(p->value[0] != 0);
            case ITemplateManager::T_TEXTSELECT:
            case ITemplateManager::T_TEXTSELECTSTRING: {
                // The option is cut out of the list into a temporary; the static string keeps its
                // text alive after the return, until the next select parameter is read.
                static std::string s_Option;
                s_Option = GetSelectListItem(p->text, p->GetInt());
                return out = LuaValue::Str(s_Option.c_str());
            }
            case ITemplateManager::T_OBJECTNAME: {
                // The declared kind takes precedence over the entity's own copy, which serves only
                // when the template does not declare the key.
                const uint32_t kind = declared ? declared->value[0] : p->value[0];
                ObjectClass* object = g_WorldSg ? FindNamedObject(*g_WorldSg, kind, p->text) : nullptr;
                return out = object ? LuaValue::Object(static_cast<ILuaObject*>(object)) : LuaValue::Nil();
            }
            // These types have no script value here, so the key goes on to the base class.
            case ITemplateManager::T_VECTOR:
            case ITemplateManager::T_VECTOR4:
            case ITemplateManager::T_COLOR:
            case ITemplateManager::T_NOVALUE:
                break;
            default:
                return out = LuaValue::Str(p->text.c_str());
            }
        }
    }
    return ObjectClass::GetValue(out, key);
}

void EntityObject::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (key.kind == LVK_STRING && key.s && !StringEqualsNoCase(key.s, "template")) {
        const ITemplateManager::Declaration* declared = nullptr;
        if (auto* p = FindScriptParam(m_Params, m_TemplatePath.GetText(), key.s, declared)) {
            // Done before the copy below, so the states before and after both carry the declared
            // object kind and undoing does not bring an outdated one back.
            if (declared && p->Decl == ITemplateManager::T_OBJECTNAME)
                p->value[0] = declared->value[0];
            // Only this copy is changed here. The entity's parameter is written when the record's
            // Redo runs, so the first change and a later redo take the same path through Apply.
            ITemplateManager::Declaration changed = *p;
            if (ParamFromValue(changed, value)) {
                auto* record = new TemplateParamUndo(*this, *p, changed);
                DoAndPushUndo(record);
            }
        }
    }
    // Runs for every key, also after a parameter has taken the value.
    ObjectClass::SetValue(key, value);
}

void PushTemplateParamUndo(EntityObject& entity, const ITemplateManager::Declaration& before,
                           const ITemplateManager::Declaration& after)
{
    PushUndo(new TemplateParamUndo(entity, before, after));
}

void ApplyToSelectedEntities(TemplateParams& params, const ITemplateManager::Declaration& param)
{
    if (!g_WorldSg || param.Decl != ITemplateManager::T_MESHENABLE)
        return;
    ISelectionManager& selection = g_WorldSg->GetSelectionManager();
    bool changed = false;
    for (int i = 0; i < selection.GetNumSelected(); ++i) {
        auto* entity = dynamic_cast<EntityObject*>(selection.GetSelected(i));
        // Compares addresses, not contents: two selected entities of the same template have
        // separate sets, and only the owner of the edited one is updated.
        if (!entity || &entity->GetParams() != &params || !entity->GetModel())
            continue;
        // For a mesh switch the parameter's text is the mesh name; a model without such a mesh is
        // passed over.
        const int mesh = entity->GetModel()->FindMesh(param.text.c_str());
        if (mesh < 0)
            continue;
        entity->GetModelInstance()->SetMeshVisible(mesh, param.value[0] != 0);
        entity->SetTransform(nullptr, nullptr, nullptr);
        changed = true;
    }
    // One redraw after the loop covers all the entities changed, and none is asked for when
    // nothing matched.
    if (changed)
        RequestWorldRedraw();
}

// ---- factory ----

namespace {

// A named function rather than a lambda, so RegisterEntityKinds can compare its address with the
// factory already registered.
std::unique_ptr<ObjectClass> MakeEntity(uint32_t kind) { return EntityObject::Create(kind); }

} // namespace

void RegisterEntityKinds()
{
    // Calling this again is harmless: the factory is registered only if class 6 does not already
    // have this one.
    if (FindObjectFactory(OBJ_CLASSID_ENTITY) != &MakeEntity)
        RegisterObjectFactory(OBJ_CLASSID_ENTITY, &MakeEntity);
}

} // namespace Zint
