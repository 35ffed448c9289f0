// What the World's render path asks of the placed kinds it draws or culls with: brushes, entities,
// visibility areas and portals. A kind implements the interface beside its ObjectClass base (and the
// World's own kind interface of WorldKinds.h); the render path finds it with dynamic_cast and skips an
// object without it.
#pragma once

#include "math/Box3.h"
#include "math/Matrix.h"
#include "math/Vector3.h"

#include <cstdint>

namespace Zint {

class Camera;
class ObjectClass;
class RenderManager;
class Texture;
class TextureArray;
class ZmfOccluder;
struct QuadTreeData;
struct RenderFog;
struct ReflectionParams;
struct RenderLightSet;
struct RenderParams;
struct ShadowMaskLightmap;

// Object flags owned by the render path (bits of ObjectClass::GetFlags that the kinds leave alone).
enum RenderObjectFlags : uint32_t {
    OBJ_FLAG_PORTAL_VISIBLE = 0x20,   // seen through a portal this frame; consumed when queued
    OBJ_FLAG_DISTANCE_CULLED = 0x100, // beyond its view distance this frame
};

// The shader condition of an instance drawn with its lightmap ("SHADER_LIGHTMAP").
inline constexpr int kShaderLightmapCondition = 0x40000;

// Render flags of a brush's first and second flags words (beside those of WorldKinds.h), in the words
// and bits the brush keeps them in.
enum BrushRenderFlags : uint32_t {
    BRUSH_VIEW_DIST = 0x20,
    BRUSH_NO_SUN_SHADOW_RECEIVE = 0x200,
    BRUSH_LOD_DIST = 0x1000,
    BRUSH_AMBIENT_CUBE = 0x4000,
    BRUSH_NO_SUN_LIGHT = 0x40000,
    BRUSH_CAST_REFLECTION = 0x4000000,
};
enum BrushRenderOtherFlags : uint32_t {
    BRUSH2_VIEW_INDOOR_ONLY = 0x1,
    BRUSH2_ANIMATED = 0x80,
};

// A placed object with a model instance the path queues.
class IRenderModelObject {
public:
    // The object's quadtree entry (its frame stamp says whether the frame's query found it).
    virtual QuadTreeData* GetRenderEntry() = 0;
    virtual bool HasModelInstance() const = 0;
    virtual int GetNumLods() const = 0;
    // Stamps the instance with the frame and queues it into the manager at the level of detail.
    virtual void QueueModel(RenderManager& manager, const RenderParams& params, int lod, uint32_t frame) = 0;
    // The lights the light assignment gave the object this frame; null or empty: none (the sun alone
    // then lights a sunlit object).
    virtual RenderLightSet* GetLightSet() { return nullptr; }

protected:
    ~IRenderModelObject() = default;
};

// Editor-only models in the scene (the actor preview of a fire point, the reference model of an AI
// area, the painting tools' model under the cursor): the World's frame queues them into the main queue.
class IRenderEditorModel {
public:
    enum : int { EDITOR_ACTOR_PREVIEW = 1, EDITOR_AREA_REFERENCE = 2, EDITOR_PAINT_PREVIEW = 3 };
    virtual int GetEditorModelKind() const = 0;
    // Poses the model for this frame; false when nothing is shown (no model, its switch off).
    virtual bool PrepareEditorModel() = 0;
    virtual void QueueEditorModel(RenderManager& manager, const RenderParams& params, uint32_t frame) = 0;

protected:
    ~IRenderEditorModel() = default;
};

// Brushes (class 1); their flags words come from IWorldBrush.
class IRenderBrush : public IRenderModelObject {
public:
    virtual float GetViewDistance() const = 0;
    virtual float GetLodDistance() const = 0;
    virtual void Animate(float timeStep) = 0;
    virtual bool HasReflectionParam() const = 0;
    // Its reflection-sample parameters; false when it has none.
    virtual bool GetReflectionParams(ReflectionParams& out) const
    {
        (void)out;
        return false;
    }
    // The bounding sphere the occlusion test uses.
    virtual Vector3 GetSphereCentre() const = 0;
    virtual float GetSphereRadius() const = 0;
    // The occluders of the brush's model, each with the world box the brush keeps for it and the
    // index the occlusion system gave it this frame (-1: not accepted).
    virtual int GetNumOccluders() const = 0;
    virtual const ZmfOccluder* GetOccluder(int i) const = 0;
    virtual const Box3& GetOccluderBox(int i) const = 0;
    virtual int& OccluderIndex(int i) = 0;
    virtual bool IsOccluderEnabled() const = 0;      // OccludrEnabled
    virtual bool TestsOccluderVisibility() const = 0; // TestOccluderVis
    virtual int GetBrushOccluderId() const = 0;
    // The occluder id whose occluders hide nothing of this brush; -1 for none.
    virtual int GetBrushSkipOccluderId() const = 0;
    // Its lightmaps in order; for a shadow mask the light it stands for, whether its texture is loaded,
    // the lit share of the mask, the texture and the colour channel the mask is in. False when
    // lightmap j is no shadow mask.
    virtual int GetNumLightmaps() const { return 0; }
    // The instance's lightmap slot, holding the lightmap the brush is drawn with; null when it has
    // no enabled lightmap.
    virtual TextureArray* GetLightmapSlot() { return nullptr; }
    virtual bool GetShadowMaskLightmap(int j, ShadowMaskLightmap& out, Texture*& texture, int& channel)
    {
        (void)j, (void)out, (void)texture, (void)channel;
        return false;
    }

protected:
    ~IRenderBrush() = default;
};

// Entities and actors (class 6).
class IRenderEntity : public IRenderModelObject {
public:
    enum : uint8_t { SHADOW_NO_RECEIVE = 0x4 };
    virtual uint8_t GetShadowFlags() const = 0;
    virtual bool IsActor() const = 0;

protected:
    ~IRenderEntity() = default;
};

// Occluder objects (class 3).
class IRenderOccluder {
public:
    virtual QuadTreeData* GetRenderEntry() = 0;
    virtual const ZmfOccluder* GetShape() const = 0;
    virtual const Matrix* GetShapeMatrix() const = 0;
    virtual const Box3& GetShapeBox() const = 0;
    virtual int GetOccluderId() const = 0;

protected:
    ~IRenderOccluder() = default;
};

class IRenderVisArea;

// Portals (class 5).
class IRenderPortal {
public:
    enum : uint32_t { PORTAL_INDOOR_ONLY = 0x2, PORTAL_NO_REFLECTION = 0x100 };
    virtual const char* GetPortalName() const = 0;
    // Its entry's frame stamp is the portal's frame stamp.
    virtual QuadTreeData* GetRenderEntry() = 0;
    virtual int GetNumPoints() const = 0;
    virtual const Vector3* GetPoints() const = 0;   // local space
    virtual const Matrix& GetWorld() const = 0;
    virtual const Matrix& GetInverseWorld() const = 0;
    virtual const Vector3& GetNormal() const = 0;   // local space
    virtual const Box3& GetWorldBox() const = 0;
    virtual bool IsClosed() const = 0;
    virtual float GetViewDistanceSquared() const = 0; // 0: no limit
    virtual uint32_t GetPortalFlags() const = 0;
    // Null when the side has no area (outdoors).
    virtual IRenderVisArea* GetFirstArea() const = 0;
    virtual IRenderVisArea* GetSecondArea() const = 0;

protected:
    ~IRenderPortal() = default;
};

// Visibility areas (class 4); the camera search uses IWorldVisArea.
class IRenderVisArea {
public:
    virtual ObjectClass* GetAreaObject() = 0;
    virtual const char* GetAreaName() const = 0;
    virtual QuadTreeData* GetRenderEntry() = 0;
    virtual bool IsDisabled() const = 0;
    virtual Box3 GetAreaBox() const = 0;
    // Portals leading to another area, and portals whose other side is outdoors.
    virtual int GetNumInnerPortals() const = 0;
    virtual IRenderPortal* GetInnerPortal(int i) const = 0;
    virtual int GetNumOutdoorPortals() const = 0;
    virtual IRenderPortal* GetOutdoorPortal(int i) const = 0;
    // Brushes outside the area the camera sees from inside it; an entry may be invalid (null).
    virtual int GetNumBrushRefs() const = 0;
    virtual ObjectClass* GetBrushRef(int i) const = 0;
    // The objects filed into the area.
    virtual int GetNumAreaObjects() const = 0;
    virtual ObjectClass* GetAreaObjectAt(int i) const = 0;
    // The potentially visible set.
    virtual int GetNumPvs() const = 0;
    virtual IRenderVisArea* GetPvs(int i) const = 0;
    virtual void ClearPvs() = 0;
    // Not added when it is the area itself or already listed.
    virtual void AddPvsArea(IRenderVisArea* area) = 0;
    virtual uint32_t GetSeenFromOutsideStamp() const = 0;
    virtual void SetSeenFromOutsideStamp(uint32_t frame) = 0;
    virtual uint32_t GetAmbientColor() const = 0;
    virtual uint32_t GetEntityAmbientColor() const = 0;
    virtual bool HasSun() const = 0;
    // Null when fog is disabled in the area.
    virtual const RenderFog* GetFog() const = 0;
    virtual void UpdateFogDistances(float viewDistance) = 0;
    virtual int GetSkipOccluderId() const = 0;

protected:
    ~IRenderVisArea() = default;
};

// Placed lights (class 13): what light assignment and the shadow passes read.
class IRenderLight {
public:
    virtual ObjectClass* GetLightObject() = 0;
    virtual QuadTreeData* GetRenderEntry() = 0;
    // The kind as the light's record stores it (point, projector, environment sample).
    virtual int GetLightKind() const = 0;
    virtual bool IsLightEnabled() const = 0;
    virtual Vector3 GetLightPosition() const = 0;   // world space
    virtual Vector3 GetLightColour() const = 0;     // linear, the multiplier applied
    virtual float GetLightRadius() const = 0;
    virtual uint32_t GetLightShadowFlags() const = 0;
    // The light's world matrix (a projector looks down its local +Z).
    virtual const Matrix& GetLightWorld() const = 0;
    // A projector's full field of view in degrees; 0 for the other kinds.
    virtual float GetProjectorFov() const { return 0.0f; }
    // The light's whole flag word (0x1 enabled, 0x10 casts shadows, 0x80 record changed, 0x200 affects
    // its area only, 0x400 custom box, 0x2000 seen indoors only, 0x20000 shadow mask).
    virtual uint32_t GetLightFlagWord() const { return (IsLightEnabled() ? 0x1u : 0u) | GetLightShadowFlags(); }
    // The custom box in world space (read with the custom-box flag).
    virtual Box3 GetLightCustomBox() const { return {}; }
    // Rebuilds the light's render data when it is marked changed, and clears the mark.
    virtual void RefreshLightRecord() {}
    // A projector's own camera (its frustum; null for the other kinds), its texture (null: none), its
    // texture matrix (view x projection x the texture bias) and its projector flags (0x8 area only,
    // 0x40 casts shadows, 0x200 shadows indoors only, 0x400 low-detail shadow).
    virtual Camera* GetProjectorCamera() { return nullptr; }
    virtual Texture* GetProjectorTexture() const { return nullptr; }
    virtual const Matrix* GetProjectorTextureMatrix() { return nullptr; }
    virtual uint32_t GetProjectorFlags() const { return 0; }
    // A point light's or a projector's shadow settings: the cube faces that cast (bit f: face f; point
    // lights), the view and shadow distances in world units (0: no limit) and its depth biases.
    struct ShadowSettings {
        uint32_t faces = 0x3F;
        float viewDistance = 0.0f, shadowDistance = 0.0f;
        float slopeBias = 2.0f, depthBias = 0.0009f, hardwareDepthBias = 0.00015f;
    };
    virtual ShadowSettings GetShadowSettings() const { return {}; }

protected:
    ~IRenderLight() = default;
};

// The level's vegetation as the path draws it: the visible plants queued (with the sun-shadow plane
// a, b, c, d while sun shadows are on, else null), then the plants that cast sun shadows into the view.
class IRenderView;
class IRenderVegetation {
public:
    virtual void QueueVisible(IRenderView& view, RenderManager& manager, const float* shadowPlane, uint8_t batchId,
                              uint8_t receiverBatchId) = 0;
    virtual int CollectShadowCasters(IRenderView& view) = 0;

protected:
    ~IRenderVegetation() = default;
};

} // namespace Zint
