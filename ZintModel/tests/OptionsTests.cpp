// The export settings, dialog 101 and the remembered node options.
#include "ExportFixture.h"

#include "ZintModel/OptionsDialog.h"

#include "Platform/ui/Controls.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"

#include <filesystem>

using namespace Zint;
using namespace Zint::ZintModel;
using namespace Zint::ZintModel::Test;

namespace {

// Three nodes, so a full enumeration gives three entries: two meshes and the Dummy helper.
// Zmf.SetName makes Box's export name "crate", while Skinned keeps its node name. The range 0 to
// 40 is where the 40 frames checked below come from.
const char* kTwoNodes = R"(zintscene 1
range 0 40
mesh m
 v 0 0 0
 v 1 0 0
 v 0 1 0
 f 0 1 2
end
node Box
 object mesh m
 prop Zmf.Mesh = true
 prop Zmf.SetName = crate
end
node Skinned
 object mesh m
 prop Zmf.Mesh = true
 prop Zmf.Skeleton = rig
 skin
  w
  w
  w
 end
end
node Dummy
 object dummy
 prop Zmf.Mesh = true
end
)";

class Options : public ExportTest {
protected:
    // The entries of one enumeration of the scene, with the remembered options restored.
    struct Run {
        // Declaration order matters: options is built from scene and ip, so it stands last and is
        // destroyed before them.
        Host::Interface ip;
        SceneEnumerator scene;
        std::unique_ptr<ExportOptions> options;
        explicit Run(Host::HostScene& s) : ip(s)
        {
            // Enumeration has to come first, since the entries are made from the nodes it finds.
            scene.Enumerate(&s, &ip, 0, false);
            options = std::make_unique<ExportOptions>(scene, ip);
        }
        // Looks up by export name, so Box is found as "crate". The reference points into options
        // and is valid only while this Run lives.
        NodeExportOptions& Entry(const char* exportName)
        {
            for (NodeExportOptions& e : options->Entries())
                if (e.node->exportName == exportName)
                    return e;
            // A missing entry ends the test with the name as its message, so callers can use the
            // result unchecked.
            throw std::runtime_error(exportName);
        }
    };
};

}  // namespace

TEST_F(Options, RememberedOptionsLastSevenExportsAndKeepSkinnedApart)
{
    auto scene = Scene(kTwoNodes);
    {
        Run r(*scene);
        RestoreNodeOptions(*r.options);
        EXPECT_EQ(Settings().logPath, "c:\\zmf_export.log") << "the log path's default comes with the first restore";
        // The values differ from what a fresh entry holds (step 1, frames 40), so a later match
        // can only come from the restore.
        r.Entry("crate").samplingStep = 4;
        r.Entry("crate").noParentTransforms = true;
        r.Entry("crate").frames = 9;
        // Saved empty on purpose: the last restore of this node must still show "rig", which the
        // scene's own Zmf.Skeleton gives.
        r.Entry("Skinned").skeletonName = "";
        r.Entry("Skinned").exportSkeletonAnim = true;
        SaveNodeOptions(*r.options);
    }
    // A node of the same name but without skin does not take the skinned node's options.
    auto other = Scene(std::string(kTwoNodes).replace(std::string(kTwoNodes).find(" skin\n  w\n  w\n  w\n end\n"), 23, ""));
    {
        // The 23 characters cut are the skin block alone (6 + 3 * 4 + 5). Name and Zmf.Skeleton
        // stay, so the missing skin is the only reason for the options not to match.
        Run r(*other);
        RestoreNodeOptions(*r.options);
        EXPECT_FALSE(r.Entry("Skinned").exportSkeletonAnim);
        EXPECT_EQ(r.Entry("crate").samplingStep, 4);
        EXPECT_EQ(r.Entry("crate").frames, 40) << "frames are not restored";
    }
    // Absent from seven exports the options are still there; from eight they are gone.
    auto empty = Scene("zintscene 1\n");
    // A scene without nodes still counts as an export when saved, so each pass is one more export
    // in which the remembered nodes are absent.
    for (int i = 0; i < 7; ++i) {
        Run r(*empty);
        SaveNodeOptions(*r.options);
    }
    {
        Run r(*scene);
        RestoreNodeOptions(*r.options);
        EXPECT_EQ(r.Entry("crate").samplingStep, 4);
        EXPECT_TRUE(r.Entry("crate").noParentTransforms);
        EXPECT_TRUE(r.Entry("Skinned").exportSkeletonAnim);
        EXPECT_EQ(r.Entry("Skinned").skeletonName, "rig") << "a name of its own is kept";
    }
    // Nothing was saved after the restore above. Whether or not a restore resets the count, these
    // eight saves take it past seven.
    for (int i = 0; i < 8; ++i) {
        Run r(*empty);
        SaveNodeOptions(*r.options);
    }
    Run r(*scene);
    RestoreNodeOptions(*r.options);
    EXPECT_EQ(r.Entry("crate").samplingStep, 1);
}

TEST_F(Options, TheDialogShowsTheNodesAndItsChangesReachTheEntries)
{
    auto scene = Scene(kTwoNodes);
    Run r(*scene);
    OptionsDialog dialog(*r.options);
    ASSERT_TRUE(dialog.Create(dlg101::kTemplate, nullptr));
    EXPECT_EQ(dialog.GetWindowText(), "Zint model export (version 1.05):");
    auto* meshes = dialog.GetControl<gui::ListBox>(dlg101::kMeshes);
    auto* helpers = dialog.GetControl<gui::ListBox>(dlg101::kHelpers);
    ASSERT_TRUE(meshes && helpers);
    ASSERT_EQ(meshes->GetCount(), 2);
    // The bracket shows the export name where it differs from the node name; a skinned mesh has
    // its own mark, and a plain helper has no bracket.
    EXPECT_EQ(meshes->GetText(0), "Box (crate)");
    EXPECT_EQ(meshes->GetText(1), "Skinned (skined)");
    EXPECT_EQ(helpers->GetText(0), "Dummy");
    // No selection was made yet, so this also shows that the dialog opens on the first mesh.
    EXPECT_FALSE(dialog.GetDlgItem(dlg101::kExportSkeleton)->IsWindowEnabled()) << "Box has no skin";
    EXPECT_FALSE(dialog.GetDlgItem(dlg101::kNoLeaf)->IsWindowEnabled());
    // Typing frames and stepping the sampling spinner write to the selected entry.
    dialog.SetDlgItemText(dlg101::kMeshFramesEdit, "25");
    // Steps from the present value: 1 + 2 gives the 3 checked below.
    dialog.GetControl<gui::SpinCtrl>(dlg101::kMeshStepSpin)->Spin(2);
    EXPECT_EQ(r.Entry("crate").frames, 25);
    EXPECT_EQ(r.Entry("crate").samplingStep, 3);
    dialog.SetDlgItemText(dlg101::kMeshFramesEdit, "999");
    EXPECT_EQ(r.Entry("crate").frames, 40) << "the spinner's range holds";
    // The skinned mesh's skin flags.
    meshes->SetCurSel(1);
    // SetCurSel sends no notification by itself, so the list's selection change is sent by hand.
    // Without it the controls would still show and edit Box.
    dialog.SendMessage(WM_COMMAND, gui::MakeWParam(dlg101::kMeshes, LBN_SELCHANGE), 0);
    EXPECT_TRUE(dialog.GetDlgItem(dlg101::kExportSkeleton)->IsWindowEnabled());
    EXPECT_EQ(dialog.GetDlgItemText(dlg101::kSkeletonName), "rig");
    dialog.GetControl<gui::Button>(dlg101::kExportSkeleton)->Click();
    dialog.SetDlgItemText(dlg101::kBonesEdit, "4");
    EXPECT_TRUE(r.Entry("Skinned").exportSkeleton);
    EXPECT_EQ(r.Entry("Skinned").bonesPerVertex, 4);
    // Edits made after the selection moved must not reach the entry selected before.
    EXPECT_EQ(r.Entry("crate").frames, 40);
    // The textures directory: "Set" follows its box, and a box without a folder is cleared.
    EXPECT_FALSE(dialog.GetDlgItem(dlg101::kSetDir)->IsWindowEnabled());
    dialog.GetControl<gui::Button>(dlg101::kTexturesDir)->Click();
    EXPECT_TRUE(dialog.GetDlgItem(dlg101::kSetDir)->IsWindowEnabled());
    // The answer is queued before the button is pressed, because the folder prompt takes it during
    // the press. An empty string stands for no folder chosen.
    Answers().AnswerFolder("");
    dialog.PressButton(dlg101::kSetDir);
    dialog.PressButton(dlg101::kCancel);
    EXPECT_FALSE(dialog.Confirmed());
    EXPECT_FALSE(Settings().texturesDirectoryOn);
    dialog.DestroyWindow();
}

TEST_F(Options, ACancelledDialogWritesNothingButKeepsItsChanges)
{
    auto scene = Scene(kTwoNodes);
    const std::string out = Path("box.zmf");
    Answers().AnswerDialog(dlg101::kTemplate, [](gui::Dialog& d) {
        d.GetControl<gui::Button>(dlg101::kModelInfo)->Click();
        d.SetDlgItemText(dlg101::kChannelsEdit, "3");
        // The first mesh is selected on opening, so this step goes to Box, the first of the saved
        // options.
        d.SetDlgItemText(dlg101::kMeshStepEdit, "5");
        return int(dlg101::kCancel);
    });
    // Starts at 0 so that the 1 expected below must have been written by the export.
    int answer = 0;
    EXPECT_EQ(Export(*scene, out, false, 0, &answer), ExportResult::Cancelled);
    EXPECT_EQ(answer, 1) << "the host sees success for a cancelled dialog";
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_TRUE(Settings().modelInformation);
    EXPECT_EQ(Settings().maxTextureChannels, 3);
    // The next export with prompts suppressed takes them, and the remembered step.
    EXPECT_EQ(Export(*scene, out, true), ExportResult::Exported);
    EXPECT_TRUE(std::filesystem::exists(out));
    // One saved entry for each of the three nodes. The assert stops the test before the index
    // below could read an empty list.
    ASSERT_EQ(SavedOptions().size(), 3u);
    // The 5 has gone from the cancelled dialog into the remembered options and through the second
    // export, which showed no dialog; an untouched entry would have 1.
    EXPECT_EQ(SavedOptions()[0].samplingStep, 5);
}
