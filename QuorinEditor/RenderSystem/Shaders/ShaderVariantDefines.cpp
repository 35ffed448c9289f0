/*
 * Translates between a 32-bit variant mask and preprocessor defines, in both directions, and turns
 * effect parameters into a macro table with a key. Both directions walk one process-wide table of
 * named masks, so a name has to be registered before it can contribute bits or be set and removed
 * as a define. The bits 0x1 to 0x8 are fixed for skinning and alpha test and need no registration.
 * The text dump reads its own bit layout and does not consult the table.
 */
#include "RenderSystem/Shaders/ShaderVariantDefines.h"

#include "Arkive/Arkive.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Zint::Shader {
namespace {

struct ConditionMaskEntry {
    std::string name;
    uint32_t mask;
};

std::vector<ConditionMaskEntry>& Registry()
{
    // Built on the first call, so code that registers during static initialisation already finds a
    // constructed table.
    static std::vector<ConditionMaskEntry> table;
    return table;
}

constexpr size_t kMaxMaskName = 64;
const char* const kSkinned = "SHADER_SKINNED";
const char* const kAlphaTest = "SHADER_ALPHATEST";

} // namespace

bool RegisterShaderConditionMask(const char* name, uint32_t mask)
{
    auto& table = Registry();
    // The longest accepted name has 63 characters. Duplicates are not refused here;
    // LoadStartupShaders looks a name up before adding it.
    if (!name || !*name || std::strlen(name) >= kMaxMaskName || table.size() >= MAX_NUM_SHADER_CONDITION_MASK)
        return false;
    table.push_back({name, mask});
    return true;
}

uint32_t FindShaderConditionMask(const char* name)
{
    // The first match wins. A result of 0 cannot tell a missing name from one registered with mask
    // 0.
    for (const auto& e : Registry())
        if (name && StringEqualsToUpper(e.name.c_str(), name))
            return e.mask;
    return 0;
}

int GetNumShaderConditionMasks() { return int(Registry().size()); }
void ClearShaderConditionMasks() { Registry().clear(); }

uint32_t ConditionMaskFromDefines(const FXDefines* defines)
{
    if (!defines)
        return 0;
    uint32_t mask = 0;
    int i = defines->Find(kSkinned);
    if (i >= 0) {
        const char* v = defines->GetValueAt(i);
        char c = v ? v[0] : 0;
        // Only the first character decides: "3" gives 0x2, and a missing or other value leaves all
        // three skinning bits clear.
        mask |= c == '2' ? 0x1u : c == '3' ? 0x2u : c == '4' ? 0x4u : 0u;
    }
    i = defines->Find(kAlphaTest);
    if (i >= 0) {
        const char* v = defines->GetValueAt(i);
        // A define without a value counts as on; only a value beginning with '0' turns alpha test
        // off.
        if (!v || v[0] != '0')
            mask |= 0x8u;
    }
    // Registered names count by presence alone, whatever their value.
    for (const auto& e : Registry())
        if (defines->Find(e.name.c_str()) >= 0)
            mask |= e.mask;
    return mask;
}

void SetDefinesFromConditionMask(uint32_t mask, FXDefines* defines)
{
    if (!defines)
        return;
    // Sets name to value unless its visible value already begins with value's first character.
    auto ensure = [defines](const char* name, const char* value) {
        int i = defines->Find(name);
        const char* v = i >= 0 ? defines->GetValueAt(i) : nullptr;
        if (!v || v[0] != value[0])
            defines->Set(name, value, true);
    };
    auto remove = [defines](const char* name) {
        // Repeats until the name is no longer found, so several entries under one name all go.
        while (defines->Find(name, false) >= 0)
            defines->Remove(name, false);
    };
    // The define holds one value, so the lowest skinning bit wins: mask 0x6 gives "3".
    if (mask & 0x1)
        ensure(kSkinned, "2");
    else if (mask & 0x2)
        ensure(kSkinned, "3");
    else if (mask & 0x4)
        ensure(kSkinned, "4");
    else
        remove(kSkinned);
    if (mask & 0x8)
        ensure(kAlphaTest, "1");
    else
        remove(kAlphaTest);
    for (const auto& e : Registry()) {
        // One shared bit is enough: an entry with mask 0x30000 is defined for mask 0x10000, and
        // translating back then yields 0x30000.
        if (mask & e.mask)
            defines->Set(e.name.c_str(), "1", true);
        else
            remove(e.name.c_str());
    }
}

uint32_t FillCompileMacros(const FXParam* params, int count, FXDefines& out)
{
    out.Clear();
    uint32_t key = 0;
    for (int i = 0; params && i < count; ++i) {
        const FXParam& p = params[i];
        if (!p.Label || !*p.Label)
            continue;
        char text[64];
        const char* value = text;
        uint32_t weight = 1;
        switch (p.Type) {
        case VP_FLOAT:
            std::snprintf(text, sizeof text, "%f", double(p.ValueF));
            break;
        case VP_INT:
        case VP_FORMULA:
            std::snprintf(text, sizeof text, "%d", p.ValueI);
            weight = uint32_t(p.ValueI);
            break;
        default:
            value = p.ValueS ? p.ValueS : "";
            break;
        }
        out.Set(p.Label, value, true);
        // The unsigned sum wraps and does not depend on the order of the parameters. An int "A" of
        // 3 and a text "B" give 3 * crc(A) + crc(B); an int of 0 adds nothing.
        key += weight * VFS_GetStringLowerCRC(p.Label);
    }
    return key;
}

std::string FormatConditionMask(uint32_t mask)
{
    struct Line {
        const char* text;
        int shift;
        uint32_t bits;
    };
    // Each field is shifted down, then cut to its width: 0x80000012 prints PointLights 2,
    // DirectLights 1 and Shadows 1.
    static const Line lines[] = {
        {" PointLights       : %d\n", 0, 0xF},  {" DirectLights      : %d\n", 4, 0xF},
        {" ProjectLights     : %d\n", 8, 0xF},  {" Shadows           : %d\n", 31, 1},
        {" ShadowMask        : %d\n", 30, 1},   {" DetailEnabled     : %d\n", 29, 1},
        {" SphericalHarmonics: %d\n", 28, 1},   {" MultipleLights    : %d\n", 27, 1},
        {" AmbientCube       : %d\n", 26, 1},   {" LightPass         : %d\n", 25, 1},
    };
    std::string out;
    char buf[48];
    for (const Line& l : lines) {
        std::snprintf(buf, sizeof buf, l.text, int((mask >> l.shift) & l.bits));
        out += buf;
    }
    return out;
}

void PrintConditionMask(uint32_t mask)
{
    const std::string dump = FormatConditionMask(mask);
    size_t begin = 0;
    while (begin < dump.size()) {
        size_t end = dump.find('\n', begin);
        if (end == std::string::npos)
            end = dump.size();
        LogPrint("%s", dump.substr(begin, end - begin).c_str());
        begin = end + 1;
    }
}

} // namespace Zint::Shader
