// The level's terrain: one triangle mesh with per-vertex attributes, texture layers, materials that
// combine up to three layers, the texture colour list, and what is derived from the mesh: the quad tree
// with its render leaves and their collision meshes, the quad grid, and the tools' work arrays.
#pragma once

#include "Collision/CollisionMesh.h"
#include "math/Box3.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class Texture;
struct RayFaceHit;
struct TerrainToolParams;
struct TerrainTesselateWork;

struct TerrainFace {
    uint32_t index0 = 0, index1 = 0, index2 = 0;
    uint32_t material = 0;   // index into the materials; not below their count: none
};

struct TerrainTexCoord {
    float u = 0.0f, v = 0.0f;
    bool operator==(const TerrainTexCoord&) const = default;
};

struct TerrainTangent {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;   // w: handedness, +1 or -1
};

// One texture layer. Holds a reference on each texture it has.
struct TerrainTexture {
    TerrainTexture() = default;
    ~TerrainTexture();
    TerrainTexture(const TerrainTexture&) = delete;
    TerrainTexture& operator=(const TerrainTexture&) = delete;

    Texture* ColorTexture = nullptr;
    Texture* NormalMap = nullptr;
    int32_t MipCount = 0;          // 0: the default of 4
    std::string TextureName;       // file name without folder and without the "$" part
    int32_t ColorIndex = -1;       // entry in the texture colour list, -1 for none
};

constexpr int kTerrainMaterialNameSize = 64;

struct TerrainMaterial {
    TerrainTexture* Layers[3] = {nullptr, nullptr, nullptr};
    char Name[kTerrainMaterialNameSize] = "Generic";
    uint32_t Flags = 0;            // bit 0: no detailed shadows
    float DetailScale = 0.0f;
    uint8_t HasDetailScale = 0;
    uint8_t Specular[3] = {0, 0, 0};
    float SpecularIntensity = 1.0f;
    float SpecularPower = 10.0f;

    bool IsVisible() const { return (Flags & 1u) == 0; }
    void SetVisible(bool visible) { Flags = visible ? (Flags & ~1u) : (Flags | 1u); }
    // Name, then "|" and the set flag bits, then "$" and the detail-map scale.
    std::string GetEncodedName() const;
    void SetEncodedName(const char* text);
    void SetName(const char* name);
};

struct TerrainTextureColor {
    std::string Name;
    uint32_t Color = 0xFFFFFFFFu;   // ARGB; 0xFFFFFFFF: none
};

struct TerrainRenderLeaf {
    struct Group {
        int32_t First = 0, Count = 0, Material = 0;
    };
    std::vector<Group> Groups;
    std::vector<uint32_t> Faces;        // terrain face indices, ordered by material
    std::vector<uint16_t> Triangles;    // local indices of index2, index1, index0 per face
    std::vector<uint32_t> Vertices;     // terrain vertex index of each local index
    std::vector<uint16_t> IndexCopy;
    int32_t StartIndex = 0, BaseVertex = 0, Offset = 0;
    std::unique_ptr<CollisionMesh> Collision;
    std::vector<Vector3> CollisionVerts;
    uint32_t VisibleStamp = 0;
    int32_t Visible = 0;
};

struct TerrainQuadNode {
    std::unique_ptr<TerrainQuadNode> Children[4];
    int32_t Cursor = -1;
    std::unique_ptr<TerrainRenderLeaf> RenderLeaf;
    TerrainQuadNode* Parent = nullptr;
    float CastKey = 0.0f;
    int32_t Touched = 0;
    std::vector<uint32_t> Faces;   // only while the tree is built
    Box3 Bounds;

    bool HasChildren() const { return Children[0] != nullptr; }
};

struct QuadGridCell {
    static constexpr int NUM_GRIDLEAFS = 12;
    TerrainQuadNode* Leafs[NUM_GRIDLEAFS] = {};
    int32_t NumLeafs = 0;
};

// The faces of every leaf's collision mesh binned by their x-z bounds into square cells, for rays straight
// down; built on the first such ray after the leaves' collision changed. Left empty (the rays then take
// the tree) when the faces would need too many entries. Each cell lists every face its bounds touch, in
// leaf and face order, and apart from that the ones a ray well inside the cell can hit (the faces that
// merely touch its sides drop out).
struct TerrainColumnGrid {
    // A face's corners and normal, copied from its leaf.
    struct Face {
        Vector3 corners[3];
        Vector3 normal;
    };
    bool valid = false;
    int countX = 0, countZ = 0;
    float originX = 0.0f, originZ = 0.0f, invCell = 0.0f;
    // A ray at least this far (in cells) inside its cell takes the inner list; negative: never.
    float innerMargin = -1.0f;
    std::vector<Face> faces;
    std::vector<uint8_t> noNormal;   // per face, filled only when some leaf has no face normals
    std::vector<uint32_t> first;     // each cell's first entry; one more than the cells
    std::vector<uint32_t> entries;   // faces
    std::vector<uint32_t> innerFirst;
    std::vector<uint32_t> innerEntries;
    // Where the hit of a ray can lie: between the heights, and within `stray` of the ray in x and z
    // (infinite when a face's rounding cannot be bounded); low > high for no face.
    struct Bounds {
        float lowY = FLT_MAX, highY = -FLT_MAX, stray = 0.0f;
    };
    // Per cell, for the faces of its whole list and of its inner list.
    struct CellBounds {
        Bounds whole, inner;
    };
    std::vector<CellBounds> bounds;
    // The cell a straight-down ray at (x, z) takes and whether it takes the inner list; false outside.
    bool Locate(float x, float z, size_t* cell, bool* inner) const
    {
        const float fx = (x - originX) * invCell, fz = (z - originZ) * invCell;
        if (!(fx >= 0.0f && fx < float(countX)) || !(fz >= 0.0f && fz < float(countZ)))
            return false;
        const int column = std::min(int(fx), countX - 1), row = std::min(int(fz), countZ - 1);
        *cell = size_t(row) * size_t(countX) + size_t(column);
        // Well inside the cell the faces that only touch its sides cannot be hit.
        *inner = innerMargin >= 0.0f && fx >= InnerLow(column) && fx <= InnerHigh(column) && fz >= InnerLow(row) &&
                 fz <= InnerHigh(row);
        return true;
    }

    // The bounds of a column's (or row's) inner part, in cells.
    float InnerLow(int c) const { return float(c) + innerMargin; }
    float InnerHigh(int c) const { return float(c) + (1.0f - innerMargin); }
};

// What RayCastWithTexture fills.
struct TerrainRayQuery {
    int32_t Kind = 0;
    int32_t Unused = 0;
    float Distance = 0.0f;
    Vector3 FaceNormal;
    Vector3 Normal;
    float U = 0.0f, V = 0.0f;
};

// Settings the lightmap compiler gives the terrain's coloured ray queries.
struct TerrainLightmapSettings {
    bool ReflTerrain = true;
    float TerrainRefl = 1.0f;
};
TerrainLightmapSettings& GetTerrainLightmapSettings();

// Set by face edits that change the topology; cleared by Terrain::Rebuild.
extern bool g_TerrainNeedsRebuild;

// Each byte of the result is the mean of the same bytes of a and b, rounded down.
uint32_t AverageColors(uint32_t a, uint32_t b);
// Sorts positions into a face index list by the material word of the face each refers to.
void SortByFaceMaterial(const uint32_t* faceIndices, uint32_t* positions, size_t count,
                        const std::vector<TerrainFace>& faces);
// A texture coordinate outside 0..1 wrapped into it; 1 itself stays.
float WrapTexCoord(float value);

class Terrain {
public:
    static constexpr int kMaxTexChannels = 4;
    static constexpr int kFaceBufferSize = 512;
    static constexpr int kMaxCastNodes = 512;
    static constexpr int MAX_TOUCHED_DATA = 512;
    static constexpr int kSplitFaces = 2000;
    static constexpr int kMaxTreeDepth = 16;
    static constexpr int kMaxGridPower = 9;   // at most 512 x 512 cells
    // The quad tree is split node by node, recursively, instead of a level at a time over the face list:
    // the older, slower build of the same tree, kept to check the level build against.
    static inline bool s_RecursiveTreeSplit = false;
    // The threads the leaves and the tree are built on: 0 those of the current oneTBB arena (every core),
    // 1 the calling thread alone. The built tree is the same for every count.
    static inline int s_BuildThreads = 0;

    Terrain();
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    // ---- data model
    // Empties the mesh, its layers, materials and derived data; keeps the texture colour list.
    void Clear();
    void ClearUsedVertices();
    bool IsValid() const { return !m_Vertices.empty() && !m_Faces.empty() && m_RootNode != nullptr; }
    TerrainTexture* GetTexture(int index) const;
    bool GetFaceVertices(int face, Vector3 out[3]) const;
    int FindTextureByName(const char* name) const;
    TerrainTextureColor* FindTexture(const char* name);
    void RelinkMaterials();
    void PruneTextureColors();
    void MarkUsedMaterials(std::vector<int32_t>& used) const;
    void FreeTextures();

    // ---- the terrain body and the texture colour block
    // Appends the body to `out`.
    void WriteBody(std::vector<uint8_t>& out);
    bool Write(FILE* file);
    // Reads a body of `size` bytes and builds the derived data. The mesh is emptied first.
    bool Read(const uint8_t* data, size_t size);
    bool ExportFile(const char* path);
    bool ImportFile(const char* path);
    void WriteTextureNamesBody(std::vector<uint8_t>& out);
    bool WriteTextureNames(FILE* file);
    bool ReadExportParameters(const uint8_t* data, size_t size);
    // Layers that the materials use, in layer order; with onlyLoaded, layers with a colour texture only.
    void CollectUsedTextures(std::vector<TerrainTexture*>& out, const std::vector<TerrainMaterial>& materials,
                             bool onlyLoaded) const;

    // ---- quad tree, leaves and grid
    // withCollision: each render leaf builds its collision mesh as it is made (as BuildLeafCollision would).
    void BuildQuadTree(bool withCollision = false);
    void BuildQuadGrid();
    void RebuildQuadTree();
    void FreeBuildData();
    void AllocateWorkArrays();
    // After the whole mesh was replaced: rebuilds what is derived from it; clearHistory drops the undo
    // records, which address vertices by index.
    void FinishMeshReplace(bool selectFormat, bool clearHistory);
    void SelectVertexFormat();
    int GetLeafsInBox(const Box3& box, int maxCount, CollisionMesh** out);
    int GetRenderNodesInBox(const Box3& box, int maxCount, TerrainQuadNode** out);
    void BuildLeafCollision(TerrainQuadNode* node);
    void BuildLeafCollisionMesh(TerrainRenderLeaf* leaf);
    // The cell column (X) or row (Z) of a coordinate.
    int CellIndexX(float x) const;
    int CellIndexZ(float z) const;

    // ---- queries
    bool RayCast(const Vector3& origin, const Vector3& direction, Vector3* hit, Vector3* normal);
    bool RayCastDown(const Vector3& origin, const Vector3& direction, float reach, Vector3* hit);
    bool RayCastNearest(const Vector3& origin, const Vector3& direction, Vector3 tri[3], float* u, float* v,
                        float* distance = nullptr);
    bool SegmentCast(const Vector3& start, const Vector3& end, Vector3* hit);
    // The ray straight down from the origin, through the column grid: the hit and face normal RayCast gives
    // with the direction (0, -1, 0) where one surface lies under the point; where surfaces overlap, the
    // highest one below the origin.
    bool RayCastStraightDown(const Vector3& origin, Vector3* hit, Vector3* normal);
    // Off: every straight-down ray scans its cell's whole list (for comparisons); set before the first ray.
    bool m_StraightDownInnerLists = true;
    // True when the column grid bounds where a straight-down ray at (x, z) can hit: then any hit lies
    // between lowY and highY and within `stray` of (x, z) in x and z. False where nothing is known.
    bool StraightDownBounds(float x, float z, float* lowY, float* highY, float* stray)
    {
        if (!m_ColumnGrid.valid && m_RootNode)
            BuildColumnGrid();
        size_t cell;
        bool inner;
        if (!m_RootNode || !m_ColumnGrid.Locate(x, z, &cell, &inner))
            return false;
        const TerrainColumnGrid::CellBounds& c = m_ColumnGrid.bounds[cell];
        const TerrainColumnGrid::Bounds& b = inner ? c.inner : c.whole;
        *lowY = b.lowY;
        *highY = b.highY;
        *stray = b.stray;
        return true;
    }
    // The lowest hit height of straight-down rays from (x, z) pairs at the start height, taken in order
    // as std::min from `lowest` (returned when all miss); rays that cannot go below it are not cast.
    float LowestStraightDown(const float (*points)[2], int count, float startHeight, float lowest);
    // Straight-down rays over the x-z rectangle are to come: starts fetching what they read.
    void PrefetchStraightDown(float minX, float minZ, float maxX, float maxZ);
    // Builds the leaves' wide ray trees and fetches the texels of the layers RayCastWithTexture colours its
    // hits from, so that the ray queries can then run on many threads at once.
    void PrepareRayQueries();
    bool RayCastWithTexture(const Vector3& origin, const Vector3& direction, float maxDistance, float distanceToBeat,
                            TerrainRayQuery* out, bool closest, bool culling, float* color);
    bool GatherLightmap(const Vector3& origin, const Vector3& direction, float maxDistance, float* layer0,
                        float* layer1, float* vertexColor, float* surface0, float* surface1);
    int FindFacesInSphere(const Vector3& centre, float radius, uint32_t* out, int maxCount, bool allVertices);
    // The faces a sphere touches, in leaf order (what the face tools work on).
    void GatherFacesInSphere(const Vector3* centre, float radius, std::vector<uint32_t>& out);
    bool GetHeightAt(const Vector3& point, float* height) const;
    void DropOnSurface(const Vector3& halfExtents, float heightOffset, bool align, Vector3* position,
                       Quaternion* rotation, float startHeight);

    // ---- whole-mesh operations
    bool Rebuild(bool computeNormals, bool respectSplits);
    bool WeldVertices(float radius);

    // Texture list and face tools (defined in Tools/)
    bool AddTexture(const char* name, bool recordUndo);
    bool RemoveTexture(int layer, bool recordUndo);
    bool LoadTexture(int layer, const char* name, bool recordUndo);
    TerrainTextureColor* GetOrAddTextureColor(const char* name, bool reuse);
    void PaintTexture(const Vector3* centre, float radius, int layer, int channel, bool assignChannelColor);
    uint32_t FindOrAddMaterial(TerrainTexture* const layers[3]);
    void SortFacesByMaterial(TerrainRenderLeaf* leaf);
    void TurnEdgesInSphere(const Vector3* centre, float radius);
    void DeleteFacesInSphere(const Vector3* centre, float radius);
    void FlipFacesInSphere(const Vector3* centre, float radius);
    void TesselateFacesInSphere(const Vector3* centre, float radius);
    void CollapseInSphere(const Vector3* centre, float radius);
    void SplitFaceInFour(uint32_t face, TerrainTesselateWork& work);
    void GenerateTexCoords();

    // Vertex brushes (defined in Tools/)
    void ApplyVertexHeight(const TerrainToolParams* params);
    float GetExtremeHeightInSphere(CollisionMesh* const* meshes, int count, const Vector3& centre, float radius,
                                   bool highest) const;
    Vector3 AverageVertexPosition(const Vector3& centre, float radius, int maxSamples, const Vector3* positions);
    void UpdateVertexNormal(uint32_t vertex, const Vector3* centre);
    void ComputeNormalsAndTangents();
    void RefreshLeafs(TerrainQuadNode* const* nodes, int count, bool recomputeFaceNormals);
    void PaintVertices(const TerrainToolParams* params);
    // mapCoords: {1/size X, -1/size Y, offset X, offset Y}; null: the level's lightmap mapping.
    void PaintFromBitmap(const TerrainToolParams& params, const char* fileName, const float* mapCoords = nullptr);
    uint32_t AverageVertexColor(const Vector3& centre, float radius, int maxSamples, const uint32_t* colors,
                                uint32_t mask, uint32_t base);
    void DisplaceFromBitmap(const TerrainToolParams& params, const char* fileName, const float* mapCoords = nullptr);
    void RelaxTexCoords(const Vector3* centre, float radius, int channel);
    void UpdateTexCoordScales();

    // ---- the mesh
    std::string m_TerrainFileName;
    std::string m_VegetationFileName;
    uint32_t m_ShaderConditions = 0x10;

    std::vector<TerrainFace> m_Faces;
    std::vector<Vector3> m_Vertices;
    std::vector<Vector3> m_Normals;
    std::vector<uint32_t> m_Colors;
    std::vector<TerrainTexCoord> m_TexChannels[kMaxTexChannels];
    std::vector<TerrainTangent> m_Tangents;

    // Work arrays of the editing tools.
    std::vector<uint32_t> m_WrittenVertices;
    uint32_t m_NumAllocatedVertices = 0;
    std::vector<uint32_t> m_UsedVertices;
    int32_t m_NumUsedVertices = 0;
    std::vector<uint32_t> m_VertexUndoIndex;
    std::vector<Vector3> m_VertexSnapshot;
    std::vector<uint64_t> m_VertexWeights;
    std::vector<uint32_t> m_ActionFaces;

    int32_t m_NumTexChannels = 0;
    // The body's word after the channel count; kept as read and written back.
    uint32_t m_LayerFlags;
    std::unique_ptr<TerrainQuadNode> m_RootNode;
    // The leaves below node, children in order; clearInner empties the face lists of the nodes above them.
    static void CollectLeaves(TerrainQuadNode* node, std::vector<TerrainQuadNode*>& out, bool clearInner);
    int m_VertexDeclId = 0;   // the render system's vertex declaration id, 0 before the first choice

    int32_t m_NumRenderLeafs = 0;
    int32_t m_NumRenderNodes = 0;

    std::vector<std::unique_ptr<TerrainTexture>> m_Textures;
    std::vector<TerrainMaterial> m_Materials;
    std::vector<TerrainTextureColor> m_TextureColors;
    bool m_LightmapTerrain = false;
    // Why the last AddTexture or LoadTexture refused (its warning line); empty after a success.
    std::string m_TextureListError;

    // Quad grid.
    std::vector<QuadGridCell> m_QuadGrid;
    bool m_HasGrid = false;
    int m_GridCountX = 0, m_GridCountZ = 0;
    float m_CellSizeX = 0.0f, m_CellSizeZ = 0.0f;
    float m_OriginX = 0.0f, m_OriginZ = 0.0f;
    float m_InvCellSizeX = 0.0f, m_InvCellSizeZ = 0.0f;
    int m_HalfCountX = 0, m_HalfCountZ = 0;

    // Pending undo records of a stroke (owned by the tools); none outside a stroke.
    void* m_VertexPaintUndo = nullptr;
    void* m_VertexHeightUndo = nullptr;
    void* m_AssignTextureUndo = nullptr;

    std::vector<uint32_t> m_FaceBuffer;
    float m_TexScale[kMaxTexChannels][2];
    float m_TexScaleExtra[kMaxTexChannels];
    float m_HeightLimit = 0.0f;
    bool m_InVertexAction = false;
    bool m_InTextureAction = false;

private:
    // The leaves whose boxes the ray or the segment (RayBoxLanes, SegmentLanes) touches, by the distance
    // of their centres from the origin.
    template <class Lanes>
    int CollectCastNodes(const Vector3& origin, const Lanes& lanes);
    template <class Lanes>
    void CollectCastNodesShared(const Vector3& origin, const Lanes& lanes, std::vector<TerrainQuadNode*>& out) const;
    // The first collected leaf whose collision mesh the ray hits within the reach, with the hit face's
    // corners (its collision vertices).
    const TerrainRenderLeaf* FirstMeshHit(const Vector3& origin, const Vector3& direction, float reach,
                                          RayFaceHit& hit, Vector3 corners[3]) const;
    // Texture coordinates of channel 0 at a hit point of a face; false when the face's indices lie outside.
    bool HitTexCoord(const TerrainFace& face, const RayFaceHit& hit, float& u, float& v) const;
    void SplitNode(TerrainQuadNode* node, int depth, const std::vector<Box3>& faceBoxes);
    // The same splits as SplitNode from the root down, a level at a time in one pass over the faces.
    void SplitLevels();
    // The render leaves of the tree below node (and with withCollision their collision meshes), built in
    // parallel.
    void CreateRenderLeafs(TerrainQuadNode* node, bool withCollision = false);
    // A leaf's local vertices and triangles through map (global to local vertex, kept all unset between
    // leaves); returns the faces left out for too many vertices.
    size_t BuildLeafTriangles(TerrainRenderLeaf* leaf, std::vector<uint32_t>& map);
    void FillCell(QuadGridCell& cell, const Box3& box);
    template <class Emit>
    int BoxQuery(const Box3& box, int maxCount, bool needCollision, Emit&& emit);
    void ClearTouched();
    std::vector<TerrainQuadNode*> m_Touched;
    std::vector<TerrainQuadNode*> m_CastNodes;
    void BuildColumnGrid();
    TerrainColumnGrid m_ColumnGrid;
};

} // namespace Zint
