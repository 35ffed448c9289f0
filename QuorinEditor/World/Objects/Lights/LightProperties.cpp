// The light pages' rows: their names, kinds and ranges, what each row reads and writes on one light,
// the colour views of scripts, and one row edit over every selected light as one undo step.
#include "World/Objects/Lights/LightKinds.h"

#include "World/Objects/Sound/BrowseFiles.h"
#include "World/Objects/TagPoints/PropertyRows.h"
#include "World/ObjectScript.h"
#include "World/WorldServices.h"
#include "World/World.h"

#include "Kernel/FourCC.h"
#include "Platform/ui/PropertyList.h"
#include "Undo/UndoTemplates.h"
#include "Undo/UndoInterface.h"
#include "script/PropertyViews.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace Zint {

namespace {

// The type decides which control FillPropertyGrid adds for a row, and RowFloat applies lo and hi
// to ROW_FLOAT rows alone.
enum RowType : uint8_t { ROW_BOOL, ROW_INT, ROW_FLOAT, ROW_TEXT, ROW_COLOR, ROW_VECTOR };

// One definition serves the grid, the name lookup and the clamping of a row. The id is the key
// that the GetProperty and SetProperty switches use, so a new row needs an entry here, a place on
// a page and a case in both switches, or a line in a flag table.
struct RowDef {
    int id;
    const char* name;
    RowType type;
    // Limits are in the units the row shows, before a setter converts them: Radius stops at 200
    // here and is stored as 2000. Integer and vector setters repeat their limits as literals, so a
    // changed range has to be changed there too.
    float lo, hi;
};

// Ids of rows scripts reach that no page shows.
enum HiddenRow : int { ROW_DYNAMIC = 200, ROW_AFFECT_LIGHTMAP = 201, ROW_SHADOW_MASK = 202 };
constexpr int kFirstMaskRow = 79;   // "Mask 01" to "Mask 32": 79 to 110

// Names repeat between kinds: "Multiplier" is 32 for point lights and 67 for projectors,
// "ViewDist" is 35 and 73. No page holds both ids of such a pair, which is why a name is looked up
// through a page and not straight in this table.
constexpr RowDef kRowDefs[] = {
    {0, "Name", ROW_TEXT, 0, 0},
    {1, "Enabled", ROW_BOOL, 0, 0},
    {2, "UniqueID", ROW_TEXT, 0, 0},
    {3, "Lightmaped", ROW_BOOL, 0, 0},
    {6, "CastShadows", ROW_BOOL, 0, 0},
    {7, "Diffuse", ROW_COLOR, 0, 0},
    {8, "LightmapPower", ROW_FLOAT, 0, 64},
    {9, "LightmapShadw", ROW_BOOL, 0, 0},
    {10, "PhotonEnergy", ROW_FLOAT, 0, 1000000},
    {11, "PhotonsCount", ROW_INT, 0, 1000000},
    {12, "Brightness2x", ROW_BOOL, 0, 0},
    {14, "Specular", ROW_COLOR, 0, 0},
    {15, "SpecPower", ROW_FLOAT, 0.01f, 256},
    {16, "AffectAreaOnly", ROW_BOOL, 0, 0},
    {17, "CustomBBox", ROW_BOOL, 0, 0},
    {18, "CustBoxMin", ROW_VECTOR, -1000000, 1000000},
    {19, "CustBoxMax", ROW_VECTOR, -1000000, 1000000},
    {20, "LightAreaOnly", ROW_BOOL, 0, 0},
    {21, "GIAreaOnly", ROW_BOOL, 0, 0},
    {22, "ViewIndoorOnly", ROW_BOOL, 0, 0},
    {23, "ShowRadius", ROW_BOOL, 0, 0},
    {24, "DepthBias", ROW_FLOAT, -10, 10},
    {25, "HWSlopeBias", ROW_FLOAT, -100, 100},
    {26, "HWDepthBias", ROW_FLOAT, -10, 10},
    {27, "CastTerrain", ROW_BOOL, 0, 0},
    {28, "ShdwIndoorOnly", ROW_BOOL, 0, 0},
    {29, "BlurShadow", ROW_BOOL, 0, 0},
    {30, "SkinMult", ROW_FLOAT, 0.001f, 256},
    {31, "Radius", ROW_FLOAT, 0.05f, 200},
    {32, "Multiplier", ROW_FLOAT, 0.01f, 255},
    {33, "ExLightmapRad", ROW_FLOAT, -256, 256},
    {35, "ViewDist", ROW_FLOAT, 0, 1000},
    {36, "ShadowDist", ROW_FLOAT, 0, 1000},
    {37, "UseShadowMask", ROW_BOOL, 0, 0},
    {38, "X+", ROW_BOOL, 0, 0},
    {39, "X-", ROW_BOOL, 0, 0},
    {40, "Y+", ROW_BOOL, 0, 0},
    {41, "Y-", ROW_BOOL, 0, 0},
    {42, "Z+", ROW_BOOL, 0, 0},
    {43, "Z-", ROW_BOOL, 0, 0},
    {44, "Time", ROW_FLOAT, 0, 256},
    {45, "TimeConst", ROW_FLOAT, 0, 256},
    {46, "PowerAdd", ROW_FLOAT, 0, 8},
    {47, "PowerSub", ROW_FLOAT, 0, 8},
    {48, "LinkBrush", ROW_TEXT, 0, 0},
    {50, "FaceSize", ROW_INT, 0, 4},
    {51, "Format", ROW_INT, 0, 2},
    {52, "CameraDist", ROW_FLOAT, 0, 1000},
    {53, "Antialised", ROW_BOOL, 0, 0},
    {54, "DefaultUse", ROW_BOOL, 0, 0},
    {55, "Brightness", ROW_VECTOR, 0, 256},
    {56, "Saturation", ROW_FLOAT, 0, 1},
    {57, "Pow", ROW_FLOAT, 0, 255},
    {58, "Hue", ROW_FLOAT, -1, 1},
    {59, "RollAngle", ROW_FLOAT, -10000, 10000},
    {60, "Aspect", ROW_FLOAT, 0.01f, 16},
    {61, "NearDist", ROW_FLOAT, 0.001f, 100},
    {62, "FarDist", ROW_FLOAT, 0.001f, 1000},
    {63, "CastDynamic", ROW_BOOL, 0, 0},
    {64, "CastTerrain", ROW_BOOL, 0, 0},
    {65, "AreaOnly", ROW_BOOL, 0, 0},
    {66, "Texture", ROW_TEXT, 0, 0},
    {67, "Multiplier", ROW_FLOAT, 0.01f, 256},
    {68, "Fov", ROW_FLOAT, 5, 180},
    {69, "DepthBias", ROW_FLOAT, -10, 1024},
    {70, "SlopeBias", ROW_FLOAT, -10, 100},
    {71, "EmissivePower", ROW_FLOAT, 0, 16},
    {72, "Reflection", ROW_BOOL, 0, 0},
    {73, "ViewDist", ROW_FLOAT, 0, 10000},
    {74, "ShadowDist", ROW_FLOAT, 0, 10000},
    {75, "ShdwIndoorOnly", ROW_BOOL, 0, 0},
    {76, "ShadowLowLod", ROW_BOOL, 0, 0},
    {77, "BlurShadow", ROW_BOOL, 0, 0},
    {78, "AILightFactor", ROW_FLOAT, 0, 1},
    {ROW_DYNAMIC, "Dynamic", ROW_BOOL, 0, 0},
    {ROW_AFFECT_LIGHTMAP, "AffectLightmap", ROW_BOOL, 0, 0},
    {ROW_SHADOW_MASK, "ShadowMask", ROW_FLOAT, -1e9f, 1e9f},
};

// Shared by the 32 mask rows. Its id stays 79 whichever of them was asked for, so callers must
// keep using the id they passed in; RowName adds the number.
const RowDef kMaskRowDef = {kFirstMaskRow, "Mask", ROW_BOOL, 0, 0};

// Gives null for an id without a definition. The mask range is tested first because those rows are
// not in kRowDefs: 79 and 110 both give kMaskRowDef, 111 goes on to the table.
const RowDef* DefOf(int id)
{
    if (id >= kFirstMaskRow && id < kFirstMaskRow + 32)
        return &kMaskRowDef;
    for (const RowDef& d : kRowDefs)
        if (d.id == id)
            return &d;
    return nullptr;
}

// A page: its rows in order, each with its category; -1 ends a group of rows.
struct PageRow {
    int id;
    // FillPropertyGrid opens a new category whenever this text differs from the previous row's, so
    // rows of one category have to stay next to each other. Empty text stands for a category
    // without a name.
    const char* category;
};

constexpr PageRow kGeneral[] = {{0, ""}, {2, ""}, {23, ""}, {1, ""}};
constexpr PageRow kVisibility[] = {{17, "Visibility"}, {18, "Visibility"}, {19, "Visibility"}, {27, "Visibility"},
                                   {16, "Visibility"}, {22, "Visibility"}, {28, "Visibility"}};
constexpr PageRow kColor[] = {{7, "Color"}, {12, "Color"}, {14, "Color"}, {15, "Color"}, {30, "Color"}, {78, "Color"}};
constexpr PageRow kShadows[] = {{6, "Shadows"}, {29, "Shadows"}, {25, "Shadows"}, {26, "Shadows"}, {24, "Shadows"}};
constexpr PageRow kPointVisibility[] = {{31, "Visibility"}, {35, "Visibility"}, {36, "Visibility"}};
constexpr PageRow kLightmap[] = {{3, "Lightmap"}, {9, "Lightmap"},  {20, "Lightmap"}, {21, "Lightmap"},
                                 {10, "Lightmap"}, {11, "Lightmap"}, {8, "Lightmap"},  {33, "Lightmap"}};
constexpr PageRow kProjector[] = {{0, ""},  {2, ""},  {1, ""},  {7, ""},  {67, ""}, {71, ""}, {14, ""}, {15, ""},
                                  {30, ""}, {23, ""}, {59, ""}, {60, ""}, {61, ""}, {62, ""}, {68, ""}, {63, ""},
                                  {64, ""}, {6, ""},  {65, ""}, {69, ""}, {70, ""}, {66, ""}, {22, ""}, {72, ""},
                                  {73, ""}, {74, ""}, {76, ""}, {75, ""}, {77, ""}};
constexpr PageRow kEnvSample[] = {{0, ""},  {7, ""},  {1, ""},  {50, ""}, {51, ""}, {52, ""},
                                  {53, ""}, {54, ""}, {55, ""}, {56, ""}, {58, ""}, {57, ""}};

template <size_t N>
void Append(std::vector<PageRow>& out, const PageRow (&rows)[N])
{
    out.insert(out.end(), std::begin(rows), std::end(rows));
}

// The page is what defines the rows of a kind: name lookup, the grid and the filter for multiple
// edits all ask here. A plain light gets 22 rows and a point light 78. The vector is built anew on
// each call.
std::vector<PageRow> PageOf(uint32_t kind)
{
    std::vector<PageRow> page;
    switch (kind) {
    case LIGHT_PROJECTOR: Append(page, kProjector); return page;
    case LIGHT_ENV_SAMPLE: Append(page, kEnvSample); return page;
    case LIGHT_POINT:
        Append(page, kGeneral);
        page.push_back({48, ""});
        Append(page, kVisibility);
        // Must directly follow kVisibility, since both carry the category "Visibility" and would
        // otherwise open it twice.
        Append(page, kPointVisibility);
        Append(page, kColor);
        page.push_back({32, "Color"});
        Append(page, kShadows);
        page.push_back({37, "Shadows"});
        for (int n = 0; n < 32; ++n)
            page.push_back({kFirstMaskRow + n, "LightMask"});
        Append(page, kLightmap);
        for (int id = 38; id <= 43; ++id)
            page.push_back({id, "ShadowFace"});
        for (int id = 44; id <= 47; ++id)
            page.push_back({id, "BlinkEffect"});
        return page;
    // Plain lights get no "Lightmap" rows, so looking up "LightmapPower" on one gives -1 although
    // the base switches handle row 8.
    default:
        Append(page, kGeneral);
        Append(page, kVisibility);
        Append(page, kColor);
        Append(page, kShadows);
        return page;
    }
}

// Script names beside the row names.
struct Alias {
    const char* name;
    int id;
    // Keeps the name from matching on plain lights, whose GetProperty has no case for the row
    // behind it.
    bool pointOnly;
};
constexpr Alias kAliases[] = {
    {"GameLightFactor", 78, false},      {"Dynamic", ROW_DYNAMIC, false},
    {"AffectLightmap", ROW_AFFECT_LIGHTMAP, false}, {"ShadowMask", ROW_SHADOW_MASK, true},
    {"BlinkEffectTime", 44, true},       {"BlinkEffectTimeConst", 45, true},
    {"BlinkEffectPowerAdd", 46, true},   {"BlinkEffectPowerSub", 47, true},
};

// Tests the full page of a kind, including the box rows that GetLightPageRows leaves out while the
// custom box is off.
bool PageHas(uint32_t kind, int id)
{
    for (const PageRow& r : PageOf(kind))
        if (r.id == id)
            return true;
    return false;
}

// Mask names are composed from the id, counting from one: 79 gives "Mask 01" and 110 gives "Mask
// 32". An unknown id gives an empty string.
std::string RowName(int id)
{
    if (id >= kFirstMaskRow && id < kFirstMaskRow + 32) {
        char text[16];
        std::snprintf(text, sizeof text, "Mask %02d", id - kFirstMaskRow + 1);
        return text;
    }
    const RowDef* d = DefOf(id);
    return d ? d->name : "";
}

// Turns a name into a row id without regard to case, or -1 for null and for names the kind does
// not have. Page names win over aliases. Rows 200 to 202 are on no page, so their aliases are the
// one way to reach them by name.
int FindRow(uint32_t kind, const char* name)
{
    if (!name)
        return -1;
    for (const PageRow& r : PageOf(kind))
        if (strcasecmp(RowName(r.id).c_str(), name) == 0)
            return r.id;
    // Projectors and environment samples take no aliases at all, so "GameLightFactor" finds row 78
    // on plain and point lights but gives -1 on these two.
    const bool envOrProjector = kind == LIGHT_PROJECTOR || kind == LIGHT_ENV_SAMPLE;
    for (const Alias& a : kAliases)
        if (!envOrProjector && (!a.pointOnly || kind == LIGHT_POINT) && strcasecmp(a.name, name) == 0)
            return a.id;
    return -1;
}

// Clamps in shown units, so setters that store another scale multiply after this call: a Radius of
// 500 becomes 200 here and 2000 in the field. Rows of other types pass through unclamped.
float RowFloat(int id, const LuaValue& value)
{
    const RowDef* d = DefOf(id);
    const float v = value.ToFloat();
    return d && d->type == ROW_FLOAT ? std::clamp(v, d->lo, d->hi) : v;
}

// Row colours carry red in the low byte, then green and blue.
int32_t RowColor(uint32_t argb) { return int32_t(((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16)); }
// Inverse of RowColor except for alpha, which a row does not carry and which comes back as 255.
// For example 0xFF102030 is shown as 0x302010 and returns as 0xFF102030, while 0x80102030 also
// returns as 0xFF102030.
uint32_t ArgbOfRow(int32_t row) { return 0xFF000000u | (uint32_t(row) & 0xFF) << 16 | (uint32_t(row) & 0xFF00) | ((uint32_t(row) >> 16) & 0xFF); }

// Every call refills the same static table, so the values of two vector rows cannot be held side
// by side: after CustBoxMin and then CustBoxMax are read, the table holds the maximum.
LuaValue VectorValue(const Vector3& v)
{
    static LuaTable s_Table;   // copied at once by whoever keeps the value
    s_Table.Clear();
    s_Table.Set(LuaValue::Str("x"), LuaValue::Float(v.x));
    s_Table.Set(LuaValue::Str("y"), LuaValue::Float(v.y));
    s_Table.Set(LuaValue::Str("z"), LuaValue::Float(v.z));
    return LuaValue::Table(&s_Table);
}

// Clamps the components separately, so one out of range leaves the other two alone: with limits of
// 0 and 256, (1, 300, -2) becomes (1, 256, 0).
Vector3 ReadVector(const LuaValue& value, float lo, float hi)
{
    LuaValue x, y, z;
    return {std::clamp(GetValueTableMember(x, value, "x").ToFloat(), lo, hi),
            std::clamp(GetValueTableMember(y, value, "y").ToFloat(), lo, hi),
            std::clamp(GetValueTableMember(z, value, "z").ToFloat(), lo, hi)};
}

// The text sits in a static buffer and lasts until the next call. Both 0 and 0xFFFFFFFF give empty
// text, and writing empty text back through row 2 stores 0.
const char* UniqueIdText(uint32_t id)
{
    static char s_Text[8];
    std::memset(s_Text, 0, sizeof s_Text);
    if (id != 0 && id != 0xFFFFFFFFu)
        FourCCToString(id, s_Text, sizeof s_Text);
    return s_Text;
}

// Flag rows of the light flag word.
struct FlagRow {
    int id;
    uint32_t mask;
};
// Rows listed here are plain bits that can be flipped without further work. AffectAreaOnly (16)
// and CustomBBox (17) also have bits in this word but are left out, because their changes must go
// through SetAffectAreaOnly and SetCustomBBox.
constexpr FlagRow kFlagRows[] = {
    {1, LIGHT_ENABLED},           {3, LIGHT_LIGHTMAPPED},          {6, LIGHT_CAST_SHADOWS},
    {9, LIGHT_LIGHTMAP_SHADOW},   {12, LIGHT_BRIGHTNESS_2X},       {20, LIGHT_LIGHT_AREA_ONLY},
    {21, LIGHT_GI_AREA_ONLY},     {22, LIGHT_VIEW_INDOOR_ONLY},    {27, LIGHT_CAST_TERRAIN},
    {28, LIGHT_SHADOW_INDOOR_ONLY}, {29, LIGHT_BLUR_SHADOW},       {37, LIGHT_USE_SHADOW_MASK},
    {ROW_DYNAMIC, LIGHT_DYNAMIC}, {ROW_AFFECT_LIGHTMAP, LIGHT_AFFECT_LIGHTMAP},
};

const FlagRow* FlagRowOf(int id)
{
    for (const FlagRow& r : kFlagRows)
        if (r.id == id)
            return &r;
    return nullptr;
}

// Rows whose change affects the render record.
bool MarksRecord(int id) { return id == 7 || id == 8 || id == 12 || id == 14 || id == 15 || id == 31 || id == 32; }

} // namespace

// ---- the base rows ----

int LightObject::FindProperty(const char* name) { return FindRow(GetKind(), name); }

// Answers the rows that lights share, with the flag table tried before the switch. Derived kinds
// handle their own rows and pass the rest down to here; an id nobody knows ends as nil.
LuaValue& LightObject::GetProperty(LuaValue& out, int row)
{
    if (const FlagRow* f = FlagRowOf(row))
        return out = LuaValue::Bool((m_LightFlags & f->mask) != 0);
    switch (row) {
    case 0: return out = LuaValue::Str(GetName());
    case 2: return out = LuaValue::Str(UniqueIdText(m_UniqueCode));
    case 7: return out = LuaValue::Int(RowColor(m_Color));
    case 8: return out = LuaValue::Float(m_LightmapPower);
    case 10: return out = LuaValue::Float(m_PhotonEnergy);
    case 11: return out = LuaValue::Int(m_PhotonsCount);
    case 14: return out = LuaValue::Int(RowColor(GetSpecularPacked()));
    case 15: return out = LuaValue::Float(m_SpecPower);
    case 16: return out = LuaValue::Bool((m_LightFlags & LIGHT_AFFECT_AREA_ONLY) != 0);
    case 17: return out = LuaValue::Bool((m_LightFlags & LIGHT_CUSTOM_BOX) != 0);
    case 18: return out = VectorValue(m_CustomBox.min);
    case 19: return out = VectorValue(m_CustomBox.max);
    case 23: return out = LuaValue::Bool(m_ShowRadius != 0);
    case 24: return out = LuaValue::Float(m_DepthBias);
    case 25: return out = LuaValue::Float(m_HWSlopeBias);
    case 26: return out = LuaValue::Float(m_HWDepthBias);
    // The skin multiplier has no field of its own in the light and lives in the render record, so
    // code that rebuilds or resets the record has to keep this value.
    case 30: return out = LuaValue::Float(m_RenderLight.skinMultiplier);
    case 78: return out = LuaValue::Float(m_AILightFactor);
    default: return out = LuaValue::Nil();
    }
}

// Writes one row on this light without an undo step and returns false for an unknown id. Undo and
// the spread over the selection are added by ApplyLightRowToSelection.
bool LightObject::SetProperty(int row, const LuaValue& value)
{
    if (const FlagRow* f = FlagRowOf(row)) {
        SetLightFlag(f->mask, value.ToBool());
        // Flag rows return before the MarksRecord test at the end, so Brightness2x has to mark the
        // record itself. Without this the old record would stay in use until something else marked
        // it.
        if (row == 12)
            m_LightFlags |= LIGHT_RECORD_DIRTY;
        return true;
    }
    switch (row) {
    case 0: SetName(value.Format().GetText()); break;
    case 2: {
        const String text = value.Format();
        // Empty text clears the id to 0 and is kept away from the converter. This matches
        // UniqueIdText, which shows 0 as empty.
        m_UniqueCode = text.GetLength() == 0 ? 0 : StringToFourCC(text.GetText());
        break;
    }
    case 7: m_Color = ArgbOfRow(value.ToInt()); break;
    case 8: m_LightmapPower = RowFloat(row, value); break;
    case 10: m_PhotonEnergy = RowFloat(row, value); break;
    // Clamped by hand because RowFloat limits float rows only; -5 is stored as 0.
    case 11: m_PhotonsCount = std::clamp(value.ToInt(), 0, 1000000); break;
    // Writes three channels and leaves m_Specular[3] as it was, since a row colour has no alpha. A
    // row value of 0x80FF means red 255, green 128 and blue 0, stored as 1.0, about 0.502 and 0.0.
    case 14: {
        const uint32_t argb = ArgbOfRow(value.ToInt());
        m_Specular[0] = float((argb >> 16) & 0xFF) / 255.0f;
        m_Specular[1] = float((argb >> 8) & 0xFF) / 255.0f;
        m_Specular[2] = float(argb & 0xFF) / 255.0f;
        break;
    }
    case 15: m_SpecPower = RowFloat(row, value); break;
    case 16: SetAffectAreaOnly(value.ToBool()); break;
    // Turning the box on also fills it from the light's local box, so a script has to set
    // CustomBBox before CustBoxMin and CustBoxMax or its values are replaced.
    case 17: SetCustomBBox(value.ToBool()); break;
    // The corners are offsets, and GetLightCustomBox adds the position: with the light at x = 100,
    // a minimum of -20 lies at x = 80 in the world.
    case 18: m_CustomBox.min = ReadVector(value, -1000000.0f, 1000000.0f); break;
    case 19: m_CustomBox.max = ReadVector(value, -1000000.0f, 1000000.0f); break;
    case 23: m_ShowRadius = value.ToBool() ? 1 : 0; break;
    case 24: m_DepthBias = RowFloat(row, value); break;
    case 25: m_HWSlopeBias = RowFloat(row, value); break;
    case 26: m_HWDepthBias = RowFloat(row, value); break;
    // Goes straight into the render record, which is why row 30 is not among the rows that mark
    // the record dirty.
    case 30: m_RenderLight.skinMultiplier = RowFloat(row, value); break;
    case 78: m_AILightFactor = RowFloat(row, value); break;
    default: return false;
    }
    // The mark only requests a rebuild; GetRenderRecord does it at the next use, so several edits
    // in a row cost one rebuild.
    if (MarksRecord(row))
        m_LightFlags |= LIGHT_RECORD_DIRTY;
    return true;
}

// Row 14 would hand a script a bare number, so "Specular" is caught first and answered with a
// colour view built on the packed getter and setter. Environment samples have no specular row, and
// for them the key takes the ordinary path.
void LightObject::Index(const LuaValue& key, lua_State* L)
{
    using SpecularUndo = GetSet_ByVal_Const_Undo<LightObject, uint32_t>;
    using SpecularView = ColorMetaTable<LightObject, SpecularUndo>;
    if (key.EqualsString("Specular") && GetKind() != LIGHT_ENV_SAMPLE) {
        // Empties the stack so that the pushed view is the only thing left on it.
        lua_settop(L, 0);
        ILuaMetaTable::PushTemp(new SpecularView(this, GetSpecularPacked(), &LightObject::SetSpecularPacked,
                                                 &LightObject::GetSpecularPacked),
                                L);
        return;
    }
    DrawObject::Index(key, L);
}

void LightObject::SetValue(const LuaValue& key, const LuaValue& value)
{
    // Caught before the row lookup because a script gives a colour table here, while row 14
    // expects a number with red in the low byte. The assignment goes through an undo command built
    // on the same setter and getter as the view.
    if (key.EqualsString("Specular") && GetKind() != LIGHT_ENV_SAMPLE) {
        using SpecularUndo = GetSet_ByVal_Const_Undo<LightObject, uint32_t>;
        DoAndPushUndo(new SpecularUndo(this, ReadScriptColor(value), &LightObject::SetSpecularPacked,
                                       &LightObject::GetSpecularPacked));
        return;
    }
    DrawObject::SetValue(key, value);
}

// ---- point light rows ----

int PointLightObject::FindProperty(const char* name) { return LightObject::FindProperty(name); }

// Tests the two bit ranges, then the point light's own rows, and leaves the others to the base
// class.
LuaValue& PointLightObject::GetProperty(LuaValue& out, int row)
{
    // The offset from the first mask row is the bit number: row 81, "Mask 03", reads bit 2.
    if (row >= kFirstMaskRow && row < kFirstMaskRow + 32)
        return out = LuaValue::Bool(((m_LightMask >> (row - kFirstMaskRow)) & 1u) != 0);
    // Rows 38 to 43 map to bits 0 to 5 in the order X+, X-, Y+, Y-, Z+, Z-, so their ids must stay
    // consecutive.
    if (row >= 38 && row <= 43)
        return out = LuaValue::Bool(((m_ShadowFaces >> (row - 38)) & 1u) != 0);
    switch (row) {
    // The field holds ten times the shown number, so 150 reads as 15. SetProperty multiplies by
    // the same 10, and ExLightmapRad works alike; the two view distances are not scaled.
    case 31: return out = LuaValue::Float(m_Radius / 10.0f);
    case 32: return out = LuaValue::Float(m_Multiplier);
    case 33: return out = LuaValue::Float(m_ExLightmapRad / 10.0f);
    case 35: return out = LuaValue::Float(m_ViewDist);
    case 36: return out = LuaValue::Float(m_ShadowDist);
    case 44: return out = LuaValue::Float(m_BlinkTime);
    case 45: return out = LuaValue::Float(m_BlinkTimeConst);
    case 46: return out = LuaValue::Float(m_BlinkPowerAdd);
    case 47: return out = LuaValue::Float(m_BlinkPowerSub);
    case 48: {
        // The link can be empty, which shows as empty text.
        const ObjectClass* brush = m_LinkedBrush.GetPtr();
        return out = LuaValue::Str(brush ? brush->GetName() : "");
    }
    case ROW_SHADOW_MASK: return out = LuaValue::Float(m_ShadowMask);
    default: return LightObject::GetProperty(out, row);
    }
}

bool PointLightObject::SetProperty(int row, const LuaValue& value)
{
    if (row >= kFirstMaskRow && row < kFirstMaskRow + 32) {
        // The unsigned 1 matters for the last row: "Mask 32" shifts by 31 and needs the top bit,
        // 0x80000000.
        const uint32_t bit = 1u << (row - kFirstMaskRow);
        m_LightMask = value.ToBool() ? (m_LightMask | bit) : (m_LightMask & ~bit);
        return true;
    }
    if (row >= 38 && row <= 43) {
        const uint32_t bit = 1u << (row - 38);
        m_ShadowFaces = value.ToBool() ? (m_ShadowFaces | bit) : (m_ShadowFaces & ~bit);
        return true;
    }
    switch (row) {
    case 31:
        m_Radius = RowFloat(row, value) * 10.0f;
        // The bounds depend on the radius, so they are recomputed right after it changes.
        UpdateBounds();
        break;
    case 32: m_Multiplier = RowFloat(row, value); break;
    case 33: m_ExLightmapRad = RowFloat(row, value) * 10.0f; break;
    case 35: m_ViewDist = RowFloat(row, value); break;
    case 36: m_ShadowDist = RowFloat(row, value); break;
    case 44: m_BlinkTime = RowFloat(row, value); break;
    case 45: m_BlinkTimeConst = RowFloat(row, value); break;
    case 46: m_BlinkPowerAdd = RowFloat(row, value); break;
    case 47: m_BlinkPowerSub = RowFloat(row, value); break;
    case 48: {
        // The old link is dropped before the search, so empty text, no world or an unknown name
        // all leave the light without a brush.
        m_LinkedBrush.SetTarget(nullptr);
        const String text = value.Format();
        if (text.GetLength() > 0 && g_WorldSg) {
            ObjectClass* found = nullptr;
            g_WorldSg->ForEachInList(OBJ_CLASSID_BRUSH, [&](ObjectClass* brush) {
                // Compares names exactly, with case. The walk does not stop at a match, so the
                // test on found keeps the first brush when several share a name.
                if (!found && std::strcmp(brush->GetName(), text.GetText()) == 0)
                    found = brush;
            });
            m_LinkedBrush.SetTarget(found);
        }
        return true;
    }
    case ROW_SHADOW_MASK: m_ShadowMask = value.ToFloat(); return true;
    default: return LightObject::SetProperty(row, value);
    }
    // Reached by the point light's own switch rows alone, where Radius and Multiplier mark the
    // record. Shared rows have returned through the base class, which does its own marking.
    if (MarksRecord(row))
        m_LightFlags |= LIGHT_RECORD_DIRTY;
    return true;
}

void PointLightObject::Index(const LuaValue& key, lua_State* L)
{
    // The view gets the address of m_LightMask along with its current value, so the light has to
    // outlive a view that is still in use.
    if (key.EqualsString("mask")) {
        lua_settop(L, 0);
        ILuaMetaTable::PushTemp(new BitmaskMetaTable<>(&m_LightMask, m_LightMask), L);
        return;
    }
    LightObject::Index(key, L);
}

LuaValue& PointLightObject::GetValue(LuaValue& out, const LuaValue& key)
{
    // "ShadowFace" is refused for reading here and for writing in SetValue. Single faces are
    // reached through the rows "X+" to "Z-".
    if (key.EqualsString("ShadowFace"))
        throw ScriptException("No faces");
    return LightObject::GetValue(out, key);
}

void PointLightObject::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (key.EqualsString("ShadowFace"))
        throw ScriptException("No faces");
    LightObject::SetValue(key, value);
}

// ---- projector rows ----

namespace {

struct ProjectorFlagRow {
    int id;
    uint32_t mask;
    // True where the flag means the opposite of the row's name. "Reflection" is such a row: it
    // reads true while PROJ_NO_REFLECTION is clear.
    bool inverted;
};
// These bits belong to the projector's own flag word. "BlurShadow" is therefore row 77 here with
// PROJ_BLUR_SHADOW, and not the shared row 29 with LIGHT_BLUR_SHADOW.
constexpr ProjectorFlagRow kProjectorFlagRows[] = {
    {63, PROJ_CAST_DYNAMIC, false},       {64, PROJ_CAST_TERRAIN, false},   {65, PROJ_AREA_ONLY, false},
    {72, PROJ_NO_REFLECTION, true},       {75, PROJ_SHADOW_INDOOR_ONLY, false}, {76, PROJ_SHADOW_LOW_LOD, false},
    {77, PROJ_BLUR_SHADOW, false},
};

} // namespace

int ProjectorLightObject::FindProperty(const char* name) { return LightObject::FindProperty(name); }

LuaValue& ProjectorLightObject::GetProperty(LuaValue& out, int row)
{
    for (const ProjectorFlagRow& f : kProjectorFlagRows)
        if (f.id == row)
            return out = LuaValue::Bool(((m_ProjectorFlags & f.mask) != 0) != f.inverted);
    switch (row) {
    case 7: return out = LuaValue::Int(RowColor(m_Color));
    // The camera keeps the roll in radians and the row shows degrees, so 1.5708 reads as about 90.
    case 59: return out = LuaValue::Float(m_Camera.GetAngles().z * 57.2957763671875f);
    case 60: return out = LuaValue::Float(m_Camera.GetAspect());
    case 61: return out = LuaValue::Float(m_Camera.GetNearPlane() / 10.0f);
    case 62: return out = LuaValue::Float(m_Camera.GetFarPlane() / 10.0f);
    case 66: return out = LuaValue::Str(m_TextureName.c_str());
    case 67: return out = LuaValue::Float(m_Multiplier);
    case 68: return out = LuaValue::Float(GetFovDegrees());
    case 69: return out = LuaValue::Float(m_ProjDepthBias);
    case 70: return out = LuaValue::Float(m_ProjSlopeBias);
    case 71: return out = LuaValue::Float(m_EmissivePower);
    case 73: return out = LuaValue::Float(m_ViewDist);
    case 74: return out = LuaValue::Float(m_ShadowDist);
    default: return LightObject::GetProperty(out, row);
    }
}

bool ProjectorLightObject::SetProperty(int row, const LuaValue& value)
{
    for (const ProjectorFlagRow& f : kProjectorFlagRows)
        if (f.id == row) {
            SetProjectorFlag(f.mask, value.ToBool() != f.inverted);
            return true;
        }
    switch (row) {
    // Shadow casting is kept in two places, the light flag word and the projector flags, and both
    // are written to keep them equal. Reading the row uses the light flag word through the base
    // class.
    case 6:
        LightObject::SetProperty(row, value);
        SetProjectorFlag(PROJ_CAST_SHADOWS, value.ToBool());
        return true;
    // The roll is the one angle kept in the camera: the other two are set to 0 with each edit.
    // This case and the next three leave the switch with break to reach UpdateBounds, since they
    // change the camera.
    case 59: m_Camera.SetAngles(0.0f, 0.0f, RowFloat(row, value) * 0.017453292f); break;
    case 60: m_Camera.SetAspect(RowFloat(row, value)); break;
    case 61: m_Camera.SetNearPlane(RowFloat(row, value) * 10.0f); break;
    case 62: m_Camera.SetFarPlane(RowFloat(row, value) * 10.0f); break;
    case 66: SetTexture(value.Format().GetText()); return true;
    case 67: m_Multiplier = RowFloat(row, value); return true;
    // Uses the setter that a script's "Fov" assignment uses as well, so whatever a new angle
    // requires has to be done inside SetFovDegrees.
    case 68: SetFovDegrees(value.ToFloat()); return true;
    case 69: m_ProjDepthBias = RowFloat(row, value); return true;
    case 70: m_ProjSlopeBias = RowFloat(row, value); return true;
    case 71: m_EmissivePower = RowFloat(row, value); return true;
    case 73: m_ViewDist = RowFloat(row, value); return true;
    case 74: m_ShadowDist = RowFloat(row, value); return true;
    default: return LightObject::SetProperty(row, value);
    }
    UpdateBounds();   // the camera changed: corners and box follow
    return true;
}

void ProjectorLightObject::SetValue(const LuaValue& key, const LuaValue& value)
{
    // Refused for scripts before the row lookup, although SetProperty accepts row 59 and the page
    // can edit it.
    if (key.EqualsString("RollAngle"))
        throw ScriptException("Can't set roll angle");
    if (key.EqualsString("Fov")) {
        using FovUndo = GetSet_ByVal_Const_Undo<ProjectorLightObject, float>;
        DoAndPushUndo(new FovUndo(this, value.ToFloat(), &ProjectorLightObject::SetFovDegrees,
                                  &ProjectorLightObject::GetFovDegrees));
        return;
    }
    LightObject::SetValue(key, value);
}

// ---- environment sample rows ----

int EnvSampleObject::FindProperty(const char* name) { return LightObject::FindProperty(name); }

LuaValue& EnvSampleObject::GetProperty(LuaValue& out, int row)
{
    switch (row) {
    // An index into the sizes that FillPropertyGrid lists, not a size: 0 is 32, 2 is 128 and 4 is
    // 512. Format is an index too: 0 ARGB, 1 DXT1, 2 DXT5.
    case 50: return out = LuaValue::Int(m_FaceSize);
    case 51: return out = LuaValue::Int(m_Format);
    case 52: return out = LuaValue::Float(m_CameraDist / 10.0f);
    case 53: return out = LuaValue::Bool(IsAntialiased());
    case 54: return out = LuaValue::Bool(GetDefaultUse());
    case 55: return out = VectorValue(m_Brightness);
    case 56: return out = LuaValue::Float(m_Saturation);
    case 57: return out = LuaValue::Float(m_Pow);
    case 58: return out = LuaValue::Float(m_Hue);
    default: return LightObject::GetProperty(out, row);
    }
}

bool EnvSampleObject::SetProperty(int row, const LuaValue& value)
{
    switch (row) {
    // The clamp comes before the narrowing to 16 bits; the other way round, -1 would turn into
    // 65535 and end up as 4.
    case 50: m_FaceSize = uint16_t(std::clamp(value.ToInt(), 0, 4)); return true;
    case 51: m_Format = uint16_t(std::clamp(value.ToInt(), 0, 2)); return true;
    case 52: m_CameraDist = RowFloat(row, value) * 10.0f; return true;
    // The stored bit has the opposite sense of the row, so the value is negated: ticking the row
    // clears LIGHT_NOT_ANTIALIASED.
    case 53: SetLightFlag(LIGHT_NOT_ANTIALIASED, !value.ToBool()); return true;
    case 54: SetDefaultUse(value.ToBool()); return true;
    case 55: m_Brightness = ReadVector(value, 0.0f, 256.0f); return true;
    case 56: m_Saturation = RowFloat(row, value); return true;
    case 57: m_Pow = RowFloat(row, value); return true;
    case 58: m_Hue = RowFloat(row, value); return true;
    default: return LightObject::SetProperty(row, value);
    }
}

// ---- pages and the selection ----

std::vector<LightRowInfo> GetLightPageRows(const LightObject& light)
{
    std::vector<LightRowInfo> rows;
    // Mask names are composed at run time, unlike the literals in kRowDefs. They are built once
    // and kept static so that pointers to their text stay valid after the return.
    static std::vector<std::string> s_MaskNames;
    if (s_MaskNames.empty())
        for (int n = 0; n < 32; ++n)
            s_MaskNames.push_back(RowName(kFirstMaskRow + n));
    for (const PageRow& r : PageOf(light.GetKind())) {
        // The box rows show only while the custom box is in use.
        if ((r.id == 18 || r.id == 19) && !light.HasLightFlag(LIGHT_CUSTOM_BOX))
            continue;
        const bool mask = r.id >= kFirstMaskRow && r.id < kFirstMaskRow + 32;
        // The definition is used without a null test, so an id put on a page must also have an
        // entry in kRowDefs.
        rows.push_back({r.id, mask ? s_MaskNames[size_t(r.id - kFirstMaskRow)].c_str() : DefOf(r.id)->name, r.category});
    }
    return rows;
}

namespace {

// Steps and live updates of the page's number rows.
float RowStep(int id)
{
    // The bias rows need a finer step because their values are tiny: one step of 0.001 would jump
    // far past the default HWDepthBias of 0.00015.
    switch (id) {
    case 24: case 26: return 0.00001f;
    case 78: return 0.0001f;
    default: return 0.001f;
    }
}

bool RowIsLive(int id)
{
    switch (id) {
    case 7: case 8: case 15: case 18: case 19: case 24: case 25: case 26: case 30: case 31: case 32: case 35: case 36:
    case 59: case 60: case 61: case 62: case 67: case 68: case 69: case 70: case 71: case 73: case 74: case 78:
        return true;
    default:
        return false;
    }
}

// Rows that show the light's own value only while it is the one selected object.
bool OneSelectedOnly(int id)
{
    switch (id) {
    case 0: case 1: case 2: case 3: case 6: case 9: case 27: case 31: case 32: case 35: case 36: case 66:
        return true;
    default:
        return false;
    }
}

// Categories that start rolled up.
bool StartsCollapsed(const char* category)
{
    return std::strcmp(category, "LightMask") == 0 || std::strcmp(category, "ShadowFace") == 0 ||
           std::strcmp(category, "BlinkEffect") == 0;
}

std::optional<std::string> PickBrushName(CPropertyCtrl&, DeclProperty&)
{
    IBrowseDialogs* dialogs = GetBrowseDialogs();
    return dialogs ? dialogs->PickObjectName(OBJ_CLASSID_BRUSH) : std::nullopt;
}

std::optional<std::string> PickTexture(CPropertyCtrl&, DeclProperty& record)
{
    const char* chosen = BrowseTextureFile(record.text.c_str());
    // A null result means nothing was picked and becomes an empty optional, which is distinct from
    // picking an empty name.
    return chosen ? std::optional<std::string>(chosen) : std::nullopt;
}

} // namespace

void LightObject::FillPropertyGrid(CDeclPropertyList* grid)
{
    if (!grid)
        return;
    // An empty selection counts as one light, so the page then shows this light's own values.
    const bool one = SelectedObjectCount() <= 1;
    const bool ownColorName = GetKind() == LIGHT_PROJECTOR || GetKind() == LIGHT_ENV_SAMPLE;
    const char* category = nullptr;
    for (const LightRowInfo& row : GetLightPageRows(*this)) {
        // The null start value makes the first row open a category even if its text is empty, as
        // it is on all the pages here.
        if (!category || std::strcmp(category, row.category) != 0) {
            category = row.category;
            grid->AddCategory(*category ? category : nullptr, !StartsCollapsed(category));
        }
        const RowDef* def = DefOf(row.id);
        if (!def)
            continue;
        LuaValue value;
        GetProperty(value, row.id);
        // With several objects selected, the rows in OneSelectedOnly show a neutral value instead
        // of this light's: unticked, empty text or 0, and 1 for the point light's Multiplier. The
        // other rows keep showing this light's value.
        const bool shown = one || !OneSelectedOnly(row.id);
        const std::string name = row.id == 7 && ownColorName ? "Color" : row.name;
        DeclProperty* r = nullptr;
        switch (def->type) {
        case ROW_BOOL: r = grid->AddBool(name, shown && value.ToBool(), row.id); break;
        case ROW_INT:
            // Environment sample rows whose number is a position in a list of names, so the order
            // of the names must match the stored indices.
            if (row.id == 50 || row.id == 51)
                r = grid->AddList(name, value.ToInt(), row.id == 50 ? "32|64|128|256|512" : "ARGB|DXT1|DXT5", row.id);
            else
                r = grid->AddInt(name, value.ToInt(), row.id, int(def->lo), int(def->hi));
            break;
        case ROW_FLOAT:
            r = grid->AddFloat(name, shown ? value.ToFloat() : (row.id == 32 ? 1.0f : 0.0f), row.id, def->lo, def->hi,
                               RowStep(row.id));
            break;
        case ROW_COLOR: r = grid->AddColor(name, uint32_t(value.ToInt()) & 0xFFFFFFu, row.id); break;
        case ROW_VECTOR: {
            // Copied out before the next row is read, because the value refers to the table that
            // VectorValue reuses.
            const Vector3 v = ReadVector(value, def->lo, def->hi);
            const float xyz[3] = {v.x, v.y, v.z};
            r = grid->AddVector3(name, xyz, row.id, def->lo, def->hi, RowStep(row.id));
            break;
        }
        case ROW_TEXT: {
            const std::string text = shown ? RowText(value) : std::string();
            // LinkBrush and Texture are built by hand as button rows, so that each can carry the
            // callback that opens its picker.
            if (row.id == 48 || row.id == 66) {
                r = grid->AddProperty();
                if (r) {
                    r->name = name;
                    r->type = PROP_BUTTON;
                    r->id = row.id;
                    r->text = text;
                    r->browse = row.id == 48 ? PropertyBrowseCallback(PickBrushName) : PropertyBrowseCallback(PickTexture);
                }
            } else {
                r = grid->AddString(name, text, row.id);
            }
            break;
        }
        }
        if (r)
            r->live = RowIsLive(row.id) ? 1 : 0;
    }
}

// The edit goes to the selection and not to this light as such: a light that is not selected stays
// unchanged.
void LightObject::OnPropertyChanged(int row, const LuaValue& value) { ApplyLightRowToSelection(row, value); }

// Returns the number of lights that were given the edit, or 0 without a world or a matching light.
// Both early returns come before the undo group is opened, so no empty group is left behind.
int ApplyLightRowToSelection(int row, const LuaValue& value)
{
    World* world = g_WorldSg;
    if (!world)
        return 0;
    ISelectionManager& selection = world->GetSelectionManager();
    std::vector<LightObject*> lights;
    // Matching is by row id and kind, not by the shown name. With a point light and a projector
    // selected, an edit of Multiplier 32 reaches the point light alone, since the projector's
    // Multiplier is row 67.
    for (int i = 0; i < selection.GetNumSelected(); ++i)
        if (auto* light = dynamic_cast<LightObject*>(selection.GetSelected(i)); light && PageHas(light->GetKind(), row))
            lights.push_back(light);
    if (lights.empty())
        return 0;
    // Held as an owned value for the whole loop, since the argument may refer to storage such as
    // VectorValue's static table that reading another row would overwrite.
    const OwnedLuaValue given(value);
    // Everything pushed up to EndUndoGroup is undone together, so the loop must not be left by a
    // return.
    BeginUndoGroup("Light Properties");
    for (size_t i = 0; i < lights.size(); ++i) {
        if (row == 0 && i > 0) {
            // One name over several lights: the first keeps it, the others get unique names from it.
            String name = given.Get().Format();
            // Called inside the loop, after the lights before this one were renamed, so that the
            // names they just received are taken into account.
            ObjectClass::MakeUniqueName(name);
            const OwnedLuaValue unique(LuaValue::Str(name.GetText()));
            DoAndPushUndo(new PropertyScript_Undo(lights[i], row, unique.Get()));
            continue;
        }
        DoAndPushUndo(new PropertyScript_Undo(lights[i], row, given.Get()));
    }
    EndUndoGroup();
    // CustomBBox decides whether CustBoxMin and CustBoxMax are on the page, so the selection's
    // listeners are told about this row in particular.
    if (row == 17)
        selection.NotifyListeners();
    RequestWorldRedraw();
    return int(lights.size());
}

} // namespace Zint
