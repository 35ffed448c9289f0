// "Generatrion Properties" (dialog 249): the distances and switches of linking the level's waypoints
// into local and portal networks, behind "Generate AI Links...". Its values stay for the run of the
// editor; the distances come from the AI generation manager each time it opens.
#pragma once

#include "Platform/ui/Dialog.h"

namespace Zint {

class AIGenerationManager;

class CLinksGeneratorDialog : public gui::Dialog {
public:
    enum : uint32_t {
        kPointDistance = 1088, kPortalDistance = 1089, kClearOldLinks = 1090, kUseNetworkNumber = 1092,
        kNetworkNumber = 1094, kPortalWithPortal = 1093, kPortalWithLocal = 1091, kTraceAngleStep = 1095,
    };

    struct Values {
        float m_PointDistance = 40.0f;
        float m_PortalDistance = 40.0f;
        int m_ClearOldLinks = 1;
        int m_UseNetworkNumber = 0;
        int m_NetworkNumber = 0;
        int m_PortalWithPortal = 1;
        int m_PortalWithLocal = 1;
        float m_TraceAngleStep = 45.0f;
        // The network to link: the number when "Local network number" is checked, else -2 (all).
        int GetNetwork() const { return m_UseNetworkNumber ? m_NetworkNumber : -2; }
    };
    // The values of the run: the last use's.
    static Values& Kept();

    CLinksGeneratorDialog();
    void DoDataExchange(gui::DataExchange& dx) override;

    Values m_Values = Kept();
};

// The command: the dialog with the manager's distances, then the links cleared (when asked) and built.
void RunLinksGenerator(AIGenerationManager& manager);

} // namespace Zint
