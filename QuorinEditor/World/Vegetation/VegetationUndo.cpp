// The vegetation's undo records of placed and deleted instances.
#include "World/Vegetation/VegetationUndo.h"

#include <algorithm>

namespace Zint {

namespace {

void GiveBack(Vegetation::Instance* instance)
{
    // A listed instance still belongs to the vegetation, so only one that is out of the list goes
    // back to the pool.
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
    // The index must be read before the removal, while the instance is still in the list.
    m_Place = m_Instance->m_Owner->FindInstanceIndex(m_Instance);
    m_Instance->m_Owner->RemoveInstance(m_Instance);
    m_Owned = true;
}

void Veget_UndoNew::Redo()
{
    if (!m_Owned || !m_Instance)
        return;
    // An instance that is already listed is not added twice, yet the record still drops its
    // ownership below.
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
    // A repeated pointer would get a valid place twice in Redo and be removed twice, so {A, B, A}
    // is held as A, B.
    for (Vegetation::Instance* instance : instances)
        if (instance && instance->m_Owner && instance->m_Listed &&
            std::find(m_Instances.begin(), m_Instances.end(), instance) == m_Instances.end())
            m_Instances.push_back(instance);
}

Veget_UndoDelete::~Veget_UndoDelete()
{
    // m_Places is filled only by Redo, which also sets m_Owned, so the index is valid here.
    if (m_Owned)
        for (size_t i = 0; i < m_Instances.size(); ++i)
            if (m_Places[i] >= 0)   // only what this record took out
                GiveBack(m_Instances[i]);
}

void Veget_UndoDelete::Redo()
{
    if (m_Owned)
        return;
    // Every place is read before the first removal, so the list is read in one piece.
    m_Places.assign(m_Instances.size(), -1);
    for (size_t i = 0; i < m_Instances.size(); ++i) {
        Vegetation::Instance* instance = m_Instances[i];
        if (instance->m_Owner && instance->m_Listed)
            m_Places[i] = instance->m_Owner->FindInstanceIndex(instance);
    }
    for (size_t i = 0; i < m_Instances.size(); ++i)
        if (m_Places[i] >= 0)
            m_Instances[i]->m_Owner->RemoveInstance(m_Instances[i]);
    m_Owned = true;
}

void Veget_UndoDelete::Undo()
{
    if (!m_Owned)
        return;
    // From the lowest place up: everything before a place is back when it is filled.
    std::vector<size_t> order;
    // Collects indices into m_Instances, leaving out instances that Redo skipped or that are
    // listed again.
    for (size_t i = 0; i < m_Instances.size(); ++i)
        if (m_Places[i] >= 0 && !m_Instances[i]->m_Listed)
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return m_Places[a] < m_Places[b]; });
    // With B and D taken from A B C D, the places are 1 and 3: B at 1 gives A B C, then D fits at
    // 3. D first would find only A C.
    for (size_t i : order)
        m_Instances[i]->m_Owner->AddInstance(m_Instances[i], true, m_Places[i]);
    m_Owned = false;
}

} // namespace Zint
