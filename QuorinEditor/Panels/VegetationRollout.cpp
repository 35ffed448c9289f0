/*
 * Runs the vegetation page: a tree of categories and plant objects, a property grid for the
 * selection, and the commands that add, clone, delete, import, export, brighten and paint. The
 * tree's items carry plain pointers to the categories and objects, so whatever replaces or removes
 * these has to stop painting and refill the tree. A tree selection sets either m_SelectedCategory
 * or m_SelectedObject; Targets() turns that into the objects which the grid shows and edits. The
 * paint tool and the view control are owned here, and both call back into the page.
 */
#include "Panels/VegetationRollout.h"

#include "Panels/TerrainPanelTemplates.h"
#include "Panels/VegetationPaintCtrl.h"
#include "Panels/VegetationViewCtrl.h"

#include "Editing/AreaVertexEdit.h"
#include "Editing/TransformManager.h"
#include "Shell/EditorView.h"
#include "Shell/ShellDialogs.h"
#include "World/Vegetation/VegetationPaint.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace Zint {

namespace {

// A message private to this window. QueueStopPainting posts it and WindowProc answers it, which
// moves the deletion of the paint tool out of the tool's own call.
constexpr uint32_t kStopPaintingMsg = WM_USER + 0x14B;

// The one live page. The constructor asserts that there is no other, and the destructor clears it
// only if it still names the page being destroyed.
VegetationRollout* s_VegetationRollout = nullptr;

bool AskYesNo(const char* text, gui::Window* owner)
{
    return gui::MessageBox(text, "QuorinEditor:", MB_YESNO | MB_ICONINFORMATION, owner) == IDYES;
}

// Runs the open or save dialog and returns the first chosen path, or an empty string on cancel,
// which the callers take as a reason to do nothing. A null ext means no default extension.
std::string AskFile(bool open, const char* title, const char* filter, const char* ext)
{
    gui::FileDialogRequest request;
    request.open = open;
    request.title = title;
    request.filter = filter;
    request.defaultExt = ext ? ext : "";
    request.flags = open ? gui::OFN_FILEMUSTEXIST | gui::OFN_NONETWORKBUTTON
                         : gui::OFN_OVERWRITEPROMPT | gui::OFN_HIDEREADONLY | gui::OFN_NONETWORKBUTTON;
    if (!gui::RunFileDialog(request) || request.paths.empty())
        return {};
    return request.paths.front();
}

constexpr const char* kModelFilter = "Zmf Model (*.zmf)|*.zmf||";
constexpr const char* kVegetationFilter = "Quorin Vegetation (*.qvg)|*.qvg||";

} // namespace

// The brush radius that outlives the page: OnRolloutRemoved stores the slider's position here and
// the next OnRolloutCreated puts it back. The first page starts at 15.
int& VegetationRollout::KeptRadius()
{
    static int s_Radius = 15;
    return s_Radius;
}

VegetationRollout::VegetationRollout() : RolloutPanel(IDD_VEGETATION_PAGE)
{
    RegisterTerrainPanelTemplates();
    ZINT_ASSERT_TEXT(s_VegetationRollout == nullptr, "s_VegetationRollout==NULL");
    s_VegetationRollout = this;
    SetVegetationEditor(this);
    // The cast gives null while the document's active selection belongs to some other tool, so the
    // query then reports no vegetation selection.
    SetActiveVegetationSelectionQuery(
        [] { return dynamic_cast<VegetationViewCtrl*>(GetToolDocument().GetActiveSelection()); });
}

VegetationRollout::~VegetationRollout()
{
    // If OnRolloutRemoved has already run, the pending record and the controls are null and these
    // steps do nothing. The paint tool goes before the view control it was laid over.
    if (m_PendingBrightness)
        m_PendingBrightness->Release();
    m_PropCtrl.reset();
    m_PaintCtrl.reset();
    m_ViewCtrl.reset();
    if (GetVegetationEditor() == this)
        SetVegetationEditor(nullptr);
    if (s_VegetationRollout == this)
        s_VegetationRollout = nullptr;
}

VegetationRollout* VegetationRollout::Get() { return s_VegetationRollout; }

gui::TreeCtrl* VegetationRollout::Tree() const { return GetControl<gui::TreeCtrl>(kTree); }

// Falls back to the kept radius when the slider control does not exist, so painting has a radius
// either way.
int VegetationRollout::SliderRadius() const
{
    auto* slider = GetControl<gui::Slider>(kRadius);
    return slider ? slider->GetPos() : KeptRadius();
}

void VegetationRollout::OnRolloutCreated()
{
    g_SnapToTerrain = true;
    g_SnapToObjects = false;
    FillTree();
    // The tool buttons show pictures; their names are their tooltips.
    using Picture = gui::Button::Picture;
    const std::pair<uint32_t, Picture> pictures[] = {
        {kNewCategory, Picture::NewFolder}, {kAddObject, Picture::NewFile}, {kCloneObject, Picture::Copy},
        {kDelete, Picture::Delete},         {kExport, Picture::Save},       {kImport, Picture::Open},
    };
    for (const auto& [id, picture] : pictures)
        if (auto* button = GetControl<gui::Button>(id))
            button->SetPicture(picture);
    // Painting needs a plant object, so the button stays off until OnSelectionChanged sees one
    // selected.
    if (gui::Window* paint = GetDlgItem(kPaint))
        paint->EnableWindow(false);
    if (auto* slider = GetControl<gui::Slider>(kRadius); ZINT_CHECK_TEXT(slider != nullptr, "pSlider")) {
        slider->SetRange(1, 1024);
        slider->SetPos(KeptRadius());
    }
    m_ViewCtrl = std::make_unique<VegetationViewCtrl>(this);
    m_ViewCtrl->Attach();
    // Plants may have been switched off in the view; the page turns them on, since its tools work
    // on what is seen there.
    if (!r_vegetation.GetBool()) {
        r_vegetation.SetBool(true);
        RedrawEditorView();
    }
    EnableBrightnessButtons(false);
}

void VegetationRollout::OnRolloutRemoved()
{
    // Read first, while the slider is still there to ask.
    KeptRadius() = SliderRadius();
    m_PropCtrl.reset();
    // A brightness drag that never saw its release is let go here without being pushed, so it
    // gives no undo step.
    if (m_PendingBrightness) {
        m_PendingBrightness->Release();
        m_PendingBrightness = nullptr;
    }
    m_PaintCtrl.reset();
    m_ViewCtrl.reset();   // leaves the view and the document's active interfaces
    RedrawEditorView();
}

// ---- the tree ----

HTREEITEM VegetationRollout::InsertObjectItem(VegetationObject* object, HTREEITEM parent)
{
    gui::TreeCtrl* tree = Tree();
    if (!tree)
        return 0;
    // Image 2 marks a plant; categories use 0 and 1, and the expand handler in OnNotify relies on
    // the difference. The item data is a borrowed pointer to the object, which OnSelectionChanged,
    // the commands and ToggleItemCheck cast back.
    const HTREEITEM item = tree->InsertItem(object->m_Name.c_str(), 2, 2, parent, TVI_LAST);
    tree->SetItemData(item, reinterpret_cast<uint64_t>(object));
    tree->SetItemState(item, object->m_Hidden ? kUnchecked : kChecked, kStateMask);
    return item;
}

void VegetationRollout::RecheckCategory(HTREEITEM category)
{
    gui::TreeCtrl* tree = Tree();
    auto* c = tree ? reinterpret_cast<VegetationCategory*>(tree->GetItemData(category)) : nullptr;
    if (!c)
        return;
    // A category is checked when at least one of its plants is shown: with three plants of which
    // two are hidden it is checked, with all three hidden or with no plants at all it is not.
    bool shown = false;
    for (const auto& o : c->m_Objects)
        shown = shown || !o->m_Hidden;
    tree->SetItemState(category, shown ? kChecked : kUnchecked, kStateMask);
}

void VegetationRollout::FillTree()
{
    gui::TreeCtrl* tree = Tree();
    Vegetation* vegetation = GetWorldVegetation();
    // The selection and the grid may refer to objects that have just been deleted or replaced, so
    // they are dropped before anything else is read. After a refill nothing counts as selected
    // until the tree reports a new selection.
    m_SelectedCategory = nullptr;
    m_SelectedObject = nullptr;
    m_PropCtrl.reset();
    if (tree) {
        tree->DeleteAllItems();
        for (int c = 0; vegetation && c < vegetation->GetNumCategories(); ++c) {
            VegetationCategory* category = vegetation->GetCategory(c);
            const HTREEITEM item = tree->InsertItem(category->m_Name.c_str(), 0, 0, TVI_ROOT, TVI_LAST);
            tree->SetItemData(item, reinterpret_cast<uint64_t>(category));
            // Only a starting value: RecheckCategory sets the real state once the plants are in.
            tree->SetItemState(item, kUnchecked, kStateMask);
            for (const auto& object : category->m_Objects)
                InsertObjectItem(object.get(), item);
            RecheckCategory(item);
        }
    }
    UpdateCounters();
}

void VegetationRollout::ShowCounter(uint32_t id, int value)
{
    // The three counter ids have to be consecutive from kTotalObjects, as they index m_Counters: 0
    // is the objects, 1 the total instances, 2 the instances of the selection. The stored numbers
    // let AddToInstanceCounts work without a recount.
    m_Counters[id - kTotalObjects] = value;
    SetDlgItemText(id, std::to_string(value));
}

void VegetationRollout::UpdateCounters()
{
    Vegetation* vegetation = GetWorldVegetation();
    if (!vegetation)
        return;
    ShowCounter(kTotalObjects, vegetation->CountObjects());
    ShowCounter(kTotalInstances, vegetation->GetNumInstances());
    // Counts for the selected object, else for the selected category, else shows 0.
    ShowCounter(kCurrentInstances, m_SelectedObject     ? vegetation->CountInstancesOfObject(m_SelectedObject)
                                   : m_SelectedCategory ? vegetation->CountInstancesOfCategory(m_SelectedCategory)
                                                        : 0);
}

void VegetationRollout::AddToInstanceCounts(int n)
{
    // Called by the paint tool after a stamp, possibly on every mouse move, so it adds to the
    // shown numbers instead of counting the level again. With 1200 in total and 40 for the
    // selection, n = 5 shows 1205 and 45. UpdateCounters later replaces both with real counts.
    ShowCounter(kTotalInstances, m_Counters[1] + n);
    ShowCounter(kCurrentInstances, m_Counters[2] + n);
}

void VegetationRollout::EnableBrightnessButtons(bool on)
{
    for (uint32_t id : {kBrightnessAdd, kBrightnessReset, kBrightnessLight})
        if (gui::Window* w = GetDlgItem(id))
            w->EnableWindow(on);
}

void VegetationRollout::OnSelectionChanged()
{
    gui::TreeCtrl* tree = Tree();
    // The old grid edits the old selection, and CreatePropertyCtrl asserts that there is none, so
    // it goes before the new selection is read.
    m_SelectedCategory = nullptr;
    m_SelectedObject = nullptr;
    m_PropCtrl.reset();
    const HTREEITEM item = tree ? tree->GetSelectedItem() : 0;
    if (item) {
        const uint64_t data = tree->GetItemData(item);
        // The tree has two levels: an item with a parent is a plant, a root item is a category. An
        // empty category counts as no selection, which gives a counter of 0 and no grid.
        if (tree->GetParentItem(item))
            m_SelectedObject = reinterpret_cast<VegetationObject*>(data);
        else if (auto* c = reinterpret_cast<VegetationCategory*>(data); c && !c->m_Objects.empty())
            m_SelectedCategory = c;
    }
    UpdateCounters();
    if (!m_SelectedCategory && !m_SelectedObject)
        return;
    CreatePropertyCtrl();
    EnableBrightnessButtons(true);
    // Without a paint tool the selection decides whether Paint can be pressed. During painting,
    // picking another plant changes what the brush places, while picking a category leaves the
    // brush on its present plant.
    if (!m_PaintCtrl) {
        if (gui::Window* paint = GetDlgItem(kPaint))
            paint->EnableWindow(m_SelectedObject != nullptr);
    } else if (m_SelectedObject) {
        m_PaintCtrl->SetPaintObject(m_SelectedObject);
    }
}

void VegetationRollout::ToggleItemCheck(HTREEITEM item)
{
    gui::TreeCtrl* tree = Tree();
    if (!tree || !item)
        return;
    // The state before the click decides the new one, for the item and, on a category, for its
    // plants too. A category with A shown and B hidden is checked, so a click hides both; the next
    // click shows both.
    const bool wasChecked = tree->GetItemState(item, kStateMask) == kChecked;
    const HTREEITEM parent = tree->GetParentItem(item);
    if (parent) {
        if (auto* object = reinterpret_cast<VegetationObject*>(tree->GetItemData(item)))
            object->m_Hidden = wasChecked ? 1 : 0;
        tree->SetItemState(item, wasChecked ? kUnchecked : kChecked, kStateMask);
        // One plant can change whether its category still has something shown, so the parent's
        // check is worked out again.
        RecheckCategory(parent);
    } else if (auto* category = reinterpret_cast<VegetationCategory*>(tree->GetItemData(item))) {
        for (const auto& o : category->m_Objects)
            o->m_Hidden = wasChecked ? 1 : 0;
        for (HTREEITEM child = tree->GetChildItem(item); child; child = tree->GetNextSiblingItem(child))
            tree->SetItemState(child, wasChecked ? kUnchecked : kChecked, kStateMask);
        tree->SetItemState(item, wasChecked ? kUnchecked : kChecked, kStateMask);
    }
    RedrawEditorView();
}

std::optional<std::string> VegetationRollout::GetToolTipText(uint32_t controlId) const
{
    switch (controlId) {
    case kNewCategory: return std::string("New Category");
    case kAddObject: return std::string("Add Vegetation Object");
    case kCloneObject: return std::string("Clone Vegetation Object");
    case kDelete: return std::string("Delete Object/Category");
    case kExport: return std::string("Export Vegetation");
    case kImport: return std::string("Import Vegetation");
    // Controls without a text of their own get no tooltip from here.
    default: return std::nullopt;
    }
}

// ---- commands ----

void VegetationRollout::NewCategory()
{
    std::string name;
    Vegetation* vegetation = GetWorldVegetation();
    // A cancelled prompt or an empty name adds nothing.
    if (!vegetation || !AskString("New Category", name, this) || name.empty())
        return;
    VegetationCategory* category = vegetation->AddCategory(name.c_str());
    if (gui::TreeCtrl* tree = Tree(); tree && category) {
        const HTREEITEM item = tree->InsertItem(name, 0, 0, TVI_ROOT, TVI_LAST);
        tree->SetItemData(item, reinterpret_cast<uint64_t>(category));
        // A new category has no plants, so it starts unchecked, as RecheckCategory would leave it.
        // Adding the first plant rechecks it.
        tree->SetItemState(item, kUnchecked, kStateMask);
    }
}

void VegetationRollout::AddObject()
{
    gui::TreeCtrl* tree = Tree();
    Vegetation* vegetation = GetWorldVegetation();
    const HTREEITEM item = tree ? tree->GetSelectedItem() : 0;
    if (!item || !vegetation || !tree->GetItemData(item))
        return;
    // With a plant selected the new one joins the same category; with a category selected it goes
    // into that one.
    const HTREEITEM categoryItem = tree->GetParentItem(item) ? tree->GetParentItem(item) : item;
    auto* category = reinterpret_cast<VegetationCategory*>(tree->GetItemData(categoryItem));
    const std::string path = AskFile(true, "Add Vegetation Object", kModelFilter, nullptr);
    if (path.empty() || !category)
        return;
    VegetationObject* object = vegetation->AddObject(category, path.c_str());
    if (!object)
        return;
    InsertObjectItem(object, categoryItem);
    RecheckCategory(categoryItem);
    // With the category itself selected, the new plant changes what the selection covers. A
    // category that was empty until now did not count as selected at all, so the selection is read
    // again to build its grid and enable its buttons. With a plant selected the grid can stay as
    // it is.
    if (item == categoryItem) {
        tree->Expand(categoryItem, TVE_EXPAND);
        OnSelectionChanged();
    }
    UpdateCounters();
}

void VegetationRollout::CloneObject()
{
    gui::TreeCtrl* tree = Tree();
    Vegetation* vegetation = GetWorldVegetation();
    const HTREEITEM item = tree ? tree->GetSelectedItem() : 0;
    // Only a plant can be cloned; a root item is a category and is turned away.
    if (!item || !vegetation || !tree->GetParentItem(item))
        return;
    auto* object = reinterpret_cast<VegetationObject*>(tree->GetItemData(item));
    if (!ZINT_CHECK_TEXT(object != nullptr, "object"))
        return;
    // The prompt opens with the present name for the user to change. The clone lands in the same
    // category as its source.
    std::string name = object->m_Name.c_str();
    if (!AskString("Clone Vegetation Object:", name, this) || name.empty())
        return;
    if (VegetationObject* clone = vegetation->CloneObject(object, name.c_str())) {
        InsertObjectItem(clone, tree->GetParentItem(item));
        UpdateCounters();
    }
}

void VegetationRollout::DeleteSelected()
{
    gui::TreeCtrl* tree = Tree();
    Vegetation* vegetation = GetWorldVegetation();
    const HTREEITEM item = tree ? tree->GetSelectedItem() : 0;
    if (!item || !vegetation || !tree->GetItemData(item))
        return;
    const bool isObject = tree->GetParentItem(item) != 0;
    if (!AskYesNo(isObject ? "Remove Vegetation Object?" : "Remove Vegetation Category?", this))
        return;
    // The view's selection and the paint tool may both point at what is about to go, so they let
    // go of it before the record takes it out of the vegetation.
    if (m_ViewCtrl) {
        m_ViewCtrl->SetLocked(false);
        m_ViewCtrl->ClearSelection();
    }
    StopPainting();
    if (isObject) {
        // The record does the deleting itself and is pushed afterwards. release() hands it over,
        // so the unique_ptr no longer owns it once the undo stack has it.
        auto record = std::make_unique<VegetationDeleteObject>();
        record->Delete(*vegetation, reinterpret_cast<VegetationObject*>(tree->GetItemData(item)));
        PushUndo(record.release());
    } else {
        auto record = std::make_unique<VegetationDeleteCategory>();
        record->Delete(*vegetation, reinterpret_cast<VegetationCategory*>(tree->GetItemData(item)));
        PushUndo(record.release());
        EnableBrightnessButtons(false);
    }
    // The tree still shows the deleted item and its pointer until this point; the reads of the
    // item data above have to come before it.
    FillTree();
    RedrawEditorView();
}

void VegetationRollout::ExportVegetation()
{
    Vegetation* vegetation = GetWorldVegetation();
    const std::string path = AskFile(false, "Export Vegetation", kVegetationFilter, "qvg");
    if (path.empty() || !vegetation)
        return;
    if (vegetation->ExportToFile(path.c_str()))
        LogPrint("Vegetation <%s> saved..", path.c_str());
    else
        LogPrint("WARNING: Failed to save vegetation");
}

void VegetationRollout::ImportVegetation()
{
    Vegetation* vegetation = GetWorldVegetation();
    const std::string path = AskFile(true, "Import Vegetation", kVegetationFilter, "qvg");
    if (path.empty() || !vegetation)
        return;
    // The paint tool holds a pointer to one of the objects that the import replaces.
    StopPainting();
    // The view control's selection names instances of the old vegetation: it goes first.
    if (m_ViewCtrl) {
        m_ViewCtrl->GetInstanceSelection().clear();
        m_ViewCtrl->OnInstanceSelectionChanged();
    }
    if (!vegetation->ImportFile(path.c_str())) {
        LogPrint("WARNING: Failed to load vegetation");
        return;
    }
    // The items still point into the vegetation from before the import, so the tree is filled
    // anew. That leaves nothing selected, which is why the brightness buttons go off next.
    FillTree();
    EnableBrightnessButtons(false);
    RedrawEditorView();
}

void VegetationRollout::ChangeBrightness(uint32_t button)
{
    Vegetation* vegetation = GetWorldVegetation();
    const VegInstanceList* selection = m_ViewCtrl ? &m_ViewCtrl->GetSelection() : nullptr;
    // Instances selected in the view win over the tree; without any, the selected category or
    // object decides. With none of the three there is nothing to change.
    const bool instances = selection && !selection->empty();
    if (!vegetation || (!instances && !m_SelectedCategory && !m_SelectedObject))
        return;
    if (button == kBrightnessLight) {
        gui::MessageBox("Terrain Lightmap not specified", "QuorinEditor:", MB_OK | MB_ICONINFORMATION, this);
        return;
    }
    const char* suffix = instances ? " to vegetation" : m_SelectedCategory ? " to vegetation category" : " to vegetation object";
    const bool add = button == kBrightnessAdd;
    // Pressing OK on the proposed text adds nothing in the one case and sets a brightness of 1.0
    // in the other.
    std::string text = add ? "0" : "1.0";
    if (!AskString(std::string(add ? "Add Brightness" : "Set Brightness") + suffix, text, this))
        return;
    // atof gives 0 for text that is not a number, and adding 0 ends here without an undo record.
    const float value = float(std::atof(text.c_str()));
    if (add && value == 0.0f)
        return;
    VegetationBrightnessUndo* record = NewVegetationBrightnessUndo();
    if (!record)
        return;
    // The record is filled before the change, so that it knows the old values; StoreNewValues then
    // takes the changed ones, and only after that is it complete enough to push.
    if (instances)
        record->CollectSelected(*selection);
    else if (m_SelectedCategory)
        record->CollectCategory(*vegetation, m_SelectedCategory);
    else
        record->CollectObject(*vegetation, m_SelectedObject);
    if (add)
        record->AddBrightness(value);
    else
        record->SetBrightness(value);
    record->StoreNewValues();
    PushUndo(record);
    RedrawEditorView();
}

// placeholder
void VegetationRollout::RefreshBrightnessRow()
{
    if (!m_ViewCtrl)
        return;
    DeclProperty* row = m_PropCtrl ? m_PropCtrl->FindProperty(kRowBrightness, -1) : nullptr;
    // With no instances selected in the view the row shows a plant object's default brightness
    // instead.
    if (m_ViewCtrl->GetSelection().empty()) {
        const std::vector<VegetationObject*> targets = Targets();
        // The row is redrawn only if its number really differs.
        if (row && !targets.empty() && row->floatValue[0] != targets.front()->m_DefaultBrightness) {
            row->floatValue[0] = targets.front()->m_DefaultBrightness;
            m_PropCtrl->RefreshProperty(*row);
        }
        return;
    }
    if (row) {
        // Instances store brightness in steps of 1/128: a stored 128 shows as 1.0, 64 as 0.5 and
        // 192 as 1.5. BuildPropertyList uses the same factor.
        const float shown = float(m_ViewCtrl->GetSelection().front()->m_Brightness) * 0.0078125f;
        if (row->floatValue[0] != shown) {
            row->floatValue[0] = shown;
            m_PropCtrl->RefreshProperty(*row);
        }
    }
    // The selected instances' plant object becomes the tree's selection.
    VegetationObject* object = m_ViewCtrl->GetSelection().front()->m_Object;
    gui::TreeCtrl* tree = Tree();
    // When the tree already stands on this object there is nothing to select, and the grid is not
    // rebuilt for each change of the view's selection.
    if (!object || object == m_SelectedObject || !tree)
        return;
    for (HTREEITEM c = tree->GetRootItem(); c; c = tree->GetNextSiblingItem(c))
        for (HTREEITEM o = tree->GetChildItem(c); o; o = tree->GetNextSiblingItem(o))
            if (reinterpret_cast<VegetationObject*>(tree->GetItemData(o)) == object) {
                tree->EnsureVisible(o);
                // Selecting the item leads through the tree's notification to OnSelectionChanged,
                // which replaces m_PropCtrl. The row pointer from above is dead after that, so the
                // method returns at once.
                tree->SelectItem(o);
                return;
            }
}

// ---- the property grid ----

namespace {

// Says how a row is shown and written back. kClearFlagRow is a checkbox for a flag with the
// opposite sense: ticked means the bit is clear.
enum RowKind : uint8_t { kFloatRow, kFlagRow, kClearFlagRow, kVector3Row, kVector4Row, kFileRow, kPlaneAlignRow };

// One line of the table that drives both BuildPropertyList and OnPropertyChanged, so a new row
// with a kind that exists needs an entry in kRows and, for a plain float, a case in FloatField.
struct PropertyRow {
    const char* label;
    RowKind kind;
    int id;
    // Limits for the number rows; the checkbox rows leave them 0 and do not use them.
    float minimum, maximum;
    // Copied to the grid record's own live mark.
    bool live;
    // The bit in m_Flags for the two flag kinds, 0 for the rest.
    uint32_t flag;
};

// Half of the largest float. The elevation rows run from -kHalfMax to kHalfMax, and the distance
// between those two ends still fits in a float.
constexpr float kHalfMax = 1.7014117e38f;

// The rows after the three file rows, in the grid's order; the painting rows follow "ViewDist".
constexpr PropertyRow kRows[] = {
    {"WindForce", kFloatRow, VegetationRollout::kRowWindForce, 0, 16, false, 0},
    {"BendForce", kFloatRow, VegetationRollout::kRowBendForce, 0, 16, false, 0},
    {"GrassLayer", kFlagRow, VegetationRollout::kRowGrassLayer, 0, 0, false, VEG_GRASS_LAYER},
    {"CastShadow", kFlagRow, VegetationRollout::kRowCastShadow, 0, 0, false, VEG_CAST_SHADOW},
    {"RecvShadow", kFlagRow, VegetationRollout::kRowRecvShadow, 0, 0, false, VEG_RECV_SHADOW},
    {"CastLightmap", kFlagRow, VegetationRollout::kRowCastLightmap, 0, 0, false, VEG_CAST_LIGHTMAP},
    {"GenerateGI", kFlagRow, VegetationRollout::kRowGenerateGI, 0, 0, false, VEG_GENERATE_GI},
    {"AlphaBlend", kFlagRow, VegetationRollout::kRowAlphaBlend, 0, 0, false, VEG_ALPHA_BLEND},
    {"PhysCollide", kFlagRow, VegetationRollout::kRowPhysCollide, 0, 0, false, VEG_PHYS_COLLIDE},
    {"Reflection", kClearFlagRow, VegetationRollout::kRowReflection, 0, 0, false, VEG_NO_REFLECTION},
    {"TwoSideRender", kClearFlagRow, VegetationRollout::kRowTwoSided, 0, 0, false, VEG_NOT_WOSIDE_RENDER},
    {"Brightness", kFloatRow, VegetationRollout::kRowBrightness, 0, 2, true, 0},
    {"AmbientFactor", kVector3Row, VegetationRollout::kRowAmbient, 0, 256, true, 0},
    {"UseSpecular", kFlagRow, VegetationRollout::kRowUseSpecular, 0, 0, false, VEG_USE_SPECULAR},
    {"SpecularFactor", kVector4Row, VegetationRollout::kRowSpecular, 0, 16, true, 0},
    {"LodDist", kFloatRow, VegetationRollout::kRowLodDist, 0, 2048, true, 0},
    {"ViewDist", kFloatRow, VegetationRollout::kRowViewDist, 0, 2048, true, 0},
    {"Size", kFloatRow, VegetationRollout::kRowSize, 0.01f, 256, false, 0},
    {"SizeRandom", kFloatRow, VegetationRollout::kRowSizeRandom, 0, 256, false, 0},
    {"AngleRandom", kFloatRow, VegetationRollout::kRowAngleRandom, 0, 3600, false, 0},
    {"Density", kFloatRow, VegetationRollout::kRowDensity, 0.001f, 1024, false, 0},
    {"SlopeMin", kFloatRow, VegetationRollout::kRowSlopeMin, 0, 90, false, 0},
    {"SlopeMax", kFloatRow, VegetationRollout::kRowSlopeMax, 0, 90, false, 0},
    {"PlaneAlign", kPlaneAlignRow, VegetationRollout::kRowPlaneAlign, 0, 0, false, 0},
    {"ElevationOffset", kFloatRow, VegetationRollout::kRowElevationOffset, -1024, 1024, true, 0},
    {"ElevationMin", kFloatRow, VegetationRollout::kRowElevationMin, -kHalfMax, kHalfMax, false, 0},
    {"ElevationMax", kFloatRow, VegetationRollout::kRowElevationMax, -kHalfMax, kHalfMax, false, 0},
};

// The object's float of a row, or null for rows that are not a plain float.
float* FloatField(VegetationObject& o, int id)
{
    // BuildPropertyList dereferences the result unchecked, so each kFloatRow of kRows needs a case
    // here. Brightness is the exception: its value can come from the selected instances, and both
    // users handle it before they get here.
    switch (id) {
    case VegetationRollout::kRowWindForce: return &o.m_WindForce;
    case VegetationRollout::kRowBendForce: return &o.m_BendForce;
    case VegetationRollout::kRowSize: return &o.m_PaintSize;
    case VegetationRollout::kRowSizeRandom: return &o.m_PaintSizeVar;
    case VegetationRollout::kRowAngleRandom: return &o.m_RandomRotation;
    case VegetationRollout::kRowDensity: return &o.m_PaintDensity;
    case VegetationRollout::kRowSlopeMin: return &o.m_SlopeMin;
    case VegetationRollout::kRowSlopeMax: return &o.m_SlopeMax;
    case VegetationRollout::kRowElevationOffset: return &o.m_ElevationOffset;
    case VegetationRollout::kRowElevationMin: return &o.m_ElevationMin;
    case VegetationRollout::kRowElevationMax: return &o.m_ElevationMax;
    case VegetationRollout::kRowLodDist: return &o.m_LodDist;
    case VegetationRollout::kRowViewDist: return &o.m_ViewDist;
    default: return nullptr;
    }
}

std::optional<std::string> SelectVegetationModelFile(CPropertyCtrl&, DeclProperty&)
{
    std::string path = AskFile(true, "Select Model", kModelFilter, nullptr);
    // An empty path means the dialog was cancelled; no value is returned then, instead of an empty
    // file name.
    if (path.empty())
        return std::nullopt;
    return path;
}

} // namespace

std::vector<VegetationObject*> VegetationRollout::Targets() const
{
    std::vector<VegetationObject*> targets;
    // A category stands for all its plants, an object for itself, and no selection gives an empty
    // list, which the callers check. The pointers are borrowed, so the list is made anew for each
    // use and not kept.
    if (m_SelectedCategory)
        for (const auto& o : m_SelectedCategory->m_Objects)
            targets.push_back(o.get());
    else if (m_SelectedObject)
        targets.push_back(m_SelectedObject);
    return targets;
}

void VegetationRollout::CreatePropertyCtrl()
{
    ZINT_ASSERT_TEXT(m_PropCtrl == nullptr, "m_PropCtrl==NULL");
    // The grid stays in a local until it is filled, so m_PropCtrl is either null or a finished
    // grid. If the window cannot be created it stays null, which RefreshBrightnessRow allows for.
    auto grid = std::make_unique<CPropertyCtrl>();
    const gui::Rect client = GetClientRect();
    if (!grid->Create(gui::Rect{0, 420, client.right, 780}, this, kGridId,
                      WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP))
        return;
    BuildPropertyList(*grid);
    grid->LoadImageList(160);
    grid->SetColumnWidth(0, 18);
    grid->SetColumnWidth(1, 85);
    grid->SetColumnWidth(2, 84);
    grid->SetCellColor(0xFAFAFA);
    grid->SetBackgroundColor(0xDCDCDC);
    grid->Populate();
    m_PropCtrl = std::move(grid);
}

void VegetationRollout::BuildPropertyList(CPropertyCtrl& ctrl)
{
    const std::vector<VegetationObject*> targets = Targets();
    if (targets.empty())
        return;
    ctrl.SetChangeCallback([this](CPropertyCtrl& grid, DeclProperty& record) { OnPropertyChanged(grid, record); });
    ctrl.SetUserData(this);
    ctrl.AddCategory(nullptr, true);
    // Model files belong to one plant, so a category gets no file rows.
    if (m_SelectedObject && !m_SelectedCategory) {
        for (int lod = 0; lod < 2; ++lod)
            if (DeclProperty* r = ctrl.AddString(lod ? "Lod1" : "Lod0", m_SelectedObject->GetLodModelName(lod).c_str(),
                                                 lod ? kRowLod1 : kRowLod0)) {
                r->type = PROP_BUTTON;
                r->browse = SelectVegetationModelFile;
            }
        if (DeclProperty* r = ctrl.AddString("Sprites", "", kRowSprites))
            r->type = PROP_BUTTON;
    }
    // A category shows a flag set only while all its objects have it, and the last object's values.
    const VegInstanceList* selection = m_ViewCtrl ? &m_ViewCtrl->GetSelection() : nullptr;
    const bool instances = selection && !selection->empty();
    // The first selected instance gives the number shown. The 1.0 is only a filler: without
    // instances the default brightness replaces it below.
    float brightness = instances ? float(selection->front()->m_Brightness) * 0.0078125f : 1.0f;
    for (const PropertyRow& row : kRows) {
        // The heading goes in just before the Size row, so Size has to stay the first of the
        // painting rows in kRows.
        if (row.id == kRowSize)
            ctrl.AddCategory("Painting", true);
        DeclProperty* r = nullptr;
        const VegetationObject& last = *targets.back();
        switch (row.kind) {
        case kFlagRow:
        case kClearFlagRow: {
            bool all = true;
            // The comparison covers both flag kinds. For a plain flag each plant must have the
            // bit; for a clear flag each must lack it. If one of three plants has
            // VEG_NO_REFLECTION, Reflection shows unticked.
            for (const VegetationObject* o : targets)
                all = all && (o->HasFlag(row.flag) == (row.kind == kFlagRow));
            r = ctrl.AddBool(row.label, all, row.id);
            break;
        }
        case kPlaneAlignRow: {
            bool all = true;
            for (const VegetationObject* o : targets)
                all = all && o->m_PlaneAlign;
            r = ctrl.AddBool(row.label, all, row.id);
            break;
        }
        case kVector3Row: {
            const float v[3] = {last.m_Color.x, last.m_Color.y, last.m_Color.z};
            r = ctrl.AddVector3(row.label, v, row.id, row.minimum, row.maximum, 0.001f);
            break;
        }
        case kVector4Row: r = ctrl.AddVector4(row.label, last.m_Specular, row.id, row.minimum, row.maximum, 0.001f); break;
        default: {
            float value = brightness;
            // The cast only lets FloatField serve for reading too; nothing is written through it.
            if (row.id != kRowBrightness)
                value = *FloatField(const_cast<VegetationObject&>(last), row.id);
            else if (!instances)
                value = last.m_DefaultBrightness;
            r = ctrl.AddFloat(row.label, value, row.id, row.minimum, row.maximum, 0.001f);
            break;
        }
        }
        if (r && row.live)
            r->live = 1;
        // OnPropertyChanged needs to tell the press and the release of the spin button apart to
        // make one undo step of a drag.
        if (r && row.id == kRowBrightness)
            r->flags |= PROPF_SPIN_PRESS_RELEASE;
    }
}

void VegetationRollout::OnPropertyChanged(CPropertyCtrl& ctrl, DeclProperty& record)
{
    // Applies one edited grid row to the selection. The file rows and the brightness have rules of
    // their own and return early; the rest goes through kRows.
    const std::vector<VegetationObject*> targets = Targets();
    if (targets.empty())
        return;
    const int id = record.id;
    const float value = record.floatValue[0];
    const bool on = record.intValue != 0;
    // The file rows have consecutive ids, so id - kRowLod0 is the LOD number: 0 for Lod0, 1 for
    // Lod1.
    if (id >= kRowLod0 && id <= kRowLod0 + 2) {
        // The paint tool keeps the box and the radius it took from the old Lod0 model, so it is
        // stopped before a new one is loaded.
        StopPainting();
        if (m_SelectedObject && !m_SelectedCategory && id <= kRowLod1) {
            m_SelectedObject->LoadModel(id - kRowLod0, record.text.c_str());
            if (id == kRowLod0)
                m_SelectedObject->ComputeRadius();
        }
        RedrawEditorView();
        return;
    }
    if (id == kRowBrightness) {
        const VegInstanceList* selection = m_ViewCtrl ? &m_ViewCtrl->GetSelection() : nullptr;
        // With no instances selected the value becomes the plants' default brightness, and the
        // instances' own values are not touched here.
        if (!selection || selection->empty()) {
            for (VegetationObject* o : targets)
                o->m_DefaultBrightness = value;
            return;
        }
        // A spin drag is one record from the press to the release; a typed value one at once.
        const int phase = ctrl.GetSpinState();
        // Phase 2 is the release and 0 a typed value. In a drag the first call collects the old
        // values, later calls find the record open and only set the new number, and the release
        // closes it. A typed value opens and closes its record in the same call.
        if (phase != 2 && !m_PendingBrightness) {
            m_PendingBrightness = NewVegetationBrightnessUndo();
            if (m_PendingBrightness)
                m_PendingBrightness->CollectSelected(*selection);
        }
        if (!m_PendingBrightness)
            return;
        // Applied at every step, so the view follows the drag before there is an undo step for it.
        m_PendingBrightness->SetBrightness(value);
        RedrawEditorView();
        if (phase == 2 || phase == 0) {
            m_PendingBrightness->StoreNewValues();
            PushUndo(m_PendingBrightness);
            m_PendingBrightness = nullptr;
        }
        return;
    }
    for (const PropertyRow& row : kRows) {
        if (row.id != id)
            continue;
        for (VegetationObject* o : targets) {
            switch (row.kind) {
            case kFlagRow:
                if (row.flag == VEG_CAST_SHADOW) {
                    // This flag goes through the vegetation rather than straight into m_Flags like
                    // the others.
                    if (Vegetation* vegetation = GetWorldVegetation())
                        vegetation->SetCastShadow(o, on);
                } else {
                    // Changes just the row's bit: with flags 5 and a row bit of 4, switching off
                    // leaves 1 and switching on again gives 5.
                    o->m_Flags = on ? (o->m_Flags | row.flag) : (o->m_Flags & ~row.flag);
                }
                break;
            // The other way round from kFlagRow: ticking the box clears the bit.
            case kClearFlagRow: o->m_Flags = on ? (o->m_Flags & ~row.flag) : (o->m_Flags | row.flag); break;
            case kPlaneAlignRow: o->m_PlaneAlign = on ? 1 : 0; break;
            case kVector3Row: o->m_Color = Vector3(record.floatValue[0], record.floatValue[1], record.floatValue[2]); break;
            case kVector4Row:
                for (int k = 0; k < 4; ++k)
                    o->m_Specular[k] = record.floatValue[k];
                break;
            default:
                // The two distances are read through FloatField but written through the object's
                // setters. The order matters, since FloatField knows both and would write them
                // directly.
                if (id == kRowViewDist)
                    o->SetViewDist(value);
                else if (id == kRowLodDist)
                    o->SetLodDist(value);
                else if (float* field = FloatField(*o, id))
                    *field = value;
                break;
            }
        }
        // The painting rows take effect at the next stroke; the others show at once.
        if (row.kind != kClearFlagRow && row.kind != kPlaneAlignRow && id != kRowSize && id != kRowSizeRandom &&
            id != kRowAngleRandom && id != kRowDensity && id != kRowSlopeMin && id != kRowSlopeMax &&
            id != kRowElevationMin && id != kRowElevationMax && id != kRowElevationOffset)
            RedrawEditorView();
        return;
    }
}

// ---- painting ----

void VegetationRollout::StartPainting()
{
    // A selected category is not enough, as the brush places one particular plant.
    if (!m_SelectedObject)
        return;
    ZINT_ASSERT_TEXT(m_PaintCtrl == nullptr, "m_PaintCtrl==NULL");
    m_PaintCtrl = std::make_unique<VegetationPaintCtrl>(this);
    // Set before Attach, while the tool is inactive, so it only stores the radius; the circle is
    // built with it on the first mouse move.
    m_PaintCtrl->SetRadius(float(SliderRadius()));
    auto* button = GetControl<gui::Button>(kPaint);
    if (m_PaintCtrl->Attach(m_SelectedObject)) {
        if (m_ViewCtrl)
            m_ViewCtrl->SetPainting(true);
        if (button)
            button->SetCheck(BST_CHECKED);
    } else {
        // The click has already pressed the button, so a refused start has to let it up again and
        // drop the tool.
        if (button)
            button->SetCheck(BST_UNCHECKED);
        m_PaintCtrl.reset();
    }
    RedrawEditorView();
}

void VegetationRollout::StopPainting()
{
    // Cleared even when there is no tool, so a stop message still in the queue finds nothing to
    // do.
    m_StopQueued = false;
    if (!m_PaintCtrl)
        return;
    // Deletes the tool. When the call comes from the tool itself, as on a right click, the tool
    // must not touch its members after this returns.
    m_PaintCtrl.reset();
    if (auto* button = GetControl<gui::Button>(kPaint))
        button->SetCheck(BST_UNCHECKED);
    if (m_ViewCtrl)
        m_ViewCtrl->SetPainting(false);
    RedrawEditorView();
}

void VegetationRollout::QueueStopPainting()
{
    // At most one stop is queued at a time. If posting fails the flag stays false, and a later
    // call can try again.
    if (!m_StopQueued && IsWindow())
        m_StopQueued = PostMessage(kStopPaintingMsg);
}

void VegetationRollout::OnVegetationObjectsChanged()
{
    // The brush may hold an object that no longer exists, so it stops before the tree is filled
    // from the changed vegetation.
    StopPainting();
    FillTree();
}

int64_t VegetationRollout::WindowProc(uint32_t msg, uint64_t wParam, int64_t lParam)
{
    if (msg == kStopPaintingMsg) {
        // The flag guards a tool started in the meantime. If a stop is queued, painting is then
        // stopped directly and started again, the late message finds the flag false and leaves the
        // new tool alone.
        if (m_StopQueued)
            StopPainting();
        return 0;
    }
    return RolloutPanel::WindowProc(msg, wParam, lParam);
}

bool VegetationRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam);
    if (gui::HiWord(wParam) != BN_CLICKED)
        return RolloutPanel::OnCommand(wParam, lParam);
    switch (id) {
    case kNewCategory: NewCategory(); return true;
    case kAddObject: AddObject(); return true;
    case kCloneObject: CloneObject(); return true;
    case kDelete: DeleteSelected(); return true;
    case kExport: ExportVegetation(); return true;
    case kImport: ImportVegetation(); return true;
    case kPaint: {
        // Read before StopPainting, which unchecks the button. A click while idle has checked it,
        // so painting starts; a click while painting has unchecked it, so painting only stops.
        const bool wanted = [&] {
            auto* b = GetControl<gui::Button>(kPaint);
            return b && b->GetCheck() == BST_CHECKED;
        }();
        if (m_PaintCtrl)
            StopPainting();
        if (wanted)
            StartPainting();
        RedrawEditorView();
        return true;
    }
    case kBrightnessAdd:
    case kBrightnessReset:
    case kBrightnessLight: ChangeBrightness(id); return true;
    default: return RolloutPanel::OnCommand(wParam, lParam);
    }
}

bool VegetationRollout::OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result)
{
    // The slider asks for custom drawing whenever it repaints, which includes each move of its
    // thumb, so the brush circle follows the drag. A result of 0 leaves the drawing to the
    // control.
    if (header.idFrom == kRadius && header.code == gui::NM_CUSTOMDRAW) {
        if (m_PaintCtrl) {
            m_PaintCtrl->SetRadius(float(SliderRadius()));
            RedrawEditorView();
        }
        result = 0;
        return true;
    }
    if (header.idFrom != kTree)
        return RolloutPanel::OnNotify(wParam, header, result);
    gui::TreeCtrl* tree = Tree();
    switch (header.code) {
    case TVN_SELCHANGED: OnSelectionChanged(); break;
    case TVN_ITEMEXPANDED: {
        auto& n = static_cast<gui::NMTREEVIEW&>(header);
        int image = 0, selected = 0;
        // Categories switch between image 0 when closed and 1 when open; image 2 belongs to a
        // plant and is left alone.
        if (tree && tree->GetItemImage(n.itemNew.hItem, image, selected) && image != 2) {
            const int shown = (tree->GetItemState(n.itemNew.hItem, TVIS_EXPANDED) & TVIS_EXPANDED) ? 1 : 0;
            tree->SetItemImage(n.itemNew.hItem, shown, shown);
        }
        break;
    }
    case NM_CLICK: {
        if (!tree)
            break;
        uint32_t flags = 0;
        // The notification brings no position, so the cursor's is taken and turned into the tree's
        // coordinates for the hit test.
        const gui::Point p = tree->ScreenToClient(gui::GetCursorPos());
        const HTREEITEM item = tree->HitTest(p, &flags);
        // Only a click on the check box toggles; one on the label or the picture is left to the
        // tree's normal selection.
        if (item && (flags & TVHT_ONITEMSTATEICON))
            ToggleItemCheck(item);
        break;
    }
    default: return RolloutPanel::OnNotify(wParam, header, result);
    }
    // The tree notifications handled above end here, with 0 to let the control carry on as usual.
    result = 0;
    return true;
}

} // namespace Zint
