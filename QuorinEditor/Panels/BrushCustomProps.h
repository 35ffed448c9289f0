// The "Custom Properties" page of a brush: the brush's custom parameter blocks by kind name. "Add"
// offers the kinds the add command may make (a kind a brush holds at most one of only while the
// page's brush has none) and gives the chosen kind to the page's brush and to every other selected
// brush that may take it; "Remove" asks first, then takes the selected block from the page's brush
// alone and cannot be undone, as its question says. The page is rolled up when it is added.
#pragma once

#include "Panels/RolloutPanel.h"

#include "World/ObjectRef.h"

#include "Platform/ui/ListBox.h"

#include <string>
#include <vector>

namespace Zint {

class WorldBrush;

class BrushCustomProps : public RolloutPanel {
public:
    static constexpr const char* kRemoveQuestion = "Remove Custom Param? (No Undo)";

    explicit BrushCustomProps(WorldBrush* brush);

    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

    // The kinds "Add" offers for the page's brush, in registry order.
    std::vector<std::string> OfferedKinds() const;
    void OnAdd();
    void OnRemove();
    // Gives the kind to the page's brush and the other selected brushes that may take it; false when
    // the kind makes no block.
    bool AddKind(const std::string& kind);

    WorldBrush* GetBrush() const;
    gui::ListBox* GetList() const;

private:
    void FillList();
    ObjectRef m_Brush;
};

} // namespace Zint
