// An AI area: an ordered list of points in the object's own space with optional triangles over them.
// Its flag word makes it a waypoint-generation region, a path, an animation curve (the points are the
// keys of a position and a rotation track) or a vector map for the game.
#pragma once

#include "World/AreaObject.h"
#include "World/ObjectRef.h"
#include "World/Render/InstanceRenderQueue.h"
#include "World/Render/RenderKinds.h"

#include "Animation/AnimationTrack.h"
#include "Kernel/String.h"
#include "Undo/UndoInterface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class IExporter;
class Texture;
class ZmfModelContext;
class IAreaDrawTarget;

enum AIAreaFlags : uint32_t {
    AIAREA_PATH = 0x1,
    AIAREA_CLOSED_PATH = 0x2,
    AIAREA_HIDE_TRIANGLES = 0x8,
    AIAREA_STAR_TRIANGULATE = 0x10,
    AIAREA_BLOCK_VISION = 0x20,
    AIAREA_DIRECTION_A = 0x40,   // with 0x200: the store record carries the direction vector
    AIAREA_DIRECTION_B = 0x200,
    AIAREA_VECTOR_MAP = 0x400,
    AIAREA_SHOW_OPAQUE = 0x800,
    AIAREA_OPEN_LINE = 0x1000,
    AIAREA_OUTLINE_DIRTY = 0x2000,
    AIAREA_ANIM_CURVE = 0x4000,
    AIAREA_SHOW_BAD_POINTS = 0x8000,
};

// One point: its local position, the rotation key and the spline values of both tracks.
struct AreaPoint {
    Vector3 position;
    Quaternion rotation;
    float time = 0.0f;
    float posTens = 0.0f, posBias = 0.0f, posCont = 0.0f, posEaseIn = 0.0f, posEaseOut = 0.0f;
    float rotTens = 0.0f, rotBias = 0.0f, rotCont = 0.0f, rotEaseIn = 0.0f, rotEaseOut = 0.0f;

    AreaPoint() = default;
    explicit AreaPoint(const Vector3& p) : position(p) {}
};

// A triangle over point indices with its unit normal (24 bytes in the store record).
struct AIAreaTriangle {
    uint32_t index[3] = {0, 0, 0};
    Vector3 normal;

    AIAreaTriangle() = default;
    AIAreaTriangle(uint32_t a, uint32_t b, uint32_t c) : index{a, b, c} {}
    bool Uses(uint32_t i) const { return index[0] == i || index[1] == i || index[2] == i; }
    // Heron's area of the corners 0, 2, 1.
    float GetArea(const Vector3* positions) const;
    // normal = normalised (p1 - p0) x (p2 - p0).
    void ComputeNormal(const Vector3* positions);
    void ComputeNormal(const AreaPoint* points);
};

// Heron's formula in f32.
float TriangleArea(const Vector3& a, const Vector3& b, const Vector3& c);

// Ray against a triangle, both faces: barycentric u, v (hit = p0 + u (p1 - p0) + v (p2 - p0)) and the
// distance t >= 0 along the direction.
bool IntersectTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& origin,
                       const Vector3& direction, float* u, float* v, float* t);

class AIAreaObject : public AreaObject, public IRenderEditorModel {
public:
    static float s_DefaultBrRadius, s_DefaultWpRadius, s_DefaultVegRadius;
    static float s_DefaultBarrier, s_DefaultAccurancy, s_DefaultSimulatorStep;
    static constexpr uint32_t kStoreVersion = 0x109;

    AIAreaObject();
    ~AIAreaObject() override;

    // ---- script view ----
    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    const char* GetScriptClassName() override { return "aiarea"; }

    // ---- ObjectClass ----
    uint32_t GetClassID() const override { return OBJ_CLASSID_AIAREA; }
    std::unique_ptr<ObjectClass> Clone() const override;
    bool AddToQuadTree(QuadTree* tree) override;
    void RemoveFromQuadTree() override;
    float GetGroundOffset() override;
    void SetPosition(const Vector3* position) override { SetTransform(position, nullptr, nullptr); }
    void SetScale(const Vector3* scale) override { SetTransform(nullptr, scale, nullptr); }
    void SetRotation(const Quaternion* rotation) override { SetTransform(nullptr, nullptr, rotation); }
    void SetTransform(const Vector3* position, const Vector3* scale, const Quaternion* rotation) override;
    // Writes version 0x109; reads 0x100 to 0x109.
    bool Serialize(FILE* file, bool save) override;
    bool HitTestRay(const Vector3& origin, const Vector3& direction) override;
    // The first triangle hit in list order (not the nearest); the length is not used.
    bool RayCast(const Vector3& origin, const Vector3& direction, float maxLength, Vector3* hit, float* distance) override;
    // The same, passing over hits farther than reach (world units) from the origin.
    bool RayCastWithin(const Vector3& origin, const Vector3& direction, float reach, Vector3* hit,
                       float* distance) const;
    bool HitTestFrustum(const Vector3* points) override;
    bool HitTestBox(const Box3& box) override;
    bool RayCastTriangle(const Vector3& origin, const Vector3& direction, float maxLength, RayTriangleHit* hit) override;
    const char* GetDisplayName() const override { return "AIArea"; }
    // The "Params" page; for one area also "Edit" and "Triangles"; always "WayPoints modify".
    void CreateRollouts(IRolloutHost* host) override;
    // The grid rows of FillGridRows under their categories; the list is remembered, so that choosing
    // curve keys refills it.
    void FillPropertyGrid(CDeclPropertyList* grid) override;
    // Applies an edited row to every selected area as one undo record.
    void OnPropertyChanged(int row, const LuaValue& value) override;
    // The grid page closes: the list is forgotten.
    void Tidy() override;
    void OnLevelLoaded() override;

    // ---- AreaObject ----
    // Draws through the server; option is the colour (0: the defaults), mode is not used.
    void Render(RenderServer* server, int mode, int option) override;
    bool CanEditPoints(int argument) override { (void)argument; return true; }
    void OnPointsChanged(bool fullRebuild) override;
    int GetNumPoints() const override { return int(m_Points.size()); }
    const Vector3* GetPoints() const override;
    void SetPoint(int index, const Vector3& point) override;
    void GetPoint(Vector3* out, int index) const override;
    bool RemovePoint(int index) override;
    void InsertPoint(int index, const Vector3& point) override;
    void GetTriangles(std::vector<AreaTriangle>& out) override;
    void PointCommand(int command, const int* list, int count) override;
    void SetSelectedPoints(const uint32_t* indices, int count) override;
    const Matrix* GetInverseWorldMatrix() const override { return &m_InvWorldMatrix; }

    // ---- transforms and bounds ----
    void UpdateMatrices();
    void UpdateLocalBox();
    // Re-files the quadtree entry after the world box changed (when the entry is in a tree).
    void RefileTreeEntry();

    // ---- flags ----
    void SetPath(bool on) { SetAreaFlag(AIAREA_PATH, on); }
    void SetClosedPath(bool on) { SetAreaFlag(AIAREA_CLOSED_PATH, on); }
    void SetVectorMap(bool on) { SetAreaFlag(AIAREA_VECTOR_MAP, on); }
    void SetShowTriangles(bool on) { SetAreaFlag(AIAREA_HIDE_TRIANGLES, !on); }
    void SetAreaFlag(uint32_t mask, bool on) { m_AIFlags = on ? (m_AIFlags | mask) : (m_AIFlags & ~mask); }
    uint32_t GetAreaFlags() const { return m_AIFlags; }
    void SetAreaFlags(uint32_t flags) { m_AIFlags = flags; }

    // ---- triangles ----
    int PickTriangle(const Vector3& origin, const Vector3& direction);
    void DeleteTriangle(int index, bool withUndo);
    // False for an index out of range or a triangle already present (in any vertex order).
    bool AddTriangle(uint32_t a, uint32_t b, uint32_t c, bool withUndo);
    void SetDrawEdges(int numDrawEdges, int maxDrawEdges);
    float OutlineArea() const;

    // ---- geometry ----
    // The area's polygon from world points: the position becomes their average, no rotation, scale 1.
    bool SetPoints(const Vector3* points, int count, bool triangulate);
    bool SetGeometry(const Vector3* points, int count, const AIAreaTriangle* triangles, int triangleCount);
    void Triangulate();
    void SetStarTriangulate(bool on);
    void MergeArea(const AIAreaObject* other);
    void AppendPoint(const Vector3& point) { m_BadPoints.push_back(point); }
    // Orders the points outline first from the edge of points 0 and 1.
    void RebuildOutline();

    // ---- path and animation curve ----
    void BuildAnimTracks(const std::vector<AreaPoint>& points);
    void SetAnimCurve(bool on);
    // False without a position track.
    bool EvaluateCurveFrame(float time, Vector3* position, Vector3* tangent, Vector3* binormal, Vector3* normal) const;
    Quaternion GetCurveRotation(float time, Vector3* position) const;
    Quaternion GetKeyCurveRotation(int index) const;
    void AlignKeyRotations(const int* indices, int count);
    void SpreadKeyTimes(const int* indices, int count);
    void SetPlayRangeFromKeys(const int* indices, int count);
    void Reverse();
    void UpdateAnimModel();
    ZmfModelContext* GetRefVisualModel() const;

    // ---- IRenderEditorModel: the reference model in the World's frame, posed by the curve's drawing ----
    int GetEditorModelKind() const override { return EDITOR_AREA_REFERENCE; }
    bool PrepareEditorModel() override { return InstanceHasMeshes(GetRefVisualModel()); }
    void QueueEditorModel(RenderManager& manager, const RenderParams& params, uint32_t frame) override;
    uint32_t GetRefModelFrame() const { return m_AnimModelQueue.GetFrame(); }
    int GetPathExportIndex() const;
    // Writes the two tracks in world space with times in seconds; false when a track is missing.
    bool ExportPath(IExporter* exporter);

    // ---- vision data ----
    void SetVisionTexture(Texture* texture);
    void SetGrassVisionTexture(const char* name);
    void GetGrassVisionTextureName(String& out) const;
    // Fits points 0 to 3 to the map's rectangle at height 500 (adding missing ones) and shows the map.
    void AttachVisionMap(const Box3& box, Texture* texture);
    void RasterizeVisionMap(const Box3& box, Texture* texture) { AttachVisionMap(box, texture); }

    // ---- vector maps ----
    // Appends world points and (with a fill level) u16 triangle indices; settings bytes and the edge count.
    bool GetVectorMapData(std::vector<Vector3>& vertices, std::vector<uint16_t>& indices, uint8_t settings[4],
                          int* edgeCount);

    // ---- drawing ----
    void Draw(IAreaDrawTarget& target, uint32_t color, float worldClock);

    // ---- properties ----
    // The grid rows the area shows (selectedCount: the objects of the World's selection).
    struct GridRow {
        std::string category;
        std::string label;
        int id = 0;
        enum Kind { Bool, Text, Float, Int, List, Browse } kind = Bool;
        float value = 0.0f;   // bool 0/1, number, or list index
        std::string text;     // text and browse rows
        float minimum = 0.0f, maximum = 0.0f, step = 0.0f;
        std::string choices;
        bool liveUpdate = false;
        int categoryFlag = 0;
    };
    // Where a category opens: its name, its flag and the index of its first row (a category whose rows
    // are not shown opens all the same).
    struct GridCategory {
        std::string name;
        int flag = 0;
        size_t firstRow = 0;
    };
    void FillGridRows(std::vector<GridRow>& rows, int selectedCount, std::vector<GridCategory>* categories = nullptr);
    CDeclPropertyList* GetPropertyList() const { return m_PropertyList; }
    // Applies an edited row to every area of the selection (in its order); not recorded for undo.
    static void ApplyGridRow(const std::vector<AIAreaObject*>& selection, int id, const LuaValue& value,
                             const char* text);

    // ---- members ----
    const std::vector<AreaPoint>& Points() const { return m_Points; }
    std::vector<AreaPoint>& MutablePoints() { return m_Points; }
    const std::vector<AIAreaTriangle>& Triangles() const { return m_Triangles; }
    std::vector<AIAreaTriangle>& MutableTriangles() { return m_Triangles; }
    const std::vector<Vector3>& BadPoints() const { return m_BadPoints; }
    const Box3& LocalBox() const { return m_LocalBox; }
    const Vector3& Normal() const { return m_Normal; }
    const AnimationTrack* PositionTrack() const { return m_PosTrack.get(); }
    const AnimationTrack* RotationTrack() const { return m_RotTrack.get(); }
    Texture* GetVisionTexture() const { return m_VisionTexture; }
    ObjectRef& RefVisualBrush() { return m_RefVisualBrush; }
    const std::string& AnimModelName() const { return m_AnimModelName; }

    float m_BrRadius, m_WpRadius, m_VegRadius, m_Barrier, m_Accurancy, m_SimulatorStep;
    bool m_ShowField = false;
    bool m_IncludeBorder = true;
    Vector3 m_Direction{1.0f, 0.0f, 0.0f};
    int32_t m_GrVisTextSize = 256;
    int32_t m_GrVisTraceNum = 64;
    float m_GrVisHeadPos = 2.5f;
    int32_t m_GrVisionBlur = 1;
    uint8_t m_GrTextureTransparency = 0;
    uint8_t m_Level = 3;
    uint8_t m_LineLevel = 16;
    uint8_t m_LineWidth = 1;
    uint16_t m_NumDrawEdges = 0;
    uint16_t m_MaxDrawEdges = 0;
    float m_Fps = 1.0f;
    int32_t m_Interp = 2;
    int32_t m_InterpRot = 2;
    float m_PlayTimeFrom = 0.0f;
    float m_PlayTimeTo = 10000.0f;
    Vector3 m_AnimModelOffset;
    Quaternion m_AnimModelRotation;
    uint32_t m_Reserved = 0;
    bool m_UseVisionMap = false;

private:
    friend class AIAreaStore;
    void NotifyPointsMoved();
    bool ReadRecord(FILE* file);
    bool WriteRecord(FILE* file);
    bool HasGridList() const { return m_GridFilled; }
    class GridEditUndo;
    struct GridState;

    uint32_t m_AIFlags = 0;
    Matrix m_InvWorldMatrix;
    Box3 m_LocalBox{{1e7f, 1e7f, 1e7f}, {-1e7f, -1e7f, -1e7f}};
    std::vector<AreaPoint> m_Points;
    Vector3 m_Normal{0.0f, 1.0f, 0.0f};
    std::vector<AIAreaTriangle> m_Triangles;
    std::vector<Vector3> m_BadPoints;
    Texture* m_VisionTexture = nullptr;   // one reference held
    String m_VisionTextureName;           // kept when the texture could not be loaded
    mutable std::vector<Vector3> m_PointCache;
    bool m_GridFilled = false;
    bool m_RefreshGrid = false;
    CDeclPropertyList* m_PropertyList = nullptr;   // the shown grid's list, not owned
    std::unique_ptr<AnimationTrack> m_PosTrack;
    std::unique_ptr<AnimationTrack> m_RotTrack;
    ObjectRef m_RefVisualBrush;
    std::unique_ptr<ZmfModelContext> m_AnimModelFake;
    InstanceRenderQueue m_AnimModelQueue;   // reset before m_AnimModelFake changes
    std::string m_AnimModelName;
};

// The undo record of one deleted or added triangle.
class DeleteTriangleUndo : public IUndoInterface {
public:
    DeleteTriangleUndo(AIAreaObject* area, int i0, int i1, int i2, bool isAdd)
        : m_Area(area), m_Index{i0, i1, i2}, m_IsAdd(isAdd) {}
    const char* GetName() override { return m_IsAdd ? "Add Triangle" : "Delete Triangle"; }
    void Undo() override { m_IsAdd ? Remove() : Add(); }
    void Redo() override { m_IsAdd ? Add() : Remove(); }

private:
    void Remove();
    void Add();

    AIAreaObject* m_Area;
    int m_Index[3];
    bool m_IsAdd;
};

// A new area of the visibility area's floor (its downward-facing triangles, flattened to the lowest
// height, welded, the piece around the lowest corner), or null.
std::unique_ptr<AIAreaObject> ConvertVisAreaToVectorMap(const std::vector<Vector3>& vertices,
                                                        const std::vector<uint32_t>& indexTriples);
class VisAreaObject;
// The same for a visibility area: its polygons as fans over its points in world space.
std::unique_ptr<AIAreaObject> ConvertVisAreaToVectorMap(const VisAreaObject& visArea);

} // namespace Zint
