// Triggers: defaults, store versions, the parameter descriptions their object scripts give through
// the "Trigger" library, the property rows (showing them leaves the trigger as it was) and the script
// view.
#include "World/Objects/Triggers/tests/TriggerFixture.h"

#include "World/Objects/Sound/BrowseFiles.h"

#include "Platform/ui/ScriptedPrompter.h"
#include "script/ScriptRunner.h"

#include <cstring>

namespace Zint::Test {
namespace {

using TriggerObjectTest = TriggerFixture;

// Makes DrawObject concrete with as little as possible, so that its part of a trigger record can
// be written on its own. Clone may return null because the tests here never copy a Drawable.
struct Drawable : DrawObject {
    uint32_t GetClassID() const override { return OBJ_CLASSID_TRIGGER; }
    std::unique_ptr<ObjectClass> Clone() const override { return nullptr; }
};

// Gives the bytes that the drawable base writes for an object of this name. The hand-built old
// records below embed them after the version and the flags.
std::vector<uint8_t> DrawableRecord(const char* name)
{
    Drawable d;
    d.SetName(name);
    TempFile f;
    // An ASSERT cannot stand here, since gtest allows it only in functions that return void.
    EXPECT_TRUE(d.DrawObject::Serialize(f.f, true));
    return f.Bytes();
}

// Reads the twelve commands in index order, so that two triggers, or a trigger and a list of
// twelve empty strings, can be compared in one check.
std::vector<std::string> Commands(const TriggerObject& t)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < 12; ++i)
        out.push_back(t.GetCommand(i));
    return out;
}

TEST_F(TriggerObjectTest, NewTriggerHasItsDefaults)
{
    auto t = TriggerObject::Create();
    EXPECT_EQ(t->GetDim(), Vector3(10, 10, 10));
    EXPECT_STREQ(t->GetScriptPath(), "scripts:Triggers\\SimpleTrigger.lua");
    EXPECT_EQ(t->GetUniqueId(), 0u);
    EXPECT_EQ(t->GetTriggerFlags(), 0u);
    // A vector made with a count of 12 holds twelve empty strings, so this says that no command is
    // set.
    EXPECT_EQ(Commands(*t), std::vector<std::string>(12));
    EXPECT_EQ(t->GetColor(), 0xFFFFFF32u);
    EXPECT_EQ(t->GetQuadTreeEntry().m_FlagMask, 256u);
    EXPECT_STREQ(t->GetDisplayName(), "SimpleTrigger");
    EXPECT_STREQ(t->GetScriptClassName(), "trigger");
    EXPECT_EQ(t->GetExportVersion(), 0x102u);
    t->SetDim({2, 6, 4});
    // The offset is half the Y size, 6 / 2 = 3. The local box is centred on the trigger in the
    // same way: 2, 6, 4 gives -1, -3, -2 to 1, 3, 2.
    EXPECT_EQ(t->GetGroundOffset(), 3.0f);
    Box3 box;
    t->GetLocalAABB(&box);
    EXPECT_EQ(box.min, Vector3(-1, -3, -2));
    EXPECT_EQ(box.max, Vector3(1, 3, 2));
    EXPECT_STREQ(t->GetScriptType().c_str(), "SimpleTrigger");
    // Valid indices run from 0 to 11. Writing 12 changes nothing and reading it gives an empty
    // string.
    t->SetCommand(12, "past the end");   // refused at the limit
    EXPECT_EQ(t->GetCommand(12), "");

    t->SetCommand(4, "go");
    t->SetUniqueId(0x44525231u);
    t->SetTriggerFlags(3);
    // The base is set to something other than 0 so that the clone's 0 shows it was left out of the
    // copy, unlike the commands, size, id and flags.
    t->SetCommandBase(24);
    std::unique_ptr<ObjectClass> copy = t->Clone();
    auto* clone = dynamic_cast<TriggerObject*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(Commands(*clone), Commands(*t));
    EXPECT_EQ(clone->GetDim(), t->GetDim());
    EXPECT_EQ(clone->GetUniqueId(), 0x44525231u);
    EXPECT_EQ(clone->GetTriggerFlags(), 3u);
    EXPECT_EQ(clone->GetCommandBase(), 0u) << "the command base belongs to one export";
}

TEST_F(TriggerObjectTest, StoreRecordKeepsLongCommandsWhole)
{
    auto t = TriggerObject::Create();
    t->SetName("Gate");
    t->SetDim({1, 2, 3});
    t->SetScriptPath("scripts:Triggers\\Door.lua");
    t->SetTriggerFlags(0x40000001u);
    t->SetUniqueId(0x47415445u);
    const std::string longCommand(100, 'q');
    t->SetCommand(0, longCommand);
    t->SetCommand(11, "last");
    TempFile f;
    ASSERT_TRUE(t->Serialize(f.f, true));
    // The read below uses the same file handle, so it starts from the position at which Bytes
    // leaves it.
    const std::vector<uint8_t> bytes = f.Bytes();
    uint32_t head[2];
    // The first eight bytes are two 32-bit words, the version and then the trigger flags. Copying
    // them out avoids reading words through a byte pointer.
    std::memcpy(head, bytes.data(), 8);
    EXPECT_EQ(head[0], 0x103u) << "the version comes before the drawable record";
    EXPECT_EQ(head[1], 0x40000001u);

    auto back = TriggerObject::Create();
    ASSERT_TRUE(back->Serialize(f.f, false));
    EXPECT_STREQ(back->GetName(), "Gate");
    EXPECT_EQ(back->GetDim(), Vector3(1, 2, 3));
    EXPECT_STREQ(back->GetScriptPath(), "scripts:Triggers\\Door.lua");
    EXPECT_EQ(back->GetTriggerFlags(), 0x40000001u);
    EXPECT_EQ(back->GetUniqueId(), 0x47415445u);
    EXPECT_EQ(Commands(*back), Commands(*t));
    EXPECT_EQ(back->GetCommand(0).size(), 100u);
    // Ending exactly at the file's size shows that the reader consumed the whole record, so
    // whatever follows a trigger in a larger file would be read from the right place.
    EXPECT_EQ(std::ftell(f.f), long(bytes.size()));
}

TEST_F(TriggerObjectTest, OlderStoreVersionsAndBadRecords)
{
    // Builds a record by hand as each version lays it out: version, flags, drawable part, three
    // size floats, script path and one legacy string. From 0x102 a unique id follows, and from
    // 0x103 a command count and that many strings.
    const auto record = [](uint32_t version, int count) {
        Bytes b;
        b.U32(version).U32(2).Append(DrawableRecord("Old")).F32(4).F32(5).F32(6).Str("scripts:Triggers\\Old.lua").Str("legacy");
        if (version >= 0x102)
            b.U32(0x4F4C4431u);
        if (version >= 0x103) {
            // The count is stored in a single byte, so the 14 used below fits easily.
            b.U8(uint8_t(count));
            for (int i = 0; i < count; ++i)
                b.Str("c" + std::to_string(i + 1));
        }
        return b.data;
    };
    {
        TempFile f(record(0x101, 0));
        auto t = TriggerObject::Create();
        ASSERT_TRUE(t->Serialize(f.f, false));
        EXPECT_EQ(t->GetCommand(0), "legacy") << "the legacy string becomes the first command";
        EXPECT_EQ(t->GetUniqueId(), 0u);
        EXPECT_EQ(t->GetDim(), Vector3(4, 5, 6));
        EXPECT_EQ(t->GetTriggerFlags(), 2u);
        EXPECT_STREQ(t->GetName(), "Old");
    }
    {
        TempFile f(record(0x102, 0));
        auto t = TriggerObject::Create();
        ASSERT_TRUE(t->Serialize(f.f, false));
        EXPECT_EQ(t->GetUniqueId(), 0x4F4C4431u);
        EXPECT_EQ(t->GetCommand(0), "legacy");
    }
    {
        // More than twelve stored: the first twelve are kept and the rest read past.
        const std::vector<uint8_t> bytes = record(0x103, 14);
        // Commands c13 and c14 have no slot, but they must still be read, or the file position
        // checked below would stop short of the record's end.
        TempFile f(bytes);
        auto t = TriggerObject::Create();
        ASSERT_TRUE(t->Serialize(f.f, false));
        EXPECT_EQ(t->GetCommand(0), "c1");
        EXPECT_EQ(t->GetCommand(11), "c12");
        EXPECT_EQ(std::ftell(f.f), long(bytes.size()));
    }
    // These two versions lie just outside the accepted range of 0x101 to 0x103, one on each side.
    for (uint32_t version : {0x100u, 0x104u}) {
        TempFile f(record(version, 0));
        auto t = TriggerObject::Create();
        EXPECT_FALSE(t->Serialize(f.f, false));
        char text[80];
        std::snprintf(text, sizeof text, "WARNING: Invalid store version 0x%X of trigger object", version);
        EXPECT_TRUE(log.Has(text)) << text;
    }
    const std::vector<uint8_t> good = record(0x103, 12);
    // The lengths 0, 5, 10 and so on are all below the full size, so each part lacks at least the
    // last byte of the twelfth command. The read has to report failure wherever the data runs out,
    // be it in a number, a string or between two fields.
    for (size_t cut = 0; cut < good.size(); cut += 5) {
        TempFile part(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(cut)));
        auto t = TriggerObject::Create();
        EXPECT_FALSE(t->Serialize(part.f, false)) << cut;
    }
}

// The index in a description counts from 0, and the default at the end may be left out, as for
// Count. Index 12 is one past the last command; the call must be harmless and raise no script
// error. Commands 7 to 11 stay undescribed on purpose, to be checked as plain rows.
const char* const kDoorScript = R"(
function Trigger.OnInitEditor()
  Trigger.SetParamDscr(0, "Speed", "float", "2.5")
  Trigger.SetParamDscr(1, "Count", "int")
  Trigger.SetParamDscr(2, "Locked", "bool", "false")
  Trigger.SetParamDscr(3, "Target", "fourCC")
  Trigger.SetParamDscr(4, "Guard", "actor")
  Trigger.SetParamDscr(5, "Alarm", "sound")
  Trigger.SetParamDscr(6, "Open", "function", "OpenDoor")
  Trigger.SetParamDscr(12, "Beyond", "string", "x")
end
)";

TEST_F(TriggerObjectTest, ObjectScriptDescribesTheParameterRows)
{
    TriggerObject* t = Place("Door");
    t->SetScriptPath(WriteScript("Door", kDoorScript).c_str());
    t->SetCommand(1, "7");
    t->SetCommand(3, "ab-c");
    // What FillRows shows depends on the selection, so the trigger is selected first.
    Select(t);
    ObjectGridRows rows;
    t->FillRows(rows);
    EXPECT_FALSE(log.Has("ScriptError")) << log.m_text;

    // A command's row id is 11 plus its index: Speed at 0 is row 11 and Open at 6 is row 17. Index
    // 7 has no description, so row 18 falls back to a plain string row labelled with the index
    // plus one, Command8.
    const struct {
        int id;
        const char* label;
        GridRowKind kind;
    } expected[] = {{11, "Speed", GridRowKind::Float},  {12, "Count", GridRowKind::Int},     {13, "Locked", GridRowKind::Bool},
                    {14, "Target", GridRowKind::String}, {15, "Guard", GridRowKind::Browse}, {16, "Alarm", GridRowKind::Browse},
                    {17, "Open", GridRowKind::Browse},   {18, "Command8", GridRowKind::String}, {22, "Command12", GridRowKind::String}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.label);
        const ObjectGridRow* row = rows.Find(e.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->label, e.label);
        EXPECT_EQ(row->kind, e.kind);
        EXPECT_EQ(row->category, "Params");
    }
    // Command 0 is empty, so the script's default "2.5" appears as a number. Row 12 shows the
    // stored "7" instead. The exact float comparison works because 2.5 has an exact binary form.
    EXPECT_EQ(rows.Find(11)->floatValue, 2.5f) << "the default is shown";
    EXPECT_EQ(rows.Find(11)->minValue, -10000.0f);
    EXPECT_EQ(rows.Find(12)->intValue, 7);
    EXPECT_FALSE(rows.Find(13)->boolValue);
    // The stored "ab-c" is shown with a space in place of the hyphen.
    EXPECT_EQ(rows.Find(14)->text, "ab c");
    EXPECT_EQ(rows.Find(15)->icon, 9);
    EXPECT_EQ(rows.Find(16)->icon, 8);
    EXPECT_EQ(rows.Find(17)->text, "OpenDoor");
    EXPECT_EQ(rows.Find(5)->text, t->GetScriptPath());
    EXPECT_EQ(rows.Find(5)->browse, &BrowseTriggerScript);
    EXPECT_EQ(rows.Find(9)->label, "UniqueId");

    // Wrong arguments raise the bad-arguments error naming the function.
    Run("Trigger.SetParamDscr('one', 2)");
    EXPECT_TRUE(log.Has("Trigger.SetParamDscr")) << log.m_text;
    // The pattern lists the accepted argument forms, a number with two or three strings. The call
    // above fails it with a string first and just two arguments.
    EXPECT_TRUE(log.Has("nss|nsss")) << log.m_text;
}

TEST_F(TriggerObjectTest, ShowingThePageNeverChangesTheTriggerAndDefaultsStayWithTheirScript)
{
    TriggerObject* door = Place("Door");
    door->SetScriptPath(WriteScript("Door", kDoorScript).c_str());
    TriggerObject* plain = Place("Plain");
    plain->SetScriptPath(WriteScript("Plain", "function Trigger.OnInitEditor() end").c_str());
    Select(door);
    ObjectGridRows rows;
    door->FillRows(rows);
    EXPECT_EQ(rows.Find(17)->text, "OpenDoor");
    EXPECT_EQ(Commands(*door), std::vector<std::string>(12)) << "shown, not stored";
    // Showing the rows must leave no undo record either, or a user could undo a change that was
    // never made.
    EXPECT_EQ(GetUndoCount(), 0);

    // The default reaches the command when its row is edited, as one undoable step.
    door->OnPropertyChanged(17, LuaValue::Str("OpenDoor"));
    EXPECT_EQ(door->GetCommand(6), "OpenDoor");
    // A float is stored as text with three decimals, so 2.5 becomes "2.500".
    door->OnPropertyChanged(11, LuaValue::Float(2.5f));
    EXPECT_EQ(door->GetCommand(0), "2.500");
    door->OnPropertyChanged(13, LuaValue::Bool(true));
    EXPECT_EQ(door->GetCommand(2), "true");
    // A four-character code is cut to four characters and its hyphen becomes a space: "xy-z9" is
    // cut to "xy-z" and ends as "xy z".
    door->OnPropertyChanged(14, LuaValue::Str("xy-z9"));
    EXPECT_EQ(door->GetCommand(3), "xy z");
    // The four edits left one record each. The first undo takes back the last edit, row 14, and
    // three more are needed to reach row 17, which was edited first.
    UndoLast();
    EXPECT_EQ(door->GetCommand(3), "");
    UndoLast();
    UndoLast();
    UndoLast();
    EXPECT_EQ(door->GetCommand(6), "");

    // Another trigger whose script describes nothing shows plain rows without the door's defaults.
    world->GetSelectionManager().Reset(true);
    Select(plain);
    ObjectGridRows other;
    plain->FillRows(other);
    EXPECT_EQ(other.Find(17)->label, "Command7");
    EXPECT_EQ(other.Find(17)->text, "");
    EXPECT_EQ(other.Find(11)->kind, GridRowKind::String);
    EXPECT_EQ(Commands(*plain), std::vector<std::string>(12));
}

TEST_F(TriggerObjectTest, TriggersOfDifferentScriptsShowPlainRowsAndAShownTriggerSavesUnchanged)
{
    TriggerObject* door = Place("Door");
    door->SetScriptPath(WriteScript("Door", kDoorScript).c_str());
    door->SetCommand(5, "Siren01");
    TriggerObject* other = Place("Other");
    other->SetScriptPath(WriteScript("Other", "function Trigger.OnInitEditor() Trigger.SetParamDscr(0, 'X', 'int', '3') end").c_str());
    Select(door);
    // With two scripts selected the rows must fit both, so the door's own descriptions are not
    // used although FillRows is called on the door.
    Select(other);
    ObjectGridRows rows;
    door->FillRows(rows);
    for (int k = 0; k < 12; ++k) {
        const ObjectGridRow* row = rows.Find(11 + k);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->label, "Command" + std::to_string(k + 1));
        EXPECT_EQ(row->kind, GridRowKind::String);
    }
    EXPECT_EQ(rows.Find(0)->text, "") << "neutral name with several selected";

    // A level saved after the pages were shown holds the triggers as they were.
    world->GetSelectionManager().Reset(true);
    Select(door);
    ObjectGridRows shown;
    door->FillRows(shown);
    const std::string path = (dir / "level.qlp").string();
    ASSERT_TRUE(world->SaveProject(path.c_str()));
    // The commands are copied now because door points into the World that is destroyed two lines
    // further on.
    const std::vector<std::string> before = Commands(*door);
    ClearUndoHistory();
    world.reset();
    world = std::make_unique<World>();
    ASSERT_TRUE(world->LoadProject(path.c_str()));
    std::vector<TriggerObject*> loaded;
    world->ForEachInList(OBJ_CLASSID_TRIGGER, [&](ObjectClass* o) { loaded.push_back(dynamic_cast<TriggerObject*>(o)); });
    // The file keeps the order in which the triggers were placed, so Door is loaded first and
    // Other second.
    ASSERT_EQ(loaded.size(), 2u);
    ASSERT_NE(loaded[0], nullptr);
    EXPECT_STREQ(loaded[0]->GetName(), "Door");
    EXPECT_EQ(Commands(*loaded[0]), before);
    // The door's page showed 2.5 for this command just before saving, yet the loaded command is
    // empty, so a shown default does not reach the file.
    EXPECT_EQ(loaded[0]->GetCommand(0), "");
    EXPECT_STREQ(loaded[1]->GetScriptPath(), "scripts:Triggers\\Other.lua");
}

TEST_F(TriggerObjectTest, ScriptViewWritesAreUndoableAndCommandIndicesAreChecked)
{
    TriggerObject* t = Place("Switch");
    Bind(t, "t");
    // Scripts count commands from 1, so Command[2] is GetCommand(1). The four backslashes become
    // two in the Lua source, which Lua reads as one.
    Run("t.Command[2] = 'on'; t.Dim = {x = 1, y = 2, z = 3}; t.Script = 'scripts:Triggers\\\\Lever.lua'");
    EXPECT_FALSE(log.Has("ScriptError")) << log.m_text;
    EXPECT_EQ(t->GetCommand(1), "on");
    EXPECT_EQ(t->GetDim(), Vector3(1, 2, 3));
    EXPECT_STREQ(t->GetScriptPath(), "scripts:Triggers\\Lever.lua");
    // The property is found as script as well as Script. A key that is no number reads as nil,
    // while 12 is the last valid index and reads as an empty string.
    Run("s = t.script .. '|' .. t.Command[2] .. '|' .. tostring(t.Command.x) .. '|' .. tostring(t.Command[12] == '')");
    lua_State* L = scripts->GetState();
    lua_getglobal(L, "s");
    EXPECT_STREQ(lua_tostring(L, -1), "scripts:Triggers\\Lever.lua|on|nil|true");
    lua_settop(L, 0);
    // The one Run above made three assignments and each left its own record, so they are undone in
    // reverse: Script, Dim, then Command.
    UndoLast();
    EXPECT_STREQ(t->GetScriptPath(), "scripts:Triggers\\SimpleTrigger.lua");
    UndoLast();
    EXPECT_EQ(t->GetDim(), Vector3(10, 10, 10));
    UndoLast();
    EXPECT_EQ(t->GetCommand(1), "");

    Run("t.Command[13] = 'x'");
    EXPECT_TRUE(log.Has("Index 13 is outside 1..12")) << "an index past twelve is refused: " << log.m_text;
    Run("t.Command[0] = 'x'");
    EXPECT_TRUE(log.Has("Index 0 is outside 1..12")) << log.m_text;
    // Writing under a name instead of a number is ignored without a message, unlike the two
    // numeric indices outside the range.
    Run("t.Command.name = 'x'");
    EXPECT_FALSE(log.Has("outside")) << log.m_text;
    EXPECT_FALSE(log.Has("Error")) << log.m_text;
    EXPECT_EQ(Commands(*t), std::vector<std::string>(12));
    Run("t.Dim = 5");
    EXPECT_TRUE(log.Has("Bad reftable convert")) << log.m_text;
    Run("t.Script = 5");
    EXPECT_TRUE(log.Has("Bad string convert")) << log.m_text;
    // Writing one component of the returned vector reaches the trigger itself. The failed
    // assignment above left 10, 10, 10, so just y changes.
    Run("t.Dim.y = 8");
    EXPECT_EQ(t->GetDim(), Vector3(10, 8, 10));
}

TEST_F(TriggerObjectTest, StartUpNoLongerReportsTheTriggerLibraryMissing)
{
    // StartScripting makes a manager of its own, so the fixture's goes first. TearDown can still
    // reset the pointer, as it is simply empty.
    scripts.reset();
    StartScripting((dir / "missing_start.lua").string().c_str());
    EXPECT_FALSE(log.Has("Script library Trigger is not built in")) << log.m_text;
    ASSERT_NE(g_ScriptMgr, nullptr);
    // The start script does not exist, so anything logged about it is dropped before the library
    // call is checked.
    log.m_text.clear();
    g_ScriptMgr->DoString("Trigger.SetParamDscr(9, 'Delay', 'float', '1')");
    EXPECT_FALSE(log.Has("ScriptError")) << log.m_text;
    EXPECT_EQ(TriggerObject::GetParamDescs()[9].name, "Delay");
    DestroyScripting();
}

TEST_F(TriggerObjectTest, BrowsedFilesBecomeAliasedOrGameRelativePaths)
{
    const std::string game = dir.string() + "/";
    WriteScript("Door", "");
    std::filesystem::create_directories(dir / "Sounds");
    std::ofstream(dir / "Sounds" / "bell.wav") << "RIFF";
    const std::filesystem::path outside = std::filesystem::path(testing::TempDir()) / "outside_trigger.lua";
    std::ofstream(outside) << "";
    gui::ScriptedPrompter prompter;
    // The previous prompter is kept to be put back at the end, because this one is a local object
    // and must not stay installed after the test.
    gui::IPrompter* previous = gui::SetPrompter(&prompter);
    prompter.AnswerFile({game + "Scripts/Triggers/Door.lua"});
    ASSERT_NE(BrowseTriggerScript(TriggerObject::kDefaultScript), nullptr);
    // The single answer was used up by the call before, so this dialog counts as cancelled and
    // gives null. EXPECT_STREQ takes two null pointers as equal.
    EXPECT_STREQ(BrowseTriggerScript(nullptr), nullptr) << "no answer left: Cancel";
    prompter.AnswerFile({game + "Scripts/Triggers/Door.lua"});
    EXPECT_STREQ(BrowseTriggerScript(""), "scripts:Triggers/Door.lua");
    prompter.AnswerFile({game + "Sounds/bell.wav"});
    // The file is inside the game folder but not under Scripts, so it becomes relative to the game
    // folder and gets no alias.
    EXPECT_STREQ(BrowseSoundFile("old.wav"), "Sounds/bell.wav");
    prompter.AnswerFile({outside.string()});
    EXPECT_STREQ(BrowseTriggerScript(""), outside.string().c_str()) << "outside the game folder: whole";
    prompter.AnswerFile({});
    EXPECT_EQ(BrowseSoundFile("old.wav"), nullptr);
    ASSERT_FALSE(prompter.FileDialogs().empty());
    EXPECT_EQ(prompter.FileDialogs().front().title, "Open Script");
    EXPECT_EQ(prompter.FileDialogs().front().filter, "Lua Scripts (*.lua)|*.lua||");
    // Dialogs are recorded in call order, the cancelled one included: three for scripts at 0 to 2,
    // then the first for a sound at 3.
    EXPECT_EQ(prompter.FileDialogs()[3].title, "Open Sound");
    EXPECT_EQ(prompter.FileDialogs()[3].filter, "Microsoft Sound (*.wav)|*.wav|Ogg Stream (*.ogg)|*.ogg||");
    // The scripts folder is recognised whatever the case of its letters, and with a backslash
    // after it.
    EXPECT_EQ(MakeScriptsRelativePath(game + "SCRIPTS\\x.lua"), "scripts:x.lua");
    EXPECT_EQ(MakeGameRelativePath(game + "Levels/a.wav"), "Levels/a.wav");
    gui::SetPrompter(previous);
    std::filesystem::remove(outside);
}

} // namespace
} // namespace Zint::Test
