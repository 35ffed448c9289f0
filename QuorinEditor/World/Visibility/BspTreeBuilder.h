// Compiles the closed polygon shell of a visibility area into a solid BSP tree: splitting planes taken
// from the polygons themselves, leaves holding the polygons that bound each convex cell.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "MeshSystem/SolidBsp.h"
#include "math/Box3.h"
#include "math/Vector3.h"

namespace Zint {

class BspTreeBuilder {
public:
    struct Polygon {
        std::vector<Vector3> vertices;
        Vector3 normal;
        uint16_t firstSlot = 0;
        uint16_t vertexCount = 0;
        uint8_t usedAsSplitter = 0;
    };
    struct Plane {
        Vector3 normal;
        Vector3 point;  // the first vertex of the polygon that gave the plane
    };
    struct Node {
        uint8_t frontIsLeaf = 0;
        int32_t plane = 0;
        int32_t front = -1;  // node index, or leaf index when frontIsLeaf
        int32_t back = -1;   // node index, -1 for none
        Box3 box{{4000000, 4000000, 4000000}, {-4000000, -4000000, -4000000}};
    };
    struct Leaf {
        uint32_t first = 0, end = 0;
        Box3 box;
    };
    using List = std::vector<Polygon*>;

    static constexpr size_t kMaxCount = 65535;     // planes, nodes, leaves, leaf polygons, vertices
    static constexpr size_t kMaxSplitVertices = 64;

    static int32_t s_WarningLevel;
    static bool s_Verbose;

    // Checks one polygon of count indices into points and keeps a copy; polyId only names it in messages.
    bool AddPolygon(const Vector3* points, const uint16_t* indices, uint32_t count, int32_t polyId);
    // Builds and packs the tree of every added polygon; null when there is nothing to build or a limit
    // is passed (the build stops where it is passed; more added polygons than planes can be refused
    // before it). Call once per builder.
    std::unique_ptr<SolidBsp> Compile(bool noBoxOptimisation);

    // The packed tree's 16-bit limits, tested in this order; the first one passed is reported.
    static bool WithinLimits(size_t planes, size_t nodes, size_t leaves, size_t leafPolygons);

    // Steps of the compile, open for tests.
    int32_t ChooseSplitter(const List& list);
    // Splits polygon by plane into two fresh parts; false (parts unusable) when a part would pass
    // kMaxSplitVertices or end up empty.
    bool SplitPolygon(const Polygon& polygon, const Plane& plane, Polygon& frontPart, Polygon& backPart);

    const std::vector<Polygon*>& Polygons() const { return m_Polygons; }
    const std::vector<Plane>& Planes() const { return m_Planes; }
    const std::vector<Node>& Nodes() const { return m_NodeArray; }
    const std::vector<Leaf>& Leaves() const { return m_Leaves; }
    const std::vector<Polygon*>& LeafPolygons() const { return m_LeafPolygons; }

private:
    Polygon* NewPolygon();
    void BuildTree();

    std::vector<Polygon*> m_Polygons;
    std::vector<Plane> m_Planes;
    std::vector<Node> m_NodeArray;
    std::vector<Leaf> m_Leaves;
    std::vector<Polygon*> m_LeafPolygons;
    std::deque<Polygon> m_Pool;  // stable addresses, allocated in blocks
    bool m_SplitFailed = false;
    size_t m_LeafSlots = 0;    // vertices of the leaf polygons so far
    size_t m_SlotsPassed = 0;  // the slot count that first passed the limit, 0 while within it
};

// 2 front (the side the normal points to), 1 back, 0 on the plane, within 0.001.
int BspClassifyPoint(const BspTreeBuilder::Plane& plane, const Vector3& v);
// 0 all on the plane, 1 back, 2 front, 3 spanning.
int BspClassifyPolygon(const BspTreeBuilder::Plane& plane, const BspTreeBuilder::Polygon& polygon);
// The crossing of segment a-b with the plane through planePoint; false when parallel or outside a-b.
bool IntersectSegmentPlane(const Vector3& a, const Vector3& b, const Vector3& planePoint,
                           const Vector3& normal, Vector3& out, float& t);
void GrowBoxByPolygons(Box3& box, const BspTreeBuilder::List& list);

}  // namespace Zint
