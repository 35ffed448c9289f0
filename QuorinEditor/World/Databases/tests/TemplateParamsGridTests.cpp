/*
 * Checks how a set of template parameters is turned into property rows, how an edited row is
 * written back, and what the browse button of a row returns. Each test loads declarations into a
 * template manager, makes a parameter set from them and lets FillTemplateParamRows build the rows.
 * Edits go through OnTemplateParamRowChanged, which tells the change callback and the object's
 * custom parameters. The browse test swaps the global prompter, the game folder and the choosers
 * for its own and puts them back.
 */
#include "World/Databases/TemplateParamsGrid.h"
#include "World/Objects/TagPoints/PropertyRows.h"
#include "World/Objects/tests/ObjectsTestHelpers.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Platform/ui/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace Zint::Test {

namespace {

using TM = ITemplateManager;

// Common: Speed (float 0..10), Tint (colour), Mode (select), Secret (hidden); template "Door": Open
// (bool), Axis (vector), Model (file).
std::unique_ptr<VScript> Declarations(bool renamed = false)
{
    // Values directly under the root become the common parameters, and a named block such as Door
    // becomes a template with its own. A ui_decl block describes the parameter it is named after,
    // within the same parent.
    Script root;
    root.InitRoot();
    Floats(&root, "Speed", {1.5f});
    Ints(&root, "Tint", {255, 0, 16});
    Ints(&root, "Mode", {1});
    Ints(&root, "Secret", {3});
    Script* ui = root.AddBlock("ui_decl", "Speed");
    Floats(ui, "RangeStart", {0});
    Floats(ui, "RangeEnd", {10});
    ui = root.AddBlock("ui_decl", "Mode");
    Text(ui, "TextSelect", "walk|run|fly");
    ui = root.AddBlock("ui_decl", "Secret");
    Bool(ui, "Hidden", true);
    Script* door = root.AddBlock("Door");
    // Only this name differs between the two forms, which is enough to change the manager's
    // signature.
    Bool(door, renamed ? "Opened" : "Open", false);
    Floats(door, "Axis", {0, 1, 0});
    Text(door, "Model", "door.zmf");
    ui = door->AddBlock("ui_decl", "Model");
    Text(ui, "File", "zmf");
    return ToDocument(root);
}

// The declarations loaded and a parameter set made from them.
struct DoorSet {
    // The members are built in the order they are declared, so the document exists before this
    // body loads it, and it is destroyed after the manager and the parameters.
    DoorSet()
    {
        manager.Load(*doc);
        manager.InitParams(params);
    }
    std::unique_ptr<VScript> doc = Declarations();
    TM manager;
    TemplateParams params;
};

// Plays the part of an object that adds a row of its own. The kCustomRow bit in the id tells its
// rows from those of the parameters, whose ids are indices into the set, and the fields record
// which calls came back.
struct Custom final : ICustomParams {
    void FillPropertyRows(PropertyRowList& rows) override { rows.AddText(kCustomRow | 1, "Extra", "x"); }
    bool OnPropertyRowChanged(const PropertyRow& row) override
    {
        edited = row.text;
        return true;
    }
    void OnParamsChanged() override { ++changes; }
    std::string edited;
    int changes = 0;
};

// Flattens the rows to names in display order, with a category in brackets, so that one comparison
// covers both grouping and order.
std::vector<std::string> Layout(const PropertyRowList& rows)
{
    std::vector<std::string> out;
    for (const PropertyRow& r : rows.Rows())
        out.push_back(r.kind == RowKind::Category ? "[" + r.name + "]" : r.name);
    return out;
}

} // namespace

TEST(TemplateParamsGridTest, RowsByOwnerWithCustomRowsAfterTheCommonCategory)
{
    DoorSet set;
    TM& manager = set.manager;
    TemplateParams& params = set.params;
    Custom custom;
    params.m_CustomParams = &custom;
    PropertyRowList rows;
    FillTemplateParamRows(manager, rows, params);
    // The common category has no name and shows as "[]". The custom row comes straight after it,
    // and Secret is missing because it is declared hidden.
    EXPECT_EQ(Layout(rows),
              (std::vector<std::string>{"[]", "Extra", "Speed", "Tint", "Mode", "[Door]", "Open", "Axis", "Model"}));
    const PropertyRow* speed = rows.Find("Speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->kind, RowKind::Float);
    EXPECT_FLOAT_EQ(speed->maxValue, 10.0f);
    EXPECT_FLOAT_EQ(speed->step, 0.001f);
    // The parameter 255, 0, 16 is packed as 0xFF | 0x00 << 8 | 0x10 << 16, which gives 0x1000FF.
    EXPECT_EQ(rows.Find("Tint")->intValue, 0x1000FF);   // red in the low byte
    EXPECT_EQ(rows.Find("Mode")->kind, RowKind::List);
    EXPECT_EQ(rows.Find("Mode")->choices, "walk|run|fly");
    EXPECT_EQ(rows.Find("Axis")->text, "0 1 0");
    EXPECT_EQ(rows.Find("Model")->kind, RowKind::File);

    // Without the declarations a float or list row is left out; the others stay.
    TM empty;
    TemplateParams copy = params;
    // With the signature of the empty manager the set counts as current; otherwise it would be
    // refreshed against declarations that hold nothing.
    copy.m_Signature = empty.GetSignature();
    // The copied set still points at the same custom object, whose Extra row would otherwise
    // appear here too.
    copy.m_CustomParams = nullptr;
    PropertyRowList bare;
    FillTemplateParamRows(empty, bare, copy);
    // Axis is made of floats and drops out together with Speed. The second category is Door, whose
    // name is unknown without the declarations.
    EXPECT_EQ(Layout(bare), (std::vector<std::string>{"[]", "Tint", "[]", "Open", "Model"}));
}

TEST(TemplateParamsGridTest, EditsReachTheParameterCallbackAndCustomParams)
{
    DoorSet set;
    TM& manager = set.manager;
    TemplateParams& params = set.params;
    Custom custom;
    params.m_CustomParams = &custom;
    std::vector<std::string> changed;
    // The lambda captures nothing, so the list reaches it through the context pointer and must
    // outlive the set's use of the callback.
    params.SetChangeCallback(
        [](TemplateParams&, TM::Declaration& p, void* ctx) {
            static_cast<std::vector<std::string>*>(ctx)->push_back(p.name.GetText());
        },
        &changed);
    PropertyRowList rows;
    FillTemplateParamRows(manager, rows, params);
    // Acts like the grid: takes the row by name, changes a copy and reports that copy. The list
    // itself keeps the values it was first filled with, and the name must be one that is in it.
    auto edit = [&](const char* name, const std::function<void(PropertyRow&)>& set) {
        PropertyRow row = *rows.Find(name);
        set(row);
        return OnTemplateParamRowChanged(params, row);
    };
    EXPECT_TRUE(edit("Speed", [](PropertyRow& r) { r.floatValue = 4.0f; }));
    EXPECT_TRUE(edit("Tint", [](PropertyRow& r) { r.intValue = 0x00332211; }));
    EXPECT_TRUE(edit("Mode", [](PropertyRow& r) { r.intValue = 2; }));
    EXPECT_TRUE(edit("Open", [](PropertyRow& r) { r.checked = true; }));
    EXPECT_TRUE(edit("Axis", [](PropertyRow& r) { r.text = "1 2"; }));
    EXPECT_TRUE(edit("Model", [](PropertyRow& r) { r.text = "Models\\gate.zmf"; }));
    EXPECT_FLOAT_EQ(params.FindParam("Speed")->GetFloat(0), 4.0f);
    // The row holds red in its low byte and the parameter holds it in the third, so the outer
    // bytes change places: 0x332211 is stored as 0x112233.
    EXPECT_EQ(params.FindParam("Tint")->value[0], 0x112233u);
    EXPECT_EQ(params.FindParam("Mode")->GetInt(), 2);
    EXPECT_EQ(params.FindParam("Open")->value[0], 1u);
    // The text "1 2" sets x and y only; y was 1 before the edit.
    EXPECT_FLOAT_EQ(params.FindParam("Axis")->GetFloat(1), 2.0f);
    EXPECT_FLOAT_EQ(params.FindParam("Axis")->GetFloat(2), 0.0f);   // not in the text: kept
    EXPECT_EQ(params.FindParam("Model")->text, "Models\\gate.zmf");
    EXPECT_EQ(changed, (std::vector<std::string>{"Speed", "Tint", "Mode", "Open", "Axis", "Model"}));
    // The custom object hears of each of the six parameter edits once.
    EXPECT_EQ(custom.changes, 6);

    // A custom row goes to the custom object alone, so the parameter callback's list stays at six
    // names.
    EXPECT_TRUE(edit("Extra", [](PropertyRow& r) { r.text = "y"; }));
    EXPECT_EQ(custom.edited, "y");
    EXPECT_EQ(changed.size(), 6u);
    PropertyRow stray;
    // The set has far fewer than 99 parameters and the custom bit is not set, so the row belongs
    // to nobody and is refused.
    stray.id = 99;
    EXPECT_FALSE(OnTemplateParamRowChanged(params, stray));
    params.m_CustomParams = nullptr;
    ScopedCollect seen;
    // The Extra row is still in the list, but its owner has been taken away: the edit is refused
    // with one error.
    EXPECT_FALSE(edit("Extra", [](PropertyRow&) {}));
    EXPECT_EQ(seen.Errors(), 1);

    // Clearing must drop the callback along with the parameters, as its context points at a local
    // of this test.
    params.Clear();
    EXPECT_EQ(params.m_ChangeCallback, nullptr);
    EXPECT_EQ(params.m_ChangeContext, nullptr);
}

TEST(TemplateParamsGridTest, ASetWithAnOldSignatureIsRefreshedBeforeItIsShown)
{
    const auto oldDoc = Declarations(false);
    TM oldManager;
    oldManager.Load(*oldDoc);
    TemplateParams params;
    oldManager.InitParams(params);
    // Both values differ from their defaults, so a value carried over can be told from a fresh
    // one.
    params.FindParam("Speed")->SetFloat(0, 7.0f);
    params.FindParam("Open")->value[0] = 1;

    const auto newDoc = Declarations(true);
    TM manager;
    manager.Load(*newDoc);
    ASSERT_NE(manager.GetSignature(), oldManager.GetSignature());
    PropertyRowList rows;
    // Filling compares the signatures and refreshes the set first. Values are carried over by
    // name: Speed keeps 7, while Open has no match and is lost.
    FillTemplateParamRows(manager, rows, params);
    EXPECT_EQ(params.m_Signature, manager.GetSignature());
    EXPECT_FLOAT_EQ(rows.Find("Speed")->floatValue, 7.0f);
    EXPECT_EQ(rows.Find("Open"), nullptr);
    ASSERT_NE(rows.Find("Opened"), nullptr);
    EXPECT_FALSE(rows.Find("Opened")->checked);   // the renamed parameter takes its default
}

} // namespace Zint::Test

namespace Zint::Test {

namespace {
// Records the text it is offered and answers with a fixed choice, so that both directions of the
// exchange can be checked.
struct Choosers final : ITemplateParamChoosers {
    bool BrowseEquipmentPack(std::string& text) override
    {
        seen = text;
        text = "Heavy";
        return true;
    }
    std::string seen;
};
} // namespace

TEST(TemplateParamsGridTest, BrowseButtonsReturnTheChosenText)
{
    DoorSet set;
    TM& manager = set.manager;
    TemplateParams& params = set.params;
    PropertyRowList rows;
    FillTemplateParamRows(manager, rows, params);
    // A copy of the row, with "door.zmf" as its text; that text becomes the initial path of the
    // file dialog.
    const PropertyRow model = *rows.Find("Model");

    const std::filesystem::path game = std::filesystem::path(testing::TempDir()) / "browse_game";
    std::filesystem::create_directories(game / "Models");
    std::ofstream(game / "Models" / "gate.zmf") << "x";
    const std::filesystem::path outside = std::filesystem::path(testing::TempDir()) / "outside.zmf";
    std::ofstream(outside) << "x";
    const std::string oldGame = g_gamedir.GetString();
    // The closing slash makes the variable a prefix that can be cut from a chosen path.
    g_gamedir.SetString((game.string() + "/").c_str());

    gui::ScriptedPrompter prompter;
    gui::IPrompter* previous = gui::SetPrompter(&prompter);
    // The scripted prompter returns this path in place of opening a dialog, so an answer must be
    // queued before each browse.
    prompter.AnswerFile({(game / "Models" / "gate.zmf").string()});
    const char* text = BrowseTemplateParam(manager, params, model);
    ASSERT_NE(text, nullptr);
    // A file below the game folder comes back relative to it; one outside, as in the next case,
    // keeps its full path.
    EXPECT_STREQ(text, "Models/gate.zmf");
    ASSERT_EQ(prompter.FileDialogs().size(), 1u);
    EXPECT_EQ(prompter.FileDialogs()[0].filter, "Zmf Model (*.ZMF)|*.zmf||");
    EXPECT_EQ(prompter.FileDialogs()[0].title, "Open Model");
    EXPECT_EQ(prompter.FileDialogs()[0].initialPath, "door.zmf");
    prompter.AnswerFile({outside.string()});
    text = BrowseTemplateParam(manager, params, model);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), outside.string());
    // An empty answer stands for a cancelled dialog, and the null result tells the caller to leave
    // the row as it is.
    prompter.AnswerFile({});
    EXPECT_EQ(BrowseTemplateParam(manager, params, model), nullptr);
    // The prompter is a local of this test, so the previous one has to be back before it goes out
    // of scope.
    gui::SetPrompter(previous);
    g_gamedir.SetString(oldGame.c_str());
    std::filesystem::remove_all(game);
    std::filesystem::remove(outside);

    EXPECT_STREQ(TemplateFileFilter(2), "DirectX Surface (*.DDS)|*.dds|Windows Image (*.BMP)|*.bmp|Targa (*.TGA)|*.tga||");
    EXPECT_STREQ(TemplateFileTitle(4), "Open Script");
    // A number without a file type gives an empty string, not null.
    EXPECT_STREQ(TemplateFileFilter(5), "");

    // A chooser row: the current text goes in, the chosen one comes out; without choosers nothing.
    TM::Declaration pack;
    pack.Decl = TM::T_EQUIPPACK;
    pack.name = "Pack";
    pack.text = "Light";
    params.m_Params.push_back(pack);
    PropertyRow packRow;
    // The id of a parameter row is its index in m_Params, here that of the entry just appended.
    packRow.id = int(params.m_Params.size()) - 1;
    packRow.text = "Light";
    EXPECT_EQ(BrowseTemplateParam(manager, params, packRow), nullptr);
    Choosers choosers;
    // The choosers are registered by pointer to a local and taken out right after the call, so
    // that no later browse can reach them.
    SetTemplateParamChoosers(&choosers);
    text = BrowseTemplateParam(manager, params, packRow);
    SetTemplateParamChoosers(nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Heavy");
    EXPECT_EQ(choosers.seen, "Light");
    PropertyRow custom;
    // Custom rows have no browse action here, even though the set has parameters.
    custom.id = ICustomParams::kCustomRow | 1;
    EXPECT_EQ(BrowseTemplateParam(manager, params, custom), nullptr);
}

} // namespace Zint::Test
