/*
 * Runs the editor's 3D viewport: it sets the display mode on the first non-empty size, paints the
 * frames and hands input to viewport controllers. Mouse and key messages go through Route, which
 * refreshes the World's viewport state and then calls the current controller and, unless that one
 * is exclusive, the default one. Overlay texts queue up between paints; OnDraw draws and drops
 * them and then empties the character pool behind the copied ones. Controllers and overlay
 * renderers are held as plain pointers, so they have to be taken out before they are deleted. The
 * free functions look the view up on each call.
 */
#include "Shell/EditorView.h"

#include "Shell/EditorResources.h"
#include "Shell/EditorWorldParts.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/ui/App.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Resources.h"
#include "Platform/win32/MessageBox.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/VideoInfo.h"
#include "UI/UIServer.h"
#include "Visibility/Camera.h"
#include "World/RenderView.h"
#include "World/World.h"

#include <algorithm>
#include <cstring>

namespace Zint {

namespace {
// One renderer is shared by all views. As a function static it is built on first use, so
// SetFrameRenderer works before a view exists.
CQuorinView::FrameRenderer& FrameRendererSlot()
{
    static CQuorinView::FrameRenderer s_renderer;
    return s_renderer;
}
} // namespace

// 1 gives 0x4B2 and 2 gives 0x4D2; other values, 0 included, leave 0x492 without multisampling.
uint32_t EditorViewDisplayFlags(int multisample)
{
    uint32_t flags = 0x492;
    if (multisample == 1)
        flags |= 0x20;
    else if (multisample == 2)
        flags |= 0x40;
    return flags;
}

// Registers are set aside first and each bone takes three of the rest: 96 registers give (96 - 24)
// / 3 = 24 bones, 256 give (256 - 48) / 3 = 69 with the remainder dropped. The comparison keeps
// the unsigned subtraction from wrapping, so 24 registers or fewer give 0.
uint32_t EditorBonesPaletteSize(uint32_t constantRegisters)
{
    const uint32_t reserved = constantRegisters < 256 ? 24u : 48u;
    return constantRegisters > reserved ? (constantRegisters - reserved) / 3 : 0;
}

// ---- text pool ----

ViewTextPool::ViewTextPool() : m_block(std::make_unique<char[]>(kBlockSize)), m_capacity(kBlockSize) {}

// The returned pointer holds until Reset: growing m_extra moves only the block pointers, not the
// characters they own. A null text is copied as an empty one.
const char* ViewTextPool::Copy(const char* text)
{
    if (!text)
        text = "";
    size_t n = std::strlen(text) + 1;
    // The count includes the terminating zero, so the longest text kept whole has 4094 characters.
    if (!ZINT_CHECK_TEXT(n < kBlockSize, "nbBytes < 4096"))
        n = kBlockSize - 1; // cut, so the copy stays inside one block
    char* out = nullptr;
    if (m_used + n <= m_capacity) {
        out = m_block.get() + m_used;
        m_used += n;
    } else {
        // Only the last extra block is filled further. A text that does not fit in its rest starts
        // a new block, because a copy has to be contiguous.
        if (m_extra.empty() || m_extraUsed + n > kBlockSize) {
            m_extra.push_back(std::make_unique<char[]>(kBlockSize));
            m_extraUsed = 0;
        }
        out = m_extra.back().get() + m_extraUsed;
        m_extraUsed += n;
    }
    // Copies one byte less than the count and writes the zero itself, which also ends a text that
    // was cut.
    std::memcpy(out, text, n - 1);
    out[n - 1] = 0;
    return out;
}

// Ends the life of every pointer Copy has returned, so the queue of texts has to be emptied first.
// With two extra blocks a first block of 4096 grows to 4096 + 2 * 4096 = 12288 bytes; without
// extra blocks the memory is kept and only the fill counts go back to zero.
void ViewTextPool::Reset()
{
    if (!m_extra.empty()) {
        // The next frame of the same texts fits in one block.
        m_capacity += m_extra.size() * kBlockSize;
        m_block = std::make_unique<char[]>(m_capacity);
        m_extra.clear();
    }
    m_used = 0;
    m_extraUsed = 0;
}

// ---- the view ----

CQuorinView::CQuorinView() = default;

// The host is cleared only if it is still this view, so a view that has taken over the role keeps
// it.
CQuorinView::~CQuorinView()
{
    if (GetEditorViewHost() == this)
        SetEditorViewHost(nullptr);
}

void CQuorinView::SetFrameRenderer(FrameRenderer renderer) { FrameRendererSlot() = std::move(renderer); }

// Returns 0 on success and -1 when the render server cannot be initialized. The display mode is
// not set here, since it needs a client size; OnSize does that.
int CQuorinView::OnCreate()
{
    // The render server lives as long as the program (its reference is dropped at the exit).
    if (!g_pRenderSg) {
        auto* server = new RenderServer(); // owned through g_pRenderSg and its reference count
        RenderFilter filter;               // depth buffer of 24 bits at least
        if (!server->Initialize(&filter)) {
            server->Release();
            LogPrint("WARNING: Failed to create the render server");
            return -1;
        }
    }
    // Makes the next non-empty OnSize set the display mode for this window.
    m_bDisplayReady = false;
    SetEditorViewHost(this);
    // The World's tools and controllers ask for a redraw through this.
    SetWorldRedrawHook(&RedrawEditorView);
    // The redraw hook needs no removal with the view: RedrawEditorView looks the view up each time
    // and does nothing without one.
    return 0;
}

void CQuorinView::OnDestroy()
{
    m_pViewMenu.reset();
    m_ControlStack.clear();
    m_ViewRenders.clear();
    if (GetEditorViewHost() == this)
        SetEditorViewHost(nullptr);
}

// The first call with both sides above zero sets the display mode, and later ones only resize. A
// refused mode is remembered, so the message box does not come up again with each size message.
void CQuorinView::OnSize(uint32_t type, int cx, int cy)
{
    RenderServer* server = g_pRenderSg;
    if (!server)
        return;
    if (cx > 0 && cy > 0 && !m_bDisplayReady && !m_bDisplayFailed) {
        VideoMode mode{};
        mode.width = uint32_t(cx);
        mode.height = uint32_t(cy);
        mode.bitDepth = 32;
        if (!server->SetDisplayMode(&mode, GetSafeHwnd(), 128, EditorViewDisplayFlags(e_multisample.GetInt()))) {
            MessageBoxA(GetSafeHwnd(), "Failed to SetDisplayMode()", "Quorin Error:", MB_ICONERROR);
            // The program ends with -1 (the application object checks this after the frame).
            m_bDisplayFailed = true;
            return;
        }
        server->SetBrightness(g_editorbrightness.GetFloat());
        // Read after the mode is set, because the palette size depends on the capabilities of the
        // device in use.
        server->SetBonesPaletteSize(EditorBonesPaletteSize(server->GetDeviceCaps().MaxVertexShaderConst));
        m_bDisplayReady = true;
        LogPrint("Render server ready, view %dx%d", cx, cy);
    }
    (void)type;
    if (m_bDisplayReady)
        server->Resize(uint32_t(cx), uint32_t(cy));
    UpdateViewportState();
}

// Back buffer and client area are passed separately, as their sizes can differ. Until the display
// is ready the back buffer's size keeps its default and the camera's aspect is left alone.
void CQuorinView::UpdateViewportState()
{
    if (!IsWindow())
        return;
    ViewportState vp;
    RenderServer* server = g_pRenderSg;
    if (m_bDisplayReady && server) {
        vp.width = int(server->GetWidth());
        vp.height = int(server->GetHeight());
    }
    const gui::Rect client = GetClientRect();
    vp.clientWidth = client.Width();
    vp.clientHeight = client.Height();
    const gui::Point cursor = ScreenToClient(gui::GetCursorPos());
    vp.hasCursor = true;
    vp.cursorX = cursor.x;
    vp.cursorY = cursor.y;
    SetViewportState(vp);
    World* world = World::GetSg();
    IRenderView* active = world ? world->GetActiveView() : nullptr;
    Camera* camera = active ? active->GetCamera() : nullptr;
    if (camera && vp.width > 0 && vp.height > 0) {
        // The aspect is height over width, so 800 by 600 gives 0.75. It is set only when it
        // differs from the camera's.
        const float aspect = float(vp.height) / float(vp.width);
        if (aspect != camera->GetAspect())
            camera->SetAspect(aspect);
    }
}

// Draws the level first, then the overlay renderers, then the texts on top. When the device is not
// there yet it returns early and the queued texts wait for a later paint.
void CQuorinView::OnDraw()
{
    RenderServer* server = g_pRenderSg;
    if (!m_bDisplayReady || !server || !server->GetDevice())
        return;
    UpdateViewportState();
    World* world = World::GetSg();
    // The mask drops the top byte of the background colour; without a World the view is cleared to
    // black.
    const uint32_t fog = world ? world->GetTerrain().GetBackgroundColor() & 0x00FFFFFFu : 0u;
    server->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, fog, 1.0f, 0);
    server->BeginFrame();
    IRenderView* active = world ? world->GetActiveView() : nullptr;
    Camera* camera = active ? active->GetCamera() : nullptr;
    // The camera is null when the World has no active view, so the frame renderer and the overlay
    // renderers have to allow for that.
    if (world && FrameRendererSlot())
        FrameRendererSlot()(*world, camera);
    // A renderer must not add or remove renderers from within Render, because the list is being
    // walked here.
    for (IViewRender* r : m_ViewRenders)
        r->Render(camera);
    // Wireframe is meant for the scene; filling is switched back to solid so that the texts below
    // are not drawn as outlines.
    if (r_wireframe.GetBool())
        server->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    if (ui::Server* overlay = ui::g_sgUI) {
        // Fractions become whole pixels by cutting: x = 0.5 on a width of 1025 gives 512.
        const float w = float(server->GetWidth()), h = float(server->GetHeight());
        overlay->BeginScene();
        for (const ScreenText& t : m_Texts)
            overlay->DrawText(0, float(int(t.x * w)), float(int(t.y * h)), t.color, t.text);
        if (active) {
            overlay->DrawText(0, 5.0f, 3.0f, 0xFFFFFFFF, active->GetName());
            if (r_hdri.GetBool()) {
                ui::TextExtent extent;
                overlay->GetTextExtent(0, active->GetName(), &extent);
                // The name starts at x = 5, so the mark begins where the name ends: a name 60 wide
                // puts it at 65.
                overlay->DrawText(0, float(extent.width + 5), 3.0f, 0xFFFFFFFF, " [HDR]");
            }
        }
        overlay->EndScene();
    }
    // The queue goes before the pool, since its entries point into the pool's blocks.
    m_Texts.clear();
    m_Pool.Reset();
    server->EndFrame();
    server->Present(nullptr);
}

// ---- controllers ----

void CQuorinView::SetViewControl(IViewControl* control)
{
    // Activate and Deactivate may call back into the view. A nested call is ignored, so a switch
    // runs to its end with one controller put out and one brought in.
    if (m_bSwitchingCtrl)
        return;
    m_bSwitchingCtrl = true;
    if (m_ViewCtrl)
        m_ViewCtrl->Deactivate();
    m_ViewCtrl = control;
    if (m_ViewCtrl)
        m_ViewCtrl->Activate();
    m_bSwitchingCtrl = false;
}

// Saves the current controller without deactivating or replacing it; a SetViewControl after it
// does that. With no current controller nothing is saved.
void CQuorinView::PushViewControl()
{
    if (m_ViewCtrl)
        m_ControlStack.push_back(m_ViewCtrl);
}

// With A on the stack and B current, B is deactivated, then A becomes current and is activated. An
// empty stack just leaves the view without a current controller, and no Deactivate is called.
void CQuorinView::PopViewControl()
{
    if (m_ControlStack.empty()) {
        m_ViewCtrl = nullptr;
        return;
    }
    IViewControl* previous = m_ControlStack.back();
    m_ControlStack.pop_back();
    if (m_bSwitchingCtrl) {
        m_ViewCtrl = nullptr;
        return;
    }
    m_bSwitchingCtrl = true;
    if (m_ViewCtrl)
        m_ViewCtrl->Deactivate();
    m_ViewCtrl = previous;
    if (m_ViewCtrl)
        m_ViewCtrl->Activate();
    m_bSwitchingCtrl = false;
}

// Takes out one stack entry, the one nearest the bottom.
void CQuorinView::RemoveViewControl(IViewControl* control)
{
    ZINT_CHECK_TEXT(control != m_ViewCtrl, "c != m_ViewCtrl");
    auto it = std::find(m_ControlStack.begin(), m_ControlStack.end(), control);
    if (it != m_ControlStack.end())
        m_ControlStack.erase(it);
}

// The list does not own its renderers and does not look for duplicates: one added twice is drawn
// twice and needs two removals.
void CQuorinView::AddViewRender(IViewRender* renderer)
{
    if (ZINT_CHECK_TEXT(renderer != nullptr, "r"))
        m_ViewRenders.push_back(renderer);
}

void CQuorinView::RemoveViewRender(IViewRender* renderer)
{
    auto it = std::find(m_ViewRenders.begin(), m_ViewRenders.end(), renderer);
    if (it != m_ViewRenders.end())
        m_ViewRenders.erase(it);
}

// Keeps only the pointer, so the characters have to stay unchanged until the next paint has drawn
// them. Text built in a local buffer belongs in AddViewTextCopy.
void CQuorinView::AddViewText(float x, float y, uint32_t argb, const char* text)
{
    m_Texts.push_back(ScreenText{x, y, argb, 1, text ? text : ""});
}

void CQuorinView::AddViewTextCopy(float x, float y, uint32_t argb, const char* text)
{
    m_Texts.push_back(ScreenText{x, y, argb, 1, m_Pool.Copy(text)});
}

// ---- window services ----

uint64_t CQuorinView::SetTimer(IViewControl* control, uint32_t milliseconds)
{
    if (!control || !IsWindow())
        return 0;
    // Identifiers count up from 0x5601 and are not reused, so a late message of a killed timer
    // finds no other controller. 0 is left to mean failure.
    const uint64_t id = ++m_NextTimer;
    if (!gui::Window::SetTimer(id, milliseconds))
        return 0;
    m_Timers.emplace_back(id, control);
    return id;
}

void CQuorinView::KillTimer(uint64_t id)
{
    gui::Window::KillTimer(id);
    std::erase_if(m_Timers, [id](const auto& t) { return t.first == id; });
}

// Timer ticks get the same fresh cursor and aspect as input does.
void CQuorinView::OnTimer(uint64_t id)
{
    UpdateViewportState();
    for (const auto& t : m_Timers)
        if (t.first == id) {
            // Returns straight after the tick: the controller may kill or set timers in it, which
            // changes the list under the loop.
            t.second->TimerTick();
            return;
        }
}

// The high bit of the key state tells that the key is down.
bool CQuorinView::IsAltKeyDown() { return (gui::GetKeyState(VK_MENU) & 0x8000) != 0; }

// The output rectangle is written only when tracking succeeds.
bool CQuorinView::TrackRubberBand(const gui::Point& start, gui::Rect& out)
{
    gui::RectTracker tracker;
    if (!tracker.TrackRubberBand(this, start, true))
        return false;
    out = tracker.m_rect;
    return true;
}

// The point is in client coordinates. The main window owns the popup when there is one, otherwise
// the view does.
void CQuorinView::ShowContextMenu(uint32_t menuId, const gui::Point& point)
{
    gui::Menu menu = gui::LoadMenu(menuId);
    gui::Menu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    gui::App* app = gui::App::Get();
    gui::Window* owner = app && app->GetMainWnd() ? static_cast<gui::Window*>(app->GetMainWnd()) : this;
    popup->TrackPopupMenu(gui::TPM_RIGHTBUTTON, ClientToScreen(point), owner);
}

// ---- input ----

template <class F> void CQuorinView::Route(F&& call)
{
    // Refreshed before the call, so that a controller picking under the cursor does not work with
    // the last frame's values.
    UpdateViewportState();
    if (m_ViewCtrl) {
        IViewControl* current = m_ViewCtrl;
        // Asked before the call: a controller that ends in it may be deleted by its owner.
        const bool exclusive = current->IsExclusive();
        call(*current);
        if (!exclusive && m_DefaultCtrl)
            call(*m_DefaultCtrl);
    } else if (m_DefaultCtrl) {
        call(*m_DefaultCtrl);
    }
}

void CQuorinView::OnMouseMove(uint32_t flags, gui::Point p)
{
    Route([&](IViewControl& c) { c.OnMouseMove(flags, p); });
}
void CQuorinView::OnLButtonDown(uint32_t flags, gui::Point p)
{
    gui::View::OnLButtonDown(flags, p);
    Route([&](IViewControl& c) { c.OnLButtonDown(flags, p); });
}
void CQuorinView::OnLButtonUp(uint32_t flags, gui::Point p)
{
    Route([&](IViewControl& c) { c.OnLButtonUp(flags, p); });
}
void CQuorinView::OnLButtonDblClk(uint32_t flags, gui::Point p)
{
    Route([&](IViewControl& c) { c.OnLButtonDblClk(flags, p); });
}
void CQuorinView::OnMButtonDown(uint32_t flags, gui::Point p)
{
    Route([&](IViewControl& c) { c.OnMButtonDown(flags, p); });
}
void CQuorinView::OnMButtonUp(uint32_t flags, gui::Point p)
{
    Route([&](IViewControl& c) { c.OnMButtonUp(flags, p); });
}
void CQuorinView::OnRButtonDown(uint32_t flags, gui::Point p)
{
    // Kept so that OnRButtonUp can tell a click from a drag.
    m_RButtonDownPos = p;
    Route([&](IViewControl& c) { c.OnRButtonDown(flags, p); });
}

// A move of less than 2 pixels on both axes counts as a click: pressed at (100, 100), a release at
// (101, 99) opens a menu and one at (102, 100) does not. The top left corner, where the view's
// name is drawn, opens the view menu; elsewhere the controller is asked for its own.
void CQuorinView::OnRButtonUp(uint32_t flags, gui::Point p)
{
    if (m_ViewCtrl && std::abs(p.x - m_RButtonDownPos.x) < 2 && std::abs(p.y - m_RButtonDownPos.y) < 2) {
        if (p.x < 60 && p.y < 17) {
            if (!m_pViewMenu)
                m_pViewMenu = std::make_unique<gui::Menu>(gui::LoadMenu(res::IDR_VIEW_MENU));
            if (gui::Menu* popup = m_pViewMenu->GetSubMenu(0)) {
                gui::App* app = gui::App::Get();
                gui::Window* owner = app && app->GetMainWnd() ? static_cast<gui::Window*>(app->GetMainWnd()) : this;
                popup->TrackPopupMenu(gui::TPM_RIGHTBUTTON, gui::GetCursorPos(), owner);
            }
        } else {
            m_ViewCtrl->OnContextMenu(p);
        }
    }
    // The release is routed in every case, after a menu too, so a controller that began something
    // on the press can end it. Route reads the current controller anew, as the menu may have
    // changed it.
    Route([&](IViewControl& c) { c.OnRButtonUp(flags, p); });
}

bool CQuorinView::OnMouseWheel(uint32_t flags, int16_t delta, gui::Point p)
{
    // The wheel position comes in screen coordinates, unlike that of the other mouse messages.
    const gui::Point client = ScreenToClient(p);
    Route([&](IViewControl& c) { c.OnMouseWheel(flags, delta, client); });
    return true;
}

void CQuorinView::OnKeyDown(uint32_t vk, uint32_t, uint32_t flags)
{
    Route([&](IViewControl& c) { c.OnKeyDown(vk, flags); });
}

void CQuorinView::OnKeyUp(uint32_t vk, uint32_t, uint32_t flags)
{
    Route([&](IViewControl& c) { c.OnKeyUp(vk, flags); });
}

// Only the current controller is asked. A cursor of 0 means it has no wish, and false then leaves
// the choice to others.
bool CQuorinView::OnSetCursor(gui::Window*, uint32_t, uint32_t)
{
    if (m_ViewCtrl)
        if (const uint32_t cursor = m_ViewCtrl->GetCursor()) {
            gui::SetCursor(cursor);
            return true;
        }
    return false;
}

// ---- free functions ----

CQuorinView* GetEditorView()
{
    // Null as well when the frame's active view is of another class.
    gui::App* app = gui::App::Get();
    gui::FrameWnd* frame = app ? app->GetMainWnd() : nullptr;
    return frame && frame->IsWindow() ? dynamic_cast<CQuorinView*>(frame->GetActiveView()) : nullptr;
}

void RedrawEditorView()
{
    if (CQuorinView* view = GetEditorView())
        view->Invalidate(false);
}

void SetActiveViewControl(IViewControl* control)
{
    ZINT_CHECK_TEXT(control != nullptr, "ctrl");
    if (CQuorinView* view = GetEditorView())
        view->SetViewControl(control);
}

IViewControl* GetActiveViewControl()
{
    CQuorinView* view = GetEditorView();
    return view ? view->GetViewControl() : nullptr;
}

// The fallback is a static object, so the view's plain pointer to it stays valid while the program
// runs.
void SetDefaultViewControl(IViewControl* control)
{
    if (CQuorinView* view = GetEditorView())
        view->SetDefaultControl(control ? control : &GetCameraViewControl());
}

void AddViewText(float x, float y, uint32_t argb, const char* text)
{
    if (CQuorinView* view = GetEditorView())
        view->AddViewText(x, y, argb, text);
}

void AddViewTextCopy(float x, float y, uint32_t argb, const char* text)
{
    if (CQuorinView* view = GetEditorView())
        view->AddViewTextCopy(x, y, argb, text);
}

} // namespace Zint
