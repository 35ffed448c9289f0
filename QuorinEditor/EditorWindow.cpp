// The editor's window: a frame of the UI layer with the 3D view, mirrored by the window front end.
#include "EditorWindow.h"

#include "Shell/EditorApp.h"
#include "Shell/MainFrame.h"

#include "Kernel/Report.h"

#include <cstdlib>
#include <string_view>

#if defined(ZINT_HAVE_QT_WINDOW)
#include "Platform/ui/App.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/View.h"
#include "Platform/ui/qt/QtFrontEnd.h"
#endif

namespace Zint {

namespace {
bool HasSwitch(int argc, char** argv, std::string_view name)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::string_view(argv[i]) == name)
            return true;
    return false;
}
} // namespace

EditorWindowOptions ParseEditorWindowArgs(int argc, char** argv)
{
    EditorWindowOptions options;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "-grab")
            options.grabPng = argv[i + 1];
    return options;
}

#if defined(ZINT_HAVE_QT_WINDOW)

bool EditorWantsWindow(int argc, char** argv, std::string* why)
{
    if (why)
        why->clear();
    if (HasSwitch(argc, argv, "-headless") || HasSwitch(argc, argv, "-console"))
        return false;
    std::string reason;
    if (gui::qt::DisplayAvailable(&reason))
        return true;
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if (why && ((x && *x) || (wl && *wl)))
        *why = reason;
    return false;
}

namespace {

constexpr uint64_t kGrabTimer = 1;
constexpr uint32_t kGrabTickMs = 100;
// Ticks without a new frame before the grab, so that the display shows the last one.
constexpr int kGrabSettleTicks = 3;
// Ticks without a frame on the screen before the grab gives up.
constexpr int kGrabGiveUpTicks = 300;

// A hidden window whose timer waits for the first frames on the screen, grabs the window and closes
// the editor as a user would, answering the save question with No.
class GrabTimer : public gui::Window {
public:
    GrabTimer(gui::qt::FrontEnd& frontEnd, std::string png) : m_frontEnd(frontEnd), m_png(std::move(png)) {}

    void OnTimer(uint64_t id) override
    {
        if (id != kGrabTimer)
            return;
        ++m_ticks;
        const uint64_t shown = m_frontEnd.MainViewPresents();
        if (shown != m_lastShown) {
            m_lastShown = shown;
            m_shownTicks = 0;
        }
        if (shown == 0) {
            if (m_ticks < kGrabGiveUpTicks)
                return;
            LogPrint("WARNING: no frame reached the window; nothing was grabbed");
        } else if (++m_shownTicks < kGrabSettleTicks && m_ticks < kGrabGiveUpTicks) {
            return;
        } else {
            std::string why;
            int x = 0, y = 0, w = 0, h = 0;
            if (m_frontEnd.GrabMainWindow(m_png, &why) && m_frontEnd.ViewRectInWindow(x, y, w, h))
                LogPrint("Window grab: %s, view at %d,%d size %dx%d", m_png.c_str(), x, y, w, h);
            else
                LogPrint("WARNING: Failed to grab the window: %s", why.c_str());
        }
        KillTimer(kGrabTimer);
        if (gui::App* app = gui::App::Get())
            app->CloseMainWindowAnswering(IDNO);
    }

private:
    gui::qt::FrontEnd& m_frontEnd;
    std::string m_png;
    int m_ticks = 0;
    int m_shownTicks = 0;
    uint64_t m_lastShown = 0;
};

} // namespace

struct CEditorWindow::Impl {
    Impl(int& argc, char** argv) : frontEnd(argc, argv) {}
    gui::qt::FrontEnd frontEnd;
    std::unique_ptr<GrabTimer> grab;
};

CEditorWindow::CEditorWindow(int& argc, char** argv) : m_impl(std::make_unique<Impl>(argc, argv))
{
    m_impl->frontEnd.Install();
}

CEditorWindow::~CEditorWindow()
{
    if (m_impl->grab && m_impl->grab->IsWindow())
        m_impl->grab->DestroyWindow();
    m_impl->frontEnd.Sync();
    m_impl->frontEnd.Uninstall();
}

bool CEditorWindow::Attach(CQuorinEditorApp& app, const EditorWindowOptions& options)
{
    gui::FrameWnd* frame = app.GetMainWnd();
    if (!frame || !frame->IsWindow()) {
        LogPrint("WARNING: Failed to create the editor's window");
        return false;
    }
    gui::qt::FrontEnd& frontEnd = m_impl->frontEnd;
    // The toolkit's window is built hidden and shown once it has every part.
    frame->ShowWindow(SW_HIDE);
    frontEnd.AddRoot(*frame);
    if (gui::View* view = frame->GetActiveView())
        frontEnd.ShowFramesOf(*view, view->GetSafeHwnd());
    frame->ShowWindow(SW_SHOW);
    if (!options.grabPng.empty()) {
        m_impl->grab = std::make_unique<GrabTimer>(frontEnd, options.grabPng);
        if (m_impl->grab->Create("GrabTimer", "", 0, gui::Rect::FromSize(0, 0, 1, 1), nullptr, 0))
            m_impl->grab->SetTimer(kGrabTimer, kGrabTickMs);
    }
    LogPrint("Window opened");
    return true;
}

#else

bool EditorWantsWindow(int, char**, std::string* why)
{
    if (why)
        why->clear();
    return false;
}

struct CEditorWindow::Impl {};
CEditorWindow::CEditorWindow(int&, char**) {}
CEditorWindow::~CEditorWindow() = default;
bool CEditorWindow::Attach(CQuorinEditorApp&, const EditorWindowOptions&) { return false; }

#endif

} // namespace Zint
