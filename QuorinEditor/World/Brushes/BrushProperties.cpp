// The brush property table (the rows scripts and the property grid read and write) and the brush's
// script keys: the joint vectors, the tint, the custom parameter table and the add/remove callables.
#include "World/Brushes/Brush.h"

#include "World/Brushes/BrushPhysics.h"
#include "World/Brushes/BrushPropertyNames.h"
#include "World/ObjectScript.h"
#include "World/World.h"
#include "World/WorldServices.h"

#include "Kernel/FourCC.h"
#include "Kernel/Report.h"
#include "MeshSystem/Material.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/Skin.h"
#include "MeshSystem/ZmfModelContext.h"
#include "script/PropertyViews.h"
#include "script/ScriptManager.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace Zint {

namespace {

// Connects numbered brush rows and string script keys to the fields, flag words and setters of
// WorldBrush. A name becomes a row id in FindProperty, and GetProperty and SetProperty turn the id
// into a read or a write: ids in kBitRows share one path that works on a flag bit, the rest go
// through a switch. Index and SetValue handle keys whose values need a table, a view or a
// callable, and pass the others to ObjectClass. Colours and joint vectors set by key go through
// undo steps, while SetProperty changes the brush directly.
enum RowType { ROW_BOOL, ROW_INT, ROW_FLOAT, ROW_TEXT, ROW_VECTOR };

// Ids have gaps, so a row is found by its id and not by its place in the table: id 6 stands
// fourth.
struct Row {
    int id;
    const char* name;   // null: reached by no name
    RowType type;
};

// Only ids listed here can be read by GetProperty or found by name. A new row also needs an entry
// in kBitRows or a case in both switches, otherwise it reads as nil and its writes return false.
// Rows 49 and 50 are in that position, and their vectors are reached through Index and SetValue
// instead.
constexpr Row kRows[] = {
    {0, "Name", ROW_TEXT},
    {1, "Prefab", ROW_TEXT},
    {2, "Skin", ROW_INT},
    {6, "LodDist", ROW_FLOAT},
    {7, "ViewDist", ROW_FLOAT},
    {11, "OccludrEnabled", ROW_BOOL},
    {12, "OutdoorOnly", ROW_BOOL},
    {13, "Brightness", ROW_FLOAT},
    {14, "CastSunShadow", ROW_BOOL},
    {15, "RecvSunShadow", ROW_BOOL},
    {16, "PortalLights", ROW_BOOL},
    {17, "ShdwViewRatio", ROW_INT},
    {18, "OccluderID", ROW_TEXT},
    {19, "ClimbEnabled", ROW_BOOL},
    {20, "GIReflectance", ROW_FLOAT},
    {21, "AmbientCube", ROW_BOOL},
    {22, "CastShadowMap", ROW_BOOL},
    {23, "RecvShadowMap", ROW_BOOL},
    {26, "SunLight", ROW_BOOL},
    {27, "Explodable", ROW_BOOL},
    {28, "SkipOccluderId", ROW_BOOL},
    {29, "UniqueId", ROW_TEXT},
    {30, "FlareSkip", ROW_BOOL},
    {31, "IntersectPortal", ROW_BOOL},
    {32, "TestOccluderVis", ROW_BOOL},
    {33, "PivotAsCenter", ROW_BOOL},
    {34, "CastReflection", ROW_BOOL},
    {35, "NoDraw", ROW_BOOL},
    {36, "EnablePhysics", ROW_BOOL},
    {37, "PhysicsShape", ROW_TEXT},
    {38, "PhysicsMaterial", ROW_TEXT},
    {39, "PhysicsTemplate", ROW_TEXT},
    {40, "PhysicsWeight", ROW_FLOAT},
    {41, "PhysicsMass", ROW_FLOAT},
    {42, "IgnoreAIGenerator", ROW_BOOL},
    {44, "ShadowTwoSide", ROW_BOOL},
    {45, "ViewIndoorOnly", ROW_BOOL},
    {46, "CastProjLight", ROW_BOOL},
    {47, "RecvProjLight", ROW_BOOL},
    {48, "PhysicsJoint", ROW_TEXT},
    {49, "PhysicsJointAnchor", ROW_VECTOR},
    {50, "PhysicsJointAxis", ROW_VECTOR},
    {51, "PhysicsImmortal", ROW_BOOL},
    {52, "PhysicsWind", ROW_BOOL},
    {53, "PhysicsWindFactor", ROW_FLOAT},
    {54, "NoLights", ROW_BOOL},
    {55, "CollidePlayerOnly", ROW_BOOL},
    {56, "LightSwitchSkin", ROW_BOOL},
    {57, "LightSwitchSkip", ROW_BOOL},
    {58, "GameTypeId", ROW_TEXT},
    {59, "FilterAiShadows", ROW_BOOL},
    {60, "FilterCoverGenerator", ROW_BOOL},
};

// Rows that are one bit of a flags word: word 1 or 2, the bit, and whether the row reads its negation.
struct BitRow {
    int id;
    // 1 selects m_BrushFlags, anything else m_Flags2.
    int word;
    uint32_t mask;
    // Set for bits that switch something off. Row 19 with WBF_NO_CLIMB set reads true != true, so
    // the script sees false; writing true to it gives on = false, which clears the bit.
    bool inverted;
};

// Ids 4, 8, 9, 24 and 43 stand here but not in kRows, so SetProperty accepts them while
// GetProperty answers nil. The boolean rows 12, 14, 33 and 36 are left to the switches, since each
// is written through a setter of its own.
constexpr BitRow kBitRows[] = {
    {4, 1, WBF_FROM_VEGETATION, false},      {8, 1, 0x40, false},
    {9, 1, WBF_GAME_0x80, false},            {11, 1, WBF_OCCLUDER, false},
    {15, 1, WBF_NO_RECV_SUN_SHADOW, true},   {16, 2, WBF2_PORTAL_LIGHTS, false},
    {19, 1, WBF_NO_CLIMB, true},             {21, 1, WBF_AMBIENT_CUBE, false},
    {22, 1, WBF_CAST_SHADOW_MAP, false},     {23, 1, WBF_NO_RECV_SHADOW_MAP, true},
    {24, 1, WBF_NO_SHADOW_MASK, false},      {26, 1, WBF_NO_SUN_LIGHT, true},
    {27, 1, WBF_EXPLODABLE, false},          {28, 1, WBF_SKIP_OCCLUDER_ID, false},
    {30, 1, WBF_FLARE_SKIP, false},          {31, 1, WBF_INTERSECT_PORTAL, false},
    {32, 1, WBF_NO_TEST_OCCLUDER_VIS, true}, {34, 1, WBF_CAST_REFLECTION, false},
    {35, 1, WBF_NO_DRAW, false},             {42, 1, WBF_IGNORE_AI_GENERATOR, false},
    {43, 1, 0x40000000, true},               {44, 1, WBF_SHADOW_TWO_SIDE, false},
    {45, 2, WBF2_VIEW_INDOOR_ONLY, false},   {46, 2, WBF2_NO_CAST_PROJ_LIGHT, true},
    {47, 2, WBF2_NO_RECV_PROJ_LIGHT, true},  {51, 2, WBF2_PHYSICS_IMMORTAL, false},
    {52, 2, WBF2_PHYSICS_WIND, false},       {54, 2, WBF2_NO_LIGHTS, false},
    {55, 2, WBF2_COLLIDE_PLAYER_ONLY, false}, {56, 2, WBF2_LIGHT_SWITCH_SKIN, false},
    {57, 2, WBF2_LIGHT_SWITCH_SKIP, false},  {59, 2, WBF2_FILTER_AI_SHADOWS, false},
    {60, 2, WBF2_FILTER_COVER_GENERATOR, false},
};

// Null means that the id can be neither named nor read; it may still be writable.
const Row* RowOf(int id)
{
    for (const Row& r : kRows)
        if (r.id == id)
            return &r;
    return nullptr;
}

// Null sends GetProperty and SetProperty on to their switches.
const BitRow* BitRowOf(int id)
{
    for (const BitRow& r : kBitRows)
        if (r.id == id)
            return &r;
    return nullptr;
}

// Both 0 and 0xFFFFFFFF count as no id and leave the zeroed buffer as an empty text. The buffer is
// local, so the result goes out through TempText and not as a pointer into it.
const char* FourCCText(uint32_t id)
{
    char text[8] = {};
    if (id != 0 && id != 0xFFFFFFFFu)
        FourCCToString(id, text, sizeof text);
    return views::TempText(text);
}

// The counterpart of FourCCText for rows 29 and 58: clearing the text stores 0, which reads back
// as an empty text.
uint32_t FourCCOfText(const String& text) { return text.GetLength() == 0 ? 0 : StringToFourCC(text.GetText()); }

// "...|ball|hinge": item 0 and the empty text clear the joint; -2 for a text that is no item.
int JointOfText(const char* text)
{
    if (!text || !*text || strcasecmp(text, "...") == 0)
        return WorldBrush::kNoJoint;
    // The numbers are the joint types as stored in m_JointType; GetProperty turns 0 and 1 back
    // into the same two words. Case is ignored, so "Ball" also gives 0.
    if (strcasecmp(text, "ball") == 0)
        return 0;
    if (strcasecmp(text, "hinge") == 0)
        return 1;
    // Kept apart from kNoJoint so that SetProperty can refuse an unknown word without clearing the
    // joint that is there.
    return -2;
}

using VectorUndo = GetSet_ConstRef_Undo<WorldBrush, Vector3>;
using VectorView = VectorMetaTable<WorldBrush, VectorUndo>;
using ColorUndo = GetSet_ByVal_Const_Undo<WorldBrush, uint32_t>;
using ColorView = ColorMetaTable<WorldBrush, ColorUndo>;

// Index and SetValue both ask here, so a spelling that reads the colour also writes it.
bool IsColorKey(const LuaValue& key)
{
    return key.EqualsString("color") || key.EqualsString("diffuse") || key.EqualsString("col");
}

// A script callable that adds or removes a custom parameter of one kind (not undoable).
class CustomParamFunctor : public ILuaMetaTable {
public:
    // The kind is held as a pointer and not copied, so its text has to outlive the functor. The
    // literals in kFunctorKeys do.
    CustomParamFunctor(WorldBrush* brush, const char* kind, bool add) : m_Brush(brush), m_Kind(kind), m_Add(add) {}
    // Takes no arguments from the stack and returns no results, so a script gets no sign of
    // whether a block was added or removed.
    int Call(lua_State* L) override
    {
        (void)L;
        if (!ZINT_CHECK_TEXT(m_Brush != nullptr, "m_Object != NULL"))
            return 0;
        if (m_Add) {
            // A kind that yields no object leaves the brush unchanged.
            if (std::unique_ptr<IBrushCustomParams> params = CreateCustomParams(m_Kind))
                m_Brush->AddCustomParam(std::move(params));
        } else if (const int i = m_Brush->FindCustomParam(m_Kind); i >= 0) {
            // One call removes the one block that FindCustomParam reports; with no such block the
            // call does nothing.
            m_Brush->RemoveCustomParam(m_Brush->GetCustomParamsAt(i), true);
        }
        return 0;
    }

private:
    // Not owned: the functor must not be called once the brush is gone.
    WorldBrush* m_Brush;
    const char* m_Kind;
    bool m_Add;
};

struct FunctorKey {
    const char* key;
    const char* kind;
    bool add;
};
// Index checks these keys before its own. The kind text is what CreateCustomParams and
// FindCustomParam are given, so it has to match the names they know.
constexpr FunctorKey kFunctorKeys[] = {
    {"add_cloth", "Cloth", true},           {"add_door", "Door", true},
    {"add_action_map", "ActionMap", true},  {"add_script_phys", "ScriptPhys", true},
    {"remove_door", "Door", false},         {"remove_cloth", "Cloth", false},
    {"remove_script_phys", "ScriptPhys", false},
};

// Expects the table on top of the stack. Pushing the name and the value moves it to -3, and
// lua_settable pops both again, so the table is back on top for the next field.
void SetField(lua_State* L, const char* name, float value)
{
    lua_pushstring(L, name);
    lua_pushfloat(L, value);
    lua_settable(L, -3);
}

} // namespace

// ---- the property table ----

const char* GetBrushPropertyName(int id)
{
    const Row* r = RowOf(id);
    return r ? r->name : "";
}

// Gives -1 for null and for unknown names. Ids that stand only in kBitRows or in SetProperty's
// switch have no name and can't be found this way.
int WorldBrush::FindProperty(const char* name)
{
    if (!name)
        return -1;
    for (const Row& r : kRows)
        if (strcasecmp(r.name, name) == 0)
            return r.id;
    return -1;
}

LuaValue& WorldBrush::GetProperty(LuaValue& out, int row)
{
    // Nil is the answer for unknown ids and for rows that have no case below, so it is set before
    // anything else.
    out = LuaValue::Nil();
    const Row* r = RowOf(row);
    if (!r)
        return out;
    if (const BitRow* b = BitRowOf(row)) {
        const bool set = ((b->word == 1 ? m_BrushFlags : m_Flags2) & b->mask) != 0;
        // Comparing with the negation flips the bit only for inverted rows, which spares them a
        // case of their own.
        return out = LuaValue::Bool(set != b->inverted);
    }
    const StaticPhysicsTemplates& lists = StaticPhysicsTemplates::Get();
    // A null name is turned into an empty text before TempText gets it.
    auto text = [&](const char* t) -> LuaValue& { return out = LuaValue::Str(views::TempText(t ? t : "")); };
    switch (row) {
    case 0: return text(GetName());
    case 1: return text(m_ModelName.c_str());
    case 2: return out = LuaValue::Int(m_Skin);
    case 6: return out = LuaValue::Float(m_LodDist);
    case 7: return out = LuaValue::Float(m_ViewDist);
    case 12: return out = LuaValue::Bool(IsOutdoorOnly());
    case 13: return out = LuaValue::Float(m_Brightness);
    case 14: return out = LuaValue::Bool((m_BrushFlags & WBF_CAST_SUN_SHADOW) != 0);
    case 17: return out = LuaValue::Int(m_ShadowViewRatio);
    // 255 stands for no occluder id and is shown as an empty text. Load uses the same value when a
    // stored id is 0.
    case 18: return out = LuaValue::Str(FourCCText(m_OccluderId == 255 ? 0 : m_OccluderId));
    case 20: return out = LuaValue::Float(m_GIReflectance);
    case 29: return out = LuaValue::Str(FourCCText(m_UniqueId));
    case 33: return out = LuaValue::Bool((m_BrushFlags & WBF_PIVOT_AS_CENTRE) != 0);
    case 36: return out = LuaValue::Bool((m_BrushFlags & WBF_PHYSICS) != 0);
    // The brush keeps one-byte indexes into the shared lists; scripts see the names at those
    // places, taken from the same lists SetProperty searches.
    case 37: return text(StaticPhysicsTemplates::NameAt(lists.shapes, m_PhysicsShape));
    case 38: return text(StaticPhysicsTemplates::NameAt(lists.materials, m_PhysicsMaterial));
    case 39: return text(StaticPhysicsTemplates::NameAt(lists.templates, m_PhysicsTemplate));
    case 40: return out = LuaValue::Float(m_PhysicsWeight);
    case 41: return out = LuaValue::Float(GetPhysicsMass());
    // The type counts only while WBF2_JOINT is set, so a leftover m_JointType is not reported as a
    // joint.
    case 48: return text((m_Flags2 & WBF2_JOINT) ? (m_JointType == 0 ? "ball" : m_JointType == 1 ? "hinge" : "") : "");
    case 53: return out = LuaValue::Float(m_WindFactor);
    case 58: return out = LuaValue::Str(FourCCText(m_GameTypeId));
    default: return out;
    }
}

// False means an unknown id or a text that is in none of the row's choices. True means that the
// row was handled, not that the value took effect: a model that SetModel turns down still gives
// true. Nothing here pushes an undo step.
bool WorldBrush::SetProperty(int row, const LuaValue& value)
{
    if (const BitRow* b = BitRowOf(row)) {
        // Turns the script's value into the bit's own sense: true for an inverted row gives false
        // and clears the bit.
        const bool on = value.ToBool() != b->inverted;
        if (b->word == 1)
            SetFlag1(b->mask, on);
        else
            SetFlag2(b->mask, on);
        return true;
    }
    const StaticPhysicsTemplates& lists = StaticPhysicsTemplates::Get();
    auto listIndex = [&](const std::vector<std::string>& list, uint8_t& field) {
        // The field is one byte, so an index past 255 is refused like a name that isn't found.
        // Both leave the field and the edit flag as they were.
        const int i = StaticPhysicsTemplates::Find(list, value.Format().GetText());
        if (i < 0 || i > 255)
            return false;
        field = uint8_t(i);
        m_EditFlags |= WBE_PHYSICS_EDITED;
        return true;
    };
    switch (row) {
    case 0: SetName(value.Format().GetText()); return true;
    case 1: {
        const String name = value.Format();
        // The current skin is passed along so that a model change keeps it. The transform is
        // refreshed only when the model was taken.
        if (SetModel(name.GetText(), m_Skin))
            OnTransformChanged();
        return true;
    }
    case 2: SetSkin(value.ToInt()); return true;
    case 6: SetLodDist(value.ToFloat()); return true;
    case 7: SetViewDist(value.ToFloat()); return true;
    // Swaps the lowest and third bytes and forces the top byte to 0xFF: 0x112233 becomes
    // 0xFF332211. The id is in no name table and reads as nil.
    case 10: SetColor(0xFF000000u | (value.ToInt() & 0xFF) << 16 | (value.ToInt() & 0xFF00) | ((value.ToInt() >> 16) & 0xFF)); return true;
    case 12: SetOutdoorOnly(value.ToBool()); return true;
    case 13: SetBrightness(value.ToFloat()); return true;
    case 14:
        // Compares with the old flag, so it must come before the calls below that change it. The
        // box is rebuilt only on the step from off to on.
        if (value.ToBool() && !(m_BrushFlags & WBF_CAST_SUN_SHADOW))
            UpdateShadowBox();
        SetCastSunShadow(value.ToBool());
        // A brush in no quadtree keeps the setting for when it is placed.
        SetFlag1(WBF_CAST_SUN_SHADOW, value.ToBool());
        return true;
    // Only the low byte is kept: 300 is stored as 44.
    case 17: m_ShadowViewRatio = uint8_t(value.ToInt() & 0xFF); return true;
    case 18: m_OccluderId = StringToFourCC(value.Format().GetText()); return true;
    case 20: m_GIReflectance = value.ToFloat(); return true;
    // Written by id only, since 25 has no row in kRows and GetProperty answers nil for it.
    case 25: m_SpareFloat = value.ToFloat(); RequestWorldRedraw(); return true;
    case 29: m_UniqueId = FourCCOfText(value.Format()); return true;
    case 33: SetPivotAsCenter(value.ToBool()); return true;
    case 36: SetEnablePhysics(value.ToBool()); return true;
    case 37: return listIndex(lists.shapes, m_PhysicsShape);
    case 38: return listIndex(lists.materials, m_PhysicsMaterial);
    case 39: return listIndex(lists.templates, m_PhysicsTemplate);
    case 40: m_PhysicsWeight = value.ToFloat(); m_EditFlags |= WBE_PHYSICS_EDITED; return true;
    case 41: SetPhysicsMass(value.ToFloat()); m_EditFlags |= WBE_PHYSICS_EDITED; return true;
    case 48: {
        const int joint = JointOfText(value.Format().GetText());
        if (joint == -2)
            return false;   // not an item of the list
        // kNoJoint arrives here too, so clearing a joint counts as a physics edit just like
        // setting one.
        SetPhysicsJoint(uint8_t(joint));
        m_EditFlags |= WBE_PHYSICS_EDITED;
        return true;
    }
    case 53: m_WindFactor = value.ToFloat(); return true;
    case 58: m_GameTypeId = FourCCOfText(value.Format()); return true;
    default: return false;
    }
}

// The pages are asked for by kind name, so this code needs none of their types. A null host is
// accepted and adds nothing.
void WorldBrush::CreateRollouts(IRolloutHost* host)
{
    if (!host)
        return;
    AddRolloutOfKind(*host, "BrushParamsRollout", this, "Brush Params");
    AddRolloutOfKind(*host, "BrushLightmapRollout", this, "Lightmaps");
    AddRolloutOfKind(*host, "BrushCustomProps", this, "Custom Properties");
    AddRolloutOfKind(*host, "BrushPrefabRollout", this, "Prefabs");
}

// ---- script keys ----

void WorldBrush::Index(const LuaValue& key, lua_State* L)
{
    // Numbers and other keys that aren't strings belong to the base class; the comparisons below
    // rely on key.s being set.
    if (key.kind != LVK_STRING || !key.s) {
        ObjectClass::Index(key, L);
        return;
    }
    for (const FunctorKey& f : kFunctorKeys)
        if (key.EqualsString(f.key)) {
            // Each key handled here clears the stack first, so that its single result is all that
            // is left on it.
            lua_settop(L, 0);
            ILuaMetaTable::PushTemp(new CustomParamFunctor(this, f.kind, f.add), L);
            return;
        }
    if (key.EqualsString("PhysicsJointAnchor") || key.EqualsString("PhysicsJointAxis")) {
        const bool anchor = key.EqualsString("PhysicsJointAnchor");
        lua_settop(L, 0);
        // The view gets the setter and getter as well as the value, so that a script can change a
        // single component and still go through the brush.
        auto* view = anchor ? new VectorView(this, m_JointAnchor, &WorldBrush::SetPhysicsJointAnchor,
                                             &WorldBrush::GetPhysicsJointAnchor)
                            : new VectorView(this, m_JointAxis, &WorldBrush::SetPhysicsJointAxis,
                                             &WorldBrush::GetPhysicsJointAxis);
        ILuaMetaTable::PushTemp(view, L);
    } else if (IsColorKey(key)) {
        lua_settop(L, 0);
        ILuaMetaTable::PushTemp(new ColorView(this, m_Color, &WorldBrush::SetColor, &WorldBrush::GetColor), L);
    } else if (key.EqualsString("custom")) {
        lua_settop(L, 0);
        lua_newtable(L);
        // Each block is entered three times: by its place from 1, by its type name and by that
        // name in lower case. With two blocks of one kind the name entries end up on the later
        // one, while both keep their numbers.
        for (size_t i = 0; i < m_CustomParams.size(); ++i) {
            IBrushCustomParams* params = m_CustomParams[i].get();
            lua_pushnumber(L, double(i + 1));
            ILuaObject::Push(params, L);
            lua_settable(L, -3);
            std::string name = params->GetTypeName();
            lua_pushstring(L, name.c_str());
            ILuaObject::Push(params, L);
            lua_settable(L, -3);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            lua_pushstring(L, name.c_str());
            ILuaObject::Push(params, L);
            lua_settable(L, -3);
        }
    } else if (key.EqualsString("world_points") || key.EqualsString("WorldPoints")) {
        lua_settop(L, 0);
        ZmfModelRef* model = GetModel();
        // Nil is the answer without a model or without meshes, so a script has to test the result
        // before it walks the points.
        if (!model || !ZINT_CHECK_TEXT(model->GetNumMeshes() > 0, "model->GetNumMeshes() > 0")) {
            lua_pushnil(L);
            return;
        }
        // Only this one mesh is read, not every mesh of the model.
        const Mesh& mesh = model->GetMesh(0, 0);
        lua_newtable(L);
        for (size_t i = 0; i < mesh.m_Vertices.size(); ++i) {
            // Points are moved by the world matrix as it is now; the script's table is a snapshot
            // and does not follow later moves.
            const Vector3 p = m_WorldMatrix.TransformPoint(mesh.m_Vertices.data()[i]);
            lua_pushnumber(L, double(i + 1));
            lua_newtable(L);
            SetField(L, "x", p.x);
            SetField(L, "y", p.y);
            SetField(L, "z", p.z);
            lua_settable(L, -3);
        }
    } else if (key.EqualsString("textures") || key.EqualsString("texture")) {
        lua_settop(L, 0);
        ZmfModelRef* model = GetModel();
        if (!model) {
            lua_pushnil(L);
            return;
        }
        // A skin number past the model's range falls back to the last skin: 5 with three skins
        // reads skin 2.
        const Skin& skin = model->GetSkin(std::min(int(m_Skin), model->GetNumSkins() - 1));
        lua_newtable(L);
        // Counts only the names that are pushed, so empty slots leave no holes in the list. A
        // texture used twice is listed twice.
        int n = 0;
        for (int m = 0; m < skin.GetNumMaterials(); ++m)
            for (int slot = 0; slot < 8; ++slot)
                if (const char* name = skin.GetMaterial(m)->GetTextureName(slot); name && *name) {
                    lua_pushnumber(L, double(++n));
                    lua_pushstring(L, name);
                    lua_settable(L, -3);
                }
    } else if (key.EqualsString("aabb_model")) {
        lua_settop(L, 0);
        if (!ZINT_CHECK_TEXT(m_Model != nullptr, "m_Model != NULL && m_Model->GetModel() != NULL")) {
            lua_pushnil(L);
            return;
        }
        // The box is passed on as the model gives it; the brush's world matrix is not applied,
        // unlike for world_points.
        const Vector3 lo = m_Model->GetBoxMin(), hi = m_Model->GetBoxMax();
        lua_newtable(L);
        SetField(L, "x1", lo.x);
        SetField(L, "y1", lo.y);
        SetField(L, "z1", lo.z);
        SetField(L, "x2", hi.x);
        SetField(L, "y2", hi.y);
        SetField(L, "z2", hi.z);
    } else {
        ObjectClass::Index(key, L);
    }
}

// Unlike Index, a key that is no string gives nil here without asking the base class.
LuaValue& WorldBrush::GetValue(LuaValue& out, const LuaValue& key)
{
    if (key.kind != LVK_STRING || !key.s)
        return out = LuaValue::Nil();
    return ObjectClass::GetValue(out, key);
}

void WorldBrush::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (key.kind != LVK_STRING || !key.s)
        return;
    if (IsColorKey(key)) {
        // The undo step itself carries the new colour to SetColor, so there is no separate
        // assignment here.
        DoAndPushUndo(new ColorUndo(this, ReadScriptColor(value), &WorldBrush::SetColor, &WorldBrush::GetColor));
        return;
    }
    const bool anchor = key.EqualsString("PhysicsJointAnchor");
    if (anchor || key.EqualsString("PhysicsJointAxis")) {
        // Scratch values, one for each member read from the table.
        LuaValue x, y, z;
        const Vector3 v(GetValueTableMember(x, value, "x").ToFloat(), GetValueTableMember(y, value, "y").ToFloat(),
                        GetValueTableMember(z, value, "z").ToFloat());
        // Raised here and not by the undo step, which is only given the vector's setter and
        // getter.
        m_EditFlags |= WBE_PHYSICS_EDITED;
        if (anchor)
            DoAndPushUndo(new VectorUndo(this, v, &WorldBrush::SetPhysicsJointAnchor, &WorldBrush::GetPhysicsJointAnchor));
        else
            DoAndPushUndo(new VectorUndo(this, v, &WorldBrush::SetPhysicsJointAxis, &WorldBrush::GetPhysicsJointAxis));
        return;
    }
    ObjectClass::SetValue(key, value);
}

} // namespace Zint
