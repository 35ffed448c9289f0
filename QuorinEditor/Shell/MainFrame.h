// The editor's main frame: the main toolbar with its three boxes, the status bar, the control-panel
// bar on the right and the console bar at the bottom, their layout saved in the profile, and the
// frame-wide services released when it goes.
#pragma once

#include "Shell/ConsoleBar.h"

#include "Editing/TransformTypeIn.h"
#include "Panels/RolloutPanel.h"

#include "Platform/ui/ComboBox.h"
#include "Platform/ui/ControlBars.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/TabCtrl.h"

#include <memory>

namespace Zint {

// The control panel: a tab per command-panel page set; the pages come with the command panel.
class CViewUI : public gui::ControlBar {
public:
    static constexpr uint32_t kTabCtrlId = 1000;
    static constexpr uint32_t kRolloutContainerId = 1001;
    static constexpr int kTabHeaderHeight = 24;
    bool Build();
    // Tab id 1 to 4; the pages of the previous tab leave first.
    void SelectTab(int id);
    // Rebuilds the current tab (nothing before a tab was chosen).
    void ReloadTab();
    int GetCurrentTab() const { return m_CurrentTab; }
    gui::TabCtrl& GetTabCtrl() { return m_TabCtrl; }
    bool OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result) override;
    void OnSize(uint32_t type, int cx, int cy) override;

    // ---- the rollout pages below the tabs (the current tab's, Panels/CommandPanelTabs.h) ----
    ~CViewUI() override;
    gui::RolloutContainer& GetCommandPanelContainer() { return m_Container; }
    RolloutList& GetModifiers() { return m_Modifiers; }

private:
    void TabChanged();
    gui::TabCtrl m_TabCtrl;
    int m_CurrentTab = -1;
    gui::RolloutContainer m_Container;
    RolloutList m_Modifiers;
};

// A bar whose one dialog fills it.
class CConsoleBar : public gui::ControlBar {
public:
    void OnSize(uint32_t type, int cx, int cy) override;
};

// The main toolbar: the notifications of its boxes go along the frame's route (to the document), as
// its buttons' commands do.
class CMainToolBar : public gui::ToolBar {
public:
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
};

class CMainFrame : public gui::FrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

    int OnCreate() override;
    void OnClose() override;
    void OnDestroy() override;
    void OnActivate(uint32_t state, gui::Window* other, bool minimized) override;
    void OnDropFiles(const std::vector<std::string>& paths) override;

    // Stores the dock state and the two bars' own states in the profile.
    void SaveLayout();
    // The control panel and console sizes that cannot be shown (thinner than 40 pixels, wider than
    // half the frame where they dock at its side, larger than the screen) go back to their defaults
    // (235 by 200 and 200 by 100).
    void MendBarLayout();

    CViewUI* GetControlPanel() { return &m_ViewUI; }
    gui::ControlBar* GetConsoleBar() { return &m_ConsoleBar; }
    CConsoleUI* GetConsoleUI() { return &m_ConsoleUI; }
    gui::ToolBar& GetMainToolBar() { return m_MainToolBar; }
    gui::StatusBar& GetStatusBarPane() { return m_StatusBar; }
    gui::ComboBox& GetSelectionMask() { return m_SelectionMask; }
    gui::ComboBox& GetRefCoordSystem() { return m_RefCoordSystem; }
    gui::ComboBox& GetNamedSelectionBox() { return m_NamedSelectionBox; }

    // ---- the transform type-in: its object lives with the frame, its window while shown ----
    // No title closes the window (it remembers its place). Otherwise the window is kept when it is open
    // with the same percent flag, else (re)made from dialog 169; it takes the title; without a value its
    // fields are disabled and cleared, with one they are enabled and show it; offset entry ends.
    void ShowTransformTypeIn(const char* title, const Vector3* value, bool percent);
    bool IsTransformTypeInVisible() const;
    void EnableTransformTypeIn(bool enable);
    void SetTransformTypeInValid(bool valid);
    void SetTransformTypeInValue(const Vector3& value);
    // Until the document sets one, entries call nothing.
    void SetTransformTypeInCallback(TransformTypeIn::Callback callback);
    TransformTypeIn& GetTransformTypeIn() { return m_TransformDialog; }
    class TransformTypeInWindow* GetTransformTypeInWindow() { return m_TransformWindow.get(); }

private:
    void CloseTransformTypeIn();

    CMainToolBar m_MainToolBar;
    gui::StatusBar m_StatusBar;
    CViewUI m_ViewUI;
    CConsoleBar m_ConsoleBar;
    CConsoleUI m_ConsoleUI;
    gui::ComboBox m_SelectionMask, m_RefCoordSystem, m_NamedSelectionBox;
    TransformTypeIn m_TransformDialog;
    std::unique_ptr<class TransformTypeInWindow> m_TransformWindow;
};

// The application's main frame (null before it is made or when another frame is the main window).
CMainFrame* GetEditorMainFrame();

// The frame-wide services: closing flag, the overlay server, sound.
void ReleaseMainFrameServices();
// The control panel's container is rebuilt (after a level was loaded or made).
void RefreshControlPanel();

} // namespace Zint
