/*
 * Holds the setters and lookups of the material classes that need range checks or searches.
 * Sub-maps, sub-materials and library entries are plain pointers that are not deleted here, so
 * their owner must keep them alive while they are referenced.
 */
#include "Platform/modelhost/Material.h"

namespace Zint::Host {

void StdMat::SetSubTexmap(int i, Texmap* map)
{
    if (i >= 0 && i < STD_NUM_MAPS)
        m_maps[i] = map;
}

void StdMat::EnableMap(int i, bool on)
{
    if (i >= 0 && i < STD_NUM_MAPS)
        m_mapOn[size_t(i)] = on;
}

void MultiMtl::SetSubMtl(int i, Mtl* m)
{
    if (i < 0)
        return;
    // Grows to fit: setting index 4 in an empty material gives five slots, the first four null.
    if (size_t(i) >= m_subs.size())
        m_subs.resize(size_t(i) + 1, nullptr);
    m_subs[size_t(i)] = m;
}

void ShellMtl::SetSubMtl(int i, Mtl* m)
{
    if (i == 0)
        m_orig = m;
    else if (i == 1)
        m_baked = m;
}

DxMaterial::DxMaterial()
{
    ParamBlockDesc2 desc;
    desc.id = 0;
    desc.int_name = "parameters";
    m_block = std::make_unique<IParamBlock2>(std::move(desc));
}

std::string DxMaterial::GetEffectBitmap(int i) const
{
    // An index out of range and an empty file name both read as "None".
    if (i < 0 || i >= GetNumberOfEffectBitmaps() || m_bitmaps[size_t(i)].empty())
        return "None";
    return m_bitmaps[size_t(i)];
}

int MtlBaseLib::FindMtlByName(const std::string& name) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->GetName() == name)
            return int(i);
    return -1;
}

int MtlBaseLib::FindMtl(const MtlBase* m) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] == m)
            return int(i);
    return -1;
}

int MtlBaseLib::Add(MtlBase* m)
{
    if (!m)
        return -1;
    // A material is listed once; adding it again returns its existing index.
    const int at = FindMtl(m);
    if (at >= 0)
        return at;
    m_items.push_back(m);
    return Count() - 1;
}

void MtlBaseLib::Remove(MtlBase* m)
{
    const int at = FindMtl(m);
    if (at >= 0)
        m_items.erase(m_items.begin() + at);
}

}  // namespace Zint::Host
