// The commands run headless on a fixture level, their dialogs and questions answered through the
// scripted prompter: terrain, transform glue, selection, conversion and renaming, level checks,
// data files and the view commands.
#include "CommandsFixture.h"

#include "Shell/Commands/DataFiles.h"
#include "Shell/Commands/ObjectCommands.h"
#include "World/Databases/WorldTools.h"
#include "World/LevelFiles.h"
#include "Shell/MainFrame.h"

#include "Editing/TransformTypeInWindow.h"
#include "Platform/ui/Edit.h"

#include "Kernel/ConVarTable.h"
#include "Platform/ui/Dialog.h"
#include "Platform/win32/MessageBox.h"
#include "Undo/UndoInterface.h"
#include "World/AI/AIAreaObject.h"
#include "World/AreaObject.h"
#include "World/LayerRecord.h"
#include "World/WorldKinds.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "World/Objects/EntityObject.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Terrain/tests/TerrainFixture.h"

#include <cstring>
#include <set>
#include <fstream>

using namespace Zint;
using cmdtest::CommandsTest;

namespace {

// A path area (class 11) that keeps its points.
class PathArea : public AreaObject {
public:
    uint32_t GetClassID() const override { return OBJ_CLASSID_AIAREA; }
    // The clone starts empty; the points are not copied.
    std::unique_ptr<ObjectClass> Clone() const override { return std::make_unique<PathArea>(); }
    int GetNumPoints() const override { return int(m_Points.size()); }
    // The index must lie between 0 and the number of points, as it is added to the begin iterator
    // unchecked.
    void InsertPoint(int index, const Vector3& p) override { m_Points.insert(m_Points.begin() + index, p); }
    std::vector<Vector3> m_Points;
};

// A record whose undo must never run after the terrain it points at went.
struct TerrainEditRecord : IUndoInterface {
    // Running this fails the test, which shows that the history was not cleared together with the
    // terrain.
    void Undo() override { ADD_FAILURE() << "a terrain record outlived its mesh"; }
    void Redo() override {}
};

// Queues the answer to the string dialog, so it has to be called before the command that opens it.
// The text is captured by value because the answer is used after this function has returned.
void AnswerEditString(gui::ScriptedPrompter& answers, std::string text, int button = IDOK)
{
    answers.AnswerDialog(143, [text, button](gui::Dialog& dlg) {
        dlg.SetDlgItemText(1005, text);
        return button;
    });
}

// A visibility area whose solid is a world box (its inverse matrix the identity).
class BoxArea : public Zint::Test::TestObject, public IWorldVisArea {
public:
    // The identity matrix makes world and local coordinates the same, so the box can be given in
    // world units.
    explicit BoxArea(const Box3& box) : Zint::Test::TestObject(OBJ_CLASSID_VISAREA), m_solid(box) { m_inverse.SetIdentity(); }
    bool HasCompiledBsp() const override { return m_bsp; }
    bool IsUsable() const override { return true; }
    bool IsPointInside(const Vector3& p) const override { return m_solid.ContainsPoint(p); }
    const Matrix* GetInverseWorldMatrix() const override { return &m_inverse; }
    // Adding and removing set only the object's own link; the area keeps no list of its objects.
    void AddObject(ObjectClass* o) override { o->SetVisArea(this); }
    void RemoveObject(ObjectClass* o) override { o->SetVisArea(nullptr); }
    void RemoveAllObjects() override {}
    void UnlinkAllObjects() override {}
    bool IsForcedObject(const ObjectClass*) const override { return false; }
    Box3 m_solid;
    Matrix m_inverse;
    // Switched off in a test to show that an area without a compiled BSP is passed over.
    bool m_bsp = true;
};

// Builds one record of a bad-points file: the name's length as four bytes with the lowest first,
// the name without a terminator, then three floats. "PathA" takes 4 + 5 + 12 = 21 bytes.
std::vector<uint8_t> Record(const std::string& name, float x, float y, float z)
{
    std::vector<uint8_t> out;
    const uint32_t n = uint32_t(name.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(n >> (8 * i)));
    out.insert(out.end(), name.begin(), name.end());
    for (float f : {x, y, z}) {
        uint8_t b[4];
        std::memcpy(b, &f, 4);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

} // namespace

// ---- terrain ----

TEST_F(CommandsTest, DeleteTerrainAsksAndOnYesClearsTheTerrainAndTheHistory)
{
    auto* part = dynamic_cast<TerrainPart*>(&GetWorld().GetTerrain());
    ASSERT_NE(part, nullptr);
    // No comes first: the Yes pass removes the terrain, and the checks after the loop need it
    // gone.
    for (const int answer : {IDNO, IDYES}) {
        Zint::Test::MakeGrid(part->GetTerrain(), {});
        ASSERT_TRUE(part->IsValid());
        // Something must be in the history so that both outcomes can be seen: No keeps the record,
        // Yes drops it.
        PushUndo(new TerrainEditRecord);
        Answers().AnswerMessageBox(answer);
        EXPECT_TRUE(RunDocCommandFromConsole(32854));
        ASSERT_FALSE(MessageBoxes().empty());
        EXPECT_EQ(MessageBoxes().back().text, "Delete Terrain? ( No Undo Available )");
        EXPECT_EQ(MessageBoxes().back().caption, "QourinEditor:");
        EXPECT_EQ(part->IsValid(), answer == IDNO);
        EXPECT_EQ(GetUndoCount(), answer == IDNO ? 1 : 0);
        // The No pass leaves its record behind, and it must not count in the Yes pass.
        ClearUndoHistory();
    }
    // Without a terrain the command is greyed and the console says so.
    EXPECT_FALSE(State(32854).IsEnabled());
    ClearLog();
    EXPECT_FALSE(RunDocCommandFromConsole(32854));
    EXPECT_TRUE(Logged("Delete Terrain: disabled"));
}

// ---- transform glue ----

TEST_F(CommandsTest, CoordinateBoxWhileScalingGoesBackToWorldAndStoresNothing)
{
    gui::ComboBox& box = Frame()->GetRefCoordSystem();
    ASSERT_EQ(box.GetCount(), 2);
    Run(32802);
    // Acts as the user's choice, so the box's change handler runs and puts the entry back to 0.
    box.SelectByUser(1);
    EXPECT_EQ(box.GetCurSel(), 0);
    EXPECT_EQ(Commands().m_ScaleCoordSys, 0);
    Run(32800);
    box.SelectByUser(1);
    EXPECT_EQ(Commands().m_MoveCoordSys, 1);
    // The handler reached the manager this time, which the attempt while scaling did not.
    EXPECT_EQ(Commands().GetTransformManager().GetCoordSystem(), 1);
    // Rotate keeps its own entry; move shows its entry again when chosen.
    Run(32801);
    // Rotation shows its own entry, still 0, although the move has just been set to 1.
    EXPECT_EQ(box.GetCurSel(), 0);
    Run(32800);
    EXPECT_EQ(box.GetCurSel(), 1);
}

TEST_F(CommandsTest, ScaleDragStepsAreUniformWithTheGizmoLock)
{
    WorldBrush* a = PlaceBrush("crate", {0, 0, 0});
    Select({a});
    // The lock is a global shared with the other tests, so the old value is put back at the end.
    const bool lock = g_ScaleGizmoLock;
    const struct {
        bool lock;
        Vector3 expected;
    } cases[] = {{true, {1.01f, 1.01f, 1.01f}}, {false, {1.01f, 1.0f, 1.0f}}};
    for (const auto& c : cases) {
        g_ScaleGizmoLock = c.lock;
        const Vector3 one(1, 1, 1);
        // Each case starts from scale 1, as the one before left the brush at 1.01.
        a->SetScale(&one);
        Run(32802);
        IViewControl* ctrl = &Commands().GetScaleCtrl();
        const Vector3 step(0.2f, 0, 0);
        Commands().OnViewControlEvent(ctrl, VCC_DRAG_BEGIN, nullptr, AXIS_CONSTRAINT_X);
        // The last argument means nothing for a step; the axis was stored when the drag began.
        Commands().OnViewControlEvent(ctrl, VCC_DRAG_STEP, &step, 0);
        Commands().OnViewControlEvent(ctrl, VCC_DRAG_END, nullptr, 0);
        Vector3 s;
        a->GetScale(&s);
        EXPECT_NEAR(s.x, c.expected.x, 1e-5f) << c.lock;
        EXPECT_NEAR(s.y, c.expected.y, 1e-5f) << c.lock;
        EXPECT_NEAR(s.z, c.expected.z, 1e-5f) << c.lock;
    }
    g_ScaleGizmoLock = lock;
}

// Starts with terrain snapping on, so that turning object snapping on has something to switch off.
// The globals are saved first and restored at the end.
TEST_F(CommandsTest, SnapSwitchesToggleAndTerrainAndObjectSnapExcludeEachOther)
{
    const bool terrain = g_SnapToTerrain, objects = g_SnapToObjects, walls = g_SnapToWalls;
    g_SnapToTerrain = true;
    g_SnapToObjects = false;
    Run(32817);
    EXPECT_TRUE(g_SnapToObjects);
    EXPECT_FALSE(g_SnapToTerrain);
    EXPECT_EQ(State(32816).GetCheck(), 0);
    Run(32816);
    EXPECT_TRUE(g_SnapToTerrain);
    EXPECT_FALSE(g_SnapToObjects);
    Run(32816);   // off again leaves objects off
    EXPECT_FALSE(g_SnapToTerrain);
    EXPECT_FALSE(g_SnapToObjects);
    Run(33022);
    EXPECT_NE(g_SnapToWalls, walls);
    EXPECT_EQ(State(33022).GetCheck(), g_SnapToWalls ? 1 : 0);
    g_SnapToTerrain = terrain, g_SnapToObjects = objects, g_SnapToWalls = walls;
}

// After each key exactly one of the four commands may be checked, so every key is compared with
// all of them.
TEST_F(CommandsTest, AxisKeysSetTheConstraintAndNewPutsItBackToX)
{
    const struct {
        uint32_t id;
        int value;
    } keys[] = {{32823, AXIS_CONSTRAINT_Y}, {32825, AXIS_CONSTRAINT_XZ}, {32824, AXIS_CONSTRAINT_Z}, {32822, AXIS_CONSTRAINT_X}};
    for (const auto& k : keys) {
        Run(k.id);
        EXPECT_EQ(Commands().GetAxisConstraint(), k.value);
        for (const auto& other : keys)
            EXPECT_EQ(State(other.id).GetCheck(), other.id == k.id ? 1 : 0);
    }
    // Moves the constraint away from X, otherwise the new level would have nothing to reset.
    Run(32824);
    ASSERT_TRUE(Doc()->NewLevel("Again", 500, 500, -10, 10, 50));
    EXPECT_EQ(Commands().GetAxisConstraint(), AXIS_CONSTRAINT_X);
    EXPECT_EQ(TransformAxisBits(AXIS_CONSTRAINT_XZ), 0x28u);
}

// Goes through the box first and then the keys, since they set the filter along separate paths. A
// key must also move the box to its matching entry.
TEST_F(CommandsTest, FilterBoxEntriesAndKeysSetTheSelectionFilter)
{
    const int filters[] = {-1, 0x1, -2, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800};
    gui::ComboBox& box = Frame()->GetSelectionMask();
    for (int entry = 13; entry >= 0; --entry) {
        box.SelectByUser(entry);
        EXPECT_EQ(Selection().GetPickFilter(), uint32_t(filters[entry])) << entry;
    }
    // The first index past the table gives the same result as entry 0.
    EXPECT_EQ(SelectionFilterOfEntry(14), -1);
    const struct {
        uint32_t id;
        int filter, entry;
    } keys[] = {{33031, 0x1, 1}, {33034, 0x80, 9}, {33040, 0x800, 13}, {33038, -1, 0}};
    for (const auto& k : keys) {
        Run(k.id);
        EXPECT_EQ(Selection().GetPickFilter(), uint32_t(k.filter)) << k.id;
        EXPECT_EQ(box.GetCurSel(), k.entry) << k.id;
    }
}

// ---- selection ----

TEST_F(CommandsTest, SelectNextGoesByNameSkipsHiddenAndFrozenAndStopsAtTheLast)
{
    // The brushes are placed in another order than their names sort in, so walking them by
    // creation would fail.
    WorldBrush* b = PlaceBrush("crate", {0, 0, 0});
    WorldBrush* a = PlaceBrush("crate", {5, 0, 0});
    WorldBrush* d = PlaceBrush("crate", {9, 0, 0});
    WorldBrush* c = PlaceBrush("crate", {7, 0, 0});
    a->SetName("Alpha");
    b->SetName("bravo");
    c->SetName("Charlie");
    d->SetName("delta");
    // Charlie lies between bravo and delta, so the second step has to pass over it.
    c->SetFlag(OBJ_FLAG_FROZEN, true);
    Select({a});
    Run(32912);
    EXPECT_EQ(Selected(), std::vector<ObjectClass*>{b});
    Run(32912);   // Charlie is frozen
    EXPECT_EQ(Selected(), std::vector<ObjectClass*>{d});
    Run(32912);   // the last by name
    EXPECT_EQ(Selected(), std::vector<ObjectClass*>{d});
    // A frozen start object is still where the walk starts.
    Select({c});
    Run(32912);
    // This shows that case is ignored. With capitals sorted before small letters, bravo would
    // follow Charlie instead of delta.
    EXPECT_EQ(Selected(), std::vector<ObjectClass*>{d});
}

// The history is cleared after each preparation, so that the counts and names checked belong to
// the command alone.
TEST_F(CommandsTest, DeleteAndCloneAreOneUndoStepEachAndAnEmptyDeleteDoesNothing)
{
    WorldBrush* a = PlaceBrush("crate", {0, 0, 0});
    WorldBrush* b = PlaceBrush("barrel", {3, 0, 0});
    a->SetName("Crate");
    b->SetName("Barrel");
    ClearUndoHistory();
    // Nothing is selected here, so neither the brushes nor the history may change.
    Run(32813);
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_BRUSH), 2);

    Select({a, b});
    ClearUndoHistory();
    Run(32812);
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_BRUSH), 4);
    ASSERT_EQ(Selection().GetNumSelected(), 2);
    // The copies replace the originals in the selection and get names of their own.
    EXPECT_NE(Selected()[0], a);
    EXPECT_STRNE(Selected()[0]->GetName(), a->GetName());
    EXPECT_STREQ(GetUndoName(), "Clone");
    UndoLast();
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_BRUSH), 2);

    Select({a});
    Run(32813);
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_BRUSH), 1);
    EXPECT_STREQ(GetUndoName(), "Delete");
    UndoLast();
    // Undo brings back the same object, not a copy, so the old pointer is valid again and the
    // brush is still selected.
    EXPECT_TRUE(GetWorld().ContainsObject(a, OBJ_CLASSID_BRUSH));
    EXPECT_TRUE(a->IsSelected());
}

// Enter with an untouched box stores nothing. Typing a name arms it, and storing under an existing
// name adds to that set.
TEST_F(CommandsTest, NamedSelectionBoxStoresOnEnterOnlyAfterTyping)
{
    WorldBrush* a = PlaceBrush("crate", {0, 0, 0});
    WorldBrush* b = PlaceBrush("crate", {4, 0, 0});
    gui::ComboBox& box = Frame()->GetNamedSelectionBox();
    ASSERT_EQ(box.GetCount(), 0);
    Select({a});
    Run(32821);   // Enter without typing
    EXPECT_EQ(Selection().GetNumNamedSelections(), 0);
    box.TypeText("Doors");
    Run(32821);
    EXPECT_EQ(Selection().GetNumNamedSelections(), 1);
    EXPECT_EQ(box.GetCount(), 1);
    // The same name again: the set grows, the box gets no second entry.
    Select({b});
    box.TypeText("Doors");
    Run(32821);
    EXPECT_EQ(box.GetCount(), 1);
    ASSERT_NE(Selection().FindNamedSelection("Doors"), nullptr);
    Selection().ClearSelection();
    // Leaves the box without an entry, so that picking entry 0 afterwards is a real change.
    box.SetCurSel(-1);
    box.SelectByUser(0);
    // Both brushes come back: the second store added b to the set and did not replace a.
    EXPECT_EQ(Selection().GetNumSelected(), 2);
    // Deleting asks first.
    Answers().AnswerMessageBox(IDYES);
    Run(32820);
    EXPECT_EQ(MessageBoxes().back().text, "Delete named selection?");
    EXPECT_EQ(Selection().GetNumNamedSelections(), 0);
    EXPECT_EQ(box.GetCount(), 0);
}

// ---- conversion and renaming ----

TEST_F(CommandsTest, BrushesToEntitiesNamesByTemplateUndoesAndRedoes)
{
    WriteTemplates("props.zintvs", "Props", [](Script& root) {
        AddTemplate(root, "Props", "Crate", "game:Models/crate.zmf");
    });
    LoadTemplates();
    WorldBrush* a = PlaceBrush("crate", {0, 0, 0});
    WorldBrush* b = PlaceBrush("crate", {5, 0, 0});
    // No template uses the barrel model, so this brush can never be converted.
    WorldBrush* other = PlaceBrush("barrel", {9, 0, 0});
    a->SetName("BrushA");
    ClearUndoHistory();

    // A brush without a template: nothing happens and no record is pushed.
    Select({other});
    // Selecting can itself push a record, so the history is emptied once more before the command
    // runs.
    ClearUndoHistory();
    Run(32905);
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_TRUE(GetWorld().ContainsObject(other, OBJ_CLASSID_BRUSH));

    Select({a, b});
    ClearUndoHistory();
    Run(32905);
    EXPECT_EQ(GetUndoCount(), 2) << LogText();   // the cleared selection, then the conversion
    EXPECT_STREQ(GetUndoName(), "Convert");
    // The class -1 looks among objects of every kind, so the brush has left the world entirely.
    EXPECT_FALSE(GetWorld().ContainsObject(a, -1));
    std::vector<std::string> names;
    GetWorld().ForEachInList(OBJ_CLASSID_ENTITY, [&](ObjectClass* o) { names.push_back(o->GetName()); });
    // The names come from the template, Crate with a two-digit number, and not from the brushes.
    EXPECT_EQ(names, (std::vector<std::string>{"Crate01", "Crate02"}));
    EXPECT_EQ(Selection().GetNumSelected(), 0);

    UndoLast();
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_ENTITY), 0);
    // The original brush returns with its own name, not a new brush in its place.
    EXPECT_TRUE(GetWorld().ContainsObject(a, OBJ_CLASSID_BRUSH));
    EXPECT_STREQ(a->GetName(), "BrushA");
    RedoNext();
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_ENTITY), 2);
    // The one brush left is the barrel, which took no part in the conversion.
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_BRUSH), 1);
    ClearUndoHistory();   // the record deletes the brushes it holds
    // After a redo the record owns the replaced brushes. Clearing the history frees those two, and
    // the barrel must survive it.
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_BRUSH), 1);
}

// One of two selected brushes has a template whose model cannot be loaded. That brush must stay in
// the world and must not be owned by the undo record, or clearing the history would delete it.
TEST_F(CommandsTest, ConversionKeepsASourceWhoseCounterpartCannotBeMade)
{
    // The template names a model file that is not there: the entity cannot take it.
    WriteTemplates("ghosts.zintvs", "Props", [](Script& root) {
        AddTemplate(root, "Props", "Ghost", "game:Models/ghost.zmf");
        AddTemplate(root, "Props", "Crate", "game:Models/crate.zmf");
    });
    LoadTemplates();
    WorldBrush* good = PlaceBrush("crate", {0, 0, 0});
    // Created directly from the path, as the model file does not exist. The world still makes a
    // brush for it.
    ObjectClass* ghost = GetWorld().CreateBrush("game:Models/ghost.zmf", {4, 0, 0}, {1, 1, 1}, Quaternion(), 0);
    ASSERT_NE(ghost, nullptr);
    Select({good, ghost});
    Run(32905);
    EXPECT_TRUE(GetWorld().ContainsObject(ghost, OBJ_CLASSID_BRUSH));
    EXPECT_FALSE(GetWorld().ContainsObject(good, -1));
    // The undo and redo put the record into its done state again, so clearing it shows which
    // brushes it believes it owns.
    UndoLast();
    RedoNext();
    ClearUndoHistory();   // only the converted brush goes with the record
    EXPECT_TRUE(GetWorld().ContainsObject(ghost, OBJ_CLASSID_BRUSH));

    // The entity goes back to a brush of its model.
    std::vector<ObjectClass*> entities;
    GetWorld().ForEachInList(OBJ_CLASSID_ENTITY, [&](ObjectClass* o) { entities.push_back(o); });
    ASSERT_EQ(entities.size(), 1u);
    Select(entities);
    Run(32906);
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_ENTITY), 0);
    // The two are the ghost, which never left, and the brush made from the entity.
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_BRUSH), 2);
    UndoLast();
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_ENTITY), 1);
    ClearUndoHistory();
}

TEST_F(CommandsTest, RenameGivesEachObjectItsOwnNameAndOneUndoRestoresAll)
{
    std::vector<ObjectClass*> objects;
    for (int i = 0; i < 3; ++i) {
        WorldBrush* b = PlaceBrush("crate", {float(i) * 3, 0, 0});
        b->SetName(("Old" + std::to_string(i)).c_str());
        objects.push_back(b);
    }
    Select(objects);
    ClearUndoHistory();
    AnswerEditString(Answers(), "Pillar");
    // Goes through the console command here, while the cancelled attempt further down runs the id
    // directly.
    Console("cmd 32838");
    std::set<std::string> names;
    for (ObjectClass* o : objects) {
        // A result of 0 from this search means that the name begins with Pillar.
        EXPECT_EQ(std::string(o->GetName()).rfind("Pillar", 0), 0u) << o->GetName();
        names.insert(o->GetName());
    }
    // A set drops equal names, so three entries prove that all of them differ.
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Rename");
    UndoLast();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(objects[size_t(i)]->GetName(), "Old" + std::to_string(i));
    // Cancel changes nothing.
    AnswerEditString(Answers(), "Other", IDCANCEL);
    Run(32838);
    EXPECT_STREQ(objects[0]->GetName(), "Old0");
}

// ---- level checks ----

TEST_F(CommandsTest, CheckForDuplicatesSelectsRepeatsAndReportsNearbyOtherModels)
{
    // The distances lie on both sides of the tolerance: a2 is 0.0005 away and counts as a repeat,
    // apart is 0.01 away and does not.
    WorldBrush* a = PlaceBrush("crate", {1, 0, 1});
    WorldBrush* a2 = PlaceBrush("crate", {1, 0, 1.0005f});
    WorldBrush* a3 = PlaceBrush("crate", {1, 0, 1});
    // Only 0.0002 away but of another model, so it is reported in the log and not selected.
    WorldBrush* near = PlaceBrush("barrel", {1, 0.0002f, 1});
    WorldBrush* apart = PlaceBrush("crate", {1, 0, 1.01f});
    a->SetName("A");
    near->SetName("N");
    ClearLog();
    Run(32959);
    const std::vector<ObjectClass*> selected = Selected();
    // The first brush of a group is left out, so deleting the selection would keep one of each.
    EXPECT_EQ(selected, (std::vector<ObjectClass*>{a2, a3}));
    EXPECT_TRUE(Logged("Brush <A> very close to brush <N>..")) << LogText();
    (void)apart;
}

// Of two brushes with the same identifier the first keeps it and the second gets a new one, which
// must also differ from kNoIdentifier.
TEST_F(CommandsTest, CheckSaveIdentifiersGivesARepeatedBrushIdentifierANewOne)
{
    WorldBrush* a = PlaceBrush("crate", {0, 0, 0});
    WorldBrush* b = PlaceBrush("crate", {3, 0, 0});
    a->SetName("A");
    b->SetName("B");
    a->SetIdentifier(7);
    b->SetIdentifier(7);
    ClearLog();
    Run(32928);
    EXPECT_TRUE(Logged("Find duplicate object identifier <7>. Object: <B> and <A>")) << LogText();
    EXPECT_EQ(a->GetIdentifier(), 7u);
    EXPECT_NE(b->GetIdentifier(), 7u);
    EXPECT_NE(b->GetIdentifier(), ObjectClass::kNoIdentifier);
}

// Two crates and a barrel give two names, in the order in which the models first appear.
TEST_F(CommandsTest, ModelsWithoutCollisionShapeAreListedOnce)
{
    PlaceBrush("crate", {0, 0, 0});
    PlaceBrush("crate", {3, 0, 0});
    PlaceBrush("barrel", {6, 0, 0});
    const std::vector<std::string> names = ModelsWithoutCollisionShape(GetWorld());
    EXPECT_EQ(names, (std::vector<std::string>{"game:Models/crate.zmf", "game:Models/barrel.zmf"}));
    std::vector<std::string> shown;
    Answers().AnswerDialog(216, [&](gui::Dialog&) { return IDOK; });
    Run(32913);
    EXPECT_TRUE(Answers().Unanswered().empty());
}

// Each brush stands in an area reaching from 0 to 12 in x and y. Its set 0 is three units wide, so
// the position alone decides whether it stays inside.
TEST_F(CommandsTest, CheckCollidersInVisAreaReportsBrushesWhoseSetZeroLeavesTheirArea)
{
    // Set 0 is a 3 by 3 grid (local x, y from 0 to 3), set 1 a single cell; a model with one set is
    // never checked.
    const auto writeModel = [&](const char* file, std::vector<std::vector<Zint::Test::ZmfShapeLayout>> sets) {
        Zint::Test::ZmfModelLayout model;
        model.nodes = {Zint::Test::TriangleMesh("mesh0", 1)};
        model.collisionSets = std::move(sets);
        ASSERT_TRUE(Zint::Test::WriteFileBytes((dir / "Models" / file).string(), Zint::Test::WriteZmf(model)));
    };
    const Zint::Test::ZmfShapeLayout large{"mesh0", 3, {}, Zint::Test::StoredGridMesh(3, 3)};
    const Zint::Test::ZmfShapeLayout small{"mesh0", 3, {}, Zint::Test::StoredGridMesh(1, 1)};
    writeModel("wall.zmf", {{large}, {small}});
    writeModel("single.zmf", {{large}});
    BoxArea area(Box3(Vector3(0, 0, -1), Vector3(12, 12, 1)));
    LayerRecord* frozenLayer = GetWorld().AddLayer("Locked");
    ASSERT_NE(frozenLayer, nullptr);
    frozenLayer->SetFlags(LAYER_FROZEN);
    struct Case {
        const char* name;
        const char* model;
        Vector3 at;
        bool frozen = false, inFrozenLayer = false, noBsp = false, expected = false;
    };
    // The grid reaches three units from the brush's position. At 9 it ends exactly on 12 and
    // passes, at 10 it ends at 13 and is reported, and at -1 it begins outside. Frozen brushes,
    // those in a frozen layer and models with one set are skipped even at 10.
    const Case cases[] = {
        {"Inside", "wall.zmf", {2, 2, 0}},
        {"Border", "wall.zmf", {9, 9, 0}},                       // the far corner at 12 counts as inside
        {"Over", "wall.zmf", {10, 2, 0}, false, false, false, true},
        {"Frozen", "wall.zmf", {10, 2, 0}, true},
        {"FrozenLayer", "wall.zmf", {10, 2, 0}, false, true},
        {"OneSet", "single.zmf", {10, 2, 0}},
        {"Last", "wall.zmf", {-1, 2, 0}, false, false, false, true},
    };
    std::vector<ObjectClass*> expected;
    for (const Case& c : cases) {
        ObjectClass* o = GetWorld().CreateBrush(("game:Models/" + std::string(c.model)).c_str(), c.at, {1, 1, 1}, Quaternion(), 0);
        auto* brush = dynamic_cast<WorldBrush*>(o);
        ASSERT_NE(brush, nullptr) << c.name;
        ASSERT_NE(brush->GetModelContext(), nullptr) << c.name;
        brush->SetName(c.name);
        brush->SetFlag(OBJ_FLAG_FROZEN, c.frozen);
        if (c.inFrozenLayer)
            brush->SetLayer(frozenLayer);
        // The area is not part of the world, so the link is made by hand.
        brush->SetVisArea(&area);
        if (c.expected)
            expected.push_back(brush);
    }
    // A brush without an area is not checked.
    PlaceBrush("crate", {50, 50, 0});
    Answers().AnswerDialog(216, [&](gui::Dialog&) { return IDOK; });
    ClearLog();
    Run(32967);
    EXPECT_TRUE(Answers().Unanswered().empty()) << "the list of lines is shown";
    EXPECT_EQ(Selected(), expected);
    EXPECT_FALSE(Logged("Over : ")) << "the lines are collected, not printed: " << LogText();
    // The command is silent, but the function called directly does write its lines to the log,
    // which the next two checks read.
    EXPECT_EQ(FindBrushCollidersOutOfVisArea(GetWorld()), expected);
    EXPECT_TRUE(Logged("Over : game:Models/wall.zmf")) << LogText();
    EXPECT_TRUE(Logged("Last : game:Models/wall.zmf")) << LogText();
    // An area without a compiled BSP checks nothing: no list, the selection stays.
    area.m_bsp = false;
    Select({});
    Run(32967);
    EXPECT_TRUE(Selected().empty());
    // The area is a local variable, so every brush must let go of it before the test ends.
    GetWorld().ForEachInList(OBJ_CLASSID_BRUSH, [](ObjectClass* o) { o->SetVisArea(nullptr); });
}

// ---- brush custom parameters ----

TEST_F(CommandsTest, ChangeAmbientCubeEditsEverySelectedBrushAsOneStepAndCancelPutsItBack)
{
    WorldBrush* a = PlaceBrush("crate", {0, 0, 0});
    WorldBrush* b = PlaceBrush("crate", {5, 0, 0});
    // Checked before anything is selected, as the command depends on the selection.
    EXPECT_FALSE(State(32883).IsEnabled()) << "greyed without a selection";
    Select({a, b});
    EXPECT_TRUE(State(32883).IsEnabled());
    ClearUndoHistory();
    // +X through the colour prompt, then every face at half brightness.
    Answers().AnswerDialog(264, [](gui::Dialog& dlg) {
        // The first button opens the colour prompt and the second the factor prompt. They use up
        // the two queued answers in that order.
        dlg.PressButton(1006);
        dlg.PressButton(1013);
        return IDOK;
    });
    AnswerEditString(Answers(), "0 255 0");
    AnswerEditString(Answers(), "0.5");
    Run(32883);
    EXPECT_TRUE(Answers().Unanswered().empty());
    for (WorldBrush* brush : {a, b}) {
        EXPECT_NEAR(brush->AmbientCube()[0][0], 0.0f, 0.01f);
        // The colour 0 255 0 makes green 1.0, and the factor 0.5 halves it. Both brushes must show
        // the result, not just the first.
        EXPECT_NEAR(brush->AmbientCube()[0][1], 0.5f, 0.01f);
        EXPECT_NEAR(brush->AmbientCube()[1][1], 0.5f, 0.01f) << "-X was (0, 1, 0) and is halved";
    }
    EXPECT_EQ(GetUndoCount(), 1);
    // Cancel: the live changes are taken back and nothing is recorded.
    Answers().AnswerDialog(264, [](gui::Dialog& dlg) {
        dlg.PressButton(1006);
        return IDCANCEL;
    });
    AnswerEditString(Answers(), "0 0 255");
    Run(32883);
    // The cancelled blue is gone and the earlier green is back, with the history still at one
    // step.
    EXPECT_NEAR(b->AmbientCube()[0][1], 0.5f, 0.01f);
    EXPECT_NEAR(b->AmbientCube()[0][2], 0.0f, 0.01f);
    EXPECT_EQ(GetUndoCount(), 1);
    // A colour that does not read as three channels changes nothing.
    Answers().AnswerDialog(264, [](gui::Dialog& dlg) {
        dlg.PressButton(1006);
        return IDOK;
    });
    // 300 does not fit a channel, so the whole colour is refused even though the dialog is closed
    // with OK.
    AnswerEditString(Answers(), "0 300 0");
    Run(32883);
    EXPECT_NEAR(a->AmbientCube()[0][1], 0.5f, 0.01f);
}

// No brush and two brushes give the same message, since the command wants exactly one. A single
// crate gets further and fails for lack of cloth parameters.
TEST_F(CommandsTest, ConvertClothFromTheConsoleNeedsOneBrushWithClothParameters)
{
    const struct {
        int brushes;
        const char* message;
    } cases[] = {{0, "WARNING: Not one object selected"}, {2, "WARNING: Not one object selected"},
                 {1, "WARNING: No cloth custom params"}};
    for (const auto& c : cases) {
        std::vector<ObjectClass*> objects;
        for (int i = 0; i < c.brushes; ++i)
            objects.push_back(PlaceBrush("crate", {float(3 * i), 0, 0}));
        Select(objects);
        ClearLog();
        Console("convert_cloth");
        EXPECT_TRUE(Logged(c.message)) << c.brushes << ": " << LogText();
    }
}

// The file holds a known name, an unknown one, one of 300 characters and another known one. The
// unknown name is skipped in silence, while the overlong one ends the reading.
TEST_F(CommandsTest, LoadBadPointsAddsPointsToAreasOfThatNameAndStopsAtAnOverlongName)
{
    auto* path = new PathArea;
    path->SetName("PathA");
    ASSERT_TRUE(GetWorld().AttachObject(path));
    auto* other = new PathArea;
    other->SetName("PathB");
    ASSERT_TRUE(GetWorld().AttachObject(other));
    std::vector<uint8_t> bytes = Record("PathA", 1, 2, 3);
    const std::vector<uint8_t> unknown = Record("Nowhere", 0, 0, 0);
    const std::vector<uint8_t> tooLong = Record(std::string(300, 'x'), 0, 0, 0);
    const std::vector<uint8_t> after = Record("PathB", 4, 5, 6);
    // The order matters: PathB comes after the overlong name, so its empty list shows that reading
    // really stopped.
    for (const auto* part : {&unknown, &tooLong, &after})
        bytes.insert(bytes.end(), part->begin(), part->end());
    const std::string file = TempDir() + "/paths.err";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ClearLog();
    Answers().AnswerFile({file});
    Run(32924);
    ASSERT_EQ(path->m_Points.size(), 1u);
    EXPECT_FLOAT_EQ(path->m_Points[0].y, 2.0f);
    EXPECT_TRUE(other->m_Points.empty());   // after the overlong name nothing is read
    EXPECT_TRUE(Logged("Add bad point. Path <PathA> point (1.000000, 2.000000, 3.000000)")) << LogText();
    EXPECT_FALSE(Logged("Nowhere"));
    // The added points are not an undo step.
    EXPECT_EQ(GetUndoCount(), 0);
}

// ---- data files through their commands ----

TEST_F(CommandsTest, VectorMapOfASelectedAreaWritesItsTriangleAndRecord)
{
    auto owned = std::make_unique<AIAreaObject>();
    AIAreaObject* area = owned.get();
    area->SetName("Floor");
    const Vector3 points[3] = {{0, 0, 0}, {4, 0, 0}, {0, 0, 4}};
    const AIAreaTriangle triangle(0, 1, 2);
    ASSERT_TRUE(area->SetGeometry(points, 3, &triangle, 1));
    ASSERT_TRUE(GetWorld().AttachObject(area));
    owned.release();
    Select({area});
    const std::string file = TempDir() + "/floor.qvm";
    Answers().AnswerFile({file});
    ClearLog();
    Run(32901);
    EXPECT_TRUE(Logged("Vector map saved: " + file + ".. (3 verts, 1 faces)")) << LogText();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(file, bytes, 4096));
    // magic, version, 3 vertices, 3 indices, one record of 4 + 4 + 4 + 4 + 2 + 2 + 24 bytes
    EXPECT_EQ(bytes.size(), size_t(4 + 4 + 4 + 36 + 4 + 6 + 4 + 44));
    EXPECT_EQ(std::memcmp(bytes.data(), "PMVQ", 4), 0);
    // A second file with the added ending is written beside the map.
    ASSERT_TRUE(ReadWholeFile(file + ".meta", bytes, 4096));
    // Nothing selected: no dialog, no file.
    Select({});
    // No file answer is queued for this run, as the command should end before it asks for one.
    Run(32901);
    EXPECT_TRUE(Answers().Unanswered().empty());
}

// With nothing selected the export still writes a valid file of nine bytes. A selected brush is
// refused instead, with a message.
TEST_F(CommandsTest, GrassVisionExportOfAnEmptySelectionWritesNineBytes)
{
    const std::string file = TempDir() + "/vision.gvl";
    Answers().AnswerFile({file});
    Run(32965);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(file, bytes, 1024));
    EXPECT_EQ(bytes.size(), 9u);
    // Other kinds in the selection are refused before any dialog.
    Select({PlaceBrush("crate", {0, 0, 0})});
    ClearLog();
    Run(32965);
    EXPECT_TRUE(Logged("Error: Select ai area before export"));
}

// Two good samples come before the line oops. The script is still converted with those two, and
// the good line after the bad one is not read.
TEST_F(CommandsTest, HeadScriptConvertsBesideItsSourceAndStopsAtABadLine)
{
    const std::string file = TempDir() + "/talk.txt";
    std::ofstream(file) << "7\n5.0 0.1 0.2\n5.5 0.3 0.4\noops\n6 1 1\n";
    Answers().AnswerFile({file});
    ClearLog();
    Run(33016);
    EXPECT_TRUE(Logged("Head anim script converted"));
    EXPECT_TRUE(Logged("line 4 is not three numbers"));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(file + ".head", bytes, 1024));
    // A header of 16 bytes and then 12 for each sample, three floats apiece, which makes 40.
    ASSERT_EQ(bytes.size(), 16u + 2 * 12);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "NADH");
    EXPECT_EQ(bytes[12], 2);   // samples
    float first;
    std::memcpy(&first, &bytes[16], 4);
    // The first sample's time was 5.0 in the text and is stored as 0, so the times count from the
    // first sample.
    EXPECT_EQ(first, 0.0f);
    std::vector<uint8_t> trace;
    ASSERT_TRUE(ReadWholeFile(file + ".head.meta", trace, 1024));
    EXPECT_EQ(trace.size(), 8u + 4 + 2 * 3);
}

// The flag is cleared first so that setting it can be credited to the command. An empty text
// counts as no answer and keeps the old name.
TEST_F(CommandsTest, MissionNameIsEditedThroughTheStringDialog)
{
    Doc()->SetModifiedFlag(false);
    AnswerEditString(Answers(), "Harbour Night");
    Run(32858);
    EXPECT_STREQ(GetWorld().GetMissionProperties().GetFullName().GetText(), "Harbour Night");
    EXPECT_TRUE(Doc()->IsModified());
    AnswerEditString(Answers(), "");
    Run(32858);
    EXPECT_STREQ(GetWorld().GetMissionProperties().GetFullName().GetText(), "Harbour Night");
}

// ---- view ----

TEST_F(CommandsTest, CameraSpeedStepsHaveNoLowerBound)
{
    const float old = r_camspeed.GetFloat();
    // Starting at 0.05, one step down of 0.1 gives -0.05, and two steps up then give 0.15.
    r_camspeed.SetFloat(0.05f);
    ClearLog();
    Run(32841);
    EXPECT_LT(r_camspeed.GetFloat(), 0.0f);
    EXPECT_TRUE(Logged("Camera speed changed to -0.05"));
    Run(32840);
    Run(32840);
    EXPECT_NEAR(r_camspeed.GetFloat(), 0.15f, 1e-5f);
    AnswerEditString(Answers(), "12.5");
    Run(32842);
    EXPECT_FLOAT_EQ(r_camspeed.GetFloat(), 12.5f);
    // The speed is a console variable shared by all tests, so it has to go back.
    r_camspeed.SetFloat(old);
}

// The check mark compares names and not the view itself, so the active view is renamed in place to
// show that only its letters matter, not their case.
TEST_F(CommandsTest, StandardViewsAreCheckedByNameWithoutRegardToCase)
{
    Run(32844);
    ASSERT_NE(GetWorld().GetActiveView(), nullptr);
    EXPECT_STREQ(GetWorld().GetActiveView()->GetName(), "Top");
    GetWorld().GetActiveView()->SetName("top");
    EXPECT_EQ(State(32844).GetCheck(), 1);
    EXPECT_EQ(State(32843).GetCheck(), 0);
    Run(32849);
    EXPECT_EQ(State(32849).GetCheck(), 1);
    EXPECT_FALSE(State(33051).IsEnabled());   // cinematic cameras are not built
}

// Follows one window through opening, typing, undo, changes of selection and changes of mode.
// Every part relies on the state that the one before it left.
TEST_F(CommandsTest, TypeInOpensForTheModeEntersValuesAsOneUndoStepAndFollowsTheSelection)
{
    WorldBrush* a = PlaceBrush("crate", {1, 2, 3});
    WorldBrush* b = PlaceBrush("barrel", {5, 0, 0});
    Select({a});
    Run(32800);
    Frame()->GetMainToolBar().RightClick({-1, -1});   // off the buttons: no type-in
    EXPECT_FALSE(Frame()->IsTransformTypeInVisible());
    Doc()->OnToolbarRightClick(32800);
    ASSERT_TRUE(Frame()->IsTransformTypeInVisible());
    TransformTypeInWindow& window = *Frame()->GetTransformTypeInWindow();
    EXPECT_EQ(window.GetWindowText(), "Move Transform Type-In");
    // The value fields run x, y, z from kFirstEdit, so the one after the first shows the brush's y
    // of 2.
    EXPECT_EQ(window.GetDlgItemText(TransformTypeInWindow::kFirstEdit + 1), "2");

    // Five along X in the offset field, then Enter: one "Move" step that undo takes back.
    ClearUndoHistory();
    // The offset fields come after the three value fields, so this is the offset along x.
    auto* offX = window.GetControl<gui::Edit>(TransformTypeInWindow::kFirstEdit + 3);
    offX->SetFocus();
    offX->SetWindowText("5");
    window.OnOK();
    Vector3 p;
    a->GetPosition(&p);
    // Only x changes, from 1 to 6, because the other offsets are left at zero.
    EXPECT_EQ(p, Vector3(6, 2, 3));
    EXPECT_EQ(window.GetDlgItemText(TransformTypeInWindow::kFirstEdit), "6") << "the type-in follows the move";
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Move");
    UndoLast();
    a->GetPosition(&p);
    EXPECT_EQ(p, Vector3(1, 2, 3));

    // Two objects: no single value; none: the fields are off.
    Select({a, b});
    // The window stays open and enabled, but two positions have no single value, so the fields are
    // blank.
    EXPECT_FALSE(Frame()->GetTransformTypeIn().IsValid());
    EXPECT_EQ(window.GetDlgItemText(TransformTypeInWindow::kFirstEdit), "");
    Select({});
    EXPECT_FALSE(Frame()->GetTransformTypeIn().IsInputEnabled());

    // Scale opens in per cent; Select Objects keeps the window, titled, with its fields off.
    Select({a});
    // The window is already open, so the mode command alone retitles and refills it; no right
    // click is needed.
    Run(32802);
    ASSERT_TRUE(Frame()->IsTransformTypeInVisible());
    TransformTypeInWindow& scale = *Frame()->GetTransformTypeInWindow();
    EXPECT_EQ(scale.GetWindowText(), "Scale Transform Type-In");
    EXPECT_TRUE(Frame()->GetTransformTypeIn().IsPercentMode());
    // The brush's scale is 1, shown times 100.
    EXPECT_EQ(scale.GetDlgItemText(TransformTypeInWindow::kFirstEdit), "100");
    Run(32799);
    ASSERT_TRUE(Frame()->IsTransformTypeInVisible());
    EXPECT_EQ(Frame()->GetTransformTypeInWindow()->GetWindowText(), "Transform Type-In");
    EXPECT_FALSE(Frame()->GetTransformTypeIn().IsInputEnabled());
    // Passing no title closes the window.
    Frame()->ShowTransformTypeIn(nullptr, nullptr, false);
    EXPECT_FALSE(Frame()->IsTransformTypeInVisible());
}

// A round trip: the bytes written as an image must come back unchanged through the load command. A
// cancelled file dialog must leave the level without a map.
TEST_F(CommandsTest, LoadOutdoorVisionLightmapTakesTheMapBytesFromTheImage)
{
    // A 2 x 2 map written as its image, then loaded back through the command.
    const std::vector<uint8_t> map = {0, 64, 128, 255};
    const std::vector<uint8_t> image = MakeVisionImage(map, 2);
    ASSERT_FALSE(image.empty());
    const std::string file = TempDir() + "/vision.tga";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    Answers().AnswerFile({});   // Cancel: nothing changes
    Run(33049);
    EXPECT_FALSE(GetWorld().GetLevelFiles().m_HasVisionMap);
    Answers().AnswerFile({file});
    Run(33049);
    EXPECT_TRUE(GetWorld().GetLevelFiles().m_HasVisionMap);
    EXPECT_EQ(GetWorld().GetLevelFiles().m_VisionMap, map);
}
