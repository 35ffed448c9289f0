// The shadow-volume form of one mesh of a model: a closed vertex and face set with its edges and face
// normals, optionally skinned. Loaded with its mesh and kept with it; nothing in the editor draws it.
#pragma once

#include "MeshSystem/SkinInfo.h"
#include "math/Vector3.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zint {

class DataChunk;

struct MeshVolumeEdge {
    uint16_t v[4] = {0, 0, 0, 0};  // as stored
};

class MeshVolume {
public:
    static constexpr uint32_t kMaxWeightsPerVertex = 4;
    // Vertex capacity of the skinning scratch record made by the first skinned volume loaded.
    static constexpr int kScratchCapacity = 0x8000;

    // Reads the payload (vertices, faces, edges, face normals, weights) from data; false, with the
    // volume left empty, for a zero count, a count the bytes left cannot hold, a face normal count
    // other than the face count, more than four weights per vertex, a face index outside the
    // vertices, or a short read. A volume loads once. `used` gets the bytes taken.
    bool Load(const uint8_t* data, size_t size, size_t* used = nullptr);
    // The same at the chunk's cursor, which moves past the payload on success.
    bool Load(DataChunk& chunk);
    void Clear();

    bool IsReady() const { return m_Ready; }
    int GetNumVertices() const { return int(m_LocalVertices.size()); }
    int GetNumFaces() const { return int(m_Faces.size() / 3); }
    int GetNumEdges() const { return int(m_Edges.size()); }
    int GetNumWeightsPerVertex() const { return m_NumWeightsPerVertex; }
    const uint16_t* GetCurrentFaces() const { return m_Faces.empty() ? nullptr : m_Faces.data(); }
    const Vector3* GetCurrentVertices() const { return m_LocalVertices.empty() ? nullptr : m_LocalVertices.data(); }
    const SkinVertexWeights* GetCurrentWeights() const { return m_Weights.empty() ? nullptr : m_Weights.data(); }

    // The vertex capacity of the process-wide skinning scratch record; 0 while none exists.
    static int GetScratchCapacity();

    std::vector<MeshVolumeEdge> m_Edges;
    std::vector<Vector3> m_FaceNormals;
    std::vector<Vector3> m_TransformedVertices;
    std::vector<uint32_t> m_FaceBits;  // face count / 32 + 1 words
    std::vector<uint16_t> m_Silhouette;  // one per edge
    std::vector<uint16_t> m_Faces;       // three per face
    std::vector<Vector3> m_LocalVertices;
    std::vector<SkinVertexWeights> m_Weights;  // empty for an unskinned volume
    int m_NumWeightsPerVertex = 0;
    bool m_Ready = false;
};

} // namespace Zint
