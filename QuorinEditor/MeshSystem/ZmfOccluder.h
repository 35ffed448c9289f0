// An occluder mesh: vertices, edges, corners and polygons with their planes, a centre and a box, as kept
// by models and by the occluders of a level. Indices read from a file are checked before they are kept.
#pragma once

#include <cstdint>
#include <vector>

#include "math/Box3.h"
#include "math/Vector3.h"

namespace Zint {

class RecordReader;

struct OccluderEdge {
    uint16_t vertex[2] = {0, 0};
    uint16_t extra[2] = {0, 0};  // carried unchanged
};

struct OccluderCorner {
    uint16_t vertex = 0;
    uint16_t edge = 0;  // the edge that runs from this corner
};

struct OccluderPolygon {
    Vector3 normal;
    float d = 0;  // n.p + d = 0
    uint16_t cornerCount = 0;
    uint32_t firstCorner = 0;
};

class ZmfOccluder {
public:
    // Vertex, polygon, edge and corner counts, then the arrays; the centre and the box (max first) when asked.
    void Write(std::vector<uint8_t>& out, bool writeBox, bool writeCentre) const;
    // Reads a record; a count of 0 or less ends it with an empty occluder. A record whose arrays are cut
    // off or whose indices point outside their arrays is refused with a warning: false, the occluder
    // left empty (the reader is past the arrays when they were all there). Read neither from the record
    // nor computed, the box stays as it was.
    bool Read(RecordReader& in, bool computeBox, bool readBox, bool readCentre);

    void ComputeCenter();
    void ComputeBounds();
    void Clear();

    std::vector<Vector3> m_Vertices;
    std::vector<OccluderEdge> m_Edges;
    std::vector<OccluderCorner> m_Corners;
    std::vector<OccluderPolygon> m_Polys;
    Vector3 m_Center;
    Box3 m_Box;
};

// The box of a point set: min starts at 10000000 and max at -10000000 on each axis.
Box3 BoundsOfPoints(const std::vector<Vector3>& points);

}  // namespace Zint
