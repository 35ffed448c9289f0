// The material's life, texture slots with their pooled names, and plain properties.
#include "MeshSystem/Material.h"

#include "Kernel/FXParserShared.h"
#include "Kernel/ItemArray.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderConstantModifier.h"
#include "RenderSystem/Texture.h"

#include <unordered_map>

namespace Zint {

namespace {

// Texture names of every material come from one pool, 64 strings a block.
ItemArray<String>& NamePool()
{
    static ItemArray<String> pool(64);
    return pool;
}

// Null until a panel installs a provider. GetMaterialParamDescName then falls back to its built-in
// names, so every valid slot counts as named.
MaterialSlotNameProvider g_SlotNameProvider = nullptr;

// The live materials by address; never destroyed, so materials that go at exit still find it.
std::unordered_map<const Material*, uint64_t>& LiveMaterials()
{
    static auto* live = new std::unordered_map<const Material*, uint64_t>();
    return *live;
}
// Serials only count up from 1, so a material made at the address of a destroyed one still gets a
// number of its own.
uint64_t g_NextMaterialSerial = 1;

bool ValidSlot(int slot) { return slot >= 0 && slot < Material::MAX_NUM_TEXTURES; }

} // namespace

void SetMaterialSlotNameProvider(MaterialSlotNameProvider provider) { g_SlotNameProvider = provider; }

const char* GetMaterialParamDescName(int slot, const Material& material)
{
    static const char* const kNames[Material::MAX_NUM_TEXTURES] = {"DiffuseMap", "NormalMap", "Envmap2D", "Texture3",
                                                                  "Texture4",   "Texture5",  "Texture6", "Texture7"};
    if (!ValidSlot(slot))
        return nullptr;
    // An installed provider has the last word: when it returns null there is no fallback to
    // kNames, and SaveToScript leaves the slot out of the file.
    return g_SlotNameProvider ? g_SlotNameProvider(slot, material) : kNames[slot];
}

uint32_t PackMaterialSpecular(float strength, float gloss)
{
    // Strength scaled by 255 goes into the high 16 bits and gloss into the low 16. Strength 1 with
    // gloss 10 gives 0x00FF000A. The masks keep a large or negative gloss from spilling into the
    // strength half.
    return ((uint32_t(fx::FloatToInt(strength * 255.0f)) & 0xFFFF) << 16) |
           (uint32_t(fx::FloatToInt(gloss)) & 0xFFFF);
}

Material::Material() : m_Serial(g_NextMaterialSerial++) { LiveMaterials()[this] = m_Serial; }

Material::~Material()
{
    // From here on IsLive answers false for this address, before any of the material's parts are
    // torn down.
    LiveMaterials().erase(this);
    SetShaderEffect(nullptr, false);
    // The loaded flag is not consulted here, because ReloadTexture can fill a slot without setting
    // it; ReleaseTextures would return early and leave that reference held.
    for (Texture*& t : m_Textures) {
        if (t)
            t->Release();
        t = nullptr;
    }
    // The names belong to the pool shared by all materials, so each must be handed back or its
    // string stays taken.
    for (int i = 0; i < MAX_NUM_TEXTURES; ++i)
        SetTextureName(i, nullptr);
    FreeAnimationCommands();
}

bool Material::IsLive(const Material* material, uint64_t serial)
{
    // The pointer serves only as a key and is not dereferenced, so a holder may pass the address
    // of a material that is already gone.
    const auto it = LiveMaterials().find(material);
    return it != LiveMaterials().end() && it->second == serial;
}

void Material::SetName(const char* name) { StringCopyN(m_Name, name ? name : "", kNameSize); }

void Material::SetShaderName(const char* name)
{
    if (!ZINT_CHECK_TEXT(name, "name"))
        return;
    StringCopyN(m_ShaderName, name, kShaderNameSize);
}

// ---- textures

void Material::SetTextureName(int slot, const char* name)
{
    if (!ValidSlot(slot))
        return;
    String*& s = m_TextureNames[slot];
    if (name) {
        // A slot takes one string from the pool on its first name and reuses it for later ones. If
        // the pool has none to give, the slot stays empty.
        if (!s)
            s = NamePool().Alloc();
        if (s)
            s->Assign(name);
        return;
    }
    if (s) {
        s->Assign("");
        NamePool().Free(s);
        s = nullptr;
    }
}

const char* Material::GetTextureName(int slot) const
{
    // Null means that the slot has no string. A slot named with "" returns "" instead, which is
    // why the loaders test both the pointer and the first character.
    if (!ValidSlot(slot) || !m_TextureNames[slot])
        return nullptr;
    return m_TextureNames[slot]->GetText();
}

std::string Material::GetTextureFile(int slot) const
{
    if (!ZINT_CHECK_TEXT(ValidSlot(slot), "i >= 0 && i < MAX_NUM_TEXTURES"))
        return {};
    const char* name = GetTextureName(slot);
    return name ? name : "";
}

void Material::SetTextureFile(int slot, const std::string& name)
{
    if (!ZINT_CHECK_TEXT(ValidSlot(slot), "i >= 0 && i < MAX_NUM_TEXTURES"))
        return;
    const char* current = GetTextureName(slot);
    // Setting the same name again does not touch the texture; to load a changed file again, call
    // ReloadTexture.
    if (current && name == current)
        return;
    SetTextureName(slot, name.c_str());
    ReloadTexture(slot);
}

Texture* Material::GetTexture(int slot) const
{
    if (!ZINT_CHECK_TEXT(ValidSlot(slot), "index< MAX_NUM_TEXTURES"))
        return nullptr;
    return m_Textures[slot];
}

void Material::LoadTextures()
{
    if (m_Flags & MATERIAL_TEXTURES_LOADED)
        return;
    for (int i = 0; i < MAX_NUM_TEXTURES; ++i) {
        const char* name = GetTextureName(i);
        // A slot that ReloadTexture has already filled is kept; overwriting its pointer would lose
        // a reference.
        if (name && *name && !m_Textures[i] && g_pRenderSg)
            m_Textures[i] = g_pRenderSg->LoadTexture(name);
    }
    // Set even when some textures did not load, so a later call does not try them again.
    // ReleaseTextures clears the flag, and ReloadTexture works on a single slot regardless of it.
    m_Flags |= MATERIAL_TEXTURES_LOADED;
}

void Material::ReleaseTextures()
{
    if (!(m_Flags & MATERIAL_TEXTURES_LOADED))
        return;
    for (Texture*& t : m_Textures) {
        if (t)
            t->Release();
        t = nullptr;
    }
    m_Flags &= ~MATERIAL_TEXTURES_LOADED;
}

void Material::ReloadTexture(int slot)
{
    if (!ZINT_CHECK_TEXT(ValidSlot(slot), "index<MAX_NUM_TEXTURES"))
        return;
    if (m_Textures[slot])
        m_Textures[slot]->Release();
    // Cleared before the name is looked at, so a slot with no name or no render server ends up
    // empty and does not keep the released pointer.
    m_Textures[slot] = nullptr;
    const char* name = GetTextureName(slot);
    if (name && *name && g_pRenderSg)
        m_Textures[slot] = g_pRenderSg->LoadTexture(name);
}

bool Material::HasAnimatedTexture(int slot) const
{
    return ValidSlot(slot) && m_Textures[slot] && m_Textures[slot]->GetKind() == TEXTURE_ANIM;
}

// ---- plain properties

void Material::SetShadowReceive(bool on)
{
    if (on)
        m_Flags |= MATERIAL_RECEIVE_SHADOWS;
    else
        m_Flags &= ~MATERIAL_RECEIVE_SHADOWS;
}

void Material::SetSpecularStrength(float strength)
{
    m_SpecularStrength = strength;
    // The packed value is a cached copy for drawing, so both specular setters must rebuild it from
    // the two fields.
    m_PackedSpecular = PackMaterialSpecular(m_SpecularStrength, m_SpecularGloss);
}

void Material::SetSpecularGloss(float gloss)
{
    m_SpecularGloss = gloss;
    m_PackedSpecular = PackMaterialSpecular(m_SpecularStrength, m_SpecularGloss);
}

void Material::SetBloom(uint8_t bloom)
{
    m_Bloom = bloom;
    // Replaces the whole colour, not just the top byte: bloom 128 gives 0x80000000, and a colour
    // set earlier through SetDiffuseColor is lost.
    m_ConstantColor = uint32_t(bloom) << 24;
}

void Material::SetConstant(uint32_t reg, const D3DXVECTOR4& value)
{
    if (reg > 3)
        return;
    // Written in place, so animation commands that point into these constants see the new values.
    m_Constants[reg][0] = value.x;
    m_Constants[reg][1] = value.y;
    m_Constants[reg][2] = value.z;
    m_Constants[reg][3] = value.w;
}

D3DXVECTOR4 Material::GetConstant(uint32_t reg) const
{
    if (reg > 3)
        return D3DXVECTOR4{0, 0, 0, 0};
    return D3DXVECTOR4{m_Constants[reg][0], m_Constants[reg][1], m_Constants[reg][2], m_Constants[reg][3]};
}

} // namespace Zint
