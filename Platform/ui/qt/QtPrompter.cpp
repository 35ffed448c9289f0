/*
 * Answers the model's requests for message boxes, dialogs, popup menus and rubber bands with Qt's
 * own. The dialogs and the menu share one shape: m_mirror.Sync() runs, OwnerWidget picks a parent,
 * a nested event loop runs until the user is done, and Qt's answer is turned back into the model's
 * ids, paths or colours. The rubber band instead follows the pointer through an event filter on
 * the whole application. Requests taken by non-const reference carry the answer back, and a
 * cancelled one is left as it was.
 */
#include "Platform/ui/qt/QtPrompter.h"

#include "Platform/ui/Dialog.h"
#include "Platform/ui/FileFilter.h"
#include "Platform/ui/InputSynth.h"
#include "Platform/ui/Menu.h"
#include "Platform/ui/Window.h"
#include "Platform/ui/qt/Mirror.h"
#include "Platform/ui/qt/ViewWidget.h"

#include <QApplication>
#include <QColorDialog>
#include <QCursor>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QRubberBand>

namespace Zint::gui::qt {

namespace {
// The length is passed along because a string_view need not end in a zero byte.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// MessageBox uses this mapping in both directions: to add the buttons, and to find the id whose
// button was clicked.
QMessageBox::StandardButton ToolkitButton(int id) {
    switch (id) {
    case IDOK: return QMessageBox::Ok;
    case IDCANCEL: return QMessageBox::Cancel;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    case IDABORT: return QMessageBox::Abort;
    case IDRETRY: return QMessageBox::Retry;
    case IDIGNORE: return QMessageBox::Ignore;
    default: return QMessageBox::NoButton;
    }
}

QMessageBox::Icon IconOf(unsigned style) {
    // The style also carries the button set and the default button, so the icon field is masked
    // out and compared whole. With the Win32 values a warning is 0x30, which contains the bits of
    // both error (0x10) and question (0x20), so testing single bits would mix them up.
    switch (style & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// Every command item records itself in `chosen` when triggered (from a submenu too).
void FillPopup(QMenu& qmenu, const Menu& menu, uint32_t* chosen) {
    for (int i = 0; i < menu.GetItemCount(); ++i) {
        const MenuItem* item = menu.GetItem(i);
        if (item->separator) {
            qmenu.addSeparator();
        } else if (item->popup) {
            // The submenu belongs to qmenu and goes away with it.
            QMenu* sub = qmenu.addMenu(Q(item->text));
            sub->setEnabled(item->enabled);
            FillPopup(*sub, *item->popup, chosen);
        } else {
            QAction* a = qmenu.addAction(Q(item->text));
            // The id also travels on the action, so that TrackPopupMenu can read it from the
            // action that exec returns.
            a->setProperty(kCommandProperty, item->id);
            a->setEnabled(item->enabled);
            // Only a checked item is made checkable. Qt may flip the mark on a click, but the menu
            // is rebuilt from the model for the next popup.
            a->setCheckable(item->checked);
            a->setChecked(item->checked);
            const uint32_t id = item->id;
            // The lambda writes through chosen, so that variable must outlive the menu's event
            // loop.
            QObject::connect(a, &QAction::triggered, &qmenu, [chosen, id] { *chosen = id; });
        }
    }
}

// Follows the pointer until the button is released (or Escape), drawing the band on the widget.
class BandTracker : public QObject {
public:
    BandTracker(QWidget& widget, QPoint start) : m_widget(&widget), m_band(QRubberBand::Rectangle, &widget), m_start(start), m_end(start) {
        m_band.setGeometry(QRect(m_start, m_end).normalized());
        m_band.show();
    }
    bool Run() {
        // The filter sits on the application, so the drag is followed even while the events go to
        // other widgets.
        qApp->installEventFilter(this);
        connect(m_widget, &QObject::destroyed, &m_loop, &QEventLoop::quit);
        m_loop.exec();
        qApp->removeEventFilter(this);
        return !m_cancelled && m_widget;
    }
    QPoint End() const { return m_end; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(event);
            // The event may have been sent to another widget, so its global position is mapped to
            // the tracked one instead of using its local position.
            if (m_widget) m_end = m_widget->mapFromGlobal(me->globalPosition().toPoint());
            // Dragging up or left puts the end before the start. The rectangle is normalized for
            // drawing only; m_start and m_end keep their order.
            m_band.setGeometry(QRect(m_start, m_end).normalized());
            if (event->type() == QEvent::MouseButtonRelease) m_loop.quit();
            return true;
        }
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                m_cancelled = true;
                m_loop.quit();
                return true;
            }
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Further presses during the drag are swallowed, so they start nothing else.
            return true;
        default: return false;
        }
    }

private:
    QPointer<QWidget> m_widget;
    QRubberBand m_band;
    QEventLoop m_loop;
    QPoint m_start, m_end;
    bool m_cancelled = false;
};
} // namespace

// For "Text (*.txt;*.log)|*.txt;*.log" the bracketed tail of 13 characters is cut from the
// description and the patterns are put back separated by a space, giving "Text (*.txt *.log)". An
// empty description leaves the bare patterns as the filter.
QStringList NameFiltersOf(std::string_view filter) {
    QStringList out;
    for (const FileFilterEntry& e : ParseFileFilter(filter)) {
        QStringList patterns;
        for (const std::string& p : e.patterns) patterns << Q(p);
        const QString joined = patterns.join(' ');
        QString desc = Q(e.description).trimmed();
        // A description that already ends with its patterns in brackets is kept as it is.
        const QString own = "(" + patterns.join(';') + ")";
        if (desc.endsWith(own) || desc.endsWith("(" + joined + ")")) {
            // own already counts its brackets, while joined does not, hence the 2.
            desc.chop(desc.endsWith(own) ? own.size() : joined.size() + 2);
            desc = desc.trimmed();
        }
        out << (desc.isEmpty() ? joined : desc + " (" + joined + ")");
    }
    return out;
}

// Tries the top-level window of the given owner, then the default dialog owner, then the active
// window. A candidate without a widget falls through to the next, and the result can be null,
// which gives a dialog without a parent.
QWidget* QtPrompter::OwnerWidget(Window* owner) const {
    if (owner && owner->IsWindow())
        if (QWidget* w = m_mirror.WidgetOf(*owner->GetTopLevel())) return w;
    if (Window* def = Dialog::GetDefaultOwner())
        if (QWidget* w = m_mirror.WidgetOf(*def)) return w;
    return QApplication::activeWindow();
}

int QtPrompter::MessageBox(const MessageBoxRequest& request) {
    m_mirror.Sync();
    QMessageBox box(IconOf(request.style), Q(request.caption), Q(request.text), QMessageBox::NoButton, OwnerWidget(request.owner));
    const std::vector<int> buttons = MessageBoxButtons(request.style);
    // The buttons must be in the box before the default and escape buttons are set, since both are
    // looked up among those already added.
    for (int id : buttons) box.addButton(ToolkitButton(id));
    box.setDefaultButton(ToolkitButton(DefaultButton(request.style)));
    const int cancel = CancelButton(request.style);
    // A cancel id of 0 means that the style has no answer for Escape.
    if (cancel) box.setEscapeButton(ToolkitButton(cancel));
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    const QMessageBox::StandardButton chosen = clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
    // Only the ids this box offered are compared, so the answer is one the caller asked for.
    for (int id : buttons)
        if (ToolkitButton(id) == chosen) return id;
    // Closed without a choice: the answer Escape stands for, else the first button.
    return cancel ? cancel : (buttons.empty() ? IDOK : buttons.front());
}

bool QtPrompter::FileDialog(FileDialogRequest& request) {
    m_mirror.Sync();
    // The request names no owner, so OwnerWidget starts from the default dialog owner.
    QFileDialog dlg(OwnerWidget(nullptr), Q(request.title));
    dlg.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if (request.open)
        dlg.setFileMode((request.flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles
                        : (request.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    else
        dlg.setFileMode(QFileDialog::AnyFile);
    // The model asks about overwriting and adds the default extension itself.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    const QStringList filters = NameFiltersOf(request.filter);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        // filterIndex counts from 1. With three filters, 3 selects filters[2], while 0 or 4 falls
        // back to the first.
        const int index = request.filterIndex >= 1 && request.filterIndex <= filters.size() ? request.filterIndex : 1;
        dlg.selectNameFilter(filters[index - 1]);
    }
    if (!request.initialPath.empty()) {
        const QFileInfo info(Q(request.initialPath));
        // An existing folder is opened itself. Any other path opens its parent folder with the
        // file name filled in, which also suits a file yet to be saved.
        if (info.isDir()) dlg.setDirectory(info.absoluteFilePath());
        else {
            dlg.setDirectory(info.absolutePath());
            dlg.selectFile(info.fileName());
        }
    }
    // Returning before anything is written keeps the caller's paths and filter index on cancel.
    if (dlg.exec() != QDialog::Accepted) return false;
    request.paths.clear();
    for (const QString& f : dlg.selectedFiles()) request.paths.push_back(f.toStdString());
    // The position goes back counted from 1. A filter that is not in the list gives -1 + 1 = 0,
    // which the next line raises to 1.
    request.filterIndex = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
    if (request.filterIndex < 1) request.filterIndex = 1;
    return !request.paths.empty();
}

bool QtPrompter::PickFolder(FolderRequest& request) {
    m_mirror.Sync();
    const QString dir = QFileDialog::getExistingDirectory(OwnerWidget(nullptr), Q(request.title), Q(request.initialPath),
                                                          QFileDialog::ShowDirsOnly);
    // Qt reports a cancelled choice as an empty path.
    if (dir.isEmpty()) return false;
    request.path = dir.toStdString();
    return true;
}

bool QtPrompter::ChooseColor(ColorRequest& request) {
    m_mirror.Sync();
    const uint32_t c = request.color;
    // The model's colour holds red in the lowest byte, then green, then blue: 0x00FF8000 is red 0,
    // green 128, blue 255. The return trip packs them in the same order and leaves the top byte 0.
    const QColor initial(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    const QColor chosen = QColorDialog::getColor(initial, OwnerWidget(request.owner));
    // An invalid colour means that the dialog was cancelled.
    if (!chosen.isValid()) return false;
    request.color = uint32_t(chosen.red()) | (uint32_t(chosen.green()) << 8) | (uint32_t(chosen.blue()) << 16);
    return true;
}

// Blocks until the menu closes and returns the chosen command's id, or 0 when nothing was chosen
// or there is no menu.
uint32_t QtPrompter::TrackPopupMenu(const PopupRequest& request) {
    if (!request.menu) return 0;
    m_mirror.Sync();
    QMenu menu(OwnerWidget(request.owner));
    uint32_t chosen = 0;
    FillPopup(menu, *request.menu, &chosen);
    // Model screen points are placed through the owner: its client point on the owner's widget.
    QPoint at = QCursor::pos();
    if (request.owner && request.owner->IsWindow())
        if (QWidget* w = m_mirror.WidgetOf(*request.owner)) {
            const Point client = request.owner->ScreenToClient(request.screenPoint);
            at = w->mapToGlobal(QPoint(client.x, client.y));
        }
    // An action without the command property, such as one that opens a submenu, does not count as
    // a choice.
    if (QAction* a = menu.exec(at); a && a->isEnabled() && a->property(kCommandProperty).isValid())
        chosen = a->property(kCommandProperty).toUInt();
    return chosen;
}

bool QtPrompter::TrackRubberBand(RubberBandRequest& request) {
    QWidget* w = request.window ? m_mirror.WidgetOf(*request.window) : nullptr;
    if (!w || !w->isVisible()) return false;
    const QPoint start(request.start.x, request.start.y);
    // The button may have come up before the model saw it go down: the drag ended where the view
    // last saw the pointer.
    auto* view = dynamic_cast<ViewWidget*>(w);
    QPoint end = view ? view->LastPointer() : w->mapFromGlobal(QCursor::pos());
    // With no button held there is no release to wait for, so the loop is entered only while one
    // is down.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        BandTracker tracker(*w, start);
        const bool ok = tracker.Run();
        // The tracker took the button's release: no posted message holds the button any more.
        ResetSynthesizedInput();
        if (!ok) return false;
        end = tracker.End();
    }
    // The corners go back in drag order, not sorted: a drag from (50, 40) to (10, 20) gives {50,
    // 40, 10, 20}.
    request.result = {start.x(), start.y(), end.x(), end.y()};
    return true;
}

void QtPrompter::DialogShown(Dialog& dialog) {
    // The dialog has to be a root before Sync runs, so that this same pass takes it in.
    m_mirror.AddRoot(dialog);
    m_mirror.Sync();
}

void QtPrompter::Beep(unsigned) { QApplication::beep(); }

} // namespace Zint::gui::qt
