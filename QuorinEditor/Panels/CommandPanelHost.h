// The command panel's side of ObjectClass::CreateRollouts: makes the object pages, attaches them to
// the panel's rollout container and keeps them in its page list until the next selection. The
// further pages a kind asks for by name ("AreaEditRollout", ...) come from makers registered for the
// whole program (RegisterRolloutPageKind) or for one host (RegisterPage).
#pragma once

#include "Panels/RolloutPanel.h"

#include <functional>
#include <map>
#include <string>

namespace Zint {

class CommandPanelHost : public IRolloutHost {
public:
    // A maker of a further page kind ("AreaEditRollout", ...) for an object.
    using PageMaker = std::function<std::unique_ptr<RolloutPanel>(ObjectClass* object)>;

    explicit CommandPanelHost(RolloutList& pages) : m_Pages(pages) {}

    // Removes the pages of the last selection, then lets the first selected object add its own
    // (multiple: several objects of its class are selected). Null removes only.
    void ShowObjectPages(ObjectClass* first, bool multiple);
    // Registered by the pages' own code; kinds without a maker are skipped.
    void RegisterPage(const std::string& kind, PageMaker maker) { m_Makers[kind] = std::move(maker); }
    static void RegisterRolloutPageKind(const std::string& kind, PageMaker maker);
    static void UnregisterRolloutPageKind(const std::string& kind);

    std::unique_ptr<IRolloutPanel> MakeObjectParamsRollout(ObjectClass* object) override;
    std::unique_ptr<IRolloutPanel> MakeRollout(const char* kind, ObjectClass* object) override;
    bool AttachToContainer(IRolloutPanel& panel, const char* title) override;
    void AddRollout(std::unique_ptr<IRolloutPanel> panel) override;
    bool IsMultipleSelection() const override { return m_Multiple; }

private:
    RolloutList& m_Pages;
    std::map<std::string, PageMaker> m_Makers;
    bool m_Multiple = false;
};

} // namespace Zint
