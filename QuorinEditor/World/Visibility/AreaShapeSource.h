// A poly shape as the visibility kinds take it. The shapes live in the databases above this library,
// so the editor registers a reader at start-up that copies a shape's arrays into this form.
#pragma once

#include <cstdint>
#include <vector>

#include "MeshSystem/ZmfOccluder.h"
#include "math/Box3.h"
#include "math/Vector3.h"

namespace Zint {

class PolyShape;

struct AreaShapeSource {
    struct Face {
        Vector3 normal;
        float d = 0;  // n.p + d = 0
        int32_t cornerCount = 0;
        int32_t firstCorner = 0;
    };
    std::vector<Vector3> vertices;
    std::vector<OccluderEdge> edges;      // vertex pair, then face pair
    std::vector<OccluderCorner> corners;  // vertex, then edge
    std::vector<Face> faces;
    Box3 box;
};

using PolyShapeReader = bool (*)(const PolyShape& shape, AreaShapeSource& out);
void SetPolyShapeReader(PolyShapeReader reader);
// False without a shape, without a reader, or when the reader fails.
bool ReadPolyShape(const PolyShape* shape, AreaShapeSource& out);

}  // namespace Zint
