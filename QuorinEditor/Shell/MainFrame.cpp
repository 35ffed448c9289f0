/*
 * Builds the editor's main window and ties it to the document, the profile and the control panel.
 * OnCreate makes and docks the bars, opens the first tab, then loads the stored layout and
 * corrects it; OnClose stores the layout and OnDestroy the remaining settings. Toolbar commands
 * are passed on to the frame's route or the active document. The transform type-in keeps its state
 * in a member of the frame and has a window only while shown. The global activity and closing
 * flags are also set here.
 */
#include "Shell/MainFrame.h"

#include "Shell/EditorApp.h"
#include "Shell/EditorResources.h"
#include "Shell/QuorinDoc.h"

#include "Editing/TransformTypeInWindow.h"
#include "Panels/CommandPanelTabs.h"

#include "World/World.h"

#include "Kernel/ConVar.h"
#include "Kernel/Report.h"
#include "Platform/ui/App.h"
#include "Platform/ui/Document.h"
#include "Platform/ui/FrameworkIds.h"
#include "Platform/ui/Menu.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Resources.h"
#include "Platform/win32/Profile.h"
#include "Platform/win32/WindowRecord.h"
#include "Platform/win32/SafeSave.h"
#include "UI/UIServer.h"

#include <algorithm>

namespace Zint {

namespace {

constexpr uint32_t kCmdMove = 32800, kCmdRotate = 32801, kCmdScale = 32802;
// These ids serve both as the toolbar buttons that the boxes replace and as the boxes' own control
// ids.
constexpr uint32_t kCmdSelectionMask = 32803, kCmdRefCoord = 32814, kCmdNamedSelection = 32819;

struct Tab {
    const char* text;
    int image;
    int id;
};
// The ids must run from 1 in table order, because SelectTab turns an id into a tab index by
// subtracting 1. The image numbers are independent of that order.
constexpr Tab kTabs[] = {{"Objects", 2, 1}, {"Terrain", 0, 2}, {"Display", 1, 3}, {"Layers", 3, 4}};

// The two sizing bars' default sizes, and the thinnest a bar can be and still show something.
constexpr gui::Size kControlPanelSize{235, 200}, kConsoleSize{200, 100};
constexpr int kMinBarExtent = 40;

// A stored size outside the range is the default again; true when it was.
bool MendSize(gui::Size& size, gui::Size fallback, int maxWidth, int maxHeight)
{
    // Both limits are inclusive, and one bad extent resets the whole size: with limits of 500 by
    // 1080, a stored 600 by 300 becomes the fallback, not 500 by 300.
    if (size.cx >= kMinBarExtent && size.cy >= kMinBarExtent && size.cx <= maxWidth && size.cy <= maxHeight)
        return false;
    size = fallback;
    return true;
}

// Creates a combo box as a child of the toolbar, fills it, selects its first entry if it has one,
// and puts it in the place of the button with the same command id. The height passed is that of
// the box with its list open.
bool MakeBox(gui::ComboBox& box, gui::ToolBar& bar, uint32_t cmd, int width, int listHeight, uint32_t kind,
             std::initializer_list<const char*> entries)
{
    if (!box.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | kind, gui::Rect::FromSize(0, 0, width, listHeight), &bar, cmd))
        return false;
    for (const char* e : entries)
        box.AddString(e);
    if (box.GetCount() > 0)
        box.SetCurSel(0);
    return bar.InsertControl(cmd, box, width);
}

} // namespace

bool CMainToolBar::OnCommand(uint64_t wParam, int64_t lParam)
{
    // The low word of wParam is the control id and the high word the notification code. The
    // nearest frame above the toolbar gets both; without one the toolbar's own handling applies.
    for (gui::Window* w = GetParent(); w; w = w->GetParent())
        if (auto* frame = dynamic_cast<gui::FrameWnd*>(w))
            return frame->OnCmdMsg(gui::LoWord(wParam), gui::HiWord(wParam), nullptr, false);
    return gui::ToolBar::OnCommand(wParam, lParam);
}

// ---- control panel ----

bool CViewUI::Build()
{
    // The tab control and the rollout container share the same area, and WS_CLIPSIBLINGS keeps the
    // tab control from painting over the container.
    if (!m_TabCtrl.Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, GetClientRect(), this, kTabCtrlId))
        return false;
    int index = 0;
    for (const Tab& t : kTabs)
        m_TabCtrl.InsertItem(index++, t.text, t.image, uint64_t(t.id));
    if (!m_Container.Create(GetClientRect(), this, kRolloutContainerId))
        return false;
    // Both the page list and the command panel need the container before any tab is chosen, as the
    // pages are created inside it. Build itself chooses no tab; OnCreate does so afterwards.
    m_Modifiers.SetContainer(&m_Container);
    SetCommandPanelContainer(&m_Container);
    // Both children were created with the full client rectangle; this call moves the container
    // below the tab header.
    OnSize(0, GetClientRect().Width(), GetClientRect().Height());
    return true;
}

CViewUI::~CViewUI()
{
    // The pages are removed while the container they sit in still exists.
    m_Modifiers.RemoveAll();
    // The shared pointer is cleared only if it still refers to this panel's container. The Zint::
    // prefix is needed because the member function of the same name would otherwise be found.
    if (Zint::GetCommandPanelContainer() == &m_Container)
        SetCommandPanelContainer(nullptr);
}

void CViewUI::SelectTab(int id)
{
    if (!ZINT_CHECK_TEXT(m_TabCtrl.IsWindow(), "pTabCtrl"))
        return;
    if (id < 1 || id > 4)
        return;
    m_TabCtrl.SetCurSel(id - 1);
    // Setting the selection from code does not send TCN_SELCHANGE, so the pages are exchanged by
    // hand. This happens even when the tab is already current, which ReloadTab relies on.
    TabChanged();
}

void CViewUI::ReloadTab()
{
    if (m_CurrentTab != -1)
        SelectTab(m_CurrentTab);
}

void CViewUI::TabChanged()
{
    const int sel = m_TabCtrl.GetCurSel();
    const auto* item = sel >= 0 ? m_TabCtrl.GetItem(sel) : nullptr;
    // The id comes from the item's parameter, stored by Build. With no selection, or an id outside
    // 1 to 4, the old pages still leave and the current tab becomes -1, so ReloadTab does nothing.
    const int id = item ? int(item->param) : -1;
    m_Modifiers.RemoveAll();
    m_CurrentTab = (id >= 1 && id <= 4) ? id : -1;
    if (m_CurrentTab != -1)
        AddCommandPanelTabPages(m_Modifiers, m_CurrentTab);
}

bool CViewUI::OnNotify(uint64_t, gui::NotifyHeader& header, int64_t& result)
{
    // Notifications from other controls are left unhandled; those of the tab control are reported
    // as handled with result 0, even when nothing was done.
    if (header.idFrom != kTabCtrlId)
        return false;
    if (header.code == TCN_SELCHANGE)
        TabChanged();
    result = 0;
    return true;
}

void CViewUI::OnSize(uint32_t, int cx, int cy)
{
    // Sizes can arrive before Build has made the children, hence the window checks. The container
    // gets what the 24-pixel header leaves, so a height of 200 gives 176 and a height of 20 gives
    // 0.
    if (m_TabCtrl.IsWindow())
        m_TabCtrl.MoveWindow(gui::Rect::FromSize(0, 0, cx, cy));
    if (m_Container.IsWindow())
        m_Container.MoveWindow(gui::Rect::FromSize(0, kTabHeaderHeight, cx, std::max(0, cy - kTabHeaderHeight)));
}

void CConsoleBar::OnSize(uint32_t, int cx, int cy)
{
    // Each child gets the whole area, so a second child would lie over the first.
    for (gui::Window* child : GetChildren())
        child->MoveWindow(gui::Rect::FromSize(0, 0, cx, cy));
}

// ---- frame ----

CMainFrame::CMainFrame()
{
    // The WS_VISIBLE bit is the bar's own state and stays set while a parent is hidden, so
    // toggling does not depend on the frame being visible. The check marks below read the same
    // bit.
    MapCommand(res::ID_CONTROL_PANEL, [this] { ShowControlBar(&m_ViewUI, !(m_ViewUI.GetStyle() & WS_VISIBLE)); });
    MapCommand(res::ID_CONSOLE_BAR, [this] { ShowControlBar(&m_ConsoleBar, !(m_ConsoleBar.GetStyle() & WS_VISIBLE)); });
    MapUpdate(res::ID_CONTROL_PANEL, [this](gui::CmdUI& ui) { ui.SetCheck((m_ViewUI.GetStyle() & WS_VISIBLE) ? 1 : 0); });
    MapUpdate(res::ID_CONSOLE_BAR, [this](gui::CmdUI& ui) { ui.SetCheck((m_ConsoleBar.GetStyle() & WS_VISIBLE) ? 1 : 0); });
}

CMainFrame::~CMainFrame()
{
    // The window is destroyed here, while the object is still a CMainFrame with its members alive;
    // from a base class destructor the OnDestroy override would no longer be reached.
    if (IsWindow())
        DestroyWindow();
}

CMainFrame* GetEditorMainFrame()
{
    gui::App* app = gui::App::Get();
    return app ? dynamic_cast<CMainFrame*>(app->GetMainWnd()) : nullptr;
}

// ---- transform type-in ----

bool CMainFrame::IsTransformTypeInVisible() const { return m_TransformWindow && m_TransformWindow->IsWindow(); }

void CMainFrame::CloseTransformTypeIn()
{
    // A live window is closed through its own cancel handling before its object is deleted; an
    // object whose window is already gone is just deleted.
    if (IsTransformTypeInVisible())
        m_TransformWindow->OnCancel();
    m_TransformWindow.reset();
}

void CMainFrame::ShowTransformTypeIn(const char* title, const Vector3* value, bool percent)
{
    if (!title) {
        CloseTransformTypeIn();
        return;
    }
    const bool keep = IsTransformTypeInVisible() && m_TransformDialog.IsPercentMode() == percent;
    if (!keep) {
        CloseTransformTypeIn();
        // The value and the percent mode are set before the window is created, so it starts out
        // with them; a missing value counts as a default Vector3.
        m_TransformDialog.SetValue(value ? *value : Vector3());
        m_TransformDialog.SetPercentMode(percent);
        m_TransformWindow = std::make_unique<TransformTypeInWindow>(m_TransformDialog, this);
        if (!m_TransformWindow->Create(TransformTypeInWindow::kTemplateId, this)) {
            // When creation fails the object is dropped, so a later call tries again from the
            // start.
            m_TransformWindow.reset();
            return;
        }
        m_TransformWindow->ShowWindow(SW_SHOW);
    }
    m_TransformDialog.SetTitle(title);
    m_TransformWindow->SetWindowText(title);
    if (!value) {
        m_TransformDialog.EnableInput(false);
        m_TransformDialog.ResetValue();
    } else if (keep) {
        m_TransformDialog.EnableInput(true);
        m_TransformDialog.SetValue(*value);
        m_TransformDialog.ShowValue();
    }
    m_TransformDialog.SetOffsetMode(false);
    m_TransformWindow->Refresh();
}

void CMainFrame::EnableTransformTypeIn(bool enable)
{
    // Without a window the call is dropped, and the enabled state is not kept for the next one.
    if (!IsTransformTypeInVisible())
        return;
    m_TransformDialog.EnableInput(enable);
    m_TransformWindow->Refresh();
}

void CMainFrame::SetTransformTypeInValid(bool valid)
{
    if (!IsTransformTypeInVisible())
        return;
    m_TransformDialog.SetValid(valid);
    m_TransformWindow->Refresh();
}

void CMainFrame::SetTransformTypeInValue(const Vector3& value)
{
    // Unlike the enabled and valid states, the value is stored even without a window.
    // ShowTransformTypeIn overwrites it when it makes a new one.
    m_TransformDialog.SetValue(value);
    m_TransformDialog.ShowValue();
    if (IsTransformTypeInVisible())
        m_TransformWindow->Refresh();
}

void CMainFrame::SetTransformTypeInCallback(TransformTypeIn::Callback callback)
{
    // The callback is given to the lasting type-in object, not to its window, so it can be set
    // while no window is open.
    m_TransformDialog.SetCallback(std::move(callback));
}

// Returns 0, or -1 as soon as one of the bars or the console dialog cannot be made. A toolbar box
// that fails does not stop the start.
int CMainFrame::OnCreate()
{
    LoadBarState("DockState");
    // Toolbar.
    if (!m_MainToolBar.Create("MainToolbar", this, gui::Size{0, 30}, WS_CHILD | WS_VISIBLE, AFX_IDW_TOOLBAR))
        return -1;
    m_MainToolBar.LoadToolBar(res::IDR_MAINFRAME);
    // Only the height is fixed, to match the 30-pixel bar; the width is the one in force after the
    // toolbar resource was loaded.
    m_MainToolBar.SetButtonSize(gui::Size{m_MainToolBar.GetButtonSize().cx, 30});
    m_MainToolBar.SetTextsFromStrings();
    m_MainToolBar.SetBarStyle(gui::CBRS_GRIPPER | gui::CBRS_TOOLTIPS | gui::CBRS_FLYBY | gui::CBRS_SIZE_DYNAMIC);
    // The document is looked up at the moment of the click, so the handler follows a change of the
    // active document and does nothing when there is none of this kind.
    m_MainToolBar.SetRightClickCommands({kCmdMove, kCmdRotate, kCmdScale},
                                        [this](uint32_t cmd, void*) {
                                            if (auto* doc = dynamic_cast<CQuorinDoc*>(GetActiveDocument()))
                                                doc->OnToolbarRightClick(cmd);
                                        },
                                        this);
    m_MainToolBar.SetButtonStyle(ID_FILE_OPEN, gui::ButtonStyle::DropDown);
    m_MainToolBar.SetDropDownCallback([this](uint32_t cmd, const gui::Rect& button) {
        if (cmd != ID_FILE_OPEN)
            return;
        // The arrow beside the open button shows the first submenu of the main menu resource, just
        // below the button. The menu is loaded anew each time and needs to last only while it is
        // tracked.
        gui::Menu menu = gui::LoadMenu(res::IDR_MAINFRAME);
        if (gui::Menu* file = menu.GetSubMenu(0))
            file->TrackPopupMenu(0, gui::Point{button.left, button.bottom}, this);
    });
    // Status bar.
    if (!m_StatusBar.Create("", this, gui::Size{0, 20}, WS_CHILD | WS_VISIBLE, AFX_IDW_STATUS_BAR))
        return -1;
    m_StatusBar.SetIndicators({ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL});
    m_StatusBar.SetDockSide(gui::DockSide::Bottom);
    // Docking.
    EnableDocking(gui::CBRS_ALIGN_ANY);
    m_MainToolBar.EnableDocking(gui::CBRS_ALIGN_ANY);
    AddControlBar(&m_MainToolBar);
    DockControlBar(&m_MainToolBar, gui::DockSide::Top);
    AddControlBar(&m_StatusBar);
    // The toolbar's boxes (only where the toolbar resource has their buttons).
    if (m_MainToolBar.CommandToIndex(kCmdSelectionMask) >= 0)
        MakeBox(m_SelectionMask, m_MainToolBar, kCmdSelectionMask, 90, 230, CBS_DROPDOWNLIST,
                {"Select All", "Brushes", "No Brushes", "Occluders", "VisibleArea", "Portals", "Entitys", "Sounds",
                 "TagPoints", "WayPoints", "Triggers", "AIArea", "Effects", "Lights"});
    if (m_MainToolBar.CommandToIndex(kCmdRefCoord) >= 0)
        MakeBox(m_RefCoordSystem, m_MainToolBar, kCmdRefCoord, 70, 100, CBS_DROPDOWNLIST, {"World", "Local"});
    // CBS_DROPDOWN lets the user type a name as well as pick one. The list starts empty, so
    // MakeBox selects nothing.
    if (m_MainToolBar.CommandToIndex(kCmdNamedSelection) >= 0)
        MakeBox(m_NamedSelectionBox, m_MainToolBar, kCmdNamedSelection, 100, 100, CBS_DROPDOWN, {});
    // Control panel.
    if (!m_ViewUI.Create("Control panel", this, kControlPanelSize, 0x50002800, res::ID_CONTROL_PANEL_BAR))
        return -1;
    // m_sizeVert is the size at the left or right side, where this bar docks; the console, docked
    // at the bottom, sets m_sizeHorz instead.
    m_ViewUI.m_sizeVert = kControlPanelSize;
    m_ViewUI.SetBarStyle(gui::CBRS_GRIPPER | gui::CBRS_TOOLTIPS | gui::CBRS_FLYBY | gui::CBRS_SIZE_DYNAMIC);
    if (!m_ViewUI.Build())
        return -1;
    // The tab has to be chosen after Build, because SelectTab refuses to work without the tab
    // control.
    m_ViewUI.SelectTab(1);
    m_ViewUI.EnableDocking(gui::CBRS_ALIGN_ANY);
    AddControlBar(&m_ViewUI);
    DockControlBar(&m_ViewUI, gui::DockSide::Right);
    // Console.
    if (!m_ConsoleBar.Create("Console", this, kConsoleSize, 0x50002800, res::ID_CONSOLE_BAR_WINDOW))
        return -1;
    m_ConsoleBar.m_sizeHorz = kConsoleSize;
    m_ConsoleBar.SetBarStyle(gui::CBRS_GRIPPER | gui::CBRS_TOOLTIPS | gui::CBRS_FLYBY | gui::CBRS_SIZE_DYNAMIC);
    m_ConsoleBar.EnableDocking(gui::CBRS_ALIGN_ANY);
    AddControlBar(&m_ConsoleBar);
    DockControlBar(&m_ConsoleBar, gui::DockSide::Bottom);
    if (!m_ConsoleUI.CreateIn(m_ConsoleBar))
        return -1;
    // The stored layout, mended where it cannot be shown.
    LoadBarState("DockState");
    // The stored states are applied once all bars exist and are docked. MendBarLayout has to come
    // last, since it checks the sizes that these calls load.
    m_ConsoleBar.LoadState("ConsoleBar");
    m_ViewUI.LoadState("RightView");
    MendBarLayout();
    return 0;
}

void CMainFrame::MendBarLayout()
{
    // A bar docked at a side takes at most half the frame across, so the view keeps the rest; a
    // floating one fits on the screen.
    const gui::Rect client = GetClientRect();
    // With a client area of 1000 by 700 the halves are 500 and 350. The lower bound of 40 keeps a
    // very small frame from giving a limit below the smallest allowed bar.
    const int halfWidth = std::max(kMinBarExtent, client.Width() / 2), halfHeight = std::max(kMinBarExtent, client.Height() / 2);
    const int screenWidth = std::max(kMinBarExtent, GetSystemMetrics(SM_CXSCREEN));
    const int screenHeight = std::max(kMinBarExtent, GetSystemMetrics(SM_CYSCREEN));
    const struct {
        gui::ControlBar& bar;
        gui::Size fallback;
    } bars[] = {{m_ViewUI, kControlPanelSize}, {m_ConsoleBar, kConsoleSize}};
    bool mended = false;
    for (const auto& b : bars) {
        bool bad = MendSize(b.bar.m_sizeVert, b.fallback, halfWidth, screenHeight);
        // MendSize stands before the || so that it runs for every size; the other way round, the
        // first bad size would leave the later ones unchecked. Width is limited to half the frame
        // for side docking, height for top or bottom docking.
        bad = MendSize(b.bar.m_sizeHorz, b.fallback, screenWidth, halfHeight) || bad;
        bad = MendSize(b.bar.m_sizeFloat, b.fallback, screenWidth, screenHeight) || bad;
        if (bad)
            LogPrint("Window layout: the stored size of the %s bar could not be shown and was set back", b.bar.GetWindowText().c_str());
        mended = mended || bad;
    }
    // The layout is recalculated once, after both bars, and only when a size was changed.
    if (mended)
        RecalcLayout();
}

void CMainFrame::SaveLayout()
{
    // The batch groups the three writes, and End tells whether they were saved. The names must
    // match those OnCreate loads.
    ProfileBatch batch(GetAppProfile());
    SaveBarState("DockState");
    m_ConsoleBar.SaveState("ConsoleBar");
    m_ViewUI.SaveState("RightView");
    if (!batch.End())
        LogPrint("WARNING: Failed to save the window layout in the profile");
}

// The layout is stored before the base handler, which may destroy the bars. It is therefore stored
// even when the user then cancels the closing.
void CMainFrame::OnClose()
{
    // The framework asks whether to save when the level was edited since it was opened or saved.
    SaveLayout();
    gui::FrameWnd::OnClose();
}

void CMainFrame::OnDestroy()
{
    // The services are released first, which also raises the closing flag before any settings are
    // written.
    ReleaseMainFrameServices();
    Profile& profile = GetAppProfile();
    ProfileBatch batch(profile);
    bool saved = ConVar::SaveAll();
    if (gui::App* app = gui::App::Get())
        saved = app->SaveStdProfileSettings() && saved;
    // Here and above, the call stands before && saved, so an earlier failure does not skip it; the
    // batch is ended in any case and one failure is enough for the warning.
    saved = batch.End() && saved;
    if (saved)
        LogPrint("Console variables saved: %s", profile.GetPath().c_str());
    else
        LogPrint("WARNING: Failed to save the profile <%s>: %s", profile.GetPath().c_str(), LastSaveError().c_str());
    gui::FrameWnd::OnDestroy();
}

void CMainFrame::OnActivate(uint32_t state, gui::Window*, bool)
{
    if (state == WA_INACTIVE) {
        g_bAppActive = false;
    } else if (!g_bAppActive) {
        // The timer reset is asked for only on the change from inactive to active, not when an
        // activation message arrives while the program is already active.
        g_bAppActive = true;
        g_bResetFrameTimer = true;
    }
}

void CMainFrame::OnDropFiles(const std::vector<std::string>& paths)
{
    // Of several dropped files only the first is opened.
    if (!paths.empty())
        if (gui::App* app = gui::App::Get())
            app->OpenDocumentFile(paths.front());
}

void ReleaseMainFrameServices()
{
    // The flag is set first so that code run by the deletion below can already see it. The overlay
    // pointer is nulled afterwards, so a second call deletes nothing; the sound object is only
    // stopped, not deleted.
    g_bAppClosing = true;
    delete ui::g_sgUI;
    ui::g_sgUI = nullptr;
    if (g_pEditorSound)
        g_pEditorSound->StopAll();
}

void RefreshControlPanel()
{
    gui::App* app = gui::App::Get();
    // Does nothing when there is no application or its main window is of another kind. The tab
    // stays the same; only its pages are made anew.
    if (auto* frame = dynamic_cast<CMainFrame*>(app ? app->GetMainWnd() : nullptr)) {
        frame->GetControlPanel()->ReloadTab();
    }
}

} // namespace Zint
