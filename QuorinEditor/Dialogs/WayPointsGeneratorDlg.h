// "WayPoints generator" (dialog 250): the interval and group of a grid of waypoints over the one
// selected AI area, behind command 32875. Its values stay for the run of the editor.
#pragma once

#include "Platform/ui/Dialog.h"

namespace Zint {

class AIGenerationManager;

class CWayPointsGeneratorDialog : public gui::Dialog {
public:
    enum : uint32_t { kInterval = 1095, kGroup = 1096 };

    struct Values {
        float m_Interval = 60.0f;
        int m_Group = 0;
    };
    // The values of the run: the last use's.
    static Values& Kept();

    CWayPointsGeneratorDialog();
    void DoDataExchange(gui::DataExchange& dx) override;

    Values m_Values = Kept();
};

// The command: the dialog, then the selected area filled with waypoints at the interval in the group.
void RunWaypointsGenerator(AIGenerationManager& manager);

} // namespace Zint
