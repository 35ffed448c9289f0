// The script editor's window: the main frame of the UI layer, mirrored by the window front end.
#include "ZintScript/ScriptWindow.h"

#include "ZintScript/ScriptApp.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#if defined(ZINT_HAVE_QT_WINDOW)
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/qt/QtFrontEnd.h"
#endif

namespace Zint::ZintScript {

namespace {
bool HasSwitch(int argc, char** argv, std::string_view name) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::string_view(argv[i]) == name) return true;
    return false;
}
} // namespace

ScriptWindowOptions ParseScriptWindowArgs(int argc, char** argv) {
    ScriptWindowOptions options;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "-grab") options.grabPng = argv[i + 1];
    return options;
}

#if defined(ZINT_HAVE_QT_WINDOW)

bool ScriptWantsWindow(int argc, char** argv, std::string* why) {
    if (why) why->clear();
    if (HasSwitch(argc, argv, "-headless") || HasSwitch(argc, argv, "-console")) return false;
    // The toolkit's offscreen platform, when named, draws the window without a display.
    return gui::qt::WindowPossible(why);
}

namespace {

constexpr uint64_t kGrabTimer = 1;
constexpr uint32_t kGrabTickMs = 100;
// Ticks the window is shown before the grab, so that the display has drawn it.
constexpr int kGrabTicks = 5;

// A hidden window whose timer grabs the main window once it has been up for a moment and closes the
// program as a user would, answering the save question with No.
class GrabTimer : public gui::Window {
public:
    GrabTimer(gui::qt::FrontEnd& frontEnd, std::string png) : m_frontEnd(frontEnd), m_png(std::move(png)) {}

    void OnTimer(uint64_t id) override {
        if (id != kGrabTimer || ++m_ticks < kGrabTicks) return;
        KillTimer(kGrabTimer);
        std::string why;
        if (m_frontEnd.GrabMainWindow(m_png, &why)) std::printf("Window grab: %s\n", m_png.c_str());
        else std::fprintf(stderr, "Failed to grab the window: %s\n", why.c_str());
        std::fflush(stdout);
        if (gui::App* app = gui::App::Get()) app->CloseMainWindowAnswering(IDNO);
    }

private:
    gui::qt::FrontEnd& m_frontEnd;
    std::string m_png;
    int m_ticks = 0;
};

} // namespace

struct CScriptWindow::Impl {
    Impl(int& argc, char** argv) : frontEnd(argc, argv) {}
    gui::qt::FrontEnd frontEnd;
    std::unique_ptr<GrabTimer> grab;
};

CScriptWindow::CScriptWindow(int& argc, char** argv) : m_impl(std::make_unique<Impl>(argc, argv)) {
    m_impl->frontEnd.Install();
}

CScriptWindow::~CScriptWindow() {
    if (m_impl->grab && m_impl->grab->IsWindow()) m_impl->grab->DestroyWindow();
    m_impl->frontEnd.Sync();
    m_impl->frontEnd.Uninstall();
}

bool CScriptWindow::Attach(CZintScriptApp& app, const ScriptWindowOptions& options) {
    gui::FrameWnd* frame = app.GetMainWnd();
    if (!frame || !frame->IsWindow()) return false;
    gui::qt::FrontEnd& frontEnd = m_impl->frontEnd;
    // The toolkit's window is built hidden and shown once it has every part, at a size of its own.
    frame->ShowWindow(SW_HIDE);
    frame->MoveWindow(gui::Rect::FromSize(0, 0, 900, 640));
    frontEnd.AddRoot(*frame);
    frame->ShowWindow(SW_SHOW);
    if (!options.grabPng.empty()) {
        m_impl->grab = std::make_unique<GrabTimer>(frontEnd, options.grabPng);
        if (m_impl->grab->Create("GrabTimer", "", 0, gui::Rect::FromSize(0, 0, 1, 1), nullptr, 0))
            m_impl->grab->SetTimer(kGrabTimer, kGrabTickMs);
    }
    return true;
}

#else

bool ScriptWantsWindow(int, char**, std::string* why) {
    if (why) why->clear();
    return false;
}

struct CScriptWindow::Impl {};
CScriptWindow::CScriptWindow(int&, char**) {}
CScriptWindow::~CScriptWindow() = default;
bool CScriptWindow::Attach(CZintScriptApp&, const ScriptWindowOptions&) { return false; }

#endif

} // namespace Zint::ZintScript
