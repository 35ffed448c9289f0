// The page under the command panel's "Objects" tab: eight push-like category buttons (dialog 156).
// Pressing one replaces the pages below the tab by that category's create page (a second press
// releases it and leaves none); selecting objects replaces them by the parameter pages of the
// selection (one object's, or the first one's when all selected objects share its class; none for
// mixed classes) and releases the buttons.
//
// The pages are rebuilt after the selection listener returns, never inside it, so a page whose own
// handler changes the selection is not destroyed while the handler runs. Categories register their
// create pages with RegisterCreatePage; a category without one shows nothing when pressed.
#pragma once

#include "Panels/CommandPanelHost.h"
#include "Panels/RolloutPanel.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Zint {

class SelectionManager;

class ObjectsTab : public RolloutPanel {
public:
    struct Category {
        uint32_t buttonId;
        const char* caption;
        int x, y;             // dialog units
        const char* title;    // of the create page
    };
    static constexpr Category kCategories[] = {
        {1008, "Brushes", 7, 7, "Create brush"},    {1007, "TagPoints", 66, 7, "Create TagPoint"},
        {1009, "Entitys", 7, 22, "Create Entity"},  {1010, "AI", 66, 22, "Create AI"},
        {1011, "Sounds", 7, 38, "Create Sound"},    {1012, "Lights", 66, 38, "Create Lights"},
        {1013, "Area", 7, 54, "Create Area"},       {1014, "Effects", 65, 54, "Create Effects"},
    };
    static constexpr uint32_t kAreaButton = 1013;
    static constexpr uint32_t kAIButton = 1010;
    // Makes a category's create page; `container` is the command panel's, for its sub-pages.
    using PageMaker = std::function<std::unique_ptr<RolloutPanel>(gui::RolloutContainer* container)>;

    static void RegisterCreatePage(uint32_t buttonId, PageMaker maker);
    static void UnregisterCreatePage(uint32_t buttonId);
    static const Category* FindCategory(uint32_t buttonId);

    ObjectsTab();
    ~ObjectsTab() override;

    // The selection listener: queues a rebuild of the pages below the tab (nothing while the tab
    // clears the selection itself).
    static void OnSelectionChanged(SelectionManager* manager, void* tab);
    // Shows the pages of the current selection now; the command panel calls it once after adding
    // the tab.
    void RefreshParamRollouts();
    // A category button was clicked (it has toggled already).
    void OnCategoryClicked(uint32_t buttonId);
    bool IsRebuildQueued() const { return m_Queued; }

    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    int64_t WindowProc(uint32_t msg, uint64_t wParam, int64_t lParam) override;

    RolloutList& GetPages() { return m_Pages; }
    CommandPanelHost& GetHost() { return m_Host; }

private:
    void QueueRebuild();
    // Releases the buttons and shows the parameter pages of the World's selection.
    void ShowSelectionPages();
    void ReleaseButtons(uint32_t except = 0);
    void BindPages();

    RolloutList m_Pages;
    CommandPanelHost m_Host{m_Pages};
    bool m_bClearing = false;
    bool m_Queued = false;
    SelectionManager* m_Listening = nullptr;
};

} // namespace Zint
