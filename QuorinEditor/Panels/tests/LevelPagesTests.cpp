// The command panel's level pages in the shell, worked as a user does: the Display tab's "Hide",
// "Freeze" and "Render Properties" pages following the selection, the tools and undo, and the Layers
// tab's operations with the layer deletion as one undo step.
#include "CommandsFixture.h"

#include "Dialogs/EditorDialogTemplates.h"
#include "Dialogs/LayerPropDlg.h"
#include "Dialogs/SelectObjectsDlg.h"
#include "Editing/FreezeHideTools.h"
#include "Editing/PaintControls.h"
#include "Panels/ExplosionObjectRollout.h"
#include "Panels/FreezeHideRollouts.h"
#include "Panels/HideByCategory.h"
#include "Panels/LayersTabRollout.h"
#include "Panels/PaintCreateRollouts.h"
#include "Panels/ObjectsTab.h"
#include "Panels/PropertyRollout.h"
#include "Panels/RenderPropRollout.h"
#include "Shell/EditorResources.h"
#include "Shell/EditorWorldParts.h"
#include "Shell/MainFrame.h"

#include "Kernel/ConVar.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/FourCC.h"
#include "Kernel/PathAlias.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/ListCtrl.h"
#include "Platform/win32/MessageBox.h"
#include "Undo/UndoInterface.h"
#include "World/LayerRecord.h"
#include "World/Brushes/Brush.h"
#include "World/Objects/Effects/ExplosionObject.h"
#include "World/Objects/Lights/LightObject.h"
#include "World/Objects/Sound/SoundKinds.h"
#include "World/Objects/TagPoints/TagPointObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

using namespace Zint;

namespace {

using Names = std::vector<std::string>;

class LevelPagesTest : public cmdtest::CommandsTest {
protected:
    void SetUp() override
    {
        cmdtest::CommandsTest::SetUp();
        RegisterEditorObjectKinds();
        SetPathID("editor", ZINT_SOURCE_DIR "/editor/");   // the kinds' editor models
        SelectObjectsDlg::Shared() = {};
        for (const char* name : {"Lamp01", "Lamp02", "Lamp03"})
            lamps.push_back(Light(name));
    }
    void TearDown() override
    {
        for (ConVar* v : {&r_fog, &r_terrain, &r_sky, &r_occlusion, &r_vegetation, &r_waypointzone, &r_shadows,
                          &r_brushcustomparams, &r_reflections, &r_hdri})
            v->SetBool(true);
        for (ConVar* v : {&r_showbrushoccl, &r_noalbedo, &d_view_collision, &r_waypointvisionlevel, &r_showmemstat,
                          &r_hidefrozen})
            v->SetBool(false);
        cmdtest::CommandsTest::TearDown();
        SetPathID("editor", nullptr);
    }

    ObjectClass* Light(const char* name)
    {
        std::unique_ptr<ObjectClass> object = CreateObject(OBJ_CLASSID_LIGHT, LIGHT_POINT);
        EXPECT_NE(object, nullptr);
        object->SetName(name);
        const Vector3 at(float(lamps.size()) * 5.0f, 0, 0);
        object->SetPosition(&at);
        EXPECT_TRUE(GetWorld().AttachObject(object.get()));
        return object.release();
    }
    // The tab's pages by title, in order; a rolled-up one marked with a leading "-".
    Names ShowTab(int tab)
    {
        CViewUI* ui = Frame()->GetControlPanel();
        ui->SelectTab(tab);
        RunUntilIdle();
        Names titles;
        for (int i = 0; i < ui->GetModifiers().Count(); ++i) {
            RolloutPanel* page = ui->GetModifiers().Get(i);
            titles.push_back((page->GetRolloutCtrl().IsExpanded() ? "" : "-") + page->GetTitle());
        }
        return titles;
    }
    template <class Page> Page* Find()
    {
        RolloutList& pages = Frame()->GetControlPanel()->GetModifiers();
        for (int i = 0; i < pages.Count(); ++i)
            if (auto* page = dynamic_cast<Page*>(pages.Get(i)))
                return page;
        return nullptr;
    }
    static bool Enabled(RolloutPanel* page, uint32_t id) { return page->GetDlgItem(id)->IsWindowEnabled(); }
    // What the object chooser lists when the button opens it (it is cancelled), and its caption.
    Names Listed(RolloutPanel* page, uint32_t button, std::string* caption = nullptr)
    {
        Names items;
        Answers().AnswerDialog(SelectObjectsDlg::kTemplateId, [&](gui::Dialog& d) {
            auto& dlg = static_cast<SelectObjectsDlg&>(d);
            for (int i = 0; i < dlg.GetList()->GetCount(); ++i)
                items.push_back(dlg.GetList()->GetText(i));
            if (caption)
                *caption = dlg.GetWindowText();
            return int(IDCANCEL);
        });
        page->PressButton(button);
        return items;
    }
    // Chooses the named objects in the chooser the button opens.
    void Choose(RolloutPanel* page, uint32_t button, Names names)
    {
        Answers().AnswerDialog(SelectObjectsDlg::kTemplateId, [names](gui::Dialog& d) {
            auto& dlg = static_cast<SelectObjectsDlg&>(d);
            for (int i = 0; i < dlg.GetList()->GetCount(); ++i)
                for (const std::string& n : names)
                    if (dlg.GetList()->GetText(i) == n)
                        dlg.GetList()->SetSel(i, true);
            return int(IDOK);
        });
        page->PressButton(button);
    }
    ObjectClass* Lamp(const char* name) { return GetWorld().FindObject(OBJ_CLASSID_LIGHT, -1, uint32_t(-1), name); }
    static Names NamesOf(const std::vector<ObjectClass*>& objects)
    {
        Names names;
        for (ObjectClass* o : objects)
            names.emplace_back(o->GetName());
        return names;
    }

    std::vector<ObjectClass*> lamps;
};

// ---- the Display tab ----

TEST_F(LevelPagesTest, DisplayTabPagesFollowSelectionToolsAndUndo)
{
    EXPECT_EQ(ShowTab(3), (Names{"Hide by Category", "Hide", "-Freeze", "Render Properties"}));
    HideRollout* hide = Find<HideRollout>();
    FreezeRollout* freeze = Find<FreezeRollout>();
    ASSERT_TRUE(hide && freeze);
    FreezeTool& frozen = *GetFreezeTool(GetWorld());
    HideTool& hidden = *GetHideTool(GetWorld());

    // Nothing selected, nothing frozen or hidden.
    for (RolloutPanel* page : {static_cast<RolloutPanel*>(hide), static_cast<RolloutPanel*>(freeze)})
        for (uint32_t id : {FlagToolRollout::kSelected, FlagToolRollout::kClearAll, FlagToolRollout::kClearByName})
            EXPECT_FALSE(Enabled(page, id)) << page->GetTitle() << " " << id;

    // Every source of a change reaches both pages' buttons.
    const struct {
        const char* what;
        std::function<void()> change;
        bool selected, anyFrozen, anyHidden;
    } kChanges[] = {
        {"select", [&] { Selection().SetSelection({lamps[0]}); }, true, false, false},
        {"page freeze", [&] { freeze->PressButton(FlagToolRollout::kSelected); }, false, true, false},
        {"undo", [] { UndoLast(); }, true, false, false},
        {"redo", [] { RedoNext(); }, false, true, false},
        {"menu hide unselected", [&] { EXPECT_TRUE(Run(32829)); }, false, true, true},
        {"script unhide", [&] { hidden.UnhideObjects(hidden.GetHidden()); }, false, true, false},
        {"menu unfreeze all", [&] { EXPECT_TRUE(Run(32831)); }, false, false, false},
        {"undo", [] { UndoLast(); }, false, true, false},
    };
    for (const auto& c : kChanges) {
        c.change();
        EXPECT_EQ(Enabled(hide, FlagToolRollout::kSelected), c.selected) << c.what;
        EXPECT_EQ(Enabled(freeze, FlagToolRollout::kSelected), c.selected) << c.what;
        for (uint32_t id : {FlagToolRollout::kClearAll, FlagToolRollout::kClearByName}) {
            EXPECT_EQ(Enabled(freeze, id), c.anyFrozen) << c.what;
            EXPECT_EQ(Enabled(hide, id), c.anyHidden) << c.what;
        }
    }
    EXPECT_EQ(NamesOf(frozen.GetFrozen()), Names{"Lamp01"});

    // The pages leave the listeners when the tab goes: later changes reach nothing.
    ShowTab(4);
    Selection().SetSelection({lamps[1]});
    EXPECT_TRUE(Run(32830));
    EXPECT_EQ(NamesOf(hidden.GetHidden()), Names{"Lamp02"});
}

TEST_F(LevelPagesTest, ByNameButtonsOfferTheRightObjectsAndUnhideRunsTheShellCommand)
{
    ShowTab(3);
    HideRollout* hide = Find<HideRollout>();
    FreezeRollout* freeze = Find<FreezeRollout>();
    ASSERT_TRUE(hide && freeze);
    GetFreezeTool(GetWorld())->FreezeObjects({lamps[0]});
    GetHideTool(GetWorld())->HideObjects({lamps[1]});

    std::string caption;
    EXPECT_EQ(Listed(freeze, FlagToolRollout::kByName, &caption), Names{"Lamp03"}) << "neither hidden nor frozen";
    EXPECT_EQ(caption, "Freeze Objects");
    EXPECT_EQ(Listed(hide, FlagToolRollout::kByName, &caption), (Names{"Lamp01", "Lamp03"})) << "frozen ones too";
    EXPECT_EQ(caption, "Hide Objects");
    EXPECT_EQ(Listed(freeze, FlagToolRollout::kClearByName, &caption), Names{"Lamp01"});
    EXPECT_EQ(caption, "Unfreeze Objects");
    EXPECT_EQ(Listed(hide, FlagToolRollout::kClearByName, &caption), Names{"Lamp02"}) << "the shell's Unhide By Name";
    EXPECT_EQ(caption, "Unhide Objects");
    EXPECT_EQ(GetHideTool(GetWorld())->GetHidden().size(), 1u) << "cancelled: nothing changes";

    Choose(hide, FlagToolRollout::kByName, {"Lamp03"});
    EXPECT_EQ(NamesOf(GetHideTool(GetWorld())->GetHidden()), (Names{"Lamp02", "Lamp03"}));
    Choose(hide, FlagToolRollout::kClearByName, {"Lamp02"});
    EXPECT_EQ(NamesOf(GetHideTool(GetWorld())->GetHidden()), Names{"Lamp03"});
    Choose(freeze, FlagToolRollout::kClearByName, {"Lamp01"});
    EXPECT_TRUE(GetFreezeTool(GetWorld())->GetFrozen().empty());
    EXPECT_FALSE(Enabled(freeze, FlagToolRollout::kClearByName));
    UndoLast();   // each by-name change is one step
    EXPECT_EQ(NamesOf(GetFreezeTool(GetWorld())->GetFrozen()), Names{"Lamp01"});
}

TEST_F(LevelPagesTest, SwitchBoxesShowAndFlipTheirVariables)
{
    r_hidefrozen.SetBool(true);   // from the console, before the tab is shown
    r_fog.SetBool(false);
    ShowTab(3);
    HideRollout* hide = Find<HideRollout>();
    RenderPropRollout* render = Find<RenderPropRollout>();
    ASSERT_TRUE(hide && render);
    auto* hideFrozen = hide->GetControl<gui::Button>(HideRollout::kHideFrozen);
    EXPECT_EQ(hideFrozen->GetCheck(), 1);
    hideFrozen->Click();
    EXPECT_FALSE(r_hidefrozen.GetBool());
    EXPECT_EQ(hideFrozen->GetCheck(), 0);

    ASSERT_EQ(render->GetList().Items().size(), 15u);
    auto box = [&](uint32_t id) { return render->GetControl<gui::Button>(id); };
    EXPECT_EQ(box(1007)->GetCheck(), 0) << "Fog is off";
    EXPECT_EQ(box(1012)->GetCheck(), 1) << "Shadows";
    for (const auto& [var, id] : render->GetList().Items()) {
        const bool was = var->GetBool();
        box(id)->Click();
        EXPECT_EQ(var->GetBool(), !was) << var->GetName();
        EXPECT_EQ(box(id)->GetCheck(), was ? 0 : 1) << var->GetName();
    }
    render->PressButton(RenderPropRollout::kAll);
    for (const auto& [var, id] : render->GetList().Items())
        EXPECT_TRUE(var->GetBool() && box(id)->GetCheck() == 1) << var->GetName();
    r_sky.SetBool(false);
    render->PressButton(RenderPropRollout::kInvert);
    EXPECT_TRUE(r_sky.GetBool());
    EXPECT_FALSE(r_hdri.GetBool());
    render->PressButton(RenderPropRollout::kInvert);
    EXPECT_FALSE(r_sky.GetBool());
    EXPECT_EQ(box(1008)->GetCheck(), 0);
    render->PressButton(RenderPropRollout::kNone);
    for (const auto& [var, id] : render->GetList().Items())
        EXPECT_FALSE(var->GetBool() || box(id)->GetCheck() == 1) << var->GetName();
}

// ---- the Layers tab ----

class LayersTabTest : public LevelPagesTest {
protected:
    LayersTabRollout* Page()
    {
        ShowTab(4);
        return Find<LayersTabRollout>();
    }
    gui::ListCtrl* List(LayersTabRollout* page) { return page->GetControl<gui::ListCtrl>(LayersTabRollout::kList); }
    Names Rows(LayersTabRollout* page)
    {
        Names rows;
        for (int i = 0; i < List(page)->GetItemCount(); ++i)
            rows.push_back(List(page)->GetItemText(i, LayersTabRollout::kNameColumn));
        return rows;
    }
    // A click on the row's name, which selects it.
    void ClickRow(LayersTabRollout* page, int row) { List(page)->ClickItem(row, 0, LayersTabRollout::kNameColumn); }
    int SelectedRow(LayersTabRollout* page) { return List(page)->GetNextItem(-1, LVNI_SELECTED); }
    void NewLayer(LayersTabRollout* page, const char* name)
    {
        Answers().AnswerDialog(res::IDD_EDIT_STRING, [name](gui::Dialog& e) {
            e.SetDlgItemText(res::IDC_EDIT, name);
            return int(IDOK);
        });
        page->PressButton(LayersTabRollout::kNewLayer);
    }
    // Two layers, "Props" holding the first two lamps.
    LayersTabRollout* TwoLayers()
    {
        LayersTabRollout* page = Page();
        NewLayer(page, "Blockout");
        NewLayer(page, "Props");
        Selection().SetSelection({lamps[0], lamps[1]});
        ClickRow(page, 1);
        page->PressButton(LayersTabRollout::kLinkObjects);
        Selection().ClearSelection();
        return page;
    }
};

TEST_F(LayersTabTest, LayersAreMadeLinkedSelectedSavedAndLoaded)
{
    LayersTabRollout* page = TwoLayers();
    EXPECT_EQ(Rows(page), (Names{"Blockout", "Props"}));
    NewLayer(page, "Props");
    ASSERT_FALSE(MessageBoxes().empty());
    EXPECT_EQ(MessageBoxes().back().text, "Layer with such name already defined");
    NewLayer(page, "props");   // names are compared exactly
    EXPECT_EQ(GetWorld().GetNumLayers(), 3);
    LayerRecord* props = GetWorld().GetLayer(1);
    EXPECT_EQ(lamps[0]->GetLayer(), props);
    EXPECT_EQ(lamps[2]->GetLayer(), nullptr);

    // The row follows the selection; link needs a row and objects.
    EXPECT_EQ(SelectedRow(page), 2) << "the new layer's row";
    EXPECT_FALSE(Enabled(page, LayersTabRollout::kLinkObjects)) << "nothing selected";
    Selection().SetSelection({lamps[1]});
    EXPECT_EQ(SelectedRow(page), 1);
    EXPECT_TRUE(Enabled(page, LayersTabRollout::kLinkObjects));
    Selection().SetSelection({lamps[2]});
    EXPECT_EQ(SelectedRow(page), -1);
    EXPECT_FALSE(Enabled(page, LayersTabRollout::kLinkObjects));
    EXPECT_TRUE(Enabled(page, LayersTabRollout::kUnlinkObjects));

    // Hidden and frozen through the properties dialog; selecting the layer's objects shows them first.
    ClickRow(page, 1);
    Answers().AnswerDialog(IDD_LAYER_PROPERTIES, [](gui::Dialog& d) {
        d.GetControl<gui::Button>(LayerPropDlg::kVisible)->Click();
        d.GetControl<gui::Button>(LayerPropDlg::kFrozen)->Click();
        d.SetDlgItemText(LayerPropDlg::kName, "Furniture");
        return int(IDOK);
    });
    page->PressButton(LayersTabRollout::kProperties);
    EXPECT_STREQ(props->GetName(), "Furniture");
    EXPECT_EQ(props->GetFlags() & (LAYER_HIDDEN | LAYER_FROZEN), uint32_t(LAYER_HIDDEN | LAYER_FROZEN));
    page->PressButton(LayersTabRollout::kSelectObjects);
    EXPECT_EQ(props->GetFlags() & (LAYER_HIDDEN | LAYER_FROZEN), 0u);
    EXPECT_EQ(NamesOf(Selection().GetSelection()), (Names{"Lamp01", "Lamp02"}));

    // Unlink takes the selected objects out of any layer.
    Selection().SetSelection({lamps[1]});
    page->PressButton(LayersTabRollout::kUnlinkObjects);
    EXPECT_EQ(lamps[1]->GetLayer(), nullptr);
    EXPECT_EQ(SelectedRow(page), -1);

    // Save the layer and load it back as a layer of its own.
    const std::string file = TempDir() + "/furniture.lyr";
    ClickRow(page, 1);
    Answers().AnswerFile({file});
    page->PressButton(LayersTabRollout::kSaveLayer);
    props->SetName("Old furniture");
    Answers().AnswerFile({file});
    page->PressButton(LayersTabRollout::kLoadLayer);
    EXPECT_EQ(Rows(page), (Names{"Blockout", "Old furniture", "props", "Furniture"})) << "rows are layers, by index";
    EXPECT_EQ(GetWorld().GetNumLayers(), 4);

    // Failures keep the list: a file that is no layer file, a file that cannot be written.
    const std::string bad = TempDir() + "/bad.lyr";
    std::ofstream(bad) << "not a layer";
    Answers().AnswerFile({bad});
    page->PressButton(LayersTabRollout::kLoadLayer);
    EXPECT_EQ(MessageBoxes().back().text, "Failed to load objects layer\n<" + bad + "> is not a layer file");
    ClickRow(page, 0);
    Answers().AnswerFile({TempDir() + "/no-such-folder/x.lyr"});
    page->PressButton(LayersTabRollout::kSaveLayer);
    EXPECT_EQ(MessageBoxes().back().text,
              "Failed to save layer: " + TempDir() + "/no-such-folder/x.lyr: No such file or directory");
    EXPECT_EQ(Rows(page).size(), 4u);
}

// One object of every kind on the layer "Everything", a brush first; the objects by class and name.
TEST_F(LayersTabTest, ALayerAndAnObjectSetOfEveryKindComeBackBrushesFirst)
{
    World& world = GetWorld();
    LayerRecord* layer = world.AddLayer("Everything");
    using Names = std::vector<std::pair<uint32_t, std::string>>;
    Names made;
    const auto attach = [&](std::unique_ptr<ObjectClass> object, const char* name) {
        ASSERT_NE(object, nullptr) << name;
        object->SetName(name);
        object->SetLayer(layer);
        made.emplace_back(object->GetClassID(), name);
        ASSERT_TRUE(world.AttachObject(object.get())) << name;
        object.release();
    };
    WorldBrush* crate = PlaceBrush("crate", Vector3(1, 0, 1));
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(crate->GetModelContext(), nullptr);
    crate->SetName("Crate01");
    crate->SetLayer(layer);
    made.emplace_back(OBJ_CLASSID_BRUSH, "Crate01");
    const struct {
        uint32_t classId, kind;
        const char* name;
    } kinds[] = {
        {OBJ_CLASSID_OCCLUDER, 0, "Occluder01"}, {OBJ_CLASSID_VISAREA, 0, "Room01"},
        {OBJ_CLASSID_PORTAL, 0, "Door01"},       {OBJ_CLASSID_SOUND, 0, "Hum01"},
        {OBJ_CLASSID_TAGPOINT, 0, "Tag01"},      {OBJ_CLASSID_TAGPOINT, TAGPOINT_CLASSID_AIANCHOR, "Anchor01"},
        {OBJ_CLASSID_TAGPOINT, TAGPOINT_CLASSID_HELPER, "Helper01"},
        {OBJ_CLASSID_TAGPOINT, TAGPOINT_CLASSID_GEOMHELPER, "GeomHelper01"},
        {OBJ_CLASSID_WAYPOINT, 0, "WayPoint01"}, {OBJ_CLASSID_TRIGGER, 0, "Trigger01"},
        {OBJ_CLASSID_AIAREA, 0, "AIArea01"},     {OBJ_CLASSID_EFFECT, 1, "Fire01"},
        {OBJ_CLASSID_LIGHT, LIGHT_POINT, "Lamp99"},
    };
    for (const auto& k : kinds)
        attach(CreateObject(k.classId, k.kind), k.name);
    const auto present = [&] {
        Names out;
        std::vector<ObjectClass*> objects;
        for (int i = 0; i < world.GetNumLayers(); ++i) {
            world.CollectLayerObjects(world.GetLayer(i), objects);
            for (ObjectClass* object : objects)
                out.emplace_back(object->GetClassID(), object->GetName());
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    std::sort(made.begin(), made.end());
    ASSERT_EQ(present(), made);
    const auto removeAll = [&] {
        std::vector<ObjectClass*> objects;
        world.CollectLayerObjects(layer, objects);
        for (ObjectClass* object : objects) {
            world.DetachObject(object);
            delete object;
        }
    };

    // The layer file: brushes first, then the other lists in search order.
    const std::string layerFile = TempDir() + "/everything.lyr";
    ASSERT_TRUE(world.SaveLayer(layer, layerFile.c_str()));
    std::vector<ObjectClass*> objects;
    world.CollectLayerObjects(layer, objects);
    ASSERT_FALSE(objects.empty());
    EXPECT_EQ(objects.front()->GetClassID(), uint32_t(OBJ_CLASSID_BRUSH));

    // The object set of the same objects.
    Selection().SetSelection(std::vector<ObjectClass*>(objects.begin(), objects.end()));
    const std::string setFile = TempDir() + "/everything.qbj";
    ASSERT_TRUE(world.SaveObjects(setFile.c_str()));
    Selection().ClearSelection();

    removeAll();
    layer->SetName("Everything before");   // the loaded objects find their layer by name
    std::string problem;
    layer = world.LoadLayer(layerFile.c_str(), &problem);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(present(), made) << "every object of the layer came back";
    const LayerRecord* loaded = layer;
    world.CollectLayerObjects(layer, objects);
    auto* brush = objects.empty() ? nullptr : AsBrush(objects.front());
    ASSERT_NE(brush, nullptr);
    EXPECT_NE(brush->GetModelContext(), nullptr) << "with its model";

    removeAll();
    ASSERT_TRUE(world.LoadObjects(setFile.c_str(), &problem));
    EXPECT_EQ(problem, "");
    EXPECT_EQ(present(), made) << "every object of the set came back, on the layer of its name";
    EXPECT_EQ(layer, loaded);

    // A class that no factory makes: the record is named, the objects before it stay.
    removeAll();
    UnregisterObjectFactory(OBJ_CLASSID_SOUND);
    ASSERT_TRUE(world.LoadObjects(setFile.c_str(), &problem));
    RegisterSoundKinds();
    EXPECT_NE(problem.find("(Sound, classID 7) cannot be made"), std::string::npos) << problem;
    EXPECT_EQ(world.CountObjects(OBJ_CLASSID_BRUSH), 1);
    EXPECT_EQ(world.CountObjects(OBJ_CLASSID_SOUND), 0);

    // Through the Layers tab: a layer whose first record cannot be made adds no layer and says which.
    removeAll();
    UnregisterObjectFactory(OBJ_CLASSID_BRUSH);
    LayersTabRollout* page = Page();
    const int layers = world.GetNumLayers();
    Answers().AnswerFile({layerFile});
    page->PressButton(LayersTabRollout::kLoadLayer);
    RegisterBrushKinds();
    ASSERT_FALSE(MessageBoxes().empty());
    EXPECT_EQ(MessageBoxes().back().text,
              "Failed to load objects layer\nObject 1 of 14 (Brush, classID 1) cannot be made; it and the objects "
              "after it are not loaded");
    EXPECT_EQ(world.GetNumLayers(), layers) << "no empty layer";

    // A damaged file: cut inside its records.
    std::ifstream in(layerFile, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string cutFile = TempDir() + "/cut.lyr";
    std::ofstream(cutFile, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    const size_t boxes = MessageBoxes().size();
    Answers().AnswerFile({cutFile});
    page->PressButton(LayersTabRollout::kLoadLayer);
    ASSERT_EQ(MessageBoxes().size(), boxes + 1);
    const std::string& told = MessageBoxes().back().text;
    EXPECT_TRUE(told.find("does not read") != std::string::npos || told.find("The file ends") != std::string::npos)
        << told;
}

TEST_F(LayersTabTest, DeletingALayerAsksAndIsOneUndoStep)
{
    LayersTabRollout* page = TwoLayers();
    ClearUndoHistory();   // the selection steps of the set-up
    LayerRecord* props = GetWorld().GetLayer(1);
    EXPECT_FALSE(Enabled(page, LayersTabRollout::kDeleteLayer)) << "no row";
    ClickRow(page, 1);
    EXPECT_TRUE(Enabled(page, LayersTabRollout::kDeleteLayer));

    // Cancel: nothing happens.
    Answers().AnswerMessageBox(IDCANCEL);
    page->PressButton(LayersTabRollout::kDeleteLayer);
    ASSERT_FALSE(MessageBoxes().empty());
    EXPECT_EQ(MessageBoxes().back().text, "Delete also objects associated with layer?");
    EXPECT_EQ(MessageBoxes().back().caption, "QuorinEditor:");
    EXPECT_EQ(MessageBoxes().back().style, unsigned(MB_ICONINFORMATION | MB_YESNOCANCEL));
    EXPECT_EQ(Rows(page), (Names{"Blockout", "Props"}));
    EXPECT_EQ(GetUndoName(), nullptr);

    // No: the layer goes, its objects stay without one; undo gives both back and the rows follow.
    Answers().AnswerMessageBox(IDNO);
    page->PressButton(LayersTabRollout::kDeleteLayer);
    EXPECT_EQ(Rows(page), Names{"Blockout"});
    EXPECT_EQ(GetWorld().CountObjects(OBJ_CLASSID_LIGHT), 3);
    EXPECT_EQ(lamps[0]->GetLayer(), nullptr);
    EXPECT_STREQ(GetUndoName(), "Delete Layer");
    UndoLast();
    EXPECT_EQ(Rows(page), (Names{"Blockout", "Props"}));
    EXPECT_EQ(lamps[0]->GetLayer(), props);
    EXPECT_EQ(lamps[1]->GetLayer(), props);
    EXPECT_EQ(GetUndoName(), nullptr);

    // Yes: the objects go too, in the same step; undo brings them back selected, in their layer, and
    // the layer's row is selected with them.
    ClickRow(page, 1);
    Answers().AnswerMessageBox(IDYES);
    page->PressButton(LayersTabRollout::kDeleteLayer);
    EXPECT_EQ(Rows(page), Names{"Blockout"});
    EXPECT_EQ(NamesOf(Selection().GetSelection()), Names{});
    EXPECT_FALSE(GetWorld().ContainsObject(lamps[0], -1) || GetWorld().ContainsObject(lamps[1], -1));
    EXPECT_TRUE(GetWorld().ContainsObject(lamps[2], -1));
    EXPECT_EQ(GetUndoCount(), 1);
    UndoLast();
    EXPECT_EQ(Rows(page), (Names{"Blockout", "Props"}));
    EXPECT_EQ(GetWorld().GetLayer(1), props);
    EXPECT_TRUE(GetWorld().ContainsObject(lamps[0], -1) && GetWorld().ContainsObject(lamps[1], -1));
    EXPECT_EQ(lamps[0]->GetLayer(), props);
    EXPECT_EQ(NamesOf(Selection().GetSelection()), (Names{"Lamp01", "Lamp02"}));
    EXPECT_EQ(SelectedRow(page), 1);
    RedoNext();
    EXPECT_EQ(Rows(page), Names{"Blockout"});
    EXPECT_FALSE(GetWorld().ContainsObject(lamps[0], -1));

    // A new layer of the deleted one's name: the deleted one comes back under a free name.
    NewLayer(page, "Props");
    UndoLast();
    EXPECT_EQ(Rows(page), (Names{"Blockout", "Props1", "Props"}));
    EXPECT_EQ(lamps[1]->GetLayer(), props);
}

TEST_F(LayersTabTest, TheVAndSCellsHideAndFreezeTheLayerAndShowIt)
{
    LayersTabRollout* page = TwoLayers();
    GetWorld().GetLayer(0)->SetFlags(LAYER_FROZEN);
    page->Refresh();
    gui::ListCtrl* list = List(page);
    ASSERT_EQ(list->GetColumnCount(), 3);
    EXPECT_EQ(list->GetColumn(0)->heading, "V");
    EXPECT_EQ(list->GetColumn(1)->heading, "S");
    EXPECT_EQ(list->GetColumn(2)->heading, "Layer");
    ASSERT_NE(list->GetImageList(), nullptr);
    EXPECT_EQ(list->GetImageList()->GetImageCount(), 3);
    auto images = [&](int row) { return std::pair<int, int>{list->GetItemImage(row, 0), list->GetItemImage(row, 1)}; };
    EXPECT_EQ(images(0), (std::pair<int, int>{0, 2})) << "shown, frozen";
    EXPECT_EQ(images(1), (std::pair<int, int>{0, 1})) << "shown, selectable";

    // Clicks with the mouse on the cells of the "Props" row toggle its flags and images.
    LayerRecord* props = GetWorld().GetLayer(1);
    const int y = gui::ListCtrl::kHeaderHeight + gui::ListCtrl::kRowHeight + 4;
    const int vX = 8, sX = 17 + 8, nameX = 34 + 10;
    const struct {
        int x;
        uint32_t flags;
        std::pair<int, int> shown;
    } kClicks[] = {
        {vX, LAYER_HIDDEN, {2, 1}},
        {sX, LAYER_HIDDEN | LAYER_FROZEN, {2, 2}},
        {nameX, LAYER_HIDDEN | LAYER_FROZEN, {2, 2}},   // the name's cell toggles nothing
        {vX, LAYER_FROZEN, {0, 2}},
        {sX, 0, {0, 1}},
    };
    for (const auto& c : kClicks) {
        Click(*list, {c.x, y});
        EXPECT_EQ(props->GetFlags() & (LAYER_HIDDEN | LAYER_FROZEN), c.flags) << c.x;
        EXPECT_EQ(images(1), c.shown) << c.x;
        EXPECT_EQ(SelectedRow(page), 1) << "the click selects the row";
    }
    EXPECT_TRUE(Enabled(page, LayersTabRollout::kDeleteLayer));

    // A double click on the name opens the properties; on the "V" cell it does not.
    int opened = 0;
    Answers().AnswerDialog(IDD_LAYER_PROPERTIES, [&](gui::Dialog&) {
        ++opened;
        return int(IDCANCEL);
    });
    list->DoubleClickItem(1, LayersTabRollout::kVisibleColumn);
    EXPECT_EQ(opened, 0);
    list->DoubleClickItem(1, LayersTabRollout::kNameColumn);
    EXPECT_EQ(opened, 1);

    // Selecting a hidden, frozen layer's objects shows and unfreezes it, and its images follow.
    list->ClickItem(1, 0, LayersTabRollout::kVisibleColumn);
    list->ClickItem(1, 0, LayersTabRollout::kSelectableColumn);
    EXPECT_EQ(images(1), (std::pair<int, int>{2, 2}));
    page->PressButton(LayersTabRollout::kSelectObjects);
    EXPECT_EQ(images(1), (std::pair<int, int>{0, 1}));
    EXPECT_EQ(NamesOf(Selection().GetSelection()), (Names{"Lamp01", "Lamp02"}));
}

// ---- an explosion's parts ----

TEST_F(LevelPagesTest, ExplosionPartsAreAddedEditedAndRemovedAsUndoSteps)
{
    for (const char* name : {"CrateA", "CrateB"}) {
        WorldBrush* brush = PlaceBrush("Crate", {float(name[5] - 'A') * 10.0f, 0, 20});
        ASSERT_NE(brush, nullptr);
        brush->SetName(name);
    }
    std::unique_ptr<ObjectClass> made = CreateObject(OBJ_CLASSID_EFFECT, EFFECT_EXPLOSION);
    auto* explosion = dynamic_cast<ExplosionObject*>(made.get());
    ASSERT_NE(explosion, nullptr);
    explosion->SetName("Blast01");
    ASSERT_TRUE(GetWorld().AttachObject(made.release()));
    ShowTab(1);
    auto page = [&]() -> ExplosionObjectRollout* {
        RunUntilIdle();
        auto* objects = Find<ObjectsTab>();
        for (int i = 0; objects && i < objects->GetPages().Count(); ++i)
            if (auto* p = dynamic_cast<ExplosionObjectRollout*>(objects->GetPages().Get(i)))
                return p;
        return nullptr;
    };
    Selection().SetSelection({explosion});
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->GetTitle(), "Parts");
    EXPECT_EQ(page()->GetPartGrid(), nullptr) << "no part, no grid";
    page()->PressButton(ExplosionObjectRollout::kSaveScript);   // nothing to save: no dialog opens

    // Through the chooser: brushes only, the parts preselected; a part already there is refused.
    Choose(page(), ExplosionObjectRollout::kList, {"CrateA"});
    ASSERT_EQ(explosion->GetNumParts(), 1);
    Names preselected;
    Answers().AnswerDialog(SelectObjectsDlg::kTemplateId, [&](gui::Dialog& d) {
        auto& dlg = static_cast<SelectObjectsDlg&>(d);
        for (int i = 0; i < dlg.GetList()->GetCount(); ++i)
            if (dlg.GetList()->GetSel(i))
                preselected.push_back(dlg.GetList()->GetText(i));
        dlg.GetList()->SetSel(dlg.GetList()->FindStringExact(-1, "CrateB"), true);
        return int(IDOK);
    });
    page()->PressButton(ExplosionObjectRollout::kList);
    EXPECT_EQ(preselected, Names{"CrateA"});
    ASSERT_EQ(explosion->GetNumParts(), 2) << "CrateB added, CrateA not twice";
    // The pick tool starts pushed and a cancel releases it.
    ExplosionObjectRollout* parts = page();
    parts->GetControl<gui::Button>(ExplosionObjectRollout::kPick)->Click();
    ASSERT_TRUE(parts->GetPick().IsRunning());
    parts->OnMessage(parts->GetPick().GetTool(), 0x4001, 0, 0);
    EXPECT_FALSE(parts->GetPick().IsRunning());
    EXPECT_EQ(parts->GetControl<gui::Button>(ExplosionObjectRollout::kPick)->GetCheck(), 0);

    // An edit of the grid, a FourCC row and the normalised force.
    EXPECT_EQ(parts->GetPartGrid(), nullptr) << "no part chosen in the list";
    parts->GetControl<gui::ListBox>(ExplosionObjectRollout::kParts)->ClickItem(0);
    ASSERT_NE(parts->GetPartGrid(), nullptr);
    parts->GetPartGrid()->GetGridCtrl().SetWindowText("Mass=5");
    parts->GetPartGrid()->GetGridCtrl().SetWindowText("Effects/ExplosionEffect=BOOM");
    parts->GetPartGrid()->GetGridCtrl().SetWindowText("Explosion/ForceDirection=0,0,2");
    const ExplosionPart& first = explosion->GetPart(0);
    EXPECT_FLOAT_EQ(first.mass, 5.0f);
    EXPECT_EQ(uint32_t(first.explosionEffect), MakeFourCC("BOOM"));
    EXPECT_FLOAT_EQ(first.force.z, 1.0f);

    // Removal asks first.
    Answers().AnswerMessageBox(IDNO);
    parts->PressButton(ExplosionObjectRollout::kRemove);
    EXPECT_EQ(MessageBoxes().back().text, "Remove part?");
    EXPECT_EQ(explosion->GetNumParts(), 2);
    Answers().AnswerMessageBox(IDYES);
    parts->PressButton(ExplosionObjectRollout::kRemove);
    ASSERT_EQ(explosion->GetNumParts(), 1);
    EXPECT_EQ(explosion->GetPart(0).object.GetPtr()->GetName(), std::string("CrateB"));

    // Each step comes back in turn.
    UndoLast();
    ASSERT_EQ(explosion->GetNumParts(), 2);
    EXPECT_EQ(explosion->GetPart(0).object.GetPtr()->GetName(), std::string("CrateA"));
    EXPECT_FLOAT_EQ(explosion->GetPart(0).mass, 5.0f);
    {
        ExplosionObjectRollout* shown = page();
        ASSERT_NE(shown, nullptr);
        auto* list = shown->GetControl<gui::ListBox>(ExplosionObjectRollout::kParts);
        ASSERT_EQ(list->GetCount(), 2) << "the page shows the parts again";
        EXPECT_EQ(list->GetText(0), "CrateA");
        EXPECT_EQ(list->GetText(1), "CrateB");
    }
    for (int i = 0; i < 3; ++i)
        UndoLast();   // the three edits
    EXPECT_FLOAT_EQ(explosion->GetPart(0).mass, 1.0f);
    EXPECT_EQ(explosion->GetPart(0).explosionEffect, -1);
    UndoLast();
    EXPECT_EQ(explosion->GetNumParts(), 1);
    UndoLast();
    EXPECT_EQ(explosion->GetNumParts(), 0);
    RedoNext();
    ASSERT_EQ(explosion->GetNumParts(), 1);
    EXPECT_EQ(page()->GetControl<gui::ListBox>(ExplosionObjectRollout::kParts)->GetText(0), "CrateA");
}

// ---- sound and tag point creation ----

TEST_F(LevelPagesTest, SoundAndTagPointPagesPaintTheirKindsUnderTheirNames)
{
    ShowTab(1);
    auto* objects = Find<ObjectsTab>();
    ASSERT_NE(objects, nullptr);
    auto createPage = [&](uint32_t button) {
        objects->GetControl<gui::Button>(button)->Click();
        RunUntilIdle();
        return dynamic_cast<PaintCreateRollout*>(objects->GetPages().Get(0));
    };
    auto rows = [](PaintCreateRollout* page) {
        Names names;
        for (int i = 0; i < page->GetTypeList()->GetCount(); ++i)
            names.push_back(page->GetTypeList()->GetText(i));
        return names;
    };
    const struct {
        uint32_t button;
        Names kinds;
        const char* pick;
        uint32_t classId;
        const char* base;
    } kPages[] = {
        {1011, {"SoundEmitter"}, "SoundEmitter", OBJ_CLASSID_SOUND, "SoundEmitter"},
        {1007, {"Player Spawn", "Helper", "GeomHelper"}, "Helper", OBJ_CLASSID_TAGPOINT, "Helper"},
    };
    for (const auto& p : kPages) {
        PaintCreateRollout* page = createPage(p.button);
        ASSERT_NE(page, nullptr) << p.button;
        EXPECT_EQ(rows(page), p.kinds) << "in the table's order";
        // Another kind replaces the running painting.
        page->GetTypeList()->ClickItem(0);
        ASSERT_NE(page->GetPaintControl(), nullptr) << p.pick;
        page->GetTypeList()->ClickItem(page->GetTypeList()->FindStringExact(-1, p.pick));
        MeshPaintControl* paint = page->GetPaintControl();
        ASSERT_NE(paint, nullptr);
        const int undo = GetUndoCount();
        paint->PlaceObject();
        paint->PlaceObject();
        EXPECT_EQ(GetUndoCount(), undo + 2) << "one creation step each";
        EXPECT_STREQ(GetUndoName(), "Create");
        for (const char* number : {"01", "02"})
            EXPECT_NE(GetWorld().FindObject(int(p.classId), -1, uint32_t(-1), (std::string(p.base) + number).c_str()), nullptr)
                << p.base << number;
    }
    auto* helper = dynamic_cast<TagPointObject*>(GetWorld().FindObject(OBJ_CLASSID_TAGPOINT, -1, uint32_t(-1), "Helper01"));
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->GetTagPointClassID(), uint32_t(TAGPOINT_CLASSID_HELPER));
    d_view_cover_generator.SetBool(true);
    objects->GetControl<gui::Button>(1007)->Click();   // the page goes
    RunUntilIdle();
    EXPECT_FALSE(d_view_cover_generator.GetBool());
}

} // namespace

namespace Zint {
namespace {

// Edit ▸ Undo and Redo fill the shown parameters page again: it shows what the step gave back.
TEST_F(LevelPagesTest, UndoAndRedoShowTheirStepOnTheParametersPage)
{
    std::unique_ptr<ObjectClass> made = CreateObject(OBJ_CLASSID_TAGPOINT, TAGPOINT_CLASSID_PLAYERSPAWN);
    ASSERT_NE(made, nullptr);
    made->SetName("Spawn01");
    ObjectClass* spawn = made.get();
    ASSERT_TRUE(GetWorld().AttachObject(made.release()));
    ShowTab(1);
    Selection().SetSelection({spawn});
    const auto nameCell = [&]() -> std::string {
        RunUntilIdle();
        auto* objects = Find<ObjectsTab>();
        for (int i = 0; objects && i < objects->GetPages().Count(); ++i)
            if (auto* p = dynamic_cast<ObjectParamsRollout*>(objects->GetPages().Get(i))) {
                gui::PropertyGrid& grid = p->GetPropertyCtrl().GetGridCtrl();
                const int row = grid.FindRow("Name");
                return row >= 0 ? grid.Cell(row, 2)->text : std::string("<no row>");
            }
        return "<no page>";
    };
    ASSERT_EQ(nameCell(), "Spawn01");
    RunUntilIdle();
    auto* objects = Find<ObjectsTab>();
    ASSERT_NE(objects, nullptr);
    auto* page = dynamic_cast<ObjectParamsRollout*>(objects->GetPages().Get(0));
    ASSERT_NE(page, nullptr);
    page->GetPropertyCtrl().GetGridCtrl().SetWindowText("Name=Spawn02");
    EXPECT_STREQ(spawn->GetName(), "Spawn02");
    ASSERT_TRUE(Run(57643));
    EXPECT_STREQ(spawn->GetName(), "Spawn01");
    EXPECT_EQ(nameCell(), "Spawn01");
    ASSERT_TRUE(Run(57644));
    EXPECT_STREQ(spawn->GetName(), "Spawn02");
    EXPECT_EQ(nameCell(), "Spawn02");
}

} // namespace
} // namespace Zint
