// Face order for the post-transform vertex cache: faces that reuse recently used vertices come first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zint {

// The order (indices of faces) in which to draw `faceCount` faces of three indices below
// `vertexCount`, chosen greedily by scores of cache position and remaining valence. Faces with an
// index outside the vertices keep their relative order at the end.
std::vector<uint32_t> VertexCacheFaceOrder(const uint16_t* faces, size_t faceCount, size_t vertexCount);

// Vertex transforms missed per face in an LRU cache of `cacheSize` entries (lower is better).
float AverageCacheMissRatio(const uint16_t* faces, size_t faceCount, int cacheSize = 16);

} // namespace Zint
