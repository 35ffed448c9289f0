// The lumels of one lightmap tied to the surface they colour: a brush model's mesh (or the terrain) as
// world-space triangles with the lightmap coordinates of their vertices, or free sample points. Any
// point of the lightmap finds the triangle that covers it in texture space through a square grid of
// triangle lists, and from it the world position, the normals and the tangent frame there.
//
// Texture space: u to the right, v downwards, both 0..1 over the lightmap. The renderer's queries take
// centred coordinates as LightmapTexture::GetLumelCenter gives them (u = u' + 0.5, v = 0.5 - v');
// FindTriangle and the grid take texture coordinates.
//
// Every query is read-only on the map, so several threads may query one map at once; the triangle a
// caller found last is kept in a cursor the caller owns.
#pragma once

#include "MeshSystem/Mesh.h"
#include "PhotonRender/Ray.h"
#include "math/Matrix.h"
#include "math/Plane.h"
#include "math/Vector3.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class DirectionTexture;
class LightmapTexture;
class Material;
class Terrain;
class World;
class ZmfModelContext;

namespace photon {
class ISurfaceShader;
}

// One face.
struct LumelTriangle {
    int32_t Index[3] = {0, 0, 0};   // into the map's vertex arrays
    int32_t Material = -1;          // the material index of the face's mesh group; -1 for the terrain
    int32_t Axis = 2;               // the coordinate solved from the plane: 1 y, 2 z, 3 x
    Plane TriPlane;                 // unit normal and -(normal . vertex 0)
    float fMinU = 0.0f, fMaxU = 0.0f, fMinV = 0.0f, fMaxV = 0.0f;   // box of the lightmap coordinates
};

struct LumelSample {
    Vector3 position;
    Vector3 normal;
};
static_assert(sizeof(LumelSample) == 24);

// The triangle a caller found last; -1 for none. One per thread.
struct LumelCursor {
    int32_t triangle = -1;
};

// How the terrain's world positions map onto its lightmap: u = offsetX + x / sizeX, v = offsetY - z / sizeY.
struct TerrainLightmapMapping {
    float sizeX = 1.0f, sizeY = 1.0f, offsetX = 0.0f, offsetY = 0.0f;
};

// The floor of the grid's cells: -100000 for values at or below it (and NaN), at most 10^9.
inline int LumelFloor(float value)
{
    if (!(value > -100000.0f))
        return -100000;
    return value < 1.0e9f ? int(std::floor(value)) : 1000000000;
}

class LumelPositionMap {
public:
    static constexpr int kMaxGridSize = 1024;
    // A grid cell's count is 16-bit.
    static constexpr int kMaxCellTriangles = 65535;
    // All cells together.
    static constexpr size_t kMaxGridEntries = size_t(1) << 26;
    static constexpr int64_t kMaxSamples = int64_t(1) << 22;

    LumelPositionMap();
    ~LumelPositionMap();
    LumelPositionMap(const LumelPositionMap&) = delete;
    LumelPositionMap& operator=(const LumelPositionMap&) = delete;

    // Frees everything the map holds; keeps m_SurfaceShader and m_WantTangentFrames.
    void Clear();

    // Mesh 0 of level of detail 0 of the context's model with the context's world matrix; a model with
    // more than one mesh is refused with a warning. The compiler passes channel 1, the lightmap channel.
    bool BuildFromModel(ZmfModelContext* context, int uvChannel, uint32_t seed);
    // The mesh in world space (identity without a matrix). Coordinates of the channel outside 0..1 are
    // wrapped and coincident ones nudged apart by random steps from a generator of the seed, so a
    // rebuild with the same seed gives the same coordinates. False for a mesh without groups, without
    // the channel or with indices outside its arrays.
    bool BuildFromMesh(const Mesh& mesh, const Matrix* world, int uvChannel, uint32_t seed);
    // The World's terrain with the lightmap mapping of its environment.
    bool BuildFromTerrain(World& world);
    bool BuildFromTerrain(const Terrain& terrain, const TerrainLightmapMapping& mapping);
    // Free sample points in place of geometry, width x height of them for the caller to fill (sample
    // (sx, sy) at sx + sy x width); null for a size of 0 or less, or more than kMaxSamples points.
    LumelSample* InitSamples(int width, int height);
    // The grid of size x size cells (the compiler uses 64). False without triangles, for a size of 1 or
    // less or above kMaxGridSize, or (with a warning) when a cell would hold more than kMaxCellTriangles.
    bool BuildGrid(int size);

    // The covering triangle of a point in texture space: the cursor's triangle when it covers the
    // point, else the first covering one of the point's grid cell (of all triangles without a grid),
    // which the cursor then keeps. -1 for none.
    int FindTriangle(float u, float v, LumelCursor& cursor) const;
    int FindTriangle(float u, float v) const;

    // Centred coordinates. The hit: no transform, distance 0, the map's surface shader, the face's
    // normal and the smooth normal there; the ray starts at the surface point along the face normal.
    // In sample mode the sample under the point. False where no triangle covers the point.
    bool GetSurfacePoint(float u, float v, HitInfo& hit, Ray& ray, LumelCursor* cursor = nullptr) const;
    // Rows (T.x, B.x, N.x, 0), (T.y, B.y, N.y, 0), (T.z, B.z, N.z, 0), (0, 0, 0, 1): an object-space
    // row vector times it gives its tangent-space components. Needs the tangent frames of the build.
    bool GetTangentFrame(float u, float v, Matrix& frame, LumelCursor* cursor = nullptr) const;
    // The material of the covering face in the model context's current skin, or null.
    Material* GetMaterialAt(float u, float v) const;

    // Texture space: the world position of a point on the triangle.
    Vector3 GetPositionAtUv(float u, float v, int triangle) const;
    // The smooth normal at a position on the triangle.
    Vector3 GetNormalAtPosition(int triangle, const Vector3& position) const;
    // Object-space normal, tangent and binormal at a position on the triangle.
    void GetFrameAtPosition(int triangle, const Vector3& position, Vector3& normal, Vector3& tangent,
                            Vector3& binormal) const;

    // Uncovered lumels (no triangle at their centre) take the average of their covered neighbours,
    // passes times; a lumel filled in one pass counts as covered from the next. Alpha stays as it is.
    void Dilate(LightmapTexture& texture, int passes) const;
    void Dilate(DirectionTexture& texture, int passes) const;
    // One pass of the 1 6 15 20 15 6 1 filter, horizontal then vertical, over covered lumels only.
    void Blur(LightmapTexture& texture) const;
    void Blur(DirectionTexture& texture) const;

    int GetNumVertices() const { return int(m_Positions.size()); }
    int GetNumFaces() const { return int(m_Triangles.size()); }
    const LumelTriangle& GetTriangle(int i) const { return m_Triangles[size_t(i)]; }
    const std::vector<Vector3>& GetPositions() const { return m_Positions; }
    const std::vector<Vector3>& GetNormals() const { return m_Normals; }
    const MeshTexCoord* GetLightmapUVs() const { return m_LightmapUVs; }
    const std::vector<MeshTexCoord>& GetBaseUVs() const { return m_BaseUVs; }
    bool HasFixedUVs() const { return !m_FixedUVs.empty(); }
    bool HasTangentFrames() const { return !m_Tangents.empty(); }
    int GetGridSize() const { return m_GridSize; }
    // The triangle indices of grid cell (x, y), in triangle order.
    const int32_t* GetCell(int x, int y, int& count) const;
    bool UsesSamples() const { return m_UseSamples; }
    int GetSamplesWidth() const { return m_SamplesWidth; }
    int GetSamplesHeight() const { return m_SamplesHeight; }
    const LumelSample* GetSamples() const { return m_Samples.get(); }
    ZmfModelContext* GetModelContext() const { return m_ModelContext; }

    // Set by the user of the map: the renderer's surface shader handed out with every surface point
    // (the renderer's default shader until set), and whether a build keeps the mesh's tangent frames.
    const photon::ISurfaceShader* m_SurfaceShader;
    bool m_WantTangentFrames = false;

private:
    bool Covers(const LumelTriangle& tri, float u, float v) const;
    int Search(float u, float v) const;
    int FindForQuery(float u, float v, LumelCursor* cursor) const;
    // Face records, smooth normal sums and boxes for faces already holding their indices.
    void FinishTriangle(LumelTriangle& tri, const Vector3& normal);
    template <class Lumel>
    void DilateLumels(Lumel* data, int width, int height, int passes) const;
    template <class Lumel>
    void BlurLumels(Lumel* data, int width, int height) const;
    std::vector<uint8_t> Coverage(int width, int height) const;

    // The grid: the triangles of cell i are m_CellTriangles[m_CellStart[i] .. m_CellStart[i + 1]).
    std::vector<uint32_t> m_CellStart;
    std::vector<int32_t> m_CellTriangles;
    int32_t m_GridSize = 0;

    std::vector<Vector3> m_Positions;   // world space
    std::vector<Vector3> m_Normals;     // smooth, world space
    std::vector<Vector3> m_ObjSpaceNormals;
    std::vector<Vector3> m_Tangents;    // direction of each vertex tangent
    std::vector<Vector3> m_Binormals;
    std::vector<LumelTriangle> m_Triangles;
    const MeshTexCoord* m_LightmapUVs = nullptr;   // m_SourceUVs or m_FixedUVs
    std::vector<MeshTexCoord> m_SourceUVs;         // the lightmap channel as built from
    std::vector<MeshTexCoord> m_BaseUVs;           // the first texture channel
    std::vector<MeshTexCoord> m_FixedUVs;          // the corrected copy
    bool m_UseSamples = false;
    std::unique_ptr<LumelSample[]> m_Samples;
    int32_t m_SamplesWidth = 0, m_SamplesHeight = 0;
    ZmfModelContext* m_ModelContext = nullptr;
    std::string m_Name;   // the mesh's, for warnings
};

} // namespace Zint
