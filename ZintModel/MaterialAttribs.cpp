/*
 * Reads and edits the per-skin tables in a material attribute's parameter block and turns one skin
 * into a MaterialVariant. Shader, blend mode, alpha reference and glow have one row per skin.
 * Textures and constants each use three parallel tables, where a packed word in the info table
 * names the skin a row belongs to. Rows of such a group must be added and deleted together, or
 * names, values and skins no longer line up.
 */
#include "ZintModel/MaterialAttribs.h"

#include "ZintModel/ExportLog.h"
#include "ZintModel/ExportMaterial.h"
#include "ZintModel/PlugIn.h"

#include "Platform/modelhost/Material.h"
#include "Platform/win32/AsciiCase.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace Zint::ZintModel {

using namespace Host;

namespace {

// The position in this list is the parameter's number: MatParamBlockDesc uses it as the id and
// MatSkins looks names up by it. The order must match matp and the type list below.
const char* const kMatParamNames[matp::kCount] = {"SkinCount",  "SkinCurrent", "texturesName", "texturesSkinID",
                                                  "texturesFile", "shaderFX",  "colorsName",   "colorsColor",
                                                  "colorsInfo", "blendMode",   "AlphaRef",     "GlowWeight"};

// Attributes without parameter block 0 are passed over, so callers may use that block unchecked.
// The first match wins, and a null material or one without a container gives null.
CustAttrib* FindAttrib(const Mtl* mtl, const char* className)
{
    const ICustAttribContainer* c = mtl ? mtl->GetCustAttribContainer() : nullptr;
    for (int i = 0; c && i < c->GetNumCustAttribs(); ++i) {
        CustAttrib* a = c->GetCustAttrib(i);
        if (a && a->GetParamBlock(0) && a->ClassName() == className)
            return a;
    }
    return nullptr;
}

}  // namespace

// Reinterprets the 32 bits without converting the number: 1.0f gives 0x3F800000. Packed words are
// kept in float parameters this way and mean nothing as numbers.
uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }
float BitsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }

ParamBlockDesc2 MatParamBlockDesc()
{
    ParamBlockDesc2 d;
    d.id = 0;
    d.int_name = "ZmfMatParameters";
    // The skin ID and colour info columns are floats because they carry packed bits.
    const int types[matp::kCount] = {TYPE_INT,    TYPE_INT,    TYPE_STRING, TYPE_FLOAT, TYPE_STRING, TYPE_STRING,
                                     TYPE_STRING, TYPE_POINT4, TYPE_FLOAT,  TYPE_INT,   TYPE_INT,    TYPE_FLOAT};
    // Parameters from kTexturesName on are tables with rows; the skin count and current skin
    // before them are single values.
    for (int i = 0; i < matp::kCount; ++i)
        d.Add(ParamID(i), kMatParamNames[i], types[i], i >= matp::kTexturesName).local_name = "Spin";
    return d;
}

ParamBlockDesc2 CollMatParamBlockDesc()
{
    ParamBlockDesc2 d;
    d.id = 0;
    d.int_name = "ZmfCollMatParameters";
    ParamDef& p = d.Add(0, "SurfaceType", TYPE_STRING);
    // The same text that MaterialSurfaceType falls back to.
    p.def.s = "Generic";
    p.local_name = "Spin";
    return d;
}

CollMatCustAttrib::CollMatCustAttrib() { AddParamBlock(CollMatParamBlockDesc()); }
Class_ID CollMatCustAttrib::ClassID() const { return kCollMatCustAttribClassID; }
MatCustAttrib::MatCustAttrib() { AddParamBlock(MatParamBlockDesc()); }
Class_ID MatCustAttrib::ClassID() const { return kMatCustAttribClassID; }

CustAttrib* FindSurfaceAttrib(const Mtl* mtl) { return FindAttrib(mtl, kSurfaceAttribClassName); }
CustAttrib* FindMatAttrib(const Mtl* mtl) { return FindAttrib(mtl, kMatAttribClassName); }

// True means the attribute exists, even if its type is missing or empty, which then reads as
// "Generic". On false the caller's string is left alone.
bool MaterialSurfaceType(const Mtl* mtl, std::string& type)
{
    const CustAttrib* a = FindSurfaceAttrib(mtl);
    if (!a)
        return false;
    const IParamBlock2* block = a->GetParamBlock(0);
    const ParamID id = block->FindParamID("SurfaceType");
    if (id < 0 || !block->GetValue(id, 0, type) || type.empty())
        type = "Generic";
    return true;
}

// ---- MatSkins ----

MatSkins::MatSkins(IParamBlock2& block) : m_block(block)
{
    // Ids are looked up by name, so the block may number its parameters differently. A missing one
    // gets a negative id, which the readers below treat as no data.
    for (int i = 0; i < matp::kCount; ++i)
        m_ids[i] = block.FindParamID(kMatParamNames[i]);
}

int MatSkins::Rows(ParamID p) const
{
    const int n = Id(p) < 0 ? 0 : m_block.Count(Id(p));
    return std::max(n, 0);
}

// A missing row gives 0, which would read as skin 0, so callers first limit the row to the
// shortest of the parallel tables.
uint32_t MatSkins::Bits(ParamID p, int row) const
{
    const ParamValue* v = Id(p) < 0 ? nullptr : m_block.Entry(Id(p), row);
    return v ? FloatBits(v->f) : 0;
}

int MatSkins::GetSkinCount() const { return Id(matp::kSkinCount) < 0 ? 0 : std::max(0, m_block.GetInt(Id(matp::kSkinCount))); }

// Counts from 1, unlike the skin indexes elsewhere. A stored 5 with three skins gives 3, and
// without skins the result is 1.
int MatSkins::CurrentSkin() const
{
    const int c = Id(matp::kSkinCurrent) < 0 ? 0 : m_block.GetInt(Id(matp::kSkinCurrent));
    return std::clamp(c, 1, std::max(1, GetSkinCount()));
}

void MatSkins::SetCurrentSkin(int oneBased)
{
    // Stored as given; CurrentSkin brings it into range when it is read.
    if (Id(matp::kSkinCurrent) >= 0)
        m_block.SetValue(Id(matp::kSkinCurrent), 0, oneBased);
}

namespace {

// Row `row` of a per-skin table, growing it with `fill` first.
template <class T> void SetRow(IParamBlock2& b, ParamID id, int row, const T& value, const T& fill)
{
    if (id < 0 || row < 0)
        return;
    // Adds the missing rows one by one: with 2 rows and row 4 wanted, rows 2, 3 and 4 are added
    // with the fill value, and then row 4 gets its own.
    for (int n = b.Count(id); n <= row; ++n) {
        b.Append(id, 1);
        if constexpr (std::is_same_v<T, std::string>)
            b.SetValue(id, 0, fill.c_str(), n);
        else
            b.SetValue(id, 0, fill, n);
    }
    if constexpr (std::is_same_v<T, std::string>)
        b.SetValue(id, 0, value.c_str(), row);
    else
        b.SetValue(id, 0, value, row);
}

}  // namespace

void MatSkins::AppendSkinRows(const std::string& shader, int blend, int alphaRef, float glow)
{
    // The old count is the zero-based index of the new skin.
    const int s = GetSkinCount();
    SetRow(m_block, Id(matp::kShaderFX), s, shader, std::string());
    SetRow(m_block, Id(matp::kBlendMode), s, blend, 0);
    SetRow(m_block, Id(matp::kAlphaRef), s, alphaRef, 128);
    SetRow(m_block, Id(matp::kGlowWeight), s, glow, 1.0f);
    // The count goes up last, once the new skin's rows exist. The parameter must be present, which
    // callers make sure of.
    m_block.SetValue(Id(matp::kSkinCount), 0, s + 1);
}

void MatSkins::AppendConstant(const std::string& name, const float value[4], int skin, int reg, int component, int kind)
{
    ParamValue n, c, info;
    n.s = name;
    c.p = {value[0], value[1], value[2], value[3]};
    // Constants() reads this word back as skin in the lowest byte, then reg, component and kind:
    // 0x03000102 is skin 2, reg 1, component 0, kind 3.
    info.f = BitsFloat(PackConstant(skin, reg, component, kind));
    m_block.Append(Id(matp::kColorsName), 1, &n);
    m_block.Append(Id(matp::kColorsColor), 1, &c);
    m_block.Append(Id(matp::kColorsInfo), 1, &info);
}

void MatSkins::AppendShaderConstants(const ShaderDesc* shader, int s)
{
    if (!shader)
        return;
    // Fixed constants get no row, because GetSkinVariant takes them straight from the shader.
    for (const ShaderConstant& c : shader->constants)
        if (c.kind != kConstFixed)
            AppendConstant(c.name, c.value, s, c.reg, c.component, c.kind);
}

// Fails when the block has no skin count parameter or already holds kMaxSkins skins.
bool MatSkins::AddDefaultSkin()
{
    if (Id(matp::kSkinCount) < 0 || GetSkinCount() >= kMaxSkins)
        return false;
    const int s = GetSkinCount();
    AppendSkinRows("Default", 0, 128, 1.0f);
    AppendShaderConstants(FindShader("Default"), s);
    return true;
}

bool MatSkins::DuplicateSkin(int src)
{
    const int count = GetSkinCount();
    // With nothing to copy, a default skin is added instead.
    if (count == 0)
        return AddDefaultSkin();
    if (count >= kMaxSkins)
        return false;
    src = std::clamp(src, 0, count - 1);
    // The four values are read before the call adds rows, and they go to the new skin, whose index
    // is the old count.
    AppendSkinRows(Shader(src), BlendMode(src), AlphaRef(src), GlowWeight(src));
    // Taken before the loop, so the rows added by AddTexture are not visited.
    const int textures = std::min({Rows(matp::kTexturesName), Rows(matp::kTexturesSkinID), Rows(matp::kTexturesFile)});
    for (int i = 0; i < textures; ++i) {
        const uint32_t bits = Bits(matp::kTexturesSkinID, i);
        if (int(bits & 0xFFFF) != src)
            continue;
        std::string source = m_block.GetStr(Id(matp::kTexturesFile), 0, i);
        AddTexture(m_block.GetStr(Id(matp::kTexturesName), 0, i), source.empty() ? "max:DiffuseMap" : source,
                   int(bits >> 16 & 0xFF), int(bits >> 24), count);
    }
    // Constants returns its own list, so adding rows to the tables inside the loop does not
    // disturb it.
    for (const ConstantRow& c : Constants(src))
        AppendConstant(c.name, c.value, count, c.reg, c.component, c.kind);
    return true;
}

void MatSkins::RemoveSkin(int s)
{
    const int count = GetSkinCount();
    if (s < 0 || s >= count)
        return;
    // A table may be shorter than the skin count, so a row is deleted only where it exists.
    for (ParamID p : {matp::kShaderFX, matp::kBlendMode, matp::kAlphaRef, matp::kGlowWeight})
        if (Rows(p) > s)
            m_block.Delete(Id(p), s, 1);
    auto walk = [&](ParamID name, ParamID info, ParamID third, uint32_t mask) {
        const int rows = std::min({Rows(name), Rows(info), Rows(third)});
        // Runs backwards because deleting a row moves the later ones down; forwards, the row after
        // each deleted one would be skipped.
        for (int i = rows - 1; i >= 0; --i) {
            const uint32_t bits = Bits(info, i);
            const int skin = int(bits & mask);
            if (skin == s) {
                for (ParamID p : {name, info, third})
                    m_block.Delete(Id(p), i, 1);
            } else if (skin > s) {
                // Skins above the removed one move down by one, and the other bits stay. Removing
                // skin 1 turns the texture word 0x03FF0002 into 0x03FF0001.
                m_block.Entry(Id(info), i)->f = BitsFloat((bits & ~mask) | uint32_t(skin - 1));
            }
        }
    };
    // The skin number takes 16 bits in a texture word but only 8 in a constant word, hence the two
    // masks.
    walk(matp::kTexturesName, matp::kTexturesSkinID, matp::kTexturesFile, 0xFFFF);
    walk(matp::kColorsName, matp::kColorsInfo, matp::kColorsColor, 0xFF);
    m_block.SetValue(Id(matp::kSkinCount), 0, count - 1);
}

// Keeps the skin's textures that the new shader has a slot for and replaces all its constants. A
// null shader leaves the skin with neither. The shader name is not stored here; SetShader does
// that.
void MatSkins::SetSkinShader(const ShaderDesc* shader, int s)
{
    const int textures = std::min({Rows(matp::kTexturesName), Rows(matp::kTexturesSkinID), Rows(matp::kTexturesFile)});
    // Backwards again, since rows are deleted on the way.
    for (int i = textures - 1; i >= 0; --i) {
        if (int(Bits(matp::kTexturesSkinID, i) & 0xFFFF) != s)
            continue;
        const std::string name = m_block.GetStr(Id(matp::kTexturesName), 0, i);
        bool kept = false;
        for (int slot = 0; shader && slot < kShaderSlots && !kept; ++slot) {
            std::string slotName, def;
            SplitSlotText(shader->slots[slot], slotName, def);
            kept = !shader->slots[slot].empty() && Ascii::EqualsNoCase(slotName, name);
        }
        if (!kept)
            for (ParamID p : {matp::kTexturesName, matp::kTexturesSkinID, matp::kTexturesFile})
                m_block.Delete(Id(p), i, 1);
    }
    const int constants = std::min({Rows(matp::kColorsName), Rows(matp::kColorsColor), Rows(matp::kColorsInfo)});
    for (int i = constants - 1; i >= 0; --i)
        if (int(Bits(matp::kColorsInfo, i) & 0xFF) == s)
            for (ParamID p : {matp::kColorsName, matp::kColorsColor, matp::kColorsInfo})
                m_block.Delete(Id(p), i, 1);
    // Has to follow the deletion above, which would otherwise remove the new rows as well.
    AppendShaderConstants(shader, s);
}

std::string MatSkins::Shader(int s) const
{
    std::string v;
    return Id(matp::kShaderFX) >= 0 && m_block.GetValue(Id(matp::kShaderFX), 0, v, s) ? v : std::string();
}

void MatSkins::SetShader(int s, const std::string& name) { SetRow(m_block, Id(matp::kShaderFX), s, name, std::string()); }

// The value for a missing row here and in the next two readers (0, 128 and 1.0) is the one SetRow
// fills gaps with, so a short table and a filled one read the same.
int MatSkins::BlendMode(int s) const
{
    int v = 0;
    return Id(matp::kBlendMode) >= 0 && m_block.GetValue(Id(matp::kBlendMode), 0, v, s) ? v : 0;
}

int MatSkins::AlphaRef(int s) const
{
    int v = 0;
    return Id(matp::kAlphaRef) >= 0 && m_block.GetValue(Id(matp::kAlphaRef), 0, v, s) ? v : 128;
}

float MatSkins::GlowWeight(int s) const
{
    float v = 0;
    return Id(matp::kGlowWeight) >= 0 && m_block.GetValue(Id(matp::kGlowWeight), 0, v, s) ? v : 1.0f;
}

void MatSkins::SetBlendMode(int s, int mode) { SetRow(m_block, Id(matp::kBlendMode), s, mode, 0); }
void MatSkins::SetAlphaRef(int s, int ref) { SetRow(m_block, Id(matp::kAlphaRef), s, ref, 128); }
void MatSkins::SetGlowWeight(int s, float glow) { SetRow(m_block, Id(matp::kGlowWeight), s, glow, 1.0f); }

void MatSkins::ExtendSkinTables(int s)
{
    // The last row index needed: with 2 skins and s = 3 it is 3.
    const int rows = std::max(GetSkinCount(), s + 1) - 1;
    // Without this test SetRow would put the default over a value that is already there.
    if (Rows(matp::kBlendMode) <= rows)
        SetRow(m_block, Id(matp::kBlendMode), rows, 0, 0);
    if (Rows(matp::kAlphaRef) <= rows)
        SetRow(m_block, Id(matp::kAlphaRef), rows, 128, 128);
    if (Rows(matp::kGlowWeight) <= rows)
        SetRow(m_block, Id(matp::kGlowWeight), rows, 1.0f, 1.0f);
}

// Takes the first row of the skin whose name matches, ignoring case. When there is none, the
// output is left untouched.
bool MatSkins::FindTexture(const std::string& name, int s, TextureRow& out) const
{
    const int textures = std::min({Rows(matp::kTexturesName), Rows(matp::kTexturesSkinID), Rows(matp::kTexturesFile)});
    for (int i = 0; i < textures; ++i) {
        const uint32_t bits = Bits(matp::kTexturesSkinID, i);
        if (int(bits & 0xFFFF) != s || !Ascii::EqualsNoCase(m_block.GetStr(Id(matp::kTexturesName), 0, i), name))
            continue;
        out.index = i;
        out.name = m_block.GetStr(Id(matp::kTexturesName), 0, i);
        out.source = m_block.GetStr(Id(matp::kTexturesFile), 0, i);
        out.mips = int(bits >> 16 & 0xFF);
        out.options = int(bits >> 24);
        return true;
    }
    return false;
}

void MatSkins::AddTexture(const std::string& name, const std::string& source, int mips, int options, int s)
{
    ParamValue n, info, file;
    n.s = name;
    // The readers take the skin from the low 16 bits, mips from the next 8 and options from the
    // top 8: skin 1, 255 mips and options 3 make 0x03FF0001.
    info.f = BitsFloat(PackTexture(s, mips, options));
    file.s = source;
    m_block.Append(Id(matp::kTexturesName), 1, &n);
    m_block.Append(Id(matp::kTexturesSkinID), 1, &info);
    m_block.Append(Id(matp::kTexturesFile), 1, &file);
}

// The whole info word is written anew, so s must be the skin the row belongs to, and index its row
// as found by FindTexture. The parameter name stays.
void MatSkins::SetTexture(int index, const std::string& source, int mips, int options, int s)
{
    if (ParamValue* info = Id(matp::kTexturesSkinID) < 0 ? nullptr : m_block.Entry(Id(matp::kTexturesSkinID), index))
        info->f = BitsFloat(PackTexture(s, mips, options));
    if (Id(matp::kTexturesFile) >= 0)
        m_block.SetValue(Id(matp::kTexturesFile), 0, source.c_str(), index);
}

std::vector<MatSkins::ConstantRow> MatSkins::Constants(int s) const
{
    std::vector<ConstantRow> out;
    const int constants = std::min({Rows(matp::kColorsName), Rows(matp::kColorsColor), Rows(matp::kColorsInfo)});
    for (int i = 0; i < constants; ++i) {
        const uint32_t bits = Bits(matp::kColorsInfo, i);
        if (int(bits & 0xFF) != s)
            continue;
        ConstantRow c;
        // The row in the tables, which SetConstantValue needs. It becomes stale as soon as an
        // earlier row is deleted.
        c.index = i;
        c.name = m_block.GetStr(Id(matp::kColorsName), 0, i);
        Point4 p;
        m_block.GetValue(Id(matp::kColorsColor), 0, p, i);
        c.value[0] = p.x, c.value[1] = p.y, c.value[2] = p.z, c.value[3] = p.w;
        c.skin = s;
        c.reg = int(bits >> 8 & 0xFF);
        c.component = int(bits >> 16 & 0xFF);
        c.kind = int(bits >> 24);
        out.push_back(std::move(c));
    }
    return out;
}

// Changes the four numbers only; skin, reg, component and kind in the info table stay as they are.
void MatSkins::SetConstantValue(int index, const float value[4])
{
    if (Id(matp::kColorsColor) >= 0)
        m_block.SetValue(Id(matp::kColorsColor), 0, Point4{value[0], value[1], value[2], value[3]}, index);
}

// Joins the skin's rows with the slots and constants of its shader. Diffuse colour and specular
// values are not touched, and the material name is used only in the warning.
void MatSkins::GetSkinVariant(int s, MaterialVariant& v, const std::string& material) const
{
    v.textures.clear();
    const std::string shaderName = Shader(s);
    const ShaderDesc* shader = shaderName.empty() ? nullptr : FindShader(shaderName);
    std::string slotNames[kShaderSlots], slotDefaults[kShaderSlots];
    for (int i = 0; shader && i < kShaderSlots; ++i)
        SplitSlotText(shader->slots[i], slotNames[i], slotDefaults[i]);
    const int textures = std::min({Rows(matp::kTexturesName), Rows(matp::kTexturesSkinID), Rows(matp::kTexturesFile)});
    for (int i = 0; i < textures; ++i) {
        const uint32_t bits = Bits(matp::kTexturesSkinID, i);
        if (int(bits & 0xFFFF) != s)
            continue;
        const std::string stored = m_block.GetStr(Id(matp::kTexturesFile), 0, i);
        TextureEntry t;
        t.parameter = m_block.GetStr(Id(matp::kTexturesName), 0, i);
        if (stored.size() > size_t(kMaxSourceText)) {
            ExportWarning("WARNING: Texture <%s> of material <%s> names a source longer than %d characters. Not exported",
                          t.parameter.c_str(), material.c_str(), kMaxSourceText);
            continue;
        }
        // Text in angle brackets after the source is the folder: "max:DiffuseMap<chars/>" gives
        // the source "max:DiffuseMap" and the folder "chars/". Without a closing bracket the rest
        // of the text is the folder.
        const size_t open = stored.find('<');
        t.source = stored.substr(0, open);
        if (open != std::string::npos) {
            const size_t close = stored.find('>', open + 1);
            t.folder = stored.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        }
        t.mips = int(bits >> 16 & 0xFF);
        t.flags = int(bits >> 24);
        // Stays -1 if no slot of the shader has this name, and WriteScriptBlock then leaves the
        // texture out.
        t.slot = -1;
        for (int k = 0; shader && k < kShaderSlots; ++k)
            if (!shader->slots[k].empty() && Ascii::EqualsNoCase(slotNames[k], t.parameter)) {
                t.slot = k;
                break;
            }
        v.textures.push_back(std::move(t));
    }
    for (int k = 0; shader && k < kShaderSlots; ++k) {
        // Slots already filled by one of the skin's own textures do not get the shader's default.
        const bool used = std::any_of(v.textures.begin(), v.textures.end(), [&](const TextureEntry& t) { return t.slot == k; });
        // Only a slot with a "#" in its first 512 characters gets an entry from the shader's
        // default.
        if (used || shader->slots[k].substr(0, 512).find('#') == std::string::npos)
            continue;
        TextureEntry t;
        t.parameter = slotNames[k];
        t.source = slotDefaults[k];
        t.slot = k;
        t.mips = 255;
        t.flags = 3;
        v.textures.push_back(std::move(t));
    }
    for (auto& c : v.constants)
        std::fill(std::begin(c), std::end(c), 0.0f);
    // The shader's fixed constants go in first, so a skin's own row for the same reg and component
    // overwrites them below.
    for (size_t k = 0; shader && k < shader->constants.size(); ++k) {
        const ShaderConstant& c = shader->constants[k];
        if (c.kind == kConstFixed && c.reg < 4)
            std::copy(std::begin(c.value), std::end(c.value), v.constants[c.reg]);
    }
    for (const ConstantRow& c : Constants(s)) {
        // The variant holds four rows of constants, so a higher reg has no place in it.
        if (c.reg > 3)
            continue;
        // The kind decides how many values count: three, four or a single one.
        const int n = c.kind == kConstFloat3 ? 3 : c.kind == kConstFloat4 || c.kind == kConstColor ? 4 : 1;
        // Stops at the end of the row: three values starting at component 2 fill components 2 and
        // 3, and the third is dropped.
        for (int k = 0; k < n && c.component + k < 4; ++k)
            v.constants[c.reg][c.component + k] = c.value[k];
    }
    // "Default" becomes an empty name, for which WriteScriptBlock writes no ShaderFX key.
    v.shader = Ascii::EqualsNoCase(shaderName, "Default") ? std::string() : shaderName;
    v.blendMode = BlendMode(s);
    v.alphaRef = AlphaRef(s);
    v.glowFactor = GlowWeight(s);
}

}  // namespace Zint::ZintModel
