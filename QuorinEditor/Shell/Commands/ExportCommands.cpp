// Export commands and the document's own data files: the vector map, the grass vision map, the head animation
// script, object sets, the physics database, camera files and the mission name.
#include "Shell/Commands/DataFiles.h"
#include "Shell/Commands/DocumentCommands.h"

#include "Panels/TerrainGameRollout.h"
#include "Shell/EditorView.h"
#include "Shell/QuorinDoc.h"
#include "Shell/ShellDialogs.h"

#include "GameExport/Mission/MissionExport.h"
#include "GameExport/Mission/MissionLightmaps.h"
#include "GameExport/XboxSynchronizer.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "Platform/ui/Dialog.h"
#include "Platform/win32/MessageBox.h"
#include "Platform/ui/Prompt.h"
#include "Platform/win32/SafeSave.h"
#include "World/AI/AIAreaObject.h"
#include "World/Brushes/BrushPhysics.h"
#include "World/RenderView.h"
#include "World/SelectionManager.h"
#include "World/Terrain/Render/LandscapeExport.h"
#include "World/Terrain/TerrainPart.h"
#include "World/World.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Zint {

namespace {

// A file dialog; empty for Cancel or an empty path. With `keepFolder` the current folder is
// restored afterwards.
std::string AskFile(bool open, const char* title, const char* filter, const char* ext, bool keepFolder = false)
{
    char cwd[4096];
    // Read before the dialog opens, because the dialog may move the current folder. If the caller
    // did not ask for this or getcwd fails, haveCwd is false and the unfilled buffer is never
    // given to chdir.
    const bool haveCwd = keepFolder && getcwd(cwd, sizeof cwd) != nullptr;
    gui::FileDialogRequest request;
    request.open = open;
    request.title = title ? title : "";
    request.filter = filter ? filter : "";
    request.defaultExt = ext ? ext : "";
    // An opened file must exist and saving over one asks first, so the handlers below do neither
    // check themselves.
    request.flags = open ? gui::OFN_FILEMUSTEXIST : gui::OFN_OVERWRITEPROMPT;
    const bool chosen = gui::RunFileDialog(request);
    // Runs after Cancel as well as after a choice. A failure is only logged, and the chosen path
    // is still returned.
    if (haveCwd && chdir(cwd) != 0)
        LogPrint("WARNING: Failed to restore the folder <%s>", cwd);
    return chosen && !request.paths.empty() ? request.paths.front() : std::string();
}

// While it is the current device: every line goes on to the previous device, and the warnings and
// errors are kept to be shown after an export.
class ExportWarnings : public OutputDevice {
public:
    // The order matters: m_previous is set in the initializer list, before the body installs this
    // object. The other way round it would hold this object itself, and Output would call itself
    // without end.
    ExportWarnings() : m_previous(GetOutputDevice()) { SetOutputDevice(this); }
    // Puts back the device found at construction, so nested objects must end in reverse order of
    // creation, as local variables do.
    ~ExportWarnings() override { SetOutputDevice(m_previous); }
    void Output(const char* text) override
    {
        if (!text)
            return;
        if (m_previous)
            m_previous->Print(text);
        // Matches by prefix and by case: "Error: Can't open file" is kept, while "error" or a line
        // with a leading space is only passed on. emplace_back makes its own string, so `text`
        // need not outlive the call.
        if (std::strncmp(text, "WARNING", 7) == 0 || std::strncmp(text, "Error", 5) == 0 ||
            std::strncmp(text, "ERROR", 5) == 0 || std::strncmp(text, "*** ERR", 7) == 0)
            m_lines.emplace_back(text);
    }
    std::vector<std::string> m_lines;

private:
    OutputDevice* m_previous;
};

// Runs an export; the warnings and errors it printed are shown together in the message list afterwards
// (nothing when there are none).
template <class Job>
bool RunShowingExportMessages(Job&& job)
{
    bool done = false;
    std::vector<std::string> lines;
    {
        // The inner block ends the capture before the message dialog opens, so the previous device
        // is current again by then. The lines are moved out first because `warnings` is destroyed
        // at the closing brace.
        ExportWarnings warnings;
        done = job();
        lines = std::move(warnings.m_lines);
    }
    if (!lines.empty()) {
        MessageShowDlg messages(nullptr);
        messages.m_Title = "Export Messages:";
        messages.m_Lines = std::move(lines);
        messages.DoModal();
    }
    // The job's own result; an export that succeeded with warnings still returns true.
    return done;
}

// Null when the world's terrain is not a TerrainPart, is not valid or has no file name. The export
// command and its update rule both use this test, so the command is greyed just when its handler
// would do nothing.
Terrain* TerrainToExport(World& world)
{
    auto* part = dynamic_cast<TerrainPart*>(&world.GetTerrain());
    if (!part || !part->IsValid() || part->GetTerrain().m_TerrainFileName.empty())
        return nullptr;
    return &part->GetTerrain();
}

} // namespace

// Handlers that need the world call GetWorld when they run, not when they are bound. Most ask for
// a path through AskFile and stop quietly on an empty one, so Cancel changes nothing.
void DocumentCommands::BindExports()
{
    // Grass vision map: only AI areas with their grass vision texture (which no AI area has before
    // the grass renderer exists); an empty selection writes the tags and a count of 0.
    Run(32965, [this] {
        const ISelectionManager& sel = GetWorld().GetSelectionManager();
        // The whole selection is checked for its kind first: with two AI areas and a brush
        // selected, the brush is what gets reported.
        for (int i = 0; i < sel.GetNumSelected(); ++i)
            if (sel.GetSelected(i)->GetClassID() != OBJ_CLASSID_AIAREA) {
                LogPrint("Error: Select ai area before export");
                return;
            }
        if (sel.GetNumSelected() > 0) {
            LogPrint("Error: Render grass vision texture before export for area <%s>", sel.GetSelected(0)->GetName());
            return;
        }
        const std::string path = AskFile(false, nullptr, "Quorin grass vision level (*.gvl)|*.gvl||", "gvl");
        if (path.empty())
            return;
        std::vector<uint8_t> bytes;
        // With no areas the result is nine bytes: the 4-byte opening tag, a count byte of 0 and
        // the 4-byte end tag.
        if (!BuildGrassVisionFile({}, bytes))
            return;
        if (!SafeSaveBytes(path, bytes.data(), bytes.size()))
            LogPrint("Error: Can't open file <%s>", path.c_str());
    });

    // Vector map: the selected AI areas' world points and triangles, one record each.
    Update(32901, [this](gui::CmdUI& ui) { ui.Enable(GetWorld().GetSelectionManager().GetNumSelected() > 0); });
    // Gathers all areas into shared vertex and index lists before asking for a path, so a
    // selection with nothing to save, or with too many vertices, ends the command without a
    // dialog.
    Run(32901, [this] {
        const ISelectionManager& sel = GetWorld().GetSelectionManager();
        std::vector<Vector3> vertices;
        std::vector<uint16_t> indices;
        std::vector<VectorMapArea> areas;
        for (int i = 0; i < sel.GetNumSelected(); ++i) {
            auto* area = dynamic_cast<AIAreaObject*>(sel.GetSelected(i));
            // The cast gives null for other kinds of object, so a mixed selection is accepted and
            // only its usable areas are taken.
            if (!area || area->GetNumPoints() <= 1 || area->Triangles().empty())
                continue;
            VectorMapArea record;
            // Both starts are taken before GetVectorMapData appends to the lists. If the first
            // area added 4 vertices and 6 indices, the second record starts at vertex 4 and index
            // 6.
            record.firstVertex = int32_t(vertices.size());
            record.firstIndex = int32_t(indices.size());
            int edges = 0;
            if (!area->GetVectorMapData(vertices, indices, record.settings, &edges) ||
                vertices.size() == size_t(record.firstVertex))
                continue;
            record.value = uint32_t(edges);
            record.vertexCount = uint16_t(area->GetNumPoints());
            // Three indices make a triangle, so an area that added 6 indices has 2.
            record.triangleCount = uint16_t((indices.size() - size_t(record.firstIndex)) / 3);
            // The box starts inside out, so the first vertex replaces both corners. For x values 3
            // and -2, min.x becomes 3 and then -2, while max.x becomes 3 and stays. This holds for
            // coordinates within ten million of the origin.
            record.min = Vector3(10000000.0f, 10000000.0f, 10000000.0f);
            record.max = Vector3(-10000000.0f, -10000000.0f, -10000000.0f);
            for (size_t v = size_t(record.firstVertex); v < vertices.size(); ++v) {
                record.min = Vector3(std::min(record.min.x, vertices[v].x), std::min(record.min.y, vertices[v].y),
                                     std::min(record.min.z, vertices[v].z));
                record.max = Vector3(std::max(record.max.x, vertices[v].x), std::max(record.max.y, vertices[v].y),
                                     std::max(record.max.z, vertices[v].z));
            }
            areas.push_back(record);
        }
        if (areas.empty())
            return;
        // BuildVectorMapFile refuses the same excess, but testing here lets the reason be logged
        // before the user is asked for a path.
        if (vertices.size() > kMaxVectorMapVertices) {
            LogPrint("WARNING: Too many vertices in map, can't save..");
            return;
        }
        const std::string path = AskFile(false, "Save vector map:", "Quorin vector map (*.qvm)|*.qvm||", "qvm");
        if (path.empty())
            return;
        if (SaveVectorMapFiles(path, vertices, indices, areas))
            LogPrint("Vector map saved: %s.. (%d verts, %d faces)", path.c_str(), int(vertices.size()),
                     int(indices.size() / 3));
    });

    // Converts a text script to the binary form beside it. The suffix is appended, not exchanged:
    // walk.txt becomes walk.txt.head, with a side file next to it.
    Run(33016, [] {
        const std::string path = AskFile(true, nullptr, "", nullptr);
        std::vector<uint8_t> text;
        // The limit is 64 MiB, 67108864 bytes; a larger file ends the command before any parsing.
        if (path.empty() || !ReadWholeFile(path, text, 64u << 20))
            return;
        HeadAnimation anim;
        int bad = 0;
        if (!ParseHeadAnimScript(std::string(text.begin(), text.end()), anim, &bad))
            LogPrint("WARNING: Head anim script <%s>: line %d is not three numbers, the script ends before it",
                     path.c_str(), bad);
        std::vector<uint8_t> bytes, trace;
        BuildHeadAnimFile(anim, bytes, &trace);
        const std::string out = path + ".head";
        if (SaveTracedFile(out, bytes, trace))
            LogPrint("Head anim script converted");
        else
            LogPrint("WARNING: Failed to write <%s>", out.c_str());
    });

    Run(32856, [this] {
        const std::string path = AskFile(false, "Save Objects", "Quorin Objects (*.qbj)|*qbj||", "qbj");
        // An empty path skips the save and the message with it, so Cancel is not shown as a
        // failure.
        if (!path.empty() && !GetWorld().SaveObjects(path.c_str()))
            gui::MessageBox(SaveFailureText("Failed to save objects", path), "QuorinEditor:", MB_ICONERROR);
    });
    Update(32856, [this](gui::CmdUI& ui) { ui.Enable(GetWorld().GetSelectionManager().GetNumSelected() > 0); });
    Run(32855, [this] {
        const std::string path = AskFile(true, "Load Objects", "Quorin Objects (*.qbj)|*qbj||", nullptr);
        if (path.empty())
            return;
        std::string problem;
        // There are three outcomes: false is a failure, true with text in `problem` is a partial
        // load, and true with no text is a full one. A partial load still marks the level as
        // changed.
        const bool loaded = GetWorld().LoadObjects(path.c_str(), &problem);
        if (!loaded)
            gui::MessageBox(("Failed to load objects\n" + problem).c_str(), "QuorinEditor:", MB_ICONERROR);
        else if (!problem.empty())
            gui::MessageBox(("Not every object loaded\n" + problem).c_str(), "QuorinEditor:", MB_ICONERROR);
        if (loaded)
            MarkLevelChanged();
        RedrawEditorView();
    });

    Run(32920, [this] {
        const std::string path = AskFile(false, nullptr, "Physics database (*.phdb)||", "phdb");
        if (path.empty())
            return;
        if (PhysicsDatabase::UpdateFromLevel(GetWorld(), path.c_str()))
            LogPrint("Physics database saved");
        else
            LogPrint("Error: Can't save database <%s>", path.c_str());
    });
    Run(32921, [this] {
        // The last argument makes AskFile put the current folder back; the other AskFile calls
        // here leave it wherever the dialog does.
        const std::string path = AskFile(true, nullptr, "Physics database (*.phdb)|", nullptr, true);
        if (path.empty())
            return;
        PhysicsDatabase::AssignToSelection(GetWorld(), path.c_str());
        // The same objects stay selected, but their data may have changed, so the listeners are
        // told by hand.
        GetWorld().GetSelectionManager().NotifyListeners();
        RedrawEditorView();
    });

    Run(32956, [this] {
        const std::string path = AskFile(false, nullptr, "Zint camera (*.zcm)|*.zcm||", "zcm");
        // Null when there is no active view or it is of another type; the test below covers this
        // together with Cancel, before the view is used.
        auto* view = dynamic_cast<RenderView*>(GetWorld().GetActiveView());
        if (path.empty() || !view)
            return;
        if (!view->SaveAsZCM(path.c_str()))
            LogPrint("WARNING: Failed to save camera <%s>: %s", path.c_str(), LastSaveError().c_str());
    });

    Run(32858, [this] {
        EditStringDlg dlg(nullptr);
        dlg.m_Prompt = "Mission Name";
        dlg.m_Text = GetWorld().GetMissionProperties().GetFullName().GetText();
        // An empty name is treated like Cancel, so this dialog cannot blank the mission's name.
        if (dlg.DoModal() != IDOK || dlg.m_Text.empty())
            return;
        GetWorld().GetMissionProperties().SetFullName(dlg.m_Text.c_str());
        // Has to come after SetFullName, because the name is read back from the world and not from
        // the dialog.
        World::CreateLightmapFolders(GetWorld().GetMissionName());   // the lightmaps follow the name
        Doc().SetModifiedFlag(true);
    });

    // Export to Game: the mission file pair in the game folder.
    Run(32859, [this] {
        World& world = GetWorld();
        LogPrint("Export to game mission: %s", world.GetMissionName());
        // A copy taken before the export, to compare with the state afterwards. The comparison
        // does not look at `done`, as an export may repack and then fail; when nothing was
        // repacked, the modified flag is left alone.
        const std::vector<uint32_t> packing = LightmapPackingState(world);
        const bool done = RunShowingExportMessages([&] { return ExportToGame(world); });
        LogPrint(done ? "Finished exporting..." : "Failed to export to game...");
        // A repacking changes the descriptions, which the level file keeps.
        if (LightmapPackingState(world) != packing)
            Doc().SetModifiedFlag(true);
    });
    // Export Terrain: the landscape build options; the editor's landscape file has no levels of
    // detail, so of the five only the leaf size reaches the export.
    Run(32862, [this] {
        // The handler tests for itself and does not lean on the update rule, so it also holds when
        // the command arrives without that rule being asked.
        Terrain* terrain = TerrainToExport(GetWorld());
        if (!terrain)
            return;
        ExportTerrainDlg dlg(nullptr);
        if (dlg.DoModal() != IDOK)
            return;
        const int minFaces = dlg.m_MinLeafTriangles;
        // Redrawn before the export starts, since the job keeps control until it is finished.
        RedrawEditorView();
        LogPrint("Export Terrain: %s", terrain->m_TerrainFileName.c_str());
        const bool done = RunShowingExportMessages([&] { return ExportTerrainToGame(*terrain, minFaces); });
        LogPrint(done ? "Finished exporting..." : "Failed to export to game...");
    });
    Update(32862, [this](gui::CmdUI& ui) { ui.Enable(TerrainToExport(GetWorld()) != nullptr); });
    // Xbox synchronize: mirrors the game folder onto the console folder of g_xboxdir.
    Run(32975, [] {
        // Returns only once the message list, if there is one, has been closed. The closing line
        // below is logged after the capture has ended, so it is not part of that list.
        const bool done = RunShowingExportMessages([] { return CreateXBoxSynchronizer()->CheckProjectDirs(); });
        LogPrint(done ? "Project was successfully synchronized" : "Error: Can't synchronize game with xbox project");
    });
}

} // namespace Zint
