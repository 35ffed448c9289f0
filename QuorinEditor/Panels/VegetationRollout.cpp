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
#include <string>

namespace Zint {

namespace {

constexpr uint32_t kStopPaintingMsg = WM_USER + 0x14B;

VegetationRollout* s_VegetationRollout = nullptr;

bool AskYesNo(const char* text, gui::Window* owner)
{
    return gui::MessageBox(text, "QuorinEditor:", MB_YESNO | MB_ICONINFORMATION, owner) == IDYES;
}

// The string dialog with a title and a text; the text when confirmed, else nothing.
bool AskText(const std::string& title, std::string& text, gui::Window* owner)
{
    EditStringDlg dlg(owner);
    dlg.m_Prompt = title;
    dlg.m_Text = text;
    if (dlg.DoModal() != IDOK)
        return false;
    text = dlg.m_Text;
    return true;
}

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
    SetActiveVegetationSelectionQuery(
        [] { return dynamic_cast<VegetationViewCtrl*>(GetToolDocument().GetActiveSelection()); });
}

VegetationRollout::~VegetationRollout()
{
    m_PaintCtrl.reset();
    m_ViewCtrl.reset();
    if (GetVegetationEditor() == this)
        SetVegetationEditor(nullptr);
    if (s_VegetationRollout == this)
        s_VegetationRollout = nullptr;
}

VegetationRollout* VegetationRollout::Get() { return s_VegetationRollout; }

gui::TreeCtrl* VegetationRollout::Tree() const { return GetControl<gui::TreeCtrl>(kTree); }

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
    if (gui::Window* paint = GetDlgItem(kPaint))
        paint->EnableWindow(false);
    if (auto* slider = GetControl<gui::Slider>(kRadius); ZINT_CHECK_TEXT(slider != nullptr, "pSlider")) {
        slider->SetRange(1, 1024);
        slider->SetPos(KeptRadius());
    }
    m_ViewCtrl = std::make_unique<VegetationViewCtrl>(this);
    m_ViewCtrl->Attach();
    if (!r_vegetation.GetBool()) {
        r_vegetation.SetBool(true);
        RedrawEditorView();
    }
    EnableBrightnessButtons(false);
}

void VegetationRollout::OnRolloutRemoved()
{
    KeptRadius() = SliderRadius();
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
    bool shown = false;
    for (const auto& o : c->m_Objects)
        shown = shown || !o->m_Hidden;
    tree->SetItemState(category, shown ? kChecked : kUnchecked, kStateMask);
}

void VegetationRollout::FillTree()
{
    gui::TreeCtrl* tree = Tree();
    Vegetation* vegetation = GetWorldVegetation();
    m_SelectedCategory = nullptr;
    m_SelectedObject = nullptr;
    if (tree) {
        tree->DeleteAllItems();
        for (int c = 0; vegetation && c < vegetation->GetNumCategories(); ++c) {
            VegetationCategory* category = vegetation->GetCategory(c);
            const HTREEITEM item = tree->InsertItem(category->m_Name.c_str(), 0, 0, TVI_ROOT, TVI_LAST);
            tree->SetItemData(item, reinterpret_cast<uint64_t>(category));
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
    ShowCounter(kCurrentInstances, m_SelectedObject     ? vegetation->CountInstancesOfObject(m_SelectedObject)
                                   : m_SelectedCategory ? vegetation->CountInstancesOfCategory(m_SelectedCategory)
                                                        : 0);
}

void VegetationRollout::AddToInstanceCounts(int n)
{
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
    m_SelectedCategory = nullptr;
    m_SelectedObject = nullptr;
    const HTREEITEM item = tree ? tree->GetSelectedItem() : 0;
    if (item) {
        const uint64_t data = tree->GetItemData(item);
        if (tree->GetParentItem(item))
            m_SelectedObject = reinterpret_cast<VegetationObject*>(data);
        else if (auto* c = reinterpret_cast<VegetationCategory*>(data); c && !c->m_Objects.empty())
            m_SelectedCategory = c;
    }
    UpdateCounters();
    if (!m_SelectedCategory && !m_SelectedObject)
        return;
    EnableBrightnessButtons(true);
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
    const bool wasChecked = tree->GetItemState(item, kStateMask) == kChecked;
    const HTREEITEM parent = tree->GetParentItem(item);
    if (parent) {
        if (auto* object = reinterpret_cast<VegetationObject*>(tree->GetItemData(item)))
            object->m_Hidden = wasChecked ? 1 : 0;
        tree->SetItemState(item, wasChecked ? kUnchecked : kChecked, kStateMask);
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

// ---- commands ----

void VegetationRollout::NewCategory()
{
    std::string name;
    Vegetation* vegetation = GetWorldVegetation();
    if (!vegetation || !AskText("New Category", name, this) || name.empty())
        return;
    VegetationCategory* category = vegetation->AddCategory(name.c_str());
    if (gui::TreeCtrl* tree = Tree(); tree && category) {
        const HTREEITEM item = tree->InsertItem(name, 0, 0, TVI_ROOT, TVI_LAST);
        tree->SetItemData(item, reinterpret_cast<uint64_t>(category));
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
    if (!item || !vegetation || !tree->GetParentItem(item))
        return;
    auto* object = reinterpret_cast<VegetationObject*>(tree->GetItemData(item));
    if (!ZINT_CHECK_TEXT(object != nullptr, "object"))
        return;
    std::string name = object->m_Name.c_str();
    if (!AskText("Clone Vegetation Object:", name, this) || name.empty())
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
    if (m_ViewCtrl) {
        m_ViewCtrl->SetLocked(false);
        m_ViewCtrl->ClearSelection();
    }
    StopPainting();
    if (isObject) {
        auto record = std::make_unique<VegetationDeleteObject>();
        record->Delete(*vegetation, reinterpret_cast<VegetationObject*>(tree->GetItemData(item)));
        PushUndo(record.release());
    } else {
        auto record = std::make_unique<VegetationDeleteCategory>();
        record->Delete(*vegetation, reinterpret_cast<VegetationCategory*>(tree->GetItemData(item)));
        PushUndo(record.release());
        EnableBrightnessButtons(false);
    }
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
    FillTree();
    EnableBrightnessButtons(false);
    RedrawEditorView();
}

void VegetationRollout::ChangeBrightness(uint32_t button)
{
    Vegetation* vegetation = GetWorldVegetation();
    const VegInstanceList* selection = m_ViewCtrl ? &m_ViewCtrl->GetSelection() : nullptr;
    const bool instances = selection && !selection->empty();
    if (!vegetation || (!instances && !m_SelectedCategory && !m_SelectedObject))
        return;
    if (button == kBrightnessLight) {
        gui::MessageBox("Terrain Lightmap not specified", "QuorinEditor:", MB_OK | MB_ICONINFORMATION, this);
        return;
    }
    const char* suffix = instances ? " to vegetation" : m_SelectedCategory ? " to vegetation category" : " to vegetation object";
    const bool add = button == kBrightnessAdd;
    std::string text = add ? "0" : "1.0";
    if (!AskText(std::string(add ? "Add Brightness" : "Set Brightness") + suffix, text, this))
        return;
    const float value = float(std::atof(text.c_str()));
    if (add && value == 0.0f)
        return;
    VegetationBrightnessUndo* record = NewVegetationBrightnessUndo();
    if (!record)
        return;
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

void VegetationRollout::RefreshBrightnessRow()
{
    // The selected instances' plant object becomes the tree's selection.
    if (!m_ViewCtrl || m_ViewCtrl->GetSelection().empty())
        return;
    VegetationObject* object = m_ViewCtrl->GetSelection().front()->m_Object;
    gui::TreeCtrl* tree = Tree();
    if (!object || object == m_SelectedObject || !tree)
        return;
    for (HTREEITEM c = tree->GetRootItem(); c; c = tree->GetNextSiblingItem(c))
        for (HTREEITEM o = tree->GetChildItem(c); o; o = tree->GetNextSiblingItem(o))
            if (reinterpret_cast<VegetationObject*>(tree->GetItemData(o)) == object) {
                tree->EnsureVisible(o);
                tree->SelectItem(o);
                return;
            }
}

// ---- painting ----

void VegetationRollout::StartPainting()
{
    if (!m_SelectedObject)
        return;
    ZINT_ASSERT_TEXT(m_PaintCtrl == nullptr, "m_PaintCtrl==NULL");
    m_PaintCtrl = std::make_unique<VegetationPaintCtrl>(this);
    m_PaintCtrl->SetRadius(float(SliderRadius()));
    auto* button = GetControl<gui::Button>(kPaint);
    if (m_PaintCtrl->Attach(m_SelectedObject)) {
        if (m_ViewCtrl)
            m_ViewCtrl->SetPainting(true);
        if (button)
            button->SetCheck(BST_CHECKED);
    } else {
        if (button)
            button->SetCheck(BST_UNCHECKED);
        m_PaintCtrl.reset();
    }
    RedrawEditorView();
}

void VegetationRollout::StopPainting()
{
    m_StopQueued = false;
    if (!m_PaintCtrl)
        return;
    m_PaintCtrl.reset();
    if (auto* button = GetControl<gui::Button>(kPaint))
        button->SetCheck(BST_UNCHECKED);
    if (m_ViewCtrl)
        m_ViewCtrl->SetPainting(false);
    RedrawEditorView();
}

void VegetationRollout::QueueStopPainting()
{
    if (!m_StopQueued && IsWindow())
        m_StopQueued = PostMessage(kStopPaintingMsg);
}

void VegetationRollout::OnVegetationObjectsChanged()
{
    StopPainting();
    FillTree();
}

int64_t VegetationRollout::WindowProc(uint32_t msg, uint64_t wParam, int64_t lParam)
{
    if (msg == kStopPaintingMsg) {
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
        const gui::Point p = tree->ScreenToClient(gui::GetCursorPos());
        const HTREEITEM item = tree->HitTest(p, &flags);
        if (item && (flags & TVHT_ONITEMSTATEICON))
            ToggleItemCheck(item);
        break;
    }
    default: return RolloutPanel::OnNotify(wParam, header, result);
    }
    result = 0;
    return true;
}

} // namespace Zint
