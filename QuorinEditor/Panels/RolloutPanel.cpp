/*
 * Builds command-panel pages inside rollout frames and manages their lifetime. AttachToContainer
 * creates the frame, then the page window in it, sizes the page, lets the kind fill its controls
 * and last hands the frame to the container. RolloutList owns the pages and undoes this in
 * RemoveAll, giving each page its removal call before destroying it. Mouse input on a page's own
 * surface is passed on to the container, and Enter and Escape are swallowed on the way to the
 * dialog.
 */
#include "Panels/RolloutPanel.h"

#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Message.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"

#include <algorithm>

namespace Zint {

namespace {
constexpr uint32_t kIdOk = 1, kIdCancel = 2;
// Incremented before use, so frames get 0xE001 to 0xE8FF and then start again from 0xE001.
uint32_t g_NextRolloutId = 0xE000;
gui::RolloutContainer* g_CommandPanelContainer = nullptr;
} // namespace

gui::RolloutContainer* GetCommandPanelContainer() { return g_CommandPanelContainer; }
void SetCommandPanelContainer(gui::RolloutContainer* container) { g_CommandPanelContainer = container; }

RolloutPanel::RolloutPanel(uint32_t templateId, int defaultHeight)
    : gui::Dialog(templateId), m_DefaultHeight(std::max(0, defaultHeight))
{
}

RolloutPanel::~RolloutPanel()
{
    m_bAttached = false;
    if (m_Dialog.IsWindow())
        m_Dialog.DestroyWindow();   // takes the header and the page's window with it
    // Reached with a live window only if the frame did not take the page's window with it.
    if (IsWindow())
        DestroyWindow();
}

bool RolloutPanel::BuildPage()
{
    // Id 0 asks for an empty page and gets a blank template made here; its size is provisional,
    // since AttachToContainer moves the window to its final height.
    if (GetTemplateId() == 0 || !gui::FindDialogTemplate(GetTemplateId())) {
        if (GetTemplateId() != 0)
            return false;   // a page without its template shows nothing
        gui::DialogTemplate empty;
        empty.style = WS_CHILD | WS_VISIBLE;
        empty.rect = gui::Rect{0, 0, 127, 60};
        SetTemplate(empty);
    }
    return Create(0, &m_Dialog) && IsWindow();
}

bool RolloutPanel::AttachToContainer(gui::RolloutContainer* container, std::string_view title)
{
    // A page whose frame already exists is refused, so it cannot be attached twice.
    if (!container || !container->IsWindow() || m_Dialog.IsWindow())
        return false;
    m_RolloutRect = {};
    const bool ownSize = GetRolloutRect(m_RolloutRect);
    if (++g_NextRolloutId > 0xE8FF)
        g_NextRolloutId = 0xE001;
    if (!m_Dialog.Create(*container, title, g_NextRolloutId))
        return false;
    if (!BuildPage()) {
        // The frame was made first and would otherwise stay behind without a page.
        m_Dialog.DestroyWindow();
        return false;
    }
    m_Title = std::string(title);
    // The height comes from the page's own answer if it gives one, else from its template, else
    // from the constructor's default.
    int height = m_DefaultHeight;
    if (ownSize)
        height = std::max(0, m_RolloutRect.Height());
    else if (const gui::DialogTemplate* t = GetTemplateId() ? gui::FindDialogTemplate(GetTemplateId()) : nullptr)
        height = gui::DialogUnitsToPixels(t->rect).Height();
    // The page lies below the header, inset by the edge on both sides; the clamp keeps a very
    // narrow frame from giving a negative width.
    const int width = std::max(0, m_Dialog.GetClientRect().Width() - 2 * gui::RolloutCtrl::kEdge);
    MoveWindow(gui::Rect::FromSize(gui::RolloutCtrl::kEdge, gui::RolloutCtrl::kHeaderHeight + gui::RolloutCtrl::kEdge, width,
                                   height));
    m_Dialog.SetPage(this, height);
    // Set before OnRolloutCreated, so that a kind filling its controls already counts as attached.
    m_bAttached = true;
    OnRolloutCreated();
    return container->AddRollout(m_Dialog) != -1;
}

bool RolloutPanel::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam);
    // These are the ids a dialog uses for OK and Cancel; they end here and do not reach the base
    // dialog.
    if (id == kIdOk || id == kIdCancel)
        return true;
    return gui::Dialog::OnCommand(wParam, lParam);
}

bool RolloutPanel::PreTranslateMessage(gui::Message& msg)
{
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE)) {
        // A multi-line edit that wants its Enter keeps it; anything else closes nothing.
        auto* edit = dynamic_cast<gui::Edit*>(gui::Window::GetFocus());
        // False lets the key travel on to the edit. This applies to Enter alone: Escape is
        // swallowed even in such an edit.
        if (msg.wParam == VK_RETURN && edit && edit->IsMultiLine() && (edit->GetStyle() & ES_WANTRETURN))
            return false;
        return true;
    }
    return gui::Dialog::PreTranslateMessage(msg);
}

gui::RolloutContainer* RolloutPanel::Container() const
{
    return m_Dialog.IsWindow() ? dynamic_cast<gui::RolloutContainer*>(m_Dialog.GetParent()) : nullptr;
}

void RolloutPanel::ForwardMouse(uint32_t msg, uint32_t flags, gui::Point p)
{
    if (gui::RolloutContainer* container = Container()) {
        // The point is relative to the page, so it goes through screen coordinates to become
        // relative to the container.
        const gui::Point at = container->ScreenToClient(ClientToScreen(p));
        container->SendMessage(msg, flags, gui::MakeLParam(at.x, at.y));
    }
}

void RolloutPanel::OnLButtonDown(uint32_t flags, gui::Point p) { ForwardMouse(WM_LBUTTONDOWN, flags, p); }
void RolloutPanel::OnLButtonUp(uint32_t flags, gui::Point p) { ForwardMouse(WM_LBUTTONUP, flags, p); }
void RolloutPanel::OnMouseMove(uint32_t flags, gui::Point p) { ForwardMouse(WM_MOUSEMOVE, flags, p); }

RolloutList::~RolloutList()
{
    if (!m_Pages.empty())
        RemoveAll();
}

RolloutPanel* RolloutList::Add(std::unique_ptr<RolloutPanel> page, std::string_view title)
{
    if (!m_Container || !page)
        return nullptr;
    if (!page->AttachToContainer(m_Container, title))
        return nullptr;
    m_Pages.push_back(std::move(page));
    return m_Pages.back().get();
}

RolloutPanel* RolloutList::Adopt(std::unique_ptr<RolloutPanel> page)
{
    if (!page)
        return nullptr;
    // The page should sit in this list's container, because RemoveAll asks that container to
    // remove it.
    m_Pages.push_back(std::move(page));
    return m_Pages.back().get();
}

void RolloutList::RemoveAll()
{
    if (!m_Container)
        return;
    // Taken out of the list first, so that a page's removal cannot reach a half-emptied list.
    std::vector<std::unique_ptr<RolloutPanel>> pages = std::move(m_Pages);
    m_Pages.clear();
    for (std::unique_ptr<RolloutPanel>& page : pages) {
        m_Container->RemoveRollout(page->GetRolloutCtrl());
        // Must come before the reset: once the base destructor runs, a virtual call no longer
        // reaches the kind's override.
        page->OnRolloutRemoved();
        page.reset();
    }
}

} // namespace Zint
