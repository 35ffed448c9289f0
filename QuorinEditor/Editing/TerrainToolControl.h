// What the terrain's view controls share: they become the view's control and renderer, follow the
// terrain point under the mouse with a brush circle, run their tool on a click and on a drag while a
// stroke is open, and give the view back on Escape or a right click. A derived control gives the tool,
// the stroke's end and the circle's radius. Beside the circle the control can draw the faces under the
// brush in translucent red and, while r_tvpaint_showsel is on, a red marker on every vertex a vertex
// brush reaches (stronger towards the centre).
//
// A panel that drives a control sets itself as its client: it hears the keys the control leaves
// alone, each run of the tool, and the control leaving the view for whatever reason.
#pragma once

#include "Editing/ViewControl.h"

#include "math/Vector3.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Zint {

class Camera;
class RenderServer;
class Terrain;

class ITerrainToolClient {
public:
    virtual void OnToolKeyDown(uint32_t key) { (void)key; }
    virtual void OnToolKeyUp(uint32_t key) { (void)key; }
    // After each run of the tool at the brush point.
    virtual void OnToolApplied() {}
    // The control left the view (Escape, a right click, another control took the view, Detach).
    virtual void OnToolDetached() {}

protected:
    ~ITerrainToolClient() = default;
};

class TerrainToolControl : public IViewControl, public IViewRender {
public:
    // The terrain point under the cursor; false when the cursor is not over the terrain.
    using Picker = std::function<bool(Vector3& hit)>;

    // Leaves the view (the derived control ends its stroke first).
    void Detach();
    bool IsAttached() const { return m_Attached; }

    // Null terrain: the World's terrain. Null picker: the World's pick ray against that terrain.
    void SetTerrain(Terrain* terrain) { m_Terrain = terrain; }
    void SetPicker(Picker picker) { m_Picker = std::move(picker); }

    // The panel that drives the control; set by the attach that names it (an attach without one
    // tells the old client that it lost the control). Leaving the view ends the relation.
    ITerrainToolClient* GetClient() const { return m_Client; }
    // A client that goes while it holds the control lets it go without being told.
    void ForgetClient(ITerrainToolClient* client) { m_Client = m_Client == client ? nullptr : m_Client; }
    void SetShowFaces(bool on);
    bool GetShowFaces() const { return m_ShowFaces; }

    bool HasBrushPoint() const { return m_HasPoint; }
    const Vector3& GetBrushPoint() const { return m_Point; }

    // ---- IViewControl ----
    void OnMouseMove(uint32_t flags, const gui::Point& point) override;
    void OnLButtonDown(uint32_t flags, const gui::Point& point) override;
    void OnLButtonUp(uint32_t flags, const gui::Point& point) override;
    void OnRButtonUp(uint32_t flags, const gui::Point& point) override;
    void OnKeyDown(uint32_t key, uint32_t flags) override;
    void OnKeyUp(uint32_t key, uint32_t flags) override;
    void Deactivate() override;
    bool IsExclusive() override { return true; }
    // ---- IViewRender ----
    void Render(Camera* camera) override;

protected:
    explicit TerrainToolControl(uint32_t circleColor) : m_CircleColor(circleColor) {}
    ~TerrainToolControl() override = default;

    // Ends an open stroke, lets `chooseTool` set the tool, then becomes the view's control for the
    // client; false (and nothing changed) without a view.
    bool AttachView(const std::function<void()>& chooseTool, ITerrainToolClient* client);
    // For the derived destructor: ends the stroke and leaves the view.
    void Shutdown();

    Terrain* FindTerrain() const;
    // The brush point from the picker; false (and no point) when the cursor misses the terrain.
    bool Pick();
    static void InvalidateView();

    // Runs the tool at the brush point: on a click, and on each move while a stroke is open.
    virtual void Apply() = 0;
    virtual bool IsStrokeOpen() const = 0;
    virtual void EndStroke() = 0;
    virtual float GetCircleRadius() const = 0;
    // Vertex brushes mark the vertices they reach, weighted with this falloff (0: all alike).
    virtual bool MarksVertices() const { return false; }
    virtual float GetMarkerFalloff() const { return 1.0f; }

private:
    void Detached();
    void RenderFaces(RenderServer& server, Terrain& terrain, float radius);
    void RenderMarkers(RenderServer& server, Terrain& terrain, Camera& camera, float radius);

    Terrain* m_Terrain = nullptr;
    Picker m_Picker;
    ITerrainToolClient* m_Client = nullptr;
    bool m_ShowFaces = false;
    std::vector<Vector3> m_Markers;   // kept between frames
    uint32_t m_CircleColor;
    bool m_Attached = false;
    bool m_Detaching = false;
    bool m_HasPoint = false;
    Vector3 m_Point;
};

} // namespace Zint
