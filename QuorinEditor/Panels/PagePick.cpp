/*
 * Holds at most one viewport pick: Begin keeps the new tool only if it bound, and Finish reads the
 * picked object before deleting the tool.
 */
#include "Panels/PagePick.h"

namespace Zint {

bool PagePick::Begin(IMessageClient* client, int objectMask)
{
    m_Tool.reset();
    if (!GetEditorViewHost())
        return false;
    m_Tool = std::make_unique<ViewPickControl>();
    m_Tool->Begin(client, objectMask);
    if (!m_Tool->IsBound())
        m_Tool.reset();
    return m_Tool != nullptr;
}

ObjectClass* PagePick::Finish()
{
    ObjectClass* picked = m_Tool ? m_Tool->GetPickedObject() : nullptr;
    m_Tool.reset();
    return picked;
}

} // namespace Zint
