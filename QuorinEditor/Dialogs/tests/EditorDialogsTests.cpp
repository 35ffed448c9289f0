// The editor's small dialogs in the shell, run through the document's commands and the command
// panel's tabs with their controls worked as a user would: custom parameters on mixed selections,
// the colour slots with their one-step paste, the category switches and the layer properties, the
// camera manager over camera files and the sound effect picker over a base sound effects file.
#include "CommandsFixture.h"

#include "Dialogs/CopyColorsDlg.h"
#include "Dialogs/CustomParamDialogs.h"
#include "Dialogs/EditorDialogTemplates.h"
#include "Dialogs/LayerPropDlg.h"
#include "Dialogs/ManageCameraDlg.h"
#include "Dialogs/SoundSelectDialog.h"
#include "Panels/HideByCategory.h"
#include "Panels/LayersTabRollout.h"
#include "Shell/EditorWorldParts.h"
#include "Shell/MainFrame.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/FourCC.h"
#include "Kernel/VScriptSave.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/ListCtrl.h"
#include "Platform/win32/MessageBox.h"
#include "Undo/UndoInterface.h"
#include "World/LayerRecord.h"
#include "World/Objects/EntityObject.h"
#include "World/Objects/Lights/LightObject.h"
#include "World/Render/CinematicCamera.h"
#include "World/Visibility/VisAreaObject.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

using namespace Zint;

namespace {

using Decl = ITemplateManager::Declaration;

// The tests drive the editor's small dialogs through the same command ids and panel tabs the shell
// uses, then check the world, the undo history and the message boxes. A test places objects,
// selects them, queues an answer for the dialog it expects and runs the command; the answer works
// the controls and returns the closing code, or 0 where a control has already closed the dialog.
// Answers to nested dialogs, file pickers and message boxes have to be queued before the press
// that opens them. The colour slots, the category variables and the sound file variable are
// global, so the fixture resets them around each test.
class EditorDialogsTest : public cmdtest::CommandsTest {
protected:
    void SetUp() override
    {
        cmdtest::CommandsTest::SetUp();
        RegisterEditorObjectKinds();   // as the editor's start-up does
        // The slots outlive a dialog and also a test. Without this, a slot filled by an earlier
        // test would show its label where an empty one is expected.
        GetColorSlots() = {};
    }
    void TearDown() override
    {
        // A test that hides categories would otherwise leave them hidden for the tests that
        // follow.
        for (ConVar* v : {&r_brushes, &r_viewoccluders, &r_visarea, &r_portals, &r_entitys, &r_sounds, &r_tagpoints,
                          &r_waypoints, &r_triggers, &r_aiareas, &r_effects, &r_showlights})
            v->SetBool(true);
        g_basesoundsfx.SetString("game:Sounds\\basesoundsfx.zintvs");
        cmdtest::CommandsTest::TearDown();
    }

    // Creates, names and attaches an object of the class asked for, and returns a pointer the
    // world owns. A kind of 0 means the class has no kinds and picks the one-argument
    // CreateObject. It returns null when the object is not a T.
    template <class T> T* Place(uint32_t classId, uint32_t kind, const char* name, const Vector3& at)
    {
        std::unique_ptr<ObjectClass> object = kind ? CreateObject(classId, kind) : CreateObject(classId);
        auto* typed = dynamic_cast<T*>(object.get());
        EXPECT_NE(typed, nullptr) << name;
        // EXPECT does not stop the function, so the null has to be caught here. The unique_ptr
        // then destroys the object.
        if (!typed)
            return nullptr;
        typed->SetName(name);
        typed->SetPosition(&at);
        EXPECT_TRUE(GetWorld().AttachObject(typed)) << name;
        // Given up only after the attach call, since the world holds the object from then on and
        // the unique_ptr must not delete it too.
        object.release();
        return typed;
    }
    VisAreaObject* Area(const char* name) { return Place<VisAreaObject>(OBJ_CLASSID_VISAREA, 0, name, {0, 0, 0}); }
    LightObject* Light(const char* name) { return Place<LightObject>(OBJ_CLASSID_LIGHT, LIGHT_POINT, name, {5, 0, 0}); }
    // Replaces the whole parameter list, so the entity has just the parameters given.
    EntityObject* Entity(const char* name, std::vector<Decl> params)
    {
        EntityObject* e = Place<EntityObject>(OBJ_CLASSID_ENTITY, 0, name, {0, 0, 5});
        if (e)
            e->GetParams().m_Params = std::move(params);
        return e;
    }
    // Makes one declaration. The number goes in as a float for T_FLOAT and as a whole number for
    // the other types, so a bool is passed as 1 or 0. The cast goes through a signed integer
    // because turning a negative float straight into an unsigned one is undefined.
    static Decl Param(const char* name, int32_t type, float f = 0, const char* text = "")
    {
        Decl d;
        d.name.Assign(name);
        d.Decl = type;
        if (type == ITemplateManager::T_FLOAT)
            d.SetFloat(0, f);
        else
            d.value[0] = uint32_t(int32_t(f));
        d.text = text;
        return d;
    }
    static Decl* Find(EntityObject* e, const char* name) { return e->GetParams().FindParam(name); }
    // Packs each face of the ambient cube as 0xRRGGBB. Adding 0.5 rounds to the nearest step: 0x20
    // is held as 32/255, and the product may land just under 32, which plain truncation would turn
    // into 31.
    static std::array<uint32_t, 6> Faces(WorldBrush* b)
    {
        std::array<uint32_t, 6> out{};
        for (int j = 0; j < 6; ++j) {
            const float* f = b->AmbientCube()[j];
            out[size_t(j)] = uint32_t(f[0] * 255.0f + 0.5f) << 16 | uint32_t(f[1] * 255.0f + 0.5f) << 8 | uint32_t(f[2] * 255.0f + 0.5f);
        }
        return out;
    }
    static std::string Label(gui::Dialog& d, int row) { return d.GetDlgItemText(CopyColorsDlg::kLabels[row]); }
    // Runs the colour dialog with the answer.
    void RunCopyColors(gui::ScriptedPrompter::DialogAnswer answer)
    {
        Answers().AnswerDialog(IDD_COPY_COLORS, std::move(answer));
        EXPECT_TRUE(Run(33018));
    }
    // Pending messages are run before the panel is fetched, so the tab change has taken effect by
    // then. Callers cast the result to the page they expect and check it for null.
    RolloutPanel* ShowTab(int tab)
    {
        CViewUI* ui = Frame()->GetControlPanel();
        ui->SelectTab(tab);
        RunUntilIdle();
        return ui->GetModifiers().Get(0);
    }
};

// ---- custom parameters ----

TEST_F(EditorDialogsTest, AddCustomParamGoesToTheAreasWithoutItAsOneUndoStep)
{
    // One area lacks the parameter and the other already has it with another type. The brush
    // between them in the selection is not an area and has to be passed over.
    VisAreaObject* bare = Area("Hall");
    VisAreaObject* has = Area("Cellar");
    VisAreaParamRecord old;
    old.key = StringToFourCC("Wind");
    old.type = VisAreaParamRecord::kFloat;
    has->AddCustomParam(old);
    WorldBrush* brush = PlaceBrush("crate", {3, 0, 0});
    Select({bare, brush, has});
    // Cleared so that the count checked later covers the command alone and not the setting up.
    ClearUndoHistory();

    std::string typed;
    bool kindsEnabledAfterBool = true;
    Answers().AnswerDialog(IDD_ADD_CUSTOM_PARAM, [&](gui::Dialog& d) {
        auto* edit = d.GetControl<gui::Edit>(AddCustomParamDlg::kName);
        // Five characters are typed on purpose. The key is a four-character code, so the edit has
        // to stop at "Wind".
        edit->TypeText("WindX");
        typed = edit->GetWindowText();
        // A string kind is chosen first and a number type after it. The kind buttons are then
        // disabled, but the choice of 2 stays and is stored in the record's editKind.
        d.GetControl<gui::Button>(AddCustomParamDlg::kKindZone)->Click();
        d.GetControl<gui::Button>(AddCustomParamDlg::kBool)->Click();
        kindsEnabledAfterBool = d.GetDlgItem(AddCustomParamDlg::kKindName)->IsWindowEnabled();
        auto& dlg = dynamic_cast<AddCustomParamDlg&>(d);
        EXPECT_EQ(dlg.m_StringKind, 2) << "a number type keeps the last string kind";
        return int(IDOK);
    });
    ASSERT_TRUE(Run(32954));
    EXPECT_EQ(typed, "Wind") << "the name holds four characters";
    EXPECT_FALSE(kindsEnabledAfterBool);

    const VisAreaParamRecord* added = bare->FindCustomParam(StringToFourCC("Wind"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->type, VisAreaParamRecord::kBool);
    EXPECT_EQ(added->editKind, 2);
    EXPECT_EQ(has->FindCustomParam(old.key)->type, VisAreaParamRecord::kFloat) << "an area that has it keeps its own";
    EXPECT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Add Custom Param");

    UndoLast();
    // Looked up again rather than read through the earlier pointer, since undo has taken the
    // record out of the area.
    EXPECT_EQ(bare->FindCustomParam(old.key), nullptr);
    EXPECT_NE(has->FindCustomParam(old.key), nullptr);
    RedoNext();
    EXPECT_NE(bare->FindCustomParam(old.key), nullptr);

    // An empty name and Cancel change nothing.
    ClearUndoHistory();
    // The dialog is closed with OK without being touched, so the name is still empty.
    Answers().AnswerDialog(IDD_ADD_CUSTOM_PARAM, int(IDOK));
    ASSERT_TRUE(Run(32954));
    Answers().AnswerDialog(IDD_ADD_CUSTOM_PARAM, [](gui::Dialog& d) {
        d.GetControl<gui::Edit>(AddCustomParamDlg::kName)->TypeText("Fog");
        return int(IDCANCEL);
    });
    // Run reports that the command was carried out, not that the dialog was accepted, so it is
    // true after Cancel as well.
    ASSERT_TRUE(Run(32954));
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_EQ(bare->FindCustomParam(StringToFourCC("Fog")), nullptr);
}

TEST_F(EditorDialogsTest, BrushParamChangeSetsTheKeyOnTheBrushesOfThatKindWithUndo)
{
    // Only one of the two brushes gets the Door block. The other brush and the light are selected
    // with it to show that the change passes them by.
    WorldBrush* door = PlaceBrush("crate", {0, 0, 0});
    WorldBrush* other = PlaceBrush("crate", {4, 0, 0});
    door->AddCustomParam(CreateCustomParams("Door"));
    ASSERT_EQ(door->FindCustomParam("Door"), 0);
    // The block is kept by pointer, so the checks after undo and redo show that the same block is
    // changed in place.
    IBrushCustomParams* block = door->GetCustomParamsAt(0);
    const std::string before = block->GetPropertyText("OpenSpeed");
    LightObject* light = Light("Lamp");
    Select({light, other, door});
    ClearUndoHistory();

    std::vector<std::string> keys;
    Answers().AnswerDialog(IDD_BRUSH_CUSTOM_PARAM, [&](gui::Dialog& d) {
        auto* kinds = d.GetControl<gui::ComboBox>(BrushChangeCustomParamDlg::kKind);
        EXPECT_EQ(kinds->GetLBText(0), GetCustomParamsKindName(0)) << "the registry's order";
        // SelectByUser acts as a choice by hand, so the dialog fills the key list for Door before
        // it is read below.
        kinds->SelectByUser(kinds->FindStringExact(-1, "Door"));
        auto* keyList = d.GetControl<gui::ComboBox>(BrushChangeCustomParamDlg::kKey);
        for (int i = 0; i < keyList->GetCount(); ++i)
            keys.push_back(keyList->GetLBText(i));
        keyList->SelectByUser(keyList->FindStringExact(-1, "OpenSpeed"));
        d.GetControl<gui::Edit>(BrushChangeCustomParamDlg::kValue)->TypeText("2.5");
        return int(IDOK);
    });
    ASSERT_TRUE(Run(32909));
    std::vector<std::string> table;
    // The keys offered under Door must equal the names registered for kind 0, in the same order.
    GetCustomParamsPropertyNames(0, table);
    EXPECT_EQ(keys, table) << "the keys are the kind's property names";
    EXPECT_EQ(block->GetPropertyText("OpenSpeed"), "2.5");
    EXPECT_EQ(other->GetNumCustomParams(), 0) << "a brush without the kind is left alone";
    EXPECT_EQ(GetUndoCount(), 1);

    UndoLast();
    EXPECT_EQ(block->GetPropertyText("OpenSpeed"), before);
    RedoNext();
    EXPECT_EQ(block->GetPropertyText("OpenSpeed"), "2.5");

    // The block goes with its brush's parameters: the record no longer touches it.
    door->RemoveCustomParam(block, true);
    UndoLast();
    ClearUndoHistory();
}

TEST_F(EditorDialogsTest, EntityParamsOfferOnlyCommonNamesOfOneTypeAndChangeEveryEntity)
{
    using TM = ITemplateManager;
    // Each parameter covers one case. Health is spelled in two letter cases, Mixed is a float in
    // two entities and an int in the third, Armed is a bool in all of them, and Tint is in the
    // first only. That leaves Armed and Health as the common names.
    EntityObject* a = Entity("A", {Param("Health", TM::T_FLOAT, 1.5f), Param("Mixed", TM::T_FLOAT, 1), Param("Armed", TM::T_BOOL, 1),
                                   Param("Tint", TM::T_COLOR)});
    EntityObject* b = Entity("B", {Param("health", TM::T_FLOAT, 1.5f), Param("Mixed", TM::T_INT, 1), Param("Armed", TM::T_BOOL, 1)});
    EntityObject* c = Entity("C", {Param("Health", TM::T_FLOAT, 2.0f), Param("Mixed", TM::T_FLOAT, 1), Param("Armed", TM::T_BOOL, 0)});
    const std::vector<EntityObject*> all = {a, b, c};
    Select({a, b, c});

    EXPECT_EQ(CommonEntityParamNames(all), (std::vector<std::string>{"Armed", "Health"}));
    EXPECT_EQ(CommonEntityParamValue(all, "Health"), "") << "1.5, 1.5 and 2 differ";
    // The third entity is left out here, so the values agree and the text is shown: a float with
    // six decimals, a bool as a word.
    EXPECT_EQ(CommonEntityParamValue({a, b}, "Health"), "1.500000");
    EXPECT_EQ(CommonEntityParamValue({a, b}, "Armed"), "true");

    std::vector<std::string> offered;
    // Starts as "x" so that the empty text expected later can only have come from the dialog.
    std::string shown = "x";
    Answers().AnswerDialog(IDD_ENTITY_CUSTOM_PARAMS, [&](gui::Dialog& d) {
        auto* names = d.GetControl<gui::ComboBox>(CChangeEntityCustomParamsDialog::kParam);
        for (int i = 0; i < names->GetCount(); ++i)
            offered.push_back(names->GetLBText(i));
        names->SelectByUser(names->FindStringExact(-1, "Health"));
        shown = d.GetDlgItemText(CChangeEntityCustomParamsDialog::kValue);
        d.SetDlgItemText(CChangeEntityCustomParamsDialog::kValue, "3");
        d.PressButton(CChangeEntityCustomParamsDialog::kChange);
        EXPECT_TRUE(d.HasEnded()) << "Change closes the dialog";
        return 0;
    });
    ASSERT_TRUE(Run(32931));
    EXPECT_EQ(offered, (std::vector<std::string>{"Armed", "Health"}));
    EXPECT_EQ(shown, "");
    EXPECT_FLOAT_EQ(Find(a, "Health")->GetFloat(0), 3.0f);
    // This entity spells the name in lower case and still gets the value chosen under "Health".
    EXPECT_FLOAT_EQ(Find(b, "health")->GetFloat(0), 3.0f) << "names are matched without regard to case";
    EXPECT_FLOAT_EQ(Find(c, "Health")->GetFloat(0), 3.0f);

    // The change of every entity is one undo step.
    ASSERT_NE(GetUndoName(), nullptr);
    EXPECT_STREQ(GetUndoName(), "Change entity params");
    UndoLast();
    EXPECT_FLOAT_EQ(Find(a, "Health")->GetFloat(0), 1.5f);
    EXPECT_FLOAT_EQ(Find(b, "health")->GetFloat(0), 1.5f);
    EXPECT_FLOAT_EQ(Find(c, "Health")->GetFloat(0), 2.0f);
    RedoNext();
    EXPECT_FLOAT_EQ(Find(a, "Health")->GetFloat(0), 3.0f);
    EXPECT_FLOAT_EQ(Find(b, "health")->GetFloat(0), 3.0f);
    EXPECT_FLOAT_EQ(Find(c, "Health")->GetFloat(0), 3.0f);

    // A bool text other than true, false, 1 or 0 stops at the first entity that has the bool.
    EXPECT_TRUE(SetEntitiesParam(all, "Armed", "FALSE"));
    EXPECT_EQ(Find(a, "Armed")->value[0], 0u);
    Find(a, "Armed")->value[0] = 1;
    Answers().AnswerDialog(IDD_ENTITY_CUSTOM_PARAMS, [&](gui::Dialog& d) {
        auto* names = d.GetControl<gui::ComboBox>(CChangeEntityCustomParamsDialog::kParam);
        names->SelectByUser(names->FindStringExact(-1, "Armed"));
        d.SetDlgItemText(CChangeEntityCustomParamsDialog::kValue, "maybe");
        d.PressButton(CChangeEntityCustomParamsDialog::kChange);
        // A refused value leaves the dialog open for another try, so this answer has to end it
        // itself with Cancel.
        EXPECT_FALSE(d.HasEnded());
        return int(IDCANCEL);
    });
    ASSERT_TRUE(Run(32931));
    ASSERT_FALSE(MessageBoxes().empty());
    EXPECT_EQ(MessageBoxes().back().text, "Incorrect bool param");
    EXPECT_EQ(MessageBoxes().back().caption, "Error");

    // A selection with anything but entities offers nothing.
    Select({a, Light("Lamp")});
    EXPECT_TRUE(SelectedEntitiesOnly(GetWorld()).empty());
}

// ---- copy colours ----

TEST_F(EditorDialogsTest, ColourSlotsCopyAndPasteAcrossKindsAsOneUndoStep)
{
    WorldBrush* crate = PlaceBrush("crate", {0, 0, 0});
    WorldBrush* box = PlaceBrush("crate", {4, 0, 0});
    crate->SetName("Crate01");
    LightObject* lamp = Light("Lamp01");
    // Object colours are packed as 0xAARRGGBB. Red, green and blue all differ here, so a swap of
    // channels would show.
    lamp->SetColor(0xFF204080u);
    lamp->SetSpecularPacked(0xFF102030u);
    // Taken before the first paste, to compare with after undo and to know what the brush's slot
    // holds.
    const std::array<uint32_t, 6> crateBefore = Faces(crate), boxBefore = Faces(box);

    // The light into slot 0, the brush into slot 1; the labels follow the kinds.
    Select({lamp});
    std::string labels[2];
    RunCopyColors([&](gui::Dialog& d) {
        EXPECT_EQ(Label(d, 0), "Custom ");
        d.PressButton(CopyColorsDlg::kFirstCopy);
        labels[0] = Label(d, 0);
        // The colour button uses the Windows order 0x00BBGGRR, so 0x204080 reads as 0x804020.
        EXPECT_EQ(d.GetControl<gui::ColorButton>(CopyColorsDlg::kFirstColor)->GetColor(), 0x804020u) << "COLORREF";
        return int(IDOK);
    });
    Select({crate});
    RunCopyColors([&](gui::Dialog& d) {
        // The button ids of the rows follow one another, so adding 1 gives the second slot's Copy.
        d.PressButton(CopyColorsDlg::kFirstCopy + 1);
        labels[1] = Label(d, 1);
        return int(IDOK);
    });
    EXPECT_EQ(labels[0], "Lamp01 ");
    EXPECT_EQ(labels[1], "ACube:Crate01 ");
    EXPECT_EQ(GetColorSlots()[0].kind, COLOR_SLOT_LIGHT);

    // The light's slot on two brushes: every face takes its first colour, red stays red.
    Select({crate, box});
    ClearUndoHistory();
    RunCopyColors([](gui::Dialog& d) {
        d.PressButton(CopyColorsDlg::kFirstPaste);
        return 0;
    });
    // The light's slot holds two colours. Only the first, 0x204080, goes to the faces; the
    // specular 0x102030 is not used.
    for (WorldBrush* b : {crate, box})
        for (uint32_t face : Faces(b))
            EXPECT_EQ(face, 0x204080u);
    // Twelve faces on two brushes are changed, and one undo has to bring them all back.
    EXPECT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Paste Color");
    UndoLast();
    EXPECT_EQ(Faces(crate), crateBefore);
    EXPECT_EQ(Faces(box), boxBefore);

    // The brush's slot on the light: only its first colour, from face 0.
    Select({lamp});
    RunCopyColors([](gui::Dialog& d) {
        d.PressButton(CopyColorsDlg::kFirstPaste + 1);
        return 0;
    });
    // The slot was filled before the light's colour was pasted on the crate, so it still holds the
    // crate's own face 0. The mask leaves the alpha byte out, because Faces packs none.
    EXPECT_EQ(lamp->GetColor() & 0xFFFFFF, crateBefore[0]);
    EXPECT_EQ(lamp->GetSpecularPacked() & 0xFFFFFF, 0x102030u) << "the second colour stays";
    UndoLast();
    EXPECT_EQ(lamp->GetColor(), 0xFF204080u);

    // A slot edited by hand is custom and paints all six faces.
    RunCopyColors([this](gui::Dialog& d) {
        // The picker answers in COLORREF order: 0x80FF00 is blue 0x80, green 0xFF and red 0, which
        // makes 0x00FF80 on the faces. It is queued before the click that opens the picker.
        Answers().AnswerColor(0x80FF00);   // face 0 was red
        d.GetControl<gui::ColorButton>(CopyColorsDlg::kFirstColor + 1)->Click();
        EXPECT_EQ(Label(d, 1), "Custom ");
        return int(IDOK);
    });
    Select({box});
    RunCopyColors([](gui::Dialog& d) {
        d.PressButton(CopyColorsDlg::kFirstPaste + 1);
        return 0;
    });
    for (uint32_t face : Faces(box))
        EXPECT_EQ(face, 0x00FF80u);

    // Nothing eligible: the dialog closes and nothing is pushed.
    Select({});
    ClearUndoHistory();
    bool ended = false;
    RunCopyColors([&](gui::Dialog& d) {
        d.PressButton(CopyColorsDlg::kFirstPaste);
        ended = d.HasEnded();
        return 0;
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(GetUndoCount(), 0);
}

TEST_F(EditorDialogsTest, VisAreaAmbientRoundTripsThroughASlot)
{
    VisAreaObject* hall = Area("Hall");
    VisAreaObject* cellar = Area("Cellar");
    hall->SetAmbient(0xFF336699u);
    cellar->SetAmbient(0xFF000000u);
    // A slot of the test's own, which shows that copy and paste work without the dialog and
    // without the global slots.
    ColorSlot slot;
    Select({hall});
    ASSERT_TRUE(CopyColorsToSlot(GetWorld(), slot));
    EXPECT_EQ(ColorSlotLabel(slot), "Ambient:Hall ");
    Select({cellar});
    ASSERT_TRUE(PasteColorSlot(GetWorld(), slot));
    // All 32 bits are compared, so the alpha byte has to survive the round trip too.
    EXPECT_EQ(cellar->GetAmbient(), 0xFF336699u);
    UndoLast();
    EXPECT_EQ(cellar->GetAmbient(), 0xFF000000u);
}

// ---- hide by category and layers ----

TEST_F(EditorDialogsTest, HideByCategoryFlipsTheCategoryVariablesOfItsBoxes)
{
    // The page has to take its first check marks from the variables, not assume that everything is
    // shown.
    r_sounds.SetBool(false);   // set from the console before the page is made
    auto* page = dynamic_cast<HideByCategory*>(ShowTab(3));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetTitle(), "Hide by Category");
    auto box = [&](uint32_t id) { return page->GetControl<gui::Button>(id); };
    // A box is the reverse of its variable: checked means hidden, so a variable set to false shows
    // as 1.
    EXPECT_EQ(box(1012)->GetCheck(), 1) << "Sounds is hidden";
    EXPECT_EQ(box(1008)->GetCheck(), 0);

    box(1008)->Click();   // "Brushes"
    EXPECT_FALSE(r_brushes.GetBool());
    EXPECT_EQ(box(1008)->GetCheck(), 1);
    // The picking in the view leaves out exactly the hidden categories.
    EXPECT_EQ(Selection().GetVisibleKindMask(0xFFFFFFFFu), ~uint32_t(SELKIND_BRUSH | SELKIND_SOUND));

    // "All" hides every category in the list, so the variables become false and the boxes checked.
    page->PressButton(HideByCategory::kAll);
    for (const auto& [var, id] : page->GetList().Items()) {
        EXPECT_FALSE(var->GetBool()) << var->GetName();
        EXPECT_EQ(box(id)->GetCheck(), 1) << id;
    }
    // Every category is hidden at this point, so inverting shows them all again.
    page->PressButton(HideByCategory::kInvert);
    for (const auto& [var, id] : page->GetList().Items()) {
        EXPECT_TRUE(var->GetBool()) << var->GetName();
        EXPECT_EQ(box(id)->GetCheck(), 0) << id;
    }
    // One category is hidden again first, so that "None" has something to bring back.
    box(1020)->Click();
    page->PressButton(HideByCategory::kNone);
    EXPECT_TRUE(r_showlights.GetBool());
    EXPECT_EQ(page->GetList().FindById(1013), -1) << "a button is not a category";
}

TEST_F(EditorDialogsTest, LayerPropertiesShowTheFlagsAndAreSavedWithTheLevel)
{
    GetWorld().AddLayer("Main");
    // Two flags are set from the start, so the boxes can be checked against a mixed state.
    GetWorld().AddLayer("Blockout")->SetFlags(LAYER_HIDDEN | LAYER_NOT_EXPORTED);
    auto* page = dynamic_cast<LayersTabRollout*>(ShowTab(4));
    ASSERT_NE(page, nullptr);
    auto* list = page->GetControl<gui::ListCtrl>(LayersTabRollout::kList);
    ASSERT_EQ(list->GetItemCount(), 2);
    // The Properties button works on the chosen row, so the second layer is clicked first.
    list->ClickItem(1, 0, LayersTabRollout::kNameColumn);

    std::vector<int> checks;
    Answers().AnswerDialog(IDD_LAYER_PROPERTIES, [&](gui::Dialog& d) {
        // Relies on the ids from kVisible to kLightmaps following one another. Except for Frozen,
        // a box is the reverse of its flag: a hidden layer that is not exported has Visible and
        // Export Game clear, while Render Lightmaps is checked because its flag is not set.
        for (uint32_t id = LayerPropDlg::kVisible; id <= LayerPropDlg::kLightmaps; ++id)
            checks.push_back(d.GetControl<gui::Button>(id)->GetCheck());
        d.GetControl<gui::Button>(LayerPropDlg::kLightmaps)->Click();
        d.SetDlgItemText(LayerPropDlg::kName, "Main");   // another layer's name
        return int(IDOK);
    });
    page->PressButton(LayersTabRollout::kProperties);
    EXPECT_EQ(checks, (std::vector<int>{0, 0, 0, 1})) << "Visible, Frozen, Export Game, Render Lightmaps for 0x5";
    ASSERT_FALSE(MessageBoxes().empty());
    EXPECT_EQ(MessageBoxes().back().text, "Layer with such name already defined");
    LayerRecord* blockout = GetWorld().GetLayer(1);
    EXPECT_STREQ(blockout->GetName(), "Blockout");
    // The refused name does not hold back the rest: the cleared lightmaps box is still stored as a
    // new flag.
    EXPECT_EQ(blockout->GetFlags(), uint32_t(LAYER_HIDDEN | LAYER_NOT_EXPORTED | LAYER_NO_LIGHTMAPS));

    Answers().AnswerDialog(IDD_LAYER_PROPERTIES, [](gui::Dialog& d) {
        d.SetDlgItemText(LayerPropDlg::kName, "Greybox");
        // The box is clear because the layer is hidden, so this click checks it and takes
        // LAYER_HIDDEN away.
        d.GetControl<gui::Button>(LayerPropDlg::kVisible)->Click();
        return int(IDOK);
    });
    list->DoubleClickItem(1, LayersTabRollout::kNameColumn);
    EXPECT_EQ(list->GetItemText(1, LayersTabRollout::kNameColumn), "Greybox");

    const std::string path = TempDir() + "/layers.qlp";
    ASSERT_TRUE(GetWorld().SaveProject(path.c_str()));
    EXPECT_TRUE(Doc()->IsModified()) << "layer changes mark the level changed";
    // The level still counts as changed after SaveProject, so opening the next one asks first. The
    // answer has to be waiting by then.
    Answers().AnswerMessageBox(IDNO);   // the question to save before the next level
    ASSERT_NE(App().OpenDocumentFile(path), nullptr);
    // Found by name, so the check does not depend on where the layer lands after loading.
    const int at = GetWorld().FindLayer("Greybox");
    ASSERT_GE(at, 0);
    EXPECT_EQ(GetWorld().GetLayer(at)->GetFlags(), uint32_t(LAYER_NOT_EXPORTED | LAYER_NO_LIGHTMAPS));
}

// ---- cameras ----

TEST_F(EditorDialogsTest, CamerasAreInsertedFromFilesRenamedAndRemoved)
{
    const std::string file = TempDir() + "/Flyby.zcm";
    auto* perspective = dynamic_cast<RenderView*>(GetWorld().FindView("Perspective"));
    ASSERT_NE(perspective, nullptr);
    // A real camera file is made by saving the view's own camera, so the test needs no file from
    // elsewhere.
    ASSERT_TRUE(perspective->SaveAsZCM(file.c_str()));
    const std::string broken = TempDir() + "/broken.zcm";
    std::ofstream(broken) << "not a camera";
    // The level may have cameras of its own, so later counts and indexes are relative to this
    // number.
    const int before = GetWorld().GetNumCameras();

    std::vector<std::string> rows;
    Answers().AnswerDialog(IDD_MANAGE_CAMERAS, [&](gui::Dialog& d) {
        // The same file is inserted twice on purpose: a name that is already there is no reason to
        // refuse a camera. The broken file follows and must add no row.
        Answers().AnswerFile({file});
        d.PressButton(ManageCameraDlg::kInsert);
        Answers().AnswerFile({file});
        d.PressButton(ManageCameraDlg::kInsert);
        Answers().AnswerFile({broken});
        d.PressButton(ManageCameraDlg::kInsert);
        auto* list = d.GetControl<gui::ListBox>(ManageCameraDlg::kList);
        for (int i = 0; i < list->GetCount(); ++i)
            rows.push_back(list->GetText(i));
        // Renamed in other letter case only: the old name stays; then a new name.
        list->SetCurSel(list->GetCount() - 1);
        // Inserting may already have marked the level, so the flag is cleared to let the next
        // check see the rename alone.
        Doc()->SetModifiedFlag(false);
        Answers().AnswerDialog(res::IDD_EDIT_STRING, [](gui::Dialog& e) {
            e.SetDlgItemText(res::IDC_EDIT, "FLYBY [0.000]");
            return int(IDOK);
        });
        d.PressButton(ManageCameraDlg::kEdit);
        EXPECT_EQ(list->GetText(list->GetCount() - 1), "Flyby [0.000]");
        EXPECT_FALSE(Doc()->IsModified()) << "the name did not change";
        Answers().AnswerDialog(res::IDD_EDIT_STRING, [](gui::Dialog& e) {
            e.SetDlgItemText(res::IDC_EDIT, "Approach");
            return int(IDOK);
        });
        d.PressButton(ManageCameraDlg::kEdit);
        EXPECT_EQ(list->GetText(list->GetCount() - 1), "Approach");
        EXPECT_TRUE(Doc()->IsModified()) << "a rename marks the level changed";
        return int(IDOK);
    });
    ASSERT_TRUE(Run(32891));
    ASSERT_EQ(GetWorld().GetNumCameras(), before + 2) << "two cameras of one file, the broken one refused";
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[rows.size() - 1], rows[rows.size() - 2]) << "both show the same name";
    EXPECT_EQ(MessageBoxes().back().text, "Failed to load camera: " + broken + ": not a camera file");
    // The two inserted cameras are at before and before + 1. The rename was made on the last row,
    // which is the second of them.
    auto* approach = dynamic_cast<CinematicCamera*>(GetWorld().GetCamera(before + 1));
    ASSERT_NE(approach, nullptr);
    EXPECT_STREQ(approach->GetName(), "Approach");

    // Removing the camera the view looks through goes back to "Perspective" first.
    GetWorld().SetActiveView(approach, true);
    Answers().AnswerDialog(IDD_MANAGE_CAMERAS, [&](gui::Dialog& d) {
        auto* list = d.GetControl<gui::ListBox>(ManageCameraDlg::kList);
        list->SetCurSel(list->GetCount() - 1);
        // Remove asks first, so the Yes is queued ahead of the press.
        Answers().AnswerMessageBox(IDYES);
        d.PressButton(ManageCameraDlg::kRemove);
        EXPECT_EQ(list->GetCount(), before + 1);
        return int(IDOK);
    });
    ASSERT_TRUE(Run(32891));
    EXPECT_EQ(MessageBoxes().back().text, "Remove camera?");
    EXPECT_EQ(GetWorld().GetNumCameras(), before + 1);
    EXPECT_STREQ(GetWorld().GetActiveView()->GetName(), "Perspective");
}

// ---- sound effects ----

TEST_F(EditorDialogsTest, SoundSelectListsTheChannelsOfTheBaseFileAndFindsTheCurrentEffect)
{
    const std::string path = TempDir() + "/basesoundsfx.zintvs";
    {
        // "door_creak" is in both channels, to show which one wins. The music block and the volume
        // key are there to be passed over: only channel blocks and their effects may be listed.
        VScriptSave root;
        root.InitRoot();
        VScriptSave* doors = root.AddBlock("channel", "Doors");
        for (const char* e : {"door_slam", "door_creak"})
            doors->AddBlock("effect", e);
        doors->AddKey("volume")->AddFloat(1.0f);
        root.AddBlock("music", "Theme");
        VScriptSave* steps = root.AddBlock("channel", "Steps");
        for (const char* e : {"gravel", "door_creak", "carpet"})
            steps->AddBlock("effect", e);
        ASSERT_TRUE(root.Save(path.c_str()));
    }
    // Set before the first BrowseSound, since the dialog takes its lists from the file this
    // variable names.
    g_basesoundsfx.SetString(path.c_str());

    struct Shown {
        std::vector<std::string> channels, effects;
        int channel = -1;
        std::string effect;
    };
    // Copies what the dialog shows while it is open, for checks after it has closed. No chosen row
    // is read as an empty text.
    auto read = [](gui::Dialog& d) {
        Shown s;
        auto* c = d.GetControl<gui::ComboBox>(CSoundSelectDialog::kChannels);
        auto* e = d.GetControl<gui::ListBox>(CSoundSelectDialog::kEffects);
        for (int i = 0; i < c->GetCount(); ++i)
            s.channels.push_back(c->GetLBText(i));
        for (int i = 0; i < e->GetCount(); ++i)
            s.effects.push_back(e->GetText(i));
        s.channel = c->GetCurSel();
        s.effect = e->GetCurSel() >= 0 ? e->GetText(e->GetCurSel()) : "";
        return s;
    };

    // An effect in two channels is found in the first; the effects are listed sorted.
    Shown shown;
    std::string value = "door_creak";
    Answers().AnswerDialog(IDD_SOUND_SELECT, [&](gui::Dialog& d) {
        shown = read(d);
        auto* e = d.GetControl<gui::ListBox>(CSoundSelectDialog::kEffects);
        // Set without telling the dialog, so the result shows that OK reads the row chosen at that
        // moment.
        e->SetCurSel(e->FindStringExact(-1, "door_slam"));
        return int(IDOK);
    });
    EXPECT_TRUE(BrowseSound(value));
    EXPECT_EQ(shown.channels, (std::vector<std::string>{"Doors", "Steps"}));
    EXPECT_EQ(shown.effects, (std::vector<std::string>{"door_creak", "door_slam"}));
    EXPECT_EQ(shown.channel, 0);
    EXPECT_EQ(shown.effect, "door_creak");
    EXPECT_EQ(value, "door_slam");

    // A name of no effect: the first channel, nothing chosen; another channel without a choice keeps it.
    value = "nothing";
    Answers().AnswerDialog(IDD_SOUND_SELECT, [&](gui::Dialog& d) {
        shown = read(d);
        auto* c = d.GetControl<gui::ComboBox>(CSoundSelectDialog::kChannels);
        // Changing the channel refills the list with that channel's effects and leaves none
        // chosen, so OK has no row to take.
        c->SelectByUser(1);
        EXPECT_EQ(read(d).effects, (std::vector<std::string>{"carpet", "door_creak", "gravel"}));
        return int(IDOK);
    });
    // OK without a choice still counts as accepted. Only the text shows that nothing was picked.
    EXPECT_TRUE(BrowseSound(value));
    EXPECT_EQ(shown.channel, 0);
    EXPECT_EQ(shown.effect, "");
    EXPECT_EQ(value, "nothing");

    // A double click chooses; Cancel keeps the text and says so.
    Answers().AnswerDialog(IDD_SOUND_SELECT, [](gui::Dialog& d) {
        d.GetControl<gui::ComboBox>(CSoundSelectDialog::kChannels)->SelectByUser(1);
        auto* e = d.GetControl<gui::ListBox>(CSoundSelectDialog::kEffects);
        const int row = e->FindStringExact(-1, "gravel");
        e->ClickItem(row);
        // The double click closes the dialog itself, so the answer returns 0 and not a closing
        // code.
        e->DoubleClickItem(row);
        return 0;
    });
    EXPECT_TRUE(BrowseSound(value));
    EXPECT_EQ(value, "gravel");
    Answers().AnswerDialog(IDD_SOUND_SELECT, int(IDCANCEL));
    EXPECT_FALSE(BrowseSound(value));
    EXPECT_EQ(value, "gravel");

    // No file: the warning, empty lists, the value unchanged.
    g_basesoundsfx.SetString((TempDir() + "/none.zintvs").c_str());
    // Cleared so that the warning found below can only come from this run of the dialog.
    ClearLog();
    Answers().AnswerDialog(IDD_SOUND_SELECT, [&](gui::Dialog& d) {
        shown = read(d);
        return int(IDOK);
    });
    EXPECT_TRUE(BrowseSound(value));
    EXPECT_TRUE(shown.channels.empty());
    EXPECT_EQ(value, "gravel");
    EXPECT_TRUE(Logged("WARNING: Can't load basesoundsfx <" + TempDir() + "/none.zintvs>")) << LogText();
}

} // namespace
