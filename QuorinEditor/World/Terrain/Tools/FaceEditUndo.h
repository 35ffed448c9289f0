// Undo records of the terrain's face tools. They address faces and vertices by index only and find
// whatever is derived from the mesh (tree, leaves, grid) again when they run.
#pragma once

#include "Undo/UndoInterface.h"
#include "World/Terrain/Terrain.h"
#include "World/Terrain/TerrainMeshSnapshot.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Zint {

// Exchanges index0 and index1 of each listed face; undo and redo are the same change.
class FlipFaceUndo : public IUndoInterface {
public:
    explicit FlipFaceUndo(Terrain* terrain) : m_Terrain(terrain) {}
    const char* GetName() override { return "Flip faces"; }
    void Undo() override { Apply(); }
    void Redo() override { Apply(); }

    std::vector<uint32_t> m_Faces;

private:
    void Apply();
    Terrain* m_Terrain;
};

class TurnEdgesUndo : public IUndoInterface {
public:
    struct Entry {
        uint32_t Face = 0;
        uint32_t New[3] = {};
        uint32_t Old[3] = {};
    };
    explicit TurnEdgesUndo(Terrain* terrain) : m_Terrain(terrain) {}
    const char* GetName() override { return "Turn edges"; }
    void Undo() override { Apply(false); }
    void Redo() override { Apply(true); }

    std::vector<Entry> m_Entries;

private:
    void Apply(bool redo);
    Terrain* m_Terrain;
};

// Deletes faces, then every vertex no remaining face uses, and re-indexes the faces.
class DeleteFaceUndo : public IUndoInterface {
public:
    explicit DeleteFaceUndo(Terrain* terrain) : m_Terrain(terrain) {}
    const char* GetName() override { return "Delete faces"; }
    void Undo() override;
    void Redo() override;

    std::vector<uint32_t> m_Faces;

private:
    Terrain* m_Terrain;
    TerrainMeshSnapshot m_Before;
};

// A topology change computed by a tool: face rewrites, then face and vertex removals (each list
// ascending), then appended vertices and faces.
class TransformFacesUnfo : public IUndoInterface {
public:
    struct Rewrite {
        uint32_t Face = 0;
        uint32_t Index[3] = {};
        uint32_t Material = 0;
    };
    explicit TransformFacesUnfo(Terrain* terrain) : m_Terrain(terrain) {}
    const char* GetName() override { return "Transform faces"; }
    void Undo() override;
    void Redo() override;

    // Additions.
    std::vector<Vector3> m_AddPositions;
    std::vector<Vector3> m_AddNormals;
    std::vector<uint32_t> m_AddColors;
    std::vector<TerrainTexCoord> m_AddTexChannels[Terrain::kMaxTexChannels];
    std::vector<TerrainTangent> m_AddTangents;
    std::vector<TerrainFace> m_AddFaces;
    // Removals and rewrites.
    std::vector<uint32_t> m_RemoveVertices;
    std::vector<uint32_t> m_RemoveFaces;
    std::vector<Rewrite> m_Rewrites;

private:
    void Apply();
    void Rebuild();
    Terrain* m_Terrain;
    TerrainMeshSnapshot m_Before;
};

// Working data of one Tesselate click: the new vertices (vertex index = the terrain's vertex count +
// position here), the face rewrites and the added faces.
struct TerrainTesselateWork {
    std::vector<Vector3> Positions;
    std::vector<Vector3> Normals;
    std::vector<uint32_t> Colors;
    std::vector<TerrainTexCoord> TexChannels[Terrain::kMaxTexChannels];
    std::vector<TerrainTangent> Tangents;
    uint32_t NextVertex = 0;
    std::vector<TransformFacesUnfo::Rewrite> Rewrites;
    std::vector<TerrainFace> AddedFaces;
};

// The faces a sphere touches, leaf by leaf: at most 32 leaves and 256 faces per leaf.
struct TerrainLeafTouch {
    CollisionMesh* Leaf = nullptr;
    std::vector<uint32_t> Faces;   // terrain face indices in the collider's order
};
std::vector<TerrainLeafTouch> TouchFacesByLeaf(Terrain& terrain, const Vector3& centre, float radius);

} // namespace Zint
