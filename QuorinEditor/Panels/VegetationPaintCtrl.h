// The vegetation paint tool: a viewport controller over the vegetation view control that follows the
// mouse over the terrain, draws the brush as a green circle lying on the ground and, while the left
// button is held, stamps instances of one plant object. One left-button stroke is one "Paint
// Vegetation" undo step; a short right click, another tool or the panel stop it.
#pragma once

#include "Editing/ViewControl.h"
#include "World/Vegetation/VegetationEditUndo.h"
#include "math/Box3.h"

namespace Zint {

class ITerrain;
class VegetationRollout;

class VegetationPaintCtrl final : public IViewControl, public IViewRender {
public:
    static constexpr int kCirclePoints = 24;

    explicit VegetationPaintCtrl(VegetationRollout* panel);
    // Ends an open stroke without pushing it (its instances stay in the level).
    ~VegetationPaintCtrl() override;

    // Takes the view for the object; false without an object, a terrain or a model.
    bool Attach(VegetationObject* object);
    void SetPaintObject(VegetationObject* object);
    void SetRadius(float radius);
    float GetRadius() const { return m_Radius; }
    VegetationObject* GetPaintObject() const { return m_PaintObject; }
    bool IsActive() const { return m_Active; }
    bool IsStroking() const { return m_Pending != nullptr; }
    const Vector3& GetCentre() const { return m_Centre; }
    const Vector3* GetCircle() const { return m_Circle; }

    void OnMouseMove(uint32_t flags, const gui::Point& point) override;
    void OnLButtonDown(uint32_t flags, const gui::Point& point) override;
    void OnLButtonUp(uint32_t flags, const gui::Point& point) override;
    void OnRButtonDown(uint32_t flags, const gui::Point& point) override;
    void OnRButtonUp(uint32_t flags, const gui::Point& point) override;
    void Deactivate() override;
    void Render(Camera* camera) override;

private:
    void UpdateCentre();
    void BuildCircle();
    void Stamp();

    ITerrain* m_Terrain = nullptr;
    bool m_Attached = false;
    VegetationObject* m_PaintObject = nullptr;
    bool m_CursorInView = false;
    bool m_Active = false;
    bool m_Destroying = false;
    bool m_TerrainHit = false;
    VegetationPaintUndo* m_Pending = nullptr;
    float m_ObjectRadius = 0.0f;
    Box3 m_Box;
    bool m_RightDown = false;
    Vector3 m_RayDirection, m_RayOrigin;
    VegetationRollout* m_Panel;
    float m_Radius = 150.0f;
    Vector3 m_Centre;
    gui::Point m_RightPoint;
    Vector3 m_Circle[kCirclePoints];
};

} // namespace Zint
