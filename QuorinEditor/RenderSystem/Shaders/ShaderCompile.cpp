/*
 * Prepares everything an HLSL build needs and reads back what it produced. A source is read
 * through the virtual file system, its version keyword chooses the profile, and the key and device
 * information become macros. The shared include handler serves preprocessing here and finds
 * relative includes through the shader path that CompilingPathScope sets, so that scope has to be
 * alive around such work. The rest compares cached code with the current source, finds constant
 * registers in compiled code and writes keys out as text for logs and listings.
 */
#include "RenderSystem/Shaders/ShaderCompile.h"

#include "Arkive/Arkive.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Platform/d3d9/toolchain/ShaderToolchain.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderCache.h"

#include <algorithm>
#include <cstring>

namespace Zint {

namespace {

// The folder part of a path (before its last '\' or '/') and the separator found there.
size_t FolderLength(const std::string& path, char& separator)
{
    // For "fx\water.hlsl" this gives 2 and a backslash. Without a separator the result is 0 and
    // the output character keeps the value the caller gave it.
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos)
        return 0;
    separator = path[cut];
    return cut;
}

// An exclusive bound: a folder of 383 characters is still accepted, one of 384 is not.
constexpr size_t kMaxIncludeFolder = 384;
constexpr size_t kVersionScanBytes = 384;

} // namespace

// One handler for all builds, created at first use. It holds a single shader path, so a second
// scope opened inside another would replace the path and then clear it.
ShaderIncluder& GetShaderIncluder()
{
    static ShaderIncluder includer;
    return includer;
}

// Tries the name as given, then beside the shader. Each failure returns E_OUTOFMEMORY with the
// outputs unset. On success the handler owns the text until Close gets the same pointer back.
HRESULT ShaderIncluder::Open(D3DXINCLUDE_TYPE, LPCSTR fileName, LPCVOID, LPCVOID* data, UINT* bytes)
{
    if (!fileName || !data || !bytes)
        return E_OUTOFMEMORY;
    String resolved;
    // A drive letter also contains a colon, so absolute Windows paths go through the alias step
    // too.
    if (std::strchr(fileName, ':'))
        ResolvePathToString(fileName, resolved);
    else
        resolved = fileName;
    IFileStream* stream = VFS_OpenFile(resolved.c_str(), VFS_OPEN_EXISTING);
    if (!stream && m_pShaderPath && !m_pShaderPath->empty()) {
        char separator = '\\';
        size_t size = FolderLength(*m_pShaderPath, separator);
        // A folder this long is refused rather than cut.
        if (ZINT_CHECK_TEXT(size < kMaxIncludeFolder, "size<384") && size > 0) {
            // Uses the name as it was written, not the resolved one: "common.h" included from
            // "fx\water.hlsl" is tried as "fx\common.h".
            std::string beside = m_pShaderPath->substr(0, size) + separator + fileName;
            stream = VFS_OpenFile(beside.c_str(), VFS_OPEN_EXISTING);
        }
    }
    if (!stream) {
        LogPrint("Include file <%s> not found.", fileName);
        return E_OUTOFMEMORY;
    }
    const uint32_t size = stream->GetSize();
    const void* contents = size ? stream->GetBuffer() : nullptr;
    if (!contents) {
        VFS_CloseFile(stream);
        LogPrint("Include file <%s> zero sized.", fileName);
        return E_OUTOFMEMORY;
    }
    // The contents are copied before the stream is closed, since the compiler reads them after
    // this call returns.
    auto buffer = std::make_unique<std::vector<char>>(static_cast<const char*>(contents),
                                                      static_cast<const char*>(contents) + size);
    VFS_CloseFile(stream);
    *data = buffer->data();
    // Each buffer sits behind its own pointer, so the address already handed out stays valid when
    // this list grows or another entry is erased.
    m_Buffers.push_back(std::move(buffer));
    *bytes = size;
    return S_OK;
}

HRESULT ShaderIncluder::Close(LPCVOID data)
{
    // Buffers are found by address, which allows nested includes to be closed in whatever order.
    // An unknown pointer is ignored and still reported as success.
    auto it = std::find_if(m_Buffers.begin(), m_Buffers.end(),
                           [data](const std::unique_ptr<std::vector<char>>& b) { return b->data() == data; });
    if (it != m_Buffers.end())
        m_Buffers.erase(it);
    return S_OK;
}

// An empty file counts as success with empty text, unlike in the include handler; PrepareHlsl then
// turns it down because it has no version keyword.
bool ReadShaderSource(const char* path, std::string& out, bool report)
{
    IFileStream* stream = path ? VFS_OpenFile(path, VFS_OPEN_EXISTING) : nullptr;
    if (!stream) {
        if (report)
            LogPrint("WARNING: File <%s> not found.", path ? path : "");
        return false;
    }
    const uint32_t size = stream->GetSize();
    const void* contents = size ? stream->GetBuffer() : nullptr;
    ZINT_ASSERT_TEXT(contents || !size, "pBuf");
    out.assign(static_cast<const char*>(contents), contents ? size : 0);
    VFS_CloseFile(stream);
    return true;
}

namespace {

// The version keyword of the first 384 bytes, the last of them not looked at.
bool FindVersion(const std::string& source, char (&version)[32])
{
    // The test for zero keeps the length from wrapping below. A source of 1000 bytes has its first
    // 383 searched, one of 10 bytes its first 9.
    const size_t taken = std::min(source.size(), kVersionScanBytes);
    return taken > 0 && FindKeyword(source.data(), taken - 1, "version", version, sizeof version);
}

} // namespace

namespace {

// Reads the source and takes its version keyword; the rest is up to the kind.
bool PrepareHlsl(const char* path, HlslJob& job, bool report, const char* noVersion, char (&version)[32])
{
    // With reporting off both failures are silent, which the cache lookup relies on. After a
    // missing keyword the source text is already in the job, so a job is usable only when the
    // result is true.
    if (!ReadShaderSource(path, job.source, report))
        return false;
    if (FindVersion(job.source, version))
        return true;
    if (report)
        LogPrint(noVersion, path);
    return false;
}

} // namespace

bool PreparePixelHlsl(const RenderServer& rs, const char* path, PixelShaderKey key, HlslJob& job, bool report)
{
    char version[32];
    if (!PrepareHlsl(path, job, report, "WARNING: Target version not specified for pixel shader %s", version))
        return false;
    const ShaderDeviceInfo dev = rs.GetShaderDeviceInfo();
    // The profile has to be chosen before the macros, because the pixel macros depend on it.
    job.profile = ChoosePixelProfile(version, dev);
    BuildPixelShaderMacros(key, job.profile, dev, job.macros);
    return true;
}

bool PrepareVertexHlsl(const RenderServer& rs, const char* path, const VertexShaderKey& key, HlslJob& job,
                       bool report)
{
    char version[32];
    if (!PrepareHlsl(path, job, report, "WARNING: Target version not specified for vertex shader %s", version))
        return false;
    const ShaderDeviceInfo dev = rs.GetShaderDeviceInfo();
    // Here the macros do not take the profile, only the key and the device information.
    job.profile = ChooseVertexProfile(version, dev);
    BuildVertexShaderMacros(key, dev, job.macros);
    return true;
}

HRESULT PixelShaderTraits::Create(RenderServer& rs, const DWORD* code, D3DShader** out, bool retry)
{
    return rs.CreateD3DPixelShader(code, out, retry);
}

HRESULT VertexShaderTraits::Create(RenderServer& rs, const DWORD* code, D3DShader** out, bool retry)
{
    return rs.CreateD3DVertexShader(code, out, retry);
}

// The entries borrow the strings of the list, so the list must outlive the table and stay
// unchanged while it is in use. Two macros give three entries; the null one is how D3DX finds the
// end.
std::vector<D3DXMACRO> MacroTable(const ShaderMacroList& macros)
{
    std::vector<D3DXMACRO> table;
    table.reserve(macros.size() + 1);
    for (const auto& [name, value] : macros)
        table.push_back({name.c_str(), value.c_str()});
    table.push_back({nullptr, nullptr});
    return table;
}

// The digest is taken after preprocessing, so a change in an included file or in the macros shows
// up as well as one in the source itself. Relative includes resolve only while the includer knows
// the shader's path.
bool CodeMatchesJob(const void* code, size_t codeSize, const HlslJob& job)
{
    const std::vector<D3DXMACRO> table = MacroTable(job.macros);
    std::string text;
    D3D9::ShaderDiagnostics diag;
    // The compiler preprocesses the same way, so the digests compare; a source that no longer
    // preprocesses cannot be told apart and keeps its cached code.
    if (!D3D9::PreprocessShader(job.source, "memory", table.data(), &GetShaderIncluder(), text, diag))
        return true;
    return ShaderCodeMatchesSource(code, codeSize, D3D9::ShaderDigest(text));
}

// No length is passed, so the code must already be known to be complete. Results are stored by
// position: if names[2] sits in register 5, registers[2] becomes 5.
bool LookUpShaderRegisters(const DWORD* code, const char* const* names, int count, uint16_t* registers)
{
    ID3DXConstantTable* table = nullptr;
    if (FAILED(D3DXGetShaderConstantTable(code, &table)) || !table)
        return false;
    for (int i = 0; i < count; ++i) {
        D3DXHANDLE handle = table->GetConstantByName(nullptr, names[i]);
        if (!handle)
            continue; // the object's default stays (absent, or c0 for the vertex fallbacks)
        D3DXCONSTANT_DESC desc{};
        // The call takes this as the room available and writes back the number found, so it is set
        // anew for each constant.
        UINT one = 1;
        // A constant that exists but cannot be described gets register 0, not the object's
        // default.
        registers[i] = SUCCEEDED(table->GetConstantDesc(handle, &desc, &one)) ? uint16_t(desc.RegisterIndex) : 0;
    }
    table->Release();
    return true;
}

namespace {

// Ties one key bit to its label in log dumps and its label in listings. The two spellings differ
// for some bits, such as "AlphatestEnabled" and "AlphaTestEnabled", so they are kept apart.
struct KeyLabel {
    uint32_t bit;
    const char* dump;
    const char* listing;
};

// In the order listings and dumps print them.
constexpr KeyLabel kPixelLabels[] = {
    {0x1, "SpecularMask", "SpecularMask"},
    {0x2, "AmbientEnabled", "AmbientEnabled"},
    {0x4, "DiffuseEnabled", "DiffuseEnabled"},
    {0x8, "ShadowsEnabled", "ShadowsEnabled"},
    {0x10, "LightsEnabled", "LightsEnabled"},
    {0x20, "DetailEnabled", "DetailEnabled"},
    {0x40, "LightmapEnabled", "LightmapEnabled"},
    {0x80, "RimLightEnabled", "RimLightEnabled"},
    {0x100, "BumpEnabled", "BumpEnabled"},
    {0x200, "AmbientCube", "AmbientCube"},
    {0x400, "SpecularEnabled", "SpecularEnabled"},
    {0x800, "ParallaxEnabled", "ParallaxEnabled"},
    {0x2000, "FogEnabled", "FogEnabled"},
    {0x4000, "EmissiveEnabled", "EmissiveEnabled"},
    {0x8000, "AlphatestEnabled", "AlphaTestEnabled"},
    {0x10000, "UV2ChannelEnabled", "UV2ChannelEnabled"},
    {0x100000, "ShadowmaskEnabled", "ShadowmaskEnabled"},
    {0x200000, "ScreenposEnabled", "ScreenposEnabled"},
    {0x20000, "DirlightEnabled", "DirLightEnabled"},
    {0x40000, "ProjlightEnabled", "ProjlightEnabled"},
    {0x80000, "Worldtransforms", "WorldTransforms"},
};

// Vertex keys have no listing text here, so the last member is null and must not be printed. The
// order is that of the output, not of the bits: 0x1000 comes before 0x800.
constexpr KeyLabel kVertexLabels[] = {
    {0x1, "FogEnabled", nullptr},          {0x2, "LightingEnabled", nullptr},   {0x8, "SpecularEnabled", nullptr},
    {0x10, "Batched", nullptr},            {0x20, "Skinned_2", nullptr},        {0x40, "Skinned_3", nullptr},
    {0x80, "Skinned_4", nullptr},          {0x100, "Deform", nullptr},          {0x200, "Intensity", nullptr},
    {0x400, "AmbientEnabled", nullptr},    {0x1000, "SphericalHarmonics", nullptr}, {0x800, "AmbientCube", nullptr},
    {0x2000, "BumpEnabled", nullptr},      {0x4000, "ShadowsEnabled", nullptr}, {0x8000, "ParallaxEnabled", nullptr},
    {0x10000, "ProjlightEnabled", nullptr}, {0x20000, "EyeVectorEnabled", nullptr},
    {0x40000, "WorldTransforms", nullptr}, {0x80000, "ScreenposEnabled", nullptr},
};

} // namespace

// The bits from 24 up hold the point light count and the lower ones are flags. Key 0x03000011
// prints 3 point lights, SpecularMask and LightsEnabled. Bits without a label print nothing.
void PrintPixelShaderInfo(PixelShaderKey key)
{
    LogPrint("Pixel shader info:");
    if (key >> 24)
        LogPrint("NumPointLights      : %d", int(key >> 24));
    for (const KeyLabel& l : kPixelLabels)
        if (key & l.bit)
            LogPrint("%-20s: true", l.dump);
}

void PrintVertexShaderInfo(const VertexShaderKey& key)
{
    LogPrint("Vertex shader info:");
    if (key.DirLights)
        LogPrint("NumDirectionalLights: %d", key.DirLights);
    if (key.PointLights)
        LogPrint("NumPointLights      : %d", key.PointLights);
    // Two counts share this field, texture coordinates in the low byte and projectors in the next:
    // 0x0102 prints 2 and 1. Counts of zero are left out.
    if (key.TexCoordsProjectors & 0xFF)
        LogPrint("NumTexCoords        : %d", key.TexCoordsProjectors & 0xFF);
    if ((key.TexCoordsProjectors >> 8) & 0xFF)
        LogPrint("NumProjectors       : %d", (key.TexCoordsProjectors >> 8) & 0xFF);
    for (const KeyLabel& l : kVertexLabels)
        if (uint32_t(key.Flags) & l.bit)
            LogPrint("%-20s: true", l.dump);
}

std::string PixelShaderListingComment(PixelShaderKey key)
{
    std::string text = "//\n// Defines:\n//\n";
    // Enough for the longest line: the prefix, a label padded to 20 characters and the ending take
    // 30 characters.
    char line[64];
    if (key >> 24) {
        std::snprintf(line, sizeof line, "// NumPointLights      : %d\n", int(key >> 24));
        text += line;
    }
    for (const KeyLabel& l : kPixelLabels)
        if (key & l.bit) {
            std::snprintf(line, sizeof line, "// %-20s: true\n", l.listing);
            text += line;
        }
    return text;
}

// With no "shaders" alias, "fx\water.hlsl" and key text K give "Shaders\AsmPS\water_K_ps.asm". A
// null path leaves the name part empty.
std::string PixelShaderListingPath(const char* resolvedPath, PixelShaderKey key)
{
    const char* folder = GetPathID("shaders");
    std::string path = folder ? folder : "Shaders\\";
    std::string name = resolvedPath ? resolvedPath : "";
    const size_t cut = name.find_last_of("\\/");
    if (cut != std::string::npos)
        name.erase(0, cut + 1);
    // Searched after the folder is gone, so a dot in a folder name cannot cut the path. Only the
    // last extension goes: "a.b.hlsl" becomes "a.b".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return path + "AsmPS\\" + name + "_" + MakePixelShaderKeyText(key) + "_ps.asm";
}

} // namespace Zint
