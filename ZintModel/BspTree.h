// The BSP tree of a marked node: its polygons, in the space of the node's initial transform, split
// by a recursive binary space partition whose back sides end in leaves of polygons. Kept with the
// export for its size report; no chunk of the model file holds it.
#pragma once

#include "Platform/modelhost/Interface.h"

#include <cstdint>
#include <vector>

namespace Zint::ZintModel {

// A polygon record has room for this many points.
inline constexpr size_t kMaxBspPoints = 64;

struct BspPolygon {
    std::vector<Host::Point3> points;  // at most kMaxBspPoints
    Host::Point3 normal;
    bool splitter = false;
};

struct BspPlane {
    Host::Point3 normal;
    Host::Point3 point;
};

struct BspNode {
    bool backIsLeaf = false;
    int32_t plane = -1;
    int32_t back = -1;   // a node, or a leaf when backIsLeaf
    int32_t front = -1;  // a node or -1
    Host::Point3 boxMin, boxMax;
};

struct BspLeaf {
    uint32_t first = 0, end = 0;  // into the leaf polygon list
    Host::Point3 boxMin, boxMax;
};

enum BspSide { kBspOn = 0, kBspFront = 1, kBspBack = 2, kBspSpanning = 3, kBspCoplanar = 4 };

class BspData {
public:
    // Adds a polygon; false (with the warning) when it has more points than a record holds.
    bool AddPolygon(const std::vector<Host::Point3>& points, const Host::Point3& normal, const char* owner);
    // Builds the tree over all polygons; the number of polygons splitting added.
    int Build();
    int32_t GetUsedBytes() const;
    // Front, back or on for a point: the walk from the root down the planes to a leaf (-1 when a
    // front side ends empty).
    int FindLeaf(const Host::Point3& p) const;

    std::vector<BspPolygon> polygons;
    std::vector<BspPlane> planes;
    std::vector<BspNode> nodes;
    std::vector<BspLeaf> leaves;
    std::vector<uint32_t> leafPolygons;

private:
    int ChooseSplitter(const std::vector<uint32_t>& list);
    void BuildNode(std::vector<uint32_t> list);
    bool m_overflowReported = false;
};

int ClassifyPoint(const Host::Point3& p, const BspPlane& plane);
int ClassifyPolygon(const BspPolygon& poly, const BspPlane& plane);
bool IntersectSegmentPlane(const Host::Point3& a, const Host::Point3& b, const BspPlane& plane, Host::Point3& hit);
// The back and front parts of a spanning polygon; false when a part had more points than a record
// holds (the points past that are left out).
bool SplitPolygon(const BspPolygon& poly, const BspPlane& plane, BspPolygon& back, BspPolygon& front);

class BspTree {
public:
    // False (with the warning) when the node gives no polygon mesh.
    bool Init(Host::INode* node, Host::Interface* ip, int referenceIndex);
    int32_t GetUsedBytes() const { return data.GetUsedBytes(); }

    int referenceIndex = -1;
    BspData data;
};

}  // namespace Zint::ZintModel
