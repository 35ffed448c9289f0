// The command panel with the AI pages over the area pages' World, whose AI generation manager is a
// recorder of the calls it gets; editor models made by the test writer stand behind the "editor" alias.
#pragma once

#include "Panels/AIPages.h"
#include "Panels/tests/AreaPageFixture.h"

#include "World/AI/WayPointObject.h"
#include "World/AIWaypointTools.h"

#include "Arkive/Arkive.h"
#include "Kernel/PathAlias.h"
#include "MeshSystem/ZmfModelRef.h"
#include "MeshSystem/tests/ZmfTestWriter.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Zint::Test {

// Each call as one line of its name and values ("%g").
class RecordingAIManager : public IAIGenerationManager, public IAIWaypointTools {
public:
    // Answers that nothing is prepared; this call and ClearPrepared leave no line, so tests can
    // compare the log without them.
    bool IsPrepared() const override { return false; }
    void ClearPrepared() override {}
    void SetLinkDistances(float point, float portal) override { Log("SetLinkDistances", {point, portal}); }
    void BuildWaypointNetworks(int group, bool portalWithPortal, bool portalWithLocal, float angle, bool sweepBox) override
    {
        // Flags and the group become numbers: group 2, true, false, angle 35 and true give
        // "BuildWaypointNetworks 2 1 0 35 1".
        Log("BuildWaypointNetworks", {float(group), float(portalWithPortal), float(portalWithLocal), angle, float(sweepBox)});
    }
    void RemoveCommonLinks() override { Log("RemoveCommonLinks"); }
    void ClearPortalLinks() override { Log("ClearPortalLinks"); }
    bool ProjectWaypointsToGround() override
    {
        Log("ProjectWaypointsToGround");
        return true;
    }
    bool GenerateFreeBoxes() override
    {
        Log("GenerateFreeBoxes");
        return true;
    }
    void CorrectSelectedWaypoints() override { Log("CorrectSelectedWaypoints"); }
    void GenerateVisionLevels() override { Log("GenerateVisionLevels"); }
    void SetupFirePoints() override { Log("SetupFirePoints"); }
    void TransformWaypoints() override { Log("TransformWaypoints"); }
    // The names go in front of the distance, as in "TryLinkWaypoints A B 50". Both objects must
    // exist, as their names are read unchecked.
    bool TryLinkWaypoints(ObjectClass* a, ObjectClass* b, float distance) const override
    {
        Log(std::string("TryLinkWaypoints ") + a->GetName() + " " + b->GetName(), {distance});
        return true;
    }
    // Only the half width is logged, not the points; a test sets canLink to choose the answer.
    bool CanLinkPoints(const Vector3& a, const Vector3& b, float halfWidth) const override
    {
        Log("CanLinkPoints", {halfWidth});
        return canLink;
    }
    // A test supplies rayAnswer to hand back a waypoint for the point; without one the ray finds
    // nothing.
    ObjectClass* CreateWayPointByRay(const Vector3& point, const Vector3& direction, bool firePoint) override
    {
        Log("CreateWayPointByRay", {point.x, point.y, point.z, direction.x, direction.y, direction.z, float(firePoint)});
        return rayAnswer ? rayAnswer(point) : nullptr;
    }
    // Makes no object, so a test sees the values passed on while the world stays unchanged.
    ObjectClass* GenerateOpenZone(const Vector3& p, float step, float minSquare, float maxSquare) override
    {
        Log("GenerateOpenZone", {p.x, p.y, p.z, step, minSquare, maxSquare});
        return nullptr;
    }

    // Mutable because the const link queries are logged too.
    mutable std::vector<std::string> calls;
    bool canLink = true;
    std::function<ObjectClass*(const Vector3&)> rayAnswer;

private:
    void Log(const std::string& name, std::initializer_list<float> values = {}) const
    {
        std::string line = name;
        for (float v : values) {
            char text[32];
            // %g keeps six significant digits, so 10000000 is logged as 1e+07. Adding 0.0f turns
            // -0 into 0 and leaves other values alone.
            std::snprintf(text, sizeof text, " %g", double(v + 0.0f));   // no "-0"
            line += text;
        }
        calls.push_back(line);
    }
};

// Hands the recorder over to its caller and keeps a plain pointer to it, which is valid only as
// long as the new owner keeps it alive.
class AIParts : public EditingParts {
public:
    std::unique_ptr<IAIGenerationManager> CreateAIGenerationManager() override
    {
        auto made = std::make_unique<RecordingAIManager>();
        manager = made.get();
        return made;
    }
    RecordingAIManager* manager = nullptr;
};

class AIPageTest : public AreaPageTest {
protected:
    void SetUp() override
    {
        // Set up once and left running: TearDown does not end it, so later tests find it ready.
        if (!VFS_IsInit())
            VFS_Init();
        // Creates the temporary folder's users and the World, which asks WorldParts() for its
        // parts, so the base must come first.
        AreaPageTest::SetUp();
        const std::filesystem::path models = std::filesystem::path(TempDir()) / "editor" / "EditorModels";
        std::filesystem::create_directories(models);
        // A flat square of 4 around the origin, both faces, so that the top view picks it.
        ZmfNodeLayout square;
        square.name = "mesh0";
        square.positions = {-2, 0, -2, 2, 0, -2, 2, 0, 2, -2, 0, 2};
        // Two triangles facing one way, then the same two with their corners reversed.
        square.faces = {0, 1, 2, 0, 2, 3, 2, 1, 0, 3, 2, 0};
        for (const char* file : {"WayPoint.zmf", "Trigger.zmf", "Anchor.zmf"}) {
            ZmfModelLayout m;
            m.nodes.push_back(square);
            ASSERT_TRUE(WriteFileBytes((models / file).string(), WriteZmf(m)));
        }
        SetPathID("editor", (TempDir() + "/editor/").c_str());
        RegisterAIPanelPages();
    }
    void TearDown() override
    {
        UnregisterAIPanelPages();
        AreaPageTest::TearDown();
        // Comes after the base has destroyed the World, so that no object of the test is still
        // there to use a model.
        ZmfModelRef::ReleaseAll();
        SetPathID("editor", nullptr);
    }
    // Called from the base SetUp, which is how the World comes to be built with the recorder.
    IWorldParts& WorldParts() override { return aiParts; }
    // Dereferences the pointer unchecked, so it may be used only once the World has asked for its
    // manager.
    RecordingAIManager& Manager() { return *aiParts.manager; }
    std::vector<std::string>& Calls() { return aiParts.manager->calls; }

    // Group and position are set before the waypoint is attached, so the World receives it
    // complete. Pass -1 for a waypoint without a group.
    WayPointObject* AddWayPoint(const char* name, const Vector3& at, int32_t group = 0)
    {
        auto wp = std::make_unique<WayPointObject>();
        wp->SetGroupID(group);
        wp->SetPosition(&at);
        return Attach(std::move(wp), name);
    }
    // Keeps the order of the links, so comparisons with a list also check that order.
    static std::vector<std::string> LinkNames(const WayPointObject& wp)
    {
        std::vector<std::string> out;
        for (WayPointObject* t : wp.GetLinkTargets())
            out.push_back(t->GetName());
        return out;
    }

    // Destroyed before the base's members, which works because the base TearDown has already reset
    // the World built from it.
    AIParts aiParts;
};

} // namespace Zint::Test
