#pragma once
// The vocabulary of shader description files: block types per level, state names with their device
// numbers and value kinds, symbolic values, condition keywords, special and blend render-state names,
// shader features and the material, object and light constant names. Lookups ignore ASCII letter case
// unless noted.

#include <cstdint>

namespace Zint::Shader {

// The parser's block kinds (also the block ids handed back to the preprocessor).
enum BlockKind : uint32_t {
    BLOCK_NONE = 0,
    BLOCK_EFFECT = 1,
    BLOCK_RENDERSTATE = 2,
    BLOCK_SAMPLER = 3,
    BLOCK_CONDITION = 4,
    BLOCK_PASS = 5,
    BLOCK_MODIFIER = 6,
};

// The kind of block a type text opens inside a block of kind current, or BLOCK_NONE when unknown there.
BlockKind FindBlockType(BlockKind current, const char* type);

enum StateValueKind : uint8_t { STATE_INT = 0, STATE_FLOAT = 1, STATE_COLOR = 2 };

struct StateName {
    const char* name;
    uint32_t type; // the device's state number
    StateValueKind kind;
};

// Render states (hashed), texture stage states and sampler states; null when unknown.
const StateName* FindRenderStateName(const char* name);
const StateName* FindTextureStageStateName(const char* name);
const StateName* FindSamplerStateName(const char* name);

// Symbolic values; false when the word is not one of the table.
bool FindRenderStateValue(const char* name, int& value);  // hashed
bool FindTextureStageValue(const char* name, int& value); // hashed
bool FindSamplerValue(const char* name, int& value);
bool FindTextureSlotName(const char* name, int& value); // "Core" 0, "Material" 2, "Object" 3

// The bucket (0..15) of a text in the hashed tables.
uint32_t SymbolBucket(const char* name);

// Special render states 0..6 by name (-1 when not special); id 7 exists without a name.
static constexpr int MAX_NUM_SPECIAL_RSTATES = 8;
int FindSpecialRenderState(const char* name);
const char* GetSpecialRenderStateName(int id); // null past the named ones

// Blend render-state slots: "AlphaTest" 0, "AlphaBlend" 1, "Additive" 2; -1 otherwise.
static constexpr int BLEND_NUMSTATES = 3;
int FindBlendState(const char* name);

// Applies a condition statement to a condition mask; false (mask unchanged) for an unknown keyword.
bool ApplyConditionKeyword(const char* keyword, int value, uint32_t& mask);

// Shader option feature bits; 0 for a name that is not a feature.
uint32_t FindPixelShaderFeature(const char* name);
uint32_t FindVertexShaderFeature(const char* name);

// Shader model from the "ver" option; 0.0 for anything outside the accepted intervals.
void MapShaderVersion(float version, int& major, int& minor);

// Material, object and light constants (exact case).
enum ConstantGroup : uint8_t {
    CONST_MATERIAL = 0,
    CONST_OBJECT = 1,
    CONST_LIGHT_POSITION = 2,
    CONST_LIGHT_DIFFUSE = 3,
    CONST_LIGHT_SPECULAR = 4,
    CONST_LIGHT_ATTENUATION = 5,
};
struct ConstantName {
    ConstantGroup group;
    int index;
};
bool FindShaderConstant(const char* name, ConstantName& out);
static constexpr int MAX_MATERIAL_CONSTANTS = 4;
static constexpr int MAX_OBJECT_CONSTANTS = 8;

} // namespace Zint::Shader
