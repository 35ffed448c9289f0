/*
 * Docks, sizes and persists the bars around a frame, and runs the toolbar and status bar built on
 * them. A toolbar holds its buttons as one left-to-right row. GetItemRect derives each position
 * from the widths before it, and hit testing, embedded controls and drop-down menus use that
 * result, so a style or width change moves the buttons that follow. Mouse releases are hit-tested,
 * then posted to the parent as WM_COMMAND or handed to a callback. Status bar panes are addressed
 * by index, and the key indicators among them are filled from the input state.
 */
#include "Platform/ui/ControlBars.h"
#include "Platform/ui/EventLoop.h"

#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/FrameworkIds.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Resources.h"
#include "Platform/win32/Profile.h"

#include <algorithm>
#include <string>

namespace Zint::gui {

namespace {
constexpr int kMaxBarSize = 16384;
// Builds the profile section of one bar: name "Main" and id 5 give "Main-Bar5". Saving and loading
// share it, so both find the same entries as long as the bar's id stays the same.
std::string BarSection(std::string_view profileName, uint32_t id) {
    return std::string(profileName) + "-Bar" + std::to_string(id);
}
} // namespace

uint32_t DockBarId(DockSide side) {
    switch (side) {
    case DockSide::Top: return AFX_IDW_DOCKBAR_TOP;
    case DockSide::Left: return AFX_IDW_DOCKBAR_LEFT;
    case DockSide::Right: return AFX_IDW_DOCKBAR_RIGHT;
    case DockSide::Bottom: return AFX_IDW_DOCKBAR_BOTTOM;
    // A floating bar sits in no dock bar, hence 0.
    case DockSide::Float: return 0;
    }
    return 0;
}

// Searches the four docked sides only, so 0 is not reported as Float. On false, `side` is left
// untouched.
bool DockSideFromBarId(uint32_t id, DockSide& side) {
    for (DockSide s : {DockSide::Top, DockSide::Left, DockSide::Right, DockSide::Bottom})
        if (DockBarId(s) == id) {
            side = s;
            return true;
        }
    return false;
}

ControlBar::~ControlBar() {
    // The cast gives null both without a parent and for a parent that is not a FrameWnd; such a
    // bar has no list to leave.
    if (auto* frame = dynamic_cast<FrameWnd*>(GetParent())) frame->RemoveControlBar(this);
}

// Resets all three sizes to the default, so LoadState has to come after Create or the loaded sizes
// are lost.
bool ControlBar::Create(std::string_view title, Window* frame, Size defaultSize, uint32_t style, uint32_t id) {
    m_sizeHorz = m_sizeVert = m_sizeFloat = defaultSize;
    return Window::Create("ControlBar", title, style | WS_CHILD, Rect::FromSize(0, 0, defaultSize.cx, defaultSize.cy), frame, id);
}

// Floating is allowed whatever the mask says. With the initial mask of 0 it is the only side
// accepted, until EnableDocking is called.
bool ControlBar::CanDock(DockSide side) const {
    switch (side) {
    case DockSide::Top: return m_dockMask & CBRS_ALIGN_TOP;
    case DockSide::Bottom: return m_dockMask & CBRS_ALIGN_BOTTOM;
    case DockSide::Left: return m_dockMask & CBRS_ALIGN_LEFT;
    case DockSide::Right: return m_dockMask & CBRS_ALIGN_RIGHT;
    case DockSide::Float: return true;
    }
    return false;
}

Size ControlBar::CurrentSize() const {
    switch (m_side) {
    case DockSide::Top: case DockSide::Bottom: return m_sizeHorz;
    case DockSide::Left: case DockSide::Right: return m_sizeVert;
    case DockSide::Float: return m_sizeFloat;
    }
    return m_sizeHorz;
}

bool ControlBar::SaveState(std::string_view profileName) const {
    Profile& p = GetAppProfile();
    ProfileBatch batch(p);
    const std::string s = BarSection(profileName, GetDlgCtrlID());
    const std::pair<const char*, int> values[] = {{"HorzCX", m_sizeHorz.cx}, {"HorzCY", m_sizeHorz.cy}, {"VertCX", m_sizeVert.cx},
                                                 {"VertCY", m_sizeVert.cy}, {"FloatCX", m_sizeFloat.cx}, {"FloatCY", m_sizeFloat.cy}};
    bool ok = true;
    // The write stands before `&& ok` so that one failed entry does not keep the later ones from
    // being written.
    for (const auto& [key, v] : values) ok = p.WriteInt(s, key, v) && ok;
    // End() comes first for the same reason: the batch is ended even when a write failed.
    return batch.End() && ok;
}

void ControlBar::LoadState(std::string_view profileName) {
    const Profile& p = GetAppProfile();
    const std::string s = BarSection(profileName, GetDlgCtrlID());
    auto load = [&](const char* key, int32_t& v) {
        // A missing entry reads as -1, which fails the range test below, so the current value
        // stays. Each dimension is judged on its own; a bad width does not discard a good height.
        const int x = p.GetInt(s, key, -1);
        if (x >= 0 && x <= kMaxBarSize) v = x;
    };
    load("HorzCX", m_sizeHorz.cx);
    load("HorzCY", m_sizeHorz.cy);
    load("VertCX", m_sizeVert.cx);
    load("VertCY", m_sizeVert.cy);
    load("FloatCX", m_sizeFloat.cx);
    load("FloatCY", m_sizeFloat.cy);
}

bool ToolBar::LoadToolBar(uint32_t resourceId) {
    const ToolBarResource* r = GetResources().FindToolBar(resourceId);
    // Returns before anything changes: the old buttons and button size stay.
    if (!r) return false;
    // The 7 extra pixels surround the image: a 16x15 image gives 23x22, the same as the initial
    // m_buttonSize.
    m_buttonSize = {r->buttonWidth + 7, r->buttonHeight + 7};
    SetButtons(r->commands);
    return true;
}

// Rebuilds the row from scratch, dropping tooltips, styles and embedded controls.
// SetTextsFromStrings, SetButtonStyle and InsertControl therefore belong after it.
void ToolBar::SetButtons(const std::vector<uint32_t>& commands) {
    m_buttons.clear();
    for (uint32_t cmd : commands) {
        ToolButton b;
        b.cmd = cmd;
        b.style = cmd == ID_SEPARATOR ? ButtonStyle::Separator : ButtonStyle::Button;
        // Ordinary buttons keep width 0 because GetItemRect takes theirs from m_buttonSize.
        b.width = cmd == ID_SEPARATOR ? 8 : 0;
        m_buttons.push_back(b);
    }
    Invalidate(false);
}

// The pointer goes into m_buttons, so it must not be kept across SetButtons.
const ToolButton* ToolBar::GetButton(int index) const {
    return index >= 0 && index < GetCount() ? &m_buttons[static_cast<size_t>(index)] : nullptr;
}

int ToolBar::CommandToIndex(uint32_t cmd) const {
    // Separators share one id, so it cannot identify a button. For a repeated command the first
    // button wins.
    if (cmd == ID_SEPARATOR) return -1;
    for (int i = 0; i < GetCount(); ++i)
        if (m_buttons[static_cast<size_t>(i)].cmd == cmd) return i;
    return -1;
}

// With 23-pixel buttons, a button, a separator and a drop-down start at x 0, 23 and 31, and the
// drop-down is 23 + 14 = 37 wide. An index outside the row gives an empty rectangle.
Rect ToolBar::GetItemRect(int index) const {
    int x = 0;
    for (int i = 0; i < GetCount(); ++i) {
        const ToolButton& b = m_buttons[static_cast<size_t>(i)];
        const int w = (b.style == ButtonStyle::Separator || b.style == ButtonStyle::Control) ? b.width
                      : b.style == ButtonStyle::DropDown ? m_buttonSize.cx + 14 : m_buttonSize.cx;
        if (i == index) return Rect::FromSize(x, 0, w, m_buttonSize.cy);
        x += w;
    }
    return {};
}

// Separators and embedded controls can be hit too; the click methods sort them out.
int ToolBar::HitTest(Point p) const {
    for (int i = 0; i < GetCount(); ++i)
        if (GetItemRect(i).Contains(p)) return i;
    return -1;
}

void ToolBar::SetTextsFromStrings() {
    for (ToolButton& b : m_buttons)
        if (b.cmd != ID_SEPARATOR) b.text = GetResources().Strings().Tooltip(b.cmd);
}

void ToolBar::SetButtonStyle(uint32_t cmd, ButtonStyle style) {
    const int i = CommandToIndex(cmd);
    // A slot with an embedded control keeps its style, since its width and window depend on it.
    if (i < 0 || m_buttons[static_cast<size_t>(i)].style == ButtonStyle::Control) return;
    m_buttons[static_cast<size_t>(i)].style = style;
    // Turning a button into a drop-down widens it by 14, which shifts embedded controls further
    // right.
    PlaceControls();
}

void ToolBar::PlaceControls() {
    for (int i = 0; i < GetCount(); ++i) {
        const ToolButton& b = m_buttons[static_cast<size_t>(i)];
        // Controls are held by window id and looked up each time, so one that no longer exists is
        // skipped.
        Window* c = b.style == ButtonStyle::Control ? Window::FromId(b.control) : nullptr;
        if (!c) continue;
        const Rect r = GetItemRect(i);
        // Position and width come from the slot; the height stays the control's own.
        c->MoveWindow(Rect::FromSize(r.left, r.top, b.width, c->GetWindowRectInParent().Height()));
    }
    Invalidate(false);
}

bool ToolBar::InsertControl(uint32_t cmd, Window& control, int width) {
    const int i = CommandToIndex(cmd);
    // Both checks precede any change, so a refused control leaves the button as it was.
    if (i < 0 || !control.IsWindow()) return false;
    ToolButton& b = m_buttons[static_cast<size_t>(i)];
    b.style = ButtonStyle::Control;
    b.width = std::max(0, width);
    b.control = control.GetId();
    PlaceControls();
    return true;
}

void ToolBar::SetRightClickCommands(std::vector<uint32_t> commands, CommandCallback callback, void* data) {
    m_rightClickCommands = std::move(commands);
    m_rightClick = std::move(callback);
    m_rightClickData = data;
}

void ToolBar::UpdateButtons(CommandTarget& route) {
    for (ToolButton& b : m_buttons) {
        if (b.style == ButtonStyle::Separator || b.style == ButtonStyle::Control) continue;
        const CmdUI ui = QueryCommandState(route, b.cmd);
        // Compared before the new state is stored, so an idle pass without changes causes no
        // repaint.
        if (b.enabled != ui.IsEnabled() || b.checked != (ui.GetCheck() != 0)) Invalidate(false);
        b.enabled = ui.IsEnabled();
        b.checked = ui.GetCheck() != 0;
    }
}

// Uses the enabled state stored by the last UpdateButtons. The command is posted, not sent, so its
// handler runs after this call has returned.
void ToolBar::ClickButton(uint32_t cmd) {
    const int i = CommandToIndex(cmd);
    if (i < 0 || !IsWindowEnabled()) return;
    const ToolButton& b = m_buttons[static_cast<size_t>(i)];
    if (!b.enabled || b.style == ButtonStyle::Control) return;
    if (Window* owner = GetParent()) owner->PostMessage(WM_COMMAND, MakeWParam(cmd, 0), 0);
}

void ToolBar::ClickDropDownArrow(uint32_t cmd) {
    const int i = CommandToIndex(cmd);
    if (i < 0 || m_buttons[static_cast<size_t>(i)].style != ButtonStyle::DropDown || !m_dropDown) return;
    Rect r = GetItemRect(i);
    const Point o = ClientToScreen({0, 0});
    r.Offset(o.x, o.y);
    // Calls a copy, so the callback may replace m_dropDown while it is still running.
    auto cb = m_dropDown;
    cb(cmd, r);
}

void ToolBar::RightClick(Point client) {
    const int i = HitTest(client);
    const ToolButton* b = GetButton(i);
    // `b` is null when the point hits no button; that case, like an unregistered command, goes on
    // to the bar's own menu.
    if (b && m_rightClick && std::find(m_rightClickCommands.begin(), m_rightClickCommands.end(), b->cmd) != m_rightClickCommands.end()) {
        auto cb = m_rightClick;
        cb(b->cmd, m_rightClickData);
        return;
    }
    if (m_kitMenu) m_kitMenu(ClientToScreen(client));
}

void ToolBar::OnLButtonUp(uint32_t, Point p) {
    const ToolButton* b = GetButton(HitTest(p));
    if (!b) return;
    // The arrow is the last 14 pixels of a drop-down button.
    const Rect r = GetItemRect(HitTest(p));
    // A drop-down spanning x 31 to 68 opens its menu from x 54 on; left of that it acts as a plain
    // button.
    if (b->style == ButtonStyle::DropDown && p.x >= r.right - 14) ClickDropDownArrow(b->cmd);
    else ClickButton(b->cmd);
}

void ToolBar::OnRButtonUp(uint32_t, Point p) { RightClick(p); }

void StatusBar::SetIndicators(const std::vector<uint32_t>& ids) {
    // Existing pane texts are dropped with the old panes; the new ones start empty.
    m_panes.clear();
    for (uint32_t id : ids) m_panes.push_back({id, {}});
    Invalidate(false);
}

uint32_t StatusBar::GetPaneId(int index) const {
    return index >= 0 && index < GetPaneCount() ? m_panes[static_cast<size_t>(index)].id : 0;
}

bool StatusBar::SetPaneText(int index, std::string_view text) {
    if (index < 0 || index >= GetPaneCount()) return false;
    m_panes[static_cast<size_t>(index)].text = std::string(text);
    Invalidate(false);
    return true;
}

std::string StatusBar::GetPaneText(int index) const {
    return index >= 0 && index < GetPaneCount() ? m_panes[static_cast<size_t>(index)].text : std::string();
}

void StatusBar::UpdateIndicators() {
    const InputState& in = EventLoop::Get().Input();
    for (Pane& p : m_panes) {
        const char* on = nullptr;
        bool toggled = false;
        if (p.id == ID_INDICATOR_CAPS) on = "CAP", toggled = in.IsToggled(VK_CAPITAL);
        else if (p.id == ID_INDICATOR_NUM) on = "NUM", toggled = in.IsToggled(VK_NUMLOCK);
        else if (p.id == ID_INDICATOR_SCRL) on = "SCRL", toggled = in.IsToggled(VK_SCROLL);
        // Panes with other ids, such as the message pane, keep the text set through SetPaneText.
        if (!on) continue;
        const std::string& custom = GetResources().Strings().Get(p.id);
        // A string resource for the indicator replaces the built-in label. With the toggle off the
        // pane is emptied, not removed, so pane indexes stay stable.
        p.text = toggled ? (custom.empty() ? std::string(on) : custom) : std::string();
    }
}

} // namespace Zint::gui
