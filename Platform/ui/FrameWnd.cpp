/*
 * Manages a frame window: it loads title, menu and accelerators from the resources, arranges
 * control bars around the active view and routes commands. The bars are plain pointers in m_bars,
 * whose order decides both the layout and which of two bars with the same id is found. Changes to
 * a bar's side or visibility made here end in RecalcLayout, which gives the remaining space to the
 * view. Destroying the main frame posts the quit that ends the event loop.
 */
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/EventLoop.h"

#include "Platform/ui/App.h"
#include "Platform/ui/Document.h"
#include "Platform/ui/FrameworkIds.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Resources.h"
#include "Platform/ui/View.h"
#include "Platform/win32/Profile.h"

#include <algorithm>

namespace Zint::gui {

FrameWnd::FrameWnd() {
    // The command id itself is used to look up the bar, so a bar answers to these commands only if
    // its control id equals the command's.
    MapCommandRange(ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, [this](uint32_t id) {
        if (ControlBar* bar = GetControlBar(id)) ShowControlBar(bar, !(bar->GetStyle() & WS_VISIBLE));
    });
    MapUpdateRange(ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, [this](CmdUI& ui) {
        ControlBar* bar = GetControlBar(ui.GetID());
        ui.Enable(bar != nullptr);
        ui.SetCheck(bar && (bar->GetStyle() & WS_VISIBLE) ? 1 : 0);
    });
}

FrameWnd::~FrameWnd() {
    // Done while the object is still a FrameWnd: virtual calls made from a base destructor no
    // longer reach this class's overrides.
    if (IsWindow()) DestroyWindow();
}

bool FrameWnd::LoadFrame(uint32_t resourceId, uint32_t style, Window* parent) {
    m_resourceId = resourceId;
    const ResourceSet& res = GetResources();
    m_appTitle = res.Strings().Part(resourceId, 0);
    if (m_appTitle.empty() && App::Get()) m_appTitle = App::Get()->GetAppName();
    // Menu and accelerators are copied into the frame; a resource that is not found leaves the
    // member as it was.
    if (const Menu* m = res.FindMenu(resourceId)) m_menu = *m;
    if (const AcceleratorTable* a = res.FindAccelerators(resourceId)) m_accel = *a;
    const Rect screen = Rect::FromSize(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    // WS_CHILD is masked out, so the frame is a top-level window even when it is given a parent.
    return Window::Create("Frame", m_appTitle, style & ~WS_CHILD, screen, parent, 0);
}

// The view is remembered by window id, so once it is destroyed the lookup gives null, not a
// dangling pointer.
View* FrameWnd::GetActiveView() const { return dynamic_cast<View*>(Window::FromId(m_activeView)); }

void FrameWnd::SetActiveView(View* view) { m_activeView = view ? view->GetId() : 0; }

Document* FrameWnd::GetActiveDocument() const {
    View* v = GetActiveView();
    return v ? v->GetDocument() : nullptr;
}

void FrameWnd::UpdateFrameTitle() {
    Document* doc = GetActiveDocument();
    if ((GetStyle() & FWS_ADDTOTITLE) && doc && !doc->GetTitle().empty()) SetWindowText(doc->GetTitle() + " - " + m_appTitle);
    else SetWindowText(m_appTitle);
}

void FrameWnd::AddControlBar(ControlBar* bar) {
    // A bar listed twice would be laid out twice and take its strip from the client area both
    // times.
    if (bar && std::find(m_bars.begin(), m_bars.end(), bar) == m_bars.end()) m_bars.push_back(bar);
}

void FrameWnd::RemoveControlBar(ControlBar* bar) { m_bars.erase(std::remove(m_bars.begin(), m_bars.end(), bar), m_bars.end()); }

ControlBar* FrameWnd::GetControlBar(uint32_t id) const {
    for (ControlBar* b : m_bars)
        if (b->GetDlgCtrlID() == id && b->IsWindow()) return b;
    return nullptr;
}

// Id 0, or a command without a prompt, shows the idle message, and "Ready" if the string table has
// none.
void FrameWnd::ShowCommandPrompt(uint32_t id) {
    const StringTable& strings = GetResources().Strings();
    std::string text = id ? strings.Prompt(id) : std::string();
    if (text.empty()) text = strings.Has(AFX_IDS_IDLEMESSAGE) ? strings.Get(AFX_IDS_IDLEMESSAGE) : "Ready";
    SetMessageText(text);
}

StatusBar* FrameWnd::GetStatusBar() const { return dynamic_cast<StatusBar*>(GetControlBar(AFX_IDW_STATUS_BAR)); }
ToolBar* FrameWnd::GetToolBar() const { return dynamic_cast<ToolBar*>(GetControlBar(AFX_IDW_TOOLBAR)); }

bool FrameWnd::DockControlBar(ControlBar* bar, DockSide side) {
    if (!bar) return false;
    // Floating gives 0 and skips the test below. For the four edges both the frame's mask and the
    // bar itself must allow the side.
    const uint32_t need = side == DockSide::Top ? CBRS_ALIGN_TOP : side == DockSide::Bottom ? CBRS_ALIGN_BOTTOM
                        : side == DockSide::Left ? CBRS_ALIGN_LEFT : side == DockSide::Right ? CBRS_ALIGN_RIGHT : 0;
    if (need && (!(m_dockMask & need) || !bar->CanDock(side))) return false;
    bar->SetDockSide(side);
    AddControlBar(bar);
    RecalcLayout();
    return true;
}

void FrameWnd::ShowControlBar(ControlBar* bar, bool show) {
    if (!bar) return;
    bar->ShowWindow(show ? SW_SHOW : SW_HIDE);
    // Hidden bars take no room, so the space has to be shared out again after either change.
    RecalcLayout();
}

bool FrameWnd::SaveBarState(std::string_view profileName) const {
    Profile& p = GetAppProfile();
    ProfileBatch batch(p);
    const std::string name(profileName);
    bool ok = p.WriteInt(name + "-Summary", "Bars", static_cast<int>(m_bars.size()));
    for (size_t i = 0; i < m_bars.size(); ++i) {
        const std::string s = name + "-Bar" + std::to_string(i);
        const ControlBar* b = m_bars[i];
        // The write stands to the left of &&, so one failure does not keep the later values from
        // being written.
        ok = p.WriteInt(s, "BarID", static_cast<int>(b->GetDlgCtrlID())) && ok;
        ok = p.WriteInt(s, "Visible", (b->GetStyle() & WS_VISIBLE) ? 1 : 0) && ok;
        ok = p.WriteInt(s, "DockSide", static_cast<int>(b->GetDockSide())) && ok;
    }
    // End comes first for the same reason: it must run even when a write has failed.
    return batch.End() && ok;
}

void FrameWnd::LoadBarState(std::string_view profileName) {
    const Profile& p = GetAppProfile();
    const std::string name(profileName);
    const int count = p.GetInt(name + "-Summary", "Bars", 0);
    // No more entries than bars could ever be listed.
    constexpr int kMaxBars = 256;
    for (int i = 0; i < count && i < kMaxBars; ++i) {
        const std::string s = name + "-Bar" + std::to_string(i);
        const int id = p.GetInt(s, "BarID", -1);
        // Bars are matched by their saved id, not by position, so a different order in m_bars does
        // not matter. An entry whose bar is not found is skipped.
        ControlBar* bar = id > 0 ? GetControlBar(static_cast<uint32_t>(id)) : nullptr;
        if (!bar) continue;
        // A missing value reads as -1 and, like any number other than 0 and 1, leaves the
        // visibility alone.
        const int visible = p.GetInt(s, "Visible", -1);
        if (visible == 0 || visible == 1) bar->ShowWindow(visible ? SW_SHOW : SW_HIDE);
        const int side = p.GetInt(s, "DockSide", -1);
        // The range is tested before the cast because the number comes from the stored profile.
        if (side >= 0 && side <= static_cast<int>(DockSide::Float) && bar->CanDock(static_cast<DockSide>(side)))
            bar->SetDockSide(static_cast<DockSide>(side));
    }
    RecalcLayout();
}

void FrameWnd::SetMessageText(std::string_view text) {
    if (StatusBar* s = GetStatusBar()) s->SetPaneText(0, text);
}

void FrameWnd::OnIdleUpdateCmdUI() {
    if (ToolBar* t = GetToolBar()) t->UpdateButtons(*this);
    // The main toolbar was updated above; this covers further toolbars.
    for (ControlBar* b : m_bars)
        if (auto* t = dynamic_cast<ToolBar*>(b); t && t != GetToolBar() && t->IsWindow()) t->UpdateButtons(*this);
    if (StatusBar* s = GetStatusBar()) {
        s->UpdateIndicators();
        // Only an empty first pane is filled, so a text set through SetMessageText stays until
        // something clears it.
        if (s->GetPaneCount() > 0 && s->GetPaneText(0).empty()) ShowCommandPrompt(0);
    }
}

// Offers the command to the active view, then to the frame, then to the application. The first to
// return true ends the search, so a view can take over a command the frame also handles.
bool FrameWnd::OnCmdMsg(uint32_t id, uint32_t code, CmdUI* ui, bool probe) {
    if (View* v = GetActiveView(); v && v->OnCmdMsg(id, code, ui, probe)) return true;
    if (Window::OnCmdMsg(id, code, ui, probe)) return true;
    App* app = App::Get();
    return app && app->OnCmdMsg(id, code, ui, probe);
}

bool FrameWnd::OnCommand(uint64_t wParam, int64_t lParam) {
    const uint32_t id = LoWord(wParam), code = HiWord(wParam);
    // In Win32 a menu item sends code 0 and an accelerator code 1, both with lParam 0.
    // Notifications from controls carry the control in lParam and skip this test.
    if (lParam == 0 && code <= 1) {
        // A menu item or accelerator whose update handler disables it has no effect.
        const CmdUI state = QueryCommandState(*this, id);
        // True marks the disabled command as handled, so no one else acts on it.
        if (!state.IsEnabled()) return true;
    }
    return OnCmdMsg(id, code, nullptr, false);
}

bool FrameWnd::PreTranslateMessage(Message& msg) {
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN || msg.message == WM_CHAR) return m_accel.Translate(this, msg);
    return false;
}

void FrameWnd::OnClose() {
    // The active document can veto the close; without one the frame closes at once.
    if (Document* doc = GetActiveDocument(); doc && !doc->CanCloseFrame(this)) return;
    DestroyWindow();
}

void FrameWnd::OnSize(uint32_t type, int, int) {
    if (type != SIZE_MINIMIZED) RecalcLayout();
}

// Each visible docked bar cuts its strip off the client area, and the view gets the rest. In 800
// by 600, a top bar 30 high and a bottom bar 20 high leave y 30 to 580; a left bar 100 wide then
// leaves the view x 100 to 800.
void FrameWnd::RecalcLayout() {
    // Bars and view keep their positions here when the front end arranges them.
    if (m_layoutByFrontEnd) return;
    Rect client = GetClientRect();
    // The top and bottom dock rows span the frame; the left and right ones fit between them.
    for (const bool across : {true, false})
        for (ControlBar* b : m_bars) {
            if (!b->IsWindow() || !(b->GetStyle() & WS_VISIBLE)) continue;
            const DockSide side = b->GetDockSide();
            if (side == DockSide::Float || across != (side == DockSide::Top || side == DockSide::Bottom)) continue;
            const Size s = b->CurrentSize();
            switch (side) {
            case DockSide::Top: b->MoveWindow({client.left, client.top, client.right, client.top + s.cy}, false); client.top += s.cy; break;
            case DockSide::Bottom: b->MoveWindow({client.left, client.bottom - s.cy, client.right, client.bottom}, false); client.bottom -= s.cy; break;
            case DockSide::Left: b->MoveWindow({client.left, client.top, client.left + s.cx, client.bottom}, false); client.left += s.cx; break;
            case DockSide::Right: b->MoveWindow({client.right - s.cx, client.top, client.right, client.bottom}, false); client.right -= s.cx; break;
            case DockSide::Float: break;
            }
            client = client.Normalized();
        }
    if (View* v = GetActiveView()) v->MoveWindow(client);
}

void FrameWnd::PostNcDestroy() {
    App* app = App::Get();
    // Only the main frame ends the loop; other frames can close while the application runs on. The
    // pointer is cleared first, so the application does not hold on to a destroyed window.
    if (app && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
        EventLoop::Get().PostQuit(0);
    }
}

} // namespace Zint::gui
