// "Hide" and "Freeze" on the command panel's Display tab: thin fronts for the World's hide and freeze
// tools, which keep the lists and record the undo steps. The pages listen to the selection (the
// "... Selected" button) and to their tool (the "Unhide"/"Unfreeze" buttons), so their buttons follow
// changes made by menus, scripts and undo. "Unhide by Name..." runs the shell's Unhide By Name command.
// Both pages are one design over their tool; "Hide" adds "Hide Frozen Objects" (`r_hidefrozen`).
#pragma once

#include "Panels/RolloutPanel.h"

#include <cstdint>

namespace Zint {

class ListenedWorldTool;
class ObjectFlagTool;
class SelectionManager;

class FlagToolRollout : public RolloutPanel {
public:
    enum : uint32_t { kSelected = 1006, kUnselected = 1013, kByName = 1014, kClearAll = 1015, kClearByName = 1016 };
    enum : uint32_t { kHideFrozen = 1007 };   // "Hide" only

    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

    ObjectFlagTool* GetTool() const { return m_Tool; }
    // The buttons for the selection and the tool's list as they are now.
    void UpdateSelectionButtons();
    void UpdateToolButtons();

protected:
    explicit FlagToolRollout(bool hide);

private:
    static void OnToolChanged(ListenedWorldTool* tool, void* page, int code);
    void ByName();
    void ClearByName();

    bool m_Hide;
    ObjectFlagTool* m_Tool = nullptr;
    SelectionManager* m_Selection = nullptr;
};

class FreezeRollout : public FlagToolRollout {
public:
    static constexpr const char* kTitle = "Freeze";
    FreezeRollout() : FlagToolRollout(false) {}
};

class HideRollout : public FlagToolRollout {
public:
    static constexpr const char* kTitle = "Hide";
    HideRollout() : FlagToolRollout(true) {}
};

} // namespace Zint
