/*
 * Turns shader variant keys into key texts, compile profiles and macro tables, and sorts source
 * paths by kind and hash bucket. The functions keep no state between calls; they work from their
 * arguments and constant tables. Order matters for pixel shaders: the macro builder reads the
 * profile text, so ChoosePixelProfile has to run first for SHADER_MODEL to match the profile. The
 * vertex macros depend only on the key and the device description.
 */
#include "RenderSystem/Shaders/ShaderKeys.h"

#include "Kernel/Report.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace Zint {

// The bound also sizes the register array in each PixelShader. A longer list does not compile,
// while a shorter one leaves null names at the end.
const char* const kPixelShaderConstantNames[kPixelShaderRegisters] = {
    "Color0",   "Color1",      "AmbientColor",    "MatSpecular",            "AlphaRef",
    "FogColor", "ChannelMask", "TCameraWorldPos", "LightShadowMaskSampler", "TCameraViewProj"};

const char* const kVertexShaderConstantNames[kVertexShaderRegisters] = {
    "TBonesPalette",  "TWorldViewProjection", "TWorldView",        "TWorld",          "TWorldInverse",
    "TCameraView",    "TInvCameraView",       "TCameraProj",       "TCameraViewProj", "TClipPlane1",
    "TClipPlane2",    "TClipPlane3",          "TClipPlane4",       "TCameraPosition", "TCameraWorldPos",
    "TCameraDirection", "TFogParameters",     "TBatchedWorldViewProj", "TDiffuseColor", "TAmbientColor",
    "TProjection",    "TProjection2",         "TProjectmapID1",    "TProjectmapID2",  "TDeformFactor1",
    "TAmbientCube"};

namespace {

// Dots in folder names do not count: "a.b/c" has no extension and gives null. A name ending in a
// dot gives an empty text, which matches no kind.
const char* Extension(const char* path)
{
    if (!path)
        return nullptr;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : nullptr;
}

// Only ext is lowered, so want must be lower case. The final test demands that both texts end
// together, otherwise "ps" would match "psa".
bool ExtensionIs(const char* ext, const char* want)
{
    if (!ext)
        return false;
    for (; *ext && *want; ++ext, ++want)
        if (std::tolower(static_cast<unsigned char>(*ext)) != *want)
            return false;
    return !*ext && !*want;
}

} // namespace

// A null path, a missing extension and an unknown one all count as HLSL source.
ShaderSourceKind GetPixelShaderKind(const char* path)
{
    const char* ext = Extension(path);
    return ExtensionIs(ext, "psa") ? ShaderSourceKind::Assembly
           : ExtensionIs(ext, "pso") ? ShaderSourceKind::Binary
                                     : ShaderSourceKind::Hlsl;
}

ShaderSourceKind GetVertexShaderKind(const char* path)
{
    const char* ext = Extension(path);
    return ExtensionIs(ext, "vsa") ? ShaderSourceKind::Assembly
           : ExtensionIs(ext, "vso") ? ShaderSourceKind::Binary
                                     : ShaderSourceKind::Hlsl;
}

// Weights each character by its position from 1, so "AB" and "BA" differ: "ab" gives 65*1 + 66*2 =
// 197, and 197 % 16 = 5. Letters are folded to upper case because FindHead ignores case; otherwise
// two spellings of one path could land in different buckets. A null path gives 0.
uint32_t HashShaderPath(const char* path)
{
    uint32_t sum = 0, i = 1;
    for (const char* p = path; p && *p; ++p, ++i) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - 'a' + 'A');
        sum += uint32_t(c) * i;
    }
    return sum % 16;
}

std::string MakePixelShaderKeyText(PixelShaderKey key)
{
    // The listing bit is dropped, so 0x1102 and 0x102 both give "#258". The signed conversion
    // makes keys with 128 or more point lights negative numbers.
    return "#" + std::to_string(int32_t(key & ~PSKEY_WRITE_LISTING));
}

std::string MakeVertexShaderKeyText(const VertexShaderKey& k)
{
    return "#" + std::to_string(k.Flags) + "#" + std::to_string(k.PointLights) + "#" + std::to_string(k.DirLights) +
           "#" + std::to_string(k.TexCoordsProjectors);
}

// Scans "<...>" spans one by one. The name must match exactly, case included, and reach right up
// to the colon. The text needs no terminator, as length bounds every read.
bool FindKeyword(const char* text, size_t length, const char* name, char* out, size_t outSize)
{
    if (!text || !name || !out || outSize == 0)
        return false;
    size_t i = 0;
    while (i < length) {
        const void* lt = std::memchr(text + i, '<', length - i);
        if (!lt)
            return false;
        size_t start = size_t(static_cast<const char*>(lt) - text) + 1, end = start;
        while (end < length && text[end] != '>')
            ++end;
        i = end + 1;
        if (end - start > 255) {
            LogPrint("FindKeyword() -> Keyword broken or too long (>256)");
            continue;
        }
        std::string keyword(text + start, end - start);
        size_t colon = keyword.find(':');
        if (colon == std::string::npos || keyword.compare(0, colon, name) != 0 || std::strlen(name) != colon)
            continue;
        size_t v = colon + 1;
        while (v < keyword.size() && keyword[v] == ' ')
            ++v;
        // A matching keyword without a value ends the search, even if a later one of the same name
        // has a value.
        if (v >= keyword.size())
            return false;
        // Cut to leave room for the terminator: with outSize 4, "ps_3_2" becomes "ps_".
        std::string value = keyword.substr(v, outSize - 1);
        std::memcpy(out, value.c_str(), value.size() + 1);
        return true;
    }
    return false;
}

// Raises the listed 1.x profiles to ps_2_0 and treats "ps_3_2" as a request for the best the
// device offers. A device below 0xFFFF0300 gets ps_2_a only with both caps bits set: caps 5
// qualifies, caps 1 gives ps_2_0. Other names pass through unchanged.
std::string ChoosePixelProfile(const std::string& asked, const ShaderDeviceInfo& dev)
{
    if (asked == "ps_1_1" || asked == "ps_1_3" || asked == "ps_1_4")
        return "ps_2_0";
    if (asked == "ps_3_2") {
        if (dev.pixelShaderVersion >= 0xFFFF0300u)
            return "ps_3_0";
        if ((dev.ps20Caps & 1) && (dev.ps20Caps & 4))
            return "ps_2_a";
        return "ps_2_0";
    }
    return asked;
}

std::string ChooseVertexProfile(const std::string& asked, const ShaderDeviceInfo& dev)
{
    // This match ignores letter case, unlike the pixel profile tests.
    if (strcasecmp(asked.c_str(), "vs_3_2") == 0)
        return dev.vertexShaderVersion >= 0xFFFE0300u ? "vs_3_0" : "vs_2_0";
    return asked;
}

namespace {

bool Add(ShaderMacroList& out, const char* name, std::string value = {})
{
    // Stops at 31 entries, keeping the last of the 32 slots for the terminating empty entry.
    if (int(out.size()) >= SHADER_MAX_MACROS - 1) {
        ZINT_ASSERT_TEXT(false, "s_NumShaderMacrosDef<SHADER_MAX_MACROS");
        return false;
    }
    out.emplace_back(name, std::move(value));
    return true;
}

} // namespace

bool BuildPixelShaderMacros(PixelShaderKey key, const std::string& profile, const ShaderDeviceInfo& dev,
                            ShaderMacroList& out)
{
    out.clear();
    // Each later step is chained with ok, so after one failed Add nothing more is appended and the
    // result stays false.
    bool ok = Add(out, "DEV_VERSION");
    if (dev.hardwareShadowMap)
        ok = ok && Add(out, "HARDWARE_SHADOWMAP");
    // "ps_3_0" gives "3", "ps_2_a" gives "2" and "ps_2_0" gives "1". The size checks keep short
    // profile names from being read past their end.
    const char* model = profile.size() > 3 && profile[3] == '3' ? "3" : profile.size() > 5 && profile[5] == 'a' ? "2" : "1";
    ok = ok && Add(out, "SHADER_MODEL", model);
    if (dev.support3Dc && dev.use3Dc)
        ok = ok && Add(out, "USE_3DC");
    if (key == 0)
        return ok;
    // PSKEY_WRITE_LISTING has no row here, so asking for a listing leaves the macros unchanged.
    static const std::pair<uint32_t, const char*> flags[] = {
        {0x1, "SPECULARMASK_ENABLED"}, {0x800, "PARALLAX_ENABLED"},     {0x2, "AMBIENT_ENABLED"},
        {0x2000, "FOG_ENABLED"},       {0x200, "AMBIENT_CUBE"},         {0x400, "SPECULAR_ENABLED"},
        {0x4, "DIFFUSE_ENABLED"},      {0x8, "SHADOWS_ENABLED"},        {0x10, "LIGHTS_ENABLED"},
        {0x20, "DETAIL_ENABLED"},      {0x40, "LIGHTMAP_ENABLED"},      {0x80, "RIMLIGHT_ENABLED"},
        {0x100, "BUMP_ENABLED"},       {0x4000, "EMISSIVECOLOR_ENABLED"}, {0x8000, "ALPHATEST_ENABLED"},
        {0x10000, "UVCHANNEL2_ENABLED"}, {0x100000, "SHADOWMASK_ENABLED"}, {0x200000, "SCREENPOS_ENABLED"},
        {0x20000, "DIRLIGHT_ENABLED"}, {0x40000, "PROJLIGHT_ENABLED"},  {0x80000, "WORLDTRANSFORM_ENABLED"}};
    for (const auto& [bit, name] : flags)
        if (key & bit)
            ok = ok && Add(out, name);
    // The top byte is a count, not flags: key 0x03000004 gives DIFFUSE_ENABLED and NUM_POINTLIGHTS
    // 3.
    if (key >> 24)
        ok = ok && Add(out, "NUM_POINTLIGHTS", std::to_string(key >> 24));
    return ok;
}

bool BuildVertexShaderMacros(const VertexShaderKey& key, const ShaderDeviceInfo& dev, ShaderMacroList& out)
{
    out.clear();
    bool ok = true;
    if (key.PointLights > 0)
        ok = ok && Add(out, "NUM_POINTLIGHTS", std::to_string(key.PointLights));
    if (key.DirLights > 0)
        ok = ok && Add(out, "NUM_DIRLIGHTS", std::to_string(key.DirLights));
    // Two counts share this field: 0x0203 means 2 projectors and 3 texture-coordinate sets. Zero
    // projectors add no macro, whereas NUM_TEXCOORDS is written even for 0.
    int projectors = (key.TexCoordsProjectors >> 8) & 0xFF;
    if (projectors != 0)
        ok = ok && Add(out, "NUM_PROJECTORS", std::to_string(projectors));
    ok = ok && Add(out, "NUM_TEXCOORDS", std::to_string(key.TexCoordsProjectors & 0xFF));
    uint32_t f = uint32_t(key.Flags);
    static const std::pair<uint32_t, const char*> flags[] = {
        {0x1, "FOG_ENABLED"}, {0x2, "LIGHTING_ENABLED"}, {0x10, "BATCHING_ENABLED"}, {0x4, "VERTEX_COLORS_ENABLED"},
        {0x200, "INTENSITY_ENABLED"}};
    for (const auto& [bit, name] : flags)
        if (f & bit)
            ok = ok && Add(out, name);
    // This bit works in reverse: ambient is on unless 0x400 is set, so a key with Flags 0 still
    // defines AMBIENT_ENABLED.
    if (!(f & 0x400))
        ok = ok && Add(out, "AMBIENT_ENABLED");
    static const std::pair<uint32_t, const char*> more[] = {
        {0x8, "SPECULAR_ENABLED"}, {0x800, "AMBIENT_CUBE"}, {0x1000, "SPHERICAL_HARMONICS"}};
    for (const auto& [bit, name] : more)
        if (f & bit)
            ok = ok && Add(out, name);
    // One macro covers three bits and the lowest set bit wins: 0x20 gives "2", 0x40 "3", 0x80 "4",
    // and 0x60 gives "2".
    if (f & 0xE0)
        ok = ok && Add(out, "SKIN_BONES", (f & 0x20) ? "2" : (f & 0x40) ? "3" : "4");
    static const std::pair<uint32_t, const char*> rest[] = {
        {0x100, "DEFORM_ENABLED"},        {0x2000, "BUMP_ENABLED"},       {0x4000, "SHADOWS_ENABLED"},
        {0x8000, "PARALLAX_ENABLED"},     {0x40000, "WORLDTRANSFORM_ENABLED"}, {0x80000, "SCREENPOS_ENABLED"},
        {0x20000, "EYEVECTOR_ENABLED"},   {0x10000, "PROJLIGHT_ENABLED"}};
    for (const auto& [bit, name] : rest)
        if (f & bit)
            ok = ok && Add(out, name);
    // The palette size comes from the device description, not the key, so equal keys can yield
    // different tables on different devices.
    return ok && Add(out, "BONES_PALETTE_SIZE", std::to_string(dev.bonesPaletteSize));
}

} // namespace Zint
