// "Waypoins ex" (WayPointLinksRollout), the waypoint's page of the command panel. For one selected
// waypoint it lists and edits its links: a pick that links each waypoint clicked, the object chooser
// ("List", one "Add Link" step for all it links), "Remove" (a "Remove Link" step) and "Clear All"
// (after a question; no undo). Its fire-point pick places a fire point at the end of the wall clicked
// and links it to the nearest grouped waypoint. For one or several waypoints it is the panel of the AI
// generation manager's waypoint tools and of two selection tools (select nearest, grow), which the
// editor's accelerators reach while a page is shown.
#pragma once

#include "Panels/PagePick.h"
#include "Panels/RolloutPanel.h"

#include "World/MessageBus.h"
#include "World/ObjectRef.h"

#include <cstdint>

namespace Zint {

class WayPointObject;

namespace gui {
class ListBox;
}

class WayPointLinksRollout : public RolloutPanel, public IMessageClient {
public:
    // ---- controls ----
    static constexpr uint32_t kListId = 1030, kPickId = 1007, kChooseId = 1008, kRemoveId = 1009, kClearAllId = 1010;
    static constexpr uint32_t kFirePointId = 1025, kPistolId = 1012;
    static constexpr uint32_t kClearCommonId = 1014, kGenerateLinksId = 1018, kProjectId = 1016, kFreeBoxId = 1017;
    static constexpr uint32_t kCorrectId = 1019, kVisionId = 1022, kSetupFirePointId = 1023, kGrowId = 1024;
    static constexpr uint32_t kConnectId = 1027, kTransformId = 1028;
    static constexpr uint32_t kDistanceId = 1103, kAngleId = 1104, kSweepBoxId = 1105;
    static constexpr uint32_t kPortalLinksId = 1020, kClearPortalLinksId = 1021, kShowPortalLinksId = 1011;
    // The main menu's "MarkPortals for grenades": taken, nothing done.
    static constexpr uint32_t kMarkPortalsCommand = 32907;

    // ---- the accelerators the document forwards ----
    static constexpr uint32_t kCmdGenerateLinks = 33011, kCmdClearCommon = 33013, kCmdSelectNearest = 33026;
    static constexpr uint32_t kCmdConnect = 33027, kCmdTransform = 33028, kCmdGrow = 33029, kCmdFirePoint = 33041;
    static constexpr uint32_t kAccelerators[] = {kCmdGenerateLinks, kCmdClearCommon, kCmdSelectNearest, kCmdConnect,
                                                 kCmdTransform, kCmdGrow, kCmdFirePoint};

    static constexpr float kMinDistance = 10.0f, kMaxDistance = 200.0f, kMinAngle = 10.0f, kMaxAngle = 60.0f;
    static constexpr float kFirePointLinkWidth = 3.0f, kFirePointLinkDistance = 50.0f;
    static constexpr float kConnectDistance = 150.0f, kConnectAngle = 10.0f;

    // Null: the page of several waypoints (only the tools work).
    explicit WayPointLinksRollout(WayPointObject* waypoint);
    ~WayPointLinksRollout() override;

    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    // Distance and angle are checked in that order; a value out of range is not kept and the controls
    // after it are not read.
    void DoDataExchange(gui::DataExchange& dx) override;
    // The results of the two picks.
    void OnMessage(void* sender, uint32_t message, uint32_t a, uint32_t b) override;
    // Runs an accelerator command; false for ids that are not the page's.
    bool RunCommand(uint32_t id);

    void FillLinkList();
    // Links the other waypoint both ways (groups and existing links as AddLink allows); the result of
    // the link from the page's waypoint.
    bool LinkTo(ObjectClass* other);
    void OnLinkPick();
    void OnFirePointPick();
    void OnChooseLinks();
    void OnRemoveLink();
    void OnClearAll();
    void OnFirePointPicked(const Vector3& hit, const Vector3& normal);
    void SelectNearest();
    void Grow();
    // "Generate links", "Connect" and "Generate portal links".
    void BuildNetworks(float distance, bool portalNetworks, float angle, bool sweepBox);
    void OnShowPortalLinks();
    void OnPistolFirePoint();

    WayPointObject* GetWayPoint() const;
    gui::ListBox* GetList() const;
    const PagePick& GetLinkPick() const { return m_LinkPick; }
    const PagePick& GetFirePointPick() const { return m_FirePointPick; }

    float m_Distance = 60.0f;
    float m_Angle = 35.0f;
    int m_SweepBox = 1;
    int m_ShowPortalLinks = 0;
    int m_PistolFirePoint = 0;

private:
    void EndLinkPick();
    bool BeginPick(PagePick& pick, uint32_t box, int mask);
    void TogglePick(PagePick& pick, uint32_t box, int mask);

    ObjectRef m_WayPoint;
    PagePick m_LinkPick;
    PagePick m_FirePointPick;
};

// The one live page (the newest), or null.
extern WayPointLinksRollout* g_WayPointLinksRollout;

// An accelerator of the page: run on the live page, nothing without one. False for other ids.
bool RunWayPointLinksCommand(uint32_t id);

} // namespace Zint
