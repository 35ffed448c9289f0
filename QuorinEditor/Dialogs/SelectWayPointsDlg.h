// "Select waypoint dialog" (dialog 273, K): selects the level's waypoints by group, kind and network
// state. "&Select" replaces the level's selection and the dialog stays open; it closes with Escape or
// its close box. Opened with waypoints selected it starts from what they share; with one, the
// reachability test starts from it.
#pragma once

#include "Platform/ui/Dialog.h"
#include "World/ObjectRef.h"

#include <vector>

namespace Zint {

class ObjectClass;

class SelectWayPointsDialog : public gui::Dialog {
public:
    enum : uint32_t {
        kGroup = 1099, kSelect = 1102, kRefreshGroups = 1106, kGuid = 1100, kIncorrect = 1101,
        kOnlyUnexportable = 1026, kPortals = 1027, kFirepoints = 1028, kDoors = 1029, kVisArea = 1157,
        kReachable = 1158, kReachableGlobal = 1159, kNotHidden = 1030,
    };

    explicit SelectWayPointsDialog(gui::Window* parent);
    bool OnInitDialog() override;

    // One item "group: %d" for each group id from 0 up that a waypoint uses, in increasing order.
    void RefreshGroups();
    // The waypoints that pass every checked criterion; false when the user stopped the search.
    bool FindWayPoints(std::vector<ObjectClass*>& out);
    void OnSelect();

private:
    bool Checked(uint32_t id) const;
    void SetCheck(uint32_t id, bool on);
    void Enable(uint32_t id, bool on);
    void OnIncorrect();
    void OnReachable();

    ObjectRef m_Start;
};

} // namespace Zint
