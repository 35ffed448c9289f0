// Painting new objects into the level: the placement controller projects the point under the mouse onto
// objects or the terrain (or keeps it at a distance along the view ray), draws a preview and creates
// one object per left click, each as a "Create" step. MeshPaintControl shows a model as the preview
// and asks the page that owns it for the object.
#pragma once

#include "Editing/ViewControl.h"

#include "World/MessageBus.h"
#include "math/Box3.h"
#include "math/Matrix.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Zint {

class ObjectClass;
class RenderServer;
class ZmfModelContext;

// Requests of a MeshPaintControl to its owner (IMessageClient::OnRequest, code = the kind placed).
inline constexpr uint32_t MSG_PAINT_DISMISSED = 0x4400;
inline constexpr uint32_t MSG_PAINT_CREATE = 0x4401;
inline constexpr uint32_t MSG_PAINT_DRAW = 0x4402;

inline constexpr float kPaintDistanceMin = 10.0f;
inline constexpr float kPaintDistanceMax = 5000.0f;
inline constexpr float kPaintDistanceStep = 10.0f;

class ObjectPaintControl : public IViewControl, public IViewRender {
public:
    explicit ObjectPaintControl(uint32_t classId);
    ~ObjectPaintControl() override;

    bool Attach();
    bool IsAttached() const { return m_Attached; }
    bool IsActive() const { return m_Active; }

    // ---- IViewControl ----
    void OnMouseMove(uint32_t flags, const gui::Point& point) override;
    void OnLButtonDown(uint32_t flags, const gui::Point& point) override;
    void OnLButtonUp(uint32_t flags, const gui::Point& point) override;
    void OnRButtonDown(uint32_t flags, const gui::Point& point) override;
    void OnRButtonUp(uint32_t flags, const gui::Point& point) override;
    void OnKeyDown(uint32_t key, uint32_t flags) override;
    void Deactivate() override;
    uint32_t GetCursor() override { return m_Active ? m_Cursor : 0; }
    void Render(Camera* camera) override;

    // ---- what the kinds give ----
    virtual void OnPickRayChanged() {}
    virtual void GetPlacementExtents(Vector3& halfExtents, float& groundOffset);
    virtual void SetPlacement(const Vector3& position, const Quaternion& rotation);
    virtual void Cancel() {}
    virtual ObjectClass* CreateObject();
    virtual void RenderPreview(RenderServer* server) { (void)server; }

    void PickSurfacePoint();
    // Makes the object at the placement and records its creation ("Create").
    virtual void PlaceObject();

    float GetPlacementDistance() const { return m_Distance; }
    void SetPlacementDistance(float distance) { m_Distance = distance; }
    const Vector3& GetPlacementPosition() const { return m_Position; }
    const Quaternion& GetPlacementRotation() const { return m_Rotation; }
    void SetQueryMask(int mask) { m_QueryMask = mask; }
    // Names of new objects are made from it (null: the class name); the text is not copied.
    void SetBaseName(const char* name) { m_BaseName = name; }
    void SetTranslucent(bool on) { m_Translucent = on; }
    uint32_t GetClassId() const { return m_ClassId; }

protected:
    void Detach();

    uint32_t m_ClassId;
    bool m_Attached = false;
    bool m_Closing = false;
    bool m_RayValid = false;
    Vector3 m_RayDirection, m_RayOrigin;
    gui::Point m_RightPress;
    float m_Distance = 150.0f;
    bool m_Active = false;
    uint32_t m_Cursor = 190;
    int m_QueryMask = 1;
    const char* m_BaseName = nullptr;
    Vector3 m_Position;
    Quaternion m_Rotation;
    bool m_Translucent = true;
    bool m_Pressed = false;
};

class MeshPaintControl : public ObjectPaintControl {
public:
    MeshPaintControl();
    ~MeshPaintControl() override;

    // Shows the model and attaches; true at once when a model is shown already.
    bool Begin(IMessageClient* owner, uint32_t code, const char* modelFile);
    bool HasModel() const { return m_Model != nullptr; }
    // The preview model while one is shown.
    ZmfModelContext* GetModel() const { return m_Model.get(); }
    const char* GetModelFile() const { return m_ModelFile.c_str(); }
    void SetAlignToSurface(bool on) { m_AlignToSurface = on; }
    void SetOwnerDraws(bool on) { m_OwnerDraws = on; }
    const Box3& GetModelBounds() const { return m_ModelBounds; }

    void GetPlacementExtents(Vector3& halfExtents, float& groundOffset) override;
    void SetPlacement(const Vector3& position, const Quaternion& rotation) override;
    void Cancel() override;
    ObjectClass* CreateObject() override;
    void RenderPreview(RenderServer* server) override;

private:
    IMessageClient* m_Owner = nullptr;
    uint32_t m_Code = 0;
    bool m_AlignToSurface = false;
    bool m_OwnerDraws = false;
    Box3 m_ModelBounds;
    Matrix m_ModelMatrix;
    std::unique_ptr<ZmfModelContext> m_Model;
    std::string m_ModelFile;
};

} // namespace Zint
