/*
 * Keeps undo and redo as two stacks of records: accepting a record or redoing pushes onto one,
 * undoing moves records to the other.
 */
#include "Platform/modelhost/Hold.h"

namespace Zint::Host {

void Hold::Begin()
{
    m_holding = true;
    // Begin discards the contents of any open record without restoring them.
    m_open = Record();
}

void Hold::Put(std::unique_ptr<RestoreObj> obj)
{
    if (m_holding && obj)
        m_open.objects.push_back(std::move(obj));
}

void Hold::Accept(std::string name)
{
    if (!m_holding)
        return;
    m_holding = false;
    // An empty hold leaves no record and returns before the redo list is cleared.
    if (m_open.objects.empty())
        return;
    m_open.name = std::move(name);
    m_done.push_back(std::move(m_open));
    m_undone.clear();
}

void Hold::Cancel()
{
    if (!m_holding)
        return;
    m_holding = false;
    // Restores run newest first, so each object meets the state that its own change left behind.
    for (auto it = m_open.objects.rbegin(); it != m_open.objects.rend(); ++it)
        (*it)->Restore();
    m_open = Record();
}

bool Hold::Undo()
{
    if (m_holding || m_done.empty())
        return false;
    Record r = std::move(m_done.back());
    m_done.pop_back();
    for (auto it = r.objects.rbegin(); it != r.objects.rend(); ++it)
        (*it)->Restore();
    m_undone.push_back(std::move(r));
    return true;
}

bool Hold::Redo()
{
    if (m_holding || m_undone.empty())
        return false;
    Record r = std::move(m_undone.back());
    m_undone.pop_back();
    for (auto& o : r.objects)
        o->Redo();
    m_done.push_back(std::move(r));
    return true;
}

void Hold::Clear()
{
    m_holding = false;
    m_open = Record();
    m_done.clear();
    m_undone.clear();
}

Hold& TheHold()
{
    static Hold s_hold;
    return s_hold;
}

}  // namespace Zint::Host
