/*
 * Connects the placement pages to the command panel through two registries. ObjectsTab maps a
 * button id to a maker of a create page, while CommandPanelHost maps a page name to a maker that
 * is given an object and returns null when the page does not suit it. UnregisterPlacePanelPages
 * takes out the same buttons and names, so a page added to one function needs its entry in the
 * other.
 */
#include "Panels/PlacePages.h"

#include "Panels/BrushCreateRollout.h"
#include "Panels/BrushCustomProps.h"
#include "Panels/BrushLightmapRollout.h"
#include "Panels/BrushParamsRollout.h"
#include "Panels/CommandPanelHost.h"
#include "Panels/EntityRollouts.h"
#include "Panels/ObjectsTab.h"
#include "Panels/PlaceCreateRollouts.h"

#include "World/Brushes/Brush.h"
#include "World/Objects/EntityObject.h"

#include <type_traits>

namespace Zint {

namespace {

constexpr uint32_t kBrushesButton = 1008, kEntitysButton = 1009, kLightsButton = 1012, kEffectsButton = 1014;
// These texts must match the names registered below letter for letter, because unregistering goes
// by name; a name left out here would stay registered.
constexpr const char* kPageKinds[] = {"BrushParamsRollout", "BrushLightmapRollout", "BrushCustomProps", "BrushPrefabRollout",
                                      "EntityParamsRollout", "TemplateParamsRollout"};

// Makes a page maker for brushes that returns null for other objects. The page's constructor is
// chosen at compile time: it gets the brush if it can be built from a WorldBrush*, otherwise it is
// default constructed. The lambda spells out its return type because nullptr and unique_ptr<Page>
// would not deduce to one type.
template <class Page>
CommandPanelHost::PageMaker ForBrush()
{
    return [](ObjectClass* object) -> std::unique_ptr<RolloutPanel> {
        WorldBrush* brush = AsBrush(object);
        if (!brush)
            return nullptr;
        if constexpr (std::is_constructible_v<Page, WorldBrush*>)
            return std::make_unique<Page>(brush);
        else
            return std::make_unique<Page>();
    };
}

} // namespace

void RegisterPlacePanelPages()
{
    ObjectsTab::RegisterCreatePage(kBrushesButton, [](gui::RolloutContainer*) { return std::make_unique<BrushCreateRollout>(); });
    ObjectsTab::RegisterCreatePage(kEntitysButton, [](gui::RolloutContainer*) { return std::make_unique<EntityCreateRollout>(); });
    ObjectsTab::RegisterCreatePage(kLightsButton,
                                   [](gui::RolloutContainer* c) { return std::make_unique<LightsCreateRollout>(c); });
    ObjectsTab::RegisterCreatePage(kEffectsButton,
                                   [](gui::RolloutContainer* c) { return std::make_unique<EffectsCreateRollout>(c); });
    CommandPanelHost::RegisterRolloutPageKind("BrushParamsRollout", ForBrush<BrushParamsRollout>());
    CommandPanelHost::RegisterRolloutPageKind("BrushLightmapRollout", ForBrush<BrushLightmapRollout>());
    CommandPanelHost::RegisterRolloutPageKind("BrushCustomProps", ForBrush<BrushCustomProps>());
    CommandPanelHost::RegisterRolloutPageKind("BrushPrefabRollout", ForBrush<BrushPrefabRollout>());
    CommandPanelHost::RegisterRolloutPageKind("EntityParamsRollout", [](ObjectClass* object) -> std::unique_ptr<RolloutPanel> {
        // The cast only tests the type here, as this page is made without the object; the template
        // page below is handed the entity itself.
        return dynamic_cast<EntityObject*>(object) ? std::make_unique<EntityParamsRollout>() : nullptr;
    });
    CommandPanelHost::RegisterRolloutPageKind("TemplateParamsRollout", [](ObjectClass* object) -> std::unique_ptr<RolloutPanel> {
        auto* entity = dynamic_cast<EntityObject*>(object);
        return entity ? std::make_unique<TemplateParamsRollout>(entity) : nullptr;
    });
}

void UnregisterPlacePanelPages()
{
    for (uint32_t button : {kBrushesButton, kEntitysButton, kLightsButton, kEffectsButton})
        ObjectsTab::UnregisterCreatePage(button);
    for (const char* kind : kPageKinds)
        CommandPanelHost::UnregisterRolloutPageKind(kind);
}

} // namespace Zint
