// "Hide by Category" on the command panel's Display tab: one check box per object category, ticked
// while the category's bool console variable is false (hidden). The World's render path and the
// selection read the variables; the page only flips them.
#pragma once

#include "Panels/RolloutPanel.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Zint {

class ConVar;

// Bool console variables bound to check boxes.
class ConVarCheckList {
public:
    void Add(ConVar* var, uint32_t id) { m_Items.emplace_back(var, id); }
    int FindById(uint32_t id) const;
    // Flips the variable of the id (its listener hears it) and redraws the view; false for an id
    // that is not in the list.
    bool Toggle(uint32_t id);
    const std::vector<std::pair<ConVar*, uint32_t>>& Items() const { return m_Items; }

private:
    std::vector<std::pair<ConVar*, uint32_t>> m_Items;
};

class HideByCategory : public RolloutPanel {
public:
    enum : uint32_t { kAll = 1006, kNone = 1013, kInvert = 1014 };
    static constexpr const char* kTitle = "Hide by Category";

    HideByCategory();
    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    // Every box ticked while its variable is false.
    void Refresh();
    const ConVarCheckList& GetList() const { return m_List; }

private:
    void SetAll(bool shown);
    ConVarCheckList m_List;
};

// The Display tab's pages and the Layers tab's page join the command panel.
void RegisterDisplayAndLayersTabs();

} // namespace Zint
