#include "Platform/ui/qt/QtFrontEnd.h"

#include "Platform/ui/EventLoop.h"
#include "Platform/ui/View.h"
#include "Platform/ui/qt/Mirror.h"
#include "Platform/ui/qt/QtClipboard.h"
#include "Platform/ui/qt/QtPrompter.h"
#include "Platform/ui/qt/ViewWidget.h"
#include "Platform/win32/WindowRecord.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>

#if defined(ZINT_HAVE_XCB)
#include <xcb/xcb.h>
#endif

namespace Zint::gui::qt {

namespace {
// The platform the toolkit should start on: "xcb", "wayland", or empty when neither can.
std::string UsablePlatform(std::string* why) {
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if (x && *x) {
#if defined(ZINT_HAVE_XCB)
        int screen = 0;
        xcb_connection_t* c = xcb_connect(nullptr, &screen);
        const bool ok = c && !xcb_connection_has_error(c);
        if (c) xcb_disconnect(c);
        if (ok) return "xcb";
        if (why) *why = std::string("the display ") + x + " cannot be opened";
#else
        return "xcb";
#endif
    }
    if (wl && *wl) {
        const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
        if (!plugins.entryList({"libqwayland*"}, QDir::Files).isEmpty()) return "wayland";
        if (why && (!x || !*x)) *why = "the toolkit has no Wayland platform";
    }
    if (why && why->empty()) *why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return {};
}
} // namespace

bool DisplayAvailable(std::string* why) {
    std::string reason;
    const bool ok = !UsablePlatform(&reason).empty();
    if (why) *why = reason;
    return ok;
}

bool WindowPossible(std::string* why) {
    if (why) why->clear();
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && std::string_view(platform) == "offscreen") return true;
    std::string reason;
    if (DisplayAvailable(&reason)) return true;
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if (why && ((x && *x) || (wl && *wl))) *why = reason;
    return false;
}

namespace {
// Longest wait for a toolkit event (the next timer of the model may come sooner).
constexpr int kIdleWaitMs = 100;
// Shortest time between two turns of the toolkit inside a long task.
constexpr int kTaskPollMs = 15;

void WaitForToolkitEvents(int waitMs) {
    if (waitMs > 0) {
        // The timer wakes the wait when no event comes.
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(waitMs);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    } else {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

// The loop's input while the window is up: the user's queued actions first, then the widgets are
// brought up to date and the toolkit runs until an event comes or the model's next timer is due.
// The widgets are looked at again only when the model ran since (a message, its idle handler, a
// queued action): the toolkit's own events at rest (repaints, a blinking caret) cost no walk.
class FrontEndSource : public IEventSource {
public:
    explicit FrontEndSource(Mirror& mirror) : m_mirror(mirror) {}
    bool Pump(EventLoop& loop) override {
        if (QCoreApplication::closingDown()) return false;
        if (m_mirror.RunQueued()) {
            m_stale = true;
            return true;
        }
        if (m_stale || loop.Activity() != m_synced) {
            m_mirror.Sync();
            m_stale = false;
            m_synced = loop.Activity();
        }
        if (m_mirror.HasQueued() || loop.HasWork() || loop.QuitPosted()) return true;
        if (!m_mirror.HasLiveRoots()) return false; // no window left to take input from
        const uint64_t timer = loop.MsUntilNextTimer();
        WaitForToolkitEvents(static_cast<int>(std::min<uint64_t>(timer, kIdleWaitMs)));
        if (m_mirror.RunQueued()) m_stale = true;
        return true;
    }
    // The next pump brings the widgets up to date whatever the model did.
    void MarkStale() { m_stale = true; }

    // Inside a long task: the widgets catch up and the toolkit runs what waits, a few times a second
    // at most, so that a task calling often keeps its time.
    bool Poll(EventLoop& loop) override {
        if (QCoreApplication::closingDown()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastPoll < std::chrono::milliseconds(kTaskPollMs)) return true;
        m_lastPoll = now;
        m_mirror.RunQueued();
        m_mirror.Sync();
        m_synced = loop.Activity();
        WaitForToolkitEvents(0);
        m_stale = m_mirror.RunQueued() || m_stale;
        return true;
    }

private:
    Mirror& m_mirror;
    bool m_stale = true;
    uint64_t m_synced = 0;
    std::chrono::steady_clock::time_point m_lastPoll{};
};

struct FrontEnd::Impl {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<Mirror> mirror;
    std::unique_ptr<QtPrompter> prompter;
    std::unique_ptr<FrontEndSource> source;
    QtClipboard clipboard;
    IClipboardBackend* previousClipboard = nullptr;
    IPrompter* previousPrompter = nullptr;
    IEventSource* previousSource = nullptr;
    bool installed = false;
};

FrontEnd::FrontEnd(int& argc, char** argv) : m_impl(std::make_unique<Impl>()) {
    if (!QApplication::instance()) {
        // The platform that answered, unless the user named one.
        const char* named = std::getenv("QT_QPA_PLATFORM");
        if (!named || !*named)
            if (const std::string platform = UsablePlatform(nullptr); !platform.empty())
                qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(platform));
        m_impl->app = std::make_unique<QApplication>(argc, argv);
    }
    // The model's screen metrics (whole-screen frames, centred dialogs) are the display's.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        Win32::SetScreenSize(screen->geometry().width(), screen->geometry().height());
    m_impl->mirror = std::make_unique<Mirror>();
    m_impl->prompter = std::make_unique<QtPrompter>(*m_impl->mirror);
    m_impl->source = std::make_unique<FrontEndSource>(*m_impl->mirror);
}

FrontEnd::~FrontEnd() {
    Uninstall();
    m_impl->prompter.reset();
    m_impl->mirror.reset();
    if (m_impl->app) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_impl->app.reset();
    }
}

Mirror& FrontEnd::GetMirror() { return *m_impl->mirror; }

void FrontEnd::Install() {
    if (m_impl->installed) return;
    m_impl->installed = true;
    EventLoop& loop = EventLoop::Get();
    m_impl->previousSource = loop.GetEventSource();
    loop.SetEventSource(m_impl->source.get());
    m_impl->source->MarkStale();
    m_impl->previousPrompter = SetPrompter(m_impl->prompter.get());
    m_impl->previousClipboard = SetClipboardBackend(&m_impl->clipboard);
}

void FrontEnd::Uninstall() {
    if (!m_impl->installed) return;
    m_impl->installed = false;
    EventLoop& loop = EventLoop::Get();
    if (loop.GetEventSource() == m_impl->source.get()) loop.SetEventSource(m_impl->previousSource);
    if (&GetPrompter() == m_impl->prompter.get()) SetPrompter(m_impl->previousPrompter);
    SetClipboardBackend(m_impl->previousClipboard);
}

void FrontEnd::AddRoot(Window& window) {
    m_impl->mirror->AddRoot(window);
    m_impl->source->MarkStale();
}
void FrontEnd::ShowFramesOf(Window& view, HWND record) {
    m_impl->mirror->ShowFramesOf(view, record);
    m_impl->source->MarkStale();
}
void FrontEnd::Sync() { m_impl->mirror->Sync(); }

bool FrontEnd::ProcessEvents(int waitMs) {
    if (QCoreApplication::closingDown()) return false;
    WaitForToolkitEvents(waitMs);
    if (m_impl->mirror->RunQueued()) m_impl->source->MarkStale();
    return true;
}

namespace {
ViewWidget* MainView(Mirror& mirror) {
    QMainWindow* mw = mirror.MainWindow();
    return mw ? dynamic_cast<ViewWidget*>(mw->centralWidget()) : nullptr;
}
} // namespace

bool FrontEnd::GrabMainWindow(const std::string& pngPath, std::string* why) {
    QMainWindow* mw = m_impl->mirror->MainWindow();
    if (!mw || !mw->isVisible()) {
        if (why) *why = "no main window is shown";
        return false;
    }
    // What is painted reaches the display first; then the screen's pixels where the window is.
    mw->repaint();
    QCoreApplication::processEvents();
    QGuiApplication::sync();
    QScreen* screen = mw->screen();
    QPixmap shot = screen ? screen->grabWindow(mw->winId()) : QPixmap();
    if (shot.isNull()) shot = mw->grab();
    if (shot.isNull() || !shot.save(QString::fromStdString(pngPath), "PNG")) {
        if (why) *why = "the window could not be grabbed into " + pngPath;
        return false;
    }
    return true;
}

uint64_t FrontEnd::MainViewPresents() const {
    ViewWidget* view = MainView(*m_impl->mirror);
    return view && view->isVisible() ? view->ShownPresents() : 0;
}

bool FrontEnd::ViewRectInWindow(int& x, int& y, int& w, int& h) const {
    ViewWidget* view = MainView(*m_impl->mirror);
    QMainWindow* mw = m_impl->mirror->MainWindow();
    if (!view || !mw || !view->isVisible()) return false;
    const QPoint origin = view->mapTo(mw, QPoint(0, 0));
    x = origin.x();
    y = origin.y();
    w = view->width();
    h = view->height();
    return true;
}

} // namespace Zint::gui::qt
