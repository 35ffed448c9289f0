/*
 * Turns the scene's terrain node into landscape bytes and saves them under the export name. The
 * options dialog and the export meet in one shared settings object: the dialog fills its boxes
 * from it and stores back into it, and DoExport reads it afterwards. DoExport then runs in a fixed
 * order: aliases, collected mesh, quad-tree, levels of detail, cache optimisation, landscape
 * bytes, heightmap, save, texture copy. Each stage works on what the one before it left, so the
 * heightmap has to be written into the bytes before they are saved. Trouble with the preview, the
 * separate heightmap file or the heightmap itself is a warning and does not change the result.
 */
#include "Loamcraft/TerrainExport.h"

#include "Loamcraft/DialogHelpers.h"
#include "Loamcraft/Heightmap.h"
#include "Loamcraft/LandscapeQuadTree.h"
#include "Loamcraft/MessageList.h"
#include "Loamcraft/TerrainCollector.h"

#include "Platform/modelhost/Interface.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/win32/AsciiCase.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/MessageBox.h"
#include "Platform/win32/SafeSave.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace Zint::Loamcraft {

using namespace dlg101;

namespace {

// The spin range, Store and the too-small report share this bound, so the report does not advise a
// value that the dialog would clamp away.
constexpr int kSmallestMinLeaf = 200;  // the lower end of "Min leaf triangles:"
// Longest text kept, in characters, for alias words, names with the DDS extension, and the paths
// and names taken from the dialog.
constexpr size_t kWordLimit = 511;
}

ZldExportSettings& ZldSettings()
{
    // Created at the first call and kept afterwards, so one export's choices are the next dialog's
    // starting values.
    static ZldExportSettings s_settings;
    return s_settings;
}

std::vector<std::pair<std::string, std::string>>& AliasList()
{
    static std::vector<std::pair<std::string, std::string>> s_aliases;
    return s_aliases;
}

// Splits the whole file by lines and takes the first two words of each as name and replacement;
// further words on the line are ignored. The list is cleared before the read, so a failed read
// cannot leave the aliases of an earlier export in force.
void ReadAliasFile(const std::string& path)
{
    auto& list = AliasList();
    list.clear();
    std::vector<uint8_t> bytes;
    if (!HostReadFile(HostPath(path).c_str(), bytes, uint64_t(1) << 26))
        return;
    // Words separated by blanks, two a line; a line with one word is left out.
    std::string text(bytes.begin(), bytes.end());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::vector<std::string> words;
        size_t i = pos;
        while (i < end && words.size() < 2) {
            while (i < end && std::isspace(static_cast<unsigned char>(text[i])))
                ++i;
            const size_t start = i;
            // The scan runs to the real end of the word even when the copy below is cut, so the
            // tail of an overlong word is not taken for the second word. A carriage return counts
            // as a blank and ends a word too.
            while (i < end && !std::isspace(static_cast<unsigned char>(text[i])))
                ++i;
            if (i > start)
                words.push_back(text.substr(start, std::min(i - start, kWordLimit)));
        }
        if (words.size() == 2)
            list.emplace_back(words[0], words[1]);
        pos = end + 1;
    }
}

// Looks the full name up without regard to case, then applies the DDS rule to the result. The
// replacement is not looked up again, so aliases do not chain.
std::string MapTextureName(const std::string& name)
{
    std::string out = name;
    for (const auto& [from, to] : AliasList())
        if (Ascii::EqualsNoCase(from, name)) {
            out = to;
            // The first matching line of the alias file wins; later duplicates have no effect.
            break;
        }
    if (!ZldSettings().ddsExtension)
        return out;
    // The tag is split off first so that a dot inside it is not mistaken for the extension.
    // "rock.tga<surface=Stone>" splits into "rock.tga" and "<surface=Stone>" and becomes
    // "rock.dds<surface=Stone>"; a plain "rock" has no dot and becomes "rock.dds".
    const size_t lt = out.rfind('<');
    const std::string tag = lt == std::string::npos ? std::string() : out.substr(lt);
    const std::string base = lt == std::string::npos ? out : out.substr(0, lt);
    const size_t dot = base.rfind('.');
    std::string result = (dot == std::string::npos ? base : base.substr(0, dot)) + ".dds" + tag;
    if (result.size() > kWordLimit)
        result.resize(kWordLimit);
    return result;
}

// ---- dialog 101

void RegisterTerrainOptionsTemplate()
{
    // The dialog's constructor calls this each time, so a template that is already registered is
    // left alone.
    if (gui::FindDialogTemplate(kTemplate))
        return;
    gui::DialogTemplate t;
    t.id = kTemplate;
    t.caption = "Zint landscape export (v 0.45):";
    t.rect = {0, 0, 300, 230};
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    const uint32_t check = BS_AUTOCHECKBOX | WS_TABSTOP;
    const uint32_t edit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    const uint32_t spin = gui::UDS_SETBUDDYINT | gui::UDS_ALIGNRIGHT;
    auto label = [&](const char* text, gui::Rect r) { t.Add(0xFFFF, gui::ControlKind::Label, text, r); };
    // Adds one edit box with its spin control directly to the right: with x = 12 the edit spans 84
    // to 122 and the spin 122 to 132. A null text leaves the label out for rows whose check box
    // already names them.
    auto number = [&](const char* text, uint32_t e, uint32_t s, int y, int x = 12, uint32_t extra = 0) {
        if (text)
            label(text, {x, y + 2, x + 70, y + 10});
        t.Add(e, gui::ControlKind::Edit, "", {x + 72, y, x + 110, y + 12}, edit | extra);
        t.Add(s, gui::ControlKind::Spin, "", {x + 110, y, x + 120, y + 12}, spin | extra);
    };
    t.Add(0xFFFF, gui::ControlKind::GroupBox, "Quad-tree:", {7, 30, 145, 50});
    number("Min leaf triangles:", kMinLeafEdit, kMinLeafSpin, 36);
    t.Add(0xFFFF, gui::ControlKind::GroupBox, "Lod info:", {7, 52, 145, 100});
    number("Number of lods:", kLodsEdit, kLodsSpin, 58);
    number("Min triangle count:", kMinTrisEdit, kMinTrisSpin, 72);
    number("Lod factor:", kFactorEdit, kFactorSpin, 86);
    t.Add(0xFFFF, gui::ControlKind::GroupBox, "Layers:", {7, 102, 145, 150});
    // The base layer is shown but cannot be changed: its controls are disabled, Store does not
    // read them, and DoExport uses layer 0.
    t.Add(kBase, gui::ControlKind::AutoCheckBox, "Base:", {12, 108, 80, 118}, check | WS_DISABLED);
    number(nullptr, kBaseEdit, kBaseSpin, 108, 12, WS_DISABLED);
    t.Add(kBlender, gui::ControlKind::AutoCheckBox, "Blender:", {12, 122, 80, 132}, check);
    number(nullptr, kBlenderEdit, kBlenderSpin, 122);
    t.Add(kLightmap, gui::ControlKind::AutoCheckBox, "Lightmap:", {12, 136, 80, 146}, check);
    number(nullptr, kLightmapEdit, kLightmapSpin, 136);
    t.Add(kOptimize, gui::ControlKind::AutoCheckBox, "Optimize geometry", {12, 154, 140, 164}, check);
    t.Add(0xFFFF, gui::ControlKind::GroupBox, "Textures:", {150, 30, 293, 100});
    t.Add(kCopyTextures, gui::ControlKind::AutoCheckBox, "Copy textures", {155, 38, 250, 48}, check);
    t.Add(kTexturesDir, gui::ControlKind::AutoCheckBox, "Textures directory", {155, 52, 240, 62}, check);
    t.Add(kSet, gui::ControlKind::PushButton, "Set", {245, 50, 288, 63}, WS_TABSTOP);
    t.Add(kDds, gui::ControlKind::AutoCheckBox, "Set extension DDS", {155, 66, 250, 76}, check);
    t.Add(kAliases, gui::ControlKind::PushButton, "Aliases", {155, 80, 240, 94}, WS_TABSTOP);
    t.Add(kClear, gui::ControlKind::PushButton, "Clear", {245, 80, 288, 94}, WS_TABSTOP);
    t.Add(0xFFFF, gui::ControlKind::GroupBox, "Heightmap:", {150, 102, 293, 200});
    t.Add(kHeightmap, gui::ControlKind::AutoCheckBox, "Export", {155, 110, 250, 120}, check);
    number("Width:", kWidthEdit, kWidthSpin, 124, 155);
    number("Height:", kHeightEdit, kHeightSpin, 138, 155);
    t.Add(kPreview, gui::ControlKind::AutoCheckBox, "Preview", {155, 152, 210, 162}, check);
    t.Add(kPreviewPath, gui::ControlKind::Edit, "", {212, 151, 288, 163}, edit);
    t.Add(kHeightmapFile, gui::ControlKind::AutoCheckBox, "", {155, 168, 165, 178}, check);
    t.Add(kHeightmapName, gui::ControlKind::Edit, "", {168, 167, 288, 179}, edit);
    t.Add(kExport, gui::ControlKind::DefPushButton, "Export", {180, 208, 230, 222}, WS_TABSTOP);
    t.Add(kCancel, gui::ControlKind::PushButton, "Cancel", {236, 208, 286, 222}, WS_TABSTOP);
    gui::RegisterDialogTemplate(std::move(t));
}

TerrainOptionsDialog::TerrainOptionsDialog() : TerrainOptionsBase(kTemplate, ZldSettings().texturesFolder)
{
    RegisterTerrainOptionsTemplate();
}

namespace {

void AliasCaption(gui::Dialog& d)
{
    const std::string& file = ZldSettings().aliasFile;
    d.SetDlgItemText(kAliases, file.empty() ? std::string("Aliases") : FilePart(file));
}

}  // namespace

bool TerrainOptionsDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    const ZldExportSettings& s = ZldSettings();
    // The limits given here are repeated in Store, because text typed into the box is checked
    // there; change both together.
    auto numberBox = [&](uint32_t e, uint32_t sp, int lo, int hi, const std::string& value) {
        if (auto* spin = GetControl<gui::SpinCtrl>(sp))
            spin->SetRange32(lo, hi);
        SetDlgItemText(e, value);
    };
    numberBox(kMinLeafEdit, kMinLeafSpin, kSmallestMinLeaf, 10000, std::to_string(s.minLeafTriangles));
    numberBox(kLodsEdit, kLodsSpin, 0, 3, std::to_string(s.levels));
    numberBox(kMinTrisEdit, kMinTrisSpin, 20, 100, std::to_string(s.minTriangles));
    char factor[32];
    // Two decimals are shown, and Store reads this text back, so a finer factor is rounded once
    // the dialog is stored.
    std::snprintf(factor, sizeof factor, "%.2f", double(s.levelFactor));
    numberBox(kFactorEdit, kFactorSpin, 10, 95, factor);
    numberBox(kBaseEdit, kBaseSpin, 0, 5, "0");
    numberBox(kBlenderEdit, kBlenderSpin, 0, 5, std::to_string(s.blenderChannel));
    numberBox(kLightmapEdit, kLightmapSpin, 0, 5, std::to_string(s.lightmapChannel));
    numberBox(kWidthEdit, kWidthSpin, 8, 1024, std::to_string(s.heightmapWidth));
    numberBox(kHeightEdit, kHeightSpin, 8, 1024, std::to_string(s.heightmapHeight));
    SetChecked(*this, kBase, true);
    SetChecked(*this, kBlender, s.blender);
    SetChecked(*this, kLightmap, s.lightmap);
    SetChecked(*this, kOptimize, s.optimize);
    SetChecked(*this, kCopyTextures, s.copyTextures);
    SetChecked(*this, kTexturesDir, s.useTexturesFolder);
    EnableItem(*this, kSet, s.useTexturesFolder);
    SetChecked(*this, kDds, s.ddsExtension);
    SetChecked(*this, kHeightmap, s.heightmap);
    SetChecked(*this, kPreview, s.preview);
    SetDlgItemText(kPreviewPath, s.previewPath);
    SetChecked(*this, kHeightmapFile, s.heightmapFile);
    SetDlgItemText(kHeightmapName, s.heightmapName);
    AliasCaption(*this);
    return true;
}

// Handles the two alias buttons and returns false for other ids. The alias file changes in the
// settings at once, without waiting for Store; its contents are read at the export.
bool TerrainOptionsDialog::OnButton(uint32_t id)
{
    ZldExportSettings& s = ZldSettings();
    if (id == kAliases) {
        gui::FileDialogRequest request;
        request.title = "Select text file:";
        request.filter = "Text file (*.txt)|*.txt||";
        request.defaultExt = "txt";
        request.initialPath = s.aliasFile;
        if (gui::RunFileDialog(request) && !request.paths.empty()) {
            s.aliasFile = request.paths.front().substr(0, kWordLimit);
            AliasCaption(*this);
        }
        return true;
    }
    if (id == kClear) {
        s.aliasFile.clear();
        AliasCaption(*this);
        return true;
    }
    return false;
}

// Reads a whole decimal number and clamps it to lo..hi; text that is not entirely a number keeps
// the current value. For the level count (0 to 3), "7" gives 3 while "2x" leaves the setting as it
// was.
int TerrainOptionsDialog::Number(uint32_t id, int lo, int hi, int current) const
{
    const std::string text = GetDlgItemText(id);
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test: strtol would stop at the terminator and return 0, which would
    // pass as a number and be clamped to lo.
    if (text.empty() || !end || *end)
        return current;
    return int(std::clamp<long>(v, lo, hi));
}

// Copies the controls into the shared settings. Numbers that cannot be read keep their earlier
// values, so a typing slip does not reset a setting.
void TerrainOptionsDialog::Store()
{
    ZldExportSettings& s = ZldSettings();
    s.minLeafTriangles = Number(kMinLeafEdit, kSmallestMinLeaf, 10000, s.minLeafTriangles);
    s.levels = Number(kLodsEdit, 0, 3, s.levels);
    s.minTriangles = Number(kMinTrisEdit, 20, 100, s.minTriangles);
    const std::string factor = GetDlgItemText(kFactorEdit);
    char* end = nullptr;
    const double f = std::strtod(factor.c_str(), &end);
    // The factor follows the rule of Number: the text must be used up completely, and the value is
    // then held between 0.1 and 0.95.
    if (!factor.empty() && end && *end == 0)
        s.levelFactor = float(std::clamp(f, 0.1, 0.95));
    s.blender = IsChecked(*this, kBlender);
    s.blenderChannel = Number(kBlenderEdit, 0, 5, s.blenderChannel);
    s.lightmap = IsChecked(*this, kLightmap);
    s.lightmapChannel = Number(kLightmapEdit, 0, 5, s.lightmapChannel);
    s.optimize = IsChecked(*this, kOptimize);
    s.copyTextures = IsChecked(*this, kCopyTextures);
    // The check box counts only with a folder chosen; otherwise DoExport falls back to the folder
    // named after the export file.
    s.useTexturesFolder = IsChecked(*this, kTexturesDir) && !s.texturesFolder.empty();
    s.ddsExtension = IsChecked(*this, kDds);
    s.heightmap = IsChecked(*this, kHeightmap);
    s.heightmapWidth = Number(kWidthEdit, 8, 1024, s.heightmapWidth);
    s.heightmapHeight = Number(kHeightEdit, 8, 1024, s.heightmapHeight);
    s.preview = IsChecked(*this, kPreview);
    s.previewPath = GetDlgItemText(kPreviewPath).substr(0, kWordLimit);
    s.heightmapFile = IsChecked(*this, kHeightmapFile);
    s.heightmapName = GetDlgItemText(kHeightmapName).substr(0, kWordLimit);
}

// ---- the export

namespace {

// A terrain with fewer faces than twice "Min leaf triangles:" is never split, and a landscape needs a
// split root: the reason and the setting that lets it through.
void ReportTerrainTooSmall(int faces, int minLeaf)
{
    // With 1000 faces and a minimum of 700 the half is 500, which is allowed, so 500 is suggested.
    // With 300 faces the half is 150, below the smallest setting of 200, so no setting helps and
    // the message asks for 400 faces.
    if (faces / 2 >= kSmallestMinLeaf)
        ExportWarning("ERROR: The terrain has %d faces, fewer than twice \"Min leaf triangles:\" (%d), so it makes "
                      "no quad-tree: set \"Min leaf triangles:\" (--min-leaf) to %d or less",
                      faces, minLeaf, faces / 2);
    else
        ExportWarning("ERROR: The terrain has %d faces, fewer than twice the smallest \"Min leaf triangles:\" (%d), "
                      "so it makes no quad-tree: a landscape needs a terrain of at least %d faces",
                      faces, kSmallestMinLeaf, 2 * kSmallestMinLeaf);
}

}  // namespace

int TerrainExport::DoExport(const char* name, Host::ExpInterface* ei, Host::Interface* ip, bool suppressPrompts,
                            uint32_t options)
{
    // Set before anything can return, so a null name, which skips the start altogether, reports a
    // failure and returns 0.
    m_result = ExportResult::Failed;
    // The dialog is handed over as a callback that answers whether the user confirmed it.
    Host::INode* node = name ? StartTerrainExport(ei, ip, suppressPrompts, options, "TerrainExport:", [] {
        TerrainOptionsDialog dialog;
        dialog.DoModal();
        return dialog.Confirmed();
    }, m_result) : nullptr;
    // Having no node is not necessarily an error: an outcome other than Failed in m_result returns
    // 1.
    if (!node)
        return m_result == ExportResult::Failed ? 0 : 1;
    ZldExportSettings& s = ZldSettings();
    // With prompts suppressed the base layer only, with the vertex colours.
    int channels[4] = {0, -1, -1, -1};
    // Suppressed prompts override the layers alone; levels, heightmap, optimisation and texture
    // copying still come from the shared settings.
    uint32_t flags = kLayerColors;
    if (!suppressPrompts) {
        // The lightmap flag and its channel are switched together: with the lightmap on, the flags
        // are 2 | 4 = 6 and channels[2] holds the layer. The fourth entry, detail, stays -1
        // because the dialog has no setting for it.
        flags = kLayerColors | (s.lightmap ? kLayerLightmap : 0);
        channels[1] = s.blender ? s.blenderChannel : -1;
        channels[2] = s.lightmap ? s.lightmapChannel : -1;
    }
    // The file is read anew at each export, so edits made to it in between are picked up. Without
    // a file the list is emptied, or old aliases would go on renaming textures.
    if (s.aliasFile.empty())
        AliasList().clear();
    else
        ReadAliasFile(s.aliasFile);
    int result = 1;
    {
        // The collector is declared before the tree built from it, so it outlives the tree; both
        // are gone before the closing call.
        TerrainCollector collector;
        if (!collector.Collect(node, ip, flags, channels)) {
            ExportWarning("ERROR: Failed to create mesh");
            result = 0;
        } else {
            LandscapeQuadTree tree;
            tree.SetInterface(ip);
            // Neither warning ends the export: the result follows from WriteLandscape and the
            // save. The root is looked at only after a successful Build.
            if (!tree.Build(collector, s.minLeafTriangles, collector.Flags(), collector.ChannelCount()))
                ExportWarning("ERROR: Failed to generate quad-tree");
            else if (!tree.Root()->HasChildren())
                ReportTerrainTooSmall(int(collector.Faces().size()), s.minLeafTriangles);
            // Levels and cache optimisation change the tree, so both have to come before
            // WriteLandscape turns it into bytes.
            if (s.levels > 0)
                tree.BuildLods(s.levels, s.minTriangles, s.levelFactor);
            if (s.optimize)
                tree.OptimizeForCache();
            // One name for each texture, in the collector's order, so that a position in this list
            // still means the same texture. Leaving an entry out would shift the ones after it.
            std::vector<std::string> names;
            for (const TerrainTexture& tex : collector.Textures())
                names.push_back(MapTextureName(tex.fileName));
            std::vector<uint8_t> file;
            const bool written = tree.WriteLandscape(file, names);
            result = written ? 1 : 0;
            if (s.heightmap) {
                HeightmapBuilder heightmap;
                // The preview and the separate file do not depend on the landscape having been
                // written; putting the heightmap into the landscape bytes does.
                if (heightmap.Build(tree, uint32_t(s.heightmapWidth), uint32_t(s.heightmapHeight))) {
                    if (s.preview) {
                        const std::string preview =
                            s.previewPath.empty() ? FolderPart(name) + "heightmap_preview.tga" : s.previewPath;
                        if (!heightmap.WritePreview(preview))
                            ExportWarning("WARNING: Failed to create file <%s>", preview.c_str());
                    }
                    // A separate file replaces the copy inside the landscape. With the box checked
                    // but no name given, the heightmap goes into the landscape instead. The name
                    // "isle" gives "isle.hmp" beside the export file.
                    if (s.heightmapFile && !s.heightmapName.empty()) {
                        const std::string hmp = FolderPart(name) + s.heightmapName + ".hmp";
                        if (!heightmap.WriteFile(hmp))
                            ExportWarning("WARNING: Failed to create file <%s>", hmp.c_str());
                    } else if (written) {
                        heightmap.Write(file);
                    }
                } else {
                    ExportWarning("WARNING: Failed to create heightmap");
                }
            }
            // The file is saved whole: a failed save leaves an older file of that name as it was.
            if (written && !SafeSaveBytes(HostPath(name), file.data(), file.size())) {
                ExportWarning("WARNING: Failed to create file <%s>", name);
                result = 0;
            }
            // Levels are numbered from 1 in the message and from 0 in the tree: with two levels,
            // LOD 1 reads index 0 and LOD 2 index 1.
            for (int l = 1; l <= s.levels; ++l)
                ExportWarning("INFO: Average faces count per leaf for LOD %d: %d", l, tree.AverageLeafFaces(l - 1));
            // Reached even when the save failed, as long as the mesh was collected. The collector
            // gets just the folder, not the mapped names.
            if (s.copyTextures)
                collector.CopyTextures(s.useTexturesFolder ? s.texturesFolder : TexturesFolderFor(name));
        }
    }
    return FinishTerrainExport(result != 0, m_result);
}

}  // namespace Zint::Loamcraft
