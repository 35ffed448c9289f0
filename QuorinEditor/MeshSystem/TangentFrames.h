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

} // namespace Zint
