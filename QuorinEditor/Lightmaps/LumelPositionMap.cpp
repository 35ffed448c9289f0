// Building a lumel position map: from a model's mesh, from the terrain, as free samples; and its grid.
#include "Lightmaps/LumelPositionMap.h"

#include "Kernel/ConVarTable.h"
#include "MeshSystem/ZmfModelContext.h"
#include "PhotonRender/MersenneTwister.h"
#include "PhotonRender/Shading.h"
#include "World/Terrain/Render/TerrainDraw.h"
#include "World/Terrain/TerrainPart.h"
#include "World/World.h"

#include <cmath>

namespace Zint {

namespace {

// Both within 0.001 on each axis.
bool NearUv(const MeshTexCoord& a, const MeshTexCoord& b)
{
    // Both axes must be close: differences of 0.0005 and 0.0005 count as coincident, 0.0005 and
    // 0.002 do not.
    return std::fabs(a.u - b.u) < 0.001f && std::fabs(a.v - b.v) < 0.001f;
}

// The edges 0 and 1 themselves are in range.
bool OutOfRange(const MeshTexCoord& t) { return t.u < 0.0f || t.u > 1.0f || t.v < 0.0f || t.v > 1.0f; }

// Moves a coordinate pair by up to 0.001 on each axis and keeps it inside 0..1.
void Nudge(MeshTexCoord& t, MersenneTwister& random)
{
    // Separate declarations fix the order of the four draws. Inside one expression the order of
    // the calls would be unspecified, and one seed could give different coordinates. The
    // difference of two draws makes the step go either way: 0.75 and 0.25 move u by +0.0005.
    const float r1 = random.NextFloat(), r2 = random.NextFloat(), r3 = random.NextFloat(), r4 = random.NextFloat();
    t.u += (r1 - r2) * 0.001f;
    t.v += (r3 - r4) * 0.001f;
    // A coordinate pushed over an edge gets a fresh random distance from it instead of being
    // clamped, so that several such vertices do not meet again on the edge. These draws happen
    // only when needed, so the position in the random sequence depends on the coordinates handled
    // before.
    if (t.u < 0.0f)
        t.u = random.NextFloat() * 0.001f;
    else if (t.u > 1.0f)
        t.u = 1.0f - random.NextFloat() * 0.001f;
    if (t.v < 0.0f)
        t.v = random.NextFloat() * 0.001f;
    else if (t.v > 1.0f)
        t.v = 1.0f - random.NextFloat() * 0.001f;
}

// 3 (x) when |ny| <= |nx| and |nx| > |nz|; else 1 (y) when |ny| >= |nx| and |ny| > |nz|; else 2 (z).
int32_t SolvedAxis(const Vector3& n)
{
    // Picks the component of largest magnitude, since solving the plane for a coordinate divides
    // by that component. (0, 1, 0) gives 1 and (0.6, 0.6, 0.5) gives 3, while (0.7, 0, 0.7) gives
    // 2 because a tie with z goes to z.
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ay <= ax && ax > az)
        return 3;
    if (ay >= ax && ay > az)
        return 1;
    return 2;
}

// The faces of every group, each vertex index (group base + the face's own) inside the vertices.
bool GroupsInsideMesh(const Mesh& mesh)
{
    const size_t vertices = mesh.m_Vertices.size(), faces = size_t(mesh.GetNumFaces());
    for (const MeshGroup& g : mesh.m_MeshGroups) {
        // The signs are tested before the casts, as a negative value would become a huge size_t.
        // Adding as size_t also keeps the sum from overflowing an int.
        if (g.FirstVertex < 0 || g.FirstFace < 0 || g.NumFaces < 0 || size_t(g.FirstFace) + size_t(g.NumFaces) > faces)
            return false;
        const uint16_t* f = mesh.m_Faces.data() + size_t(g.FirstFace) * 3;
        // Face indices are 16-bit and relative to the group: base 70000 with index 10 means vertex
        // 70010. Testing the sum here lets the build loops index without further checks.
        for (size_t i = 0; i < size_t(g.NumFaces) * 3; ++i)
            if (size_t(g.FirstVertex) + f[i] >= vertices)
                return false;
    }
    return true;
}

} // namespace

LumelPositionMap::LumelPositionMap() : m_SurfaceShader(&photon::GetDefaultSurfaceShader()) {}

LumelPositionMap::~LumelPositionMap() = default;

void LumelPositionMap::Clear()
{
    m_CellStart = {};
    m_CellTriangles = {};
    m_GridSize = 0;
    m_Positions = {};
    m_Normals = {};
    m_ObjSpaceNormals = {};
    m_Tangents = {};
    m_Binormals = {};
    m_Triangles = {};
    // Points into m_SourceUVs or m_FixedUVs, so it must not outlive their contents.
    m_LightmapUVs = nullptr;
    m_SourceUVs = {};
    m_BaseUVs = {};
    m_FixedUVs = {};
    m_UseSamples = false;
    m_Samples.reset();
    m_SamplesWidth = m_SamplesHeight = 0;
    m_ModelContext = nullptr;
    m_Name.clear();
}

bool LumelPositionMap::BuildFromModel(ZmfModelContext* context, int uvChannel, uint32_t seed)
{
    if (!ZINT_CHECK(context))
        return false;
    // Clearing here, before the model is examined, means a refused model leaves no old triangles
    // behind. It also keeps the Clear in BuildFromMesh from running, which would reset the context
    // stored below.
    if (!m_Triangles.empty() || m_UseSamples)
        Clear();
    ZmfModelRef* model = context->GetModel();
    if (!model || !model->HasMeshes())
        return false;
    if (model->GetNumMeshes() != 1) {
        LogPrint("WARNING: Models with more than one mesh unsupported for lightmap LumelPositionMap");
        return false;
    }
    m_ModelContext = context;
    return BuildFromMesh(model->GetMesh(0, 0), &context->GetWorldMatrix(0), uvChannel, seed);
}

// Needs m_Positions and m_LightmapUVs in place and m_Normals sized and zeroed, because it reads
// the first two and adds to the third.
void LumelPositionMap::FinishTriangle(LumelTriangle& tri, const Vector3& normal)
{
    const Vector3& p0 = m_Positions[size_t(tri.Index[0])];
    // Points on the plane satisfy normal . p + d = 0: normal (0, 1, 0) through (5, 3, 2) gives d =
    // -3.
    tri.TriPlane = Plane(normal, -normal.Dot(p0));
    // The face normal is added at unit length, so large and small faces weigh the same. The
    // builders normalize the sums once all faces are in.
    for (int32_t index : tri.Index)
        m_Normals[size_t(index)] += normal;
    tri.Axis = SolvedAxis(normal);
    const MeshTexCoord &t0 = m_LightmapUVs[tri.Index[0]], &t1 = m_LightmapUVs[tri.Index[1]],
                       &t2 = m_LightmapUVs[tri.Index[2]];
    // BuildGrid takes the cells of a triangle from this box, so the box must follow the corrected
    // coordinates if there are any.
    tri.fMinU = std::min({t0.u, t1.u, t2.u});
    tri.fMaxU = std::max({t0.u, t1.u, t2.u});
    tri.fMinV = std::min({t0.v, t1.v, t2.v});
    tri.fMaxV = std::max({t0.v, t1.v, t2.v});
}

bool LumelPositionMap::BuildFromMesh(const Mesh& mesh, const Matrix* world, int uvChannel, uint32_t seed)
{
    if (!m_Triangles.empty() || m_UseSamples)
        Clear();
    if (mesh.GetNumMeshGroups() == 0 || uvChannel < 0 || uvChannel >= mesh.m_NumTexChannels ||
        uvChannel >= MESH_MAX_TEXCHANNELS)
        return false;
    const size_t vertices = mesh.m_Vertices.size();
    // Tested before any array is filled, since everything below indexes by these faces without
    // checks.
    if (mesh.m_TexChannels[uvChannel].size() < vertices || !GroupsInsideMesh(mesh)) {
        LogPrint("WARNING: Mesh <%s> has faces or lightmap coordinates outside its vertices", mesh.GetName());
        return false;
    }
    const bool warnings = r_lightmapwarnings.GetBool();
    m_Name = mesh.GetName();

    // Positions in world space; smooth normal sums from zero.
    m_Positions.resize(vertices);
    for (size_t i = 0; i < vertices; ++i)
        m_Positions[i] = world ? world->TransformPoint(mesh.m_Vertices[i]) : mesh.m_Vertices[i];
    m_Normals.assign(vertices, Vector3{});
    const MeshTexCoord* lightmap = mesh.m_TexChannels[uvChannel].data();
    // A copy, so the map's coordinates do not depend on the mesh staying alive.
    m_SourceUVs.assign(lightmap, lightmap + vertices);
    if (mesh.m_TexChannels[0].size() >= vertices)
        m_BaseUVs.assign(mesh.m_TexChannels[0].data(), mesh.m_TexChannels[0].data() + vertices);
    m_LightmapUVs = m_SourceUVs.data();

    // Coordinates outside 0..1, and faces with two coincident corners (the first one found).
    bool outOfRange = false;
    for (const MeshTexCoord& t : m_SourceUVs)
        outOfRange = outOfRange || OutOfRange(t);
    const auto faceUv = [](const std::vector<MeshTexCoord>& uv, const MeshGroup& g, const uint16_t* f, int k) {
        return uv[size_t(g.FirstVertex) + f[k]];
    };
    // One coincident pair anywhere is enough to need the corrected copy, so both loops stop at the
    // first.
    bool degenerate = false;
    for (const MeshGroup& g : mesh.m_MeshGroups) {
        for (int face = 0; face < g.NumFaces && !degenerate; ++face) {
            const uint16_t* f = mesh.m_Faces.data() + (size_t(g.FirstFace) + size_t(face)) * 3;
            const MeshTexCoord t0 = faceUv(m_SourceUVs, g, f, 0), t1 = faceUv(m_SourceUVs, g, f, 1),
                               t2 = faceUv(m_SourceUVs, g, f, 2);
            degenerate = NearUv(t0, t1) || NearUv(t1, t2) || NearUv(t0, t2);
        }
        if (degenerate)
            break;
    }
    if (degenerate && warnings)
        LogPrint("WARNING: Mesh <%s> has degenerate UV coordinates", mesh.GetName());

    // Either defect replaces the whole set: every coordinate is wrapped, also when only a
    // coincident pair was found. m_SourceUVs keeps the values as they came.
    if (outOfRange || degenerate) {
        if (warnings)
            LogPrint("WARNING: Mesh <%s> has invalid lightmap texture coordinates", mesh.GetName());
        m_FixedUVs = m_SourceUVs;
        for (MeshTexCoord& t : m_FixedUVs) {
            t.u = WrapTexCoord(t.u);
            t.v = WrapTexCoord(t.v);
        }
        if (degenerate) {
            // Created anew for each build, so the sequence starts from the seed and not from where
            // an earlier build stopped.
            MersenneTwister random(seed);
            for (const MeshGroup& g : mesh.m_MeshGroups)
                for (int face = 0; face < g.NumFaces; ++face) {
                    const uint16_t* f = mesh.m_Faces.data() + (size_t(g.FirstFace) + size_t(face)) * 3;
                    // References into the shared vertex array: a nudge also moves the corner for
                    // other faces using that vertex, and later faces are tested against the moved
                    // value. Changing the face order therefore changes the result.
                    MeshTexCoord& t0 = m_FixedUVs[size_t(g.FirstVertex) + f[0]];
                    MeshTexCoord& t1 = m_FixedUVs[size_t(g.FirstVertex) + f[1]];
                    MeshTexCoord& t2 = m_FixedUVs[size_t(g.FirstVertex) + f[2]];
                    // At most one corner of a face is moved in its turn.
                    if (NearUv(t0, t1))
                        Nudge(t0, random);
                    else if (NearUv(t1, t2))
                        Nudge(t1, random);
                    else if (NearUv(t0, t2))
                        Nudge(t2, random);
                }
        }
        // Set only after the copy has its final size, as a reallocation would leave the pointer
        // dangling.
        m_LightmapUVs = m_FixedUVs.data();
    }

    // The faces, group by group.
    const int faces = mesh.GetNumFaces();
    m_Triangles.reserve(size_t(faces));
    for (int group = 0; group < mesh.GetNumMeshGroups(); ++group) {
        const MeshGroup& g = mesh.m_MeshGroups[size_t(group)];
        // Groups may share faces, so their counts can add up to more than the mesh has; the second
        // condition stops at the mesh's number.
        for (int face = 0; face < g.NumFaces && int(m_Triangles.size()) < faces; ++face) {
            const uint16_t* f = mesh.m_Faces.data() + (size_t(g.FirstFace) + size_t(face)) * 3;
            LumelTriangle tri;
            for (int k = 0; k < 3; ++k)
                tri.Index[k] = g.FirstVertex + f[k];
            tri.Material = int32_t(g.MaterialID);
            const Vector3 &p0 = m_Positions[size_t(tri.Index[0])], &p1 = m_Positions[size_t(tri.Index[1])],
                          &p2 = m_Positions[size_t(tri.Index[2])];
            // This order gives the opposite of (p1 - p0) x (p2 - p0). Corners (0,0,0), (1,0,0),
            // (0,1,0) give (0, 0, -1), and the smooth normals are turned round further down.
            Vector3 normal = (p2 - p0).Cross(p1 - p0);
            normal.Normalize();
            // A normalized vector has squared length 1, so only a face without area ends up here.
            // The substitute keeps its plane and axis usable (axis 2), and it also enters the
            // smooth sums of its corners.
            if (normal.GetSquaredLength() < 0.0001f) {
                if (warnings) {
                    LogPrint("WARNING: Zero length normal found. Degenerate face?");
                    p0.Print("Vertex0");
                    p1.Print("Vertex1");
                    p2.Print("Vertex2");
                }
                normal = Vector3{0.0f, 0.0f, 1.0f};
            }
            FinishTriangle(tri, normal);
            m_Triangles.push_back(tri);
        }
    }

    // Smooth normals on the side of (P1 - P0) x (P2 - P0); the mesh's own where it agrees.
    const bool meshNormals = mesh.m_Normals.size() >= vertices;
    for (size_t i = 0; i < vertices; ++i) {
        Vector3& n = m_Normals[i];
        n.Normalize();
        // Undoes the reversed cross product for the vertex normals only; the planes in m_Triangles
        // keep their direction.
        n = -n;
        if (meshNormals) {
            const Vector3 own = world ? world->TransformVector(mesh.m_Normals[i]) : mesh.m_Normals[i];
            // For unit vectors 0.95 is an angle of about 18 degrees. A mesh normal further off
            // than that, or facing the other way, loses to the computed one.
            if (own.Dot(n) >= 0.95f)
                n = own;
        }
    }

    // Object-space frames, when asked for and the mesh has them.
    if (m_WantTangentFrames && meshNormals && mesh.m_Tangents.size() >= vertices) {
        // Stored without the world matrix, unlike m_Normals, so the two arrays must not be mixed
        // in one calculation.
        m_ObjSpaceNormals.assign(mesh.m_Normals.data(), mesh.m_Normals.data() + vertices);
        m_Tangents.resize(vertices);
        m_Binormals.resize(vertices);
        for (size_t i = 0; i < vertices; ++i) {
            const MeshTangent& t = mesh.m_Tangents[i];
            m_Tangents[i] = Vector3{t.x, t.y, t.z};
            // The sign of w chooses the handedness: normal (0,0,1) and tangent (1,0,0) give
            // (0,1,0) for w = 1 and (0,-1,0) for w = -1.
            Vector3 b = m_ObjSpaceNormals[i].Cross(m_Tangents[i]) * t.w;
            b.Normalize();
            m_Binormals[i] = b;
        }
    }

    // The loop above cannot exceed the mesh's face count, so this catches groups that together
    // hold fewer.
    ZINT_ASSERT_TEXT(int(m_Triangles.size()) == faces, "triIndex==m_NumFaces");
    return true;
}

bool LumelPositionMap::BuildFromTerrain(World& world)
{
    // The pointer form of the cast gives null for another kind of terrain, which then counts as a
    // failed build.
    auto* part = dynamic_cast<TerrainPart*>(&world.GetTerrain());
    if (!part || !part->IsValid())
        return false;
    Terrain& terrain = part->GetTerrain();
    TerrainLightmapMapping mapping;
    const auto read = [&mapping](const TerrainEnvironment& environment) {
        environment.GetLightmapMapping(&mapping.sizeX, &mapping.sizeY, &mapping.offsetX, &mapping.offsetY);
    };
    TerrainDrawer* drawer = GetTerrainRenderPathDrawer();
    // The active drawer may belong to a different terrain, so its mapping is used only when the
    // addresses match.
    if (drawer && &drawer->GetRenderer().GetTerrain() == &terrain)
        read(drawer->GetEnvironment());
    else
        read(TerrainEnvironment(terrain));   // a level that never set it: the defaults
    return BuildFromTerrain(terrain, mapping);
}

bool LumelPositionMap::BuildFromTerrain(const Terrain& terrain, const TerrainLightmapMapping& mapping)
{
    if (!terrain.IsValid())
        return false;
    if (!m_Triangles.empty() || m_UseSamples)
        Clear();
    const size_t vertices = terrain.m_Vertices.size();
    if (vertices == 0 || terrain.m_Faces.empty())
        return false;
    // Runs before any member is written, because the loops below index the vertices unchecked.
    for (const TerrainFace& face : terrain.m_Faces)
        if (face.index0 >= vertices || face.index1 >= vertices || face.index2 >= vertices)
            return false;
    m_Name = "Terrain";
    m_Positions = terrain.m_Vertices;
    m_Normals.assign(vertices, Vector3{});
    const std::vector<TerrainTexCoord>& base = terrain.m_TexChannels[0];
    if (base.size() >= vertices) {
        m_BaseUVs.resize(vertices);
        for (size_t i = 0; i < vertices; ++i)
            m_BaseUVs[i] = MeshTexCoord{base[i].u, base[i].v};
    }
    // A size of 0 would divide by zero below, so it is read as 1.
    const float sizeX = mapping.sizeX != 0.0f ? mapping.sizeX : 1.0f;
    const float sizeY = mapping.sizeY != 0.0f ? mapping.sizeY : 1.0f;
    m_FixedUVs.resize(vertices);
    // With sizes of 100 and offsets of 0.5, x = 25 and z = 25 give u = 0.75 and v = 0.25. The
    // results are not wrapped: terrain beyond the lightmap keeps coordinates outside 0..1, and
    // BuildGrid leaves those parts out. Since they go into m_FixedUVs, HasFixedUVs is true for a
    // terrain map.
    for (size_t i = 0; i < vertices; ++i)
        m_FixedUVs[i] = MeshTexCoord{mapping.offsetX + m_Positions[i].x / sizeX, mapping.offsetY - m_Positions[i].z / sizeY};
    m_LightmapUVs = m_FixedUVs.data();

    m_Triangles.reserve(terrain.m_Faces.size());
    for (const TerrainFace& face : terrain.m_Faces) {
        LumelTriangle tri;
        tri.Index[0] = int32_t(face.index0);
        tri.Index[1] = int32_t(face.index1);
        tri.Index[2] = int32_t(face.index2);
        const Vector3 &p0 = m_Positions[face.index0], &p1 = m_Positions[face.index1], &p2 = m_Positions[face.index2];
        // The other way round from BuildFromMesh, so the smooth sums below are normalized without
        // a change of sign.
        Vector3 normal = (p1 - p0).Cross(p2 - p0);
        normal.Normalize();
        ZINT_ASSERT_TEXT(normal.GetLength() > 0.0001f, "tri->TriPlane.vNormal.GetLength() > 0.0001f");
        FinishTriangle(tri, normal);
        m_Triangles.push_back(tri);
    }
    for (Vector3& n : m_Normals)
        n.Normalize();
    return true;
}

LumelSample* LumelPositionMap::InitSamples(int width, int height)
{
    // Multiplied as 64-bit, since 65536 x 65536 would overflow an int. The limit of 2^22 just
    // admits 2048 x 2048.
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxSamples)
        return nullptr;
    if (!m_Triangles.empty() || m_UseSamples)
        Clear();
    m_SamplesWidth = width;
    m_SamplesHeight = height;
    m_UseSamples = true;
    // The points are not value-initialized, so the caller must write each one before it is read.
    m_Samples = std::make_unique_for_overwrite<LumelSample[]>(size_t(width) * size_t(height));
    // The map keeps ownership; the pointer is good until the samples are cleared or replaced.
    return m_Samples.get();
}

bool LumelPositionMap::BuildGrid(int size)
{
    // The old grid goes first, so after any failure the grid size is 0 and no cell list refers to
    // outdated triangles.
    m_CellStart = {};
    m_CellTriangles = {};
    m_GridSize = 0;
    if (m_Positions.empty() || m_Triangles.empty() || size <= 1 || size > kMaxGridSize)
        return false;
    const int n = size;
    struct Span {
        int x0, x1, y0, y1;
    };
    // The cells of each triangle's box; a box wholly outside the grid enters no cell.
    const auto span = [n](const LumelTriangle& tri, Span& s) {
        // LumelFloor limits extreme values and NaN before they become ints. With n = 64, a box
        // from 0.25 to 0.26 stays in cell 16 (16.0 to 16.64).
        s.x0 = LumelFloor(tri.fMinU * float(n));
        s.x1 = LumelFloor(tri.fMaxU * float(n));
        s.y0 = LumelFloor(tri.fMinV * float(n));
        s.y1 = LumelFloor(tri.fMaxV * float(n));
        if (s.x1 < 0 || s.y1 < 0 || s.x0 >= n || s.y0 >= n)
            return false;
        s.x0 = std::max(s.x0, 0), s.y0 = std::max(s.y0, 0);
        // A coordinate of exactly 1 gives cell 64 of 64 and is brought back to 63. A box starting
        // at 1 was already turned away above.
        s.x1 = std::min(s.x1, n - 1), s.y1 = std::min(s.y1, n - 1);
        return true;
    };
    // One slot more than there are cells: the count of cell c is gathered in start[c + 1], so the
    // running sum below turns counts into start offsets in place.
    std::vector<uint32_t> start(size_t(n) * size_t(n) + 1, 0);
    size_t total = 0;
    for (const LumelTriangle& tri : m_Triangles) {
        Span s;
        if (!span(tri, s))
            continue;
        total += size_t(s.x1 - s.x0 + 1) * size_t(s.y1 - s.y0 + 1);
        // Checked before the cells are visited, which bounds both the work and the memory and
        // keeps the offsets within 32 bits.
        if (total > kMaxGridEntries) {
            LogPrint("WARNING: Lightmap grid of <%s> would hold more than %zu triangle entries", m_Name.c_str(),
                     kMaxGridEntries);
            return false;
        }
        for (int y = s.y0; y <= s.y1; ++y)
            for (int x = s.x0; x <= s.x1; ++x)
                ++start[size_t(x) + size_t(y) * size_t(n) + 1];
    }
    for (size_t c = 1; c < start.size(); ++c) {
        // At this point start[c] is still the plain count of cell c - 1; the limit must be tested
        // before the sum is added. Counts 2, 0, 3 stand as 0, 2, 0, 3 and become 0, 2, 2, 5.
        if (start[c] > uint32_t(kMaxCellTriangles)) {
            LogPrint("WARNING: Lightmap grid cell of <%s> would hold more than %d triangles", m_Name.c_str(),
                     kMaxCellTriangles);
            return false;
        }
        start[c] += start[c - 1];
    }
    std::vector<int32_t> cells(total);
    // A write position for each cell, advanced while filling, so that start keeps the offsets.
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    // Must visit the same cells as the counting pass, hence the shared span; any difference would
    // write into a neighbour's list. Going through the triangles in order leaves each list
    // ascending.
    for (size_t t = 0; t < m_Triangles.size(); ++t) {
        Span s;
        if (!span(m_Triangles[t], s))
            continue;
        for (int y = s.y0; y <= s.y1; ++y)
            for (int x = s.x0; x <= s.x1; ++x)
                cells[next[size_t(x) + size_t(y) * size_t(n)]++] = int32_t(t);
    }
    // Members are replaced only once everything has succeeded, so a half-built grid is never
    // visible.
    m_CellStart = std::move(start);
    m_CellTriangles = std::move(cells);
    m_GridSize = n;
    return true;
}

const int32_t* LumelPositionMap::GetCell(int x, int y, int& count) const
{
    count = 0;
    if (m_GridSize == 0 || x < 0 || y < 0 || x >= m_GridSize || y >= m_GridSize)
        return nullptr;
    const size_t c = size_t(x) + size_t(y) * size_t(m_GridSize);
    // The next cell's start is this cell's end, which the extra slot provides for the last cell
    // too. An empty cell gives a count of 0, so callers should go by the count and not by the
    // pointer.
    count = int(m_CellStart[c + 1] - m_CellStart[c]);
    return m_CellTriangles.data() + m_CellStart[c];
}

} // namespace Zint
