// Dialog 101 in the toolkit's window: shown with its caption and controls, and a click on its widget
// reaching the dialog model.
#include "ExportFixture.h"

#include "ZintModel/OptionsDialog.h"

#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/qt/tests/QtTestFixture.h"

#include <QCheckBox>
#include <QDialog>
#include <QListWidget>
#include <QWidget>

using namespace Zint;
using namespace Zint::ZintModel;

// The font library under the toolkit keeps a few blocks until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

class QtDialog : public gui::qt::testing::QtUiTest {
protected:
    void SetUp() override
    {
        QtUiTest::SetUp();
        Zint::ZintModel::Test::ResetPlugin();
    }
    void TearDown() override
    {
        Zint::ZintModel::Test::ResetPlugin();
        QtUiTest::TearDown();
    }
};

}  // namespace

TEST_F(QtDialog, TheOptionsDialogIsShownInTheWindow)
{
    Host::HostScene scene;
    std::string error;
    ASSERT_TRUE(Host::LoadSceneText("zintscene 1\nnode Box\n object dummy\n prop Zmf.Mesh = true\nend\n", "t.zscene", scene, error));
    Host::Interface ip(scene);
    SceneEnumerator e;
    e.Enumerate(&scene, &ip, 0, false);
    ExportOptions options(e, ip);
    OptionsDialog dialog(options);
    ASSERT_TRUE(dialog.Create(dlg101::kTemplate, nullptr));
    dialog.ShowWindow(SW_SHOW);
    Front().AddRoot(dialog);
    Settle();
    QWidget* w = Widgets().WidgetOf(dialog);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), "Zint model export (version 1.05):");
    auto* info = dynamic_cast<QCheckBox*>(Widgets().WidgetOf(*dialog.GetDlgItem(dlg101::kShowInfo)));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->text().toStdString(), "Show export information");
    EXPECT_TRUE(info->isChecked());
    auto* helpers = dynamic_cast<QListWidget*>(Widgets().WidgetOf(*dialog.GetDlgItem(dlg101::kHelpers)));
    ASSERT_NE(helpers, nullptr);
    ASSERT_EQ(helpers->count(), 1);
    EXPECT_EQ(helpers->item(0)->text().toStdString(), "Box");
    // The user's click on the widget reaches the model.
    info->click();
    Settle();
    EXPECT_EQ(dialog.GetControl<gui::Button>(dlg101::kShowInfo)->GetCheck(), 0);
    dialog.DestroyWindow();
    Settle();
}
