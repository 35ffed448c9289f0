// "Create AI" (AICreateRollout), the objects tab's page of the "AI" button: a list of five types.
// "Way Point", "SimpleTrigger" and "AIAnchor" start the paint tool, which makes one object per click
// with its "Create" step; waypoints clicked in one run of the tool are chained, each linked both ways
// to the one before. "AIPath" starts the outline tool: two points or more, finished, make one path
// ("Path01"), open when finished with a right click and closed with a double click. "Open Zone
// Generation" shows the "Generation properties" page below and starts the paint tool, whose click
// grows an open zone of waypoints there through the AI generation manager.
#pragma once

#include "Panels/ObjCreateRollout.h"

#include "World/MessageBus.h"
#include "World/ObjectRef.h"

#include "Kernel/FourCC.h"
#include "math/Vector3.h"

#include <memory>

namespace Zint {

class MeshPaintControl;
class RenderServer;
class ShapeCreateControl;

// "Generation properties": the open zone's settings, shared by every page for the whole run.
class CAIAreaGenerationRollout : public RolloutPanel {
public:
    static constexpr uint32_t kIncludeTreesId = 1089, kStepId = 1088, kMinSquareId = 1090, kMaxSquareId = 1091;
    static constexpr float kMinStep = 0.05f, kMaxStep = 10.0f;

    CAIAreaGenerationRollout();
    void DoDataExchange(gui::DataExchange& dx) override;

    // Kept and shown; no generation reads "Include trees".
    static inline bool s_OpenZoneIncludeTrees = false;
    static inline float s_OpenZoneStep = 0.5f;
    static inline float s_OpenZoneMinSquare = 10000.0f;
    static inline float s_OpenZoneMaxSquare = 10000000.0f;
};

class AICreateRollout : public ObjCreateRollout, public IMessageClient {
public:
    static constexpr uint32_t kWayPoint = MakeFourCC("WAYP");
    static constexpr uint32_t kTrigger = MakeFourCC("BTRG");
    static constexpr uint32_t kOpenZone = MakeFourCC("SOZG");
    static constexpr uint32_t kPath = MakeFourCC("PATH");
    static constexpr uint32_t kAnchor = MakeFourCC("ANCH");
    static constexpr uint32_t kLinkPreviewColor = 0xFF00FF00;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    explicit AICreateRollout(gui::RolloutContainer* container);
    ~AICreateRollout() override;

    void FillTypeList() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    // Ends the running tool and starts the type's.
    void OnTypeSelected(uint32_t value) override;
    // Shows the "Generation properties" page for the open zone only (kNone: no type).
    void UpdateGenerationPanel(uint32_t type);

    // The paint tool's requests and the outline tool's end notices.
    void OnRequest(uint32_t code, uint32_t message, ObjectClass** out, uint32_t reserved) override;
    void OnMessage(void* sender, uint32_t message, uint32_t a, uint32_t b) override;

    // Each attached and named at the position, without an undo step (the paint tool pushes it);
    // null with a warning when its editor model does not load.
    static ObjectClass* CreateWayPoint(const Vector3& position);
    static ObjectClass* CreateAIAnchor(const Vector3& position);
    static ObjectClass* CreateTrigger(const Vector3& position);
    // A path of two points or more with its "Create" step.
    static ObjectClass* CreatePathFromPoints(const Vector3* points, int count, bool closed);
    // The line from the last waypoint of the chain to the tool's position.
    void RenderLinkPreview();

    MeshPaintControl* GetPaintTool() const { return m_PaintTool.get(); }
    ShapeCreateControl* GetShapeTool() const { return m_ShapeTool.get(); }
    CAIAreaGenerationRollout* GetGenerationPage() const { return m_GenerationPage; }
    ObjectClass* GetLastWayPoint() const { return m_LastWayPoint.GetPtr(); }

private:
    void EndTools();

    // Held as a reference: a waypoint undone while the tool runs ends the chain.
    ObjectRef m_LastWayPoint;
    std::unique_ptr<MeshPaintControl> m_PaintTool;
    std::unique_ptr<ShapeCreateControl> m_ShapeTool;
    CAIAreaGenerationRollout* m_GenerationPage = nullptr;   // owned by the sub-page list
};

} // namespace Zint
