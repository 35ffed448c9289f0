/*
 * Finds the description of a shader's textures and constants by the shader's alias name.
 * FindMaterialDesc loads the script of descriptions on first use and asks Find, which searches the
 * list and otherwise reads the shader's effect file for "#texture" and "#vector" lines. Both
 * sources append to one shared list, so a parsed effect is found there the next time. Callers get
 * plain pointers into that list, valid until Reset.
 */
#include "Panels/MaterialsDesc.h"

#include "MeshSystem/Material.h"
#include "RenderSystem/Shaders/ShaderEffect.h"

#include "Arkive/Arkive.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Kernel/VScript.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace Zint {

namespace {

// Effect files are text of a few kilobytes; anything far larger is not one.
constexpr uint32_t kMaxEffectFileSize = 16u << 20;

// An empty file counts as success with empty text; a missing, oversized or unreadable one returns
// false. The stream is closed on each path that opened it.
bool ReadWholeFile(const char* name, std::string& out)
{
    IFileStream* stream = VFS_OpenFile(name, VFS_OPEN_EXISTING);
    if (!stream)
        return false;
    const uint32_t size = stream->GetSize();
    bool ok = size <= kMaxEffectFileSize;
    if (ok) {
        out.assign(size, '\0');
        ok = size == 0 || stream->Read(out.data(), size) != 0;
    }
    VFS_CloseFile(stream);
    return ok;
}

// Tries the name as a file first, so "Water" means shaders:Water.sfx, and then the file registered
// for the alias. An unknown alias fails silently; the warning is for an alias whose file cannot be
// read.
bool OpenEffectText(const char* name, std::string& text)
{
    char direct[512];
    std::snprintf(direct, sizeof(direct), "shaders:%s.sfx", name);
    const std::string resolved = ResolvePath(direct);
    if (ReadWholeFile(resolved.c_str(), text))
        return true;
    const char* file = Shader::FindShaderAliasFile(name);
    if (!file)
        return false;
    const std::string aliasFile = ResolvePath(file);
    if (ReadWholeFile(aliasFile.c_str(), text))
        return true;
    LogPrint("WARNING: Failed to parser shader fx for material params.. <%s>..", aliasFile.c_str());
    return false;
}

// The line that begins at `at`, up to the next line feed.
std::string LineAt(const std::string& text, size_t at)
{
    const size_t end = text.find('\n', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Gives the register component of the i-th swizzle letter: for "yz" that is 1, then 2. A swizzle
// that is too short, or a letter other than y, z and w, gives 0; the length test keeps the index
// inside the string.
int SwizzleComponent(const char* swizzle, int i)
{
    if (int(std::strlen(swizzle)) <= i)
        return 0;
    switch (swizzle[i]) {
    case 'y': return 1;
    case 'z': return 2;
    case 'w': return 3;
    default: return 0;
    }
}

// The editor shows registers c0..c3 only and eight texture slots: a description past them is told.
void WarnPastMaterial(const MaterialDesc& desc)
{
    for (const MaterialParamDesc& p : desc.params)
        if (p.kind != MATPARAM_DEFCONST && (p.reg >= 4 || p.component >= 4))
            LogPrint("WARNING: Material description <%s>: parameter <%s> (c%d.%d) is not a material constant..",
                     desc.name.c_str(), p.name.c_str(), int(p.reg), int(p.component));
}

void WarnSlot(const MaterialDesc& desc, int slot)
{
    LogPrint("WARNING: Material description <%s>: texture slot %d is not a material slot..", desc.name.c_str(), slot);
}

} // namespace

// Ignores case and returns the first match, so of two parameters with one name the later cannot be
// reached this way.
const MaterialParamDesc* MaterialDesc::FindParam(const char* paramName) const
{
    for (const MaterialParamDesc& p : params)
        if (StringEqualsNoCase(p.name.c_str(), paramName))
            return &p;
    return nullptr;
}

// Both register and component must match. The text belongs to the description and lives as long as
// it does.
const char* MaterialDesc::FindConstantName(int reg, int component) const
{
    for (const MaterialConstantName& c : constantNames)
        if (c.reg == reg && c.component == component)
            return c.name.c_str();
    return nullptr;
}

MaterialsDesc& GetMaterialsDesc()
{
    static MaterialsDesc s_Descs;
    return s_Descs;
}

// Frees the descriptions, so pointers handed out by Find are invalid afterwards. With the flag
// cleared, the next FindMaterialDesc reads the script again.
void MaterialsDesc::Reset()
{
    m_Descs.clear();
    m_Loaded = false;
}

// Each description is allocated on its own, so its address holds when the vector grows. Find and
// its callers depend on this, as they keep pointers while later lookups append more.
MaterialDesc& MaterialsDesc::Append(const char* name)
{
    m_Descs.push_back(std::make_unique<MaterialDesc>());
    m_Descs.back()->name = name ? name : "";
    return *m_Descs.back();
}

void MaterialsDesc::Load()
{
    // Set before reading, so a missing script is not tried again at each lookup; Find then works
    // from the effect files alone.
    m_Loaded = true;
    const char* base = GetPathID("editor");
    const std::string path = std::string(base ? base : "") + "Scripts\\MaterialsDesc.zintvs";
    VScript script;
    if (!script.Load(path.c_str()))
        return;
    if (const VScriptBlock* shaderfx = script.GetBlock("shaderfx"))
        LoadFromBlock(*shaderfx);
}

// Adds one description per "shader" block, named by the block's id. A key counts only with exactly
// the expected number of values; others are skipped without a message. Constant names come from
// the "ui_desc" block alone, not from the parameters.
void MaterialsDesc::LoadFromBlock(const VScriptBlock& shaderfx)
{
    for (int b = 0; b < shaderfx.GetNumBlocks(); ++b) {
        const VScriptBlock* block = shaderfx.GetBlockAt(b);
        if (!StringEqualsNoCase(block->GetName(), "shader"))
            continue;
        MaterialDesc& desc = Append(block->GetId());
        if (const VScriptBlock* ui = block->GetBlock("ui_desc")) {
            for (int k = 0; k < ui->GetNumKeys(); ++k) {
                const VScriptKey* key = ui->GetKeyAt(k);
                if (!StringEqualsNoCase(key->GetName(), "constant") || key->GetNumValues() != 5)
                    continue;
                // The first value is the register, the next four name its components x to w. An
                // empty name is left out, so FindConstantName returns null for that component.
                const int reg = key->GetInt(0);
                for (int i = 0; i < 4; ++i)
                    if (const char* text = key->GetString(i + 1); text && *text)
                        desc.constantNames.push_back({uint16_t(reg), uint16_t(i), text});
            }
        }
        for (int k = 0; k < block->GetNumKeys(); ++k) {
            const VScriptKey* key = block->GetKeyAt(k);
            const char* name = key->GetName();
            const int n = key->GetNumValues();
            MaterialParamDesc p;
            if (StringEqualsNoCase(name, "texture") && n == 2) {
                const int slot = key->GetInt(0);
                if (slot >= 0 && slot < MaterialDesc::kNumSlots)
                    desc.textureLabels[slot] = key->GetString(1);
                else
                    WarnSlot(desc, slot);
                continue;
            }
            if (StringEqualsNoCase(name, "float") && n == 4) {
                // Values are register, component, name and default. float3 has the same layout
                // with three defaults, while float4 and color give no component and start at 0.
                p = {MATPARAM_FLOAT, uint8_t(key->GetInt(0)), uint16_t(key->GetInt(1)), key->GetString(2), {key->GetFloat(3)}};
            } else if (StringEqualsNoCase(name, "float3") && n == 6) {
                p = {MATPARAM_FLOAT3, uint8_t(key->GetInt(0)), uint16_t(key->GetInt(1)), key->GetString(2),
                     {key->GetFloat(3), key->GetFloat(4), key->GetFloat(5)}};
            } else if (StringEqualsNoCase(name, "float4") && n == 6) {
                p = {MATPARAM_FLOAT4, uint8_t(key->GetInt(0)), 0, key->GetString(1),
                     {key->GetFloat(2), key->GetFloat(3), key->GetFloat(4), key->GetFloat(5)}};
            } else if (StringEqualsNoCase(name, "color") && n == 6) {
                p = {MATPARAM_COLOR, uint8_t(key->GetInt(0)), 0, key->GetString(1), {}};
                for (int i = 0; i < 4; ++i)
                    p.values[i] = float(key->GetInt(2 + i)) / 255.0f;
            } else if (StringEqualsNoCase(name, "defconst") && n == 5) {
                // A defconst has no name, only a register and four values.
                p = {MATPARAM_DEFCONST, uint8_t(key->GetInt(0)), 0, "",
                     {key->GetFloat(1), key->GetFloat(2), key->GetFloat(3), key->GetFloat(4)}};
            } else {
                continue;
            }
            desc.params.push_back(std::move(p));
        }
        // Only logs: parameters past the material's constants stay in the list, and code that uses
        // them has to check the range.
        WarnPastMaterial(desc);
    }
}

// The list is searched first, so a description from the script takes precedence over the effect
// file. This does not load the script itself; FindMaterialDesc does that. A name without readable
// effect text returns null and adds nothing, so the next call tries the files again.
const MaterialDesc* MaterialsDesc::Find(const char* name)
{
    if (!name)
        return nullptr;
    for (const auto& d : m_Descs)
        if (StringEqualsNoCase(d->name.c_str(), name))
            return d.get();
    return ParseShaderFx(name);
}

// Does not look for an existing description: a direct call for a known name appends another, which
// Find would not reach.
const MaterialDesc* MaterialsDesc::ParseShaderFx(const char* name)
{
    std::string text;
    if (!name || !OpenEffectText(name, text) || text.empty())
        return nullptr;
    return ParseEffectText(name, text);
}

const MaterialDesc* MaterialsDesc::ParseEffectText(const char* name, const std::string& text)
{
    MaterialDesc& desc = Append(name);
    for (size_t at = text.find("#texture"); at != std::string::npos; at = text.find("#texture", at)) {
        const std::string line = LineAt(text, at);
        int slot = -1;
        char label[512] = {};
        // The first word is skipped, so "#texture = 2, Detail" gives slot 2 and "Detail". The
        // label ends at the first blank. A line that does not fit leaves slot at -1 or the label
        // empty and is ignored.
        std::sscanf(line.c_str(), "%*s = %d, %511s", &slot, label);
        if (slot >= 0 && slot < MaterialDesc::kNumSlots && label[0])
            desc.textureLabels[slot] = label;
        else if (slot >= MaterialDesc::kNumSlots && label[0])
            WarnSlot(desc, slot);
        const size_t next = text.find('\n', at);
        if (next == std::string::npos)
            break;
        // The search goes on after the line, so a second marker on the same line is not read.
        at = next + 1;
    }
    // Defaults that a short line does not give keep the values of the line before (the fourth: 0).
    float v[4] = {0, 0, 0, 0};
    // "#vector = Offset, 2, 1, zw 0.5 0.25" has count 2, register 1 and swizzle "zw". It gives
    // "Offset.x" at component 2 with default 0.5 and "Offset.y" at component 3 with default 0.25.
    for (size_t at = text.find("#vector"); at != std::string::npos; at = text.find("#vector", at)) {
        const std::string line = LineAt(text, at);
        int count = -1, reg = -1;
        char word[512] = {}, swizzle[64] = {};
        v[3] = 0.0f;
        std::sscanf(line.c_str(), "%*s = %511s %d, %d, %63s %f %f %f %f", word, &count, &reg, swizzle, &v[0], &v[1],
                    &v[2], &v[3]);
        if (word[0] && count >= 0 && count <= 4 && reg >= 0 && reg <= 8) {
            // The scan reads up to a blank, so the name arrives with its comma: "Offset," is cut
            // to "Offset".
            if (char* comma = std::strchr(word, ','))
                *comma = '\0';
            const std::string base = word;
            const auto r = uint8_t(reg);
            int c[4];
            for (int i = 0; i < 4; ++i)
                c[i] = i < count ? SwizzleComponent(swizzle, i) : 0;
            auto name = [&](uint16_t component, const std::string& n) { desc.constantNames.push_back({r, component, n}); };
            // Two components become two separate floats, since there is no kind for a pair; three
            // or four become one vector at the first swizzle component. Each component also gets a
            // constant name. A count of 0 adds nothing.
            switch (count) {
            case 1:
                desc.params.push_back({MATPARAM_FLOAT, r, uint16_t(c[0]), base, {v[0]}});
                name(uint16_t(c[0]), base);
                break;
            case 2:
                desc.params.push_back({MATPARAM_FLOAT, r, uint16_t(c[0]), base + ".x", {v[0]}});
                desc.params.push_back({MATPARAM_FLOAT, r, uint16_t(c[1]), base + ".y", {v[1]}});
                name(uint16_t(c[0]), base + ".x");
                name(uint16_t(c[1]), base + ".y");
                break;
            case 3:
                desc.params.push_back({MATPARAM_FLOAT3, r, uint16_t(c[0]), base, {v[0], v[1], v[2]}});
                for (int i = 0; i < 3; ++i)
                    name(uint16_t(c[i]), base + "." + "xyz"[i]);
                break;
            case 4:
                desc.params.push_back({MATPARAM_FLOAT4, r, uint16_t(c[0]), base, {v[0], v[1], v[2], v[3]}});
                for (int i = 0; i < 4; ++i)
                    name(uint16_t(c[i]), base + "." + "RGBA"[i]);
                break;
            default: break;
            }
        }
        const size_t next = text.find('\n', at);
        if (next == std::string::npos)
            break;
        at = next + 1;
    }
    WarnPastMaterial(desc);
    return &desc;
}

// A material without an effect, or whose effect has no named alias, is treated as "Default". The
// result is the key for Find and for the shader row of the material editor.
std::string MaterialDescName(const Material& material)
{
    const Shader::Effect* effect = material.GetShaderEffect();
    const Shader::ShaderAlias* alias = effect ? effect->GetAlias() : nullptr;
    return alias && alias->Name[0] ? std::string(alias->Name) : std::string("Default");
}

const MaterialDesc* FindMaterialDesc(const Material& material)
{
    MaterialsDesc& descs = GetMaterialsDesc();
    if (!descs.IsLoaded())
        descs.Load();
    return descs.Find(MaterialDescName(material).c_str());
}

// An empty string means that the shader has no description, while null means a slot out of range
// or one the description does not label. Callers have to tell the two apart. The text is returned
// as stored, including any '#' part.
const char* MaterialSlotLabel(int slot, const Material& material)
{
    if (slot < 0 || slot >= MaterialDesc::kNumSlots)
        return nullptr;
    const MaterialDesc* desc = FindMaterialDesc(material);
    if (!desc)
        return "";
    const std::string& label = desc->textureLabels[slot];
    return label.empty() ? nullptr : label.c_str();
}

void InstallMaterialSlotLabels() { SetMaterialSlotNameProvider(&MaterialSlotLabel); }

} // namespace Zint
