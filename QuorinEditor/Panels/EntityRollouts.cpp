/*
 * Fills the property pages of selected entities, applies their edits with undo, and places new
 * entities from templates by painting with the mouse. Edits arrive through the callbacks bound in
 * the FillProperties methods and run inside RunPropertyChange, which groups what they push.
 * Painting starts in OnTemplateActivated, and OnRequest then answers the paint control's messages
 * until the control is dropped. Templates are looked up again by path whenever they are needed
 * after that, so the pages hold no template pointer between calls.
 */
#include "Panels/EntityRollouts.h"

#include "Panels/PageSelection.h"
#include "Panels/PlacedObjects.h"

#include "World/Databases/TemplateParamsGrid.h"
#include "World/ObjectScript.h"
#include "World/Objects/EntityParamUndo.h"
#include "World/Objects/EntityObject.h"
#include "World/Objects/EntityPropertyNames.h"
#include "World/Objects/EntityTemplateLibrary.h"
#include "World/Objects/PropertyGridRows.h"
#include "World/Objects/TagPoints/PropertyRows.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/ZmfModelRef.h"
#include "Undo/UndoInterface.h"

#include <vector>

namespace Zint {

namespace {

constexpr int kOwnRowsEnd = 13;   // edits of ids below go to the entity's own rows

std::vector<EntityObject*> SelectedEntities() { return SelectedOfKind<EntityObject>(); }

// The template's mesh switches shown on the preview model.
void ApplyMeshSwitches(const EntityTemplate& t, ZmfModelContext* model)
{
    ZmfModelRef* ref = model ? model->GetModel() : nullptr;
    if (!ref || !t.decl)
        return;
    auto apply = [&](const std::vector<ITemplateManager::Declaration>& params) {
        for (const ITemplateManager::Declaration& p : params)
            if (p.Decl == ITemplateManager::T_MESHENABLE)
                if (const int mesh = ref->FindMesh(p.text.c_str()); mesh >= 0)
                    model->SetMeshVisible(mesh, p.value[0] != 0);
    };
    // Common switches go first, so a template group that names the same mesh again has the last
    // word.
    apply(t.decl->GetCommon());
    for (int i = 0; i < t.decl->GetTemplateCount(); ++i)
        if (const ITemplateManager::Template* group = t.decl->GetTemplate(i))
            apply(group->params);
}

} // namespace

// ---- the entity's own rows ----

void FillEntityProperties(CDeclPropertyList& grid, EntityObject* entity)
{
    // Dereferences the entity without a test, so each use below must stay behind a check that
    // there is one.
    auto get = [&](int id) {
        LuaValue v;
        entity->GetProperty(v, id);
        return v;
    };
    auto name = [](int id) { return GetEntityPropertyName(id); };
    grid.AddCategory(nullptr);
    if (entity) {
        grid.AddString(name(0), get(0).Format().GetText(), 0);
        grid.AddString(name(11), get(11).Format().GetText(), 11);
    }
    if (DeclProperty* r = grid.AddInt(name(1), entity ? get(1).ToInt() : 0, 1, 0, 32))
        r->live = 1;
    if (DeclProperty* r = grid.AddInt(name(2), entity ? get(2).ToInt() : 0, 2, 0, 65535))
        r->live = 1;
    for (int id : {3, 4, 5})   // true without an entity
        if (DeclProperty* r = grid.AddBool(name(id), entity ? get(id).ToBool() : true, id); r && id == 5)
            r->flags = 0;   // drawn without an end ellipsis
    grid.AddBool(name(6), entity && get(6).ToBool(), 6);
    grid.AddFloat(name(7), entity ? get(7).ToFloat() : 0.0f, 7, 0.0f, 10000.0f, 0.001f);
    grid.AddFloat(name(8), entity ? get(8).ToFloat() : 0.0f, 8, 0.0f, 10000.0f, 0.001f);
    grid.AddBool(name(9), entity && get(9).ToBool(), 9);
    grid.AddBool(name(10), entity && get(10).ToBool(), 10);
}

void SetEntityProperty(EntityObject& entity, const DeclProperty& record)
{
    // An id with a negative type is dropped here, before an undo record exists for it.
    if (GetEntityPropertyType(record.id) < 0)
        return;
    LuaTable vector;
    DoAndPushUndo(new PropertyScript_Undo(&entity, record.id, PropertyRecordValue(record, vector)));
}

void OnEntityPropertyChanged(CPropertyCtrl& ctrl, DeclProperty& record)
{
    // The selection and the value are read once, before the change starts, so every entity in the
    // loop gets the same edit.
    const std::vector<EntityObject*> entities = SelectedEntities();
    if (entities.empty())
        return;
    LuaTable vector;
    const LuaValue value = PropertyRecordValue(record, vector);
    RunPropertyChange(ctrl, record, [&] {
        for (EntityObject* entity : entities) {
            // The limit is 13: id 11 goes through SetEntityProperty with its undo record, while id
            // 13 is handed to the entity's own handler with the converted value.
            if (record.id < kOwnRowsEnd)
                SetEntityProperty(*entity, record);
            else
                entity->OnPropertyChanged(record.id, value);
        }
    });
    RequestWorldRedraw();
}

ObjectClass* CreateTemplateEntity(const EntityTemplate& entityTemplate, const Vector3& position,
                                  const Quaternion& rotation)
{
    // A template without a class gives kind 0, which is still tried; if nothing is created the
    // number appears in the warning.
    const uint32_t kind = entityTemplate.cls ? entityTemplate.cls->actor : 0;
    std::unique_ptr<EntityObject> entity = EntityObject::Create(kind);
    if (!entity) {
        LogPrint("WARNING: Failed to create object, object(%d)", int(kind));
        return nullptr;
    }
    // On failure the entity is still owned here and is destroyed on return, never having been
    // attached.
    if (!entity->SetTemplate(entityTemplate)) {
        LogPrint("WARNING: Failed to create entity from template <%s>", entityTemplate.name.GetText());
        return nullptr;
    }
    // A template called Barrel offers Barrel01 as the name of the new object.
    String base = entityTemplate.name;
    base += "01";
    return AttachPlacedObject(std::move(entity), position, &rotation, base.GetText());
}

// ---- EntityCreateRollout ----

EntityCreateRollout::~EntityCreateRollout() { StopPainting(); }

// Does nothing when no control exists, so the destructor and every new activation can call it
// freely; the redraw is requested only if painting was really on.
void EntityCreateRollout::StopPainting()
{
    if (!m_PaintCtrl)
        return;
    m_PaintCtrl.reset();
    RequestWorldRedraw();
}

// Earlier painting ends first, even when the new template turns out to be null or has no visual,
// so a failed activation leaves painting off.
void EntityCreateRollout::OnTemplateActivated(EntityTemplate* entityTemplate)
{
    StopPainting();
    if (!ZINT_CHECK_TEXT(entityTemplate, "et"))
        return;
    if (entityTemplate->visual.IsEmpty()) {
        LogPrint("WARNING: Visual not specified for entity template <%s>", entityTemplate->name.GetText());
        return;
    }
    m_PaintCtrl = std::make_unique<MeshPaintControl>();
    const String model = ResolveVisualPath(entityTemplate->visual.GetText());
    // The code passed here is the one OnRequest compares with. When Begin fails the control is
    // dropped, since a non-null m_PaintCtrl is what marks painting as active.
    if (!m_PaintCtrl->Begin(this, kEntityPaintCode, model.GetText())) {
        m_PaintCtrl.reset();
        return;
    }
    // Actors stand upright; entities follow the surface under the mouse.
    const bool actor = entityTemplate->cls && entityTemplate->cls->actor == ENTITY_CLASSID_ACTOR;
    m_PaintCtrl->SetAlignToSurface(!actor);
    m_PaintCtrl->SetOwnerDraws(false);
    ApplyMeshSwitches(*entityTemplate, m_PaintCtrl->GetModel());
    // The path is kept instead of the pointer, so a placement made later does not depend on this
    // template object still being alive.
    m_TemplatePath = MakeTemplatePath(*entityTemplate);
}

void EntityCreateRollout::OnRequest(uint32_t code, uint32_t message, ObjectClass** out, uint32_t)
{
    if (!m_PaintCtrl || code != kEntityPaintCode)
        return;
    if (message == MSG_PAINT_DISMISSED) {
        StopPainting();
        return;
    }
    // A create message needs somewhere to put the object; without an out pointer nothing is made.
    if (message != MSG_PAINT_CREATE || !out)
        return;
    const EntityTemplateLibrary* library = EntityTemplateLibrary::Get();
    // If the library or the template is gone by now, the caller gets null and painting stays on.
    const EntityTemplate* t = library ? library->FindTemplateByPath(m_TemplatePath.GetText()) : nullptr;
    *out = t ? CreateTemplateEntity(*t, m_PaintCtrl->GetPlacementPosition(), m_PaintCtrl->GetPlacementRotation()) : nullptr;
}

// ---- EntityParamsRollout ----

void EntityParamsRollout::FillProperties(CPropertyCtrl& ctrl)
{
    const std::vector<EntityObject*> entities = SelectedEntities();
    if (entities.empty())
        return;
    BindGroupedChanges(ctrl, OnEntityPropertyChanged, this);
    // With several entities null is passed, which makes the shared rows show defaults instead of
    // one entity's values.
    FillEntityProperties(ctrl, entities.size() == 1 ? entities[0] : nullptr);
    // The further rows come from the first entity alone, yet an edit of them is sent to all the
    // selected entities.
    entities[0]->FillPropertyGrid(&ctrl);
}

void EntityParamsRollout::OnRolloutRemoved()
{
    // Closes a change that is still open before the base class takes the page down.
    EndOpenPropertyChange();
    PropertyRollout::OnRolloutRemoved();
}

// ---- TemplateParamsRollout ----

namespace {

// The declaration of the entity's template, found again by path (null when the template is gone).
const ITemplateManager* TemplateDeclaration(const EntityObject& entity)
{
    const EntityTemplateLibrary* library = EntityTemplateLibrary::Get();
    const EntityTemplate* t = library ? library->FindTemplateByPath(entity.GetTemplatePath().GetText()) : nullptr;
    return t ? t->decl : nullptr;
}

// The sign test matters: a negative id such as -1 has all its bits set and would otherwise match
// the custom row bit.
bool IsCustomRow(int id) { return id >= 0 && (id & ICustomParams::kCustomRow) != 0; }

} // namespace

TemplateParamsRollout::TemplateParamsRollout(EntityObject* entity) : m_Entity(entity) {}

// Gives null when the reference is empty or the object is not an entity, so each caller tests the
// result before use.
EntityObject* TemplateParamsRollout::GetEntity() const { return dynamic_cast<EntityObject*>(m_Entity.GetPtr()); }

void TemplateParamsRollout::FillProperties(CPropertyCtrl& ctrl)
{
    EntityObject* entity = GetEntity();
    const ITemplateManager* declaration = entity ? TemplateDeclaration(*entity) : nullptr;
    if (!declaration)
        return;
    TemplateParams& params = entity->GetParams();
    // Set before the rows are built and read again by OnBrowse; it is null for an entity that does
    // not implement ICustomParams.
    params.m_CustomParams = dynamic_cast<ICustomParams*>(entity);   // an actor's job row
    BindGroupedChanges(ctrl, [this](CPropertyCtrl& c, DeclProperty& record) { OnChange(c, record); }, this);
    PropertyRowList rows;
    FillTemplateParamRows(*declaration, rows, params);
    AddRowsToGrid(rows, ctrl);
    // Runs after AddRowsToGrid because the handlers are set on the grid's own records, which do
    // not exist earlier. The records are taken by reference, so the handler stays with the grid.
    for (int c = 0; c < ctrl.GetCategoryCount(); ++c)
        for (DeclProperty& record : ctrl.GetCategory(c)->records)
            if (record.type == PROP_BUTTON)
                record.browse = [this](CPropertyCtrl&, DeclProperty& r) { return OnBrowse(r); };
}

void TemplateParamsRollout::OnChange(CPropertyCtrl& ctrl, DeclProperty& record)
{
    EntityObject* entity = GetEntity();
    if (!entity)
        return;
    TemplateParams& params = entity->GetParams();
    const PropertyRow row = RowOfRecord(record);
    RunPropertyChange(ctrl, record, [&] {
        // These ids have no entry in m_Params, so this test must come before the indexing below.
        // With 5 parameters, ids 0 to 4 pass on; 5, -1 or a custom row is only forwarded, and no
        // undo record is pushed here.
        if (IsCustomRow(row.id) || row.id < 0 || row.id >= params.GetCount()) {
            OnTemplateParamRowChanged(params, row);
            return;
        }
        // Must be a copy: the next call changes this element in place, and a reference would make
        // the old and new values in the undo record equal.
        const ITemplateManager::Declaration before = params.m_Params[size_t(row.id)];
        // A refused edit pushes no undo record; the row is set from the parameters again instead.
        if (!OnTemplateParamRowChanged(params, row)) {
            ShowKeptChoice(ctrl, record, params);
            return;
        }
        PushTemplateParamUndo(*entity, before, params.m_Params[size_t(row.id)]);
    });
    RequestWorldRedraw();
}

// An empty result means that nothing was chosen, which also covers a missing entity, template or
// custom parameter object. The chosen text is copied into the returned string, so the caller does
// not rely on the pointer.
std::optional<std::string> TemplateParamsRollout::OnBrowse(const DeclProperty& record)
{
    EntityObject* entity = GetEntity();
    const ITemplateManager* declaration = entity ? TemplateDeclaration(*entity) : nullptr;
    if (!declaration)
        return std::nullopt;
    TemplateParams& params = entity->GetParams();
    const PropertyRow row = RowOfRecord(record);
    const char* chosen = IsCustomRow(row.id) ? (params.m_CustomParams ? params.m_CustomParams->BrowsePropertyRow(row) : nullptr)
                                             : BrowseTemplateParam(*declaration, params, row);
    return chosen ? std::optional<std::string>(chosen) : std::nullopt;
}

void TemplateParamsRollout::OnRolloutRemoved()
{
    EndOpenPropertyChange();
    PropertyRollout::OnRolloutRemoved();
}

} // namespace Zint
