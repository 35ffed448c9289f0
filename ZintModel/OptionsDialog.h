// Dialog 101 "Zint model export (version 1.05):": the export settings and, per mesh and helper, the
// frames, sampling and skin options of its entry. Its changes reach the option set as they are made;
// when it ends (Export, Cancel or the close box) every setting is stored back, so a cancelled dialog
// still remembers them.
#pragma once

#include "ZintModel/ExportOptions.h"

#include "Platform/ui/Dialog.h"

namespace Zint::ZintModel {

namespace dlg101 {
inline constexpr uint32_t kTemplate = 101;
inline constexpr uint32_t kMeshes = 1001, kHelpers = 1002;
inline constexpr uint32_t kExport = 1008, kCancel = 1009;
inline constexpr uint32_t kMeshSampling = 1012, kHelperSampling = 1013;
inline constexpr uint32_t kSmoothGroups = 1014, kShowInfo = 1015, kSkeletonName = 1016;
inline constexpr uint32_t kExportSkeleton = 1017, kExportSkeletonAnim = 1018;
inline constexpr uint32_t kMeshNoParent = 1019, kHelperNoParent = 1020;
inline constexpr uint32_t kAnimationSet = 1021, kScript = 1022, kRelative = 1023, kAnimatedBox = 1024;
inline constexpr uint32_t kCollision = 1029, kPathTag = 1030, kNoLeaf = 1031, kForceAnimFile = 1032;
inline constexpr uint32_t kModelInfo = 1033, kLogPath = 1034, kWriteLog = 1035, kCopyTextures = 1036;
inline constexpr uint32_t kTexturesDir = 1037, kSetDir = 1038, kOptimize = 1039, kTagText = 1053;
inline constexpr uint32_t kMeshStepEdit = 1490, kMeshFramesEdit = 1491, kHelperStepEdit = 1492;
inline constexpr uint32_t kHelperFramesEdit = 1493, kBonesEdit = 1494, kBoxStepEdit = 1495;
inline constexpr uint32_t kMeshStepSpin = 1496, kMeshFramesSpin = 1497, kHelperStepSpin = 1498;
inline constexpr uint32_t kHelperFramesSpin = 1499, kBonesSpin = 1500, kBoxStepSpin = 1501;
inline constexpr uint32_t kChannelsEdit = 1502, kChannelsSpin = 1503, kComputeBump = 1504;
}  // namespace dlg101

void RegisterOptionsDialogTemplate();

class OptionsDialog : public gui::Dialog {
public:
    explicit OptionsDialog(ExportOptions& options);
    // True when the user chose Export.
    bool Confirmed() const { return m_confirmed; }

    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnOK() override { Finish(true); }
    void OnCancel() override { Finish(false); }

    // The entry of the selected mesh or helper (null when none).
    NodeExportOptions* SelectedMesh();
    NodeExportOptions* SelectedHelper();

private:
    void FillLists();
    void LoadMesh();
    void LoadHelper();
    void EditChanged(uint32_t id);
    void Finish(bool confirmed);
    bool Checked(uint32_t id) const;
    void SetChecked(uint32_t id, bool on);
    void SetInt(uint32_t id, int value);
    void Enable(uint32_t id, bool on);
    int SpinValue(uint32_t editId, uint32_t spinId, bool& ok) const;

    ExportOptions& m_options;
    bool m_ready = false;
    bool m_filling = false;
    bool m_confirmed = false;
    bool m_finished = false;
};

}  // namespace Zint::ZintModel
