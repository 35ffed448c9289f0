// The members of the World that later subsystems provide: terrain, vegetation, sky, views and their
// camera controller, the selection manager, the World tools, cinematic cameras, the AI generation
// manager and the brush kind. The World reaches each through the interface declared here and makes it
// through an IWorldParts factory; the default factory gives the plain parts below, so the World works
// and saves before the real ones land.
#pragma once

#include "Visibility/Camera.h"
#include "math/Box3.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class ObjectClass;
class WayPointObject;
class World;
struct Matrix;
struct LightRay;
struct LightRayHit;

// View types of a render view.
enum RenderViewType : int {
    VIEW_PERSPECTIVE = 0,
    VIEW_LEFT = 1,
    VIEW_RIGHT = 2,
    VIEW_TOP = 3,
    VIEW_BOTTOM = 4,
    VIEW_FRONT = 5,
    VIEW_FRONT_TARGET = 6,
    VIEW_BACK = 7,
};

class IRenderView {
public:
    virtual ~IRenderView() = default;
    virtual void SetName(const char* name) = 0;
    virtual const char* GetName() const = 0;
    virtual void SetViewType(int type) = 0;
    virtual int GetViewType() const = 0;
    // Back to the view's start placement (a new level).
    virtual void ResetView() = 0;
    // Frames a world box.
    virtual void ZoomToBox(const Box3& box) = 0;
    // How far a pick ray of this view reaches.
    virtual float GetPickRayLength() = 0;
    virtual Camera* GetCamera() = 0;
    // The three values the level file stores after the type (extent, depth, dolly factor); false for a
    // view that does not keep them (the level files keep them then).
    virtual bool GetStoredValues(float out[3]) const { (void)out; return false; }
    virtual bool SetStoredValues(const float values[3]) { (void)values; return false; }
    // Called once the level's camera of this view was read: an axis view looks along its axis again,
    // whatever axes the file stored.
    virtual void CameraRead() {}
};

// The default viewport controller; it drives the view it is attached to.
class ICameraCtrl {
public:
    virtual ~ICameraCtrl() = default;
    virtual void AttachView(IRenderView* view) = 0;
    virtual IRenderView* GetView() const = 0;
};

// The selection as the World needs it.
class ISelectionManager {
public:
    virtual ~ISelectionManager() = default;
    virtual int GetNumSelected() const = 0;
    virtual ObjectClass* GetSelected(int index) const = 0;
    // Appends an object to the selection (the caller sets its selected bit).
    virtual void AppendObject(ObjectClass* object) = 0;
    // Empties the selection; with clearBits the objects it held lose their selected bit.
    virtual void Reset(bool clearBits) = 0;
    // Takes an object leaving the World out of the selection and clears its selected bit.
    virtual void DropObject(ObjectClass* object) = 0;
    virtual void NotifyListeners() = 0;
    virtual void ClearNamedSelections() = 0;
    // Switches the recording of selection undo records.
    virtual void SetRecordUndo(bool on) = 0;
    // A manager that keeps the named selections itself writes and reads the level's named-selection
    // payload; otherwise the level files keep it.
    virtual bool HasNamedSelectionStore() const { return false; }
    virtual bool HasNamedSelections() const { return false; }
    virtual bool WriteNamedSelections(FILE* file) const { (void)file; return false; }
    // Reads a payload of `size` bytes after the level's objects were read.
    virtual bool ReadNamedSelections(FILE* file, size_t size) { (void)file; (void)size; return false; }
};

// A tool that keeps level state of its own (hide, freeze); reset with the level.
class IWorldTool {
public:
    virtual ~IWorldTool() = default;
    virtual const char* GetToolName() const = 0;
    virtual void Reset() = 0;
    // An object read with the level, its flag bits as stored.
    virtual void OnObjectLoaded(ObjectClass* object) { (void)object; }
    // The level's chunks were read (before its objects are initialised).
    virtual void Refresh() {}
};

// A ray of the lightmap compiler and its hit record.
struct LightRay {
    Vector3 origin;
    Vector3 vector;   // a unit direction, or the whole ray (its length is the reach)
    int32_t kind = 0; // LIGHTRAY_SHADOW, LIGHTRAY_TERRAIN or another value
    int32_t number = 0;
};
enum LightRayKind : int32_t { LIGHTRAY_SHADOW = 8, LIGHTRAY_TERRAIN = 16 };

struct LightRayHit {
    Vector3 color{1.0f, 1.0f, 1.0f};   // the surface colour at the hit
    float t = 0.0f;                    // distance along the unit direction; a fraction of a non-unit vector
    Vector3 point;
    Vector3 normal;
    const Matrix* transform = nullptr; // the hit object's matrix (row vectors); null: world space
    Vector3 faceNormal;                // the hit face's normal in the object's space
    Vector3 smoothNormal;              // the interpolated vertex normal in the object's space
};

class ITerrain {
public:
    virtual ~ITerrain() = default;
    virtual bool IsValid() const = 0;
    virtual void Clear() = 0;
    virtual void SetBackgroundColor(uint32_t argb) = 0;
    virtual uint32_t GetBackgroundColor() const = 0;
    virtual bool RayCast(const Vector3& origin, const Vector3& direction, Vector3* hit, Vector3* normal) = 0;
    virtual bool SegmentCast(const Vector3& start, const Vector3& end, Vector3* hit) = 0;
    // The ray straight down from the origin (the vegetation brush's probes); a terrain may answer it
    // faster than RayCast.
    virtual bool RayCastStraightDown(const Vector3& origin, Vector3* hit, Vector3* normal)
    {
        return RayCast(origin, Vector3(0.0f, -1.0f, 0.0f), hit, normal);
    }
    // Where a straight-down ray at (x, z) can hit, when the terrain knows: any hit RayCastStraightDown
    // gives there lies between lowY and highY and within `stray` of (x, z) in x and z. False: unknown.
    virtual bool StraightDownBounds(float x, float z, float* lowY, float* highY, float* stray)
    {
        (void)x, (void)z, (void)lowY, (void)highY, (void)stray;
        return false;
    }
    // The lowest hit height of straight-down rays from (x, z) pairs at the start height, taken in order
    // as std::min from `lowest` (returned when all miss).
    virtual float LowestStraightDown(const float (*points)[2], int count, float startHeight, float lowest)
    {
        for (int i = 0; i < count; ++i) {
            Vector3 hit;
            if (RayCastStraightDown(Vector3(points[i][0], startHeight, points[i][1]), &hit, nullptr))
                lowest = std::min(lowest, hit.y);
        }
        return lowest;
    }
    // Many straight-down rays over the x-z rectangle are to come (a brush stamp): a terrain may start
    // fetching what they read. Changes no result.
    virtual void PrefetchStraightDown(float minX, float minZ, float maxX, float maxZ)
    {
        (void)minX, (void)minZ, (void)maxX, (void)maxZ;
    }
    // Nearest terrain triangle along the ray: distance, vertices and barycentric coordinates.
    virtual bool RayCastNearest(const Vector3& origin, const Vector3& direction, float* distance, Vector3 tri[3],
                                float* u, float* v) = 0;
    // A light ray against the terrain within hit->t (the best so far); updates the hit when nearer.
    virtual bool RayCastWithTexture(const LightRay& ray, float reach, LightRayHit* hit) = 0;
    // Fetches the texels RayCastWithTexture reads, so that it can then run on many threads at once.
    virtual void PrepareRayQueries() {}
    // Rests a box of the half-extents on the surface under the position, its origin the ground offset
    // above it, probing from startHeight above the box; with align the rotation follows the slope. The
    // default leaves the position at its height plus the offset.
    virtual void DropOnSurface(const Vector3& halfExtents, float groundOffset, bool align, Vector3* position,
                               Quaternion* rotation, float startHeight)
    {
        (void)halfExtents, (void)align, (void)rotation, (void)startHeight;
        if (position)
            position->y += groundOffset;
    }
};

class IVegetation {
public:
    virtual ~IVegetation() = default;
    virtual void Clear() = 0;
    virtual void ResetVisibility() = 0;
    virtual void RelightInstances() = 0;
    virtual void CreateTree(float width, float length, float minHeight, float maxHeight, int subdiv) = 0;
    virtual bool RayCast(const LightRay& ray, float reach, bool terrainRay, LightRayHit* hit) = 0;
    // Builds what the light-ray cast would build on first use, so that it can then run on many threads.
    virtual void PrepareRayQueries() {}
};

class ISkyBox {
public:
    virtual ~ISkyBox() = default;
    virtual void Clear() = 0;
    virtual bool HasSky() const = 0;
};

class ICinematicCamera {
public:
    virtual ~ICinematicCamera() = default;
    virtual void InitSideScroller() = 0;
    virtual bool IsSideScroller() const = 0;
};

// The AI generators' commands on the selection, as the menus and the command panel run them; a level
// without the generators does nothing and answers false.
class IAIGenerationManager {
public:
    virtual ~IAIGenerationManager() = default;
    virtual bool IsPrepared() const = 0;
    // Collision data must be rebuilt before the next generation.
    virtual void ClearPrepared() = 0;
    // Free boxes of the selected waypoints; false when stopped or the selection holds another kind.
    virtual bool GenerateFreeBoxes() { return false; }
    // The selected fire points face the nearest obstacle, then step out to their open side (undoable).
    virtual void SetupFirePoints() {}
    // A grid of waypoints over the one selected AI area, which is taken out (undoable).
    virtual std::vector<WayPointObject*> FillSelectedAreaWithWaypoints(float interval, int group)
    {
        (void)interval;
        (void)group;
        return {};
    }
    // A new AI area grown around the point over open ground; null when none was made.
    virtual ObjectClass* GenerateOpenZone(const Vector3& point, float step, float minimumArea, float maximumArea)
    {
        (void)point;
        (void)step;
        (void)minimumArea;
        (void)maximumArea;
        return nullptr;
    }
    // The selected waypoints dropped onto the ground below (undoable); false when stopped.
    virtual bool ProjectWaypointsToGround() { return false; }
    // Crossing links of the selected waypoints split at new waypoints and relinked (one undo step).
    virtual void TransformWaypoints() {}
};

// A part that reads and writes level chunks of its own (the terrain's QNTF and TREX, brushes' BRSH,
// equipment packs' EQPK, vegetation's VEGT, cinematic cameras' CCAM). While no owner claims one of those
// chunks, the level keeps its payload as read and writes it back in its place. A World part (terrain,
// vegetation, ...) that also derives from this interface is an owner; IWorldParts::CreateChunkOwners
// adds the others.
class ILevelChunkOwner {
public:
    virtual ~ILevelChunkOwner() = default;
    virtual bool OwnsChunk(uint32_t id) const = 0;
    // Whether the level has data for the chunk; no chunk is written otherwise.
    virtual bool HasChunk(uint32_t id) const = 0;
    virtual bool WriteChunk(uint32_t id, FILE* file) = 0;
    // Reads a payload of `size` bytes; false logs a warning (the owner keeps what it could read).
    virtual bool ReadChunk(uint32_t id, FILE* file, size_t size) = 0;
    // The level is being emptied.
    virtual void ClearChunks() {}
};

// Makes the parts. The default (GetDefaultWorldParts) gives the plain parts; the application installs
// the real subsystems' factory before it creates the World.
class IWorldParts {
public:
    virtual ~IWorldParts() = default;
    virtual std::unique_ptr<ITerrain> CreateTerrain();
    virtual std::unique_ptr<IVegetation> CreateVegetation();
    virtual std::unique_ptr<ISkyBox> CreateSkyBox();
    virtual std::unique_ptr<IRenderView> CreateView();
    virtual std::unique_ptr<ICameraCtrl> CreateCameraCtrl();
    virtual std::unique_ptr<ISelectionManager> CreateSelectionManager();
    virtual std::unique_ptr<IWorldTool> CreateHideTool();
    virtual std::unique_ptr<IWorldTool> CreateFreezeTool();
    virtual std::unique_ptr<ICinematicCamera> CreateCinematicCamera();
    virtual std::unique_ptr<IAIGenerationManager> CreateAIGenerationManager();
    // A new brush object (class 1) that implements IWorldBrush; null while no brush kind exists.
    virtual std::unique_ptr<ObjectClass> CreateBrushObject();
    // Chunk owners that are not World parts; made once, after the parts, and owned by the World.
    virtual std::vector<std::unique_ptr<ILevelChunkOwner>> CreateChunkOwners(World& world);
};

IWorldParts& GetDefaultWorldParts();

// ---- the plain parts ----

// A view with a name, a type and a camera; the pick ray reaches 1.5 times the far distance.
class BasicRenderView : public IRenderView {
public:
    void SetName(const char* name) override { m_Name = name ? name : ""; }
    const char* GetName() const override { return m_Name.c_str(); }
    void SetViewType(int type) override { m_Type = type; }
    int GetViewType() const override { return m_Type; }
    void ResetView() override { m_Camera = Camera(); ++m_ResetCount; }
    void ZoomToBox(const Box3& box) override { m_LastZoomBox = box; ++m_ZoomCount; }
    float GetPickRayLength() override { return 1.5f * m_Camera.GetFarPlane(); }
    Camera* GetCamera() override { return &m_Camera; }

    int m_ResetCount = 0;
    int m_ZoomCount = 0;
    Box3 m_LastZoomBox;

private:
    std::string m_Name;
    int m_Type = VIEW_PERSPECTIVE;
    Camera m_Camera;
};

class BasicCameraCtrl : public ICameraCtrl {
public:
    void AttachView(IRenderView* view) override { m_View = view; }
    IRenderView* GetView() const override { return m_View; }

private:
    IRenderView* m_View = nullptr;
};

// A list of selected objects, without named selections or undo records.
class BasicSelectionManager : public ISelectionManager {
public:
    int GetNumSelected() const override { return int(m_Objects.size()); }
    ObjectClass* GetSelected(int index) const override;
    void AppendObject(ObjectClass* object) override;
    void Reset(bool clearBits) override;
    void DropObject(ObjectClass* object) override;
    void NotifyListeners() override { ++m_Notifications; }
    void ClearNamedSelections() override { ++m_NamedClears; }
    void SetRecordUndo(bool on) override { m_RecordUndo = on; }

    std::vector<ObjectClass*> m_Objects;
    int m_Notifications = 0;
    int m_NamedClears = 0;
    bool m_RecordUndo = true;
};

} // namespace Zint
