/*
 * Picks the level's brushes that pass a set of filters and makes them the selection.
 * RunSelectBrushesByModel prefills the dialog from a single selected brush, runs it, and hands it
 * to FindBrushesByModel, which reads the members after the dialog has closed. Part of the filter
 * outlives the dialog: m_Kept starts as a copy of Shared() and OnDestroy writes it back, so the
 * next opening begins with the last values.
 */
#include "Dialogs/SelectBrushesDlg.h"

#include "Dialogs/AIToolTemplates.h"
#include "Shell/EditorView.h"

#include "Kernel/PathAlias.h"
#include "Kernel/String.h"
#include "MeshSystem/ZmfModelRef.h"
#include "Platform/ui/DataValidation.h"
#include "Platform/win32/MessageBox.h"
#include "World/Brushes/Brush.h"
#include "World/LayerRecord.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include <strings.h>

namespace Zint {

namespace {

// Both sides of the model comparison go through here, so an aliased path and its resolved form can
// meet. A null path is treated as an empty one.
std::string Resolved(const char* path)
{
    String out;
    ResolvePathToString(path ? path : "", out);
    return out.c_str();
}

} // namespace

SelectBrushesDialog::Kept& SelectBrushesDialog::Shared()
{
    static Kept s_Kept;
    return s_Kept;
}

SelectBrushesDialog::SelectBrushesDialog(gui::Window* parent) : gui::Dialog(IDD_SELECT_BRUSHES, parent) { RegisterAIToolTemplates(); }

void SelectBrushesDialog::DoDataExchange(gui::DataExchange& dx)
{
    gui::DDX_Text(dx, kModelName, m_ModelName);
    gui::DDX_Check(dx, kPhysicable, m_Physicable);
    gui::DDX_Check(dx, kDoors, m_Doors);
    gui::DDX_Check(dx, kSelectHidden, m_Kept.selectHidden);
    gui::DDX_Check(dx, kByVisArea, m_Kept.byVisArea);
    gui::DDX_Check(dx, kZeroViewDist, m_Kept.zeroViewDist);
    gui::DDX_Text(dx, kVolume, m_Kept.volume);
    // The range check comes after the exchange of the same field, so that it sees the new value.
    // The lower limit 0 turns the volume test off.
    gui::DDV_MinMaxFloat(dx, kVolume, m_Kept.volume, 0.0f, 1000000.0f);
}

void SelectBrushesDialog::OnDestroy()
{
    Shared() = m_Kept;
    gui::Dialog::OnDestroy();
}

std::vector<ObjectClass*> FindBrushesByModel(World& world, const SelectBrushesDialog& filter)
{
    const std::string wanted = filter.m_ModelName.empty() ? std::string() : Resolved(filter.m_ModelName.c_str());
    ISelectionManager& sel = world.GetSelectionManager();
    ObjectClass* first = sel.GetNumSelected() > 0 ? sel.GetSelected(0) : nullptr;
    const SelectBrushesDialog::Kept& k = filter.m_Kept;
    std::vector<ObjectClass*> out;
    out.reserve(256);
    world.ForEachInList(OBJ_CLASSID_BRUSH, [&](ObjectClass* o) {
        auto* b = dynamic_cast<WorldBrush*>(o);
        if (!b)
            return;
        if (!k.selectHidden && (b->IsHidden() || (b->GetLayer() && (b->GetLayer()->GetFlags() & LAYER_HIDDEN))))
            return;
        // The reference is the first selected object, whatever its class; with nothing selected
        // this switch has no effect.
        if (k.byVisArea && first && b->GetVisArea() != first->GetVisArea())
            return;
        if (k.zeroViewDist && b->GetViewDist() > 0.001f)
            return;
        if (filter.m_Physicable && !(b->GetFlags1() & WBF_PHYSICS))
            return;
        // A brush without a model is dropped even when neither name nor volume is asked for, and
        // the bounds below need the model.
        const ZmfModelRef* model = b->GetModel();
        if (!b->GetModelContext() || !model)
            return;
        if (k.volume > 0.0f) {
            Vector3 min, max;
            model->GetAnimatedBounds(0.0f, min, max);
            // Each edge is scaled by 0.1, so the product is a thousandth of the box's volume: 200
            // x 100 x 50 gives 20 * 10 * 5 = 1000, which passes a limit of 900 and fails one of
            // 1100.
            const Vector3 e = (max - min) * 0.1f;
            if (e.x * e.y * e.z < k.volume)
                return;
        }
        if (!wanted.empty() && strcasecmp(wanted.c_str(), Resolved(b->GetModelName()).c_str()) != 0)
            return;
        out.push_back(b);
    });
    return out;
}

void RunSelectBrushesByModel(World& world)
{
    if (world.CountObjects(OBJ_CLASSID_BRUSH) == 0)
        return;
    SelectBrushesDialog dlg(nullptr);
    ISelectionManager& sel = world.GetSelectionManager();
    if (sel.GetNumSelected() == 1)
        if (auto* b = dynamic_cast<WorldBrush*>(sel.GetSelected(0)))
            dlg.m_ModelName = (std::string("models:") + b->GetModelName()).substr(0, 256);
    if (dlg.DoModal() != IDOK)
        return;
    // The filter must run before the selection is replaced, because the VisArea test reads the
    // first selected object.
    const std::vector<ObjectClass*> brushes = FindBrushesByModel(world, dlg);
    if (auto* manager = dynamic_cast<SelectionManager*>(&sel)) {
        if (brushes.empty())
            manager->ClearSelection();
        else
            manager->SetSelection(brushes);
    }
    RedrawEditorView();
}

} // namespace Zint
