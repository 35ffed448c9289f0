/*
 * Keeps the live importers in one doubly linked list: construction appends at the tail,
 * destruction unlinks from either end or the middle, and both end pointers are null when the list
 * is empty.
 */
#include "World/ImportInterface.h"

namespace Zint {

namespace {
IImportInterface* g_FirstImporter = nullptr;
IImportInterface* g_LastImporter = nullptr;
} // namespace

IImportInterface::IImportInterface()
{
    m_Prev = g_LastImporter;
    if (g_LastImporter)
        g_LastImporter->m_Next = this;
    else
        g_FirstImporter = this;
    g_LastImporter = this;
}

IImportInterface::~IImportInterface()
{
    if (m_Prev)
        m_Prev->m_Next = m_Next;
    else
        g_FirstImporter = m_Next;
    if (m_Next)
        m_Next->m_Prev = m_Prev;
    else
        g_LastImporter = m_Prev;
}

IImportInterface* IImportInterface::GetFirst() { return g_FirstImporter; }

} // namespace Zint
