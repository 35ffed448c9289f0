// A solid-leaf BSP tree with its polygons, kept by each visibility area and stored in level files.
// Read checks every child, plane and polygon index, so the point test can walk the tree safely.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "math/Box3.h"
#include "math/Vector3.h"

namespace Zint {

class RecordReader;

struct BspPlane {
    float a = 0, b = 0, c = 0, d = 0;  // a.x + b.y + c.z + d = 0
};

struct BspNode {
    static constexpr uint16_t kSolid = 0xFFFF;
    uint16_t front = 0, back = kSolid, plane = 0;
    uint8_t frontEmpty = 0;  // the front side is outside
    uint8_t skipBox = 0;     // the box is not tested
    Box3 box;
};

struct BspLeaf {
    uint16_t value[2] = {0, 0};  // carried unchanged
    Box3 box;
};

struct BspPolygon {
    uint16_t firstIndex = 0, indexCount = 0;
    Vector3 normal;
};

class SolidBsp {
public:
    static constexpr uint32_t kVersion = 0x102;
    static constexpr uint32_t kOldVersion = 0x101;

    void Write(std::vector<uint8_t>& out) const;
    // Reads a record of version 0x101 or 0x102. A cut-off record or one whose indices point outside
    // their arrays is refused with a warning and leaves the tree empty.
    bool Read(RecordReader& in);

    // True when p lies in a solid leaf; the walk takes at most one step per node.
    bool IsPointInside(const Vector3& p) const;
    std::unique_ptr<SolidBsp> Clone() const { return std::make_unique<SolidBsp>(*this); }
    Box3 GetBounds() const;
    void Clear();

    // Debug drawing through the render server (nothing without one). Polygons whose index range or
    // indices fall outside their arrays are skipped.
    // Every polygon's outline: a line from each corner to the next, closing back to the first.
    void DrawEdges(uint32_t color) const;
    // Every polygon as one triangle fan of its corners in reverse order.
    void DrawPolygons(uint32_t color) const;
    // A ray of length 40 along every polygon's normal from the average of its corners.
    void DrawNormals(uint32_t color) const;

    uint32_t m_Owner = 0;  // not stored
    std::vector<BspPlane> m_Planes;
    std::vector<BspNode> m_Nodes;
    std::vector<BspLeaf> m_Leaves;
    std::vector<Vector3> m_Vertices;
    std::vector<BspPolygon> m_Polys;
    std::vector<uint16_t> m_Indices;
};

}  // namespace Zint
