// Level checks and selection tools: duplicated brushes, models without a collision shape, physics
// brushes near other objects, actors of one template, and the bad points of a path test.
#include "Dialogs/SelectBrushesDlg.h"
#include "Shell/Commands/DataFiles.h"
#include "Shell/Commands/DocumentCommands.h"

#include "Shell/EditorView.h"
#include "Shell/QuorinDoc.h"
#include "Shell/ShellDialogs.h"

#include "Collision/CollisionMesh.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/ZmfModelRef.h"
#include "Platform/ui/Dialog.h"
#include "Platform/win32/MessageBox.h"
#include "Platform/ui/Prompt.h"
#include "World/AreaObject.h"
#include "World/Brushes/Brush.h"
#include "World/Databases/WorldTools.h"
#include "World/Objects/EntityObject.h"
#include "World/SelectionManager.h"
#include "World/LayerRecord.h"
#include "World/World.h"
#include "World/WorldKinds.h"

#include <algorithm>
#include <cmath>
#include <strings.h>
#include <unistd.h>

namespace Zint {

namespace {

// Gathers the brushes into a vector of its own, so callers can nest walks over it and change the
// selection afterwards. The list's order is kept, and FindDuplicateBrushes depends on it to decide
// which copy stays.
std::vector<WorldBrush*> LevelBrushes(World& world)
{
    std::vector<WorldBrush*> out;
    world.ForEachInList(OBJ_CLASSID_BRUSH, [&](ObjectClass* o) {
        if (auto* b = dynamic_cast<WorldBrush*>(o))
            out.push_back(b);
    });
    return out;
}

// The objects replace the selection, also when there are none.
void ReplaceSelection(World& world, const std::vector<ObjectClass*>& objects)
{
    // When the world's selection interface is not backed by a SelectionManager, the selection
    // stays as it was.
    SelectionManager* sel = dynamic_cast<SelectionManager*>(&world.GetSelectionManager());
    if (!sel)
        return;
    if (objects.empty())
        sel->ClearSelection();
    else
        sel->SetSelection(objects);
}

// Collects the lines printed while it is the current device; the previous device comes back after.
class LineCollector : public OutputDevice {
public:
    // The previous device is read in the initializer, before the body installs this one; the other
    // way round the destructor would restore the collector itself. Nested collectors must end in
    // reverse order.
    LineCollector() : m_previous(GetOutputDevice()) { SetOutputDevice(this); }
    ~LineCollector() override { SetOutputDevice(m_previous); }
    // A null text is kept as an empty line, because a std::string must not be built from a null
    // pointer.
    void Output(const char* text) override { m_lines.emplace_back(text ? text : ""); }
    std::vector<std::string> m_lines;

private:
    OutputDevice* m_previous;
};

// True when a vertex of the brush's first collision set lies outside the area's solid.
bool ColliderLeavesArea(const WorldBrush& brush, const ZmfModelRef& model, const IWorldVisArea& area)
{
    // Vertices reach the area's own space in two steps: mesh to world by the brush's context, then
    // world to area by this inverse. Without the matrix or the context the brush counts as inside
    // and goes unreported.
    const Matrix* inverse = area.GetInverseWorldMatrix();
    ZINT_ASSERT_TEXT(inverse != nullptr, "inverse");
    const ZmfModelContext* context = brush.GetModelContext();
    if (!inverse || !context)
        return false;
    for (const ZmfShapeRecord& shape : model.GetCollisionSet(0)) {
        // Only collision meshes with vertices are tested, so other shape classes never cause a
        // report. The mesh index picks the world matrix below and therefore has to lie within the
        // model's meshes.
        const CollisionMesh* mesh = shape.collision.get();
        if (!mesh || mesh->ClassID != COLOBJ_CLASSID_MESH || !mesh->Vertices || shape.meshIndex < 0 ||
            shape.meshIndex >= model.GetNumMeshes())
            continue;
        const Matrix& toWorld = context->GetWorldMatrix(shape.meshIndex);
        for (uint32_t v = 0; v < mesh->NumVerts; ++v)
            if (!area.IsPointInside(inverse->TransformPoint(toWorld.TransformPoint(mesh->Vertices[v]))))
                return true;
    }
    return false;
}

} // namespace

// Each brush found is also printed through LogPrint. Command 32967 catches those lines with a
// LineCollector and shows them in its dialog, so the printed format is what the user reads there.
std::vector<ObjectClass*> FindBrushCollidersOutOfVisArea(World& world)
{
    std::vector<ObjectClass*> result;
    for (WorldBrush* b : LevelBrushes(world)) {
        const ZmfModelRef* model = b->GetModel();
        // Brushes frozen themselves or through their layer are left out, as are models with fewer
        // than two collision sets, the same limit ModelsWithoutCollisionShape uses. A brush may
        // have no layer, hence the null test before the flags.
        if (!model || model->GetNumCollisionSets() < 2 || b->IsFrozen() ||
            (b->GetLayer() && (b->GetLayer()->GetFlags() & LAYER_FROZEN)))
            continue;
        const auto* area = dynamic_cast<const IWorldVisArea*>(b->GetVisArea());
        if (!area || !area->HasCompiledBsp() || !ColliderLeavesArea(*b, *model, *area))
            continue;
        LogPrint("%s : %s", b->GetName(), b->GetModelName());
        result.push_back(b);
    }
    return result;
}

// Compares each brush with all the others and returns the copies but not the one they are copies
// of. With A, B and C on one spot and of one model, A's turn adds B and C, whose own turns are
// then skipped, so A never enters the result and survives if the selection is deleted.
std::vector<ObjectClass*> FindDuplicateBrushes(World& world)
{
    std::vector<ObjectClass*> result;
    result.reserve(1024);
    const std::vector<WorldBrush*> brushes = LevelBrushes(world);
    for (WorldBrush* p : brushes) {
        if (std::find(result.begin(), result.end(), p) != result.end())
            continue;
        Vector3 pp;
        p->GetPosition(&pp);
        for (WorldBrush* e : brushes) {
            if (e == p)
                continue;
            Vector3 ep;
            e->GetPosition(&ep);
            // The tolerance applies to each axis alone and does not carry over a chain. With the
            // same model at x = 0, 0.0008 and 0.0016, the first brush adds the second, but the
            // third is 0.0016 from the first and stays out.
            if (!(std::fabs(pp.x - ep.x) < 0.001f && std::fabs(pp.y - ep.y) < 0.001f && std::fabs(pp.z - ep.z) < 0.001f))
                continue;
            // Different models on one spot are only logged, not selected. When neither brush is in
            // the result, the pair is logged twice, once from each side.
            if (strcasecmp(p->GetModelName(), e->GetModelName()) != 0)
                LogPrint("Brush <%s> very close to brush <%s>..", p->GetName(), e->GetName());
            else if (std::find(result.begin(), result.end(), e) == result.end())
                result.push_back(e);
        }
    }
    return result;
}

std::vector<std::string> ModelsWithoutCollisionShape(World& world)
{
    std::vector<std::string> names;
    names.reserve(256);
    for (WorldBrush* b : LevelBrushes(world)) {
        const ZmfModelRef* model = b->GetModel();
        // Fewer than two collision sets counts as having no collision shape. A brush without a
        // model is passed over, not reported.
        if (!model || model->GetNumCollisionSets() >= 2)
            continue;
        const char* name = b->GetModelName();
        // Names differing only in case are one model; the spelling met first is the one listed.
        if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return strcasecmp(n.c_str(), name) == 0; }))
            names.emplace_back(name);
    }
    return names;
}

// Returns the number of insertions, not of points used: a point whose name fits two areas counts
// twice, and one that fits none adds nothing.
int ApplyBadPoints(World& world, const std::vector<BadPoint>& points)
{
    int added = 0;
    for (const BadPoint& p : points)
        world.ForEachInList(OBJ_CLASSID_AIAREA, [&](ObjectClass* o) {
            auto* area = dynamic_cast<AreaObject*>(o);
            if (!area || p.name != o->GetName())
                return;
            // Inserting at the current count appends, so the points of one path keep the order
            // they have in the file.
            area->InsertPoint(area->GetNumPoints(), p.point);
            LogPrint("Add bad point. Path <%s> point (%f, %f, %f)", p.name.c_str(), double(p.point.x), double(p.point.y),
                     double(p.point.z));
            ++added;
        });
    return added;
}

// Binds the handlers to their command numbers. Each handler fetches the world when it runs, so
// none holds on to the world of binding time.
void DocumentCommands::BindLevelChecks()
{
    Run(32959, [this] {
        // Without brushes the current selection is left alone; with brushes but no duplicates,
        // ReplaceSelection clears it.
        if (GetWorld().CountObjects(OBJ_CLASSID_BRUSH) == 0)
            return;
        ReplaceSelection(GetWorld(), FindDuplicateBrushes(GetWorld()));
        RedrawEditorView();
    });
    Run(32913, [this] {
        const std::vector<std::string> names = ModelsWithoutCollisionShape(GetWorld());
        if (names.empty())
            return;
        MessageShowDlg dlg(nullptr);
        dlg.m_Title = "Models without collision shape:";
        dlg.m_Lines = names;
        dlg.DoModal();
    });
    Run(32926, [this] {
        const ISelectionManager& sel = GetWorld().GetSelectionManager();
        if (sel.GetNumSelected() == 0)
            return;
        for (int i = 0; i < sel.GetNumSelected(); ++i) {
            ObjectClass* o = sel.GetSelected(i);
            if (o->GetClassID() != OBJ_CLASSID_ENTITY)
                return;
            auto* e = dynamic_cast<EntityObject*>(o);
            if (!e || !e->IsActorKind())
                break;
        }
        auto* first = dynamic_cast<EntityObject*>(sel.GetSelected(0));
        if (!first)
            return;
        // The first selected object alone supplies the template path. The comparison is
        // case-sensitive, and selected actors of another template drop out of the selection.
        const std::string path = first->GetTemplatePath().GetText();
        std::vector<ObjectClass*> actors;
        GetWorld().ForEachInList(OBJ_CLASSID_ENTITY, [&](ObjectClass* o) {
            auto* e = dynamic_cast<EntityObject*>(o);
            if (e && e->IsActorKind() && path == e->GetTemplatePath().GetText())
                actors.push_back(o);
        });
        ReplaceSelection(GetWorld(), actors);
        RedrawEditorView();
    });
    // Physics brushes whose grown box meets other objects' boxes; the selection takes each brush once.
    Run(32925, [this] {
        World& world = GetWorld();
        std::vector<ObjectClass*> result;
        for (WorldBrush* b : LevelBrushes(world)) {
            // Without a quad tree each brush is skipped, so the result is empty and the selection
            // is cleared.
            if (!(b->GetFlags1() & WBF_PHYSICS) || !world.HasQuadTree())
                continue;
            Box3 box;
            b->GetAABB(&box);
            // Grown by 3 units on each side: a box from 0 to 10 on an axis becomes -3 to 13, so an
            // object starting at 12 still meets it and one starting at 14 does not.
            box.min = box.min - Vector3(3.0f, 3.0f, 3.0f);
            box.max = box.max + Vector3(3.0f, 3.0f, 3.0f);
            QuadTreeData* entries[64];
            const int n = world.GetQuadTree().QueryBoxByMask(box, entries, 64, 2, 0x870);
            // The query's entries are only candidates: one counts when it has a world box and that
            // box meets the grown one. The first such entry settles the brush.
            for (int i = 0; i < n; ++i)
                if (entries[i] && entries[i]->m_WorldAABB && box.Intersects(*entries[i]->m_WorldAABB)) {
                    result.push_back(b);
                    break;
                }
        }
        ReplaceSelection(world, result);
        RedrawEditorView();
    });
    Run(32924, [this] {
        // A file dialog can change the process's current folder, which would redirect later
        // relative paths. The folder is put back before the choice is looked at, so cancelling
        // restores it too.
        char cwd[4096];
        const bool haveCwd = getcwd(cwd, sizeof cwd) != nullptr;
        gui::FileDialogRequest request;
        request.open = true;
        request.filter = "Path error files (*.err)|";
        request.defaultExt = "err";
        request.flags = gui::OFN_FILEMUSTEXIST;
        const bool chosen = gui::RunFileDialog(request);
        if (haveCwd && chdir(cwd) != 0)
            LogPrint("WARNING: Failed to restore the folder <%s>", cwd);
        std::vector<uint8_t> bytes;
        // The size limit is 256 * 1048576 = 268435456 bytes. A cancelled dialog or a failed read
        // ends the command with the areas untouched.
        if (!chosen || request.paths.empty() || !ReadWholeFile(request.paths.front(), bytes, 256u << 20))
            return;
        std::vector<BadPoint> points;
        // A failed parse only warns; the points read before the overlong name are still applied
        // below.
        if (!ParseBadPoints(bytes, points))
            LogPrint("WARNING: Bad points file <%s>: a path name longer than 255 bytes, the rest is skipped",
                     request.paths.front().c_str());
        ApplyBadPoints(GetWorld(), points);
    });
    Run(32914, [this] { RunSelectBrushesByModel(GetWorld()); });
    // Duplicates are logged and given new identifiers.
    Run(32928, [this] { CheckSaveIdentifiers(GetWorld()); });
    Run(32967, [this] {
        if (GetWorld().CountObjects(OBJ_CLASSID_BRUSH) == 0)
            return;
        std::vector<ObjectClass*> result;
        std::vector<std::string> lines;
        {
            // The inner block ends the collector before the dialog opens, so output goes to the
            // previous device again by then. The lines have to be moved out first, as they die
            // with the collector.
            LineCollector collector;
            result = FindBrushCollidersOutOfVisArea(GetWorld());
            lines = std::move(collector.m_lines);
        }
        if (!lines.empty()) {
            MessageShowDlg dlg(nullptr);
            dlg.m_Title = "Brushes colliders out of visarea (Freezed skiped):";
            dlg.m_Lines = lines;
            dlg.DoModal();
        }
        // Here an empty result keeps the current selection, unlike the duplicate check, which
        // clears it.
        if (!result.empty()) {
            ReplaceSelection(GetWorld(), result);
            RedrawEditorView();
        }
    });
}

} // namespace Zint
