// The pages of the closed point-list objects (visibility areas, occluders, portals, AI areas and
// vector maps):
// - "Create Area" (AreaObjectRollout): a list of five area types. The visibility area and the
//   occluder open the "Create PolyShape" page below it; the portal, the AI area and the vector map
//   start the outline tool, and an outline of three points or more, finished or closed, becomes one
//   object ("Portal01", "AIArea01", "VectorMap01") with one "Create" undo step.
// - "Edit" (AreaEditRollout) for one area: the point count, the vertex tool and its utility
//   buttons, "Center Pivot" (one undo step) and the poly-shape file of visibility areas and occluders.
#pragma once

#include "Panels/ObjCreateRollout.h"
#include "Panels/RolloutPanel.h"

#include "World/MessageBus.h"
#include "World/ObjectRef.h"

#include "Kernel/FourCC.h"
#include "Undo/UndoInterface.h"
#include "math/Vector3.h"

#include <memory>
#include <string>
#include <vector>

namespace Zint {

class AreaObject;
class AreaVertexEditControl;
class ShapeCreateControl;

class AreaObjectRollout : public ObjCreateRollout, public IMessageClient {
public:
    static constexpr uint32_t kVisibleArea = MakeFourCC("VISB");
    static constexpr uint32_t kOccluderArea = MakeFourCC("OCLR");
    static constexpr uint32_t kPortal = MakeFourCC("PRTL");
    static constexpr uint32_t kAIArea = MakeFourCC("AIAR");
    static constexpr uint32_t kVectorMap = MakeFourCC("VECM");

    explicit AreaObjectRollout(gui::RolloutContainer* container);
    ~AreaObjectRollout() override;

    void FillTypeList() override;
    // Fills the list and selects its first row without a notice.
    void OnRolloutCreated() override;
    void OnTypeSelected(uint32_t value) override { SelectAreaType(value); }
    // Replaces the sub-page or the outline tool by what the type asks for (-1: neither).
    void SelectAreaType(uint32_t type);
    // The outline tool's end notices ('FSHP' finished, 'FCSL' closed, the point count).
    void OnMessage(void* sender, uint32_t message, uint32_t a, uint32_t b) override;

    // One new object from world points with its "Create" step; null (with a warning) when the points
    // do not make one.
    static ObjectClass* CreatePortalFromPoints(const Vector3* points, int count);
    static ObjectClass* CreateAIAreaFromPoints(const Vector3* points, int count);
    static ObjectClass* CreateVectorMapFromPoints(const Vector3* points, int count);

    ShapeCreateControl* GetShapeTool() const { return m_ShapeTool.get(); }

private:
    std::unique_ptr<ShapeCreateControl> m_ShapeTool;
};

// The "Center Pivot" step: the pivot moved by the offset, the points kept where they are in the
// world. The record keeps the points and the position before and after, so undo and redo give them
// back exactly; nothing happens once the area is gone or its point count changed.
class CenterPivotUndo : public IUndoInterface {
public:
    // Records the area as it is now; CaptureAfter once the pivot has moved.
    CenterPivotUndo(AreaObject* area, const Vector3& offset);
    const char* GetName() override { return "Center Pivot"; }
    void Undo() override { Restore(m_Before); }
    void Redo() override { Restore(m_After); }
    void CaptureAfter();
    const Vector3& GetOffset() const { return m_Offset; }
    // Moves the area's pivot by the offset and its local points the other way (world points kept).
    static void MovePivot(AreaObject& area, const Vector3& offset);

private:
    struct State {
        std::vector<Vector3> points;
        Vector3 position;
    };
    static State Capture(const AreaObject& area);
    void Restore(const State& state);

    ObjectRef m_Area;
    Vector3 m_Offset;
    State m_Before, m_After;
};

class AreaEditRollout : public RolloutPanel, public IMessageClient {
public:
    static constexpr uint32_t kNumPointsId = 1046, kEditId = 1007, kCenterPivotId = 1006;
    static constexpr uint32_t kImportId = 1008, kExportId = 1009, kPathId = 1047, kReloadId = 1010, kSetId = 1011;
    static constexpr uint32_t kCreateAreaId = 1014, kAlignId = 1125, kInsertId = 1127, kDeleteId = 1130;
    static constexpr uint32_t kNaturalRotId = 1129, kNormTimeId = 1128, kTimeIntervalId = 1131, kCurveMoreId = 1132;

    explicit AreaEditRollout(AreaObject* area);
    ~AreaEditRollout() override;

    // Shows the count and becomes the area's point client (the previous one hears the rest).
    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    // The vertex tool ending by itself, and the area's notices.
    void OnMessage(void* sender, uint32_t message, uint32_t a, uint32_t b) override;

    void OnEditPoints();
    void OnCenterPivot();
    // Reads the file and gives its shape to the area; false (with a warning) when either fails.
    bool ApplyPolyShapeFile(const std::string& path);
    void EnablePolyShapeButtons(bool enable);

    AreaObject* GetArea() const;
    AreaVertexEditControl* GetVertexTool() const { return m_EditVerts.get(); }

private:
    void ShowPointCount();
    void StopVertexTool();

    ObjectRef m_Area;
    std::unique_ptr<AreaVertexEditControl> m_EditVerts;
    IMessageClient* m_PrevListener = nullptr;
    bool m_Hooked = false;
};

} // namespace Zint
