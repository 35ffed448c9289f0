/*
 * Gives Lua scripts named access to a Material. Plain values are read through GetValue, while
 * Index builds the results that are tables or nested views, such as the texture slots, the
 * constants and the colour. SetValue and the texture slot view turn assignments into undo records,
 * except for the animation script, which is compiled directly. Both the script object and its
 * records keep the material's pointer with its serial and test the pair before use. A script that
 * touches a lost material gets an exception, while an undo step on one is skipped.
 */
#include "MeshSystem/script/MaterialScript.h"

#include "Kernel/TextHelpers.h"
#include "MeshSystem/Material.h"
#include "RenderSystem/Texture.h"
#include "Undo/UndoTemplates.h"
#include "script/PropertyViews.h"
#include "script/PropertyViewsArrays.h"
#include "script/ScriptManager.h"

#include <iterator>
#include <string>
#include <vector>

namespace Zint {

namespace {

// A record over a material that does nothing once the material is gone: a model reload replaces the
// materials of its skins while the undo history keeps the records.
template <typename Record>
class Guarded : public Record {
public:
    // The material must not be null: its serial is read here. The remaining arguments go unchanged
    // to Record, after the material.
    template <typename... A>
    explicit Guarded(Material* material, A&&... args)
        : Record(material, std::forward<A>(args)...), m_material(material), m_serial(material->GetSerial())
    {
    }
    void Undo() override
    {
        // Tested on every call, not once, since the material can go between an Undo and the
        // following Redo.
        if (Material::IsLive(m_material, m_serial))
            Record::Undo();
    }
    void Redo() override
    {
        if (Material::IsLive(m_material, m_serial))
            Record::Redo();
    }

private:
    Material* m_material;
    uint64_t m_serial;
};

using ConstantRecord = IndexedValue_Undo<Material, D3DXVECTOR4, &Material::SetConstant, &Material::GetConstant>;
using ConstantUndo = Guarded<ConstantRecord>;
using ConstantView = Vector4MetaTable<Material, ConstantUndo>;
using SlotFileUndo = IndexedValue_Undo<Material, std::string, &Material::SetTextureFile, &Material::GetTextureFile>;
using ColorUndo = GetSet_ByVal_Const_Undo<Material, uint32_t>;
using ColorView = ColorMetaTable<Material, Guarded<ColorUndo>>;

// The eight texture slots by 1 to 8, written through guarded records.
class TextureSlots : public MetaArrayMetaTable<Material, std::string, &Material::SetTextureFile,
                                               &Material::GetTextureFile, &Material::GetNumTextureSlots> {
public:
    explicit TextureSlots(Material* material) : MetaArrayMetaTable(material), m_material(material) {}
    // A key that is not an integer is ignored without an error, while an integer outside the slots
    // throws. Scripts count from 1 and the record takes a zero-based slot, so key 1 writes slot 0.
    void SetValue(const LuaValue& key, const LuaValue& value) override
    {
        if (key.kind != LVK_INT)
            return;
        const int64_t i = views::ListIndex(key, Material::MAX_NUM_TEXTURES);
        if (i < 0)
            views::ThrowOutOfRange(key, Material::MAX_NUM_TEXTURES);
        DoAndPushUndo(new Guarded<SlotFileUndo>(m_material, uint32_t(i), views::FromLua<std::string>(value)));
    }

private:
    Material* m_material;
};
template <typename T, typename S = T>
using PlainUndo = GetSet_Common<Material, T, void (Material::*)(S), S (Material::*)() const>;

// Blend mode names of the script, as read and as written.
constexpr const char* kBlendReadNames[] = {"none", "AlphaTested", "AlphaBlended", "Additive", "AdditiveBlur"};
// The position in either table is the blend mode value, so both must keep the same order. They
// differ only in the case of the first entry, and writing compares without case, so a name that
// was read can be written back.
constexpr const char* kBlendWriteNames[] = {"None", "AlphaTested", "AlphaBlended", "Additive", "AdditiveBlur"};

// Values index kKeys, so the two lists must change together. Each diffuse key must also stay
// directly before its normal counterpart, because GetValue subtracts the diffuse key to get
// texture slot 0 or 1.
enum Key {
    K_NAME, K_SHADER, K_SPEC_STRENGTH, K_SPEC_GLOSS, K_SHADOW, K_OCCLUSION, K_LIGHTMAP, K_DIFFUSE_MAP, K_NORMAL_MAP,
    K_DIFFUSE_SIZE, K_NORMAL_SIZE, K_DIFFUSE_ALPHA, K_NORMAL_ALPHA, K_ALPHA_REF, K_NUM_TEXTURES, K_NUM_TEXTURES2,
    K_ALPHA, K_GLOW, K_SURFACE, K_BLEND, K_COUNT
};
// These strings are what scripts type, "ShadowRecieve" included; SetValue compares against the
// same spelling, so correcting it in one place would split reading from writing.
constexpr const char* kKeys[K_COUNT] = {
    "name",           "shader",          "SpecStrength",       "SpecGloss",         "ShadowRecieve", "RenderOcclusion",
    "LightmapBrightness", "DiffuseMap",  "NormalMap",          "DiffuseMapSize",    "NormalMapSize",
    "DiffuseMapUseAlpha", "NormalMapUseAlpha", "AlphaRef",     "num_textures",      "numtextures",   "Alpha",
    "Glow",           "Surface",         "BlendMode"};

// Returns the position of the key in the list, or -1. Callers use that position as a register or
// slot number, so the order of their names matters.
int Find(const LuaValue& key, std::initializer_list<const char*> names)
{
    int i = 0;
    for (const char* name : names) {
        if (key.EqualsString(name))
            return i;
        ++i;
    }
    return -1;
}

// Null becomes empty text. The text goes through TempText because a caller may pass the characters
// of a temporary string, as GetValue does with the shader name.
LuaValue Text(const char* text) { return LuaValue::Str(views::TempText(text ? text : "")); }

// An empty slot counts as 0 bytes.
uint32_t TextureSize(const Material& m, int slot)
{
    const Texture* t = m.GetTexture(slot);
    return t ? t->m_dwByteSize : 0;
}

bool TextureHasAlpha(const Material& m, int slot)
{
    const Texture* t = m.GetTexture(slot);
    return t && t->m_bHasAlpha;
}

// A new result table [1..n] made by `push`, left alone on the stack.
template <typename F>
void PushList(lua_State* L, int n, F push)
{
    // Clears the call's arguments first, so the table ends up alone. `push` must leave exactly one
    // value: lua_rawseti expects the table right below it and pops it. With n of 0 the result is
    // an empty table.
    lua_settop(L, 0);
    lua_newtable(L);
    for (int i = 0; i < n; ++i) {
        push(i);
        lua_rawseti(L, -2, i + 1);
    }
}

// Puts the material in front of the arguments and wraps the record in Guarded, so callers name
// only the bare record type and its own values.
template <typename Undo, typename... A>
void DoRecord(Material* material, A&&... args)
{
    DoAndPushUndo(new Guarded<Undo>(material, std::forward<A>(args)...));
}

int Member(const LuaValue& table, const char* name)
{
    LuaValue member;
    // Converted to a number before the local that backs the lookup goes out of scope.
    return GetValueTableMember(member, table, name).ToInt();
}

float FloatMember(const LuaValue& table, const char* name)
{
    LuaValue member;
    return GetValueTableMember(member, table, name).ToFloat();
}

} // namespace

void MaterialScript::Push(Material* material, lua_State* L) { ILuaMetaTable::PushTemp(new MaterialScript(material), L); }

// Null is accepted and gets serial 0, since there is no object to ask for one.
MaterialScript::MaterialScript(Material* material) : m_material(material), m_serial(material ? material->GetSerial() : 0) {}

// Entry check of the script-facing methods; the pointer it returns should be fetched anew for each
// call, not kept.
Material* MaterialScript::Live() const
{
    if (!Material::IsLive(m_material, m_serial))
        throw ScriptException("The material is gone");
    return m_material;
}

const char* MaterialScript::ToString() { return views::TempText(Live()->GetName()); }

LuaValue& MaterialScript::GetValue(LuaValue& out, const LuaValue& key)
{
    // A key outside the table matches no case and ends in the base class, but only after Live has
    // passed.
    const int k = views::KeyIndex(key, kKeys, K_COUNT);
    const Material& m = *Live();
    switch (k) {
    case K_NAME: return out = Text(m.GetName());
    case K_SHADER: return out = Text(m.GetShaderName().c_str());
    case K_SPEC_STRENGTH: return out = LuaValue::Float(m.GetSpecularStrength());
    case K_SPEC_GLOSS: return out = LuaValue::Float(m.GetSpecularGloss());
    case K_SHADOW: return out = LuaValue::Bool(m.GetShadowReceive());
    case K_OCCLUSION: return out = LuaValue::Bool(m.GetRenderOcclusion());
    case K_LIGHTMAP: return out = LuaValue::Float(m.GetLightmapBrightness());
    case K_DIFFUSE_MAP:
    case K_NORMAL_MAP: return out = Text(m.GetTextureName(k - K_DIFFUSE_MAP));
    case K_DIFFUSE_SIZE:
    case K_NORMAL_SIZE: return out = LuaValue::Int(int32_t(TextureSize(m, k - K_DIFFUSE_SIZE)));
    case K_DIFFUSE_ALPHA:
    // An integer 1 or 0 here, whereas the "use_alpha_channel" list holds booleans.
    case K_NORMAL_ALPHA: return out = LuaValue::Int(TextureHasAlpha(m, k - K_DIFFUSE_ALPHA) ? 1 : 0);
    case K_ALPHA_REF: return out = LuaValue::Int(m.GetAlphaRef());
    case K_NUM_TEXTURES:
    // Both spellings give the fixed number of slots, not how many are filled.
    case K_NUM_TEXTURES2: return out = LuaValue::Int(Material::MAX_NUM_TEXTURES);
    case K_ALPHA:
    // Alpha and glow are the same value, the top byte of the diffuse colour: 0x80FFFFFF reads as
    // 128.
    case K_GLOW: return out = LuaValue::Int(int32_t(m.GetDiffuseColor() >> 24));
    case K_SURFACE: return out = Text(m.GetSurfaceType());
    // A mode beyond the name table reads as empty text instead of indexing past its end.
    case K_BLEND: return out = Text(m.GetBlendMode() < std::size(kBlendReadNames) ? kBlendReadNames[m.GetBlendMode()] : "");
    default: return ILuaMetaTable::GetValue(out, key);
    }
}

// Handles the keys whose result is a table or a view and leaves it alone on the stack; the other
// keys go to the base class.
void MaterialScript::Index(const LuaValue& key, lua_State* L)
{
    Material* m = Live();
    if (Find(key, {"texture", "textures"}) >= 0) {
        lua_settop(L, 0);
        ILuaMetaTable::PushTemp(new TextureSlots(m), L);
    } else if (Find(key, {"use_alpha_channel", "UseAlphaChannel"}) >= 0) {
        PushList(L, Material::MAX_NUM_TEXTURES, [&](int i) { lua_pushboolean(L, TextureHasAlpha(*m, i) ? 1 : 0); });
    } else if (Find(key, {"texture_size", "textures_size", "TextureSize", "TexturesSize"}) >= 0) {
        PushList(L, Material::MAX_NUM_TEXTURES, [&](int i) { lua_pushnumber(L, int32_t(TextureSize(*m, i))); });
    } else if (const int reg = Find(key, {"c0", "c1", "c2", "c3"}); reg >= 0) {
        lua_settop(L, 0);
        ILuaMetaTable::PushTemp(new ConstantView(m, uint32_t(reg), m->GetConstant(uint32_t(reg))), L);
    } else if (key.EqualsString("anim_script")) {
        // Held in a local because the lambda refers to it while the table is filled; Lua copies
        // each string as it is pushed.
        const std::vector<std::string> lines = m->GetAnimationScript();
        PushList(L, int(lines.size()), [&](int i) { lua_pushstring(L, lines[size_t(i)].c_str()); });
    } else if (key.EqualsString("Diffuse")) {
        lua_settop(L, 0);
        ILuaMetaTable::PushTemp(new ColorView(m, m->GetDiffuseColor(), &Material::SetDiffuseColor,
                                              &Material::GetDiffuseColor), L);
    } else {
        ILuaMetaTable::Index(key, L);
    }
}

void MaterialScript::SetValue(const LuaValue& key, const LuaValue& value)
{
    Material* m = Live();
    if (key.EqualsString("Shader")) {
        using Undo = GetSet_Common<Material, std::string, void (Material::*)(const std::string&),
                                   std::string (Material::*)() const>;
        // The cast picks the SetShader overload that matches the setter type of the record.
        DoRecord<Undo>(m, value.ToStdString(), static_cast<void (Material::*)(const std::string&)>(&Material::SetShader),
                   &Material::GetShaderName);
    } else if (key.EqualsString("anim_script")) {
        // Anything but a table is refused before the current script is touched.
        if (!ZINT_CHECK_TEXT(value.kind == LVK_TABLE && value.t, "value.t != NULL"))
            return;
        std::vector<std::string> lines;
        // Reads from index 1 up to the first gap, so {"a", nil, "b"} yields only "a", and an empty
        // table yields no lines.
        for (int i = 1;; ++i) {
            const LuaValue* line = value.t->Find(LuaValue::Int(i));
            if (!line || line->IsNil())
                break;
            lines.push_back(line->ToStdString());
        }
        // Applied at once, without an undo record made here.
        m->CompileAnimationScript(lines);
    } else if (key.EqualsString("Surface")) {
        DoRecord<StringGetSet_Undo<Material>>(m, value.ToString(), &Material::SetSurfaceType, &Material::GetSurfaceType);
    } else if (key.EqualsString("SpecStrength")) {
        DoRecord<PlainUndo<float>>(m, value.ToFloat(), &Material::SetSpecularStrength, &Material::GetSpecularStrength);
    } else if (key.EqualsString("SpecGloss")) {
        DoRecord<PlainUndo<float>>(m, value.ToFloat(), &Material::SetSpecularGloss, &Material::GetSpecularGloss);
    } else if (key.EqualsString("AlphaRef")) {
        // The record stores 32 bits while the accessors work with 16, hence the two type
        // arguments.
        DoRecord<PlainUndo<uint32_t, uint16_t>>(m, uint32_t(value.ToInt()), &Material::SetAlphaRef, &Material::GetAlphaRef);
    } else if (key.EqualsString("ShadowRecieve")) {
        DoRecord<PlainUndo<bool>>(m, value.ToBool(), &Material::SetShadowReceive, &Material::GetShadowReceive);
    } else if (key.EqualsString("RenderOcclusion")) {
        DoRecord<PlainUndo<bool>>(m, value.ToBool(), &Material::SetRenderOcclusion, &Material::GetRenderOcclusion);
    } else if (key.EqualsString("LightmapBrightness")) {
        DoRecord<PlainUndo<float>>(m, value.ToFloat(), &Material::SetLightmapBrightness, &Material::GetLightmapBrightness);
    } else if (const int slot = Find(key, {"DiffuseMap", "NormalMap"}); slot >= 0) {
        DoRecord<SlotFileUndo>(m, uint32_t(slot), value.ToStdString());
    } else if (key.EqualsString("BlendMode")) {
        const std::string name = value.ToStdString();
        // Starts from the current mode, so an unknown name changes nothing. A record is pushed
        // only for a real change, which keeps empty steps out of the undo history.
        uint32_t mode = m->GetBlendMode();
        for (uint32_t i = 0; i < std::size(kBlendWriteNames); ++i)
            if (StringEqualsNoCase(name.c_str(), kBlendWriteNames[i]))
                mode = i;
        if (mode != m->GetBlendMode())
            DoRecord<PlainUndo<uint32_t>>(m, mode, &Material::SetBlendMode, &Material::GetBlendMode);
    } else if (key.EqualsString("Diffuse")) {
        // Packs the members as alpha, red, green, blue from the top byte down: a=255, r=16, g=32,
        // b=48 gives 0xFF102030. Each is masked to its low 8 bits, so 256 becomes 0 and cannot
        // spill into its neighbour.
        const uint32_t color = (uint32_t(Member(value, "a") & 0xFF) << 24) | (uint32_t(Member(value, "r") & 0xFF) << 16) |
                               (uint32_t(Member(value, "g") & 0xFF) << 8) | uint32_t(Member(value, "b") & 0xFF);
        DoRecord<ColorUndo>(m, color, &Material::SetDiffuseColor, &Material::GetDiffuseColor);
    } else if (Find(key, {"Alpha", "Glow"}) >= 0) {
        // Replaces only the top byte and keeps the colour: writing 128 over 0xFF102030 gives
        // 0x80102030.
        const uint32_t color = (m->GetDiffuseColor() & 0x00FFFFFF) | (uint32_t(value.ToInt()) << 24);
        DoRecord<ColorUndo>(m, color, &Material::SetDiffuseColor, &Material::GetDiffuseColor);
    } else if (const int reg = Find(key, {"c0", "c1", "c2", "c3"}); reg >= 0) {
        // Replaces the whole register, so the four members are all looked up, even to change one.
        const D3DXVECTOR4 v{FloatMember(value, "x"), FloatMember(value, "y"), FloatMember(value, "z"),
                            FloatMember(value, "w")};
        DoRecord<ConstantRecord>(m, uint32_t(reg), v);
    } else {
        // Keys that can only be read, such as the texture sizes and counts, also arrive here.
        ILuaMetaTable::SetValue(key, value);
    }
}

} // namespace Zint
