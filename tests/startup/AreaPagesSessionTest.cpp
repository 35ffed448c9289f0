// A console session over the sample level in the top view: through the command panel's "Create Area"
// page an occluder is painted from a poly-shape file and a portal outline is drawn with the mouse,
// each one "Create" step, and Ctrl+Z takes both back.
#include "ConsoleSession.h"

#include "Panels/AreaPages.h"
#include "Shell/EditorWorldParts.h"

#include "World/Databases/Databases.h"
#include "World/Databases/tests/QPolyFile.h"
#include "World/AreaObject.h"
#include "World/Visibility/AreaShapeSource.h"

#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <string>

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
    ASSERT_NE(App().OpenDocumentFile(SampleLevel()), nullptr);
    ClearUndoHistory();
    View()->MoveWindow(gui::Rect::FromSize(0, 0, 640, 400));
    Line("cmd 32844");   // the top view
    ASSERT_STREQ(GetWorld().GetActiveView()->GetName(), "Top");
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
    EXPECT_EQ(GetUndoCount(), 2);

    Line("key Ctrl+Z");
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_PORTAL), 0);
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_OCCLUDER), 1);
    Line("key Ctrl+Z");
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_OCCLUDER), 0);
}
