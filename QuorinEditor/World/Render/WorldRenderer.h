// The World's render path: the render resources it owns, the per-frame setup, the visible set (quadtree
// query, the visibility area of the camera, portal traversal, occluder culling) and the queueing of the
// visible brushes and entities into the main render queue, driven once per frame by RenderFrame. The
// shell's view calls RenderFrame with no camera to draw the active view into the current target.
#pragma once

#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderTypes.h"
#include "World/Render/LightAssignment.h"
#include "World/Render/PolygonClip.h"
#include "World/Render/PortalPlanes.h"
#include "World/Render/Reflection.h"
#include "World/Render/ShadowMath.h"
#include "World/Render/VectorPool.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Zint {

class IRenderTerrain;

class Camera;
class IEffectSystem;
class IParticleRenderer;
class BloomPass;
class FramePasses;
class IRenderEditorModel;
class IRenderLight;
class IRenderPortal;
class PostFilters;
class IRenderModelObject;
class IRenderVisArea;
class ObjectClass;
class PixelShader;
class RenderServer;
class RenderTarget;
class ShadowMaps;
class Texture;
class TextureArray;
class World;
struct QuadTreeData;

// Bits of the draw mask: each frame starts with all set and loses those whose console variable is off.
enum DrawMaskBits : uint32_t {
    DRAW_BRUSHES = 0x1,
    DRAW_ENTITIES = 0x2,
    DRAW_SKY = 0x8,
    DRAW_TERRAIN = 0x10,
    DRAW_SHADOWS = 0x20,
    DRAW_EFFECTS = 0x40,
    DRAW_VEGETATION = 0x100,
    DRAW_GRASS = 0x200,
    DRAW_DEFERRED_EFFECTS = 0x400,
};

// Result lists of the frame's visible set (keys of the quadtree entries).
enum VisibleChannel : int {
    VIS_BRUSHES = 0,
    VIS_ENTITIES = 1,
    VIS_SHADOW_BOXES = 2,
    VIS_LIGHTS = 3,
    VIS_EFFECTS = 4,
    VIS_OCCLUDERS = 6,
    VIS_VISAREAS = 7,
    VIS_PORTALS = 8,
    VIS_ICONS = 9,
    VIS_AIAREAS = 10,
};

// Pass tags of queued instances.
enum PassTag : uint8_t {
    PASS_RECEIVER_LEFTOVER = 16,
    PASS_OPAQUE = 17,
    PASS_SHADOW_RECEIVER = 18,
    PASS_VEGETATION = 128,
};

// Indices of the World's shader parameter handles.
enum ShaderHandle : int {
    SHADERH_SHADOWBUFFER,
    SHADERH_DEPTHBIAS,
    SHADERH_SUNDIRECTION,
    SHADERH_SUNCOLORS,
    SHADERH_CAMERAPLANES,
    SHADERH_LIGHTPARAMS_Q,
    SHADERH_INDIRECTIONMAP,
    SHADERH_TERRAINPROJ,
    SHADERH_TERRAINSHADOWMAP,
    SHADERH_HUMANSKINAMBIENT,
    SHADERH_SCREENSIZE,
    SHADERH_OCEANPARAMS,
    SHADERH_FRAMECULLMODE,
    SHADERH_REFLECTIONMAP,
    SHADERH_REFLECTIONPOWER,
    SHADERH_COUNT
};

// The HDR stage's targets. Without one, or when its targets cannot be made, the frame switches r_hdri
// off and draws into the plain target.
class IHdrTargets {
public:
    virtual ~IHdrTargets() = default;
    virtual bool CheckTargets() = 0;
    virtual bool CreateTargets(uint32_t width, uint32_t height) = 0;
    virtual RenderTarget* GetMainTarget() = 0;
    // The end of a frame drawn into the main target: tone-map it into the back buffer.
    virtual void Resolve() = 0;
    virtual void ReleaseTargets() = 0;
};

// The editor overlays in the order they are drawn.
enum OverlayStep : uint8_t {
    OVERLAY_HELPERS = 1,
    OVERLAY_LIGHTS = 3,
    OVERLAY_VISAREAS = 5,
    OVERLAY_OCCLUDERS = 6,
    OVERLAY_PORTALS = 7,
    OVERLAY_AIAREAS = 8,
};
struct OverlayItem {
    ObjectClass* object = nullptr;
    uint32_t color = 0;   // ARGB
    int flag = 0;         // 1: drawn as selected
    OverlayStep step = OVERLAY_HELPERS;
};

// What one frame found and queued.
struct FrameStats {
    int visibleBrushes = 0;
    int visibleEntities = 0;
    int queuedBrushes = 0;
    int queuedEntities = 0;
    int occludedBrushes = 0;
    int occludedEntities = 0;
    int portalsEntered = 0;
    int lightPasses = 0;         // shadow-casting point lights drawn additively
    int lightPassObjects = 0;    // objects those passes drew
    int scissoredLights = 0;     // passes limited to the light's screen rectangle
    int sunSplits = 0;           // sun cascades drawn
    int sunCasters = 0;          // casters drawn into the cascades (an object once per cascade)
    int sunReceivers = 0;        // receivers drawn with a cascade's shadow (once per cascade)
    int shadowedPointLights = 0; // point lights that rendered their shadow faces
    int shadowFaces = 0;         // cube faces rendered into the shadow atlas
    int projectorPasses = 0;     // projectors drawn additively
    int projectorObjects = 0;    // objects those passes drew
    int shadowedProjectors = 0;  // projectors that rendered their shadow map
    int shadowMaskBrushes = 0;   // partly baked brushes drawn with their shadow-mask lights
    int shadowMaskLights = 0;    // the lights those brushes were drawn with
    int terrainSplits = 0;       // cascades that drew terrain nodes
    int terrainLightPasses = 0;  // light passes that drew terrain nodes
};

class WorldRenderer final : public RestorableResource {
public:
    static constexpr int kMaxOutdoorPortals = 16;
    static constexpr int kMaxReflectiveBrushes = 32;
    static constexpr int kCameraAreaQuery = 256;
    static constexpr float kFixedTimeStep = 0.02f;
    static constexpr float kMaxTimeStep = 0.3f;

    explicit WorldRenderer(World& world);
    ~WorldRenderer();
    WorldRenderer(const WorldRenderer&) = delete;
    WorldRenderer& operator=(const WorldRenderer&) = delete;

    // Once, after the server made its device: the main queue, the screen size, the shader handles, and
    // the renderer registered as a restorable resource. Returns the editor pixel shader (null when it
    // could not be made).
    PixelShader* InitRenderResources(RenderServer& server);
    void FreeRenderResources();
    void OnDeviceLost() override;
    void OnDeviceReset(IDirect3DDevice9* device) override;

    // One frame of the level into the server's current target; null: the active view's camera. Nothing
    // is drawn without an active view or before InitRenderResources.
    void RenderFrame(Camera* camera = nullptr);

    // ---- the steps of a frame, in order (public for the tests and benchmarks) ----
    void UpdateRenderFlags();
    void SetupFrame(Camera& camera);
    void ResetFrameStamps();
    void QueryVisibleObjects();
    void GatherVisibleSet(Camera& camera);
    void CullByOccluders(Camera& camera);
    void QueueBrushes(bool shadows, float timeStep);
    void QueueEntities(bool shadows);
    // The opaque lists, then the blended list in its two steps.
    void DrawOpaque();
    // The opaque pass: with shadows the sun's cascades first (RenderSunShadows), then the receivers
    // beyond the last cascade and every other opaque object.
    void RenderOpaquePass(Camera& camera, bool shadows);
    // Per cascade: the casters' depth into the shadow map, then the receivers that reach the cascade
    // drawn with it. False when no cascade was drawn (no casters, no shadow map).
    bool RenderSunShadows(Camera& camera);
    // The terrain's nodes of this frame: with shadows those that reach the shadow distance become sun
    // receivers (tag 18, the receiver variant), the others normal (tag 17); unseen ones are not drawn.
    void PrepareTerrainPass(Camera& camera, bool shadows);
    // The terrain's shader variants: normal (16) and receiver (0x80000010), with the layer and lightmap bits.
    uint32_t GetTerrainVariant(bool receiver) const;
    // The terrain's normal nodes and the receivers no cascade finished, without shadow; clipped to
    // beyond the last cascade when the cascades were drawn.
    void DrawTerrainRest(Camera& camera, bool clipped);
    // The terrain the light passes light this frame, null when none.
    IRenderTerrain* LightPassTerrain() const;
    // The brushes whose shadow masks stand in for some of their lights: each drawn once more with those
    // lights, their masks darkening what the light does not reach.
    void RenderShadowMaskLights();
    // The brushes of this frame that had a light replaced by a shadow mask, with the bits of those masks.
    const std::vector<std::pair<ObjectClass*, uint32_t>>& GetPartlyBakedBrushes() const { return m_PartlyBaked; }
    // The projectors of the visible set, each drawing its texture additively over what its frustum
    // reaches (shadowed by the casters between, when it casts shadows).
    void RenderProjectorLights();
    // The shadow-casting point lights of the visible set, each drawn additively over what it reaches.
    void RenderPointLights();
    // The selected brushes and entities tinted again over the opaque scene, fog off around it.
    void DrawSelectionHighlight();
    void DrawBlended();
    // ---- effects (EffectsPass.cpp) ----
    // The visible effect objects, each run by the step and drawn (its particles queued, or its editor
    // model); flares that test their own sight are kept for the deferred round.
    void RenderEffects(float step);
    // The effects and their particles (draw flag 0x40), then the deferred effects by a step of 0.05 s
    // without depth test (flag 0x400).
    void RenderEffectsPass(Camera& camera);
    // The effect system's particle renderer (null: none installed).
    IParticleRenderer* GetParticleRenderer() const { return m_Particles; }
    const std::vector<ObjectClass*>& GetDeferredEffects() const { return m_DeferredEffects; }
    // Bloom and the other screen passes the level's post-filter settings ask for (not in secondary frames).
    void RenderPostFilters();
    void DrawOverlays();
    // The objects of this frame the editor overlays draw, with their colours, in drawing order.
    void CollectOverlays(std::vector<OverlayItem>& out);
    void DrawEditorOverlays();
    void EndFrame();

    // ---- settings ----
    // Not owned; it stays set until replaced (null: no HDR stage).
    // New targets get a new try even after a failed set-up this session.
    void SetHdrTargets(IHdrTargets* hdr);
    // While the view controller's animation timer runs the clock gives the time in seconds; otherwise
    // it gives nothing and the frame steps by 0.02 s.
    void SetAnimationClock(std::function<std::optional<double>()> clock) { m_Clock = std::move(clock); }
    // Fog start and end as fractions of the camera distance (the terrain's range; its background colour
    // is the fog colour).
    void SetFogRange(float start, float end)
    {
        m_FogStart = start;
        m_FogEnd = end;
    }

    // ---- state ----
    RenderManager* GetRenderManager() { return m_RenderManager.get(); }
    // The second queue of the additive light passes (null before the first pass).
    RenderManager* GetLightRenderManager() { return m_ShadowRender.get(); }
    PostFilters& GetPostFilters() { return *m_PostFilters; }
    FramePasses& GetFramePasses() { return *m_Passes; }
    // ---- planar reflection (ReflectionMap.cpp) ----
    // What this frame's reflectors asked of the next frame, and 1 while this frame has a reflection map.
    const ReflectionRequest& GetReflectionRequest() const { return m_ReflectionRequest; }
    float GetReflectionPower() const { return m_ReflectionPower; }
    RenderTarget* GetReflectionTarget() const { return m_ReflectionRT.get(); }
    // The requested reflection drawn through the mirrored camera and copied into the reflection map;
    // false when it could not be made.
    bool RenderReflectionMap(Camera& camera);
    // After a frame that is not the reflection view: the request cleared, then made anew from the
    // reflecting brushes queued this frame.
    void ChooseReflection(Camera& camera);
    // ---- editor models (EditorModels.cpp) ----
    // Actor previews (while r_waypoints is on), AI-area reference models and the paint preview, into
    // the main queue; not in secondary frames.
    void QueueEditorModels();
    // The painting tools' model under the cursor (not owned; null: none).
    void SetPaintPreviewModel(IRenderEditorModel* model) { m_PaintPreviewModel = model; }
    int GetQueuedEditorModels() const { return m_QueuedEditorModels; }
    uint32_t GetDrawMask() const { return m_DrawMask; }
    void SetDrawMask(uint32_t mask) { m_DrawMask = mask; }
    uint32_t GetFrameStamp() const;
    bool IsFogOn() const { return m_FogOn; }
    bool IsHdrActive() const { return m_HdrActive; }
    float GetRenderTime() const { return m_RenderTime; }
    float GetTimeStep() const { return m_TimeStep; }
    int GetShaderHandle(int index) const { return m_ShaderHandles[index]; }
    const float* GetScreenSize() const { return m_ScreenSize; }
    IRenderVisArea* GetCameraVisArea() const { return m_CameraVisArea; }
    int GetNumOutdoorPortals() const { return m_NumOutdoorPortals; }
    const PortalPlaneSet& GetPortalPlanes() const { return m_PortalPlanes; }
    PlaneStack& GetPlaneStack() { return m_PlaneStack; }
    VectorPool& GetVectorPool() { return m_VectorPool; }
    const FrameStats& GetStats() const { return m_Stats; }
    const std::vector<ObjectClass*>& GetShadowReceivers() const { return m_ShadowReceivers; }
    // The pass tag a receiver was last drawn with (its cascade, or PASS_RECEIVER_LEFTOVER); -1 when the
    // object is no receiver this frame.
    int GetReceiverTag(const ObjectClass* object) const;
    ShadowMaps& GetShadowMaps() { return *m_ShadowMaps; }
    WorldRenderSettings& GetShadowSettings() { return m_ShadowSettings; }
    // The receivers' shadow texture matrix of the last cascade drawn.
    const Matrix& GetCascadeTextureMatrix() const { return m_CascadeTexture; }
    const std::vector<ObjectClass*>& GetVisibleActors() const { return m_VisibleActors; }
    int GetNumReflectiveBrushes() const { return m_NumReflectiveBrushes; }
    bool IsSecondaryFrame() const { return m_Secondary; }
    const Plane& GetShadowSplitPlane() const { return m_ShadowSplitPlane; }
    // The light set of sunlit objects without lights of their own.
    const RenderLightSet& GetSunLightSet() const { return m_SunLightSet; }
    // Turns culling off: every object the quadtree holds counts as visible (for comparisons).
    void SetCullingEnabled(bool on) { m_CullingEnabled = on; }

private:
    struct PortalStep;
    void ApplyFog();
    void SetShaderConstants(Camera& camera);
    // "SunColors" points at this renderer's copy of the World's three sun colours, taken again; false
    // when the shader list has no such array.
    bool BindSunColors();
    bool PassesPortalTest(ObjectClass* object, bool isBrush);
    bool IsSkipped(ObjectClass* object) const;
    // Portal tests of one portal reached from area `from`: the target area or null.
    IRenderVisArea* PortalTarget(IRenderPortal& portal, IRenderVisArea* from, const Vector3& eye);
    bool PortalWithinDistance(IRenderPortal& portal, const Vector3& eye);
    int PortalWorldPoints(IRenderPortal& portal, IRenderVisArea* from);
    void TraversePortalsFromCamera(IRenderVisArea& area, const Plane* planes, int count, const Vector3& eye);
    void TraversePortals(IRenderVisArea& start, IRenderVisArea& current, IRenderVisArea* previous,
                         const Plane* planes, int count, const Vector3& eye, bool collect);
    void CullVisAreasFromOutside(const Vector3& eye);
    void TraverseVisAreaFromOutside(IRenderVisArea& area, const Vector3& eye);
    void MarkAreaObjects(IRenderVisArea& area, const Plane* planes, int count);
    void EnterPortal(IRenderVisArea& start, IRenderVisArea& target, IRenderVisArea& from, const Vector3* points,
                     int count, const Vector3& eye, bool collect, bool fromStack);
    void UpdateAreaFog();
    void QueueObject(IRenderModelObject& model, ObjectClass& object, RenderParams& params, bool receiver, int lod,
                     bool sun, RenderLightSet* assigned);
    void UpdateSunLight();
    // The object's lights from the lights around it (null: none beside the sun).
    RenderLightSet* AssignObjectLights(ObjectClass& object, bool isBrush, bool sun, uint32_t brushFlags);
    // The frame's render record of a light (made on first use in the frame).
    int FrameLightIndex(IRenderLight& light);
    int QueryNear(const Box3& box, unsigned channel, int maxResults);
    void BeginLightFrame();
    // The receivers of the batch (255: every record) look up no sun shadow and clip nothing.
    void SetNoSunShadow(RenderManager& manager, uint8_t batch);
    // Binds the shadow map to the "ShadowBuffer" texture of the shaders (null: unbound).
    void BindShadowBuffer(bool on);
    // Puts a texture in this renderer's core texture array and makes the array the shaders' core slot.
    void SetCoreTexture(int index, Texture* texture);
    // Device clip plane `index` from a world plane (into the frame camera's clip space), and the frame's
    // own clip planes back after a cascade.
    void SetClipPlane(int index, const Plane& plane);
    void RestoreClipPlanes();
    // The sun's casters for a cascade whose caster frustum is the matrix's.
    void CollectSunCasters(const Matrix& casterViewProj, std::vector<ObjectClass*>& out);
    // The casters' depth of one light view into the bound shadow map; the number drawn.
    int DrawShadowCasters(const Matrix& view, const Matrix& projection, const FrustumPlanes& planes,
                          const std::vector<ObjectClass*>& casters);
    // A point light's cube faces into the atlas; false when no face was drawn.
    bool RenderPointLightShadow(IRenderLight& light, float cameraDistance);
    // The start of a pass of one light: `set` holds the light alone, the manager is cleared and takes
    // the frame's camera and time, no fog, black as its colour and the set.
    void BeginOneLightPass(RenderManager& sr, IRenderLight& light, RenderLightSet& set, uint32_t frame);

    World& m_World;
    RenderServer* m_Server = nullptr;
    std::unique_ptr<RenderManager> m_RenderManager;
    PixelShader* m_EditorPS = nullptr;
    IHdrTargets* m_Hdr = nullptr;
    std::function<std::optional<double>()> m_Clock;
    std::optional<double> m_LastClock;
    int m_ShaderHandles[SHADERH_COUNT];
    float m_ScreenSize[4] = {};
    float m_SunColors[12] = {};
    uint32_t m_DrawMask = 0xFFFFFFFFu;
    Camera* m_RenderCamera = nullptr;
    float m_ViewDistance = 1500.0f;
    float m_AppliedViewDistance = 0.0f;
    float m_RenderTime = 0.0f;
    float m_TimeStep = kFixedTimeStep;
    float m_FogStart = 0.7f, m_FogEnd = 1.0f;
    bool m_FogOn = false;
    bool m_HdrActive = false;
    bool m_Secondary = false;
    bool m_InReflection = false;
    bool m_CullingEnabled = true;
    bool m_Registered = false;
    RenderFog m_Fog;
    Matrix m_ViewMatrix, m_ProjMatrix, m_ViewProjMatrix;
    Vector3 m_CameraPosition;

    IRenderVisArea* m_CameraVisArea = nullptr;
    int m_NumOutdoorPortals = 0;
    PortalPlaneSet m_PortalPlanes;
    PlaneStack m_PlaneStack;
    PolygonClipper m_Clipper;
    Vector3 m_PortalPoints[kMaxPortalPoints];

    VectorPool m_VectorPool;
    std::vector<ObjectClass*> m_ShadowReceivers;
    // Per receiver (same index): its world box and its own pass tag, which the cascades rewrite.
    std::vector<Box3> m_ReceiverBoxes;
    std::deque<uint8_t> m_ReceiverTags;
    // The queued brushes and entities that cast the sun's shadow.
    std::vector<ObjectClass*> m_SunCasters;
    std::vector<ObjectClass*> m_LightCasters;
    std::vector<IRenderLight*> m_Projectors;
    std::vector<ObjectClass*> m_ProjectorLit;
    std::vector<std::pair<ObjectClass*, uint32_t>> m_PartlyBaked;
    std::deque<std::array<Texture*, RM_MAX_LIGHTS>> m_MaskTextures;
    Matrix m_MaskProjection, m_MaskViewProj;
    std::unique_ptr<ShadowMaps> m_ShadowMaps;
    std::unique_ptr<TextureArray> m_CoreTextures;
    WorldRenderSettings m_ShadowSettings;
    Matrix m_CascadeTexture;
    Plane m_LastSplitFar, m_LeftoverPlane;
    bool m_TerrainThisFrame = false;   // PrepareTerrainPass collected the terrain's nodes
    Matrix m_ShadowView, m_ShadowProj, m_ShadowViewProj;
    Vector3 m_ShadowEye;
    std::vector<ObjectClass*> m_VisibleActors;
    int m_NumReflectiveBrushes = 0;
    int m_PortalDepth = 0;
    Plane m_ShadowSplitPlane;
    uint8_t m_PassTags[256];
    RenderLight m_SunLight;
    Vector4f m_SunLightColor = {};
    RenderLightSet m_SunLightSet;
    FrameStats m_Stats;

    struct FrameLight {
        IRenderLight* light = nullptr;
        RenderLight record;
        Vector4f color = {};      // linear colour, w = 1 / radius
        Vector4f position = {};   // world space, w = 1 (the light set's extra vectors)
    };
    std::deque<FrameLight> m_FrameLights;
    std::unordered_map<const IRenderLight*, int> m_FrameLightIndex;
    std::deque<RenderLightSet> m_ObjectLightSets;
    size_t m_NumObjectLightSets = 0;
    std::vector<QuadTreeData*> m_NearObjects;
    std::vector<LightCandidate> m_LightCandidates;
    LightReceiver m_LightReceiver;
    AssignedLights m_AssignedLights;
    std::unordered_set<const ObjectClass*> m_QueuedObjects;
    std::unique_ptr<RenderManager> m_ShadowRender;
    std::unique_ptr<PostFilters> m_PostFilters;
    std::unique_ptr<BloomPass> m_Bloom;
    std::unique_ptr<FramePasses> m_Passes;
    ReflectionRequest m_ReflectionRequest;
    float m_ReflectionClipPlane[4] = {};
    float m_ReflectionPower = 0.0f;
    std::unique_ptr<RenderTarget> m_ReflectionRT;
    IRenderEditorModel* m_PaintPreviewModel = nullptr;
    float m_DefaultConditionTable[24] = {};
    int m_QueuedEditorModels = 0;
    std::vector<OverlayItem> m_OverlayItems;
    std::unique_ptr<IEffectSystem> m_EffectSystem;
    IParticleRenderer* m_Particles = nullptr;
    std::vector<ObjectClass*> m_DeferredEffects;
};

} // namespace Zint
