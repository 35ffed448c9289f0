// The script editor in the toolkit's window: copy and paste through the desktop clipboard under the
// format's own MIME type, the tree widget showing the model and handing clicks and drags back to it,
// and the program's window with a document open grabbed into a picture.
#include "ScriptFixture.h"

#include "ZintScript/ScriptClipboard.h"
#include "ZintScript/ScriptResources.h"

#include "Platform/ui/Clipboard.h"
#include "Platform/ui/qt/tests/QtTestFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace Zint;
using namespace Zint::ZintScript;
using namespace Zint::ZintScript::Test;

// The font library under the toolkit keeps a few blocks until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Drives the editor through its Qt widgets and the desktop clipboard. The fixture posts commands
// to the frame or sends mouse events to the tree's viewport and then settles the event loop, so
// that an assertion sees the outcome and not the state before it. Widget rows are found by their
// label and model items by their path, and the tests hold the two sides against each other. The
// last test does without the fixture: it runs the program as a child process and examines the
// picture it saves.
class ScriptWindow : public ScriptAppTestOn<gui::qt::testing::QtUiTest> {
protected:
    // The command is posted, so nothing happens until Settle turns the loop. A dialog the command
    // opens runs inside this call; whatever is to answer it must be armed before.
    void Do(uint32_t id) {
        Frame()->PostMessage(0x0111, id, 0);
        Settle();
    }
    QString Mime() const { return QString::fromStdString(gui::MimeTypeOf(kClipboardFormatName)); }
    QTreeWidget* Widget() { return WidgetAs<QTreeWidget>(Tree()); }
    // Matches the whole label at any depth and gives the first hit, or null. A block with an id
    // needs it in the text: "Materials [ 1 ]", not "Materials".
    QTreeWidgetItem* QtItem(const QString& text) {
        const QList<QTreeWidgetItem*> found = Widget()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }
    // Sends to the viewport, the child of a Qt scroll area that takes its mouse events, in
    // viewport coordinates. The assertion on a null item leaves only this helper; the calling test
    // goes on.
    void Mouse(QEvent::Type type, QTreeWidgetItem* item, Qt::KeyboardModifiers mods = Qt::NoModifier, QPoint offset = {}) {
        ASSERT_NE(item, nullptr);
        const QPoint at = Widget()->visualItemRect(item).topLeft() + QPoint(12, 6) + offset;
        // The buttons held after the event: a release no longer counts the left one, while a move
        // has to carry it to pass as a drag.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(at), Widget()->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton, held, mods);
        QCoreApplication::sendEvent(Widget()->viewport(), &e);
        Settle();
    }
    void ClickQt(QTreeWidgetItem* item, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        Mouse(QEvent::MouseButtonPress, item, mods);
        Mouse(QEvent::MouseButtonRelease, item, mods);
    }
};

} // namespace

TEST_F(ScriptWindow, CopyAndPasteGoThroughTheDesktopClipboardUnderTheirOwnMimeType) {
    Show(SampleScript());
    Settle();
    // Text placed before the copy shows below that copying adds the editor's format without taking
    // the text away.
    QGuiApplication::clipboard()->setText("kept beside");
    Tree().SelectItem(Item("Sounds/volume"));
    Do(res::ID_COPY);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->hasFormat(Mime()));
    EXPECT_EQ(Mime(), "application/x-qt-windows-mime;value=\"Zint VScript Clipboard\"");
    const QByteArray bytes = data->data(Mime());
    // Blocks()[1] is "Sounds" and its first key is "volume", so the clipboard must hold byte for
    // byte the record built from the model's own key.
    const std::vector<uint8_t> record = MakeClipboardRecord({Root().Blocks()[1]->Keys()[0].get()});
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), record);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept beside");

    Tree().SelectItem(Item("Materials"));
    Do(res::ID_PASTE);
    // The pasted key is appended behind "shine", so back() finds it.
    EXPECT_EQ(Root().Blocks()[0]->Keys().back()->GetName(), "volume");

    // What another program placed under the format pastes too; damaged data pastes nothing.
    ScriptKey foreign("foreign");
    foreign.AddValue(kToken).SetText("elsewhere");
    const std::vector<uint8_t> theirs = MakeClipboardRecord({&foreign});
    // The clipboard takes ownership of the mime data given to it, hence no delete here.
    auto* other = new QMimeData();
    other->setData(Mime(), QByteArray(reinterpret_cast<const char*>(theirs.data()), static_cast<qsizetype>(theirs.size())));
    QGuiApplication::clipboard()->setMimeData(other);
    Do(res::ID_PASTE);
    EXPECT_EQ(Root().Blocks()[0]->Keys().back()->GetName(), "foreign");
    auto* damaged = new QMimeData();
    // Only the first 12 bytes are handed over, a record cut off before its end.
    damaged->setData(Mime(), QByteArray::fromRawData(reinterpret_cast<const char*>(theirs.data()), 12));
    QGuiApplication::clipboard()->setMimeData(damaged);
    // Counted after "foreign" went in, so an equal count later means that the damaged record added
    // nothing.
    const size_t keys = Root().Blocks()[0]->Keys().size();
    Do(res::ID_PASTE);
    EXPECT_EQ(Root().Blocks()[0]->Keys().size(), keys);
}

TEST_F(ScriptWindow, TheTreeWidgetShowsTheModelAndGivesItsClicksAndDragsToIt) {
    Show(SampleScript());
    Settle();
    ASSERT_NE(Widget(), nullptr);
    ASSERT_EQ(Widget()->topLevelItemCount(), 1);
    QTreeWidgetItem* root = Widget()->topLevelItem(0);
    EXPECT_EQ(root->text(0), "root");
    EXPECT_TRUE(root->isExpanded());
    // Two blocks and two keys, blocks first: that puts "version", the first key, at index 2.
    ASSERT_EQ(root->childCount(), 4);
    EXPECT_EQ(root->child(0)->text(0), "Materials [ 1 ]");
    EXPECT_EQ(root->child(2)->text(0), "version = 2;");

    ClickQt(QtItem("Sounds"));
    EXPECT_EQ(Tree().GetSelectedItem(), Item("Sounds"));
    ClickQt(QtItem("Materials [ 1 ]"), Qt::ControlModifier);
    // The model's count and the highlighting in the widget are checked apart, as either could lag
    // behind the other.
    EXPECT_EQ(Tree().CountSelected(), 2);
    EXPECT_TRUE(QtItem("Sounds")->isSelected());
    EXPECT_TRUE(QtItem("Materials [ 1 ]")->isSelected());
    EXPECT_FALSE(QtItem("version = 2;")->isSelected());
    if (const char* keep = std::getenv("ZINT_SCREENSHOT_DIR"))
        Widgets().MainWindow()->grab().save(QString::fromStdString(std::string(keep) + "/zintscript_selection.png"));

    // A drag of "version" onto "Sounds" moves the key into the block.
    ClickQt(QtItem("version = 2;"));
    // The plain click before this left "version" alone selected; otherwise the drag would carry
    // the two blocks as well.
    Mouse(QEvent::MouseButtonPress, QtItem("version = 2;"));
    // Moving 10 pixels within the same row begins the drag before the pointer reaches the target.
    Mouse(QEvent::MouseMove, QtItem("version = 2;"), Qt::NoModifier, QPoint(10, 0));
    Mouse(QEvent::MouseMove, QtItem("Sounds"));
    EXPECT_TRUE(Tree().GetItemState(Item("Sounds"), TVIS_DROPHILITED));
    Mouse(QEvent::MouseButtonRelease, QtItem("Sounds"));
    EXPECT_EQ(Root().Blocks()[1]->Keys().back()->GetName(), "version");
    EXPECT_TRUE(Doc()->IsModified());
    // "volume", "loop" and "mix" were there; "version" makes four.
    EXPECT_EQ(QtItem("Sounds")->childCount(), 4);
}

// "Change block name:" opens with its edit box focused and the name fully selected, so that typing
// replaces the name; Return takes it.
TEST_F(ScriptWindow, ADialogEditOpensFocusedWithItsTextSelected) {
    Show(SampleScript());
    Settle();
    Tree().SelectItem(Item("Sounds"));
    Settle();
    bool seen = false;
    // The user, once the dialog is on the screen (the command runs in a later turn of the loop).
    QTimer user;
    user.setInterval(5);
    // Polls every 5 ms and gives up after 400 turns, about two seconds. `seen` then stays false
    // and the test fails on it.
    int turns = 0;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box) {
            if (++turns > 400) user.stop();
            return;
        }
        user.stop();
        QApplication::setActiveWindow(box);
        auto* edit = box->findChild<QLineEdit*>();
        seen = edit != nullptr;
        if (edit) {
            EXPECT_EQ(box->focusWidget(), edit);
            EXPECT_EQ(edit->text().toStdString(), "Sounds");
            EXPECT_EQ(edit->selectedText().toStdString(), "Sounds");
            for (const char c : std::string("Music")) {
                // Qt's letter keys run from Key_A in alphabetical order: 'u' becomes 'U', 20
                // places after 'A', so Key_U. The event's text keeps the case as typed. The first
                // letter replaces the selected "Sounds"; without the selection the old name would
                // remain in the result.
                const int key = Qt::Key_A + (std::toupper(c) - 'A');
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar::fromLatin1(c)));
                QCoreApplication::sendEvent(edit, &press);
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(QChar::fromLatin1(c)));
                QCoreApplication::sendEvent(edit, &release);
            }
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
            QCoreApplication::sendEvent(edit, &enter);
        }
        // Whatever happened, the dialog does not outlive the test.
        QTimer::singleShot(500, [] {
            // If Return closed the dialog there is no modal widget and nothing happens. If not,
            // rejecting it lets Do return, and the name check fails instead of the test hanging.
            if (auto* left = qobject_cast<QDialog*>(QApplication::activeModalWidget())) left->reject();
        });
    });
    user.start();
    Do(res::ID_BLOCK_NAME);
    EXPECT_TRUE(seen);
    EXPECT_EQ(Root().Blocks()[1]->GetName(), "Music");
}

TEST(ScriptProgramWindow, ShowsADocumentInItsWindow) {
    // The process id keeps runs at the same time apart, and remove_all clears what an earlier
    // process with the same id left.
    const fs::path dir = fs::temp_directory_path() / ("zint_script_window_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(WriteFile((dir / "levels.zintvs").string(), SampleScript()->ToBytes(true, true)));
    const fs::path shot = dir / "window.png";
    // The toolkit's offscreen platform draws the widgets as a display would.
    const std::string command = "cd '" + dir.string() + "' && env DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME='" +
                                (dir / "config").string() + "' '" + ZINTSCRIPT_BINARY + "' -grab '" + shot.string() +
                                "' levels.zintvs > '" + (dir / "out.txt").string() + "' 2>&1 </dev/null";
    // A failed assertion returns before the final remove_all, so the folder with the output stays
    // for inspection.
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile((dir / "out.txt").string());
    const QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull()) << ReadFile((dir / "out.txt").string());
    EXPECT_GE(image.width(), 600);
    EXPECT_GE(image.height(), 400);
    // Not a blank: the menu bar, the tree's labels and icons differ from the background.
    const QRgb background = image.pixel(image.width() / 2, image.height() / 2);
    // Counts over the top left 200 by 120 pixels, 24000 in all; more than 500 must differ from the
    // colour at the picture's centre.
    int drawn = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
            if (image.pixel(x, y) != background) ++drawn;
    EXPECT_GT(drawn, 500);
    if (const char* keep = std::getenv("ZINT_SCREENSHOT_DIR")) fs::copy_file(shot, fs::path(keep) / "zintscript_window.png", fs::copy_options::overwrite_existing);
    fs::remove_all(dir);
}
