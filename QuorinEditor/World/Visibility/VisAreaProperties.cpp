// The visibility area's script keys (every settings write one undo record) and its property rows.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Kernel/ColorRef.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/FourCC.h"
#include "Undo/UndoTemplates.h"
#include "World/Visibility/VisAreaObject.h"
#include "World/World.h"
#include "World/WorldServices.h"
#include "Platform/ui/PropertyList.h"
#include "script/PropertyViews.h"

namespace Zint {

namespace {
// Supplier of the reverb names as one "|"-separated string. While it is null the list reads as
// empty, so the script key Reverb reads back as empty text and a write to it finds no match.
ReverbNamesFn g_ReverbNames = nullptr;

// Asks the supplier again at each use, so a name list that changes is picked up without being
// cached here.
std::string ReverbNames() { return g_ReverbNames ? g_ReverbNames() : std::string(); }

// Returns the item at a zero-based index of a "|"-separated list, or empty text past the end. With
// "A|B|C" and index 1 the loop moves start to 2, and the text up to the next bar is "B".
// FindListItem is the reverse lookup.
std::string ListItem(const std::string& options, uint32_t index)
{
    size_t start = 0;
    for (uint32_t i = 0; i < index; ++i) {
        start = options.find('|', start);
        // An index past the end stops at the first missing bar. This also ends the walk early for
        // 0xFFFFFFFF, the value FindListItem gives for an unknown name.
        if (start == std::string::npos) return {};
        ++start;
    }
    if (options.empty()) return {};
    // For the last item find returns npos. The count is then far too large, and substr cuts it to
    // the end of the string.
    return options.substr(start, options.find('|', start) - start);
}

// Position of a name in a "|"-separated list, ignoring case, or 0xFFFFFFFF when the list is empty
// or lacks it. In "None|Cave|Hall" the text "cave" gives 1.
uint32_t FindListItem(const char* text, const std::string& options)
{
    size_t start = 0;
    for (uint32_t i = 0; !options.empty(); ++i) {
        const size_t end = options.find('|', start);
        if (strcasecmp(options.substr(start, end - start).c_str(), text) == 0) return i;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return 0xFFFFFFFFu;
}

// Text of a packed code for scripts and rows. Both the caller's `none` value and 0 give empty
// text, because the zeroed buffer is then left as it is.
const char* FourCCText(uint32_t value, uint32_t none)
{
    char text[8] = {};
    if (value != none && value != 0) FourCCToString(value, text, sizeof text);
    return views::TempText(text);
}

// Packs text into a code. Empty text becomes the caller's `empty` value, which differs by use: the
// script keys and the UID row pass 0xFFFFFFFF, the OccluderSkipID row passes 0.
uint32_t FourCCOf(const LuaValue& value, uint32_t empty)
{
    const String text = value.Format();
    return text.GetText()[0] ? StringToFourCC(text.GetText()) : empty;
}

// A script's code of at most four characters; a longer one is a script error, not cut.
uint32_t ScriptFourCC(const char* key, const LuaValue& value, uint32_t empty)
{
    const String text = value.Format();
    // The length is tested here because FourCCOf has no limit of its own. Throwing at this point
    // happens before PushValue runs, so the field and the undo history stay as they were.
    if (text.GetLength() > 4)
        throw ScriptException(std::string("ScriptError: visarea.") + key + " takes at most 4 characters");
    return FourCCOf(value, empty);
}

// A script's floor number: 0 to 255, anything else a script error rather than wrapped.
uint8_t ScriptFloor(const char* key, const LuaValue& value)
{
    const int32_t floor = value.ToInt();
    // Tested before the narrowing cast, which would turn 256 into 0 and -1 into 255. In Floor2 the
    // value 255 makes Draw leave out the second floor.
    if (floor < 0 || floor > 255)
        throw ScriptException(std::string("ScriptError: visarea.") + key + " takes 0 to 255");
    return uint8_t(floor);
}

// Writes a plain field through an undo record that knows just its address and the new value. No
// setter of the area takes part, so fields that need more work on a change use the getter and
// setter records below instead.
template <typename T>
void PushValue(T* at, const T& value)
{
    DoAndPushUndo(new PointerVal_Undo<T>(at, value));
}

// Brightness and diffuse keep the packed diffuse in step, undo and redo too.
using FloatUndo = GetSet_ByVal_Const_Undo<VisAreaObject, float>;
using BoolUndo = GetSet_ByVal_Const_Undo<VisAreaObject, bool>;
using ColorUndo = GetSet_ByVal_Const_Undo<VisAreaObject, uint32_t>;
using ColorView = ColorMetaTable<VisAreaObject, ColorUndo>;

// Undo record for a text property that is changed through a setter. It keeps its own copies of
// both texts, so it does not depend on the script's temporary string or on the buffer the getter
// points into.
class TextUndo : public IUndoInterface {
public:
    using Setter = void (VisAreaObject::*)(const char*);
    using Getter = const char* (VisAreaObject::*)() const;
    // The old text is read here, so the record must be built before the new text is applied. A
    // null new text counts as empty, while the getter has to return a real string.
    TextUndo(VisAreaObject* area, const char* text, Setter set, Getter get)
        : m_area(area), m_new(text ? text : ""), m_old((area->*get)()), m_set(set)
    {
    }
    void Undo() override { (m_area->*m_set)(m_old.c_str()); }
    void Redo() override { (m_area->*m_set)(m_new.c_str()); }

private:
    VisAreaObject* m_area;
    std::string m_new, m_old;
    Setter m_set;
};

// Script view of the table filter settings, made by VisAreaObject::Index for the key TableFilter.
// Reads take the current state of the area, writes go through its setters inside undo records, and
// unknown keys go on to the base class.
class TableFilterMetatable : public ILuaMetaTable {
public:
    explicit TableFilterMetatable(VisAreaObject* area) : m_area(area) {}
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override
    {
        if (key.EqualsString("Default")) return out = LuaValue::Bool(m_area->m_TableFilterDefault);
        if (key.EqualsString("Alpha")) return out = LuaValue::Float(m_area->m_TableFilterAlpha);
        if (key.EqualsString("LookupTexture")) return out = LuaValue::Str(views::TempText(m_area->GetLookupTextureName()));
        return ILuaMetaTable::GetValue(out, key);
    }
    void SetValue(const LuaValue& key, const LuaValue& value) override
    {
        if (key.EqualsString("Default"))
            DoAndPushUndo(new BoolUndo(m_area, value.ToBool(), &VisAreaObject::SetTableFilterDefault,
                                       &VisAreaObject::GetTableFilterDefault));
        else if (key.EqualsString("Alpha"))
            DoAndPushUndo(new FloatUndo(m_area, value.ToFloat(), &VisAreaObject::SetTableFilterAlpha,
                                        &VisAreaObject::GetTableFilterAlpha));
        else if (key.EqualsString("LookupTexture"))
            DoAndPushUndo(new TextUndo(m_area, value.Format().GetText(), &VisAreaObject::SetLookupTexture,
                                       &VisAreaObject::GetLookupTextureName));
        else
            ILuaMetaTable::SetValue(key, value);
    }

private:
    VisAreaObject* m_area;
};

// Script view of the depth of field settings. It holds no values, just the area's address, so it
// shows later changes but must not be used after the area is gone.
class DofFilterMetatable : public ILuaMetaTable {
public:
    explicit DofFilterMetatable(VisAreaObject* area) : m_area(area) {}
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override
    {
        if (key.EqualsString("Type")) return out = LuaValue::Int(int32_t(m_area->m_DofType));
        if (const int i = Slot(key); i >= 0) return out = LuaValue::Float(m_area->m_Dof[i]);
        return ILuaMetaTable::GetValue(out, key);
    }
    void SetValue(const LuaValue& key, const LuaValue& value) override
    {
        // Type is a separate field and is tested first. The four distances share m_Dof and are
        // found through Slot, where -1 sends the key on to the base class.
        if (key.EqualsString("Type")) PushValue(&m_area->m_DofType, uint32_t(value.ToInt()));
        else if (const int i = Slot(key); i >= 0) PushValue(&m_area->m_Dof[i], value.ToFloat());
        else ILuaMetaTable::SetValue(key, value);
    }

private:
    static int Slot(const LuaValue& key)
    {
        // The order here is the order of m_Dof: Near is 0, Focal 1, Far 2 and NearMul 3.
        // FillPropertyGrid and rows 27 to 30 of OnPropertyChanged rely on the same order, so the
        // three must change together.
        static const char* const names[] = {"Near", "Focal", "Far", "NearMul"};
        for (int i = 0; i < 4; ++i)
            if (key.EqualsString(names[i])) return i;
        return -1;
    }
    VisAreaObject* m_area;
};

// The doors as a list numbered from 1; changes here are not undoable.
class DoorsMetatable : public ILuaMetaTable {
public:
    explicit DoorsMetatable(VisAreaObject* area) : m_area(area) {}
    void Index(const LuaValue& key, lua_State* L) override
    {
        const int n = int(m_area->m_Doors.size());
        // Script positions start at 1 and the vector at 0, so key 1 reads m_Doors[0]. Integers
        // outside 1 to n and other keys are left to the base class.
        if (key.kind == LVK_INT && key.i >= 1 && key.i <= n) {
            lua_settop(L, 0);
            // A reference can resolve to no object while its entry is still in the list. The
            // script then gets nil for that position.
            if (ObjectClass* door = m_area->m_Doors[size_t(key.i - 1)].GetPtr()) ILuaObject::Push(door, L);
            else lua_pushnil(L);
            return;
        }
        ILuaMetaTable::Index(key, L);
    }
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override
    {
        // Counts list entries, so a reference that no longer resolves is included.
        if (key.EqualsString("size") || key.EqualsString("num")) return out = LuaValue::Int(int32_t(m_area->m_Doors.size()));
        return ILuaMetaTable::GetValue(out, key);
    }
    // Assigns, removes or appends a door by its number. With three doors, keys 1 to 3 replace an
    // entry, or remove it when the value is nil; key 4 appends; key 0 or 5 is an error.
    void SetValue(const LuaValue& key, const LuaValue& value) override
    {
        if (key.kind != LVK_INT) return ILuaMetaTable::SetValue(key, value);
        // A value whose object is not an ObjectClass also ends up null here, and from then on it
        // is treated like nil.
        auto* object = value.IsNil() ? nullptr : dynamic_cast<ObjectClass*>(GetValueTableObject(value));
        const bool isBrush = object && object->GetClassID() == OBJ_CLASSID_BRUSH;
        bool known = false;
        // The test for a non-null object matters: without it, nil would match an entry whose
        // reference resolves to nothing. A door that is already in the list is left where it is
        // and not entered twice, with no error.
        for (const ObjectRef& r : m_area->m_Doors) known = known || (object && r.GetPtr() == object);
        const int n = int(m_area->m_Doors.size());
        if (key.i >= 1 && key.i <= n) {
            if (!object) m_area->RemoveDoor(key.i - 1);
            else if (!isBrush) throw ScriptException("Bad argument. Bad door param");
            else if (!known) m_area->m_Doors[size_t(key.i - 1)].SetTarget(object);
        } else if (key.i == n + 1) {
            // Assigning nil just past the end does nothing, since there is no entry to remove. An
            // object that is not a brush is refused before the list is touched.
            if (object && !isBrush) throw ScriptException("Bad argument. Bad door param");
            if (object && !known) m_area->AddDoor(object);
        } else {
            throw ScriptException("Bad door index");
        }
    }

private:
    VisAreaObject* m_area;
};

// Raised by both Index and GetValue for the key "custom", so reading it fails by either route. The
// parameters themselves are reached through the property rows.
[[noreturn]] void NoCustomParams() { throw ScriptException("Custom params is not available from script yet"); }
}  // namespace

// Stores the supplier without calling it. Passing null brings back the empty list.
void SetReverbNameList(ReverbNamesFn names) { g_ReverbNames = names; }

void VisAreaObject::Rebuild()
{
    // The world is told about the area after a successful build only, and the call is left out
    // when there is no world.
    if (BuildBspTree(build_id.GetInt()) && g_WorldSg) g_WorldSg->UpdateObjectVisArea(this);
}

// Answers the keys whose value is an object with keys of its own, or a callable in the case of
// Rebuild. Plain values are served by GetValue and go to the base class from here.
void VisAreaObject::Index(const LuaValue& key, lua_State* L)
{
    // The comparisons below need key text, so a key of another kind or with a null string goes
    // straight to the base class. GetValue and SetValue start with the same test.
    if (key.kind != LVK_STRING || !key.s) return AreaObject::Index(key, L);
    ILuaMetaTable* view = nullptr;
    if (key.EqualsString("Rebuild")) view = new SimpleLuaFunctor<VisAreaObject>(this, &VisAreaObject::Rebuild);
    else if (key.EqualsString("Ambient")) view = new ColorView(this, m_Ambient, &VisAreaObject::SetAmbient, &VisAreaObject::GetAmbient);
    else if (key.EqualsString("Diffuse")) view = new ColorView(this, m_Diffuse, &VisAreaObject::SetDiffuse, &VisAreaObject::GetDiffuse);
    else if (key.EqualsString("LightMask")) view = new BitmaskMetaTable<>(&m_LightMask, m_LightMask);
    else if (key.EqualsString("SoundMask")) view = new BitmaskMetaTable<>(&m_SoundMask, m_SoundMask);
    else if (key.EqualsString("TableFilter")) view = new TableFilterMetatable(this);
    else if (key.EqualsString("DOFFilter")) view = new DofFilterMetatable(this);
    else if (key.EqualsString("Doors")) view = new DoorsMetatable(this);
    else if (key.EqualsString("custom")) NoCustomParams();
    if (!view) return AreaObject::Index(key, L);
    // The arguments are cleared first so that the view is the one value left on the stack. The
    // view was made with new and is handed to PushTemp; nothing here deletes it.
    lua_settop(L, 0);
    ILuaMetaTable::PushTemp(view, L);
}

LuaValue& VisAreaObject::GetValue(LuaValue& out, const LuaValue& key)
{
    if (key.kind != LVK_STRING || !key.s) return AreaObject::GetValue(out, key);
    // Name and address pairs keep the lookup in one loop. They hold addresses inside this object,
    // so the tables are built per call and cannot be static.
    const struct {
        const char* name;
        const bool* value;
    } bools[] = {{"DrawBsp", &m_DrawBsp},         {"DrawFilled", &m_DrawFilled},   {"AmbientEnabled", &m_AmbientEnabled},
                 {"DrawNormals", &m_DrawNormals}, {"SunLight", &m_SunLight},       {"RenderGrass", &m_RenderGrass},
                 {"BoxOptimize", &m_BoxOptimize}, {"DefaultMusic", &m_DefaultMusic}};
    const struct {
        const char* name;
        const float* value;
    } floats[] = {{"Brightness", &m_Brightness},
                  {"SunShadow", &m_SunShadow},
                  {"GameLightFactor", &m_GameLight[0]},
                  {"GameLightPower", &m_GameLight[1]},
                  {"GameLightBias", &m_GameLight[2]}};
    // The field is stored the other way round, as m_Disabled. SetValue and property row 17 turn it
    // round in the same way.
    if (key.EqualsString("Enabled")) return out = LuaValue::Bool(!m_Disabled);
    for (const auto& b : bools)
        if (key.EqualsString(b.name)) return out = LuaValue::Bool(*b.value);
    for (const auto& f : floats)
        if (key.EqualsString(f.name)) return out = LuaValue::Float(*f.value);
    if (key.EqualsString("OccluderSkipID")) return out = LuaValue::Str(FourCCText(m_OccluderSkipId, 0xFFFFFFFFu));
    if (key.EqualsString("Floor")) return out = LuaValue::Int(m_Floor);
    if (key.EqualsString("Floor2")) return out = LuaValue::Int(m_Floor2);
    if (key.EqualsString("custom")) NoCustomParams();
    if (key.EqualsString("UID")) return out = LuaValue::Str(FourCCText(m_Uid, 0xFFFFFFFFu));
    // Scripts see the reverb by name while the field holds its list position. A position outside
    // the current list, such as 0xFFFFFFFF, reads as empty text.
    if (key.EqualsString("Reverb")) return out = LuaValue::Str(views::TempText(ListItem(ReverbNames(), m_Reverb).c_str()));
    return AreaObject::GetValue(out, key);
}

// Turns a script assignment into an undo record. Keys with a setter are matched one by one, plain
// fields go through the two tables by address, and what remains goes to the base class.
void VisAreaObject::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (key.kind != LVK_STRING || !key.s) return AreaObject::SetValue(key, value);
    // DrawBsp is missing here although GetValue has it in its table: it must go through
    // SetDrawBsp. Brightness is left out of the float table for the same reason. Moving either
    // into a table would bypass its setter.
    const struct {
        const char* name;
        bool* value;
    } bools[] = {{"DrawFilled", &m_DrawFilled}, {"AmbientEnabled", &m_AmbientEnabled}, {"DrawNormals", &m_DrawNormals},
                 {"SunLight", &m_SunLight},     {"RenderGrass", &m_RenderGrass},       {"BoxOptimize", &m_BoxOptimize},
                 {"DefaultMusic", &m_DefaultMusic}};
    const struct {
        const char* name;
        float* value;
    } floats[] = {{"GameLightFactor", &m_GameLight[0]},
                  {"GameLightPower", &m_GameLight[1]},
                  {"GameLightBias", &m_GameLight[2]},
                  {"SunShadow", &m_SunShadow}};
    // Index answers these keys with views. Members of the view can be assigned, but replacing the
    // whole view raises the message given here.
    static const char* const kNoLvalue[][2] = {{"Ambient", "Can't use visarea.ambient as lvalue"},
                                               {"Diffuse", "Can't use visarea.diffuse as lvalue"},
                                               {"LightMask", "Can't use visarea.lightmask as lvalue"},
                                               {"SoundMask", "Can't use visarea.soundmask as lvalue"},
                                               {"TableFilter", "Can't use visarea.tablefilter as lvalue"},
                                               {"DOFFilter", "Can't use visarea.doffilter as lvalue"}};
    if (key.EqualsString("Enabled"))
        return DoAndPushUndo(new BoolUndo(this, value.ToBool(), &VisAreaObject::SetEnabled, &VisAreaObject::IsEnabled));
    if (key.EqualsString("DrawBsp"))
        return DoAndPushUndo(new BoolUndo(this, value.ToBool(), &VisAreaObject::SetDrawBsp, &VisAreaObject::GetDrawBsp));
    if (key.EqualsString("Brightness"))
        return DoAndPushUndo(new FloatUndo(this, value.ToFloat(), &VisAreaObject::SetBrightness, &VisAreaObject::GetBrightness));
    if (key.EqualsString("OccluderSkipID"))
        return PushValue(&m_OccluderSkipId, ScriptFourCC("OccluderSkipID", value, 0xFFFFFFFFu));
    for (const auto& b : bools)
        if (key.EqualsString(b.name)) return PushValue(b.value, value.ToBool());
    for (const auto& f : floats)
        if (key.EqualsString(f.name)) return PushValue(f.value, value.ToFloat());
    // ScriptFloor throws before PushValue is entered, so a bad number leaves neither a changed
    // field nor an undo record.
    if (key.EqualsString("Floor")) return PushValue(&m_Floor, ScriptFloor("Floor", value));
    if (key.EqualsString("Floor2")) return PushValue(&m_Floor2, ScriptFloor("Floor2", value));
    if (key.EqualsString("UID")) return PushValue(&m_Uid, ScriptFourCC("UID", value, 0xFFFFFFFFu));
    // The name is turned into its list position, ignoring case. An unknown name is no error:
    // 0xFFFFFFFF is stored and later reads back as empty text.
    if (key.EqualsString("Reverb")) return PushValue(&m_Reverb, FindListItem(value.Format().GetText(), ReverbNames()));
    for (const auto& k : kNoLvalue)
        if (key.EqualsString(k[0])) throw ScriptException(k[1]);
    AreaObject::SetValue(key, value);
}

namespace {

// No world counts as a single selection, so the rows then show the area's own values.
bool OneSelected() { return !g_WorldSg || g_WorldSg->GetSelectionManager().GetNumSelected() <= 1; }

// A number row that reports while it is spun.
void Live(DeclProperty* record)
{
    if (record)
        record->live = 1;
}

// 32 tick rows "Mask 01" to "Mask 32" of a bit mask, ids from `firstId`.
void AddMaskRows(CDeclPropertyList& grid, const char* category, uint32_t mask, int firstId)
{
    grid.AddCategory(category, false);
    // Bit n becomes the row with number n + 1 and id firstId + n. With mask 5 and first id 40, the
    // ticked rows are "Mask 01" with id 40 and "Mask 03" with id 42. OnPropertyChanged subtracts
    // the first id to get the bit back.
    for (int n = 0; n < 32; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "Mask %02d", n + 1);
        grid.AddBool(name, ((mask >> n) & 1u) != 0, firstId + n);
    }
}

std::optional<std::string> PickTexture(CPropertyCtrl&, DeclProperty&)
{
    IBrowseDialogs* dialogs = GetBrowseDialogs();
    return dialogs ? dialogs->BrowseTextureFile() : std::nullopt;
}

// Differs from PickTexture when nothing is chosen or there are no dialogs: the row's present text
// is returned instead of an empty result.
std::optional<std::string> PickZoneName(CPropertyCtrl&, DeclProperty& record)
{
    IBrowseDialogs* dialogs = GetBrowseDialogs();
    std::optional<std::string> zone = dialogs ? dialogs->BrowseOfType("zone", record.text) : std::nullopt;
    return zone ? zone : std::optional<std::string>(record.text);
}

// Parameter records keep floats as raw bits in an integer field, so 1.0 is held as 0x3F800000. A
// numeric cast would give 1 instead. CustomRowBits is the exact reverse.
float CustomRowFloat(uint32_t bits) { return std::bit_cast<float>(bits); }

uint32_t CustomRowBits(float f) { return std::bit_cast<uint32_t>(f); }

// The selected visibility areas in order, or the page's area alone when it is not selected.
std::vector<VisAreaObject*> AreasOfCustomRows(VisAreaObject& page)
{
    std::vector<VisAreaObject*> areas;
    bool pageIn = false;
    if (g_WorldSg) {
        ISelectionManager& selection = g_WorldSg->GetSelectionManager();
        for (int i = 0; i < selection.GetNumSelected(); ++i)
            if (auto* area = dynamic_cast<VisAreaObject*>(selection.GetSelected(i));
                area && area->GetClassID() == OBJ_CLASSID_VISAREA) {
                areas.push_back(area);
                pageIn |= area == &page;
            }
    }
    // If the page's area was not met in the selection, the areas gathered so far are thrown away.
    // An edit on this page then cannot reach unrelated selected areas. The result holds at least
    // one area either way.
    if (!pageIn)
        areas.assign(1, &page);
    return areas;
}

// Category "CustomParams": one row per key of the areas' parameters, the first record of a key shown.
void AddAreaCustomParamRows(CDeclPropertyList& grid, VisAreaObject& page)
{
    const std::vector<VisAreaObject*> areas = AreasOfCustomRows(page);
    std::vector<uint32_t> shown;
    for (VisAreaObject* area : areas)
        for (const VisAreaParamRecord& r : area->GetCustomParams()) {
            // With keys A and B in the first area and B and C in the second, the rows are A, B and
            // C, and B shows the first area's value.
            if (std::find(shown.begin(), shown.end(), r.key) != shown.end())
                continue;
            // The category is added along with the first row, so areas without parameters leave no
            // empty heading.
            if (shown.empty())
                grid.AddCategory("CustomParams", true);
            shown.push_back(r.key);
            char key[8] = {};
            FourCCToString(r.key, key, sizeof key);
            switch (r.type) {
            case VisAreaParamRecord::kString:
                if (r.editKind == 1 || r.editKind == 2) {
                    if (DeclProperty* row = grid.AddProperty()) {
                        row->name = key;
                        row->type = PROP_BUTTON;
                        // Parameter rows share id 39. What tells them apart is the row name, which
                        // OnPropertyRowChanged packs back into the key.
                        row->id = 39;
                        row->text = r.text.GetText();
                        row->browse = r.editKind == 1 ? PickTexture : PickZoneName;
                    }
                } else {
                    grid.AddString(key, r.text.GetText(), 39);
                }
                break;
            case VisAreaParamRecord::kInteger:
                // The stored bits are read as a signed number, so 0xFFFFFFFF is shown as -1.
                // Writing the row casts it back.
                grid.AddInt(key, int32_t(r.value), 39, -10000000, 10000000);
                break;
            case VisAreaParamRecord::kFloat:
                grid.AddFloat(key, CustomRowFloat(r.value), 39, -10000000.0f, 10000000.0f, 0.001f);
                break;
            default:
                grid.AddBool(key, r.value != 0, 39);
                break;
            }
        }
}

} // namespace

// Entry point for a changed row. Ordinary rows are known by id and go to OnPropertyChanged;
// parameter rows are found by name and written to the same areas whose keys were listed.
void VisAreaObject::OnPropertyRowChanged(const DeclProperty& record, const LuaValue& value)
{
    if (record.id != 39) {
        OnPropertyChanged(record.id, value);
        return;
    }
    const uint32_t key = StringToFourCC(record.name.c_str());
    for (VisAreaObject* area : AreasOfCustomRows(*this)) {
        VisAreaParamRecord* r = area->FindCustomParam(key);
        // An area without this key is passed over, and the parameter is not added to it.
        if (!r)
            continue;
        // The conversion follows the type of the record in that area, so one edit can be stored as
        // different types where areas disagree about a key.
        switch (r->type) {
        case VisAreaParamRecord::kString: r->text = value.Format(); break;
        case VisAreaParamRecord::kInteger: r->value = uint32_t(value.ToInt()); break;
        case VisAreaParamRecord::kFloat: r->value = CustomRowBits(value.ToFloat()); break;
        default: r->value = value.ToBool() ? 1u : 0u; break;
        }
    }
}

void VisAreaObject::CreateRollouts(IRolloutHost* host)
{
    // The ObjectClass version is called by name and runs for a multiple selection too. The area's
    // own pages are added for a single object only.
    ObjectClass::CreateRollouts(host);
    if (!host || host->IsMultipleSelection()) return;
    AddRolloutOfKind(*host, "VisAreaEditRollout", this, "Bsp Tree");
    AddRolloutOfKind(*host, "AreaEditRollout", this, "Edit");
    AddRolloutOfKind(*host, "VisAreaDoorsRollout", this, "Door Outdoor Objects");
    AddRolloutOfKind(*host, "VisAreaPvsRollout", this, "Potential Visibility Set");
    AddRolloutOfKind(*host, "VisAreaForcedObjectsRollout", this, "Forced Objects");
}

// Lists the rows with their current values. The id given to a row is the case number in
// OnPropertyChanged, so the two have to be changed together. Names cannot serve instead: "Factor"
// occurs under both FogParams and GameLight, with ids 34 and 36.
void VisAreaObject::FillPropertyGrid(CDeclPropertyList* grid)
{
    if (!grid)
        return;
    // With several objects selected, the rows that test this flag show a neutral value, such as
    // empty text, an unticked box or brightness 1. The other rows still show this area's value.
    const bool one = OneSelected();
    grid->AddCategory(nullptr);
    grid->AddString("Name", one && GetName() ? GetName() : "", 0);
    grid->AddBool("Enabled", !m_Disabled, 17);
    grid->AddBool("DrawBsp", one && m_DrawBsp, 1);
    grid->AddBool("DrawFilled", one && m_DrawFilled, 2);
    grid->AddColor("Ambient", ArgbToColorRef(m_Ambient), 3);
    grid->AddBool("AmbientEnabled", one && m_AmbientEnabled, 4);
    grid->AddColor("Diffuse", ArgbToColorRef(m_Diffuse), 5);
    Live(grid->AddFloat("Brightness", one ? m_Brightness : 1.0f, 6, 0, 2, 0.001f));
    grid->AddString("OccluderSkipID", one ? FourCCText(m_OccluderSkipId, 0) : "", 7);
    grid->AddBool("DrawNormals", m_DrawNormals, 8);
    grid->AddBool("SunLight", m_SunLight, 9);
    grid->AddFloat("SunShadow", m_SunShadow, 10, 0, 1, 0.001f);
    grid->AddBool("RenderGrass", m_RenderGrass, 18);
    grid->AddBool("BoxOptimize", m_BoxOptimize, 11);
    grid->AddInt("Floor 1", m_Floor, 12, 0, 255);
    grid->AddInt("Floor 2", m_Floor2, 13, 0, 255);
    Live(grid->AddFloat("FloorHeight 2", m_FloorHeight2, 14, -1000000, 1000000, 0.001f));
    grid->AddString("UID", FourCCText(m_Uid, 0xFFFFFFFFu), 15);
    grid->AddBool("DefaultMusic", m_DefaultMusic, 16);
    grid->AddList("Reverb", int(m_Reverb), ReverbNames(), 19);
    AddAreaCustomParamRows(*grid, *this);
    // The light mask takes ids 40 to 71 and the sound mask 73 to 104. Id 72 belongs to neither,
    // and OnPropertyChanged ignores it.
    AddMaskRows(*grid, "LightMask", m_LightMask, 40);
    AddMaskRows(*grid, "SoundMask", m_SoundMask, 73);
    grid->AddCategory("TableFilter", true);
    grid->AddBool("Default", m_TableFilterDefault, 20);
    Live(grid->AddFloat("Alpha", m_TableFilterAlpha, 21, 0, 1, 0.001f));
    if (DeclProperty* r = grid->AddProperty()) {
        r->name = "LookupTexture";
        r->type = PROP_BUTTON;
        r->id = 22;
        r->text = GetLookupTextureName();
        r->browse = PickTexture;
    }
    grid->AddCategory("DOFFilter", false);
    grid->AddList("Type", int(m_DofType), "None|Default|TwoFocal|Sky", 26);
    grid->AddFloat("Near", m_Dof[0], 27, -1, 10000, 0.001f);
    grid->AddFloat("Focal", m_Dof[1], 28, 0, 10000, 0.001f);
    grid->AddFloat("Far", m_Dof[2], 29, 0, 10000, 0.001f);
    grid->AddFloat("NearMul", m_Dof[3], 30, 0, 128, 0.001f);
    grid->AddCategory("FogParams", false);
    grid->AddBool("UseDefault", m_FogUseDefault, 31);
    Live(grid->AddFloat("Start", m_Fog[0], 32, -1, 1, 0.001f));
    Live(grid->AddFloat("End", m_Fog[1], 33, -1, 1, 0.001f));
    Live(grid->AddFloat("Factor", m_Fog[5], 34, 0, 8, 0.001f));
    // Clamping comes first because converting a negative or too large float to an unsigned integer
    // is undefined. The result is cut, not rounded: 0.5 gives 127 and 2.0 gives 255.
    const auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    // Red goes in the low byte. Fog components 1, 0.5 and 0 give 0x007FFF.
    grid->AddColor("Color", byte(m_Fog[6]) | byte(m_Fog[7]) << 8 | byte(m_Fog[8]) << 16, 35);
    grid->AddCategory("GameLight", false);
    grid->AddFloat("Factor", m_GameLight[0], 36, 0, 1, 0.001f);
    grid->AddFloat("Power", m_GameLight[1], 37, 0, 4, 0.001f);
    grid->AddFloat("Bias", m_GameLight[2], 38, 0, 1, 0.001f);
}

// Applies a row's new value to this area. Many rows write the field directly, while name, diffuse,
// brightness, the enabled state and the lookup texture go through setters.
void VisAreaObject::OnPropertyChanged(int row, const LuaValue& value)
{
    // Indexed by row id. The null entries are rows handled by a case of their own, so an id added
    // to the shared case below needs a non-null entry here.
    bool* const bools[] = {nullptr, &m_DrawBsp, &m_DrawFilled, nullptr, &m_AmbientEnabled, nullptr, nullptr, nullptr,
                           &m_DrawNormals, &m_SunLight, nullptr, &m_BoxOptimize};
    // Colour rows carry red in the low byte.
    auto colour = [&value] { return ColorRefToArgb(uint32_t(value.ToInt()) & 0xFFFFFF); };
    switch (row) {
    case 0: SetName(value.Format().GetText()); break;
    case 1: case 2: case 4: case 8: case 9: case 11: *bools[row] = value.ToBool(); break;
    case 16: m_DefaultMusic = value.ToBool(); break;
    case 18: m_RenderGrass = value.ToBool(); break;
    case 20: m_TableFilterDefault = value.ToBool(); break;
    case 31: m_FogUseDefault = value.ToBool(); break;
    case 3: m_Ambient = colour(); break;
    case 5: SetDiffuse(colour()); break;
    case 6: SetBrightness(value.ToFloat()); break;
    case 7: m_OccluderSkipId = FourCCOf(value, 0); break;
    case 10: m_SunShadow = value.ToFloat(); break;
    case 14: m_FloorHeight2 = value.ToFloat(); break;
    case 21: m_TableFilterAlpha = value.ToFloat(); break;
    // Ids 27 to 30 map onto m_Dof 0 to 3, so these rows must keep consecutive ids. Rows 36 to 38
    // and 32 to 33 depend on the same arithmetic.
    case 27: case 28: case 29: case 30: m_Dof[row - 27] = value.ToFloat(); break;
    case 34: m_Fog[5] = value.ToFloat(); break;
    case 36: case 37: case 38: m_GameLight[row - 36] = value.ToFloat(); break;
    case 12: m_Floor = uint8_t(value.ToInt()); break;
    case 13: m_Floor2 = uint8_t(value.ToInt()); break;
    case 15: m_Uid = FourCCOf(value, 0xFFFFFFFFu); break;
    case 17: SetDisabled(!value.ToBool()); break;
    case 19: m_Reverb = uint32_t(value.ToInt()); break;
    case 22: {
        const String text = value.Format();
        // Empty text clears the texture. A path with a colon is taken as it stands, and one
        // without gets the "game:" prefix, so "sky.dds" becomes "game:sky.dds".
        if (!text.GetText()[0]) SetLookupTexture("");
        else if (std::strchr(text.GetText(), ':')) SetLookupTexture(text.GetText());
        else SetLookupTexture(("game:" + std::string(text.GetText())).c_str());
        break;
    }
    case 26: m_DofType = uint32_t(value.ToInt()); break;
    case 32: case 33: m_Fog[row - 32] = value.ToFloat(); break;
    case 35: {
        const uint32_t c = uint32_t(value.ToInt());
        m_Fog[6] = float(c & 0xFF) / 255.0f;
        m_Fog[7] = float((c >> 8) & 0xFF) / 255.0f;
        m_Fog[8] = float((c >> 16) & 0xFF) / 255.0f;
        // The packed copy has red in the third byte, the reverse of the row's order: a row value
        // of 0x0000FF gives 0xFF0000. It must be refreshed whenever the three floats change here.
        m_FogPackedColor = uint32_t(m_Fog[6] * 255) << 16 | uint32_t(m_Fog[7] * 255) << 8 | uint32_t(m_Fog[8] * 255);
        break;
    }
    default:
        // Sets or clears a single bit and keeps the others: row 42 is bit 2, value 4. The range
        // tests keep the shift within 0 to 31, and ids outside both ranges change nothing.
        if (row >= 40 && row <= 71) m_LightMask = value.ToBool() ? (m_LightMask | 1u << (row - 40)) : (m_LightMask & ~(1u << (row - 40)));
        else if (row >= 73 && row <= 104) m_SoundMask = value.ToBool() ? (m_SoundMask | 1u << (row - 73)) : (m_SoundMask & ~(1u << (row - 73)));
        break;
    }
}

}  // namespace Zint
