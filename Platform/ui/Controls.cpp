/*
 * Keeps the state of the small controls and turns user input into parent notifications. Setters
 * bring values into range and request a repaint, while clicks, keys and arrow presses go through
 * Click, Spin or MoveByUser, which do nothing on a disabled window. A parent's handler may destroy
 * the control that notified it. Code that goes on after a notification therefore saves the window
 * id first and checks that it still leads to the same object before touching members.
 */
#include "Platform/ui/Controls.h"

#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Styles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Zint::gui {

bool Static::Create(std::string_view text, uint32_t style, const Rect& rect, Window* parent, uint32_t id) {
    return Window::Create("Static", text, style | WS_CHILD, rect, parent, id);
}

bool Button::Create(std::string_view text, uint32_t style, const Rect& rect, Window* parent, uint32_t id) {
    return Window::Create("Button", text, style | WS_CHILD, rect, parent, id);
}

// The type is a number within the BS_TYPEMASK bits, not a set of flags, so it has to be compared
// whole after masking.
uint32_t Button::GetButtonType() const { return GetStyle() & BS_TYPEMASK; }
bool Button::IsDefault() const { return GetButtonType() == BS_DEFPUSHBUTTON; }

void Button::SetPicture(Picture picture) {
    if (m_picture == picture) return;
    m_picture = picture;
    Invalidate(false);
}

void Button::SetCheck(int check) {
    // Unknown states count as unchecked.
    if (check < BST_UNCHECKED || check > BST_INDETERMINATE) check = BST_UNCHECKED;
    if (m_check == check) return;
    m_check = check;
    Invalidate(false);
}

void Button::Click() {
    if (!IsWindowEnabled()) return;
    const WindowId self = GetId();
    switch (GetButtonType()) {
    // An indeterminate box becomes checked, as only BST_CHECKED leads to unchecked.
    case BS_AUTOCHECKBOX: SetCheck(m_check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED); break;
    // Cycles unchecked, checked, indeterminate (0, 1, 2) and back to 0.
    case BS_AUTO3STATE: SetCheck((m_check + 1) % 3); break;
    case BS_AUTORADIOBUTTON: {
        // The group runs from the nearest WS_GROUP at or before this button to the next WS_GROUP.
        if (Window* parent = GetParent()) {
            const auto& sib = parent->GetChildren();
            auto me = std::find(sib.begin(), sib.end(), this);
            auto first = me;
            while (first != sib.begin() && !((*first)->GetStyle() & WS_GROUP)) --first;
            // For siblings A (WS_GROUP), B, C, D (WS_GROUP), a click on C walks back to A, clears
            // A and B and stops at D. Without any WS_GROUP before it, the group starts at the
            // first child.
            for (auto it = first; it != sib.end(); ++it) {
                // `first` usually carries WS_GROUP itself, so it must not end the loop.
                if (it != first && ((*it)->GetStyle() & WS_GROUP)) break;
                auto* b = dynamic_cast<Button*>(*it);
                if (b && b->GetButtonType() == BS_AUTORADIOBUTTON && b != this) b->SetCheck(BST_UNCHECKED);
            }
        }
        SetCheck(BST_CHECKED);
        break;
    }
    // Other types, push buttons among them, keep their check state and only notify.
    default: break;
    }
    if (Window::FromId(self) == this) NotifyParent(BN_CLICKED);
}

// A release outside the button does not click.
void Button::OnLButtonUp(uint32_t, Point p) {
    if (GetClientRect().Contains(p)) Click();
}

// Acting on release keeps a held space bar from clicking repeatedly.
void Button::OnKeyUp(uint32_t vk, uint32_t, uint32_t) {
    if (vk == VK_SPACE) Click();
}

void ColorButton::SetColor(uint32_t color) {
    // Drops the top byte before comparing: 0xFF112233 is stored as 0x112233, and a difference in
    // that byte alone is no change.
    color &= 0x00FFFFFFu;
    if (color == m_color) return;
    m_color = color;
    Invalidate(false);
}

// Replaces Button::Click entirely, so the parent gets the CPN_ codes and no BN_CLICKED.
void ColorButton::Click() {
    if (!IsWindowEnabled()) return;
    const WindowId self = GetId();
    // The dialog edits a copy, so Cancel leaves m_color alone.
    uint32_t color = m_color;
    if (!ChooseColor(color, this)) {
        if (Window::FromId(self) == this) NotifyParent(CPN_SELENDCANCEL);
        return;
    }
    // The button may have been destroyed while the dialog was open.
    if (Window::FromId(self) != this) return;
    SetColor(color);
    NotifyParent(CPN_SELCHANGE);
    if (Window::FromId(self) == this) NotifyParent(CPN_SELENDOK);
}

bool GroupBox::Create(std::string_view text, uint32_t style, const Rect& rect, Window* parent, uint32_t id) {
    // The caller's type bits are cleared first; combined with BS_GROUPBOX they could form another
    // type.
    return Button::Create(text, (style & ~BS_TYPEMASK) | BS_GROUPBOX, rect, parent, id);
}

bool ProgressBar::Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id) {
    return Window::Create("msctls_progress32", "", style | WS_CHILD, rect, parent, id);
}

void ProgressBar::SetRange32(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
    // The range may be given reversed, but std::clamp needs its lower bound first, hence min and
    // max.
    m_pos = std::clamp(m_pos, std::min(lower, upper), std::max(lower, upper));
    Invalidate(false);
}

int ProgressBar::SetPos(int pos) {
    const int prev = m_pos;
    m_pos = std::clamp(pos, std::min(m_lower, m_upper), std::max(m_lower, m_upper));
    if (prev != m_pos) Invalidate(false);
    return prev;
}

int ProgressBar::SetStep(int step) {
    const int prev = m_step;
    m_step = step;
    return prev;
}

int ProgressBar::StepIt() {
    const int prev = m_pos;
    // Past the upper end the bar starts over from the lower end.
    const long long next = static_cast<long long>(m_pos) + m_step;
    const long long lo = std::min(m_lower, m_upper), hi = std::max(m_lower, m_upper);
    // In 0 to 100 with step 10, position 95 goes to 105 and wraps to 5. A step longer than the
    // range stops at the upper end, and a negative step stops at the lower end without wrapping.
    m_pos = static_cast<int>(next > hi ? std::min(hi, lo + (next - hi)) : std::max(lo, next));
    Invalidate(false);
    return prev;
}

bool SpinCtrl::Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id) {
    return Window::Create("msctls_updown32", "", style | WS_CHILD, rect, parent, id);
}

void SpinCtrl::SetRange32(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
    // Setting the position again clamps it to the new range and refreshes the buddy's text.
    SetPos32(m_pos);
}

int SpinCtrl::SetPos32(int pos) {
    const int prev = m_pos;
    m_pos = std::clamp(pos, std::min(m_lower, m_upper), std::max(m_lower, m_upper));
    ShowInBuddy();
    return prev;
}

void SpinCtrl::SetBuddy(Window* buddy) {
    // Only the id is kept, so each use looks the buddy up again. Null detaches it.
    m_buddy = buddy ? buddy->GetId() : 0;
    ShowInBuddy();
}

void SpinCtrl::ShowInBuddy() {
    if (!(GetStyle() & UDS_SETBUDDYINT)) return;
    if (Window* b = GetBuddy()) b->SetWindowText(std::to_string(m_pos));
}

void SpinCtrl::Spin(int delta) {
    if (!IsWindowEnabled() || delta == 0) return;
    SpinNotify n;
    n.pos = m_pos;
    n.delta = delta;
    const WindowId self = GetId();
    // A non-zero answer to the notification cancels the change; the parent may change the delta.
    if (NotifyParent(UDN_DELTAPOS, n) != 0 || Window::FromId(self) != this) return;
    const int lo = std::min(m_lower, m_upper), hi = std::max(m_lower, m_upper);
    // A reversed range turns the direction: from 100 down to 0, an up press at 50 gives 49. The
    // sum is 64-bit so that a position near the int limits does not overflow before the range
    // checks.
    long long next = static_cast<long long>(m_pos) + (m_lower <= m_upper ? n.delta : -n.delta);
    // Wrapping lands on the opposite end without carrying the excess: in 0 to 100, 98 plus 5 gives
    // 0 with UDS_WRAP and 100 without.
    if (next > hi) next = (GetStyle() & UDS_WRAP) ? lo : hi;
    if (next < lo) next = (GetStyle() & UDS_WRAP) ? hi : lo;
    SetPos32(static_cast<int>(next));
}

void SpinCtrl::OnKeyDown(uint32_t vk, uint32_t, uint32_t) {
    if (vk == VK_UP) Spin(1);
    if (vk == VK_DOWN) Spin(-1);
}

bool Slider::Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id) {
    return Window::Create("msctls_trackbar32", "", style | WS_CHILD, rect, parent, id);
}

void Slider::SetRange(int minimum, int maximum) {
    // Stores the ends in order; the clamps on m_min and m_max rely on that.
    m_min = std::min(minimum, maximum);
    m_max = std::max(minimum, maximum);
    m_pos = std::clamp(m_pos, m_min, m_max);
    Invalidate(false);
}

void Slider::SetPos(int pos) {
    m_pos = std::clamp(pos, m_min, m_max);
    Drawn();
}

void Slider::Drawn() {
    Invalidate(false);
    NotifyHeader header;
    NotifyParent(NM_CUSTOMDRAW, header);
}

void Slider::MoveByUser(int pos) {
    if (!IsWindowEnabled()) return;
    // Stored before the message goes out, so a WM_HSCROLL handler calling GetPos sees the new
    // position. For position 50 the first parameter is 50 * 65536 + 4 = 3276804.
    m_pos = std::clamp(pos, m_min, m_max);
    const WindowId self = GetId();
    if (Window* parent = GetParent())
        parent->SendMessage(WM_HSCROLL, uint64_t(TB_THUMBPOSITION) | (uint64_t(uint16_t(m_pos)) << 16), int64_t(self));
    if (Window::FromId(self) == this) Drawn();
}

void Slider::OnKeyDown(uint32_t vk, uint32_t, uint32_t) {
    // A page is a fifth of the range, 20 for 0 to 100, and at least 1 so that short ranges still
    // move.
    const int page = std::max(1, (m_max - m_min) / 5);
    switch (vk) {
    case VK_LEFT: case VK_DOWN: MoveByUser(m_pos - 1); break;
    case VK_RIGHT: case VK_UP: MoveByUser(m_pos + 1); break;
    case VK_PRIOR: MoveByUser(m_pos - page); break;
    case VK_NEXT: MoveByUser(m_pos + page); break;
    case VK_HOME: MoveByUser(m_min); break;
    case VK_END: MoveByUser(m_max); break;
    default: break;
    }
}

bool ImageBox::Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id) {
    return Window::Create("Static", "", style | WS_CHILD, rect, parent, id);
}

bool ImageBox::ResizeBuffer(int width, int height, uint32_t fill) {
    constexpr int kMaxSide = 16384;
    // A refused size leaves the old buffer intact. A side of 0 is accepted and gives an empty
    // buffer.
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return false;
    m_width = width;
    m_height = height;
    // May reallocate, so pointers from Pixels() have to be fetched again.
    m_pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
    BufferChanged();
    return true;
}

void ImageBox::Fill(uint32_t argb) {
    std::fill(m_pixels.begin(), m_pixels.end(), argb);
    BufferChanged();
}

uint32_t ImageList::GetIconId(int index) const {
    // An index outside the list gives 0.
    return index >= 0 && index < GetImageCount() ? m_icons[static_cast<size_t>(index)] : 0;
}

} // namespace Zint::gui
