// Console sessions over the sample level that work the Terrain tab's "Vegetation" page as a user
// does: a category and a plant object made in its tree, a paint stroke with a fixed seed taken back
// and painted again the same, a rubber band in the top view that selects exactly the instances
// inside, a gizmo move, scale, rotate and Delete each undone and redone, the grid's settings and
// brightness, the tree's shown states clicked in its check boxes, and a deleted object brought back.
#include "ConsoleSession.h"
#include "SampleModels.h"

#include "Editing/TransformManager.h"
#include "Panels/TerrainTab.h"
#include "Shell/EditorCommands.h"
#include "Shell/EditorResources.h"
#include "Panels/VegetationPaintCtrl.h"
#include "Panels/VegetationRollout.h"
#include "Panels/VegetationViewCtrl.h"
#include "Shell/EditorWorldParts.h"
#include "World/Vegetation/Vegetation.h"
#include "World/Vegetation/VegetationQuadTree.h"

#include "Kernel/ConCommand.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/ScriptedPrompter.h"
#include "Undo/UndoInterface.h"
#include "script/ScriptRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace Zint;

namespace {

class VegetationSession : public shelltest::ConsoleSession {
protected:
    void PrepareFrontEnd(gui::ConsoleFrontEnd& frontEnd) override
    {
        gui::ConsoleFrontEnd::Handlers handlers;
        handlers.consoleLine = [](std::string_view line) {
            const std::string text(line);
            ExecuteCommand(text.c_str(), GetOutputDevice());
        };
        handlers.isConsoleCommand = [](std::string_view name) { return ConCommand::Find(std::string(name).c_str()) != nullptr; };
        handlers.scriptLine = [](std::string_view line) { RunScriptLine(std::string(line).c_str()); };
        frontEnd.SetHandlers(std::move(handlers));
        m_FrontEnd = &frontEnd;
    }
    gui::ConsoleFrontEnd* m_FrontEnd = nullptr;
    void SetUp() override
    {
        shelltest::ConsoleSession::SetUp();
        RegisterEditorObjectKinds();
        StartScripting("editor:none.lua");
        VegetationRollout::KeptRadius() = 15;
    }
    void TearDown() override
    {
        DestroyScripting();
        g_SnapToTerrain = false;
        shelltest::ConsoleSession::TearDown();
    }

    Vegetation& Veg() { return *GetWorldVegetation(); }

    // The sample level in a 640 x 400 view with the Vegetation page open on the plant "crate" of a
    // category "Plants", made through the page's buttons.
    void OpenVegetationPage()
    {
        ASSERT_NE(App().OpenDocumentFile(SampleLevel()), nullptr);
        if (!Veg().GetQuadTree().HasRoot())
            ASSERT_TRUE(GetWorld().RebuildQuadTree(2048.0f, 2048.0f, -100.0f, 400.0f, 64.0f));
        ClearUndoHistory();
        View()->MoveWindow(gui::Rect::FromSize(0, 0, 640, 400));
        View()->Invalidate(false);
        View()->UpdateWindow();
        Line("select 1000 Terrain");
        Line("click Terrain Modifiers/" + std::to_string(TerrainTab::kVegetation));
        ASSERT_NE(VegetationRollout::Get(), nullptr);
        AnswerString("Plants");
        Line("click Vegetation/1007");
        Line("select Vegetation/1042 Plants");
        // The sample's crate as a model file of the test's own.
        const std::string model = TempDir() + "/crate.zmf";
        {
            const std::string bytes = SampleModelFile(kSampleCrateModel);
            std::ofstream(model, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        }
        Line("answer " + model);
        Line("click Vegetation/1006");
        Line("select Vegetation/1042 Plants/crate");
        ASSERT_NE(Page().GetSelectedObject(), nullptr);
        EXPECT_EQ(std::string(Page().GetSelectedObject()->m_Name.c_str()), "crate");
    }
    // The string dialog's next answer: the text, then OK.
    static void AnswerString(std::string text)
    {
        dynamic_cast<gui::ScriptedPrompter&>(gui::GetPrompter()).AnswerDialog(res::IDD_EDIT_STRING, [text](gui::Dialog& d) {
            d.GetDlgItem(res::IDC_EDIT)->SetWindowText(text);
            return IDOK;
        });
    }
    VegetationRollout& Page() { return *VegetationRollout::Get(); }
    VegetationViewCtrl& Control() { return *VegetationViewCtrl::Get(); }
    std::string CounterText(uint32_t id) { return Page().GetDlgItemText(id); }
    std::vector<Vector3> Positions()
    {
        std::vector<Vector3> p;
        for (int i = 0; i < Veg().GetNumInstances(); ++i)
            p.push_back(Veg().GetInstance(i)->GetPosition());
        return p;
    }
    // A stroke of the left button across the middle of the view.
    void Stroke()
    {
        const gui::Point a{300, 200}, b{340, 210};
        Line(At("move", a));
        Line(At("mouse left down", a));
        for (int i = 1; i <= 4; ++i)
            Line("move " + std::to_string(a.x + (b.x - a.x) * i / 4) + " " + std::to_string(a.y + (b.y - a.y) * i / 4) +
                 " ");
        Line(At("mouse left up", b));
    }
};

} // namespace

TEST_F(VegetationSession, ThePageMakesObjectsAndAStrokeWithASeedIsOneStepThatPaintsTheSameAgain)
{
    OpenVegetationPage();
    EXPECT_TRUE(r_vegetation.GetBool());
    EXPECT_TRUE(g_SnapToTerrain);
    EXPECT_EQ(Page().GetControl<gui::Slider>(VegetationRollout::kRadius)->GetPos(), 15);
    EXPECT_EQ(CounterText(VegetationRollout::kTotalObjects), "1");
    EXPECT_TRUE(Page().GetDlgItem(VegetationRollout::kPaint)->IsWindowEnabled());

    // The grid edits the object; with the category chosen, every object of it.
    VegetationObject* crate = Page().GetSelectedObject();
    ASSERT_NE(Page().GetPropertyCtrl(), nullptr);
    EXPECT_EQ(Page().GetPropertyCtrl()->FindByName("Lod0")->text, crate->GetLodModelName(0).c_str());
    Line("set Vegetation/10000 ViewDist=100");
    EXPECT_EQ(crate->m_FarDistSq, 1000000.0f);
    Line("set Vegetation/10000 Painting/Density=2");
    EXPECT_EQ(crate->m_PaintDensity, 2.0f);
    Line("set Vegetation/10000 Reflection=false");
    EXPECT_TRUE(crate->HasFlag(VEG_NO_REFLECTION));
    Line("select Vegetation/1042 Plants");
    ASSERT_NE(Page().GetPropertyCtrl(), nullptr);
    EXPECT_EQ(Page().GetPropertyCtrl()->FindByName("Lod0"), nullptr);
    Line("set Vegetation/10000 CastShadow=true");
    EXPECT_TRUE(crate->HasFlag(VEG_CAST_SHADOW));
    Line("set Vegetation/10000 Painting/Density=1");
    Line("select Vegetation/1042 Plants/crate");

    // The seed is a console variable like the others: "setv" sets it. Its bare name is no command, which
    // the console drops without a word; the session's front end refuses such a line.
    Line("con setv veg_paintseed 77");
    EXPECT_EQ(veg_paintseed.GetInt(), 77);
    EXPECT_FALSE(m_FrontEnd->ExecuteLine("con veg_paintseed 5"));
    ExecuteCommand("veg_paintseed 5", GetOutputDevice());
    EXPECT_EQ(veg_paintseed.GetInt(), 77);
    Line("set Vegetation/1017 120");
    Line("click Vegetation/1008");
    ASSERT_NE(Page().GetPaintCtrl(), nullptr);
    EXPECT_EQ(Page().GetPaintCtrl()->GetRadius(), 120.0f);
    const int steps = GetUndoCount();
    Stroke();
    const std::vector<Vector3> painted = Positions();
    ASSERT_FALSE(painted.empty());
    EXPECT_EQ(GetUndoCount(), steps + 1);
    EXPECT_STREQ(GetUndoName(), "Paint Vegetation");
    EXPECT_EQ(CounterText(VegetationRollout::kTotalInstances), std::to_string(painted.size()));

    Line("key Ctrl+Z");
    EXPECT_EQ(Veg().GetNumInstances(), 0);
    EXPECT_EQ(CounterText(VegetationRollout::kTotalInstances), "0");
    // The script function paints with the same stamp, as one step (a script line's undo group).
    Line("lua PaintVegetation('crate', {x = " + std::to_string(painted[0].x) + ", y = " + std::to_string(painted[0].y) +
         ", z = " + std::to_string(painted[0].z) + "}, 60)");
    EXPECT_GT(Veg().GetNumInstances(), 0);
    EXPECT_STREQ(GetUndoName(), "script");
    Line("key Ctrl+Z");
    EXPECT_EQ(Veg().GetNumInstances(), 0);
    Line("con setv veg_paintseed 77");
    Stroke();
    EXPECT_EQ(Positions(), painted);

    // A short right click stops the tool and gives the view back to the selection.
    Line("mouse right click 320 200");
    EXPECT_EQ(Page().GetPaintCtrl(), nullptr);
    EXPECT_EQ(Page().GetControl<gui::Button>(VegetationRollout::kPaint)->GetCheck(), BST_UNCHECKED);

    // Deleting the object takes its instances away; one undo brings both back.
    Line("answer Yes");
    Line("click Vegetation/1014");
    EXPECT_EQ(Veg().GetNumInstances(), 0);
    EXPECT_EQ(CounterText(VegetationRollout::kTotalObjects), "0");
    EXPECT_STREQ(GetUndoName(), "Delete Vegetation Object");
    Line("key Ctrl+Z");
    EXPECT_EQ(Positions(), painted);
    EXPECT_EQ(CounterText(VegetationRollout::kTotalObjects), "1");

    // The tree's check boxes, clicked with the mouse: hiding the only shown object unchecks its
    // category; the category's box shows or hides all its objects. The tree's selection stays.
    gui::TreeCtrl& tree = *Page().Tree();
    const HTREEITEM category = tree.GetRootItem(), object = tree.GetChildItem(category);
    ASSERT_NE(object, 0u);
    const HTREEITEM selected = tree.GetSelectedItem();
    Line("check Vegetation/1042 Plants/crate 0");
    EXPECT_EQ(crate->m_Hidden, 1);
    EXPECT_EQ(tree.GetItemState(object, VegetationRollout::kStateMask), VegetationRollout::kUnchecked);
    EXPECT_EQ(tree.GetItemState(category, VegetationRollout::kStateMask), VegetationRollout::kUnchecked);
    Line("check Vegetation/1042 Plants 1");
    EXPECT_EQ(crate->m_Hidden, 0);
    EXPECT_EQ(tree.GetItemState(object, VegetationRollout::kStateMask), VegetationRollout::kChecked);
    EXPECT_EQ(tree.GetItemState(category, VegetationRollout::kStateMask), VegetationRollout::kChecked);
    Line("check Vegetation/1042 Plants 0");
    EXPECT_EQ(crate->m_Hidden, 1);
    EXPECT_EQ(tree.GetItemState(object, VegetationRollout::kStateMask), VegetationRollout::kUnchecked);
    EXPECT_EQ(tree.GetSelectedItem(), selected);
    Line("check Vegetation/1042 Plants/crate 1");
    EXPECT_EQ(crate->m_Hidden, 0);
    EXPECT_EQ(tree.GetItemState(category, VegetationRollout::kStateMask), VegetationRollout::kChecked);

    // Leaving the section keeps the radius for the next page.
    Line("click Terrain Modifiers/" + std::to_string(TerrainTab::kVegetation));
    EXPECT_EQ(VegetationRollout::Get(), nullptr);
    EXPECT_EQ(VegetationViewCtrl::Get(), nullptr);
    EXPECT_EQ(VegetationRollout::KeptRadius(), 120);
}

TEST_F(VegetationSession, ARubberBandInTheTopViewSelectsExactlyTheInstancesInsideThenAMoveAndDeleteUndo)
{
    OpenVegetationPage();
    Line("cmd Top");
    View()->Invalidate(false);
    View()->UpdateWindow();
    // A grid of 5 x 5 crates (20 units wide) 60 units apart around the point the view looks down at.
    const Vector3 eye = ActiveCamera().GetPosition();
    VegetationObject* crate = Page().GetSelectedObject();
    std::vector<VegInstance*> grid;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            grid.push_back(Veg().CreateInstance(crate, Vector3(eye.x + float(i - 2) * 60.0f, 0.0f, eye.z + float(j - 2) * 60.0f),
                                                1.0f, Quaternion()));
    // Columns 1 to 3 of rows 1 and 2: the band's edges lie halfway between crates.
    const gui::Point from = ScreenOf(grid[1 * 5 + 1]->GetPosition() + Vector3(-30, 0, -30));
    const gui::Point to = ScreenOf(grid[2 * 5 + 3]->GetPosition() + Vector3(30, 0, 30));
    Line("drag " + std::to_string(from.x) + " " + std::to_string(from.y) + " " + std::to_string(to.x) + " " +
         std::to_string(to.y));
    std::set<VegInstance*> expected, got(Control().GetSelection().begin(), Control().GetSelection().end());
    for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 3; ++i)
            expected.insert(grid[size_t(j * 5 + i)]);
    EXPECT_EQ(got, expected);
    EXPECT_STREQ(GetUndoName(), "Select Vegetation");

    // Brightness of the selected crates: 2 stores 255 (256 clamped), one step; Add 0 makes none.
    Line("set Vegetation/10000 Brightness=2");
    EXPECT_STREQ(GetUndoName(), "Change Brightness");
    for (VegInstance* i : expected)
        EXPECT_EQ(i->GetBrightness(), 255);
    EXPECT_EQ(grid[0]->GetBrightness(), 128);
    Line("key Ctrl+Z");
    for (VegInstance* i : expected)
        EXPECT_EQ(i->GetBrightness(), 128);
    const int steps = GetUndoCount();
    AnswerString("0");
    Line("click Vegetation/1012");
    EXPECT_EQ(GetUndoCount(), steps);
    AnswerString("0.5");
    Line("click Vegetation/1015");
    for (VegInstance* i : expected)
        EXPECT_EQ(i->GetBrightness(), 64);
    Line("key Ctrl+Z");

    // A move by the gizmo's X arrow, without snapping, is one step that Ctrl+Z takes back.
    Line("cmd Snap to Terrain");
    ASSERT_FALSE(g_SnapToTerrain);
    Line("cmd Move");
    ASSERT_EQ(Control().GetTransformMode(), 1);
    View()->Invalidate(false);
    View()->UpdateWindow();
    const PositionGizmo& gizmo = Control().GetMoveGizmo();
    const gui::Point onAxis = ScreenOf(gizmo.GetDrawOrigin() + gizmo.GetAxis(0) * (0.8f * gizmo.GetDrawSize()));
    Line(At("move", onAxis));
    ASSERT_EQ(gizmo.GetHovered(), AXIS_X);
    const std::vector<Vector3> before = Positions();
    Line(At("mouse left down", onAxis));
    Line(At("move", {onAxis.x + 40, onAxis.y}));
    Line(At("mouse left up", {onAxis.x + 40, onAxis.y}));
    EXPECT_STREQ(GetUndoName(), "Move Vegetation");
    const std::vector<Vector3> moved = Positions();
    for (size_t k = 0; k < grid.size(); ++k) {
        const bool selected = expected.count(grid[k]) != 0;
        EXPECT_EQ(moved[k].x > before[k].x + 1.0f, selected) << k;
        EXPECT_EQ(moved[k].z, before[k].z) << k;
    }
    Line("key Ctrl+Z");
    EXPECT_EQ(Positions(), before);
    Line("key Ctrl+Y");
    EXPECT_EQ(Positions(), moved);

    // Delete: one undo brings the crates back, a second reselects them.
    Line("key Delete");
    EXPECT_EQ(Veg().GetNumInstances(), 25 - 6);
    EXPECT_EQ(CounterText(VegetationRollout::kTotalInstances), "19");
    EXPECT_EQ(Control().GetNumSelected(), 0);
    EXPECT_STREQ(GetUndoName(), "Delete Vegetation");
    Line("key Ctrl+Z");
    EXPECT_EQ(Veg().GetNumInstances(), 25);
    EXPECT_EQ(Control().GetNumSelected(), 0);
    Line("key Ctrl+Z");
    EXPECT_EQ(Control().GetNumSelected(), 6);
    Line("key Ctrl+Y");
    Line("key Ctrl+Y");
    EXPECT_EQ(Veg().GetNumInstances(), 25 - 6);
}

TEST_F(VegetationSession, MoveScaleAndRotateAreOneStepEachUndoneAndRedoneExactly)
{
    OpenVegetationPage();
    Line("cmd Snap to Terrain");
    ASSERT_FALSE(g_SnapToTerrain);
    VegetationObject* crate = Page().GetSelectedObject();
    VegInstance* small = Veg().CreateInstance(crate, Vector3(100, 0, 100), 0.02f, Quaternion());
    VegInstance* other = Veg().CreateInstance(crate, Vector3(200, 0, 100), 1.0f, Quaternion());
    Control().SetSelection({small});
    const Matrix turnX = [] {
        Matrix m;
        Quaternion::FromAxisAngle(90.0f * 0.017453292f, Vector3(1, 0, 0)).ToMatrix(m);
        return m;
    }();
    const Matrix turnZ = [] {
        Matrix m;
        Quaternion::FromAxisAngle(90.0f * 0.017453292f, Vector3(0, 0, 1)).ToMatrix(m);
        return m;
    }();
    const struct {
        const char* command;
        int mode, axis;
        Vector3 value;
        bool relative;
        const char* step;
    } kCases[] = {
        {"cmd Move", 1, AXIS_X, {150, 0, 0}, false, "Move Vegetation"},
        {"cmd Scale", 2, AXIS_X, {-0.05f, 0, 0}, true, "Scale Vegetation"},      // 0.02 - 0.05 stops at 0.01
        {"cmd Rotate", 3, AXIS_X | AXIS_Y | AXIS_Z, {90, 90, 90}, true, "Rotate Vegetation"},   // about X and Z only
    };
    for (const auto& c : kCases) {
        Line(c.command);
        ASSERT_EQ(Control().GetTransformMode(), c.mode) << c.command;
        Control().SetAxis(c.axis);
        const Matrix before = small->m_World;
        const float scale = small->GetScale();
        Control().BeginTransform();
        Control().Transform(&c.value, c.relative);
        Control().EndTransform();
        EXPECT_STREQ(GetUndoName(), c.step);
        const Matrix after = small->m_World;
        const float newScale = small->GetScale();
        if (c.mode == 1)
            EXPECT_EQ(small->GetPosition(), Vector3(150, 0, 100));
        if (c.mode == 2)
            EXPECT_EQ(newScale, 0.01f);
        if (c.mode == 3) {
            Matrix expected = before;
            expected.SetRow(3, Vector3());
            for (int r = 0; r < 3; ++r)
                expected.SetRow(r, expected.GetRow(r) * (1.0f / scale));
            expected = expected * turnX * turnZ;
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(after.m[r][k], expected.m[r][k] * scale, 1e-5f) << r << k;
            // One instance: the type-in shows its angles in degrees.
            Vector3 shown;
            bool single = false;
            ASSERT_TRUE(Control().GetTransformCenter(shown, single));
            EXPECT_TRUE(single);
            EXPECT_GT(std::fabs(shown.x) + std::fabs(shown.y) + std::fabs(shown.z), 45.0f);
        }
        Line("key Ctrl+Z");
        EXPECT_EQ(small->m_World, before) << c.command;
        EXPECT_EQ(small->GetScale(), scale);
        EXPECT_EQ(small->m_World.m[3][3], 1.0f);
        Line("key Ctrl+Y");
        EXPECT_EQ(small->m_World, after) << c.command;
        EXPECT_EQ(small->GetScale(), newScale);
    }
    EXPECT_EQ(other->GetPosition(), Vector3(200, 0, 100));

    // With "Snap to Terrain" the axes read X and Z (rotation: Y) and a move ends on the ground.
    Line("cmd Snap to Terrain");
    Line("cmd Move");
    EXPECT_EQ(Control().GetAxis(), AXIS_XZ);
    Line("cmd Rotate");
    EXPECT_EQ(Control().GetAxis(), AXIS_Y);
    Line("cmd Move");
    Control().SetSelection({other});
    const Vector3 to(210, 500, 110);
    Control().BeginTransform();
    Control().Transform(&to, false);
    Control().EndTransform();
    Vector3 ground;
    ASSERT_TRUE(GetWorld().GetTerrain().RayCast(Vector3(210, 10000, 110), Vector3(0, -1, 0), &ground, nullptr));
    EXPECT_NEAR(other->GetPosition().y, ground.y - 0.5f, 2.0f);   // the default offset sinks it half a unit
    EXPECT_LT(other->GetPosition().y, 400.0f);
}
