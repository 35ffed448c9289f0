/*
 * Shows the World's layers as rows with a visible and a selectable mark, and runs the commands on
 * them. A click reaches OnNotify or OnCommand, which change the World, mark the level as changed
 * where needed, and bring the list and the view up to date. In the other direction, a new object
 * selection moves the selected row through OnSelectionChanged, and undoing a layer deletion
 * rebuilds the list through s_ShownPage. A row's number is its layer's index in the World, so the
 * list must be refilled when layers come or go.
 */
#include "Panels/LayersTabRollout.h"

#include "Dialogs/EditorDialogTemplates.h"
#include "Dialogs/LayerPropDlg.h"
#include "Shell/EditorView.h"
#include "Shell/QuorinDoc.h"
#include "Shell/ShellDialogs.h"

#include "Platform/ui/CommonControls.h"
#include "Platform/ui/ListCtrl.h"
#include "Platform/ui/Message.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/win32/MessageBox.h"
#include "World/LayerRecord.h"
#include "World/ObjectClass.h"
#include "World/SelectionManager.h"
#include "World/Tools/ObjectEdit.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Undo/UndoInterface.h"
#include "Platform/win32/SafeSave.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace Zint {

namespace {

constexpr const char* kDuplicateName = "Layer with such name already defined";
constexpr const char* kCaption = "QuorinEditor:";
constexpr const char* kLayerFilter = "Quorin Object Layer (*.lyr)|*.lyr||";

SelectionManager* WorldSelection()
{
    return g_WorldSg ? dynamic_cast<SelectionManager*>(&g_WorldSg->GetSelectionManager()) : nullptr;
}

void OnLayersSelectionChanged(SelectionManager*, void* page) { static_cast<LayersTabRollout*>(page)->OnSelectionChanged(); }

// The page shown now; the layer deletions it recorded rebuild it when they are undone or redone.
LayersTabRollout* s_ShownPage = nullptr;

// Looks the page up through s_ShownPage at the moment of the undo instead of holding a pointer to
// it, so nothing happens once the page has been removed.
class LayersUndoListener final : public IUndoListener {
public:
    void OnUndo(IUndoInterface*) override
    {
        if (s_ShownPage)
            s_ShownPage->Refresh();
    }
    // The list is rebuilt from the World's present layers, so undo and redo need the same work.
    void OnRedo(IUndoInterface* record) override { OnUndo(record); }
};

// The listener is a static object, so its address stays good after the page that passed it on is
// gone.
IUndoListener& GetLayersUndoListener()
{
    static LayersUndoListener s_Listener;
    return s_Listener;
}

// Returns nothing when the dialog is cancelled or gives an empty path. Opening demands an existing
// file, and saving asks before it overwrites one.
std::optional<std::string> AskLayerFile(bool open)
{
    gui::FileDialogRequest request;
    request.open = open;
    request.filter = kLayerFilter;
    request.defaultExt = "lyr";
    request.flags = gui::OFN_HIDEREADONLY | gui::OFN_NONETWORKBUTTON |
                    (open ? gui::OFN_FILEMUSTEXIST : gui::OFN_OVERWRITEPROMPT);
    if (!gui::RunFileDialog(request) || request.paths.empty() || request.paths.front().empty())
        return std::nullopt;
    return request.paths.front();
}

// Keeps the layer pointer and OBJ_FLAG_HAS_LAYER in step: a null layer unlinks the objects and
// clears the flag.
void SetLayerOf(const std::vector<ObjectClass*>& objects, LayerRecord* layer)
{
    for (ObjectClass* object : objects) {
        object->SetLayer(layer);
        object->SetFlag(OBJ_FLAG_HAS_LAYER, layer != nullptr);
    }
}

} // namespace

// The order of the icons must agree with the image indices that ShowRow uses. The page listens to
// the selection from here on, so a callback can come before the list control exists.
LayersTabRollout::LayersTabRollout() : RolloutPanel(IDD_LAYERS_TAB)
{
    // Shown, selectable, off.
    for (uint32_t icon : {237u, 238u, 239u})
        m_Images.Add(icon);
    RegisterEditorDialogTemplates();
    m_Selection = WorldSelection();
    if (m_Selection)
        m_Selection->AddListener(&OnLayersSelectionChanged, this);
    s_ShownPage = this;
}

// The removal may already have run; a second pass finds s_ShownPage pointing elsewhere and
// m_Selection null, and does nothing.
LayersTabRollout::~LayersTabRollout() { OnRolloutRemoved(); }

void LayersTabRollout::OnRolloutRemoved()
{
    // Another page may have put itself here since, and its pointer must stay.
    if (s_ShownPage == this)
        s_ShownPage = nullptr;
    // The listener is taken off only while m_Selection is still the present World's manager.
    if (m_Selection && m_Selection == WorldSelection())
        m_Selection->RemoveListener(&OnLayersSelectionChanged);
    m_Selection = nullptr;
}

void LayersTabRollout::OnRolloutCreated()
{
    if (auto* list = GetControl<gui::ListCtrl>(kList)) {
        list->SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES | LVS_EX_GRIDLINES);
        list->SetImageList(&m_Images, LVSIL_SMALL);
        list->InsertColumn(kVisibleColumn, "V", LVCFMT_CENTER, 17);
        list->InsertColumn(kSelectableColumn, "S", LVCFMT_CENTER, 17);
        // The name column takes what the two 17 wide columns leave: a client width of 200 gives
        // 166, and a width below 34 gives 0.
        list->InsertColumn(kNameColumn, "Layer", LVCFMT_LEFT, std::max(0, list->GetClientRect().Width() - 34));
    }
    Refresh();
}

void LayersTabRollout::Refresh()
{
    // The refill leaves no row selected; OnSelectionChanged then picks the row from the selected
    // objects.
    FillList(-1);
    OnSelectionChanged();
}

void LayersTabRollout::FillList(int select)
{
    auto* list = GetControl<gui::ListCtrl>(kList);
    if (!list || !g_WorldSg)
        return;
    list->DeleteAllItems();
    // Rows are added in the order of the World's layers, which is what lets the other methods pass
    // a row number to GetLayer.
    for (int i = 0; i < g_WorldSg->GetNumLayers(); ++i) {
        list->InsertItem(i, "");
        ShowRow(i);
    }
    SelectRow(select);
    UpdateButtons();
}

void LayersTabRollout::ShowRow(int row)
{
    auto* list = GetControl<gui::ListCtrl>(kList);
    const LayerRecord* layer = g_WorldSg && list ? g_WorldSg->GetLayer(row) : nullptr;
    if (!layer)
        return;
    list->SetItemImage(row, kVisibleColumn, (layer->GetFlags() & LAYER_HIDDEN) ? kOffImage : kShownImage);
    list->SetItemImage(row, kSelectableColumn, (layer->GetFlags() & LAYER_FROZEN) ? kOffImage : kSelectableImage);
    list->SetItemText(row, kNameColumn, layer->GetName());
}

void LayersTabRollout::SelectRow(int row)
{
    auto* list = GetControl<gui::ListCtrl>(kList);
    if (!list)
        return;
    // Index -1 addresses all the items, so the old selection goes first; a row out of range then
    // simply leaves none selected.
    list->SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (row >= 0 && row < list->GetItemCount())
        list->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

int LayersTabRollout::SelectedRow() const
{
    auto* list = GetControl<gui::ListCtrl>(kList);
    const int row = list ? list->GetNextItem(-1, LVNI_SELECTED) : -1;
    // The row is checked against the World's present count, since the list may be older than the
    // layers. A result of 0 or more also means that g_WorldSg is set, and callers use it without a
    // test.
    return g_WorldSg && row >= 0 && row < g_WorldSg->GetNumLayers() ? row : -1;
}

void LayersTabRollout::UpdateButtons()
{
    const bool row = SelectedRow() >= 0;
    const bool objects = m_Selection && m_Selection->GetNumSelected() > 0;
    auto enable = [this](uint32_t id, bool on) {
        if (gui::Window* button = GetDlgItem(id))
            button->EnableWindow(on);
    };
    for (uint32_t id : {kSelectObjects, kDeleteLayer, kProperties, kSaveLayer})
        enable(id, row);
    // Linking needs a layer as well as objects, while unlinking works on the objects alone.
    enable(kLinkObjects, row && objects);
    enable(kUnlinkObjects, objects);
}

void LayersTabRollout::OnSelectionChanged()
{
    // Before the list control is created there is no row to select.
    if (!GetControl<gui::ListCtrl>(kList))
        return;
    int row = -1;
    // The first selected object decides for the whole selection; if it has no layer, row stays -1
    // and the list selection is cleared.
    if (m_Selection && m_Selection->GetNumSelected() > 0 && g_WorldSg)
        if (const LayerRecord* layer = m_Selection->GetSelected(0)->GetLayer()) {
            row = g_WorldSg->FindLayer(layer->GetName());
            ZINT_ASSERT_TEXT(row >= 0, "layerID >=0");
        }
    // The row is left alone when it is already right, but the buttons still need updating, as they
    // depend on the number of selected objects too.
    if (SelectedRow() != row)
        SelectRow(row);
    UpdateButtons();
}

bool LayersTabRollout::OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result)
{
    if (header.idFrom != kList || (header.code != NM_CLICK && header.code != NM_DBLCLK))
        return RolloutPanel::OnNotify(wParam, header, result);
    const auto& click = static_cast<const gui::NMITEMACTIVATE&>(header);
    // The click may have moved the selected row, on which most of the buttons depend.
    UpdateButtons();
    // A single click works on the mark columns and a double click on the name column, so the two
    // do not compete.
    if (header.code == NM_CLICK)
        ToggleFlag(click.iItem, click.iSubItem);
    else if (click.iSubItem == kNameColumn)
        EditSelectedLayer();
    result = 0;
    return true;
}

void LayersTabRollout::ToggleFlag(int row, int column)
{
    // A click beside the rows arrives with an item of -1 and ends here without a layer.
    LayerRecord* layer = g_WorldSg && row >= 0 && row < g_WorldSg->GetNumLayers() ? g_WorldSg->GetLayer(row) : nullptr;
    if (!layer || (column != kVisibleColumn && column != kSelectableColumn))
        return;
    // Each mark is set to the opposite of the flag the layer has now: a layer with LAYER_HIDDEN
    // gets false and is shown again.
    if (column == kVisibleColumn)
        layer->SetFlag0(!(layer->GetFlags() & LAYER_HIDDEN));
    else
        layer->SetFlag1(!(layer->GetFlags() & LAYER_FROZEN));
    MarkLevelChanged();
    ShowRow(row);
    RedrawEditorView();
}

bool LayersTabRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    if (code != BN_CLICKED)
        return RolloutPanel::OnCommand(wParam, lParam);
    switch (id) {
    case kNewLayer: NewLayer(); return true;
    case kDeleteLayer: DeleteSelectedLayer(); return true;
    case kProperties: EditSelectedLayer(); return true;
    case kLoadLayer: LoadLayer(); return true;
    case kSaveLayer: SaveSelectedLayer(); return true;
    case kLinkObjects: LinkSelectedObjects(); return true;
    case kUnlinkObjects: UnlinkSelectedObjects(); return true;
    case kSelectObjects: SelectLayerObjects(); return true;
    default: return RolloutPanel::OnCommand(wParam, lParam);
    }
}

void LayersTabRollout::NewLayer()
{
    if (!g_WorldSg)
        return;
    EditStringDlg dlg(nullptr);
    dlg.m_Prompt = "New Layer";
    if (dlg.DoModal() != IDOK || dlg.m_Text.empty())
        return;
    // Layers are looked up by name, also in OnSelectionChanged, so a second layer of the same name
    // could not be told apart.
    if (g_WorldSg->FindLayer(dlg.m_Text.c_str()) >= 0) {
        gui::MessageBox(kDuplicateName, kCaption, MB_ICONERROR);
        return;
    }
    g_WorldSg->AddLayer(dlg.m_Text.c_str());
    MarkLevelChanged();
    // Selects the last row, where the added layer is expected.
    FillList(g_WorldSg->GetNumLayers() - 1);
}

void LayersTabRollout::DeleteSelectedLayer()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // Yes deletes the objects with the layer, No deletes the layer alone, and Cancel or a closed
    // box leaves both.
    const int answer = gui::MessageBox("Delete also objects associated with layer?", kCaption,
                                       MB_ICONINFORMATION | MB_YESNOCANCEL, this);
    if (answer != IDYES && answer != IDNO)
        return;
    // The listener is set just around DeleteLayer, so that undo records made elsewhere do not
    // rebuild this page.
    SetUndoListener(&GetLayersUndoListener());
    DeleteLayer(*g_WorldSg, row, answer == IDYES);
    SetUndoListener(nullptr);
    // A full Refresh is needed because the old row number may now belong to another layer, and the
    // deletion may have changed the object selection.
    Refresh();
    RedrawEditorView();
}

void LayersTabRollout::EditSelectedLayer()
{
    const int row = SelectedRow();
    LayerRecord* layer = row >= 0 ? g_WorldSg->GetLayer(row) : nullptr;
    if (!layer)
        return;
    LayerPropDlg dlg(nullptr);
    dlg.m_LayerName = layer->GetName();
    dlg.m_LayerFlags = layer->GetFlags();
    if (dlg.DoModal() != IDOK)
        return;
    // An empty or unchanged name is passed over. A name already in use is reported and the old one
    // stays, but the flags from the dialog are applied all the same.
    if (!dlg.m_LayerName.empty() && dlg.m_LayerName != layer->GetName()) {
        if (g_WorldSg->FindLayer(dlg.m_LayerName.c_str()) < 0)
            layer->SetName(dlg.m_LayerName.c_str());
        else
            gui::MessageBox(kDuplicateName, kCaption, MB_ICONERROR);
    }
    layer->SetFlags(dlg.m_LayerFlags);
    MarkLevelChanged();
    FillList(row);
    RedrawEditorView();
}

void LayersTabRollout::LoadLayer()
{
    if (!g_WorldSg)
        return;
    const std::optional<std::string> path = AskLayerFile(true);
    if (!path)
        return;
    std::string problem;
    // The problem text has two uses: after a false result it explains the failure, and after a
    // true one it tells of a partial load.
    if (!g_WorldSg->LoadLayer(path->c_str(), &problem)) {
        gui::MessageBox(("Failed to load objects layer\n" + problem).c_str(), kCaption, MB_ICONERROR);
        return;
    }
    // The layer came in, but a record stopped the read: the objects from it on are named.
    if (!problem.empty())
        gui::MessageBox(("Not every object of the layer loaded\n" + problem).c_str(), kCaption, MB_ICONERROR);
    MarkLevelChanged();
    // SelectedRow is evaluated before FillList empties the list, so the row that was selected is
    // selected again.
    FillList(SelectedRow());
    RedrawEditorView();
}

void LayersTabRollout::SaveSelectedLayer()
{
    // Saving leaves the World as it is, so this command neither marks the level as changed nor
    // redraws.
    const int row = SelectedRow();
    if (row < 0)
        return;
    const std::optional<std::string> path = AskLayerFile(false);
    if (!path)
        return;
    if (!g_WorldSg->SaveLayer(g_WorldSg->GetLayer(row), path->c_str()))
        gui::MessageBox(SaveFailureText("Failed to save layer", *path), kCaption, MB_ICONERROR);
}

void LayersTabRollout::LinkSelectedObjects()
{
    // Without objects the command ends silently; with objects but no row the user is told to
    // choose a layer.
    if (!m_Selection || m_Selection->GetNumSelected() == 0)
        return;
    const int row = SelectedRow();
    if (row < 0) {
        gui::MessageBox("Select layer to link to", kCaption, MB_ICONERROR);
        return;
    }
    // Objects that belong to another layer move to this one, as SetLayerOf replaces the pointer.
    SetLayerOf(m_Selection->GetSelection(), g_WorldSg->GetLayer(row));
    MarkLevelChanged();
    RedrawEditorView();
}

void LayersTabRollout::UnlinkSelectedObjects()
{
    if (m_Selection)
        SetLayerOf(m_Selection->GetSelection(), nullptr);
    // The objects have no layer now, so no row is selected, just as OnSelectionChanged would show
    // them.
    SelectRow(-1);
    MarkLevelChanged();
    // SelectRow does not touch the buttons, and those that need a row must now be disabled.
    UpdateButtons();
    RedrawEditorView();
}

void LayersTabRollout::SelectLayerObjects()
{
    const int row = SelectedRow();
    if (row < 0 || !m_Selection)
        return;
    LayerRecord* layer = g_WorldSg->GetLayer(row);
    // A hidden or frozen layer is shown and unfrozen first, so its objects can be selected.
    layer->SetFlag0(false);
    // The row is drawn again after both flags are cleared, so its marks match the layer.
    layer->SetFlag1(false);
    ShowRow(row);
    std::vector<ObjectClass*> objects;
    g_WorldSg->CollectLayerObjects(layer, objects);
    // An empty layer leaves the present selection as it is, instead of clearing it.
    if (!objects.empty())
        m_Selection->SetSelection(objects);
    RedrawEditorView();
}

} // namespace Zint
