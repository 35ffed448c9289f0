#pragma once
// The frame window: title, menu and accelerators from its resource id, the active view, control
// bars with their saved states, and the routing of commands: view, document, frame, application.
// Menu and accelerator commands whose update handler disables them are ignored.
#include "Platform/ui/Accelerator.h"
#include "Platform/ui/ControlBars.h"
#include "Platform/ui/Menu.h"
#include "Platform/ui/Window.h"

#include <vector>

namespace Zint::gui {

class Document;
class View;

inline constexpr uint32_t FWS_ADDTOTITLE = 0x00008000;

class FrameWnd : public Window {
public:
    FrameWnd();
    ~FrameWnd() override;

    // Creates the frame on the whole screen with the title (string `resourceId`, its first part),
    // menu and accelerator table of that id.
    bool LoadFrame(uint32_t resourceId, uint32_t style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, Window* parent = nullptr);
    uint32_t GetResourceId() const { return m_resourceId; }

    Menu* GetMenu() { return &m_menu; }
    void SetMenu(Menu menu) { m_menu = std::move(menu); }
    AcceleratorTable& GetAccelerators() { return m_accel; }
    void SetAccelerators(AcceleratorTable table) { m_accel = std::move(table); }

    View* GetActiveView() const;
    void SetActiveView(View* view);
    Document* GetActiveDocument() const;
    // "<document title> - <application title>" with FWS_ADDTOTITLE.
    void UpdateFrameTitle();
    const std::string& GetAppTitle() const { return m_appTitle; }

    // Bars (owned by the derived frame).
    void AddControlBar(ControlBar* bar);
    void RemoveControlBar(ControlBar* bar);
    ControlBar* GetControlBar(uint32_t id) const;
    const std::vector<ControlBar*>& GetControlBars() const { return m_bars; }
    void EnableDocking(uint32_t alignMask) { m_dockMask = alignMask; }
    uint32_t GetDockMask() const { return m_dockMask; }
    // Docks when both the bar and the frame allow the side; false otherwise.
    bool DockControlBar(ControlBar* bar, DockSide side);
    void ShowControlBar(ControlBar* bar, bool show);
    // Visibility and dock side of every bar in the profile: "<name>-Summary" (Bars) and
    // "<name>-Bar<n>" (BarID, Visible, DockSide) sections. Loading ignores unknown bars and bad values.
    bool SaveBarState(std::string_view profileName) const;
    void LoadBarState(std::string_view profileName);
    // Status bar pane 0.
    void SetMessageText(std::string_view text);
    // The prompt of a command under the pointer (its string before "\n"), or the idle message
    // ("Ready", string 57345 when the table has it) for 0.
    void ShowCommandPrompt(uint32_t id);
    StatusBar* GetStatusBar() const;
    ToolBar* GetToolBar() const;

    // The idle update of the bars (toolbar buttons, status indicators).
    virtual void OnIdleUpdateCmdUI();
    // A menu of the frame is about to show: its items take their states from the route.
    void InitMenu(Menu& menu) { menu.UpdateFromRoute(*this); }

    bool OnCmdMsg(uint32_t id, uint32_t code, CmdUI* ui, bool probe) override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    bool PreTranslateMessage(Message& msg) override;
    void OnClose() override;
    void OnSize(uint32_t type, int cx, int cy) override;
    void PostNcDestroy() override;

    // Lays out the bars and the view in the client area: top and bottom bars across the whole width
    // (in the order they were added, the first outermost), then left and right bars between them.
    void RecalcLayout();
    // While a window front end lays out the docked bars and the view (it moves their model windows to
    // where it shows them), RecalcLayout leaves them where they are.
    void SetLayoutByFrontEnd(bool on) { m_layoutByFrontEnd = on; }
    bool IsLayoutByFrontEnd() const { return m_layoutByFrontEnd; }

private:
    uint32_t m_resourceId = 0;
    std::string m_appTitle;
    Menu m_menu;
    AcceleratorTable m_accel;
    WindowId m_activeView = 0;
    std::vector<ControlBar*> m_bars;
    uint32_t m_dockMask = 0;
    bool m_layoutByFrontEnd = false;
};

} // namespace Zint::gui
