// What one mesh group of a model is drawn with: a shader effect chosen by alias and variant, eight
// texture slots, four animated constants, specular, blend mode and alpha reference, a constant colour
// whose top byte is alpha or glow, bloom, shadow receive, surface type, the lightmap settings and a
// render id. Read from and written to the "material" block of a skin; the render path reads the
// fields and calls UpdateAnimation for animated materials.
#pragma once

#include "Kernel/String.h"
#include "MeshSystem/LightmapInfo.h"
#include "Platform/d3d9/d3dx/D3DX9.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

namespace Shader {
class Effect;
}
class Material;
class ShaderConstantModifier;
class Texture;
class VScriptBlock;
class VScriptSave;

enum : uint32_t {
    MATERIAL_TEXTURES_LOADED = 0x2,
    MATERIAL_RECEIVE_SHADOWS = 0x8,
    MATERIAL_ANIMATED = 0x20,            // the render path must call UpdateAnimation
    MATERIAL_ANIMATED_TEXTURES = 0x40,
    MATERIAL_ANIMATE_PER_OBJECT = 0x80,  // UpdateAnimation for every drawn object, not once per frame
    MATERIAL_PER_OBJECT_REQUESTED = 0x100,
};

enum : uint32_t {
    MATERIAL_BLEND_NONE = 0,
    MATERIAL_BLEND_ALPHA_TEST = 1,
    MATERIAL_BLEND_ALPHA = 2,
    MATERIAL_BLEND_ADDITIVE = 3,
    MATERIAL_BLEND_ADDITIVE_BLUR = 4,
};

// Variant flags of a shader selection: skinning with 2, 3 or 4 bones per vertex, alpha test.
enum : uint32_t {
    MATERIAL_VARIANT_SKIN2 = 0x1,
    MATERIAL_VARIANT_SKIN3 = 0x2,
    MATERIAL_VARIANT_SKIN4 = 0x4,
    MATERIAL_VARIANT_ALPHA_TEST = 0x8,
};

// The name the material editor's descriptions give texture slot 0 to 7 for the material's shader, or
// null when the slot has none; the writer writes only named slots. The material panels install the
// provider; without one every slot counts as named, so nothing is dropped on save.
using MaterialSlotNameProvider = const char* (*)(int slot, const Material& material);
void SetMaterialSlotNameProvider(MaterialSlotNameProvider provider);
const char* GetMaterialParamDescName(int slot, const Material& material);

class Material {
public:
    static constexpr int MAX_NUM_TEXTURES = 8;
    static constexpr int kNameSize = 24;
    static constexpr int kShaderNameSize = 16;
    static constexpr uint32_t kNoFrame = 0xFFFF;

    Material();
    ~Material();
    // Commands point into the material's constants: a material stays where it was made.
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // ---- the "material" block
    // Fills a freshly made material from its block; problems are warnings, the load goes on.
    bool LoadFromScript(const VScriptBlock* block);
    // Adds a "material" block named by the material under the skin block; false when it cannot be added.
    bool SaveToScript(VScriptSave* skinBlock) const;
    // Reads an "Animate" block into the (empty) command list.
    void CompileAnimateBlock(const VScriptBlock* block);

    // ---- shader
    void SetShaderName(const char* name);
    // A new alias (case ignored): drops the effect and selects again with the stored variant flags.
    void SetShader(const char* name);
    void SetShader(const std::string& name) { SetShader(name.c_str()); }
    std::string GetShaderName() const { return m_ShaderName; }
    // Keeps an effect it has; else the alias, then "default", then the render server's default effect.
    void SelectShader(uint32_t variantFlags);
    void SetShaderEffect(Shader::Effect* effect, bool addRef);
    Shader::Effect* GetShaderEffect() const { return m_pShaderEffect; }
    bool EffectHasLods() const;
    // Entering or leaving alpha test reselects the shader; other changes keep the effect.
    void SetBlendMode(uint32_t mode);
    uint32_t GetBlendMode() const { return m_BlendMode; }

    // ---- textures
    void LoadTextures();
    void ReleaseTextures();
    void ReloadTexture(int slot);
    // Null empties the slot; a slot above 7 is ignored.
    void SetTextureName(int slot, const char* name);
    // Sets the name and reloads when it differs.
    void SetTextureFile(int slot, const std::string& name);
    const char* GetTextureName(int slot) const;   // null for an empty slot
    std::string GetTextureFile(int slot) const;   // empty for an empty slot
    Texture* GetTexture(int slot) const;
    uint32_t GetNumTextureSlots() const { return MAX_NUM_TEXTURES; }

    // ---- plain properties
    const char* GetName() const { return m_Name; }
    void SetName(const char* name);
    uint32_t GetFlags() const { return m_Flags; }
    void SetShadowReceive(bool on);
    bool GetShadowReceive() const { return (m_Flags & MATERIAL_RECEIVE_SHADOWS) != 0; }
    void SetSpecularStrength(float strength);
    float GetSpecularStrength() const { return m_SpecularStrength; }
    void SetSpecularGloss(float gloss);
    float GetSpecularGloss() const { return m_SpecularGloss; }
    uint32_t GetPackedSpecular() const { return m_PackedSpecular; }
    void SetAlphaRef(uint16_t ref) { m_AlphaRef = ref; }
    uint16_t GetAlphaRef() const { return m_AlphaRef; }
    // Bloom, and the constant colour becomes bloom << 24.
    void SetBloom(uint8_t bloom);
    uint8_t GetBloom() const { return m_Bloom; }
    void SetDiffuseColor(uint32_t color) { m_ConstantColor = color; }
    uint32_t GetDiffuseColor() const { return m_ConstantColor; }
    void SetSurfaceType(const char* type) { m_SurfaceType = type ? type : ""; }
    const char* GetSurfaceType() const { return m_SurfaceType.GetText(); }
    void SetLightmapBrightness(float brightness) { m_Lightmap.m_Brightness = brightness; }
    float GetLightmapBrightness() const { return m_Lightmap.m_Brightness; }
    void SetRenderOcclusion(bool on) { m_Lightmap.m_RenderOcclusion = on ? 1 : 0; }
    bool GetRenderOcclusion() const { return m_Lightmap.m_RenderOcclusion != 0; }
    const MaterialLightmapSettings& GetLightmapSettings() const { return m_Lightmap; }
    void SetLightmapSettings(const MaterialLightmapSettings& settings) { m_Lightmap = settings; }
    void SetRenderId(uint32_t id) { m_RenderId = id; }
    uint32_t GetRenderId() const { return m_RenderId; }
    uint32_t GetShaderVariantFlags() const { return m_ShaderVariantFlags; }
    void SetShaderVariantFlags(uint32_t flags) { m_ShaderVariantFlags = flags; }
    // Registers 0 to 3; others are ignored (a read gives zeros).
    void SetConstant(uint32_t reg, const D3DXVECTOR4& value);
    D3DXVECTOR4 GetConstant(uint32_t reg) const;
    const float* GetConstants() const { return &m_Constants[0][0]; }

    // Every material made gets a new serial number: address and serial together name one material, so
    // holders outside its skin (undo records) can tell when it is gone.
    uint64_t GetSerial() const { return m_Serial; }
    static bool IsLive(const Material* material, uint64_t serial);

    // ---- constant and texture animation
    // 1 made (copied into `out`), 0 an empty line, -1 failed (with a warning).
    int AddAnimationCommand(ShaderConstantModifier& out, const char* line);
    // Replaces the command list by pool copies of the commands, owned by this material.
    void SetAnimationCommands(const std::vector<ShaderConstantModifier>& commands);
    // Compiles every line, then replaces the list; a failing line leaves the list as it was.
    bool CompileAnimationScript(const std::vector<std::string>& lines);
    ShaderConstantModifier* GetFirstAnimationCommand() const { return m_AnimateCmd; }
    // The text form of one command (empty when it cannot be formed); returns the next command or null.
    ShaderConstantModifier* FormatAnimationCommand(const ShaderConstantModifier* command, String& out) const;
    std::vector<std::string> GetAnimationScript() const;
    void SetupTextureAnimation(bool on);
    void SetAnimationFlags(bool perObject);
    // Runs the commands and steps animated textures; returns the 16 floats c0..c3 the draw must use.
    const float* UpdateAnimation(float time, float delta, uint32_t timeOffset, uint32_t frame, bool runCommands,
                                 bool animateTextures);
    uint32_t GetLastAnimatedFrame() const { return m_LastAnimatedFrame; }

private:
    void FreeAnimationCommands();
    bool HasAnimatedTexture(int slot) const;
    bool EffectHasCommands() const;
    // Runs the effect's own command list on a copy of the constants; returns the effect's block.
    const float* RunEffectCommands(float time, float delta, float t);

    uint64_t m_Serial;
    uint32_t m_Flags = MATERIAL_RECEIVE_SHADOWS;
    char m_Name[kNameSize] = {};
    char m_ShaderName[kShaderNameSize] = {};
    uint16_t m_BlendMode = MATERIAL_BLEND_NONE;
    uint16_t m_AlphaRef = 128;
    float m_Constants[4][4] = {};   // c0..c3; c3.x, y, z are the periods of animated textures 0, 1, 2
    Texture* m_Textures[MAX_NUM_TEXTURES] = {};
    String* m_TextureNames[MAX_NUM_TEXTURES] = {};
    Shader::Effect* m_pShaderEffect = nullptr;
    float m_SpecularStrength = 0.0f;
    float m_SpecularGloss = 10.0f;
    uint32_t m_PackedSpecular = 10;
    uint32_t m_ConstantColor = 0x00FFFFFF;
    uint8_t m_Bloom = 0;
    String m_SurfaceType;
    MaterialLightmapSettings m_Lightmap;
    ShaderConstantModifier* m_AnimateCmd = nullptr;
    uint32_t m_LastAnimatedFrame = kNoFrame;
    uint32_t m_RenderId = 0;
    uint32_t m_ShaderVariantFlags = 0;
};

// Packs strength and gloss as the render path reads them.
uint32_t PackMaterialSpecular(float strength, float gloss);

} // namespace Zint
