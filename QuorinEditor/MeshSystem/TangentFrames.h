// Tangent frames for an indexed triangle mesh with one texture mapping. A vertex whose faces disagree on
// the handedness of their mapping is split into one vertex per handedness, so every vertex carries one
// continuous frame; the mapping from output to input vertices says where each came from.
#pragma once

#include "math/Vector3.h"

#include <cstdint>
#include <vector>

namespace Zint {

struct TangentVertex {
    Vector3 position;
    Vector3 normal;
    float s = 0.0f, t = 0.0f;
    Vector3 tangent;
    Vector3 binormal;
};

struct TangentFrameOptions {
    // Normals are made from the faces (area weighted); otherwise the given ones are kept.
    bool computeNormals = false;
    // Each input vertex keeps its own frame; otherwise vertices at one position with the same mapping
    // share one.
    bool respectSplits = true;
};

// Faces are three indices each, wound so that (p2 - p0) x (p1 - p0) is the front. Replaces the vertex
// and index lists and fills `mapping` (one input index per output vertex). False, with nothing
// changed, when an index is out of range or the index list is not whole faces.
bool BuildTangentFrames(std::vector<TangentVertex>& vertices, std::vector<uint32_t>& indices,
                        std::vector<uint32_t>& mapping, const TangentFrameOptions& options);

// The same frames for a caller that keeps its own vertex arrays, in two steps: Build reads positions,
// normals and texture coordinates in place and rewrites the corners; the caller then copies its
// vertices by Mapping() and Write fills the frames of the output vertices straight into its arrays.
// The builder keeps its working arrays from mesh to mesh.
class TangentFrameBuilder {
public:
    // Strides count floats from one vertex to the next (uint32s from one face to the next); a face's
    // first three values are its corners.
    struct MeshView {
        const float* positions = nullptr;
        size_t positionStride = 3;
        const float* normals = nullptr;
        size_t normalStride = 3;
        const float* uvs = nullptr;  // s, t
        size_t uvStride = 2;
        size_t vertexCount = 0;
        uint32_t* corners = nullptr;
        size_t faceStride = 3;
        size_t faceCount = 0;
    };
    // False, with nothing changed, when a corner is out of range or there is no vertex.
    bool Build(const MeshView& mesh, const TangentFrameOptions& options);
    // One input vertex per output vertex: input order, a split vertex's copies side by side.
    const std::vector<uint32_t>& Mapping() const { return m_mapping; }
    // Per output vertex: the tangent and binormal, and the normal when the options make normals (else
    // the normal is read there: the one of the input vertex it copies).
    void Write(float* normals, size_t normalStride, float* tangents, size_t tangentStride, float* binormals,
               size_t binormalStride) const;

private:
    // A frame sum: tangent, binormal and (when the options make normals) normal, four lanes each with
    // the fourth zero, m_sumLanes floats a sum.
    const float* SumOf(uint32_t group, int sign) const
    {
        if (m_denseSign[group] == 0 || m_denseSign[group] == sign)
            return m_dense.data() + size_t(group) * m_sumLanes;
        return m_otherOf[group] == UINT32_MAX ? m_noSum : m_other.data() + size_t(m_otherOf[group]) * m_sumLanes;
    }
    float m_noSum[12] = {};
    size_t m_sumLanes = 8;
    std::vector<uint32_t> m_group, m_outPlus, m_outMinus, m_mapping, m_otherOf;
    std::vector<int8_t> m_firstSign, m_cornerSign, m_denseSign, m_outSign;
    std::vector<uint8_t> m_seen;
    std::vector<float> m_dense, m_other;
    std::vector<uint32_t> m_keys, m_table;
    bool m_computeNormals = false;
};

} // namespace Zint
