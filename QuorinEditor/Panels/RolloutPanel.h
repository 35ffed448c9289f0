// One page of the command panel: a window inside a rollout (a frame with a title header) of the
// panel's rollout container, and RolloutList, the pages one owner added to one container.
#pragma once

#include "World/WorldServices.h"

#include "Platform/ui/RolloutContainer.h"
#include "Platform/ui/Window.h"

#include <memory>
#include <string_view>
#include <vector>

namespace Zint {

class RolloutPanel : public IRolloutPanel, public gui::Window {
public:
    // The page's own size when it does not size itself (the width follows the container).
    explicit RolloutPanel(int defaultHeight = 100);
    ~RolloutPanel() override;
    RolloutPanel(const RolloutPanel&) = delete;
    RolloutPanel& operator=(const RolloutPanel&) = delete;

    // Creates the rollout in the container under the title, then the page inside it, and runs
    // OnRolloutCreated once. False (nothing shown) without a container window, when a window cannot
    // be made or when the container refuses the rollout; the caller destroys the page then.
    bool AttachToContainer(gui::RolloutContainer* container, std::string_view title);
    bool IsAttached() const { return m_bAttached; }
    gui::RolloutCtrl& GetRolloutCtrl() { return m_Dialog; }

    // Asked once before the page window exists: true with the wanted height in rect.bottom sizes
    // the page itself.
    virtual bool GetRolloutRect(gui::Rect& rect) { (void)rect; return false; }
    // The page window exists: kinds create their controls and fill them here.
    virtual void OnRolloutCreated() {}
    // Called by RolloutList::RemoveAll just before the page goes.
    virtual void OnRolloutRemoved() {}

    // Enter and Escape never close a page.
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

protected:
    gui::Rect m_RolloutRect;

private:
    gui::RolloutCtrl m_Dialog;
    bool m_bAttached = false;
    int m_DefaultHeight;
};

class RolloutList {
public:
    RolloutList() = default;
    ~RolloutList();
    RolloutList(const RolloutList&) = delete;
    RolloutList& operator=(const RolloutList&) = delete;

    // Not owned; while it is null nothing can be added.
    void SetContainer(gui::RolloutContainer* container) { m_Container = container; }
    gui::RolloutContainer* GetContainer() const { return m_Container; }

    // Attaches the page under the title and keeps it; null (the page destroyed) when it could not.
    RolloutPanel* Add(std::unique_ptr<RolloutPanel> page, std::string_view title);
    // Keeps a page that its maker attached already.
    RolloutPanel* Adopt(std::unique_ptr<RolloutPanel> page);
    // Takes every page out of the container, calls its OnRolloutRemoved and destroys it (nothing
    // without a container). The container is kept.
    void RemoveAll();
    int Count() const { return int(m_Pages.size()); }
    RolloutPanel* Get(int index) const { return index >= 0 && index < Count() ? m_Pages[size_t(index)].get() : nullptr; }

private:
    std::vector<std::unique_ptr<RolloutPanel>> m_Pages;
    gui::RolloutContainer* m_Container = nullptr;
};

} // namespace Zint
