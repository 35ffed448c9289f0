// What the terrain's view controls share: they become the view's control and renderer, follow the
// terrain point under the mouse with a brush circle, run their tool on a click and on a drag while a
// stroke is open, and give the view back on Escape or a right click. A derived control gives the tool,
// the stroke's end and the circle's radius.
#pragma once

#include "Editing/ViewControl.h"

#include "math/Vector3.h"

#include <cstdint>
#include <functional>

namespace Zint {

class Terrain;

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

    bool HasBrushPoint() const { return m_HasPoint; }
    const Vector3& GetBrushPoint() const { return m_Point; }

    // ---- IViewControl ----
    void OnMouseMove(uint32_t flags, const gui::Point& point) override;
    void OnLButtonDown(uint32_t flags, const gui::Point& point) override;
    void OnLButtonUp(uint32_t flags, const gui::Point& point) override;
    void OnRButtonUp(uint32_t flags, const gui::Point& point) override;
    void OnKeyDown(uint32_t key, uint32_t flags) override;
    void Deactivate() override;
    bool IsExclusive() override { return true; }
    // ---- IViewRender ----
    void Render(Camera* camera) override;

protected:
    explicit TerrainToolControl(uint32_t circleColor) : m_CircleColor(circleColor) {}
    ~TerrainToolControl() override = default;

    // Ends an open stroke, lets `chooseTool` set the tool, then becomes the view's control; false
    // (and nothing changed) without a view.
    bool AttachView(const std::function<void()>& chooseTool);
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

private:
    Terrain* m_Terrain = nullptr;
    Picker m_Picker;
    uint32_t m_CircleColor;
    bool m_Attached = false;
    bool m_Detaching = false;
    bool m_HasPoint = false;
    Vector3 m_Point;
};

} // namespace Zint
