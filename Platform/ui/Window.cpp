/*
 * Keeps a registry from window ids to window objects and carries messages to their handlers.
 * Create registers a window, links it to its parent and sends WM_CREATE and then WM_SIZE;
 * DestroyWindow takes the same things apart, children included. SendMessage calls WindowProc
 * directly and PostMessage goes through the event loop, while WindowProc unpacks the parameters
 * and calls the matching On handler. Focus and capture are stored as ids, so a window that is gone
 * resolves to null. Handlers may destroy windows, which is why Create and SetFocus look an id up
 * again after calling one.
 */
#include "Platform/ui/Window.h"
#include "Platform/ui/EventLoop.h"

#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <unordered_map>

namespace Zint::gui {

namespace {
// The registries outlive every static object that may own a window.
std::unordered_map<WindowId, Window*>& Registry() {
    static auto* map = new std::unordered_map<WindowId, Window*>;
    return *map;
}
// Create counts ids up from 1, which leaves 0 to mean no window, also for the focus and the
// capture.
WindowId g_nextId = 0;
WindowId g_focus = 0;
WindowId g_capture = 0;
uint32_t g_cursor = 0;

EventLoop& Loop() { return EventLoop::Get(); }

// Maps the record that serves as a window's HWND back to its object. The key is the record's
// address, so an entry has to go before its record is released.
std::unordered_map<HWND, Window*>& RecordMap() {
    static auto* map = new std::unordered_map<HWND, Window*>;
    return *map;
}

// Children sit in their parent's client area; windows without WS_CHILD (frames, dialogs owned by a
// window) are placed on the screen and are enabled and shown on their own.
const Window* Container(const Window* w) {
    return (w->GetStyle() & WS_CHILD) ? w->GetParent() : nullptr;
}

// Follows every parent link, whatever the style, so a dialog owned by a window inside root counts
// as inside too, unlike with Container. The root counts as part of its own subtree.
bool IsInSubtree(Window* root, WindowId id) {
    for (Window* w = Window::FromId(id); w; w = w->GetParent())
        if (w == root) return true;
    return false;
}
} // namespace

Window::Window() = default;

Window::~Window() {
    if (IsWindow()) {
        // The object goes before its window was destroyed: tear the window down without the
        // handlers of the derived part, which no longer exists.
        for (Window* child : std::vector<Window*>(m_children)) child->DestroyWindow();
        // The focus and the capture are dropped without a message here, since WM_KILLFOCUS or
        // WM_CAPTURECHANGED would reach only the base handlers by now.
        if (g_focus == m_id) g_focus = 0;
        if (g_capture == m_id) g_capture = 0;
        Loop().KillTimers(m_id);
        Loop().MarkValid(m_id);
        Registry().erase(m_id);
        m_id = 0;
    }
    // Does nothing after DestroyWindow, which has already cleared the parent.
    Unlink();
    // Children still linked must not keep a pointer to an object that is about to go.
    for (Window* child : m_children) child->m_parent = nullptr;
    if (m_record) RecordMap().erase(m_record.get());
}

void Window::Unlink() {
    if (!m_parent) return;
    auto& sib = m_parent->m_children;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    m_parent = nullptr;
}

Window* Window::FromHandle(HWND hwnd) {
    auto it = RecordMap().find(hwnd);
    return it == RecordMap().end() ? nullptr : it->second;
}

// Copies style, screen rectangle and visibility into the record behind the HWND. The children are
// refreshed as well, because their screen position and visibility depend on this window.
void Window::SyncRecord() {
    if (!m_record) return;
    const Rect r = GetWindowRect();
    m_record->style = m_style;
    m_record->exStyle = m_exStyle;
    m_record->window = RECT{r.left, r.top, r.right, r.bottom};
    m_record->clientWidth = r.Width();
    m_record->clientHeight = r.Height();
    m_record->visible = IsWindowVisible();
    for (Window* c : m_children) c->SyncRecord();
}

Window* Window::FromId(WindowId id) {
    if (id == 0) return nullptr;
    auto it = Registry().find(id);
    return it == Registry().end() ? nullptr : it->second;
}

bool Window::Create(std::string_view className, std::string_view text, uint32_t style, const Rect& rect, Window* parent,
                    uint32_t id) {
    // An object can hold one window at a time, and a parent must exist itself. A null parent is
    // allowed. After DestroyWindow the same object can be created again, under a new id.
    if (IsWindow() || (parent && !parent->IsWindow())) return false;
    m_id = ++g_nextId;
    Registry()[m_id] = this;
    m_className = std::string(className);
    m_text = std::string(text);
    m_style = style;
    m_ctrlId = id;
    m_rect = rect.Normalized();
    m_parent = parent;
    m_destroying = false;
    if (parent) parent->m_children.push_back(this);
    m_record = Win32::CreateWindowRecord(m_style, RECT{0, 0, 0, 0});
    RecordMap()[m_record.get()] = this;
    // Needs the rectangle and the parent set above, since a child's screen position is worked out
    // through its parent.
    SyncRecord();
    const WindowId self = m_id;
    // OnCreate can refuse with -1, or destroy the window or even the object itself. The id saved
    // on the stack tells whether this object may still be touched; only then is a refused window
    // torn down here.
    if (WindowProc(WM_CREATE, 0, 0) == -1) {
        if (FromId(self) == this) DestroyWindow();
        return false;
    }
    if (FromId(self) != this) return false;
    // Sent after WM_CREATE, so OnSize can lay out what OnCreate has built.
    SendMessage(WM_SIZE, SIZE_RESTORED, MakeLParam(m_rect.Width(), m_rect.Height()));
    if (m_style & WS_VISIBLE) Invalidate(true);
    return true;
}

bool Window::DestroyWindow() {
    // The flag stops a second run when a handler called below asks for the destruction again; that
    // inner call returns false.
    if (!IsWindow() || m_destroying) return false;
    m_destroying = true;
    const WindowId self = m_id;
    // Capture and focus go first, while the whole subtree is still registered, so the windows
    // losing them can handle the message normally.
    if (g_capture && IsInSubtree(this, g_capture)) ReleaseCapture();
    if (g_focus && IsInSubtree(this, g_focus)) {
        Window* f = FromId(g_focus);
        g_focus = 0;
        if (f) f->WindowProc(WM_KILLFOCUS, 0, 0);
    }
    WindowProc(WM_DESTROY, 0, 0);
    // Destroying a child removes it from m_children, so the loop runs over a copy. A child's
    // handler may also take a sibling with it; the search skips such a pointer without
    // dereferencing it.
    for (Window* child : std::vector<Window*>(m_children))
        if (std::find(m_children.begin(), m_children.end(), child) != m_children.end()) child->DestroyWindow();
    Loop().KillTimers(self);
    Loop().MarkValid(self);
    Registry().erase(self);
    m_id = 0;
    Unlink();
    RecordMap().erase(m_record.get());
    m_record.reset();
    m_destroying = false;
    PostNcDestroy(); // may delete this
    return true;
}

void Window::SetWindowText(std::string_view text) {
    if (m_text == text) return;
    m_text = std::string(text);
    Invalidate(true);
}

// The stored rectangle of a child is relative to its container's client area, that of any other
// window is already in screen coordinates.
Rect Window::GetWindowRect() const {
    Rect r = m_rect;
    if (const Window* c = Container(this)) {
        const Point o = c->ClientToScreen({0, 0});
        r.Offset(o.x, o.y);
    }
    return r;
}

// Scroll bars count by style bit alone. A window smaller than its bars gets an empty client area,
// never a negative one.
Rect Window::GetClientRect() const {
    const int w = m_rect.Width() - ((m_style & WS_VSCROLL) ? kScrollBarSize : 0);
    const int h = m_rect.Height() - ((m_style & WS_HSCROLL) ? kScrollBarSize : 0);
    return {0, 0, std::max(0, w), std::max(0, h)};
}

// Takes the limits in either order and pulls the position into the new range: with the position at
// 80, a range of 0 to 50 moves it to 50.
void Window::SetScrollRange(int bar, int minPos, int maxPos) {
    if (bar != SB_HORZ && bar != SB_VERT) return;
    ScrollState& s = m_scroll[bar];
    s.min = std::min(minPos, maxPos);
    s.max = std::max(minPos, maxPos);
    s.pos = std::clamp(s.pos, s.min, s.max);
}

void Window::GetScrollRange(int bar, int& minPos, int& maxPos) const {
    if (bar != SB_HORZ && bar != SB_VERT) {
        minPos = maxPos = 0;
        return;
    }
    minPos = m_scroll[bar].min;
    maxPos = m_scroll[bar].max;
}

// Returns the position before the change. The new one is clamped to the range, so the range has to
// be set first; no message is sent and nothing is invalidated.
int Window::SetScrollPos(int bar, int pos) {
    if (bar != SB_HORZ && bar != SB_VERT) return 0;
    ScrollState& s = m_scroll[bar];
    const int prev = s.pos;
    s.pos = std::clamp(pos, s.min, s.max);
    return prev;
}

int Window::GetScrollPos(int bar) const { return (bar == SB_HORZ || bar == SB_VERT) ? m_scroll[bar].pos : 0; }

// Adds up the offsets as far as the first window without WS_CHILD. The point (5, 5) in a child at
// (10, 20) of a frame at (100, 50) becomes (115, 75).
Point Window::ClientToScreen(Point p) const {
    for (const Window* w = this; w; w = Container(w)) {
        p.x += w->m_rect.left;
        p.y += w->m_rect.top;
    }
    return p;
}

Point Window::ScreenToClient(Point p) const {
    const Point o = ClientToScreen({0, 0});
    return {p.x - o.x, p.y - o.y};
}

void Window::MoveWindow(const Rect& rect, bool repaint) {
    const Rect r = rect.Normalized();
    // Dragging the left edge counts as both: going from left 10, right 110 to left 20, right 110
    // changes the width from 100 to 90 and the corner too, so WM_MOVE and WM_SIZE are both sent.
    const bool sized = r.Width() != m_rect.Width() || r.Height() != m_rect.Height();
    const bool moved = r.left != m_rect.left || r.top != m_rect.top;
    m_rect = r;
    if (!IsWindow()) return;
    // The record is brought up to date before the handlers run, so they find the new position in
    // it.
    SyncRecord();
    if (moved) SendMessage(WM_MOVE, 0, MakeLParam(r.left, r.top));
    if (sized) SendMessage(WM_SIZE, SIZE_RESTORED, MakeLParam(r.Width(), r.Height()));
    if (repaint && (sized || moved)) Invalidate(true);
}

void Window::SetWindowPos(int x, int y, int cx, int cy, uint32_t flags) {
    Rect r = m_rect;
    if (!(flags & SWP_NOMOVE)) r = Rect::FromSize(x, y, r.Width(), r.Height());
    // A negative size becomes 0 here; Normalized in MoveWindow would otherwise flip the rectangle
    // to the other side of its corner.
    if (!(flags & SWP_NOSIZE)) r = Rect::FromSize(r.left, r.top, std::max(cx, 0), std::max(cy, 0));
    MoveWindow(r, !(flags & SWP_NOREDRAW));
    if (flags & SWP_SHOWWINDOW) ShowWindow(SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(SW_HIDE);
}

// Reports a size to the handlers without changing the stored rectangle.
void Window::SendSize(uint32_t kind, int cx, int cy) {
    SendMessage(WM_SIZE, kind, MakeLParam(std::max(cx, 0), std::max(cy, 0)));
}

// Stops at the first window without WS_CHILD, so an owned dialog is its own top level even though
// it has a parent.
Window* Window::GetTopLevel() {
    Window* w = this;
    while (w->m_parent && (w->m_style & WS_CHILD)) w = w->m_parent;
    return w;
}

// Looks at direct children only; with duplicate ids the one linked first wins.
Window* Window::GetDlgItem(uint32_t id) const {
    for (Window* c : m_children)
        if (c->m_ctrlId == id) return c;
    return nullptr;
}

// Searches depth first, starting with this window itself, so a match in an earlier child's subtree
// comes before a later sibling.
Window* Window::FindDescendant(uint32_t id) {
    if (m_ctrlId == id && IsWindow()) return this;
    for (Window* c : m_children)
        if (Window* found = c->FindDescendant(id)) return found;
    return nullptr;
}

std::string Window::GetDlgItemText(uint32_t id) const {
    Window* c = GetDlgItem(id);
    return c ? c->GetWindowText() : std::string();
}

void Window::SetDlgItemText(uint32_t id, std::string_view text) {
    if (Window* c = GetDlgItem(id)) c->SetWindowText(text);
}

int Window::GetDlgItemInt(uint32_t id, bool* ok, bool isSigned) const {
    const std::string t = GetDlgItemText(id);
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    long long v = 0;
    const char* first = t.data() + i;
    // from_chars would accept a minus sign for the signed type used here, so it is refused
    // beforehand when an unsigned number is wanted. A leading plus sign fails in both cases.
    if (!isSigned && i < t.size() && t[i] == '-') first = nullptr;
    auto res = first ? std::from_chars(first, t.data() + t.size(), v) : std::from_chars_result{nullptr, std::errc::invalid_argument};
    // Parsing in 64 bits lets the range check catch values that do not fit 32 bits. Thus " 42 "
    // gives 42, while "42x" and an empty text give 0 with ok false.
    bool good = first && res.ec == std::errc() && v >= (isSigned ? INT32_MIN : 0) && v <= (isSigned ? INT32_MAX : UINT32_MAX);
    // Only blanks may follow the number.
    for (const char* p = good ? res.ptr : nullptr; p && p != t.data() + t.size(); ++p)
        if (*p != ' ' && *p != '\t') good = false;
    if (ok) *ok = good;
    // An unsigned value above INT32_MAX returns as the negative int with the same bits:
    // "4294967295" gives -1, which SetDlgItemInt writes back as the same text.
    return good ? static_cast<int>(v) : 0;
}

void Window::SetDlgItemInt(uint32_t id, int value, bool isSigned) {
    SetDlgItemText(id, isSigned ? std::to_string(value) : std::to_string(static_cast<uint32_t>(value)));
}

void Window::ShowWindow(int cmd) {
    // Everything except SW_HIDE shows the window, SW_MINIMIZE included.
    const bool show = cmd != SW_HIDE;
    const bool was = (m_style & WS_VISIBLE) != 0;
    if (show) m_style |= WS_VISIBLE; else m_style &= ~WS_VISIBLE;
    if (cmd == SW_SHOWMAXIMIZED) m_style |= WS_MAXIMIZE;
    if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) m_style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
    if (cmd == SW_MINIMIZE) m_style |= WS_MINIMIZE;
    SyncRecord();
    // Without a change of visibility only the style bits and the record are updated, and no
    // message goes out.
    if (!IsWindow() || was == show) return;
    SendMessage(WM_SHOWWINDOW, show ? 1 : 0, 0);
    if (show) Invalidate(true);
    else if (g_focus && IsInSubtree(this, g_focus)) {
        // A hidden subtree cannot keep the focus. It is cleared before the message, and no other
        // window receives it.
        Window* f = FromId(g_focus);
        g_focus = 0;
        if (f) f->WindowProc(WM_KILLFOCUS, 0, 0);
    }
}

// A child is visible only if its containers are too, while a hidden owner does not hide its
// dialog. The window must also exist.
bool Window::IsWindowVisible() const {
    for (const Window* w = this; w; w = Container(w))
        if (!(w->m_style & WS_VISIBLE)) return false;
    return IsWindow();
}

void Window::EnableWindow(bool enable) {
    const bool was = !(m_style & WS_DISABLED);
    if (enable) m_style &= ~WS_DISABLED; else m_style |= WS_DISABLED;
    if (IsWindow() && was != enable) {
        if (!enable && g_focus && IsInSubtree(this, g_focus)) {
            Window* f = FromId(g_focus);
            g_focus = 0;
            if (f) f->WindowProc(WM_KILLFOCUS, 0, 0);
        }
        SendMessage(WM_ENABLE, enable ? 1 : 0, 0);
    }
}

bool Window::IsWindowEnabled() const {
    for (const Window* w = this; w; w = Container(w))
        if (w->m_style & WS_DISABLED) return false;
    return IsWindow();
}

Window* Window::SetFocus() {
    Window* prev = FromId(g_focus);
    if (!IsWindow() || prev == this) return prev;
    // Set before either message, so both handlers already see the new owner through GetFocus.
    g_focus = m_id;
    const WindowId self = m_id;
    // The window losing the focus may go in its handler (an in-place editor closes itself).
    const WindowId prevId = prev ? prev->GetId() : 0;
    if (prev) prev->WindowProc(WM_KILLFOCUS, self, 0);
    // Skipped when the other window's handler destroyed this one or moved the focus elsewhere, as
    // a late WM_SETFOCUS would then be false.
    if (FromId(self) == this && g_focus == self) WindowProc(WM_SETFOCUS, prevId, 0);
    return FromId(prevId);
}

Window* Window::GetFocus() { return FromId(g_focus); }

Window* Window::SetCapture() {
    Window* prev = FromId(g_capture);
    if (!IsWindow() || prev == this) return prev;
    g_capture = m_id;
    // The id of the new owner travels in lParam; ReleaseCapture sends 0 there.
    if (prev) prev->WindowProc(WM_CAPTURECHANGED, 0, m_id);
    return prev;
}

bool Window::ReleaseCapture() {
    Window* c = FromId(g_capture);
    // Cleared before the message, so a handler that calls ReleaseCapture again finds no owner and
    // does not recurse.
    g_capture = 0;
    if (c) c->WindowProc(WM_CAPTURECHANGED, 0, 0);
    return true;
}

Window* Window::GetCapture() { return FromId(g_capture); }

void Window::Invalidate(bool erase) { InvalidateRect(nullptr, erase); }

void Window::InvalidateRect(const Rect* rect, bool erase) {
    if (!IsWindow()) return;
    const Rect r = rect ? rect->Normalized() : GetClientRect();
    // Requests add up to one bounding rectangle until the next paint. An empty one counts as a
    // single pixel, so even a window of size zero gets a non-empty update rectangle.
    m_updateRect = m_updateRect.Union(r.IsEmpty() ? Rect{0, 0, 1, 1} : r);
    // Once erasing was asked for, a later request without it does not withdraw it.
    m_erasePending = m_erasePending || erase;
    Loop().MarkInvalid(m_id);
}

void Window::ValidateRect() {
    m_updateRect = {};
    m_erasePending = false;
    if (IsWindow()) Loop().MarkValid(m_id);
}

bool Window::IsInvalid() const { return IsWindow() && Loop().IsInvalid(m_id); }

void Window::UpdateWindow() {
    if (IsInvalid()) SendMessage(WM_PAINT);
}

uint64_t Window::SetTimer(uint64_t id, uint32_t elapseMs, TimerProc proc) {
    if (!IsWindow()) return 0;
    return Loop().SetTimer(m_id, id, elapseMs, std::move(proc));
}

bool Window::KillTimer(uint64_t id) { return IsWindow() && Loop().KillTimer(m_id, id); }

int64_t Window::SendMessage(uint32_t msg, uint64_t wParam, int64_t lParam) {
    if (!IsWindow()) return 0;
    return WindowProc(msg, wParam, lParam);
}

bool Window::PostMessage(uint32_t msg, uint64_t wParam, int64_t lParam) {
    if (!IsWindow()) return false;
    return Loop().Post({m_id, msg, wParam, lParam});
}

void Window::NotifyParent(uint32_t code) {
    if (m_parent && IsWindow()) m_parent->SendMessage(WM_COMMAND, MakeWParam(m_ctrlId, code), m_id);
}

int64_t Window::NotifyParent(int32_t code, NotifyHeader& header) {
    if (!m_parent || !IsWindow()) return 0;
    header.from = m_id;
    header.idFrom = m_ctrlId;
    header.code = code;
    // The header is passed by address and needs to live only until the send returns. The result is
    // what the parent's OnNotify left as its answer.
    return m_parent->SendMessage(WM_NOTIFY, m_ctrlId, reinterpret_cast<intptr_t>(&header));
}

bool Window::OnCommand(uint64_t wParam, int64_t lParam) {
    return OnCmdMsg(LoWord(wParam), HiWord(wParam), nullptr, false);
}

int64_t Window::WindowProc(uint32_t msg, uint64_t wParam, int64_t lParam) {
    const Point pt = PointFromLParam(lParam);
    const auto flags = static_cast<uint32_t>(wParam);
    const auto key = static_cast<uint32_t>(wParam);
    const auto repeat = static_cast<uint32_t>(lParam & 0xFFFF);
    const auto keyFlags = HiWord(static_cast<uint64_t>(lParam));
    switch (msg) {
    case WM_CREATE: return OnCreate();
    case WM_DESTROY: OnDestroy(); return 0;
    case WM_SIZE: OnSize(static_cast<uint32_t>(wParam), static_cast<int>(LoWord(lParam)), static_cast<int>(HiWord(lParam))); return 0;
    case WM_MOVE: OnMove(pt.x, pt.y); return 0;
    case WM_PAINT: {
        if (!IsWindow()) return 0;
        const bool erase = m_erasePending;
        // Validating before OnPaint keeps an Invalidate made during painting pending for another
        // paint. It also clears the erase flag, which is why that is read first.
        ValidateRect();
        // A hidden window is validated all the same, so its request does not stay pending;
        // ShowWindow invalidates it again when it appears.
        if (!IsWindowVisible()) return 0;
        if (erase) WindowProc(WM_ERASEBKGND, 0, 0);
        ++m_paints;
        OnPaint();
        return 0;
    }
    case WM_ERASEBKGND: return OnEraseBkgnd() ? 1 : 0;
    case WM_CLOSE: OnClose(); return 0;
    case WM_LBUTTONDOWN: OnLButtonDown(flags, pt); return 0;
    case WM_LBUTTONUP: OnLButtonUp(flags, pt); return 0;
    case WM_LBUTTONDBLCLK: OnLButtonDblClk(flags, pt); return 0;
    case WM_RBUTTONDOWN: OnRButtonDown(flags, pt); return 0;
    case WM_RBUTTONUP: OnRButtonUp(flags, pt); return 0;
    case WM_RBUTTONDBLCLK: OnRButtonDblClk(flags, pt); return 0;
    case WM_MBUTTONDOWN: OnMButtonDown(flags, pt); return 0;
    case WM_MBUTTONUP: OnMButtonUp(flags, pt); return 0;
    case WM_MOUSEMOVE: OnMouseMove(flags, pt); return 0;
    case WM_MOUSEWHEEL: {
        if (OnMouseWheel(LoWord(wParam), static_cast<int16_t>(HiWord(wParam)), pt)) return 1;
        // A child that does not scroll passes the wheel on to its parent (the point is the screen's).
        Window* parent = (m_style & WS_CHILD) ? m_parent : nullptr;
        return parent && parent->IsWindow() ? parent->SendMessage(WM_MOUSEWHEEL, wParam, lParam) : 0;
    }
    case WM_KEYDOWN: OnKeyDown(key, repeat, keyFlags); return 0;
    case WM_KEYUP: OnKeyUp(key, repeat, keyFlags); return 0;
    case WM_SYSKEYDOWN: OnSysKeyDown(key, repeat, keyFlags); return 0;
    case WM_SYSKEYUP: OnSysKeyUp(key, repeat, keyFlags); return 0;
    case WM_CHAR: OnChar(key, repeat, keyFlags); return 0;
    case WM_TIMER: OnTimer(wParam); return 0;
    case WM_SETCURSOR: return OnSetCursor(FromId(static_cast<WindowId>(wParam)), LoWord(lParam), HiWord(lParam)) ? 1 : 0;
    case WM_ACTIVATE: OnActivate(LoWord(wParam), FromId(static_cast<WindowId>(lParam)), HiWord(wParam) != 0); return 0;
    case WM_SETFOCUS: OnSetFocus(FromId(static_cast<WindowId>(wParam))); return 0;
    case WM_KILLFOCUS: OnKillFocus(FromId(static_cast<WindowId>(wParam))); return 0;
    case WM_CAPTURECHANGED: OnCaptureChanged(FromId(static_cast<WindowId>(lParam))); return 0;
    case WM_SHOWWINDOW: OnShowWindow(wParam != 0); return 0;
    case WM_ENABLE: OnEnable(wParam != 0); return 0;
    case WM_COMMAND: return OnCommand(wParam, lParam) ? 1 : 0;
    case WM_NOTIFY: {
        if (lParam == 0) return 0;
        int64_t result = 0;
        OnNotify(wParam, *reinterpret_cast<NotifyHeader*>(static_cast<intptr_t>(lParam)), result);
        return result;
    }
    default: return 0;
    }
}

Point GetCursorPos() { return EventLoop::Get().Input().cursor; }
void SetCursorPos(Point p) { EventLoop::Get().Input().cursor = p; }
int16_t GetKeyState(uint32_t vk) { return EventLoop::Get().Input().KeyState(vk); }
int16_t GetAsyncKeyState(uint32_t vk) {
    // A held key gives -32768, so callers can test for a negative value or for the high bit.
    return EventLoop::Get().Input().IsDown(vk) ? static_cast<int16_t>(0x8000) : 0;
}
uint32_t SetCursor(uint32_t cursorId) {
    const uint32_t prev = g_cursor;
    g_cursor = cursorId;
    return prev;
}
uint32_t GetCurrentCursor() { return g_cursor; }

} // namespace Zint::gui
