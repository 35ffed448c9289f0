// The editor's main frame in the window front end under the toolkit's offscreen platform: the bars'
// default docking and sizes on a fresh profile, a broken stored layout mended, the console's input
// line inside its bar running typed lines, and the view's picture in the window equal to the headless one.
#include "ShellFixture.h"

#include "Dialogs/AIJobs/AIJobTemplates.h"
#include "Dialogs/AIToolTemplates.h"
#include "Dialogs/EditorDialogTemplates.h"
#include "Dialogs/LightmapDialogTemplates.h"
#include "Dialogs/MaterialDialogs.h"
#include "Editing/TransformTypeInWindow.h"
#include "Panels/AIPageTemplates.h"
#include "Panels/AreaPageTemplates.h"
#include "Panels/MaterialTemplates.h"
#include "Panels/PanelTemplates.h"
#include "Panels/PlacePageTemplates.h"
#include "Panels/TerrainPanelTemplates.h"
#include "Panels/TerrainTab.h"
#include "Panels/VegetationRollout.h"
#include "World/Vegetation/Vegetation.h"
#include "Platform/ui/TreeCtrl.h"
#include "SampleModels.h"
#include "Shell/ConsoleBar.h"
#include "Shell/EditorConsole.h"
#include "Shell/EditorWorldParts.h"
#include "Shell/MainFrame.h"
#include "Panels/PlacePages.h"
#include "World/Brushes/Brush.h"
#include "World/SelectionManager.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Platform/d3d9/device/SoftD3D.h"
#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/d3d9/testing/GoldenImage.h"

#include "Platform/ui/Clock.h"
#include "Platform/ui/EventLoop.h"
#include "Platform/ui/Messages.h"

#include "Platform/ui/qt/Mirror.h"
#include "Platform/ui/qt/QtFrontEnd.h"
#include "Platform/ui/qt/tests/TemplateFit.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/RolloutContainer.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Styles.h"
#include "Platform/win32/Profile.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QDockWidget>
#include <QImage>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTabBar>
#include <QTreeWidget>
#include <QDialog>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <ctime>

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
    // The display's keys come to the box, which has the focus for its line; keys sent to the line
    // itself are taken as well. Return and the keypad's Enter run the line.
    const struct {
        const char* line;
        QWidget* keys;
        int enter;
    } typed[] = {{"getv e_showwarnings", input, Qt::Key_Return}, {"getv e_gizmotext", input->lineEdit(), Qt::Key_Enter}};
    for (const auto& t : typed) {
        Type(t.keys, t.line);
        Settle();
        EXPECT_EQ(ui.GetInput()->GetWindowText(), t.line);
        Press(t.keys, t.enter);
        Settle();
        EXPECT_EQ(input->currentText(), "");
        EXPECT_EQ(ui.GetInput()->GetWindowText(), "");
        // The line's answer is in view at the list's end.
        ASSERT_GT(list->count(), 0);
        const QRect last = list->visualItemRect(list->item(list->count() - 1));
        EXPECT_TRUE(list->viewport()->rect().contains(last))
            << last.top() << ".." << last.bottom() << " in " << list->viewport()->height();
    }
    gui::ListBox& lines = *ui.GetList();
    ASSERT_GE(lines.GetCount(), 2);
    EXPECT_EQ(lines.GetText(lines.GetCount() - 2), "e_showwarnings = true");
    EXPECT_EQ(lines.GetText(lines.GetCount() - 1), "e_gizmotext = true");
    EXPECT_EQ(list->item(list->count() - 1)->text(), "e_gizmotext = true");
    // The history keys.
    Press(input, Qt::Key_Down);
    Press(input, Qt::Key_Down);
    Settle();
    EXPECT_EQ(input->currentText(), "getv e_showwarnings");
    Press(input, Qt::Key_Up);
    Settle();
    EXPECT_EQ(input->currentText(), "getv e_gizmotext");
    // A line walked back to runs again.
    const int before = ui.GetList()->GetCount();
    Press(input, Qt::Key_Return);
    Settle();
    EXPECT_EQ(input->currentText(), "");
    ASSERT_GT(ui.GetList()->GetCount(), 0);
    EXPECT_EQ(ui.GetList()->GetText(ui.GetList()->GetCount() - 1), "e_gizmotext = true");
    EXPECT_GE(ui.GetList()->GetCount(), std::min(before + 1, ConsoleOutput::kMaxLines));
}

// The command panel at its default width: its tab strip is one row at the top, every tab is wholly
// in view and uncovered, and a press on a tab makes it the panel's tab.
TEST_F(ShellWindow, PanelTabsAreAllInViewAndOpenTheirPagesAtTheDefaultWidth)
{
    CViewUI& panel = *Frame()->GetControlPanel();
    QDockWidget* dock = Dock(panel);
    auto* tabs = qobject_cast<QTabBar*>(Widgets().WidgetOf(panel.GetTabCtrl()));
    ASSERT_NE(dock, nullptr);
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(dock->width(), 235);
    ASSERT_TRUE(tabs->isVisible());
    const gui::TabCtrl& model = panel.GetTabCtrl();
    ASSERT_EQ(tabs->count(), model.GetItemCount());
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_LE(tabs->height(), tabs->sizeHint().height());
    QWidget* content = dock->widget();
    const QRect shown = content->rect();
    for (int i = 0; i < tabs->count(); ++i) {
        const QRect tab = tabs->tabRect(i);
        SCOPED_TRACE(model.GetItem(i)->text);
        EXPECT_EQ(tabs->tabText(i).toStdString(), model.GetItem(i)->text);
        EXPECT_TRUE(tabs->rect().contains(tab)) << tab.left() << ".." << tab.right() << " x " << tab.top() << ".." << tab.bottom() << " in " << tabs->width() << "x" << tabs->height();
        EXPECT_TRUE(shown.contains(QRect(tabs->mapTo(content, tab.topLeft()), tab.size())));
        // Nothing of the panel lies over the tab's middle.
        const QPoint middle = tab.center();
        EXPECT_EQ(content->childAt(tabs->mapTo(content, middle)), tabs);

        QMouseEvent press(QEvent::MouseButtonPress, QPointF(middle), tabs->mapToGlobal(QPointF(middle)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tabs, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(middle), tabs->mapToGlobal(QPointF(middle)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tabs, &release);
        Settle();
        EXPECT_EQ(model.GetCurSel(), i);
        EXPECT_EQ(panel.GetCurrentTab(), int(model.GetItem(i)->param));
        EXPECT_EQ(tabs->currentIndex(), i);
    }
}

// Every dialog and page template of the editor in the window: no label, button or group box shows
// its text cut (the controls' font matches the templates' dialog units, a text too wide for its box
// takes a smaller size).
TEST_F(ShellWindow, EveryDialogTemplateShowsItsControlsTextsWhole)
{
    RegisterAIJobTemplates();
    RegisterAIToolTemplates();
    RegisterEditorDialogTemplates();
    RegisterLightmapDialogTemplates();
    RegisterAIPageTemplates();
    RegisterMaterialTemplates();
    RegisterTerrainPanelTemplates();
    RegisterPlacePageTemplates();
    RegisterAreaPageTemplates();
    RegisterPanelTemplates();
    TransformTypeInWindow::RegisterTemplate();
    const std::vector<uint32_t> ids = gui::DialogTemplateIds();
    ASSERT_GT(ids.size(), 50u);
    std::vector<std::string> cut;
    for (uint32_t id : ids)
        for (std::string& c : gui::qt::testing::CutTextsOfTemplate(Widgets(), id, [this] { Settle(); }))
            cut.push_back(std::move(c));
    std::string all;
    for (const std::string& c : cut)
        all += c + "\n";
    EXPECT_TRUE(cut.empty()) << cut.size() << " texts cut:\n" << all;
}

// The panel as a designer goes through it on the sample level with a crate selected: each tab
// pressed, a check box of each of its pages clicked (and clicked back), the wheel over a page's
// control scrolling the pages, and a picture of each tab's panel (written where ZINT_PANEL_SHOTS
// names a folder, else under the test's folder).
TEST_F(ShellWindow, EachTabAndPageTakesTheMouseAndTheWheelScrollsThePanel)
{
    RegisterEditorObjectKinds();
    RegisterPlacePanelPages();
    e_showwarnings.SetBool(false);
    const bool opened = App().OpenDocumentFile(SampleLevel()) != nullptr;
    e_showwarnings.SetBool(true);
    ASSERT_TRUE(opened);
    ObjectClass* crate = GetWorld().FindObject(OBJ_CLASSID_BRUSH, 0, ~0u, "Crate02");
    ASSERT_NE(crate, nullptr);
    dynamic_cast<SelectionManager&>(GetWorld().GetSelectionManager()).SelectSingle(crate);
    Settle();

    CViewUI& panel = *Frame()->GetControlPanel();
    QDockWidget* dock = Dock(panel);
    auto* tabs = qobject_cast<QTabBar*>(Widgets().WidgetOf(panel.GetTabCtrl()));
    ASSERT_NE(dock, nullptr);
    ASSERT_NE(tabs, nullptr);
    gui::RolloutContainer& pages = panel.GetCommandPanelContainer();
    const char* shots = std::getenv("ZINT_PANEL_SHOTS");
    const std::filesystem::path folder = shots && *shots ? std::filesystem::path(shots) : std::filesystem::path(TempDir());
    const auto click = [this](QWidget* w, QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
        Settle();
    };
    int clickedPages = 0;
    for (int i = 0; i < tabs->count(); ++i) {
        const std::string name = tabs->tabText(i).toStdString();
        SCOPED_TRACE(name);
        click(tabs, tabs->tabRect(i).center());
        ASSERT_EQ(panel.GetTabCtrl().GetCurSel(), i);
        ASSERT_GT(pages.GetRolloutCount(), 0);
        EXPECT_TRUE(dock->grab().save(QString::fromStdString((folder / ("panel_" + name + ".png")).string())));
        for (int r = 0; r < pages.GetRolloutCount(); ++r) {
            gui::Window* page = pages.GetRollout(r) ? pages.GetRollout(r)->GetPage() : nullptr;
            if (!page) continue;
            for (gui::Window* child : page->GetChildren()) {
                auto* button = dynamic_cast<gui::Button*>(child);
                if (!button || button->GetButtonType() != BS_AUTOCHECKBOX || (button->GetStyle() & BS_PUSHLIKE) ||
                    !button->IsWindowEnabled() || !(button->GetStyle() & WS_VISIBLE))
                    continue;
                auto* box = qobject_cast<QCheckBox*>(Widgets().WidgetOf(*button));
                ASSERT_NE(box, nullptr) << button->GetWindowText();
                const int before = button->GetCheck();
                const gui::WindowId id = button->GetId();
                // On its box: the toolkit takes presses on the box and the text only.
                click(box, QPoint(6, box->height() / 2));
                // The page may have made itself again on the click: the box is found again by its id.
                auto* again = dynamic_cast<gui::Button*>(gui::Window::FromId(id));
                if (again) {
                    EXPECT_NE(again->GetCheck(), before) << again->GetWindowText();
                    if (auto* w = qobject_cast<QCheckBox*>(Widgets().WidgetOf(*again))) click(w, QPoint(6, w->height() / 2));
                }
                ++clickedPages;
                break;
            }
            if (!gui::Window::FromId(page->GetId())) break;
        }
    }
    EXPECT_GE(clickedPages, 3);

    // Back on the Objects tab with the crate's pages, taller than the panel: the wheel over a
    // control of a page scrolls the pages, and back.
    click(tabs, tabs->tabRect(0).center());
    ASSERT_GT(pages.GetTotalHeight(), pages.GetClientRect().Height());
    pages.SetScrollPos(0);
    Settle();
    gui::Window* first = pages.GetRollout(0) ? pages.GetRollout(0)->GetPage() : nullptr;
    ASSERT_NE(first, nullptr);
    ASSERT_FALSE(first->GetChildren().empty());
    QWidget* control = Widgets().WidgetOf(*first->GetChildren().front());
    ASSERT_NE(control, nullptr);
    const auto wheel = [this, control](int delta) {
        const QPointF at = QRectF(control->rect()).center();
        QWheelEvent e(at, control->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
        // As the display delivers it: a widget that does not take it passes it to its parent.
        QSpontaneKeyEvent::setSpontaneous(&e);
        QApplication::instance()->notify(control, &e);
        Settle();
    };
    wheel(-120);
    const int scrolled = pages.GetScrollPos();
    EXPECT_GT(scrolled, 0);
    wheel(120);
    EXPECT_LT(pages.GetScrollPos(), scrolled);
    EXPECT_TRUE(dock->grab().save(QString::fromStdString((folder / "panel_Objects_crate.png").string())));
}

// The vegetation tree's check box under the real loop: a click on an object's box hides the object
// and the box shows the new state in the same turn of the loop, without the pointer moving.
TEST_F(ShellWindow, AVegetationTreeCheckBoxShowsItsNewStateAtOnce)
{
    e_showwarnings.SetBool(false);
    const bool opened = App().OpenDocumentFile(SampleLevel()) != nullptr;
    e_showwarnings.SetBool(true);
    ASSERT_TRUE(opened);
    CViewUI& panel = *Frame()->GetControlPanel();
    auto* tabs = qobject_cast<QTabBar*>(Widgets().WidgetOf(panel.GetTabCtrl()));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->tabText(1).toStdString(), "Terrain");
    RegisterTerrainTab();
    panel.SelectTab(int(panel.GetTabCtrl().GetItem(1)->param));
    Settle();
    ASSERT_NE(TerrainTab::Get(), nullptr);
    TerrainTab::Get()->PressButton(TerrainTab::kVegetation);
    Settle();
    VegetationRollout* page = VegetationRollout::Get();
    ASSERT_NE(page, nullptr);
    const std::string model = TempDir() + "/crate.zmf";
    {
        const std::string bytes = SampleModelFile(kSampleCrateModel);
        std::ofstream(model, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    Vegetation& vegetation = *GetWorldVegetation();
    VegetationCategory* plants = vegetation.AddCategory("Plants");
    ASSERT_NE(plants, nullptr);
    VegetationObject* crate = vegetation.AddObject(plants, model.c_str());
    ASSERT_NE(crate, nullptr);
    page->FillTree();
    gui::TreeCtrl& tree = *page->Tree();
    tree.Expand(tree.GetRootItem(), TVE_EXPAND);
    Settle();
    auto* widget = qobject_cast<QTreeWidget*>(Widgets().WidgetOf(tree));
    ASSERT_NE(widget, nullptr);
    ASSERT_EQ(widget->topLevelItemCount(), 1);
    QTreeWidgetItem* object = widget->topLevelItem(0)->child(0);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->checkState(0), Qt::Checked);
    ASSERT_EQ(crate->m_Hidden, 0);

    // The press and release as the display delivers them, then the real loop for a moment.
    const QRect cell = widget->visualItemRect(object);
    const QPoint at(cell.left() + 7, cell.center().y());
    for (const auto& [type, buttons] : {std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
                                       std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons(Qt::NoButton)}}) {
        QMouseEvent e(type, QPointF(at), widget->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget->viewport(), &e);
    }
    gui::EventLoop& loop = gui::EventLoop::Get();
    gui::IClock& fixtureClock = loop.Clock();
    loop.SetClock(nullptr);
    const uint64_t stop = loop.SetTimer(0, 0, 300, [&loop](gui::WindowId, uint64_t) { loop.PostQuit(0); });
    App().Run();
    loop.KillTimer(0, stop);
    loop.ClearQuit();
    loop.SetClock(&fixtureClock);
    EXPECT_EQ(crate->m_Hidden, 1);
    EXPECT_EQ(object->checkState(0), Qt::Unchecked);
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

// The window at rest with a crate of the sample level selected and its page open: the CPU the
// program takes over idle seconds of the real loop, reported as the test's property
// "idle_cpu_percent" (and printed). The bound is generous: machines and builds differ, but a
// front end that keeps re-syncing or repainting takes a whole core.
TEST_F(ShellWindow, AtRestWithASelectionTheProgramLeavesTheCoreIdle)
{
    RegisterEditorObjectKinds();
    RegisterPlacePanelPages();
    e_showwarnings.SetBool(false);
    const bool opened = App().OpenDocumentFile(SampleLevel()) != nullptr;
    e_showwarnings.SetBool(true);
    ASSERT_TRUE(opened);
    Frame()->GetControlPanel()->SelectTab(1);
    ObjectClass* crate = GetWorld().FindObject(OBJ_CLASSID_BRUSH, 0, ~0u, "Crate02");
    ASSERT_NE(crate, nullptr);
    dynamic_cast<SelectionManager&>(GetWorld().GetSelectionManager()).SelectSingle(crate);
    Settle();
    ASSERT_FALSE(Frame()->GetControlPanel()->GetCommandPanelContainer().GetChildren().empty());

    gui::EventLoop& loop = gui::EventLoop::Get();
    // The seconds are the system's: the fixture's own clock stands still.
    gui::IClock& fixtureClock = loop.Clock();
    loop.SetClock(nullptr);
    constexpr uint32_t kIdleMs = 3000;
    const uint64_t stop = loop.SetTimer(0, 0, kIdleMs, [&loop](gui::WindowId, uint64_t) { loop.PostQuit(0); });
    const auto cpu = [](clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    const double process0 = cpu(CLOCK_PROCESS_CPUTIME_ID), thread0 = cpu(CLOCK_THREAD_CPUTIME_ID);
    const auto wall0 = std::chrono::steady_clock::now();
    App().Run();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double process = (cpu(CLOCK_PROCESS_CPUTIME_ID) - process0) / wall * 100.0;
    const double ui = (cpu(CLOCK_THREAD_CPUTIME_ID) - thread0) / wall * 100.0;
    loop.KillTimer(0, stop);
    loop.ClearQuit();
    loop.SetClock(&fixtureClock);
    std::printf("At rest with a selection: %.2f%% of a core (UI thread %.2f%%) over %.1f s\n", process, ui, wall);
    RecordProperty("idle_cpu_percent", std::to_string(process));
    EXPECT_GE(wall, kIdleMs / 1000.0 - 0.1);
    EXPECT_LT(process, 25.0);
}

// The sample level in the window's view, laid out at the size of the headless view's golden picture:
// the toolkit shows the very frame the headless front end's screenshot writes, pixel for pixel.
TEST_F(ShellWindow, ViewShowsTheFrameTheHeadlessViewDraws)
{
    MakeOverlay();   // the view's texts, as the golden has them
    QMainWindow* mw = Widgets().MainWindow();
    QWidget* view = mw->centralWidget();
    ASSERT_NE(view, nullptr);
    mw->resize(mw->width() + 320 - view->width(), mw->height() + 240 - view->height());
    Settle();
    ASSERT_EQ(view->width(), 320);
    ASSERT_EQ(view->height(), 240);
    // The test's level has no game folder behind it: its load warnings are not shown in a dialog.
    e_showwarnings.SetBool(false);
    const bool opened = App().OpenDocumentFile(SampleLevel()) != nullptr;
    e_showwarnings.SetBool(true);
    ASSERT_TRUE(opened);
    Settle();

    D3D9::Rasterizer raster;
    raster.SetThreads(1);
    D3D9::ISoftDevice* device = D3D9::SoftDevice(g_pRenderSg->GetDevice());
    ASSERT_NE(device, nullptr);
    device->SetDrawBackend(&raster);
    View()->Invalidate(false);
    Settle();
    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::string error;
    const std::string png = TempDir() + "/view.png";
    const bool written = WriteViewScreenshot(png, error);
    device->SetDrawBackend(nullptr);
    ASSERT_TRUE(written) << error;
    ASSERT_EQ(shown.width(), 320);
    ASSERT_EQ(shown.height(), 240);

    std::vector<uint32_t> headless;
    UINT w = 0, h = 0;
    ASSERT_TRUE(D3D9::ReadPng(png, headless, w, h, &error)) << error;
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 240u);
    std::vector<uint32_t> window(size_t(w) * h);
    int differ = 0;
    for (int y = 0; y < int(h); ++y)
        for (int x = 0; x < int(w); ++x) {
            window[size_t(y) * w + x] = shown.pixel(x, y) | 0xFF000000u;
            differ += (window[size_t(y) * w + x] & 0xFFFFFF) != (headless[size_t(y) * w + x] & 0xFFFFFF);
        }
    EXPECT_EQ(differ, 0);
    // The same picture as the headless view of the same level at that size.
    D3D9::Testing::ExpectGolden("tests/startup/golden/sample_level_view.png", window, w, h);
}

// The material editor window on the sample crate: a window of its own beside the main window, which
// stays usable, with the crate's material listed and its texture previewed by the software device.
TEST_F(ShellWindow, MaterialEditorIsAModelessWindowShowingTheSampleCrate)
{
    RegisterEditorObjectKinds();
    const std::string game = TempDir() + "/game/";
    std::filesystem::create_directories(game + "Models");
    std::filesystem::create_directories(game + "Textures");
    std::ofstream(game + "Models/crate.zmf", std::ios::binary) << SampleModelFile(kSampleCrateModel);
    std::ofstream(game + "Textures/crate.bmp", std::ios::binary) << FlatBitmap(16, 0x806040);
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
    // The editor's folder with the sample game's descriptions, as the build lays it beside the program.
    std::filesystem::create_directories(TempDir() + "/editor/Scripts");
    std::filesystem::copy_file(std::string(ZINT_SOURCE_DIR) + "/samples/game/Scripts/MaterialsDesc.zintvs",
                               TempDir() + "/editor/Scripts/MaterialsDesc.zintvs");
    GetMaterialsDesc().Reset();
    for (const char* id : {"game", "textures", "editor"})
        kept.emplace_back(id, GetPathID(id) ? std::optional<std::string>(GetPathID(id)) : std::nullopt);
    SetPathID("game", game.c_str());
    SetPathID("textures", (game + "Textures/").c_str());
    SetPathID("editor", (TempDir() + "/editor/").c_str());
    ObjectClass* crate = GetWorld().CreateBrush(kSampleCrateModel, Vector3{0, 0, 0}, Vector3{1, 1, 1}, Quaternion(), 0);
    ASSERT_NE(crate, nullptr);
    dynamic_cast<SelectionManager&>(GetWorld().GetSelectionManager()).SelectSingle(crate);

    ShowMaterialDialog(true);
    Settle();
    MaterialDialog* window = GetMaterialDialog();
    ASSERT_NE(window, nullptr);
    auto* box = qobject_cast<QDialog*>(Widgets().WidgetOf(*window));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(box->windowTitle().toStdString(), "Material Editor:");
    EXPECT_TRUE(Widgets().MainWindow()->isEnabled());
    ASSERT_NE(window->GetMaterial(), nullptr);
    EXPECT_STREQ(window->GetMaterial()->GetName(), "wood");

    const QImage shot = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QString::fromStdString(TempDir() + "/material_editor.png"));
    if (const char* keep = std::getenv("ZINT_KEEP_SHOTS"))
        shot.save(QString::fromStdString(std::string(keep) + "/material_editor.png"));
    // The preview's middle shows the crate's texture.
    QWidget* preview = Widgets().WidgetOf(window->GetTextureRollout()->GetPreview());
    ASSERT_NE(preview, nullptr);
    const QPoint middle = preview->mapTo(box, QPoint(preview->width() / 2, preview->height() / 2));
    ASSERT_TRUE(shot.rect().contains(middle));
    EXPECT_EQ(shot.pixel(middle) & 0xFFFFFFu, 0x806040u) << std::hex << shot.pixel(middle);

    ShowMaterialDialog(false);
    Settle();
    EXPECT_EQ(GetMaterialDialog(), nullptr);
    for (const auto& [id, old] : kept)
        SetPathID(id.c_str(), old ? old->c_str() : nullptr);
    GetMaterialsDesc().Reset();
}

