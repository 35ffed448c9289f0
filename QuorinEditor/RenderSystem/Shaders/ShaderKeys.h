// The pieces of shader compilation that need no device: variant keys and their texts, the source
// kind by extension, the path hash of the shader tables, the version keyword of HLSL sources, the
// profile choice and the macro tables built from a key.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Zint {

using PixelShaderKey = uint32_t; // bits 0-23 features, 24-31 point lights; 0x1000 asks for a listing

struct VertexShaderKey {
    int32_t Flags = 0;
    int32_t PointLights = 0;
    int32_t DirLights = 0;
    int32_t TexCoordsProjectors = 1; // texture-coordinate sets in bits 0-7, projectors in 8-15
    bool operator==(const VertexShaderKey&) const = default;
};

inline constexpr uint32_t PSKEY_WRITE_LISTING = 0x1000;
inline constexpr int SHADER_MAX_MACROS = 32; // with the terminating empty entry
inline constexpr int kPixelShaderRegisters = 10;
inline constexpr int kVertexShaderRegisters = 26;

extern const char* const kPixelShaderConstantNames[kPixelShaderRegisters];
extern const char* const kVertexShaderConstantNames[kVertexShaderRegisters];

enum class ShaderSourceKind { Hlsl, Assembly, Binary };

// By the extension after the last '.' of the file-name part ('/' and '\' both end folders).
ShaderSourceKind GetPixelShaderKind(const char* path);
ShaderSourceKind GetVertexShaderKind(const char* path);

uint32_t HashShaderPath(const char* path); // 0..15

// "#258" and "#a#b#c#d".
std::string MakePixelShaderKeyText(PixelShaderKey key);
std::string MakeVertexShaderKeyText(const VertexShaderKey& key);

// The value of the keyword "<name: value>" in the text, or false when absent; a keyword longer
// than 255 characters is reported and skipped.
bool FindKeyword(const char* text, size_t length, const char* name, char* out, size_t outSize);

// What the device offers, for the profile and macro choices.
struct ShaderDeviceInfo {
    uint32_t pixelShaderVersion = 0xFFFF0300;
    uint32_t vertexShaderVersion = 0xFFFE0300;
    uint32_t ps20Caps = 0;
    bool hardwareShadowMap = false;
    bool support3Dc = false;
    bool use3Dc = false; // the console switch
    int bonesPaletteSize = 0;
};

std::string ChoosePixelProfile(const std::string& asked, const ShaderDeviceInfo& dev);
std::string ChooseVertexProfile(const std::string& asked, const ShaderDeviceInfo& dev);

using ShaderMacroList = std::vector<std::pair<std::string, std::string>>;
// False when the table would pass its limit (the table is then cut there).
bool BuildPixelShaderMacros(PixelShaderKey key, const std::string& profile, const ShaderDeviceInfo& dev,
                            ShaderMacroList& out);
bool BuildVertexShaderMacros(const VertexShaderKey& key, const ShaderDeviceInfo& dev, ShaderMacroList& out);

} // namespace Zint
