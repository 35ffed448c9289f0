// The terrain file exporter: the terrain node of the scene written as a terrain file (.qtf, version
// 0x102) with its options dialog 107 "Quorin terrain export (v 1.0):" and the copy of the used
// texture files.
#pragma once

#include "Loamcraft/PlugIn.h"

#include "Platform/ui/Dialog.h"

#include <functional>
#include <string>

namespace Zint::Host {
class INode;
}

namespace Zint::Loamcraft {

// How the last export ended, for the program and the tests (the host only sees 1 or 0).
enum class ExportResult { None, Exported, Cancelled, NoTerrain, Failed };

// Settings kept for as long as the host runs.
struct QtfExportSettings {
    bool copyTextures = false;
    bool useTexturesFolder = false;
    std::string texturesFolder;  // ends with a folder separator when set
};
QtfExportSettings& QtfSettings();

namespace dlg107 {
inline constexpr uint32_t kTemplate = 107;
inline constexpr uint32_t kSet = 1001, kCopyTextures = 1004, kCancel = 1010, kExport = 1011, kTexturesDir = 1012;
}  // namespace dlg107

// The folder browser of both option dialogs: the chosen folder with a trailing separator, empty when
// the browser was cancelled.
std::string BrowseTexturesFolder(const std::string& current);

// The start both exporters share: the time set to 0, the terrain node searched (the selection only
// when the options ask for it), the message box "No terrain nodes found" with the exporter's caption
// when there is none, then the options dialog unless prompts are suppressed. The node, or null with
// the result (no terrain, cancelled) set.
Host::INode* StartTerrainExport(Host::ExpInterface* ei, Host::Interface* ip, bool suppressPrompts, uint32_t options,
                                const char* caption, const std::function<bool()>& runOptionsDialog, ExportResult& result);
// The end both share: the message list shown and emptied, the result kept; the host's answer.
int FinishTerrainExport(bool written, ExportResult& result);

// What both option dialogs share: "Set" (1001) browses for the textures folder and is enabled while
// "Textures directory" (1012) is ticked; "Export" (1011), "Cancel" (1010) and the close box (taken as
// "Cancel") end the dialog, and however it ends every control is stored back into the settings.
class TerrainOptionsBase : public gui::Dialog {
public:
    TerrainOptionsBase(uint32_t templateId, std::string& texturesFolder);
    bool Confirmed() const { return m_confirmed; }
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnOK() override { Finish(true); }
    void OnCancel() override { Finish(false); }

protected:
    virtual void Store() = 0;
    // Clicks on the dialog's own buttons; true when handled.
    virtual bool OnButton(uint32_t id) { return false; }

private:
    void Finish(bool confirmed);
    std::string& m_folder;
    bool m_confirmed = false;
    bool m_finished = false;
};

class QuorinOptionsDialog : public TerrainOptionsBase {
public:
    QuorinOptionsDialog();
    bool OnInitDialog() override;

protected:
    void Store() override;
};
void RegisterQuorinOptionsTemplate();

class QuorinExport : public TerrainFilePlugIn<Host::SceneExport> {
public:
    QuorinExport() : TerrainFilePlugIn("QTF", "Quorin Terrain") {}
    Host::Class_ID ClassID() const override { return kQuorinExportClassID; }
    void GetClassName(std::string& name) const override { name = "QuorinTerrainExport"; }
    bool SupportsOptions(int, uint32_t options) override { return options == Host::SCENE_EXPORT_SELECTED; }
    int DoExport(const char* name, Host::ExpInterface* ei, Host::Interface* ip, bool suppressPrompts = false,
                 uint32_t options = 0) override;
    ExportResult LastResult() const { return m_result; }

private:
    ExportResult m_result = ExportResult::None;
};

}  // namespace Zint::Loamcraft
