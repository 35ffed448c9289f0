// The vegetation's undo records of placed and deleted instances.
#include "World/Vegetation/VegetationUndo.h"

#include <algorithm>

namespace Zint {

namespace {

void GiveBack(Vegetation::Instance* instance)
{
    if (instance && instance->m_Owner && !instance->m_Listed)
        instance->m_Owner->ReleaseInstance(instance);
}

} // namespace

Veget_UndoNew::~Veget_UndoNew()
{
    if (m_Owned)
        GiveBack(m_Instance);
}

void Veget_UndoNew::Undo()
{
    if (m_Owned || !m_Instance || !m_Instance->m_Owner || !m_Instance->m_Listed)
        return;
    m_Place = m_Instance->m_Owner->FindInstanceIndex(m_Instance);
    m_Instance->m_Owner->RemoveInstance(m_Instance);
    m_Owned = true;
}

void Veget_UndoNew::Redo()
{
    if (!m_Owned || !m_Instance)
        return;
    if (m_Instance->m_Owner && !m_Instance->m_Listed)
        m_Instance->m_Owner->AddInstance(m_Instance, true, m_Place);
    m_Owned = false;
}

void Veget_UndoNew::PushNew(Vegetation::Instance* instance)
{
    if (instance)
        PushUndo(new Veget_UndoNew(instance));
}

Veget_UndoDelete::Veget_UndoDelete(const std::vector<Vegetation::Instance*>& instances)
{
    for (Vegetation::Instance* instance : instances)
        if (instance && instance->m_Owner && instance->m_Listed &&
            std::find(m_Instances.begin(), m_Instances.end(), instance) == m_Instances.end())
            m_Instances.push_back(instance);
}

Veget_UndoDelete::~Veget_UndoDelete()
{
    if (m_Owned)
        for (size_t i = 0; i < m_Instances.size(); ++i)
            if (m_Places[i] >= 0)   // only what this record took out
                GiveBack(m_Instances[i]);
}

void Veget_UndoDelete::Redo()
{
    if (m_Owned)
        return;
    m_Places.assign(m_Instances.size(), -1);
    for (size_t i = 0; i < m_Instances.size(); ++i) {
        Vegetation::Instance* instance = m_Instances[i];
        if (instance->m_Owner && instance->m_Listed) {
            m_Places[i] = instance->m_Owner->FindInstanceIndex(instance);
            instance->m_Owner->RemoveInstance(instance);
        }
    }
    m_Owned = true;
}

void Veget_UndoDelete::Undo()
{
    if (!m_Owned)
        return;
    // In reverse: each index was taken with the earlier instances already out.
    for (size_t i = m_Instances.size(); i-- > 0;) {
        Vegetation::Instance* instance = m_Instances[i];
        if (m_Places[i] >= 0 && !instance->m_Listed)
            instance->m_Owner->AddInstance(instance, true, m_Places[i]);
    }
    m_Owned = false;
}

} // namespace Zint
