// The editor's window: a frame of the UI layer with the 3D view, mirrored by the window front end.
#include "EditorWindow.h"

#include "EditorApp.h"

#include "Kernel/Report.h"

#include <cstdlib>
#include <string_view>

#if defined(ZINT_HAVE_QT_WINDOW)
#include "Platform/ui/ControlBars.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/EventLoop.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/FrameworkIds.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Resources.h"
#include "Platform/ui/View.h"
#include "Platform/ui/qt/QtFrontEnd.h"
#include "Platform/d3d9/device/SoftD3D.h"
#include "Platform/d3d9/raster/Rasterizer.h"
#include "RenderSystem/RenderServer.h"
#include "UI/UIServer.h"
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

constexpr uint32_t kBackground = 0xFF3A4250;
constexpr uint64_t kGrabTimer = 1;
constexpr uint32_t kGrabTickMs = 100;
// Ticks without a new frame before the grab, so that the display shows the last one.
constexpr int kGrabSettleTicks = 3;
// Ticks without a frame on the screen before the grab gives up.
constexpr int kGrabGiveUpTicks = 300;

// The 3D view: its size is the render server's display size; each paint renders and presents a frame.
class CEditorWindowView : public gui::View {
public:
    explicit CEditorWindowView(CQuorinEditorApp& app) : m_app(app) {}

    void OnSize(uint32_t type, int cx, int cy) override
    {
        if (type == SIZE_MINIMIZED || cx <= 0 || cy <= 0 || !m_app.m_view)
            return;
        if (!m_app.m_view->OnSize(uint32_t(cx), uint32_t(cy)))
            LogPrint("WARNING: the view could not take the size %dx%d", cx, cy);
        Invalidate(false);
    }

    void OnDraw() override
    {
        RenderServer* server = g_pRenderSg;
        if (!server || !m_app.m_view || !m_app.m_view->IsDisplayReady() || !server->GetDevice())
            return;
        server->BeginFrame();
        server->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        if (ui::Server* overlay = ui::g_sgUI) {
            // The overlay's title strip along the top of the view.
            const gui::Rect r = GetClientRect();
            overlay->BeginScene();
            overlay->DrawRect(0.f, 0.f, float(r.Width()), 18.f, 0xFF20242C, nullptr);
            overlay->EndScene();
        }
        server->EndFrame();
        server->Present();
    }

    bool OnEraseBkgnd() override { return true; }

private:
    CQuorinEditorApp& m_app;
};

class CEditorWindowFrame : public gui::FrameWnd {
public:
    CEditorWindowFrame(CQuorinEditorApp& app, gui::qt::FrontEnd& frontEnd, EditorWindowOptions options)
        : m_view(app), m_frontEnd(frontEnd), m_options(std::move(options))
    {
        MapCommand(ID_APP_EXIT, [this] { PostMessage(WM_CLOSE); });
    }

    bool Build()
    {
        const std::string title = "QuorinEditor";
        gui::Menu menu = gui::LoadMenu(128);
        if (menu.GetItemCount() == 0) {
            gui::Menu& file = menu.AppendPopup("&File");
            file.AppendItem(ID_APP_EXIT, "E&xit");
            gui::Menu& view = menu.AppendPopup("&View");
            view.AppendItem(ID_VIEW_STATUS_BAR, "&Status Bar");
        }
        SetMenu(std::move(menu));
        if (!Create("Frame", title, WS_OVERLAPPEDWINDOW, gui::Rect::FromSize(0, 0, 1024, 768), nullptr, 0))
            return false;
        if (!m_status.Create("", this, gui::Size{0, 20}, WS_CHILD | WS_VISIBLE, AFX_IDW_STATUS_BAR))
            return false;
        m_status.SetIndicators({ID_SEPARATOR});
        m_status.SetDockSide(gui::DockSide::Bottom);
        AddControlBar(&m_status);
        if (!m_view.Create("View", "", WS_CHILD | WS_VISIBLE, gui::Rect::FromSize(0, 0, 1024, 768), this, AFX_IDW_PANE_FIRST))
            return false;
        SetActiveView(&m_view);
        ShowCommandPrompt(0);
        if (!m_options.grabPng.empty())
            SetTimer(kGrabTimer, kGrabTickMs);
        return true;
    }

    void OnTimer(uint64_t id) override
    {
        if (id != kGrabTimer)
            return;
        ++m_ticks;
        const uint64_t shown = m_frontEnd.MainViewPresents();
        if (shown != m_lastShown) {
            // A new frame: the wait starts again.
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
            if (m_frontEnd.GrabMainWindow(m_options.grabPng, &why) && m_frontEnd.ViewRectInWindow(x, y, w, h))
                LogPrint("Window grab: %s, view at %d,%d size %dx%d", m_options.grabPng.c_str(), x, y, w, h);
            else
                LogPrint("WARNING: Failed to grab the window: %s", why.c_str());
        }
        KillTimer(kGrabTimer);
        PostMessage(WM_CLOSE);
    }

    // Without an application object of the UI layer, the frame's end is the loop's end.
    void PostNcDestroy() override { gui::EventLoop::Get().PostQuit(0); }

    CEditorWindowView m_view;

private:
    gui::StatusBar m_status;
    gui::qt::FrontEnd& m_frontEnd;
    EditorWindowOptions m_options;
    int m_ticks = 0;
    int m_shownTicks = 0;
    uint64_t m_lastShown = 0;
};

} // namespace

struct CEditorWindow::Impl {
    Impl(int& argc, char** argv) : frontEnd(argc, argv) {}
    gui::qt::FrontEnd frontEnd;
};

CEditorWindow::CEditorWindow(int& argc, char** argv) : m_impl(std::make_unique<Impl>(argc, argv))
{
    m_impl->frontEnd.Install();
}

CEditorWindow::~CEditorWindow()
{
    m_impl->frontEnd.Uninstall();
}

int CEditorWindow::Run(CQuorinEditorApp& app, const EditorWindowOptions& options)
{
    gui::qt::FrontEnd& frontEnd = m_impl->frontEnd;
    // On the screen, draws become pixels (the headless run only records them).
    D3D9::Rasterizer raster;
    D3D9::ISoftDevice* device = g_pRenderSg ? D3D9::SoftDevice(g_pRenderSg->GetDevice()) : nullptr;
    if (device)
        device->SetDrawBackend(&raster);
    int code = 1;
    {
        CEditorWindowFrame frame(app, frontEnd, options);
        if (frame.Build()) {
            frontEnd.AddRoot(frame);
            if (app.m_view)
                frontEnd.ShowFramesOf(frame.m_view, app.m_view->GetHwnd());
            gui::Dialog::SetDefaultOwner(&frame);
            frame.ShowWindow(SW_SHOW);
            LogPrint("Window opened");
            code = gui::EventLoop::Get().Run();
            gui::Dialog::SetDefaultOwner(nullptr);
            if (frame.IsWindow())
                frame.DestroyWindow();
            frontEnd.Sync();
            LogPrint("Window closed");
        } else {
            LogPrint("WARNING: Failed to create the editor's window");
        }
    }
    if (device && g_pRenderSg && D3D9::SoftDevice(g_pRenderSg->GetDevice()) == device)
        device->SetDrawBackend(nullptr);
    return code;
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
int CEditorWindow::Run(CQuorinEditorApp& app, const EditorWindowOptions&) { return app.Run(); }

#endif

} // namespace Zint
