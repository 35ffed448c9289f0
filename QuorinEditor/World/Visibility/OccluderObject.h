// A placed occluder: a closed polygonal mesh in local space, placed by the area transform, that hides
// what lies behind it in the game.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MeshSystem/ZmfOccluder.h"
#include "World/Visibility/AreaPicking.h"
#include "World/Visibility/AreaShapeSource.h"
#include "World/Visibility/VisDraw.h"
#include "World/AreaObject.h"
#include "World/LegacyImport.h"
#include "World/Render/RenderKinds.h"
#include "World/WorldKinds.h"

namespace Zint {

class OccluderObject : public AreaObject, public IWorldOccluder, public IRenderOccluder, public IImportedOccluder {
public:
    static constexpr uint32_t kStoreVersion = 0x101;
    static constexpr uint32_t kExportVersion = 0x101;
    static constexpr uint32_t kNoUniqueId = 0xFFFFFFFCu;

    OccluderObject();
    ~OccluderObject() override;

    const char* GetScriptClassName() override { return "occluder"; }
    uint32_t GetClassID() const override { return OBJ_CLASSID_OCCLUDER; }
    std::unique_ptr<ObjectClass> Clone() const override;
    float GetGroundOffset() override { return -(m_Shape.m_Box.min.y * m_Scale.x); }
    void SetPosition(const Vector3* position) override { SetTransform(position, nullptr, nullptr); }
    void SetScale(const Vector3* scale) override { SetTransform(nullptr, scale, nullptr); }
    void SetRotation(const Quaternion* rotation) override { SetTransform(nullptr, nullptr, rotation); }
    void SetTransform(const Vector3* position, const Vector3* scale, const Quaternion* rotation) override;
    // Writes version 0x101; reads 0x100 and 0x101.
    bool Serialize(FILE* file, bool save) override;
    // The shape in world space; always true.
    bool ExportToGame(IExporter* exporter) override;
    uint32_t GetExportVersion() const override { return kExportVersion; }
    bool HitTestRay(const Vector3& origin, const Vector3& direction) override;
    bool RayCast(const Vector3& origin, const Vector3& direction, float maxLength, Vector3* hit, float* distance) override;
    bool HitTestFrustum(const Vector3* points) override;
    bool HitTestBox(const Box3& box) override;
    const char* GetDisplayName() const override { return "Occluder"; }
    // "OccluderParams" (the name and the unique ID) in place of the parameters page; for one
    // occluder also "Edit".
    void CreateRollouts(IRolloutHost* host) override;
    uint32_t GetUniqueId() const override { return m_UniqueId; }
    void SetUniqueId(uint32_t id) override { m_UniqueId = id; }

    // ---- AreaObject ----
    bool CanEditPoints(int argument) override { return argument == 1; }
    void OnPointsChanged(bool fullRebuild) override;
    void AfterPointsEdit(int argument) override;
    int GetNumPoints() const override { return int(m_Shape.m_Vertices.size()); }
    const Vector3* GetPoints() const override { return m_Shape.m_Vertices.empty() ? nullptr : m_Shape.m_Vertices.data(); }
    void SetPoint(int index, const Vector3& point) override;
    void GetPoint(Vector3* out, int index) const override;
    bool CanUsePolyShape(int argument) override { return argument == 1; }
    const Matrix* GetInverseWorldMatrix() const override { return &m_InverseWorld; }
    QuadTreeData* GetQuadTreeEntry() override { return &m_QTreeData; }
    // The faces and edges in the option's colour (DrawOccluder) in the occluder's place.
    void Render(RenderServer* server, int mode, int option) override;
    void Draw(IVisDrawTarget& target, uint32_t color);
    // The shape's vertices, edges, corners and faces become the occluder's, read through the
    // registered poly shape reader (false without one).
    bool ApplyPolyShape(PolyShape* shape, const char* name) override;
    bool ApplyShape(const AreaShapeSource& shape);

    // ---- IRenderOccluder ----
    QuadTreeData* GetRenderEntry() override { return &m_QTreeData; }
    const ZmfOccluder* GetShape() const override { return &m_Shape; }
    const Matrix* GetShapeMatrix() const override { return &m_WorldMatrix; }
    const Box3& GetShapeBox() const override { return m_WorldBox; }
    int GetOccluderId() const override { return int(m_UniqueId); }

    // ---- IImportedOccluder ----
    ZmfOccluder& GetOccluderShape() override { return m_Shape; }
    // Minimum, then maximum, of the local box.
    void SetBoundValues(const float values[6]) override;
    void ResetTransform() override;

    // Replaces the shape (a poly shape's occluder); the centre is rebuilt, the planes with the next edit.
    void SetShape(const ZmfOccluder& shape);
    void UpdateTransform();

private:
    bool Write(FILE* file);
    bool Read(FILE* file);
    std::vector<PickTriangle> FanTriangles(bool skipTwoCorners) const;

    ZmfOccluder m_Shape;
    Matrix m_InverseWorld;
    bool m_FacesDirty = false;
    uint32_t m_UniqueId = kNoUniqueId;
};

}  // namespace Zint
