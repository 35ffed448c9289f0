// A render view: a named camera that is either the perspective view or one of seven axis-aligned
// orthographic projections. It turns screen rectangles and the cursor into world boxes and pick rays,
// and writes its camera as a camera file (.zcm).
#pragma once

#include "World/WorldParts.h"

#include "math/Matrix.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace Zint {

class ObjectClass;
struct ScreenRect;

// What the views need from the window side: the back buffer's size and the cursor in the editor
// view's client pixels (the shell keeps it current; the cursor counts only while hasCursor is set).
struct ViewportState {
    int width = 0;
    int height = 0;
    bool hasCursor = false;
    int cursorX = 0;
    int cursorY = 0;
    int clientWidth = 0;
    int clientHeight = 0;
};
void SetViewportState(const ViewportState& state);
const ViewportState& GetViewportState();

inline constexpr uint32_t kRenderViewKind = 0x52564957;   // 'RVIW'
inline constexpr uint32_t kCameraFileChunk = 0x5A43414D;  // 'ZCAM'
inline constexpr uint32_t kCameraFileVersion = 256;

// The test volume of a rectangle selection.
struct RectVolume {
    int viewType = 0;
    Box3 queryBox;
    Vector3 points[5];      // perspective: the eye and the four far corners
    Box3 orthoBox;          // orthographic types
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;   // view-plane offsets of the corners
    Matrix view;
    float depth = 0;
};

class RenderView : public IRenderView {
public:
    RenderView();

    // ---- IRenderView ----
    void SetName(const char* name) override { m_Name = name ? name : "Null"; }
    const char* GetName() const override { return m_Name.c_str(); }
    void SetViewType(int type) override;
    int GetViewType() const override { return int(m_ViewType); }
    void ResetView() override;
    void ZoomToBox(const Box3& box) override;
    float GetPickRayLength() override;
    Camera* GetCamera() override { return &m_Camera; }
    bool GetStoredValues(float out[3]) const override;
    bool SetStoredValues(const float values[3]) override;
    void CameraRead() override;

    uint32_t GetKindId() const { return kRenderViewKind; }
    bool IsPerspective() const { return m_ViewType == VIEW_PERSPECTIVE; }
    void Dolly(float amount);
    void Turn(float angle);
    void SetEyePosition(const Vector3& point);
    void Zoom(float distance);
    bool SaveAsZCM(const char* path);
    bool CanRotate() const { return true; }
    bool CanPan() const { return true; }
    Vector3 GetEyePosition() const;
    void GetOrthoViewBox(Box3& out);
    bool GetRectSelectionBox(const ScreenRect& rect, Box3& out);
    bool GetCursorPickRay(Vector3& direction, Vector3& origin);
    float GetPanDeltaX(float pixels);
    float GetPanDeltaY(float pixels);
    void ClearViewAxisComponent(Vector3& v) const;
    bool Write(FILE* file) const;
    bool Read(FILE* file, uint32_t version);

    float GetOrthoExtent() const { return m_OrthoExtent; }
    float GetViewDepth() const { return m_ViewDepth; }
    float GetDollyFactor() const { return m_DollyFactor; }
    void SetOrthoValues(float extent, float depth, float dollyFactor);

    // The rectangle selection's volume and hit test for this view's type.
    bool GetRectSelectionVolume(const ScreenRect& rect, RectVolume& out);
    bool HitTestRectVolume(const RectVolume& volume, ObjectClass* object) const;

    static constexpr float kMinExtent = 0.1f;
    static constexpr float kMaxExtent = 1500.0f;

private:
    // The eye's coordinate on the view axis: index of the axis and value.
    void PlaceEyeOnAxis();
    float AxisEyeValue() const;
    bool ViewOffsets(float px, float py, float& x, float& y);

    std::string m_Name;
    Camera m_Camera;
    uint32_t m_ViewType = VIEW_PERSPECTIVE;
    float m_OrthoExtent = 100.0f;
    float m_ViewDepth = -1.0f;
    float m_DollyFactor = -1.0f;
};

// The pick ray of the World's current view under the cursor; false without one.
bool GetViewPickRay(Vector3& direction, Vector3& origin);

} // namespace Zint
