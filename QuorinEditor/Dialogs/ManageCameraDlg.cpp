/*
 * Lists the world's cinematic cameras and lets the user rename, load or remove them. A row carries
 * its camera's address as item data, and the commands find their camera through the selected row,
 * so list and world have to change together. The world owns the listed cameras; the dialog only
 * points at them.
 */
#include "Dialogs/ManageCameraDlg.h"

#include "Dialogs/EditorDialogTemplates.h"
#include "Shell/EditorView.h"
#include "Shell/QuorinDoc.h"
#include "Shell/ShellDialogs.h"

#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/win32/MessageBox.h"
#include "World/Render/CinematicCamera.h"
#include "World/World.h"

#include <memory>
#include <strings.h>

namespace Zint {

ManageCameraDlg::ManageCameraDlg(World& world, gui::Window* parent) : gui::Dialog(IDD_MANAGE_CAMERAS, parent), m_World(world)
{
    RegisterEditorDialogTemplates();
}

bool ManageCameraDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    if (auto* list = GetControl<gui::ListBox>(kList))
        for (int i = 0; i < m_World.GetNumCameras(); ++i)
            if (auto* camera = dynamic_cast<CinematicCamera*>(m_World.GetCamera(i))) {
                // Cameras of other types are skipped, so a row number need not equal the camera's
                // index in the world. The address stored with the row is what identifies the
                // camera.
                const int row = list->AddString(camera->GetName());
                list->SetItemData(row, reinterpret_cast<uintptr_t>(camera));
            }
    return true;
}

// Gives null when the list is missing or nothing is selected, and then sets row, if asked for, to
// -1. The cast back is valid because the rows are only ever given CinematicCamera addresses.
CinematicCamera* ManageCameraDlg::SelectedCamera(int* row) const
{
    auto* list = GetControl<gui::ListBox>(kList);
    const int sel = list ? list->GetCurSel() : -1;
    if (row)
        *row = sel;
    return sel < 0 ? nullptr : reinterpret_cast<CinematicCamera*>(uintptr_t(list->GetItemData(sel)));
}

bool ManageCameraDlg::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (gui::HiWord(wParam) == BN_CLICKED) {
        switch (gui::LoWord(wParam)) {
        case kEdit: EditSelected(); return true;
        case kInsert: InsertFromFile(); return true;
        case kRemove: RemoveSelected(); return true;
        case kReload:
            if (SelectedCamera(nullptr))
                RedrawEditorView();
            return true;
        default: break;
        }
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

void ManageCameraDlg::EditSelected()
{
    int row = -1;
    CinematicCamera* camera = SelectedCamera(&row);
    if (!camera)
        return;
    EditStringDlg dlg(this);
    dlg.m_Prompt = "Edit Camera Name:";
    dlg.m_Text = camera->GetName();
    // The comparison ignores case, so changing "Cam" to "cam" counts as no change and leaves the
    // level unmarked.
    if (dlg.DoModal() != IDOK || strcasecmp(dlg.m_Text.c_str(), camera->GetName()) == 0)
        return;
    camera->SetName(dlg.m_Text.c_str());
    MarkLevelChanged();
    if (auto* list = GetControl<gui::ListBox>(kList)) {
        // The row's text is replaced by deleting and reinserting it at the same position. The new
        // row starts without the camera's address and the selection, so both are set again;
        // without the address, later commands could not find the camera.
        list->DeleteString(row);
        list->InsertString(row, camera->GetName());
        list->SetItemData(row, reinterpret_cast<uintptr_t>(camera));
        list->SetCurSel(row);
    }
    RedrawEditorView();
}

void ManageCameraDlg::InsertFromFile()
{
    gui::FileDialogRequest request;
    request.open = true;
    request.title = "Select Camera";
    request.defaultExt = "zcm";
    request.filter = "Zint Camera (*.zcm)|*.zcm||";
    request.flags = gui::OFN_FILEMUSTEXIST | gui::OFN_HIDEREADONLY;
    if (!gui::RunFileDialog(request) || request.paths.empty() || request.paths.front().empty())
        return;
    auto camera = std::make_unique<CinematicCamera>();
    // On failure the unique_ptr frees the new camera, and neither the list nor the world has been
    // touched yet.
    if (std::string why; !camera->LoadCameraFile(request.paths.front().c_str(), &why)) {
        gui::MessageBox("Failed to load camera: " + request.paths.front() + ": " + why, "QuorinEditor:",
                        MB_ICONINFORMATION);
        return;
    }
    // The row is filled before the move below, which leaves this pointer null. The address stays
    // valid afterwards because only ownership passes to the world.
    if (auto* list = GetControl<gui::ListBox>(kList)) {
        const int row = list->AddString(camera->GetName());
        list->SetItemData(row, reinterpret_cast<uintptr_t>(camera.get()));
    }
    m_World.AddCamera(std::move(camera));
    MarkLevelChanged();
}

void ManageCameraDlg::RemoveSelected()
{
    int row = -1;
    CinematicCamera* camera = SelectedCamera(&row);
    if (!camera || gui::MessageBox("Remove camera?", "QuorinEditor:", MB_YESNO) != IDYES)
        return;
    // An active view that is about to go is switched to "Perspective" first, while the camera
    // still belongs to the world. The cast compares the camera through the same interface type as
    // the view.
    if (m_World.GetActiveView() == static_cast<IRenderView*>(camera))
        m_World.SetActiveViewByName("Perspective");
    // Holding the returned pointer keeps the camera alive until the function ends, after its row
    // is gone and the view has been redrawn.
    std::unique_ptr<ICinematicCamera> owned = m_World.RemoveCamera(camera);
    MarkLevelChanged();
    if (auto* list = GetControl<gui::ListBox>(kList))
        list->DeleteString(row);
    RedrawEditorView();
}

} // namespace Zint
