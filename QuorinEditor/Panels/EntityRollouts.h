// The entity pages of the command panel. "Create Entity" is the template browser: a double click on a
// template starts a paint tool that shows the template's model under the mouse, and each left click
// places an entity (an actor for the "Actor" class) of that template as one "Create" step. "Entity
// Params" shows the entity's own twelve rows (one entity's values, or defaults for several) and the
// rows the first entity adds; an accepted edit is one undo step over every selected entity, as
// scripts set the same rows.
#pragma once

#include "Panels/BrowseRollouts.h"
#include "Panels/PropertyRollout.h"

#include "Editing/PaintControls.h"
#include "Kernel/FourCC.h"
#include "Kernel/String.h"
#include "World/MessageBus.h"

#include <memory>
#include <optional>
#include <string>

namespace Zint {

class EntityObject;

inline constexpr uint32_t kEntityPaintCode = MakeFourCC("ENTY");

// The entity's own rows for the grid; without an entity (several selected) no "Name" and "UniqueID"
// and the default values.
void FillEntityProperties(CDeclPropertyList& grid, EntityObject* entity);
// Applies a grid record of the entity's own rows to one entity as one undo record of the script path;
// ids outside 0 to 11 change nothing.
void SetEntityProperty(EntityObject& entity, const DeclProperty& record);
// An accepted edit of the page, applied to the selected entities inside its undo step.
void OnEntityPropertyChanged(CPropertyCtrl& ctrl, DeclProperty& record);

// A new entity of the template (null with a warning when it cannot be made), placed, attached and
// named from the template ("Barrel01").
ObjectClass* CreateTemplateEntity(const EntityTemplate& entityTemplate, const Vector3& position,
                                  const Quaternion& rotation);

class EntityCreateRollout : public EntityBrowseRollout, public IMessageClient {
public:
    EntityCreateRollout() = default;
    ~EntityCreateRollout() override;

    void OnTemplateActivated(EntityTemplate* entityTemplate) override;
    void OnTemplatesReloaded() override { StopPainting(); }
    void StopPainting();
    // The paint tool's requests: 0x4400 ends painting, 0x4401 makes the entity.
    void OnRequest(uint32_t code, uint32_t message, ObjectClass** out, uint32_t reserved) override;

    MeshPaintControl* GetPaintControl() const { return m_PaintCtrl.get(); }

private:
    std::unique_ptr<MeshPaintControl> m_PaintCtrl;
    String m_TemplatePath;   // found again at each placement
};

class EntityParamsRollout : public PropertyRollout {
public:
    EntityParamsRollout() = default;
    void FillProperties(CPropertyCtrl& ctrl) override;
    void OnRolloutRemoved() override;
};

// One entity's "<template> Properties" page: the parameters its template declares, grouped as the
// declaration groups them, and an actor's "Job" row. Each accepted edit of a parameter is one undo
// step, as scripts set it; the buttons open the parameter's chooser (an actor's job: the job dialog).
// The page reaches its entity through a reference, so a deleted entity takes no edit.
class TemplateParamsRollout : public PropertyRollout {
public:
    explicit TemplateParamsRollout(EntityObject* entity);
    void FillProperties(CPropertyCtrl& ctrl) override;
    void OnRolloutRemoved() override;
    // The entity while it is not deleted, else null.
    EntityObject* GetEntity() const;

private:
    void OnChange(CPropertyCtrl& ctrl, DeclProperty& record);
    std::optional<std::string> OnBrowse(const DeclProperty& record);

    ObjectRef m_Entity;
};

} // namespace Zint
