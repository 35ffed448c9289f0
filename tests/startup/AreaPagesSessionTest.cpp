// Console sessions over the sample level in the top view: through the command panel's "Create Area"
// page an occluder is painted from a poly-shape file and a portal outline is drawn with the mouse,
// each one "Create" step, and Ctrl+Z takes both back; an AI area outlined the same way gets its
// triangles deleted and built again on its "Triangles" page and its pivot centred on its "Edit" page,
// each step taken back with Ctrl+Z.
#include "ConsoleSession.h"

#include "Panels/AreaPages.h"
#include "Shell/EditorWorldParts.h"

#include "World/Databases/Databases.h"
#include "World/Databases/tests/QPolyFile.h"
#include "World/AI/AIAreaObject.h"
#include "World/AreaObject.h"
#include "World/RenderView.h"
#include "World/SelectionManager.h"
#include "World/Visibility/AreaShapeSource.h"

#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Zint;

namespace {

class AreaSession : public shelltest::ConsoleSession {
protected:
    void SetUp() override
    {
        ConsoleSession::SetUp();
        RegisterEditorObjectKinds();
        RegisterAreaPanelPages();
        SetPolyShapeReader(ReadAreaShape);
    }
    void TearDown() override
    {
        SetPolyShapeReader(nullptr);
        ConsoleSession::TearDown();
    }
    ObjectClass* Only(uint32_t classId)
    {
        ObjectClass* found = nullptr;
        GetWorld().ForEachInList(classId, [&](ObjectClass* o) { found = o; });
        return found;
    }
};

} // namespace

TEST_F(AreaSession, AnOccluderPaintedAndAPortalOutlinedInTheTopViewAreTakenBackWithCtrlZ)
{
    OpenSampleInTopView();
    if (HasFatalFailure())
        return;
    const std::string shape = TempDir() + "/Pillar.qpoly";
    ASSERT_TRUE(Zint::Test::WriteQPoly(shape, Zint::Test::BoxShell({-3, 0, -3}, {3, 10, 3})));

    Line("click Objects/1013");   // the "Area" category
    Line("select Create Area/1030 OccluderArea");
    Line("answer " + shape);
    Line("click Create PolyShape/1007");   // "Browse": the file is painted
    Line("move 320 200");
    Line("mouse left click 320 200");
    ASSERT_EQ(GetWorld().CountObjects(OBJ_CLASSID_OCCLUDER), 1);
    EXPECT_STREQ(Only(OBJ_CLASSID_OCCLUDER)->GetName(), "Occluder01");
    EXPECT_STREQ(GetUndoName(), "Create");
    Line("mouse right click 320 200");   // painting ends
    Line("mouse left click 100 100");
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_OCCLUDER), 1);

    Line("select Create Area/1030 Portal");
    for (const char* corner : {"250 150", "390 150", "390 250"}) {
        Line(std::string("move ") + corner);
        Line(std::string("mouse left click ") + corner);
    }
    Line("move 250 250");
    Line("mouse left dbl 250 250");   // a fourth point, and the outline is finished
    ASSERT_EQ(GetWorld().CountObjects(OBJ_CLASSID_PORTAL), 1);
    auto* portal = dynamic_cast<AreaObject*>(Only(OBJ_CLASSID_PORTAL));
    ASSERT_NE(portal, nullptr);
    EXPECT_STREQ(portal->GetName(), "Portal01");
    EXPECT_EQ(portal->GetNumPoints(), 4);
    Vector3 a, b;
    portal->GetWorldPoint(&a, 0);
    portal->GetWorldPoint(&b, 1);
    EXPECT_GT((b - a).GetLength(), 10.0f) << "140 pixels of the top view";
    EXPECT_EQ(GetUndoCount(), 2);

    Line("key Ctrl+Z");
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_PORTAL), 0);
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_OCCLUDER), 1);
    Line("key Ctrl+Z");
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_OCCLUDER), 0);
}

TEST_F(AreaSession, AnAIAreasTrianglesAndPivotAreEditedOnItsPagesAndTakenBackWithCtrlZ)
{
    OpenSampleInTopView();
    if (HasFatalFailure())
        return;
    ObjectClass* sampleArea = Only(OBJ_CLASSID_AIAREA);   // the sample level's own
    Line("click Objects/1013");
    Line("select Create Area/1030 AIArea");
    for (const char* corner : {"250 150", "390 150", "390 250"}) {
        Line(std::string("move ") + corner);
        Line(std::string("mouse left click ") + corner);
    }
    Line("move 250 250");
    Line("mouse left dbl 250 250");
    AIAreaObject* area = nullptr;
    GetWorld().ForEachInList(OBJ_CLASSID_AIAREA, [&](ObjectClass* o) {
        if (o != sampleArea)
            area = dynamic_cast<AIAreaObject*>(o);
    });
    ASSERT_NE(area, nullptr);
    EXPECT_STREQ(area->GetName(), sampleArea ? "AIArea02" : "AIArea01");
    ASSERT_EQ(area->GetNumPoints(), 4);
    const std::vector<AIAreaTriangle> made = area->Triangles();
    ASSERT_FALSE(made.empty());
    auto corner = [&](uint32_t i) {
        Vector3 p;
        area->GetWorldPoint(&p, int(i));
        return p;
    };
    auto same = [](const std::vector<AIAreaTriangle>& a, const std::vector<AIAreaTriangle>& b) {
        auto key = [](const AIAreaTriangle& t) {
            std::vector<uint32_t> k(t.index, t.index + 3);
            std::sort(k.begin(), k.end());
            return k;
        };
        std::vector<std::vector<uint32_t>> ka, kb;
        for (const auto& t : a)
            ka.push_back(key(t));
        for (const auto& t : b)
            kb.push_back(key(t));
        std::sort(ka.begin(), ka.end());
        std::sort(kb.begin(), kb.end());
        return ka == kb;
    };

    static_cast<SelectionManager&>(GetWorld().GetSelectionManager()).SelectSingle(area);
    RunUntilIdle();   // the panel shows the area's pages
    ClearUndoHistory();
    // "Delete": a click inside the first triangle takes it away.
    const AIAreaTriangle gone = made.front();
    const Vector3 inside = (corner(gone.index[0]) + corner(gone.index[1]) + corner(gone.index[2])) / 3.0f;
    Line("click Triangles/1008");
    Line(At("move", ScreenOf(inside)));
    Line(At("mouse left click", ScreenOf(inside)));
    ASSERT_EQ(area->Triangles().size(), made.size() - 1);
    EXPECT_STREQ(GetUndoName(), "Delete Triangle");
    // "Create": its three corners clicked make it again.
    Line("click Triangles/1007");
    for (uint32_t i : gone.index) {
        Line(At("move", ScreenOf(corner(i))));
        Line(At("mouse left click", ScreenOf(corner(i))));
    }
    EXPECT_TRUE(same(area->Triangles(), made));
    EXPECT_STREQ(GetUndoName(), "Add Triangle");
    Line("mouse right click 600 380");   // the tool ends
    // "Center Pivot" on the "Edit" page: the pivot moves to the middle of the corners, which stay.
    Vector3 pivot, centre;
    area->GetPosition(&pivot);
    for (uint32_t i = 0; i < 4; ++i)
        centre += corner(i) / 4.0f;
    const Vector3 first = corner(0);
    Line("click Edit/1006");
    EXPECT_STREQ(GetUndoName(), "Center Pivot");
    EXPECT_EQ(GetUndoCount(), 3);
    Vector3 moved;
    area->GetPosition(&moved);
    EXPECT_NEAR((moved - centre).GetLength(), 0.0f, 1e-3f);
    EXPECT_NEAR((corner(0) - first).GetLength(), 0.0f, 1e-3f);

    Line("key Ctrl+Z");
    area->GetPosition(&moved);
    EXPECT_EQ(moved, pivot);
    EXPECT_NEAR((corner(0) - first).GetLength(), 0.0f, 1e-3f);
    Line("key Ctrl+Z");
    EXPECT_EQ(area->Triangles().size(), made.size() - 1);
    Line("key Ctrl+Z");
    EXPECT_TRUE(same(area->Triangles(), made));
}
