// Binding of the command table on the document, the console's way into it, and the commands that
// live nowhere else: undo and redo, the terrain's import, export, delete, weld and tangents, the
// potentially visible set and the commands without an action.
#include "Shell/Commands/DocumentCommands.h"
#include "Shell/EditorPropertiesDlg.h"

#include "Dialogs/EditorScripts.h"
#include "Editing/TerrainBrushControl.h"
#include "Editing/TerrainFaceControl.h"
#include "Shell/Commands/CommandTable.h"
#include "Shell/Commands/AICommands.h"
#include "Shell/Commands/DialogCommands.h"
#include "Shell/Commands/TerrainToolCommands.h"
#include "Shell/EditorView.h"
#include "Shell/MainFrame.h"
#include "Shell/QuorinDoc.h"

#include "Kernel/ConCommand.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "Platform/ui/App.h"
#include "Platform/ui/Document.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/Prompt.h"
#include "Undo/UndoInterface.h"
#include "RenderSystem/Texture.h"
#include "World/Render/Pvs.h"
#include "World/SelectionManager.h"
#include "World/Terrain/TerrainPart.h"
#include "World/World.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace Zint {

namespace {

// The world hands out its terrain through a general interface; the cast finds the record behind it
// and gives null when the terrain is some other kind of part. Callers have to test for null before
// they import, export, weld or rebuild.
Terrain* GetTerrainRecord(World& world)
{
    auto* part = dynamic_cast<TerrainPart*>(&world.GetTerrain());
    return part ? &part->GetTerrain() : nullptr;
}

// Does nothing while there is no application, no main frame or no window yet. With now set, the
// frame is painted before the call returns, which matters ahead of a long step that keeps the
// message loop from running.
void RedrawMainWindow(bool now)
{
    gui::App* app = gui::App::Get();
    if (gui::FrameWnd* frame = app ? app->GetMainWnd() : nullptr; frame && frame->IsWindow()) {
        frame->Invalidate(true);
        if (now)
            frame->UpdateWindow();
    }
}

// A terrain file dialog; empty for Cancel.
std::string AskTerrainFile(bool open) { return AskDocFile(open, "qtf", "Quorin terrain (*.qtf)|*.qtf||"); }

// Serves as the deleter of m_VisionTexture, so the texture is given back through Release instead
// of being deleted.
void ReleaseTexture(Texture2D* texture)
{
    if (texture)
        texture->Release();
}

// A command's name for messages, without its "&" marks.
std::string PlainName(uint32_t id)
{
    // An id without a table row still gets a usable name, its decimal number: an unlisted 40000
    // reads "40000".
    const DocCommandRow* row = FindDocCommandRow(id);
    std::string name = row ? std::string(DocCommandName(*row)) : std::to_string(id);
    name.erase(std::remove(name.begin(), name.end(), '&'), name.end());
    return name;
}

// The commands of the one document; the controllers' drag callback reaches it through this.
DocumentCommands* s_Instance = nullptr;

} // namespace

namespace {

// Shared by the single and the multiple file dialogs. Cancel and an empty result look the same to
// callers: no paths.
std::vector<std::string> AskDocPaths(bool open, const char* defaultExt, const char* filter, uint32_t flags)
{
    char cwd[4096];
    // The working folder belongs to the whole process and a file dialog may change it, which would
    // make relative paths used elsewhere resolve differently. It is put back after the dialog
    // whether a file was chosen or not; when it could not be read, nothing is restored.
    const bool haveCwd = getcwd(cwd, sizeof cwd) != nullptr;
    gui::FileDialogRequest request;
    request.open = open;
    request.defaultExt = defaultExt;
    request.filter = filter;
    // Only opening demands an existing file; saving has to accept a new name.
    request.flags = (open ? gui::OFN_FILEMUSTEXIST : 0) | flags;
    const bool chosen = gui::RunFileDialog(request);
    if (haveCwd && chdir(cwd) != 0)
        LogPrint("WARNING: Failed to restore the folder <%s>", cwd);
    return chosen ? request.paths : std::vector<std::string>();
}

} // namespace

std::string AskDocFile(bool open, const char* defaultExt, const char* filter)
{
    const std::vector<std::string> paths = AskDocPaths(open, defaultExt, filter, 0);
    return paths.empty() ? std::string() : paths.front();
}

std::vector<std::string> AskDocFiles(const char* defaultExt, const char* filter)
{
    return AskDocPaths(true, defaultExt, filter, gui::OFN_ALLOWMULTISELECT);
}

DocumentCommands::DocumentCommands(CQuorinDoc& doc)
    : m_Doc(doc), m_SelectCtrl(std::make_unique<ViewSelectControl>()), m_MoveCtrl(std::make_unique<ViewMoveControl>()),
      m_ScaleCtrl(std::make_unique<ViewScaleControl>()), m_RotateCtrl(std::make_unique<ViewRotateControl>()),
      m_TransformManager(std::make_unique<TransformManager>()), m_VisionTexture(nullptr, ReleaseTexture)
{
    // The callback below captures nothing, so it finds its object through this pointer. That works
    // for one live DocumentCommands at a time: the last one constructed receives the drag events.
    // The select controller is given no callback here.
    s_Instance = this;
    const auto callback = [](IViewControl* control, uint32_t, uint32_t code, const Vector3* vector, int32_t value) {
        if (s_Instance)
            s_Instance->OnViewControlEvent(control, code, vector, value);
    };
    m_MoveCtrl->SetCallback(callback, 1);
    m_ScaleCtrl->SetCallback(callback, 1);
    m_RotateCtrl->SetCallback(callback, 1);
}

DocumentCommands::~DocumentCommands()
{
    // Cleared only by the object that set it, so destroying an older instance does not cut off a
    // newer one. The controllers are members and are still alive throughout this body, so the view
    // can be given their pointers for removal.
    if (s_Instance == this)
        s_Instance = nullptr;
    if (auto* sel = dynamic_cast<SelectionManager*>(&GetWorld().GetSelectionManager()))
        sel->RemoveListener(DocSelectionListener);
    // The view must not keep a controller that goes with the document.
    for (IViewControl* c : {static_cast<IViewControl*>(m_SelectCtrl.get()), static_cast<IViewControl*>(m_MoveCtrl.get()),
                            static_cast<IViewControl*>(m_ScaleCtrl.get()), static_cast<IViewControl*>(m_RotateCtrl.get())})
        if (CQuorinView* view = GetEditorView())
            view->RemoveViewControl(c);
    // The terrain tools' controls outlive the document: end an open stroke and give the view back.
    GetTerrainBrushControl().Detach();
    GetTerrainFaceControl().Detach();
}

World& DocumentCommands::GetWorld() { return m_Doc.GetWorld(); }

// Binding a handler is also what marks an id as built and drops any reason noted by Missing.
// Install relies on that mark to leave the id alone afterwards.
void DocumentCommands::Run(uint32_t id, std::function<void()> fn)
{
    m_Built[id] = true;
    m_Needs.erase(id);
    m_Doc.MapCommand(id, std::move(fn));
}

// Does not mark the id as built. A command given only an update rule still counts as unbound and
// gets the fallback of Install, so pair this with Run or Notify.
void DocumentCommands::Update(uint32_t id, std::function<void(gui::CmdUI&)> fn) { m_Doc.MapUpdate(id, std::move(fn)); }

void DocumentCommands::Notify(uint32_t id, uint32_t code, std::function<void()> fn)
{
    m_Built[id] = true;
    m_Needs.erase(id);
    m_Doc.MapNotify(id, code, std::move(fn));
}

// Reverses the bookkeeping of Run and records a reason more exact than the one in the table row.
// It maps no handler itself; the closing loop of Install does that.
void DocumentCommands::Missing(uint32_t id, const char* needs)
{
    m_Built.erase(id);
    m_Needs[id] = needs;
}

std::string DocumentCommands::GetNeeds(uint32_t id) const
{
    const auto it = m_Needs.find(id);
    return it == m_Needs.end() ? std::string() : it->second;
}

// The groups must all bind before the closing loop, because the loop treats every table id not yet
// marked as built as unavailable. A new group belongs above it.
void DocumentCommands::Install()
{
    BindCore();
    BindTransform();
    BindSelection();
    BindObjects();
    BindLevelChecks();
    BindExports();
    BindLightmaps();
    BindBrushCustoms();
    BindView();
    BindScriptCommands(*this);
    BindTerrainToolCommands(*this);
    BindAIGenerationCommands(*this);
    BindEditorDialogCommands(*this);
    // Everything of the table that no group took: greyed, and it says what it waits for when run.
    for (const DocCommandRow& row : GetDocCommandRows()) {
        if (IsBuilt(row.id))
            continue;
        // A reason that a group recorded through Missing takes precedence over the text of the
        // row.
        if (!m_Needs.count(row.id))
            m_Needs[row.id] = row.needs;
        const uint32_t id = row.id;
        // The reason is looked up when the command runs, not copied now, so a later change in
        // m_Needs shows in the message.
        m_Doc.MapCommand(id, [this, id] {
            LogPrint("%s: not available (needs %s, not built yet)", PlainName(id).c_str(), GetNeeds(id).c_str());
        });
        m_Doc.MapUpdate(id, [](gui::CmdUI& ui) { ui.Enable(false); });
    }
    m_Doc.MapUpdate(ID_CHECK_SCRIPT_ANCHORS, [](gui::CmdUI& ui) { ui.Enable(false); });
}

void DocumentCommands::BindCore()
{
    Run(32839, [this] { m_Doc.OnNewLevel(); });
    Run(32798, [this] { m_Doc.OnImport(); });
    Run(32775, [this] {
        EditorProperties dialog(&GetWorld());
        dialog.DoModal();
    });

    // Undo and redo with the record's name in the item. The pages of the selection are filled again,
    // so that they show what the step gave back.
    const auto showHistoryStep = [this] {
        // Undo and redo act on objects without changing what is selected, so the listeners are
        // told explicitly.
        GetWorld().GetSelectionManager().NotifyListeners();
        RedrawEditorView();
    };
    // The helper is captured by copy because the local one is gone once BindCore returns, while
    // the handler lives on. The handler tests for a record itself and so does not depend on the
    // menu item being greyed.
    Run(57643, [showHistoryStep] {
        if (GetUndoName()) {
            UndoLast();
            showHistoryStep();
        }
    });
    Update(57643, [](gui::CmdUI& ui) {
        const char* name = GetUndoName();
        ui.Enable(name != nullptr);
        // With a record named "Move" the item reads "&Undo Move" followed by the key text; with no
        // record it is the plain, disabled "&Undo".
        ui.SetText(name ? std::string("&Undo ") + name + "\tCtrl+Shift+Z" : std::string("&Undo\tCtrl+Shift+Z"));
    });
    Run(57644, [showHistoryStep] {
        if (GetRedoName()) {
            RedoNext();
            showHistoryStep();
        }
    });
    Update(57644, [](gui::CmdUI& ui) {
        const char* name = GetRedoName();
        ui.Enable(name != nullptr);
        ui.SetText(name ? std::string("&Redo ") + name + "\tShift+Alt+Z" : std::string("&Redo\tShift+Alt+Z"));
    });

    const auto terrainValid = [this](gui::CmdUI& ui) { ui.Enable(GetWorld().GetTerrain().IsValid()); };
    // The file is asked for first, so Cancel leaves terrain and history untouched. After that the
    // history goes before the mesh its records point into. Both are dropped before the file is
    // read, so a failed import does not bring them back. Unlike the other terrain commands here,
    // this one has no validity rule, since it must also work when there is no terrain yet.
    Run(32771, [this] {
        Terrain* terrain = GetTerrainRecord(GetWorld());
        const std::string path = AskTerrainFile(true);
        if (!terrain || path.empty())
            return;
        RedrawMainWindow(false);
        ClearUndoHistory();
        GetWorld().GetTerrain().Clear();
        RedrawMainWindow(true);
        if (terrain->ImportFile(path.c_str())) {
            RefreshControlPanel();
            RedrawMainWindow(false);
        } else {
            LogPrint("WARNING: Failed to import terrain <%s>", path.c_str());
        }
    });
    Run(32772, [this] {
        Terrain* terrain = GetTerrainRecord(GetWorld());
        const std::string path = AskTerrainFile(false);
        if (!terrain || path.empty())
            return;
        // Paints the area the dialog covered before the export starts to block.
        RedrawMainWindow(true);
        if (!terrain->ExportFile(path.c_str()))
            LogPrint("WARNING: Failed to export terrain <%s>", path.c_str());
    });
    Update(32772, terrainValid);
    // Delete Terrain empties the history as import and weld do: terrain records address the mesh
    // by index and would act on a cleared one.
    Run(32854, [this] {
        if (gui::MessageBox("Delete Terrain? ( No Undo Available )", "QourinEditor:", MB_ICONINFORMATION | MB_YESNO) != IDYES)
            return;
        ClearUndoHistory();
        GetWorld().GetTerrain().Clear();
        RedrawEditorView();
    });
    Update(32854, terrainValid);
    Run(32860, [this] {
        Terrain* terrain = GetTerrainRecord(GetWorld());
        if (!terrain ||
            gui::MessageBox("Weld vertices? (No undo availiable)", "QuorinEditor:", MB_ICONINFORMATION | MB_YESNO) != IDYES)
            return;
        // The history is emptied only when the weld reports success; otherwise the mesh records
        // and the view stay as they were.
        if (terrain->WeldVertices(0.1f)) {
            ClearUndoHistory();
            RedrawEditorView();
        }
    });
    Update(32860, terrainValid);
    Run(32969, [this] {
        Terrain* terrain = GetTerrainRecord(GetWorld());
        if (!terrain)
            return;
        LogPrint("Compute tangents for terrain..");
        // A steady clock keeps the measured time right even if the system time is adjusted
        // meanwhile. Only the rebuild is timed, not the redraw.
        const auto start = std::chrono::steady_clock::now();
        if (terrain->Rebuild(false, true)) {
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            LogPrint("Computed for %f secs..", took.count());
            RedrawEditorView();
        }
    });
    Update(32969, terrainValid);

    Run(32871, [this] {
        // Counted first so that a level without visibility areas ends with a message instead of a
        // build.
        const int areas = GetWorld().CountObjects(OBJ_CLASSID_VISAREA);
        if (areas == 0) {
            LogPrint("No VisArea objects found...");
            return;
        }
        LogPrint("Building PVS for %d visareas...", areas);
        BuildPotentialVisibleSet(GetWorld());
        LogPrint("Finished...");
        GetWorld().GetSelectionManager().NotifyListeners();
    });
    // No action; enabled for one selected visibility area.
    Run(32873, [] {});
    Update(32873, [this](gui::CmdUI& ui) {
        const ISelectionManager& sel = GetWorld().GetSelectionManager();
        // The count is tested first, so GetSelected(0) is reached only when there is an object to
        // return.
        ui.Enable(sel.GetNumSelected() == 1 && sel.GetSelected(0)->GetClassID() == OBJ_CLASSID_VISAREA);
    });
    // Even an empty handler marks the id as built, which keeps Install from greying it and
    // reporting it as unavailable.
    Run(32968, [] {});
}

// Null until the application, its document template and an open document of this type all exist,
// so callers must check. The pointer belongs to the document and should not be kept beyond it.
DocumentCommands* GetDocumentCommands()
{
    gui::App* app = gui::App::Get();
    gui::SingleDocTemplate* t = app ? app->GetDocTemplate() : nullptr;
    auto* doc = t ? dynamic_cast<CQuorinDoc*>(t->GetDocument()) : nullptr;
    return doc ? &doc->GetCommands() : nullptr;
}

bool RunDocCommandFromConsole(uint32_t id)
{
    const DocCommandRow* row = FindDocCommandRow(id);
    DocumentCommands* commands = GetDocumentCommands();
    gui::App* app = gui::App::Get();
    gui::FrameWnd* frame = app ? app->GetMainWnd() : nullptr;
    if (!row || !commands || !frame) {
        LogPrint("Command %u is not a command of the document", id);
        return false;
    }
    // Tested before the enabled state because Install greys unbuilt commands too; in the other
    // order they would be reported as merely disabled, without the reason.
    if (!commands->IsBuilt(id)) {
        LogPrint("%s: not available (needs %s, not built yet)", PlainName(id).c_str(), commands->GetNeeds(id).c_str());
        return false;
    }
    // Applies the same update rules as the menu, so the console cannot run a command whose item is
    // greyed, such as exporting when the terrain is not valid.
    if (!gui::QueryCommandState(*frame, id).IsEnabled()) {
        LogPrint("%s: disabled", PlainName(id).c_str());
        return false;
    }
    return frame->DoCommand(id);
}

namespace {

void CmdCommand(ParseArgs& args, OutputDevice* out, int)
{
    if (args.GetNumArgs() < 2) {
        if (out)
            out->Print("cmd [command_id]");
        return;
    }
    // Argument 0 is the command's own name. Text that does not start with a number becomes id 0,
    // and "12abc" is read as 12. The result is dropped because failures have already been logged.
    RunDocCommandFromConsole(uint32_t(std::strtoul(args.GetArg(1), nullptr, 10)));
}

ConCommand s_cmd("cmd", CmdCommand, "Run a menu command by its id");

} // namespace

} // namespace Zint
