// The editor's main frame in the window front end under the toolkit's offscreen platform: the bars'
// default docking and sizes on a fresh profile, a broken stored layout mended, the console's input
// line inside its bar running typed lines.
#include "ShellFixture.h"

#include "Shell/ConsoleBar.h"

#include "Platform/ui/EventLoop.h"
#include "Platform/ui/Messages.h"

#include "Platform/ui/qt/Mirror.h"
#include "Platform/ui/qt/QtFrontEnd.h"
#include "Platform/ui/ListBox.h"
#include "Platform/win32/Profile.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QDockWidget>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>

using namespace Zint;

namespace {

std::unique_ptr<gui::qt::FrontEnd>& SharedFrontEnd()
{
    static std::unique_ptr<gui::qt::FrontEnd> frontEnd;
    return frontEnd;
}

class QtEnvironment : public ::testing::Environment {
public:
    void TearDown() override { SharedFrontEnd().reset(); }
};

class ShellWindow : public shelltest::ShellTest {
protected:
    void SetUp() override
    {
        if (!SharedFrontEnd()) {
            static int argc = 1;
            static char name[] = "shell_window_tests";
            static char* argv[] = {name, nullptr};
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::testing::AddGlobalTestEnvironment(new QtEnvironment);
            SharedFrontEnd() = std::make_unique<gui::qt::FrontEnd>(argc, argv);
        }
        shelltest::ShellTest::SetUp();
        Front().Install();
        Frame()->ShowWindow(SW_HIDE);
        Front().AddRoot(*Frame());
        Front().ShowFramesOf(*View(), View()->GetSafeHwnd());
        Frame()->ShowWindow(SW_SHOW);
        Settle();
    }
    void TearDown() override
    {
        shelltest::ShellTest::TearDown();
        Front().Sync();
        Front().Uninstall();
    }
    gui::qt::FrontEnd& Front() { return *SharedFrontEnd(); }
    gui::qt::Mirror& Widgets() { return Front().GetMirror(); }
    void Settle()
    {
        for (int round = 0; round < 50; ++round) {
            QCoreApplication::processEvents();
            const bool ran = Widgets().RunQueued();
            gui::EventLoop::Get().RunUntilIdle();
            Widgets().Sync();
            QCoreApplication::processEvents();
            if (!ran && !Widgets().HasQueued() && !gui::EventLoop::Get().HasWork())
                return;
        }
    }
    QDockWidget* Dock(const gui::Window& bar) { return qobject_cast<QDockWidget*>(Widgets().WidgetOf(bar)); }
    // Keys typed into a widget as the toolkit delivers them.
    static void Type(QWidget* widget, const QString& text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &press);
        }
    }
    static void Press(QWidget* widget, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
    }
};

// The profile of a layout that cannot be shown: a control panel as wide as a screen, a console one
// pixel high.
class ShellWindowBrokenProfile : public ShellWindow {
protected:
    void BeforeStart() override
    {
        Profile& p = GetAppProfile();
        ASSERT_TRUE(p.WriteInt("RightView-Bar1001", "VertCX", 1594));
        ASSERT_TRUE(p.WriteInt("ConsoleBar-Bar1002", "HorzCY", 1));
    }
};

} // namespace

TEST_F(ShellWindow, FreshProfileDocksTheConsoleAlongTheBottomAndKeepsThePanelsWidth)
{
    QMainWindow* mw = Widgets().MainWindow();
    ASSERT_NE(mw, nullptr);
    QDockWidget* console = Dock(*Frame()->GetConsoleBar());
    QDockWidget* panel = Dock(*Frame()->GetControlPanel());
    ASSERT_NE(console, nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(mw->dockWidgetArea(console), Qt::BottomDockWidgetArea);
    EXPECT_EQ(mw->dockWidgetArea(panel), Qt::RightDockWidgetArea);
    EXPECT_EQ(panel->width(), 235);
    EXPECT_EQ(console->height(), 100);
    EXPECT_FALSE(console->isFloating());
    // The console runs along the whole window; the view takes what the bars leave.
    EXPECT_EQ(console->width(), mw->width());
    QWidget* view = mw->centralWidget();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Widgets().WindowOf(view), View());
    EXPECT_LE(view->geometry().right(), panel->geometry().left());
    EXPECT_LE(view->geometry().bottom(), console->geometry().top());
    EXPECT_GT(view->width(), mw->width() / 2);
    EXPECT_GT(view->height(), mw->height() / 2);
    // The model's view has the size the window shows it at.
    EXPECT_EQ(View()->GetClientRect().Width(), view->width());
    EXPECT_EQ(View()->GetClientRect().Height(), view->height());

    // A larger window: the bars keep their sizes, the view grows.
    mw->resize(mw->width() + 200, mw->height() + 100);
    Settle();
    EXPECT_EQ(panel->width(), 235);
    EXPECT_EQ(console->height(), 100);
    EXPECT_EQ(View()->GetClientRect().Width(), mw->centralWidget()->width());
}

TEST_F(ShellWindow, ConsoleInputLineSitsInItsBarAndRunsTypedLines)
{
    CConsoleUI& ui = *Frame()->GetConsoleUI();
    auto* input = qobject_cast<QComboBox*>(Widgets().WidgetOf(*ui.GetInput()));
    auto* list = qobject_cast<QListWidget*>(Widgets().WidgetOf(*ui.GetList()));
    QDockWidget* console = Dock(*Frame()->GetConsoleBar());
    ASSERT_NE(input, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(console->isAncestorOf(input));
    ASSERT_TRUE(input->isVisible());
    ASSERT_NE(input->lineEdit(), nullptr);
    // Wholly inside the bar's content, below the list.
    const QRect content = console->widget()->rect();
    const QRect box(input->mapTo(console->widget(), QPoint(0, 0)), input->size());
    EXPECT_TRUE(content.contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    EXPECT_GE(box.top(), list->mapTo(console->widget(), QPoint(0, 0)).y() + list->height() - 2);

    input->lineEdit()->setFocus();
    for (const char* line : {"getv e_showwarnings", "getv e_gizmotext"}) {
        Type(input->lineEdit(), line);
        Settle();
        EXPECT_EQ(ui.GetInput()->GetWindowText(), line);
        Press(input->lineEdit(), Qt::Key_Return);
        Settle();
        EXPECT_EQ(input->currentText(), "");
    }
    gui::ListBox& lines = *ui.GetList();
    ASSERT_GE(lines.GetCount(), 2);
    EXPECT_EQ(lines.GetText(lines.GetCount() - 2), "e_showwarnings = true");
    EXPECT_EQ(lines.GetText(lines.GetCount() - 1), "e_gizmotext = true");
    EXPECT_EQ(list->item(list->count() - 1)->text(), "e_gizmotext = true");
    // The history keys.
    Press(input->lineEdit(), Qt::Key_Down);
    Press(input->lineEdit(), Qt::Key_Down);
    Settle();
    EXPECT_EQ(input->currentText(), "getv e_showwarnings");
    Press(input->lineEdit(), Qt::Key_Up);
    Settle();
    EXPECT_EQ(input->currentText(), "getv e_gizmotext");
}

TEST_F(ShellWindowBrokenProfile, StoredSizesThatCannotBeShownAreSetBack)
{
    QDockWidget* console = Dock(*Frame()->GetConsoleBar());
    QDockWidget* panel = Dock(*Frame()->GetControlPanel());
    ASSERT_NE(console, nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), 235);
    EXPECT_EQ(console->height(), 100);
    EXPECT_GT(Widgets().MainWindow()->centralWidget()->width(), 0);
}
