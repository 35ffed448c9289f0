// Vegetation drawing and sun shadows, and the queries: box query, spacing test, pick, ray cast,
// rectangle selection, per-instance collision tests and re-grounding after terrain edits.
#include "World/Vegetation/Vegetation.h"

#include "Collision/CollisionMesh.h"
#include "Collision/RayCollider.h"
#include "Collision/VolumeColliders.h"
#include "Kernel/Report.h"
#include "Kernel/VisitedSet.h"
#include "MeshSystem/Material.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/ModelQueue.h"
#include "MeshSystem/Skin.h"
#include "MeshSystem/ZmfModelRef.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/Texture.h"
#include "Visibility/Camera.h"
#include "World/Brushes/Brush.h"
#include "World/RenderView.h"
#include "World/SelectionManager.h"
#include "World/Vegetation/VegetationQuadTree.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

namespace Zint {

namespace {

// Reach of the rays that ask where a shadow meets the terrain and of Instance::RayIntersect. It is
// also the start value of the lowest terrain hit, high enough that a miss leaves the bottom of the
// bounds in charge.
constexpr float kShadowRayLength = 1000000.0f;

// Brings a texture coordinate into one tile. fmod keeps the sign, so -0.25 stays -0.25 and needs
// the added 1 to become 0.75. A tiny negative value can round to exactly 1, so the texel lookup in
// RayCast needs its clamp.
float Wrap01(float x)
{
    float f = std::fmod(x, 1.0f);
    if (f < 0.0f)
        f += 1.0f;
    return f;
}

// The set ray tests use: 1 when the model has two or more, else 0.
int RayTestSet(const ZmfModelRef& model) { return model.GetNumCollisionSets() >= 2 ? 1 : 0; }

// Visits the mesh colliders of a set placed at the instance's matrix and inverse, until told to stop.
template <typename F>
bool ForEachCollider(const ZmfModelRef* model, int set, const Matrix& world, const Matrix& inverse, F&& visit)
{
    if (!model || set >= model->GetNumCollisionSets())
        return false;
    for (const ZmfShapeRecord& shape : model->GetCollisionSet(set)) {
        CollisionMesh* mesh = shape.collision.get();
        if (!mesh || mesh->ClassID != COLOBJ_CLASSID_MESH)
            continue;
        // The placement is written into the mesh itself, which other instances of the model share,
        // so these visits must stay on one thread. The pointers lead to the caller's matrices and
        // are cleared after the visit, before those matrices can go out of scope.
        mesh->Transform = &world;
        mesh->InvTransform = &inverse;
        const bool stop = visit(*mesh, shape.meshIndex);
        mesh->Transform = nullptr;
        mesh->InvTransform = nullptr;
        if (stop)
            return true;
    }
    return false;
}

// The mesh colliders of the set, unplaced: the caller hands the collider the instance's inverse.
template <typename F>
bool ForEachPlacedCollider(const ZmfModelRef* model, int set, F&& visit)
{
    if (!model || set >= model->GetNumCollisionSets())
        return false;
    for (const ZmfShapeRecord& shape : model->GetCollisionSet(set)) {
        const CollisionMesh* mesh = shape.collision.get();
        if (mesh && mesh->ClassID == COLOBJ_CLASSID_MESH && visit(*mesh, shape.meshIndex))
            return true;
    }
    return false;
}

// Fetches a face's three corners in model space. It fails on missing arrays, a face past the end
// or an index past the vertices; `out` may then be partly filled, and `indices` is untouched. On
// success `indices` points into the mesh's own face array.
bool FaceCorners(const CollisionMesh& mesh, uint32_t face, Vector3 out[3], const uint16_t** indices = nullptr)
{
    if (!mesh.Faces || !mesh.Vertices || face >= mesh.NumFaces)
        return false;
    const uint16_t* f = mesh.Faces + size_t(face) * 3;
    for (int k = 0; k < 3; ++k) {
        if (f[k] >= mesh.NumVerts)
            return false;
        out[k] = mesh.Vertices[f[k]];
    }
    if (indices)
        *indices = f;
    return true;
}

// The nearest hit point of the segment on the model's ray-test set, and its squared distance.
bool RayHitModel(const ZmfModelRef* model, const Matrix& world, const Vector3& origin, const Vector3& direction,
                 float length, Vector3* point, float* squared)
{
    if (!model || model->GetNumCollisionSets() == 0)
        return false;
    Matrix inverse;
    world.GetInverseAffine(inverse);
    bool found = false;
    float best = 0.0f;
    // Every mesh of the set is tried, because the visitor never asks to stop, and the nearest hit
    // wins. The hit point is rebuilt from U and V and moved to world space before measuring, so
    // instances of different scale compare fairly.
    ForEachCollider(model, RayTestSet(*model), world, inverse, [&](CollisionMesh& mesh, int) {
        RayFaceHit hit;
        Vector3 tri[3];
        if (!RayHitsMesh(origin, direction, length, mesh, hit) || !FaceCorners(mesh, hit.Face, tri))
            return false;
        const Vector3 p = world.TransformPoint(tri[0] * (1.0f - hit.U - hit.V) + tri[1] * hit.U + tri[2] * hit.V);
        const float sq = (p - origin).GetSquaredLength();
        if (!found || sq < best) {
            found = true;
            best = sq;
            *point = p;
        }
        return false;
    });
    if (found)
        *squared = best;
    return found;
}

bool BoxTouchesModel(const ZmfModelRef* model, int set, const Matrix& world, const Box3& box)
{
    Matrix inverse;
    world.GetInverseAffine(inverse);
    return ForEachCollider(model, set, world, inverse, [&](CollisionMesh& mesh, int) {
        uint32_t face = 0;
        return CollideAABBMesh(box, mesh, &face, 1) > 0;
    });
}

bool FrustumTouchesModel(const ZmfModelRef* model, const Matrix& world, const Vector3 points[5])
{
    if (!model || model->GetNumCollisionSets() == 0)
        return false;
    Matrix inverse;
    world.GetInverseAffine(inverse);
    // Corners in the pick order, or around the rectangle as the render view builds them.
    ColliderPlane planes[4];
    // The inverse carries the planes into model space once, so the meshes of the set are all
    // tested against the same four planes without a transform of their own.
    PickPyramidPlanes(points, inverse, true, planes);
    const int set = RayTestSet(*model);
    for (const ZmfShapeRecord& shape : model->GetCollisionSet(set)) {
        CollisionMesh* mesh = shape.collision.get();
        if (!mesh || mesh->ClassID != COLOBJ_CLASSID_MESH)
            continue;
        mesh->Transform = nullptr;   // the planes are in model space
        mesh->InvTransform = nullptr;
        uint32_t face = 0;
        if (CollidePlanesMesh(planes, 4, *mesh, &face, 1) > 0)
            return true;
    }
    return false;
}

// Whether an instance of the object can take part in a test that needs its model.
bool Usable(const VegetationObject* object) { return object && !object->m_Hidden && object->GetModel0(); }

} // namespace

// True as soon as one corner is on or in front of the plane; a box fails only with all eight
// behind. For the plane 0, 1, 0, -5 and a box from y 0 to 6, a top corner gives 6 - 5 = 1, so the
// box passes.
bool IsBoxInFrontOfPlane(const Box3& box, const float plane[4])
{
    Vector3 corners[8];
    box.GetCorners(corners);
    for (const Vector3& c : corners)
        if (!std::signbit(plane[0] * c.x + plane[1] * c.y + plane[2] * c.z + plane[3]))
            return true;
    return false;
}

// Separating axis test between box and segment: first the three box axes, then the cross products
// of the segment with each of them. The comparisons are strict, so touching counts as overlap, and
// a segment of no length becomes a point in box test.
bool SegmentOverlapsBox(const Box3& box, const Vector3& start, const Vector3& end)
{
    const Vector3 half = (end - start) * 0.5f;
    const Vector3 mid = start + half;
    const Vector3 c = box.GetCenter(), e = box.GetHalfSize();
    const Vector3 d = mid - c;
    const Vector3 a(std::fabs(half.x), std::fabs(half.y), std::fabs(half.z));
    if (std::fabs(d.x) > e.x + a.x || std::fabs(d.y) > e.y + a.y || std::fabs(d.z) > e.z + a.z)
        return false;
    // The cross products catch a segment that passes an edge diagonally. Take a box of half size 1
    // at the origin and the segment (0, 3, 0) to (3, 0, 0): on x the test is 1.5 against 2.5, no
    // gap, but the last test below compares 4.5 with 3 and finds one.
    if (std::fabs(half.y * d.z - half.z * d.y) > e.y * a.z + e.z * a.y)
        return false;
    if (std::fabs(half.z * d.x - half.x * d.z) > e.x * a.z + e.z * a.x)
        return false;
    if (std::fabs(half.x * d.y - half.y * d.x) > e.x * a.y + e.y * a.x)
        return false;
    return true;
}

// ---- drawing ----

void Vegetation::Render(IRenderView& view, RenderManager& manager, ModelQueue& queue, const float* shadowPlane,
                        uint8_t batchId, uint8_t receiverBatchId)
{
    Render(
        view, manager,
        [&](ZmfModelRef& model, Instance& instance, const RenderParams& record) {
            queue.AddModel(manager, model, &instance.m_World, 0, record, &instance.m_RenderCondition, nullptr, 0);
        },
        shadowPlane, batchId, receiverBatchId);
}

void Vegetation::QueueVisible(IRenderView& view, RenderManager& manager, const float* shadowPlane, uint8_t batchId,
                              uint8_t receiverBatchId)
{
    if (!m_ModelQueue)
        m_ModelQueue = std::make_unique<ModelQueue>();
    Render(view, manager, *m_ModelQueue, shadowPlane, batchId, receiverBatchId);
}

// Gathers the visible leaves, works out each object's constants, then hands the visible instances
// to the sink. The leaf list stays behind for CollectShadowCasters, which therefore belongs after
// this call. With no instances or no camera it returns before the list is renewed.
void Vegetation::Render(IRenderView& view, RenderManager& manager, const DrawSink& sink, const float* shadowPlane,
                        uint8_t batchId, uint8_t receiverBatchId)
{
    if (GetNumInstances() == 0)
        return;
    Camera* camera = view.GetCamera();
    if (!camera)
        return;
    auto* renderView = dynamic_cast<RenderView*>(&view);
    if (!renderView || renderView->IsPerspective()) {
        m_QuadTree->CollectLeavesInFrustum(*camera);
        m_EyePosition = camera->GetPosition();
    } else {
        Box3 box;
        renderView->GetOrthoViewBox(box);
        m_EyePosition = renderView->GetEyePosition();
        m_QuadTree->CollectLeavesInBox(box);
    }
    NextStamp();
    const float* current = manager.GetColorFloats();
    ForEachObject([&](VegetationObject& object) {
        for (int g = 0; g < 5; ++g) {
            object.m_RenderConstants[g][0] = object.m_Color.x * current[0];
            object.m_RenderConstants[g][1] = object.m_Color.y * current[1];
            object.m_RenderConstants[g][2] = object.m_Color.z * current[2];
            object.m_RenderConstants[g][3] = current[3];
        }
        for (int k = 0; k < 4; ++k)
            object.m_RenderConstants[5][k] = object.m_Specular[k];
        // Set after the loop above, which puts a colour product into this slot and would otherwise
        // overwrite it.
        object.m_RenderConstants[4][0] = object.m_Specular[3];
    });
    QueueVisibleInstances(manager, sink, *camera, shadowPlane, batchId, receiverBatchId);
}

void Vegetation::QueueVisibleInstances(RenderManager& manager, const DrawSink& sink, Camera& camera,
                                       const float* shadowPlane, uint8_t batchId, uint8_t receiverBatchId)
{
    // One record serves all instances, so each flag bit that depends on the object has to be
    // cleared or set again on every pass; a bit left over would carry into the next plant.
    RenderParams record;
    record.flags = 0x04000020;
    record.conditionShader = 36;
    if (camera.IsViewDirty())
        camera.UpdateView();
    m_ShadowReceivers.clear();
    const uint32_t savedColor = manager.GetColor();
    manager.SetColor(savedColor | 0xFF000000u);
    const Matrix& viewMatrix = camera.GetViewMatrix();
    for (int l = 0; l < m_QuadTree->GetLeafListCount(); ++l) {
        for (Instance* instance : m_QuadTree->GetListedLeaf(l)->instances) {
            VegetationObject* object = instance->m_Object;
            // An instance is listed in each cell it overlaps. The stamp is set only once it passes
            // the tests below, so a rejected one is tested again from its next cell, with the same
            // result.
            if (instance->m_Stamp == m_Stamp || !object || object->m_Hidden || !object->GetModel0())
                continue;
            const Vector3 centre = instance->m_Bounds.GetCenter();
            // Negative means not measured yet, which no squared distance can be. A view distance
            // of 0 sets no far limit, and the distance is then computed only if a second LOD needs
            // it.
            float d2 = -1.0f;
            if (object->m_ViewDist > 0.0f) {
                d2 = (centre - m_EyePosition).GetSquaredLength();
                if (d2 > object->m_FarDistSq)
                    continue;
            }
            if (!camera.IsBoxVisible(instance->m_Bounds))
                continue;
            ZmfModelRef* model = object->GetModel0();
            if (object->m_Lod1) {
                if (d2 < 0.0f)
                    d2 = (centre - m_EyePosition).GetSquaredLength();
                if (d2 > object->m_LodDistSq && object->m_Lod1->GetModel())
                    model = object->m_Lod1->GetModel();
            }
            const uint32_t b = instance->m_Brightness;
            record.color = 0xFF000000u | b << 16 | b << 8 | b;
            instance->m_Stamp = m_Stamp;
            instance->m_BatchId = batchId;
            record.flags &= ~0x80000000u;
            if (object->HasFlag(VEG_ALPHA_BLEND)) {
                record.conditionShader = 12;
                // The centre's z in view space, from the third column of the view matrix; it is
                // filled in for blended objects only.
                record.depth = centre.x * viewMatrix[0][2] + centre.y * viewMatrix[1][2] +
                               centre.z * viewMatrix[2][2] + viewMatrix[3][2];
            } else {
                record.conditionShader = 0;
            }
            // Receivers need a shadow plane and at least one corner on its front side; grass is
            // excluded whatever its receive flag says. The receiver batch id replaces the one
            // stored a few lines up, so this must follow it.
            if (object->HasFlag(VEG_RECV_SHADOW) && !object->HasFlag(VEG_GRASS_LAYER) && shadowPlane &&
                IsBoxInFrontOfPlane(instance->m_Bounds, shadowPlane)) {
                record.flags |= 0x80000000u;
                instance->m_BatchId = receiverBatchId;
                m_ShadowReceivers.push_back(instance);
            }
            // Grass instances point to one shared batch id, the others to their own. The bits
            // 0x20000000 and 0x10000000 exclude each other, so each branch clears what it does not
            // set.
            if (object->HasFlag(VEG_GRASS_LAYER)) {
                record.flags = (record.flags | 0x20000000u) & ~0x10000000u;
                record.batchId = &m_GrassBatchId;
            } else {
                record.batchId = &instance->m_BatchId;
                if (object->HasFlag(VEG_USE_SPECULAR))
                    record.flags = (record.flags | 0x10000000u) & ~0x20000000u;
                else
                    record.flags &= ~0x30000000u;
            }
            record.objectConstants = &object->m_RenderConstants[0][0];
            instance->m_RenderCondition = record.flags;
            record.condition = instance->m_RenderCondition;
            sink(*model, *instance, record);
        }
    }
    manager.SetColor(savedColor);
}

// Works on the leaf list of the last collection instead of walking the tree, so only instances in
// those leaves can become casters. It refills m_ShadowCasters and returns its size. The view
// distance limits casters as it limits drawing.
int Vegetation::CollectShadowCasters(IRenderView& view)
{
    m_ShadowCasters.clear();
    if (m_QuadTree->GetLeafListCount() == 0)
        return 0;
    Camera* camera = view.GetCamera();
    if (!camera)
        return 0;
    auto* renderView = dynamic_cast<RenderView*>(&view);
    m_EyePosition = !renderView || renderView->IsPerspective() ? camera->GetPosition() : renderView->GetEyePosition();
    NextStamp();
    if (camera->IsViewDirty())
        camera->UpdateView();
    for (int l = 0; l < m_QuadTree->GetLeafListCount(); ++l)
        for (Instance* instance : m_QuadTree->GetListedLeaf(l)->instances) {
            if (instance->m_Stamp == m_Stamp)
                continue;
            instance->m_Stamp = m_Stamp;
            const VegetationObject* object = instance->m_Object;
            if (!Usable(object) || !object->CastsSunShadow())
                continue;
            if (object->m_ViewDist > 0.0f &&
                (instance->m_Bounds.GetCenter() - m_EyePosition).GetSquaredLength() > object->m_FarDistSq)
                continue;
            // The shadow box is tested instead of the bounds, so a plant outside the view counts
            // while its shadow reaches into it. This needs boxes kept current by UpdateShadowBox.
            if (camera->IsBoxVisible(instance->m_ShadowBox))
                m_ShadowCasters.push_back(instance);
        }
    return int(m_ShadowCasters.size());
}

// Stretches the instance's bounds along the light to where its shadow meets the ground. With a
// level light the shadow would never land, so the old box is left as it is.
void Vegetation::UpdateShadowBox(Instance* instance)
{
    if (!instance)
        return;
    const Vector3 L = GetLightDirection();
    if (L.y == 0.0f)
        return;
    const Box3& b = instance->m_Bounds;
    float low = kShadowRayLength;
    if (World* world = World::GetSg()) {
        Vector3 dir = L;
        dir.Normalize();
        const Vector3 corners[4] = {{b.max.x, b.max.y, b.max.z}, {b.max.x, b.max.y, b.min.z},
                                    {b.min.x, b.max.y, b.max.z}, {b.min.x, b.max.y, b.min.z}};
        // Rays from the four top corners look for the lowest terrain the shadow falls on; downhill
        // that lies below the plant and lengthens the shadow. Without a world, or when all rays
        // miss, the bottom of the bounds is the ground.
        for (const Vector3& c : corners) {
            Vector3 hit;
            if (world->GetTerrain().RayCast(c, dir, &hit, nullptr) && (hit - c).GetLength() <= kShadowRayLength)
                low = std::min(low, hit.y);
        }
    }
    const float ground = std::min(b.min.y, low);
    // The shadow's farthest point starts at the top corner on the side the light travels to.
    // Bounds from 0 to 2 in x and 0 to 10 in y with light (1, -2, 0) and ground 0 give t = 5 and a
    // tip at x = 2 + 5 = 7. The light need not be normalised here, since t is measured in its own
    // y.
    const float farX = L.x > 0.0f ? b.max.x : b.min.x;
    const float farZ = L.z > 0.0f ? b.max.z : b.min.z;
    const float t = (b.max.y - ground) / std::fabs(L.y);
    instance->m_ShadowBox = b;
    instance->m_ShadowBox.AddPoint(Vector3(farX + L.x * t, ground, farZ + L.z * t));
}

void Vegetation::UpdateShadowBoxes()
{
    for (Instance* instance : Instances())
        if (instance->m_Object && instance->m_Object->CastsSunShadow())
            UpdateShadowBox(instance);
}

void Vegetation::SetCastShadow(VegetationObject* object, bool on)
{
    if (!object)
        return;
    if (!on) {
        object->m_Flags &= ~VEG_CAST_SHADOW;
        return;
    }
    // The boxes are brought up to date before the flag goes on, because UpdateShadowBoxes leaves
    // out objects that do not cast. Turning the flag off needs no such work.
    for (Instance* instance : Instances())
        if (instance->m_Object == object)
            UpdateShadowBox(instance);
    object->m_Flags |= VEG_CAST_SHADOW;
}

// ---- queries ----

int Vegetation::FindInstancesInBox(const Box3& box, Instance** out, int capacity, uint32_t mask)
{
    // Fills `out` with the instances whose bounds meet the box, each once; a result equal to the
    // capacity may mean that more were left out. Hidden objects are included. Mask 0 takes
    // everything; another mask takes objects with any of its bits and skips instances without an
    // object.
    if (!m_QuadTree->HasRoot() || !out || capacity <= 0)
        return 0;
    const int32_t stamp = NextStamp();
    int count = 0;
    m_QuadTree->Walk([&](VegetationQuadTree::Node& node) { return node.bounds.Intersects(box); },
                     [&](VegetationQuadTree::Node& node) {
                         for (int i = 0; i < 4; ++i) {
                             VegetationQuadTree::Leaf* leaf = node.LeafAt(i);
                             if (!leaf->bounds.Intersects(box))
                                 continue;
                             for (Instance* instance : leaf->instances) {
                                 if (instance->m_Stamp == stamp)
                                     continue;
                                 instance->m_Stamp = stamp;
                                 if ((mask == 0 || (instance->m_Object && (instance->m_Object->m_Flags & mask))) &&
                                     instance->m_Bounds.Intersects(box)) {
                                     out[count++] = instance;
                                     // A full buffer ends the walk through the false return, on
                                     // which Walk sets the cursors on its path back to idle.
                                     if (count >= capacity)
                                         return false;
                                 }
                             }
                         }
                         return true;
                     });
    return count;
}

// Tells whether an instance of this object stands too close to the centre. It searches the cells
// under the square of the brush radius, which the spacing does not widen, and stops at the first
// instance in reach. Off the grid the answer is false.
bool Vegetation::HasInstanceNear(const VegetationObject* object, const Vector3& centre, float brushRadius,
                                 float spacing)
{
    const Vector3 r(brushRadius, brushRadius, brushRadius);
    int x0, x1, z0, z1;
    if (!m_QuadTree->GetCellRange(Box3(centre - r, centre + r), &x0, &x1, &z0, &z1))
        return false;
    const int32_t stamp = NextStamp();
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x)
            for (Instance* instance : m_QuadTree->GetLeaf(x, z).instances) {
                if (instance->m_Object != object || instance->m_Stamp == stamp)
                    continue;
                instance->m_Stamp = stamp;
                if (IsWithinReach(SpacingReach(*instance, *object, spacing), brushRadius, instance->GetPosition(), centre))
                    return true;
            }
    return false;
}

// Returns the instance whose model the segment hits nearest to the origin, or null. The walk
// prunes by box but never stops early, since leaves do not come in order of distance. Hidden
// objects and those without a model cannot be picked.
Vegetation::Instance* Vegetation::PickInstance(const Vector3& origin, const Vector3& direction, float length)
{
    if (!m_QuadTree->HasRoot())
        return nullptr;
    const int32_t stamp = NextStamp();
    const Vector3 end = origin + direction * length;
    float best = 1.7014117e38f;
    Instance* kept = nullptr;
    m_QuadTree->Walk([&](VegetationQuadTree::Node& node) { return SegmentOverlapsBox(node.bounds, origin, end); },
                     [&](VegetationQuadTree::Node& node) {
                         for (int i = 0; i < 4; ++i) {
                             VegetationQuadTree::Leaf* leaf = node.LeafAt(i);
                             if (!SegmentOverlapsBox(leaf->bounds, origin, end))
                                 continue;
                             for (Instance* instance : leaf->instances) {
                                 if (instance->m_Stamp == stamp || !Usable(instance->m_Object))
                                     continue;
                                 instance->m_Stamp = stamp;
                                 Vector3 point;
                                 float sq = 0.0f;
                                 if (RayHitModel(instance->m_Object->GetModel0(), instance->m_World, origin, direction,
                                                 length, &point, &sq) &&
                                     sq < best) {
                                     best = sq;
                                     kept = instance;
                                 }
                             }
                         }
                         return true;
                     });
    return kept;
}

// Collects candidates from the marked parts of the tree, then tests their meshes. It relies on
// UpdateRayMarks: an unmarked root means no hit at all. `length` bounds the segment for the box
// tests, while a hit must also be nearer than `maxDistance`. With `closest` off the first accepted
// hit ends the search. `hit` is written only on a hit, and `color` only when `hit` is given too.
bool Vegetation::RayCast(const Vector3& origin, const Vector3& direction, float length, float maxDistance,
                         VegetationRayHit* hit, bool closest, bool cull, bool giOnly, Vector3* color)
{
    VegetationQuadTree::Node* root = m_QuadTree->GetRoot();
    if (!root || !root->rayMark)
        return false;
    // The light tracers cast from many threads: the walk, the instances taken and the candidates are
    // the calling thread's own, and the shared meshes are placed for the collider only.
    thread_local VisitedSet taken;
    thread_local std::vector<std::pair<float, Instance*>> candidates;
    // Thread-local storage outlives the call, so the previous ray's content has to go first. The
    // set takes the place of m_Stamp, which threads would overwrite for one another.
    taken.Clear();
    candidates.clear();
    const Vector3 end = origin + direction * length;
    // Once the limit is reached no further instance is taken, so the candidates are then the first
    // ones in walk order, not the nearest.
    auto full = [&] { return candidates.size() >= size_t(kVegetationCandidates); };
    m_QuadTree->WalkShared(
        [&](VegetationQuadTree::Node& node) { return node.rayMark && !full() && SegmentOverlapsBox(node.bounds, origin, end); },
        [&](VegetationQuadTree::Node& node) {
            for (int i = 0; i < 4; ++i) {
                VegetationQuadTree::Leaf* leaf = node.LeafAt(i);
                if (!leaf->rayMark || !SegmentOverlapsBox(leaf->bounds, origin, end))
                    continue;
                for (Instance* instance : leaf->instances) {
                    if (full())
                        break;
                    const VegetationObject* object = instance->m_Object;
                    if (!Usable(object) || !object->HasFlag(VEG_CAST_LIGHTMAP) ||
                        (giOnly && !object->HasFlag(VEG_GENERATE_GI)) || !taken.Insert(instance))
                        continue;
                    if (SegmentOverlapsBox(instance->m_Bounds, origin, end))
                        candidates.emplace_back((instance->m_Bounds.GetCenter() - origin).GetSquaredLength(), instance);
                }
            }
            return true;
        });
    if (candidates.empty())
        return false;
    // Trying near centres first tends to give a short best distance early, which lets later
    // candidates be skipped. A nearer centre does not promise a nearer hit, so the loop goes on
    // after the first.
    if (closest && candidates.size() > 1)
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });

    bool found = false;
    float best = maxDistance;
    Vector3 hitPoint;
    RayCollider& collider = GetRayCollider();
    for (const auto& [key, instance] : candidates) {
        (void)key;
        if (found) {
            if (!closest)
                break;
            const float bestSq = best * best;
            const Box3& b = instance->m_Bounds;
            if (!((b.max - origin).GetSquaredLength() <= bestSq || (b.min - origin).GetSquaredLength() <= bestSq ||
                  b.ContainsPoint(hitPoint)))
                continue;
        }
        ZmfModelContext* context = instance->m_Object->m_Lod0.get();
        ZmfModelRef* model = context->GetModel();
        if (model->GetNumCollisionSets() == 0)
            continue;
        const Skin* skin = context->GetSkin();
        Matrix inverse;
        instance->m_World.GetInverseAffine(inverse);
        collider.m_MaxDist = length;
        collider.m_ClosestHit = closest;
        collider.m_Culling = cull;
        RayFaceHit bestHit;
        const CollisionMesh* bestMesh = nullptr;
        int bestMeshIndex = 0;
        // Starts at the best distance so far, so a mesh of this instance counts only if it beats
        // the earlier candidates as well as its own siblings.
        float local = best;
        ForEachPlacedCollider(model, RayTestSet(*model), [&](const CollisionMesh& mesh, int meshIndex) {
            const bool alpha = skin && ((context->GetAlphaMeshMask() >> (meshIndex & 31)) & 1);
            collider.m_Filter = alpha ? &WorldBrush::AlphaTestHit : nullptr;
            RayFaceHit h;
            const int n = collider.Collide(origin, direction, mesh, &inverse, &h, 1);
            collider.m_Filter = nullptr;
            if (n < 1 || h.Distance >= local)
                return false;
            local = h.Distance;
            bestHit = h;
            bestMesh = &mesh;
            bestMeshIndex = meshIndex;
            return !closest;
        });
        // The collider is held by reference and outlives this ray, so the ray's settings are
        // replaced whether or not something was hit.
        collider.m_Filter = nullptr;
        collider.m_Culling = true;
        collider.m_ClosestHit = false;
        collider.m_MaxDist = kRayUnbounded;
        if (!bestMesh)
            continue;
        best = local;
        found = true;
        hitPoint = origin + direction * best;
        if (hit) {
            hit->distance = best;
            hit->transform = &instance->m_World;
            Vector3 tri[3];
            const uint16_t* f = nullptr;
            // Defaults for a face whose corners cannot be read. The normals stay in model space,
            // and `transform` points to the instance's matrix for whoever needs them in world
            // space; it is valid only as long as the instance lives.
            hit->faceNormal = Vector3(0.0f, 1.0f, 0.0f);
            hit->vertexNormal = Vector3(1.0f, 0.0f, 0.0f);
            hit->u = hit->v = 0.0f;
            if (FaceCorners(*bestMesh, bestHit.Face, tri, &f)) {
                hit->faceNormal = (tri[1] - tri[0]).Cross(tri[2] - tri[0]).GetNormalized();
                const float w0 = 1.0f - bestHit.U - bestHit.V;
                const int mi = bestMeshIndex >= 0 && bestMeshIndex < model->GetNumMeshes() ? bestMeshIndex : 0;
                const Mesh& mesh = model->GetMesh(mi, 0);
                // The indices come from the collision mesh but look into the render mesh's arrays,
                // so each one is checked against the size; a failed check leaves the default.
                if (size_t(f[0]) < mesh.m_Normals.size() && size_t(f[1]) < mesh.m_Normals.size() &&
                    size_t(f[2]) < mesh.m_Normals.size()) {
                    Vector3 n = mesh.m_Normals[f[0]] * w0 + mesh.m_Normals[f[1]] * bestHit.U + mesh.m_Normals[f[2]] * bestHit.V;
                    hit->vertexNormal = n.GetSquaredLength() > 0.0f ? n.GetNormalized() : Vector3(1.0f, 0.0f, 0.0f);
                }
                if (mesh.m_NumTexChannels > 0 && size_t(f[0]) < mesh.m_TexChannels[0].size() &&
                    size_t(f[1]) < mesh.m_TexChannels[0].size() && size_t(f[2]) < mesh.m_TexChannels[0].size()) {
                    const auto& t = mesh.m_TexChannels[0];
                    hit->u = Wrap01(t[f[0]].u * w0 + t[f[1]].u * bestHit.U + t[f[2]].u * bestHit.V);
                    hit->v = Wrap01(t[f[0]].v * w0 + t[f[1]].v * bestHit.U + t[f[2]].v * bestHit.V);
                }
                if (color) {
                    *color = Vector3(1.0f, 1.0f, 1.0f);
                    Mesh& m = model->GetMesh(mi, 0);
                    if (m.m_FaceMaterialMap.size() != size_t(m.GetNumFaces()))
                        m.BuildFaceMaterialMap();
                    const Material* material = bestHit.Face < m.m_FaceMaterialMap.size() && skin
                                                   ? skin->GetMaterial(m.m_FaceMaterialMap[bestHit.Face])
                                                   : nullptr;
                    auto* texture = material ? dynamic_cast<Texture2D*>(material->GetTexture(0)) : nullptr;
                    const uint32_t* pixels = texture ? texture->GetPixels() : nullptr;
                    if (pixels && texture->m_TextureWidth && texture->m_TextureHeight) {
                        // Nearest texel without blending: width 256 and u 0.5 give column 128. The
                        // min keeps a coordinate rounded up to 1 inside the row, 255 instead of
                        // 256.
                        const uint32_t x = std::min(uint32_t(float(texture->m_TextureWidth) * hit->u), texture->m_TextureWidth - 1);
                        const uint32_t y = std::min(uint32_t(float(texture->m_TextureHeight) * hit->v), texture->m_TextureHeight - 1);
                        const uint32_t p = pixels[size_t(y) * texture->m_TextureWidth + x];
                        *color = Vector3(float((p >> 16) & 0xFF), float((p >> 8) & 0xFF), float(p & 0xFF)) * (1.0f / 255.0f);
                    }
                }
            }
        }
    }
    return found;
}

// Adapter for light rays. hit->t is read as the distance to beat and then replaced, so an earlier
// hit stays unless a plant is nearer, and on false `hit` is unchanged. Shadow rays settle for any
// hit, other kinds ask for the closest. A direction of almost no length yields false.
bool Vegetation::RayCast(const LightRay& ray, float reach, bool terrainRay, LightRayHit* hit)
{
    (void)terrainRay;
    if (!hit)
        return false;
    Vector3 direction = ray.vector;
    if (direction.NormalizeGetLength() <= 1e-6f)
        return false;
    VegetationRayHit record;
    Vector3 color(1.0f, 1.0f, 1.0f);
    if (!RayCast(ray.origin, direction, reach, hit->t, &record, ray.kind != LIGHTRAY_SHADOW, false, false, &color))
        return false;
    hit->t = record.distance;
    hit->point = ray.origin + direction * record.distance;
    // `normal` is turned into world space here, while the face and smooth normals are handed on in
    // model space together with the matrix.
    hit->normal = record.transform ? record.transform->TransformVector(record.faceNormal).GetNormalized() : record.faceNormal;
    hit->transform = record.transform;
    hit->faceNormal = record.faceNormal;
    hit->smoothNormal = record.vertexNormal;
    hit->color = color;
    return true;
}

void Vegetation::PrepareRayQueries()
{
    // LOD 0 only, since that is the model RayCast tests.
    ForEachObject([](const VegetationObject& object) { WorldBrush::PrepareModelForRayQueries(object.m_Lod0.get()); });
}

// Shared by the box and pyramid selections: with `points` null the box is tested against the
// models, otherwise the box only narrows the cells and instances and the pyramid decides. It
// appends to `out`, which the callers clear.
void Vegetation::SelectInRange(const Box3& box, const Vector3* points, std::vector<Instance*>& out)
{
    int x0, x1, z0, z1;
    if (!m_QuadTree->GetCellRange(box, &x0, &x1, &z0, &z1))
        return;
    const int32_t stamp = NextStamp();
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x)
            for (Instance* instance : m_QuadTree->GetLeaf(x, z).instances) {
                const VegetationObject* object = instance->m_Object;
                if (instance->m_Stamp == stamp || !object || object->m_Hidden)
                    continue;
                instance->m_Stamp = stamp;
                const ZmfModelRef* model = object->GetModel0();
                if (!model || !instance->m_Bounds.Intersects(box))
                    continue;
                const bool touches = points ? FrustumTouchesModel(model, instance->m_World, points)
                                            : BoxTouchesModel(model, RayTestSet(*model), instance->m_World, box);
                if (touches)
                    out.push_back(instance);
            }
}

void Vegetation::SelectInstancesInBox(const Box3& box, std::vector<Instance*>& out)
{
    out.clear();
    if (m_QuadTree->HasRoot())
        SelectInRange(box, nullptr, out);
}

void Vegetation::SelectInstancesInFrustum(const Vector3 points[5], std::vector<Instance*>& out)
{
    out.clear();
    if (!m_QuadTree->HasRoot() || !points)
        return;
    // An inside-out box, so the first point added sets both corners. The box round all five points
    // is the coarse bound for the pyramid.
    Box3 box(Vector3(10000000.0f, 10000000.0f, 10000000.0f), Vector3(-10000000.0f, -10000000.0f, -10000000.0f));
    for (int i = 0; i < 5; ++i)
        box.AddPoint(points[i]);
    SelectInRange(box, points, out);
}

void Vegetation::SelectInstancesInRect(int left, int top, int right, int bottom, std::vector<Instance*>& out)
{
    out.clear();
    World* world = World::GetSg();
    auto* view = world ? dynamic_cast<RenderView*>(world->GetActiveView()) : nullptr;
    if (!m_QuadTree->HasRoot() || !ZINT_CHECK_TEXT(view, "view"))
        return;
    // A drag may run in any direction: from (300, 200) to (100, 50) the rectangle becomes 100, 50
    // to 300, 200.
    ScreenRect rect{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    RectVolume volume;
    if (!view->GetRectSelectionVolume(rect, volume))
        return;
    if (view->IsPerspective())
        SelectInstancesInFrustum(volume.points, out);
    else
        SelectInstancesInBox(volume.orthoBox, out);
}

// Answers only whether the ray meets a collision mesh within kShadowRayLength, stopping at the
// first. It places the shared meshes through ForEachCollider, so unlike Vegetation::RayCast it
// must not run on several threads at once.
bool Vegetation::Instance::RayIntersect(const Vector3& origin, const Vector3& direction) const
{
    const ZmfModelRef* model = m_Object ? m_Object->GetModel0() : nullptr;
    if (!model || model->GetNumCollisionSets() == 0)
        return false;
    Matrix inverse;
    m_World.GetInverseAffine(inverse);
    return ForEachCollider(model, RayTestSet(*model), m_World, inverse, [&](CollisionMesh& mesh, int) {
        RayFaceHit hit;
        return CollideRayMesh(origin, direction, kShadowRayLength, mesh, &hit, 1) > 0;
    });
}

// Tests collision set 0, while the rectangle selection tests set 1 when a model has two or more,
// so the two can disagree about the same box.
bool Vegetation::Instance::IntersectsBox(const Box3& box) const
{
    const ZmfModelRef* model = m_Object ? m_Object->GetModel0() : nullptr;
    return model && BoxTouchesModel(model, 0, m_World, box);
}

// Estimates where the plant stands: the mean in x and z of the vertices near its foot, at the
// height of its position. Only the first mesh with vertices in set 0 is used. If no vertex
// qualifies or there is no model, x and z are 0.
void Vegetation::Instance::GetFootprint(Vector3* out) const
{
    if (!out)
        return;
    *out = Vector3();
    const ZmfModelRef* model = m_Object ? m_Object->GetModel0() : nullptr;
    if (model && ZINT_CHECK_TEXT(model->GetNumCollisionSets() > 0, "i < m_NumCollisionSets")) {
        for (const ZmfShapeRecord& shape : model->GetCollisionSet(0)) {
            const CollisionMesh* mesh = shape.collision.get();
            if (!mesh || !mesh->Vertices)
                continue;
            Vector3 sum;
            int count = 0;
            for (uint32_t i = 0; i < mesh->NumVerts; ++i) {
                const Vector3 p = m_World.TransformPoint(mesh->Vertices[i]);
                // The foot is the band from 1 below to 18 above the bottom of the bounds: with the
                // bottom at 100, vertices from 99 to 118 count, and a crown higher up does not
                // pull the mean aside.
                if (p.x >= m_Bounds.min.x && p.x <= m_Bounds.max.x && p.y >= m_Bounds.min.y - 1.0f &&
                    p.y <= m_Bounds.min.y + 18.0f && p.z >= m_Bounds.min.z && p.z <= m_Bounds.max.z) {
                    sum += p;
                    ++count;
                }
            }
            if (count)
                *out = sum * (1.0f / float(count));
            break;
        }
    }
    out->y = GetPosition().y;
}

void Vegetation::DropInstancesOnGround(const Box3& box)
{
    World* world = World::GetSg();
    if (!world)
        return;
    // The instances are gathered before any is moved, so the moves cannot disturb the walk; at
    // most kVegetationDropBuffer are handled in one call.
    const int n = FindInstancesInBox(box, m_DropBuffer.data(), kVegetationDropBuffer, 0);
    for (int i = 0; i < n; ++i) {
        Instance* instance = m_DropBuffer[size_t(i)];
        const Vector3 p = instance->GetPosition();
        Vector3 hit;
        // The segment runs from 1000 above the position to 1000 below, so ground that rose over
        // the plant is found too. A hit at 40 with an offset of 2 puts it at 42; a miss leaves it
        // where it is.
        if (world->SegmentQuery(p + Vector3(0.0f, 1000.0f, 0.0f), p - Vector3(0.0f, 1000.0f, 0.0f), &hit, 0, true, true, 0))
            instance->SetPosition(Vector3(hit.x, hit.y + instance->m_Object->m_ElevationOffset, hit.z));
    }
}

// Marks the leaves that hold an unhidden lightmap caster and the nodes above them, which lets
// RayCast skip the rest. Run it again after instances, flags or hiding change, and not while rays
// are cast, because it writes marks and cursors.
void Vegetation::UpdateRayMarks()
{
    auto casts = [](const VegetationQuadTree::Leaf& leaf) {
        return std::any_of(leaf.instances.begin(), leaf.instances.end(), [](const Instance* i) {
            return i->m_Object && i->m_Object->HasFlag(VEG_CAST_LIGHTMAP) && !i->m_Object->m_Hidden;
        });
    };
    // Walk offers no visit after a node's children, which the marks need, so the loop is written
    // out here on the same cursors. They must be idle at the start and are idle again at the end.
    VegetationQuadTree::Node* node = m_QuadTree->GetRoot();
    // The walk of every node, marking each from its children when its cursor runs out.
    while (node) {
        if (node->cursor == VegetationQuadTree::kIdle && node->leafParent) {
            node->rayMark = 0;
            for (int i = 0; i < 4; ++i) {
                VegetationQuadTree::Leaf* leaf = node->LeafAt(i);
                leaf->rayMark = casts(*leaf) ? 1 : 0;
                node->rayMark |= leaf->rayMark;
            }
            node = node->parent;
            continue;
        }
        const uint16_t next = node->cursor == VegetationQuadTree::kIdle ? 0 : uint16_t(node->cursor + 1);
        if (next < 4) {
            node->cursor = next;
            node = node->Child(next);
        } else {
            node->cursor = VegetationQuadTree::kIdle;
            // The four children are finished at this point, so their marks are final: 0, 1, 0, 0
            // give 1.
            node->rayMark = 0;
            for (int i = 0; i < 4; ++i)
                node->rayMark |= node->Child(i)->rayMark;
            node = node->parent;
        }
    }
}

} // namespace Zint
