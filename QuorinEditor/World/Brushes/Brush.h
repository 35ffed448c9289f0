// The brush: level geometry placed from a model file, with its two flag words, tint, distances,
// ambient cube, lightmap references, physics values, custom parameter blocks and two quadtree
// entries (the main one and the sun-shadow box stretched down to the terrain).
#pragma once

#include "World/Brushes/BrushCustomParams.h"
#include "World/ObjectClass.h"
#include "World/Render/InstanceRenderQueue.h"
#include "World/Render/RenderKinds.h"
#include "World/WorldKinds.h"
#include "World/WorldParts.h"

#include "MeshSystem/ZmfModelRef.h"
#include "RenderSystem/TextureArray.h"
#include "Visibility/QuadTree.h"
#include "math/Matrix.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class CollisionMesh;
class LightmapDesc;
class Mesh;
class RayCollider;
class Skin;
struct RayFaceHit;
class World;
class ZmfModelContext;

// Bits of the first flags word (m_Flags).
enum WorldBrushFlags : uint32_t {
    WBF_OCCLUDER = 0x1,
    WBF_OUTDOOR = 0x2,
    WBF_CAST_LIGHTMAP = 0x4,
    WBF_RECV_LIGHTMAP = 0x8,
    WBF_NO_GI = 0x10,
    WBF_VIEW_DIST = 0x20,
    WBF_GAME_0x80 = 0x80,
    WBF_CAST_SUN_SHADOW = 0x100,
    WBF_NO_RECV_SUN_SHADOW = 0x200,
    WBF_FROM_VEGETATION = 0x400,
    WBF_LOD_DIST = 0x1000,
    WBF_NO_CLIMB = 0x2000,
    WBF_AMBIENT_CUBE = 0x4000,
    WBF_CAST_SHADOW_MAP = 0x8000,
    WBF_NO_RECV_SHADOW_MAP = 0x10000,
    WBF_NO_SHADOW_MASK = 0x20000,
    WBF_NO_SUN_LIGHT = 0x40000,
    WBF_EXPLODABLE = 0x80000,
    WBF_SKIP_OCCLUDER_ID = 0x100000,
    WBF_FLARE_SKIP = 0x200000,
    WBF_INTERSECT_PORTAL = 0x400000,
    WBF_ENV_SAMPLE = 0x800000,
    WBF_NO_TEST_OCCLUDER_VIS = 0x1000000,
    WBF_PIVOT_AS_CENTRE = 0x2000000,
    WBF_CAST_REFLECTION = 0x4000000,
    WBF_NO_DRAW = 0x8000000,
    WBF_PHYSICS = 0x10000000,
    WBF_IGNORE_AI_GENERATOR = 0x20000000,
    WBF_SHADOW_TWO_SIDE = 0x80000000,
};

// Bits of the second flags word (m_Flags2).
enum WorldBrushFlags2 : uint32_t {
    WBF2_VIEW_INDOOR_ONLY = 0x1,
    WBF2_NO_CAST_PROJ_LIGHT = 0x2,
    WBF2_NO_RECV_PROJ_LIGHT = 0x4,
    WBF2_JOINT = 0x8,
    WBF2_SPRING = 0x10,
    WBF2_PHYSICS_IMMORTAL = 0x20,
    WBF2_PORTAL_LIGHTS = 0x40,
    WBF2_ANIMATED = 0x80,
    WBF2_NO_LIGHTS = 0x100,
    WBF2_COLLIDE_PLAYER_ONLY = 0x200,
    WBF2_NO_SEGMENT_QUERY = 0x400,
    WBF2_LIGHT_SWITCH_SKIN = 0x800,
    WBF2_LIGHT_SWITCH_SKIP = 0x1000,
    WBF2_FILTER_AI_SHADOWS = 0x2000,
    WBF2_FILTER_COVER_GENERATOR = 0x4000,
    WBF2_PHYSICS_WIND = 0x8000,
};

// Bits of m_EditFlags.
enum WorldBrushEditFlags : uint32_t {
    WBE_AI_GENERATOR_MARK = 0x1,
    WBE_PHYSICS_FROM_DATABASE = 0x2,
    WBE_PHYSICS_EDITED = 0x4,
};

struct BrushSpring {
    WorldBrush* other = nullptr;   // null: the other end is a world point
    Vector3 otherPoint;            // in the other brush's space (world space without one)
    Vector3 ownPoint;              // in this brush's space
    float first = 1.0f;
    float second = 0.0f;
};

// What a surface trace found on a brush.
struct BrushSurfaceHit {
    const Matrix* meshMatrix = nullptr;
    float distance = 0.0f;
    Vector3 faceNormal;
    Vector3 smoothNormal;
    float u = 0.0f, v = 0.0f;
};

class WorldBrush : public ObjectClass,
                   public IWorldBrush,
                   public IWorldModelInstance,
                   public IRenderBrush,
                   public ZmfModelNotifier {
public:
    static constexpr uint32_t kStoreVersion = 0x117;
    static constexpr uint32_t kFirstStoreVersion = 0x100;
    static constexpr uint32_t kExportVersion = 0x120;
    static constexpr uint32_t kModelOptions = 16;
    static constexpr uint32_t kCustomTag = 0x43555354;   // 'CUST'
    static constexpr uint8_t kNoJoint = 255;

    WorldBrush();
    ~WorldBrush() override;

    // ---- script view and properties (BrushProperties.cpp) ----
    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    const char* GetScriptClassName() override { return "brush"; }
    int FindProperty(const char* name) override;
    LuaValue& GetProperty(LuaValue& out, int row) override;
    bool SetProperty(int row, const LuaValue& value) override;

    // ---- ObjectClass ----
    uint32_t GetClassID() const override { return OBJ_CLASSID_BRUSH; }
    // "Brush Params", "Lightmaps", "Custom Properties" and "Prefabs", in this order.
    void CreateRollouts(IRolloutHost* host) override;
    std::unique_ptr<ObjectClass> Clone() const override;
    bool AddToQuadTree(QuadTree* tree) override;
    void RemoveFromQuadTree() override;
    float GetGroundOffset() override;
    void GetPosition(Vector3* out) const override { *out = m_Position; }
    void SetPosition(const Vector3* position) override { SetTransform(position, nullptr, nullptr); }
    void GetScale(Vector3* out) const override { *out = m_Scale; }
    void SetScale(const Vector3* scale) override { SetTransform(nullptr, scale, nullptr); }
    void GetRotation(Quaternion* out) const override { *out = m_Rotation; }
    void SetRotation(const Quaternion* rotation) override { SetTransform(nullptr, nullptr, rotation); }
    void GetAABB(Box3* out) const override { *out = m_WorldBox; }
    void SetTransform(const Vector3* position, const Vector3* scale, const Quaternion* rotation) override;
    const Matrix* GetWorldMatrix() const override { return &m_WorldMatrix; }
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    uint32_t GetExportVersion() const override { return kExportVersion; }
    bool HitTestRay(const Vector3& origin, const Vector3& direction) override;
    bool RayCast(const Vector3& origin, const Vector3& direction, float maxLength, Vector3* hit, float* distance) override;
    bool HitTestFrustum(const Vector3* points) override;
    bool HitTestBox(const Box3& box) override;
    // Whether the point lies inside a closed mesh of the collision set HitTestBox reads: the first face
    // a ray up to the top of the brush meets is met from behind. A box wholly inside touches no face.
    bool EnclosesPoint(const Vector3& point);
    // HitTestBox, with a box wholly inside a closed mesh (its centre enclosed) counted as a hit.
    bool HitTestSolidBox(const Box3& box) { return HitTestBox(box) || EnclosesPoint((box.min + box.max) * 0.5f); }
    bool RayCastTriangle(const Vector3& origin, const Vector3& direction, float maxLength, RayTriangleHit* hit) override;
    bool IsLightmapped() const override;
    uint32_t GetUniqueId() const override { return m_UniqueId; }
    void SetUniqueId(uint32_t id) override { m_UniqueId = id; }

    // ---- IWorldBrush ----
    // The World's view of the two words: its segment-skip bit comes from the second word and its
    // flare bit from the first.
    uint32_t GetBrushFlags() const override;
    ZmfModelContext* GetDrawnModelInstance() const override { return m_Model.get(); }
    uint32_t GetBrushOtherFlags() const override;
    int GetCollisionSetCount() const override;
    bool SetModel(const char* modelName, int skin) override;
    void UpdateTransform() override;
    void BuildCollision() override;
    void UpdateShadowBox() override;
    void SetCastSunShadow(bool on) override;
    bool RayIntersect(const Vector3& origin, const Vector3& direction, float length, Vector3* hit, int option,
                      Vector3* normal) override;
    bool LightRayIntersect(const LightRay& ray, const Vector3& direction, float reach, LightRayHit* hit) override;
    void PrepareRayQueries() override;
    void ReportRayChangesTo(std::shared_ptr<BrushRayChanges> changes) override { m_RayChanges = std::move(changes); }
    bool IsLightRayTestable() const override { return m_Collidable; }
    void GetLightRayTriangles(std::vector<BrushRayTriangle>& out) const override;
    bool LightRayHitPasses(uint32_t part, uint32_t face, float u, float v) const override;
    bool LightRayHitOn(const LightRay& ray, const Vector3& direction, float reach, uint32_t part, uint32_t face,
                       LightRayHit* hit) override;
    bool GetLightRayPart(uint32_t part, BrushRayPart& out) const override;
    bool LightRayHitOnPart(const LightRay& ray, const Vector3& direction, float reach, const BrushRayPart& part,
                           uint32_t face, LightRayHit* hit) const override;
    // Builds the face material maps of the model's meshes and fetches the texels of its skin's first
    // textures: what the alpha test and the colour of a light ray read.
    static void PrepareModelForRayQueries(ZmfModelContext* context);

    // ---- ZmfModelNotifier ----
    bool OnModelReload(ZmfModelRef* model, bool reloaded) override;
    ZmfModelRef* GetModel() const override;

    // ---- IRenderBrush: what the World's render path queues and culls ----
    QuadTreeData* GetRenderEntry() override { return &m_QtreeData; }
    bool HasModelInstance() const override { return InstanceHasMeshes(m_Model.get()); }
    int GetNumLods() const override { return InstanceLods(m_Model.get()); }
    void QueueModel(RenderManager& manager, const RenderParams& params, int lod, uint32_t frame) override;
    float GetViewDistance() const override { return m_ViewDist; }
    float GetLodDistance() const override { return m_LodDist; }
    // A 'REFL' block makes the brush a reflector; its values go to the render path as they are.
    bool HasReflectionParam() const override;
    bool GetReflectionParams(ReflectionParams& out) const override;
    Vector3 GetSphereCentre() const override { return m_BoxCentre; }
    float GetSphereRadius() const override { return m_BoxRadius; }
    // The brush's model gives the render path no occluder shapes of its own.
    int GetNumOccluders() const override { return 0; }
    const ZmfOccluder* GetOccluder(int) const override { return nullptr; }
    const Box3& GetOccluderBox(int) const override { return m_WorldBox; }
    int& OccluderIndex(int) override { return m_OccluderIndex; }
    bool IsOccluderEnabled() const override { return (m_BrushFlags & WBF_OCCLUDER) != 0; }
    bool TestsOccluderVisibility() const override { return !(m_BrushFlags & WBF_NO_TEST_OCCLUDER_VIS); }
    int GetBrushOccluderId() const override { return int(m_OccluderId); }
    int GetBrushSkipOccluderId() const override { return GetSkipOccluderId() ? int(m_OccluderId) : -1; }
    // A shadow-mask lightmap stands for the light its description names (in the mask's red channel).
    bool GetShadowMaskLightmap(int j, ShadowMaskLightmap& out, Texture*& texture, int& channel) override;
    // The current lightmap when it is enabled, else the first enabled one: a lightmap (not a shadow
    // mask, which the light passes draw) whose texture is loaded. Null for none.
    LightmapDesc* GetShownLightmap() const;
    TextureArray* GetLightmapSlot() override;
    uint32_t GetRenderFrame() const { return m_RenderQueue.GetFrame(); }

    // ---- model and skin ----
    ZmfModelContext* GetModelContext() const { return m_Model.get(); }
    const char* GetModelName() const { return m_ModelName.c_str(); }
    void SetSkin(int index);
    int GetSkin() const { return m_Skin; }

    // ---- transform, bounds and quadtree ----
    void OnTransformChanged();
    void UpdateWorldBox();
    void ExtendShadowBox(const Vector3& direction, float drop);
    // How far the sun-shadow box reaches below the world box (see UpdateShadowBox).
    float ComputeShadowDrop() const;
    void RemoveMainQuadTreeEntry();
    const Box3& GetShadowBox() const { return m_ShadowBox; }
    const QuadTreeData& GetMainEntry() const { return m_QtreeData; }
    const QuadTreeData& GetShadowEntry() const { return m_SunShadowData; }
    const Vector3& GetBoxCentre() const { return m_BoxCentre; }
    float GetBoxRadius() const { return m_BoxRadius; }
    void SetCollidable(bool on) override { m_Collidable = on; }
    bool IsCollidable() const { return m_Collidable; }
    // The AI-ignore mark: AI generation treats the brush as absent. Kept in the edit flags, not stored.
    void SetAIIgnore(bool on);
    bool HasAIIgnore() const { return (m_EditFlags & WBE_AI_GENERATOR_MARK) != 0; }
    const std::vector<Box3>& GetCollisionBoxes() const { return m_CollisionBoxes; }

    // ---- flags, distances and colour ----
    uint32_t GetFlags1() const { return m_BrushFlags; }
    uint32_t GetFlags2() const { return m_Flags2; }
    void SetFlags1(uint32_t flags) { m_BrushFlags = flags; }
    void SetFlags2(uint32_t flags) { m_Flags2 = flags; }
    void SetFlag1(uint32_t mask, bool on) { m_BrushFlags = on ? m_BrushFlags | mask : m_BrushFlags & ~mask; }
    void SetFlag2(uint32_t mask, bool on) { m_Flags2 = on ? m_Flags2 | mask : m_Flags2 & ~mask; }
    uint32_t GetEditFlags() const { return m_EditFlags; }
    void SetEditFlags(uint32_t flags) { m_EditFlags = flags; }
    void SetViewDist(float d);
    void SetLodDist(float d);
    float GetViewDist() const { return m_ViewDist; }
    float GetLodDist() const { return m_LodDist; }
    float GetViewDistSquared() const { return m_ViewDistSq; }
    float GetLodDistSquared() const { return m_LodDistSq; }
    void SetColor(uint32_t argb);
    uint32_t GetColor() const { return m_Color; }
    void SetBrightness(float b);
    float GetBrightness() const { return m_Brightness; }
    uint32_t GetPackedColor() const { return m_PackedColor; }
    // Each of red, green and blue: int(channel / 255 * brightness * 128) in 0..255; alpha 0xFF.
    static uint32_t PackColor(uint32_t argb, float brightness);
    void SetCastLightmap(bool on) { SetFlag1(WBF_CAST_LIGHTMAP, on); }
    void SetClimbEnabled(bool on) { SetFlag1(WBF_NO_CLIMB, !on); }
    void SetAmbientCube(bool on) { SetFlag1(WBF_AMBIENT_CUBE, on); }
    void SetCastShadowMap(bool on) { SetFlag1(WBF_CAST_SHADOW_MAP, on); }
    void SetRecvShadowMap(bool on) { SetFlag1(WBF_NO_RECV_SHADOW_MAP, !on); }
    void SetFlag20000(bool on) { SetFlag1(WBF_NO_SHADOW_MASK, on); }
    void SetSunLight(bool on) { SetFlag1(WBF_NO_SUN_LIGHT, !on); }
    void SetExplodable(bool on) { SetFlag1(WBF_EXPLODABLE, on); }
    void SetSkipOccluderId(bool on) { SetFlag1(WBF_SKIP_OCCLUDER_ID, on); }
    bool GetSkipOccluderId() const { return (m_BrushFlags & WBF_SKIP_OCCLUDER_ID) != 0; }
    void SetFlareSkip(bool on) { SetFlag1(WBF_FLARE_SKIP, on); }
    void SetPivotAsCenter(bool on);
    void SetNoLights(bool on) { SetFlag2(WBF2_NO_LIGHTS, on); }
    bool IsShadowCaster() const;
    // The key other exported records refer to this brush by: the unique id, else the brush key.
    uint32_t GetExportKey() const;
    // A key unique among live objects for the whole export (never a cut address).
    uint32_t GetBrushKey() const { return GetHandle(); }

    uint32_t GetOccluderId() const { return m_OccluderId; }
    void SetOccluderId(uint32_t id) { m_OccluderId = id; }
    uint8_t GetShadowViewRatio() const { return m_ShadowViewRatio; }
    float GetGIReflectance() const { return m_GIReflectance; }
    float GetSpareFloat() const { return m_SpareFloat; }
    uint32_t GetGameTypeId() const { return m_GameTypeId; }
    void SetGameTypeId(uint32_t id) { m_GameTypeId = id; }
    float (&AmbientCube())[6][4] { return m_AmbientCube; }

    // ---- lightmaps ----
    int GetNumLightmaps() const override { return int(m_Lightmaps.size()); }
    LightmapDesc* GetLightmap(int i) const;
    int AddLightmapDesc(LightmapDesc* desc);
    int FindLightmapDesc(const char* name) const;
    void RemoveLightmapDesc(const char* name);
    int GetCurrentLightmapIndex() const;
    void SetCurrentLightmap(int index);
    LightmapDesc* GetCurrentLightmap() const { return m_CurrentLightmap; }

    // ---- custom parameters ----
    void AddCustomParam(std::unique_ptr<IBrushCustomParams> params);
    // Takes the block out; returned to the caller unless `destroy`.
    std::unique_ptr<IBrushCustomParams> RemoveCustomParam(IBrushCustomParams* params, bool destroy);
    void ClearCustomParams();
    int FindCustomParam(const char* kindName) const;
    int FindCustomParamByType(uint32_t typeId) const;
    int GetNumCustomParams() const { return int(m_CustomParams.size()); }
    IBrushCustomParams* GetCustomParamsAt(int i) const;
    bool HasClothParams() const;
    bool HasScriptPhysParams() const;

    // ---- physics (BrushPhysics.cpp) ----
    float GetPhysicsMass() const;
    void SetPhysicsMass(float mass);
    void SetEnablePhysics(bool on);
    bool IsFreeboxGenerator() const;
    // A movable physics body whose template says EditorFreeboxGenerator false: absent for AI generation.
    bool IsIgnoredPhysicsBody() const;
    void SetPhysicsJoint(uint8_t type);
    void SetPhysicsJointAnchor(const Vector3& v) { m_JointAnchor = v; }
    void SetPhysicsJointAxis(const Vector3& v);
    const Vector3& GetPhysicsJointAnchor() const { return m_JointAnchor; }
    const Vector3& GetPhysicsJointAxis() const { return m_JointAxis; }
    uint8_t GetPhysicsJoint() const { return m_JointType; }
    uint8_t m_PhysicsMaterial = 0;
    uint8_t m_PhysicsTemplate = 0;
    uint8_t m_PhysicsShape = 0;
    float m_PhysicsWeight = 1.0f;
    float m_WindFactor = 1.0f;
    std::vector<BrushSpring> m_Springs;

    // The number of brushes of the World carrying a LightSwitch block, on layers that are exported.
    static int CountLightSwitchBrushes();

    // ---- animation and drawing ----
    void Animate(float seconds) override;
    // The editor's marks beside the drawn brush: the physics joint, then every block's own drawing.
    void RenderExtras();
    float GetAnimationTime() const { return m_AnimTime; }
    void SetAnimationTime(float time) { m_AnimTime = time; }

    // ---- store record (BrushStore.cpp) ----
    bool Save(FILE* file);
    // Reads a record of the version; false without reading for a version outside 0x100..0x117, and
    // false when the file ends inside the record or a custom block fails (the record is still read to
    // its end: every block is passed by its stored size).
    bool Load(FILE* file, uint32_t version);
    // After a record was read: the model, its transform and collision, the blocks re-applied.
    void FinishLoad();

    // ---- hit tests (BrushHitTests.cpp) ----
    bool RayIntersectSet(const Vector3& origin, const Vector3& direction, float maxLength, Vector3* point,
                         float* squaredDistance, bool useSet0, Vector3* normal);
    bool TraceSurface(const Vector3& origin, const Vector3& direction, float maxLength, float* bestDistance,
                      BrushSurfaceHit* hit, bool stopAtFirst, float* color);
    // The ray filter of surface traces over meshes with alpha-blended materials: false lets the ray pass.
    static bool AlphaTestHit(const CollisionMesh* collider, const RayFaceHit& hit, uint32_t value);

private:
    friend class BrushStoreAccess;
    void ReleaseLightmaps();
    void RefileMainEntry();
    struct RayPart;
    const RayPart* RayTestPart(uint32_t part, RayPart& lookedUp) const;

    Vector3 m_Position;
    Vector3 m_Scale{1.0f, 1.0f, 1.0f};
    Quaternion m_Rotation;
    std::vector<Box3> m_CollisionBoxes;
    QuadTreeData m_QtreeData;
    bool m_Collidable = true;
    QuadTreeData m_SunShadowData;
    Box3 m_WorldBox;
    float m_BoxRadius = 0.0f;
    Vector3 m_BoxCentre;
    Box3 m_ShadowBox;
    uint32_t m_BrushFlags = 0x15;
    uint32_t m_Flags2 = 0x2000;
    uint32_t m_EditFlags = 0;
    std::unique_ptr<ZmfModelContext> m_Model;
    InstanceRenderQueue m_RenderQueue;   // reset before m_Model changes
    int m_OccluderIndex = -1;
    std::string m_ModelName;
    float m_ViewDist = 0.0f, m_ViewDistSq = 0.0f;
    float m_LodDist = 0.0f, m_LodDistSq = 0.0f;
    uint8_t m_Skin = 0;
    Matrix m_WorldMatrix;
    std::vector<Matrix> m_InversedTransform;
    // The mesh colliders of the ray-test set by part, with their mesh index and render mesh, as
    // PrepareRayQueries found them for LightRayHitOn; dropped whenever the model changes.
    struct RayPart {
        const CollisionMesh* mesh = nullptr;
        int meshIndex = 0;
        const Mesh* render = nullptr;
    };
    std::vector<RayPart> m_RayParts;
    // Its world's count of changes to what light-ray triangles and records are made of (null until the
    // world first readies its ray queries).
    std::shared_ptr<BrushRayChanges> m_RayChanges;
    void CountRayChange()
    {
        if (m_RayChanges)
            m_RayChanges->fetch_add(1, std::memory_order_relaxed);
    }
    std::vector<LightmapDesc*> m_Lightmaps;   // one reference each
    LightmapDesc* m_CurrentLightmap = nullptr;
    TextureArray m_LightmapSlot;   // refers to the shown lightmap's texture, owns none
    uint32_t m_Color = 0xFFFFFFFFu;
    uint32_t m_PackedColor = 0xFF808080u;
    float m_Brightness = 1.0f;
    uint8_t m_ShadowViewRatio = 0;
    uint32_t m_OccluderId = 255;
    float m_GIReflectance = 1.0f;
    float m_AmbientCube[6][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, 1, 0}};
    float m_SpareFloat = 1.0f;
    std::vector<std::unique_ptr<IBrushCustomParams>> m_CustomParams;
    uint32_t m_UniqueId = 0;
    float m_AnimTime = 0.0f;
    uint32_t m_GameTypeId = 0;
    uint8_t m_JointType = kNoJoint;
    Vector3 m_JointAnchor;
    Vector3 m_JointAxis{1.0f, 0.0f, 0.0f};
};

// A new brush (class 1), in no World list yet.
std::unique_ptr<ObjectClass> CreateBrush();
// Registers the brush as the factory of class 1, so that object set and layer files make brushes.
void RegisterBrushKinds();
// The owner of the level's BRSH chunk: reads every store version into brushes attached to the World
// and writes them in the current one.
std::unique_ptr<ILevelChunkOwner> CreateBrushChunkOwner(World& world);
// The brush of an object of class 1, or null.
WorldBrush* AsBrush(ObjectClass* object);

// The hit filter of brush ray tests: a face whose material is alpha-tested takes the hit only where
// the texel at the hit (coordinates wrapped into 0..1) has alpha above 64; other faces take it. It reads
// the render mesh and skin installed by ScopedBrushAlphaHitFilter on the calling thread.
bool BrushAlphaHitFilter(const CollisionMesh* collider, const RayFaceHit& hit, uint32_t value);

// Installs BrushAlphaHitFilter on the collider for one collision mesh whose faces are those of the
// render mesh, with the skin; a null mesh or skin installs no filter. The filter goes with the scope.
class ScopedBrushAlphaHitFilter {
public:
    ScopedBrushAlphaHitFilter(RayCollider& collider, Mesh* render, const Skin* skin);
    ~ScopedBrushAlphaHitFilter();
    ScopedBrushAlphaHitFilter(const ScopedBrushAlphaHitFilter&) = delete;
    ScopedBrushAlphaHitFilter& operator=(const ScopedBrushAlphaHitFilter&) = delete;

private:
    RayCollider& m_Collider;
};

} // namespace Zint
