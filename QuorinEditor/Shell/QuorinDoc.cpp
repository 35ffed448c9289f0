/*
 * Takes the open level through loading, saving, creation and import, and answers whether it has
 * unsaved changes. Loading runs in two steps: Serialize fills the World and raises
 * m_LoadWarningsPending, and OnDocumentOpened shows the warnings later. The modified state joins
 * the framework's flag with the undo history's edit stamp, compared with m_SavedEditStamp. A
 * failed load or save goes back to the framework through the archive, a failed import ends in a
 * message box.
 */
#include "Shell/QuorinDoc.h"

#include "Shell/Commands/DocumentCommands.h"
#include "Shell/ConsoleBar.h"
#include "Shell/EditorResources.h"
#include "Shell/EditorView.h"
#include "Shell/EditorWorldParts.h"
#include "Shell/ShellDialogs.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/ui/App.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/Prompt.h"
#include "Platform/win32/HostFile.h"
#include "Undo/UndoInterface.h"
#include "Lightmaps/LightmapFiles.h"
#include "World/ImportInterface.h"
#include "World/Objects/Lights/EnvSampleObject.h"
#include "World/World.h"
#include "Platform/win32/SafeSave.h"

#include <strings.h>
#include <unistd.h>

namespace Zint {

namespace {

void RedrawMainWindowNow()
{
    gui::App* app = gui::App::Get();
    if (gui::FrameWnd* frame = app ? app->GetMainWnd() : nullptr; frame && frame->IsWindow()) {
        // Invalidate just marks the window; UpdateWindow paints it at once, so the area a closed
        // dialog covered is redrawn before a long load or import holds up the message loop.
        frame->Invalidate(true);
        frame->UpdateWindow();
    }
}

// The extension of a path without the dot.
std::string ExtensionOf(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a folder: in "maps.v2/level" the dot is at 4 and the
    // slash at 7, so the result is empty, while "a/b.x.png" gives "png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot + 1);
}

} // namespace

CQuorinDoc::CQuorinDoc()
    : m_World(std::make_unique<World>(&GetEditorWorldParts())), m_Commands(std::make_unique<DocumentCommands>(*this))
{
    m_Commands->Install();
}

CQuorinDoc::~CQuorinDoc()
{
    // The order matters: undo records go while the objects they point to still exist, and the
    // commands, built around this document, go before the World.
    ClearUndoHistory();
    m_Commands.reset();
    m_World.reset();
}

bool CQuorinDoc::IsModified() { return gui::Document::IsModified() || GetUndoEditStamp() != m_SavedEditStamp; }

void CQuorinDoc::SetModifiedFlag(bool modified)
{
    gui::Document::SetModifiedFlag(modified);
    // Lowering the flag must also take the current stamp, or IsModified would stay true after
    // undoable edits were saved. Raising it leaves the saved stamp alone.
    if (!modified)
        m_SavedEditStamp = GetUndoEditStamp();
}

void MarkLevelChanged()
{
    gui::App* app = gui::App::Get();
    gui::SingleDocTemplate* t = app ? app->GetDocTemplate() : nullptr;
    if (gui::Document* doc = t ? t->GetDocument() : nullptr)
        doc->SetModifiedFlag(true);
}

void CQuorinDoc::Serialize(gui::Archive& ar)
{
    const std::string& path = ar.GetFilePath();
    if (ar.IsLoading()) {
        ClearUndoHistory();
        RedrawMainWindowNow();
        // Collecting follows the setting for this load and is switched off again below on both
        // outcomes.
        g_bCollectWarnings = e_showwarnings.GetBool();
        // Environment samples find their saved cube maps beside the level.
        EnvSampleObject::SetLevelFolderOf(path);
        const bool loaded = m_World->LoadProject(path.c_str());
        if (loaded) {
            LoadLevelLightmaps(*m_World);
            LogPrint("Level loaded: %s (%d layers, %d lightmap descriptions)", path.c_str(), m_World->GetNumLayers(),
                     m_World->GetNumLightmaps());
        } else {
            LogPrint("WARNING: Failed to load level <%s>", path.c_str());
            gui::MessageBox("Failed to load", "QuorinEditor:", MB_ICONERROR);
            // The open is refused: the document keeps its previous path and title, so a save
            // cannot overwrite the file that did not load.
            ar.SetFailed();
        }
        g_bCollectWarnings = false;
        m_Commands->FillNamedSelectionCombo();
        RedrawEditorView();
        // Shown once the open is done: a question asked in the middle of the load would find the
        // document still untitled and changed. A refused open shows them at once.
        m_LoadWarningsPending = loaded;
        if (!loaded)
            ShowLoadWarnings();
        return;
    }
    RedrawMainWindowNow();
    EnvSampleObject::SetLevelFolderOf(path);
    if (m_World->SaveProject(path.c_str())) {
        LogPrint("Level saved: %s", path.c_str());
    } else {
        LogPrint("WARNING: Failed to save level <%s>", path.c_str());
        gui::MessageBox(SaveFailureText("Failed to save", path), "QuorinEditor:", MB_ICONERROR);
        ar.SetFailed();
    }
}

void CQuorinDoc::OnDocumentOpened()
{
    if (!m_LoadWarningsPending)
        return;
    // Lowered before the warnings are shown, so a call that arrives while they are on screen does
    // not show them twice.
    m_LoadWarningsPending = false;
    ShowLoadWarnings();
}

bool CQuorinDoc::OnNewLevel()
{
    NewLevelDlg dlg(nullptr);
    if (dlg.DoModal() != IDOK)
        return false;
    // An empty or non-numeric field reads as 0 and ends here, before anything of the open level
    // has changed.
    if (!(dlg.m_Width > 0) || !(dlg.m_Height > 0) || !(dlg.m_MinCellSize > 0))
        return false;
    return NewLevel(dlg.m_Name, dlg.m_Width, dlg.m_Height, dlg.m_MinHeight, dlg.m_MaxHeight, dlg.m_MinCellSize);
}

bool CQuorinDoc::NewLevel(const std::string& name, float width, float height, float minHeight, float maxHeight,
                          float minCellSize)
{
    // The form !(x > 0) refuses NaN too, which x <= 0 would let through.
    if (!(width > 0) || !(height > 0) || !(minCellSize > 0))
        return false;
    OnNewDocument();
    const std::string title = name.empty() ? "Untitled" : name;
    SetTitle(title);
    ClearUndoHistory();
    m_World->Clear();
    m_World->RebuildQuadTree(width, height, minHeight, maxHeight, minCellSize);
    m_World->GetMissionProperties().SetFullName(title.c_str());
    World::CreateLightmapFolders(m_World->GetMissionName());
    m_Commands->ResetForNewLevel();
    m_Commands->FillNamedSelectionCombo();
    // Comes after the level is built, so the stamp it stores covers whatever the steps above
    // recorded.
    SetModifiedFlag(false);
    LogPrint("New level: %s", title.c_str());
    RedrawEditorView();
    if (gui::App* app = gui::App::Get(); app && app->GetMainWnd()) {
        app->GetMainWnd()->UpdateFrameTitle();
        app->GetMainWnd()->SendMessage(0x0111 /* WM_COMMAND */, res::ID_SELECT_OBJECTS, 0);
    }
    return true;
}

void CQuorinDoc::OnImport()
{
    std::string filter;
    // Each available importer adds a pair of text and pattern, and one more bar ends the list:
    // "Meshes" with extension "abc" gives "Meshes|*.abc||". Without an available importer no
    // dialog opens.
    for (IImportInterface* i = IImportInterface::GetFirst(); i; i = i->GetNext())
        if (i->IsAvailable())
            filter += std::string(i->GetFilter()) + "|*." + i->GetExtension() + "|";
    if (filter.empty())
        return;
    filter += "|";
    char cwd[4096];
    // The file dialog can change the process's current folder, so it is kept and put back even
    // after Cancel; relative paths used elsewhere depend on it.
    const bool haveCwd = getcwd(cwd, sizeof cwd) != nullptr;
    gui::FileDialogRequest request;
    request.open = true;
    request.title = "Import file:";
    request.filter = filter;
    request.flags = gui::OFN_FILEMUSTEXIST;
    const bool chosen = gui::RunFileDialog(request);
    if (haveCwd && chdir(cwd) != 0)
        LogPrint("WARNING: Failed to restore the folder <%s>", cwd);
    if (!chosen || request.paths.empty() || request.paths.front().empty())
        return;
    const std::string& path = request.paths.front();
    const std::string ext = ExtensionOf(path);
    for (IImportInterface* i = IImportInterface::GetFirst(); i; i = i->GetNext()) {
        // The first available importer with the extension takes the file and ends the search; case
        // is ignored, so "MODEL.ABC" reaches the importer for "abc".
        if (!i->IsAvailable() || strcasecmp(ext.c_str(), i->GetExtension()) != 0)
            continue;
        RedrawMainWindowNow();
        ClearUndoHistory();
        if (!i->Import(path.c_str(), 0))
            gui::MessageBox(i->GetErrorText(), "Import failed:", MB_ICONERROR);
        RedrawEditorView();
        return;
    }
    gui::MessageBox("Unrecognized file type", "Import failed:", MB_ICONERROR);
}

void CQuorinDoc::OnProperties()
{
    LogPrint("The editor properties dialog needs the property grid, which is not built yet");
}

} // namespace Zint
