#pragma once
// The window base: identity, text, placement, styles, the tree of children, enabled, visible, focus,
// capture, coalesced invalidation, timers and virtual handlers for the messages of the window layer.
// A Window object is owned by its C++ owner; its window exists between Create and DestroyWindow.
#include "Platform/ui/CommandTarget.h"
#include "Platform/ui/Message.h"
#include "Platform/ui/Geometry.h"
#include "Platform/ui/Styles.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Zint::gui {

// WM_NOTIFY header.
struct NotifyHeader {
    WindowId from = 0;
    uint32_t idFrom = 0;
    int32_t code = 0;
};

class Window : public CommandTarget {
public:
    Window();
    ~Window() override;

    // Creates the window. `rect` is in the parent's client coordinates (screen for top windows).
    // Runs OnCreate; a result of -1 fails the creation (the window is gone again). False when the
    // object already has a window or the creation failed.
    bool Create(std::string_view className, std::string_view text, uint32_t style, const Rect& rect, Window* parent,
                uint32_t id);
    // Destroys the children, then the window: WM_DESTROY (OnDestroy), timers, focus and capture go,
    // then PostNcDestroy, after which the object may have deleted itself.
    bool DestroyWindow();

    bool IsWindow() const { return m_id != 0; }
    // True from the start of DestroyWindow until the window is gone.
    bool IsDestroying() const { return m_destroying; }
    WindowId GetId() const { return m_id; }
    static Window* FromId(WindowId id);
    // The window record that the render and sound layers take as the window; null without a window.
    HWND GetSafeHwnd() const { return m_record.get(); }
    static Window* FromHandle(HWND hwnd);
    const std::string& GetClassName() const { return m_className; }

    uint32_t GetDlgCtrlID() const { return m_ctrlId; }
    void SetDlgCtrlID(uint32_t id) { m_ctrlId = id; }

    virtual void SetWindowText(std::string_view text);
    virtual std::string GetWindowText() const { return m_text; }

    uint32_t GetStyle() const { return m_style; }
    uint32_t GetExStyle() const { return m_exStyle; }
    void ModifyStyle(uint32_t remove, uint32_t add) { m_style = (m_style & ~remove) | add; }
    void ModifyStyleEx(uint32_t remove, uint32_t add) { m_exStyle = (m_exStyle & ~remove) | add; }

    // Placement: the window rectangle in parent client coordinates; the client area is its size.
    Rect GetWindowRectInParent() const { return m_rect; }
    Rect GetWindowRect() const;  // screen coordinates
    // The window less its scroll bars (WS_VSCROLL, WS_HSCROLL).
    virtual Rect GetClientRect() const;
    Point ClientToScreen(Point p) const;
    Point ScreenToClient(Point p) const;
    // Moves and sizes; a new size sends WM_SIZE (SIZE_RESTORED), a new place WM_MOVE.
    void MoveWindow(const Rect& rect, bool repaint = true);
    void SetWindowPos(int x, int y, int cx, int cy, uint32_t flags);
    // Sends WM_SIZE with the given kind without changing the rectangle (minimise gives 0 x 0).
    void SendSize(uint32_t kind, int cx, int cy);

    Window* GetParent() const { return m_parent; }
    const std::vector<Window*>& GetChildren() const { return m_children; }
    // The nearest ancestor (or this) without WS_CHILD.
    Window* GetTopLevel();
    // A direct child by control id.
    Window* GetDlgItem(uint32_t id) const;
    // This window or the first one below it (depth first) with the control id.
    Window* FindDescendant(uint32_t id);
    std::string GetDlgItemText(uint32_t id) const;
    void SetDlgItemText(uint32_t id, std::string_view text);
    int GetDlgItemInt(uint32_t id, bool* ok = nullptr, bool isSigned = true) const;
    void SetDlgItemInt(uint32_t id, int value, bool isSigned = true);

    void ShowWindow(int cmd);
    bool IsWindowVisible() const; // this and every ancestor visible
    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;

    // Focus and capture are one window each for the whole UI.
    Window* SetFocus();
    static Window* GetFocus();
    Window* SetCapture();
    static bool ReleaseCapture();
    static Window* GetCapture();

    // Marks the window for one paint; many calls before the loop runs give one WM_PAINT.
    void Invalidate(bool erase = true);
    void InvalidateRect(const Rect* rect, bool erase = true);
    void ValidateRect();
    bool IsInvalid() const;
    // Paints now when invalid.
    void UpdateWindow();
    // Rectangle pending paint (empty when valid).
    Rect GetUpdateRect() const { return m_updateRect; }
    int GetPaintCount() const { return m_paints; }

    // Scroll bars (SB_HORZ 0, SB_VERT 1): a range and a position clamped to it.
    void SetScrollRange(int bar, int minPos, int maxPos);
    void GetScrollRange(int bar, int& minPos, int& maxPos) const;
    int SetScrollPos(int bar, int pos); // returns the previous position
    int GetScrollPos(int bar) const;

    uint64_t SetTimer(uint64_t id, uint32_t elapseMs, TimerProc proc = {});
    bool KillTimer(uint64_t id);

    int64_t SendMessage(uint32_t msg, uint64_t wParam = 0, int64_t lParam = 0);
    bool PostMessage(uint32_t msg, uint64_t wParam = 0, int64_t lParam = 0);
    // Sends WM_COMMAND (id, code) from this control to its parent.
    void NotifyParent(uint32_t code);
    // Sends WM_NOTIFY to the parent; returns the parent's answer.
    int64_t NotifyParent(int32_t code, NotifyHeader& header);

    // Message entry: decodes and calls the handlers below.
    virtual int64_t WindowProc(uint32_t msg, uint64_t wParam, int64_t lParam);
    // Keys and mouse messages pass this before dispatch, from the target up through its parents.
    virtual bool PreTranslateMessage(Message& msg) { return false; }
    // A window that takes every key itself (an in-place editor): keys without Ctrl or Alt and typed
    // characters go to it without the translation of its parents (dialog keys, accelerators).
    virtual bool WantsAllKeys() const { return false; }

    // The top-level frame this window belongs to sets this to route commands of its children.
    virtual bool OnCommand(uint64_t wParam, int64_t lParam);
    virtual bool OnNotify(uint64_t wParam, NotifyHeader& header, int64_t& result) { return false; }

    // The handlers.
    virtual int OnCreate() { return 0; }
    virtual void OnDestroy() {}
    virtual void PostNcDestroy() {}
    virtual void OnClose() { DestroyWindow(); }
    virtual void OnSize(uint32_t type, int cx, int cy) {}
    virtual void OnMove(int x, int y) {}
    virtual void OnPaint() {}
    virtual bool OnEraseBkgnd() { return true; }
    virtual void OnLButtonDown(uint32_t flags, Point p) {}
    virtual void OnLButtonUp(uint32_t flags, Point p) {}
    virtual void OnLButtonDblClk(uint32_t flags, Point p) {}
    virtual void OnRButtonDown(uint32_t flags, Point p) {}
    virtual void OnRButtonUp(uint32_t flags, Point p) {}
    virtual void OnRButtonDblClk(uint32_t flags, Point p) {}
    virtual void OnMButtonDown(uint32_t flags, Point p) {}
    virtual void OnMButtonUp(uint32_t flags, Point p) {}
    virtual void OnMouseMove(uint32_t flags, Point p) {}
    // `p` in screen coordinates, as the wheel message carries it.
    virtual bool OnMouseWheel(uint32_t flags, int16_t delta, Point p) { return false; }
    virtual void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) {}
    virtual void OnKeyUp(uint32_t vk, uint32_t repeat, uint32_t flags) {}
    virtual void OnChar(uint32_t ch, uint32_t repeat, uint32_t flags) {}
    virtual void OnSysKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) {}
    virtual void OnSysKeyUp(uint32_t vk, uint32_t repeat, uint32_t flags) {}
    virtual void OnTimer(uint64_t id) {}
    virtual bool OnSetCursor(Window* under, uint32_t hitTest, uint32_t mouseMsg) { return false; }
    virtual void OnActivate(uint32_t state, Window* other, bool minimized) {}
    virtual void OnSetFocus(Window* old) {}
    virtual void OnKillFocus(Window* next) {}
    virtual void OnCaptureChanged(Window* next) {}
    virtual void OnShowWindow(bool show) {}
    virtual void OnEnable(bool enable) {}
    virtual void OnDropFiles(const std::vector<std::string>& paths) {}

    // Files dropped on the window (the driver's form of WM_DROPFILES).
    void DropFiles(const std::vector<std::string>& paths) { OnDropFiles(paths); }

protected:
    // Whether keyboard focus may rest here (controls and views).
    virtual bool WantsFocus() const { return true; }

private:
    void Unlink();
    // Copies placement, style and visibility into the window record (and those of the children).
    void SyncRecord();

    WindowId m_id = 0;
    std::string m_className;
    std::string m_text;
    uint32_t m_style = 0;
    uint32_t m_exStyle = 0;
    uint32_t m_ctrlId = 0;
    Rect m_rect;
    Rect m_updateRect;
    bool m_erasePending = false;
    int m_paints = 0;
    bool m_destroying = false;
    Window* m_parent = nullptr;
    std::vector<Window*> m_children;
    Win32::WindowRecordPtr m_record;
    struct ScrollState {
        int min = 0, max = 100, pos = 0;
    } m_scroll[2];
};

inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
// Width of a vertical scroll bar and height of a horizontal one.
inline constexpr int kScrollBarSize = 17;

// Mouse position in screen coordinates and key state, as the Win32 calls give them.
Point GetCursorPos();
void SetCursorPos(Point p);
int16_t GetKeyState(uint32_t vk);
int16_t GetAsyncKeyState(uint32_t vk);

// Cursors by resource id; the view's set-cursor handler picks one, tests read it back.
uint32_t SetCursor(uint32_t cursorId);
uint32_t GetCurrentCursor();

} // namespace Zint::gui
