// The geometry helper's "Edit" page: the fit of every selected helper to two points along an axis,
// with and without "Fit Normal", as one "Edit Geom" step; selections that hold other objects.
#include "Panels/GeomHelperRollout.h"
#include "Panels/tests/AIPageFixture.h"

#include "Editing/ShapeCreateControl.h"

#include "World/Objects/Effects/GeomHelperObject.h"

#include <cmath>

namespace Zint::Test {
namespace {

using G = GeomHelperRollout;

class GeomHelperPage : public AIPageTest {
protected:
    void SetUp() override
    {
        AIPageTest::SetUp();
        G::s_FitNormal = true;
    }
    void TearDown() override
    {
        G::s_FitNormal = true;
        AIPageTest::TearDown();
    }
    GeomHelperObject* AddHelper(const char* name, const Vector3& at)
    {
        auto helper = std::make_unique<GeomHelperObject>();
        helper->SetPosition(&at);
        return Attach(std::move(helper), name);
    }
    static void ExpectNear(const Vector3& got, const Vector3& want, const char* what)
    {
        EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
        EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
        EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
    }
    static Vector3 Position(const ObjectClass& o)
    {
        Vector3 p;
        o.GetPosition(&p);
        return p;
    }
    static Quaternion Rotation(const ObjectClass& o)
    {
        Quaternion q;
        o.GetRotation(&q);
        return q;
    }
};

TEST_F(GeomHelperPage, TwoPointsGiveTheAxisSizeAndCentreAndWithFitNormalTheRotation)
{
    const float s = std::sqrt(0.5f);
    const struct {
        const char* what;
        int axis;
        bool fit;
        Vector3 p0, p1;
        Vector3 size, position;
        Vector3 axisDirection;   // where the helper's axis points afterwards (either sign)
    } cases[] = {
        {"y on a wall", 1, false, {0, 1, 0}, {0, 3, 0}, {5, 2, 5}, {0, 2, 0}, {0, 1, 0}},
        {"x, the other extents kept", 0, false, {1, 0, 3}, {7, 9, 3}, {6, 5, 5}, {4, 0, 0}, {1, 0, 0}},
        {"z fitted along z: no turn", 2, true, {0, 0, -4}, {0, 0, 4}, {5, 5, 8}, {0, 0, 0}, {0, 0, 1}},
        {"y fitted vertically: n from the z axis", 1, true, {2, 0, 2}, {2, 4, 2}, {5, 4, 5}, {0, 2, 0}, {0, 1, 0}},
        {"x fitted along a diagonal", 0, true, {0, 0, 0}, {3, 0, 4}, {5, 5, 5}, {1.5f, 0, 2}, {0.6f, 0, 0.8f}},
        {"z fitted along a diagonal", 2, true, {0, 0, 0}, {-4, 0, 4}, {5, 5, 4 * std::sqrt(2.0f)}, {-2, 0, 2}, {-s, 0, s}},
        {"identical points change nothing", 1, true, {1, 1, 1}, {1, 1, 1}, {5, 5, 5}, {0, 0, 0}, {0, 1, 0}},
    };
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GeomHelperObject* helper = AddHelper("Helper", {0, 0, 0});
        Sel().SetSelection({helper});
        ClearUndoHistory();
        G::s_FitNormal = c.fit;
        ASSERT_TRUE(G::AlignGeomHelpers(c.axis, c.p0, c.p1));
        ExpectNear(helper->GetSize(), c.size, "size");
        ExpectNear(Position(*helper), c.position, "position");
        const Vector3 turned = Rotation(*helper).RotateVector(axes[c.axis]);
        EXPECT_NEAR(std::fabs(turned.Dot(c.axisDirection)), 1.0f, 1e-4f);
        ASSERT_EQ(GetUndoCount(), 1);
        EXPECT_STREQ(GetUndoName(), "Edit Geom");
        Sel().ClearSelection();
        ClearUndoHistory();
        world->DetachObject(helper);
        delete helper;
    }
}

TEST_F(GeomHelperPage, OneStepUndoesEveryHelperAndOtherObjectsInTheSelectionStopTheFit)
{
    GeomHelperObject* helpers[3] = {AddHelper("H1", {0, 0, 0}), AddHelper("H2", {10, 0, 0}), AddHelper("H3", {0, 0, 10})};
    Sel().SetSelection({helpers[0], helpers[1], helpers[2]});
    ClearUndoHistory();
    ASSERT_TRUE(G::AlignGeomHelpers(0, {0, 0, 0}, {0, 6, 8}));
    std::vector<Vector3> fitted;
    for (GeomHelperObject* h : helpers) {
        EXPECT_NEAR(h->GetSize().x, 10.0f, 1e-4f) << h->GetName();
        fitted.push_back(Position(*h));
    }
    ASSERT_EQ(GetUndoCount(), 1);
    UndoLast();
    const Vector3 start[3] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(helpers[i]->GetSize(), Vector3(5, 5, 5));
        EXPECT_EQ(Position(*helpers[i]), start[i]);
        EXPECT_EQ(Rotation(*helpers[i]), Quaternion());
    }
    RedoNext();
    for (int i = 0; i < 3; ++i)
        ExpectNear(Position(*helpers[i]), fitted[size_t(i)], helpers[i]->GetName());

    // A waypoint or another tag point in the selection: nothing changes, no step.
    WayPointObject* wp = AddWayPoint("W", {0, 0, 30});
    auto spawn = std::make_unique<TagPointObject>();
    TagPointObject* point = Attach(std::move(spawn), "Spawn");
    for (ObjectClass* other : std::initializer_list<ObjectClass*>{wp, point}) {
        Sel().SetSelection({helpers[0], other});
        ClearUndoHistory();
        EXPECT_FALSE(G::AlignGeomHelpers(1, {0, 0, 0}, {0, 50, 0}));
        EXPECT_EQ(GetUndoCount(), 0);
        ExpectNear(Position(*helpers[0]), fitted[0], "kept");
    }
    Sel().ClearSelection();
    EXPECT_FALSE(G::AlignGeomHelpers(1, {0, 0, 0}, {0, 50, 0})) << "nothing selected";
}

TEST_F(GeomHelperPage, AnAxisButtonStartsTheTwoPointToolAndFitNormalIsSharedByEveryPage)
{
    GeomHelperObject* helper = AddHelper("Helper", {0, 0, 0});
    Show(helper);
    auto* page = PageNamed<GeomHelperRollout>("Edit");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Checked(*page, G::kFitNormalId));
    Press(*page, G::kFitNormalId);
    EXPECT_FALSE(G::s_FitNormal);

    Press(*page, G::kAxisIds[2]);
    Press(*page, G::kAxisIds[0]);   // another axis replaces the tool
    EXPECT_FALSE(Checked(*page, G::kAxisIds[2]));
    ASSERT_NE(page->GetShapeTool(), nullptr);
    EXPECT_EQ(page->GetAxis(), 0);
    ClearUndoHistory();
    Click({-4, 0, 0});
    Click({8, 0, 0});   // the second point ends the tool
    EXPECT_EQ(page->GetShapeTool(), nullptr);
    EXPECT_FALSE(Checked(*page, G::kAxisIds[0]));
    EXPECT_EQ(host.current, &select);
    EXPECT_NEAR(helper->GetSize().x, 12.0f, 0.1f) << "to the pixel";
    EXPECT_NEAR(Position(*helper).x, 2.0f, 0.1f);
    EXPECT_STREQ(GetUndoName(), "Edit Geom");

    // The next helper's page shows the shared state.
    GeomHelperObject* next = AddHelper("Next", {30, 0, 30});
    Show(next);
    page = PageNamed<GeomHelperRollout>("Edit");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(Checked(*page, G::kFitNormalId));
    Press(*page, G::kAxisIds[1]);
    Press(*page, G::kAxisIds[1]);   // pressed again: no tool
    EXPECT_EQ(page->GetShapeTool(), nullptr);
}

} // namespace
} // namespace Zint::Test
