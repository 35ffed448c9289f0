/*
 * Runs one scene export from start to finish: it lists the scene, takes the options from the
 * dialog or from what was remembered, writes the model through an ExportContext and shows the
 * collected messages. The outcome is kept twice, as the 0 or 1 the host gets and as m_result for
 * LastResult.
 */
#include "ZintModel/ZintModelExport.h"

#include "ZintModel/AttribConfig.h"
#include "ZintModel/ExportContext.h"
#include "ZintModel/ExportLog.h"
#include "ZintModel/NodeMarks.h"
#include "ZintModel/OptionsDialog.h"
#include "ZintModel/PlugIn.h"

#include "Platform/modelhost/Interface.h"

namespace Zint::ZintModel {

const char* ExportResultName(ExportResult r)
{
    switch (r) {
    case ExportResult::Exported: return "exported";
    case ExportResult::Cancelled: return "cancelled";
    case ExportResult::NothingToExport: return "nothing to export";
    case ExportResult::Failed: return "failed";
    default: return "none";
    }
}

Host::Class_ID ZintModelExporter::ClassID() const { return kZintModelClassID; }

void* CreateHiddenDevice() { return nullptr; }
void DestroyHiddenDevice() {}

int ZintModelExporter::DoExport(const char* name, Host::ExpInterface* ei, Host::Interface* ip, bool suppressPrompts,
                                uint32_t options)
{
    // Failed stands until a later step replaces it, so the early return below needs no assignment
    // of its own.
    m_result = ExportResult::Failed;
    if (!ip || !ei) {
        ShowExportError("Nothing to export into %s", name ? name : "");
        return 0;
    }
    UseHostFolders(*ip);
    // The scene is enumerated at the time read back from the host, so the host is moved to 0
    // first.
    ip->SetTime(0, true);
    SceneEnumerator scene;
    scene.Enumerate(ei->theScene, ip, ip->GetTime(), (options & Host::SCENE_EXPORT_SELECTED) != 0);
    scene.Filter();
    // A fatal mark left by an earlier export would stop this one at the IsExportFatal test below.
    ClearExportFatal();
    // Scene readers clamp key times to the key limit: an animation that reaches it lost its later keys.
    const Host::Interval range = ip->GetAnimRange();
    if (range.End() >= Host::TIME_KeyLimit || range.Start() <= -Host::TIME_KeyLimit)
        ExportWarning("WARNING: The animation reaches %d ticks (%.0f s): key times past that are clamped to it",
                      Host::TIME_KeyLimit, Host::TicksToSec(Host::TIME_KeyLimit));
    ExportOptions exportOptions(scene, *ip);
    bool confirmed = true;
    if (suppressPrompts) {
        RestoreNodeOptions(exportOptions);
        ApplyDialogOptions(exportOptions);
    } else {
        OptionsDialog dialog(exportOptions);
        dialog.DoModal();
        confirmed = dialog.Confirmed();
    }
    if (!confirmed) {
        m_result = ExportResult::Cancelled;
        return 1;
    }
    const ExportSettings& settings = Settings();
    if (settings.writeLog && !settings.logPath.empty())
        CreateExportLog(settings.logPath.c_str());
    bool written = false, nothing = false;
    {
        // The inner block ends the context's life before the message list is shown and cleared.
        ExportContext context(scene, exportOptions);
        if (context.Init() && !IsExportFatal()) {
            if (context.HasNodes()) {
                written = context.WriteModel(name ? name : "");
                if (exportOptions.showExportInfo)
                    context.Report();
            } else {
                // A scene without nodes is told apart from a failure in m_result, though the host
                // gets 0 for both.
                ExportWarning("%s", NoObjectsWarning(*ip->GetRootNode()).c_str());
                nothing = true;
            }
        }
    }
    ShowErrorList();
    ClearMessageList();
    DestroyHiddenDevice();
    m_result = written ? ExportResult::Exported : nothing ? ExportResult::NothingToExport : ExportResult::Failed;
    return written ? 1 : 0;
}

}  // namespace Zint::ZintModel
