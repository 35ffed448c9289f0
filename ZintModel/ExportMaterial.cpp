/*
 * Gathers what the export needs from one host material and turns it into script text and texture
 * copies. Init fills the map paths and the variants, and Equals, WriteScriptBlock and CopyTextures
 * then work from that stored state. A texture source such as "max:DiffuseMap" stays symbolic in
 * the variant and is looked up in the map paths each time it is used, so Init has to run before a
 * texture is resolved or written.
 */
#include "ZintModel/ExportMaterial.h"

#include "ZintModel/ExportOptions.h"

#include "ZintModel/ChunkWriter.h"
#include "ZintModel/ExportLog.h"
#include "ZintModel/MaterialAttribs.h"

#include "Platform/win32/AsciiCase.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace Zint::ZintModel {

const char* const ExportMaterial::kMapNames[kNumMaps] = {"DiffuseMap", "SpecularMap", "SelfIllumMap", "BumpMap", "ReflectionMap", "OpacityMap"};

namespace {

// The comparison is exact, case included, and -1 stands for a name that is not in the list.
int MapIndex(const std::string& name)
{
    for (int i = 0; i < ExportMaterial::kNumMaps; ++i)
        if (name == ExportMaterial::kMapNames[i])
            return i;
    return -1;
}

// Scales and then cuts the fraction off: 0.5 gives 127.5 and so 127. Values below 0 end at 0 and
// values above 1 at 255.
uint8_t ToByte(float v)
{
    const float c = v * 255.0f;
    return uint8_t(c <= 0 ? 0 : c >= 255 ? 255 : int(c));
}

}  // namespace

// Can be called again on the same object, since it clears the old state first. A null material
// still gets its name and one default variant, but no maps or Standard values.
void ExportMaterial::Init(Host::Mtl* mtl, const std::string& name)
{
    m_mtl = mtl;
    m_variants.clear();
    for (std::string& m : m_maps)
        m.clear();
    m_surface.clear();
    // FindMatAttrib returns only attributes that have parameter block 0, so the block can be
    // dereferenced without a check.
    if (Host::CustAttrib* attrib = FindMatAttrib(mtl)) {
        const MatSkins skins(*attrib->GetParamBlock(0));
        for (int s = 0; s < skins.GetSkinCount(); ++s) {
            MaterialVariant v;
            skins.GetSkinVariant(s, v, mtl->GetName());
            m_variants.push_back(std::move(v));
        }
    }
    // Without an attribute, or with one that holds no skins, one variant is made up, so there is
    // at least one variant after Init.
    if (m_variants.empty()) {
        MaterialVariant v;
        TextureEntry diffuse;
        diffuse.parameter = "Diffuse";
        // The map path is not known yet at this point; it is looked up when the entry is resolved.
        diffuse.source = "max:DiffuseMap";
        diffuse.slot = 0;
        diffuse.mips = 255;
        diffuse.flags = 3;
        v.textures.push_back(diffuse);
        m_variants.push_back(std::move(v));
    }
    // SetName may set the surface name from an option. It has to come after the clearing above and
    // before the surface attribute below, which wins when both are there.
    SetName(name);
    std::string surface;
    if (MaterialSurfaceType(mtl, surface))
        m_surface = surface;
    if (!mtl)
        return;
    // A material with this interface takes only its map paths from the host. The Standard values
    // further down are not read for it.
    if (mtl->GetInterface(Host::IDXMATERIAL_INTERFACE)) {
        InitShaderMaps(*mtl);
        return;
    }
    // The cast alone would also accept classes derived from StdMat, so the class ID is compared
    // too.
    auto* std = dynamic_cast<Host::StdMat*>(mtl);
    if (!std || mtl->ClassID() != Host::DMTL_CLASS_ID)
        return;
    // Sub-maps 1, 2, 5, 8, 9 and 6 as the six map paths.
    const int slots[kNumMaps] = {Host::ID_DI, Host::ID_SP, Host::ID_SI, Host::ID_BU, Host::ID_RL, Host::ID_OP};
    // Only plain bitmap textures give a path. Any other kind of sub-map leaves its entry empty.
    for (int i = 0; i < kNumMaps; ++i)
        if (auto* bm = dynamic_cast<Host::BitmapTex*>(std->GetSubTexmap(slots[i])); bm && bm->ClassID() == Host::BMTEX_CLASS_ID)
            m_maps[i] = bm->GetMapName();
    // Gloss is a percentage rounded up and kept at 0.01 or more: 0.253 gives 26.
    const float gloss = std::max(0.01f, std::ceil(100.0f * std->GetShininess(0)));
    // Rounded up as a percentage but divided by 255: a strength of 0.5 gives 50 / 255, about
    // 0.196.
    const float strength = std::max(0.0f, std::ceil(100.0f * std->GetShinStr(0))) / 255.0f;
    const Host::Color d = std->GetDiffuse(0);
    // The Standard values go to every variant, including those made from the skins of an
    // attribute, because GetSkinVariant does not fill these fields.
    for (MaterialVariant& v : m_variants) {
        v.specularGloss = gloss;
        v.specularStrength = strength;
        v.diffuse[0] = ToByte(d.r);
        v.diffuse[1] = ToByte(d.g);
        v.diffuse[2] = ToByte(d.b);
        v.diffuse[3] = ToByte(std->GetOpacity(0));
    }
}

void ExportMaterial::InitShaderMaps(Host::Mtl& mtl)
{
    // The text "None", in any case, counts as no file and becomes an empty path.
    auto file = [](const std::string& f) { return Ascii::EqualsNoCase(f, "None") ? std::string() : f; };
    // The interface can be there without this class. The parameter loop is then skipped and only
    // the effect bitmap below is tried.
    const auto* dxMtl = dynamic_cast<const Host::DxMaterial*>(&mtl);
    if (const Host::IParamBlock2* block = dxMtl ? dxMtl->GetParamBlock(0) : nullptr)
        for (const Host::ParamDef& p : block->GetDesc().params) {
            if (p.type != Host::TYPE_BITMAP || p.table)
                continue;
            const int slot = TextureSlotFromName(p.int_name);
            // Turns a texture slot into an index of kMapNames: "bumpMap" is slot 2 and goes to
            // index 3, BumpMap. Specular and opacity slots give -1 and are passed over. If several
            // parameters lead to the same map, the last one stays.
            const int map = slot == 1 ? 0 : slot == 2 ? 3 : slot == 3 ? 2 : -1;
            if (map >= 0)
                m_maps[map] = file(block->GetStr(p.id));
        }
    auto* dx = static_cast<Host::IDxMaterial*>(mtl.GetInterface(Host::IDXMATERIAL_INTERFACE));
    if (m_maps[0].empty() && dx->GetNumberOfEffectBitmaps() > 0)
        m_maps[0] = file(dx->GetEffectBitmap(0));
}

// Splits at the last "<", so earlier brackets stay in the name. "Wall<surface=Stone;x=1>" gives
// the name "Wall" and the surface "Stone", and x is ignored.
void ExportMaterial::SetName(const std::string& text)
{
    const size_t open = text.rfind('<');
    if (open == std::string::npos) {
        m_name = text;
    } else {
        m_name = text.substr(0, open);
        const size_t close = text.rfind('>');
        // With no ">" after the "<", the options run to the end of the text.
        const std::string options = text.substr(open + 1, close == std::string::npos || close < open ? std::string::npos : close - open - 1);
        // Skips leading spaces and stops at the next space. When none follows, the count is huge
        // and substr cuts it at the end of the text.
        auto firstWord = [](const std::string& s) {
            const size_t b = s.find_first_not_of(' ');
            return b == std::string::npos ? std::string() : s.substr(b, s.find(' ', b) - b);
        };
        size_t start = 0;
        // A start equal to the size is still a valid, empty option. Only size + 1, set after the
        // last option, ends the loop.
        while (start <= options.size()) {
            const size_t semi = options.find(';', start);
            const std::string option = options.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
            // Moves on before the checks below, because their continue would otherwise read the
            // same option forever.
            start = semi == std::string::npos ? options.size() + 1 : semi + 1;
            if (option.size() > size_t(kMaxOptionText)) {
                ExportWarning("WARNING: Material <%s>: an option longer than %d characters is ignored", m_name.substr(0, 64).c_str(),
                              kMaxOptionText);
                continue;
            }
            const size_t eq = option.find('=');
            if (eq == std::string::npos)
                continue;
            if (Ascii::EqualsNoCase(firstWord(option.substr(0, eq)), "surface"))
                m_surface = firstWord(option.substr(eq + 1));
        }
    }
    // Measured after the options are cut off, so long options do not count towards the name's
    // limit.
    if (m_name.size() > size_t(kMaxNameText))
        ExportFatal("WARNING: Material name longer than %d characters <%s...>", kMaxNameText, m_name.substr(0, 64).c_str());
}

// Ignores case. Slots count from 1, which leaves 0 free for a name that is not in the table.
int TextureSlotFromName(const std::string& name)
{
    static const struct {
        const char* name;
        int slot;
    } kSlots[] = {{"diffuseTexture", 1}, {"diffuseMap", 1},     {"normalMap", 2},       {"bumpMap", 2},
                  {"normalTexture", 2},  {"lightTexture", 3},   {"lightMap", 3},        {"specularTexture", 4},
                  {"specularMap", 4},    {"opacityMap", 5},     {"opacityTexture", 5}};
    for (const auto& s : kSlots)
        if (Ascii::EqualsNoCase(name, s.name))
            return s.slot;
    return 0;
}

// The pointer refers to the stored path, so it must not be kept past the next Init or the life of
// this object.
const char* ExportMaterial::GetMapPath(const std::string& map) const
{
    const int i = MapIndex(map);
    return i < 0 || m_maps[i].empty() ? nullptr : m_maps[i].c_str();
}

const char* ExportMaterial::GetMapFileName(const std::string& map) const
{
    const int i = MapIndex(map);
    if (i < 0)
        return "UnknownMaxMap";
    if (m_maps[i].empty())
        return nullptr;
    // Both kinds of slash end the folder part, and a path without one is returned whole. The
    // result points into the stored path.
    const size_t slash = m_maps[i].find_last_of("\\/");
    return m_maps[i].c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

std::string ExportMaterial::ResolveTexturePath(const TextureEntry& t) const
{
    // The text "max:" alone has no map name and is treated as a plain path.
    if (t.source.size() > 4 && t.source.compare(0, 4, "max:") == 0) {
        const char* p = GetMapPath(t.source.substr(4));
        return p ? p : "";
    }
    return t.source;
}

// Folder or tag, file name and options are joined with no separator, so the prefix must bring its
// own. With the tag "textures:", file "brick.tga", 4 mips and the cube flag, the result is
// "textures:brick.tga<mips=4,cube=1>".
std::string ExportMaterial::BuildTexturePath(const TextureEntry& t) const
{
    const ExportSettings& s = Settings();
    std::string out = !t.folder.empty() ? t.folder : s.texturesPathTagOn ? s.texturesPathTag : std::string();
    if (t.source.size() > 4 && t.source.compare(0, 4, "max:") == 0) {
        // An empty map adds nothing and leaves the bare prefix. WriteScriptBlock avoids that by
        // skipping entries that resolve to no path.
        const char* file = GetMapFileName(t.source.substr(4));
        if (file)
            out += file;
    } else {
        const size_t slash = t.source.find_last_of("\\/");
        out += slash == std::string::npos ? t.source : t.source.substr(slash + 1);
    }
    std::string options;
    if (t.mips == 0)
        options = "mips=none";
    else if (t.mips != 255)
        options = "mips=" + std::to_string(t.mips);
    // Only the cube bit is written; the default flags value 3 adds no text.
    if (t.flags & 0x4)
        options += options.empty() ? "cube=1" : ",cube=1";
    if (!options.empty())
        out += "<" + options + ">";
    return out;
}

// Compares shader, textures and constants, variant by variant in order. Names, surface, colour,
// blend mode, glow and specular values play no part in the result.
bool ExportMaterial::Equals(const ExportMaterial& o) const
{
    if (m_variants.size() != o.m_variants.size())
        return false;
    for (size_t v = 0; v < m_variants.size(); ++v) {
        const MaterialVariant& a = m_variants[v];
        const MaterialVariant& b = o.m_variants[v];
        if (!Ascii::EqualsNoCase(a.shader, b.shader) || a.textures.size() != b.textures.size())
            return false;
        // Textures may stand in a different order in the two materials, so each one is searched
        // for in the whole other list.
        for (const TextureEntry& ta : a.textures) {
            bool found = false;
            // Each side resolves through its own maps, so two "max:DiffuseMap" entries match only
            // if the files behind them do.
            for (const TextureEntry& tb : b.textures)
                found = found || (Ascii::EqualsNoCase(ta.parameter, tb.parameter) &&
                                  Ascii::EqualsNoCase(ResolveTexturePath(ta), o.ResolveTexturePath(tb)) &&
                                  Ascii::EqualsNoCase(ta.folder, tb.folder));
            if (!found)
                return false;
        }
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (std::fabs(a.constants[i][j] - b.constants[i][j]) > 0.001f)
                    return false;
    }
    return true;
}

// Most keys are written only when the value differs from its default in MaterialVariant. A variant
// number past the end falls back to variant 0; it must not be negative.
void ExportMaterial::WriteScriptBlock(int variant, Script& skin) const
{
    if (m_variants.empty())
        return;
    const MaterialVariant& v = m_variants[size_t(variant < VariantCount() ? variant : 0)];
    Script* block = skin.AddBlock("material", m_name.c_str());
    auto addString = [&](const char* key, const std::string& s) { block->AddKey(key)->AddValue(T_STRING)->text = s; };
    auto addFloat = [&](const char* key, float f) { block->AddKey(key)->AddValue(T_FLOAT)->floatValue = f; };
    auto addInt = [&](ScriptKey* key, int i) { key->AddValue(T_INT)->intValue = i; };
    if (!v.shader.empty())
        addString("ShaderFX", v.shader);
    if (!m_surface.empty())
        addString("SurfaceType", m_surface);
    // These numbers repeat the defaults of MaterialVariant::diffuse and have to change together
    // with them.
    if (v.diffuse[0] != 150 || v.diffuse[1] != 150 || v.diffuse[2] != 150 || v.diffuse[3] != 255) {
        ScriptKey* k = block->AddKey("DiffuseColor");
        for (uint8_t c : v.diffuse)
            addInt(k, c);
    }
    if (v.blendMode != 0) {
        static const char* kModes[] = {"None", "AlphaTest", "AlphaBlend", "AdditiveBlend", "AdditiveBlur"};
        // A mode outside 1 to 4 is written as "None", which also keeps the index inside the table.
        addString("Blendmode", v.blendMode >= 1 && v.blendMode <= 4 ? kModes[v.blendMode] : "None");
        if (v.alphaRef != 128)
            addInt(block->AddKey("AlphaRef"), v.alphaRef);
    }
    if (v.glowFactor < 0.999f)
        addFloat("GlowFactor", v.glowFactor);
    if (v.specularGloss != 10.0f)
        addFloat("SpecularGloss", v.specularGloss);
    if (v.specularStrength > 0)
        addFloat("SpecularStrength", v.specularStrength);
    for (const TextureEntry& t : v.textures) {
        // Slot -1 marks a texture whose parameter the shader does not have. The last test drops
        // "max:" entries whose map is empty.
        if (t.source.empty() || t.parameter.empty() || t.slot < 0 || ResolveTexturePath(t).empty())
            continue;
        ScriptKey* k = block->AddKey("Texture");
        addInt(k, t.slot);
        k->AddValue(T_STRING)->text = BuildTexturePath(t);
    }
    // A row of four values that are all within 0.001 of zero is left out. Otherwise its index and
    // all four values are written, zeros included.
    for (int c = 0; c < 4; ++c) {
        bool used = false;
        for (float f : v.constants[c])
            used = used || f < -0.001f || f > 0.001f;
        if (!used)
            continue;
        ScriptKey* k = block->AddKey("MatConstant");
        addInt(k, c);
        for (float f : v.constants[c])
            k->AddValue(T_FLOAT)->floatValue = f;
    }
}

void ExportMaterial::CopyTextures(const std::string& folder) const
{
    // Goes through all variants, whatever slot a texture has. A copy that fails warns inside
    // CopyTextureFile and does not stop the others.
    for (const MaterialVariant& v : m_variants)
        for (const TextureEntry& t : v.textures) {
            if (t.source.empty() || t.parameter.empty())
                continue;
            const std::string path = ResolveTexturePath(t);
            const size_t slash = path.find_last_of("\\/");
            const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
            // A path ending in a slash has no file name, and "." or ".." would name a folder
            // instead of a file in the target.
            if (file.empty() || file == "." || file == "..")
                continue;
            CopyTextureFile(path, JoinFolder(folder, file));
        }
}

// Reads the whole source into memory before the target is touched, so a source that cannot be read
// leaves an existing target as it was.
bool CopyTextureFile(const std::string& source, const std::string& target)
{
    FILE* in = HostOpen(source.c_str(), "rb");
    if (!in) {
        ExportWarning("WARNING: Can't open file <%s>", source.c_str());
        return false;
    }
    std::vector<char> bytes;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    // fread returns 0 both at the end and on an error. Only ferror tells them apart, and it has to
    // be asked before the file is closed.
    const bool readError = std::ferror(in) != 0;
    std::fclose(in);
    if (readError) {
        ExportWarning("WARNING: Can't open file <%s>", source.c_str());
        return false;
    }
    if (bytes.empty()) {
        ExportWarning("WARNING: File of zero size <%s>", source.c_str());
        return false;
    }
    if (!SafeSaveBytes(HostPath(target), bytes.data(), bytes.size())) {
        ExportWarning("WARNING: Can't create file <%s>", target.c_str());
        return false;
    }
    return true;
}

}  // namespace Zint::ZintModel
