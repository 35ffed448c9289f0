/*
 * Connects page names to factories that check the object's kind before building a page, so a name
 * asked for with the wrong object gives null. MakerFor covers the pages that take a typed object;
 * the occluder page has its own factory because it takes none. Registering and unregistering must
 * cover the same names.
 */
#include "Panels/AreaPages.h"

#include "Panels/AreaRollouts.h"
#include "Panels/AreaTriangles.h"
#include "Panels/CommandPanelHost.h"
#include "Panels/ObjectsTab.h"
#include "Panels/VisAreaRollouts.h"
#include "Panels/VisObjectRollouts.h"

#include "World/Visibility/PortalObject.h"
#include "World/Visibility/VisAreaObject.h"

namespace Zint {

namespace {

// A page made for objects of one kind only.
template <class Kind, class Page, class... Args>
CommandPanelHost::PageMaker MakerFor(Args... args)
{
    // The extra arguments are captured by copy, because the maker is called after this function
    // has returned.
    return [args...](ObjectClass* object) -> std::unique_ptr<RolloutPanel> {
        auto* kind = dynamic_cast<Kind*>(object);
        return kind ? std::make_unique<Page>(kind, args...) : nullptr;
    };
}

// Unregistering walks this array, so a name registered below but not listed here would stay
// registered.
constexpr const char* kPageKinds[] = {"AreaEditRollout",   "AreaTrianglesEditRollout",    "VisAreaEditRollout",
                                      "VisAreaDoorsRollout", "VisAreaForcedObjectsRollout", "VisAreaPvsRollout",
                                      "OccluderParamsRollout", "PortalAreasRollout"};

} // namespace

void RegisterAreaPanelPages()
{
    ObjectsTab::RegisterCreatePage(ObjectsTab::kAreaButton,
                                   [](gui::RolloutContainer* container) { return std::make_unique<AreaObjectRollout>(container); });
    CommandPanelHost::RegisterRolloutPageKind("AreaEditRollout", MakerFor<AreaObject, AreaEditRollout>());
    CommandPanelHost::RegisterRolloutPageKind("AreaTrianglesEditRollout", MakerFor<AIAreaObject, AreaTrianglesEditRollout>());
    CommandPanelHost::RegisterRolloutPageKind("VisAreaEditRollout", MakerFor<VisAreaObject, VisAreaEditRollout>());
    // One page class serves two names; the number passed on is 0 for the doors and 1 for the
    // forced objects.
    CommandPanelHost::RegisterRolloutPageKind("VisAreaDoorsRollout", MakerFor<VisAreaObject, VisAreaDoorsRollout>(0));
    CommandPanelHost::RegisterRolloutPageKind("VisAreaForcedObjectsRollout", MakerFor<VisAreaObject, VisAreaDoorsRollout>(1));
    CommandPanelHost::RegisterRolloutPageKind("VisAreaPvsRollout", MakerFor<VisAreaObject, VisAreaPvsRollout>());
    CommandPanelHost::RegisterRolloutPageKind("PortalAreasRollout", MakerFor<PortalObject, PortalAreasRollout>());
    CommandPanelHost::RegisterRolloutPageKind("OccluderParamsRollout", [](ObjectClass* object) -> std::unique_ptr<RolloutPanel> {
        // The kind is told by class id here, and the page is built without being given the object.
        return object && object->GetClassID() == OBJ_CLASSID_OCCLUDER ? std::make_unique<OccluderParamsRollout>() : nullptr;
    });
}

void UnregisterAreaPanelPages()
{
    ObjectsTab::UnregisterCreatePage(ObjectsTab::kAreaButton);
    for (const char* kind : kPageKinds)
        CommandPanelHost::UnregisterRolloutPageKind(kind);
}

} // namespace Zint
