/*
 * Fills a property page with two file rows that write straight into the World's terrain record,
 * and runs a dialog that holds landscape build options in its public members. Each row takes its
 * text from the terrain when the page is filled; browsing offers a path shortened by the game
 * folder, and a change is stored by matching the row's id. The dialog copies its edit boxes from
 * the members on opening and back into them on OK.
 */
#include "Panels/TerrainGameRollout.h"

#include "Panels/TerrainPanelTemplates.h"

#include "Shell/ShellDialogs.h"
#include "World/Terrain/TerrainPart.h"

#include "Kernel/ConVarTable.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/PropertyGrid.h"

#include <cctype>

namespace Zint {

namespace {

std::optional<std::string> BrowseExportFile(const char* title, const char* filter)
{
    gui::FileDialogRequest request;
    request.open = true;
    request.title = title;
    request.filter = filter;
    request.flags = gui::OFN_FILEMUSTEXIST | gui::OFN_NONETWORKBUTTON;
    // Cancel and an empty choice both return no value, so the caller can tell them from a picked
    // file.
    if (!gui::RunFileDialog(request) || request.paths.empty() || request.paths.front().empty())
        return std::nullopt;
    const char* gameDir = g_gamedir.GetString();
    return GameRelativePath(request.paths.front(), gameDir ? gameDir : "");
}

} // namespace

// Strips gameDir as a plain run of characters, so its own ending decides what is left: with
// "C:\Game\" the path "c:\game\Levels\a.zld" becomes "Levels\a.zld".
std::string GameRelativePath(const std::string& path, const std::string& gameDir)
{
    if (gameDir.empty() || path.size() < gameDir.size())
        return path;
    // toupper is undefined for negative values other than EOF, so each byte passes through
    // unsigned char first.
    for (size_t i = 0; i < gameDir.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(path[i])) != std::toupper(static_cast<unsigned char>(gameDir[i])))
            return path;
    return path.substr(gameDir.size());
}

void TerrainGameRollout::FillProperties(CPropertyCtrl& ctrl)
{
    ctrl.SetChangeCallback([](CPropertyCtrl&, DeclProperty& record) { OnPropertyChanged(record); });
    ctrl.SetUserData(this);
    ctrl.AddCategory(nullptr, true);
    const Terrain* terrain = GetWorldTerrain();
    const struct {
        const char* name;
        int id;
        std::string value;
        const char* title;
        const char* filter;
    } rows[] = {
        {"Terrain", kTerrain, terrain ? terrain->m_TerrainFileName : std::string(), "Select Terrain",
         "Zint Terrain (*.ZLD)|*.zld||"},
        {"Vegetation", kVegetation, terrain ? terrain->m_VegetationFileName : std::string(), "Select Vegetation",
         "Quorin Vegetation (*.qvg)|*.qvg||"},
    };
    for (const auto& row : rows) {
        DeclProperty* record = ctrl.AddProperty(this);
        if (!record)
            continue;
        record->name = row.name;
        record->type = PROP_BUTTON;
        record->text = row.value;
        record->id = row.id;
        // The lambda outlives rows, so it copies these two pointers; they stay valid because they
        // point at string literals.
        const char* title = row.title;
        const char* filter = row.filter;
        record->browse = [title, filter](CPropertyCtrl&, DeclProperty&) { return BrowseExportFile(title, filter); };
    }
}

void TerrainGameRollout::OnPropertyChanged(DeclProperty& record)
{
    // The terrain is looked up again at each change, so the callback relies on no pointer kept
    // from FillProperties. Without a terrain the edit is dropped.
    Terrain* terrain = GetWorldTerrain();
    if (!terrain)
        return;
    if (record.id == kTerrain)
        terrain->m_TerrainFileName = record.text;
    else if (record.id == kVegetation)
        terrain->m_VegetationFileName = record.text;
}

// ---- ExportTerrainDlg ----

ExportTerrainDlg::ExportTerrainDlg(gui::Window* parent) : gui::Dialog(IDD_EXPORT_TERRAIN, parent)
{
    RegisterTerrainPanelTemplates();
}

bool ExportTerrainDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    SetWindowInt(GetDlgItem(kMinLeafTriangles), m_MinLeafTriangles);
    SetWindowInt(GetDlgItem(kNumLods), m_NumLods);
    SetWindowInt(GetDlgItem(kMinTriangles), m_MinTriangleCount);
    SetWindowFloat(GetDlgItem(kLodFactor), m_LodFactor);
    return true;
}

void ExportTerrainDlg::OnOK()
{
    // The boxes are read before the base OnOK ends the dialog, while their windows still exist.
    m_MinLeafTriangles = GetWindowInt(GetDlgItem(kMinLeafTriangles));
    m_NumLods = GetWindowInt(GetDlgItem(kNumLods));
    m_MinTriangleCount = GetWindowInt(GetDlgItem(kMinTriangles));
    m_LodFactor = GetWindowFloat(GetDlgItem(kLodFactor));
    if (auto* box = GetControl<gui::Button>(kOptimize))
        m_Optimize = box->GetCheck() == BST_CHECKED;
    gui::Dialog::OnOK();
}

} // namespace Zint
