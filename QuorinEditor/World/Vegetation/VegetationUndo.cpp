// The vegetation's undo records of placed and deleted instances.
#include "World/Vegetation/VegetationUndo.h"

#include <algorithm>

namespace Zint {

namespace {

void PutBack(Vegetation::Instance* instance)
{
    if (instance && instance->m_Owner && !instance->m_Listed)
        instance->m_Owner->AddInstance(instance, true);
}

void TakeOut(Vegetation::Instance* instance)
{
    if (instance && instance->m_Owner && instance->m_Listed)
        instance->m_Owner->RemoveInstance(instance);
}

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
    if (m_Owned || !m_Instance)
        return;
    TakeOut(m_Instance);
    m_Owned = true;
}

void Veget_UndoNew::Redo()
{
    if (!m_Owned || !m_Instance)
        return;
    PutBack(m_Instance);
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
        for (Vegetation::Instance* instance : m_Instances)
            GiveBack(instance);
}

void Veget_UndoDelete::Redo()
{
    if (m_Owned)
        return;
    for (Vegetation::Instance* instance : m_Instances)
        TakeOut(instance);
    m_Owned = true;
}

void Veget_UndoDelete::Undo()
{
    if (!m_Owned)
        return;
    for (Vegetation::Instance* instance : m_Instances)
        PutBack(instance);
    m_Owned = false;
}

} // namespace Zint
