/*
 * Runs the life of a cell editor, from the key or click that opens it to the notification that
 * hands its text back. Open builds the window, fills and focuses it; key handlers then edit the
 * text or call EndEdit, which stores the key and gives the focus to the parent. The loss of focus
 * leads to the end notification, sent under an m_Ending flag that lets it through once, and then
 * to WM_CLOSE. Text editors do this in OnKillFocus, while the list and its edit part meet in
 * Finish. Notifications and callbacks can destroy the editor, so its window id is looked up again
 * before its members are used.
 */
#include "Platform/ui/InPlaceEdit.h"

#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/ItemList.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Zint {

namespace {

constexpr uint32_t WS_EX_STATICEDGE = 0x00020000;
// Shared by the text editors and by the edit part of an editable list.
constexpr uint32_t kEditStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | ES_AUTOHSCROLL;

// Home and End are left out: in a text editor they go on to the base edit even with Ctrl held.
bool IsNavigationKey(uint32_t vk)
{
    return vk == VK_PRIOR || vk == VK_NEXT || vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN;
}

bool CtrlHeld() { return gui::GetKeyState(VK_CONTROL) < 0; }

// Characters that end an edit come as keys; their characters add nothing.
bool IsEndChar(uint32_t ch) { return ch == '\t' || ch == '\r' || ch == '\n' || ch == 0x1B; }

} // namespace

// Climbs the parent chain because an ancestor's destruction may have begun while this window is
// still unmarked. Null gives false.
bool IsGoingAway(const gui::Window* window)
{
    for (const gui::Window* w = window; w; w = w->GetParent())
        if (w->IsDestroying())
            return true;
    return false;
}

// ---- the text editor ----

CInPlaceEdit::CInPlaceEdit(const InPlaceArgs& args)
    : m_InitialText(args.text), m_Row(args.row), m_Column(args.column),
      m_ExitOnArrows(args.firstChar != kFirstCharMouseClick), m_Rect(args.rect)
{
}

// The object must come from the heap, because PostNcDestroy deletes it. After a successful Open
// the pointer is valid just until the edit ends.
CInPlaceEdit* CInPlaceEdit::Open(const InPlaceArgs& args, bool bordered)
{
    auto* editor = new CInPlaceEdit(args);
    if (!editor->CreateEdit(args, bordered ? WS_BORDER : 0)) {
        delete editor;
        return nullptr;
    }
    editor->ApplyFirstChar(args.firstChar);
    return editor;
}

bool CInPlaceEdit::CreateEdit(const InPlaceArgs& args, uint32_t extraStyle)
{
    if (!args.parent || !args.parent->IsWindow())
        return false;
    if (!Create(kEditStyle | extraStyle | args.style, args.rect, args.parent, args.id))
        return false;
    SetWindowText(m_InitialText);
    SetFocus();
    return true;
}

// Settles what the opening key does to the text. With "abc" in the cell, Backspace gives "ab",
// Enter or a click puts the caret at the end, Tab or an arrow selects everything, and x leaves
// "x".
void CInPlaceEdit::ApplyFirstChar(uint32_t firstChar)
{
    const int len = int(GetWindowText().size());
    switch (firstChar) {
    case kFirstCharMouseClick:
    case VK_RETURN:
        SetSel(len, len);
        return;
    case VK_BACK:
        SetSel(len, len);
        // Calls the base directly, past the character filter and FitText; a deletion needs no
        // wider window.
        gui::Edit::OnChar(VK_BACK, 1, 0);
        return;
    case VK_TAB: case VK_SPACE: case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME:
    case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
        SetSel(0, -1);
        return;
    default:
        // Any other character replaces the text.
        SetSel(0, -1);
        // Goes through the virtual OnChar, so a character the editor refuses leaves the old text
        // in place, fully selected.
        OnChar(firstChar, 1, 0);
        return;
    }
}

// Arrow and page keys end an edit that was started from the keyboard. After a mouse click they go
// to the base edit, unless Ctrl is held.
void CInPlaceEdit::OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags)
{
    switch (vk) {
    case VK_ESCAPE:
        // Must come before EndEdit, since the notification reads the window text at that moment.
        SetWindowText(m_InitialText);
        EndEdit(VK_ESCAPE);
        return;
    case VK_TAB:
    case VK_RETURN:
        EndEdit(vk);
        return;
    default:
        if (IsNavigationKey(vk) && (m_ExitOnArrows || CtrlHeld())) {
            EndEdit(vk);
            return;
        }
        gui::Edit::OnKeyDown(vk, repeat, flags);
    }
}

void CInPlaceEdit::OnChar(uint32_t ch, uint32_t repeat, uint32_t flags)
{
    if (IsEndChar(ch) || !AcceptsChar(ch))
        return;
    gui::Edit::OnChar(ch, repeat, flags);
    FitText();
}

// Widens but never shrinks. The two added spaces leave room beyond the last character. For a cell
// from 10 to 60, a wanted width of 80 and a parent edge at 75, the right edge becomes min(90, 75)
// = 75.
void CInPlaceEdit::FitText()
{
    gui::Window* parent = GetParent();
    if (!parent)
        return;
    const int wanted = gui::DialogFontTextWidth(GetWindowText() + "  ");
    const gui::Rect r = GetWindowRectInParent();
    if (wanted <= r.Width())
        return;
    const int right = std::min(r.left + wanted, parent->GetClientRect().right);
    if (right > r.right)
        MoveWindow(gui::Rect{r.left, r.top, right, r.bottom});
}

// If the focus is in the editor or its own part, moving it to the parent triggers the normal
// ending. Otherwise no loss of focus would follow, so OnKillFocus is called directly. Either way
// the object may be deleted on return, and callers must not touch it afterwards.
void CInPlaceEdit::EndEdit(uint32_t key)
{
    if (m_Ending)
        return;
    // Stored before the focus moves, because the notification sent during that move carries it.
    m_EndKey = key;
    gui::Window* parent = GetParent();
    gui::Window* focus = GetFocus();
    if (parent && (focus == this || KeepsFocusWith(focus))) {
        parent->SetFocus();   // the loss of focus ends the edit (and closes this window)
        return;
    }
    OnKillFocus(parent);
}

// Focus passing between the edit and its own part keeps the edit open; any other target ends it
// just as the edit's own loss of focus would.
void CInPlaceEdit::ChildLostFocus(gui::Window* next)
{
    if (next != this && !KeepsFocusWith(next))
        OnKillFocus(next);
}

void CInPlaceEdit::SendEndNotification()
{
    GridDispInfo info;
    info.row = m_Row;
    info.column = m_Column;
    info.param = m_EndKey;
    info.text = GetWindowText();
    NotifyParent(GVN_ENDLABELEDIT, info);
}

void CInPlaceEdit::OnKillFocus(gui::Window* next)
{
    if (m_Ending || KeepsFocusWith(next))
        return;
    // Set before the base call and the notification, as either could shift the focus and come back
    // here; a second entry then returns at once.
    m_Ending = true;
    gui::Edit::OnKillFocus(next);
    if (IsGoingAway(this))
        return;   // the parent's end takes this window with it
    // The parent may destroy the editor while it handles the notification. The id is copied first,
    // so the test after it compares the pointer without reading a deleted object.
    const gui::WindowId self = GetId();
    SendEndNotification();
    if (FromId(self) == this)
        SendMessage(WM_CLOSE);   // destroys the window, and with it this object
}

// ---- the button editor ----

CInPlaceButton::CInPlaceButton(const InPlaceArgs& args, uint32_t background, ButtonCallback callback)
    : CInPlaceEdit(args), m_Background(background), m_Callback(std::move(callback))
{
}

// The push button is created with an empty rectangle and placed once the caption width is known.
// If it can't be created, the editor still works as a plain text edit. The opening key is not
// applied here: the whole text is selected instead.
CInPlaceButton* CInPlaceButton::Open(const InPlaceArgs& args, uint32_t background, std::string_view caption,
                                     ButtonCallback callback)
{
    auto* editor = new CInPlaceButton(args, background, std::move(callback));
    if (!editor->CreateEdit(args, 0)) {
        delete editor;
        return nullptr;
    }
    const std::string text = caption.empty() ? std::string("...") : std::string(caption);
    editor->m_CaptionWidth = gui::DialogFontTextWidth(text) + 8;
    if (editor->m_Button.Create(text, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, gui::Rect{}, editor, kButtonId))
        editor->m_Button.ModifyStyleEx(0, WS_EX_STATICEDGE);
    editor->PlaceButton();
    editor->SetSel(0, -1);
    return editor;
}

// Keeps the button flush right when the editor is resized. With a client width of 100 and a
// caption width of 20 it starts at 80; in a client narrower than the caption it starts at 0. The
// height comes from the original cell, not the current window. Sizing before the button exists
// does nothing.
void CInPlaceButton::PlaceButton()
{
    if (!m_Button.IsWindow())
        return;
    const gui::Rect r = GetClientRect();
    const int height = m_Rect.Height() + 1;
    m_Button.MoveWindow(gui::Rect::FromSize(std::max(0, r.right - m_CaptionWidth), 0, m_CaptionWidth, height));
}

void CInPlaceButton::OnSize(uint32_t type, int cx, int cy)
{
    CInPlaceEdit::OnSize(type, cx, cy);
    PlaceButton();
}

// The callback may run for long and let the edit end meanwhile, so the id check comes before any
// member is used again. No value leaves the text alone, while an empty string clears it.
void CInPlaceButton::PressButton()
{
    const gui::WindowId self = GetId();
    std::optional<std::string> text = m_Callback ? m_Callback() : std::nullopt;
    if (FromId(self) != this)
        return;
    if (text)
        SetWindowText(*text);
    SetFocus();
    SetSel(0, -1);
}

// The low word of wParam is the control's id, the high word its notification code; other commands
// go to the base.
bool CInPlaceButton::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (gui::LoWord(wParam) == kButtonId && gui::HiWord(wParam) == BN_CLICKED) {
        PressButton();
        return true;
    }
    return CInPlaceEdit::OnCommand(wParam, lParam);
}

// ---- the spin editor ----

CInPlaceSpin::CInPlaceSpin(const InPlaceArgs& args, uint32_t background) : CInPlaceEdit(args), m_Background(background) {}

// The spin is set up after the edit exists, since it is placed in the edit's client area and works
// on its parent's text.
CInPlaceSpin* CInPlaceSpin::Open(const InPlaceArgs& args, uint32_t background, int spinWidth,
                                 const InPlaceSpinParams* params)
{
    auto* editor = new CInPlaceSpin(args, background);
    if (!editor->CreateEdit(args, 0)) {
        delete editor;
        return nullptr;
    }
    editor->m_SpinWidth = std::max(0, spinWidth);
    CNumSpinCtrl& spin = editor->m_Spin;
    const gui::Rect r = editor->GetClientRect();
    spin.Create(WS_CHILD | WS_VISIBLE | gui::UDS_ALIGNRIGHT,
                gui::Rect{std::max(0, r.right - editor->m_SpinWidth), 0, r.right, r.bottom}, editor, kSpinId);
    spin.SetBuddyIsParent(true);
    spin.SetDecimalPlaces(5);
    spin.SetTrimTrailingZeros(true);
    // Reads the leading number: "12abc" gives 12 and text without a number gives 0. Infinity and
    // NaN are turned into 0 below.
    double value = std::strtod(editor->m_InitialText.c_str(), nullptr);
    if (!std::isfinite(value))
        value = 0.0;
    if (params) {
        spin.SetIntegersOnly(params->integers);
        spin.SetRange(params->minimum, params->maximum, params->step);
        // std::clamp needs its bounds in order, so a reversed range is sorted first: minimum 10,
        // maximum 0 and text 15 give 10.
        value = std::clamp(value, std::min(params->minimum, params->maximum), std::max(params->minimum, params->maximum));
        if (params->integers)
            value = std::trunc(value);
        spin.SetValue(value, false);
        // Attached after the starting value, so setting that value can't reach the callback.
        spin.SetCallback(params->callback, params->id);
        spin.SetReportPressRelease(params->reportPressRelease);
    } else {
        spin.SetRange(0.0, 1000.0, 0.01);
        spin.SetValue(value, true);
    }
    editor->SetSel(0, -1);
    // Comes after the spin has its value, so a typed first character is applied to the final
    // starting text.
    editor->ApplyFirstChar(args.firstChar);
    return editor;
}

// Keeps the spin as a full-height strip at the right edge. The check covers sizing that happens
// before the spin exists.
void CInPlaceSpin::OnSize(uint32_t type, int cx, int cy)
{
    CInPlaceEdit::OnSize(type, cx, cy);
    if (m_Spin.IsWindow())
        m_Spin.MoveWindow(gui::Rect{std::max(0, cx - m_SpinWidth), 0, cx, cy});
}

// Judges one character at a time, not the number as a whole; a plus sign or an exponent is
// refused. Backspace has to pass, as it arrives as a character too.
bool CInPlaceSpin::AcceptsChar(uint32_t ch) const
{
    return ch == VK_BACK || ch == '-' || ch == '.' || (ch >= '0' && ch <= '9');
}

// ---- the list editor ----

CInPlaceList::CInPlaceList(const InPlaceArgs& args, uint32_t faceColor, uint32_t listBackground)
    : m_InitialText(args.text), m_Row(args.row), m_Column(args.column), m_FaceColor(faceColor),
      m_ListBackground(listBackground)
{
}

// Sizes the window for its dropped state: 3 choices in a 20 pixel cell give 60 plus the scroll bar
// size, and the row count stops at kMaxVisibleItems. It then selects the cell's text, widens to
// the longest choice and, for an editable list, lays an edit part over the first row.
CInPlaceList* CInPlaceList::Open(const InPlaceArgs& args, const std::vector<std::string>& choices, uint32_t faceColor,
                                 uint32_t listBackground)
{
    if (!args.parent || !args.parent->IsWindow())
        return nullptr;
    auto* list = new CInPlaceList(args, faceColor, listBackground);
    list->m_VisibleItems = std::min(int(choices.size()), kMaxVisibleItems);
    const int cell = args.rect.Height();
    const gui::Rect dropped{args.rect.left, args.rect.top, args.rect.right,
                            args.rect.top + cell * list->m_VisibleItems + gui::kScrollBarSize};
    const uint32_t style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_AUTOHSCROLL | args.style;
    if (!list->Create(style, dropped, args.parent, args.id)) {
        delete list;
        return nullptr;
    }
    int widest = 0;
    for (const std::string& c : choices) {
        list->AddString(c);
        widest = std::max(widest, gui::DialogFontTextWidth(c));
    }
    // A whole match without regard to case comes first, so "red" picks "Red" even if "Redder"
    // stands before it. SelectString is tried next, and an editable list keeps text that matches
    // nothing.
    int found = -1;
    for (int i = 0; i < int(choices.size()) && found < 0; ++i)
        if (choices[size_t(i)].size() == args.text.size() && gui::ItemList::CompareNoCase(choices[size_t(i)], args.text) == 0)
            found = i;
    if (found >= 0)
        list->SetCurSel(found);
    else if (list->SelectString(-1, args.text) == CB_ERR && list->IsEditable())
        list->ComboBox::SetWindowText(args.text);
    list->m_DroppedWidth = widest + 2 * gui::DialogFontTextWidth(" ") + gui::kScrollBarSize;
    const gui::Rect r = list->GetWindowRectInParent();
    // Widens a narrow cell to fit the choices; a wider cell keeps its width.
    if (r.Width() < list->m_DroppedWidth)
        list->MoveWindow(gui::Rect::FromSize(r.left, r.top, list->m_DroppedWidth, r.Height()));
    if (list->IsEditable() &&
        list->m_Edit.Create(kEditStyle, gui::Rect::FromSize(0, 0, list->m_DroppedWidth, cell), list, CComboEdit::kEditId)) {
        // The edit part starts with the list's text, which may differ in case from the cell's, and
        // takes the focus in place of the list.
        list->m_Edit.SetWindowText(list->GetWindowText());
        list->m_Edit.SetFocus();
        list->m_Edit.SetSel(0, -1);
    } else {
        list->SetFocus();
    }
    return list;
}

// CBS_DROPDOWNLIST is 3, both low style bits, so all of it must match: CBS_DROPDOWN, 2, shares a
// bit and would pass a plain nonzero test.
bool CInPlaceList::IsDropDownList() const { return (GetStyle() & CBS_DROPDOWNLIST) == CBS_DROPDOWNLIST; }

// The base call may run handlers that destroy the list or change the choice, so the edit ends just
// when the list is still there and still holds this index.
void CInPlaceList::SelectByUser(int index)
{
    const gui::WindowId self = GetId();
    gui::ComboBox::SelectByUser(index);
    if (FromId(self) == this && GetCurSel() == index)
        EndEdit(0);
}

void CInPlaceList::OnKeyDown(uint32_t vk, uint32_t, uint32_t)
{
    if (!IsNavigationKey(vk) && vk != VK_HOME && vk != VK_END)
        return;   // Escape, Tab and Enter act when released
    if (IsNavigationKey(vk) && (m_ExitOnArrows || CtrlHeld())) {
        EndEdit(vk);
        return;
    }
    // Moving within the list changes the choice without ending the edit.
    const int n = GetCount();
    if (n == 0)
        return;
    // May be -1 with nothing selected: Down then gives 0, and Up is held at 0. The page keys go
    // straight to the first or last choice.
    int sel = GetCurSel();
    switch (vk) {
    case VK_DOWN: case VK_RIGHT: sel = std::min(sel + 1, n - 1); break;
    case VK_UP: case VK_LEFT: sel = std::max(sel - 1, 0); break;
    case VK_NEXT: case VK_END: sel = n - 1; break;
    case VK_PRIOR: case VK_HOME: sel = 0; break;
    default: break;
    }
    // At either end of the list nothing changes, and no notification is sent.
    if (sel != GetCurSel()) {
        SetCurSel(sel);
        NotifyParent(CBN_SELCHANGE);
    }
}

void CInPlaceList::OnKeyUp(uint32_t vk, uint32_t, uint32_t)
{
    if (vk == VK_ESCAPE) {
        // Restores the choice and the text before EndEdit, because Finish reports what the list
        // holds then. Initial text that is not among the choices leaves no selection.
        const int i = FindStringExact(-1, m_InitialText);
        SetCurSel(i);
        if (IsEditable())
            ComboBox::SetWindowText(m_InitialText);
        EndEdit(VK_ESCAPE);
    } else if (vk == VK_TAB || vk == VK_RETURN) {
        EndEdit(vk);
    }
}

void CInPlaceList::OnChar(uint32_t ch, uint32_t repeat, uint32_t flags)
{
    if (IsEndChar(ch))
        return;
    if (IsEditable()) {
        gui::ComboBox::OnChar(ch, repeat, flags);
        return;
    }
    // A letter jumps to the next choice that begins with it.
    if (ch < 0x20 || ch > 0xFF)
        return;
    const char c = char(ch);
    const int i = FindString(GetCurSel(), std::string_view(&c, 1));
    if (i >= 0 && i != GetCurSel()) {
        SetCurSel(i);
        NotifyParent(CBN_SELCHANGE);
    }
}

// Gives the focus to the parent when the list or its edit part has it; the edit part's loss, or a
// drop-down list's own, then leads to Finish. With the focus elsewhere Finish is called directly.
void CInPlaceList::EndEdit(uint32_t key)
{
    if (m_Ending)
        return;
    m_EndKey = key;
    gui::Window* focus = GetFocus();
    if (GetParent() && (focus == this || (m_Edit.IsWindow() && focus == &m_Edit))) {
        GetParent()->SetFocus();
        return;
    }
    Finish();
}

// Focus going to the list itself or to its edit part is a move within the editor and ends nothing.
void CInPlaceList::OnKillFocus(gui::Window* next)
{
    if (m_Ending || next == this || (m_Edit.IsWindow() && next == &m_Edit))
        return;
    if (!IsDropDownList())
        return;   // the edit part's loss of focus ends an editable list
    Finish();
}

// Reached from both EndEdit and the focus handlers; the flag, set before the notification, stops a
// second one.
void CInPlaceList::Finish()
{
    if (m_Ending)
        return;
    m_Ending = true;
    if (IsGoingAway(this))
        return;
    GridDispInfo info;
    info.row = m_Row;
    info.column = m_Column;
    info.param = m_EndKey;
    info.text = GetWindowText();
    const gui::WindowId self = GetId();
    NotifyParent(GVN_ENDLABELEDIT, info);
    // Posted rather than sent, since the caller may be a handler of m_Edit, a member of this
    // object that closing at once would destroy while it runs.
    if (FromId(self) == this)
        PostMessage(WM_CLOSE);
}

// Completes the posted close: the window's end reaches PostNcDestroy, which deletes the object.
void CInPlaceList::OnClose() { DestroyWindow(); }

// ---- the list's edit part ----

void CComboEdit::OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags)
{
    // Ctrl is still down while the list handles the key, so its own test passes and it ends the
    // edit.
    if (IsNavigationKey(vk) && CtrlHeld()) {
        if (gui::Window* list = GetParent())
            list->SendMessage(WM_KEYDOWN, vk, 1);
        return;
    }
    if (vk == VK_ESCAPE || vk == VK_TAB || vk == VK_RETURN)
        return;   // passed on when released
    gui::Edit::OnKeyDown(vk, repeat, flags);
}

void CComboEdit::OnKeyUp(uint32_t vk, uint32_t repeat, uint32_t flags)
{
    // The list acts on these keys at release, so the release is forwarded with the usual key-up
    // flags and a repeat count of 1.
    if (vk == VK_ESCAPE || vk == VK_TAB || vk == VK_RETURN) {
        if (gui::Window* list = GetParent())
            list->SendMessage(WM_KEYUP, vk, int64_t(0xC0000001u));
        return;
    }
    gui::Edit::OnKeyUp(vk, repeat, flags);
}

void CComboEdit::OnChar(uint32_t ch, uint32_t repeat, uint32_t flags)
{
    if (IsEndChar(ch))
        return;
    gui::Edit::OnChar(ch, repeat, flags);
    // Hands over the whole text after a typed character, because Finish reports the list's text
    // and not this window's.
    if (auto* list = dynamic_cast<CInPlaceList*>(GetParent()))
        list->TypeText(GetWindowText());
}

// Ends the list's edit, since an editable list ignores its own loss of focus. Focus going to the
// list leaves the edit open.
void CComboEdit::OnKillFocus(gui::Window* next)
{
    gui::Edit::OnKillFocus(next);
    auto* list = dynamic_cast<CInPlaceList*>(GetParent());
    if (list && next != list)
        list->Finish();
}

} // namespace Zint
