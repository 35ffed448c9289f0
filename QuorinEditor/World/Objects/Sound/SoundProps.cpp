// Sound objects: the script properties (every write an undo record), the property rows and the row
// changes applied to every selected sound object; the class-7 factory.
#include "World/Objects/Sound/BrowseFiles.h"
#include "World/ObjectIdText.h"

#include "World/Objects/PropertyGridRows.h"
#include "World/Objects/Sound/SoundKinds.h"
#include "World/Objects/Sound/SoundObject.h"
#include "World/Objects/Sound/SoundPresets.h"

#include "World/World.h"
#include "World/WorldParts.h"

#include "Kernel/FourCC.h"
#include "Kernel/Report.h"
#include "Undo/UndoTemplates.h"
#include "script/PropertyViews.h"
#include "script/PropertyViewsArrays.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace Zint {

namespace {

// Row ids link FillRows, which adds the rows, to OnPropertyChanged, which gets the id back. They
// don't give the display order, which is the order of the Add calls. 12, 14 and 19 are not used.
// The sound and room mask ranges are turned into an index by subtracting their first id.
enum SoundRow : int {
    ROW_NAME = 0,
    ROW_COLOR = 1,
    ROW_ENABLED = 2,
    ROW_LOOPED = 3,
    ROW_MIXSOUNDS = 4,
    ROW_MINRADIUS = 5,
    ROW_MAXRADIUS = 6,
    ROW_SHOWRADIUS = 7,
    ROW_MIXDURATION = 8,
    ROW_USEREGION = 9,
    ROW_REGION = 10,
    ROW_VOLUME = 11,
    ROW_AMBIENT = 13,
    ROW_ROOMONLY = 15,
    ROW_MUTEONALARM = 16,
    ROW_RUNONALARM = 17,
    ROW_SYNCHRO = 18,
    ROW_REVERB = 20,
    ROW_OBSTACLES = 21,
    ROW_VOLUMECURVE = 22,
    ROW_BACKGROUND = 23,
    ROW_REVERBLEVEL = 24,
    ROW_RANDOMQUEUE = 25,
    ROW_RANDOMDONTREPEAT = 26,
    ROW_PLAYORDER = 27,
    ROW_EFFECTFX = 28,
    ROW_CONNECTEDBRUSH = 29,
    ROW_HDRA = 30,
    ROW_HDRAPOWER = 31,
    ROW_SOUND_FIRST = 32,
    ROW_SOUND_LAST = 41,
    // 32 ids, one for each bit of m_RoomMask: row 96 is bit 0 and row 127 is bit 31.
    ROW_ROOMMASK_FIRST = 96,
    ROW_ROOMMASK_LAST = 127,
};

// Stands for "no upper limit" in rows that need a maximum; about half the largest float.
constexpr float kLargeFloat = 1.7014117e38f;

// Flags that scripts can read. "enabled" is left out because GetValue answers it from IsPlaying. A
// new flag needs an entry here and in kFlagWrites, or one direction falls through to DrawObject.
const struct {
    const char* name;
    uint32_t mask;
} kFlagNames[] = {{"looped", SOUND_LOOPED},
                  {"mixsounds", SOUND_MIXSOUNDS},
                  {"useregion", SOUND_USEREGION},
                  {"ambient", SOUND_AMBIENT},
                  {"roomonly", SOUND_ROOMONLY},
                  {"muteonalarm", SOUND_MUTEONALARM},
                  {"runonalarm", SOUND_RUNONALARM},
                  {"synchro", SOUND_SYNCHRO},
                  {"reverb", SOUND_REVERB},
                  {"showradius", SOUND_SHOWRADIUS},
                  {"obstacles", SOUND_OBSTACLES},
                  {"background", SOUND_BACKGROUND},
                  {"randomqueue", SOUND_RANDOMQUEUE},
                  {"randomdontrepeat", SOUND_RANDOMDONTREPEAT},
                  {"playorder", SOUND_PLAYORDER},
                  {"hdra", SOUND_HDRA}};

using BoolRecord = GetSet_Common<SoundObject, bool, void (SoundObject::*)(bool), bool (SoundObject::*)() const>;
using FloatRecord = GetSet_Common<SoundObject, float, void (SoundObject::*)(float), float (SoundObject::*)() const>;
using IntRecord = GetSet_Common<SoundObject, int, void (SoundObject::*)(int), int (SoundObject::*)() const>;
using FlagsRecord = GetSet_ByVal_Const_Undo<SoundObject, uint32_t>;
using RegionRecord =
    GetSet_Common<SoundObject, Vector3, void (SoundObject::*)(const Vector3&), const Vector3& (SoundObject::*)() const>;
using BrushRecord =
    GetSet_Common<SoundObject, ObjectClass*, void (SoundObject::*)(ObjectClass*), ObjectClass* (SoundObject::*)() const>;

// For flags that shape the effect itself. The write goes through SetFlagAndRestart, so the sound
// is restarted with the new setting.
template <uint32_t Mask>
void PushRestartingFlag(SoundObject* s, bool on)
{
    DoAndPushUndo(new BoolRecord(s, on, &SoundObject::SetFlagRestarting<Mask>, &SoundObject::HasFlag<Mask>));
}

// For flags that are only stored. The record works on the whole flag word through the plain getter
// and setter, with Mask naming the bit, and a running effect is left alone.
template <uint32_t Mask>
void PushFlagOnly(SoundObject* s, bool on)
{
    using Record = GetSet_Flag_Undo<uint32_t, Mask, FlagsRecord>;
    DoAndPushUndo(new Record(s, on, &SoundObject::SetSoundFlags, &SoundObject::GetSoundFlags));
}

// The flag name is known only at run time but the mask is a template argument, so each name is
// paired with its own instantiation. The first seven entries restart the sound; the other nine
// only store the bit.
const struct {
    const char* name;
    void (*push)(SoundObject*, bool);
} kFlagWrites[] = {{"looped", &PushRestartingFlag<SOUND_LOOPED>},
                   {"ambient", &PushRestartingFlag<SOUND_AMBIENT>},
                   {"mixsounds", &PushRestartingFlag<SOUND_MIXSOUNDS>},
                   {"useregion", &PushRestartingFlag<SOUND_USEREGION>},
                   {"reverb", &PushRestartingFlag<SOUND_REVERB>},
                   {"roomonly", &PushRestartingFlag<SOUND_ROOMONLY>},
                   {"hdra", &PushRestartingFlag<SOUND_HDRA>},
                   {"muteonalarm", &PushFlagOnly<SOUND_MUTEONALARM>},
                   {"runonalarm", &PushFlagOnly<SOUND_RUNONALARM>},
                   {"synchro", &PushFlagOnly<SOUND_SYNCHRO>},
                   {"obstacles", &PushFlagOnly<SOUND_OBSTACLES>},
                   {"background", &PushFlagOnly<SOUND_BACKGROUND>},
                   {"showradius", &PushFlagOnly<SOUND_SHOWRADIUS>},
                   {"randomqueue", &PushFlagOnly<SOUND_RANDOMQUEUE>},
                   {"randomdontrepeat", &PushFlagOnly<SOUND_RANDOMDONTREPEAT>},
                   {"playorder", &PushFlagOnly<SOUND_PLAYORDER>}};

bool IsTableValue(const LuaValue& v) { return v.kind == LVK_TABLE || v.kind == LVK_GLOBAL_TABLE; }

// Reads the members x, y and z by name and throws when the value is no table. Callers that must
// not throw, such as the Region row, test IsTableValue first.
Vector3 ReadVectorTable(const LuaValue& table)
{
    if (!IsTableValue(table))
        throw ScriptException("Bad reftable convert");
    // Each lookup writes into its own scratch value and returns a reference to it, so the three
    // don't overwrite each other.
    LuaValue x, y, z;
    return {GetValueTableMember(x, table, "x").ToFloat(), GetValueTableMember(y, table, "y").ToFloat(),
            GetValueTableMember(z, table, "z").ToFloat()};
}

// Row values from the grid: lenient, as the grid gives what the row's kind holds.
bool RowBool(const LuaValue& v)
{
    if (v.kind == LVK_BOOL || v.kind == LVK_INT)
        return v.i != 0;
    if (v.kind == LVK_FLOAT)
        return v.f != 0.0f;
    // The text must match exactly: "true" and "1" are true, while "True" or "yes" read as false.
    return v.kind == LVK_STRING && v.s && (std::strcmp(v.s, "true") == 0 || std::strcmp(v.s, "1") == 0);
}
// Text goes through atof, so "2.5" gives 2.5 and text with no leading number gives 0. Other kinds
// give 0 as well.
float RowFloat(const LuaValue& v) { return v.kind == LVK_FLOAT ? v.f : v.kind == LVK_INT ? float(v.i) : v.kind == LVK_STRING && v.s ? float(std::atof(v.s)) : 0.0f; }
// Fractions are cut, not rounded: 2.9 gives 2.
int RowInt(const LuaValue& v) { return v.kind == LVK_INT ? v.i : v.kind == LVK_FLOAT ? int(v.f) : v.kind == LVK_STRING && v.s ? std::atoi(v.s) : 0; }
// Returns the value's own text pointer, so use it only while the value lives. Never null.
const char* RowText(const LuaValue& v) { return v.kind == LVK_STRING && v.s ? v.s : ""; }

// The sound objects a row change applies to: the selected ones, or the object alone when none is.
std::vector<SoundObject*> RowTargets(SoundObject* self)
{
    std::vector<SoundObject*> out;
    if (g_WorldSg) {
        ISelectionManager& selection = g_WorldSg->GetSelectionManager();
        // Objects of other classes in a mixed selection drop out at the cast.
        for (int i = 0; i < selection.GetNumSelected(); ++i)
            if (auto* s = dynamic_cast<SoundObject*>(selection.GetSelected(i)))
                out.push_back(s);
    }
    // This also covers a missing world. When other sounds are selected and this one is not, only
    // the selected ones change.
    if (out.empty())
        out.push_back(self);
    return out;
}

// Called after row changes such as Looped or Ambient, whose flags decide which rows FillRows adds.
// Does nothing without a world.
void TellSelection()
{
    if (g_WorldSg)
        g_WorldSg->GetSelectionManager().NotifyListeners();
}

// The sound list by 1-based integer keys; a write past the end appends (an empty text there does
// nothing), non-integer keys read nil and are ignored.
class SoundListView : public ILuaMetaTable {
public:
    explicit SoundListView(SoundObject* owner) : m_owner(owner) {}
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override
    {
        out = LuaValue::Nil();
        // Gives the zero-based index, or a negative number when the key names no entry; then the
        // nil set above stays.
        const int64_t i = views::ListIndex(key, m_owner->GetSoundCount());
        if (i >= 0)
            out.SetStdString(m_owner->GetSoundName(uint32_t(i)));
        return out;
    }
    void SetValue(const LuaValue& key, const LuaValue& value) override
    {
        if (key.kind != LVK_INT)
            return;
        // Checked before the subtraction below, because key 0 would otherwise wrap to index
        // 4294967295.
        if (key.i < 1)
            views::ThrowOutOfRange(key, m_owner->GetSoundCount());
        // Key 1 becomes index 0. There is no upper check, so that a key past the end can reach
        // SetSoundText and append.
        DoAndPushUndo(new Entry(m_owner, uint32_t(key.i - 1), value.ToStdString()));
    }
    // The view deletes itself, so it must be created with new, as Index does.
    void Release() override { delete this; }

private:
    using Entry = IndexedValue_Undo<SoundObject, std::string, &SoundObject::SetSoundText, &SoundObject::GetSoundText>;
    // Not owned; the sound object has to outlive the view.
    SoundObject* m_owner;
};

} // namespace

// SetSoundText and GetSoundText wrap the char pointer functions in std::string, the value type
// that the undo record of a list entry is built on.
void SoundObject::SetSoundText(uint32_t index, const std::string& text) { SetSoundName(index, text.c_str()); }
// Building the std::string needs a non-null text from GetSoundName.
std::string SoundObject::GetSoundText(uint32_t index) const { return GetSoundName(index); }

// ---- script view ----

LuaValue& SoundObject::GetValue(LuaValue& out, const LuaValue& key)
{
    out = LuaValue::Nil();
    if (key.kind == LVK_STRING && key.s) {
        const char* k = key.s;
        // Reports whether an effect is running now, not whether SOUND_ENABLED is set.
        if (strcasecmp(k, "enabled") == 0)
            return out = LuaValue::Bool(IsPlaying());
        for (const auto& f : kFlagNames)
            if (strcasecmp(k, f.name) == 0)
                return out = LuaValue::Bool((m_SoundFlags & f.mask) != 0);
        if (strcasecmp(k, "minradius") == 0)
            return out = LuaValue::Float(m_MinRadius);
        if (strcasecmp(k, "maxradius") == 0)
            return out = LuaValue::Float(m_MaxRadius);
        if (strcasecmp(k, "mixduration") == 0)
            return out = LuaValue::Float(m_MixDuration);
        if (strcasecmp(k, "reverblevel") == 0)
            return out = LuaValue::Float(m_ReverbLevel);
        if (strcasecmp(k, "hdrapower") == 0)
            return out = LuaValue::Float(m_HdraPower);
        if (strcasecmp(k, "volume") == 0)
            return out = LuaValue::Int(m_Volume);
        if (strcasecmp(k, "volumecurve") == 0)
            return out = LuaValue::Int(int32_t(m_VolumeCurve));
        if (strcasecmp(k, "effectfx") == 0) {
            // With m_EffectFx at -1 the name is null, and scripts get an empty text instead.
            const char* name = GetEffectName(m_EffectFx);
            return out = LuaValue::Str(name ? name : "");
        }
    }
    // Non-string keys and names not matched above go to the base class. The region, connected
    // brush, room mask and sound list are handled in Index, which pushes them to Lua directly.
    return DrawObject::GetValue(out, key);
}

void SoundObject::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (key.kind != LVK_STRING || !key.s)
        return DrawObject::SetValue(key, value);
    const char* k = key.s;
    if (strcasecmp(k, "enabled") == 0) {
        // Uses the SetPlaying and IsPlaying pair, so the old value in the record is the playing
        // state that a script would have read.
        DoAndPushUndo(new BoolRecord(this, value.ToBool(), &SoundObject::SetPlaying, &SoundObject::IsPlaying));
        return;
    }
    for (const auto& f : kFlagWrites)
        if (strcasecmp(k, f.name) == 0) {
            f.push(this, value.ToBool());
            return;
        }
    // The names below go through setters, except mixduration, whose record writes straight to the
    // field. Such a record holds an address inside this object, so it is usable only while the
    // object stays there. The limits set in FillRows belong to the grid and are not applied to
    // script values.
    if (strcasecmp(k, "minradius") == 0)
        DoAndPushUndo(new FloatRecord(this, value.ToFloat(), &SoundObject::SetMinRadius, &SoundObject::GetMinRadius));
    else if (strcasecmp(k, "maxradius") == 0)
        DoAndPushUndo(new FloatRecord(this, value.ToFloat(), &SoundObject::SetMaxRadius, &SoundObject::GetMaxRadius));
    else if (strcasecmp(k, "reverblevel") == 0)
        DoAndPushUndo(new FloatRecord(this, value.ToFloat(), &SoundObject::SetReverbLevel, &SoundObject::GetReverbLevel));
    else if (strcasecmp(k, "hdrapower") == 0)
        DoAndPushUndo(new FloatRecord(this, value.ToFloat(), &SoundObject::SetHdraPower, &SoundObject::GetHdraPower));
    else if (strcasecmp(k, "mixduration") == 0)
        DoAndPushUndo(new PointerVal_Undo<float>(&m_MixDuration, value.ToFloat()));
    else if (strcasecmp(k, "volumecurve") == 0)
        DoAndPushUndo(new IntRecord(this, value.ToInt(), &SoundObject::SetVolumeCurve, &SoundObject::GetVolumeCurve));
    else if (strcasecmp(k, "volume") == 0)
        DoAndPushUndo(new IntRecord(this, value.ToInt(), &SoundObject::SetVolume, &SoundObject::GetVolume));
    else if (strcasecmp(k, "region") == 0)
        DoAndPushUndo(new RegionRecord(this, ReadVectorTable(value), &SoundObject::SetRegion, &SoundObject::GetRegion));
    else if (strcasecmp(k, "effectfx") == 0) {
        const std::string text = value.ToStdString();
        // Stays -1 when no name matches, so an unknown text clears the effect instead of raising
        // an error. Case is ignored: "oceanoutgoingwave" gives 1.
        int32_t index = -1;
        for (int i = 0; i < GetEffectCount() && index < 0; ++i)
            if (strcasecmp(text.c_str(), GetEffectName(i)) == 0)
                index = i;
        DoAndPushUndo(new PointerVal_Undo<int32_t>(&m_EffectFx, index));
    } else if (strcasecmp(k, "connectedbrush") == 0) {
        // nil is not a table either, so it is refused here; the connection is cleared through the
        // property row.
        if (!IsTableValue(value))
            throw ScriptException("Bad table convert");
        // A table that holds no placed object is refused like a value of another type.
        auto* brush = dynamic_cast<ObjectClass*>(GetValueTableObject(value));
        if (!brush)
            throw ScriptException("Bad table convert");
        // The id has to be usable because the ConnectedBrush row shows the brush as its id text
        // and finds it again by that id.
        ZINT_CHECK_TEXT(brush->GetUniqueId() != ObjectClass::kNoIdentifier && brush->GetUniqueId() != 0,
                        "wb->GetUniqueId() != ZINT_INVALID && wb->GetUniqueId() != 0");
        ZINT_CHECK_TEXT(brush->GetClassID() == OBJ_CLASSID_BRUSH, "wb == NULL || wb->GetClassID() == OBJ_CLASSID_BRUSH");
        DoAndPushUndo(new BrushRecord(this, brush, &SoundObject::SetConnectedBrush, &SoundObject::GetConnectedBrush));
    } else
        DrawObject::SetValue(key, value);
}

void SoundObject::Index(const LuaValue& key, lua_State* L)
{
    if (key.kind == LVK_STRING && key.s) {
        const char* k = key.s;
        if (strcasecmp(k, "region") == 0) {
            // Empties the Lua stack, so the value pushed next is the only one on it. The other
            // branches do the same.
            lua_settop(L, 0);
            // Scripts get a view tied to this object rather than a bare copy of the vector. It
            // carries the same setter, getter and record type that a write of the whole region
            // uses.
            ILuaMetaTable::PushTemp(new VectorMetaTable<SoundObject, RegionRecord>(this, m_Region, &SoundObject::SetRegion,
                                                                                   &SoundObject::GetRegion),
                                    L);
            return;
        }
        if (strcasecmp(k, "connectedbrush") == 0) {
            lua_settop(L, 0);
            if (ObjectClass* brush = GetConnectedBrush())
                ILuaObject::Push(brush, L);
            else
                lua_pushnil(L);
            return;
        }
        if (strcasecmp(k, "roommask") == 0) {
            lua_settop(L, 0);
            // FlagsRecord fits here too, since the room mask is a uint32_t with the same kind of
            // getter and setter as the flags.
            ILuaMetaTable::PushTemp(new BitmaskMetaTable<FlagsRecord>(this, m_RoomMask, &SoundObject::SetRoomMask,
                                                                      &SoundObject::GetRoomMask),
                                    L);
            return;
        }
        if (strcasecmp(k, "sound") == 0) {
            lua_settop(L, 0);
            ILuaMetaTable::PushTemp(new SoundListView(this), L);
            return;
        }
    }
    DrawObject::Index(key, L);
}

// ---- property rows ----

void SoundObject::FillPropertyGrid(CDeclPropertyList* grid) { FillGridFromGridRows(*this, grid); }

// Adds the rows for this object or, with several sounds selected, one shared set with mostly
// neutral values. Which rows appear depends on the flags, so a change to one of those flags needs
// the rows filled again.
void SoundObject::FillRows(ObjectGridRows& out)
{
    std::vector<SoundObject*> selected;
    if (g_WorldSg) {
        ISelectionManager& selection = g_WorldSg->GetSelectionManager();
        for (int i = 0; i < selection.GetNumSelected(); ++i)
            if (auto* s = dynamic_cast<SoundObject*>(selection.GetSelected(i)))
                selected.push_back(s);
    }
    // Every selected sound is tidied before any row is read from it.
    for (SoundObject* s : selected)
        s->Tidy();
    // This object may not be in the selection, so it gets its own call; if it is selected, Tidy
    // simply runs twice.
    Tidy();
    // Counts sound objects only: one sound selected together with a brush still shows that sound's
    // real values.
    const bool several = selected.size() > 1;
    const uint32_t f = m_SoundFlags;
    // Hides a row while the flag is set. With several objects the row is shown anyway, because
    // their flags may differ. "when" is the reverse test with the same exception.
    auto unless = [&](uint32_t mask) { return several || !(f & mask); };
    auto when = [&](uint32_t mask) { return several || (f & mask); };
    // With several objects the box is unticked even if all of them have the flag, so it doesn't
    // tell their state.
    auto flagRow = [&](int id, const char* label, uint32_t mask) {
        out.Add(id, label, GridRowKind::Bool).boolValue = !several && (f & mask);
    };
    auto floatRow = [&](int id, const char* label, float value, float lo, float hi, bool live) {
        ObjectGridRow& r = out.Add(id, label, GridRowKind::Float);
        r.floatValue = several ? 0.0f : value;
        r.minValue = lo;
        r.maxValue = hi;
        r.step = 0.001f;
        r.live = live;
    };

    out.Add(ROW_NAME, "Name", GridRowKind::String).text = several ? "" : GetName();
    // Opaque white stands in for the colours of several objects.
    out.Add(ROW_COLOR, "Color", GridRowKind::Color).color = several ? 0xFFFFFFFFu : m_Color;
    flagRow(ROW_ENABLED, "Enabled", SOUND_ENABLED);
    // Looping and mixing exclude each other in the grid: this row is hidden while MixSounds is
    // set, and the two mix rows further down are hidden while Looped is set.
    if (unless(SOUND_MIXSOUNDS))
        flagRow(ROW_LOOPED, "Looped", SOUND_LOOPED);
    flagRow(ROW_AMBIENT, "Ambient", SOUND_AMBIENT);
    // An ambient sound shows no radii, and further down no UseRegion switch and no volume curve.
    if (unless(SOUND_AMBIENT)) {
        floatRow(ROW_MINRADIUS, "MinRadius", m_MinRadius, 0.0f, kLargeFloat, true);
        floatRow(ROW_MAXRADIUS, "MaxRadius", m_MaxRadius, 0.0f, kLargeFloat, true);
        flagRow(ROW_SHOWRADIUS, "ShowRadius", SOUND_SHOWRADIUS);
    }
    if (unless(SOUND_LOOPED)) {
        flagRow(ROW_MIXSOUNDS, "MixSounds", SOUND_MIXSOUNDS);
        floatRow(ROW_MIXDURATION, "MixDuration", m_MixDuration, 0.0f, 1024.0f, true);
    }
    if (unless(SOUND_AMBIENT))
        flagRow(ROW_USEREGION, "UseRegion", SOUND_USEREGION);
    if (when(SOUND_USEREGION)) {
        ObjectGridRow& r = out.Add(ROW_REGION, "Region", GridRowKind::Vector);
        // Unlike the number rows, this one shows the object's own region even when several are
        // selected.
        r.vector = m_Region;
        r.minValue = 0.0f;
        r.maxValue = kLargeFloat;
        r.step = 0.001f;
    }
    {
        ObjectGridRow& r = out.Add(ROW_VOLUME, "Volume", GridRowKind::Int);
        r.intValue = several ? 100 : m_Volume;
        r.minValue = 0.0f;
        r.maxValue = 100.0f;
        r.live = true;
    }
    flagRow(ROW_ROOMONLY, "RoomOnly", SOUND_ROOMONLY);
    flagRow(ROW_MUTEONALARM, "MuteOnAlarm", SOUND_MUTEONALARM);
    flagRow(ROW_RUNONALARM, "RunOnAlarm", SOUND_RUNONALARM);
    flagRow(ROW_SYNCHRO, "Synchro", SOUND_SYNCHRO);
    flagRow(ROW_REVERB, "Reverb", SOUND_REVERB);
    flagRow(ROW_OBSTACLES, "Obstacles", SOUND_OBSTACLES);
    flagRow(ROW_BACKGROUND, "Background", SOUND_BACKGROUND);
    flagRow(ROW_HDRA, "Hdra", SOUND_HDRA);
    if (when(SOUND_HDRA))
        floatRow(ROW_HDRAPOWER, "HdraPower", m_HdraPower, 0.0f, 5.0f, false);
    {
        ObjectGridRow& r = out.Add(ROW_EFFECTFX, "EffectFx", GridRowKind::Choice);
        // "..." takes choice 0 for no effect, so effect i sits at choice i + 1.
        r.choices = "...";
        for (int i = 0; i < GetEffectCount(); ++i)
            r.choices += std::string("|") + GetEffectName(i);
        // -1 becomes choice 0 and effect 1 becomes choice 2. OnPropertyChanged takes the one off
        // again.
        r.intValue = several ? 0 : m_EffectFx + 1;
    }
    {
        ObjectGridRow& r = out.Add(ROW_CONNECTEDBRUSH, "ConnectedBrush", GridRowKind::Browse);
        r.icon = 9;
        r.text = several ? "" : GetConnectedBrush() ? UniqueIdText(*GetConnectedBrush()) : "";
    }
    if (unless(SOUND_AMBIENT)) {
        ObjectGridRow& r = out.Add(ROW_VOLUMECURVE, "VolumeCurve", GridRowKind::Choice);
        r.choices = GetSoundPresets().JoinCurveNames();
        // No shift here: each choice is a curve index as it stands, and there is no "none" entry.
        r.intValue = several ? 0 : int(m_VolumeCurve);
    }
    floatRow(ROW_REVERBLEVEL, "ReverbLevel", m_ReverbLevel, 0.0f, 1.0f, false);
    // A fixed play order leaves nothing to pick at random, so both random rows go away.
    if (unless(SOUND_PLAYORDER)) {
        flagRow(ROW_RANDOMQUEUE, "RandomQueue", SOUND_RANDOMQUEUE);
        flagRow(ROW_RANDOMDONTREPEAT, "RandomDontRepeat", SOUND_RANDOMDONTREPEAT);
    }
    flagRow(ROW_PLAYORDER, "PlayOrder", SOUND_PLAYORDER);
    // Ten slots are always added, however short the list is, so GetSoundName is also asked for
    // indices past its end. Id 32 is "Sound1" and id 41 is "Sound10".
    for (int id = ROW_SOUND_FIRST; id <= ROW_SOUND_LAST; ++id) {
        char label[16];
        std::snprintf(label, sizeof label, "Sound%d", id - ROW_SOUND_FIRST + 1);
        ObjectGridRow& r = out.Add(id, label, GridRowKind::Browse);
        r.icon = 8;
        r.text = several ? "" : GetSoundName(uint32_t(id - ROW_SOUND_FIRST));
        r.browse = &BrowseSoundFile;
    }
    // The mask rows appear when either flag is set. Calling "when" with both bits would give the
    // same answer.
    if (several || (f & (SOUND_AMBIENT | SOUND_ROOMONLY)))
        for (int id = ROW_ROOMMASK_FIRST; id <= ROW_ROOMMASK_LAST; ++id) {
            char label[16];
            // Id 96 gives "Mask 01" for bit 0 and id 127 gives "Mask 32" for bit 31.
            std::snprintf(label, sizeof label, "Mask %02d", id - ROW_ROOMMASK_FIRST + 1);
            out.Add(id, label, GridRowKind::Bool, "RoomMask").boolValue =
                !several && ((m_RoomMask >> (id - ROW_ROOMMASK_FIRST)) & 1u);
        }
}

// Applies one edited row to all targets. Unlike SetValue it pushes no undo record itself and reads
// values leniently. Each case then does the follow-up its setting needs: a setter or restart for
// the sound, a redraw for the view, or a notice to the selection listeners.
void SoundObject::OnPropertyChanged(int row, const LuaValue& value)
{
    // Collected once before anything changes, so the whole edit works on the same objects.
    const std::vector<SoundObject*> targets = RowTargets(this);
    // Changes only the bit and restarts nothing; a case that needs more does it after this call.
    auto setFlag = [&](uint32_t mask) {
        for (SoundObject* s : targets)
            s->m_SoundFlags = RowBool(value) ? (s->m_SoundFlags | mask) : (s->m_SoundFlags & ~mask);
    };
    switch (row) {
    case ROW_NAME:
        ObjectClass::NameObjects(targets, RowText(value));
        break;
    case ROW_COLOR:
        // The grid's colour keeps its low 24 bits and alpha is forced to full, so 0x123456 is
        // stored as 0xFF123456.
        for (SoundObject* s : targets)
            s->m_Color = 0xFF000000u | (uint32_t(RowInt(value)) & 0xFFFFFFu);
        RequestWorldRedraw();
        break;
    case ROW_ENABLED:
        // The row shows the flag while IsPlaying looks at the effect handle, so both have to be
        // brought in line. The flag is set on every target before the first SetPlaying call.
        setFlag(SOUND_ENABLED);
        for (SoundObject* s : targets)
            s->SetPlaying(RowBool(value));
        TellSelection();
        break;
    case ROW_LOOPED:
    case ROW_MIXSOUNDS:
    case ROW_USEREGION:
    case ROW_AMBIENT: {
        // The last branch catches whatever is not named before it, so a new case label above also
        // needs its own branch here. The flag choice for the store-only rows further down works
        // the same way.
        const uint32_t mask = row == ROW_LOOPED      ? SOUND_LOOPED
                              : row == ROW_MIXSOUNDS ? SOUND_MIXSOUNDS
                              : row == ROW_USEREGION ? SOUND_USEREGION
                                                     : SOUND_AMBIENT;
        for (SoundObject* s : targets)
            s->SetFlagAndRestart(mask, RowBool(value));
        TellSelection();
        break;
    }
    case ROW_MINRADIUS:
    case ROW_MAXRADIUS: {
        // The radii are visible in the view only with ShowRadius, so one target with that flag is
        // enough to ask for a redraw.
        bool shown = false;
        for (SoundObject* s : targets) {
            if (row == ROW_MINRADIUS)
                s->SetMinRadius(RowFloat(value));
            else
                s->SetMaxRadius(RowFloat(value));
            shown = shown || (s->m_SoundFlags & SOUND_SHOWRADIUS);
        }
        if (shown)
            RequestWorldRedraw();
        break;
    }
    case ROW_SHOWRADIUS:
        setFlag(SOUND_SHOWRADIUS);
        RequestWorldRedraw();
        break;
    case ROW_MIXDURATION:
        for (SoundObject* s : targets)
            s->m_MixDuration = RowFloat(value);
        break;
    case ROW_REGION: {
        // A value that is no table is dropped quietly, which keeps ReadVectorTable from throwing
        // into the grid.
        if (!IsTableValue(value))
            break;
        const Vector3 region = ReadVectorTable(value);
        for (SoundObject* s : targets) {
            s->m_Region = region;
            // The effect description holds the region at ten times the object's units, so 50 is
            // written as 500. Both copies are set together here to keep them in step.
            s->m_EffectDesc.region = region * 10.0f;
        }
        break;
    }
    case ROW_VOLUME:
        for (SoundObject* s : targets)
            s->SetVolume(RowInt(value));
        break;
    case ROW_ROOMONLY:
        setFlag(SOUND_ROOMONLY);
        RequestWorldRedraw();
        // RoomOnly also decides whether the 32 mask rows are shown.
        TellSelection();
        break;
    case ROW_MUTEONALARM:
    case ROW_RUNONALARM:
    case ROW_SYNCHRO:
    case ROW_OBSTACLES:
    case ROW_BACKGROUND:
    case ROW_RANDOMQUEUE:
    case ROW_RANDOMDONTREPEAT:
    case ROW_PLAYORDER:
        setFlag(row == ROW_MUTEONALARM       ? SOUND_MUTEONALARM
                : row == ROW_RUNONALARM      ? SOUND_RUNONALARM
                : row == ROW_SYNCHRO         ? SOUND_SYNCHRO
                : row == ROW_OBSTACLES       ? SOUND_OBSTACLES
                : row == ROW_BACKGROUND      ? SOUND_BACKGROUND
                : row == ROW_RANDOMQUEUE     ? SOUND_RANDOMQUEUE
                : row == ROW_RANDOMDONTREPEAT ? SOUND_RANDOMDONTREPEAT
                                              : SOUND_PLAYORDER);
        TellSelection();
        break;
    case ROW_REVERB:
        // The flag goes in first, so that a restart works with the new setting.
        setFlag(SOUND_REVERB);
        for (SoundObject* s : targets)
            s->RestartWhenEnabled();
        TellSelection();
        break;
    case ROW_VOLUMECURVE:
        for (SoundObject* s : targets)
            s->SetVolumeCurve(RowInt(value));
        break;
    case ROW_REVERBLEVEL:
        for (SoundObject* s : targets)
            s->SetReverbLevel(RowFloat(value));
        break;
    case ROW_EFFECTFX: {
        const int choice = RowInt(value);
        // Undoes the shift made in FillRows: choice 2 stores 1. Choice 0 and numbers beyond the
        // effect count store -1.
        for (SoundObject* s : targets)
            s->m_EffectFx = choice >= 1 && choice <= GetEffectCount() ? choice - 1 : -1;
        RequestWorldRedraw();
        break;
    }
    case ROW_CONNECTEDBRUSH: {
        // The row text is a brush id. An id of 0, a missing world or a failed search all give a
        // null brush, and that clears the connection on every target.
        const uint32_t id = StringToFourCC(RowText(value));
        ObjectClass* brush = g_WorldSg && id != 0 ? g_WorldSg->FindObject(OBJ_CLASSID_BRUSH, 0, id, nullptr) : nullptr;
        for (SoundObject* s : targets)
            s->SetConnectedBrush(brush);
        break;
    }
    case ROW_HDRA:
        setFlag(SOUND_HDRA);
        RequestWorldRedraw();
        break;
    case ROW_HDRAPOWER:
        for (SoundObject* s : targets)
            s->m_HdraPower = RowFloat(value);
        TellSelection();
        break;
    default:
        if (row >= ROW_SOUND_FIRST && row <= ROW_SOUND_LAST) {
            for (SoundObject* s : targets) {
                // Row 33 writes list index 1. The text is set even on a disabled sound, which
                // skips the restart below.
                s->SetSoundName(uint32_t(row - ROW_SOUND_FIRST), RowText(value));
                if (s->m_SoundFlags & SOUND_ENABLED) {
                    // The order matters: the object is tidied, then the effect description is
                    // prepared, and only then is the sound restarted.
                    s->Tidy();
                    s->PrepareEffectDescription();
                    s->RestartSound();
                }
            }
        } else if (row >= ROW_ROOMMASK_FIRST && row <= ROW_ROOMMASK_LAST) {
            // Row 98 gives 1u << 2, which is 4. The unsigned 1 is needed for row 127, where the
            // shift reaches bit 31.
            const uint32_t bit = 1u << (row - ROW_ROOMMASK_FIRST);
            for (SoundObject* s : targets)
                s->m_RoomMask = RowBool(value) ? (s->m_RoomMask | bit) : (s->m_RoomMask & ~bit);
        }
        break;
    }
}

// ---- factory and World ----

namespace {

// The parameter is there to match the factory signature; every kind gives the same sound object.
std::unique_ptr<ObjectClass> MakeSound(uint32_t kind)
{
    (void)kind;
    return SoundObject::Create();
}

} // namespace

void RegisterSoundKinds()
{
    // Repeated calls are harmless, since nothing is registered when MakeSound is already in place.
    // A different factory for this class would be replaced.
    if (FindObjectFactory(OBJ_CLASSID_SOUND) != &MakeSound)
        RegisterObjectFactory(OBJ_CLASSID_SOUND, &MakeSound);
}

void SetSoundsPlaying(World& world, bool on)
{
    // Calls SetPlaying directly rather than through a BoolRecord, so switching all sounds does not
    // add one undo step per object as script writes to "enabled" would.
    world.ForEachInList(OBJ_CLASSID_SOUND, [on](ObjectClass* object) {
        if (auto* sound = dynamic_cast<SoundObject*>(object))
            sound->SetPlaying(on);
    });
}

} // namespace Zint
