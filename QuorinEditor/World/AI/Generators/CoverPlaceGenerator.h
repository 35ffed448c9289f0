// Cover places along walls: the floors and walls of chosen brushes' collision meshes (and the terrain
// under them), the lines where walls stand on floors, and the runs along them where an agent fits in
// front of a wall high enough. Each run becomes a wall helper (a geometry helper of type "Wall" or
// "WallCrouch"), or is drawn while d_view_cover_generator is on.
#pragma once

#include "World/ObjectRef.h"

#include "math/Vector3.h"

#include <memory>
#include <utility>
#include <vector>

namespace Zint {

class IAreaDrawTarget;
class ObjectClass;
class RenderServer;
class TaskProgress;
class World;

struct TriangleRecord {
    Vector3 p0, p1, p2;
    Vector3 normal;   // unit
    float area = 0.0f;
};

struct WallLineRecord {
    Vector3 start, end;
    Vector3 direction;   // unit, horizontal, out of the wall into the free space
};

struct CoverPlaceRecord {
    Vector3 start, end;   // at floor level, the half width in front of the wall
    float halfWidth = 0.0f;
    Vector3 direction;
    float height = 12.0f;
    bool low = false;
};

// The segment where two triangles cross (Moeller's interval test, plane tolerance 0.000001); false
// when they do not cross or lie in one plane.
bool TriTriIntersectSegment(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& u0,
                            const Vector3& u1, const Vector3& u2, Vector3& start, Vector3& end);

// One use: add brushes, Generate, then CreateWallHelpers or DrawCoverPlaces.
class CoverPlaceGenerator {
public:
    CoverPlaceGenerator() = default;
    ~CoverPlaceGenerator();
    CoverPlaceGenerator(const CoverPlaceGenerator&) = delete;
    CoverPlaceGenerator& operator=(const CoverPlaceGenerator&) = delete;

    // Brushes are held by reference: one deleted while the progress window runs is passed over.
    void AddBrush(ObjectClass* brush);
    void Generate();
    // One helper per place, in one undo group; the result of closing the group.
    bool CreateWallHelpers();

    const std::vector<TriangleRecord>& GetFloors() const { return m_Floors; }
    const std::vector<TriangleRecord>& GetWalls() const { return m_Walls; }
    const std::vector<WallLineRecord>& GetWallLines() const { return m_WallLines; }
    const std::vector<CoverPlaceRecord>& GetPlaces() const { return m_Places; }
    const std::vector<ObjectRef>& GetHelpers() const { return m_Helpers; }

    // The centre of the helper of a place: its middle, half its height up.
    static Vector3 PlaceCentre(const CoverPlaceRecord& place);

    float m_FullHeight = 18.0f;
    float m_LowHeight = 10.0f;
    float m_HalfWidth = 5.0f;
    bool m_ShowProgress = false;

private:
    std::vector<TriangleRecord> CollectTriangles() const;
    void FindFloors(const std::vector<TriangleRecord>& triangles);
    void FindWalls(const std::vector<TriangleRecord>& triangles);
    void AddTerrainFloors();
    void FindWallLines();
    void FindCoverPlaces();
    // Whether an agent stands at the point: its box is clear, the wall is behind it up to the low
    // height at least (low set when it ends below the full height), and there is ground under it.
    bool IsGoodPosition(World& world, const Vector3& p, const Vector3& n, bool& low) const;

    std::vector<ObjectRef> m_Brushes;
    std::vector<TriangleRecord> m_Floors;
    std::vector<TriangleRecord> m_Walls;
    std::vector<WallLineRecord> m_WallLines;
    std::vector<std::pair<std::vector<TriangleRecord>, float>> m_FloorPatches;
    std::vector<CoverPlaceRecord> m_Places;
    std::vector<ObjectRef> m_Helpers;
    std::unique_ptr<TaskProgress> m_Progress;
};

// The generator's floors, walls, wall lines and places.
void DrawCoverPlaces(const CoverPlaceGenerator& generator, IAreaDrawTarget& target);
void DrawCoverPlaces(const CoverPlaceGenerator& generator, RenderServer& server);

// The brushes of the selection, in selection order.
std::vector<ObjectClass*> GetSelectedBrushes(World& world);
// Wall helpers for the brushes' cover places (undoable); the helpers made.
std::vector<ObjectClass*> GenerateCoverPlaces(const std::vector<ObjectClass*>& brushes, bool showProgress);
// What a frame of the level view draws while d_view_cover_generator is on (nothing is created).
void DrawSelectionCoverPlaces(World& world, RenderServer& server);

} // namespace Zint
