// Two visibility areas joined by a portal, made of the real objects and drawn through the World's
// renderer on the software device: the second area's boxes show through the open portal only.
// Compared with golden images (ZINT_UPDATE_GOLDEN=1 writes them anew).
#include "World/Render/tests/RenderLevelFixture.h"

#include "Kernel/ConVarTable.h"
#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/d3d9/testing/GoldenImage.h"
#include "World/Visibility/OccluderObject.h"
#include "World/Visibility/PortalObject.h"
#include "World/Visibility/VisAreaObject.h"
#include "World/Visibility/tests/BspGeometry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace Zint::RenderLevel {
namespace {

// Builds the level in an order that matters: rooms first, then the door that links them, then the
// brushes, which are given their area as they are placed, and last the potential visible set,
// which is computed from all of these. Tests then change one thing, draw, and look at each brush's
// draw count.
class TwoRoomLevel : public RenderLevelTest {
protected:
    void SetUp() override
    {
        // The editor overlays stay off unless a test asks for them.
        r_visarea.SetBool(false);
        r_portals.SetBool(false);
        r_viewoccluders.SetBool(false);
        RenderLevelTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the code below would go on with a half-made level.
        if (HasFatalFailure())
            return;
        // Room A: x -10..0, room B: x 0..10; both y 0..6, z 0..10. The door between them at x = 0.
        a = Room("RoomA", Box3({-10, 0, 0}, {0, 6, 10}));
        b = Room("RoomB", Box3({0, 0, 0}, {10, 6, 10}));
        auto door = std::make_unique<PortalObject>();
        // An upright rectangle in the plane x = 0, 3.5 high and 4 wide, centred at (0, 2.25, 5).
        const Vector3 points[4] = {{0, 0.5f, 3}, {0, 0.5f, 7}, {0, 4, 7}, {0, 4, 3}};
        ASSERT_TRUE(door->SetPoints(points, 4));
        door->SetName("Door");
        door->SetFrontArea(a);
        door->SetBackArea(b);
        portal = door.get();
        // The world gets the raw pointer and release follows only on success; if the ASSERT
        // returns early, the unique_ptr still deletes the door.
        ASSERT_TRUE(world->AttachObject(portal));
        door.release();

        // 9.8 wide around -5 runs from -9.9 to -0.1, so the floor stays clear of the walls and
        // belongs to one room.
        floorA = Brush({-5, 0.05f, 5}, {9.8f, 0.1f, 9.8f}, 0xFF8A7A60u);
        floorB = Brush({5, 0.05f, 5}, {9.8f, 0.1f, 9.8f}, 0xFF607A8Au);
        inA = Brush({-5, 1, 8}, {2, 2, 2}, 0xFFD08040u);
        seenInB = Brush({5, 1.5f, 5}, {2, 3, 2}, 0xFF6090D0u);
        // From the eye at (-9, 2.5, 5) the line past the door's edge at z = 7 gains 2 in z over 9
        // in x. At the box's far side, x = 5.5, it reaches about 8.2, and the box starts at z = 9,
        // so it stays hidden.
        hiddenInB = Brush({5, 1, 9.5f}, {1, 2, 1}, 0xFFD04060u);
        outside = Brush({-5, 2, -6}, {2, 4, 2}, 0xFF50C050u);
        for (RenderBrush* brush : {floorA, inA})
            ASSERT_EQ(brush->GetVisArea(), a);
        for (RenderBrush* brush : {floorB, seenInB, hiddenInB})
            ASSERT_EQ(brush->GetVisArea(), b);
        ASSERT_EQ(outside->GetVisArea(), nullptr);
        ASSERT_EQ(a->GetNumInnerPortals(), 1);
        ASSERT_EQ(b->GetNumInnerPortals(), 1);
        BuildPotentialVisibleSet(*world);
    }
    void TearDown() override
    {
        // The switches are shared by the whole process, so they are turned on again for whatever
        // runs next.
        RenderLevelTest::TearDown();
        for (ConVar* on : {&r_visarea, &r_portals, &r_viewoccluders})
            on->SetBool(true);
    }
    // An area whose shape is the box, kept in its own space around its position.
    VisAreaObject* Room(const char* name, const Box3& box)
    {
        auto area = std::make_unique<VisAreaObject>();
        // Room A gives half (5, 3, 5) and centre (-5, 3, 5): the points lie around the origin and
        // the position moves them into place.
        const Vector3 half = (box.max - box.min) * 0.5f, centre = box.GetCenter();
        const ::Zint::Test::Shell s = ::Zint::Test::BoxShell(-half, half);
        std::vector<uint16_t> indices;
        std::vector<VisAreaPolygon> polys;
        for (const auto& f : s.polygons) {
            polys.push_back({{0, 0, 0}, uint16_t(f.size()), uint16_t(indices.size())});
            indices.insert(indices.end(), f.begin(), f.end());
        }
        area->SetShape(s.points, indices, polys);
        area->SetPosition(&centre);
        EXPECT_TRUE(area->BuildBspTree());
        area->SetName(name);
        VisAreaObject* raw = area.get();
        // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
        // returns void.
        EXPECT_TRUE(world->AttachObject(raw));
        area.release();
        return raw;
    }
    void Draw(const char* golden) { DrawGolden(std::string("QuorinEditor/World/Visibility/tests/golden/") + golden); }
    void ResetCounts()
    {
        // The counts add up from frame to frame, so a test that draws more than once clears them
        // in between.
        for (RenderBrush* brush : {floorA, floorB, inA, seenInB, hiddenInB, outside})
            brush->slot.record.count = 0;
    }

    VisAreaObject *a = nullptr, *b = nullptr;
    PortalObject* portal = nullptr;
    RenderBrush *floorA = nullptr, *floorB = nullptr, *inA = nullptr, *seenInB = nullptr, *hiddenInB = nullptr,
                *outside = nullptr;
};

TEST_F(TwoRoomLevel, ThroughTheOpenDoor)
{
    PerspectiveCamera({-9, 2.5f, 5}, {5, 2, 5});
    Draw("rooms_open.png");
    EXPECT_EQ(renderer->GetCameraVisArea(), static_cast<IRenderVisArea*>(a));
    EXPECT_EQ(inA->slot.record.count, 1);
    EXPECT_EQ(seenInB->slot.record.count, 1) << "through the door";
    EXPECT_EQ(floorB->slot.record.count, 1) << "the floor behind the door";
    EXPECT_EQ(hiddenInB->slot.record.count, 0) << "beside the door";
    EXPECT_EQ(outside->slot.record.count, 0) << "outdoors, no outdoor portal";
}

TEST_F(TwoRoomLevel, DoorClosed)
{
    // The visible set was computed in SetUp with the door open, so it is the drawing that has to
    // heed this switch.
    portal->m_Closed = true;
    PerspectiveCamera({-9, 2.5f, 5}, {5, 2, 5});
    Draw("rooms_closed.png");
    EXPECT_EQ(inA->slot.record.count, 1);
    EXPECT_EQ(seenInB->slot.record.count, 0);
    EXPECT_EQ(floorB->slot.record.count, 0);
}

TEST_F(TwoRoomLevel, EditorOverlays)
{
    for (ConVar* on : {&r_visarea, &r_portals, &r_viewoccluders})
        on->SetBool(true);
    auto wall = std::make_unique<OccluderObject>();
    wall->GetOccluderShape() = WallX(-4.1f, 0, 4, 0, 3.5f);
    wall->ResetTransform();
    wall->SetName("Wall");
    ASSERT_TRUE(world->AttachObject(wall.get()));
    wall.release();
    b->SetFlag(OBJ_FLAG_SELECTED, true);
    // Differs from the first floor's 0, which makes the overlay draw the second floor, at local
    // height 1 and so at y = 3 + 1 = 4 in the world.
    b->m_Floor2 = 1;
    b->m_FloorHeight2 = 1.0f;
    PerspectiveCamera({-13, 13, -11}, {1, 1, 5});
    Draw("rooms_overlays.png");
    // From inside the first room: its walls around the eye, the door and the second room behind it.
    b->SetFlag(OBJ_FLAG_SELECTED, false);
    PerspectiveCamera({-9, 2.5f, 5}, {5, 2, 5});
    Draw("rooms_overlays_inside.png");
}

TEST_F(TwoRoomLevel, DoorCulledByItsViewDistance)
{
    // The eye is about 9 from the door's centre: a view distance of 0.5 (5 units) shuts it, 2 opens it.
    const struct {
        float viewDist;
        int seen;
    } cases[] = {{0.5f, 0}, {2.0f, 1}};
    for (const auto& c : cases) {
        // The distance is about 9.003. At 10 units for each 1 of view distance, 0.5 reaches 5 and
        // falls short, while 2 reaches 20.
        portal->SetViewDist(c.viewDist);
        ResetCounts();
        PerspectiveCamera({-9, 2.5f, 5}, {5, 2, 5});
        DrawFrame();
        EXPECT_EQ(seenInB->slot.record.count, c.seen) << c.viewDist;
    }
}

TEST_F(TwoRoomLevel, MovedBrushChangesRoom)
{
    const Vector3 intoA = {-5, 1.5f, 5};
    seenInB->Place(intoA, {2, 3, 2});
    // Placing the brush does not move it between rooms by itself. The old room goes first, as the
    // brush still belongs to it.
    world->UpdateObjectVisArea(b);   // lets it go
    world->UpdateObjectVisArea(a);   // takes it in
    EXPECT_EQ(seenInB->GetVisArea(), a);
    // A disabled room keeps no members.
    a->SetDisabled(true);
    // SetDisabled lets the members go at once, with no further update call.
    EXPECT_EQ(inA->GetVisArea(), nullptr);
    EXPECT_TRUE(a->Members().empty());
}

TEST_F(TwoRoomLevel, LevelFileKeepsRoomsDoorAndOccluder)
{
    // Loading makes objects through the factories, so these must be registered before LoadProject.
    RegisterVisibilityKinds();
    auto wall = std::make_unique<OccluderObject>();
    wall->GetOccluderShape() = WallX(-4.1f, 0, 4, 0, 3.5f);
    wall->ResetTransform();
    wall->SetUniqueId(77);
    wall->SetName("Wall");
    ASSERT_TRUE(world->AttachObject(wall.get()));
    wall.release();
    portal->SetViewDist(3.0f);
    // The process id in the name keeps test runs at the same time from sharing a file.
    const std::string path = (std::filesystem::temp_directory_path() / ("vis_rooms_" + std::to_string(getpid()) + ".qlp")).string();
    ASSERT_TRUE(world->SaveProject(path.c_str()));
    {
        ::Zint::Test::ScopedCollect quiet;   // the test brushes have no factory
        ASSERT_TRUE(world->LoadProject(path.c_str()));
    }
    std::remove(path.c_str());
    std::vector<VisAreaObject*> rooms;
    // The loaded objects are looked up by class id; a, b and portal belong to the level as it was
    // before the load.
    world->ForEachInList(OBJ_CLASSID_VISAREA, [&](ObjectClass* o) { rooms.push_back(dynamic_cast<VisAreaObject*>(o)); });
    PortalObject* door = nullptr;
    world->ForEachInList(OBJ_CLASSID_PORTAL, [&](ObjectClass* o) { door = dynamic_cast<PortalObject*>(o); });
    OccluderObject* occluder = nullptr;
    world->ForEachInList(OBJ_CLASSID_OCCLUDER, [&](ObjectClass* o) { occluder = dynamic_cast<OccluderObject*>(o); });
    ASSERT_EQ(rooms.size(), 2u);
    ASSERT_NE(door, nullptr);
    ASSERT_NE(occluder, nullptr);
    EXPECT_STREQ(door->GetName(), "Door");
    EXPECT_FLOAT_EQ(door->GetViewDist(), 3.0f);
    EXPECT_EQ(occluder->GetUniqueId(), 77u);
    EXPECT_EQ(occluder->GetShape()->m_Vertices.size(), 4u);
    // The door is linked to its rooms again once the references are resolved.
    ASSERT_NE(door->GetFrontArea(), nullptr);
    ASSERT_NE(door->GetBackArea(), nullptr);
    EXPECT_STREQ(door->GetFrontArea()->GetName(), "RoomA");
    EXPECT_EQ(door->GetFrontArea()->GetNumInnerPortals(), 1);
    EXPECT_EQ(door->GetBackArea()->GetInnerPortal(0), static_cast<IRenderPortal*>(door));
    for (VisAreaObject* room : rooms) {
        EXPECT_TRUE(room->HasCompiledBsp());
        // GetAreaBox is in world space and IsPointInside takes a local point, so the centre goes
        // through the inverse matrix: (-5, 3, 5) becomes (0, 0, 0) for room A.
        EXPECT_TRUE(room->IsPointInside(room->GetInverseWorldMatrix()->TransformPoint(room->GetAreaBox().GetCenter())));
    }
    // Undoes the registration above, so that later tests do not find these factories.
    UnregisterObjectFactory(OBJ_CLASSID_OCCLUDER);
    UnregisterObjectFactory(OBJ_CLASSID_VISAREA);
    UnregisterObjectFactory(OBJ_CLASSID_PORTAL);
}

}  // namespace
}  // namespace Zint::RenderLevel
