// "Create Area" and its outlines, "Create PolyShape" and its painting, and the "Edit" page of an area:
// the vertex tool, "Center Pivot" and the poly-shape files.
#include "Panels/AreaRollouts.h"
#include "Panels/PolyShapeRollouts.h"
#include "Panels/tests/AreaPageFixture.h"

#include "Editing/AreaVertexEdit.h"
#include "Editing/ShapeCreateControl.h"

#include "World/AI/AIAreaObject.h"
#include "World/Visibility/OccluderObject.h"
#include "World/Visibility/PortalObject.h"

namespace Zint::Test {
namespace {

// Drives the object panel pages through fake clicks and button presses, then checks the world's
// object lists, the undo history and which tool the view host holds. AreaPages opens the create
// page and counts what the clicks made; EditPage builds on it with areas attached directly and
// point lists copied for comparison. A tool starts from a page, becomes host.current, receives the
// view clicks, and hands the view back to the select tool when it ends. Undo counts are absolute,
// so tests clear the history after setup wherever setup could have left steps. Page pointers hold
// only until the pages are made again, so they are looked up anew after that.
class AreaPages : public AreaPageTest {
protected:
    // Presses "Area" under the objects tab: its create page and, for the first row, "Create PolyShape".
    AreaObjectRollout* OpenCreatePage()
    {
        auto* button = tab->GetControl<gui::Button>(ObjectsTab::kAreaButton);
        EXPECT_NE(button, nullptr);
        if (button)
            button->Click();
        // Looked up after the click, because the click is what makes the page. The expectations
        // above do not stop the test, so callers assert that the result is not null before using
        // it.
        return PageNamed<AreaObjectRollout>("Create Area");
    }
    // An ASSERT here leaves only this helper, not the test that called it. A missing list is
    // therefore reported, but the caller goes on and checks its own results.
    void ChooseType(AreaObjectRollout& page, const char* text)
    {
        gui::ListBox* list = page.GetTypeList();
        ASSERT_NE(list, nullptr);
        list->ClickItem(list->FindStringExact(-1, text));
    }
    int Count(uint32_t classId) const { return world->CountObjects(classId); }
    // Each visit overwrites the pointer, so the object visited last remains, or null if the class
    // has no objects. Callers take this to be the newest object, which relies on the list being
    // walked in creation order.
    ObjectClass* Last(uint32_t classId) const
    {
        ObjectClass* last = nullptr;
        world->ForEachInList(classId, [&](ObjectClass* o) { last = o; });
        return last;
    }
};

TEST_F(AreaPages, TheAreaListOffersFiveTypesAndTheFirstOpensThePolyShapePageAtOnce)
{
    AreaObjectRollout* page = OpenCreatePage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Items(*page->GetTypeList()), (std::vector<std::string>{"VisibleArea", "OccluderArea", "Portal", "AIArea", "VectorMap"}));
    EXPECT_EQ(page->GetTypeList()->GetCurSel(), 0);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Objects", "Create Area", "Create PolyShape"}));
    ASSERT_EQ(page->GetSubPages().Count(), 1);
    // The cast is unchecked. It holds because this row's only sub page is the poly-shape page,
    // which the titles above have just confirmed for the first row.
    EXPECT_EQ(static_cast<PolyShapeCreateRollout*>(page->GetSubPages().Get(0))->GetClassId(), uint32_t(OBJ_CLASSID_VISAREA));

    ChooseType(*page, "OccluderArea");
    ASSERT_EQ(page->GetSubPages().Count(), 1);
    EXPECT_EQ(static_cast<PolyShapeCreateRollout*>(page->GetSubPages().Get(0))->GetClassId(), uint32_t(OBJ_CLASSID_OCCLUDER));
    ChooseType(*page, "Portal");
    EXPECT_EQ(page->GetSubPages().Count(), 0);
    ASSERT_NE(page->GetShapeTool(), nullptr);
    EXPECT_EQ(host.current, page->GetShapeTool());
    // Another row ends the outline without making anything from it.
    Click({0, 0, 0});
    Click({10, 0, 0});
    Click({10, 0, 10});
    // Three points are already enough for a portal if a right click closes the tool. The counts of
    // zero below therefore show that changing the row drops a finished outline, not merely one
    // that was too short.
    ChooseType(*page, "VisibleArea");
    EXPECT_EQ(page->GetShapeTool(), nullptr);
    EXPECT_EQ(host.current, &select);
    EXPECT_EQ(Count(OBJ_CLASSID_PORTAL), 0);
    EXPECT_EQ(GetUndoCount(), 0);
}

TEST_F(AreaPages, AnOutlineOfThreePointsOrMoreMakesOneObjectWithOneCreateStep)
{
    AreaObjectRollout* page = OpenCreatePage();
    ASSERT_NE(page, nullptr);
    // The rows depend on their order, because objects made by earlier rows stay in the world and
    // the names count on: Portal01, then Portal02. VectorMap makes the same class as AIArea but
    // numbers its own name, so it starts at 01 after two AI areas.
    struct Case {
        const char* type;
        int points;
        bool doubleClick;   // else a right click closes the tool
        uint32_t classId;
        const char* name;   // null: nothing is made
    } cases[] = {
        {"Portal", 4, true, OBJ_CLASSID_PORTAL, "Portal01"},
        {"Portal", 3, false, OBJ_CLASSID_PORTAL, "Portal02"},
        {"AIArea", 3, false, OBJ_CLASSID_AIAREA, "AIArea01"},
        {"AIArea", 5, true, OBJ_CLASSID_AIAREA, "AIArea02"},
        {"VectorMap", 4, true, OBJ_CLASSID_AIAREA, "VectorMap01"},
        {"Portal", 2, false, OBJ_CLASSID_PORTAL, nullptr},
        {"AIArea", 2, true, OBJ_CLASSID_AIAREA, nullptr},
    };
    // Each row clicks a prefix of this array: 3 points give a triangle, 4 the square, and 5 add a
    // corner at x = -10. All the outlines stay convex and share corner 0, which is checked below.
    const Vector3 corners[5] = {{0, 0, 0}, {20, 0, 0}, {20, 0, 20}, {0, 0, 20}, {-10, 0, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.points));
        // The previous row ends with a redo and so leaves a step behind. Clearing here lets each
        // row expect exactly 0 or 1 steps.
        ClearUndoHistory();
        ChooseType(*page, c.type);
        ASSERT_NE(page->GetShapeTool(), nullptr);
        const int before = Count(c.classId);
        for (int i = 0; i < c.points; ++i)
            Click(corners[i]);
        // The double click lands on the corner clicked last and must not count as another point:
        // four clicks and a double click still have to give GetNumPoints() == 4.
        if (c.doubleClick)
            DoubleClick(corners[c.points - 1]);
        // With three or more points the double click must have closed the tool alone, so no right
        // click is sent. The AIArea row with 2 points gets both, and still nothing may be made.
        if (!c.doubleClick || c.points < 3)
            RightClick({50, 0, 50});   // closes the tool ('FCSL')
        EXPECT_EQ(page->GetShapeTool(), nullptr);
        EXPECT_EQ(host.current, &select);
        if (!c.name) {
            EXPECT_EQ(Count(c.classId), before);
            EXPECT_EQ(GetUndoCount(), 0);
            continue;
        }
        ASSERT_EQ(Count(c.classId), before + 1);
        auto* made = dynamic_cast<AreaObject*>(Last(c.classId));
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->GetName(), c.name);
        EXPECT_EQ(made->GetNumPoints(), c.points);
        Vector3 world0;
        // Read in world space, because the object's pivot need not lie at the world origin and a
        // local point could differ from the place clicked.
        made->GetWorldPoint(&world0, 0);
        EXPECT_NEAR(world0.x, corners[0].x, 1e-3f);
        EXPECT_NEAR(world0.z, corners[0].z, 1e-3f);
        if (auto* ai = dynamic_cast<AIAreaObject*>(made)) {
            // Both kinds share one class id, so only the flags tell them apart. A vector map must
            // have both flags set, and a plain AI area neither.
            const bool vectorMap = std::string(c.type) == "VectorMap";
            EXPECT_EQ((ai->GetAreaFlags() & AIAREA_VECTOR_MAP) != 0, vectorMap);
            EXPECT_EQ((ai->GetAreaFlags() & AIAREA_HIDE_TRIANGLES) != 0, vectorMap);
            EXPECT_FALSE(ai->Triangles().empty()) << "the area triangulates itself";
        }
        ASSERT_EQ(GetUndoCount(), 1);
        EXPECT_STREQ(GetUndoName(), "Create");
        UndoLast();
        EXPECT_EQ(Count(c.classId), before);
        // The redo also puts the object back for the following rows, whose starting count and
        // expected names include it.
        RedoNext();
        EXPECT_EQ(Count(c.classId), before + 1);
    }
}

// ---- poly shapes ----

TEST(PolyShapeList, EntriesShowTheFileNameWithoutFoldersAndExtension)
{
    const std::string longName(300, 'w');
    // Both slash styles and the "editor:" prefix are cut, but only the last extension goes:
    // "Hall.big.qpoly" keeps "Hall.big".
    const struct {
        std::string path, text;
    } cases[] = {
        {"editor:PolyShapes\\Room.qpoly", "Room"},
        {"/game/shapes/Hall.big.qpoly", "Hall.big"},
        {"Plain", "Plain"},
        {"dir/" + longName + ".qpoly", longName},   // no fixed buffer cuts a long name
    };
    for (const auto& c : cases)
        EXPECT_EQ(PolyShapeListText(c.path.c_str()), c.text) << c.path;
}

TEST_F(AreaPages, APolyShapePaintsOneOccluderPerClickUntilARightClick)
{
    WriteBoxShape("Wall", {10, 5, 1});
    WriteBoxShape("Column", {2, 8, 2});
    // The scan has to come after the files are written and before the page opens, since the page
    // fills its list from the database. The list comes out sorted, so Column is row 0 and Wall row
    // 1 although Wall was written first.
    PolyShapeDB::Scan();
    AreaObjectRollout* create = OpenCreatePage();
    ASSERT_NE(create, nullptr);
    ChooseType(*create, "OccluderArea");
    auto* page = static_cast<PolyShapeCreateRollout*>(create->GetSubPages().Get(0));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Items(*page->GetList()), (std::vector<std::string>{"Column", "Wall"}));
    page->GetList()->ClickItem(1);   // a single click only selects
    EXPECT_EQ(page->GetPaintControl(), nullptr);
    page->GetList()->DoubleClickItem(1);
    PolyShapePaintControl* paint = page->GetPaintControl();
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(host.current, paint);
    EXPECT_EQ(paint->GetShapeName(), PolyShapeDB::GetName(1));
    page->GetList()->ClickItem(0);
    page->GetList()->DoubleClickItem(0);   // while painting, another entry does nothing
    EXPECT_EQ(page->GetPaintControl(), paint);
    EXPECT_EQ(paint->GetShapeName(), PolyShapeDB::GetName(1));

    // With 01 taken, the two clicks below must give Occluder02 and Occluder03.
    ObjectClass::RegisterUniqueName("Occluder01");   // a name in use is skipped
    Click({30, 0, 40});
    Click({-30, 0, 10});
    ASSERT_EQ(world->CountObjects(OBJ_CLASSID_OCCLUDER), 2);
    ASSERT_EQ(GetUndoCount(), 2);
    EXPECT_STREQ(GetUndoName(), "Create");
    std::vector<std::string> names;
    world->ForEachInList(OBJ_CLASSID_OCCLUDER, [&](ObjectClass* o) {
        names.push_back(o->GetName());
        auto* occluder = static_cast<OccluderObject*>(o);
        EXPECT_EQ(occluder->GetNumPoints(), 8);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"Occluder02", "Occluder03"}));
    Vector3 at;
    Last(OBJ_CLASSID_OCCLUDER)->GetPosition(&at);
    EXPECT_NEAR(at.x, -30.0f, 0.5f);
    EXPECT_NEAR(at.z, 10.0f, 0.5f);

    RightClick({0, 0, 0});
    EXPECT_EQ(page->GetPaintControl(), nullptr);
    EXPECT_EQ(host.current, &select);
    // Row 0 has been selected since the clicks made during the painting, so this double click
    // starts Column where the first painting used Wall.
    page->GetList()->DoubleClickItem(0);   // after the end a double click paints the shape chosen
    ASSERT_NE(page->GetPaintControl(), nullptr);
    EXPECT_EQ(page->GetPaintControl()->GetShapeName(), PolyShapeDB::GetName(0));
}

TEST_F(AreaPages, BrowsePaintsAFileThatARescanKeepsWhileADatabaseShapeEnds)
{
    const std::string file = WriteBoxShape("Loose", {3, 3, 3});
    const std::string broken = TempDir() + "/Broken.qpoly";
    // The file stands in the scanned folder too. The rescan below lists it as "Broken", so the
    // list goes by file names and does not leave out a file that cannot be read.
    if (FILE* f = std::fopen(broken.c_str(), "wb")) {
        std::fputs("not a shape", f);
        std::fclose(f);
    }
    AreaObjectRollout* create = OpenCreatePage();
    ASSERT_NE(create, nullptr);
    auto* page = static_cast<PolyShapeCreateRollout*>(create->GetSubPages().Get(0));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetList()->GetCount(), 0) << "the database was not scanned";

    // A file that does not read starts nothing.
    Answers().AnswerFile({broken});
    // The answer has to be queued before the press, because the button asks for the file while it
    // is being handled.
    page->PressButton(PolyShapeDataRollout::kBrowseId);
    EXPECT_EQ(page->GetPaintControl(), nullptr);
    EXPECT_EQ(host.current, &select);
    ASSERT_FALSE(Answers().FileDialogs().empty());
    EXPECT_EQ(Answers().FileDialogs().back().title, "Select PolyShape");
    EXPECT_EQ(Answers().FileDialogs().back().filter, "Quorin PolyShape (*.qpoly)|*.qpoly||");

    Answers().AnswerFile({file});
    page->PressButton(PolyShapeDataRollout::kBrowseId);
    ASSERT_NE(page->GetPaintControl(), nullptr);
    EXPECT_TRUE(page->GetPaintControl()->IsPaintingFile());
    page->PressButton(PolyShapeDataRollout::kUpdateId);   // the rescan keeps a file's painting
    EXPECT_EQ(Items(*page->GetList()), (std::vector<std::string>{"Broken", "Loose"}));
    ASSERT_NE(page->GetPaintControl(), nullptr);
    Click({0, 0, 0});
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_VISAREA), 1);
    EXPECT_STREQ(Last(OBJ_CLASSID_VISAREA)->GetName(), "VisArea01");
    EXPECT_STREQ(static_cast<VisAreaObject*>(Last(OBJ_CLASSID_VISAREA))->m_PolyShapeName.GetText(), file.c_str());

    RightClick({0, 0, 0});
    // Row 1 is "Loose"; row 0 is the broken file, which could not start a painting.
    page->GetList()->ClickItem(1);
    page->GetList()->DoubleClickItem(1);
    ASSERT_NE(page->GetPaintControl(), nullptr);
    EXPECT_FALSE(page->GetPaintControl()->IsPaintingFile());
    page->PressButton(PolyShapeDataRollout::kUpdateId);   // a database shape is gone with the rescan
    EXPECT_EQ(page->GetPaintControl(), nullptr);
    EXPECT_EQ(host.current, &select);
    // Leaving the page ends the painting without a notice.
    page->GetList()->ClickItem(1);   // the list was filled again
    page->GetList()->DoubleClickItem(1);
    ASSERT_NE(page->GetPaintControl(), nullptr);
    // Only the host is read after this click, as the page pointer may no longer be valid.
    tab->GetControl<gui::Button>(ObjectsTab::kAreaButton)->Click();
    EXPECT_EQ(host.current, &select);
    EXPECT_TRUE(host.renders.empty());
}

// ---- the area edit page ----

class EditPage : public AreaPages {
protected:
    // The area is triangulated from its points and then handed over to Attach. The pointer
    // returned does not own it.
    AIAreaObject* AddAIArea(const char* name, const std::vector<Vector3>& points)
    {
        auto area = std::make_unique<AIAreaObject>();
        EXPECT_TRUE(area->SetPoints(points.data(), int(points.size()), true));
        return Attach(std::move(area), name);
    }
    // Returns a copy, so a list taken before an edit stays as it was. Moving the pivot changes
    // local points but not world points, which is why the tests need both lists.
    static std::vector<Vector3> LocalPoints(const AreaObject& area)
    {
        std::vector<Vector3> out(size_t(area.GetNumPoints()));
        for (size_t i = 0; i < out.size(); ++i)
            area.GetPoint(&out[i], int(i));
        return out;
    }
    static std::vector<Vector3> WorldPoints(const AreaObject& area)
    {
        std::vector<Vector3> out(size_t(area.GetNumPoints()));
        for (size_t i = 0; i < out.size(); ++i)
            area.GetWorldPoint(&out[i], int(i));
        return out;
    }
    static Vector3 Position(const ObjectClass& o)
    {
        Vector3 p;
        o.GetPosition(&p);
        return p;
    }
    // For values that went through arithmetic; undo results are compared with == instead. The size
    // check returns early, so the loop cannot index past the shorter list.
    static void ExpectNear(const std::vector<Vector3>& a, const std::vector<Vector3>& b)
    {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_NEAR(a[i].x, b[i].x, 1e-3f) << i;
            EXPECT_NEAR(a[i].y, b[i].y, 1e-3f) << i;
            EXPECT_NEAR(a[i].z, b[i].z, 1e-3f) << i;
        }
    }
    static std::string Text(gui::Dialog& page, uint32_t id) { return page.GetDlgItem(id)->GetWindowText(); }
};

TEST_F(EditPage, TheVertexToolEditsPointsAndEachEditIsUndoneExactly)
{
    AIAreaObject* area = AddAIArea("Field", {{0, 0, 0}, {20, 0, 0}, {20, 0, 20}, {0, 0, 20}});
    Show(area);
    auto* page = PageNamed<AreaEditRollout>("Edit");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Text(*page, AreaEditRollout::kNumPointsId), "4");
    // The page is cast to its IMessageClient base first, because a base part can have a different
    // address from the whole object, and comparing the bare page pointer as void* could then fail.
    EXPECT_EQ(area->GetPointClient(), static_cast<void*>(static_cast<IMessageClient*>(page)));
    // The utility buttons do nothing without the tool.
    Press(*page, AreaEditRollout::kInsertId);
    EXPECT_EQ(area->GetNumPoints(), 4);

    Press(*page, AreaEditRollout::kEditId);
    AreaVertexEditControl* tool = page->GetVertexTool();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(host.current, tool);
    // Center Pivot and Import change the points as a whole, so they are disabled while the vertex
    // tool is working on them.
    EXPECT_FALSE(Enabled(*page, AreaEditRollout::kCenterPivotId));
    EXPECT_FALSE(Enabled(*page, AreaEditRollout::kImportId));

    const std::vector<Vector3> before = LocalPoints(*area);
    ClearUndoHistory();
    tool->GetSelection()->SetSelection(std::vector<int>{1}.data(), 1);
    // Begin, Transform and End together form one undo step, which the single UndoLast below takes
    // back completely.
    tool->BeginTransform();
    const Vector3 step(3.5f, 0, -1.25f);
    tool->Transform(&step, true);
    tool->EndTransform();
    EXPECT_NE(LocalPoints(*area), before);
    ASSERT_STREQ(GetUndoName(), "Move Vertices");
    UndoLast();
    // Compared exactly: undo has to give back the same values, without the rounding that moving
    // back by the step could leave.
    EXPECT_EQ(LocalPoints(*area), before);

    // Insert and Delete go to the tool; the page follows the area's count.
    tool->GetSelection()->SetSelection(std::vector<int>{0, 1}.data(), 2);
    Press(*page, AreaEditRollout::kInsertId);
    EXPECT_EQ(area->GetNumPoints(), 5);
    EXPECT_EQ(Text(*page, AreaEditRollout::kNumPointsId), "5");
    tool->GetSelection()->SetSelection(std::vector<int>{2}.data(), 1);
    Press(*page, AreaEditRollout::kDeleteId);
    EXPECT_EQ(area->GetNumPoints(), 4);
    EXPECT_EQ(Text(*page, AreaEditRollout::kNumPointsId), "4");

    // Another tool taking the view ends the edit, and the page shows it.
    ViewPickControl other;
    other.Begin(nullptr, -1);
    EXPECT_EQ(page->GetVertexTool(), nullptr);
    EXPECT_FALSE(Checked(*page, AreaEditRollout::kEditId));
    EXPECT_TRUE(Enabled(*page, AreaEditRollout::kCenterPivotId));
}

TEST_F(EditPage, CenterPivotMovesThePivotAndKeepsThePointsAndUndoRedoGiveBothBackExactly)
{
    AIAreaObject* area = AddAIArea("Field", {{0, 0, 0}, {20, 0, 0}, {20, 0, 20}, {0, 0, 20}});
    // The pivot off the centre, the points where they were.
    CenterPivotUndo::MovePivot(*area, {6, 0, -4});
    Show(area);
    auto* page = PageNamed<AreaEditRollout>("Edit");
    ASSERT_NE(page, nullptr);
    const std::vector<Vector3> localBefore = LocalPoints(*area), worldBefore = WorldPoints(*area);
    const Vector3 pivotBefore = Position(*area);
    ClearUndoHistory();
    Press(*page, AreaEditRollout::kCenterPivotId);
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Center Pivot");
    const Vector3 centre = Position(*area);
    // The corners run from 0 to 20 in x and z, so the centre is at 10, 10.
    EXPECT_NEAR(centre.x, 10.0f, 1e-3f);
    EXPECT_NEAR(centre.z, 10.0f, 1e-3f);
    ExpectNear(WorldPoints(*area), worldBefore);
    // Kept so that the redo can be compared exactly with the first result, not only within a
    // tolerance.
    const std::vector<Vector3> localAfter = LocalPoints(*area);

    UndoLast();
    EXPECT_EQ(LocalPoints(*area), localBefore);
    EXPECT_EQ(Position(*area), pivotBefore);
    RedoNext();
    EXPECT_EQ(LocalPoints(*area), localAfter);
    EXPECT_EQ(Position(*area), centre);

    // Centred already: a record with no offset.
    Press(*page, AreaEditRollout::kCenterPivotId);
    ASSERT_EQ(GetUndoCount(), 2);
    ExpectNear(LocalPoints(*area), localAfter);
}

TEST_F(EditPage, PolyShapeButtonsFollowTheKindAndAFileReplacesAVisibilityAreasShape)
{
    AIAreaObject* ai = AddAIArea("Field", {{0, 0, 0}, {20, 0, 0}, {20, 0, 20}});
    Show(ai);
    auto* page = PageNamed<AreaEditRollout>("Edit");
    ASSERT_NE(page, nullptr);
    for (uint32_t id : {AreaEditRollout::kImportId, AreaEditRollout::kExportId, AreaEditRollout::kReloadId,
                        AreaEditRollout::kSetId})
        EXPECT_FALSE(Enabled(*page, id)) << id;

    VisAreaObject* room = AddBoxArea("Room", {0, 0, 0}, {10, 10, 10});
    Show(room);
    // Showing another object makes the pages again, so the pointer to the AI area's page must not
    // be used any longer.
    page = PageNamed<AreaEditRollout>("Edit");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Enabled(*page, AreaEditRollout::kImportId));
    EXPECT_TRUE(Enabled(*page, AreaEditRollout::kReloadId));
    EXPECT_TRUE(Enabled(*page, AreaEditRollout::kSetId));
    EXPECT_FALSE(Enabled(*page, AreaEditRollout::kExportId)) << "no kind writes its shape";

    const std::string file = WriteBoxShape("Hall", {20, 4, 6});
    Answers().AnswerFile({file});
    Press(*page, AreaEditRollout::kSetId);   // chosen, not applied
    EXPECT_EQ(Text(*page, AreaEditRollout::kPathId), file);
    // AddBoxArea takes full sizes, so 10 gives a maximum of 5. That value still standing proves
    // the chosen file has not touched the area.
    EXPECT_NEAR(room->m_LocalBox.max.x, 5.0f, 1e-4f);
    Press(*page, AreaEditRollout::kReloadId);
    // WriteBoxShape's numbers come back as the maximum itself: 20 gives 20, not 10.
    EXPECT_NEAR(room->m_LocalBox.max.x, 20.0f, 1e-4f);
    EXPECT_STREQ(room->m_PolyShapeName.GetText(), file.c_str());
    // A compiled BSP would belong to the old shape, so the area must not have one after the file
    // replaced it.
    EXPECT_FALSE(room->HasCompiledBsp());

    // A file that does not read leaves the area as it is.
    const std::string missing = TempDir() + "/Missing.qpoly";
    EXPECT_FALSE(page->ApplyPolyShapeFile(missing));
    EXPECT_TRUE(messages.Saw("WARNING: Failed to load polyshape " + missing));
    // Still the 20 from Hall: the failed load neither cleared the box nor put the old 5 back.
    EXPECT_NEAR(room->m_LocalBox.max.x, 20.0f, 1e-4f);
}

} // namespace
} // namespace Zint::Test
