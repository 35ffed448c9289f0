// Vertical segment queries of the box tests' ground probes, answered as World::SegmentQuery answers
// them (brushes of mask 1, the terrain, hidden brushes skipped), with the same hits bit for bit. When a
// probe lies well inside one quadtree cell, the World's segment walk reaches that cell alone, so its
// brushes are read from the cell directly; each brush's kind and flags are looked up once between
// restarts. Any other probe is passed to the World.
#pragma once

#include "World/AI/Generators/WorkMemo.h"
#include "World/SegmentHits.h"

#include "math/Vector3.h"

#include <array>
#include <cstdint>

namespace Zint {

class IWorldBrush;
class World;
struct QuadTreeData;

class GroundProbes {
public:
    explicit GroundProbes(World* world = nullptr) { Restart(world); }

    // Forgets the brushes looked up: a new World or a level that may have changed since.
    void Restart(World* world);
    // World::SegmentQuery(start, end, hit, 1, true, false, 0) under the segment filter in force.
    bool Query(const Vector3& start, const Vector3& end, Vector3* hit);

    // Queries answered from one cell (the others went to the World).
    uint64_t GetCellAnswers() const { return m_CellAnswers; }

private:
    using Brush = SegmentBrush;   // null brush: not a brush (the World reports it)
    // Whether the cell under the segment holds all it touches; found gets them in the World's order.
    bool CellEntries(const Vector3& start, const Vector3& end, int& found);
    Brush Lookup(const QuadTreeData* data);

    static constexpr int kMaxEntries = 64;
    struct Entry {
        const QuadTreeData* data;
        float distance;
        Brush brush;
    };
    World* m_World = nullptr;
    WorkMemo<const QuadTreeData*, Brush, 512> m_Brushes;
    std::array<Entry, kMaxEntries> m_Entries{};
    uint64_t m_CellAnswers = 0;
};

} // namespace Zint
