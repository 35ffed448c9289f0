// The rollout page framework of the command panel. A page (RolloutPanel) is a child dialog built from
// its dialog template inside a rollout of the panel's rollout container: a frame whose header carries
// the page title and rolls the page up and down. RolloutList keeps the pages one owner added to one
// container and removes them all at once.
//
// A kind of page is a small class: its template id (its controls and size) to the constructor, its
// controls filled and listeners registered in OnRolloutCreated, unregistered in OnRolloutRemoved, and
// the notifications of its controls in OnCommand / OnNotify as in any dialog. Enter and Escape
// inside a page do nothing; the dialog's own initialisation (OnInitDialog) never runs. A page that
// wants to size itself answers GetRolloutRect with the height it needs.
#pragma once

#include "World/WorldServices.h"

#include "Platform/ui/Dialog.h"
#include "Platform/ui/RolloutContainer.h"

#include <memory>
#include <string_view>
#include <vector>

namespace Zint {

class RolloutPanel : public IRolloutPanel, public gui::Dialog {
public:
    // `templateId` names the page's dialog template (registered with the child style); 0 makes an
    // empty page of `defaultHeight` pixels.
    explicit RolloutPanel(uint32_t templateId = 0, int defaultHeight = 100);
    ~RolloutPanel() override;
    RolloutPanel(const RolloutPanel&) = delete;
    RolloutPanel& operator=(const RolloutPanel&) = delete;

    // Creates the rollout in the container under the title, then the page inside it from its
    // template, and runs OnRolloutCreated once. False (nothing shown) without a container window,
    // without the page's template, when a window cannot be made or when the container refuses the
    // rollout; the caller destroys the page then.
    bool AttachToContainer(gui::RolloutContainer* container, std::string_view title);
    bool IsAttached() const { return m_bAttached; }
    gui::RolloutCtrl& GetRolloutCtrl() { return m_Dialog; }
    const std::string& GetTitle() const { return m_Title; }

    // Asked once before the page window exists: true with the wanted height in rect.bottom - top
    // sizes the page itself; otherwise its template's height holds.
    virtual bool GetRolloutRect(gui::Rect& rect) { (void)rect; return false; }
    // The page window and its controls exist: kinds fill them and register listeners here.
    virtual void OnRolloutCreated() {}
    // Called by RolloutList::RemoveAll just before the page goes.
    virtual void OnRolloutRemoved() {}

    bool OnInitDialog() final { return false; }
    void OnOK() override {}
    void OnCancel() override {}
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    bool PreTranslateMessage(gui::Message& msg) override;
    // Presses and drags on the page itself (not on its controls) scroll the container.
    void OnLButtonDown(uint32_t flags, gui::Point p) override;
    void OnLButtonUp(uint32_t flags, gui::Point p) override;
    void OnMouseMove(uint32_t flags, gui::Point p) override;

protected:
    gui::Rect m_RolloutRect;

private:
    bool BuildPage();
    gui::RolloutContainer* Container() const;
    void ForwardMouse(uint32_t msg, uint32_t flags, gui::Point p);

    gui::RolloutCtrl m_Dialog;
    bool m_bAttached = false;
    int m_DefaultHeight;
    std::string m_Title;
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

// The command panel's rollout container (the main frame's control panel), or null when there is no
// main window or no panel; the panel sets it when it is built and clears it when it goes.
gui::RolloutContainer* GetCommandPanelContainer();
void SetCommandPanelContainer(gui::RolloutContainer* container);

} // namespace Zint
