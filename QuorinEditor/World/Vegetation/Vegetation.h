// The level's plant cover: categories of plant objects (one or two level-of-detail models with their
// paint, draw and lighting settings) and the placed instances, pooled in blocks of 4096 and indexed by
// a grid quadtree. Drawing and sun shadows, queries and ray casts, the stored block and vegetation
// files, the script view of an instance and the conversion to brushes work on these structures.
#pragma once

#include "Kernel/ItemArray.h"
#include "Kernel/String.h"
#include "MeshSystem/ZmfModelContext.h"
#include "World/Render/RenderKinds.h"
#include "World/WorldParts.h"
#include "math/Box3.h"
#include "math/Matrix.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "script/LuaObject.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace Zint {

class Camera;
class IExporter;
class ModelQueue;
class ParseArgs;
class OutputDevice;
class RenderManager;
struct RenderParams;
class VegetationCategory;
class VegetationObject;
class VegetationQuadTree;
class ZmfModelRef;

enum VegetationObjectFlags : uint32_t {
    VEG_CAST_SHADOW = 0x1,
    VEG_RECV_SHADOW = 0x2,
    VEG_CAST_LIGHTMAP = 0x4,
    VEG_ALPHA_BLEND = 0x8,
    VEG_PHYS_COLLIDE = 0x10,
    VEG_FADE_LOD = 0x20,
    VEG_DISTANCE_FADE = 0x40,
    VEG_GENERATE_GI = 0x80,
    VEG_GRASS_LAYER = 0x100,
    VEG_NO_REFLECTION = 0x200,
    VEG_NOT_WOSIDE_RENDER = 0x400,
    VEG_USE_SPECULAR = 0x800,
};

inline constexpr uint32_t kVegetationFileMagic = 0x47455651;   // "QVEG" as a little-endian word
inline constexpr uint32_t kVegetationStoreVersion = 0x110;
inline constexpr int kVegetationBlockSize = 4096;
inline constexpr int kVegetationCandidates = 4096;
inline constexpr int kVegetationDropBuffer = 5096;
inline constexpr uint8_t kVegetationNoCell = 255;

class VegetationObject {
public:
    VegetationObject() = default;
    VegetationObject(const VegetationObject&) = delete;
    VegetationObject& operator=(const VegetationObject&) = delete;

    // Level 0 or 1; an empty path drops that level. False when the model does not load.
    bool LoadModel(int lod, const char* path);
    // The model file name of that level without the game folder; "" without one.
    String GetLodModelName(int lod) const;
    void ComputeRadius();
    void UpdateViewFade();
    void UpdateLodFade();
    // Sets the distance and its square, then the fade factor.
    void SetViewDist(float distance);
    void SetLodDist(float distance);
    // The model of LOD 0, or null.
    ZmfModelRef* GetModel0() const { return m_Lod0 ? m_Lod0->GetModel() : nullptr; }
    bool HasFlag(uint32_t flag) const { return (m_Flags & flag) != 0; }
    // Sun-shadow casting: its instances keep a shadow box.
    bool CastsSunShadow() const { return HasFlag(VEG_CAST_SHADOW) && !HasFlag(VEG_GRASS_LAYER); }

    String m_Name;
    uint32_t m_Flags = 0;
    int32_t m_SaveIndex = 0;
    uint32_t m_SavedInstanceCount = 0;
    VegetationCategory* m_Category = nullptr;
    uint8_t m_Hidden = 0;
    float m_ViewDist = 0.0f;
    float m_FarDistSq = 0.0f;
    float m_ViewFade = 1.0f;
    float m_LodDist = 75.0f;
    float m_LodDistSq = 562500.0f;
    float m_LodFade = 0.0f;
    float m_WindForce = 1.0f;
    float m_BendForce = 0.0f;
    std::unique_ptr<ZmfModelContext> m_Lod0;
    std::unique_ptr<ZmfModelContext> m_Lod1;
    float m_PaintSize = 1.0f;
    float m_PaintSizeVar = 0.0f;
    float m_PaintDensity = 1.0f;
    float m_RandomRotation = 360.0f;
    float m_ElevationOffset = -0.5f;
    float m_ElevationMin = -1024.0f;
    float m_ElevationMax = 1024.0f;
    float m_DefaultBrightness = 1.0f;
    float m_SlopeMin = 0.0f;
    float m_SlopeMax = 90.0f;
    uint8_t m_PlaneAlign = 0;
    float m_Radius = 0.01f;
    Vector3 m_BaseCentre;
    Vector3 m_Color{1.0f, 1.0f, 1.0f};
    float m_RenderConstants[6][4] = {};
    float m_Specular[4] = {0.5f, 0.4f, 0.2f, 0.1f};
};

class VegetationCategory {
public:
    explicit VegetationCategory(const char* name) : m_Name(name ? name : "") {}
    // The first object of that name (case ignored), or null.
    VegetationObject* FindObject(const char* name) const;

    String m_Name;
    std::vector<std::unique_ptr<VegetationObject>> m_Objects;
    int32_t m_SaveIndex = 0;
};

// The values a ray cast reports of the surface it hit.
struct VegetationRayHit {
    const Matrix* transform = nullptr;
    float distance = 0.0f;
    Vector3 faceNormal;     // model space
    Vector3 vertexNormal;   // model space
    float u = 0.0f, v = 0.0f;
};

class Vegetation : public IVegetation, public ILevelChunkOwner, public IRenderVegetation {
public:
    class Instance : public ILuaMetaTable {
    public:
        ~Instance() override = default;
        void Index(const LuaValue& key, lua_State* L) override;
        LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
        void SetValue(const LuaValue& key, const LuaValue& value) override;
        const char* ToString() override;
        void Release() override {}
        const char* GetScriptClassName() override { return "vegetation"; }
        // A deleted instance an undo record keeps is out of the scripts' reach.
        bool IsScriptValid() override { return m_Listed; }

        float GetScale() const { return m_Scale; }
        void SetScale(float scale);
        Vector3 GetPosition() const { return m_World.GetTranslation(); }
        void SetPosition(const Vector3& position);
        Quaternion GetRotation() const;
        void SetRotation(const Quaternion& rotation);
        uint8_t GetBrightness() const { return m_Brightness; }
        void SetBrightness(uint8_t value) { m_Brightness = value; }
        // Pointer forms for the undo records.
        void GetPositionPtr(Vector3* out) const { *out = GetPosition(); }
        void SetPositionPtr(const Vector3* p) { SetPosition(*p); }
        void GetRotationPtr(Quaternion* out) const { *out = GetRotation(); }
        void SetRotationPtr(const Quaternion* q) { SetRotation(*q); }

        void UpdateBounds();
        // After a transform change: bounds, quadtree cells and shadow box.
        void Update();
        bool IsInTree() const { return m_Cells[0] != kVegetationNoCell; }

        bool RayIntersect(const Vector3& origin, const Vector3& direction) const;
        bool IntersectsBox(const Box3& box) const;
        void GetFootprint(Vector3* out) const;

        VegetationObject* m_Object = nullptr;
        float m_Scale = 1.0f;
        uint8_t m_Cells[4] = {kVegetationNoCell, 0, 0, 0};   // first, last column; first, last row
        uint16_t m_Selected = 0;
        uint8_t m_Brightness = 128;
        int32_t m_Stamp = 0;
        Box3 m_Bounds;
        Box3 m_ShadowBox;
        Matrix m_World;
        uint8_t m_BatchId = 0;
        uint32_t m_RenderCondition = 0;
        Vegetation* m_Owner = nullptr;
        bool m_Listed = false;   // in the instance list (not only held by an undo record)
        int32_t m_Slot = -1;     // its slot in the owner's list while listed
    };

    Vegetation();
    ~Vegetation() override;
    Vegetation(const Vegetation&) = delete;
    Vegetation& operator=(const Vegetation&) = delete;

    // ---- IVegetation ----
    void Clear() override;
    void ResetVisibility() override { UpdateRayMarks(); }
    void RelightInstances() override { UpdateShadowBoxes(); }
    // Builds the tree and puts every listed instance into it again.
    void CreateTree(float width, float length, float minHeight, float maxHeight, int subdiv) override;
    bool RayCast(const LightRay& ray, float reach, bool terrainRay, LightRayHit* hit) override;
    void PrepareRayQueries() override;

    // ---- ILevelChunkOwner (VEGT) ----
    bool OwnsChunk(uint32_t id) const override;
    bool HasChunk(uint32_t id) const override;
    bool WriteChunk(uint32_t id, FILE* file) override;
    bool ReadChunk(uint32_t id, FILE* file, size_t size) override;
    void ClearChunks() override {}

    // ---- categories and objects ----
    VegetationCategory* AddCategory(const char* name);
    VegetationCategory* FindCategory(const char* name) const;
    VegetationObject* FindObject(const char* name) const;
    VegetationObject* AddObject(VegetationCategory* category, const char* modelPath);
    VegetationObject* CloneObject(const VegetationObject* source, const char* name);
    VegetationObject* FindObjectWithModel(const char* name, const char* modelName) const;
    // The object of the name whose model contains the model name, or a new one of that model and name
    // in the first category ("Default" made when there is none). Null when the model does not load.
    VegetationObject* AddObjectByScript(const char* name, const char* modelName);
    int GetNumCategories() const { return int(m_Categories.size()); }
    VegetationCategory* GetCategory(int i) const { return m_Categories[size_t(i)].get(); }
    // The category's place in the list, or -1.
    int FindCategoryIndex(const VegetationCategory* category) const;
    // Takes the category at the index out of the list (null outside it), and puts one back at an
    // index (the end when outside the list).
    std::unique_ptr<VegetationCategory> TakeCategory(int index);
    void PutCategory(std::unique_ptr<VegetationCategory> category, int index);
    int CountObjects() const;
    int GetNumInstances() const { return int(m_Instances.size() - m_Holes); }
    Instance* GetInstance(int i) const { return Instances()[size_t(i)]; }
    int CountInstancesOfObject(const VegetationObject* object) const;
    int CountInstancesOfCategory(const VegetationCategory* category) const;
    void CollectInstancesOfObject(std::vector<Instance*>& out, const VegetationObject* object) const;
    void CollectInstancesOfCategory(std::vector<Instance*>& out, const VegetationCategory* category) const;

    // ---- instances ----
    Instance* CreateInstance(VegetationObject* object, const Vector3& position, float scale, const Quaternion& rotation);
    // The same with the world matrix made already (position, scale and rotation as SetTransform sets them).
    Instance* CreateInstance(VegetationObject* object, const Matrix& world, float scale);
    // Starts fetching the pool item the next CreateInstance takes.
    void PrefetchNextInstance() const;
    // Puts a new or undo-kept instance back into the list (at the index, or at the end when the index
    // is outside it) and the tree.
    void AddInstance(Instance* instance, bool updateShadow, int index = -1);
    // The instance's place in the list, or -1.
    int FindInstanceIndex(const Instance* instance) const;
    // Takes it out of the list and the tree in constant time (its slot is left empty until the list
    // is next read, when the order of the others is kept); its storage stays until ReleaseInstance.
    void RemoveInstance(Instance* instance);
    void ReleaseInstance(Instance* instance);
    void ResetStamps();
    // The next query pass (stamps reset when the counter wraps).
    int32_t NextStamp();
    VegetationQuadTree& GetQuadTree() { return *m_QuadTree; }
    const ItemArray<Instance>& GetPool() const { return m_Pool; }
    uint32_t GetChangeCounter() const { return m_ChangeCounter; }

    // ---- drawing and sun shadows ----
    // Queues the visible instances; plane null when sun shadows are off.
    void Render(IRenderView& view, RenderManager& manager, ModelQueue& queue, const float* shadowPlane,
                uint8_t batchId, uint8_t receiverBatchId);
    // The same pass handing each chosen model, instance and record to the sink.
    using DrawSink = std::function<void(ZmfModelRef& model, Instance& instance, const RenderParams& record)>;
    void Render(IRenderView& view, RenderManager& manager, const DrawSink& sink, const float* shadowPlane,
                uint8_t batchId, uint8_t receiverBatchId);
    int CollectShadowCasters(IRenderView& view) override;
    // The render path's pass: Render through the vegetation's own model queue.
    void QueueVisible(IRenderView& view, RenderManager& manager, const float* shadowPlane, uint8_t batchId,
                      uint8_t receiverBatchId) override;
    const std::vector<Instance*>& GetShadowReceivers() const { return m_ShadowReceivers; }
    const std::vector<Instance*>& GetShadowCasters() const { return m_ShadowCasters; }
    void UpdateShadowBox(Instance* instance);
    void UpdateShadowBoxes();
    void SetCastShadow(VegetationObject* object, bool on);
    // The sun's light direction (toward the ground); the World's when there is one.
    Vector3 GetLightDirection() const;
    uint8_t GetGrassBatchId() const { return m_GrassBatchId; }

    // ---- queries ----
    int FindInstancesInBox(const Box3& box, Instance** out, int capacity, uint32_t mask);
    bool HasInstanceNear(const VegetationObject* object, const Vector3& centre, float brushRadius, float spacing);
    // HasInstanceNear's test of one instance: its reach (scale x object radius x spacing) plus the brush
    // radius is beyond its distance from the centre.
    static float SpacingReach(const Instance& instance, const VegetationObject& object, float spacing)
    {
        return instance.m_Scale * object.m_Radius * spacing;
    }
    static bool IsWithinReach(float reach, float brushRadius, const Vector3& position, const Vector3& centre)
    {
        return reach + brushRadius > (position - centre).GetLength();
    }
    Instance* PickInstance(const Vector3& origin, const Vector3& direction, float length);
    bool RayCast(const Vector3& origin, const Vector3& direction, float length, float maxDistance,
                 VegetationRayHit* hit, bool closest, bool cull, bool giOnly, Vector3* color);
    void SelectInstancesInRect(int left, int top, int right, int bottom, std::vector<Instance*>& out);
    // Selection by a world box (orthographic views) or the pick pyramid (eye and four far corners).
    void SelectInstancesInBox(const Box3& box, std::vector<Instance*>& out);
    void SelectInstancesInFrustum(const Vector3 points[5], std::vector<Instance*>& out);
    void DropInstancesOnGround(const Box3& box);
    void UpdateRayMarks();

    // ---- the stored block and vegetation files ----
    // Writes the block to the exporter.
    void Write(IExporter& exporter);
    // Reads a block into a cleared vegetation; false when the stream ends early or a record is refused.
    bool Read(FILE* file);
    bool WriteObject(const VegetationObject& object, IExporter& exporter) const;
    bool ReadObject(VegetationObject& object, FILE* file, uint32_t version);
    // A standalone file: "GEVQ" and the block, saved through a temporary file.
    bool ExportToFile(const char* path);
    bool ImportFile(const char* path);

private:
    struct ParsedBlock;
    // Reads a block into the record without touching the vegetation; false when it is damaged.
    bool ParseBlock(FILE* file, ParsedBlock& block);
    // Appends what was read.
    bool CommitBlock(ParsedBlock& block);
    Instance* TakeItem();
    template <typename F>
    void ForEachObject(F&& visit) const
    {
        for (const auto& category : m_Categories)
            for (const auto& object : category->m_Objects)
                visit(*object);
    }
    void QueueVisibleInstances(RenderManager& manager, const DrawSink& sink, Camera& camera, const float* shadowPlane,
                               uint8_t batchId, uint8_t receiverBatchId);
    void SelectInRange(const Box3& box, const Vector3* points, std::vector<Instance*>& out);
    void ReinsertAll();
    // The listed instances in order, with the slots removals left empty closed first.
    std::vector<Instance*>& Instances() const
    {
        if (m_Holes)
            CloseHoles();
        return m_Instances;
    }
    void CloseHoles() const;

    uint32_t m_ChangeCounter = 0;
    int32_t m_Stamp = 0;
    std::vector<std::unique_ptr<VegetationCategory>> m_Categories;
    ItemArray<Instance> m_Pool{kVegetationBlockSize};
    Vector3 m_EyePosition;
    // Read through Instances(): may hold empty slots (m_Holes of them) that removals left.
    mutable std::vector<Instance*> m_Instances;
    mutable size_t m_Holes = 0;
    std::unique_ptr<VegetationQuadTree> m_QuadTree;
    std::vector<Instance*> m_ShadowReceivers;
    std::vector<Instance*> m_ShadowCasters;
    std::vector<Instance*> m_DropBuffer;
    uint8_t m_GrassBatchId = 128;
    std::unique_ptr<ModelQueue> m_ModelQueue;
    // The tree's settings, so a clear can build it again for an import.
    struct TreeSettings {
        bool valid = false;
        float width = 0, length = 0, minHeight = 0, maxHeight = 0;
        int size = 0;
    } m_TreeSettings;
};

// True when a corner of the box is on or in front of the plane (a, b, c, d).
bool IsBoxInFrontOfPlane(const Box3& box, const float plane[4]);
// Whether the segment overlaps the box (touching counts).
bool SegmentOverlapsBox(const Box3& box, const Vector3& start, const Vector3& end);

// The console command "convert_to_brush" (category and object name, each quoted).
void ConvertVegetationToBrushes(ParseArgs& args, OutputDevice* out, int user);

// The World's vegetation, or null.
Vegetation* GetWorldVegetation();

// The World's vegetation part, and its console command and paint seed installed.
std::unique_ptr<IVegetation> CreateVegetationPart();
void RegisterVegetationCommands();

} // namespace Zint
