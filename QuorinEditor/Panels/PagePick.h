// A viewport pick run for a command-panel page. The page owns the pick tool and is its client: the
// tool tells it 0x4002 when an object was picked and 0x4001 when picking was cancelled (a right click,
// another tool taking the view). Those notices come only while the page exists: the tool goes with
// the page (a member), and a tool that is being deleted leaves the view without a notice. A page
// may delete the pick from inside the notice.
//
//   PagePick m_Pick;
//   m_Pick.Begin(this, SELKIND_VISAREA);
//   void OnMessage(void* sender, uint32_t message, uint32_t, uint32_t) override {
//       if (!m_Pick.IsFrom(sender)) return;
//       ObjectClass* picked = message == MSG_PICK_DONE ? m_Pick.Finish() : (m_Pick.Cancel(), nullptr);
//       ...
//   }
#pragma once

#include "Editing/ViewportControllers.h"

#include <memory>

namespace Zint {

class PagePick {
public:
    PagePick() = default;
    PagePick(const PagePick&) = delete;
    PagePick& operator=(const PagePick&) = delete;

    // Deletes a running pick first; false (nothing running) without an editor view.
    bool Begin(IMessageClient* client, int objectMask);
    // Deletes the running pick without a notice.
    void Cancel() { m_Tool.reset(); }
    bool IsRunning() const { return m_Tool != nullptr; }
    bool IsFrom(const void* sender) const { return m_Tool && sender == static_cast<const void*>(m_Tool.get()); }
    // The object the running pick picked (null when none runs); the pick is deleted.
    ObjectClass* Finish();
    ViewPickControl* GetTool() const { return m_Tool.get(); }

private:
    std::unique_ptr<ViewPickControl> m_Tool;
};

} // namespace Zint
