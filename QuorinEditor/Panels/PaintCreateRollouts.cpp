/*
 * Turns tables of kinds into create pages for sounds and tag points. The common page lists each
 * kind's name with its code as the value, and that code later finds the kind again, either for its
 * model or for a new object. CreateOfKind gets the object from the derived page's Create, attaches
 * it at the position and then calls OnPlaced. RegisterPaintCreatePages ties the two pages to their
 * category buttons.
 */
#include "Panels/PaintCreateRollouts.h"

#include "Panels/ObjectsTab.h"
#include "Panels/PlacedObjects.h"

#include "Editing/PaintControls.h"
#include "World/ObjectClass.h"
#include "World/Objects/Sound/SoundObject.h"
#include "World/Objects/TagPoints/TagPointObject.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"

#include <string>

namespace Zint {

namespace {

// These repeat ids from ObjectsTab::kCategories; a page registered under an id missing there would
// not be shown by a click.
constexpr uint32_t kSoundsButton = 1011, kTagPointsButton = 1007;

} // namespace

// ---- the common page ----

KindPaintRollout::KindPaintRollout(gui::RolloutContainer* container, const Kind* kinds, size_t count)
    : PaintCreateRollout(container), m_Kinds(kinds), m_Count(count)
{
}

void KindPaintRollout::FillTypeList()
{
    for (size_t i = 0; i < m_Count; ++i)
        m_Types.push_back({m_Kinds[i].name, m_Kinds[i].code});
}

// If two kinds shared a code, the first in the table would win.
const KindPaintRollout::Kind* KindPaintRollout::FindKind(uint32_t code) const
{
    for (size_t i = 0; i < m_Count; ++i)
        if (m_Kinds[i].code == code)
            return &m_Kinds[i];
    return nullptr;
}

const char* KindPaintRollout::ModelOfKind(uint32_t value) const
{
    const Kind* kind = FindKind(value);
    return kind ? kind->model : nullptr;
}

ObjectClass* KindPaintRollout::CreateOfKind(uint32_t value, const Vector3& position)
{
    const Kind* kind = FindKind(value);
    std::unique_ptr<ObjectClass> made = kind && g_WorldSg ? Create(*kind) : nullptr;
    if (!made)
        return nullptr;
    // A display name of "Lamp" gives the base name "Lamp01". It is built before the attach because
    // made is moved away there.
    const std::string base = std::string(made->GetDisplayName()) + "01";
    const MeshPaintControl* paint = GetPaintControl();
    // Without a paint control or surface alignment the object gets a default-constructed rotation.
    const Quaternion rotation = paint && AlignsToSurface() ? paint->GetPlacementRotation() : Quaternion();
    ObjectClass* object = AttachPlacedObject(std::move(made), position, &rotation, base.c_str());
    if (object)
        OnPlaced(*object);
    return object;
}

// ---- sounds ----

SoundCreateRollout::SoundCreateRollout(gui::RolloutContainer* container)
    : KindPaintRollout(container, kKinds, std::size(kKinds))
{
}

std::unique_ptr<ObjectClass> SoundCreateRollout::Create(const Kind& kind)
{
    std::unique_ptr<SoundObject> sound = SoundObject::Create();
    if (!sound) {
        LogPrint("WARNING: Failed to create sound object(%d)", int(kind.objectKind));
        return nullptr;
    }
    // On failure the unique_ptr deletes the object, and the null result makes CreateOfKind stop
    // before anything is attached.
    if (!sound->LoadEditorModel()) {
        LogPrint("WARNING: Failed to initialize sound object");
        return nullptr;
    }
    return sound;
}

// ---- tag points ----

TagPointCreateRollout::TagPointCreateRollout(gui::RolloutContainer* container)
    : KindPaintRollout(container, kKinds, std::size(kKinds))
{
}

// The setting is switched off with the page, whatever turned it on.
TagPointCreateRollout::~TagPointCreateRollout() { d_view_cover_generator.SetBool(false); }

std::unique_ptr<ObjectClass> TagPointCreateRollout::Create(const Kind& kind)
{
    std::unique_ptr<TagPointObject> point = TagPointObject::Create(kind.objectKind);
    if (!point) {
        LogPrint("WARNING: Failed to create tagpoint object(%d)", int(kind.objectKind));
        return nullptr;
    }
    if (!point->LoadEditorModel()) {
        LogPrint("WARNING: Failed to initialize tagpoint object");
        return nullptr;
    }
    return point;
}

void TagPointCreateRollout::OnPlaced(ObjectClass& object) { object.OnCloned(); }

// The makers run at each press, so a page starts fresh every time and keeps nothing from an
// earlier one.
void RegisterPaintCreatePages()
{
    ObjectsTab::RegisterCreatePage(kSoundsButton, [](gui::RolloutContainer* c) { return std::make_unique<SoundCreateRollout>(c); });
    ObjectsTab::RegisterCreatePage(kTagPointsButton,
                                   [](gui::RolloutContainer* c) { return std::make_unique<TagPointCreateRollout>(c); });
}

} // namespace Zint
