/*
 * Builds dialogs from templates, runs them, and moves values between their controls and the fields
 * of derived classes. DoModal and Create both go through Build, which makes the window, then the
 * controls, then calls OnInitDialog. UpdateData(false) fills the controls there and
 * UpdateData(true) reads them back in OnOK, so one DoDataExchange serves both directions.
 * EndDialog records the result in m_result and m_ended, and the modal loop watches m_ended.
 * Handlers may destroy windows, so code that goes on after them keeps window ids and looks them up
 * again.
 */
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DialogRange.h"
#include "Platform/ui/EventLoop.h"

#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Styles.h"

#include <cstdlib>
#include <string>

namespace Zint::gui {

namespace {
// Held as an id rather than a pointer, so each use looks the window up afresh; 0 means no owner.
WindowId g_defaultOwner = 0;
}

Dialog::Dialog(uint32_t templateId, Window* parent) : m_pParentWnd(parent), m_templateId(templateId) {}

Dialog::~Dialog() {
    // Controls go with the window; destroy it while the dialog part still exists.
    m_autoDelete = false;
    if (IsWindow()) DestroyWindow();
}

void Dialog::SetTemplate(const DialogTemplate& tmpl) {
    // From here on the copy wins over the registry: Build and Create look up m_templateId only
    // while m_ownTemplate is null.
    m_ownTemplate = std::make_unique<DialogTemplate>(tmpl);
    m_templateId = tmpl.id;
}

void Dialog::SetDefaultOwner(Window* owner) { g_defaultOwner = owner ? owner->GetId() : 0; }
Window* Dialog::GetDefaultOwner() { return Window::FromId(g_defaultOwner); }

// Returns false when there is no template, when the window cannot be created, or when OnInitDialog
// caused the window to go away.
bool Dialog::Build(Window* owner) {
    const DialogTemplate* t = m_ownTemplate ? m_ownTemplate.get() : FindDialogTemplate(m_templateId);
    if (!t) return false;
    const DialogTemplate tmpl = *t; // the template may be replaced while the dialog runs
    Rect r = DialogUnitsToPixels(tmpl.rect);
    // A modeless template with WS_CHILD is a page inside its parent (a bar, a rollout container).
    const bool child = !m_modal && (tmpl.style & WS_CHILD) && owner;
    // Centred over the owner: with an owner from x = 100 to 500 and a dialog 200 wide, left
    // becomes 100 + (400 - 200) / 2 = 200.
    if (owner && !child && (tmpl.style & DS_CENTER)) {
        const Rect o = owner->GetWindowRect();
        r = Rect::FromSize(o.left + (o.Width() - r.Width()) / 2, o.top + (o.Height() - r.Height()) / 2, r.Width(), r.Height());
    }
    // Reset before the window exists, so the object can be run again and an EndDialog called from
    // OnInitDialog is not overwritten.
    m_ended = false;
    m_result = 0;
    m_controls.clear();
    // Run modally or without an owner, a WS_CHILD template loses that bit and becomes a top-level
    // window. A modal dialog is made visible whatever its template says.
    const uint32_t style = child ? tmpl.style : (tmpl.style & ~WS_CHILD) | (m_modal ? WS_VISIBLE : 0);
    if (!Window::Create("#32770", tmpl.caption, style, r, owner, tmpl.id)) return false;
    // OnInitDialog may destroy the window, and with auto-delete this object too. The later checks
    // therefore use only this local id and the pointer value, and read no member first.
    const WindowId self = GetId();
    for (const DialogControl& c : tmpl.controls) {
        std::unique_ptr<Window> w = MakeControl(c);
        if (!w) continue;
        uint32_t cs = WS_CHILD | ControlKindStyle(c.kind) | c.style | (c.hidden ? 0 : WS_VISIBLE);
        const std::string_view cls = c.kind == ControlKind::Custom ? std::string_view(c.className) : ControlClassName(c.kind);
        // The qualified call uses Window's own Create even if the control class declares another.
        // A control that cannot be made is dropped and the dialog opens without it.
        if (!w->Window::Create(cls, c.text, cs, DialogUnitsToPixels(c.rect), this, c.id)) continue;
        w->ModifyStyleEx(0, c.exStyle);
        m_controls.push_back(std::move(w));
    }
    // WM_INITDIALOG: the data goes into the controls, then the focus to the first tab stop unless
    // the dialog set it itself.
    if (OnInitDialog() && Window::FromId(self) == this) {
        for (Window* c : GetChildren())
            if ((c->GetStyle() & WS_TABSTOP) && c->IsWindowEnabled() && (c->GetStyle() & WS_VISIBLE)) {
                c->SetFocus();
                break;
            }
    }
    return Window::FromId(self) == this;
}

// Values that were put into the fields before DoModal or Create reach the controls here. An
// override that returns false makes Build leave the focus alone.
bool Dialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

int Dialog::DoModal() {
    if (IsWindow()) return -1;
    // The parent may be a control or a page, so its top-level window is the one disabled.
    Window* owner = m_pParentWnd ? m_pParentWnd->GetTopLevel() : GetDefaultOwner();
    const WindowId ownerId = owner ? owner->GetId() : 0;
    // An owner that was already disabled, for instance by an outer modal dialog, must stay so when
    // this one ends.
    const bool ownerWasEnabled = owner && !(owner->GetStyle() & WS_DISABLED);
    Window* focusBefore = Window::GetFocus();
    const WindowId focusId = focusBefore ? focusBefore->GetId() : 0;
    // Set before Build, which picks the window style by it; EndDialog also reads it to decide
    // whether to hide the window.
    m_modal = true;
    if (owner) owner->EnableWindow(false);
    int result = -1;
    if (Build(owner)) {
        // OnInitDialog may already have called EndDialog; then neither the prompter nor the loop
        // runs and its result is returned directly.
        if (!m_ended) GetPrompter().DialogShown(*this);
        // The window may go with its owner while the loop runs.
        if (!m_ended) EventLoop::Get().RunModal([this] { return m_ended || !IsWindow(); });
        // No more input can come (or the application quits): the dialog is cancelled.
        result = m_ended ? m_result : IDCANCEL;
        if (IsWindow()) DestroyWindow();
    }
    m_modal = false;
    // The owner is enabled before the focus is restored, since the window that had the focus may
    // be inside it. Both are looked up again because they may have been destroyed during the loop.
    if (Window* o = Window::FromId(ownerId); o && ownerWasEnabled) o->EnableWindow(true);
    if (Window* f = Window::FromId(focusId)) f->SetFocus();
    return result;
}

bool Dialog::Create(uint32_t templateId, Window* parent) {
    if (IsWindow()) return false;
    if (templateId) m_templateId = templateId;
    if (parent) m_pParentWnd = parent;
    m_modal = false;
    // Unlike DoModal, this takes the parent itself and not its top-level window, so that a
    // WS_CHILD page lands inside it.
    Window* owner = m_pParentWnd ? m_pParentWnd : GetDefaultOwner();
    const DialogTemplate* t = m_ownTemplate ? m_ownTemplate.get() : FindDialogTemplate(m_templateId);
    if (!t) return false;
    // Read before Build, because the template may be replaced while OnInitDialog runs.
    const bool visible = (t->style & WS_VISIBLE) != 0;
    if (!Build(owner)) return false;
    if (visible) ShowWindow(SW_SHOW);
    return true;
}

// Destroys nothing, so the window still exists for the caller afterwards. In a modal run DoModal
// destroys it once its loop has seen m_ended.
void Dialog::EndDialog(int result) {
    m_result = result;
    m_ended = true;
    // A modeless dialog is only hidden; its window stays until destroyed.
    if (!m_modal && IsWindow()) ShowWindow(SW_HIDE);
}

void Dialog::OnOK() {
    // A failed check leaves the dialog open, with the focus in the field that failed.
    if (!UpdateData(true)) return;
    EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

// False does not mean that nothing was stored: fields exchanged before the failing one already
// have their new values.
bool Dialog::UpdateData(bool saveAndValidate) {
    DataExchange dx(*this, saveAndValidate);
    DoDataExchange(dx);
    return !dx.Failed();
}

void Dialog::PressButton(uint32_t id) {
    if (auto* b = dynamic_cast<Button*>(GetDlgItem(id))) {
        b->Click();
        return;
    }
    // IDOK and IDCANCEL work without a button of their own, as Enter and Escape do.
    if (id == IDOK || id == IDCANCEL) SendMessage(WM_COMMAND, MakeWParam(id, BN_CLICKED), 0);
}

bool Dialog::SubclassDlgItem(uint32_t id, Window& control) {
    Window* old = GetDlgItem(id);
    if (!old || control.IsWindow()) return false;
    // All properties are copied out first, because the old window is destroyed and its object
    // freed before the new one is created.
    const std::string cls = old->GetClassName();
    const std::string text = old->GetWindowText();
    const uint32_t style = old->GetStyle();
    const Rect r = old->GetWindowRectInParent();
    // Take the old control's place in the tab order.
    old->DestroyWindow();
    for (auto it = m_controls.begin(); it != m_controls.end(); ++it)
        if (it->get() == old) {
            // Erasing frees the object, so `old` must not be used after this.
            m_controls.erase(it);
            break;
        }
    // The new control is not added to m_controls; it stays the property of the derived dialog. If
    // this creation fails, the template's control is already gone.
    return control.Window::Create(cls, text, style, r, this, id);
}

bool Dialog::OnCommand(uint64_t wParam, int64_t lParam) {
    const uint32_t id = LoWord(wParam), code = HiWord(wParam);
    // Mapped handlers come first, so a command mapped for IDOK or IDCANCEL takes the place of OnOK
    // or OnCancel.
    if (code == BN_CLICKED && OnCmdMsg(id, code, nullptr, false)) return true;
    if (code == BN_CLICKED && id == IDOK) {
        OnOK();
        return true;
    }
    if (code == BN_CLICKED && id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return OnCmdMsg(id, code, nullptr, false);
}

bool Dialog::PreTranslateMessage(Message& msg) {
    if (msg.message != WM_KEYDOWN || !IsWindow()) return false;
    Window* focus = Window::GetFocus();
    switch (msg.wParam) {
    case VK_RETURN: {
        // Such an edit needs Enter for its own line breaks, so the key is passed on.
        if (auto* e = dynamic_cast<Edit*>(focus); e && e->IsMultiLine() && (e->GetStyle() & ES_WANTRETURN)) return false;
        // Used when no child is a default button.
        uint32_t id = IDOK;
        for (Window* c : GetChildren())
            if (auto* b = dynamic_cast<Button*>(c); b && b->IsDefault()) {
                id = b->GetDlgCtrlID();
                break;
            }
        PressButton(id);
        return true;
    }
    case VK_ESCAPE: PressButton(IDCANCEL); return true;
    // GetKeyState is negative while the key is down, so Shift+Tab moves backwards.
    case VK_TAB: MoveFocus(GetKeyState(VK_SHIFT) < 0); return true;
    default: return false;
    }
}

void Dialog::MoveFocus(bool backwards) {
    std::vector<Window*> stops;
    for (Window* c : GetChildren())
        if ((c->GetStyle() & WS_TABSTOP) && c->IsWindowEnabled() && (c->GetStyle() & WS_VISIBLE)) stops.push_back(c);
    if (stops.empty()) return;
    Window* focus = Window::GetFocus();
    size_t i = 0;
    while (i < stops.size() && stops[i] != focus) ++i;
    const size_t n = stops.size();
    // A focus outside the list goes to the first stop in either direction. Adding n before
    // subtracting keeps the unsigned value from wrapping: with 3 stops, going back from 0 gives (0
    // + 3 - 1) % 3 = 2.
    const size_t next = i == n ? 0 : (backwards ? (i + n - 1) % n : (i + 1) % n);
    stops[next]->SetFocus();
}

void Dialog::PostNcDestroy() {
    m_controls.clear();
    // Must stay the last statement, as no member may be touched after it.
    if (m_autoDelete) delete this;
}

void DataExchange::Fail(uint32_t controlId, std::string_view message) {
    // Only the first failure of an exchange is reported. The DDX functions test Failed() on entry,
    // so one bad field gives one message and the later fields are left alone.
    if (m_failed) return;
    m_failed = true;
    MessageBox(message, m_dialog.GetWindowText(), MB_OK | MB_ICONEXCLAMATION, &m_dialog);
    if (Window* c = m_dialog.GetDlgItem(controlId)) c->SetFocus();
}

void DDX_Text(DataExchange& dx, uint32_t id, std::string& value) {
    if (dx.Failed()) return;
    Window* c = dx.GetDialog().GetDlgItem(id);
    // A missing control is skipped and does not count as a failure; the other simple DDX functions
    // do the same.
    if (!c) return;
    if (dx.Saving()) value = c->GetWindowText();
    else c->SetWindowText(value);
}

void DDX_Text(DataExchange& dx, uint32_t id, int& value) {
    if (dx.Failed()) return;
    if (!dx.GetDialog().GetDlgItem(id)) return;
    if (!dx.Saving()) {
        dx.GetDialog().SetDlgItemInt(id, value);
        return;
    }
    bool ok = false;
    const int v = dx.GetDialog().GetDlgItemInt(id, &ok);
    // The field is assigned only after a successful read, so bad input leaves the old value.
    if (!ok) dx.Fail(id, "Please enter an integer.");
    else value = v;
}

void DDX_Text(DataExchange& dx, uint32_t id, float& value) {
    if (dx.Failed()) return;
    Window* c = dx.GetDialog().GetDlgItem(id);
    if (!c) return;
    if (!dx.Saving()) {
        char buf[64];
        // Six significant digits without trailing zeros: 0.5 shows as 0.5 and 1234.567 as 1234.57.
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(value));
        c->SetWindowText(buf);
        return;
    }
    const std::string t = c->GetWindowText();
    char* end = nullptr;
    // strtof stops at the first character it cannot use. Blanks after the number are then skipped,
    // so "12 " is accepted and "12mm" is refused.
    const float v = std::strtof(t.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    if (t.empty() || !end || *end != '\0') dx.Fail(id, "Please enter a number.");
    else value = v;
}

void DDX_TextInRange(DataExchange& dx, uint32_t id, float& value, float minValue, float maxValue) {
    // DDX_Text works on this copy: when loading, it is what the control shows; when saving, it
    // holds the input until the range has been checked.
    float read = value;
    DDX_Text(dx, id, read);
    if (dx.Failed() || !dx.Saving()) return;
    // Both bounds are allowed. Asking for "inside" rather than "outside" also refuses NaN, which
    // strtof can return and which compares false with everything.
    if (read >= minValue && read <= maxValue) {
        value = read;
        return;
    }
    char text[96];
    std::snprintf(text, sizeof text, "Please enter a number between %g and %g.", static_cast<double>(minValue),
                  static_cast<double>(maxValue));
    dx.Fail(id, text);
}

void DDX_Check(DataExchange& dx, uint32_t id, int& value) {
    if (dx.Failed()) return;
    // The cast gives null for a missing control and for one of another kind; both are skipped.
    auto* b = dynamic_cast<Button*>(dx.GetDialog().GetDlgItem(id));
    if (!b) return;
    if (dx.Saving()) value = b->GetCheck();
    else b->SetCheck(value);
}

void DDX_CBIndex(DataExchange& dx, uint32_t id, int& index) {
    if (dx.Failed()) return;
    auto* c = dynamic_cast<ComboBox*>(dx.GetDialog().GetDlgItem(id));
    if (!c) return;
    if (dx.Saving()) index = c->GetCurSel();
    else c->SetCurSel(index);
}

// Loading has two ways: an editable box takes the text as it is, while a pure list selects a
// matching entry and has its selection cleared when there is none.
void DDX_CBString(DataExchange& dx, uint32_t id, std::string& value) {
    if (dx.Failed()) return;
    auto* c = dynamic_cast<ComboBox*>(dx.GetDialog().GetDlgItem(id));
    if (!c) return;
    if (dx.Saving()) {
        value = c->GetWindowText();
    } else if (c->IsEditable()) {
        c->SetWindowText(value);
    } else if (c->SelectString(-1, value) < 0) {
        c->SetCurSel(-1);
    }
}

void DDX_LBIndex(DataExchange& dx, uint32_t id, int& index) {
    if (dx.Failed()) return;
    auto* l = dynamic_cast<ListBox*>(dx.GetDialog().GetDlgItem(id));
    if (!l) return;
    if (dx.Saving()) index = l->GetCurSel();
    else l->SetCurSel(index);
}

bool RectTracker::TrackRubberBand(Window* window, Point start, bool allowInvert) {
    // Gives callers an empty rectangle at the start point if the tracking is refused or cancelled.
    m_rect = {start.x, start.y, start.x, start.y};
    if (!window || !window->IsWindow()) return false;
    RubberBandRequest r;
    r.window = window;
    r.start = start;
    r.allowInvert = allowInvert;
    // Capture that the window held before the drag belongs to the caller and is not released
    // below.
    const bool hadCapture = Window::GetCapture() == window;
    const bool ok = GetPrompter().TrackRubberBand(r);
    // The drag ends with the button up: the tracker's capture is gone afterwards.
    if (!hadCapture && Window::GetCapture() == window) Window::ReleaseCapture();
    // Done before the result is tested, so the button also counts as up after a cancelled drag.
    EventLoop::Get().Input().SetDown(VK_LBUTTON, false);
    if (!ok) return false;
    m_rect = allowInvert ? r.result : r.result.Normalized();
    // The size is tested on the normalised rectangle, so dragging up or left counts too: from (50,
    // 50) to (40, 30) is 10 x 20 and passes. With allowInvert, m_rect still keeps the inverted
    // corners.
    const Rect n = r.result.Normalized();
    return n.Width() >= kMinSize && n.Height() >= kMinSize;
}

} // namespace Zint::gui
