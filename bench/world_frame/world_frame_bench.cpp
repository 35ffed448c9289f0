// One frame of a generated level: 100 visibility areas in a 10 x 10 grid joined by doors, 100 model-drawn
// brushes in each (10k in all). Measured per frame: the visible set (quadtree query, the camera's area,
// portal traversal) and the queueing of the brushes into the render queue, with culling on and with
// culling off (every object queued); nothing is rasterised. Then the quadtree's frustum test against
// Bullet's btDbvt::collideKDOP with the same six planes over the same 10k boxes, both counting hits.
// Usage: world_frame_bench [frames]
#include "QuietOutput.h"
#include "World/Render/Pvs.h"
#include "World/Render/RenderKinds.h"
#include "World/Render/WorldRenderer.h"
#include "World/World.h"
#include "World/WorldKinds.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/OutputDevice.h"
#include "Platform/d3d9/device/SoftD3D.h"
#include "Platform/win32/WindowRecord.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/TextureArray.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/VideoInfo.h"
#include "Visibility/Camera.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace Zint;

namespace {

// The level is a square of 10 x 10 areas, each 40 units a side, centred on the origin. kHalf is 10
// * 40 / 2 = 200, so the level runs from -200 to 200 in x and z, and 100 areas with 100 brushes
// each make the 10000 boxes named in the printed table.
constexpr int kAreasPerSide = 10;
constexpr float kAreaSize = 40.0f;
constexpr float kHalf = kAreasPerSide * kAreaSize / 2;
constexpr int kObjectsPerArea = 100;

using Quiet = Zint::Bench::QuietOutput;

// One instance serves every brush. It returns fixed values and no textures or constants, so each
// brush gives the render queue the same material.
class Material final : public IRenderMaterial {
public:
    Shader::Effect* GetEffect() const override { return effect; }
    uint32_t GetBlendMode() const override { return 0; }
    uint32_t GetAlphaRef() const override { return 0; }
    uint32_t GetAlphaWord() const override { return 0xFF000000u; }
    uint32_t GetRenderId() const override { return 0; }
    uint32_t GetFlags() const override { return 0; }
    uint32_t GetAnimationFrame() const override { return 0; }
    float GetSpecularStrength() const override { return 0.5f; }
    float GetSpecularGloss() const override { return 8; }
    uint32_t GetSpecularKey() const override { return 1; }
    Texture* GetTexture(int) const override { return nullptr; }
    TextureArray* GetTextures() override { return &textures; }
    const float* GetConstants() const override { return nullptr; }
    const float* UpdateAnimation(const RenderMaterialTime&, bool, bool) override { return nullptr; }
    // Not owned: main creates the effect, sets it here before the first frame and releases it once
    // the World and the renderer are gone.
    Shader::Effect* effect = nullptr;
    TextureArray textures;
};

// One mesh of one group.
class Model final : public IRenderModel {
public:
    const char* GetName() const override { return "box"; }
    int GetNumLods() const override { return 1; }
    // Only lod 0 has a mesh. Any other lod reports none, which matters because GetMesh ignores its
    // arguments and would return the same mesh.
    int GetNumMeshes(int lod) const override { return lod == 0 ? 1 : 0; }
    const RenderMeshDesc& GetMesh(int, int) const override { return mesh; }
    int GetNumSkins() const override { return 1; }
    int GetNumMaterials(int) const override { return 1; }
    IRenderMaterial* GetMaterial(int, int) const override { return material; }
    // main points mesh.groups at this member, so a copied Model would still refer to the group of
    // the one it was copied from. Keep a single Model and pass it by address, as Build does.
    RenderMeshGroupDesc group;
    RenderMeshDesc mesh;
    Material* material = nullptr;
};

// A static box that is at once a level object, a quadtree item and something the renderer can
// queue. Its tree entry holds pointers into the object itself, so a brush must keep its address
// while it is in a tree.
class Brush final : public ObjectClass, public IWorldBrush, public IRenderBrush {
public:
    Brush(const Box3& box, const Model* model) : m_Box(box), m_Model(model)
    {
        m_Entry.m_Key = 0;
        m_Entry.m_VisMask = 1;
        m_Entry.m_FlagMask = 1;
        // With several bases, the ObjectClass part need not share the address of the whole object.
        // The cast settles which of the two the entry stores.
        m_Entry.m_Owner = static_cast<ObjectClass*>(this);
        // The entry refers to m_Box and does not copy it, so the box must live as long as the
        // entry.
        m_Entry.m_WorldAABB = &m_Box;
        // The box has no rotation or scale, so the matrix is a plain move to its centre.
        m_World.SetIdentity();
        m_World.SetTranslation(box.GetCenter());
    }
    // The entry is a member and dies with the brush. Leaving the tree first keeps the tree from
    // holding a pointer to freed memory.
    ~Brush() override { RemoveFromQuadTree(); }
    uint32_t GetClassID() const override { return OBJ_CLASSID_BRUSH; }
    // Builds a new brush from the box and the shared model instead of copying members. A member
    // copy would leave the new entry pointing at the old brush's box and owner.
    std::unique_ptr<ObjectClass> Clone() const override { return std::make_unique<Brush>(m_Box, m_Model); }
    bool AddToQuadTree(QuadTree* tree) override { return tree && tree->AddData(&m_Entry, 0); }
    void RemoveFromQuadTree() override
    {
        // An entry that was never added names no tree, and then there is nothing to remove.
        if (m_Entry.m_Tree)
            m_Entry.m_Tree->RemoveData(&m_Entry);
    }
    void GetAABB(Box3* out) const override { *out = m_Box; }
    void GetPosition(Vector3* out) const override { *out = m_Box.GetCenter(); }
    const Matrix* GetWorldMatrix() const override { return &m_World; }
    // IWorldBrush
    uint32_t GetBrushFlags() const override { return 0; }
    uint32_t GetBrushOtherFlags() const override { return 0; }
    int GetCollisionSetCount() const override { return 0; }
    bool SetModel(const char*, int) override { return true; }
    void UpdateTransform() override {}
    void BuildCollision() override {}
    void UpdateShadowBox() override {}
    void SetCastSunShadow(bool) override {}
    bool RayIntersect(const Vector3&, const Vector3&, float, Vector3*, int, Vector3*) override { return false; }
    bool LightRayIntersect(const LightRay&, const Vector3&, float, LightRayHit*) override { return false; }
    // IRenderBrush
    QuadTreeData* GetRenderEntry() override { return &m_Entry; }
    bool HasModelInstance() const override { return true; }
    int GetNumLods() const override { return 1; }
    // Describes one instance to the render queue. The description is a local that ends with the
    // call, but the matrix and the condition word it points to are members, so those addresses
    // stay valid as long as the brush does.
    void QueueModel(RenderManager& manager, const RenderParams& params, int lod, uint32_t) override
    {
        RenderInstanceDesc d;
        d.model = m_Model;
        d.worlds = &m_World;
        d.batchId = params.batchId;
        d.condition = &m_Condition;
        manager.AddModelContext(&d, &params, nullptr, lod);
    }
    float GetViewDistance() const override { return 0; }
    float GetLodDistance() const override { return 0; }
    void Animate(float) override {}
    bool HasReflectionParam() const override { return false; }
    Vector3 GetSphereCentre() const override { return m_Box.GetCenter(); }
    // Half the box's diagonal, the smallest radius about the centre that reaches every corner. A
    // box of 2 x 1 x 2 has a diagonal of 3 and so a radius of 1.5.
    float GetSphereRadius() const override { return (m_Box.max - m_Box.min).GetLength() * 0.5f; }
    int GetNumOccluders() const override { return 0; }
    const ZmfOccluder* GetOccluder(int) const override { return nullptr; }
    // With an occluder count of 0 there is no valid index. The function must still return a
    // reference, and the brush's own box serves for that.
    const Box3& GetOccluderBox(int) const override { return m_Box; }
    int& OccluderIndex(int) override { return m_Index; }
    bool IsOccluderEnabled() const override { return false; }
    bool TestsOccluderVisibility() const override { return false; }
    int GetBrushOccluderId() const override { return -1; }
    int GetBrushSkipOccluderId() const override { return -1; }

    Box3 m_Box;

private:
    const Model* m_Model;
    Matrix m_World;
    QuadTreeData m_Entry;
    uint32_t m_Condition = 0;
    // OccluderIndex has to return a writable int, so every index shares this one; it starts at -1.
    int m_Index = -1;
};

class Area;

// A door: a flat four-point opening between two areas. It keeps plain pointers to both areas and
// owns neither, and it always reports itself open, so no door blocks the traversal.
class Portal final : public ObjectClass, public IRenderPortal {
public:
    Portal(std::vector<Vector3> points, const Vector3& normal, IRenderVisArea* a, IRenderVisArea* b)
        : m_Points(std::move(points)), m_Normal(normal), m_First(a), m_Second(b)
    {
        // The box must be emptied before the points are added, or whatever it held before would be
        // merged into it.
        m_Box.SetEmpty();
        for (const Vector3& p : m_Points)
            m_Box.AddPoint(p);
        // The opening is flat, so its box would have no thickness along the normal. The margin
        // gives it 0.1: a door in the wall at x = -160 gets a box from -160.05 to -159.95.
        m_Box.min -= Vector3(0.05f, 0.05f, 0.05f);
        m_Box.max += Vector3(0.05f, 0.05f, 0.05f);
        // The points are already in world coordinates, so one identity matrix serves as both the
        // world matrix and its inverse.
        m_Identity.SetIdentity();
        // The three kinds of object carry different keys and different single-bit flag masks: 0
        // and 1 for brushes, 8 and 8 for portals, 7 and 4 for areas.
        m_Entry.m_Key = 8;
        m_Entry.m_VisMask = 1;
        m_Entry.m_FlagMask = 8;
        m_Entry.m_Owner = static_cast<ObjectClass*>(this);
        m_Entry.m_WorldAABB = &m_Box;
    }
    ~Portal() override { RemoveFromQuadTree(); }
    uint32_t GetClassID() const override { return OBJ_CLASSID_PORTAL; }
    std::unique_ptr<ObjectClass> Clone() const override { return nullptr; }
    bool AddToQuadTree(QuadTree* tree) override { return tree && tree->AddData(&m_Entry, 3); }
    void RemoveFromQuadTree() override
    {
        if (m_Entry.m_Tree)
            m_Entry.m_Tree->RemoveData(&m_Entry);
    }
    void GetAABB(Box3* out) const override { *out = m_Box; }
    void GetPosition(Vector3* out) const override { *out = m_Box.GetCenter(); }
    const char* GetPortalName() const override { return "door"; }
    QuadTreeData* GetRenderEntry() override { return &m_Entry; }
    int GetNumPoints() const override { return int(m_Points.size()); }
    const Vector3* GetPoints() const override { return m_Points.data(); }
    const Matrix& GetWorld() const override { return m_Identity; }
    const Matrix& GetInverseWorld() const override { return m_Identity; }
    const Vector3& GetNormal() const override { return m_Normal; }
    const Box3& GetWorldBox() const override { return m_Box; }
    bool IsClosed() const override { return false; }
    float GetViewDistanceSquared() const override { return 0; }
    uint32_t GetPortalFlags() const override { return 0; }
    IRenderVisArea* GetFirstArea() const override { return m_First; }
    IRenderVisArea* GetSecondArea() const override { return m_Second; }

private:
    std::vector<Vector3> m_Points;
    Vector3 m_Normal;
    IRenderVisArea* m_First;
    IRenderVisArea* m_Second;
    Box3 m_Box;
    Matrix m_Identity;
    QuadTreeData m_Entry;
};

// A box-shaped room. Membership is recorded on both sides, in m_Members and in each object's own
// area pointer, so the two must change together. The portals in inner and the areas in pvs are
// plain pointers that the area does not own.
class Area final : public ObjectClass, public IWorldVisArea, public IRenderVisArea {
public:
    explicit Area(const Box3& box) : m_Box(box)
    {
        // The room lies along the world axes, which makes the identity its inverse matrix and lets
        // IsPointInside test a world point directly against the box.
        m_Inverse.SetIdentity();
        m_Entry.m_Key = 7;
        m_Entry.m_VisMask = 1;
        m_Entry.m_FlagMask = 4;
        m_Entry.m_Owner = static_cast<ObjectClass*>(this);
        m_Entry.m_WorldAABB = &m_Box;
    }
    ~Area() override { RemoveFromQuadTree(); }
    uint32_t GetClassID() const override { return OBJ_CLASSID_VISAREA; }
    std::unique_ptr<ObjectClass> Clone() const override { return nullptr; }
    bool AddToQuadTree(QuadTree* tree) override { return tree && tree->AddData(&m_Entry, 3); }
    void RemoveFromQuadTree() override
    {
        if (m_Entry.m_Tree)
            m_Entry.m_Tree->RemoveData(&m_Entry);
    }
    void GetAABB(Box3* out) const override { *out = m_Box; }
    void GetPosition(Vector3* out) const override { *out = m_Box.GetCenter(); }
    // IWorldVisArea
    bool HasCompiledBsp() const override { return true; }
    bool IsUsable() const override { return true; }
    bool IsPointInside(const Vector3& p) const override { return m_Box.ContainsPoint(p); }
    const Matrix* GetInverseWorldMatrix() const override { return &m_Inverse; }
    // Does not look for duplicates: an object added twice is listed twice, and GetNumAreaObjects
    // counts it twice.
    void AddObject(ObjectClass* o) override
    {
        m_Members.push_back(o);
        o->SetVisArea(this);
    }
    // Drops every listing of the object and keeps the order of the rest. Call it only for a
    // member, because the object's area pointer is cleared even if it was not in the list.
    void RemoveObject(ObjectClass* o) override
    {
        m_Members.erase(std::remove(m_Members.begin(), m_Members.end(), o), m_Members.end());
        o->SetVisArea(nullptr);
    }
    void RemoveAllObjects() override
    {
        // The back pointers go first, since the list is the only way to reach the members.
        for (ObjectClass* o : m_Members)
            o->SetVisArea(nullptr);
        m_Members.clear();
    }
    void UnlinkAllObjects() override { RemoveAllObjects(); }
    bool IsForcedObject(const ObjectClass*) const override { return false; }
    // IRenderVisArea
    ObjectClass* GetAreaObject() override { return this; }
    const char* GetAreaName() const override { return "area"; }
    QuadTreeData* GetRenderEntry() override { return &m_Entry; }
    bool IsDisabled() const override { return false; }
    Box3 GetAreaBox() const override { return m_Box; }
    int GetNumInnerPortals() const override { return int(inner.size()); }
    IRenderPortal* GetInnerPortal(int i) const override { return inner[size_t(i)]; }
    // Every door joins two areas and none leads outdoors, so the traversal can only go from room
    // to room.
    int GetNumOutdoorPortals() const override { return 0; }
    IRenderPortal* GetOutdoorPortal(int) const override { return nullptr; }
    int GetNumBrushRefs() const override { return 0; }
    ObjectClass* GetBrushRef(int) const override { return nullptr; }
    int GetNumAreaObjects() const override { return int(m_Members.size()); }
    ObjectClass* GetAreaObjectAt(int i) const override { return m_Members[size_t(i)]; }
    int GetNumPvs() const override { return int(pvs.size()); }
    IRenderVisArea* GetPvs(int i) const override { return pvs[size_t(i)]; }
    void ClearPvs() override { pvs.clear(); }
    // Skips the area itself and any area already listed, so a caller may offer the same area
    // repeatedly. With 100 areas the list never passes 99 entries, which keeps the linear search
    // short.
    void AddPvsArea(IRenderVisArea* area) override
    {
        if (area != this && std::find(pvs.begin(), pvs.end(), area) == pvs.end())
            pvs.push_back(area);
    }
    uint32_t GetSeenFromOutsideStamp() const override { return 0; }
    void SetSeenFromOutsideStamp(uint32_t) override {}
    uint32_t GetAmbientColor() const override { return 0xFFFFFFFFu; }
    uint32_t GetEntityAmbientColor() const override { return 0xFF808080u; }
    bool HasSun() const override { return true; }
    const RenderFog* GetFog() const override { return nullptr; }
    void UpdateFogDistances(float) override {}
    int GetSkipOccluderId() const override { return -1; }

    std::vector<IRenderPortal*> inner;
    std::vector<IRenderVisArea*> pvs;

private:
    Box3 m_Box;
    Matrix m_Inverse;
    QuadTreeData m_Entry;
    std::vector<ObjectClass*> m_Members;
};

// What main needs after the build: the brushes, to fill Bullet's tree with the same boxes, and the
// cameras. The brush pointers are borrowed, and nothing here deletes them.
struct Level {
    std::vector<Brush*> brushes;
    std::vector<Camera> cameras;
};

// Area (0, 0) spans x from -200 to -160 and area (9, 0) from 160 to 200, all with heights from 0
// to 10. Neighbours share a wall exactly: the max of one is the min of the next.
Box3 AreaBox(int i, int k)
{
    const Vector3 mn(-kHalf + float(i) * kAreaSize, 0, -kHalf + float(k) * kAreaSize);
    return Box3(mn, mn + Vector3(kAreaSize, 10, kAreaSize));
}

// Fills the World in the order areas, doors, brushes, then picks the cameras. All areas must exist
// before the first door, because a door takes pointers to the areas on both sides.
void Build(World& world, const Model& model, Level& level)
{
    // The fixed seed makes each run of one build measure the same level. Brushes and cameras draw
    // from the same sequence, so adding a draw among the brushes also moves every camera.
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Area* areas[kAreasPerSide][kAreasPerSide];
    for (int i = 0; i < kAreasPerSide; ++i)
        for (int k = 0; k < kAreasPerSide; ++k) {
            areas[i][k] = new Area(AreaBox(i, k));
            world.AttachObject(areas[i][k]);
        }
    // Doors in the walls between neighbours: x walls and z walls, 6 wide and 4 high.
    for (int i = 0; i < kAreasPerSide; ++i)
        for (int k = 0; k < kAreasPerSide; ++k) {
            const Box3 b = AreaBox(i, k);
            const Vector3 c = b.GetCenter();
            // Each area makes only the doors on its +x and +z sides, so a shared wall gets one
            // door and not two. That gives 9 * 10 + 10 * 9 = 180 doors; the last row and column
            // have no neighbour to join.
            if (i + 1 < kAreasPerSide) {
                const float x = b.max.x;
                // For area (0, 0) the centre is (-180, 5, -180), so this door stands at x = -160
                // with z from -183 to -177 and y from 0.5 to 4.5. The normal points from the first
                // area to the second.
                auto* p = new Portal({{x, 0.5f, c.z - 3}, {x, 0.5f, c.z + 3}, {x, 4.5f, c.z + 3}, {x, 4.5f, c.z - 3}},
                                     {1, 0, 0}, areas[i][k], areas[i + 1][k]);
                world.AttachObject(p);
                // Both areas list the door, so it can be crossed from either side.
                areas[i][k]->inner.push_back(p);
                areas[i + 1][k]->inner.push_back(p);
            }
            if (k + 1 < kAreasPerSide) {
                const float z = b.max.z;
                // The points run in the other sense than in the x wall, so that in both kinds of
                // door the cross product of the first two edges points against the normal. Keep
                // the order and the normal in step when changing either.
                auto* p = new Portal({{c.x - 3, 0.5f, z}, {c.x - 3, 4.5f, z}, {c.x + 3, 4.5f, z}, {c.x + 3, 0.5f, z}},
                                     {0, 0, 1}, areas[i][k], areas[i][k + 1]);
                world.AttachObject(p);
                areas[i][k]->inner.push_back(p);
                areas[i][k + 1]->inner.push_back(p);
            }
        }
    for (int i = 0; i < kAreasPerSide; ++i)
        for (int k = 0; k < kAreasPerSide; ++k) {
            const Box3 b = AreaBox(i, k);
            for (int n = 0; n < kObjectsPerArea; ++n) {
                // Sizes are 0.5 to 3 in x and z and 0.5 to 3.5 in height.
                const Vector3 size(0.5f + unit(rng) * 2.5f, 0.5f + unit(rng) * 3.0f, 0.5f + unit(rng) * 2.5f);
                // The low corner lies 1 to 36 units from the area's low walls, and with the
                // largest size of 3 the far side reaches 39 of 40. Each brush therefore stays at
                // least 1 unit inside one area and never straddles a wall. Brushes may overlap
                // each other.
                const Vector3 mn(b.min.x + 1 + unit(rng) * (kAreaSize - 5), 0, b.min.z + 1 + unit(rng) * (kAreaSize - 5));
                auto* brush = new Brush(Box3(mn, mn + size), &model);
                world.AttachObject(brush);
                level.brushes.push_back(brush);
            }
        }
    // Eyes inside areas, looking along the level at a door height.
    for (int n = 0; n < 64; ++n) {
        // Rounding can make a float draw come out as exactly 1, which would give index 10; the
        // remainder turns that into 0 and keeps the index in range.
        const Box3 b = AreaBox(int(unit(rng) * kAreasPerSide) % kAreasPerSide, int(unit(rng) * kAreasPerSide) % kAreasPerSide);
        Camera c;
        c.SetMode(Camera::kModeTarget);
        c.SetNearPlane(0.25f);
        c.SetFovDegrees(60.0f);
        // The eye is 5 to 35 units from the area's low walls, and its height of 2 lies between a
        // door's sill at 0.5 and its top at 4.5.
        const Vector3 eye(b.min.x + 5 + unit(rng) * 30, 2.0f, b.min.z + 5 + unit(rng) * 30);
        const float heading = unit(rng) * 6.2831853f;
        c.SetPosition(eye);
        // A heading of 0 looks along +z. The target has the eye's height, so the view is level.
        c.SetTarget(eye + Vector3(std::sin(heading) * 100.0f, 0.0f, std::cos(heading) * 100.0f));
        level.cameras.push_back(c);
    }
}

// Bullet calls Process once for each leaf that passes the planes, and a leaf is one brush box, so
// hits is the number of boxes found.
struct CountHits : btDbvt::ICollide {
    void Process(const btDbvtNode*) override { ++hits; }
    long hits = 0;
};

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The thread's own processor time: the frustum queries are short, and on a shared machine the wall
// clock also counts the time other processes ran.
double ThreadSeconds()
{
    timespec t{};
    // This clock has no meaningful zero, so only differences between two readings count. It covers
    // the calling thread alone; work done on another thread would not show.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char** argv)
{
    // At least one frame, also when the argument is not a number and atoi gives 0, because the
    // results are divided by this count.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 256;
    Quiet quiet;
    // The previous device is kept and put back before the tables are printed.
    OutputDevice* previous = GetOutputDevice();
    SetOutputDevice(&quiet);

    D3D9::SetScenario(D3D9::DefaultScenario());
    auto window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, 640, 400});
    auto* rs = new RenderServer();
    RenderFilter filter;
    VideoMode mode{};
    if (!rs->Initialize(&filter) || !rs->SetDisplayMode(&mode, window.get(), D3DCREATE_MIXED_VERTEXPROCESSING, 0x492)) {
        std::fprintf(stderr, "no render server\n");
        return 1;
    }
    Shader::Effect* effect = Shader::CreateEmptyShader("bench", 0);
    RenderableBuffer* buffer = rs->NewRenderBuffer(0x3, 2, 3, 3);
    Material material;
    material.effect = effect;
    Model model;
    model.group = {buffer, 0, {}};
    // The mesh only points at the group, so model must outlive everything that draws it; it is
    // declared outside the World's block for that reason.
    model.mesh.groups = &model.group;
    model.mesh.numGroups = 1;
    model.material = &material;

    double onSeconds = 0, offSeconds = 0, oursFrustum = 0, bulletFrustum = 0;
    long queuedOn = 0, queuedOff = 0, hitsOurs = 0, hitsBullet = 0;
    {
        // This block ends the renderer and the World, with the brushes that use the model, before
        // the buffer, the effect and the render server are released below.
        World world;
        // 2 * 200 + 20 = 420 a side, 20 more than the level, so brushes and doors at the outer
        // areas fall well within it.
        world.RebuildQuadTree(2 * kHalf + 20, 2 * kHalf + 20, -10, 30, 10);
        Level level;
        Build(world, model, level);
        world.SetActiveView(world.GetView(0), true);
        WorldRenderer renderer(world);
        renderer.InitRenderResources(*rs);
        // Has to follow Build, when all areas and their doors are in place.
        BuildPotentialVisibleSet(world);
        // A global setting, switched back on at the end of this block.
        r_occlusion.SetBool(false);
        RenderManager& rm = *renderer.GetRenderManager();

        // One pass over all frames, adding to the caller's totals. Both passes take the cameras in
        // the same order (256 frames use each of the 64 four times), so culling is the only
        // difference between them.
        auto run = [&](bool culling, double& seconds, long& queued) {
            renderer.SetCullingEnabled(culling);
            for (int f = 0; f < frames; ++f) {
                Camera& cam = level.cameras[size_t(f) % level.cameras.size()];
                // Preparing the camera, the frame and an empty queue stays outside the clock.
                // Without the Clear, each frame would add to the instances of the one before.
                cam.UpdateProjection();
                cam.UpdateView();
                renderer.SetupFrame(cam);
                rm.Clear();
                const auto t0 = std::chrono::steady_clock::now();
                renderer.GatherVisibleSet(cam);
                renderer.QueueBrushes(false, 0.02f);
                seconds += Seconds(t0);
                // Read after the clock has stopped and before EndFrame closes the frame.
                queued += renderer.GetStats().queuedBrushes;
                renderer.EndFrame();
            }
        };
        // A second argument "frustum" leaves out the frame passes (for profiling the frustum test).
        const bool frustumOnly = argc > 2 && std::strcmp(argv[2], "frustum") == 0;
        // When the passes are left out their totals stay at zero, and the first table then holds
        // no measurement.
        if (!frustumOnly) {
            run(true, onSeconds, queuedOn);
            run(false, offSeconds, queuedOff);
        }

        // The frustum test alone: the World's quadtree against Bullet's tree of the same boxes.
        btDbvt dbvt;
        for (Brush* b : level.brushes)
            dbvt.insert(btDbvtVolume::FromMM(btVector3(b->m_Box.min.x, b->m_Box.min.y, b->m_Box.min.z),
                                             btVector3(b->m_Box.max.x, b->m_Box.max.y, b->m_Box.max.z)),
                        b);
        // Sized for every brush, so that a query that sees them all still fits and the allocation
        // stays out of the timed part.
        QuadTreeResultBuffers vd;
        vd.Resize(int(level.brushes.size()));
        std::vector<btVector3> normals(6);
        std::vector<btScalar> offsets(6);
        for (int f = 0; f < frames; ++f) {
            Camera& cam = level.cameras[size_t(f) % level.cameras.size()];
            // The level's diagonal is about 566 units, so a far plane at 1500 cuts off no brush.
            // It is set on the stored cameras and stays set, which is why the frame passes run
            // before this loop.
            cam.SetFarPlane(1500.0f);
            cam.UpdateProjection();
            cam.UpdateView();
            // Bullet keeps the side where normal · point + offset is at least 0. The planes are
            // copied after the view update, as they depend on it, and before the clock starts.
            for (int p = 0; p < 6; ++p) {
                normals[size_t(p)] = btVector3(cam.GetPlane(p).normal.x, cam.GetPlane(p).normal.y, cam.GetPlane(p).normal.z);
                offsets[size_t(p)] = cam.GetPlane(p).d;
            }
            // Ours and Bullet's query run back to back for each camera, so a change in the
            // machine's load during the run touches both alike. Emptying the result buffers is
            // counted in ours' time.
            double t0 = ThreadSeconds();
            vd.ClearCounts(0, 0);
            hitsOurs += world.GetQuadTree().QueryFrustum(cam, vd, 1u, f + 1, 0, 1);
            oursFrustum += ThreadSeconds() - t0;
            t0 = ThreadSeconds();
            CountHits hits;
            btDbvt::collideKDOP(dbvt.m_root, normals.data(), offsets.data(), 6, hits);
            bulletFrustum += ThreadSeconds() - t0;
            hitsBullet += hits.hits;
        }
        r_occlusion.SetBool(true);
        // The renderer's resources came from the render server, so they go while it is still
        // alive.
        renderer.FreeRenderResources();
    }
    buffer->Release();
    effect->Release();
    rs->Release();
    SetOutputDevice(previous);

    std::printf("World frame: %d areas, %d brushes, %d frames (render queue holds at most %d instances)\n",
                kAreasPerSide * kAreasPerSide, kAreasPerSide * kAreasPerSide * kObjectsPerArea, frames,
                RM_MAX_INSTANCES);
    std::printf("%-34s %14s %14s %10s\n", "step", "us per frame", "queued/frame", "ratio");
    // Totals in seconds become microseconds per frame. The ratio is the cost without culling over
    // the cost with it: 200 against 50 prints 4.00.
    const double on = onSeconds * 1e6 / frames, off = offSeconds * 1e6 / frames;
    std::printf("%-34s %14.1f %14.1f %10s\n", "cull + queue, culling on", on, double(queuedOn) / frames, "1.00");
    std::printf("%-34s %14.1f %14.1f %10.2f\n", "cull + queue, culling off", off, double(queuedOff) / frames,
                off / on);
    std::printf("\n%-34s %14s %14s %10s\n", "frustum test (10k boxes)", "us per query", "hits/query", "rate");
    const double ours = oursFrustum * 1e6 / frames, theirs = bulletFrustum * 1e6 / frames;
    std::printf("%-34s %14.2f %14.1f %10s\n", "quadtree QueryFrustum", ours, double(hitsOurs) / frames, "1.00");
    // The rate is Bullet's time over ours: 12 us against 10 prints 1.20. Compare the hits column
    // too, because the times only compare like with like when both trees find about the same
    // number of boxes.
    std::printf("%-34s %14.2f %14.1f %10.2f\n", "Bullet btDbvt::collideKDOP", theirs, double(hitsBullet) / frames,
                theirs / ours);
    std::printf("(rate: Bullet's time per query over ours; 1 or more means ours runs at least at Bullet's rate)\n");
    return 0;
}
