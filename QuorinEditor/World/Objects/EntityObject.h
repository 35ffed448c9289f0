// The entity: a level object that places one entity template (model, shadow and distance settings,
// the instance values of the template's parameters). Object class 6, script class "entity"; the base
// of the actor. Entities keep a main quadtree entry (channel 0) and a sun-shadow entry (channel 2).
#pragma once

#include "World/ObjectClass.h"
#include "World/Objects/TemplateParams.h"
#include "World/Render/InstanceRenderQueue.h"
#include "World/Render/RenderKinds.h"
#include "World/WorldKinds.h"

#include "MeshSystem/ZmfModelRef.h"
#include "Visibility/QuadTree.h"
#include "math/Matrix.h"

#include <cstdint>
#include <memory>

namespace Zint {

class RenderServer;
class ZmfModelContext;
struct EntityTemplate;

enum EntityClassId : int { ENTITY_CLASSID_ENTITY = 0, ENTITY_CLASSID_ACTOR = 1 };

// Bits of an entity's own flag word (stored and exported whole).
enum EntityFlags : uint32_t {
    ENTITY_FLAG_NO_SUN_SHADOW = 0x02,
    ENTITY_FLAG_NO_RECV_SUN_SHADOW = 0x04,
    ENTITY_FLAG_SELF_SHADOWING = 0x08,
    ENTITY_FLAG_SKIP_LOW_SPEC = 0x10,
    ENTITY_FLAG_CAST_LIGHTMAP = 0x20,
    ENTITY_FLAG_NO_SHADOW_VOLUMES = 0x80,
};

class EntityObject : public ObjectClass,
                     public IWorldEntity,
                     public IWorldModelInstance,
                     public IRenderEntity,
                     public ZmfModelNotifier {
public:
    static constexpr uint32_t kStoreVersion = 0x101;
    static constexpr uint32_t kExportVersion = 0x103;
    static constexpr uint32_t kDefaultFrame = 2;
    static constexpr uint32_t kModelLoadFlags = 0x10;
    static constexpr uint32_t kQueryMask = 0x10;
    static constexpr unsigned kSunShadowChannel = 2;
    static constexpr float kShadowFloorDrop = 60.0f;
    static constexpr float kPickRayLength = 1000000.0f;

    EntityObject();
    ~EntityObject() override;

    // Kind 1 makes an actor, any other kind an entity.
    static std::unique_ptr<EntityObject> Create(uint32_t kind);

    // ---- entity operations ----
    int GetEntityClassID() const override { return ENTITY_CLASSID_ENTITY; }
    // Takes a template; false (nothing changed) without a visual, else the result of the model load.
    virtual bool SetTemplate(const EntityTemplate& t);
    // Re-applies a changed template of the same class, keeping the values of matching parameters.
    virtual void BuildTemplateParams(const EntityTemplate& t);
    // Actors draw their AI overlays; entities nothing.
    virtual void RenderOverlays() {}
    virtual bool IsActorKind() const { return false; }
    virtual uint32_t GetStoreVersion() const { return kStoreVersion; }
    virtual bool AcceptsStoreVersion(uint32_t version) const { return version == GetStoreVersion(); }
    // Writes what the kind adds to the export record (entities nothing).
    virtual void ExportTemplateParams(IExporter& exporter) { (void)exporter; }
    // Warns about equipment-pack parameters naming packs the level lacks.
    virtual void CheckEquipmentPacks();
    // Applies the mesh-enable parameters to the model.
    virtual void ResolveModelParams();

    // A name without ':' is taken from the models folder. False keeps the old model.
    bool LoadModel(const char* fileName, int skin);
    void SetSkin(int index);
    void SetAnimationFrame(uint32_t frame);
    uint32_t GetAnimationFrame() const { return m_AnimFrame; }
    int GetSkin() const { return m_Skin; }
    void SetCastSunShadow(bool on) override;
    void UpdateSunShadowBox() override;
    void ProjectSunShadowBox(const Vector3& direction);
    void UpdateTransform();
    // Draws the placed model; the number of draws made.
    int Render(RenderServer& server);

    uint32_t GetEntityFlags() const override { return m_EntityFlags; }
    ZmfModelContext* GetDrawnModelInstance() const override { return m_Instance.get(); }
    void SetEntityFlags(uint32_t flags) { m_EntityFlags = flags; }
    void SetEntityFlag(uint32_t bit, bool on) { m_EntityFlags = on ? (m_EntityFlags | bit) : (m_EntityFlags & ~bit); }
    float GetLodDist() const { return m_LodDist; }
    float GetViewDist() const { return m_ViewDist; }
    void SetLodDist(float d) { m_LodDist = d; }
    void SetViewDist(float d) { m_ViewDist = d; }
    uint8_t GetScaleLock() const { return m_ScaleLock; }
    void SetScaleLock(uint8_t lock) { m_ScaleLock = lock; }
    const String& GetTemplatePath() const { return m_TemplatePath; }
    void SetTemplatePath(const char* path) { m_TemplatePath = path ? path : ""; }
    const String& GetModelFileName() const { return m_ModelFile; }
    TemplateParams& GetParams() { return m_Params; }
    const TemplateParams& GetParams() const { return m_Params; }
    ZmfModelContext* GetModelInstance() const { return m_Instance.get(); }
    const Box3& GetSunShadowBox() const { return m_SunShadowBox; }
    QuadTreeData& GetQuadTreeEntry() { return m_QtreeData; }
    QuadTreeData& GetSunShadowEntry() { return m_SunShadowData; }
    bool UsesInlineInverse() const { return m_InverseMatrices == &m_InlineMatrix; }
    int GetInverseMatrixCount() const { return m_NumInverse; }

    // ---- ObjectClass ----
    uint32_t GetClassID() const override { return OBJ_CLASSID_ENTITY; }
    // "Entity Params".
    void CreateRollouts(IRolloutHost* host) override;
    const char* GetScriptClassName() override { return "entity"; }
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    // Template parameters are written as undo records; other keys go to the object's own.
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    std::unique_ptr<ObjectClass> Clone() const override;
    bool AddToQuadTree(QuadTree* tree) override;
    void RemoveFromQuadTree() override;
    float GetGroundOffset() override;
    void GetPosition(Vector3* out) const override { *out = m_Position; }
    void SetPosition(const Vector3* position) override;
    void GetScale(Vector3* out) const override { *out = m_Scale; }
    void SetScale(const Vector3* scale) override;
    void GetRotation(Quaternion* out) const override { *out = m_Rotation; }
    void SetRotation(const Quaternion* rotation) override;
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
    uint32_t GetUniqueId() const override { return m_UniqueId; }
    void SetUniqueId(uint32_t id) override { m_UniqueId = id; }
    int FindProperty(const char* name) override;
    LuaValue& GetProperty(LuaValue& out, int row) override;
    bool SetProperty(int row, const LuaValue& value) override;

    // ---- ZmfModelNotifier ----
    bool OnModelReload(ZmfModelRef* model, bool reloaded) override;
    ZmfModelRef* GetModel() const override;

    // ---- IRenderEntity: what the World's render path queues ----
    QuadTreeData* GetRenderEntry() override { return &m_QtreeData; }
    bool HasModelInstance() const override { return InstanceHasMeshes(m_Instance.get()); }
    int GetNumLods() const override { return InstanceLods(m_Instance.get()); }
    void QueueModel(RenderManager& manager, const RenderParams& params, int lod, uint32_t frame) override;
    // The low bits of the entity flags (0x4: no sun shadow received).
    uint8_t GetShadowFlags() const override { return uint8_t(m_EntityFlags & 0xFFu); }
    bool IsActor() const override { return IsActorKind(); }
    uint32_t GetRenderFrame() const { return m_RenderQueue.GetFrame(); }

protected:
    // What a kind stores after the entity's record (the version read or written is given).
    virtual bool SerializeKind(FILE* file, bool save, uint32_t version)
    {
        (void)file; (void)save; (void)version;
        return true;
    }
    // The entity's part of a clone into a fresh object of the same kind.
    void CopyEntityTo(EntityObject& clone) const;
    // The mesh the shape belongs to is shown, and its collider is a mesh.
    template <typename F>
    bool ForEachCollisionMesh(F&& test);

private:
    void BindInverseMatrices(int meshCount);
    void FreeHeapMatrices();
    void AfterTransform();
    void CopyTemplateSettings(const EntityTemplate& t);

    uint32_t m_UniqueId = 0;
    Matrix m_WorldMatrix;
    Box3 m_WorldBox;
    uint32_t m_EntityFlags = 0;
    Vector3 m_Position;
    Vector3 m_Scale{1.0f, 1.0f, 1.0f};
    Quaternion m_Rotation;
    QuadTreeData m_QtreeData;
    uint8_t m_ScaleLock = 1;
    QuadTreeData m_SunShadowData;
    Box3 m_SunShadowBox;
    float m_LodDist = 0.0f;
    float m_ViewDist = 0.0f;
    std::unique_ptr<ZmfModelContext> m_Instance;
    InstanceRenderQueue m_RenderQueue;   // reset before m_Instance changes
    String m_ModelFile;
    String m_TemplatePath;
    int m_Skin = 0;
    Matrix* m_InverseMatrices = &m_InlineMatrix;
    int m_NumInverse = 1;
    Matrix m_InlineMatrix;
    std::unique_ptr<Matrix[]> m_HeapMatrices;
    TemplateParams m_Params;
    uint32_t m_AnimFrame = kDefaultFrame;
};

// Registers the class-6 factory (entities and actors by the stored entity class).
void RegisterEntityKinds();

// The template-parameter grid's change callback: a changed mesh switch is shown on every selected
// entity whose own parameter set is the one edited.
void ApplyToSelectedEntities(TemplateParams& params, const ITemplateManager::Declaration& param);

} // namespace Zint
