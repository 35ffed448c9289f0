// The waypoint network test: six checks of the level's AI network, each under a progress window of
// its own that can stop it, and the consolidation of their findings (one line per set of objects).
//
// The test holds the level's waypoints, in list order, when it is made; a finding names them by that
// index, so a waypoint deleted while a progress window lets the editor run drops out of the findings
// instead of leaving a dangling pointer. Group ids outside 0 to 254 (or below -1) are beyond the
// network tables: they are reported as a finding and never index a table.
//
// The phases read the network from a compact copy made when the first of them begins (each waypoint's
// group, portal and placement flags, position and links as test indexes), so that their walks do not
// visit the waypoint objects. A waypoint deleted meanwhile still drops out; groups, positions and
// links count as they were when the copy was made.
#pragma once

#include "World/AI/WayPointGroups.h"
#include "World/LevelTask.h"
#include "math/Vector3.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class AIGenerationManager;
class ObjectClass;
class TaskProgress;
class WayPointObject;

struct TestResultEntry {
    bool error = false;             // false: a warning
    std::string message;
    std::vector<size_t> objects;    // indexes of the test's waypoints, in the order added
};

// The distance in the ground plane (y ignored).
float HorizontalDistance(const Vector3& p, const Vector3& q);

class WayPointNetworkTest {
public:
    static constexpr int kPhases = 6;
    // Group ids 0 to 254 have a bucket; others are out of range.
    static constexpr int kGroupTable = kWayPointGroupCount;
    // A group above this many waypoints is only reported, not analysed.
    static constexpr size_t kMaxStaticNetwork = 2000;
    static constexpr int kMaxSources = 30;
    static const std::array<const char*, kPhases> kStatusTexts;

    // Holds the World's waypoints; the manager (may be null) serves the brush data and the links test.
    explicit WayPointNetworkTest(AIGenerationManager* manager);
    ~WayPointNetworkTest();

    // Phase switches, 1 on: individual, global, local, static network, links, links obb.
    std::array<int, kPhases> m_Phases{{1, 1, 1, 1, 1, 0}};
    // True: the global and local phases walk the waypoint objects (CollectConnectedWayPoints), as
    // they did before the compact copy; the tests compare the two.
    bool m_WalkObjects = false;

    // Runs the enabled phases in order; false when one of them was stopped.
    bool RunChecks();
    bool TestIndividualWayPoints();
    bool TestGlobalCompatibility();
    bool TestLocalCompatibility();
    bool TestStaticNetwork();
    bool TestPortalLinks();
    bool TestLinksObb();
    // Sorts each finding's objects and empties every later finding about the same set; false when
    // stopped. The findings left with objects are the ones to show.
    bool Consolidate();

    const std::vector<TestResultEntry>& GetResults() const { return m_Results; }
    size_t GetNumWayPoints() const { return m_Task.GetNumObjects(); }
    // The waypoint while it is in the level, else null.
    WayPointObject* GetWayPoint(size_t index) const;
    // The objects of a finding that are still in the level.
    std::vector<ObjectClass*> GetObjects(const TestResultEntry& entry) const;

private:
    struct Network;
    struct AddressIndex;
    // The compact copy of the held waypoints' network, made when the first phase that reads it begins.
    const Network& GetNetwork();
    // Whether the waypoint of the index is still in the level.
    bool Held(size_t index) const { return m_Task.GetObject(index) != nullptr; }
    // Held and not a portal.
    bool Grouped(const Network& network, size_t index) const;
    // CollectConnectedWayPoints over the copy: appends the test indexes reached from start, start
    // first; false when refused or stopped.
    bool Walk(const Network& network, size_t start, bool includePortals, TaskProgress& progress, float from,
              float to, int total, std::vector<size_t>& out);
    // The walk of the global or local phase from a held waypoint: over the copy, or over the objects
    // when they are asked for or a link leaves the held waypoints. Appends the reached waypoints still
    // held; walked is the length of the walk.
    bool WalkFrom(const Network& network, size_t start, bool includePortals, TaskProgress& progress, float from,
                  float to, int total, std::vector<size_t>& reached, size_t& walked);
    std::unique_ptr<TaskProgress> OpenPhase(const char* status) const;
    static void UpdateProgress(TaskProgress& progress, float fraction, int warnings, int errors);
    static void UpdateProgressBetween(TaskProgress& progress, float a, float b, float t, int warnings, int errors);
    void Add(bool error, std::string message, std::vector<size_t> objects);
    // The index of a waypoint the test holds, or npos.
    size_t IndexOf(const WayPointObject* waypoint) const;
    const char* NameOf(size_t index) const;
    static bool InTable(int group) { return group >= 0 && group < kGroupTable; }
    int CountGroupedWayPoints(const Network& network) const;
    // One bucket per group id 0 to 254, in list order; reports the groups beyond the table once.
    std::vector<std::vector<size_t>> BucketWayPointsByGroup(const Network& network);
    void ReportGroupsOutOfRange();

    AIGenerationManager* m_Manager;
    LevelTask m_Task{nullptr};
    std::vector<WayPointObject*> m_Points;   // as held; valid while m_Task holds them
    std::unique_ptr<AddressIndex> m_Index;
    std::unique_ptr<Network> m_Network;
    // The walks' marks by test index: the walk number that last reached it.
    std::vector<uint32_t> m_Marks;
    uint32_t m_WalkNumber = 0;
    std::vector<size_t> m_Queue;
    std::vector<TestResultEntry> m_Results;
    bool m_RangeReported = false;
};

} // namespace Zint
