// Shader::Pass: one draw setup of a render state. Fixed device states and constants are recorded once
// per device into a state block; shaders are asked of the render server by file name and variant key;
// texture bindings and per-draw dynamic states are sorted by scope (core, material, object) when the
// pass compiles, so that each apply walks one contiguous range.
#pragma once

#include "RenderSystem/Shaders/ShaderKeys.h"
#include "Kernel/String.h"

#include <cstdint>
#include <vector>

class IDirect3DStateBlock9;

namespace Zint {
class PixelShader;
class VertexShader;
class TextureArray;

namespace Shader {

struct TextureBinding {
    uint16_t Stage = 0;
    uint16_t SamplerHandle = 0xFFFF; // a texture parameter of the common parameters, 0xFFFF for none
};

struct DynamicState {
    enum Kind : uint8_t { RENDER_STATE = 0, STAGE_STATE = 1, SAMPLER_STATE = 2, PIXEL_CONSTANT = 3, VERTEX_CONSTANT = 4 };
    uint8_t Kind = RENDER_STATE;
    uint8_t ParamType[4] = {};
    // Per value: the parameter's index, or a literal's bits. For the device-state kinds Index[0] is the
    // int parameter, Index[1] the state type and Index[2] the stage or sampler.
    int32_t Index[4] = {};
    uint16_t Component[4] = {};
    uint8_t RegisterCount = 1;
    uint8_t Register = 0;
    uint8_t Swizzle = 0; // 1: four separately sourced values make one register
};

struct LightBinding {
    uint8_t Register = 0;
    uint8_t LightCount = 0; // registers
    uint8_t LightStart = 0; // first float of the light data
    uint8_t KindGroup = 0;  // low 4 bits: 0 vertex, else pixel constant; high 4 bits the group 0-3
    int Group() const { return KindGroup >> 4; }
    bool IsPixel() const { return (KindGroup & 0xF) != 0; }
};

class Pass {
public:
    enum Flags : uint32_t {
        PASS_RECORD_STATES = 0x1,
        PASS_CREATE_PIXEL_SHADER = 0x2,
        PASS_CREATE_VERTEX_SHADER = 0x4,
        PASS_TEXTURES_CHANGED = 0x8,
        PASS_DYNAMIC_CHANGED = 0x10,
        PASS_HAS_MATERIAL_SCOPE = 0x20,
        PASS_HAS_OBJECT_SCOPE = 0x40,
        PASS_LIGHTS_CHANGED = 0x80,
        PASS_HAS_LIGHTS = 0x100,
        PASS_HAS_LIGHT_GROUP3 = 0x200,
        PASS_MULTIPLE_LIGHTS = 0x400,
        PASS_NO_MULTIPLE_LIGHTS_STATES = 0x800,
        PASS_USE_LIGHT_COLOR0 = 0x2000,
    };
    // Sources of a dynamic state's values.
    enum ParamSource : uint8_t {
        DSTATE_PARAM_FLOAT = 0,
        DSTATE_PARAM_INT = 1,
        DSTATE_PARAM_VECTOR = 2,
        DSTATE_PARAM_ARRAY = 3,
        DSTATE_PARAM_CONST = 4,
        DSTATE_PARAM_MATERIAL = 5,
        DSTATE_PARAM_OBJECT = 6,
        DSTATE_PARAM_LIGHT_POSITION = 7,
        DSTATE_PARAM_LIGHT_DIFFUSE = 8,
        DSTATE_PARAM_LIGHT_SPECULAR = 9,
        DSTATE_PARAM_LIGHT_ATTENUATION = 10,
    };
    enum Scope : uint8_t { SCOPE_CORE = 0, SCOPE_MATERIAL = 1, SCOPE_OBJECT = 2 };

    static constexpr int MAX_TEXTURE_STAGE = 8;
    static constexpr int MAX_LIGHT_BINDINGS = 254;
    static constexpr int MAX_DYNAMIC_STATES = 0xFFFF;
    static constexpr uint32_t NO_SHADER = 0xFFFFFFFF; // declared version of a pass without that shader

    struct StateValue {
        uint32_t State;
        uint32_t Value;
    };
    struct StageValue {
        uint16_t Stage;
        uint16_t Type;
        uint32_t Value;
    };
    struct FixedConstant {
        float Value[4];
        uint16_t Register;
        uint16_t Pixel; // 1 pixel shader constant, 0 vertex shader constant
    };

    Pass();
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // ---- building
    void AddRenderState(uint32_t state, uint32_t value, bool replace);
    void AddTextureStageState(uint32_t stage, uint32_t type, uint32_t value, bool replace);
    void AddSamplerState(uint32_t sampler, uint32_t type, uint32_t value, bool replace);
    void AddPixelShaderConstant(uint32_t reg, float x, float y, float z, float w);
    void AddVertexShaderConstant(uint32_t reg, float x, float y, float z, float w);
    // name null or empty: no shader of that kind (the declared version still says whether the pass
    // sets one). key null: 0 / {0, 0, 0, 1}.
    void SetPixelShader(const char* name, uint32_t version, const PixelShaderKey* key);
    void SetVertexShader(const char* name, uint32_t version, const VertexShaderKey* key);
    // Replaces the binding of the same stage, else appends; false (reported, nothing stored) for a
    // ninth stage or a stage of 16 or more.
    bool AddTexture(uint32_t stage, uint32_t samplerHandle);
    // False (reported, nothing stored) past the limits.
    bool AddDynamicState(const DynamicState& state);
    bool AddLightBinding(const LightBinding& binding);
    void SetFlags(uint32_t flags) { m_Flags |= flags; }
    void SetSkipLights(uint16_t count) { m_SkipLights = count; }

    // ---- use
    // Sorts the bindings by scope, creates the shaders and records the state block. False without a
    // device or when the state block cannot be recorded.
    bool Compile();
    bool Restore() { return Compile(); }
    bool Validate() const { return true; }
    void ReleaseDevice();
    // Binds the shaders, the state block, the core textures and the core dynamic states.
    void Apply();
    // materialConstants: 16 floats (four registers); either may be null.
    void ApplyMaterial(const float* materialConstants, TextureArray* materialTextures);
    // objectConstants: 32 floats (eight registers); either may be null.
    void ApplyObject(const float* objectConstants, TextureArray* objectTextures);
    // streams: four light data streams (positions, colours, extra vectors, specular colours), indexed
    // by group; mask bits 1, 2, 4, 8 select groups 0-3 (15: everything).
    void SetLightConstants(uint32_t groupMask, const float* const streams[4], int lightCount);

    // ---- inspection
    uint32_t GetFlags() const { return m_Flags; }
    uint16_t GetSkipLights() const { return m_SkipLights; }
    const std::vector<StateValue>& GetRenderStates() const { return m_RenderStates; }
    const std::vector<StageValue>& GetTextureStageStates() const { return m_StageStates; }
    const std::vector<StageValue>& GetSamplerStates() const { return m_SamplerStates; }
    const std::vector<FixedConstant>& GetConstants() const { return m_Constants; }
    const std::vector<DynamicState>& GetDynamicStates() const { return m_DynamicStates; }
    const std::vector<LightBinding>& GetLightBindings() const { return m_Lights; }
    int GetNumTextures() const { return m_NumTextures; }
    const TextureBinding& GetTexture(int i) const { return m_Textures[i]; }
    // Range ends by scope (core, material, object).
    uint16_t GetDynamicEnd(Scope s) const { return m_DynamicEnd[s]; }
    uint16_t GetTextureEnd(Scope s) const { return m_TextureEnd[s]; }
    // Range end of the light bindings of a kind (0 vertex, 1 pixel) and group (0-3).
    uint8_t GetLightEnd(int pixel, int group) const;
    uint32_t GetPixelShaderVersion() const { return m_PixelVersion; }
    uint32_t GetVertexShaderVersion() const { return m_VertexVersion; }
    const String& GetPixelShaderName() const { return m_PixelName; }
    const String& GetVertexShaderName() const { return m_VertexName; }
    PixelShaderKey GetPixelShaderKey() const { return m_PixelKey; }
    const VertexShaderKey& GetVertexShaderKey() const { return m_VertexKey; }
    PixelShader* GetPixelShaderObject() const { return m_pPixelShader; }
    VertexShader* GetVertexShaderObject() const { return m_pVertexShader; }
    IDirect3DStateBlock9* GetStateBlock() const { return m_pStateBlock; }
    bool UsesShaders() const { return m_pPixelShader || m_pVertexShader; }

private:
    void SortDynamicStates();
    void SortLightBindings();
    void SortTextures();
    bool RecordStateBlock();
    void SyncServerCache();
    void BindTexture(const TextureBinding& binding, TextureArray* source);
    void ApplyConstant(const DynamicState& ds, const float* constants, Scope scope);
    void ReleaseShaders();
    void ReleaseStateBlock();

    uint32_t m_Flags = 0;
    std::vector<StateValue> m_RenderStates;
    std::vector<StageValue> m_StageStates;
    std::vector<StageValue> m_SamplerStates;
    std::vector<FixedConstant> m_Constants;
    IDirect3DStateBlock9* m_pStateBlock = nullptr;
    uint32_t m_PixelVersion = NO_SHADER;
    uint32_t m_VertexVersion = NO_SHADER;
    PixelShader* m_pPixelShader = nullptr;
    VertexShader* m_pVertexShader = nullptr;
    VertexShaderKey m_VertexKey;
    PixelShaderKey m_PixelKey = 0;
    String m_VertexName;
    String m_PixelName;
    std::vector<DynamicState> m_DynamicStates;
    uint16_t m_DynamicEnd[3] = {};
    uint16_t m_SkipLights = 0;
    std::vector<LightBinding> m_Lights;
    // Range ends of vertex groups 0-3, then pixel groups 0-3.
    uint8_t m_LightEnd[8] = {};
    TextureBinding m_Textures[MAX_TEXTURE_STAGE];
    uint16_t m_NumTextures = 0;
    uint16_t m_TextureEnd[3] = {};
};

} // namespace Shader
} // namespace Zint
