/*
 * Stores named shader inputs in one list per type, with a linear search by name and direct access
 * by position. The Add functions append without looking for the name, so callers wanting one entry
 * per name search first. A texture parameter holds a slot and an index rather than a texture.
 * Textures given by file are loaded into m_ConstTextures, and m_ConstTextureOwners runs beside it
 * to tell which parameter took which position.
 */
#include "RenderSystem/Shaders/ShaderParameters.h"

#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"

#include <algorithm>

namespace Zint::Shader {

namespace {

// With duplicate names the earliest entry is found. A null name gives -1.
template <class List>
int FindIn(const List& list, const char* name)
{
    if (!name)
        return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (StringEqualsNoCase(list[i].Name.GetText(), name))
            return int(i);
    return -1;
}

} // namespace

// Every slot gets an array from the start, so none is null before a draw supplies its own. The
// pointers lead to members of this object, which a plain copy would leave aimed at the source.
Parameters::Parameters()
{
    m_TextureSources[SLOT_CORE] = &m_EmptyTextures;
    m_TextureSources[SLOT_CONSTANT] = &m_ConstTextures;
    m_TextureSources[SLOT_MATERIAL] = &m_EmptyTextures;
    m_TextureSources[SLOT_OBJECT] = &m_EmptyTextures;
}

int Parameters::FindFloat(const char* name) const { return FindIn(m_Floats, name); }
int Parameters::FindVector(const char* name) const { return FindIn(m_Vectors, name); }
int Parameters::FindInt(const char* name) const { return FindIn(m_Ints, name); }
int Parameters::FindArray(const char* name) const { return FindIn(m_Arrays, name); }
int Parameters::FindTextureIndex(const char* name) const { return FindIn(m_Textures, name); }

// The pointer leads into m_Textures and adding a texture may move the list; keep the index for
// longer use.
TextureParam* Parameters::FindTexture(const char* name)
{
    int i = FindIn(m_Textures, name);
    return i < 0 ? nullptr : &m_Textures[size_t(i)];
}

int Parameters::AddFloat(const char* name, float value)
{
    ZINT_ASSERT_TEXT(name, "Name");
    m_Floats.push_back({String(name ? name : ""), value});
    return int(m_Floats.size()) - 1;
}

// A null value leaves the new vector at zero.
int Parameters::AddVector(const char* name, const float* value)
{
    ZINT_ASSERT_TEXT(name && value, "Name&&Value");
    VectorParam p;
    p.Name = name ? name : "";
    if (value)
        for (int i = 0; i < 4; ++i)
            p.Value[i] = value[i];
    m_Vectors.push_back(std::move(p));
    return int(m_Vectors.size()) - 1;
}

int Parameters::AddInt(const char* name, int32_t value)
{
    ZINT_ASSERT_TEXT(name, "Name");
    m_Ints.push_back({String(name ? name : ""), value});
    return int(m_Ints.size()) - 1;
}

int Parameters::AddArray(const char* name, float* data, int32_t count)
{
    ZINT_ASSERT_TEXT(name, "Name");
    m_Arrays.push_back({String(name ? name : ""), data, count});
    return int(m_Arrays.size()) - 1;
}

int Parameters::AddTexture(const char* name, int32_t samplerIndex, int32_t textureRef, const char* file)
{
    ZINT_ASSERT_TEXT(name, "Name");
    TextureParam p;
    p.Name = name ? name : "";
    p.SamplerIndex = samplerIndex;
    m_Textures.push_back(std::move(p));
    int index = int(m_Textures.size()) - 1;
    // The entry has to be in the list first, since SetTexture ignores an index outside it. The
    // index is returned even when the texture fails to load.
    SetTexture(index, textureRef, file);
    return index;
}

int Parameters::FindConstTextureOf(int index) const
{
    // Bounded by the shorter list, so neither is read past its end if their lengths differ.
    const size_t count = std::min(m_ConstTextureOwners.size(), size_t(m_ConstTextures.GetNumTextures()));
    for (size_t i = 0; i < count; ++i)
        if (m_ConstTextureOwners[i] == index)
            return int(i);
    return -1;
}

void Parameters::SetTexture(int index, int32_t textureRef, const char* file)
{
    if (index < 0 || size_t(index) >= m_Textures.size())
        return;
    TextureParam& s = m_Textures[size_t(index)];
    // -1 has to be tested before unpacking, which would turn it into slot 0xFFFF. Index 0 is set
    // up front and stays if there is no file or the load fails.
    if (textureRef == -1) {
        s.SlotId = SLOT_CONSTANT;
        s.TextureIndex = 0;
        if (!file)
            return;
        // A parameter set again (the same effect parsed once more) loads into the slot it had.
        int slot = FindConstTextureOf(index);
        if (slot < 0) {
            // At the limit nothing more is loaded: the parameter keeps index 0.
            if (!ZINT_CHECK_TEXT(m_ConstTextures.GetNumTextures() < MAX_CONST_TEXTURES,
                                 "m_ConstTextures.GetNumTextures()<16"))
                return;
            if (!m_ConstTextures.AddTexture(nullptr))
                return;
            slot = m_ConstTextures.GetNumTextures() - 1;
            // Positions skipped by the growth get -1, which matches no parameter.
            m_ConstTextureOwners.resize(size_t(slot) + 1, -1);
            m_ConstTextureOwners[size_t(slot)] = index;
        }
        if (m_ConstTextures.SetTexture(slot, file))
            s.TextureIndex = uint16_t(slot);
        return;
    }
    // The low half is the slot and the high half the index: 0x00030002 is slot 2 (material), index
    // 3.
    s.SlotId = uint16_t(textureRef & 0xFFFF);
    s.TextureIndex = uint16_t(uint32_t(textureRef) >> 16);
    ZINT_ASSERT_TEXT(s.SlotId < TEXTURE_NUMBER_SLOTS, "s.SlotId<TEXTURE_NUMBER_SLOTS");
    ZINT_ASSERT_TEXT(s.TextureIndex < TEXTURE_NUMBER_IDS, "s.TextureIndex<TEXTURE_NUMBER_IDS");
}

void Parameters::SetVector(int index, const float* value)
{
    if (index < 0 || size_t(index) >= m_Vectors.size() || !value)
        return;
    for (int i = 0; i < 4; ++i)
        m_Vectors[size_t(index)].Value[i] = value[i];
}

Parameters& GetCommonParameters()
{
    // Built on the first call and shared by all callers.
    static Parameters common;
    return common;
}

} // namespace Zint::Shader
