/*
 * Gives the command panel the factories of its AI pages: one filed under an objects tab button,
 * two under page names. A named factory receives the object being edited and narrows it with
 * dynamic_cast before it builds the page.
 */
#include "Panels/AIPages.h"

#include "Panels/AICreateRollout.h"
#include "Panels/CommandPanelHost.h"
#include "Panels/GeomHelperRollout.h"
#include "Panels/ObjectsTab.h"
#include "Panels/WayPointLinksRollout.h"

#include "World/AI/WayPointObject.h"
#include "World/Objects/Effects/GeomHelperObject.h"

namespace Zint {

void RegisterAIPanelPages()
{
    ObjectsTab::RegisterCreatePage(ObjectsTab::kAIButton,
                                   [](gui::RolloutContainer* container) { return std::make_unique<AICreateRollout>(container); });
    // Null for several waypoints: the page without one to edit.
    CommandPanelHost::RegisterRolloutPageKind("WayPointLinksRollout", [](ObjectClass* object) -> std::unique_ptr<RolloutPanel> {
        return std::make_unique<WayPointLinksRollout>(dynamic_cast<WayPointObject*>(object));
    });
    CommandPanelHost::RegisterRolloutPageKind("GeomHelperRollout", [](ObjectClass* object) -> std::unique_ptr<RolloutPanel> {
        // A null object or one of another kind gets no page here, while the waypoint factory above
        // builds its page in both cases.
        return dynamic_cast<GeomHelperObject*>(object) ? std::make_unique<GeomHelperRollout>() : nullptr;
    });
}

void UnregisterAIPanelPages()
{
    // Undoes the three registrations above, so the button and the names must stay the same in both
    // functions.
    ObjectsTab::UnregisterCreatePage(ObjectsTab::kAIButton);
    CommandPanelHost::UnregisterRolloutPageKind("WayPointLinksRollout");
    CommandPanelHost::UnregisterRolloutPageKind("GeomHelperRollout");
}

} // namespace Zint
