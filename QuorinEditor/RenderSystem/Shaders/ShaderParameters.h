// Shader::Parameters: a named set of shader inputs (floats, four-float vectors, ints, float arrays and
// texture parameters) found by name without regard to case and addressed by index. Nothing is ever
// removed, so an index stays valid for the set's lifetime.
#pragma once

#include "Kernel/String.h"
#include "RenderSystem/TextureArray.h"

#include <cstdint>
#include <vector>

namespace Zint::Shader {

inline constexpr int TEXTURE_NUMBER_SLOTS = 4; // 0 core, 1 constant, 2 material, 3 object
inline constexpr int TEXTURE_NUMBER_IDS = 8;
inline constexpr int MAX_CONST_TEXTURES = 16;

enum TextureSlot : uint16_t { SLOT_CORE = 0, SLOT_CONSTANT = 1, SLOT_MATERIAL = 2, SLOT_OBJECT = 3 };

struct FloatParam {
    String Name;
    float Value = 0.0f;
};
struct VectorParam {
    String Name;
    float Value[4] = {};
};
struct IntParam {
    String Name;
    int32_t Value = 0;
};
// The set does not own the data: whoever fills the array keeps it alive.
struct ArrayParam {
    String Name;
    float* Data = nullptr;
    int32_t Count = 0;
};
struct TextureParam {
    String Name;
    int32_t SamplerIndex = -1; // the render server's sampler table index
    uint16_t SlotId = SLOT_MATERIAL;
    uint16_t TextureIndex = 0;
};

class Parameters {
public:
    Parameters();
    Parameters(const Parameters&) = delete;
    Parameters& operator=(const Parameters&) = delete;

    int FindFloat(const char* name) const;
    int FindVector(const char* name) const;
    int FindInt(const char* name) const;
    int FindArray(const char* name) const;
    int FindTextureIndex(const char* name) const;
    TextureParam* FindTexture(const char* name);

    int AddFloat(const char* name, float value);
    int AddVector(const char* name, const float* value);
    int AddInt(const char* name, int32_t value);
    int AddArray(const char* name, float* data, int32_t count);
    // textureRef: -1 for a constant texture loaded from file, else index << 16 | slot.
    int AddTexture(const char* name, int32_t samplerIndex, int32_t textureRef, const char* file);
    // A constant texture set again for the same parameter replaces what that parameter's slot held.
    void SetTexture(int index, int32_t textureRef, const char* file);
    // The constant slot loaded for the texture parameter `index`, or -1.
    int FindConstTextureOf(int index) const;
    void SetVector(int index, const float* value);

    std::vector<FloatParam> m_Floats;
    std::vector<VectorParam> m_Vectors;
    std::vector<IntParam> m_Ints;
    std::vector<ArrayParam> m_Arrays;
    std::vector<TextureParam> m_Textures;
    TextureArray m_ConstTextures;
    // For each constant slot, the texture parameter it was loaded for.
    std::vector<int> m_ConstTextureOwners;
    TextureArray m_EmptyTextures;
    // Textures by slot: the material's and the object's come with the draw.
    TextureArray* m_TextureSources[TEXTURE_NUMBER_SLOTS];
};

// The program-wide set filled from the shader list's common file.
Parameters& GetCommonParameters();

} // namespace Zint::Shader
