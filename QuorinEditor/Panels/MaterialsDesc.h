// Material descriptions: per shader alias, the labels of its texture slots, the constants worth
// editing (name, register, first component, defaults) and names of single constant components. Read
// once from "Scripts\MaterialsDesc.zintvs" in the editor's folder; a shader the script does not
// describe is described from the "#texture" and "#vector" lines of its effect file, the first time
// it is asked for. The material rollouts, the animation dialog and the skin writer ask here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class Material;
class VScriptBlock;

enum MaterialParamKind : uint8_t {
    MATPARAM_DEFCONST = 0,   // a default only, no row
    MATPARAM_FLOAT = 1,
    MATPARAM_FLOAT3 = 2,
    MATPARAM_FLOAT4 = 3,
    MATPARAM_COLOR = 4,
};

struct MaterialParamDesc {
    uint8_t kind = MATPARAM_DEFCONST;
    uint8_t reg = 0;
    uint16_t component = 0;
    std::string name;
    float values[4] = {0, 0, 0, 0};
};

struct MaterialConstantName {
    uint16_t reg = 0;
    uint16_t component = 0;
    std::string name;
};

struct MaterialDesc {
    static constexpr int kNumSlots = 8;
    std::string name;                         // the shader alias (case ignored)
    std::string textureLabels[kNumSlots];     // empty: the shader does not use the slot
    std::vector<MaterialParamDesc> params;
    std::vector<MaterialConstantName> constantNames;

    const MaterialParamDesc* FindParam(const char* name) const;
    // The first name given to that register and component, or null.
    const char* FindConstantName(int reg, int component) const;
};

class MaterialsDesc {
public:
    // Reads "editor:Scripts\MaterialsDesc.zintvs"; sets loaded also when the script is missing.
    void Load();
    // Reads the descriptions of a "shaderfx" block (the script's layout) and appends them.
    void LoadFromBlock(const VScriptBlock& shaderfx);
    bool IsLoaded() const { return m_Loaded; }
    // The description of the alias (case ignored), from the array or else from its effect file;
    // null when there is none. Pointers stay valid until Reset.
    const MaterialDesc* Find(const char* name);
    // Builds a description from the effect file ("shaders:<name>.sfx", else the alias table's file),
    // appends it and returns it; null when there is no readable effect file.
    const MaterialDesc* ParseShaderFx(const char* name);
    // Appends a description made from the text of an effect file.
    const MaterialDesc* ParseEffectText(const char* name, const std::string& text);

    int GetNumDescs() const { return int(m_Descs.size()); }
    const MaterialDesc& GetDesc(int i) const { return *m_Descs[size_t(i)]; }
    // Forgets every description (tests; a new editor folder).
    void Reset();

private:
    MaterialDesc& Append(const char* name);

    std::vector<std::unique_ptr<MaterialDesc>> m_Descs;
    bool m_Loaded = false;
};

MaterialsDesc& GetMaterialsDesc();

// The alias name the descriptions know the material's shader by: its effect's alias, or "Default"
// when it has no effect or the effect has no alias.
std::string MaterialDescName(const Material& material);
// The description of the material's shader (the script loaded first when it was not), or null.
const MaterialDesc* FindMaterialDesc(const Material& material);
// The label of a texture slot of the material's shader, or null. When no description covers the
// shader at all, the slots are unnamed but not unused: "" keeps the skin writer from dropping them.
const char* MaterialSlotLabel(int slot, const Material& material);
// Installs MaterialSlotLabel as the skin writer's slot names (once, with the editor's start).
void InstallMaterialSlotLabels();

} // namespace Zint
