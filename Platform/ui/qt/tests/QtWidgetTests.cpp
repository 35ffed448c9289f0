// The window front end over model objects made by the tests, under the offscreen platform.
#include "QtTestFixture.h"

#include "Platform/ui/ComboBox.h"
#include "Platform/ui/ControlBars.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/FrameworkIds.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/ListCtrl.h"
#include "Platform/ui/ScriptEdit.h"
#include "Platform/ui/TabCtrl.h"
#include "Platform/ui/TreeCtrl.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"
#include "Platform/ui/View.h"
#include "Platform/ui/qt/KeyMap.h"
#include "Platform/ui/qt/QtPrompter.h"
#include "Platform/ui/qt/ViewWidget.h"
#include "Platform/win32/Profile.h"
#include "Platform/win32/WindowRecord.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTimer>
#include <QMimeData>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace Zint::gui::qt::testing {
namespace {

constexpr uint32_t kDialogId = 300;
// Ids shared by the template and the tests: MakeTemplate gives them to the controls, and the tests
// reach model and widget through GetDlgItem with the same constants.
enum : uint32_t { kLabel = 1000, kName = 1001, kCheck = 1002, kCombo = 1003, kList = 1004, kGroup = 1005 };

// Rectangles are left, top, right, bottom in dialog units, so the label at {10, 14, 50, 24} is 40
// wide and 10 high. The result comes back by value and the first test calls this a second time, so
// the widget places are checked against the same numbers the dialog was built from.
DialogTemplate MakeTemplate() {
    DialogTemplate t;
    t.id = kDialogId;
    t.caption = "Object &Properties";
    t.rect = {0, 0, 220, 140};
    t.Add(kGroup, ControlKind::GroupBox, "Object", {4, 4, 216, 110});
    t.Add(kLabel, ControlKind::Label, "&Name:", {10, 14, 50, 24});
    t.Add(kName, ControlKind::Edit, "", {52, 12, 200, 24});
    t.Add(kCheck, ControlKind::AutoCheckBox, "&Visible", {10, 30, 100, 40});
    // For a drop-down list the rectangle spans the dropped list too: 46 to 120 is 74 units, while
    // the closed box is lower. The place test therefore takes the height as an upper bound for
    // this control and as exact for the others.
    t.Add(kCombo, ControlKind::ComboBox, "", {10, 46, 120, 120}, CBS_DROPDOWNLIST);
    // LBS_NOTIFY is the style under which a Win32 list box reports selection changes to its
    // parent, and m_listChanges counts those reports.
    t.Add(kList, ControlKind::ListBox, "", {130, 46, 210, 100}, LBS_NOTIFY);
    t.Add(IDOK, ControlKind::DefPushButton, "OK", {110, 120, 160, 134});
    t.Add(IDCANCEL, ControlKind::PushButton, "Cancel", {164, 120, 214, 134});
    return t;
}

// A dialog with one control of each common kind that counts the change notices it receives. The
// counts let a test tell input taken once from input taken twice or lost, which the final texts
// and selections alone would not show.
class PropertiesDialog : public Dialog {
public:
    PropertiesDialog() : Dialog(kDialogId) {
        SetTemplate(MakeTemplate());
        MapNotify(kName, EN_CHANGE, [this] { ++m_nameChanges; });
        MapNotify(kCombo, CBN_SELCHANGE, [this] { ++m_comboChanges; });
        MapNotify(kList, LBN_SELCHANGE, [this] { ++m_listChanges; });
    }
    // The base runs first, and the controls are looked up and filled after it. The combo box
    // starts on "Box", which the widget test expects as its text, and the list starts without a
    // pick made here. By the Win32 convention, true leaves the first focus to the dialog.
    bool OnInitDialog() override {
        Dialog::OnInitDialog();
        auto* combo = GetControl<ComboBox>(kCombo);
        for (const char* s : {"Box", "Sphere", "Cone"}) combo->AddString(s);
        combo->SetCurSel(0);
        auto* list = GetControl<ListBox>(kList);
        for (const char* s : {"default", "lights", "props", "sounds"}) list->AddString(s);
        return true;
    }
    // One pick in the test gives a count of exactly 1 for the combo box, so the SetCurSel made
    // while the dialog fills itself is not among the notices counted.
    int m_nameChanges = 0, m_comboChanges = 0, m_listChanges = 0;
};

// Sends a press and a release straight to the widget, whichever widget has the focus. The events
// are delivered before the call returns, but what the front end queues for the model runs later,
// so callers follow with Settle before they read the model.
void Type(QWidget* w, Qt::Key key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

// `button` is the one that changed and `held` is the set still down after the event: a press has
// the button in both, a release has Qt::NoButton as held, and a move has Qt::NoButton as button.
// For item views the target is the viewport, because the item rectangles are in its coordinates.
void Mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, held, mods);
    QApplication::sendEvent(w, &e);
}

using QtDialogTest = QtUiTest;

// Goes through one dialog's life in order: widgets built from the template, user input taken by
// the model, model changes shown by the widgets, and the widgets' removal. The later parts rely on
// the state left by the earlier ones.
TEST_F(QtDialogTest, TemplateBecomesWidgetsAtItsPlacesAndUserInputReachesTheModel) {
    PropertiesDialog dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(SW_SHOW);
    // AddRoot makes the dialog known to the front end and the Sync after it builds the widgets.
    // WidgetOf has a widget to give for the dialog and its controls from then on.
    Front().AddRoot(dlg);
    Front().Sync();

    auto* box = WidgetAs<QDialog>(dlg);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    // Qt gives a widget the keyboard focus on setFocus only when its window is the active one, and
    // the typing below starts with such a call.
    QApplication::setActiveWindow(box);
    EXPECT_EQ(box->windowTitle().toStdString(), "Object Properties");
    const DialogTemplate tmpl = MakeTemplate();
    // The ampersand is treated differently by kind: the label and the window title lose it
    // ("&Name:" becomes "Name:"), while the check box keeps "&Visible". The list's text stays
    // empty because none of the casts further down matches a QListWidget.
    const struct {
        uint32_t id;
        const char* widgetClass;
        const char* text;
    } expected[] = {
        {kGroup, "QGroupBox", "Object"}, {kLabel, "QLabel", "Name:"}, {kName, "QLineEdit", ""},
        {kCheck, "QCheckBox", "&Visible"}, {kCombo, "QComboBox", "Box"}, {kList, "QListWidget", ""},
        {IDOK, "QPushButton", "OK"}, {IDCANCEL, "QPushButton", "Cancel"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        Window* control = dlg.GetDlgItem(e.id);
        ASSERT_NE(control, nullptr);
        QWidget* w = Widgets().WidgetOf(*control);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), e.widgetClass);
        EXPECT_EQ(w->parentWidget(), box);
        // The expected place is derived from the template's units, so the widget must sit at the
        // very pixels the model computes. A rounding of its own in the front end would fail here.
        const Rect px = DialogUnitsToPixels(tmpl.Find(e.id)->rect);
        EXPECT_EQ(w->x(), px.left);
        EXPECT_EQ(w->y(), px.top);
        EXPECT_EQ(w->width(), px.Width());
        if (e.id == kCombo) {
            EXPECT_LE(w->height(), px.Height()); // the closed box, not the dropped list
        } else {
            EXPECT_EQ(w->height(), px.Height());
        }
        QString shown;
        // The push buttons and the check box share the QAbstractButton branch. A widget that fits
        // no branch leaves the string empty, which is what the table expects for the list.
        if (auto* l = qobject_cast<QLabel*>(w)) shown = l->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w)) shown = g->title();
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) shown = b->text();
        else if (auto* le = qobject_cast<QLineEdit*>(w)) shown = le->text();
        else if (auto* c = qobject_cast<QComboBox*>(w)) shown = c->currentText();
        EXPECT_EQ(shown.toStdString(), e.text);
    }
    auto* ok = WidgetAs<QPushButton>(*dlg.GetDlgItem(IDOK));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(WidgetAs<QListWidget>(*dlg.GetDlgItem(kList))->count(), 4);

    // The user types, ticks, picks and clicks; the model takes each as its own input.
    auto* name = WidgetAs<QLineEdit>(*dlg.GetDlgItem(kName));
    name->setFocus();
    Type(name, Qt::Key_C, "c");
    Type(name, Qt::Key_U, "u");
    WidgetAs<QCheckBox>(*dlg.GetDlgItem(kCheck))->click();
    // Qt emits activated for a user's pick and not for setCurrentIndex, so the signal is raised by
    // hand to stand for the user. Index 2 is "Cone".
    emit WidgetAs<QComboBox>(*dlg.GetDlgItem(kCombo))->activated(2);
    auto* list = WidgetAs<QListWidget>(*dlg.GetDlgItem(kList));
    list->show();
    // visualItemRect answers in viewport coordinates, so the press and release must go to
    // list->viewport() and not to the list itself.
    const QPoint row2 = list->visualItemRect(list->item(2)).center();
    Mouse(list->viewport(), QEvent::MouseButtonPress, row2, Qt::LeftButton, Qt::LeftButton);
    Mouse(list->viewport(), QEvent::MouseButtonRelease, row2, Qt::LeftButton, Qt::NoButton);
    Settle();

    EXPECT_EQ(dlg.GetDlgItemText(kName), "cu");
    // One notice for each of the two keys "c" and "u".
    EXPECT_EQ(dlg.m_nameChanges, 2);
    EXPECT_EQ(dlg.GetControl<Button>(kCheck)->GetCheck(), 1);
    EXPECT_EQ(dlg.GetControl<ComboBox>(kCombo)->GetCurSel(), 2);
    EXPECT_EQ(dlg.m_comboChanges, 1);
    EXPECT_EQ(dlg.GetControl<ListBox>(kList)->GetCurSel(), 2);
    EXPECT_EQ(dlg.m_listChanges, 1);
    // The click on the list came after the typing, so the model's focus must have moved on from
    // the name field.
    EXPECT_EQ(Window::GetFocus(), dlg.GetDlgItem(kList));

    // The model's changes show in the widgets.
    dlg.SetDlgItemText(kName, "Crate");
    dlg.GetControl<Button>(kCheck)->SetCheck(0);
    dlg.GetControl<ComboBox>(kCombo)->SetCurSel(1);
    dlg.GetDlgItem(IDCANCEL)->EnableWindow(false);
    dlg.GetDlgItem(kLabel)->ShowWindow(SW_HIDE);
    // Sync is enough in this direction because it brings the model's state to the widgets. Input
    // from the widgets needs Settle, which also runs the queued actions and the model's loop.
    Front().Sync();
    EXPECT_EQ(name->text().toStdString(), "Crate");
    EXPECT_FALSE(WidgetAs<QCheckBox>(*dlg.GetDlgItem(kCheck))->isChecked());
    EXPECT_EQ(WidgetAs<QComboBox>(*dlg.GetDlgItem(kCombo))->currentText().toStdString(), "Sphere");
    EXPECT_FALSE(Widgets().WidgetOf(*dlg.GetDlgItem(IDCANCEL))->isEnabled());
    // isHidden tells whether this widget itself was hidden, whatever the state of its parents. A
    // plain test for not being visible would also pass under a hidden dialog.
    EXPECT_TRUE(Widgets().WidgetOf(*dlg.GetDlgItem(kLabel))->isHidden());

    // OK ends the modeless dialog, which hides; its widgets go with its window.
    QPointer<QDialog> gone = box;
    ok->click();
    Settle();
    EXPECT_TRUE(dlg.HasEnded());
    EXPECT_EQ(dlg.GetResult(), IDOK);
    EXPECT_TRUE(box->isHidden());
    dlg.DestroyWindow();
    Front().Sync();
    // The QPointer turns null when Qt deletes the dialog, so it proves the deletion without
    // touching the old pointer. After this Sync, `box`, `name`, `ok` and `list` must not be used.
    EXPECT_TRUE(gone.isNull());
}

// A dialog that opens with its name selected, as a dialog asking for a string does.
class RenameDialog : public PropertiesDialog {
public:
    // Text, focus and selection are set after the base has filled the controls. SetSel(0, -1)
    // selects the whole text by the Win32 convention, and false says that the dialog has placed
    // the focus itself.
    bool OnInitDialog() override {
        PropertiesDialog::OnInitDialog();
        auto* edit = GetControl<Edit>(kName);
        edit->SetWindowText("Crate01");
        edit->SetFocus();
        edit->SetSel(0, -1);
        return false;
    }
};

TEST_F(QtDialogTest, EditOpensWithTheModelsSelectionAndTypingReplacesIt) {
    RenameDialog dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(SW_SHOW);
    Front().AddRoot(dlg);
    Settle();
    QApplication::setActiveWindow(WidgetAs<QDialog>(dlg));
    auto* name = WidgetAs<QLineEdit>(*dlg.GetDlgItem(kName));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text().toStdString(), "Crate01");
    EXPECT_EQ(name->selectedText().toStdString(), "Crate01");
    // With "Crate01" selected the first key replaces it, giving "B" and then "Bo". Had the widget
    // not taken the selection from the model, the letters would have been added to the old name.
    Type(name, Qt::Key_B, "B");
    Type(name, Qt::Key_O, "o");
    Settle();
    EXPECT_EQ(dlg.GetDlgItemText(kName), "Bo");
    EXPECT_EQ(name->text().toStdString(), "Bo");

    // The model's later selection shows; the caret the user puts stays where it is while they type.
    auto* edit = dlg.GetControl<Edit>(kName);
    edit->SetWindowText("Barrel02");
    // Characters 0 to 6 of "Barrel02" are "Barrel"; the digits stay outside the selection.
    edit->SetSel(0, 6);
    Front().Sync();
    EXPECT_EQ(name->selectedText().toStdString(), "Barrel");
    // Position 3 lies between the two letters r, so "x" gives "Barxrel02" and leaves the caret at
    // 4. Moving the caret drops the widget's selection, and the sync inside Settle must not bring
    // the model's earlier range 0 to 6 back over it.
    name->setCursorPosition(3);
    Type(name, Qt::Key_X, "x");
    Settle();
    EXPECT_EQ(dlg.GetDlgItemText(kName), "Barxrel02");
    EXPECT_EQ(name->cursorPosition(), 4);
    EXPECT_FALSE(name->hasSelectedText());
    dlg.DestroyWindow();
    Front().Sync();
}

// A dialog that names its controls' tooltips, with a picture button and a check box whose text is
// longer than its box.
class TipsDialog : public PropertiesDialog {
public:
    // An empty optional means that the control has no tooltip. The test uses the combo box, which
    // is not named here, to check that case.
    std::optional<std::string> GetToolTipText(uint32_t id) const override {
        if (id == kName) return std::string("The object's name");
        if (id == IDCANCEL) return std::string("Close without saving");
        return std::nullopt;
    }
};

TEST_F(QtDialogTest, ControlsShowTheDialogsTooltipsPicturesAndTheirWholeTexts) {
    TipsDialog dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(SW_SHOW);
    Front().AddRoot(dlg);
    Settle();
    EXPECT_EQ(WidgetAs<QWidget>(*dlg.GetDlgItem(kName))->toolTip().toStdString(), "The object's name");
    EXPECT_EQ(WidgetAs<QWidget>(*dlg.GetDlgItem(IDCANCEL))->toolTip().toStdString(), "Close without saving");
    EXPECT_TRUE(WidgetAs<QWidget>(*dlg.GetDlgItem(kCombo))->toolTip().isEmpty());

    // The controls' font matches the dialog units: a text the template sized for it fits.
    auto* visible = WidgetAs<QCheckBox>(*dlg.GetDlgItem(kCheck));
    ASSERT_NE(visible, nullptr);
    EXPECT_EQ(visible->font().pixelSize(), ControlFont().pixelSize());
    // The text is measured without its ampersand, which takes no room on the screen. TextChrome is
    // the width that the check box needs besides the text.
    EXPECT_LE(QFontMetrics(visible->font()).horizontalAdvance("Visible") + TextChrome(*visible), visible->width());

    // A text a little too wide takes a smaller size; one far too wide keeps the font and shows
    // its whole text as the tooltip.
    auto* check = dlg.GetControl<Button>(kCheck);
    // The first text of growing length that the box does not hold at the font.
    QString longer = QStringLiteral("Visible");
    // Each round adds one " in", so the text that ends the loop is too wide by at most that much,
    // and a slightly smaller font can hold it. Measuring here instead of fixing a string keeps the
    // case true whatever font the machine provides.
    while (QFontMetrics(ControlFont()).horizontalAdvance(longer) + TextChrome(*visible) <= visible->width())
        longer += QStringLiteral(" in");
    check->SetWindowText(longer.toStdString());
    Settle();
    // The three checks belong together: the font did shrink, the text now fits, and no tooltip is
    // given because nothing is cut off.
    EXPECT_LT(visible->font().pixelSize(), ControlFont().pixelSize());
    EXPECT_LE(QFontMetrics(visible->font()).horizontalAdvance(visible->text()) + TextChrome(*visible), visible->width());
    EXPECT_TRUE(visible->toolTip().isEmpty());
    check->SetWindowText("Visible in the game view, the editor's views and every exported level file");
    Settle();
    // No shrinking is kept for a text that is much too long: the size is back at the control
    // font's, after the smaller one used for the text before.
    EXPECT_EQ(visible->font().pixelSize(), ControlFont().pixelSize());
    EXPECT_EQ(visible->toolTip(), visible->text());

    // A picture stands for a button's text.
    auto* ok = WidgetAs<QPushButton>(*dlg.GetDlgItem(IDOK));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text().toStdString(), "OK");
    EXPECT_TRUE(ok->icon().isNull());
    // The picture hides the text in the widget while the model keeps it, so taking the picture
    // away must bring "OK" back without a new SetWindowText.
    dlg.GetControl<Button>(IDOK)->SetPicture(Button::Picture::Save);
    Settle();
    EXPECT_FALSE(ok->icon().isNull());
    EXPECT_TRUE(ok->text().isEmpty());
    dlg.GetControl<Button>(IDOK)->SetPicture(Button::Picture::None);
    Settle();
    EXPECT_EQ(ok->text().toStdString(), "OK");
    dlg.DestroyWindow();
    Front().Sync();
}

// DoModal returns once the dialog has closed, so the user's part is put in a timer beforehand and
// runs inside the dialog's own loop. The lambda holds references to locals, which is valid because
// DoModal comes back before they leave scope. No AddRoot is made here, yet the dialog must get its
// widgets.
TEST_F(QtDialogTest, ModalDialogRunsItsLoopOverTheWindowAndTakesEnterAndEscape) {
    const struct {
        Qt::Key key;
        int result;
    } cases[] = {{Qt::Key_Return, IDOK}, {Qt::Key_Escape, IDCANCEL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        PropertiesDialog dlg;
        bool shownModal = false;
        // The user, once the dialog is on the screen.
        QTimer::singleShot(0, [&] {
            auto* box = WidgetAs<QDialog>(dlg);
            if (!box) return;
            shownModal = box->isVisible() && box->windowModality() == Qt::ApplicationModal;
            auto* name = WidgetAs<QLineEdit>(*dlg.GetDlgItem(kName));
            name->setFocus();
            Type(name, Qt::Key_X, "x");
            Type(name, c.key, c.key == Qt::Key_Return ? "\r" : "\x1b");
        });
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_TRUE(shownModal);
        // The letter counts once, and the closing key must add no change of its own: the "\r" or
        // "\x1b" that comes with it does not become text in the name field.
        EXPECT_EQ(dlg.m_nameChanges, 1);
        Front().Sync();
        // A Sync after the dialog has closed must have dropped the link between the model's window
        // and its widget.
        EXPECT_EQ(Widgets().WidgetOf(dlg), nullptr);
    }
}

// The other kinds a template names: tabs (one refused by the parent), a spin control, a progress
// bar, an image box, a multi-line edit and a script edit coloured by its rules.
enum : uint32_t { kTabs = 1100, kSpin = 1101, kProgress = 1102, kImage = 1103, kNotes = 1104, kScript = 1105 };

// Builds its template in place and fills each control with values that the test can tell from
// defaults: position 4 in a range of 0 to 10, progress 50 of 200, and an image with two colours.
class KindsDialog : public Dialog {
public:
    KindsDialog() {
        DialogTemplate t;
        t.id = 301;
        t.caption = "Kinds";
        t.rect = {0, 0, 240, 180};
        t.style = WS_VISIBLE;
        t.Add(kTabs, ControlKind::TabCtrl, "", {4, 4, 236, 20});
        t.Add(kSpin, ControlKind::Spin, "", {4, 24, 14, 40});
        t.Add(kProgress, ControlKind::Progress, "", {20, 24, 120, 34});
        t.Add(kImage, ControlKind::ImageBox, "", {130, 24, 170, 54});
        // ES_MULTILINE makes the same control kind appear as a QPlainTextEdit, where the
        // single-line name field of the other dialog is a QLineEdit.
        t.Add(kNotes, ControlKind::Edit, "", {4, 60, 120, 100}, ES_MULTILINE | ES_WANTRETURN);
        t.Add(kScript, ControlKind::ScriptEdit, "", {124, 60, 236, 100});
        SetTemplate(t);
    }
    bool OnInitDialog() override {
        Dialog::OnInitDialog();
        auto* tabs = GetControl<TabCtrl>(kTabs);
        for (const char* s : {"General", "Lights", "Locked"}) tabs->InsertItem(tabs->GetItemCount(), s);
        tabs->SetCurSel(0);
        auto* spin = GetControl<SpinCtrl>(kSpin);
        spin->SetRange32(0, 10);
        spin->SetPos32(4);
        auto* progress = GetControl<ProgressBar>(kProgress);
        progress->SetRange32(0, 200);
        progress->SetPos(50);
        auto* image = GetControl<ImageBox>(kImage);
        // A buffer 16 wide and 8 high, filled with opaque black. Rows follow one another, so
        // indices 0 to 15, which the loop below paints green, are the top row.
        image->ResizeBuffer(16, 8, 0xFF000000u);
        for (int x = 0; x < 16; ++x) image->Pixels()[x] = 0xFF00FF00u; // a green top row
        HighlightRules rules;
        rules.keywords = {"local"};
        rules.commentPrefix = "--";
        GetControl<ScriptEdit>(kScript)->SetRules(rules);
        SetDlgItemText(kScript, "local x -- note");
        return true;
    }
    // A true return says that the notice was handled, and `result` is then the answer: 0 lets the
    // tab change go on, another value refuses it. The count before its increment is 0 for the
    // first question, which gives 0, and 1 for the second, which gives 1.
    bool OnNotify(uint64_t, NotifyHeader& h, int64_t& result) override {
        // The first change goes through, later ones are refused.
        if (h.idFrom == kTabs && h.code == TCN_SELCHANGING) {
            result = m_asked++ > 0 ? 1 : 0;
            return true;
        }
        return false;
    }
    int m_asked = 0;
};

TEST_F(QtDialogTest, TabsSpinProgressImageAndEditsMirrorBothWays) {
    KindsDialog dlg;
    ASSERT_TRUE(dlg.Create());
    Front().AddRoot(dlg);
    Front().Sync();
    auto* box = WidgetAs<QDialog>(dlg);
    ASSERT_NE(box, nullptr);
    box->show();
    const struct {
        uint32_t id;
        const char* widgetClass;
    } kinds[] = {{kTabs, "QTabBar"}, {kProgress, "QProgressBar"}, {kNotes, "QPlainTextEdit"}, {kScript, "QPlainTextEdit"}};
    for (const auto& k : kinds) {
        QWidget* w = Widgets().WidgetOf(*dlg.GetDlgItem(k.id));
        ASSERT_NE(w, nullptr) << k.id;
        EXPECT_STREQ(w->metaObject()->className(), k.widgetClass) << k.id;
    }

    // Tabs: the user's pick asks the parent, which lets the first change through and refuses the next.
    auto* tabs = WidgetAs<QTabBar>(*dlg.GetDlgItem(kTabs));
    ASSERT_EQ(tabs->count(), 3);
    // Settle runs after each press so that the model has answered for tab 1 before tab 2 is asked
    // for. The answers depend on that order, because the dialog allows the first change and
    // refuses later ones.
    for (int pick : {1, 2}) {
        Mouse(tabs, QEvent::MouseButtonPress, tabs->tabRect(pick).center(), Qt::LeftButton, Qt::LeftButton);
        Settle();
    }
    EXPECT_EQ(dlg.GetControl<TabCtrl>(kTabs)->GetCurSel(), 1);
    // After the refusal the widget must show tab 1 as well. A bar left on the tab the user pressed
    // would differ from the model.
    EXPECT_EQ(tabs->currentIndex(), 1);

    // The spin control's up arrow; the progress bar's range and place.
    QWidget* spin = Widgets().WidgetOf(*dlg.GetDlgItem(kSpin));
    ASSERT_NE(spin, nullptr);
    // The spin control is made of two tool buttons; the first is the up arrow, and a click takes
    // the position from 4 to 5.
    const QList<QToolButton*> arrows = spin->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    arrows[0]->click();
    Settle();
    EXPECT_EQ(dlg.GetControl<SpinCtrl>(kSpin)->GetPos32(), 5);
    auto* progress = WidgetAs<QProgressBar>(*dlg.GetDlgItem(kProgress));
    EXPECT_EQ(progress->maximum(), 200);
    EXPECT_EQ(progress->value(), 50);

    // The image box shows its pixels.
    const QImage image = Widgets().WidgetOf(*dlg.GetDlgItem(kImage))->grab().toImage();
    // The mask drops the alpha byte. Row 0 lies in the green line and row 4 in the black rest, so
    // a picture drawn upside down or with the wrong row length would fail.
    EXPECT_EQ(image.pixel(3, 0) & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(image.pixel(3, 4) & 0xFFFFFFu, 0x000000u);

    // Line breaks: "\r\n" in the model, "\n" in the widget, both ways.
    auto* notes = WidgetAs<QPlainTextEdit>(*dlg.GetDlgItem(kNotes));
    dlg.SetDlgItemText(kNotes, "one\r\ntwo");
    Front().Sync();
    EXPECT_EQ(notes->toPlainText().toStdString(), "one\ntwo");
    // Setting the text on the widget stands for the user's edit. Each "\n" must reach the model as
    // "\r\n", or later text comparisons in the model would see a different string.
    notes->setPlainText("one\ntwo\nthree");
    Settle();
    EXPECT_EQ(dlg.GetDlgItemText(kNotes), "one\r\ntwo\r\nthree");

    // The script edit's colours come from the model's rules.
    auto* script = WidgetAs<QPlainTextEdit>(*dlg.GetDlgItem(kScript));
    ASSERT_EQ(script->toPlainText().toStdString(), "local x -- note");
    const HighlightRules& rules = dlg.GetControl<ScriptEdit>(kScript)->GetRules();
    // The rules hold their colours with red in the lowest byte, then green, then blue: 0x0000FF
    // gives QColor(255, 0, 0).
    auto bgr = [](uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); };
    std::map<int, QColor> colourAt;
    // Spreads the ranges into one colour per character. In "local x -- note" the keyword covers 0
    // to 4, x is at 6 and the comment starts at 8. The plain character is checked with count,
    // since operator[] would insert an entry for it.
    for (const QTextLayout::FormatRange& r : script->document()->firstBlock().layout()->formats())
        for (int i = r.start; i < r.start + r.length; ++i) colourAt[i] = r.format.foreground().color();
    EXPECT_EQ(colourAt[0], bgr(rules.colors[int(HighlightKind::Keyword)]));
    EXPECT_EQ(colourAt[4], bgr(rules.colors[int(HighlightKind::Keyword)]));
    EXPECT_EQ(colourAt.count(6), 0u); // plain text
    EXPECT_EQ(colourAt[8], bgr(rules.colors[int(HighlightKind::Comment)]));
    dlg.DestroyWindow();
}

// A tree whose items carry check boxes: the widget shows the model's state images as check boxes;
// a click on a box reaches the model's hit test as a click on the state icon, which the dialog
// toggles, and leaves the selection; a click on the text selects.
class CheckTreeDialog : public Dialog {
public:
    enum : uint32_t { kTree = 1042 };
    CheckTreeDialog() {
        // The template names this control by its window class, so the class is registered before
        // the template can be used to create the dialog.
        RegisterTreeCtrlClass();
        DialogTemplate t;
        t.id = 302;
        t.caption = "Plants";
        t.rect = {0, 0, 160, 120};
        t.style = WS_VISIBLE;
        t.Add(kTree, ControlKind::Custom, "", {4, 4, 156, 116}, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT).className =
            "SysTreeView32";
        SetTemplate(t);
    }
    bool OnInitDialog() override {
        Dialog::OnInitDialog();
        auto* tree = GetControl<TreeCtrl>(kTree);
        // The tree is given the address of the list. m_images is a member of this class and is
        // destroyed before the Dialog base, which is why the test sets the image list to null at
        // its end.
        tree->SetImageList(&m_images);
        m_category = tree->InsertItem("Plants", 0, 0);
        m_object = tree->InsertItem("crate", 2, 2, m_category);
        // INDEXTOSTATEIMAGEMASK moves the index into bits 12 to 15, so 2 becomes 0x2000, and the
        // mask limits the change to those bits. In this dialog state image 2 means checked, 1
        // unchecked and 0 no box.
        tree->SetItemState(m_category, INDEXTOSTATEIMAGEMASK(2), TVIS_STATEIMAGEMASK);
        tree->SetItemState(m_object, INDEXTOSTATEIMAGEMASK(2), TVIS_STATEIMAGEMASK);
        tree->Expand(m_category, TVE_EXPAND);
        return true;
    }
    // The handler reads no position from the click notice; it takes the model's cursor position
    // and hit-tests that. The front end must therefore have set the cursor before the notice goes
    // out. A hit on the state icon swaps images 1 and 2, and a hit elsewhere changes nothing here.
    bool OnNotify(uint64_t, NotifyHeader& h, int64_t& result) override {
        if (h.idFrom != kTree || h.code != NM_CLICK) return false;
        auto* tree = GetControl<TreeCtrl>(kTree);
        uint32_t flags = 0;
        const HTREEITEM item = tree->HitTest(tree->ScreenToClient(GetCursorPos()), &flags);
        if (item && (flags & TVHT_ONITEMSTATEICON))
            tree->SetItemState(item, INDEXTOSTATEIMAGEMASK(tree->GetItemStateImage(item) == 2 ? 1 : 2), TVIS_STATEIMAGEMASK);
        result = 0;
        return true;
    }
    ImageList m_images;
    HTREEITEM m_category = 0, m_object = 0;
};

TEST_F(QtDialogTest, TreeCheckBoxesShowTheStateImagesAndTheirClicksReachTheModelsHitTest) {
    CheckTreeDialog dlg;
    ASSERT_TRUE(dlg.Create());
    Front().AddRoot(dlg);
    Front().Sync();
    WidgetAs<QDialog>(dlg)->show();
    TreeCtrl& tree = *dlg.GetControl<TreeCtrl>(CheckTreeDialog::kTree);
    auto* widget = WidgetAs<QTreeWidget>(tree);
    ASSERT_NE(widget, nullptr);
    Settle();
    QTreeWidgetItem* category = widget->topLevelItem(0);
    ASSERT_NE(category, nullptr);
    ASSERT_EQ(category->childCount(), 1);
    QTreeWidgetItem* object = category->child(0);
    EXPECT_EQ(object->checkState(0), Qt::Checked);
    // The category is selected first, so that a click on the object's box which wrongly selects
    // the object can be seen.
    tree.SelectItem(dlg.m_category);
    Settle();

    // The box sits at the left of the cell, before the icon.
    auto click = [&](QTreeWidgetItem* item, int dx) {
        // The rectangle is read anew at each click because items may move between them. An offset
        // of 7 pixels falls on the check box; the later click uses 60, or less when the cell is
        // narrower, to land past the box and still inside the item.
        const QRect cell = widget->visualItemRect(item);
        const QPoint at(cell.left() + dx, cell.center().y());
        Mouse(widget->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        Mouse(widget->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        Settle();
    };
    click(object, 7);
    EXPECT_EQ(tree.GetItemStateImage(dlg.m_object), 1);
    EXPECT_EQ(object->checkState(0), Qt::Unchecked);
    EXPECT_EQ(tree.GetSelectedItem(), dlg.m_category);
    click(object, 7);
    EXPECT_EQ(tree.GetItemStateImage(dlg.m_object), 2);
    EXPECT_EQ(object->checkState(0), Qt::Checked);
    // Past the box (the icon, the text): a selection, the box as it was.
    click(object, std::min(60, widget->visualItemRect(object).width() - 2));
    EXPECT_EQ(tree.GetSelectedItem(), dlg.m_object);
    EXPECT_EQ(tree.GetItemStateImage(dlg.m_object), 2);
    // A state image taken away takes the box away.
    tree.SetItemState(dlg.m_object, 0, TVIS_STATEIMAGEMASK);
    Settle();
    // An invalid value means that the item has no check box at all. Checking for Qt::Unchecked
    // would not do, since that is a box that is shown empty.
    EXPECT_FALSE(object->data(0, Qt::CheckStateRole).isValid());
    tree.SetImageList(nullptr);
    dlg.DestroyWindow();
}

// A list view with an image column: the clicks' notices carry the cell the pointer was on.
class CellListDialog : public Dialog {
public:
    // Inside this class the name hides the outer kList, which is 1004. Code outside has to write
    // CellListDialog::kList to get this control.
    enum : uint32_t { kList = 1030 };
    CellListDialog() {
        RegisterListCtrlClass();
        DialogTemplate t;
        t.id = 303;
        t.caption = "Layers";
        t.rect = {0, 0, 160, 120};
        t.style = WS_VISIBLE;
        t.Add(kList, ControlKind::Custom, "", {4, 4, 156, 116}, LVS_REPORT | LVS_SINGLESEL).className = "SysListView32";
        SetTemplate(t);
    }
    // Column 0 shows an image without text and column 1 a text without an image, so the test can
    // tell the two apart. The last argument of SetItemImage is an index into m_images, here the
    // second entry added.
    bool OnInitDialog() override {
        Dialog::OnInitDialog();
        auto* list = GetControl<ListCtrl>(kList);
        m_images.Add(237);
        m_images.Add(238);
        list->SetImageList(&m_images);
        list->InsertColumn(0, "V", LVCFMT_CENTER, 30);
        list->InsertColumn(1, "Layer", LVCFMT_LEFT, 120);
        list->InsertItem(0, "");
        list->SetItemText(0, 1, "Props");
        list->SetItemImage(0, 0, 1);
        return true;
    }
    // The cast to NMITEMACTIVATE holds for a click notice from the list view, so control and code
    // are checked before it. The stored pair is row and column.
    bool OnNotify(uint64_t, NotifyHeader& h, int64_t& result) override {
        if (h.idFrom != kList || h.code != NM_CLICK) return false;
        const auto& nm = static_cast<const NMITEMACTIVATE&>(h);
        clicks.emplace_back(nm.iItem, nm.iSubItem);
        result = 0;
        return true;
    }
    std::vector<std::pair<int, int>> clicks;
    ImageList m_images;
};

TEST_F(QtDialogTest, ListViewCellImagesShowAndClicksTellTheirColumn) {
    CellListDialog dlg;
    ASSERT_TRUE(dlg.Create());
    Front().AddRoot(dlg);
    Front().Sync();
    WidgetAs<QDialog>(dlg)->show();
    ListCtrl& list = *dlg.GetControl<ListCtrl>(CellListDialog::kList);
    auto* widget = WidgetAs<QTreeWidget>(list);
    ASSERT_NE(widget, nullptr);
    Settle();
    QTreeWidgetItem* row = widget->topLevelItem(0);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->icon(0).isNull()) << "the image";
    EXPECT_TRUE(row->icon(1).isNull()) << "no image";
    EXPECT_EQ(row->text(1), "Props");
    // Clicks the middle of both cells of row 0. The row is the same each time, so the recorded
    // pairs {0, 0} and {0, 1} differ by the column alone.
    for (int column : {0, 1}) {
        const QRect cell = widget->visualRect(widget->model()->index(0, column));
        Mouse(widget->viewport(), QEvent::MouseButtonPress, cell.center(), Qt::LeftButton, Qt::LeftButton);
        Mouse(widget->viewport(), QEvent::MouseButtonRelease, cell.center(), Qt::LeftButton, Qt::NoButton);
        Settle();
    }
    EXPECT_EQ(dlg.clicks, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}));
    // Starting at -1 searches from the first row on, and a result of -1 means that no row is
    // selected. The clicks must have selected the row as well as sent their notices.
    EXPECT_NE(list.GetNextItem(-1, LVNI_SELECTED), -1);
    list.SetItemImage(0, 0, -1);
    Settle();
    EXPECT_TRUE(row->icon(0).isNull()) << "the image taken away";
    // Takes the pointer to the dialog's m_images out of the list control before the dialog and
    // that member go away.
    list.SetImageList(nullptr);
    dlg.DestroyWindow();
}

// A frame with a menu, an accelerator, a view that records what reaches it and a docking bar.
constexpr uint32_t kCmdDo = 32801, kCmdNever = 32802, kCmdCheck = 32803, kBarId = 0xE820;

// Stores each message it receives in one list in order of arrival, so a test can check number,
// order and contents afterwards. It also sets the cross cursor on a move, which lets a test see
// the model's cursor reach the widget.
class RecordingView : public View {
public:
    // `a` depends on the message: the virtual key, the character, the button and modifier flags,
    // or the wheel delta. `p` stays at its default for key messages.
    struct Event {
        uint32_t msg;
        uint32_t a;
        Point p;
    };
    void OnKeyDown(uint32_t vk, uint32_t, uint32_t) override { events.push_back({WM_KEYDOWN, vk, {}}); }
    void OnKeyUp(uint32_t vk, uint32_t, uint32_t) override { events.push_back({WM_KEYUP, vk, {}}); }
    void OnChar(uint32_t ch, uint32_t, uint32_t) override { events.push_back({WM_CHAR, ch, {}}); }
    void OnLButtonDown(uint32_t f, Point p) override {
        // The high bit of GetKeyState means that the key is down. It is read inside the handler
        // because the state is wanted as it was at the press, and a later look could find the key
        // released.
        ctrlHeldOnDown = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        events.push_back({WM_LBUTTONDOWN, f, p});
    }
    void OnMouseMove(uint32_t f, Point p) override {
        events.push_back({WM_MOUSEMOVE, f, p});
        SetCursor(32515); // the cross over the view
    }
    void OnLButtonUp(uint32_t f, Point p) override { events.push_back({WM_LBUTTONUP, f, p}); }
    bool OnMouseWheel(uint32_t, int16_t delta, Point p) override {
        // The signed delta goes through int so that its sign survives in the unsigned field: -120
        // is kept as 0xFFFFFF88, and the test casts it back to int.
        events.push_back({WM_MOUSEWHEEL, static_cast<uint32_t>(static_cast<int>(delta)), p});
        return true;
    }
    void OnSize(uint32_t, int cx, int cy) override { lastSize = {cx, cy}; }
    // Gives copies in order of arrival, so the results stay usable after `events` is cleared.
    std::vector<Event> Of(uint32_t msg) const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.msg == msg) out.push_back(e);
        return out;
    }
    std::vector<Event> events;
    Size lastSize;
    bool ctrlHeldOnDown = false;
};

class TestFrame : public FrameWnd {
public:
    // kCmdNever keeps a counting handler although its update handler disables it; the count must
    // remain 0. kCmdCheck runs an empty handler, since the test looks at its check mark and not at
    // an effect.
    TestFrame() {
        MapCommand(kCmdDo, [this] { ++m_done; });
        MapCommand(kCmdNever, [this] { ++m_never; });
        MapUpdate(kCmdNever, [](CmdUI& ui) { ui.Enable(false); });
        MapCommand(kCmdCheck, [] {});
        MapUpdate(kCmdCheck, [](CmdUI& ui) { ui.SetCheck(1); });
    }
    // `edit` refers into `menu`, so its items are added before the menu is moved into the frame.
    // The entries, separator included, come out as actions 0 to 3 in the menu test.
    bool Build() {
        Menu menu;
        Menu& edit = menu.AppendPopup("&Edit");
        edit.AppendItem(kCmdDo, "&Do it\tCtrl+D");
        edit.AppendSeparator();
        edit.AppendItem(kCmdNever, "&Never");
        edit.AppendItem(kCmdCheck, "&Checked");
        SetMenu(std::move(menu));
        AcceleratorTable accel;
        accel.Add("Ctrl+D", kCmdDo);
        SetAccelerators(std::move(accel));
        if (!Create("Frame", "Test frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect::FromSize(0, 0, 800, 600), nullptr, 0))
            return false;
        EnableDocking(CBRS_ALIGN_ANY);
        if (!m_view.Create("View", "", WS_CHILD | WS_VISIBLE, Rect::FromSize(0, 0, 100, 100), this, 0xE900)) return false;
        SetActiveView(&m_view);
        if (!m_bar.Create("Objects", this, Size{180, 120}, WS_CHILD | WS_VISIBLE, kBarId)) return false;
        // The bar allows docking at any side, as the frame did above. The starting side is the
        // right one, and the dock state test relies on this when it moves the bar elsewhere and
        // when it builds a fresh frame.
        m_bar.EnableDocking(CBRS_ALIGN_ANY);
        m_bar.m_sizeVert = {180, 400};
        DockControlBar(&m_bar, DockSide::Right);
        return true;
    }
    void OnDropFiles(const std::vector<std::string>& paths) override { m_dropped = paths; }
    void OnActivate(uint32_t state, Window*, bool) override { m_activations.push_back(state); }
    std::vector<uint32_t> m_activations;
    RecordingView m_view;
    ControlBar m_bar;
    int m_done = 0, m_never = 0;
    std::vector<std::string> m_dropped;
};

class QtFrameTest : public QtUiTest {
protected:
    // Registers the frame, builds its widgets, shows the main window and lets the resulting events
    // run out. The result is null when the frame has no QMainWindow, so a caller that uses it has
    // to check.
    QMainWindow* Shown(TestFrame& frame) {
        Front().AddRoot(frame);
        Front().Sync();
        auto* mw = WidgetAs<QMainWindow>(frame);
        if (mw) mw->show();
        Settle();
        return mw;
    }
    // Finds the menu by its text with the ampersand, and gives null when the bar has no such menu.
    // Asking again after a Sync shows whether the menu is still the same object.
    QMenu* EditMenu(QMainWindow* mw) {
        for (QAction* a : mw->menuBar()->actions())
            if (a->menu() && a->text() == "&Edit") return a->menu();
        return nullptr;
    }
};

TEST_F(QtFrameTest, MenuCommandReachesItsHandlerAndUpdateHandlersSetTheItems) {
    TestFrame frame;
    ASSERT_TRUE(frame.Build());
    QMainWindow* mw = Shown(frame);
    ASSERT_NE(mw, nullptr);
    EXPECT_EQ(mw->windowTitle().toStdString(), "Test frame");
    QMenu* edit = EditMenu(mw);
    ASSERT_NE(edit, nullptr);
    const QList<QAction*> items = edit->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text().toStdString(), "&Do it\tCtrl+D");
    EXPECT_TRUE(items[1]->isSeparator());

    // An update handler's text shows when the menu opens; the open menu is not built again.
    frame.MapUpdate(kCmdDo, [](CmdUI& ui) { ui.SetText("&Do it again\tCtrl+D"); });
    // Qt emits this signal just before a menu is shown. Raising it by hand runs the update
    // handlers without a popup that would wait for the user.
    emit edit->aboutToShow();
    EXPECT_TRUE(items[0]->isEnabled());
    EXPECT_FALSE(items[2]->isEnabled());
    EXPECT_TRUE(items[3]->isChecked());
    EXPECT_EQ(items[0]->text().toStdString(), "&Do it again\tCtrl+D");
    // If Sync rebuilt the menu, this pointer would turn null and the actions held in `items` would
    // be gone. The changed text makes the case a real one, since it differs from the text the menu
    // was built with.
    QPointer<QMenu> open = edit;
    Front().Sync();
    ASSERT_FALSE(open.isNull());
    EXPECT_EQ(EditMenu(mw), edit);

    items[0]->trigger();
    // QAction::trigger does nothing on a disabled action, so the model is not asked at all.
    items[2]->trigger(); // disabled: nothing happens
    Settle();
    EXPECT_EQ(frame.m_done, 1);
    EXPECT_EQ(frame.m_never, 0);

    // The accelerator, typed in the view: the model's frame translates it.
    auto* view = WidgetAs<ViewWidget>(frame.m_view);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(mw->centralWidget(), view);
    // A whole key stroke as a keyboard gives it: Ctrl down, D down, D up, Ctrl up. The text "\x04"
    // is the control character for Ctrl+D, D being the fourth letter.
    for (const auto& [type, key] : {std::pair{QEvent::KeyPress, Qt::Key_Control}, {QEvent::KeyPress, Qt::Key_D},
                                    {QEvent::KeyRelease, Qt::Key_D}, {QEvent::KeyRelease, Qt::Key_Control}}) {
        // Ctrl counts as held for the first three events. At its own release it is already up, so
        // that event carries no modifier.
        const bool ctrlHeld = type == QEvent::KeyPress || key != Qt::Key_Control;
        QKeyEvent e(type, key, ctrlHeld ? Qt::ControlModifier : Qt::NoModifier, key == Qt::Key_D ? "\x04" : "");
        QApplication::sendEvent(view, &e);
    }
    Settle();
    EXPECT_EQ(frame.m_done, 2);
}

TEST_F(QtFrameTest, KeysMouseDragWheelDropAndResizeReachTheModel) {
    TestFrame frame;
    ASSERT_TRUE(frame.Build());
    QMainWindow* mw = Shown(frame);
    auto* view = WidgetAs<ViewWidget>(frame.m_view);
    ASSERT_NE(view, nullptr);

    // F has a text and gives key down, character and key up. F5 has none and gives key down and
    // key up, hence two downs, two ups and one character. F5 is VK_F1 + 4.
    Type(view, Qt::Key_F, "f");
    Type(view, Qt::Key_F5, "");
    Settle();
    const auto downs = frame.m_view.Of(WM_KEYDOWN);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].a, uint32_t('F'));
    EXPECT_EQ(downs[1].a, VK_F1 + 4);
    ASSERT_EQ(frame.m_view.Of(WM_CHAR).size(), 1u);
    EXPECT_EQ(frame.m_view.Of(WM_CHAR)[0].a, uint32_t('f'));
    EXPECT_EQ(frame.m_view.Of(WM_KEYUP).size(), 2u);

    // A drag with Ctrl held.
    frame.m_view.events.clear();
    // Points are in the view's own coordinates, and the model must get the same numbers. The flags
    // describe the state after each event, so the release has MK_CONTROL alone while press and
    // move also have MK_LBUTTON.
    Mouse(view, QEvent::MouseButtonPress, {10, 20}, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    Mouse(view, QEvent::MouseMove, {30, 40}, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    Mouse(view, QEvent::MouseButtonRelease, {50, 60}, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    Settle();
    const auto down = frame.m_view.Of(WM_LBUTTONDOWN);
    const auto move = frame.m_view.Of(WM_MOUSEMOVE);
    const auto up = frame.m_view.Of(WM_LBUTTONUP);
    ASSERT_EQ(down.size(), 1u);
    ASSERT_EQ(move.size(), 1u);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(down[0].p, (Point{10, 20}));
    EXPECT_EQ(down[0].a, MK_LBUTTON | MK_CONTROL);
    // No press of the Ctrl key was sent; it appears only as a modifier of the mouse events. The
    // model's key state must therefore have been taken from those.
    EXPECT_TRUE(frame.m_view.ctrlHeldOnDown);
    EXPECT_EQ(move[0].p, (Point{30, 40}));
    EXPECT_EQ(move[0].a, MK_LBUTTON | MK_CONTROL);
    EXPECT_EQ(up[0].p, (Point{50, 60}));
    EXPECT_EQ(up[0].a, uint32_t(MK_CONTROL));
    EXPECT_EQ(Window::GetFocus(), &frame.m_view);
    EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);

    // The wheel carries the screen point of the model.
    QWheelEvent wheel(QPointF(5, 6), QPointF(view->mapToGlobal(QPoint(5, 6))), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // A delta of -120 is one notch of the wheel towards the user. Unlike the button and move
    // messages, this one arrives in screen coordinates, so the check converts (5, 6) with
    // ClientToScreen.
    QApplication::sendEvent(view, &wheel);
    Settle();
    ASSERT_EQ(frame.m_view.Of(WM_MOUSEWHEEL).size(), 1u);
    EXPECT_EQ(static_cast<int>(frame.m_view.Of(WM_MOUSEWHEEL)[0].a), -120);
    EXPECT_EQ(frame.m_view.Of(WM_MOUSEWHEEL)[0].p, frame.m_view.ClientToScreen({5, 6}));

    // The window's activation.
    frame.m_activations.clear();
    // Showing the window may already have sent activations, which is why the record was cleared
    // first. The order matters in the check: inactive, then active.
    QEvent deactivate(QEvent::WindowDeactivate), activate(QEvent::WindowActivate);
    QApplication::sendEvent(mw, &deactivate);
    QApplication::sendEvent(mw, &activate);
    Settle();
    EXPECT_EQ(frame.m_activations, (std::vector<uint32_t>{WA_INACTIVE, WA_ACTIVE}));

    // Files dropped on the window.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/levels/a.qlp"), QUrl::fromLocalFile("/levels/b.qlp")});
    // Qt delivers a drop only where the drag was accepted on entry, so the acceptance is checked
    // separately from the drop that follows. The file URLs must reach the model as plain local
    // paths in the same order.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(mw, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(mw, &drop);
    Settle();
    EXPECT_EQ(frame.m_dropped, (std::vector<std::string>{"/levels/a.qlp", "/levels/b.qlp"}));

    // The window's size reaches the view's size handler.
    mw->resize(700, 500);
    Settle();
    // The view is compared with its widget's size and not with 700 by 500, since the menu bar and
    // the docked bar take their share. The model's rectangle in its parent must agree with the
    // widget as well.
    EXPECT_EQ(frame.m_view.lastSize, (Size{view->width(), view->height()}));
    EXPECT_EQ(frame.m_view.GetWindowRectInParent(), Rect::FromSize(view->x(), view->y(), view->width(), view->height()));
}

TEST_F(QtFrameTest, ViewShowsEachPresentedFrame) {
    TestFrame frame;
    ASSERT_TRUE(frame.Build());
    Shown(frame);
    auto* view = WidgetAs<ViewWidget>(frame.m_view);
    ASSERT_NE(view, nullptr);
    // The record behind the model's window holds the last presented picture. The test writes into
    // it directly and needs no graphics device.
    HWND record = frame.m_view.GetSafeHwnd();
    // Two frames as a device presents them: a gradient, then the same with one pixel changed.
    const int w = 64, h = 32;
    for (uint32_t pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        record->frame.assign(size_t(w) * h, 0);
        // Red grows with x by 4 and green with y by 8, at most 252 and 248, so neither spills into
        // the next byte. The second pass sets blue to 0x55 in the whole frame. Pixel (17, 9) is
        // 0xFF444800 in the first pass and 0xFF444855 in the second.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) record->frame[size_t(y) * w + x] = 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 8) << 8 | pass * 0x55;
        record->frameWidth = w;
        record->frameHeight = h;
        // Raised after the pixels and sizes are in place. The view reports through ShownPresents
        // which count it has drawn, and that must have caught up after one Sync.
        ++record->presents;
        Front().Sync();
        EXPECT_EQ(view->ShownPresents(), record->presents);
        const QImage shot = view->grab().toImage();
        for (const QPoint p : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(17, 9), QPoint(w - 1, h - 1)})
            EXPECT_EQ(shot.pixel(p) & 0xFFFFFFu, record->frame[size_t(p.y()) * w + p.x()] & 0xFFFFFFu) << p.x() << "," << p.y();
        // The frame is drawn at its own size and not stretched, so the first pixel to its right is
        // black. The check applies only when the view is wider than the frame.
        if (view->width() > w) {
            EXPECT_EQ(shot.pixel(w, 0) & 0xFFFFFFu, 0u); // beyond the frame
        }
    }
}

} // namespace
} // namespace Zint::gui::qt::testing

// The toolkit's entry for pointer input as the window system delivers it (the toolkit's own test
// library declares it the same way): button state and grabs are as on a desktop.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global, Qt::MouseButtons state,
                                      Qt::MouseButton button, QEvent::Type type, Qt::KeyboardModifiers mods, int timestamp);

namespace Zint::gui::qt::testing {
namespace {

// A view whose left button starts the model's rubber band.
class BandView : public View {
public:
    // TrackRubberBand returns when the drag has ended, so the press handler stays active for the
    // whole drag and the results are stored after it. beforeTrack runs just ahead of it, the last
    // point at which a test can queue input for the tracker's loop.
    void OnLButtonDown(uint32_t, Point p) override {
        if (beforeTrack) beforeTrack();
        RectTracker tracker;
        tracked = tracker.TrackRubberBand(this, p);
        band = tracker.m_rect;
        ++drags;
    }
    std::function<void()> beforeTrack;
    // `tracked` is the tracker's own answer, false after Escape, and `drags` counts the presses
    // whose tracking came to an end.
    bool tracked = false;
    Rect band;
    int drags = 0;
};

class BandFrame : public FrameWnd {
public:
    bool Build() {
        if (!Create("Frame", "Band", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect::FromSize(0, 0, 400, 300), nullptr, 0)) return false;
        if (!m_view.Create("View", "", WS_CHILD | WS_VISIBLE, Rect::FromSize(0, 0, 400, 300), this, 0xE900)) return false;
        SetActiveView(&m_view);
        return true;
    }
    BandView m_view;
};

TEST_F(QtFrameTest, RubberBandFollowsThePointerUntilTheButtonIsReleased) {
    const struct {
        const char* what;
        bool whileTracking; // the drag goes on after the model saw the press, or all came at once
        bool escape;
        bool tracked;
        Rect band;
    } cases[] = {
        {"dragged", true, false, true, {10, 12, 80, 50}},
        {"escape", true, true, false, {10, 12, 10, 12}},
        {"released before the model saw the press", false, false, true, {10, 12, 80, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BandFrame frame;
        ASSERT_TRUE(frame.Build());
        Front().AddRoot(frame);
        Front().Sync();
        auto* mw = WidgetAs<QMainWindow>(frame);
        ASSERT_NE(mw, nullptr);
        mw->show();
        Settle();
        auto* view = WidgetAs<ViewWidget>(frame.m_view);
        QWindow* win = mw->windowHandle();
        ASSERT_NE(win, nullptr);
        // Static, so the time keeps rising over the three cases. Steps of 500 ms are longer than
        // Qt's default double-click interval of 400 ms, so the press of the next case is not taken
        // as a double click.
        static int clock = 1000;
        // The entry works on the top window, so the point is mapped from the view to the main
        // window first. `state` holds the buttons down after the event, as in Mouse.
        auto send = [&](QPoint viewPoint, Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type) {
            const QPoint local = view->mapTo(mw, viewPoint);
            qt_handleMouseEvent(win, QPointF(local), QPointF(mw->mapToGlobal(local)), state, button, type, Qt::NoModifier, clock += 500);
        };
        // The rest of the drag after the press. The button is released even after Escape, so that
        // it is not still held when the next case starts.
        auto rest = [&] {
            send({60, 40}, Qt::LeftButton, Qt::NoButton, QEvent::MouseMove);
            if (c.escape) {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(view, &esc);
            }
            send({80, 50}, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
        };
        send({10, 12}, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
        // When tracking, the timer is started inside the press handler and fires in the tracker's
        // loop. Otherwise the move and release are sent right away, before Settle lets the model
        // see the press, and the tracker must still find the whole drag. The references captured
        // by `rest` stay valid through the Settle below.
        if (c.whileTracking) frame.m_view.beforeTrack = [&] { QTimer::singleShot(0, rest); };
        else rest();
        Settle();
        EXPECT_EQ(frame.m_view.drags, 1);
        EXPECT_EQ(frame.m_view.tracked, c.tracked);
        // A finished band runs from the press (10, 12) to the release (80, 50) and not to the move
        // at (60, 40). A cancelled one stays empty at the press point.
        EXPECT_EQ(frame.m_view.band, c.band);
        mw->hide();
        Settle();
    }
}

TEST_F(QtFrameTest, DockStateGoesToTheProfileAndComesBack) {
    const struct {
        const char* what;
        Qt::DockWidgetArea area; // where the user puts the bar
        bool close;
        DockSide side;
    } cases[] = {
        {"left, closed", Qt::LeftDockWidgetArea, true, DockSide::Left},
        {"bottom, open", Qt::BottomDockWidgetArea, false, DockSide::Bottom},
        {"floating", Qt::NoDockWidgetArea, false, DockSide::Float},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The inner scope ends the first session: the frame is gone before the profile is
            // read, and the Sync after it removes its widgets. The second frame then has only the
            // profile to learn the bar's place from.
            TestFrame frame;
            ASSERT_TRUE(frame.Build());
            QMainWindow* mw = Shown(frame);
            auto* dock = WidgetAs<QDockWidget>(frame.m_bar);
            ASSERT_NE(dock, nullptr);
            EXPECT_EQ(mw->dockWidgetArea(dock), Qt::RightDockWidgetArea);
            // What the user does with the bar.
            if (c.area == Qt::NoDockWidgetArea) dock->setFloating(true);
            else mw->addDockWidget(c.area, dock);
            // Closing comes after the move, so the saved state has to hold both the new side and
            // the hidden bar.
            if (c.close) dock->close();
            Settle();
            EXPECT_EQ(frame.m_bar.GetDockSide(), c.side);
            EXPECT_EQ((frame.m_bar.GetStyle() & WS_VISIBLE) != 0, !c.close);
            ASSERT_TRUE(frame.SaveBarState("Test-Bars"));
        }
        Front().Sync();
        const Profile& p = GetAppProfile();
        // The defaults 0 and -1 differ from each expected value, so a missing entry fails instead
        // of passing by chance. The three cases write to the same section, each over the one
        // before.
        EXPECT_EQ(p.GetInt("Test-Bars-Bar0", "BarID", 0), int(kBarId));
        EXPECT_EQ(p.GetInt("Test-Bars-Bar0", "DockSide", -1), int(c.side));
        EXPECT_EQ(p.GetInt("Test-Bars-Bar0", "Visible", -1), c.close ? 0 : 1);

        // A new session: the bar starts on the right and the profile puts it back.
        TestFrame again;
        ASSERT_TRUE(again.Build());
        // Loaded before the widgets exist, so the dock widget has to be built in the restored
        // place, although Build has just docked the bar on the right.
        again.LoadBarState("Test-Bars");
        QMainWindow* mw = Shown(again);
        auto* dock = WidgetAs<QDockWidget>(again.m_bar);
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(dock->isFloating(), c.side == DockSide::Float);
        if (c.side != DockSide::Float) {
            EXPECT_EQ(mw->dockWidgetArea(dock), c.area);
        }
        EXPECT_EQ(dock->isHidden(), c.close);
    }
}

// A frame with a toolbar (a button, a check button, a drop-down, an embedded combo box and a button
// its update handler disables) and a status bar.
constexpr uint32_t kCmdPlay = 32810, kCmdSnap = 32811, kCmdMode = 32812, kCmdOff = 32813, kComboId = 1200;

class ToolFrame : public FrameWnd {
public:
    ToolFrame() {
        MapCommand(kCmdPlay, [this] { ++m_played; });
        MapCommand(kCmdSnap, [] {});
        MapUpdate(kCmdSnap, [](CmdUI& ui) { ui.SetCheck(1); });
        MapCommand(kCmdMode, [] {});
        MapCommand(kCmdOff, [this] { ++m_off; });
        MapUpdate(kCmdOff, [](CmdUI& ui) { ui.Enable(false); });
    }
    // The order follows from the parts: the toolbar exists before the combo box, which is its
    // child, and the button list has a place for kComboId before InsertControl puts the combo box
    // there, 120 wide.
    bool Build() {
        AcceleratorTable accel;
        accel.Add("Ctrl+P", kCmdPlay);
        SetAccelerators(std::move(accel));
        if (!Create("Frame", "Tools", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect::FromSize(0, 0, 640, 480), nullptr, 0)) return false;
        if (!m_tools.Create("Tools", this, Size{400, 28}, WS_CHILD | WS_VISIBLE, AFX_IDW_TOOLBAR)) return false;
        m_tools.SetButtons({kCmdPlay, ID_SEPARATOR, kCmdSnap, kCmdMode, kComboId, kCmdOff});
        m_tools.SetButtonStyle(kCmdSnap, ButtonStyle::Check);
        m_tools.SetButtonStyle(kCmdMode, ButtonStyle::DropDown);
        m_tools.SetDropDownCallback([this](uint32_t cmd, const Rect&) { m_dropped = cmd; });
        if (!m_combo.Create(CBS_DROPDOWNLIST | WS_CHILD | WS_VISIBLE, Rect::FromSize(0, 0, 120, 200), &m_tools, kComboId))
            return false;
        for (const char* s : {"Move", "Rotate", "Scale"}) m_combo.AddString(s);
        m_combo.SetCurSel(0);
        m_tools.InsertControl(kComboId, m_combo, 120);
        // The combo box reports to its parent, which is the toolbar and not the frame, so the
        // notice is mapped there.
        m_tools.MapNotify(kComboId, CBN_SELCHANGE, [this] { ++m_comboChanges; });
        AddControlBar(&m_tools);
        if (!m_status.Create("", this, Size{0, 20}, WS_CHILD | WS_VISIBLE, AFX_IDW_STATUS_BAR)) return false;
        // Two panes: the first takes the frame's messages and the second is the Caps Lock
        // indicator. The test finds them as two labels, the first named "pane0".
        m_status.SetIndicators({ID_SEPARATOR, ID_INDICATOR_CAPS});
        m_status.SetDockSide(DockSide::Bottom);
        AddControlBar(&m_status);
        return true;
    }
    ToolBar m_tools;
    ComboBox m_combo;
    StatusBar m_status;
    int m_played = 0, m_off = 0, m_comboChanges = 0;
    uint32_t m_dropped = 0;
};

TEST_F(QtFrameTest, ToolbarButtonsDropDownEmbeddedComboAndStatusBarFollowTheModel) {
    ToolFrame frame;
    ASSERT_TRUE(frame.Build());
    // Runs the update handlers before the first Sync, so that the toolbar is built with kCmdSnap
    // checked and kCmdOff disabled.
    frame.OnIdleUpdateCmdUI();
    Front().AddRoot(frame);
    Front().Sync();
    auto* mw = WidgetAs<QMainWindow>(frame);
    ASSERT_NE(mw, nullptr);
    mw->show();
    Settle();
    auto* tb = WidgetAs<QToolBar>(frame.m_tools);
    ASSERT_NE(tb, nullptr);
    std::map<uint32_t, QAction*> actions;
    int separators = 0;
    // Sorts the actions by the command stored in each. Six entries were given: one separator and
    // five commands, where the embedded combo box counts as one.
    for (QAction* a : tb->actions()) {
        if (a->isSeparator()) ++separators;
        else actions[a->property(kCommandProperty).toUInt()] = a;
    }
    EXPECT_EQ(separators, 1);
    ASSERT_EQ(actions.size(), 5u);
    EXPECT_TRUE(actions[kCmdSnap]->isCheckable());
    EXPECT_TRUE(actions[kCmdSnap]->isChecked());
    EXPECT_FALSE(actions[kCmdOff]->isEnabled());
    EXPECT_EQ(tb->widgetForAction(actions[kComboId]), Widgets().WidgetOf(frame.m_combo));

    actions[kCmdPlay]->trigger();
    actions[kCmdOff]->trigger();
    Settle();
    EXPECT_EQ(frame.m_played, 1);
    EXPECT_EQ(frame.m_off, 0);

    // The drop-down arrow asks the model's callback.
    auto* mode = qobject_cast<QToolButton*>(tb->widgetForAction(actions[kCmdMode]));
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(mode->menu(), nullptr);
    // The arrow is tested through the signal Qt emits before it shows the button's menu. The
    // callback must get the command of the button itself.
    emit mode->menu()->aboutToShow();
    Settle();
    EXPECT_EQ(frame.m_dropped, kCmdMode);

    // The embedded combo box: the user's pick, and an accelerator typed while it has the keys.
    auto* combo = WidgetAs<QComboBox>(frame.m_combo);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 3);
    emit combo->activated(2);
    // "\x10" is the control character for Ctrl+P. The accelerator must win although the combo box
    // has the keys: the play count rises to 2 and the pick stays at 2.
    Type(combo, Qt::Key_P, "\x10", Qt::ControlModifier);
    Settle();
    EXPECT_EQ(frame.m_combo.GetCurSel(), 2);
    EXPECT_EQ(frame.m_comboChanges, 1);
    EXPECT_EQ(frame.m_played, 2);

    // Button states and pane texts as the model's idle update leaves them.
    frame.MapUpdate(kCmdOff, [](CmdUI& ui) { ui.Enable(true); });
    // The new update handler shows its effect once the idle update has run; the Sync afterwards
    // brings button state and pane text to the widgets.
    frame.OnIdleUpdateCmdUI();
    frame.SetMessageText("Placing lights");
    Front().Sync();
    EXPECT_TRUE(actions[kCmdOff]->isEnabled());
    auto* sb = WidgetAs<QStatusBar>(frame.m_status);
    ASSERT_NE(sb, nullptr);
    auto* pane = sb->findChild<QLabel*>("pane0");
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->text().toStdString(), "Placing lights");
    EXPECT_EQ(sb->findChildren<QLabel*>().size(), 2);

    // New buttons: the bar is built again around the same embedded combo box.
    frame.m_tools.SetButtons({kComboId, ID_SEPARATOR, kCmdPlay});
    // SetButtons replaces the whole list, so the combo box is put in its place again. The test
    // then reads the actions anew from the bar and does not go on with those kept in `actions`.
    frame.m_tools.InsertControl(kComboId, frame.m_combo, 120);
    Front().Sync();
    const QList<QAction*> rebuilt = tb->actions();
    ASSERT_EQ(rebuilt.size(), 3);
    // The same widget pointer as before: the combo box must survive the rebuild and not be deleted
    // with the old bar contents.
    EXPECT_EQ(tb->widgetForAction(rebuilt[0]), combo);
    EXPECT_TRUE(rebuilt[1]->isSeparator());
    EXPECT_EQ(rebuilt[2]->property(kCommandProperty).toUInt(), kCmdPlay);
    rebuilt[2]->trigger();
    Settle();
    EXPECT_EQ(frame.m_played, 3);
}

// Shifted characters go back to the key that types them on a US keyboard, so '!' gives '1' and '*'
// gives '8'. The keypad flag separates keys with the same symbol: '*' there is VK_MULTIPLY. A key
// without a counterpart gives 0.
TEST(QtKeyMap, ToolkitKeysGiveTheModelsVirtualKeys) {
    const struct {
        int key;
        bool keypad;
        uint32_t vk;
    } cases[] = {
        {Qt::Key_A, false, 'A'}, {Qt::Key_Z, false, 'Z'}, {Qt::Key_0, false, '0'}, {Qt::Key_Exclam, false, '1'},
        {Qt::Key_F1, false, VK_F1}, {Qt::Key_F12, false, VK_F1 + 11}, {Qt::Key_Return, false, VK_RETURN},
        {Qt::Key_Enter, true, VK_RETURN}, {Qt::Key_Escape, false, VK_ESCAPE}, {Qt::Key_Delete, false, VK_DELETE},
        {Qt::Key_PageUp, false, VK_PRIOR}, {Qt::Key_Left, false, VK_LEFT}, {Qt::Key_Control, false, VK_CONTROL},
        {Qt::Key_Alt, false, VK_MENU}, {Qt::Key_Shift, false, VK_SHIFT}, {Qt::Key_BracketLeft, false, VK_OEM_4},
        {Qt::Key_Minus, false, VK_OEM_MINUS}, {Qt::Key_Minus, true, VK_SUBTRACT}, {Qt::Key_7, true, VK_NUMPAD0 + 7},
        {Qt::Key_Asterisk, true, VK_MULTIPLY}, {Qt::Key_Asterisk, false, '8'}, {Qt::Key_MediaPlay, false, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(VirtualKeyFromQt(c.key, c.keypad), c.vk) << std::hex << c.key << " keypad " << c.keypad;
    EXPECT_EQ(AcceleratorModsFromQt(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier), FSHIFT | FCONTROL | FALT);
    // The mouse flags have no bit for Alt, so it is dropped and Shift remains.
    EXPECT_EQ(MouseKeyFlagsFromQt(Qt::ShiftModifier | Qt::AltModifier), MK_SHIFT);
}

TEST(QtFileFilters, ModelFiltersBecomeNameFilters) {
    // The model's form is pairs of description and patterns split by '|', ended by "||". Qt wants
    // the patterns in parentheses, split by spaces. A description that already lists the same
    // patterns is not given them twice; one that lists others, such as (*.dds) for two patterns,
    // gets the full list added. An empty filter gives no entry.
    const struct {
        const char* filter;
        std::vector<std::string> expected;
    } cases[] = {
        {"Quorin Project (*.qlp)|*.qlp|All Files (*.*)|*.*||", {"Quorin Project (*.qlp)", "All Files (*.*)"}},
        {"Scripts|*.lua;*.txt||", {"Scripts (*.lua *.txt)"}},
        {"Text (*.txt;*.log)|*.txt;*.log||", {"Text (*.txt *.log)"}},
        {"Textures (*.dds)|*.dds;*.tga|Models|*.zmf||", {"Textures (*.dds) (*.dds *.tga)", "Models (*.zmf)"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const QString& f : NameFiltersOf(c.filter)) got.push_back(f.toStdString());
        EXPECT_EQ(got, c.expected) << c.filter;
    }
}

using QtPrompterTest = QtUiTest;

TEST_F(QtPrompterTest, MessageBoxesAnswerWithTheButtonTheUserPressed) {
    // Closing the box without a button gives the answer that its buttons allow: IDCANCEL when
    // there is a Cancel button, and IDOK when OK is the sole one.
    const struct {
        unsigned style;
        QMessageBox::StandardButton press; // NoButton: the box is closed
        int answer;
    } cases[] = {
        {MB_YESNOCANCEL | MB_ICONQUESTION, QMessageBox::No, IDNO},
        {MB_YESNO, QMessageBox::Yes, IDYES},
        {MB_OKCANCEL | MB_ICONWARNING, QMessageBox::NoButton, IDCANCEL},
        {MB_OK | MB_ICONERROR, QMessageBox::NoButton, IDOK},
        {MB_ABORTRETRYIGNORE, QMessageBox::Retry, IDRETRY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        QString shownText;
        // The message box blocks its caller, so the user's answer is queued first and finds the
        // box as the active modal widget. shownText stays empty if no box came up, which the last
        // check would report.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            shownText = box->text();
            if (c.press == QMessageBox::NoButton) box->close();
            else if (QAbstractButton* b = box->button(c.press)) b->click();
        });
        EXPECT_EQ(gui::MessageBox("Save the level?", "QuorinEditor", c.style), c.answer);
        EXPECT_EQ(shownText.toStdString(), "Save the level?");
    }
}

TEST_F(QtPrompterTest, FileAndFolderDialogsGiveTheChosenPathsWithTheModelsRules) {
    const std::string dir = TempDir();
    // The must-exist case needs a real file. The stream is a temporary, so the file is written and
    // closed by the end of this statement.
    std::ofstream(dir + "/old.qlp") << "level";
    const struct {
        const char* what;
        bool open;
        uint32_t flags;
        const char* typed; // empty: cancelled
        bool ok;
        std::string path;
    } cases[] = {
        {"save adds the default extension", false, OFN_OVERWRITEPROMPT, "fresh", true, dir + "/fresh.qlp"},
        {"open an existing file", true, OFN_FILEMUSTEXIST, "old.qlp", true, dir + "/old.qlp"},
        {"cancelled", true, OFN_FILEMUSTEXIST, "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString title;
        QStringList filters;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dlg) return;
            title = dlg->windowTitle();
            filters = dlg->nameFilters();
            // An empty name stands for the user cancelling; title and filters were read before
            // this point, so they are checked in that case too.
            if (!*c.typed) {
                dlg->reject();
                return;
            }
            dlg->selectFile(QString::fromStdString(dir + "/" + c.typed));
            // accept is a protected slot of QFileDialog, so it is called by name. The direct
            // connection runs it at once, inside the timer.
            QMetaObject::invokeMethod(dlg, "accept", Qt::DirectConnection);
        });
        // The request carries the settings in and the results out. For "fresh" the default
        // extension gives "fresh.qlp", and as no such file exists the overwrite prompt has nothing
        // to ask.
        FileDialogRequest r;
        r.open = c.open;
        r.title = "Level";
        r.filter = "Quorin Project (*.qlp)|*.qlp|All Files (*.*)|*.*||";
        r.defaultExt = "qlp";
        r.initialPath = dir;
        r.flags = c.flags;
        EXPECT_EQ(RunFileDialog(r), c.ok);
        EXPECT_EQ(title.toStdString(), "Level");
        EXPECT_EQ(filters, QStringList({"Quorin Project (*.qlp)", "All Files (*.*)"}));
        if (c.ok) {
            ASSERT_EQ(r.paths.size(), 1u);
            EXPECT_EQ(r.paths[0], c.path);
            // Filter numbers start at 1, as in the Win32 file dialogs, so this is the first
            // filter.
            EXPECT_EQ(r.filterIndex, 1);
        }
    }

    // The folder dialog starts at "/", so getting `dir` back shows that the user's choice was
    // returned and not the starting folder.
    QTimer::singleShot(0, [&] {
        if (auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dlg->setDirectory(QString::fromStdString(dir));
            dlg->selectFile(QString::fromStdString(dir));
            QMetaObject::invokeMethod(dlg, "accept", Qt::DirectConnection);
        }
    });
    EXPECT_EQ(BrowseForFolder("Game folder", "/"), dir);
}

TEST_F(QtPrompterTest, PopupMenuReturnsTheChosenCommand) {
    Menu menu;
    menu.AppendItem(40001, "&Copy");
    menu.AppendItem(40002, "&Paste").enabled = false;
    Menu& more = menu.AppendPopup("&More");
    more.AppendItem(40003, "&Group");
    const struct {
        uint32_t choose; // 0: dismissed
        uint32_t answer;
    } cases[] = {{40001, 40001}, {40003, 40003}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choose);
        // TrackPopupMenu waits until the menu closes, so the choice is queued ahead and finds the
        // menu as the active popup.
        QTimer::singleShot(0, [&] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!popup) return;
            // The list grows while it is walked: a submenu is added when its entry is met, and so
            // command 40003 under "&More" is found. An index is used because push_back may move
            // the vector's contents.
            std::vector<QMenu*> menus{popup};
            for (size_t i = 0; i < menus.size(); ++i)
                for (QAction* a : menus[i]->actions()) {
                    if (a->menu()) menus.push_back(a->menu());
                    else if (c.choose && a->property(kCommandProperty).toUInt() == c.choose) {
                        a->trigger();
                        // Triggering an action from code does not close the menu, so the popup is
                        // closed by hand to let TrackPopupMenu return. The command must still be
                        // reported although the close follows it.
                        popup->close();
                        return;
                    }
                }
            popup->close();
        });
        // With TPM_RETURNCMD the chosen command is the return value, and 0 means that the menu was
        // dismissed.
        EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, {100, 100}, nullptr), c.answer);
    }
}

} // namespace
} // namespace Zint::gui::qt::testing
