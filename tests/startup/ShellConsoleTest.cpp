// The console bar: the 65 lines of its list, the 33 lines of its history, the collection of load
// warnings, and the "$" command's undo step; a console session that selects, drags and undoes in the view;
// every placed kind made, picked, saved and read back, and a failed script's edits taken back.
#include "ConsoleSession.h"
#include "ShellFixture.h"

#include "Shell/ConsoleBar.h"
#include "Shell/EditorCommands.h"
#include "Shell/EditorWorldParts.h"
#include "Panels/PlacePages.h"

#include "Editing/PaintControls.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/ListBox.h"
#include "Editing/TransformGizmos.h"
#include "Editing/ViewportControllers.h"
#include "Platform/ui/ConsoleFrontEnd.h"
#include "World/DrawObject.h"
#include "World/ObjectClass.h"
#include "World/Objects/Effects/GeomHelperObject.h"
#include "World/RenderView.h"
#include "World/SelectionManager.h"

#include "Kernel/ConCommand.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "MeshSystem/ZmfModelRef.h"
#include "Kernel/Report.h"
#include "Undo/UndoInterface.h"
#include "script/ScriptManager.h"
#include "script/ScriptRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace Zint;

namespace {

class ShellConsole : public shelltest::ShellTest {
protected:
    CConsoleUI& Console() { return *Frame()->GetConsoleUI(); }
};

// An undo record that counts its undos.
struct CountingUndo : IUndoInterface {
    explicit CountingUndo(int& n) : undone(n) {}
    const char* GetName() override { return "Count"; }
    void Undo() override { ++undone; }
    void Redo() override {}
    int& undone;
};

int g_scriptUndone = 0;
// A script function that makes one undoable change.
int PushCount(lua_State*)
{
    PushUndo(new CountingUndo(g_scriptUndone));
    return 0;
}

} // namespace

TEST_F(ShellConsole, ListKeepsTheLast65LinesAndHistoryTheLast33)
{
    ConsoleOutput* out = Console().GetOutput();
    ASSERT_NE(out, nullptr);
    for (int i = 1; i <= 70; ++i)
        out->Printf("line %d", i);
    gui::ListBox* list = Console().GetList();
    ASSERT_EQ(list->GetCount(), 65);
    EXPECT_EQ(list->GetText(0), "line 6");
    EXPECT_EQ(list->GetText(64), "line 70");

    for (int i = 1; i <= 34; ++i)
        Console().EnterLine("echo " + std::to_string(i));
    gui::ComboBox* history = Console().GetInput();
    ASSERT_EQ(history->GetCount(), 33);
    EXPECT_EQ(history->GetLBText(0), "echo 34");
    EXPECT_EQ(history->GetLBText(32), "echo 2");
}

TEST_F(ShellConsole, LoadWarningsAreCollectedByPrefixAndTheLineAfterAnErrorBanner)
{
    ConsoleOutput* out = Console().GetOutput();
    g_CollectedWarnings.clear();
    out->Print("WARNING: outside a load");
    g_bCollectWarnings = true;
    for (const char* line : {"plain line", "WARNING: missing model", "WARNING", "*** ERROR ***", "the error itself",
                             "*** ERR", "WARNING: after a short banner"})
        out->Print(line);
    g_bCollectWarnings = false;
    EXPECT_EQ(g_CollectedWarnings, (std::vector<std::string>{"WARNING: missing model", "*** ERROR ***",
                                                             "the error itself", "WARNING: after a short banner"}));
    // The list dialog shows them in order and empties the list.
    Answers().AnswerDialog(216, [](gui::Dialog& dlg) {
        EXPECT_EQ(dlg.GetWindowText(), "Warnings:");
        auto* lines = dlg.GetControl<gui::ListBox>(1030);
        EXPECT_EQ(lines ? lines->GetCount() : 0, 4);
        EXPECT_EQ(lines ? lines->GetText(1) : "", "*** ERROR ***");
        return IDOK;
    });
    ShowLoadWarnings();
    EXPECT_TRUE(g_CollectedWarnings.empty());
    EXPECT_TRUE(Answers().Unanswered().empty());
}

TEST_F(ShellConsole, ScriptLineThatFailsIsUndoneWithoutTouchingTheStepBefore)
{
    StartScripting("editor:none.lua");
    ClearUndoHistory();
    int undone = 0;
    PushUndo(new CountingUndo(undone)); // the user's step before (the history owns it)
    ASSERT_EQ(GetUndoCount(), 1);

    ScriptManager::GetSg()->RegisterFunction("push_count", PushCount);

    // A line that raises before changing anything: the user's step stays (nothing is undone).
    Console().EnterLine("$ throw('stop')");
    EXPECT_FALSE(RunScriptLine("throw('stop')"));
    EXPECT_EQ(undone, 0);
    EXPECT_EQ(GetUndoCount(), 1);

    // A line that changes something and then fails, by a host error or by an engine error inside the
    // protected call: its change is taken back, the step before stays.
    for (const char* line : {"push_count() throw('stop')", "push_count() local t = nil; t.x = 1",
                             "push_count() local f = 3; f()", "push_count() error('stop')"}) {
        g_scriptUndone = 0;
        EXPECT_FALSE(RunScriptLine(line)) << line;
        EXPECT_EQ(g_scriptUndone, 1) << line;
        EXPECT_EQ(undone, 0) << line;
        EXPECT_STREQ(GetUndoName(), "Count") << line;
    }
    // Text that does not compile changes nothing and fails.
    EXPECT_FALSE(RunScriptLine("push_count( ("));
    EXPECT_STREQ(GetUndoName(), "Count");

    // A line that runs: its change stays as one step.
    g_scriptUndone = 0;
    EXPECT_TRUE(RunScriptLine("push_count() push_count()"));
    EXPECT_EQ(g_scriptUndone, 0);
    EXPECT_STREQ(GetUndoName(), "script");
    DestroyScripting();
    ClearUndoHistory();
}

namespace {

// The console session with the selection and a helper object of its level at hand.
class ShellConsoleSession : public shelltest::ConsoleSession {
protected:
    SelectionManager& Selection() { return static_cast<SelectionManager&>(GetWorld().GetSelectionManager()); }

    // The level of the session: a quadtree and one geometry helper (a box that picks without a
    // model) on a layer.
    ObjectClass* PlaceHelper(const Vector3& at)
    {
        World& world = GetWorld();
        EXPECT_TRUE(world.RebuildQuadTree(1024.0f, 1024.0f, -100.0f, 400.0f, 64.0f));
        auto helper = std::make_unique<GeomHelperObject>();
        helper->SetName("Ladder01");
        helper->SetLayer(world.AddLayer("Helpers"));
        helper->SetSize(Vector3(6.0f, 6.0f, 6.0f));
        helper->SetPosition(&at);
        if (!world.AttachObject(helper.get()))
            return nullptr;
        return helper.release();   // the World's list owns it
    }
};

Vector3 PositionOf(const ObjectClass& object)
{
    Vector3 p;
    object.GetPosition(&p);
    return p;
}

} // namespace

// Hide Selected, then Unhide By Name: the chooser lists exactly the hidden objects under its own title
// and button; the chosen one comes back as one undo step, the other stays hidden.
TEST_F(ShellConsoleSession, UnhideByNameListsTheHiddenObjectsAndUnhidesTheChosenOne)
{
    ObjectClass* first = PlaceHelper({10.0f, 0.0f, 10.0f});
    ObjectClass* second = PlaceHelper({60.0f, 0.0f, 10.0f});
    ObjectClass* third = PlaceHelper({90.0f, 0.0f, 10.0f});
    ASSERT_TRUE(first && second && third);
    second->SetName("Ladder02");
    third->SetName("Ladder03");
    Selection().SetSelection({first, second});
    Line("cmd 32830");   // Hide Selected
    ASSERT_TRUE(first->IsHidden() && second->IsHidden());
    ClearUndoHistory();
    std::vector<std::string> listed;
    // The console front end's prompter answers the chooser.
    dynamic_cast<gui::ScriptedPrompter&>(gui::GetPrompter()).AnswerDialog(178, [&](gui::Dialog& dlg) {
        EXPECT_EQ(dlg.GetWindowText(), "Unhide Objects");
        EXPECT_EQ(dlg.GetControl<gui::Button>(IDOK)->GetWindowText(), "Unhide");
        auto* list = dlg.GetControl<gui::ListBox>(1030);
        for (int i = 0; i < list->GetCount(); ++i) {
            listed.push_back(list->GetText(i));
            list->SetSel(i, list->GetText(i) == "Ladder02");
        }
        return IDOK;
    });
    Line("cmd 32827");
    EXPECT_EQ(listed, (std::vector<std::string>{"Ladder01", "Ladder02"}));
    EXPECT_TRUE(first->IsHidden());
    EXPECT_FALSE(second->IsHidden());
    EXPECT_FALSE(third->IsHidden());
    EXPECT_EQ(GetUndoCount(), 1);
    Line("key Ctrl+Z");
    EXPECT_TRUE(second->IsHidden());
}

TEST_F(ShellConsoleSession, ClickSelectsAHelperAndAGizmoDragAlongXIsOneMoveStepThatCtrlZTakesBack)
{
    const Vector3 start(40.0f, 20.0f, 30.0f);
    ObjectClass* helper = PlaceHelper(start);
    ASSERT_NE(helper, nullptr);
    ClearUndoHistory();
    // A view that is not 4:3, and no frame drawn in it yet at this size: input must find the camera
    // as the next frame draws it.
    View()->MoveWindow(gui::Rect::FromSize(0, 0, 640, 400));
    Line("cmd Select Objects");
    Line("cmd Top");
    ASSERT_STREQ(GetWorld().GetActiveView()->GetName(), "Top");
    EXPECT_FLOAT_EQ(ActiveCamera().GetAspect(), 400.0f / 640.0f);

    const gui::Point onHelper = ScreenOf(start);
    Line(At("move", onHelper));
    Line(At("mouse left click", onHelper));
    ASSERT_EQ(Selection().GetNumSelected(), 1);
    EXPECT_EQ(Selection().GetSelection()[0], helper);

    Line("cmd Move");
    auto* move = dynamic_cast<ViewMoveControl*>(GetActiveViewControl());
    ASSERT_NE(move, nullptr);
    const PositionGizmo& gizmo = move->GetGizmo();
    // The middle of the X arrow, past the plane handles.
    const gui::Point onAxis = ScreenOf(gizmo.GetDrawOrigin() + gizmo.GetAxis(0) * (0.8f * gizmo.GetDrawSize()));
    Line(At("move", onAxis));
    EXPECT_EQ(gizmo.GetHovered(), AXIS_X);
    const int steps = GetUndoCount();
    Line(At("mouse left down", onAxis));
    // Right and down: the part across the axis is dropped.
    Line(At("move", {onAxis.x + 40, onAxis.y + 15}));
    Line(At("move", {onAxis.x + 80, onAxis.y + 30}));
    Line(At("mouse left up", {onAxis.x + 80, onAxis.y + 30}));

    const float unitsPerPixel = 2.0f / (640.0f * ActiveCamera().GetProjectionMatrix().m[0][0]);
    const Vector3 moved = PositionOf(*helper);
    EXPECT_NEAR(moved.x, start.x + 80.0f * unitsPerPixel, 1e-3f);
    EXPECT_EQ(moved.y, start.y);
    EXPECT_EQ(moved.z, start.z);
    EXPECT_EQ(GetUndoCount(), steps + 1);
    ASSERT_NE(GetUndoName(), nullptr);
    EXPECT_STREQ(GetUndoName(), "Move");

    Line("key Ctrl+Z");
    EXPECT_EQ(PositionOf(*helper), start);
    ASSERT_NE(GetRedoName(), nullptr);
    EXPECT_STREQ(GetRedoName(), "Move");
    EXPECT_STREQ(GetUndoName(), "Select") << "the undo takes back the move, not the selection";
    EXPECT_EQ(Selection().GetNumSelected(), 1);
}

// Scripts that delete selected objects through a held reference: the deleted ones leave the selection
// (the command panel never reads them once the history frees them) and a second delete of the same
// reference is a script error that records nothing.
namespace {

// The session with the editor's script engine behind its "lua" lines.
class ShellScriptSession : public ShellConsoleSession {
protected:
    void PrepareFrontEnd(gui::ConsoleFrontEnd& frontEnd) override
    {
        gui::ConsoleFrontEnd::Handlers handlers;
        handlers.scriptLine = [](std::string_view line) { RunScriptLine(std::string(line).c_str()); };
        frontEnd.SetHandlers(std::move(handlers));
    }
    void SetUp() override
    {
        ShellConsoleSession::SetUp();
        RegisterEditorObjectKinds();   // the kinds and the World's script library, as the editor has them
        StartScripting("editor:none.lua");
    }
    void TearDown() override
    {
        DestroyScripting();
        ClearUndoHistory();
        ShellConsoleSession::TearDown();
    }
};

} // namespace

TEST_F(ShellScriptSession, ScriptDeletesTakeObjectsOutOfTheSelectionAndAStaleReferenceIsAnError)
{
    ObjectClass* first = PlaceHelper({10.0f, 0.0f, 10.0f});
    ObjectClass* second = PlaceHelper({60.0f, 0.0f, 10.0f});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    second->SetName("Ladder02");
    ClearUndoHistory();
    Line("lua select(find('tagpoint'))");
    ASSERT_EQ(Selection().GetNumSelected(), 2);
    Line("lua o = find('tagpoint', 'name=Ladder01')[1]; delete(o)");
    ASSERT_EQ(Selection().GetNumSelected(), 1);
    EXPECT_EQ(Selection().GetSelection()[0], second);
    const int steps = GetUndoCount();
    Line("lua delete(o)");
    EXPECT_EQ(GetUndoCount(), steps) << "the second delete records nothing";
    // The history lets the deleted helper go; the panel and the view go on with the one left.
    ClearUndoHistory();
    Line("lua select(selection())");
    Line("cmd Top");
    ASSERT_EQ(Selection().GetNumSelected(), 1);
    EXPECT_STREQ(Selection().GetSelection()[0]->GetName(), "Ladder02");
}

// A script line that leaves the selection as it was tells no selection listener, so the panel's open
// create page stays; one that selects tells them.
TEST_F(ShellScriptSession, OnlyAScriptLineThatChangesTheSelectionTellsItsListeners)
{
    RegisterPlacePanelPages();
    ASSERT_NE(PlaceHelper({10.0f, 0.0f, 10.0f}), nullptr);
    Line("cmd Select Objects");
    Line("click Objects/1012");   // "Lights"
    gui::Window& pages = Frame()->GetControlPanel()->GetCommandPanelContainer();
    const std::vector<gui::Window*> open = pages.GetChildren();
    ASSERT_FALSE(open.empty());
    static int s_told = 0;
    s_told = 0;
    const SelectionListenerFn told = [](SelectionManager*, void*) { ++s_told; };
    Selection().AddListener(told, nullptr);
    for (const char* line : {"lua x = 6 * 7", "lua print(x)"}) {
        Line(line);
        EXPECT_EQ(s_told, 0) << line;
        EXPECT_EQ(pages.GetChildren(), open) << line;
    }
    Line("lua select(find('tagpoint'))");
    EXPECT_EQ(Selection().GetNumSelected(), 1);
    EXPECT_GT(s_told, 0);
    Selection().RemoveListener(told);
}

namespace {

// The session with the editor models the editor ships behind the "editor" alias, a quadtree and the
// top view, where a click picks what is under it.
class ShellPlacedKinds : public ShellScriptSession {
protected:
    void SetUp() override
    {
        ShellScriptSession::SetUp();
        SetPathID("editor", ZINT_SOURCE_DIR "/editor/");
        ASSERT_TRUE(GetWorld().RebuildQuadTree(1024.0f, 1024.0f, -100.0f, 400.0f, 64.0f));
        View()->MoveWindow(gui::Rect::FromSize(0, 0, 320, 240));
        Line("cmd Select Objects");
        Line("cmd Top");
    }
    void TearDown() override
    {
        ShellScriptSession::TearDown();
        SetPathID("editor", nullptr);
    }
    // The objects of a class whose script name is `kind`.
    std::vector<ObjectClass*> OfKind(uint32_t classId, const char* kind)
    {
        std::vector<ObjectClass*> found;
        GetWorld().ForEachInList(classId, [&](ObjectClass* o) {
            if (std::string(o->GetScriptClassName()) == kind)
                found.push_back(o);
        });
        return found;
    }
};

struct PlacedKind {
    const char* script;
    uint32_t classId;
    bool hasModel;   // geometry helpers are boxes of their own size, drawn without a model
    bool picked;     // a trigger is not picked by a click on its middle
};
const PlacedKind kPlacedKinds[] = {
    {"tagpoint", OBJ_CLASSID_TAGPOINT, true, true}, {"anchor", OBJ_CLASSID_TAGPOINT, true, true},
    {"helper", OBJ_CLASSID_TAGPOINT, true, true},   {"geomhelper", OBJ_CLASSID_TAGPOINT, false, true},
    {"waypoint", OBJ_CLASSID_WAYPOINT, true, true}, {"trigger", OBJ_CLASSID_TRIGGER, true, false},
    {"sound", OBJ_CLASSID_SOUND, true, true},       {"light", OBJ_CLASSID_LIGHT, true, true},
};

} // namespace

// Every placed kind: made by the script's create and by the creation tools' path with its editor model,
// picked by a click in the view, and saved and read back with the level.
TEST_F(ShellPlacedKinds, EveryKindIsCreatedPickedSavedAndReadBack)
{
    for (const PlacedKind& kind : kPlacedKinds) {
        SCOPED_TRACE(kind.script);
        Line(std::string("lua o = create('") + kind.script + "', {x = 0, y = 0, z = 0})");
        const std::vector<ObjectClass*> made = OfKind(kind.classId, kind.script);
        ASSERT_EQ(made.size(), 1u);
        auto* drawn = dynamic_cast<DrawObject*>(made[0]);
        if (kind.hasModel) {
            ASSERT_NE(drawn, nullptr);
            EXPECT_TRUE(drawn->GetModel() && drawn->GetModel()->HasMeshes()) << "its editor model";
        }
        auto& selection = static_cast<SelectionManager&>(GetWorld().GetSelectionManager());
        const gui::Point on = ScreenOf(Vector3(0.0f, 0.0f, 0.0f));
        Line(At("move", on));
        Line(At("mouse left click", on));
        if (kind.picked) {
            ASSERT_EQ(selection.GetNumSelected(), 1) << "picked";
            EXPECT_EQ(selection.GetSelection()[0], made[0]);
        }
        Line("lua delete(o)");
        ASSERT_TRUE(OfKind(kind.classId, kind.script).empty());
        EXPECT_EQ(selection.GetNumSelected(), 0);
    }

    // The creation tools' path, one of each class, and the script's kinds beside them.
    for (const uint32_t classId :
         {OBJ_CLASSID_TAGPOINT, OBJ_CLASSID_WAYPOINT, OBJ_CLASSID_TRIGGER, OBJ_CLASSID_SOUND, OBJ_CLASSID_LIGHT}) {
        ObjectPaintControl paint(classId);
        paint.SetPlacement(Vector3(2.0f, 0.0f, 0.0f), Quaternion());
        ObjectClass* object = paint.CreateObject();
        ASSERT_NE(object, nullptr) << classId;
        EXPECT_EQ(object->GetClassID(), classId);
    }
    for (const PlacedKind& kind : kPlacedKinds)
        Line(std::string("lua n = create('") + kind.script + "', {x = -2, y = 0, z = 1}); n.name = '" + kind.script + "_saved'");

    const std::string path = TempDir() + "/Kinds.qlp";
    ASSERT_TRUE(Doc()->DoSave(path));
    e_showwarnings.SetBool(false);
    const bool opened = App().OpenDocumentFile(path) != nullptr;
    e_showwarnings.SetBool(true);
    ASSERT_TRUE(opened);
    for (const PlacedKind& kind : kPlacedKinds) {
        SCOPED_TRACE(kind.script);
        ObjectClass* back = nullptr;
        for (ObjectClass* o : OfKind(kind.classId, kind.script))
            if (std::string(o->GetName()) == std::string(kind.script) + "_saved")
                back = o;
        ASSERT_NE(back, nullptr);
        Vector3 at;
        back->GetPosition(&at);
        EXPECT_EQ(at, Vector3(-2.0f, 0.0f, 1.0f));
        auto* drawn = dynamic_cast<DrawObject*>(back);
        if (kind.hasModel)
            EXPECT_TRUE(drawn && drawn->GetModel() && drawn->GetModel()->HasMeshes());
    }
}

// A script that clones objects and then fails on an engine error leaves the level as it was.
TEST_F(ShellPlacedKinds, ScriptThatFailsAfterCloningLeavesTheLevelAsItWas)
{
    Line("lua t = create('tagpoint', {x = 0, y = 0, z = 0})");
    ASSERT_EQ(OfKind(OBJ_CLASSID_TAGPOINT, "tagpoint").size(), 1u);
    const int step = GetCurrentUndoIndex();
    EXPECT_FALSE(RunScriptLine("local c = clone({t}); local x = nil; x.y = 1"));
    EXPECT_EQ(OfKind(OBJ_CLASSID_TAGPOINT, "tagpoint").size(), 1u) << "the clone is taken back";
    EXPECT_EQ(GetCurrentUndoIndex(), step);
    EXPECT_TRUE(RunScriptLine("clone({t})"));
    EXPECT_EQ(OfKind(OBJ_CLASSID_TAGPOINT, "tagpoint").size(), 2u);
}
