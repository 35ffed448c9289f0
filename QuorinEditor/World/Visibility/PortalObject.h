// A portal: a flat convex polygon joining two visibility areas, or an area and the outdoors. The
// render path looks from area to area through the open ones.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "World/Visibility/AreaPicking.h"
#include "World/AreaObject.h"
#include "World/ObjectRef.h"
#include "World/Render/RenderKinds.h"

namespace Zint {

class IVisDrawTarget;
class VisAreaObject;

enum PortalFlags : uint32_t {
    PORTAL_OCCLUSION_ENABLE = 0x1,
    PORTAL_FLAG_INDOOR_ONLY = 0x2,
    PORTAL_NO_REFLECTION_CLIP = 0x10,
    PORTAL_CAN_THROW_GRENADE = 0x20,
    PORTAL_MANUAL_THROW_GRENADE = 0x40,
    PORTAL_NO_REFLECT_USE_PVS = 0x80,
    PORTAL_NO_CAST_REFLECTION = 0x100,
};

class PortalObject : public AreaObject, public IRenderPortal {
public:
    static constexpr uint32_t kStoreVersion = 0x106;
    static constexpr uint32_t kExportVersion = 0x103;
    static constexpr uint32_t kFrontColor = 0x6437FF37u;
    static constexpr uint32_t kBackColor = 0x640000FFu;

    PortalObject();
    ~PortalObject() override;

    // ---- script view ----
    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    const char* GetScriptClassName() override { return "portal"; }

    // ---- ObjectClass ----
    uint32_t GetClassID() const override { return OBJ_CLASSID_PORTAL; }
    std::unique_ptr<ObjectClass> Clone() const override;
    bool AddToQuadTree(QuadTree* tree) override;
    void RemoveFromQuadTree() override;
    float GetGroundOffset() override { return -(m_LocalBox.min.y * m_Scale.x); }
    void SetPosition(const Vector3* position) override { SetTransform(position, nullptr, nullptr); }
    void SetScale(const Vector3* scale) override { SetTransform(nullptr, scale, nullptr); }
    void SetRotation(const Quaternion* rotation) override { SetTransform(nullptr, nullptr, rotation); }
    void SetTransform(const Vector3* position, const Vector3* scale, const Quaternion* rotation) override;
    // Writes version 0x106; reads 0x101 to 0x106.
    bool Serialize(FILE* file, bool save) override;
    // False, with a warning and nothing written, without three points or without a usable side.
    bool ExportToGame(IExporter* exporter) override;
    uint32_t GetExportVersion() const override { return kExportVersion; }
    bool HitTestRay(const Vector3& origin, const Vector3& direction) override;
    bool RayCast(const Vector3& origin, const Vector3& direction, float maxLength, Vector3* hit, float* distance) override;
    bool HitTestFrustum(const Vector3* points) override;
    bool HitTestBox(const Box3& box) override;
    const char* GetDisplayName() const override { return "Portal"; }
    // The parameters page and "Target Areas"; for one portal also "Edit".
    void CreateRollouts(IRolloutHost* host) override;
    // A property page row edit (the caller applies it to each selected portal); no undo.
    void FillPropertyGrid(CDeclPropertyList* grid) override;
    void OnPropertyChanged(int row, const LuaValue& value) override;
    void OnLevelLoaded() override { LinkToAreas(); }
    void OnDelete() override;
    void OnUndelete() override;
    uint32_t GetUniqueId() const override { return GetHandle(); }

    // ---- AreaObject ----
    bool CanEditPoints(int) override { return true; }
    void OnPointsChanged(bool fullRebuild) override;
    int GetNumPoints() const override { return int(m_Points.size()); }
    const Vector3* GetPoints() const override { return m_Points.empty() ? nullptr : m_Points.data(); }
    void SetPoint(int index, const Vector3& point) override;
    void GetPoint(Vector3* out, int index) const override;
    bool RemovePoint(int index) override;
    void InsertPoint(int index, const Vector3& point) override;
    QuadTreeData* GetQuadTreeEntry() override { return &m_QTreeData; }
    const Matrix* GetInverseWorldMatrix() const override { return &m_InverseWorld; }
    // Both faces (front and back colours, or the option's colour for both), the outline and the
    // grenade hole.
    void Render(RenderServer* server, int mode, int option) override;
    void Draw(IVisDrawTarget& target, uint32_t color);

    // ---- IRenderPortal ----
    const char* GetPortalName() const override { return GetName(); }
    QuadTreeData* GetRenderEntry() override { return &m_QTreeData; }
    const Matrix& GetWorld() const override { return m_WorldMatrix; }
    const Matrix& GetInverseWorld() const override { return m_InverseWorld; }
    const Vector3& GetNormal() const override { return m_Normal; }
    const Box3& GetWorldBox() const override { return m_WorldBox; }
    bool IsClosed() const override { return m_Closed; }
    float GetViewDistanceSquared() const override { return m_ViewDistSq; }
    uint32_t GetPortalFlags() const override { return m_PortalFlags; }
    IRenderVisArea* GetFirstArea() const override;
    IRenderVisArea* GetSecondArea() const override;

    // World points: the position becomes their average, the points are kept relative to it; false,
    // nothing changed, below three points.
    bool SetPoints(const Vector3* points, int count);
    // Local points as given, with an identity transform.
    void SetLocalPoints(const Vector3* points, int count, bool recomputeNormal, bool updateTree);
    void ComputeLocalBox();
    void UpdateTransform();
    // Polygons of this many points have a plane point.
    bool HasPlanePoints() const;
    // A point of the portal's plane at the 2D offset from the polygon's centre, local space; (0, 0, 0),
    // with an assertion, outside 3 to 32 points.
    Vector3 GetPlanePoint(float x, float y) const;
    Vector3 GetGrenadeHolePoint() const { return GetPlanePoint(m_GrenadeHole.x, m_GrenadeHole.y); }
    // Sets or clears CanThrowGrenade; a hole given is stored, null keeps the stored one.
    void SetCanThrowGrenade(bool on, const Vector3* hole = nullptr);
    void SetViewDist(float value);
    float GetViewDist() const { return m_ViewDist; }

    VisAreaObject* GetFrontArea() const;
    VisAreaObject* GetBackArea() const;
    void SetFrontArea(VisAreaObject* area);
    void SetBackArea(VisAreaObject* area);
    void LinkToAreas();
    void UnlinkFromAreas();

    const Vector3& GetLocalNormal() const { return m_Normal; }
    const Box3& GetLocalBox() const { return m_LocalBox; }

    bool m_Closed = false;
    uint32_t m_PortalFlags = PORTAL_OCCLUSION_ENABLE;
    uint32_t m_OccluderOff = 0;
    bool m_ShowGrenadeHole = false;
    Vector3 m_GrenadeHole;
    float m_CloseSoundFactor = 0.8f;
    float m_OpenSoundFactor = 1.0f;

private:
    bool Write(FILE* file);
    bool Read(FILE* file);
    void RefileQuadTree();
    std::vector<PickTriangle> FanTriangles() const;

    std::vector<Vector3> m_Points;
    Vector3 m_Normal;
    Matrix m_InverseWorld;
    Box3 m_LocalBox;
    float m_ViewDist = 0.0f;
    float m_ViewDistSq = 0.0f;
    ObjectRef m_Front, m_Back;
};

}  // namespace Zint
