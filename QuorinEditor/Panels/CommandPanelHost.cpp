#include "Panels/CommandPanelHost.h"

#include "Panels/PropertyRollout.h"

#include "World/ObjectClass.h"

namespace Zint {

void CommandPanelHost::ShowObjectPages(ObjectClass* first, bool multiple)
{
    m_Pages.RemoveAll();
    m_Multiple = multiple;
    if (first && m_Pages.GetContainer())
        first->CreateRollouts(this);
    m_Multiple = false;
}

std::unique_ptr<IRolloutPanel> CommandPanelHost::MakeObjectParamsRollout(ObjectClass* object)
{
    return object ? std::make_unique<ObjectParamsRollout>(object) : nullptr;
}

std::unique_ptr<IRolloutPanel> CommandPanelHost::MakeRollout(const char* kind, ObjectClass* object)
{
    const auto it = kind ? m_Makers.find(kind) : m_Makers.end();
    if (it == m_Makers.end() || !it->second)
        return nullptr;
    return it->second(object);
}

bool CommandPanelHost::AttachToContainer(IRolloutPanel& panel, const char* title)
{
    auto* page = dynamic_cast<RolloutPanel*>(&panel);
    return page && page->AttachToContainer(m_Pages.GetContainer(), title ? title : "");
}

void CommandPanelHost::AddRollout(std::unique_ptr<IRolloutPanel> panel)
{
    auto* page = dynamic_cast<RolloutPanel*>(panel.get());
    if (!page)
        return;
    panel.release();
    m_Pages.Adopt(std::unique_ptr<RolloutPanel>(page));
}

} // namespace Zint
