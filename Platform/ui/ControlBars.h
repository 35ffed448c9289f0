#pragma once
// Control bars of a frame: dockable bars with a name, visibility, dock side and sizes whose state is
// kept in the profile; the toolbar (buttons, embedded controls, right-click and drop-down
// callbacks); the status bar (panes).
#include "Platform/ui/Window.h"

#include <functional>
#include <vector>

namespace Zint::gui {

enum class DockSide : uint8_t { Top, Bottom, Left, Right, Float };
// The dock-bar id of a side (AFX_IDW_DOCKBAR_*), and back.
uint32_t DockBarId(DockSide side);
bool DockSideFromBarId(uint32_t id, DockSide& side);

// CBRS_ bar style bits the bars keep.
inline constexpr uint32_t CBRS_ALIGN_LEFT = 0x1000;
inline constexpr uint32_t CBRS_ALIGN_TOP = 0x2000;
inline constexpr uint32_t CBRS_ALIGN_RIGHT = 0x4000;
inline constexpr uint32_t CBRS_ALIGN_BOTTOM = 0x8000;
inline constexpr uint32_t CBRS_ALIGN_ANY = 0xF000;
inline constexpr uint32_t CBRS_GRIPPER = 0x00400000;
inline constexpr uint32_t CBRS_TOOLTIPS = 0x0010;
inline constexpr uint32_t CBRS_FLYBY = 0x0020;
inline constexpr uint32_t CBRS_SIZE_DYNAMIC = 0x0004;

class ControlBar : public Window {
public:
    // Leaves its frame's list of bars.
    ~ControlBar() override;
    // A bar of the frame, shown unless the style lacks WS_VISIBLE.
    bool Create(std::string_view title, Window* frame, Size defaultSize, uint32_t style, uint32_t id);
    DockSide GetDockSide() const { return m_side; }
    void SetDockSide(DockSide side) { m_side = side; }
    void EnableDocking(uint32_t alignMask) { m_dockMask = alignMask; }
    uint32_t GetDockMask() const { return m_dockMask; }
    bool CanDock(DockSide side) const;
    uint32_t GetBarStyle() const { return m_barStyle; }
    void SetBarStyle(uint32_t style) { m_barStyle = style; }
    // Sizes when docked horizontally (top or bottom), vertically and floating.
    Size m_sizeHorz{200, 100}, m_sizeVert{200, 100}, m_sizeFloat{200, 100};
    Size CurrentSize() const;

    // The bar's own state (its sizes) in the profile section "<name>-Bar<id>"; loading keeps the
    // current sizes for missing or unreasonable entries.
    bool SaveState(std::string_view profileName) const;
    void LoadState(std::string_view profileName);

protected:
    bool WantsFocus() const override { return false; }

private:
    DockSide m_side = DockSide::Top;
    uint32_t m_dockMask = 0;
    uint32_t m_barStyle = 0;
};

enum class ButtonStyle : uint8_t { Button, Separator, Check, DropDown, Control };

struct ToolButton {
    uint32_t cmd = 0;
    ButtonStyle style = ButtonStyle::Button;
    bool enabled = true;
    bool checked = false;
    int width = 0;       // separators and embedded controls
    WindowId control = 0;
    std::string text;    // tooltip
};

class ToolBar : public ControlBar {
public:
    using CommandCallback = std::function<void(uint32_t cmd, void* data)>;
    using DropDownCallback = std::function<void(uint32_t cmd, const Rect& buttonScreenRect)>;

    // Buttons from a toolbar resource (0 ids are separators); false when it is missing.
    bool LoadToolBar(uint32_t resourceId);
    void SetButtons(const std::vector<uint32_t>& commands);
    void SetButtonSize(Size size) { m_buttonSize = size; }
    Size GetButtonSize() const { return m_buttonSize; }
    int GetCount() const { return static_cast<int>(m_buttons.size()); }
    const ToolButton* GetButton(int index) const;
    int CommandToIndex(uint32_t cmd) const;
    Rect GetItemRect(int index) const; // client coordinates
    int HitTest(Point p) const;
    // Button tooltips from the string table (the text after "\n" of each command's string).
    void SetTextsFromStrings();
    void SetButtonStyle(uint32_t cmd, ButtonStyle style);
    // Puts `control` (created by the caller as a child of the bar) in place of a button.
    bool InsertControl(uint32_t cmd, Window& control, int width);

    // Right clicks on registered commands go to the callback; elsewhere to the bar's own menu.
    void SetRightClickCommands(std::vector<uint32_t> commands, CommandCallback callback, void* data);
    void SetDefaultMenuCallback(std::function<void(Point screen)> callback) { m_kitMenu = std::move(callback); }
    void SetDropDownCallback(DropDownCallback callback) { m_dropDown = std::move(callback); }

    // States of the command buttons from the route (while idle).
    void UpdateButtons(CommandTarget& route);

    // What the user does.
    void ClickButton(uint32_t cmd);
    void ClickDropDownArrow(uint32_t cmd);
    void RightClick(Point client);
    void OnLButtonUp(uint32_t flags, Point p) override;
    void OnRButtonUp(uint32_t flags, Point p) override;

private:
    // Keeps embedded controls over their buttons after the layout changed.
    void PlaceControls();
    std::vector<ToolButton> m_buttons;
    Size m_buttonSize{23, 22};
    std::vector<uint32_t> m_rightClickCommands;
    CommandCallback m_rightClick;
    void* m_rightClickData = nullptr;
    std::function<void(Point)> m_kitMenu;
    DropDownCallback m_dropDown;
};

class StatusBar : public ControlBar {
public:
    // Pane 0 (ID_SEPARATOR) is the message pane; the others show their indicator's text while on.
    void SetIndicators(const std::vector<uint32_t>& ids);
    int GetPaneCount() const { return static_cast<int>(m_panes.size()); }
    uint32_t GetPaneId(int index) const;
    bool SetPaneText(int index, std::string_view text);
    std::string GetPaneText(int index) const;
    // The caps, num and scroll indicators from the key toggles.
    void UpdateIndicators();

private:
    struct Pane {
        uint32_t id;
        std::string text;
    };
    std::vector<Pane> m_panes;
};

} // namespace Zint::gui
