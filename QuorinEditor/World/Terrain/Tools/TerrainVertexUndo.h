// Undo records of the vertex brushes. Each names vertices and faces by index only (never nodes of the
// quad tree, which other records rebuild) and does nothing once the terrain's vertex count differs
// from the count it was made for: the mesh was replaced and the indices name other vertices.
#pragma once

#include "World/Terrain/Terrain.h"

#include "Undo/UndoInterface.h"

#include <cstdint>
#include <vector>

namespace Zint {

// One height stroke, "Modify Height": positions, and the normals and tangents of every vertex whose
// frame the stroke recomputed, restored exactly.
class VertexHeightUndo final : public IUndoInterface {
public:
    struct VertexEntry {
        uint32_t VertexIndex = 0;
        Vector3 OldPosition, NewPosition;
    };
    struct FrameEntry {
        uint32_t VertexIndex = 0;
        Vector3 OldNormal, NewNormal;
        TerrainTangent OldTangent, NewTangent;
    };

    explicit VertexHeightUndo(Terrain& terrain);
    const char* GetName() override { return "Modify Height"; }
    void Undo() override { Apply(false); }
    void Redo() override { Apply(true); }

    // A vertex entry with the vertex's present position and frame.
    void AddVertex(uint32_t vertex);
    // A frame entry only (a vertex beside the moved ones).
    void AddFrame(uint32_t vertex);
    // The leaves that hold the recorded faces get their collision and bounds refreshed.
    void RefreshLeafNodes(bool recompute);
    // Recomputes the frame of every frame entry and keeps it as the new frame.
    void UpdateNormals();

    std::vector<VertexEntry> m_Entries;
    std::vector<FrameEntry> m_Frames;
    std::vector<uint32_t> m_Faces;   // every face with a vertex under the brush, once
    bool m_LimitSet = false;         // FlatMin / FlatMax: the stroke's height limit is fixed

private:
    void Apply(bool redo);

    Terrain& m_Terrain;
    size_t m_VertexCount;
};

// One colour stroke or one picture, "Vertex Paint".
class VertexPaintUndo final : public IUndoInterface {
public:
    struct Entry {
        uint32_t VertexIndex = 0;
        uint32_t OldColor = 0, NewColor = 0;
    };
    explicit VertexPaintUndo(Terrain& terrain) : m_Terrain(terrain), m_VertexCount(terrain.m_Colors.size()) {}
    const char* GetName() override { return "Vertex Paint"; }
    void Undo() override { Apply(false); }
    void Redo() override { Apply(true); }

    std::vector<Entry> m_Entries;
    std::vector<uint32_t> m_StartColors;   // Blur: the colours at the stroke's start, freed at its end

private:
    void Apply(bool redo);

    Terrain& m_Terrain;
    size_t m_VertexCount;
};

// Heights of every vertex from a picture, "Displace".
class VertexDisplaceUndo final : public IUndoInterface {
public:
    struct Heights {
        float Old = 0.0f, New = 0.0f;
    };
    explicit VertexDisplaceUndo(Terrain& terrain);
    const char* GetName() override { return "Displace"; }
    void Undo() override { Apply(false); }
    void Redo() override { Apply(true); }

    std::vector<Heights> m_Heights;   // one per vertex, in index order
    // The frames before and after: the recompute gives the same as before only for recomputed frames.
    std::vector<Vector3> m_OldNormals, m_NewNormals;
    std::vector<TerrainTangent> m_OldTangents, m_NewTangents;

private:
    void Apply(bool redo);

    Terrain& m_Terrain;
    size_t m_VertexCount;
};

// One relax call, "Relax": texture coordinates of one channel.
class RelaxUndo final : public IUndoInterface {
public:
    struct Entry {
        uint32_t VertexIndex = 0;
        float OldU = 0.0f, OldV = 0.0f, NewU = 0.0f, NewV = 0.0f;
        uint32_t Channel = 0;
    };
    explicit RelaxUndo(Terrain& terrain) : m_Terrain(terrain), m_VertexCount(terrain.m_Vertices.size()) {}
    const char* GetName() override { return "Relax"; }
    void Undo() override { Apply(false); }
    void Redo() override { Apply(true); }

    std::vector<Entry> m_Entries;

private:
    void Apply(bool redo);

    Terrain& m_Terrain;
    size_t m_VertexCount;
};

} // namespace Zint
