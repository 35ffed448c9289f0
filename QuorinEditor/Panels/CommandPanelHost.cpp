/*
 * Holds the pages that the selected object asks for and the makers that build them by kind name.
 * ShowObjectPages clears the page list and passes this host to the object, whose calls come back
 * through the Make functions, AttachToContainer and AddRollout.
 */
#include "Panels/CommandPanelHost.h"

#include "Panels/PropertyRollout.h"

#include "World/ObjectClass.h"

namespace Zint {

namespace {
std::map<std::string, CommandPanelHost::PageMaker>& PageKinds()
{
    // Built on the first call, so a registration made during static initialisation in another
    // source file finds a live map.
    static std::map<std::string, CommandPanelHost::PageMaker> s_Kinds;
    return s_Kinds;
}
} // namespace

void CommandPanelHost::RegisterRolloutPageKind(const std::string& kind, PageMaker maker)
{
    PageKinds()[kind] = std::move(maker);
}

void CommandPanelHost::UnregisterRolloutPageKind(const std::string& kind) { PageKinds().erase(kind); }

void CommandPanelHost::ShowObjectPages(ObjectClass* first, bool multiple)
{
    m_Pages.RemoveAll();
    m_Multiple = multiple;
    if (first && m_Pages.GetContainer())
        first->CreateRollouts(this);
    // IsMultipleSelection can answer true only while CreateRollouts runs.
    m_Multiple = false;
}

std::unique_ptr<IRolloutPanel> CommandPanelHost::MakeObjectParamsRollout(ObjectClass* object)
{
    return object ? std::make_unique<ObjectParamsRollout>(object) : nullptr;
}

std::unique_ptr<IRolloutPanel> CommandPanelHost::MakeRollout(const char* kind, ObjectClass* object)
{
    if (!kind)
        return nullptr;
    // The host's own maker wins over a shared one; an empty maker counts as none and falls
    // through.
    if (const auto own = m_Makers.find(kind); own != m_Makers.end() && own->second)
        return own->second(object);
    if (const auto shared = PageKinds().find(kind); shared != PageKinds().end() && shared->second)
        return shared->second(object);
    return nullptr;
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
    // Ownership is released only after the cast succeeded; a panel of another type is destroyed on
    // return.
    panel.release();
    m_Pages.Adopt(std::unique_ptr<RolloutPanel>(page));
}

} // namespace Zint
