// The "Triangles" page of an AI area: the create and delete tools in the top view, and merging
// another AI area picked in the view, with their undo steps and the page-lifetime rule of its pick.
#include "Panels/AreaTriangles.h"
#include "Panels/tests/AreaPageFixture.h"

#include "World/AI/AIAreaObject.h"

namespace Zint::Test {
namespace {

using Triangles = std::vector<std::vector<uint32_t>>;

class TrianglesPage : public AreaPageTest {
protected:
    void SetUp() override
    {
        AreaPageTest::SetUp();
        area = AddAIArea("Field", {{0, 0, 0}, {20, 0, 0}, {20, 0, 20}, {0, 0, 20}}, false);
        Show(area);
        page = PageNamed<AreaTrianglesEditRollout>("Triangles");
        ASSERT_NE(page, nullptr);
        ClearUndoHistory();
    }
    AIAreaObject* AddAIArea(const char* name, const std::vector<Vector3>& points, bool triangulate)
    {
        auto a = std::make_unique<AIAreaObject>();
        EXPECT_TRUE(a->SetPoints(points.data(), int(points.size()), triangulate));
        return Attach(std::move(a), name);
    }
    static Triangles Of(const AIAreaObject& a)
    {
        Triangles out;
        for (const AIAreaTriangle& t : a.Triangles())
            out.push_back({t.index[0], t.index[1], t.index[2]});
        return out;
    }
    Vector3 Corner(int i) const
    {
        Vector3 p;
        area->GetWorldPoint(&p, i);
        return p;
    }
    AIAreaObject* area = nullptr;
    AreaTrianglesEditRollout* page = nullptr;
};

TEST_F(TrianglesPage, ThreeDifferentPointsMakeOneTriangleInClickOrder)
{
    Press(*page, AreaTrianglesEditRollout::kCreateId);
    auto* tool = dynamic_cast<TriangleCreateCtrl*>(page->GetTool());
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(host.current, tool);
    EXPECT_EQ(host.renders.size(), 1u);
    Click(Corner(2));
    Click(Corner(2));   // counted once
    Click({10, 0, 10}); // empty space
    EXPECT_EQ(tool->GetPickedCount(), 1);
    Click(Corner(0));
    EXPECT_TRUE(area->Triangles().empty());
    Click(Corner(3));
    EXPECT_EQ(Of(*area), (Triangles{{2, 0, 3}}));
    EXPECT_EQ(tool->GetPickedCount(), 0);
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Add Triangle");
    // The same three points again: refused, and the picking starts over.
    Click(Corner(0));
    Click(Corner(3));
    Click(Corner(2));
    EXPECT_EQ(Of(*area), (Triangles{{2, 0, 3}}));
    EXPECT_EQ(tool->GetPickedCount(), 0);
    EXPECT_EQ(GetUndoCount(), 1);
    UndoLast();
    EXPECT_TRUE(area->Triangles().empty());

    // A right drag leaves the tool running; a right click ends it and clears the boxes.
    const gui::Point p = ScreenOf({10, 0, 10});
    host.Route([&](IViewControl* c) { c->OnRButtonDown(0, TestViewHost::At(p.x, p.y)); });
    host.Route([&](IViewControl* c) { c->OnRButtonUp(0, TestViewHost::At(p.x + 5, p.y)); });
    EXPECT_EQ(page->GetTool(), tool);
    RightClick({10, 0, 10});
    EXPECT_EQ(page->GetTool(), nullptr);
    EXPECT_FALSE(Checked(*page, AreaTrianglesEditRollout::kCreateId));
    EXPECT_EQ(host.current, &select);
    EXPECT_TRUE(host.renders.empty());
}

TEST_F(TrianglesPage, AClickDeletesTheTriangleUnderItAndTheToolsTakeTurns)
{
    ASSERT_TRUE(area->AddTriangle(0, 1, 2, false));
    ASSERT_TRUE(area->AddTriangle(0, 2, 3, false));
    Press(*page, AreaTrianglesEditRollout::kCreateId);
    Press(*page, AreaTrianglesEditRollout::kDeleteId);   // one tool at a time
    ASSERT_NE(dynamic_cast<TriangleDeleteCtrl*>(page->GetTool()), nullptr);
    EXPECT_TRUE(Checked(*page, AreaTrianglesEditRollout::kDeleteId));
    EXPECT_FALSE(Checked(*page, AreaTrianglesEditRollout::kCreateId));
    EXPECT_EQ(host.current, page->GetTool());
    EXPECT_EQ(host.stack.size(), 1u) << "the create tool left the stack";

    Click({-10, 0, -10});   // no triangle there
    EXPECT_EQ(area->Triangles().size(), 2u);
    Click({15, 0, 4});      // inside the first
    EXPECT_EQ(Of(*area), (Triangles{{0, 2, 3}}));
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Delete Triangle");
    UndoLast();
    EXPECT_EQ(area->Triangles().size(), 2u);

    // Another tool taking the view ends it, and the page hears of it.
    ViewPickControl other;
    other.Begin(nullptr, -1);
    EXPECT_EQ(page->GetTool(), nullptr);
    EXPECT_FALSE(Checked(*page, AreaTrianglesEditRollout::kDeleteId));
}

TEST_F(TrianglesPage, AttachMergesAPickedAreaAndUndoSplitsThemExactly)
{
    ASSERT_TRUE(area->AddTriangle(0, 1, 2, false));
    AIAreaObject* other = AddAIArea("Yard", {{50, 0, 0}, {70, 0, 0}, {70, 0, 20}, {50, 0, 20}}, true);
    const Triangles otherTriangles = Of(*other);
    ASSERT_FALSE(otherTriangles.empty());
    const std::vector<AreaPoint> pointsBefore = area->Points();
    Vector3 positionBefore;
    area->GetPosition(&positionBefore);

    Press(*page, AreaTrianglesEditRollout::kAttachId);
    ASSERT_TRUE(page->GetPick().IsRunning());
    EXPECT_EQ(area->GetQuadTreeEntry()->m_FlagMask, 0u) << "the area cannot pick itself";
    Click(Corner(0));   // nothing there to pick: the pick goes on
    ASSERT_TRUE(page->GetPick().IsRunning());
    Click({60, 0, 12});
    EXPECT_FALSE(page->GetPick().IsRunning());
    EXPECT_FALSE(Checked(*page, AreaTrianglesEditRollout::kAttachId));
    EXPECT_EQ(area->GetQuadTreeEntry()->m_FlagMask, uint32_t(SELKIND_AIAREA));
    EXPECT_EQ(host.current, &select);

    ASSERT_EQ(area->GetNumPoints(), 8);
    Triangles merged = {{0, 1, 2}};
    for (const auto& t : otherTriangles)
        merged.push_back({t[0] + 4, t[1] + 4, t[2] + 4});
    EXPECT_EQ(Of(*area), merged);
    EXPECT_FALSE(world->ContainsObject(other, OBJ_CLASSID_AIAREA));
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Attach AIArea");

    UndoLast();
    EXPECT_TRUE(world->ContainsObject(other, OBJ_CLASSID_AIAREA));
    EXPECT_EQ(Of(*other), otherTriangles);
    EXPECT_EQ(Of(*area), (Triangles{{0, 1, 2}}));
    ASSERT_EQ(area->Points().size(), pointsBefore.size());
    for (size_t i = 0; i < pointsBefore.size(); ++i)
        EXPECT_EQ(area->Points()[i].position, pointsBefore[i].position) << i;
    Vector3 positionAfter;
    area->GetPosition(&positionAfter);
    EXPECT_EQ(positionAfter, positionBefore);
    RedoNext();
    EXPECT_EQ(Of(*area), merged);
    EXPECT_FALSE(world->ContainsObject(other, OBJ_CLASSID_AIAREA));

    // The history let go while the merge is done takes the merged area with it.
    const uint32_t handle = other->GetHandle();
    ClearUndoHistory();
    EXPECT_EQ(ObjectClass::FindByHandle(handle), nullptr);
}

TEST_F(TrianglesPage, OnlyAnotherAIAreaWithTrianglesIsAttachedAndAnUndoneMergeLeavesItInTheLevel)
{
    AIAreaObject* bare = AddAIArea("Bare", {{50, 0, 0}, {70, 0, 0}, {70, 0, 20}}, false);
    TestBrush* brush = AddBrush("Crate", {0, 0, 40});
    for (ObjectClass* o : {static_cast<ObjectClass*>(area), static_cast<ObjectClass*>(brush), static_cast<ObjectClass*>(bare),
                           static_cast<ObjectClass*>(nullptr)})
        page->AttachArea(o);
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_TRUE(world->ContainsObject(bare, OBJ_CLASSID_AIAREA)) << "its points would be lost";
    EXPECT_TRUE(messages.Saw("has no triangles to attach"));

    AIAreaObject* other = AddAIArea("Yard", {{50, 0, 30}, {70, 0, 30}, {70, 0, 50}}, true);
    page->AttachArea(other);
    ASSERT_EQ(GetUndoCount(), 1);
    UndoLast();
    ClearUndoHistory();
    EXPECT_TRUE(world->ContainsObject(other, OBJ_CLASSID_AIAREA));
}

TEST_F(TrianglesPage, APageThatGoesWhilePickingDeletesItsPickWithoutANotice)
{
    // The rule on its own: a pick deleted while it runs tells its client nothing.
    struct Client : IMessageClient {
        std::vector<uint32_t> heard;
        void OnMessage(void*, uint32_t message, uint32_t, uint32_t) override { heard.push_back(message); }
    } client;
    {
        PagePick pick;
        ASSERT_TRUE(pick.Begin(&client, int(SELKIND_BRUSH)));
        EXPECT_EQ(host.current, pick.GetTool());
    }
    EXPECT_TRUE(client.heard.empty());
    EXPECT_EQ(host.current, &select);

    Press(*page, AreaTrianglesEditRollout::kAttachId);
    ASSERT_TRUE(page->GetPick().IsRunning());
    TestBrush* brush = AddBrush("Crate", {0, 0, 40});
    Show(brush);   // the pages are made again: this one goes
    EXPECT_EQ(PageNamed<AreaTrianglesEditRollout>("Triangles"), nullptr);
    EXPECT_EQ(host.current, &select);
    EXPECT_TRUE(host.stack.empty());
    EXPECT_EQ(area->GetQuadTreeEntry()->m_FlagMask, uint32_t(SELKIND_AIAREA));
    Click({10, 0, 10});   // reaches no tool of the page that went

    // Another tool taking the view cancels a pick: the page hears it and clears its box.
    Show(area);
    page = PageNamed<AreaTrianglesEditRollout>("Triangles");
    ASSERT_NE(page, nullptr);
    Press(*page, AreaTrianglesEditRollout::kAttachId);
    Press(*page, AreaTrianglesEditRollout::kCreateId);
    EXPECT_FALSE(page->GetPick().IsRunning());
    EXPECT_FALSE(Checked(*page, AreaTrianglesEditRollout::kAttachId));
    EXPECT_EQ(area->GetQuadTreeEntry()->m_FlagMask, uint32_t(SELKIND_AIAREA));
    EXPECT_EQ(host.current, page->GetTool());
}

} // namespace
} // namespace Zint::Test
