// Object conversion and renaming (undoable), the entity template change, and the object edit tools
// of the document.
#include "Shell/Commands/ObjectCommands.h"

#include "Editing/VertexAlignControl.h"

#include "Shell/Commands/DocumentCommands.h"
#include "Shell/EditorView.h"
#include "Shell/EditorWorldParts.h"
#include "Shell/QuorinDoc.h"
#include "Shell/ShellDialogs.h"

#include "Editing/CopyTransformsUtil.h"
#include "Kernel/Report.h"
#include "Platform/ui/Dialog.h"
#include "Platform/win32/MessageBox.h"
#include "Undo/UndoInterface.h"
#include "World/AI/Generators/CoverPlaceGenerator.h"
#include "World/Brushes/Brush.h"
#include "World/Objects/EntityObject.h"
#include "World/Objects/EntityTemplateLibrary.h"
#include "World/SelectionManager.h"
#include "World/Tools/ObjectEdit.h"
#include "World/World.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace Zint {

namespace {

constexpr uint32_t kEntityNoSunShadow = 0x2;    // clear: the entity casts a sun shadow
constexpr uint32_t kEntityFlag4 = 0x4;          // the brush's WBF_NO_RECV_SUN_SHADOW
constexpr uint32_t kEntityNoShadowMap = 0x80;   // the brush's WBF_CAST_SHADOW_MAP clear

// A plain copy of an object's placement. It is read from the source object before that is detached
// and given to the counterpart through Place before that is attached.
struct Transform {
    Vector3 position, scale;
    Quaternion rotation;
};

Transform ReadTransform(const ObjectClass& o)
{
    Transform t;
    o.GetRotation(&t.rotation);
    o.GetScale(&t.scale);
    o.GetPosition(&t.position);
    return t;
}

// Both conversions call this on an object that is not attached yet, so the quadtree flag is up
// only while SetTransform runs and is down again before AttachObject. It is lowered
// unconditionally: a caller that had raised the flag itself would find it cleared.
void Place(ObjectClass& o, const Transform& t)
{
    o.SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, true);
    o.SetTransform(&t.position, &t.scale, &t.rotation);
    o.SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, false);
}

// The switch is static on ObjectClass, so it affects the naming of every object while it is off.
// The previous setting is put back instead of a fixed true, so a caller that had already turned
// registration off still has it off afterwards.
void SetNameUnregistered(ObjectClass& o, const char* name)
{
    const bool was = ObjectClass::EnableNameRegistration(false);
    o.SetName(name);
    ObjectClass::EnableNameRegistration(was);
}

// Null when there is no template library, when the brush has no model name, or when no template
// uses that model file. The command uses this to pick the brushes and Redo uses it again, so Redo
// still handles null.
const EntityTemplate* TemplateOfBrush(const WorldBrush& brush)
{
    const EntityTemplateLibrary* lib = EntityTemplateLibrary::Get();
    return lib && brush.GetModelName()[0] ? lib->FindTemplateByFile(brush.GetModelName()) : nullptr;
}

std::vector<ObjectClass*> SelectedObjects(World& world) { return Zint::SelectedObjects(world.GetSelectionManager()); }

} // namespace

// ---- brushes to entities ----

ConvertBrushToEntityUndo::~ConvertBrushToEntityUndo()
{
    // After Redo the brushes are outside the level and nothing else would free them; after Undo
    // the level has them back and deleting them here would leave it with dangling pointers. The
    // entities are not touched, because as long as they are listed they are attached to the world.
    if (m_BrushesKill)
        for (WorldBrush* b : m_Brushes)
            delete b;
}

void ConvertBrushToEntityUndo::Redo()
{
    // Listed entities mean the conversion is in effect, so a second call without an Undo in
    // between does nothing. Undo empties the list, which lets this build a fresh set.
    if (!m_Entities.empty())
        return;
    World* world = World::GetSg();
    std::vector<WorldBrush*> converted;
    for (WorldBrush* brush : m_Brushes) {
        // The entity is made first: a brush whose entity cannot be made stays in the level.
        const EntityTemplate* t = TemplateOfBrush(*brush);
        // Create gets 1 for a template whose class is marked as actor and 0 otherwise, also when
        // the template has no class. The unique_ptr frees the entity if SetTemplate then fails,
        // and the brush has not been touched at that point.
        std::unique_ptr<EntityObject> entity = t ? EntityObject::Create(t->cls && t->cls->actor ? 1 : 0) : nullptr;
        if (!entity || !entity->SetTemplate(*t)) {
            LogPrint("WARNING: Failed to create entity from template <%s>", t ? t->name.GetText() : brush->GetModelName());
            continue;
        }
        const Transform tr = ReadTransform(*brush);
        world->DetachObject(brush);
        Place(*entity, tr);
        // The raw pointer is needed because release() gives up ownership before AttachObject
        // reports its result. On failure the entity is deleted by hand and the brush, already
        // detached, goes back into the level unconverted.
        EntityObject* e = entity.get();
        if (!world->AttachObject(entity.release())) {
            delete e;
            world->AttachObject(brush);
            continue;
        }
        // The name comes from the template, not from the brush: a template called "Barrel" gives
        // "Barrel01".
        String name = t->name;
        name += "01";
        e->SetMadeName(name.GetText());
        e->SetLodDist(brush->GetLodDist());
        e->SetViewDist(brush->GetViewDist());
        // The two flags have opposite senses: a brush with WBF_CAST_SHADOW_MAP leaves bit 0x80
        // clear, one without it sets the bit.
        e->SetEntityFlag(kEntityNoShadowMap, (brush->GetFlags1() & WBF_CAST_SHADOW_MAP) == 0);
        if (brush->GetFlags1() & WBF_CAST_SUN_SHADOW) {
            e->UpdateSunShadowBox();
            e->SetCastSunShadow(true);
        }
        e->SetEntityFlag(kEntityFlag4, (brush->GetFlags1() & WBF_NO_RECV_SUN_SHADOW) != 0);
        converted.push_back(brush);
        m_Entities.push_back(e);
    }
    // Brushes that failed are dropped from the record, since they are still in the level and
    // neither Undo nor the destructor may handle them. If two of three brushes convert, both lists
    // end with two elements in the same order.
    m_Brushes = std::move(converted);
    m_BrushesKill = true;
    RedrawEditorView();
}

void ConvertBrushToEntityUndo::Undo()
{
    if (!ZINT_CHECK_TEXT(m_BrushesKill, "m_BrushesKill==true"))
        return;
    World* world = World::GetSg();
    // The entities are destroyed, not kept, so a later Redo makes new objects and fills them from
    // the brushes again. Pointers to the old entities are invalid from here on.
    for (EntityObject* e : m_Entities) {
        world->DetachObject(e);
        delete e;
    }
    m_Entities.clear();
    for (WorldBrush* b : m_Brushes)
        world->AttachObject(b);
    m_BrushesKill = false;
    RedrawEditorView();
}

// ---- entities to brushes ----

ConvertEntityToBrushUndo::~ConvertEntityToBrushUndo()
{
    if (m_EntityKill)
        for (EntityObject* e : m_Entities)
            delete e;
}

// The mirror image of the brush conversion: here the entities are kept by the record while the
// brushes are made by Redo and destroyed by Undo.
void ConvertEntityToBrushUndo::Redo()
{
    if (!m_Brushes.empty())
        return;
    World* world = World::GetSg();
    std::vector<EntityObject*> converted;
    for (EntityObject* entity : m_Entities) {
        // The factory returns a general object, so the cast checks that it really is a brush.
        // Until SetModel has succeeded `made` keeps ownership, and each early exit frees the new
        // object.
        std::unique_ptr<ObjectClass> made = GetEditorWorldParts().CreateBrushObject();
        auto* brush = dynamic_cast<WorldBrush*>(made.get());
        if (!brush || !brush->SetModel(entity->GetModelFileName().GetText(), 0)) {
            LogPrint("WARNING: Failed to set model <%s> for brush", entity->GetModelFileName().GetText());
            continue;   // the entity stays in the level
        }
        made.release();
        const Transform tr = ReadTransform(*entity);
        world->DetachObject(entity);
        Place(*brush, tr);
        if (!world->AttachObject(brush)) {
            delete brush;
            world->AttachObject(entity);
            continue;
        }
        // Unlike the other direction, the name is carried over. The entity still exists under that
        // name inside the record, so the brush takes it without registration.
        SetNameUnregistered(*brush, entity->GetName());
        brush->SetLodDist(entity->GetLodDist());
        brush->SetViewDist(entity->GetViewDist());
        // Both entity bits switch something off, so the tests are inverted: flags 0 turn on the
        // shadow map and the sun shadow, while 0x82 (0x80 and 0x2) turns on neither.
        brush->SetCastShadowMap((entity->GetEntityFlags() & kEntityNoShadowMap) == 0);
        if ((entity->GetEntityFlags() & kEntityNoSunShadow) == 0) {
            brush->UpdateShadowBox();
            brush->SetCastSunShadow(true);
        }
        if (entity->GetEntityFlags() & kEntityFlag4)
            brush->SetFlag1(WBF_NO_RECV_SUN_SHADOW, true);
        converted.push_back(entity);
        m_Brushes.push_back(brush);
    }
    m_Entities = std::move(converted);
    m_EntityKill = true;
    RedrawEditorView();
}

void ConvertEntityToBrushUndo::Undo()
{
    if (!ZINT_CHECK_TEXT(m_EntityKill, "m_EntityKill==true"))
        return;
    World* world = World::GetSg();
    for (WorldBrush* b : m_Brushes) {
        world->DetachObject(b);
        delete b;
    }
    m_Brushes.clear();
    for (EntityObject* e : m_Entities)
        world->AttachObject(e);
    m_EntityKill = false;
    RedrawEditorView();
}

// ---- renaming ----

void ObjectsRenameUndo::Undo()
{
    // The entries point to the objects without owning them, so the objects must still exist
    // whenever the record is undone or redone.
    for (const Entry& e : m_Entries)
        e.object->SetName(e.oldName.GetText());
}

void ObjectsRenameUndo::Redo()
{
    // The stored name is the one already made unique, so redoing gives each object exactly its
    // earlier name instead of generating another.
    for (const Entry& e : m_Entries)
        e.object->SetName(e.newName.GetText());
}

// Collects the brushes and lets the record's own Redo do the first conversion, so the command and
// a later redo share one path.
bool ConvertSelectedBrushesToEntities(World& world)
{
    auto record = std::make_unique<ConvertBrushToEntityUndo>();
    for (ObjectClass* o : SelectedObjects(world)) {
        if (!ZINT_CHECK_TEXT(o->GetClassID() == OBJ_CLASSID_BRUSH, "sm.GetSelection(i)->GetClassID() == OBJ_CLASSID_BRUSH"))
            continue;
        if (auto* brush = dynamic_cast<WorldBrush*>(o); brush && TemplateOfBrush(*brush))
            record->m_Brushes.push_back(brush);
    }
    if (record->m_Brushes.empty())
        return false;
    // Redo detaches the brushes, so the selection is emptied first; otherwise it would still refer
    // to objects outside the level.
    if (SelectionManager* sel = dynamic_cast<SelectionManager*>(&world.GetSelectionManager()))
        sel->ClearSelection();
    record->Redo();
    if (record->m_Entities.empty())
        return false;   // no counterpart could be made: every brush is still in the level
    PushUndo(record.release());
    return true;
}

bool ConvertSelectedEntitiesToBrushes(World& world)
{
    auto record = std::make_unique<ConvertEntityToBrushUndo>();
    for (ObjectClass* o : SelectedObjects(world))
        if (auto* entity = dynamic_cast<EntityObject*>(o); entity && o->GetClassID() == OBJ_CLASSID_ENTITY)
            record->m_Entities.push_back(entity);
    if (record->m_Entities.empty())
        return false;
    if (SelectionManager* sel = dynamic_cast<SelectionManager*>(&world.GetSelectionManager()))
        sel->ClearSelection();
    record->Redo();
    // With no brush made, Redo has also emptied m_Entities, so destroying the record here deletes
    // no entity although m_EntityKill is set.
    if (record->m_Brushes.empty())
        return false;
    PushUndo(record.release());
    return true;
}

void RenameSelectedObjects(World& world, const char* text)
{
    const std::vector<ObjectClass*> objects = SelectedObjects(world);
    if (objects.empty() || !text || !*text)
        return;
    auto* record = new ObjectsRenameUndo;
    // The record is pushed while still empty and filled afterwards through the raw pointer, so it
    // must stay alive until the loop ends.
    PushUndo(record);
    for (ObjectClass* o : objects) {
        ObjectsRenameUndo::Entry entry;
        entry.object = o;
        entry.oldName = o->GetName();
        String name = text;
        // MakeUniqueName changes the string in place. Each object is renamed before the next name
        // is made, so several objects given the same text pass through one at a time.
        ObjectClass::MakeUniqueName(name);
        entry.newName = name;
        o->SetName(name.GetText());
        record->m_Entries.push_back(std::move(entry));
    }
}

void DocumentCommands::BindObjects()
{
    // False for an empty selection, and a single object of another class is enough to disable the
    // command.
    const auto onlyClass = [this](uint32_t classId) {
        const ISelectionManager& sel = GetWorld().GetSelectionManager();
        if (sel.GetNumSelected() == 0)
            return false;
        for (int i = 0; i < sel.GetNumSelected(); ++i)
            if (sel.GetSelected(i)->GetClassID() != classId)
                return false;
        return true;
    };
    const auto selected = [this](gui::CmdUI& ui) { ui.Enable(GetWorld().GetSelectionManager().GetNumSelected() > 0); };

    Run(32905, [this] { ConvertSelectedBrushesToEntities(GetWorld()); });
    Update(32905, [onlyClass](gui::CmdUI& ui) { ui.Enable(onlyClass(OBJ_CLASSID_BRUSH)); });
    Run(32906, [this] { ConvertSelectedEntitiesToBrushes(GetWorld()); });
    Update(32906, [onlyClass](gui::CmdUI& ui) { ui.Enable(onlyClass(OBJ_CLASSID_ENTITY)); });

    // Change Entity Template: the templates of the first selected entity's class.
    Run(32916, [this] {
        const std::vector<ObjectClass*> objects = SelectedObjects(GetWorld());
        auto* first = objects.empty() ? nullptr : dynamic_cast<EntityObject*>(objects.front());
        const EntityTemplateLibrary* lib = EntityTemplateLibrary::Get();
        if (!first || !lib)
            return;
        // Takes at most 512 characters and cuts at the last backslash: "A\B\C" looks up the class
        // "A\B", while a path without a backslash is looked up whole.
        std::string path(first->GetTemplatePath().GetText(), 0, 512);
        const size_t slash = path.find_last_of('\\');
        const std::string className = slash == std::string::npos ? path : path.substr(0, slash);
        const EntityTemplateClass* cls = lib->FindClass(className.c_str());
        if (!cls) {
            LogPrint("WARNING: Entity class <%s> not found.", className.c_str());
            return;
        }
        std::vector<std::string> names;
        for (const auto& t : cls->templates)
            names.push_back(t->name.GetText());
        SelectStringDlg dlg(nullptr);
        dlg.m_Title = "Select Template:";
        // The dialog only gets a pointer, so `names` has to live until DoModal returns.
        dlg.m_Choices = &names;
        if (dlg.DoModal() != IDOK || dlg.m_Selection.empty())
            return;
        const auto it = std::find_if(cls->templates.begin(), cls->templates.end(), [&](const auto& t) {
            return strcasecmp(t->name.GetText(), dlg.m_Selection.c_str()) == 0;
        });
        if (it == cls->templates.end())
            return;
        // The list offered comes from the first entity's class, but the chosen template is applied
        // to every selected entity, whatever its own class. Other objects are skipped.
        for (ObjectClass* o : objects)
            if (auto* e = dynamic_cast<EntityObject*>(o); e && o->GetClassID() == OBJ_CLASSID_ENTITY)
                e->BuildTemplateParams(**it);
        RedrawEditorView();
    });
    Update(32916, [onlyClass](gui::CmdUI& ui) { ui.Enable(onlyClass(OBJ_CLASSID_ENTITY)); });

    Run(32838, [this] {
        if (GetWorld().GetSelectionManager().GetNumSelected() == 0)
            return;
        EditStringDlg dlg(nullptr);
        dlg.m_Prompt = "Name For Selected Objects:";
        if (dlg.DoModal() != IDOK || dlg.m_Text.empty())
            return;
        RenameSelectedObjects(GetWorld(), dlg.m_Text.c_str());
        RedrawEditorView();
    });
    Update(32838, selected);

    Run(32880, [this] {
        if (GetWorld().GetSelectionManager().GetNumSelected() > 0)
            CopyTransformsUtil::Start();
    });
    Update(32880, selected);

    Missing(33025, "the vector-map areas");
    Missing(33046, "the light-switch parameters of brushes");
    Missing(32948, "the actors' disable groups");
    Missing(32910, "the AI anchors");
    Missing(32955, "the visibility-area custom parameters");
    Missing(32929, "the door parameters of brushes");
    Run(33043, [this] {
        GenerateCoverPlaces(GetSelectedBrushes(GetWorld()), true);
        RedrawEditorView();
    });
    Run(32872, [this] { VertexAlignControl::Toggle(GetTransformManager()); });
}

} // namespace Zint
