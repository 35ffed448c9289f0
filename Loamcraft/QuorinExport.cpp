/*
 * Runs a terrain export from the host's call to the written file. DoExport lets StartTerrainExport
 * find the node and ask for the options, hands the node to a TerrainCollector that writes the file
 * and copies textures, and ends with FinishTerrainExport. The dialog and the export do not talk
 * directly: the dialog stores its controls in the static QtfSettings, and DoExport reads them from
 * there afterwards. An ExportResult passed by reference carries the reason when no node comes
 * back.
 */
#include "Loamcraft/QuorinExport.h"

#include "Loamcraft/DialogHelpers.h"
#include "Loamcraft/MessageList.h"
#include "Loamcraft/TerrainCollector.h"

#include "Platform/modelhost/Interface.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Styles.h"
#include "Platform/win32/MessageBox.h"

namespace Zint::Loamcraft {

using namespace dlg107;

QtfExportSettings& QtfSettings()
{
    static QtfExportSettings s_settings;
    return s_settings;
}

std::string BrowseTexturesFolder(const std::string& current)
{
    std::string folder = gui::BrowseForFolder("Select directory to copy:", current, gui::BIF_RETURNONLYFSDIRS);
    // An empty answer stays empty, so a cancelled browser does not turn into the root folder "/".
    // A chosen "/tmp/tex" becomes "/tmp/tex/".
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    return folder;
}

void RegisterQuorinOptionsTemplate()
{
    // The dialog's constructor calls this each time, so a template that is already registered is
    // left alone.
    if (gui::FindDialogTemplate(kTemplate))
        return;
    gui::DialogTemplate t;
    t.id = kTemplate;
    t.caption = "Quorin terrain export (v 1.0):";
    t.rect = {0, 0, 186, 74};
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    const uint32_t check = BS_AUTOCHECKBOX | WS_TABSTOP;
    t.Add(0xFFFF, gui::ControlKind::GroupBox, "Textures:", {7, 3, 179, 48});
    t.Add(kCopyTextures, gui::ControlKind::AutoCheckBox, "Copy textures", {12, 13, 120, 23}, check);
    t.Add(kTexturesDir, gui::ControlKind::AutoCheckBox, "Textures directory", {12, 28, 120, 38}, check);
    t.Add(kSet, gui::ControlKind::PushButton, "Set", {130, 26, 174, 40}, WS_TABSTOP);
    t.Add(kExport, gui::ControlKind::DefPushButton, "Export", {40, 54, 90, 68}, WS_TABSTOP);
    t.Add(kCancel, gui::ControlKind::PushButton, "Cancel", {96, 54, 146, 68}, WS_TABSTOP);
    gui::RegisterDialogTemplate(std::move(t));
}

// The folder is held by reference to the settings' own string, so "Set" changes the setting at
// once, and the string must outlive the dialog.
TerrainOptionsBase::TerrainOptionsBase(uint32_t templateId, std::string& texturesFolder)
    : gui::Dialog(templateId, gui::Dialog::GetDefaultOwner()), m_folder(texturesFolder)
{
}

bool TerrainOptionsBase::OnCommand(uint64_t wParam, int64_t lParam)
{
    // The high word of wParam holds the notification code and the low word the control id; only
    // clicks are handled here.
    if (gui::HiWord(wParam) != BN_CLICKED)
        return gui::Dialog::OnCommand(wParam, lParam);
    switch (const uint32_t id = gui::LoWord(wParam)) {
    case kTexturesDir:
        EnableItem(*this, kSet, IsChecked(*this, kTexturesDir));
        return true;
    case kSet:
        m_folder = BrowseTexturesFolder(m_folder);
        return true;
    case kExport:
        Finish(true);
        return true;
    case kCancel:
        Finish(false);
        return true;
    default:
        // The derived dialog gets its chance at ids unknown here before the base class does.
        return OnButton(id) || gui::Dialog::OnCommand(wParam, lParam);
    }
}

void TerrainOptionsBase::Finish(bool confirmed)
{
    // The first ending wins: a later call can neither change the answer nor store the controls
    // again.
    if (m_finished)
        return;
    m_finished = true;
    m_confirmed = confirmed;
    // The controls are read before EndDialog, while the dialog is still there to be asked.
    Store();
    EndDialog(confirmed ? IDOK : IDCANCEL);
}

QuorinOptionsDialog::QuorinOptionsDialog() : TerrainOptionsBase(kTemplate, QtfSettings().texturesFolder)
{
    RegisterQuorinOptionsTemplate();
}

bool QuorinOptionsDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    const QtfExportSettings& s = QtfSettings();
    SetChecked(*this, kCopyTextures, s.copyTextures);
    SetChecked(*this, kTexturesDir, s.useTexturesFolder);
    // OnCommand updates "Set" only on a click, so its first state has to be matched to the tick
    // here.
    EnableItem(*this, kSet, s.useTexturesFolder);
    return true;
}

void QuorinOptionsDialog::Store()
{
    QtfExportSettings& s = QtfSettings();
    s.copyTextures = IsChecked(*this, kCopyTextures);
    // A tick without a folder is stored as off, and DoExport then uses TexturesFolderFor instead
    // of an empty path.
    s.useTexturesFolder = IsChecked(*this, kTexturesDir) && !s.texturesFolder.empty();
}

Host::INode* StartTerrainExport(Host::ExpInterface* ei, Host::Interface* ip, bool suppressPrompts, uint32_t options,
                                const char* caption, const std::function<bool()>& runOptionsDialog, ExportResult& result)
{
    // Preset so that a null interface is reported as a failure without further code.
    result = ExportResult::Failed;
    if (!ei || !ip)
        return nullptr;
    // DoExport later asks the interface for its time again, so setting it here makes the search
    // and the channel test use the same frame.
    ip->SetTime(0, true);
    SceneEnumerator search;
    Host::INode* node = search.Find(ei->theScene, ip, ip->GetTime(), (options & Host::SCENE_EXPORT_SELECTED) != 0);
    if (!node) {
        MessageBoxA(ip->GetMAXHWnd(), "No terrain nodes found", caption, MB_OK | MB_ICONERROR);
        result = ExportResult::NoTerrain;
        return nullptr;
    }
    // The dialog comes after the search, so the user is not asked for options when there is
    // nothing to export.
    if (!suppressPrompts && !runOptionsDialog()) {
        result = ExportResult::Cancelled;
        return nullptr;
    }
    return node;
}

int FinishTerrainExport(bool written, ExportResult& result)
{
    ShowErrorList();
    ClearMessageList();
    result = written ? ExportResult::Exported : ExportResult::Failed;
    return written ? 1 : 0;
}

int QuorinExport::DoExport(const char* name, Host::ExpInterface* ei, Host::Interface* ip, bool suppressPrompts,
                           uint32_t options)
{
    m_result = ExportResult::Failed;
    Host::INode* node = name ? StartTerrainExport(ei, ip, suppressPrompts, options, "QuorinExport:", [] {
        QuorinOptionsDialog dialog;
        dialog.DoModal();
        return dialog.Confirmed();
    }, m_result) : nullptr;
    // With no node, a cancelled dialog or a scene without terrain still answers 1 to the host; a
    // null name or interface leaves Failed and answers 0. LastResult tells these cases apart.
    if (!node)
        return m_result == ExportResult::Failed ? 0 : 1;
    bool written = false;
    {
        // The inner block ends the collector's life before the message list is shown.
        TerrainCollector collector;
        // The blender layer only when the mesh has its channel: an editor terrain has one texture channel.
        const int channels[4] = {0, HasLayerChannel(node, ip->GetTime(), 1) ? 1 : -1, -1, -1};
        if (collector.Collect(node, ip, kLayerColors, channels)) {
            written = collector.WriteQtf(name);
            const QtfExportSettings& s = QtfSettings();
            // The copy does not enter the result: only WriteQtf decides whether the export counts
            // as written.
            if (s.copyTextures)
                collector.CopyTextures(s.useTexturesFolder ? s.texturesFolder : TexturesFolderFor(name));
        } else {
            // Added before FinishTerrainExport, which shows the list on failure as well, so the
            // user sees this line.
            ExportWarning("ERROR: Failed to create mesh");
        }
    }
    return FinishTerrainExport(written, m_result);
}

}  // namespace Zint::Loamcraft
