// The placement pages over a World with the editor's selection and views, models and entity templates
// in a game folder of the test, the prefab database over its models and a stand-in editor view: the
// brush property table and its page (edits over a selection are one undo step), brush painting, a
// brush's custom parameters, the browse trees, entity rows and the entity, effect and light create
// pages.
#include "Panels/BrowseRollouts.h"
#include "Panels/BrushCreateRollout.h"
#include "Panels/BrushCustomProps.h"
#include "Panels/BrushLightmapRollout.h"
#include "Panels/BrushParamsRollout.h"
#include "Panels/EntityRollouts.h"
#include "Panels/ObjectsTab.h"
#include "Panels/PlaceCreateRollouts.h"
#include "Panels/PlacePageTemplates.h"
#include "Panels/PlacePages.h"

#include "Dialogs/LightmapDialogTemplates.h"
#include "Dialogs/LightmapProperties.h"
#include "Editing/tests/TestViewHost.h"
#include "Editing/TransformManager.h"
#include "Shell/EditorResources.h"
#include "Shell/EditorWorldParts.h"
#include "World/Brushes/Brush.h"
#include "World/Brushes/BrushPropertyNames.h"
#include "World/Databases/PrefabDataBase.h"
#include "World/LightmapDesc.h"
#include "World/Objects/ActorObject.h"
#include "World/Objects/EntityObject.h"
#include "World/Objects/EntityPropertyNames.h"
#include "World/Objects/Lights/LightObject.h"
#include "World/Objects/tests/TemplateFolder.h"
#include "World/tests/SelectionFixture.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/testing/UiTest.h"
#include "Undo/UndoInterface.h"
#include "script/ScriptManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace Zint {
namespace {

// Stands in for the parts the world builds its objects from. Clearing makeBrushes makes brush
// creation return null, which is how the painting test reaches the failure path without damaging a
// model file.
struct PlaceParts : Zint::Test::EditingParts {
    std::unique_ptr<ObjectClass> CreateBrushObject() override { return makeBrushes ? CreateBrush() : nullptr; }
    bool makeBrushes = true;
};

class PlacePages : public gui::uitest::UiTest, public Zint::Test::TemplateFolder {
protected:
    // The order matters: the editor kinds and pages are registered before the tab is made, and the
    // models and templates are on disk before the library and the prefab database read the folder.
    void SetUp() override
    {
        UiTest::SetUp();
        LoadEditorResources();   // the shell dialogs the pages open
        scripts = std::make_unique<ScriptManager>();   // texts read from objects live in its pool
        OpenFolder();
        SetPathID("editor", ZINT_SOURCE_DIR "/editor/");
        RegisterEditorObjectKinds();
        RegisterPlacePanelPages();
        // Names such as "crate01" and "Barrel01" are checked literally, so numbering must not
        // carry on from an earlier test in the same process.
        ObjectClass::ClearUniqueNames();
        ClearUndoHistory();
        std::filesystem::create_directories(dir / "Models" / "Props");
        WriteModel("Props/crate.zmf");
        WriteModel("Props/column.zmf");
        WriteModel("slab.zmf");
        WriteTemplates("props.zintvs", "Prop", [](Script& root) {
            // Three parameters for its template page: a number, a choice and an object name.
            Script* exportable = AddTemplate(root, "Prop", "Barrel", "Props\\crate.zmf")->AddBlock("exportable");
            Zint::Test::Floats(exportable, "Health", {10.0f});
            Zint::Test::Ints(exportable, "Mode", {0});
            Zint::Test::Text(exportable, "Spawn", "");
            Zint::Test::Text(exportable->AddBlock("ui_decl", "Mode"), "TextSelect", "walk|run");
            Zint::Test::Text(exportable->AddBlock("ui_decl", "Spawn"), "ObjectName", "TagPoint");
            // Ghost is given no model, so that choosing it on the entity page takes the path that
            // warns and starts no painting.
            AddTemplate(root, "Prop", "Ghost", "");
        });
        WriteTemplates("men.zintvs", "Actor", [](Script& root) { AddTemplate(root, "Actor", "Guard", "Props\\column.zmf"); });
        templates.Load();
        prefabs.Rescan();
        // The world keeps working through a pointer to parts, so a test can change makeBrushes
        // after this and affect the next creation.
        world = std::make_unique<World>(&parts);
        ASSERT_TRUE(world->RebuildQuadTree(1000.0f, 1000.0f, -100.0f, 100.0f, 100.0f));
        // All clicks in the tests fall inside this 800 by 600 view; the furthest right is at x 600
        // and the lowest at y 350.
        SetViewportState({800, 600, false, 0, 0, 800, 600});
        world->SetActiveViewByName("Top");
        // The two snap switches are globals, so their values are saved here for TearDown. With
        // both off, snapping to objects or terrain has no part in where the paint tools put
        // things.
        m_Snaps = {g_SnapToObjects, g_SnapToTerrain};
        g_SnapToObjects = g_SnapToTerrain = false;
        ASSERT_TRUE(frame.Create("Frame", "", WS_VISIBLE, gui::Rect::FromSize(0, 0, 240, 3000), nullptr, 0));
        ASSERT_TRUE(container.Create(gui::Rect::FromSize(0, 0, 235, 3000), &frame, 1001));
        tabs.SetContainer(&container);
        SetCommandPanelContainer(&container);
        // The list takes ownership of the tab, and the member is only a borrowed pointer that is
        // good until TearDown empties the list.
        tab = static_cast<ObjectsTab*>(tabs.Add(std::make_unique<ObjectsTab>(), "Objects"));
        ASSERT_NE(tab, nullptr);
    }
    // Takes things down from the outside in: pages before the container and frame that host them,
    // undo records before the world whose objects they were made for, and the script manager after
    // everything that may read texts from its pool.
    void TearDown() override
    {
        tabs.RemoveAll();
        SetCommandPanelContainer(nullptr);
        frame.DestroyWindow();
        ClearUndoHistory();
        world.reset();
        g_SnapToObjects = m_Snaps.first;
        g_SnapToTerrain = m_Snaps.second;
        SetViewportState({});
        UnregisterPlacePanelPages();
        ObjectClass::ClearUniqueNames();
        // This path is shared by successive pages and outlives them, so without clearing it the
        // next test's brush page would open on a folder left over from this one.
        BrushCreateRollout::LastPrefabPath().clear();
        SetPathID("editor", nullptr);
        CloseFolder();
        scripts.reset();
        UiTest::TearDown();
    }

    SelectionManager& Sel() { return static_cast<SelectionManager&>(world->GetSelectionManager()); }
    // Returns the first page with this title, or null. Null also comes back when the title matches
    // but the page is of another type, because the search stops at the first match instead of
    // trying later ones.
    template <class Page>
    Page* PageNamed(const std::string& title)
    {
        RolloutList& pages = tab->GetPages();
        for (int i = 0; i < pages.Count(); ++i)
            if (pages.Get(i)->GetTitle() == title)
                return dynamic_cast<Page*>(pages.Get(i));
        return nullptr;
    }
    // Makes a brush at the origin with unit scale and then names it, so all brushes of a test
    // stand in the same place unless it moves them. Returns null when the world makes no brush,
    // for example when makeBrushes is off.
    WorldBrush* AddBrush(const char* name, const char* model = "Props\\crate.zmf")
    {
        WorldBrush* b = AsBrush(world->CreateBrush(model, Vector3(), Vector3(1, 1, 1), Quaternion(), 0));
        if (b)
            b->SetName(name);
        return b;
    }
    // Replaces the selection, adding the objects in the order given; the first one is the brush
    // whose values the custom parameter and lightmap pages show. The queue is run until idle
    // before returning, so that callers look for pages only once pending work is done.
    void SelectAll(const std::vector<ObjectClass*>& objects)
    {
        Sel().ClearSelection();
        for (ObjectClass* o : objects)
            Sel().AddToSelection(o);
        RunUntilIdle();
    }
    // The page must already be open, so select the objects first. The reference belongs to that
    // page and should be fetched again after the selection changes.
    gui::PropertyGrid& Grid(const char* title)
    {
        auto* page = PageNamed<PropertyRollout>(title);
        EXPECT_NE(page, nullptr) << title;
        return page->GetPropertyCtrl().GetGridCtrl();
    }
    // The category buttons are toggles: pressing one that is already down releases it and closes
    // its pages. Tests use this both to leave a category and to open it again.
    void Category(uint32_t button)
    {
        tab->PressButton(button);
        RunUntilIdle();
    }
    // The move comes first so that the current tool has followed the cursor to this point before
    // the button goes down, as it would with a real mouse.
    void ClickView(int x, int y)
    {
        host.Move(x, y);
        host.Press(x, y);
        host.Release(x, y);
    }
    int Count(uint32_t classId) const { return world->CountObjects(classId); }
    // Compares pointers over the list of the object's own class. The class is read from the object
    // itself, so the pointer must still be valid even when the object has left the world.
    bool InWorld(ObjectClass* object) const
    {
        bool found = false;
        world->ForEachInList(object->GetClassID(), [&](ObjectClass* o) { found = found || o == object; });
        return found;
    }

    Zint::Test::ScopedCollect messages;
    std::unique_ptr<ScriptManager> scripts;
    // Declared before the world that points at it, so it is also destroyed after the world if a
    // test ends early.
    PlaceParts parts;
    EntityTemplateLibrary templates;
    PrefabDataBase prefabs;
    std::unique_ptr<World> world;
    Zint::Test::TestViewHost host;
    gui::Window frame;
    gui::RolloutContainer container;
    RolloutList tabs;
    ObjectsTab* tab = nullptr;

private:
    // The object and terrain snap switches as they were before the test, in that order.
    std::pair<bool, bool> m_Snaps;
};

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold.
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// ---- the brush property table and the "Brush Params" page ----

TEST_F(PlacePages, BrushRowsAreNamedByTheTableBothWaysAndTheGridShowsTheTableNames)
{
    WorldBrush* brush = AddBrush("Box");
    ASSERT_NE(brush, nullptr);
    int named = 0;
    // Runs over the whole id range, gaps included. Each id that has a name must be found again
    // from that name, both as written and in lower case.
    for (int id = 0; id <= 61; ++id) {
        const std::string name = GetBrushPropertyName(id);
        if (name.empty())
            continue;
        ++named;
        EXPECT_EQ(brush->FindProperty(name.c_str()), id) << name;
        EXPECT_EQ(brush->FindProperty(Lower(name).c_str()), id) << name;
    }
    // These ids are holes in the numbering. They must give an empty string rather than null,
    // because callers build a std::string from the result without checking.
    for (int id : {3, 4, 5, 8, 9, 10, 24, 25, 43, 61})
        EXPECT_STREQ(GetBrushPropertyName(id), "") << id;
    EXPECT_EQ(brush->FindProperty("castsunshadow"), 14);
    EXPECT_EQ(brush->FindProperty("NoSuchRow"), -1);

    // Physics is switched on before the selection, so that the page collects its rows from a brush
    // that has it enabled.
    brush->SetEnablePhysics(true);
    SelectAll({brush});
    CPropertyCtrl& grid = PageNamed<BrushParamsRollout>("Brush Params")->GetPropertyCtrl();
    std::vector<DeclProperty> records;
    grid.CollectProperties(records);
    // Guards the loop below, which would pass without checking anything if no rows were collected.
    ASSERT_GT(records.size(), 40u);
    // The mass row is the one exception to the table's names: the grid adds its unit to the label,
    // while lookups by name go on using the table's text.
    for (const DeclProperty& r : records)
        EXPECT_EQ(r.name, r.id == BrushParamsRollout::kMassRow ? "PhysicsMass (kg)" : GetBrushPropertyName(r.id)) << r.id;
    EXPECT_EQ(records.front().name, "Name");
}

// One property with the same value written in two ways. The script side uses only the part of the
// row path after the slash, so that part must be the name in the brush property table.
struct SameRow {
    const char* row;        // "Category/Name" on the grid
    const char* gridText;   // typed into the grid
    LuaValue script;        // what a script sets
};

TEST_F(PlacePages, AGridEditAndAScriptSetOfARowLeaveTheSameBrushState)
{
    // The cases mix switches, numbers, free text and named choices, since each kind of value is
    // converted from grid text in its own way. OccluderID stands at the top of the grid and so has
    // no category.
    const SameRow cases[] = {
        {"Properties/ClimbEnabled", "0", LuaValue::Bool(false)},
        {"Lighting/Brightness", "1.25", LuaValue::Float(1.25f)},
        {"Lighting/ShdwViewRatio", "40", LuaValue::Int(40)},
        {"OccluderID", "WALL", LuaValue::Str("WALL")},
        {"Lighting/CastProjLight", "0", LuaValue::Bool(false)},
        {"Physics/PhysicsJoint", "hinge", LuaValue::Str("hinge")},
        {"Physics/PhysicsShape", "Sphere", LuaValue::Str("Sphere")},
    };
    for (const SameRow& c : cases) {
        SCOPED_TRACE(c.row);
        // New brushes for each case, so a flag set by one row can't hide a difference in the next.
        WorldBrush* byGrid = AddBrush("ByGrid");
        WorldBrush* byScript = AddBrush("ByScript");
        for (WorldBrush* b : {byGrid, byScript})
            b->SetEnablePhysics(true);
        // Only one of the two is selected, because a grid edit goes to every selected brush and
        // would otherwise write the script's brush too.
        SelectAll({byGrid});
        // The grid takes an edit as "row path=text", the same route as typing the text into that
        // row.
        Grid("Brush Params").SetWindowText(std::string(c.row) + "=" + c.gridText);
        // Cuts off the category: in "Lighting/Brightness" the slash is at 8, so the name starts at
        // 9. Without a slash find gives npos, and npos + 1 wraps to 0, which keeps the whole of
        // "OccluderID".
        const std::string name = std::string(c.row).substr(std::string(c.row).find('/') + 1);
        byScript->SetValue(LuaValue::Str(name.c_str()), c.script);
        const int id = byGrid->FindProperty(name.c_str());
        LuaValue a, b;
        // Comparing formatted values covers the type as well as the value. The flag words and the
        // shape are compared besides, so that a side effect on some other bit also shows up.
        EXPECT_EQ(byGrid->GetProperty(a, id).Format(), byScript->GetProperty(b, id).Format());
        EXPECT_EQ(byGrid->GetFlags1(), byScript->GetFlags1());
        EXPECT_EQ(byGrid->GetFlags2(), byScript->GetFlags2());
        EXPECT_EQ(byGrid->m_PhysicsShape, byScript->m_PhysicsShape);
        // The selection lets go of the brush first, then the world, and only then is it deleted;
        // otherwise either of them would be left holding a dead pointer.
        Sel().ClearSelection();
        for (WorldBrush* w : {byGrid, byScript}) {
            world->DetachObject(w);
            delete w;
        }
        // The grid edit left a step made for a brush that is now gone, so the history is emptied
        // before the next case.
        ClearUndoHistory();
    }
}

TEST_F(PlacePages, OneGridEditOverThreeBrushesIsOneUndoStepThatRestoresEachValue)
{
    std::vector<WorldBrush*> brushes = {AddBrush("A"), AddBrush("B"), AddBrush("C")};
    // Three different values, so an undo that gave every brush the same old value would be caught.
    const float own[] = {0.25f, 0.5f, 1.5f};
    for (size_t i = 0; i < 3; ++i) {
        brushes[i]->SetBrightness(own[i]);
        brushes[i]->SetEnablePhysics(true);
        brushes[i]->m_PhysicsShape = uint8_t(i);
    }
    SelectAll({brushes[0], brushes[1], brushes[2]});
    gui::PropertyGrid& grid = Grid("Brush Params");
    EXPECT_EQ(grid.FindRow("Name"), -1) << "no name row for several brushes";
    // Cleared after the setup, so that the counts below measure only the grid edits.
    ClearUndoHistory();

    grid.SetWindowText("Lighting/Brightness=2");
    for (WorldBrush* b : brushes)
        EXPECT_FLOAT_EQ(b->GetBrightness(), 2.0f);
    EXPECT_EQ(GetUndoCount(), 1);
    UndoLast();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(brushes[i]->GetBrightness(), own[i]);

    // A spin drag over the three is one step too.
    ClearUndoHistory();
    const int row = grid.FindRow("Lighting/Brightness");
    // The drag is bracketed by begin and end, and all the ticks between them over all three
    // brushes are folded into one step. Without the bracket each tick could count as an edit of
    // its own.
    grid.BeginSpinDrag(row);
    for (int i = 0; i < 3; ++i)
        grid.DragSpin(row, 1);
    grid.EndSpinDrag(row);
    EXPECT_EQ(GetUndoCount(), 1);
    EXPECT_NE(brushes[0]->GetBrightness(), own[0]);
    // The brushes start at 0.25 and 1.5 yet end equal, so a drag writes one common value to all of
    // them and does not add the same offset to each.
    EXPECT_FLOAT_EQ(brushes[0]->GetBrightness(), brushes[2]->GetBrightness());
    UndoLast();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(brushes[i]->GetBrightness(), own[i]);

    // The shapes differ: the row shows no value, and leaving it so changes nothing.
    ClearUndoHistory();
    const int shape = grid.FindRow("Physics/PhysicsShape");
    ASSERT_GE(shape, 0);
    // Cell 2 holds the row's value. The "?" stands in for a row that isn't there, so a missing row
    // fails here and isn't mistaken for an empty one.
    EXPECT_EQ(grid.Row(shape) ? grid.Cell(shape, 2)->text : "?", "");
    grid.EndEdit();
    // Committing the empty text that stands for differing values must count as no choice at all:
    // no undo step, and shapes 0, 1 and 2 stay as they were.
    grid.SetWindowText("Physics/PhysicsShape=");
    EXPECT_EQ(GetUndoCount(), 0);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(brushes[i]->m_PhysicsShape, i);
}

TEST_F(PlacePages, APrefabRowWhoseModelDoesNotLoadKeepsTheModelAndShowsItAgain)
{
    WorldBrush* brush = AddBrush("A");
    SelectAll({brush});
    gui::PropertyGrid& grid = Grid("Brush Params");
    // The file doesn't exist, so the brush keeps its crate and the row must go back to the crate's
    // path instead of showing the refused text.
    grid.SetWindowText("Prefab=Props\\missing.zmf");
    EXPECT_STREQ(brush->GetModelName(), "Props\\crate.zmf");
    EXPECT_EQ(grid.Cell(grid.FindRow("Prefab"), 2)->text, "Props\\crate.zmf");
    grid.SetWindowText("Prefab=slab.zmf");
    EXPECT_STREQ(brush->GetModelName(), "slab.zmf");
    // One undo takes the brush from the slab back to the crate.
    UndoLast();
    EXPECT_STREQ(brush->GetModelName(), "Props\\crate.zmf");
}

// ---- painting brushes ----

TEST_F(PlacePages, EachClickPaintsANamedBrushAsOneCreateBrushStep)
{
    Category(1008);
    auto* page = PageNamed<BrushCreateRollout>("Create brush");
    ASSERT_NE(page, nullptr);
    gui::TreeCtrl* tree = page->GetTree();
    // An item of 0 means the top level of the tree. The folder on disk is "Props", so this lookup
    // also shows that item names are matched without case.
    const HTREEITEM props = page->FindChildItem(0, "props");
    ASSERT_NE(props, 0u);
    // Double-clicking a model starts the paint tool, which then becomes the view's current control
    // and takes the clicks that follow.
    tree->DoubleClickItem(page->FindChildItem(props, "crate"));
    BrushPaintControl* tool = page->GetPaintControl();
    ASSERT_NE(tool, nullptr);
    ASSERT_EQ(host.current, tool);
    // The one preview brush serves all the clicks, so the pointer is taken once. It may be used
    // only while painting goes on.
    const WorldBrush* preview = tool->GetPreview();

    std::vector<WorldBrush*> placed;
    for (int x : {300, 400, 500}) {
        ClickView(x, 300);
        WorldBrush* made = nullptr;
        // The new brush is the one in the list that is neither the preview nor placed by an
        // earlier click; the preview is left out so it can't be taken for a result.
        world->ForEachInList(OBJ_CLASSID_BRUSH, [&](ObjectClass* o) {
            if (o != preview && std::find(placed.begin(), placed.end(), o) == placed.end())
                made = AsBrush(o);
        });
        ASSERT_NE(made, nullptr);
        // The mouse hasn't moved since the click, so the preview still stands where the brush was
        // put and the two positions can be compared exactly.
        Vector3 at, shown;
        made->GetPosition(&at);
        preview->GetPosition(&shown);
        EXPECT_EQ(at, shown) << "placed where the preview stands";
        placed.push_back(made);
    }
    // The name is the model's file name without folder or extension, followed by a two-digit
    // number that rises with each brush.
    EXPECT_STREQ(placed[0]->GetName(), "crate01");
    EXPECT_STREQ(placed[1]->GetName(), "crate02");
    EXPECT_STREQ(placed[2]->GetName(), "crate03");
    EXPECT_EQ(GetUndoCount(), 3);
    EXPECT_STREQ(GetUndoName(), "Create Brush");

    // A brush that cannot be made pushes nothing.
    parts.makeBrushes = false;
    // The world gets no object back from parts here. The tool must warn and leave the history at
    // three steps, since a step for a brush that was never made would have nothing to undo.
    ClickView(600, 300);
    parts.makeBrushes = true;
    EXPECT_TRUE(messages.Saw("WARNING: Failed to create new brush"));
    EXPECT_EQ(GetUndoCount(), 3);

    // Only the newest brush goes, which confirms that each click is a separate step.
    UndoLast();
    EXPECT_FALSE(InWorld(placed[2]));
    EXPECT_TRUE(InWorld(placed[1]));

    // A right click ends painting; the preview leaves the level, the placed brushes stay.
    host.RightClick(400, 300);
    EXPECT_EQ(page->GetPaintControl(), nullptr);
    // Three were painted and one was undone, so two are left once the preview is gone.
    EXPECT_EQ(Count(OBJ_CLASSID_BRUSH), 2);
    ClickView(300, 300);
    EXPECT_EQ(Count(OBJ_CLASSID_BRUSH), 2);
}

// ---- a brush's custom parameters ----

TEST_F(PlacePages, AKindIsAddedToEverySelectedBrushAndRemovedFromThePageBrushAfterItsQuestion)
{
    WorldBrush* first = AddBrush("A");
    WorldBrush* second = AddBrush("B");
    WorldBrush* third = AddBrush("C");
    // The first brush has a Door, the second a Lift and the third nothing, so adding a Lift meets
    // brushes both with and without it.
    first->AddCustomParam(CreateCustomParams("Door"));
    second->AddCustomParam(CreateCustomParams("Lift"));
    SelectAll({first, second, third});
    auto* page = PageNamed<BrushCustomProps>("Custom Properties");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->GetRolloutCtrl().IsExpanded());
    // The offer follows the page brush and not the whole selection: Lift is still on offer, as the
    // answer below needs, although the second brush already has one.
    const std::vector<std::string> offered = page->OfferedKinds();
    for (const char* never : {"Door", "Wirecutter", "Water", "VolumeFog", "ExplodeTri"})
        EXPECT_EQ(std::count(offered.begin(), offered.end(), never), 0) << never;
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "VisAreaProxy"), 1);

    // The answer must be set up before the button is pressed, because the dialog opens and closes
    // inside the press.
    Answers().AnswerDialog(res::IDD_SELECT_STRING, [](gui::Dialog& d) {
        auto* combo = d.GetControl<gui::ComboBox>(res::IDC_COMBO);
        combo->SetCurSel(combo->FindStringExact(-1, "Lift"));
        return IDOK;
    });
    page->PressButton(IDC_CUSTOM_ADD);
    for (WorldBrush* b : {first, second, third})
        EXPECT_NE(b->FindCustomParam("Lift"), -1) << b->GetName();
    EXPECT_EQ(second->GetNumCustomParams(), 1) << "a brush keeps its one lift";
    // The list shows only the page brush's parameters: its own Door and the Lift just added.
    ASSERT_EQ(page->GetList()->GetCount(), 2);
    EXPECT_EQ(page->GetList()->GetText(1), "Lift");

    page->GetList()->SetCurSel(1);
    // Answering No comes first, to show that the question comes before the removal; the same press
    // answered Yes then removes the parameter.
    Answers().AnswerMessageBox(IDNO);
    page->PressButton(IDC_CUSTOM_REMOVE);
    EXPECT_NE(first->FindCustomParam("Lift"), -1);
    Answers().AnswerMessageBox(IDYES);
    page->PressButton(IDC_CUSTOM_REMOVE);
    EXPECT_EQ(first->FindCustomParam("Lift"), -1);
    // Adding reaches the whole selection, but removing touches the page brush alone, so the third
    // brush keeps its Lift.
    EXPECT_NE(third->FindCustomParam("Lift"), -1);
    EXPECT_EQ(page->GetList()->GetCount(), 1);
    ASSERT_EQ(Answers().MessageBoxes().size(), 2u);
    EXPECT_EQ(Answers().MessageBoxes().back().text, BrushCustomProps::kRemoveQuestion);
    EXPECT_EQ(Answers().MessageBoxes().back().caption, "QuorinEditor:");
}

// ---- a brush's lightmaps ----

namespace {
// Gives the names in the brush's own order, which lets a test check order and duplicates in one
// comparison.
std::vector<std::string> LightmapNames(const WorldBrush* brush)
{
    std::vector<std::string> names;
    for (int i = 0; i < brush->GetNumLightmaps(); ++i)
        names.emplace_back(brush->GetLightmap(i)->GetName());
    return names;
}
// An empty string means the brush has no current lightmap.
std::string CurrentName(const WorldBrush* brush)
{
    return brush->GetCurrentLightmap() ? brush->GetCurrentLightmap()->GetName() : "";
}
} // namespace

TEST_F(PlacePages, LightmapsAreGivenToTheSelectedBrushesSharedMadeCurrentEditedAndRemoved)
{
    WorldBrush* first = AddBrush("A");
    WorldBrush* second = AddBrush("B");
    WorldBrush* other = AddBrush("C");
    LightmapDesc* shared = world->GetOrCreateLightmap("Shared");
    // AddLightmapDesc returns the index that SetCurrentLightmap takes. The unselected brush gets
    // the same description, so later steps can tell whether an edit or removal strays beyond the
    // selection.
    first->SetCurrentLightmap(first->AddLightmapDesc(shared));
    other->SetCurrentLightmap(other->AddLightmapDesc(shared));
    SelectAll({first, second});
    auto* page = PageNamed<BrushLightmapRollout>("Lightmaps");
    ASSERT_NE(page, nullptr);
    auto* list = page->GetControl<gui::ListBox>(BrushLightmapRollout::kList);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetCurSel(), 0) << "the page brush's current lightmap";
    EXPECT_TRUE(page->GetDlgItem(BrushLightmapRollout::kRemove)->IsWindowEnabled());

    // "Add" proposes the page brush's name; a name the page brush has already goes to the others alone.
    std::string title, proposed;
    // The answer is stored and runs only when the dialog opens, so the name and button are copied
    // into it. The title and the proposed text go out through references to locals that live as
    // long as the test.
    auto addNamed = [&](const std::string& name, int button = IDOK) {
        Answers().AnswerDialog(res::IDD_EDIT_STRING, [&, name, button](gui::Dialog& d) {
            title = d.GetWindowText();
            proposed = d.GetDlgItemText(res::IDC_EDIT);
            d.SetDlgItemText(res::IDC_EDIT, name);
            return button;
        });
        page->PressButton(BrushLightmapRollout::kAdd);
    };
    // Set away from the defaults on purpose: giving an existing lightmap to a brush by name resets
    // its description to 128 by 128, mask area 0.05 and the occlusion type, and these values make
    // that visible.
    shared->m_Width = shared->m_Height = 512;
    shared->SetType(LIGHTMAP_SHADOW_MASK);
    addNamed("shared");
    EXPECT_EQ(title, "Lightmap Name");
    // The proposal is the page brush's name "A" with "Lightmap" after it.
    EXPECT_EQ(proposed, "ALightmap");
    EXPECT_EQ(LightmapNames(second), std::vector<std::string>{"Shared"}) << "the same description, found without case";
    EXPECT_EQ(CurrentName(second), "Shared");
    // Three brushes now hold the description: the first, the unselected one and the second, which
    // has just been given it.
    EXPECT_EQ(shared->GetRefCount(), 3);
    EXPECT_EQ(shared->m_Width, 128);
    EXPECT_EQ(shared->m_Height, 128);
    EXPECT_FLOAT_EQ(shared->m_MaskArea, 0.05f);
    EXPECT_EQ(shared->m_Type, int(LIGHTMAP_OCCLUSION_MAP));
    EXPECT_EQ(list->GetCount(), 1) << "one row for one lightmap";

    // No selected brush has this name yet, so both receive it and both make it current.
    addNamed("Wall");
    for (WorldBrush* b : {first, second}) {
        EXPECT_EQ(LightmapNames(b), (std::vector<std::string>{"Shared", "Wall"})) << b->GetName();
        EXPECT_EQ(CurrentName(b), "Wall") << b->GetName();
    }
    EXPECT_EQ(LightmapNames(other), std::vector<std::string>{"Shared"}) << "not selected";
    EXPECT_EQ(list->GetText(1), "Wall");
    EXPECT_EQ(list->GetCurSel(), 1);
    // Taken before three additions that must all do nothing: a name every selected brush already
    // has in other letters, a cancelled dialog and an empty name.
    const int known = world->GetNumLightmaps();
    addNamed("WALL");
    addNamed("Cancelled", IDCANCEL);
    addNamed("");
    EXPECT_EQ(world->GetNumLightmaps(), known) << "every brush has it; cancelled; no name";
    EXPECT_EQ(list->GetCount(), 2);

    // Choosing a row makes it current on every selected brush that has it.
    list->ClickItem(0);
    EXPECT_EQ(CurrentName(first), "Shared");
    EXPECT_EQ(CurrentName(second), "Shared");

    // "Properties" and a double click edit the row's description; the dialog writes it back.
    int shown = 0;
    // Prepares one answer to the properties dialog that picks a size by its text and accepts. The
    // counter tells whether the dialog really opened, as an unused answer would otherwise go
    // unnoticed.
    auto answerProperties = [&](const char* size) {
        Answers().AnswerDialog(IDD_LIGHTMAP_PROPERTIES, [&, size](gui::Dialog& d) {
            ++shown;
            auto* sizes = d.GetControl<gui::ComboBox>(LightmapProperties::kSize);
            sizes->SetCurSel(sizes->FindStringExact(-1, size));
            return IDOK;
        });
    };
    answerProperties("512");
    page->PressButton(BrushLightmapRollout::kProperties);
    EXPECT_EQ(shared->m_Width, 512);
    list->ClickItem(1);
    // Set up after the click and before the double click, which is what opens the dialog for the
    // second row.
    answerProperties("64");
    list->DoubleClickItem(1);
    EXPECT_EQ(FindWorldLightmap("wall")->m_Width, 64);
    // The button and the double click each opened the dialog once.
    EXPECT_EQ(shown, 2);

    // A name longer than any fixed buffer is kept whole.
    const std::string longName = "Long" + std::string(600, 'x');
    addNamed(longName);
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetText(2), longName);
    answerProperties("32");
    page->PressButton(BrushLightmapRollout::kProperties);
    ASSERT_NE(FindWorldLightmap(longName.c_str()), nullptr);
    EXPECT_EQ(FindWorldLightmap(longName.c_str())->m_Width, 32);

    // "Remove" asks; Yes takes the row's lightmap from every selected brush.
    Answers().AnswerMessageBox(IDNO);
    page->PressButton(BrushLightmapRollout::kRemove);
    // The answer was No, so Shared, Wall and the long name are all still there.
    EXPECT_EQ(first->GetNumLightmaps(), 3);
    ASSERT_FALSE(Answers().MessageBoxes().empty());
    EXPECT_EQ(Answers().MessageBoxes().back().text, "Remove Lightmap?");
    EXPECT_EQ(Answers().MessageBoxes().back().caption, "QuorinEditor:");
    Answers().AnswerMessageBox(IDYES);
    page->PressButton(BrushLightmapRollout::kRemove);
    EXPECT_EQ(first->FindLightmapDesc(longName.c_str()), -1);
    EXPECT_EQ(second->FindLightmapDesc(longName.c_str()), -1);
    // Picks Shared, the row that the unselected brush also uses, to show that removing it from the
    // selection doesn't reach that brush.
    list->ClickItem(0);
    Answers().AnswerMessageBox(IDYES);
    page->PressButton(BrushLightmapRollout::kRemove);
    for (WorldBrush* b : {first, second})
        EXPECT_EQ(LightmapNames(b), std::vector<std::string>{"Wall"}) << b->GetName();
    EXPECT_EQ(LightmapNames(other), std::vector<std::string>{"Shared"});
    // The description stays in the world while a brush still uses it, and it is the same object,
    // not a new one under the old name.
    EXPECT_EQ(FindWorldLightmap("Shared"), shared) << "the unselected brush keeps it";
    EXPECT_EQ(list->GetCount(), 1);
    // Wall is still listed, yet after the removal both buttons are off.
    EXPECT_FALSE(page->GetDlgItem(BrushLightmapRollout::kRemove)->IsWindowEnabled());
    EXPECT_FALSE(page->GetDlgItem(BrushLightmapRollout::kProperties)->IsWindowEnabled());
}

TEST_F(PlacePages, LightmapFlagBoxesShowThePageBrushAndSetEverySelectedBrush)
{
    WorldBrush* first = AddBrush("A");
    WorldBrush* second = AddBrush("B");
    // The two brushes start with different flags, so the boxes can be seen to follow the first
    // brush, and a click must change both brushes to agree.
    first->SetFlags1(WBF_CAST_LIGHTMAP | WBF_NO_SHADOW_MASK | WBF_CAST_SUN_SHADOW);
    second->SetFlags1(WBF_RECV_LIGHTMAP | WBF_NO_GI);
    SelectAll({first, second});
    auto* page = PageNamed<BrushLightmapRollout>("Lightmaps");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->GetDlgItem(BrushLightmapRollout::kRemove)->IsWindowEnabled()) << "no lightmap";
    // For an inverted box the flag means "don't", so the box is checked while the bit is clear.
    // The first brush has WBF_NO_SHADOW_MASK set and shows 0 there; it lacks WBF_NO_GI and shows
    // 1.
    const struct {
        uint32_t id;
        uint32_t bit;
        bool inverted;
        int shown;   // for the page brush A
    } kBoxes[] = {
        {BrushLightmapRollout::kCastLightmap, WBF_CAST_LIGHTMAP, false, 1},
        {BrushLightmapRollout::kRenderLightmaps, WBF_RECV_LIGHTMAP, false, 0},
        {BrushLightmapRollout::kGenerateGI, WBF_NO_GI, true, 1},
        {BrushLightmapRollout::kCastOcclusion, WBF_NO_RECV_SHADOW_MAP, true, 1},
        {BrushLightmapRollout::kCastShadowMask, WBF_NO_SHADOW_MASK, true, 0},
    };
    for (const auto& b : kBoxes) {
        auto* box = page->GetControl<gui::Button>(b.id);
        ASSERT_NE(box, nullptr) << b.id;
        EXPECT_EQ(box->GetCheck(), b.shown) << b.id;
        // Two clicks take each box through both states and leave it as it was found.
        for (int pass = 0; pass < 2; ++pass) {
            box->Click();
            const bool checked = box->GetCheck() == 1;
            // For a plain box the bit must equal the check. For an inverted one it must be the
            // opposite: checked gives true != true, so the bit is expected to be clear.
            for (WorldBrush* w : {first, second})
                EXPECT_EQ((w->GetFlags1() & b.bit) != 0, checked != b.inverted) << b.id << " " << w->GetName();
        }
    }
    // "Set Cast from Shadow Info" copies each brush's sun-shadow flag; the box shows the first brush.
    second->SetFlag1(WBF_CAST_LIGHTMAP, true);
    // Each brush's cast flag is set opposite to its sun-shadow flag, so the button has to change
    // both: the first gains the flag and the second loses it.
    first->SetFlag1(WBF_CAST_LIGHTMAP, false);
    page->PressButton(BrushLightmapRollout::kCastFromShadow);
    EXPECT_TRUE(first->GetFlags1() & WBF_CAST_LIGHTMAP);
    EXPECT_FALSE(second->GetFlags1() & WBF_CAST_LIGHTMAP);
    EXPECT_EQ(page->GetControl<gui::Button>(BrushLightmapRollout::kCastLightmap)->GetCheck(), 1);
}

// ---- the browse trees ----

TEST_F(PlacePages, ThePrefabTreeFindsPathsWithoutCaseAndRefusesLongOnes)
{
    Category(1008);
    auto* page = PageNamed<BrushCreateRollout>("Create brush");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->SelectPath("props\\CRATE.zmf"));
    EXPECT_EQ(page->GetPaintControl(), nullptr) << "a selection by path does not call back";
    EXPECT_EQ(page->GetSelectedFolderPath(), "Props");
    EXPECT_TRUE(page->SelectPath("slab.zmf"));
    EXPECT_EQ(page->GetSelectedFolderPath(), "") << "a model of the root";
    // This path and the overlong one after it are both refused, but the two together report
    // exactly one error.
    EXPECT_FALSE(page->ExpandPath("Props\\Nothing"));
    EXPECT_FALSE(page->SelectPath(std::string(600, 'a')));
    EXPECT_EQ(messages.Errors(), 1);
    // Drops the error that was expected, so it doesn't stay among the collected messages.
    messages.device.lines.clear();

    // A model of the root paints like any other.
    page->GetTree()->DoubleClickItem(page->FindChildItem(0, "slab"));
    ASSERT_NE(page->GetPaintControl(), nullptr);
    EXPECT_STREQ(page->GetPaintControl()->GetPreview()->GetModelName(), "slab.zmf");
    // Re-opened, the page expands the folder it showed when it went.
    EXPECT_TRUE(page->SelectPath("Props\\column.zmf"));
    // The first press closes the page and the second opens a new one. The old pointer is dead
    // after this, so the page is looked up again.
    Category(1008);
    Category(1008);
    page = PageNamed<BrushCreateRollout>("Create brush");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(BrushCreateRollout::LastPrefabPath(), "Props");
    EXPECT_TRUE(page->GetTree()->GetItemState(page->FindChildItem(0, "Props"), TVIS_EXPANDED) & TVIS_EXPANDED);
}

TEST_F(PlacePages, ATemplateReloadStopsPaintingAndActivationReachesTheEntityPage)
{
    Category(1009);
    auto* page = PageNamed<EntityCreateRollout>("Create Entity");
    ASSERT_NE(page, nullptr);
    gui::TreeCtrl* tree = page->GetTree();
    // Template classes are the roots of this tree and their templates the children. The roots are
    // searched by name, so the test doesn't depend on the order of the classes.
    HTREEITEM prop = tree->GetRootItem();
    while (prop && tree->GetItemText(prop) != "Prop")
        prop = tree->GetNextSiblingItem(prop);
    ASSERT_NE(prop, 0u);
    HTREEITEM ghost = tree->GetChildItem(prop);
    while (ghost && tree->GetItemText(ghost) != "Ghost")
        ghost = tree->GetNextSiblingItem(ghost);
    // Ghost has no model to preview, so the page warns and no tool is made.
    tree->DoubleClickItem(ghost);
    EXPECT_EQ(page->GetPaintControl(), nullptr);
    EXPECT_TRUE(messages.Saw("WARNING: Visual not specified for entity template <Ghost>"));
    // Takes the first child, so this relies on Barrel being listed ahead of Ghost.
    tree->DoubleClickItem(tree->GetChildItem(prop));   // "Barrel"
    ASSERT_NE(page->GetPaintControl(), nullptr);
    // Updating reloads the templates, and a tool still painting from one of the old ones has to
    // stop first.
    page->PressButton(IDC_BROWSE_UPDATE);
    EXPECT_EQ(page->GetPaintControl(), nullptr);
    // Two classes and three templates: Actor with Guard, and Prop with Barrel and Ghost.
    EXPECT_EQ(tree->GetCount(), 5);
}

// ---- entity rows ----

TEST_F(PlacePages, EntityRowsByNameAndTypeAndAnEditOverTwoEntitiesIsOneStep)
{
    EXPECT_EQ(FindEntityPropertyIndex("uniqueid"), 11);
    EXPECT_EQ(FindEntityPropertyIndex("CastShadowVolumes"), -1);
    // Id 12 lies outside the table, and the last part of this test uses the same id to show that
    // such an edit is ignored.
    EXPECT_EQ(GetEntityPropertyType(12), -1);
    EXPECT_EQ(GetEntityPropertyType(0), 2);
    EXPECT_EQ(GetEntityPropertyType(8), 4);
    EXPECT_EQ(GetEntityPropertyType(5), 1);

    const EntityTemplate* barrel = templates.FindTemplateByPath("Prop\\Barrel");
    ASSERT_NE(barrel, nullptr);
    ObjectClass* a = CreateTemplateEntity(*barrel, Vector3(), Quaternion());
    ObjectClass* b = CreateTemplateEntity(*barrel, Vector3(10, 0, 0), Quaternion());
    ASSERT_TRUE(a && b);
    auto* ea = static_cast<EntityObject*>(a);
    auto* eb = static_cast<EntityObject*>(b);
    // Different distances, so the undo must give each entity its own value back.
    ea->SetViewDist(5.0f);
    eb->SetViewDist(7.0f);
    SelectAll({a, b});
    gui::PropertyGrid& grid = Grid("Entity Params");
    // Name and UniqueID belong to a single entity, so their rows are left out when several are
    // selected.
    EXPECT_EQ(grid.FindRow("Name"), -1);
    EXPECT_EQ(grid.FindRow("UniqueID"), -1);
    EXPECT_EQ(grid.Cell(grid.FindRow("CastSunShadow"), 2) != nullptr, true);
    ClearUndoHistory();
    grid.SetWindowText("ViewDist=100");
    EXPECT_FLOAT_EQ(ea->GetViewDist(), 100.0f);
    EXPECT_FLOAT_EQ(eb->GetViewDist(), 100.0f);
    EXPECT_EQ(GetUndoCount(), 1);
    UndoLast();
    EXPECT_FLOAT_EQ(ea->GetViewDist(), 5.0f);
    EXPECT_FLOAT_EQ(eb->GetViewDist(), 7.0f);

    // Ids outside the table change nothing.
    ClearUndoHistory();
    DeclProperty outside;
    outside.id = 12;
    outside.type = PROP_FLOAT;
    outside.floatValue[0] = 3.0f;
    // An id outside the table must be dropped before anything is recorded: no undo step, and the
    // distance stays at 5 instead of becoming 3.
    SetEntityProperty(*ea, outside);
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_FLOAT_EQ(ea->GetViewDist(), 5.0f);
}

// One entity's template page: an accepted edit is one undo step, a refused choice none; several
// entities show no such page; an actor's page has its "Job" row even without parameters.
TEST_F(PlacePages, AnEntitysTemplatePageTakesEachEditAsAnUndoStepAndAnActorsShowsItsJob)
{
    const EntityTemplate* barrel = templates.FindTemplateByPath("Prop\\Barrel");
    ASSERT_NE(barrel, nullptr);
    ObjectClass* a = CreateTemplateEntity(*barrel, Vector3(), Quaternion());
    ObjectClass* b = CreateTemplateEntity(*barrel, Vector3(10, 0, 0), Quaternion());
    ASSERT_TRUE(a && b);
    TemplateParams& params = static_cast<EntityObject*>(a)->GetParams();
    // Looks the parameter up again on each call, so the checks read the current one after every
    // edit and undo.
    auto param = [&](const char* name) { return params.FindParam(name); };
    ASSERT_TRUE(param("Health") && param("Mode") && param("Spawn"));
    SelectAll({a});
    gui::PropertyGrid& grid = Grid("Barrel Properties");
    for (const char* row : {"Health", "Mode", "Spawn"})
        EXPECT_GE(grid.FindRow(row), 0) << row;
    ClearUndoHistory();
    grid.SetWindowText("Health=25");
    EXPECT_FLOAT_EQ(param("Health")->GetFloat(0), 25.0f);
    EXPECT_EQ(GetUndoCount(), 1);
    // The options are "walk|run", stored as index 0 or 1. "fly" matches neither, so the value
    // stays 0, no step is pushed and the row goes back to "walk".
    grid.SetWindowText("Mode=fly");   // none of the options
    EXPECT_EQ(param("Mode")->GetInt(), 0);
    EXPECT_EQ(grid.Cell(grid.FindRow("Mode"), 2)->text, "walk") << "the kept choice shows again";
    EXPECT_EQ(GetUndoCount(), 1);
    grid.SetWindowText("Mode=run");
    EXPECT_EQ(param("Mode")->GetInt(), 1);
    EXPECT_EQ(GetUndoCount(), 2);
    // The two accepted edits are undone newest first: Mode goes from 1 back to 0, and then Health
    // from 25 back to the template's 10.
    UndoLast();
    EXPECT_EQ(param("Mode")->GetInt(), 0);
    UndoLast();
    EXPECT_FLOAT_EQ(param("Health")->GetFloat(0), 10.0f);
    EXPECT_FLOAT_EQ(static_cast<EntityObject*>(b)->GetParams().FindParam("Health")->GetFloat(0), 10.0f)
        << "the other entity was never touched";

    // With two entities selected the template page goes away and only the page common to all
    // entities stays.
    SelectAll({a, b});
    EXPECT_EQ(PageNamed<PropertyRollout>("Barrel Properties"), nullptr);
    EXPECT_NE(PageNamed<PropertyRollout>("Entity Params"), nullptr);

    const EntityTemplate* guard = templates.FindTemplateByPath("Actor\\Guard");
    ASSERT_NE(guard, nullptr);
    // The cast checks that a template of the Actor class makes an actor object and not a plain
    // entity, which would have no job.
    auto* actor = dynamic_cast<ActorObject*>(CreateTemplateEntity(*guard, Vector3(20, 0, 0), Quaternion()));
    ASSERT_NE(actor, nullptr);
    SelectAll({actor});
    gui::PropertyGrid& jobGrid = Grid("Guard Properties");
    // The Guard template declares no parameters, so this row comes from the object being an actor.
    EXPECT_GE(jobGrid.FindRow("Job"), 0);
    ClearUndoHistory();
    jobGrid.SetWindowText("Job=AI_JOB_IDLE");
    EXPECT_STREQ(actor->GetJobName().GetText(), "AI_JOB_IDLE");
    EXPECT_EQ(GetUndoCount(), 1);
    UndoLast();
    EXPECT_STREQ(actor->GetJobName().GetText(), "");
}

// ---- entities, effects and lights painted from their pages ----

struct PaintedKind {
    uint32_t button;
    const char* page;
    const char* kind;       // the list row, or the template item
    uint32_t classId;
    const char* firstName;
};

TEST_F(PlacePages, EveryCreatePagePaintsItsKindsAsNamedCreateSteps)
{
    // The expected names are written out because they don't follow from the kind: "ProjectedLight"
    // gives "ProjectorLight01", and effects put an underscore before the number.
    const PaintedKind kinds[] = {
        {1012, "Create Lights", "PointLight", OBJ_CLASSID_LIGHT, "PointLight01"},
        {1012, "Create Lights", "ProjectedLight", OBJ_CLASSID_LIGHT, "ProjectorLight01"},
        {1012, "Create Lights", "EnvSample", OBJ_CLASSID_LIGHT, "EnvSample01"},
        {1014, "Create Effects", "ParticleSystem", OBJ_CLASSID_EFFECT, "ParticleSystem_01"},
        {1014, "Create Effects", "Flare", OBJ_CLASSID_EFFECT, "Flare_01"},
        {1014, "Create Effects", "ExplosionObject", OBJ_CLASSID_EFFECT, "ExplosionObj_01"},
        {1009, "Create Entity", "Prop/Barrel", OBJ_CLASSID_ENTITY, "Barrel01"},
        {1009, "Create Entity", "Actor/Guard", OBJ_CLASSID_ENTITY, "Guard01"},
    };
    for (const PaintedKind& k : kinds) {
        SCOPED_TRACE(k.kind);
        Category(k.button);
        auto* page = PageNamed<RolloutPanel>(k.page);
        ASSERT_NE(page, nullptr);
        // Lights and effects are chosen from a plain list by exact text, while entities come from
        // the template tree, so the page's type decides how the kind is picked.
        if (auto* create = dynamic_cast<ObjCreateRollout*>(page)) {
            gui::ListBox* list = create->GetTypeList();
            list->ClickItem(list->FindStringExact(-1, k.kind));
        } else {
            auto* browse = dynamic_cast<EntityBrowseRollout*>(page);
            ASSERT_NE(browse, nullptr);
            const std::string path = k.kind;
            gui::TreeCtrl* tree = browse->GetTree();
            HTREEITEM cls = tree->GetRootItem();
            while (cls && tree->GetItemText(cls) != path.substr(0, path.find('/')))
                cls = tree->GetNextSiblingItem(cls);
            // Only the class part before the slash is searched for, and then its first child is
            // taken. The table must therefore name the first template of each class.
            tree->DoubleClickItem(tree->GetChildItem(cls));
        }
        ASSERT_NE(host.current, nullptr);
        // Lights share one class, as do effects and entities, and each finished kind leaves one
        // object behind. Counts are therefore compared with this start and not with zero.
        const int before = Count(k.classId);
        ClearUndoHistory();
        ClickView(350, 300);
        ClickView(450, 300);
        ASSERT_EQ(Count(k.classId), before + 2);
        ObjectClass* first = nullptr;
        world->ForEachInList(k.classId, [&](ObjectClass* o) {
            if (std::string(o->GetName()) == k.firstName)
                first = o;
        });
        ASSERT_NE(first, nullptr);
        Quaternion rotation;
        first->GetRotation(&rotation);
        // A w of 1 means no rotation, so the object was placed upright.
        EXPECT_EQ(rotation.w, 1.0f);
        EXPECT_EQ(GetUndoCount(), 2);
        EXPECT_STREQ(GetUndoName(), "Create");
        UndoLast();
        // The undo removes the second object only, leaving one more than before.
        EXPECT_EQ(Count(k.classId), before + 1);
        // Escape ends painting: a later click makes nothing.
        host.Route([](IViewControl* c) { c->OnKeyDown(27, 0); });
        EXPECT_EQ(host.current, nullptr);
        ClickView(350, 350);
        EXPECT_EQ(Count(k.classId), before + 1);
        // Needed because rows in sequence share a button: without this release, the next row's
        // press would close the page instead of opening it.
        Category(k.button);   // released
    }
}

} // namespace
} // namespace Zint
