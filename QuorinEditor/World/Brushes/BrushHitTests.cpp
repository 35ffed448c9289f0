// Brush hit tests against the collision meshes of its model: ray, box and pick-frustum tests, the
// nearest triangle, the ray intersection of the World's queries and the surface trace of light rays.
#include "World/Brushes/Brush.h"

#include "Collision/CollisionMesh.h"
#include "Collision/RayCollider.h"
#include "Collision/VolumeColliders.h"
#include "Kernel/Report.h"
#include "Kernel/ConVarTable.h"
#include "MeshSystem/Material.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/Skin.h"
#include "RenderSystem/Texture.h"
#include "MeshSystem/ZmfModelContext.h"

#include <algorithm>
#include <cmath>

namespace Zint {

namespace {

constexpr float kPickReach = 1000000.0f;

float Wrap01(float x)
{
    float f = std::fmod(x, 1.0f);
    if (f < 0.0f)
        f += 1.0f;
    return f;
}

// What the alpha filter of a surface trace looks at: the render mesh of the collider and the skin.
struct AlphaFilterContext {
    Mesh* mesh = nullptr;
    const Skin* skin = nullptr;
};
thread_local AlphaFilterContext g_AlphaFilter;   // set only around one trace of the thread

// Whether the render mesh's vertices and faces are the ones the collider tests.
bool SharesMeshData(const CollisionMesh& collider, const Mesh& mesh)
{
    return collider.Vertices == mesh.m_Vertices.data() && collider.NumVerts == mesh.m_Vertices.size();
}

} // namespace

namespace {

// The alpha of the material's first texture at the hit, or -1 when there is none to read.
int TexelAlphaAtHit(const CollisionMesh& collider, const RayFaceHit& hit, const Mesh& mesh, const Material& material)
{
    auto* texture = dynamic_cast<Texture2D*>(material.GetTexture(0));
    const uint32_t* pixels = texture ? texture->GetPixels() : nullptr;
    if (!pixels || texture->m_TextureWidth == 0 || texture->m_TextureHeight == 0 || mesh.m_NumTexChannels < 1 ||
        mesh.m_TexChannels[0].size() != mesh.m_Vertices.size())
        return -1;
    const uint16_t* f = collider.Faces + size_t(hit.Face) * 3;
    if (f[0] >= mesh.m_Vertices.size() || f[1] >= mesh.m_Vertices.size() || f[2] >= mesh.m_Vertices.size())
        return -1;
    const MeshTexCoord* t = mesh.m_TexChannels[0].data();
    const float w0 = 1.0f - hit.U - hit.V;
    const float u = Wrap01(t[f[0]].u * w0 + t[f[1]].u * hit.U + t[f[2]].u * hit.V);
    const float v = Wrap01(t[f[0]].v * w0 + t[f[1]].v * hit.U + t[f[2]].v * hit.V);
    const uint32_t x = std::min(uint32_t(u * float(texture->m_TextureWidth)), texture->m_TextureWidth - 1);
    const uint32_t y = std::min(uint32_t(v * float(texture->m_TextureHeight)), texture->m_TextureHeight - 1);
    return int(pixels[size_t(y) * texture->m_TextureWidth + x] >> 24);
}

// The material of the hit face under the installed context, or null.
const Material* HitMaterial(const CollisionMesh* collider, const RayFaceHit& hit)
{
    Mesh* mesh = g_AlphaFilter.mesh;
    const Skin* skin = g_AlphaFilter.skin;
    if (!mesh || !skin || !collider || !collider->Faces || hit.Face >= collider->NumFaces)
        return nullptr;
    if (mesh->m_FaceMaterialMap.size() != size_t(mesh->GetNumFaces()))
        mesh->BuildFaceMaterialMap();
    if (!ZINT_CHECK_TEXT(hit.Face < mesh->m_FaceMaterialMap.size(), "faceMatID"))
        return nullptr;
    return skin->GetMaterial(mesh->m_FaceMaterialMap[hit.Face]);
}

constexpr int kAlphaTestLevel = 0x40;

} // namespace

// Lets a ray pass through alpha-blended materials too faint to stop it and through texels whose alpha
// is 0x40 or less.
bool WorldBrush::AlphaTestHit(const CollisionMesh* collider, const RayFaceHit& hit, uint32_t value)
{
    (void)value;
    const Material* material = HitMaterial(collider, hit);
    if (!material)
        return true;
    const uint32_t mode = material->GetBlendMode();
    if (mode == MATERIAL_BLEND_NONE)
        return true;
    if (mode != MATERIAL_BLEND_ALPHA_TEST && int(material->GetDiffuseColor() >> 24) < l_skipmatalpha.GetInt())
        return false;
    const int alpha = TexelAlphaAtHit(*collider, hit, *g_AlphaFilter.mesh, *material);
    return alpha < 0 || alpha > kAlphaTestLevel;
}

bool BrushAlphaHitFilter(const CollisionMesh* collider, const RayFaceHit& hit, uint32_t value)
{
    (void)value;
    const Material* material = HitMaterial(collider, hit);
    if (!material || material->GetBlendMode() != MATERIAL_BLEND_ALPHA_TEST)
        return true;
    const int alpha = TexelAlphaAtHit(*collider, hit, *g_AlphaFilter.mesh, *material);
    return alpha < 0 || alpha > kAlphaTestLevel;
}

ScopedBrushAlphaHitFilter::ScopedBrushAlphaHitFilter(RayCollider& collider, Mesh* render, const Skin* skin)
    : m_Collider(collider)
{
    const bool on = render && skin;
    g_AlphaFilter = {on ? render : nullptr, on ? skin : nullptr};
    collider.m_Filter = on ? &BrushAlphaHitFilter : nullptr;
}

ScopedBrushAlphaHitFilter::~ScopedBrushAlphaHitFilter()
{
    m_Collider.m_Filter = nullptr;
    g_AlphaFilter = {};
}

// Visits the mesh colliders of the collision set (set 1 when the model has two or more, else set 0,
// or set 0 when asked), each placed at its mesh's world matrix and inverse, until the visitor says stop.
template <typename F>
static bool ForEachMeshCollider(ZmfModelContext* context, const std::vector<Matrix>& inverses, bool useSet0, F&& visit)
{
    ZmfModelRef* model = context ? context->GetModel() : nullptr;
    if (!model || model->GetNumCollisionSets() == 0)
        return false;
    const int set = !useSet0 && model->GetNumCollisionSets() >= 2 ? 1 : 0;
    for (const ZmfShapeRecord& shape : model->GetCollisionSet(set)) {
        CollisionMesh* mesh = shape.collision.get();
        if (!mesh || mesh->ClassID != COLOBJ_CLASSID_MESH)
            continue;
        const int m = shape.meshIndex >= 0 && shape.meshIndex < model->GetNumMeshes() ? shape.meshIndex : 0;
        mesh->Transform = &context->GetWorldMatrix(m);
        mesh->InvTransform = size_t(m) < inverses.size() ? &inverses[size_t(m)] : nullptr;
        if (visit(*mesh, m))
            return true;
    }
    return false;
}

// The mesh colliders of the ray-test set as ForEachMeshCollider picks them, in order, with their mesh
// index and their place among them (part), until the visitor says stop.
template <typename F>
static bool ForEachRayTestMesh(ZmfModelContext* context, F&& visit)
{
    ZmfModelRef* model = context ? context->GetModel() : nullptr;
    if (!model || model->GetNumCollisionSets() == 0)
        return false;
    const int set = model->GetNumCollisionSets() >= 2 ? 1 : 0;
    uint32_t part = 0;
    for (const ZmfShapeRecord& shape : model->GetCollisionSet(set)) {
        const CollisionMesh* mesh = shape.collision.get();
        if (!mesh || mesh->ClassID != COLOBJ_CLASSID_MESH)
            continue;
        const int m = shape.meshIndex >= 0 && shape.meshIndex < model->GetNumMeshes() ? shape.meshIndex : 0;
        if (visit(*mesh, m, part++))
            return true;
    }
    return false;
}

// The same, each with the matrix that takes world space into its mesh's space (the brush's inverse,
// else the rigid inverse of the mesh's world matrix); nothing is written to the shared meshes.
template <typename F>
static bool ForEachPlacedMeshCollider(ZmfModelContext* context, const std::vector<Matrix>& inverses, F&& visit)
{
    return ForEachRayTestMesh(context, [&](const CollisionMesh& mesh, int m, uint32_t) {
        Matrix inverse;
        if (size_t(m) < inverses.size())
            inverse = inverses[size_t(m)];
        else
            context->GetWorldMatrix(m).InvertRigid(inverse);
        return visit(mesh, m, &inverse);
    });
}

// The render mesh whose faces a surface trace alpha-tests on this collider, or null.
static Mesh* AlphaTestedMesh(ZmfModelContext& context, const CollisionMesh& collider, int meshIndex)
{
    Mesh& render = context.GetModel()->GetMesh(meshIndex, 0);
    const bool alpha = context.GetSkin() && SharesMeshData(collider, render) &&
                       ((context.GetAlphaMeshMask() >> (meshIndex & 31)) & 1);
    return alpha ? &render : nullptr;
}

static bool FaceCorners(const uint16_t* faces, uint32_t faceCount, const Vector3* vertices, uint32_t vertexCount,
                        uint32_t face, Vector3 out[3], const uint16_t** indices = nullptr)
{
    if (!faces || !vertices || face >= faceCount)
        return false;
    const uint16_t* f = faces + size_t(face) * 3;
    for (int k = 0; k < 3; ++k) {
        if (f[k] >= vertexCount)
            return false;
        out[k] = vertices[f[k]];
    }
    if (indices)
        *indices = f;
    return true;
}

static bool FaceCorners(const CollisionMesh& mesh, uint32_t face, Vector3 out[3], const uint16_t** indices = nullptr)
{
    return FaceCorners(mesh.Faces, mesh.NumFaces, mesh.Vertices, mesh.NumVerts, face, out, indices);
}

// The render mesh's vertex normals when the collider shares its vertices and there is one a vertex, else null.
static const Vector3* SharedNormals(const CollisionMesh& collider, const Mesh& mesh)
{
    return SharesMeshData(collider, mesh) && mesh.m_Normals.size() == mesh.m_Vertices.size() ? mesh.m_Normals.data()
                                                                                               : nullptr;
}

// The face normal of the corners and the smooth normal of a hit at (u, v) of the face of vertex indices f,
// from the vertex normals (the face normal without them).
static void FaceNormals(const Vector3 tri[3], const uint16_t* f, const Vector3* normals, float u, float v,
                        Vector3& faceNormal, Vector3& smoothNormal)
{
    faceNormal = (tri[1] - tri[0]).Cross(tri[2] - tri[0]).GetNormalized();
    smoothNormal = faceNormal;
    if (!normals)
        return;
    const float w0 = 1.0f - u - v;
    Vector3 s = normals[f[0]] * w0 + normals[f[1]] * u + normals[f[2]] * v;
    s.NormalizeSafe();
    smoothNormal = s;
}

// The face and smooth normals (and, when asked, the wrapped texture coordinates) of a hit at (u, v) of
// a face of the collider, given its corners and vertex indices; the smooth normal and the coordinates
// come from the render mesh when the collider shares its vertices.
static void SurfaceOnFace(const CollisionMesh& collider, const Mesh& mesh, const Vector3 tri[3], const uint16_t* f,
                          float u, float v, bool withUV, BrushSurfaceHit& out)
{
    out.u = out.v = 0.0f;
    FaceNormals(tri, f, SharedNormals(collider, mesh), u, v, out.faceNormal, out.smoothNormal);
    if (withUV && SharesMeshData(collider, mesh) && mesh.m_NumTexChannels > 0 &&
        mesh.m_TexChannels[0].size() == mesh.m_Vertices.size()) {
        const float w0 = 1.0f - u - v;
        const MeshTexCoord* t = mesh.m_TexChannels[0].data();
        out.u = Wrap01(t[f[0]].u * w0 + t[f[1]].u * u + t[f[2]].u * v);
        out.v = Wrap01(t[f[0]].v * w0 + t[f[1]].v * u + t[f[2]].v * v);
    }
}

// The same of a face by its index; an up normal for a face that is not there.
static void SurfaceAt(const CollisionMesh& collider, const Mesh& mesh, uint32_t face, float u, float v, bool withUV,
                      BrushSurfaceHit& out)
{
    Vector3 tri[3];
    const uint16_t* f = nullptr;
    if (FaceCorners(collider, face, tri, &f))
        return SurfaceOnFace(collider, mesh, tri, f, u, v, withUV, out);
    out.faceNormal = Vector3(0.0f, 1.0f, 0.0f);
    out.smoothNormal = out.faceNormal;
    out.u = out.v = 0.0f;
}

bool WorldBrush::HitTestRay(const Vector3& origin, const Vector3& direction)
{
    return ForEachMeshCollider(m_Model.get(), m_InversedTransform, false, [&](CollisionMesh& mesh, int) {
        RayFaceHit hit;
        return CollideRayMesh(origin, direction, kPickReach, mesh, &hit, 1) > 0;
    });
}

bool WorldBrush::HitTestBox(const Box3& box)
{
    return ForEachMeshCollider(m_Model.get(), m_InversedTransform, false, [&](CollisionMesh& mesh, int) {
        uint32_t face = 0;
        return CollideAABBMesh(box, mesh, &face, 1) > 0;
    });
}

bool WorldBrush::EnclosesPoint(const Vector3& point)
{
    if (!m_WorldBox.ContainsPoint(point))
        return false;
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const float reach = m_WorldBox.max.y - point.y + 1.0f;
    return ForEachMeshCollider(m_Model.get(), m_InversedTransform, false, [&](CollisionMesh& mesh, int) {
        RayCollider& collider = GetRayCollider();
        collider.m_Culling = false;
        collider.m_ClosestHit = true;
        collider.m_MaxDist = reach;
        collider.m_Filter = nullptr;
        RayFaceHit first;
        const bool met = collider.Collide(point, up, mesh, &first, 1) > 0;
        collider.m_Culling = true;
        if (!met)
            return false;
        // Culled faces are met from behind: no front face at the first face's distance means inside.
        RayFaceHit front;
        return !RayHitsMesh(point, up, reach, mesh, front) || front.Distance > first.Distance + 1e-4f;
    });
}

bool WorldBrush::HitTestFrustum(const Vector3* points)
{
    if (!points)
        return false;
    return ForEachMeshCollider(m_Model.get(), m_InversedTransform, false, [&](CollisionMesh& mesh, int) {
        if (!mesh.InvTransform)
            return false;
        // Corners in the pick order, or around the rectangle as the render view builds them.
        ColliderPlane planes[4];
        PickPyramidPlanes(points, *mesh.InvTransform, true, planes);
        const Matrix* transform = mesh.Transform;
        const Matrix* inverse = mesh.InvTransform;
        mesh.Transform = nullptr;   // the planes are in mesh space already
        mesh.InvTransform = nullptr;
        uint32_t face = 0;
        const bool hit = CollidePlanesMesh(planes, 4, mesh, &face, 1) > 0;
        mesh.Transform = transform;
        mesh.InvTransform = inverse;
        return hit;
    });
}

bool WorldBrush::RayCastTriangle(const Vector3& origin, const Vector3& direction, float maxLength, RayTriangleHit* out)
{
    bool found = false;
    RayTriangleHit best;
    float bestSq = 0.0f;
    ForEachMeshCollider(m_Model.get(), m_InversedTransform, false, [&](CollisionMesh& mesh, int) {
        RayFaceHit hit;
        Vector3 tri[3];
        if (!RayHitsMesh(origin, direction, maxLength, mesh, hit) || !FaceCorners(mesh, hit.Face, tri))
            return false;
        RayTriangleHit h;
        for (int k = 0; k < 3; ++k)
            h.vertices[k] = mesh.Transform->TransformPoint(tri[k]);
        h.u = hit.U;
        h.v = hit.V;
        h.triangle = int(hit.Face);
        h.point = h.vertices[0] * (1.0f - hit.U - hit.V) + h.vertices[1] * hit.U + h.vertices[2] * hit.V;
        const float sq = (h.point - origin).GetSquaredLength();
        h.distance = std::sqrt(sq);
        if (!found || sq < bestSq) {
            found = true;
            best = h;
            bestSq = sq;
        }
        return false;
    });
    if (found && out)
        *out = best;
    return found;
}

bool WorldBrush::RayIntersectSet(const Vector3& origin, const Vector3& direction, float maxLength, Vector3* point,
                                 float* squaredDistance, bool useSet0, Vector3* normal)
{
    bool found = false;
    float bestSq = 0.0f;
    Vector3 bestPoint, bestNormal;
    ForEachMeshCollider(m_Model.get(), m_InversedTransform, useSet0, [&](CollisionMesh& mesh, int) {
        RayFaceHit hit;
        Vector3 tri[3];
        if (!RayHitsMesh(origin, direction, maxLength, mesh, hit) || !FaceCorners(mesh, hit.Face, tri))
            return false;
        const Vector3 local = tri[0] * (1.0f - hit.U - hit.V) + tri[1] * hit.U + tri[2] * hit.V;
        const Vector3 world = mesh.Transform->TransformPoint(local);
        const float sq = (world - origin).GetSquaredLength();
        if (!found || sq < bestSq) {
            found = true;
            bestSq = sq;
            bestPoint = world;
            if (normal) {
                Vector3 n = mesh.Transform->TransformVector((tri[1] - tri[0]).Cross(tri[2] - tri[0]).GetNormalized());
                n.Normalize();
                bestNormal = n;
            }
        }
        return false;
    });
    if (found) {
        if (point)
            *point = bestPoint;
        if (normal)
            *normal = bestNormal;
    }
    if (squaredDistance)
        *squaredDistance = found ? bestSq : 0.0f;
    return found;
}

bool WorldBrush::RayIntersect(const Vector3& origin, const Vector3& direction, float length, Vector3* hit, int option,
                              Vector3* normal)
{
    if (!m_Collidable)
        return false;
    return RayIntersectSet(origin, direction, length, hit, nullptr, option != 0, normal);
}

bool WorldBrush::RayCast(const Vector3& origin, const Vector3& direction, float maxLength, Vector3* hit, float* distance)
{
    return RayIntersectSet(origin, direction, maxLength, hit, distance, false, nullptr);
}

bool WorldBrush::TraceSurface(const Vector3& origin, const Vector3& direction, float maxLength, float* bestDistance,
                              BrushSurfaceHit* out, bool stopAtFirst, float* color)
{
    float best = bestDistance ? *bestDistance : maxLength;
    bool found = false;
    RayFaceHit bestHit;
    const CollisionMesh* bestMesh = nullptr;
    int bestMeshIndex = 0;
    RayCollider& collider = GetRayCollider();
    collider.m_Culling = false;
    collider.m_ClosestHit = !stopAtFirst;
    collider.m_MaxDist = maxLength;
    collider.m_Filter = nullptr;
    const Skin* skin = m_Model ? m_Model->GetSkin() : nullptr;
    // The light tracers call this from many threads: the shared meshes are placed for the collider
    // only, never by writing their transforms.
    ForEachPlacedMeshCollider(m_Model.get(), m_InversedTransform, [&](const CollisionMesh& mesh, int meshIndex,
                                                                      const Matrix* worldToMesh) {
        Mesh* alpha = AlphaTestedMesh(*m_Model, mesh, meshIndex);
        g_AlphaFilter = {alpha, skin};
        collider.m_Filter = alpha ? &WorldBrush::AlphaTestHit : nullptr;
        RayFaceHit hit;
        const int hits = collider.Collide(origin, direction, mesh, worldToMesh, &hit, 1);
        collider.m_Filter = nullptr;
        g_AlphaFilter = {};
        if (hits < 1 || hit.Distance >= best)
            return false;
        found = true;
        best = hit.Distance;
        bestHit = hit;
        bestMesh = &mesh;
        bestMeshIndex = meshIndex;
        return stopAtFirst;
    });
    collider.m_Culling = true;
    collider.m_ClosestHit = false;
    collider.m_MaxDist = kRayUnbounded;
    if (!found)
        return false;
    if (bestDistance)
        *bestDistance = best;
    if (out) {
        out->meshMatrix = &m_Model->GetWorldMatrix(bestMeshIndex);
        out->distance = best;
        SurfaceAt(*bestMesh, m_Model->GetModel()->GetMesh(bestMeshIndex, 0), bestHit.Face, bestHit.U, bestHit.V, true,
                  *out);
    }
    if (color)
        for (int k = 0; k < 4; ++k)
            color[k] = (k < 3 ? 1.0f : color[k]) * m_GIReflectance;
    return true;
}

// Whether the brush is collidable is asked at each ray (IsLightRayTestable): its triangles are given
// either way.
void WorldBrush::GetLightRayTriangles(std::vector<BrushRayTriangle>& out) const
{
    ForEachRayTestMesh(m_Model.get(), [&](const CollisionMesh& mesh, int meshIndex, uint32_t part) {
        if (!mesh.Faces || !mesh.Vertices || mesh.NumFaces == 0)
            return false;
        // The faces the ray collider tests: every face through the tree, else (no tree) the one face or
        // the one leaf group, with no filter.
        uint32_t count = mesh.NumFaces;
        bool alpha = AlphaTestedMesh(*m_Model, mesh, meshIndex) != nullptr;
        if (mesh.Flags & COLMESH_NO_TREE) {
            count = (mesh.Flags & COLMESH_LEAF_GROUPS) ? mesh.NumFaces : 1;
            alpha = false;
        } else if (!mesh.GetTree() || ((mesh.Flags & COLMESH_LEAF_GROUPS) && !mesh.HbTriangles)) {
            return false;
        }
        const Matrix& world = m_Model->GetWorldMatrix(meshIndex);
        for (uint32_t face = 0; face < count; ++face) {
            BrushRayTriangle t;
            if (!FaceCorners(mesh, face, t.corners))
                continue;
            for (Vector3& c : t.corners)
                c = world.TransformPoint(c);
            t.part = part;
            t.face = face;
            t.alphaTest = alpha;
            out.push_back(t);
        }
        return false;
    });
}

// The ray-test mesh collider of a part, its mesh index and render mesh: from the part table
// PrepareRayQueries made, else looked up into lookedUp; null when there is no such part.
const WorldBrush::RayPart* WorldBrush::RayTestPart(uint32_t part, RayPart& lookedUp) const
{
    if (part < m_RayParts.size())
        return &m_RayParts[part];
    const bool found = ForEachRayTestMesh(m_Model.get(), [&](const CollisionMesh& mesh, int m, uint32_t p) {
        if (p != part)
            return false;
        lookedUp = {&mesh, m, &m_Model->GetModel()->GetMesh(m, 0)};
        return true;
    });
    return found ? &lookedUp : nullptr;
}

void WorldBrush::PrepareRayQueries()
{
    PrepareModelForRayQueries(m_Model.get());
    m_RayParts.clear();
    ForEachRayTestMesh(m_Model.get(), [&](const CollisionMesh& mesh, int m, uint32_t) {
        m_RayParts.push_back({&mesh, m, &m_Model->GetModel()->GetMesh(m, 0)});
        return false;
    });
}

bool WorldBrush::LightRayHitPasses(uint32_t part, uint32_t face, float u, float v) const
{
    RayPart lookedUp;
    const RayPart* p = RayTestPart(part, lookedUp);
    Mesh* render = p ? AlphaTestedMesh(*m_Model, *p->mesh, p->meshIndex) : nullptr;
    if (!render)
        return true;
    RayFaceHit hit;
    hit.Face = face;
    hit.U = u;
    hit.V = v;
    g_AlphaFilter = {render, m_Model->GetSkin()};
    const bool pass = AlphaTestHit(p->mesh, hit, 0);
    g_AlphaFilter = {};
    return pass;
}

bool WorldBrush::GetLightRayPart(uint32_t part, BrushRayPart& out) const
{
    RayPart lookedUp;
    const RayPart* p = RayTestPart(part, lookedUp);
    if (!p || !p->mesh->Faces || !p->mesh->Vertices)
        return false;
    const int meshIndex = p->meshIndex;
    out.transform = &m_Model->GetWorldMatrix(meshIndex);
    out.world = *out.transform;
    if (size_t(meshIndex) < m_InversedTransform.size())
        out.worldToMesh = m_InversedTransform[size_t(meshIndex)];
    else
        out.world.InvertRigid(out.worldToMesh);
    out.faces = p->mesh->Faces;
    out.faceCount = p->mesh->NumFaces;
    out.vertices = p->mesh->Vertices;
    out.vertexCount = p->mesh->NumVerts;
    out.normals = SharedNormals(*p->mesh, *p->render);
    return true;
}

bool WorldBrush::LightRayHitOn(const LightRay& ray, const Vector3& direction, float reach, uint32_t part,
                               uint32_t face, LightRayHit* hit)
{
    BrushRayPart p;
    return hit && GetLightRayPart(part, p) && LightRayHitOnPart(ray, direction, reach, p, face, hit);
}

bool WorldBrush::LightRayHitOnPart(const LightRay& ray, const Vector3& direction, float reach,
                                   const BrushRayPart& part, uint32_t face, LightRayHit* hit) const
{
    Vector3 tri[3];
    const uint16_t* f = nullptr;
    if (!hit || !FaceCorners(part.faces, part.faceCount, part.vertices, part.vertexCount, face, tri, &f))
        return false;
    // The collider's test of the one face with TraceSurface's options (both sides, closest, below reach).
    RayFaceHit found;
    if (!RayHitsFace(ray.origin, direction, &part.worldToMesh, tri, reach, found) || found.Distance >= hit->t)
        return false;
    Vector3 faceNormal, smoothNormal;
    FaceNormals(tri, f, part.normals, found.U, found.V, faceNormal, smoothNormal);
    hit->t = found.Distance;
    hit->point = ray.origin + direction * found.Distance;
    hit->normal = part.world.TransformVector(faceNormal).GetNormalized();
    hit->transform = part.transform;
    hit->faceNormal = faceNormal;
    hit->smoothNormal = smoothNormal;
    hit->color = Vector3(m_GIReflectance, m_GIReflectance, m_GIReflectance);
    return true;
}

void WorldBrush::PrepareModelForRayQueries(ZmfModelContext* context)
{
    ZmfModelRef* model = context ? context->GetModel() : nullptr;
    if (!model)
        return;
    for (int i = 0; i < model->GetNumMeshes(); ++i) {
        Mesh& mesh = model->GetMesh(i, 0);
        if (mesh.m_FaceMaterialMap.size() != size_t(mesh.GetNumFaces()))
            mesh.BuildFaceMaterialMap();
    }
    // The wide ray trees of the meshes the light rays test (ForEachPlacedMeshCollider's set).
    if (model->GetNumCollisionSets() > 0)
        for (const ZmfShapeRecord& shape : model->GetCollisionSet(model->GetNumCollisionSets() >= 2 ? 1 : 0))
            if (shape.collision && shape.collision->ClassID == COLOBJ_CLASSID_MESH)
                shape.collision->PrepareRayQueries();
    const Skin* skin = context->GetSkin();
    for (int i = 0; skin && i < skin->GetNumMaterials(); ++i)
        if (auto* texture = dynamic_cast<Texture2D*>(skin->GetMaterial(i)->GetTexture(0)); texture && texture->GetD3DTexture())
            texture->GetPixels();
}

bool WorldBrush::LightRayIntersect(const LightRay& ray, const Vector3& direction, float reach, LightRayHit* hit)
{
    if (!hit || !m_Collidable)
        return false;
    float best = hit->t;
    BrushSurfaceHit surface;
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (!TraceSurface(ray.origin, direction, reach, &best, &surface, ray.kind == LIGHTRAY_SHADOW, color))
        return false;
    hit->t = best;
    hit->point = ray.origin + direction * best;
    hit->normal = surface.meshMatrix ? surface.meshMatrix->TransformVector(surface.faceNormal).GetNormalized()
                                     : surface.faceNormal;
    hit->transform = surface.meshMatrix;
    hit->faceNormal = surface.faceNormal;
    hit->smoothNormal = surface.smoothNormal;
    hit->color = Vector3(color[0], color[1], color[2]);
    return true;
}

} // namespace Zint
