// The base of the command-panel pages that create objects of one category by picking a type from a
// list (the AI, effects, lights, sound and tag point create pages): dialog 203 with the type list
// 1030. A kind fills m_Types in FillTypeList (display names with their values, as a rule FourCCs,
// shown in that order) and hears a selection in OnTypeSelected and a double click in
// OnTypeActivated. It may add sub-pages below itself through m_SubPages, which the page removes
// first when it goes. Kinds that start a placement tool implement IMessageClient beside the page.
#pragma once

#include "Panels/RolloutPanel.h"

#include "Platform/ui/ListBox.h"

#include <cstdint>
#include <vector>

namespace Zint {

class ObjCreateRollout : public RolloutPanel {
public:
    static constexpr uint32_t kTypeListId = 1030;
    struct TypeEntry {
        const char* name;
        uint32_t value;
    };

    // The container the kind's sub-pages go into: the command panel's.
    explicit ObjCreateRollout(gui::RolloutContainer* container);
    ~ObjCreateRollout() override;

    // The list's selection changed to the type with this value.
    virtual void OnTypeSelected(uint32_t value) { (void)value; }
    // The type with this value was double-clicked.
    virtual void OnTypeActivated(uint32_t value) { (void)value; }
    // The kind appends its (name, value) pairs to m_Types.
    virtual void FillTypeList() {}

    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    // The list's selection handler: the selected type's OnTypeSelected, nothing without a selection.
    void OnTypeListSelChange();
    void OnTypeListDblClk();

    gui::ListBox* GetTypeList() const;
    const std::vector<TypeEntry>& GetTypes() const { return m_Types; }
    RolloutList& GetSubPages() { return m_SubPages; }

protected:
    std::vector<TypeEntry> m_Types;
    RolloutList m_SubPages;
};

} // namespace Zint
