// A visibility area: a room of the level given as planar polygons over a point list in its own space,
// compiled into a solid BSP tree that tells which objects lie inside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kernel/String.h"
#include "MeshSystem/SolidBsp.h"
#include "World/Visibility/AreaPicking.h"
#include "World/AreaObject.h"
#include "World/ObjectRef.h"
#include "World/Render/RenderKinds.h"
#include "World/WorldKinds.h"

namespace Zint {

struct VisAreaPolygon {
    Vector3 normal;
    uint16_t vertexCount = 0;
    uint16_t firstIndex = 0;
};

// The point indices of one triangle of GetTriangles.
struct AreaTriangleIndices {
    uint32_t index[3] = {0, 0, 0};
};

struct VisAreaParamRecord {
    enum Type : uint16_t { kString = 0, kInteger = 1, kFloat = 2, kBool = 3 };
    uint32_t key = 0;
    uint16_t type = kString;
    uint16_t editKind = 0;  // strings: 0 text, 1 texture file, 2 zone name
    String text;
    uint32_t value = 0;
};

struct AreaShapeSource;
class IVisDrawTarget;
class PortalObject;
struct RenderFog;

class VisAreaObject : public AreaObject, public IWorldVisArea, public IRenderVisArea {
public:
    static constexpr uint32_t kStoreVersion = 0x118;
    static constexpr uint32_t kOldestStoreVersion = 0x101;
    static constexpr uint32_t kExportVersion = 0x121;

    VisAreaObject();
    ~VisAreaObject() override;

    // ---- script view ----
    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    const char* GetScriptClassName() override { return "visarea"; }
    uint32_t GetClassID() const override { return OBJ_CLASSID_VISAREA; }
    std::unique_ptr<ObjectClass> Clone() const override;
    // Writes version 0x118; reads 0x101 to 0x118. Polygons that name indices or points outside the
    // record are dropped with a warning before anything uses them.
    bool Serialize(FILE* file, bool save) override;
    // The record of one area in the mission's area list; false, nothing written, without an export
    // index or an exportable tree (ExportBspTree first).
    bool ExportToGame(IExporter* exporter) override;
    uint32_t GetExportVersion() const override { return kExportVersion; }
    bool AddToQuadTree(QuadTree* tree) override;
    void RemoveFromQuadTree() override;
    float GetGroundOffset() override { return -(m_LocalBox.min.y * m_Scale.x); }
    void SetPosition(const Vector3* position) override { SetTransform(position, nullptr, nullptr); }
    void SetScale(const Vector3* scale) override;
    void SetRotation(const Quaternion* rotation) override { SetTransform(nullptr, nullptr, rotation); }
    void SetTransform(const Vector3* position, const Vector3* scale, const Quaternion* rotation) override;
    const char* GetDisplayName() const override { return "VisArea"; }
    // The parameters page; for one area also "Bsp Tree", "Edit", "Door Outdoor Objects", "Potential
    // Visibility Set" and "Forced Objects".
    void CreateRollouts(IRolloutHost* host) override;
    // The rows of the area's parameters page.
    void FillPropertyGrid(CDeclPropertyList* grid) override;
    // A property grid row edit (the caller applies it to each selected area); no undo.
    void OnPropertyChanged(int row, const LuaValue& value) override;
    // The rows of the custom parameters (id 39) name their key: the edit goes to the selected areas
    // that have a parameter of that key.
    void OnPropertyRowChanged(const DeclProperty& record, const LuaValue& value) override;
    QuadTreeData* GetQuadTreeEntry() override { return &m_QTreeData; }

    int GetNumPoints() const override { return int(m_Points.size()); }
    const Vector3* GetPoints() const override { return m_Points.empty() ? nullptr : m_Points.data(); }
    void SetPoint(int index, const Vector3& point) override;
    void GetPoint(Vector3* out, int index) const override;
    bool CanEditPoints(int mode) override { return mode == 1; }
    void OnPointsChanged(bool fullRebuild) override;
    const Matrix* GetInverseWorldMatrix() const override { return &m_InverseWorld; }
    // The polygons (or the tree with DrawBsp), outlines, the second floor and the tree's normals, in
    // the option's colour.
    void Render(RenderServer* server, int mode, int option) override;
    void Draw(IVisDrawTarget& target, uint32_t color);
    // Picking against the polygons' fan triangles; RayCast reports the nearest hit.
    bool HitTestRay(const Vector3& origin, const Vector3& direction) override;
    bool RayCast(const Vector3& origin, const Vector3& direction, float maxLength, Vector3* hit, float* distance) override;
    bool HitTestFrustum(const Vector3* points) override;
    bool HitTestBox(const Box3& box) override;
    // Appends the world-space triangles of every polygon of three or more points.
    void GetTriangles(std::vector<AreaTriangle>& out) override;
    // The world points and, per triangle, its three point indices.
    void GetTriangles(std::vector<Vector3>& vertices, std::vector<AreaTriangleIndices>& triangles) const;
    // The shape's points, corners and faces become the area's, read through the registered poly
    // shape reader (false without one); the tree is dropped.
    bool ApplyPolyShape(PolyShape* shape, const char* name) override;
    bool ApplyShape(const AreaShapeSource& shape, const char* name);
    bool CanUsePolyShape(int mode) override { return mode == 1; }
    // The tree's faces (repeated corners removed) become the area's polygons under the name "bsptree";
    // the tree is dropped. False, nothing changed, for a tree whose faces name indices outside it.
    bool ImportBspPolygons(const SolidBsp& tree);

    // ---- IWorldVisArea ----
    bool HasCompiledBsp() const override { return m_BspTree != nullptr; }
    bool IsUsable() const override { return !m_Disabled && m_BspTree != nullptr; }
    bool IsPointInside(const Vector3& localPoint) const override;
    void AddObject(ObjectClass* object) override;
    void RemoveObject(ObjectClass* object) override;
    void RemoveAllObjects() override;
    void UnlinkAllObjects() override;
    bool IsForcedObject(const ObjectClass* object) const override;
    int GetReverbPreset() const override { return int(m_Reverb); }

    // ---- IRenderVisArea ----
    ObjectClass* GetAreaObject() override { return this; }
    const char* GetAreaName() const override { return GetName(); }
    QuadTreeData* GetRenderEntry() override { return &m_QTreeData; }
    bool IsDisabled() const override { return m_Disabled; }
    Box3 GetAreaBox() const override { return m_WorldBox; }
    int GetNumInnerPortals() const override { return int(m_TwoSidedPortals.size()); }
    IRenderPortal* GetInnerPortal(int i) const override;
    int GetNumOutdoorPortals() const override { return int(m_OneSidedPortals.size()); }
    IRenderPortal* GetOutdoorPortal(int i) const override;
    int GetNumBrushRefs() const override { return int(m_Doors.size()); }
    ObjectClass* GetBrushRef(int i) const override { return m_Doors[size_t(i)].GetPtr(); }
    int GetNumAreaObjects() const override { return int(m_Objects.size()); }
    ObjectClass* GetAreaObjectAt(int i) const override { return m_Objects[size_t(i)]; }
    int GetNumPvs() const override { return int(m_Pvs.size()); }
    IRenderVisArea* GetPvs(int i) const override;
    void ClearPvs() override { m_Pvs.clear(); }
    void AddPvsArea(IRenderVisArea* area) override;
    uint32_t GetSeenFromOutsideStamp() const override { return m_SeenFromOutside; }
    void SetSeenFromOutsideStamp(uint32_t frame) override { m_SeenFromOutside = frame; }
    // The ambient colour when it is enabled, else the packed diffuse.
    uint32_t GetAmbientColor() const override { return m_AmbientEnabled ? m_Ambient : m_PackedDiffuse; }
    uint32_t GetEntityAmbientColor() const override { return GetAmbientColor(); }
    bool HasSun() const override { return m_SunLight; }
    const RenderFog* GetFog() const override;
    void UpdateFogDistances(float viewDistance) override;
    int GetSkipOccluderId() const override { return m_OccluderSkipId ? int(m_OccluderSkipId) : -1; }

    // ---- portals (called by the portals themselves) ----
    void AddPortal(PortalObject* portal);
    void RemovePortal(PortalObject* portal);
    const std::vector<PortalObject*>& TwoSidedPortals() const { return m_TwoSidedPortals; }
    const std::vector<PortalObject*>& OneSidedPortals() const { return m_OneSidedPortals; }

    // ---- doors, PVS, custom parameters ----
    void AddDoor(ObjectClass* object);
    void RemoveDoor(int index);
    // A brush or entity joins the area whatever its position (leaving the area it was in) and gets
    // OBJ_FLAG_FORCED_VISAREA; false for other classes and for an object forced here already.
    bool AddForcedObject(ObjectClass* object);
    // Takes a forced object out of the area and clears its flag; it is then filed by its position.
    void RemoveForcedObject(ObjectClass* object);
    bool AddPvsArea(VisAreaObject* area);
    bool RemovePvsArea(VisAreaObject* area);
    VisAreaParamRecord* FindCustomParam(uint32_t key);
    const std::vector<VisAreaParamRecord>& GetCustomParams() const { return m_CustomParams; }
    void AddCustomParam(const VisAreaParamRecord& record) { m_CustomParams.push_back(record); }
    void RemoveCustomParamByKey(uint32_t key);
    void SetDisabled(bool disabled);
    void UpdateTransform();

    // ---- mission export ----
    // Builds the world-space tree; on success the area takes the export index.
    bool ExportBspTree(int exportIndex);
    // Appends the parameters to the level-wide lists and notes the area's two ranges.
    void ExportCustomParams(std::vector<VisAreaParamRecord>& strings, std::vector<VisAreaParamRecord>& numbers);
    int GetExportIndex() const { return m_ExportIndex; }
    int GetVisAreaExportIndex() const override { return m_ExportIndex; }
    void SetExportIndex(int index) { m_ExportIndex = index; }
    const SolidBsp* GetExportTree() const { return m_ExportTree.get(); }
    int16_t m_PortalGroup = -1;

    // Accessors the undo records use.
    void SetEnabled(bool on) { SetDisabled(!on); }
    bool IsEnabled() const { return !m_Disabled; }
    void SetDrawBsp(bool on) { m_DrawBsp = on; }
    bool GetDrawBsp() const { return m_DrawBsp; }
    void SetBrightness(float value) { m_Brightness = value; UpdatePackedDiffuse(); }
    float GetBrightness() const { return m_Brightness; }
    void SetDiffuse(uint32_t value) { m_Diffuse = value; UpdatePackedDiffuse(); }
    uint32_t GetDiffuse() const { return m_Diffuse; }
    void SetAmbient(uint32_t value) { m_Ambient = value; }
    uint32_t GetAmbient() const { return m_Ambient; }
    void SetTableFilterDefault(bool on) { m_TableFilterDefault = on; }
    bool GetTableFilterDefault() const { return m_TableFilterDefault; }
    void SetTableFilterAlpha(float value) { m_TableFilterAlpha = value; }
    float GetTableFilterAlpha() const { return m_TableFilterAlpha; }
    // The name as it is kept (there is no texture loading here): empty clears it.
    void SetLookupTexture(const char* name) { m_LookupTextureName = name ? name : ""; }
    const char* GetLookupTextureName() const { return m_LookupTextureName.GetText(); }

    // Replaces the shape; polygons are checked as a loaded record's are.
    void SetShape(std::vector<Vector3> points, std::vector<uint16_t> indices, std::vector<VisAreaPolygon> polygons);
    // Compiles the polygons (from position build_id on) into the editor tree; false keeps the old one.
    bool BuildBspTree(int buildId = 0);
    // The "Rebuild" command: builds from the build_id console variable, then refreshes the members.
    void Rebuild();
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
    bool ReadFields(FILE* file, uint32_t version);
    void DropBadPolygons();
    // Destroys the tree; when there was one the point client hears of it (0x4400).
    void DropBspTree();
    std::vector<PickTriangle> FanTriangles() const;

    std::unique_ptr<SolidBsp> m_BspTree;
    Matrix m_InverseWorld;
    std::vector<VisAreaPolygon> m_Polygons;
    std::vector<uint16_t> m_Indices;
    std::vector<Vector3> m_Points;
    std::vector<ObjectClass*> m_Objects, m_Lights;
    std::vector<PortalObject*> m_TwoSidedPortals, m_OneSidedPortals;
    std::unique_ptr<SolidBsp> m_ExportTree;
    int m_ExportIndex = -1;
    uint16_t m_StringParamsFirst = 0, m_StringParamsCount = 0;
    uint16_t m_NumericParamsFirst = 0, m_NumericParamsCount = 0;
    uint32_t m_SeenFromOutside = 0;
    std::unique_ptr<RenderFog> m_RenderFog;
};

// The reverb names joined with '|' (the sound presets), for the "Reverb" key; none by default.
using ReverbNamesFn = std::string (*)();
void SetReverbNameList(ReverbNamesFn names);

// Registers the object factories of the occluder (class 3), the visibility area (class 4) and the
// portal (class 5) with the World.
void RegisterVisibilityKinds();

}  // namespace Zint
