// "Edit" (GeomHelperRollout), the geometry helper's page: an axis button ("X", "Y", "Z") starts a
// two-point pick in the view, and every selected helper then spans the two points along that axis
// (size and centre), turned with "Fit Normal" so that the axis runs along the line between them. The
// change of all the helpers is one "Edit Geom" step (ModifyGeomUndo).
#pragma once

#include "Panels/RolloutPanel.h"

#include "World/MessageBus.h"
#include "World/ObjectRef.h"

#include "Undo/UndoInterface.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <memory>
#include <vector>

namespace Zint {

class GeomHelperObject;
class ShapeCreateControl;

class ModifyGeomUndo final : public IUndoInterface {
public:
    struct State {
        Quaternion rotation;
        Vector3 position, size;
    };
    struct Entry {
        State before, after;
        ObjectRef helper;
    };
    static State Capture(const GeomHelperObject& helper);

    const char* GetName() override { return "Edit Geom"; }
    void Undo() override { Apply(false); }
    void Redo() override { Apply(true); }

    std::vector<Entry> m_Entries;

private:
    void Apply(bool after);
};

class GeomHelperRollout : public RolloutPanel, public IMessageClient {
public:
    static constexpr uint32_t kAxisIds[3] = {1007, 1008, 1009};
    static constexpr uint32_t kFitNormalId = 1010;
    static constexpr float kMinSpan = 0.0001f;

    GeomHelperRollout();
    ~GeomHelperRollout() override;

    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    // The two-point tool's end.
    void OnMessage(void* sender, uint32_t message, uint32_t a, uint32_t b) override;
    // Starts (box checked) or stops the two-point tool for the axis.
    void OnAxis(int axis);

    // Fits the selected helpers to the two points along the axis (0 x, 1 y, 2 z) with one undo step;
    // nothing when the selection is empty or holds anything but geometry helpers.
    static bool AlignGeomHelpers(int axis, const Vector3& p0, const Vector3& p1);
    // The rotation that turns the axis along the direction (d unit).
    static Quaternion AxisRotation(int axis, const Vector3& d);

    ShapeCreateControl* GetShapeTool() const { return m_ShapeTool.get(); }
    int GetAxis() const { return m_Axis; }

    // "Fit Normal", shared by every page for the whole run.
    static inline bool s_FitNormal = true;

private:
    void StopTool();

    std::unique_ptr<ShapeCreateControl> m_ShapeTool;
    int m_Axis = 0;
};

} // namespace Zint
