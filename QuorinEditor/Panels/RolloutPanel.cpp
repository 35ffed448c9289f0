#include "Panels/RolloutPanel.h"

#include "Platform/ui/Message.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"

#include <algorithm>

namespace Zint {

namespace {
constexpr uint32_t kIdOk = 1, kIdCancel = 2;
constexpr uint32_t kPageId = 0xE900;
uint32_t g_NextRolloutId = 0xE000;
} // namespace

RolloutPanel::RolloutPanel(int defaultHeight) : m_DefaultHeight(std::max(0, defaultHeight)) {}

RolloutPanel::~RolloutPanel()
{
    m_bAttached = false;
    if (m_Dialog.IsWindow())
        m_Dialog.DestroyWindow();   // takes the header and the page's window with it
    if (IsWindow())
        DestroyWindow();
}

bool RolloutPanel::AttachToContainer(gui::RolloutContainer* container, std::string_view title)
{
    if (!container || !container->IsWindow() || m_Dialog.IsWindow())
        return false;
    m_RolloutRect = {};
    const bool ownSize = GetRolloutRect(m_RolloutRect);
    const int height = ownSize ? std::max(0, m_RolloutRect.Height()) : m_DefaultHeight;
    if (++g_NextRolloutId > 0xE8FF)
        g_NextRolloutId = 0xE001;
    if (!m_Dialog.Create(*container, title, g_NextRolloutId))
        return false;
    const int width = std::max(0, m_Dialog.GetClientRect().Width() - 2 * gui::RolloutCtrl::kEdge);
    if (!Create("RolloutPage", "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                gui::Rect::FromSize(gui::RolloutCtrl::kEdge, gui::RolloutCtrl::kHeaderHeight + gui::RolloutCtrl::kEdge, width,
                                    height),
                &m_Dialog, kPageId)) {
        m_Dialog.DestroyWindow();
        return false;
    }
    m_Dialog.SetPage(this, height);
    m_bAttached = true;
    OnRolloutCreated();
    return container->AddRollout(m_Dialog) != -1;
}

bool RolloutPanel::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam);
    if (id == kIdOk || id == kIdCancel)
        return true;
    return gui::Window::OnCommand(wParam, lParam);
}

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
        page->OnRolloutRemoved();
        page.reset();
    }
}

} // namespace Zint
