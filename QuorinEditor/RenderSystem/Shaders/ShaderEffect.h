// Shader::Effect: one loaded shader description file: render states chosen per draw by the draw's
// condition mask, special render states, levels of detail, condition shaders, a default render state
// and constant modifier commands. Materials ask for effects by alias (the shader list maps aliases to
// description files); one file loaded with the same variant flags is shared by reference count.
#pragma once

#include "Kernel/RefClass.h"
#include "Kernel/String.h"
#include "RenderSystem/Shaders/ShaderDescKeywords.h"
#include "RenderSystem/Shaders/ShaderPass.h"
#include "RenderSystem/Shaders/ShaderRenderState.h"

#include <cstddef>
#include <cstdint>
#include <map>

namespace Zint {
class FXDefines;
class ShaderConstantModifier;

namespace Shader {

class Parameters;

struct ShaderAlias {
    static constexpr size_t MAX_NAME = 23;
    char Name[MAX_NAME + 1] = {};
    String File; // as written in the list, path aliases allowed
};

class Effect : public RefClass {
public:
    static constexpr int MAX_NUM_LODS = 3;
    static constexpr int MAX_NUM_SPECIAL_RSTATES = Shader::MAX_NUM_SPECIAL_RSTATES;
    enum Flags : uint16_t {
        EFFECT_ENV_SAMPLES = 0x1,
        EFFECT_REFRACT_TEXTURE = 0x2,
        EFFECT_TANGENT_SPACE = 0x4,
        EFFECT_VALIDATED = 0x8,
        EFFECT_HARD_REFRACTION = 0x10,
    };

    // ---- shader list and loading
    // Reads the alias table and the common parameter file from the block (null: the root) of the list.
    static bool LoadShaderList(const char* path, const char* block);
    // The effect of the alias loaded with the flags, one reference for the caller; null for an unknown
    // alias or a file that does not load.
    static Effect* Get(const char* alias, uint32_t variantFlags);
    // Get, then the alias "default" with the same flags, then the render server's "_defaultShader";
    // null only when none of them exists.
    static Effect* GetWithFallbacks(const char* alias, uint32_t variantFlags);
    // The effect of the file (path aliases allowed) with the flags, one reference for the caller, or null.
    // defines null: the common defines, cleared first.
    static Effect* Load(const char* path, uint32_t variantFlags, FXDefines* defines);
    static int GetNumLoaded();
    static Effect* GetLoaded(int index);
    // The first loaded effect of that name (ignoring case) and flags, without a reference, or null.
    static Effect* FindLoaded(const char* name, uint32_t variantFlags);

    const char* GetName() const { return m_Name.GetText(); }
    void SetName(const char* name);
    const ShaderAlias* GetAlias() const;
    int GetAliasIndex() const { return m_AliasIndex; }
    uint32_t GetVariantFlags() const { return m_VariantFlags; }
    void SetVariantFlags(uint32_t flags) { m_VariantFlags = flags; }
    uint16_t GetFlags() const { return m_Flags; }
    void SetFlags(uint16_t flags) { m_Flags |= flags; }
    uint16_t GetDeviceStamp() const { return m_DeviceStamp; }

    // ---- building (the parser and the render server's default effect)
    // Files the render state under its condition mask, taking one reference; false when the mask is taken.
    bool AddRenderState(RenderState* rstate);
    void SetDefaultRenderState(RenderState* rstate);
    RenderState* FindRenderState(const char* name) const;
    // Takes one reference; a filled slot is released first. False for an id outside 0..7.
    bool SetSpecialRenderState(int specialId, RenderState* rstate);
    // Takes the caller's reference; false (released) with three LODs already.
    bool AddLod(Effect* lod);
    // Takes the caller's reference; false (released) when the number is taken.
    bool AddConditionShader(int32_t condition, Effect* shader);
    bool HasConditionShader(int32_t condition) const { return m_ConditionShaders.count(condition) != 0; }
    // Appends the list (owned by the effect from now on).
    void AppendModifiers(ShaderConstantModifier* first);

    // ---- per draw
    // The render state for the condition mask: exact, then the multiple-lights variant, then the default.
    RenderState* GetRenderState(uint32_t conditionMask) const;
    RenderState* GetSpecialRenderState(int specialId) const;
    RenderState* GetDefaultRenderState() const { return m_DefaultRenderState; }
    int GetNumLods() const { return m_NumLods; }
    Effect* GetLod(int index) const;
    // The condition shader of the number, or this effect when there is none.
    Effect* GetConditionShader(int32_t condition);
    const std::map<uint32_t, RenderState*>& GetRenderStates() const { return m_RenderStates; }
    ShaderConstantModifier* GetModifiers() const { return m_Modifiers; }
    // The registers "c0"-"c3" of the modifier commands.
    float (*GetConstants())[4] { return m_Constants; }

    // ---- validation and device events
    bool Validate();
    void ReleaseDevice(uint16_t stamp);
    void RestoreDevice(uint16_t stamp);

    ~Effect() override;

private:
    friend Effect* CreateEmptyShader(const char* name, uint32_t variantFlags);
    Effect();
    void DeviceEvent(bool restore, uint16_t stamp);

    std::map<uint32_t, RenderState*> m_RenderStates;
    std::map<int32_t, Effect*> m_ConditionShaders;
    uint16_t m_Flags = 0;
    uint16_t m_DeviceStamp = 0;
    Effect* m_Lods[MAX_NUM_LODS] = {};
    int m_NumLods = 0;
    uint32_t m_VariantFlags = 0;
    RenderState* m_SpecialRenderStates[MAX_NUM_SPECIAL_RSTATES] = {};
    String m_Name;
    RenderState* m_DefaultRenderState = nullptr;
    int32_t m_AliasIndex = -1;
    ShaderConstantModifier* m_Modifiers = nullptr;
    float m_Constants[4][4] = {};
};

// A new effect without render states, registered (reported when the name and flags exist already).
Effect* CreateEmptyShader(const char* name, uint32_t variantFlags);

// The alias table.
int GetNumShaderAliases();
const char* GetShaderAliasName(int index);
const char* FindShaderAliasFile(const char* name);

// The program-wide defines of effect loads without defines of their own.
FXDefines& GetCommonDefines();

// Installs the effect half of the render server's shader hooks (the "_defaultShader" effect and the
// device events), keeping the other hooks as they are.
void InstallEffectHooks();

} // namespace Shader
} // namespace Zint
