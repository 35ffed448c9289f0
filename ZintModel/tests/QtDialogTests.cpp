// Dialog 101 and the attribute window in the toolkit's window: shown with their captions and controls,
// and clicks on their widgets reaching the dialog models.
#include "ExportFixture.h"

#include "ZintModel/AttribDialogs.h"
#include "ZintModel/AttribRollouts.h"
#include "ZintModel/ExportLog.h"
#include "ZintModel/AttribWindow.h"
#include "ZintModel/MaterialAttribs.h"
#include "ZintModel/OptionsDialog.h"
#include "ZintModel/PlugIn.h"

#include "Platform/modelhost/Hold.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/qt/tests/QtTestFixture.h"
#include "Platform/ui/qt/tests/TemplateFit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QWidget>

#include <iostream>

using namespace Zint;
using namespace Zint::ZintModel;

// The font library under the toolkit keeps a few blocks until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// The window tests share one path: build a scene from text, create the dialog model, hand it to
// the front end as a root, settle, then look up the widget that stands for a model window. Checks
// run both ways, from model to widget text and from a widget's click back to the model. Each test
// starts and ends with ResetPlugin, so plug-in state it changes is reset before the next one.
class QtDialog : public gui::qt::testing::QtUiTest {
protected:
    void SetUp() override
    {
        // The base fixture comes up first and the plug-in is reset on top of it; TearDown runs the
        // two in the opposite order.
        QtUiTest::SetUp();
        Zint::ZintModel::Test::ResetPlugin();
    }
    void TearDown() override
    {
        // The plug-in is reset while the base fixture still stands.
        Zint::ZintModel::Test::ResetPlugin();
        QtUiTest::TearDown();
    }
};

}  // namespace

TEST_F(QtDialog, TheOptionsDialogIsShownInTheWindow)
{
    Host::HostScene scene;
    std::string error;
    // The one node is a dummy marked Zmf.Mesh; it is the single row expected in the helpers list
    // further down.
    ASSERT_TRUE(Host::LoadSceneText("zintscene 1\nnode Box\n object dummy\n prop Zmf.Mesh = true\nend\n", "t.zscene", scene, error));
    Host::Interface ip(scene);
    SceneEnumerator e;
    // The enumerator must have walked the scene before the options are built from it. Scene,
    // interface, enumerator and options are declared ahead of the dialog, so C++ destroys them
    // after it.
    e.Enumerate(&scene, &ip, 0, false);
    ExportOptions options(e, ip);
    OptionsDialog dialog(options);
    ASSERT_TRUE(dialog.Create(dlg101::kTemplate, nullptr));
    dialog.ShowWindow(SW_SHOW);
    // The widget is looked up only after the dialog has become a root and Settle has run.
    Front().AddRoot(dialog);
    Settle();
    QWidget* w = Widgets().WidgetOf(dialog);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), "Zint model export (version 1.05):");
    // The cast gives null both for a missing widget and for one of another class, so the assertion
    // after it checks the two at once.
    auto* info = dynamic_cast<QCheckBox*>(Widgets().WidgetOf(*dialog.GetDlgItem(dlg101::kShowInfo)));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->text().toStdString(), "Show export information");
    EXPECT_TRUE(info->isChecked());
    auto* helpers = dynamic_cast<QListWidget*>(Widgets().WidgetOf(*dialog.GetDlgItem(dlg101::kHelpers)));
    ASSERT_NE(helpers, nullptr);
    // This stops the test before item(0), which is null in an empty list.
    ASSERT_EQ(helpers->count(), 1);
    EXPECT_EQ(helpers->item(0)->text().toStdString(), "Box");
    // The user's click on the widget reaches the model.
    info->click();
    Settle();
    // The box was checked above, so one click has to leave the model's state at 0.
    EXPECT_EQ(dialog.GetControl<gui::Button>(dlg101::kShowInfo)->GetCheck(), 0);
    // Destroyed and settled here, while the scene and options are still alive.
    dialog.DestroyWindow();
    Settle();
}

TEST_F(QtDialog, TheAttributeWindowShowsTheUtilityAndTheRollouts)
{
    DllMain(this, 1, nullptr);
    // The plug-in's classes are put in the directory before the scene is loaded and the utility is
    // opened.
    Host::ClassDirectory::Get().LoadPlugin(ZintModelPlugin());
    Host::HostScene scene;
    std::string error;
    ASSERT_TRUE(Host::LoadSceneText("zintscene 1\nmaterial Rock standard\nend\nnode Box\n object dummy\n material Rock\nend\n", "t.zscene",
                                    scene, error));
    Host::Interface ip(scene);
    AttribWindow window(scene, ip, "unused.zscene", std::cout);
    ASSERT_TRUE(window.Create());
    ZintZmfUtil util;
    // The utility opens its page after the window exists and before the window becomes a root, so
    // the one Settle below covers both.
    util.BeginEditParams(&ip);
    Front().AddRoot(window);
    Settle();
    QWidget* w = Widgets().WidgetOf(window);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), "Zint material attributes");
    auto* materials = dynamic_cast<QListWidget*>(Widgets().WidgetOf(*window.GetDlgItem(dlg120::kMaterials)));
    ASSERT_NE(materials, nullptr);
    EXPECT_EQ(materials->item(0)->text().toStdString(), "Rock");
    // The user's click on the utility's "Add" gives the material its attribute and its rollout.
    gui::Window* page = util.GetPage();
    ASSERT_NE(page, nullptr);
    // Add belongs to the utility's own page, so its id is looked up there and not on the window.
    auto* add = dynamic_cast<QAbstractButton*>(Widgets().WidgetOf(*page->GetDlgItem(dlg103::kAdd)));
    ASSERT_NE(add, nullptr);
    add->click();
    Settle();
    // The attribute is looked for on the material reached through the node, which shows that the
    // click changed the scene and not just the display.
    ASSERT_NE(FindMatAttrib(scene.FindNode("Box")->GetMtl()), nullptr);
    // The skin count sits on a rollout deeper in the window, so it is searched for among the
    // descendants, and only after the click that brings the rollout.
    gui::Window* count = window.FindDescendant(dlg1062::kSkinCount);
    ASSERT_NE(count, nullptr);
    auto* label = dynamic_cast<QLabel*>(Widgets().WidgetOf(*count));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), "1");
    // Closing runs in the reverse order of opening: the utility ends first, while the window still
    // exists.
    util.EndEditParams(&ip);
    window.DestroyWindow();
    Settle();
}

TEST_F(QtDialog, TheAttributeWindowEditsANodesPropertiesInTheWindow)
{
    Host::HostScene scene;
    std::string error;
    // Helper takes row 0 and Tri row 1, so the click below has to pick a row other than the first.
    ASSERT_TRUE(Host::LoadSceneText("zintscene 1\nmesh m\n v 0 0 0\n v 1 0 0\n v 0 1 0\n f 0 1 2\nend\n"
                                    "node Helper\n object dummy\nend\nnode Tri\n object mesh m\n prop Zmf.SetName = tri\nend\n",
                                    "t.zscene", scene, error));
    Host::Interface ip(scene);
    AttribWindow window(scene, ip, "unused.zscene", std::cout);
    ASSERT_TRUE(window.Create());
    Front().AddRoot(window);
    Settle();
    // Finds a control's widget by its id; usable only once the window is created and settled.
    auto widget = [&](uint32_t id) { return Widgets().WidgetOf(*window.GetDlgItem(id)); };
    auto* nodes = dynamic_cast<QListWidget*>(widget(dlg120::kNodes));
    auto* props = dynamic_cast<QListWidget*>(widget(dlg120::kNodeProps));
    auto* key = dynamic_cast<QLineEdit*>(widget(dlg120::kPropKey));
    auto* set = dynamic_cast<QAbstractButton*>(widget(dlg120::kPropSet));
    ASSERT_TRUE(nodes && props && key && set);
    ASSERT_EQ(nodes->count(), 2);
    EXPECT_EQ(nodes->item(1)->text().toStdString(), "Tri");
    // The user clicks "Tri": its property shows; typing a key and pressing "Set" gives it the key.
    const QPoint row = nodes->visualItemRect(nodes->item(1)).center();
    // A click is a press followed by a release. On the release the left button is still the one
    // that caused the event, but no button is held any more, hence NoButton for the held state.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(row), QPointF(nodes->viewport()->mapToGlobal(row)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers before it returns, so an event on the stack is enough.
        QApplication::sendEvent(nodes->viewport(), &e);
    }
    Settle();
    ASSERT_EQ(props->count(), 1);
    EXPECT_EQ(props->item(0)->text().toStdString(), "Zmf.SetName = tri");
    key->setText("Zmf.Mesh");
    // setText does not emit textEdited, which Qt keeps for the user's own typing, so the signal is
    // emitted by hand; without it a listener to that signal would not learn of the new key.
    emit key->textEdited(key->text());
    set->click();
    Settle();
    bool mesh = false;
    // The property must be found and also be true; mesh starts false, so a failed lookup cannot
    // pass.
    EXPECT_TRUE(scene.FindNode("Tri")->GetUserPropBool("Zmf.Mesh", mesh) && mesh);
    EXPECT_EQ(props->count(), 2);
    window.DestroyWindow();
    Settle();
    // The hold is reached through a global accessor while the scene is local to this test, so it
    // is emptied before the scene goes.
    Host::TheHold().Clear();
}

// The exporter's dialogs and rollouts in the window: no label, button or group box shows its text cut.
TEST_F(QtDialog, EveryTemplateShowsItsControlsTextsWhole)
{
    // The templates must be registered before their ids are asked for.
    RegisterOptionsDialogTemplate();
    RegisterAttribDialogTemplates();
    RegisterAttribRolloutTemplates();
    RegisterErrorListTemplate();
    const std::vector<uint32_t> ids = gui::DialogTemplateIds();
    // Without a lower bound, an empty list of ids would skip the loop and let the test pass with
    // nothing checked.
    ASSERT_GE(ids.size(), 5u);
    std::string all;
    size_t count = 0;
    for (uint32_t id : ids)
        for (const std::string& c : gui::qt::testing::CutTextsOfTemplate(Widgets(), id, [this] { Settle(); })) {
            // Cut texts are gathered over the whole run, so one failure prints the full list
            // rather than the first find.
            all += c + "\n";
            ++count;
        }
    EXPECT_EQ(count, 0u) << all;
}
