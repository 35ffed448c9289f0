// The property grid and the rollouts in the window: the grid is drawn from its model and the user's
// clicks, typing and keys reach it; its in-place editors are widgets over the cells; the spin
// control's press and drag reach the model; the rollout container scrolls and rolls pages up.
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/PropertyGrid.h"
#include "Platform/ui/RolloutContainer.h"
#include "Platform/ui/Styles.h"
#include "Platform/ui/qt/tests/QtTestFixture.h"
#include "Platform/ui/testing/TwoRollouts.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

namespace Zint::gui::qt::testing {
namespace {

using QtPropertyGridTest = QtUiTest;

struct GridHost {
    Window top;
    CPropertyCtrl ctrl;
    int changes = 0;
    GridHost()
    {
        top.Create("Host", "Grid", WS_VISIBLE | WS_OVERLAPPEDWINDOW, Rect::FromSize(0, 0, 300, 300), nullptr, 0);
        ctrl.SetChangeCallback([this](CPropertyCtrl&, DeclProperty&) { ++changes; });
        ctrl.AddCategory(nullptr);
        ctrl.AddBool("Path", false, 1);
        ctrl.AddCategory("WP Gen");
        ctrl.AddFloat("WpRadius", 1.0f, 4, 0, 100, 0.001f);
        ctrl.AddCategory("Closed", false);
        ctrl.AddInt("Hidden", 3, 5, 0, 10);
        ctrl.Create(Rect::FromSize(0, 0, 250, 200), &top, 10000, WS_VISIBLE);
        ctrl.SetColumnWidth(0, 18);
        ctrl.SetColumnWidth(1, 85);
        ctrl.Populate();
    }
};

// A panel of the default width, 200 high, with two rollouts of the given page heights (not yet stacked).
struct TwoRolloutPanel {
    Window top;
    RolloutContainer container;
    uitest::TwoRollouts two;
    bool Make(int heightA, int heightB)
    {
        return top.Create("Host", "Panel", WS_VISIBLE | WS_OVERLAPPEDWINDOW, Rect::FromSize(0, 0, 235, 200), nullptr, 0) &&
               container.Create(Rect::FromSize(0, 0, 235, 200), &top, 1001) && two.Make(container, heightA, heightB);
    }
};

QPoint Centre(const Rect& r) { return QPoint(r.left + r.Width() / 2, r.top + r.Height() / 2); }

// The user's input on a widget, as the toolkit delivers it.
void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void UserClick(QWidget* w, QPoint at)
{
    Mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}
void UserDoubleClick(QWidget* w, QPoint at)
{
    UserClick(w, at);
    Mouse(w, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    Mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}
void Key(QWidget* w, int key, const QString& text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &up);
}
void Type(QWidget* w, const QString& text)
{
    for (const QChar c : text)
        Key(w, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A + (c.toUpper().unicode() - 'A'), QString(c));
}

TEST_F(QtPropertyGridTest, ClicksAndTypingReachTheModelAndItsEditorShowsOverTheCell)
{
    GridHost host;
    Front().AddRoot(host.top);
    Settle();
    PropertyGrid& grid = host.ctrl.GetGridCtrl();
    QWidget* widget = Widgets().WidgetOf(grid);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), QRect(0, 0, 250, 200));

    // A click on the bool's box toggles it.
    UserClick(widget, Centre(grid.GetCellButtonRect(grid.FindRow("Path"))));
    Settle();
    EXPECT_EQ(host.ctrl.FindProperty(1)->intValue, 1);
    EXPECT_EQ(host.changes, 1);

    // A click on the float's value opens its spin editor as a line edit over the cell.
    const int radius = grid.FindRow("WP Gen/WpRadius");
    UserClick(widget, Centre(grid.GetCellRect(radius, 2)));
    Settle();
    Window* editor = grid.GetEditor();
    ASSERT_NE(editor, nullptr);
    auto* line = dynamic_cast<QLineEdit*>(Widgets().WidgetOf(*editor));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->parentWidget(), widget);
    EXPECT_EQ(line->geometry().top(), grid.GetCellRect(radius, 2).top);
    EXPECT_TRUE(line->hasFocus());
    line->selectAll();
    Type(line, "x250");   // a letter is not taken by a spin editor
    Settle();
    EXPECT_EQ(line->text().toStdString(), "250");
    Key(line, Qt::Key_Return);
    Settle();
    EXPECT_EQ(grid.GetEditor(), nullptr);
    EXPECT_EQ(host.ctrl.FindProperty(4, 1)->floatValue[0], 100.0f) << "above the maximum: the bound";
    EXPECT_EQ(grid.Cell(radius, 2)->text, "100");
    EXPECT_EQ(host.changes, 2);

    // Escape in an editor opened by typing into the focused row puts the text back.
    widget->setFocus();
    Type(widget, "7");
    Settle();
    ASSERT_NE(grid.GetEditor(), nullptr);
    line = dynamic_cast<QLineEdit*>(Widgets().WidgetOf(*grid.GetEditor()));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text().toStdString(), "7");
    Key(line, Qt::Key_Escape);
    Settle();
    EXPECT_EQ(grid.GetEditor(), nullptr);
    EXPECT_EQ(host.changes, 2);

    // A double click on the closed category's header opens it.
    const int closed = grid.FindRow("Closed/Hidden") - 1;
    EXPECT_TRUE(grid.Row(closed + 1)->hidden);
    UserDoubleClick(widget, Centre(grid.GetCellRect(closed, 2)));
    Settle();
    EXPECT_FALSE(grid.Row(closed + 1)->hidden);
}

TEST_F(QtPropertyGridTest, SpinPressAndDragReachTheModel)
{
    GridHost host;
    Front().AddRoot(host.top);
    Settle();
    PropertyGrid& grid = host.ctrl.GetGridCtrl();
    const int radius = grid.FindRow("WP Gen/WpRadius");
    grid.BeginEdit(radius, 2);
    Settle();
    auto* editor = dynamic_cast<CInPlaceSpin*>(grid.GetEditor());
    ASSERT_NE(editor, nullptr);
    QWidget* spin = Widgets().WidgetOf(editor->GetSpin());
    ASSERT_NE(spin, nullptr);
    Mouse(spin, QEvent::MouseButtonPress, QPoint(4, 2), Qt::LeftButton);   // the upper arrow: one step
    Settle();
    EXPECT_TRUE(editor->GetSpin().IsPressed());
    Mouse(spin, QEvent::MouseMove, QPoint(4, -8), Qt::LeftButton);   // ten pixels up: thirty steps of 0.001 a pixel
    Mouse(spin, QEvent::MouseButtonRelease, QPoint(4, -8), Qt::NoButton);
    Settle();
    EXPECT_FALSE(editor->GetSpin().IsPressed());
    EXPECT_NEAR(editor->GetSpin().GetValue(), 1.0 + 0.001 + 0.3, 1e-6);
    grid.EndEdit();
    Settle();
    EXPECT_NEAR(host.ctrl.FindProperty(4, 1)->floatValue[0], 1.301f, 1e-5f);
}

TEST_F(QtPropertyGridTest, RolloutsScrollAndRollUp)
{
    TwoRolloutPanel panel;
    ASSERT_TRUE(panel.Make(150, 150));
    Window& top = panel.top;
    RolloutContainer& container = panel.container;
    uitest::TwoRollouts& two = panel.two;
    RolloutCtrl& a = two.a;
    RolloutCtrl& b = two.b;
    container.AddRollout(a);
    container.AddRollout(b);
    Front().AddRoot(top);
    Settle();

    QWidget* stack = Widgets().WidgetOf(container);
    ASSERT_NE(stack, nullptr);
    auto* bar = stack->findChild<QScrollBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), container.GetTotalHeight() - 200);
    QWheelEvent wheel(QPointF(50, 50), stack->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(stack, &wheel);
    Settle();
    EXPECT_EQ(container.GetScrollPos(), RolloutContainer::kWheelStep);
    EXPECT_EQ(bar->value(), RolloutContainer::kWheelStep);
    bar->setValue(0);
    Settle();
    EXPECT_EQ(container.GetScrollPos(), 0);

    // The header's button rolls its page up; the one below moves up.
    auto* header = dynamic_cast<QPushButton*>(Widgets().WidgetOf(*a.GetChildren().front()));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text().toStdString(), "First");
    header->click();
    Settle();
    EXPECT_FALSE(a.IsExpanded());
    EXPECT_EQ(Widgets().WidgetOf(b)->geometry().top(), a.GetFrameHeight());
    EXPECT_FALSE(bar->isEnabled()) << "everything fits now";
}

// The wheel over any part of a page scrolls the stack: the page's background, its labels and buttons,
// a list box the user is not in, and a grid that shows all its rows.
TEST_F(QtPropertyGridTest, WheelAnywhereOverAPageScrollsTheStack)
{
    TwoRolloutPanel panel;
    ASSERT_TRUE(panel.Make(300, 150));
    Window& top = panel.top;
    RolloutContainer& container = panel.container;
    uitest::TwoRollouts& two = panel.two;
    Static label;
    Button button;
    ComboBox combo;
    ASSERT_TRUE(label.Create("Radius", WS_CHILD | WS_VISIBLE, Rect::FromSize(4, 4, 60, 16), &two.pageA, 200));
    ASSERT_TRUE(button.Create("Generate", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, Rect::FromSize(70, 4, 80, 20), &two.pageA, 201));
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, Rect::FromSize(4, 30, 120, 100), &two.pageA, 202));
    combo.AddString("Small");
    combo.AddString("Large");
    combo.SetCurSel(0);
    CPropertyCtrl grid;
    grid.AddCategory(nullptr);
    grid.AddBool("Visible", true, 1);
    grid.AddInt("Count", 3, 2, 0, 10);
    ASSERT_TRUE(grid.Create(Rect::FromSize(4, 60, 200, 4 * PropertyGrid::kDefaultRowHeight), &two.pageA, 203, WS_VISIBLE));
    grid.Populate();
    container.AddRollout(two.a);
    container.AddRollout(two.b);
    Front().AddRoot(top);
    Settle();
    ASSERT_GT(container.GetTotalHeight(), 200);

    const struct {
        const char* what;
        Window* window;
        QPoint at;
    } places[] = {
        {"page", &two.pageA, QPoint(200, 40)},
        {"label", &label, QPoint(5, 5)},
        {"button", &button, QPoint(10, 8)},
        {"list box", &combo, QPoint(10, 8)},
        {"grid", &grid.GetGridCtrl(), QPoint(20, 8)},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.what);
        container.SetScrollPos(0);
        Settle();
        QWidget* w = Widgets().WidgetOf(*p.window);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible());
        // As the display delivers it: a widget that does not take it passes it to its parent.
        QWheelEvent wheel(QPointF(p.at), w->mapToGlobal(QPointF(p.at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        QApplication::instance()->notify(w, &wheel);
        Settle();
        EXPECT_EQ(container.GetScrollPos(), RolloutContainer::kWheelStep);
    }
    EXPECT_EQ(combo.GetCurSel(), 0) << "the wheel picks nothing in a list box the user is not in";
}

} // namespace
} // namespace Zint::gui::qt::testing
