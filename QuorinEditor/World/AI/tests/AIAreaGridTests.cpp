// The AI area on the property grid: its categories and rows per state, an edited row applied to the
// selection as one undo step, the grid following the chosen curve keys, and the pages it asks for.
#include "World/AI/AIAreaObject.h"
#include "World/AI/AIKinds.h"

#include "World/World.h"
#include "World/WorldParts.h"
#include "World/WorldServices.h"

#include "Platform/ui/PropertyGrid.h"
#include "Platform/ui/Styles.h"
#include "Undo/UndoInterface.h"
#include "script/ScriptValue.h"

#include <gtest/gtest.h>

#include <sstream>

namespace Zint {
namespace {

// "[]Name,Path [WP Gen]WpRadius,..." with "-" after the name of a category that starts collapsed.
std::string Layout(CDeclPropertyList& list)
{
    // Categories are joined by spaces and their records by commas, in list order, so one
    // comparison checks grouping, order and names. A collapsed GrassVision without records gives
    // "[GrassVision-]"; the unnamed category gives "[]" whether expanded or not.
    std::string out;
    for (const DeclCategory& c : list.Categories()) {
        if (!out.empty())
            out += ' ';
        out += "[" + c.name + (c.expanded || c.name.empty() ? "]" : "-]");
        for (size_t i = 0; i < c.records.size(); ++i)
            out += (i ? "," : "") + c.records[i].name;
    }
    return out;
}

// kTop ends inside the unnamed category, so a case can add ",ShowBadPoints" straight after it,
// while a further category needs a space first.
const char* const kTop = "[]Name,Path,ClosedPath,VectorMap,AnimCurve";
const char* const kWpGen = "[WP Gen]WpRadius,BrRadius,VegRadius,Accurancy,Barrier,SimulatorStep,ShowField,IncludeBorder";
const char* const kGrass = "[GrassVision-]GrVisTextSize,GrVisTraceNum,GrVisHeadPos,GrTextureTransparency,GrVisionBlur,Grass Vision";
const char* const kCurve = "[AnimCurve]Interp,InterpRot,Fps,PlayTimeFrom,PlayTimeTo,RefVisualBrush";
const char* const kKeyRows = "[AnimCurvePos]PosTime,PosEaseIn,PosEaseOut,PosTens,PosBias,PosCont "
                             "[AnimCurveRot]RotX,RotY,RotZ,RotEaseIn,RotEaseOut,RotTens,RotBias,RotCont";

class AIAreaGrid : public ::testing::Test {
protected:
    // The default radius is saved first because grid edits change that static. The kinds must be
    // registered before Add, which creates areas through the class factory.
    void SetUp() override
    {
        m_WpRadius = AIAreaObject::s_DefaultWpRadius;
        RegisterAIKinds();
        world = std::make_unique<World>(&parts);
        ASSERT_TRUE(world->RebuildQuadTree(1000, 1000, -100, 100, 100));
        world->GetSelectionManager().SetRecordUndo(false);
        ClearUndoHistory();
    }
    void TearDown() override
    {
        // Undo steps act on areas the world owns, so the history is dropped while those areas
        // still exist.
        ClearUndoHistory();
        world.reset();
        UnregisterObjectFactory(OBJ_CLASSID_AIAREA);
        AIAreaObject::s_DefaultWpRadius = m_WpRadius;
    }
    // Returns a pointer the world owns: the unique_ptr lets go only after AttachObject, and the
    // area lives until TearDown releases the world.
    AIAreaObject* Add(const char* name, uint32_t flags)
    {
        std::unique_ptr<ObjectClass> object = CreateObject(OBJ_CLASSID_AIAREA);
        auto* area = dynamic_cast<AIAreaObject*>(object.get());
        area->SetName(name);
        const Vector3 pts[] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
        area->SetPoints(pts, 4, true);
        // The keys get times 0, 10, 20 and 30 in place of those from SetPoints; the times expected
        // in the tests rest on these.
        for (size_t i = 0; i < area->MutablePoints().size(); ++i)
            area->MutablePoints()[i].time = 10.0f * float(i);
        area->SetAreaFlags(flags);
        if (flags & AIAREA_ANIM_CURVE)
            area->SetAnimCurve(true);
        EXPECT_TRUE(world->AttachObject(area));
        object.release();
        return area;
    }
    void Select(std::initializer_list<AIAreaObject*> areas)
    {
        world->GetSelectionManager().Reset(false);
        for (AIAreaObject* a : areas)
            world->GetSelectionManager().AppendObject(a);
    }

    IWorldParts parts;
    std::unique_ptr<World> world;
    float m_WpRadius = 0;
};

// FillPropertyGrid is called on area A in each case, even when A is not selected, so the layout
// depends on the flags and on how many areas are selected. With none or two regions selected, WP
// Gen and GrassVision remain as categories but have no rows.
TEST_F(AIAreaGrid, CategoriesAndRowsPerState)
{
    struct Case {
        const char* what;
        uint32_t flags;
        int selected;        // areas of that kind in the selection (0, 1 or 2)
        int chosenKey;       // -1: none
        std::string layout;
    } cases[] = {
        {"region, nothing selected", 0, 0, -1, std::string(kTop) + " [WP Gen] [GrassVision-]"},
        {"region, one", 0, 1, -1, std::string(kTop) + " " + kWpGen + " " + kGrass},
        {"region, two", 0, 2, -1, std::string(kTop) + " [WP Gen] [GrassVision-]"},
        {"path", AIAREA_PATH, 1, -1, std::string(kTop) + ",ShowBadPoints"},
        {"vector map", AIAREA_VECTOR_MAP, 1, -1,
         "[]Name,Path,ClosedPath,VectorMap [VectorMap]ShowTriangles,ShowOpaque,ClosedLine,StarTriangulate,Level,"
         "LineLevel,LineWidth,NumDrawEdges,BlockVision"},
        {"curve, no key chosen", AIAREA_PATH | AIAREA_ANIM_CURVE, 1, -1,
         std::string("[]Name,Path,AnimCurve ") + kCurve +
             " [AnimCurvePos]Time,EaseIn,EaseOut,Tens,Bias,Cont [AnimCurveRot]RotX,RotY,RotZ,RotEaseIn,RotEaseOut,"
             "RotTens,RotBias,RotCont"},
        {"curve, key 2 chosen", AIAREA_PATH | AIAREA_ANIM_CURVE, 1, 2, std::string("[]Name,Path,AnimCurve ") + kCurve + " " + kKeyRows},
    };
    for (const Case& c : cases) {
        AIAreaObject* a = Add("A", c.flags);
        AIAreaObject* b = Add("B", c.flags);
        if (c.selected == 1) {
            Select({a});
        } else if (c.selected == 2) {
            Select({a, b});
        } else {
            Select({});
        }
        CPropertyCtrl ctrl;
        a->FillPropertyGrid(&ctrl);
        // The key is chosen after the grid was filled, so the PosTime rows can only come from
        // SetSelectedPoints filling the list again. Without a chosen key the category has Time,
        // EaseIn and so on.
        if (c.chosenKey >= 0) {
            const uint32_t key = uint32_t(c.chosenKey);
            a->SetSelectedPoints(&key, 1);   // the shown list is refilled
        }
        EXPECT_EQ(Layout(ctrl), c.layout) << c.what;
        // Record 0 is the Name row. It stays blank unless there is exactly one selected area to
        // take the name from.
        EXPECT_EQ(ctrl.FindProperty(0)->text, c.selected == 1 ? "A" : "") << c.what;
        if (c.chosenKey >= 0) {
            EXPECT_EQ(ctrl.FindByName("AnimCurvePos/PosTime")->floatValue[0], 20.0f);
        }
        // The area outlives ctrl, which is destroyed at the end of this pass, so it has to let go
        // of the list first.
        a->Tidy();
        EXPECT_EQ(a->GetPropertyList(), nullptr);
    }
}

TEST_F(AIAreaGrid, RecordsCarryKindsRangesAndBrowseCallbacks)
{
    struct Dialogs : IBrowseDialogs {
        std::vector<uint32_t> picked;
        std::optional<std::string> PickObjectName(uint32_t classId) override { picked.push_back(classId); return "Brush01"; }
        std::optional<std::string> BrowseTextureFile() override { return std::string("textures/grass.dds"); }
    } dialogs;
    AIAreaObject* curve = Add("Curve", AIAREA_PATH | AIAREA_ANIM_CURVE);
    Select({curve});
    CPropertyCtrl ctrl;
    curve->FillPropertyGrid(&ctrl);

    DeclProperty* interp = ctrl.FindByName("AnimCurve/InterpRot");
    EXPECT_EQ(interp->type, PROP_LIST);
    EXPECT_EQ(interp->text, "Linear|TCBSpline|Cubic|");
    EXPECT_EQ(interp->intValue, 1);
    EXPECT_EQ(interp->live, 1);
    EXPECT_EQ(ctrl.FindByName("AnimCurve/PlayTimeTo")->live, 0);
    EXPECT_EQ(ctrl.FindByName("AnimCurve/Fps")->maximum, 120.0f);

    DeclProperty* brush = ctrl.FindByName("AnimCurve/RefVisualBrush");
    EXPECT_EQ(brush->type, PROP_BUTTON);
    EXPECT_EQ(brush->auxCode, 9);
    EXPECT_EQ(brush->auxValue, curve);
    EXPECT_EQ(brush->browse(ctrl, *brush), std::nullopt);   // no dialogs installed
    // The record was made while no dialogs were installed, yet its next call uses these: the
    // callback looks them up when called, not when the grid is filled.
    SetBrowseDialogs(&dialogs);
    EXPECT_EQ(brush->browse(ctrl, *brush), "Brush01");
    EXPECT_EQ(dialogs.picked, std::vector<uint32_t>{OBJ_CLASSID_BRUSH});

    AIAreaObject* region = Add("Region", 0);
    Select({region});
    CPropertyCtrl regionCtrl;
    region->FillPropertyGrid(&regionCtrl);
    DeclProperty* grass = regionCtrl.FindByName("GrassVision/Grass Vision");
    EXPECT_EQ(grass->auxCode, 7);
    EXPECT_EQ(grass->browse(regionCtrl, *grass), "textures/grass.dds");
    EXPECT_EQ(regionCtrl.FindByName("WP Gen/Accurancy")->maximum, 1.0f);
    // The installed pointer refers to a local object and must be cleared before that object goes
    // out of scope.
    SetBrowseDialogs(nullptr);
}

// The fields a grid edit may touch, as one text.
std::string Fingerprint(AIAreaObject& a)
{
    // Holds the fields the cases below change, so equal texts before an edit and after its undo
    // mean the values came back. A case that edits another field has to add it here, or its undo
    // goes unchecked.
    std::ostringstream s;
    s << a.GetName() << '|' << a.GetAreaFlags() << '|' << a.m_WpRadius << '|' << int(a.m_Level) << '|' << a.m_Fps << '|'
      << a.m_GrVisTextSize << '|' << a.Points().size();
    for (const AreaPoint& p : a.Points())
        s << ',' << p.time << ':' << p.posTens;
    return s.str();
}

// The edit is made through A alone; B must follow because it is selected too, and the one undo
// step must carry both areas back and forth.
TEST_F(AIAreaGrid, AnEditIsAppliedToEverySelectedAreaAsOneUndoStep)
{
    // The rename is checked by prefix, which lets the two names end differently. The level keeps
    // its low eight bits, 0x10F becoming 0x0F. Row 12 switched off sets AIAREA_HIDE_TRIANGLES, so
    // row and flag are opposites.
    struct Case {
        uint32_t flags;
        int id;
        LuaValue value;
        std::function<bool(AIAreaObject&)> applied;
    } cases[] = {
        {0, 4, LuaValue::Float(12.0f), [](AIAreaObject& a) { return a.m_WpRadius == 12.0f; }},
        {0, 1, LuaValue::Bool(true), [](AIAreaObject& a) { return (a.GetAreaFlags() & AIAREA_PATH) != 0; }},
        {0, 0, LuaValue::Str("Renamed"), [](AIAreaObject& a) { return std::string(a.GetName()).rfind("Renamed", 0) == 0; }},
        {0, 22, LuaValue::Int(6), [](AIAreaObject& a) { return a.m_GrVisTextSize == 2048; }},
        {AIAREA_VECTOR_MAP, 28, LuaValue::Int(0x10F), [](AIAreaObject& a) { return a.m_Level == 0x0F; }},
        {AIAREA_VECTOR_MAP, 12, LuaValue::Bool(false), [](AIAreaObject& a) { return (a.GetAreaFlags() & AIAREA_HIDE_TRIANGLES) != 0; }},
        // Key 1 chosen: its time becomes 15 and the later keys move by the same amount.
        {AIAREA_PATH | AIAREA_ANIM_CURVE, 38, LuaValue::Float(15.0f),
         [](AIAreaObject& a) { return a.Points()[1].time == 15.0f && a.Points()[3].time == 35.0f; }},
        {AIAREA_PATH | AIAREA_ANIM_CURVE, 41, LuaValue::Float(0.5f), [](AIAreaObject& a) { return a.Points()[1].posTens == 0.5f; }},
    };
    for (const Case& c : cases) {
        AIAreaObject* a = Add("A", c.flags);
        AIAreaObject* b = Add("B", c.flags);
        // Key rows work on the chosen key, so both areas need one before the edit. Moving key 1
        // from 10 to 15 adds 5 to the later keys, which takes key 3 from 30 to 35.
        const uint32_t key = 1;
        a->SetSelectedPoints(&key, 1);
        b->SetSelectedPoints(&key, 1);
        Select({a, b});
        const std::string beforeA = Fingerprint(*a), beforeB = Fingerprint(*b);
        ClearUndoHistory();

        a->OnPropertyChanged(c.id, c.value);
        EXPECT_TRUE(c.applied(*a)) << c.id;
        EXPECT_TRUE(c.applied(*b)) << c.id;
        EXPECT_EQ(GetUndoCount(), 1) << c.id;
        const std::string afterA = Fingerprint(*a), afterB = Fingerprint(*b);

        UndoLast();
        EXPECT_EQ(Fingerprint(*a), beforeA) << c.id;
        EXPECT_EQ(Fingerprint(*b), beforeB) << c.id;
        RedoNext();
        EXPECT_EQ(Fingerprint(*a), afterA) << c.id;
        EXPECT_EQ(Fingerprint(*b), afterB) << c.id;
        UndoLast();
    }
    // An edit that changes nothing is no undo step.
    AIAreaObject* a = Add("A", 0);
    Select({a});
    ClearUndoHistory();
    a->OnPropertyChanged(22, LuaValue::Int(9));   // no such choice
    EXPECT_EQ(GetUndoCount(), 0);

    // Grid edits of the radii set the next area's defaults; undo leaves the defaults alone.
    AIAreaObject next;
    // The 12 comes from the first case, whose edit was undone. TearDown puts the old default back,
    // or the static would carry 12 into later tests.
    EXPECT_EQ(next.m_WpRadius, 12.0f);
}

// Runs the full loop on a real window: EditCell changes a record, the callback hands it to
// OnPropertyChanged, and an undo travels back through the area to the visible cells.
TEST_F(AIAreaGrid, ShownGridFollowsChosenKeysAndUndo)
{
    AIAreaObject* curve = Add("Curve", AIAREA_PATH | AIAREA_ANIM_CURVE);
    Select({curve});
    gui::Window host;
    ASSERT_TRUE(host.Create("Host", "", WS_VISIBLE, gui::Rect::FromSize(0, 0, 300, 600), nullptr, 0));
    CPropertyCtrl ctrl;
    // Passes only the first float, which suits PosTime, the one row edited here; a text or list
    // row would need its own conversion.
    ctrl.SetChangeCallback([curve](CPropertyCtrl&, DeclProperty& r) { curve->OnPropertyChanged(r.id, LuaValue::Float(r.floatValue[0])); });
    curve->FillPropertyGrid(&ctrl);
    ASSERT_TRUE(ctrl.Create(gui::Rect::FromSize(0, 0, 250, 500), &host, 10000, WS_VISIBLE));
    ASSERT_TRUE(ctrl.Populate());
    gui::PropertyGrid& grid = ctrl.GetGridCtrl();
    EXPECT_GE(grid.FindRow("AnimCurvePos/Time"), 0);

    const uint32_t key = 3;
    curve->SetSelectedPoints(&key, 1);
    // The row is looked up after the key is chosen, because the refill replaces Time with PosTime.
    const int row = grid.FindRow("AnimCurvePos/PosTime");
    ASSERT_GE(row, 0);
    EXPECT_EQ(grid.Cell(row, 2)->text, "30");
    EXPECT_EQ(grid.FindRow("AnimCurvePos/Time"), -1);

    // An edit in the grid reaches the area; undo puts the key back and the grid shows it.
    grid.EditCell(row, 2, "42");
    EXPECT_EQ(curve->Points()[3].time, 42.0f);
    UndoLast();
    EXPECT_EQ(curve->Points()[3].time, 30.0f);
    EXPECT_EQ(grid.Cell(grid.FindRow("AnimCurvePos/PosTime"), 2)->text, "30");

    curve->Tidy();
    const uint32_t other = 0;
    curve->SetSelectedPoints(&other, 1);   // no grid any more: nothing refilled
    // Key 0 has time 0, so a refill would show 0 here; the old 30 shows that Tidy cut the area off
    // from the grid.
    EXPECT_EQ(grid.Cell(grid.FindRow("AnimCurvePos/PosTime"), 2)->text, "30");
}

TEST_F(AIAreaGrid, PagesAskedOfThePanel)
{
    // A title arrives in AttachToContainer but counts only once AddRollout follows; pending
    // carries it between the two calls, so listed holds the pages really added, in order.
    struct Host : IRolloutHost {
        bool multiple = false;
        std::vector<std::string> asked, listed;
        std::string pending;
        std::unique_ptr<IRolloutPanel> MakeObjectParamsRollout(ObjectClass*) override
        {
            asked.push_back("Params");
            return std::make_unique<IRolloutPanel>();
        }
        std::unique_ptr<IRolloutPanel> MakeRollout(const char* kind, ObjectClass*) override
        {
            asked.push_back(kind);
            return std::make_unique<IRolloutPanel>();
        }
        bool AttachToContainer(IRolloutPanel&, const char* title) override { pending = title; return true; }
        void AddRollout(std::unique_ptr<IRolloutPanel>) override { listed.push_back(pending); }
        bool IsMultipleSelection() const override { return multiple; }
    };
    AIAreaObject* area = Add("A", 0);
    Host one;
    area->CreateRollouts(&one);
    EXPECT_EQ(one.asked, (std::vector<std::string>{"Params", "AreaEditRollout", "AreaTrianglesEditRollout", "WPAreaGeneratorRollout"}));
    EXPECT_EQ(one.listed, (std::vector<std::string>{"AIArea Params", "Edit", "Triangles", "WayPoints modify"}));
    Host several;
    // The area learns of a multiple selection from the host, so nothing has to be selected in the
    // world. Edit and Triangles then drop out.
    several.multiple = true;
    area->CreateRollouts(&several);
    EXPECT_EQ(several.listed, (std::vector<std::string>{"AIArea Params", "WayPoints modify"}));
}

} // namespace
} // namespace Zint
