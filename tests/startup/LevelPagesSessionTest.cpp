// Console sessions over the sample level that work the command panel's level pages as a user does:
// the Display tab's hide and freeze pages with the shell's Unhide By Name and Ctrl+Z, the render
// switches, the Layers tab's operations with a deletion taken back, and the Terrain tab's quadtree,
// post-filter, sun and sky pages reaching the level.
#include "ConsoleSession.h"

#include "Dialogs/LightmapDialogTemplates.h"
#include "Dialogs/SelectObjectsDlg.h"
#include "Editing/FreezeHideTools.h"
#include "Panels/EnvironmentRollouts.h"
#include "Panels/ObjectsTab.h"
#include "Panels/PlacePages.h"
#include "Panels/QuadTreeRollout.h"
#include "Panels/TerrainTab.h"
#include "Shell/EditorResources.h"
#include "Shell/EditorWorldParts.h"
#include "World/Brushes/Brush.h"
#include "World/LayerRecord.h"
#include "World/LightmapDesc.h"
#include "World/LevelFiles.h"
#include "World/ObjectClass.h"
#include "World/SelectionManager.h"
#include "World/Terrain/Render/TerrainDraw.h"
#include "World/Terrain/Render/TerrainEnvironment.h"

#include "Kernel/ConVarTable.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/ListCtrl.h"
#include "Platform/ui/ScriptedPrompter.h"
#include "Platform/win32/MessageBox.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace Zint;

namespace {

// Drives the level pages of the command panel with console lines and checks the result in the
// level itself. Line sends a click, a key or a value to a page; the helpers find a page by its
// title at each call and read its controls, and the tests then look at the objects, layers,
// brushes or settings of the world. A dialog opens in the middle of the line that causes it, so
// its answer has to be queued before that line. Selections are mostly set straight through the
// selection manager.
class LevelPagesSession : public shelltest::ConsoleSession {
protected:
    void PrepareFrontEnd(gui::ConsoleFrontEnd& frontEnd) override { SendConsoleLinesToTheBar(frontEnd); }
    // The base session comes first, as the application and its document are used right after it.
    // The undo history is cleared last, so Ctrl+Z in a test takes back only steps made by that
    // test.
    void SetUp() override
    {
        shelltest::ConsoleSession::SetUp();
        RegisterEditorObjectKinds();
        EXPECT_NE(App().OpenDocumentFile(SampleLevel()), nullptr);
        ClearUndoHistory();
    }
    // The render switch is a console variable that outlives the session. A test that stops between
    // turning the terrain off and on again would otherwise leave it off for the tests after it.
    void TearDown() override
    {
        r_terrain.SetBool(true);
        shelltest::ConsoleSession::TearDown();
    }
    // The cast is to a reference, so it throws std::bad_cast if the current prompter is not the
    // scripted one.
    static gui::ScriptedPrompter& Prompter() { return dynamic_cast<gui::ScriptedPrompter&>(gui::GetPrompter()); }
    // Gives null when no object of the class has the name, which the layer test uses to see that
    // the lamp was deleted.
    ObjectClass* Named(uint32_t classId, const char* name)
    {
        return GetWorld().FindObject(int(classId), -1, uint32_t(-1), name);
    }
    SelectionManager& Selection() { return *dynamic_cast<SelectionManager*>(&GetWorld().GetSelectionManager()); }
    // A page that is not there is reported as a failure of its own. Without that, the false
    // returned for it would satisfy an EXPECT_FALSE and hide a wrong title.
    bool Enabled(const std::string& page, uint32_t id)
    {
        RolloutList& pages = Frame()->GetControlPanel()->GetModifiers();
        for (int i = 0; i < pages.Count(); ++i)
            if (pages.Get(i)->GetTitle() == page)
                return pages.Get(i)->GetDlgItem(id)->IsWindowEnabled();
        ADD_FAILURE() << "no page " << page;
        return false;
    }
    // A list view's rows: the text of the column.
    std::vector<std::string> ListRows(const std::string& page, uint32_t id, int column)
    {
        std::vector<std::string> rows;
        RolloutList& pages = Frame()->GetControlPanel()->GetModifiers();
        // A missing page or a control of another type adds no rows and reports nothing, so a
        // caller that indexes the result needs to know that the row exists.
        for (int i = 0; i < pages.Count(); ++i)
            if (pages.Get(i)->GetTitle() == page)
                if (auto* list = pages.Get(i)->GetControl<gui::ListCtrl>(id))
                    for (int row = 0; row < list->GetItemCount(); ++row)
                        rows.push_back(list->GetItemText(row, column));
        return rows;
    }
    // A list box's rows on a page of the Objects tab.
    std::vector<std::string> ObjectPageRows(const std::string& page, uint32_t id)
    {
        std::vector<std::string> rows;
        RolloutList& tabs = Frame()->GetControlPanel()->GetModifiers();
        // The Objects tab is itself one entry of the panel's list and holds pages of its own, so
        // the search goes down two levels: the tab by its type, then the page by its title.
        for (int t = 0; t < tabs.Count(); ++t)
            if (auto* objects = dynamic_cast<ObjectsTab*>(tabs.Get(t)))
                for (int i = 0; i < objects->GetPages().Count(); ++i)
                    if (objects->GetPages().Get(i)->GetTitle() == page)
                        if (auto* list = objects->GetPages().Get(i)->GetControl<gui::ListBox>(id))
                            for (int row = 0; row < list->GetCount(); ++row)
                                rows.push_back(list->GetText(row));
        return rows;
    }
    // The "V" and "S" images of a row of the Layers tab.
    std::pair<int, int> LayerImages(int row)
    {
        RolloutList& pages = Frame()->GetControlPanel()->GetModifiers();
        // Asks for the list only on the "Layers" page; other pages give null and are passed over.
        // If no list is found the result is -1, -1, which matches none of the pairs the tests
        // expect.
        for (int i = 0; i < pages.Count(); ++i)
            if (auto* list = pages.Get(i)->GetTitle() == "Layers" ? pages.Get(i)->GetControl<gui::ListCtrl>(1030) : nullptr)
                return {list->GetItemImage(row, 0), list->GetItemImage(row, 1)};
        return {-1, -1};
    }
    // The chooser picks the named object.
    void ChooseInChooser(const std::string& name)
    {
        // Only queues the answer: the handler runs later, when a line opens the chooser. By then
        // this call has returned, so the name is captured by copy.
        Prompter().AnswerDialog(SelectObjectsDlg::kTemplateId, [name](gui::Dialog& d) {
            auto& dlg = static_cast<SelectObjectsDlg&>(d);
            // A name that is not in the list selects nothing and the dialog is still closed with
            // OK, so the mistake shows up in the caller's check of the object.
            for (int i = 0; i < dlg.GetList()->GetCount(); ++i)
                if (dlg.GetList()->GetText(i) == name)
                    dlg.GetList()->SetSel(i, true);
            return int(IDOK);
        });
    }
};

} // namespace

TEST_F(LevelPagesSession, DisplayTabHidesFreezesAndUnhidesByName)
{
    ObjectClass* lamp = Named(OBJ_CLASSID_LIGHT, "Lamp01");
    ASSERT_NE(lamp, nullptr);
    Line("select 1000 Display");
    EXPECT_FALSE(Enabled("Hide", 1006));
    Selection().SetSelection({lamp});
    EXPECT_TRUE(Enabled("Hide", 1006));
    EXPECT_TRUE(Enabled("Freeze", 1006));

    Line("click Hide/1006");
    EXPECT_TRUE(lamp->IsHidden());
    // The button became available because the level now has a hidden object; it goes grey again
    // below once the lamp is shown.
    EXPECT_TRUE(Enabled("Hide", 1016));
    ChooseInChooser("Lamp01");
    Line("click Hide/1016");   // the shell's Unhide By Name
    EXPECT_FALSE(lamp->IsHidden());
    EXPECT_FALSE(Enabled("Hide", 1016));
    // Takes back the unhide, not the hide before it, so the lamp is hidden again and 1015 can then
    // show it without a chooser.
    Line("key Ctrl+Z");
    EXPECT_TRUE(lamp->IsHidden());
    EXPECT_TRUE(Enabled("Hide", 1015));
    Line("click Hide/1015");
    EXPECT_FALSE(lamp->IsHidden());

    Selection().SetSelection({lamp});
    Line("click Freeze/1006");
    EXPECT_TRUE(lamp->IsFrozen());
    EXPECT_TRUE(Enabled("Freeze", 1015));
    Line("key Ctrl+Z");
    EXPECT_FALSE(lamp->IsFrozen());
    EXPECT_FALSE(Enabled("Freeze", 1015));

    Line("check Hide/1007 1");
    EXPECT_TRUE(r_hidefrozen.GetBool());
    Line("check Hide/1007 0");
    // Button 1009 turns the terrain off and 1006 turns it on again.
    Line("click Render Properties/1009");
    EXPECT_FALSE(r_terrain.GetBool());
    Line("click Render Properties/1006");
    EXPECT_TRUE(r_terrain.GetBool());
}

TEST_F(LevelPagesSession, LayersTabMakesLinksAndSavesALayer)
{
    ObjectClass* lamp = Named(OBJ_CLASSID_LIGHT, "Lamp01");
    ASSERT_NE(lamp, nullptr);
    Line("select 1000 Layers");
    // Queued before the click on 1006, which opens the dialog that asks for the new layer's name.
    Prompter().AnswerDialog(res::IDD_EDIT_STRING, [](gui::Dialog& d) {
        d.SetDlgItemText(res::IDC_EDIT, "Props");
        return int(IDOK);
    });
    Line("click Layers/1006");
    const int props = GetWorld().FindLayer("Props");
    ASSERT_GE(props, 0);
    Selection().SetSelection({lamp});
    // The selected row decides which layer 1010 puts the selected lamp in.
    Line("select Layers/1030 Props");
    Line("click Layers/1010");
    EXPECT_STREQ(lamp->GetLayer() ? lamp->GetLayer()->GetName() : "", "Props");

    // The "V" and "S" cells hide and freeze the layer with a click and show it.
    LayerRecord* layer = GetWorld().GetLayer(props);
    Line("click Layers/1030 Props/V");
    // Both flags are kept by the mask, so one comparison shows that the layer is hidden and also
    // that it is not yet frozen.
    EXPECT_EQ(layer->GetFlags() & (LAYER_HIDDEN | LAYER_FROZEN), uint32_t(LAYER_HIDDEN));
    Line("click Layers/1030 Props/S");
    EXPECT_EQ(layer->GetFlags() & (LAYER_HIDDEN | LAYER_FROZEN), uint32_t(LAYER_HIDDEN | LAYER_FROZEN));
    EXPECT_EQ(ListRows("Layers", 1030, 2)[size_t(props)], "Props");
    // The hidden and frozen layer shows image 2 in both cells. With both flags cleared the pair
    // below is 0 and 1, so the two cells do not share one image for "off".
    EXPECT_EQ(LayerImages(props), (std::pair<int, int>{2, 2}));
    Line("click Layers/1030 Props/V");
    Line("click Layers/1030 Props/S");
    EXPECT_EQ(layer->GetFlags() & (LAYER_HIDDEN | LAYER_FROZEN), 0u);
    EXPECT_EQ(LayerImages(props), (std::pair<int, int>{0, 1}));
    Line("click Layers/1030 Props/Layer");
    EXPECT_EQ(layer->GetFlags() & (LAYER_HIDDEN | LAYER_FROZEN), 0u) << "the name's cell toggles nothing";

    const std::string file = TempDir() + "/props.lyr";
    Line("answer " + file);
    Line("click Layers/1008");
    EXPECT_TRUE(std::filesystem::exists(file));

    // Deleted with its objects after the question, then taken back as one step.
    Line("select Layers/1030 Props");
    Line("answer yes");
    Line("click Layers/1013");
    EXPECT_EQ(GetWorld().FindLayer("Props"), -1);
    EXPECT_EQ(Named(OBJ_CLASSID_LIGHT, "Lamp01"), nullptr);
    EXPECT_EQ(Prompter().Unanswered().size(), 0u);
    Line("key Ctrl+Z");
    // The layer comes back at its old index, so props stays valid for the row checks below.
    EXPECT_EQ(GetWorld().FindLayer("Props"), props);
    // Compares pointers: the undo brings back the same object and not a copy. It is an ASSERT
    // because the next lines read through lamp, which must not happen if the object is not back in
    // the level.
    ASSERT_EQ(Named(OBJ_CLASSID_LIGHT, "Lamp01"), lamp);
    EXPECT_STREQ(lamp->GetLayer() ? lamp->GetLayer()->GetName() : "", "Props");
    EXPECT_TRUE(lamp->IsSelected());
    const std::vector<std::string> rows = ListRows("Layers", 1030, 2);
    // Also guards the indexing on the next line, since props is below the number of layers.
    ASSERT_EQ(int(rows.size()), GetWorld().GetNumLayers()) << "the rows follow the undo";
    EXPECT_EQ(rows[size_t(props)], "Props");
}

// A brush's "Lightmaps" page over the sample's brushes: the slab and the first column take the second
// column's lightmap by its name, a row makes a lightmap current, a double click opens its properties, a
// flag box sets both selected brushes, and "Remove" takes the lightmap from the selected ones only.
TEST_F(LevelPagesSession, BrushLightmapsPageSharesALightmapByItsName)
{
    WorldBrush* slab = AsBrush(Named(OBJ_CLASSID_BRUSH, "Slab01"));
    WorldBrush* column = AsBrush(Named(OBJ_CLASSID_BRUSH, "Column01"));
    WorldBrush* other = AsBrush(Named(OBJ_CLASSID_BRUSH, "Column02"));
    ASSERT_TRUE(slab && column && other);
    // The test needs this starting state: the second column already has the lightmap and the first
    // does not, so the name typed later has to find an existing description.
    ASSERT_GE(other->FindLightmapDesc("Walls02"), 0);
    ASSERT_EQ(column->FindLightmapDesc("Walls02"), -1);
    RegisterPlacePanelPages();   // as the program's start-up does
    // The destructor unregisters the pages even when an ASSERT returns from the test early.
    struct Unregister {
        ~Unregister() { UnregisterPlacePanelPages(); }
    } unregister;
    Line("select 1000 Objects");
    Selection().SetSelection({slab, column});
    // Lets pending work finish before the rows are read, so that a page refresh left to idle time
    // is included.
    RunUntilIdle();
    const std::vector<std::string> before = ObjectPageRows("Lightmaps", 1030);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.front(), "Ground");
    const int columnLightmaps = column->GetNumLightmaps();

    Prompter().AnswerDialog(res::IDD_EDIT_STRING, [](gui::Dialog& d) {
        d.SetDlgItemText(res::IDC_EDIT, "Walls02");
        return int(IDOK);
    });
    Line("click Lightmaps/1006");
    ASSERT_GE(slab->FindLightmapDesc("Walls02"), 0);
    ASSERT_GE(column->FindLightmapDesc("Walls02"), 0);
    // The descriptions are compared by address below, so a second one with the same name and equal
    // settings would fail.
    const LightmapDesc* shared = other->GetLightmap(other->FindLightmapDesc("Walls02"));
    EXPECT_EQ(slab->GetLightmap(slab->FindLightmapDesc("Walls02")), shared) << "one description, shared";
    EXPECT_EQ(column->GetLightmap(column->FindLightmapDesc("Walls02")), shared) << "one description, shared";
    EXPECT_EQ(column->GetNumLightmaps(), columnLightmaps + 1);
    EXPECT_STREQ(slab->GetCurrentLightmap()->GetName(), "Walls02");
    // The new name is expected at the end, with the earlier rows in their old order.
    std::vector<std::string> added = before;
    added.push_back("Walls02");
    EXPECT_EQ(ObjectPageRows("Lightmaps", 1030), added);

    Line("select Lightmaps/1030 Ground");
    EXPECT_STREQ(slab->GetCurrentLightmap()->GetName(), "Ground");
    std::string shown;
    // The handler writes to shown by reference, which is sound because the activate line runs it
    // while this test is still on the stack. If no dialog opened, shown would stay empty and the
    // check would fail.
    Prompter().AnswerDialog(IDD_LIGHTMAP_PROPERTIES, [&](gui::Dialog& d) {
        shown = d.GetWindowText();
        return int(IDOK);
    });
    Line("activate Lightmaps/1030 Walls02");
    EXPECT_EQ(shown, "Lightmap properties:") << "a double click on the row opens its description";

    // The whole flag word of the unselected brush is kept, so a change to any of its bits is
    // noticed, not just the lightmap one.
    const uint32_t otherFlags = other->GetFlags1();
    Line("check Lightmaps/1012 1");
    EXPECT_TRUE((slab->GetFlags1() & WBF_RECV_LIGHTMAP) && (column->GetFlags1() & WBF_RECV_LIGHTMAP));
    Line("check Lightmaps/1012 0");
    EXPECT_FALSE(slab->GetFlags1() & WBF_RECV_LIGHTMAP);
    EXPECT_FALSE(column->GetFlags1() & WBF_RECV_LIGHTMAP);
    EXPECT_EQ(other->GetFlags1(), otherFlags) << "not selected";

    Line("select Lightmaps/1030 Walls02");
    Line("answer yes");
    Line("click Lightmaps/1007");
    EXPECT_EQ(slab->FindLightmapDesc("Walls02"), -1);
    EXPECT_EQ(column->FindLightmapDesc("Walls02"), -1);
    EXPECT_EQ(column->GetNumLightmaps(), columnLightmaps);
    EXPECT_GE(other->FindLightmapDesc("Walls02"), 0) << "not selected";
    // Adding and then removing the lightmap leaves the rows exactly as they were at the start.
    EXPECT_EQ(ObjectPageRows("Lightmaps", 1030), before);
    EXPECT_EQ(Prompter().Unanswered().size(), 0u);
}

// The "Lightmap properties:" dialog from the brush's "Lightmaps" page, driven by console lines: the
// size chosen there sticks, and an edit marks the level changed (closing then asks to save it), while
// OK without an edit leaves it unchanged.
TEST_F(LevelPagesSession, LightmapPropertiesEditsStickAndMarkTheLevelChanged)
{
    WorldBrush* slab = AsBrush(Named(OBJ_CLASSID_BRUSH, "Slab01"));
    ASSERT_NE(slab, nullptr);
    RegisterPlacePanelPages();
    struct Unregister {
        ~Unregister() { UnregisterPlacePanelPages(); }
    } unregister;
    Line("select 1000 Objects");
    Selection().SetSelection({slab});
    RunUntilIdle();
    LightmapDesc* desc = slab->GetCurrentLightmap();
    ASSERT_NE(desc, nullptr);
    // A lightmap already 512 wide would make the second case an edit that changes nothing.
    ASSERT_NE(desc->m_Width, 512);
    const std::string row = desc->GetName();
    struct Case {
        const char* lines;
        int size;
        bool changed;
    };
    // The cases follow one another on the same description. The list is built before the loop
    // starts, so the first case holds the original width; the second sets 512, and the third still
    // expects 512 because it edits only other values.
    for (const Case& c : {Case{"answer ok\n", desc->m_Width, false}, Case{"set 1021 512\nanswer ok\n", 512, true},
                          Case{"check 1011 1\nset 1010 1.8\nanswer ok\n", 512, true}}) {
        SCOPED_TRACE(c.lines);
        // Cleared for each case, so the check below sees only what this dialog did and not the
        // edit of the case before.
        Doc()->SetModifiedFlag(false);
        // Handed over before the activate line, because that line does not return until the dialog
        // has read its input and closed.
        InputAfterNextLine(c.lines);
        Line("activate Lightmaps/1030 " + row);
        EXPECT_EQ(desc->m_Width, c.size);
        // The one size chosen in the dialog sets both sides, so the height is checked against the
        // same number.
        EXPECT_EQ(desc->m_Height, c.size);
        EXPECT_EQ(Doc()->IsModified(), c.changed);
    }
    EXPECT_FLOAT_EQ(desc->m_Gamma, 1.8f);
}

TEST_F(LevelPagesSession, TerrainTabEnvironmentPagesReachTheLevel)
{
    Line("select 1000 Terrain");
    ASSERT_NE(TerrainTab::Get(), nullptr);
    Line("click Terrain Modifiers/" + std::to_string(TerrainTab::kEnvironment));

    // QuadTree: the defaults, built; the section is made again once the handler has returned.
    ASSERT_NE(dynamic_cast<QuadTreeRollout*>(TerrainTab::Get()->GetPages().Get(2)), nullptr);
    // Kept to prove that the section was made again, which the page's own values could not show.
    const int builds = TerrainTab::Get()->GetSectionBuilds();
    Line("answer yes");
    Line("click QuadTree/1009");
    Line("answer yes");
    Line("click QuadTree/1006");
    EXPECT_EQ(GetWorld().GetQuadTreeParams().areaWidth, 10000.0f);
    EXPECT_EQ(GetWorld().GetQuadTreeParams().minHeight, -300.0f);
    EXPECT_EQ(GetWorld().GetQuadTreeParams().maxHeight, 1000.0f);
    EXPECT_EQ(GetWorld().GetQuadTreeParams().cellSize, 150.0f);
    EXPECT_FALSE(TerrainTab::Get()->IsRebuildQueued());
    // The page is looked up again, since the rebuild replaces the pages and an earlier pointer
    // could be left dangling.
    auto* after = dynamic_cast<QuadTreeRollout*>(TerrainTab::Get()->GetPages().Get(2));
    ASSERT_NE(after, nullptr);
    EXPECT_GT(TerrainTab::Get()->GetSectionBuilds(), builds) << "the section was made again";
    // Finding the text at position 0 means that the status starts with "Created "; what follows is
    // left open.
    EXPECT_EQ(after->GetDlgItemText(QuadTreeRollout::kStatus).rfind("Created ", 0), 0u);
    // 200 is typed in only as a marker: once 1007 has taken the sizes of the sample's terrain, the
    // value must no longer be 200.
    Line("set QuadTree/10000 AreaWidth=200");
    Line("answer yes");
    Line("click QuadTree/1007");   // the sample's terrain
    EXPECT_NE(dynamic_cast<QuadTreeRollout*>(TerrainTab::Get()->GetPages().Get(2))->GetValue(0), 200.0f);

    // PostFilters: a row sets its value; the sky factor leaves the glow factors.
    const PostFilterSettings& post = GetWorld().GetPostFilter();
    // Kept to show that a change of the sky factor does not spill into the glow factors.
    const float factor0 = post.glowFactors[0];
    Line("set PostFilters/10000 Bloom Filter/SkyFactor=77");
    EXPECT_EQ(post.glowSkyFactor, 77u);
    EXPECT_EQ(post.glowFactors[0], factor0);
    // A plain path gets the "game:" prefix, while one that already has an alias is kept, and an
    // empty one stays empty instead of becoming a bare "game:".
    const struct {
        const char* text;
        const char* stored;
    } kLookups[] = {{"Textures/table.dds", "game:Textures/table.dds"}, {"textures:t.dds", "textures:t.dds"}, {"", ""}};
    for (const auto& l : kLookups) {
        Line(std::string("set PostFilters/10000 Table Filter/LookupTexture=") + l.text);
        EXPECT_STREQ(post.lookupTexture.GetText(), l.stored) << l.text;
    }
    Line("set PostFilters/10000 Ambient Occlusion/Bias=0.25");
    EXPECT_FLOAT_EQ(post.ssao[1], 0.25f);
    Line("set PostFilters/10000 Bloom Filter/Terrain=0.5");
    // The value goes into the top byte of the colour: 0.5 * 255 = 127.5, cut to 127 and not
    // rounded up.
    EXPECT_EQ(GetWorldTerrainEnvironment()->GetAmbientColor() >> 24, 127u);

    // SunLight: power, the direction normalised, a zero direction kept as it is.
    Line("set SunLight/10000 Power=2.5");
    EXPECT_FLOAT_EQ(GetWorld().GetSun().power, 2.5f);
    Line("set SunLight/10000 Position=0,3,4");
    // The vector 0, 3, 4 has length 5, so its z becomes 4 / 5 = 0.8.
    EXPECT_FLOAT_EQ(GetWorld().GetSun().direction.z, 0.8f);
    Line("set SunLight/10000 Position=0,0,0");
    // A zero vector has no length to divide by; an exact 0 here rules out NaN as well.
    EXPECT_EQ(GetWorld().GetSun().direction.GetLength(), 0.0f);
    // The outdoor switch and the characters' lighting.
    Line("set SunLight/10000 OutdoorEnabled=0");
    EXPECT_FALSE(GetWorld().GetSun().hasOutdoor);
    Line("set SunLight/10000 HumanAmbient=0.5,1,4");
    EXPECT_FLOAT_EQ(GetWorld().GetHumanAmbient()[0], 0.5f);
    // The component above 1 is stored as given, not clamped.
    EXPECT_FLOAT_EQ(GetWorld().GetHumanAmbient()[2], 4.0f);
    Line("set SunLight/10000 HumanSunPower=3");
    EXPECT_FLOAT_EQ(GetWorld().GetSun().colorMod, 3.0f);

    // The sky section: the flare's alpha stored as a byte.
    Line("click Terrain Modifiers/" + std::to_string(TerrainTab::kSky));
    Line("set Sky Parameters/10000 FlareAlpha=0.5");
    EXPECT_EQ(GetWorld().GetLevelFiles().m_Sky.flareAlpha, 127);
    Line("set Sky Parameters/10000 Enabled=1");
    EXPECT_TRUE(GetWorld().GetLevelFiles().m_Sky.enabled);

    // Saved with the level and read back.
    const std::string copy = TempDir() + "/Env.qlp";
    // The level is saved to a copy in the temporary folder, so the sample file stays as it was.
    // Opening the copy loads the level anew, and the checks below ask GetWorld() again instead of
    // using the post reference taken before.
    ASSERT_TRUE(Doc()->DoSave(copy));
    ASSERT_NE(App().OpenDocumentFile(copy), nullptr);
    EXPECT_EQ(GetWorld().GetPostFilter().glowSkyFactor, 77u);
    EXPECT_FLOAT_EQ(GetWorld().GetSun().power, 2.5f);
    EXPECT_FALSE(GetWorld().GetSun().hasOutdoor);
    EXPECT_FLOAT_EQ(GetWorld().GetHumanAmbient()[1], 1.0f);
    EXPECT_FLOAT_EQ(GetWorld().GetSun().colorMod, 3.0f);
    EXPECT_EQ(GetWorld().GetLevelFiles().m_Sky.flareAlpha, 127);
}
