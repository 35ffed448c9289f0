// The material's shader: selection by alias and variant with its fallbacks, the effect it holds, the
// blend-mode rules that reselect it, and the effect's own constant animation.
#include "MeshSystem/Material.h"

#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "RenderSystem/Shaders/ShaderConstantModifier.h"
#include "RenderSystem/Shaders/ShaderEffect.h"

#include <cstring>

namespace Zint {

namespace {

// The effect of the alias with the variant flags, one reference for the caller, or null; with the
// server default, "default" and then the render server's default effect stand in.
Shader::Effect* FindEffect(const char* alias, uint32_t variantFlags, bool serverDefault)
{
    return serverDefault ? Shader::Effect::GetWithFallbacks(alias, variantFlags)
                         : Shader::Effect::Get(alias, variantFlags);
}

} // namespace

void Material::SetShader(const char* name)
{
    if (!ZINT_CHECK_TEXT(name, "name") || StringEqualsNoCase(name, m_ShaderName))
        return;
    SetShaderName(name);
    SetShaderEffect(nullptr, false);
    SelectShader(m_ShaderVariantFlags);
}

void Material::SelectShader(uint32_t variantFlags)
{
    if (m_pShaderEffect)
        return;
    if (m_BlendMode == MATERIAL_BLEND_ALPHA_TEST)
        variantFlags |= MATERIAL_VARIANT_ALPHA_TEST;
    Shader::Effect* effect = FindEffect(m_ShaderName, variantFlags, false);
    if (!effect) {
        SetShaderName("default");
        effect = FindEffect(m_ShaderName, variantFlags, true);
    }
    if (effect != m_pShaderEffect) {
        SetShaderEffect(effect, false);
        m_ShaderVariantFlags = variantFlags;
    }
}

void Material::SetShaderEffect(Shader::Effect* effect, bool addRef)
{
    if (effect == m_pShaderEffect)
        return;
    if (m_pShaderEffect)
        m_pShaderEffect->Release();
    m_pShaderEffect = effect;
    if (!effect)
        return;
    if (addRef)
        effect->AddRef();
    if (!(m_Flags & MATERIAL_ANIMATED_TEXTURES))
        m_Flags &= ~MATERIAL_ANIMATED;
    if (!(m_Flags & MATERIAL_PER_OBJECT_REQUESTED))
        m_Flags &= ~MATERIAL_ANIMATE_PER_OBJECT;
    const bool own = EffectHasCommands();
    if (m_AnimateCmd || own)
        m_Flags |= MATERIAL_ANIMATED;
    if (own)
        m_Flags |= MATERIAL_ANIMATE_PER_OBJECT;
}

bool Material::EffectHasLods() const { return m_pShaderEffect && m_pShaderEffect->GetNumLods() > 0; }

bool Material::EffectHasCommands() const { return m_pShaderEffect && m_pShaderEffect->GetModifiers(); }

const float* Material::RunEffectCommands(float time, float delta, float t)
{
    float (*block)[4] = m_pShaderEffect->GetConstants();
    std::memcpy(block, m_Constants, sizeof m_Constants);
    ShaderConstantModifier::Execute(m_pShaderEffect->GetModifiers(), time, delta, t);
    return &block[0][0];
}

void Material::SetBlendMode(uint32_t mode)
{
    if (mode == m_BlendMode)
        return;
    const bool wasAlphaTest = m_BlendMode == MATERIAL_BLEND_ALPHA_TEST;
    m_BlendMode = uint16_t(mode);
    const bool isAlphaTest = m_BlendMode == MATERIAL_BLEND_ALPHA_TEST;
    if (wasAlphaTest == isAlphaTest)
        return;
    if (isAlphaTest)
        m_ShaderVariantFlags |= MATERIAL_VARIANT_ALPHA_TEST;
    else
        m_ShaderVariantFlags &= ~MATERIAL_VARIANT_ALPHA_TEST;
    SetShaderEffect(nullptr, false);
    SelectShader(m_ShaderVariantFlags);
}

} // namespace Zint
