// The per-frame render queue. A render path clears it, gives it the camera, fog, colour and light set,
// queues model instances mesh group by mesh group into five render-group lists, sorts the lists and has
// them drawn pass by pass. The manager owns the frame's transient data (per-instance transform records,
// light vectors), so nothing is allocated per group while a frame is built.
#pragma once

#include "Kernel/Array.h"
#include "Platform/d3d9/device/D3D9Types.h"
#include "RenderSystem/IRenderable.h"
#include "RenderSystem/RenderGroupSort.h"
#include "math/Matrix.h"
#include "math/Vector3.h"

#include <cstdint>
#include <memory>
#include <vector>

class IDirect3DDevice9;

namespace Zint {

class RenderManager;
class Texture;
class TextureArray;

namespace Shader {
class Effect;
class RenderState;
} // namespace Shader

inline constexpr int RM_MAX_INSTANCES = 2048;
inline constexpr int RM_LIST_GROW = 256;
// The lists sort u16 indices: a list never holds more groups than this.
inline constexpr int RM_MAX_LIST_GROUPS = 65536;
inline constexpr int RM_POOL_PAGE = 512;
inline constexpr int RM_POOL_INITIAL = 1024;
inline constexpr int RM_MAX_LIGHTS = 10;
inline constexpr uint32_t RM_NEUTRAL_COLOR = 0xFF808080u;
inline constexpr int RM_NUM_LISTS = 5;

// The lists, by flag.
enum : uint32_t {
    RGL_OPAQUE = 1,
    RGL_ALPHATEST = 2,
    RGL_BLENDED = 4,
    RGL_ADDITIVEBLUR = 8,
    RGL_REFRACTION = 16,
    RGL_ALL = 31,
};

// Flags of RenderParams (bits 24..31: the channel id 0..3).
enum : uint32_t {
    RP_PROJECTOR1 = 0x1,
    RP_PROJECTOR2 = 0x2,
    RP_GIVEN_DEPTH = 0x4,
    RP_FORCE_BLEND = 0x8,
    RP_WHOLE_COLOR = 0x10,
    RP_MANAGER_COLOR = 0x20, // AddModel only
};

// Cache bits of a VShaderTransform.
enum : uint32_t {
    VST_WVP = 0x1,
    VST_WORLDVIEW_ROWS = 0x2,
    VST_CAMERA_OBJECT = 0x4,
    VST_WORLDVIEW = 0x8,
    VST_PROJECTOR1 = 0x10,
    VST_PROJECTOR2 = 0x20,
};

using Vector4f = float[4];

// Fog of a frame: eight 32-bit values.
struct RenderFog {
    float start = 1100;
    float end = 1500;
    float scale = 1;
    float fourth = 1;
    float red = 1, green = 0, blue = 0;
    uint32_t packed = 0x00FF0000u;
};

// A light as the queue reads it.
struct RenderLight {
    int kind = 1; // 0 directional, 1 point
    float color[3] = {1, 1, 1};
    Vector3 position; // direction for a directional light
    float intensity = 1;
};

// The lights of the instances queued next (owned by the render path).
struct RenderLightSet {
    const RenderLight* lights[RM_MAX_LIGHTS] = {};
    int count = 0;
    const Vector4f* colors = nullptr;  // one per light
    const Vector4f* extra = nullptr;   // per-light extra vectors
    Texture* const* shadowMasks = nullptr; // per light, or null
    const Vector4f* clamped = nullptr; // precomputed clamped colours, or null
    const Vector4f* clampedCache = nullptr; // filled by the draw loop, emptied by the queue
};

// What a caller gives with every queued model.
struct RenderParams {
    uint32_t flags = 0;
    int conditionShader = 0;
    uint32_t condition = 0;
    const float* objectConstants = nullptr;
    TextureArray* objectTextures = nullptr; // its first texture is the shadow mask
    float depth = 0;
    uint32_t color = RM_NEUTRAL_COLOR;
    const Vector4f* ambientCube = nullptr; // six colours
    uint8_t* batchId = nullptr;
    const RenderFog* fog = nullptr;
};

// One mesh instance of a frame: the matrices the draw loop needs, computed at most once (cache bits).
struct VShaderTransform {
    const Matrix* view = nullptr;
    const Matrix* projection = nullptr;
    const Matrix* viewProjection = nullptr;
    Matrix worldViewProjection; // transposed
    Matrix worldView;
    const Matrix* inverseWorld = nullptr;
    Matrix inverseStorage;
    float cameraObject[4] = {};
    Matrix projector1; // transposed
    Matrix projector2; // transposed
    const Matrix* ProjectorTransform1 = nullptr;
    const Matrix* ProjectorTransform2 = nullptr;
    const Matrix* world = nullptr;
    uint32_t cacheBits = 0;
    RenderLightSet* lightSet = nullptr;
    const Vector4f* lightPositions = nullptr;
    const Vector4f* lightColors = nullptr;
    const Vector4f* clampedColors = nullptr;
    const Vector4f* ambientCube = nullptr;
    uint32_t lastCubeColor = 0x1000001u;
    const RenderFog* fog = nullptr;
    const float* objectConstants = nullptr;
    TextureArray* objectTextures = nullptr;
    const IRenderSkin* skin = nullptr;
};

// One queued mesh group.
struct RenderGroup {
    uint32_t color = 0;
    Zint::Shader::Effect* Shader = nullptr;
    Zint::Shader::RenderState* renderState = nullptr;
    float depth = 0;
    Zint::IRenderMaterial* Material = nullptr;
    uint32_t flags = 0;
    SkeletonContext* skeleton = nullptr;
    const IRenderSkin* skinInfo = nullptr; // bone palettes (skinned by the vertex shader), or null
    uint16_t meshGroup = 0;
    uint16_t ViewportID = 0xFFFF;
    RenderableBuffer* buffer = nullptr;
    const Matrix* world = nullptr;
    Zint::VShaderTransform* VShaderTransform = nullptr;
    const uint32_t* renderStates = nullptr; // (state, value) pairs ending with state 0
    uint8_t* batchId = nullptr;
    const uint32_t* condition = nullptr;
    Zint::Shader::RenderState* savedRenderState = nullptr;
};

class RenderGroupList {
public:
    RenderGroupList() = default;
    RenderGroupList(const RenderGroupList&) = delete;
    RenderGroupList& operator=(const RenderGroupList&) = delete;

    void Init(int n);
    // To a larger capacity (at most RM_MAX_LIST_GROUPS); the queued groups are kept, the indices when asked.
    void Grow(int capacity, bool keepIndices);
    // A group slot, or null when the list is full at RM_MAX_LIST_GROUPS.
    RenderGroup* Add();
    // Room for n more groups, growing in steps; false when that passes RM_MAX_LIST_GROUPS.
    bool Reserve(int n);
    // Selects the groups to draw by the owner's batch filter and orders them; the selected count.
    int Sort(int mode);
    void Render(IDirect3DDevice9* device);
    void ResolveRenderStates(uint8_t batchId, int blendState);

    void Clear() { m_Count = m_Selected = 0; }
    int GetCount() const { return m_Count; }
    int GetSelectedCount() const { return m_Selected; }
    void SetSelectedCount(int n) { m_Selected = n; }
    int GetCapacity() const { return m_Capacity; }
    RenderGroup* GetGroups() { return m_Groups.get(); }
    const RenderGroup* GetGroups() const { return m_Groups.get(); }
    RenderGroup& GetGroup(int i) { return m_Groups[size_t(i)]; }
    uint16_t* GetIndices() { return m_Indices.get(); }
    const uint16_t* GetIndices() const { return m_Indices.get(); }

    RenderManager* m_Owner = nullptr;

private:
    std::unique_ptr<RenderGroup[]> m_Groups;
    std::unique_ptr<uint16_t[]> m_Indices;
    std::unique_ptr<RenderGroupKeys[]> m_Keys; // sort keys, filled by Sort
    int m_Count = 0;
    int m_Selected = 0;
    int m_Capacity = 0;
};

class RenderManager {
public:
    // compact: smaller lists, and the additive-blur and refraction lists made on first use.
    explicit RenderManager(bool compact = false);
    ~RenderManager();
    RenderManager(const RenderManager&) = delete;
    RenderManager& operator=(const RenderManager&) = delete;

    // ---- frame set-up
    void Clear();
    void SetCamera(const Matrix* view, const Matrix* projection, const Matrix* viewProjection);
    void SetSpecialRenderStateId(int id);
    void SetFogRange(float start, float end, float fourth);
    void SetFogColor(float red, float green, float blue);
    void SetFogColorPacked(uint32_t color);
    void CopyFogSettings(const RenderManager& other) { m_Fog = other.m_Fog; }
    void SetColor(uint32_t argb);
    void SetColorRGBA(float r, float g, float b, float a);
    void SetColorGrey(float level, float alpha);

    // ---- queueing
    // Every visible mesh group of a placed instance; inverse: per-mesh inverse world matrices or null.
    void AddModelContext(const RenderInstanceDesc* instance, const RenderParams* params, const Matrix* inverse,
                         int lod);
    // Every mesh group of a model with the caller's matrices and skin.
    void AddModel(const IRenderModel* model, const Matrix* transforms, int skinId, const RenderParams* params,
                  const uint32_t* renderCondition, const Matrix* inverse, int lod);

    // ---- per-list work (flags select lists by their bits)
    bool HasGroups(uint32_t flags) const;
    RenderGroupList* GetGroupList(uint32_t flag);
    void Sort(uint32_t flags, int mode);
    void Render(uint32_t flags);
    void SaveGroupRenderStates(uint32_t flags);
    void RestoreGroupRenderStates(uint32_t flags);
    void SetSpecialRenderState(uint32_t flags, int specialId);
    // which 0 or 1: projector transform 1 or 2 of the records; flags 23 with batch 255: every record.
    void SetProjectorTransform(int which, const Matrix* matrix, uint8_t batchId, uint32_t flags);
    void ResolveBlendStates(uint32_t flags, uint8_t batchId);

    // ---- inspection
    int GetInstanceCount() const { return m_InstanceCount; }
    int GetModelCount() const { return m_ModelCount; }
    VShaderTransform* GetInstance(int i) { return i >= 0 && i < m_InstanceCount ? &m_Instances[size_t(i)] : nullptr; }
    const RenderFog& GetFog() const { return m_Fog; }
    uint32_t GetColor() const { return m_ColorPacked; }
    const float* GetColorFloats() const { return m_Color; }
    int GetSpecialRenderStateId() const { return m_SpecialId; }
    const Matrix* GetView() const { return m_View; }
    const Matrix* GetProjection() const { return m_Projection; }
    const Matrix* GetViewProjection() const { return m_ViewProjection; }
    // Vector pool: base capacity, vectors in use in the current block, pages added this frame.
    int GetPoolCapacity() const { return m_PoolTotal; }
    int GetPoolPages() const { return int(m_PoolPages.size()); }
    // n four-float vectors of the frame's pool (never null).
    Vector4f* ReserveVectors(int n);
    // The instance colour times the manager colour (0xff808080 gives the manager colour).
    uint32_t ComputeInstanceColor(uint32_t color);

    // ---- settings the render path writes directly
    Array<D3DVIEWPORT9> m_Viewports{0, 32};
    int16_t m_CurrentViewport = -1;
    const Matrix* m_ProjectorTransform1 = nullptr;
    const Matrix* m_ProjectorTransform2 = nullptr;
    Shader::Effect* m_DefShader = nullptr;
    bool m_FogEnabled = true;
    const uint32_t* m_RenderStates = nullptr; // (state, value) pairs ending with state 0
    const Vector3* m_CameraPosition = nullptr;
    RenderLightSet* m_LightSet = nullptr;
    Vector4f m_LightSpecular[RM_MAX_LIGHTS] = {};
    float m_Reciprocal255 = 1.0f / 255.0f;
    uint8_t m_BatchFilter = 255;
    bool m_FilterExcludes = false;
    Texture* m_WhiteTexture = nullptr;
    bool m_KeepDestBlend = false;
    float m_MaterialTime = 0, m_MaterialTime2 = 0;
    uint32_t m_FrameNumber = 0;
    bool m_AlphaWrites = true;

private:
    void QueueInstance(const IRenderModel* model, int skin, const Matrix* worlds, uint32_t visibleMask,
                       SkeletonContext* const* skeletons, const RenderParams* params, const Matrix* inverse,
                       int lod, uint8_t* batchId, const uint32_t* condition, bool context);
    void FillLightPositions(VShaderTransform& record, const RenderMeshDesc& mesh, Vector4f* out);
    Shader::RenderState* ResolveRenderState(Shader::Effect* effect, const IRenderMaterial* material,
                                            const RenderParams* params, int blendState);
    void MergePool();
    void ReportFullList(int list);

    RenderGroupList m_Lists[RM_NUM_LISTS];
    std::unique_ptr<VShaderTransform[]> m_Instances;
    int m_InstanceCount = 0;
    int m_ModelCount = 0;
    float m_Color[4] = {0, 0, 0, 1};
    uint32_t m_ColorPacked = 0xFF000000u;
    RenderFog m_Fog;
    int m_SpecialId = -1;
    const Matrix* m_View = nullptr;
    const Matrix* m_Projection = nullptr;
    const Matrix* m_ViewProjection = nullptr;
    Matrix m_ViewProjectionStorage;

    // vector pool
    std::unique_ptr<Vector4f[]> m_PoolBase;
    Vector4f* m_PoolCursor = nullptr;
    int m_PoolUsed = 0;
    int m_PoolCapacity = 0;
    int m_PoolTotal = 0;
    std::vector<std::unique_ptr<Vector4f[]>> m_PoolPages;
    int m_PoolPageTotal = 0;

    // queue caches
    Shader::Effect* m_LastEffect = nullptr;
    Shader::RenderState* m_LastRenderState = nullptr;
    Shader::Effect* m_LastIdEffect = nullptr;
    uint32_t m_LastRenderId = 0;
    Shader::RenderState* m_LastIdState = nullptr;
    int m_LastLod = -1;
    int m_LastConditionShader = 0;
    uint32_t m_LastCondition = 0;
    RenderLightSet* m_LastLightSet = nullptr;
    const Vector4f* m_LastLightColors = nullptr;
    const Vector4f* m_LastLightResult = nullptr;
    uint32_t m_LastLightColor = 0;
    bool m_HasLastColor = false;
    uint32_t m_LastInstanceColor = 0;
    uint32_t m_LastManagerColor = 0;
    uint32_t m_LastColorResult = 0;
    uint32_t m_FullLists = 0; // lists reported full this frame
};

} // namespace Zint
