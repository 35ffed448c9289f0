// The attribute configuration file "zmf.zintvs" of the host's plug-in configuration folder (a VScript
// document): its "collision"/"surfaces" block lists the surface types, its "shaderfx" block describes
// the shaders the material attribute offers. Both lists are read once, on first use, and kept while
// the plug-in is loaded; a missing or unreadable file leaves "Generic" alone and no shaders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zint::Host {
class Interface;
}

namespace Zint::ZintModel {

inline constexpr const char* kAttribConfigFile = "zmf.zintvs";
inline constexpr int kShaderSlots = 5;

enum ShaderConstantKind : uint8_t { kConstFixed = 0, kConstFloat = 1, kConstFloat3 = 2, kConstFloat4 = 3, kConstColor = 4 };

struct ShaderConstant {
    uint8_t kind = kConstFixed;
    uint8_t reg = 0;
    uint8_t component = 0;  // the first component; 0 for float4, colour and fixed
    std::string name;       // empty for fixed constants
    float value[4] = {0, 0, 0, 0};
};

struct ShaderDesc {
    std::string name;
    // Per texture slot: a parameter name, optionally "#" and a default source; empty for none.
    std::string slots[kShaderSlots];
    std::vector<ShaderConstant> constants;
};

// The folder the file is looked for in: the host's plug-in configuration folder, taken from the
// first host interface the plug-in is handed (exports, the utility panel, the rollouts).
void UseHostFolders(const Host::Interface& ip);
std::string AttribConfigPath();

// Fill the lists once (later calls do nothing).
void ReadSurfaceTypes();
void ReadShaderFxConfig();
// The lists, loaded when needed.
const std::vector<std::string>& SurfaceTypes();
const std::vector<ShaderDesc>& ShaderList();
// The shader of that name (without regard to case), or null.
const ShaderDesc* FindShader(const std::string& name);
// Forgets both lists and the folder (the plug-in's state at load).
void ResetAttribConfig();

// A slot text's parameter name (the part before "#") and its default source (after it, empty when
// there is no "#"), each within `limit` characters of the text.
void SplitSlotText(const std::string& text, std::string& name, std::string& def, size_t limit = 512);

}  // namespace Zint::ZintModel
