// A visibility area: a room of the level given as planar polygons over a point list in its own space,
// compiled into a solid BSP tree that tells which objects lie inside it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Kernel/String.h"
#include "MeshSystem/SolidBsp.h"
#include "World/AreaObject.h"
#include "World/ObjectRef.h"
#include "World/WorldKinds.h"

namespace Zint {

struct VisAreaPolygon {
    Vector3 normal;
    uint16_t vertexCount = 0;
    uint16_t firstIndex = 0;
};

struct VisAreaParamRecord {
    enum Type : uint16_t { kString = 0, kInteger = 1, kFloat = 2, kBool = 3 };
    uint32_t key = 0;
    uint16_t type = kString;
    uint16_t editKind = 0;  // strings: 0 text, 1 texture file, 2 zone name
    String text;
    uint32_t value = 0;
};

class VisAreaObject : public AreaObject, public IWorldVisArea {
public:
    static constexpr uint32_t kStoreVersion = 0x118;
    static constexpr uint32_t kOldestStoreVersion = 0x101;

    VisAreaObject();
    ~VisAreaObject() override;

    const char* GetScriptClassName() override { return "visarea"; }
    uint32_t GetClassID() const override { return OBJ_CLASSID_VISAREA; }
    std::unique_ptr<ObjectClass> Clone() const override;
    // Writes version 0x118; reads 0x101 to 0x118. Polygons that name indices or points outside the
    // record are dropped with a warning before anything uses them.
    bool Serialize(FILE* file, bool save) override;

    int GetNumPoints() const override { return int(m_Points.size()); }
    const Vector3* GetPoints() const override { return m_Points.empty() ? nullptr : m_Points.data(); }
    void SetPoint(int index, const Vector3& point) override;
    void GetPoint(Vector3* out, int index) const override;
    bool CanEditPoints(int mode) override { return mode == 1; }
    void OnPointsChanged(bool fullRebuild) override;
    const Matrix* GetInverseWorldMatrix() const override { return &m_InverseWorld; }

    // ---- IWorldVisArea ----
    bool HasCompiledBsp() const override { return m_BspTree != nullptr; }
    bool IsUsable() const override { return !m_Disabled && m_BspTree != nullptr; }
    bool IsPointInside(const Vector3& localPoint) const override;
    void AddObject(ObjectClass* object) override;
    void RemoveObject(ObjectClass* object) override;
    void RemoveAllObjects() override;
    void UnlinkAllObjects() override;
    bool IsForcedObject(const ObjectClass* object) const override;

    // Replaces the shape; polygons are checked as a loaded record's are.
    void SetShape(std::vector<Vector3> points, std::vector<uint16_t> indices, std::vector<VisAreaPolygon> polygons);
    // Compiles the polygons (from position build_id on) into the editor tree; false keeps the old one.
    bool BuildBspTree(int buildId = 0);
    const SolidBsp* GetBspTree() const { return m_BspTree.get(); }
    void ComputeLocalBox();
    void UpdatePackedDiffuse();

    const std::vector<Vector3>& Points() const { return m_Points; }
    const std::vector<uint16_t>& Indices() const { return m_Indices; }
    const std::vector<VisAreaPolygon>& Polygons() const { return m_Polygons; }
    const std::vector<ObjectClass*>& Members() const { return m_Objects; }
    const std::vector<ObjectClass*>& Lights() const { return m_Lights; }

    // Room settings, public for the property and export code.
    uint32_t m_Ambient = 0;
    bool m_AmbientEnabled = false;
    uint32_t m_Diffuse = 0xFFFFFFFF;
    float m_Brightness = 1.0f;
    uint32_t m_PackedDiffuse = 0xFF808080;
    bool m_DrawBsp = false, m_DrawFilled = true, m_DrawNormals = false;
    String m_PolyShapeName;
    bool m_Disabled = false;
    bool m_BoxOptimize = true;
    uint32_t m_OccluderSkipId = 0;
    bool m_SunLight = false;
    float m_SunShadow = 1.0f;
    uint32_t m_LightMask = 1;
    uint32_t m_SoundMask = 0;
    uint8_t m_Floor = 0;
    uint8_t m_Floor2 = 255;
    float m_FloorHeight2 = 0.0f;
    uint32_t m_Uid = 0xFFFFFFFF;
    bool m_DefaultMusic = true;
    bool m_TableFilterDefault = true;
    float m_TableFilterAlpha = 1.0f;
    String m_LookupTextureName;
    std::vector<VisAreaParamRecord> m_CustomParams;
    uint32_t m_DofType = 0;
    float m_Dof[4] = {0, 0, 0, 0};  // near, focal, far, near multiplier
    bool m_RenderGrass = true;
    uint32_t m_Reverb = 0;
    float m_Fog[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // start, end, start/end distance, inverse range, factor, r, g, b
    uint32_t m_FogPackedColor = 0;
    bool m_FogUseDefault = true;
    float m_GameLight[3] = {1.0f, 1.0f, 0.0f};  // factor, power, bias
    Box3 m_LocalBox{};
    std::vector<ObjectRef> m_Doors, m_ForcedObjects, m_Pvs;

private:
    bool Write(FILE* file);
    bool Read(FILE* file);
    void DropBadPolygons();

    std::unique_ptr<SolidBsp> m_BspTree;
    Matrix m_InverseWorld;
    std::vector<VisAreaPolygon> m_Polygons;
    std::vector<uint16_t> m_Indices;
    std::vector<Vector3> m_Points;
    std::vector<ObjectClass*> m_Objects, m_Lights;
};

// Registers the object factory of the visibility area (class 4) with the World.
void RegisterVisibilityKinds();

}  // namespace Zint
