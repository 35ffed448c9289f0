// "Hide by Category" on the command panel's Display tab: one check box per object category, ticked
// while the category's bool console variable is false (hidden). The World's render path and the
// selection read the variables; the page only flips them. Its switch page base serves the Display
// tab's "Render Properties" too.
#pragma once

#include "Panels/RolloutPanel.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Zint {

class ConVar;
namespace gui {
class Dialog;
}

// Bool console variables bound to check boxes.
class ConVarCheckList {
public:
    void Add(ConVar* var, uint32_t id) { m_Items.emplace_back(var, id); }
    int FindById(uint32_t id) const;
    // Flips the variable of the id (its listener hears it) and redraws the view; false for an id
    // that is not in the list.
    bool Toggle(uint32_t id);
    // Every variable set to the value, or flipped, through its set operation; then the view redrawn.
    void SetAll(bool value);
    void InvertAll();
    // Ticks each box of the page whose variable equals `tickedWhen`.
    void ShowOn(gui::Dialog& page, bool tickedWhen) const;
    const std::vector<std::pair<ConVar*, uint32_t>>& Items() const { return m_Items; }

private:
    std::vector<std::pair<ConVar*, uint32_t>> m_Items;
};

// A page of check boxes bound to bool console variables, with "All", "None" and "Invert": a box is
// ticked while its variable equals the page's ticked value; "All" ticks every box.
class ConVarSwitchRollout : public RolloutPanel {
public:
    enum : uint32_t { kAll = 1006, kNone = 1013, kInvert = 1014 };
    using Switches = std::vector<std::pair<ConVar*, uint32_t>>;

    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    // Every box shows its variable.
    void Refresh() { m_List.ShowOn(*this, m_TickedWhen); }
    const ConVarCheckList& GetList() const { return m_List; }

protected:
    ConVarSwitchRollout(uint32_t templateId, Switches switches, bool tickedWhen);

private:
    Switches m_Switches;
    bool m_TickedWhen;
    ConVarCheckList m_List;
};

class HideByCategory : public ConVarSwitchRollout {
public:
    static constexpr const char* kTitle = "Hide by Category";
    HideByCategory();
};

// The Display tab's pages and the Layers tab's page join the command panel.
void RegisterDisplayAndLayersTabs();

} // namespace Zint
