/*
 * Fills a skin's material array from a script block, writes it back, and keeps flags that sum up
 * the materials. Load sets up the array and the blend flags; SelectShaders and LoadTextures then
 * work on whatever it holds. The flags also record whether shaders and textures are in place.
 */
#include "MeshSystem/Skin.h"

#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"
#include "RenderSystem/Shaders/ShaderEffect.h"

#include <cstdio>

namespace Zint {

bool Skin::Load(const VScriptBlock* block)
{
    if (!ZINT_CHECK_TEXT(block, "bl"))
        return true;
    m_Materials.reset();
    m_NumMaterials = 0;
    // Also drops the marks for selected shaders and loaded textures, so both steps have to run
    // again for the new materials.
    m_Flags = 0;
    m_UserCount = 0;
    int count = 0;
    // Counted first because the array is allocated once at its full size; the second pass must use
    // the same name test to stay within it.
    for (int i = 0; i < block->GetNumBlocks(); ++i)
        count += StringEqualsNoCase(block->GetBlockAt(i)->GetName(), "material") ? 1 : 0;
    if (count == 0)
        return true;
    m_Materials = std::make_unique<Material[]>(size_t(count));
    for (int i = 0; i < block->GetNumBlocks(); ++i) {
        const VScriptBlock* child = block->GetBlockAt(i);
        if (StringEqualsNoCase(child->GetName(), "material"))
            m_Materials[size_t(m_NumMaterials++)].LoadFromScript(child);
    }
    UpdateAlphaFlags();
    return true;
}

bool Skin::SaveToScript(VScriptSave* parent, int number) const
{
    if (!ZINT_CHECK_TEXT(parent, "parent"))
        return false;
    char id[16];
    std::snprintf(id, sizeof id, "%d", number);
    VScriptSave* block = parent->AddBlock("skin", id);
    if (!block)
        return false;
    for (int i = 0; i < m_NumMaterials; ++i)
        m_Materials[size_t(i)].SaveToScript(block);
    return true;
}

void Skin::SelectShaders(const uint8_t* variants)
{
    m_Flags &= ~(SKIN_HAS_LODS | SKIN_USES_ENV_SAMPLES);
    m_Flags |= SKIN_ONLY_REFRACTION;
    for (int i = 0; i < m_NumMaterials; ++i) {
        Material& m = m_Materials[size_t(i)];
        m.SelectShader(variants ? variants[i] : 0);
        if (!(m_Flags & SKIN_HAS_LODS) && m.EffectHasLods())
            m_Flags |= SKIN_HAS_LODS;
        if (const Shader::Effect* effect = m.GetShaderEffect()) {
            if (effect->GetFlags() & Shader::Effect::EFFECT_ENV_SAMPLES)
                m_Flags |= SKIN_USES_ENV_SAMPLES;
            // The flag starts set and one effect without the refraction texture clears it;
            // materials without an effect have no say, so a skin with no effects keeps it.
            if (!(effect->GetFlags() & Shader::Effect::EFFECT_REFRACT_TEXTURE))
                m_Flags &= ~SKIN_ONLY_REFRACTION;
        }
    }
    m_Flags |= SKIN_SHADERS_SELECTED;
}

void Skin::UpdateAlphaFlags()
{
    m_Flags &= ~(SKIN_HAS_BLENDED | SKIN_HAS_OPAQUE);
    for (int i = 0; i < m_NumMaterials; ++i)
        m_Flags |= m_Materials[size_t(i)].GetBlendMode() != MATERIAL_BLEND_NONE ? SKIN_HAS_BLENDED : SKIN_HAS_OPAQUE;
}

void Skin::LoadTextures()
{
    if (m_Flags & SKIN_TEXTURES_LOADED)
        return;
    for (int i = 0; i < m_NumMaterials; ++i)
        m_Materials[size_t(i)].LoadTextures();
    m_Flags |= SKIN_TEXTURES_LOADED;
}

void Skin::ReleaseTextures()
{
    // Textures stay while users remain, and the flag stays with them, so a later call can still
    // release them.
    if (!(m_Flags & SKIN_TEXTURES_LOADED) || m_UserCount > 0)
        return;
    for (int i = 0; i < m_NumMaterials; ++i)
        m_Materials[size_t(i)].ReleaseTextures();
    m_Flags &= ~SKIN_TEXTURES_LOADED;
}

} // namespace Zint
