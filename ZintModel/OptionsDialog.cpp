/*
 * Shows the export settings and the per-node options in one dialog and writes the user's choices
 * back. OnInitDialog fills the lists, sets the spin ranges, then loads the settings and the first
 * mesh and helper. From then on OnCommand routes the notifications: node options go straight into
 * the selected entry, while the settings, apart from the texture directory, stay in their controls
 * until Finish reads them. List rows carry an index into the option set's entries, which is how a
 * selection finds its entry. m_ready and m_filling keep the dialog's own writes to the controls
 * from being taken for user input.
 */
#include "ZintModel/OptionsDialog.h"

#include "Platform/ui/Controls.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Styles.h"
#include "Platform/win32/AsciiCase.h"

#include <algorithm>
#include <cstdlib>

namespace Zint::ZintModel {

using namespace dlg101;
using gui::ControlKind;

// Each OptionsDialog constructor calls this, so a template already registered is left alone.
// Rectangles are left, top, right, bottom, not sizes: the mesh frames edit ends at x 80 and its
// spin runs from 80 to 90. The labels and group boxes, which no code addresses later, share the id
// 0xFFFF.
void RegisterOptionsDialogTemplate()
{
    if (gui::FindDialogTemplate(kTemplate))
        return;
    gui::DialogTemplate t;
    t.id = kTemplate;
    t.caption = "Zint model export (version 1.05):";
    t.rect = {0, 0, 520, 193};
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    const uint32_t check = BS_AUTOCHECKBOX | WS_TABSTOP;
    const uint32_t edit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    // UDS_SETBUDDYINT makes a spin write its position as text into its buddy edit. The box step
    // and texture channel edits rely on it, as OnInitDialog sets only their spins.
    const uint32_t spin = gui::UDS_SETBUDDYINT | gui::UDS_ALIGNRIGHT;
    const uint32_t list = LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP;
    auto label = [&](const char* text, gui::Rect r) { t.Add(0xFFFF, ControlKind::Label, text, r); };
    // Meshes.
    t.Add(0xFFFF, ControlKind::GroupBox, "Meshes:", {7, 3, 175, 148});
    t.Add(kMeshes, ControlKind::ListBox, "", {12, 12, 170, 70}, list);
    label("Frames:", {12, 76, 46, 84});
    t.Add(kMeshFramesEdit, ControlKind::Edit, "", {48, 74, 80, 86}, edit);
    t.Add(kMeshFramesSpin, ControlKind::Spin, "", {80, 74, 90, 86}, spin);
    label("Sampling:", {95, 76, 128, 84});
    t.Add(kMeshStepEdit, ControlKind::Edit, "", {130, 74, 160, 86}, edit);
    t.Add(kMeshStepSpin, ControlKind::Spin, "", {160, 74, 170, 86}, spin);
    t.Add(kMeshSampling, ControlKind::AutoCheckBox, "Perform sampling", {12, 90, 90, 100}, check);
    t.Add(kMeshNoParent, ControlKind::AutoCheckBox, "No parent transforms", {92, 90, 170, 100}, check);
    t.Add(0xFFFF, ControlKind::GroupBox, "Skin flags:", {12, 102, 170, 146});
    label("Skeleton name:", {16, 113, 64, 121});
    t.Add(kSkeletonName, ControlKind::Edit, "", {66, 111, 166, 123}, edit);
    t.Add(kExportSkeleton, ControlKind::AutoCheckBox, "Export skeleton", {16, 125, 82, 134}, check);
    t.Add(kExportSkeletonAnim, ControlKind::AutoCheckBox, "Export animation", {86, 125, 166, 134}, check);
    t.Add(kRelative, ControlKind::AutoCheckBox, "Relative transforms", {16, 135, 92, 144}, check);
    label("Bones:", {96, 136, 118, 144});
    t.Add(kBonesEdit, ControlKind::Edit, "", {120, 134, 150, 145}, edit);
    t.Add(kBonesSpin, ControlKind::Spin, "", {150, 134, 160, 145}, spin);
    // Helpers.
    t.Add(0xFFFF, ControlKind::GroupBox, "Helpers:", {180, 3, 348, 100});
    t.Add(kHelpers, ControlKind::ListBox, "", {185, 12, 343, 58}, list);
    label("Frames:", {185, 64, 219, 72});
    t.Add(kHelperFramesEdit, ControlKind::Edit, "", {221, 62, 253, 74}, edit);
    t.Add(kHelperFramesSpin, ControlKind::Spin, "", {253, 62, 263, 74}, spin);
    label("Sampling:", {268, 64, 301, 72});
    t.Add(kHelperStepEdit, ControlKind::Edit, "", {303, 62, 333, 74}, edit);
    t.Add(kHelperStepSpin, ControlKind::Spin, "", {333, 62, 343, 74}, spin);
    t.Add(kHelperSampling, ControlKind::AutoCheckBox, "Perform sampling", {185, 80, 263, 90}, check);
    t.Add(kHelperNoParent, ControlKind::AutoCheckBox, "No parent transforms", {265, 80, 343, 90}, check);
    // Script and bounding volume.
    t.Add(0xFFFF, ControlKind::GroupBox, "Script:", {180, 103, 348, 146});
    t.Add(kAnimationSet, ControlKind::AutoCheckBox, "Export animation set", {185, 112, 343, 121}, check);
    t.Add(kScript, ControlKind::AutoCheckBox, "Export script", {185, 123, 343, 132}, check);
    t.Add(kModelInfo, ControlKind::AutoCheckBox, "Model information", {185, 134, 343, 143}, check);
    t.Add(0xFFFF, ControlKind::GroupBox, "Bounding volume:", {180, 150, 348, 186});
    t.Add(kAnimatedBox, ControlKind::AutoCheckBox, "Calculate for animation", {185, 159, 343, 168}, check);
    label("Step:", {185, 172, 219, 180});
    t.Add(kBoxStepEdit, ControlKind::Edit, "", {221, 170, 253, 182}, edit);
    t.Add(kBoxStepSpin, ControlKind::Spin, "", {253, 170, 263, 182}, spin);
    // Options.
    t.Add(0xFFFF, ControlKind::GroupBox, "Options:", {353, 3, 513, 150});
    t.Add(kShowInfo, ControlKind::AutoCheckBox, "Show export information", {358, 12, 508, 21}, check);
    t.Add(kSmoothGroups, ControlKind::AutoCheckBox, "Use smooth groups for normals", {358, 23, 508, 32}, check);
    t.Add(kCollision, ControlKind::AutoCheckBox, "Export collision shapes", {358, 34, 508, 43}, check);
    // Starts disabled, and OptionsDialog never enables it. OnInitDialog still sets its check mark
    // and Finish reads it back, so the stored setting passes through the dialog unchanged.
    t.Add(kNoLeaf, ControlKind::AutoCheckBox, "No-leaf collision trees", {358, 45, 508, 54}, check | WS_DISABLED);
    t.Add(kForceAnimFile, ControlKind::AutoCheckBox, "Force export anim file", {358, 56, 508, 65}, check);
    t.Add(kPathTag, ControlKind::AutoCheckBox, "Textures path tag", {358, 67, 436, 76}, check);
    t.Add(kTagText, ControlKind::Edit, "", {438, 66, 508, 77}, edit);
    t.Add(kCopyTextures, ControlKind::AutoCheckBox, "Copy textures", {358, 80, 508, 89}, check);
    t.Add(kTexturesDir, ControlKind::AutoCheckBox, "Textures directory", {358, 91, 466, 100}, check);
    t.Add(kSetDir, ControlKind::PushButton, "Set", {470, 90, 508, 101}, WS_TABSTOP);
    t.Add(kOptimize, ControlKind::AutoCheckBox, "Optimize geometry", {358, 104, 508, 113}, check);
    t.Add(kComputeBump, ControlKind::AutoCheckBox, "Compute bump info", {358, 115, 508, 124}, check);
    label("Max texture channels:", {358, 128, 436, 136});
    t.Add(kChannelsEdit, ControlKind::Edit, "", {438, 126, 468, 137}, edit);
    t.Add(kChannelsSpin, ControlKind::Spin, "", {468, 126, 478, 137}, spin);
    // Log and the buttons.
    t.Add(0xFFFF, ControlKind::GroupBox, "Log messages:", {7, 152, 175, 186});
    t.Add(kWriteLog, ControlKind::AutoCheckBox, "", {12, 163, 22, 173}, check);
    t.Add(kLogPath, ControlKind::Edit, "", {24, 162, 170, 174}, edit);
    t.Add(kExport, ControlKind::DefPushButton, "Export", {353, 160, 430, 176}, WS_TABSTOP);
    t.Add(kCancel, ControlKind::PushButton, "Cancel", {436, 160, 513, 176}, WS_TABSTOP);
    gui::RegisterDialogTemplate(std::move(t));
}

// The options are held by reference and edited in place, so they must outlive the dialog. The base
// gets just the template id; registering here spares the caller that step.
OptionsDialog::OptionsDialog(ExportOptions& options) : gui::Dialog(kTemplate, nullptr), m_options(options)
{
    RegisterOptionsDialogTemplate();
}

// A control that is missing, or in any state but BST_CHECKED, counts as off, so Finish would store
// false for it.
bool OptionsDialog::Checked(uint32_t id) const
{
    auto* b = GetControl<gui::Button>(id);
    return b && b->GetCheck() == BST_CHECKED;
}

void OptionsDialog::SetChecked(uint32_t id, bool on)
{
    if (auto* b = GetControl<gui::Button>(id))
        b->SetCheck(on ? BST_CHECKED : 0);
}

void OptionsDialog::SetInt(uint32_t id, int value) { SetDlgItemText(id, std::to_string(value)); }

void OptionsDialog::Enable(uint32_t id, bool on)
{
    if (gui::Window* w = GetDlgItem(id))
        w->EnableWindow(on);
}

void OptionsDialog::FillLists()
{
    auto* meshes = GetControl<gui::ListBox>(kMeshes);
    auto* helpers = GetControl<gui::ListBox>(kHelpers);
    if (!meshes || !helpers)
        return;
    meshes->ResetContent();
    helpers->ResetContent();
    for (size_t i = 0; i < m_options.Entries().size(); ++i) {
        const EnumeratedNode& r = *m_options.Entries()[i].node;
        const std::string nodeName = r.node->GetName();
        // A difference in case alone does not count as a rename: a node Body exported as body
        // shows no second name. A skinned mesh Body exported as torso is listed as "Body
        // (torso,skined)", and without a rename as "Body (skined)".
        const bool renamed = !Ascii::EqualsNoCase(nodeName, r.exportName);
        std::string text = nodeName;
        if (r.kind == kKindMesh && r.skinned)
            text += renamed ? " (" + r.exportName + ",skined)" : " (skined)";
        else if (renamed)
            text += " (" + r.exportName + ")";
        gui::ListBox* list = r.kind == kKindMesh ? meshes : helpers;
        const int at = list->AddString(text);
        // The row number cannot serve as the entry index, because the two boxes share one entry
        // list. With a mesh, a helper and a mesh as entries, the mesh box has two rows, and the
        // last mesh carries index 2.
        list->SetItemData(at, i);
    }
}

// Takes the entry index from the row's item data and returns a pointer into the option set itself,
// so a write through it changes the entry at once.
NodeExportOptions* OptionsDialog::SelectedMesh()
{
    auto* list = GetControl<gui::ListBox>(kMeshes);
    const int sel = list ? list->GetCurSel() : -1;
    return sel < 0 ? nullptr : &m_options.Entries()[size_t(list->GetItemData(sel))];
}

NodeExportOptions* OptionsDialog::SelectedHelper()
{
    auto* list = GetControl<gui::ListBox>(kHelpers);
    const int sel = list ? list->GetCurSel() : -1;
    return sel < 0 ? nullptr : &m_options.Entries()[size_t(list->GetItemData(sel))];
}

void OptionsDialog::LoadMesh()
{
    NodeExportOptions* e = SelectedMesh();
    if (!e)
        return;
    // Setting a text or a spin position can raise EN_CHANGE. The flag makes EditChanged ignore it,
    // so that loading cannot write clamped values back into the entry.
    m_filling = true;
    SetInt(kMeshFramesEdit, e->frames);
    SetInt(kMeshStepEdit, e->samplingStep);
    if (auto* s = GetControl<gui::SpinCtrl>(kMeshFramesSpin))
        s->SetPos32(e->frames);
    if (auto* s = GetControl<gui::SpinCtrl>(kMeshStepSpin))
        s->SetPos32(e->samplingStep);
    SetChecked(kMeshSampling, e->performSampling);
    SetChecked(kMeshNoParent, e->noParentTransforms);
    const bool skinned = e->node->skinned;
    // Skin options can be edited only for a skinned mesh. The else branch below blanks them, so
    // that values of the mesh selected before do not stay on view.
    for (uint32_t id : {kSkeletonName, kExportSkeleton, kExportSkeletonAnim, kRelative, kBonesEdit, kBonesSpin})
        Enable(id, skinned);
    if (skinned) {
        SetDlgItemText(kSkeletonName, e->skeletonName);
        SetChecked(kExportSkeleton, e->exportSkeleton);
        SetChecked(kExportSkeletonAnim, e->exportSkeletonAnim);
        SetChecked(kRelative, e->relativeTransforms);
        if (auto* s = GetControl<gui::SpinCtrl>(kBonesSpin))
            s->SetPos32(e->bonesPerVertex);
        SetInt(kBonesEdit, e->bonesPerVertex);
    } else {
        SetDlgItemText(kSkeletonName, "");
        SetChecked(kExportSkeleton, false);
        SetChecked(kExportSkeletonAnim, false);
        SetChecked(kRelative, false);
        SetDlgItemText(kBonesEdit, " ");
    }
    m_filling = false;
}

void OptionsDialog::LoadHelper()
{
    NodeExportOptions* e = SelectedHelper();
    if (!e)
        return;
    m_filling = true;
    SetInt(kHelperFramesEdit, e->frames);
    SetInt(kHelperStepEdit, e->samplingStep);
    if (auto* s = GetControl<gui::SpinCtrl>(kHelperFramesSpin))
        s->SetPos32(e->frames);
    if (auto* s = GetControl<gui::SpinCtrl>(kHelperStepSpin))
        s->SetPos32(e->samplingStep);
    SetChecked(kHelperSampling, e->performSampling);
    SetChecked(kHelperNoParent, e->noParentTransforms);
    m_filling = false;
}

// The order matters: the lists are filled before a row is selected, ranges are set before
// positions, and the loads follow the first selection. m_ready is set last; until then EditChanged
// drops every notification, even after the loads have cleared m_filling.
bool OptionsDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    FillLists();
    const int frames = m_options.GetFrameCount();
    struct Spin {
        uint32_t spin, edit;
        int lo, hi;
    };
    // Frames start at 1 and steps at 0. The std::max keeps the frame range valid for a frame count
    // of 0, giving 1 to 1. SpinValue reads these ranges back from the spins to clamp typed text.
    const Spin spins[] = {{kMeshFramesSpin, kMeshFramesEdit, 1, std::max(frames, 1)}, {kHelperFramesSpin, kHelperFramesEdit, 1, std::max(frames, 1)},
                          {kMeshStepSpin, kMeshStepEdit, 0, frames},               {kHelperStepSpin, kHelperStepEdit, 0, frames},
                          {kBonesSpin, kBonesEdit, 1, 4},                          {kBoxStepSpin, kBoxStepEdit, 0, frames},
                          {kChannelsSpin, kChannelsEdit, 1, 5}};
    m_filling = true;
    for (const Spin& s : spins)
        if (auto* c = GetControl<gui::SpinCtrl>(s.spin)) {
            c->SetBuddy(GetDlgItem(s.edit));
            c->SetRange32(s.lo, s.hi);
        }
    if (auto* e = GetControl<gui::Edit>(kTagText))
        e->SetLimitText(240);
    if (auto* e = GetControl<gui::Edit>(kLogPath))
        e->SetLimitText(510);
    // Must run before LoadMesh and LoadHelper, which copy the entries into the controls: a later
    // change to an entry would not show.
    RestoreNodeOptions(m_options);
    const ExportSettings& st = Settings();
    SetChecked(kShowInfo, st.showExportInfo);
    SetChecked(kSmoothGroups, st.useSmoothGroups);
    SetChecked(kAnimationSet, st.exportAnimationSet);
    SetChecked(kScript, st.exportScript);
    SetChecked(kCollision, st.exportCollisionShapes);
    SetChecked(kNoLeaf, st.noLeafCollisionTrees);
    SetChecked(kForceAnimFile, st.forceExportAnimFile);
    SetChecked(kPathTag, st.texturesPathTagOn);
    SetDlgItemText(kTagText, st.texturesPathTag);
    SetChecked(kModelInfo, st.modelInformation);
    SetChecked(kCopyTextures, st.copyTextures);
    SetChecked(kTexturesDir, st.texturesDirectoryOn);
    SetChecked(kOptimize, st.optimizeGeometry);
    SetChecked(kComputeBump, st.computeBumpInfo);
    SetChecked(kAnimatedBox, st.animatedBoundingBox);
    if (auto* c = GetControl<gui::SpinCtrl>(kBoxStepSpin))
        c->SetPos32(st.boundingBoxStep);
    if (auto* c = GetControl<gui::SpinCtrl>(kChannelsSpin))
        c->SetPos32(st.maxTextureChannels);
    SetChecked(kWriteLog, st.writeLog);
    SetDlgItemText(kLogPath, st.logPath);
    Enable(kSetDir, st.texturesDirectoryOn);
    if (auto* l = GetControl<gui::ListBox>(kMeshes); l && l->GetCount() > 0)
        l->SetCurSel(0);
    if (auto* l = GetControl<gui::ListBox>(kHelpers); l && l->GetCount() > 0)
        l->SetCurSel(0);
    m_filling = false;
    LoadMesh();
    LoadHelper();
    m_ready = true;
    return true;
}

// Turns the edit's text into a number within the spin's range. ok is false when the text is empty
// or anything follows the number, and the caller must then drop the result. For the bones range of
// 1 to 4, "9" gives 4 and "0" gives 1, both with ok true, while "3x" leaves ok false. The text in
// the edit is not corrected.
int OptionsDialog::SpinValue(uint32_t editId, uint32_t spinId, bool& ok) const
{
    const std::string text = GetDlgItemText(editId);
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    ok = !text.empty() && end && *end == 0;
    int lo = 0, hi = 0;
    if (auto* s = GetControl<gui::SpinCtrl>(spinId))
        s->GetRange32(lo, hi);
    // Clamps as long before narrowing to int, so a huge typed value cannot wrap. std::clamp needs
    // a low limit not above the high one, hence the min and max.
    return int(std::clamp<long>(v, std::min(lo, hi), std::max(lo, hi)));
}

// Stores a typed value in the selected entry at each change of the text. Text that is not a number
// leaves the entry alone: replacing 25 by 30 through an empty edit keeps 25, then stores 3, then
// 30, if the range allows them.
void OptionsDialog::EditChanged(uint32_t id)
{
    if (!m_ready || m_filling)
        return;
    bool ok = false;
    switch (id) {
    case kMeshFramesEdit:
    case kMeshStepEdit:
    case kBonesEdit:
        if (NodeExportOptions* e = SelectedMesh()) {
            if (id == kMeshFramesEdit) {
                const int v = SpinValue(id, kMeshFramesSpin, ok);
                if (ok)
                    e->frames = v;
            } else if (id == kMeshStepEdit) {
                const int v = SpinValue(id, kMeshStepSpin, ok);
                if (ok)
                    e->samplingStep = v;
            } else if (e->node->skinned) {
                // Reached only for a skinned mesh, so the blank bones text of an unskinned one
                // cannot alter its entry.
                const int v = SpinValue(id, kBonesSpin, ok);
                if (ok)
                    e->bonesPerVertex = v;
            }
        }
        break;
    case kHelperFramesEdit:
    case kHelperStepEdit:
        if (NodeExportOptions* e = SelectedHelper()) {
            const int v = SpinValue(id, id == kHelperFramesEdit ? kHelperFramesSpin : kHelperStepSpin, ok);
            if (ok)
                (id == kHelperFramesEdit ? e->frames : e->samplingStep) = v;
        }
        break;
    case kSkeletonName:
        if (NodeExportOptions* e = SelectedMesh(); e && e->node->skinned)
            e->skeletonName = GetDlgItemText(kSkeletonName).substr(0, 255);
        break;
    default:
        break;
    }
}

// The low word of wParam is the control id and the high word the notification code: EN_CHANGE is
// 0x0300, so 0x030005D3 is a text change in control 1491, kMeshFramesEdit. Codes other than text
// change, selection change and click go to the base class.
bool OptionsDialog::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    if (code == EN_CHANGE) {
        EditChanged(id);
        return true;
    }
    if (code == LBN_SELCHANGE) {
        if (id == kMeshes)
            LoadMesh();
        else if (id == kHelpers)
            LoadHelper();
        return true;
    }
    if (code != BN_CLICKED)
        return gui::Dialog::OnCommand(wParam, lParam);
    // Automatic check boxes have already switched when BN_CLICKED arrives, so Checked gives the
    // new state. The per-node boxes are stored here at once; the boxes for settings wait for
    // Finish.
    switch (id) {
    case kMeshSampling:
    case kMeshNoParent:
        if (NodeExportOptions* e = SelectedMesh())
            (id == kMeshSampling ? e->performSampling : e->noParentTransforms) = Checked(id);
        return true;
    case kHelperSampling:
    case kHelperNoParent:
        if (NodeExportOptions* e = SelectedHelper())
            (id == kHelperSampling ? e->performSampling : e->noParentTransforms) = Checked(id);
        return true;
    case kExportSkeleton:
    case kExportSkeletonAnim:
    case kRelative:
        if (NodeExportOptions* e = SelectedMesh(); e && e->node->skinned)
            (id == kExportSkeleton ? e->exportSkeleton : id == kExportSkeletonAnim ? e->exportSkeletonAnim : e->relativeTransforms) =
                Checked(id);
        return true;
    case kTexturesDir:
        Enable(kSetDir, Checked(kTexturesDir));
        return true;
    case kSetDir:
        // The folder is written to the settings at once, as no control holds it for Finish to
        // read; a later Cancel does not undo it.
        Settings().texturesDirectory = gui::BrowseForFolder("Select directory to copy textures:", Settings().texturesDirectory,
                                                            gui::BIF_RETURNONLYFSDIRS | gui::BIF_RETURNFSANCESTORS);
        return true;
    case kExport:
        Finish(true);
        return true;
    case kCancel:
        Finish(false);
        return true;
    default:
        return gui::Dialog::OnCommand(wParam, lParam);
    }
}

// The Export and Cancel buttons, OnOK and OnCancel all end here. The first call wins: a second one
// returns early, so it cannot change m_confirmed or end the dialog again.
void OptionsDialog::Finish(bool confirmed)
{
    if (m_finished)
        return;
    m_finished = true;
    m_confirmed = confirmed;
    ExportSettings& st = Settings();
    st.showExportInfo = Checked(kShowInfo);
    st.useSmoothGroups = Checked(kSmoothGroups);
    st.exportAnimationSet = Checked(kAnimationSet);
    st.exportScript = Checked(kScript);
    st.exportCollisionShapes = Checked(kCollision);
    st.noLeafCollisionTrees = Checked(kNoLeaf);
    st.forceExportAnimFile = Checked(kForceAnimFile);
    st.texturesPathTagOn = Checked(kPathTag);
    st.texturesPathTag = GetDlgItemText(kTagText).substr(0, 255);
    st.modelInformation = Checked(kModelInfo);
    st.copyTextures = Checked(kCopyTextures);
    st.texturesDirectoryOn = Checked(kTexturesDir);
    st.optimizeGeometry = Checked(kOptimize);
    st.computeBumpInfo = Checked(kComputeBump);
    st.animatedBoundingBox = Checked(kAnimatedBox);
    bool ok = false;
    // Text that is not a number leaves the stored step alone; a number is clamped to the range
    // from OnInitDialog. The channels below are treated alike with 1 to 5, so a typed 9 is stored
    // as 5.
    const int step = SpinValue(kBoxStepEdit, kBoxStepSpin, ok);
    if (ok)
        st.boundingBoxStep = step;
    st.writeLog = Checked(kWriteLog);
    st.logPath = GetDlgItemText(kLogPath).substr(0, 511);
    ApplyDialogOptions(m_options);
    const int channels = SpinValue(kChannelsEdit, kChannelsSpin, ok);
    if (ok)
        st.maxTextureChannels = channels;
    // Comes last because the reads above need the dialog's controls.
    EndDialog(confirmed ? IDOK : IDCANCEL);
}

}  // namespace Zint::ZintModel
