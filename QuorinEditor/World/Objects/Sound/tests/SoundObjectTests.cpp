// Sound objects: defaults, the effect description, playback on the recording sound manager, the sound
// list, the presets, the script properties and the property rows.
#include "World/Objects/Sound/BrowseFiles.h"
#include "World/Objects/Sound/tests/SoundFixture.h"
#include "World/Objects/tests/ObjectsTestHelpers.h"

#include "script/BaseScript.h"
#include "script/LuaObject.h"
#include "script/ScriptManager.h"

#include <filesystem>

namespace Zint::Test {
namespace {

using SoundObjectTest = SoundFixture;

// Pins the values a fresh object starts with; the store record's reader falls back to several of
// them for old versions, such as curve 2, reverb 1 and effect -1, so the two places must change
// together.
TEST_F(SoundObjectTest, NewObjectHasItsDefaultsAndStaysSilentUntilASoundIsAdded)
{
    auto s = SoundObject::Create();
    EXPECT_EQ(s->GetSoundFlags(), 0x40041u);
    EXPECT_EQ(s->GetMinRadius(), 1.0f);
    EXPECT_EQ(s->GetMaxRadius(), 10.0f);
    EXPECT_EQ(s->GetMixDuration(), 0.5f);
    EXPECT_EQ(s->GetRegion(), Vector3(50, 50, 50));
    EXPECT_EQ(s->GetVolume(), 100);
    EXPECT_EQ(s->GetVolumeCurve(), 2);
    EXPECT_EQ(s->GetReverbLevel(), 1.0f);
    EXPECT_EQ(s->GetEffectFx(), -1);
    EXPECT_EQ(s->GetHdraPower(), 1.0f);
    EXPECT_EQ(s->GetSoundCount(), 0u);
    EXPECT_EQ(s->GetColor(), 0xFFFFFF00u);
    EXPECT_EQ(s->GetQuadTreeEntry().m_FlagMask, 32u);
    EXPECT_STREQ(s->GetDisplayName(), "SoundEmitter");
    EXPECT_STREQ(s->GetScriptClassName(), "sound");
    EXPECT_EQ(s->GetClassID(), uint32_t(OBJ_CLASSID_SOUND));

    s->OnLevelLoaded();   // Enabled, but nothing to play
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_TRUE(manager.started.empty());
    // Naming a sound does not start it, even on an Enabled object; the second OnLevelLoaded does.
    s->SetSoundName(0, "Sounds/wind.wav");
    s->OnLevelLoaded();
    EXPECT_TRUE(s->IsPlaying());
}

TEST_F(SoundObjectTest, EffectDescriptionIsDerivedFromTheFields)
{
    // Each row pairs the object's switches with the effect flags they must give. The last row
    // holds switches that have no counterpart in the effect and so must give 0.
    const struct {
        uint32_t flags;
        uint32_t expected;
    } cases[] = {
        {SOUND_LOOPED, SFX_LOOPED},
        {SOUND_LOOPED | SOUND_MIXSOUNDS, SFX_MIX},   // mixing wins over looping
        {SOUND_USEREGION | SOUND_AMBIENT, SFX_REGION | SFX_AMBIENT},
        {SOUND_OBSTACLES | SOUND_REVERB | SOUND_BACKGROUND, SFX_OBSTACLES | SFX_REVERB | SFX_BACKGROUND},
        {SOUND_SHOWRADIUS | SOUND_ROOMONLY | SOUND_HDRA | SOUND_PLAYORDER | SOUND_ENABLED, 0},
    };
    // One object runs through all rows, so the flags must be rebuilt each time: a SFX_LOOPED left
    // over from the first row would fail the second.
    auto s = SoundObject::Create();
    s->SetSoundName(0, "a.wav");
    s->SetSoundName(1, "b.wav");
    s->SetMinRadius(2);
    s->SetMaxRadius(3);
    s->SetRegion({1, 2, 3});
    s->SetVolume(40);
    s->SetVolumeCurve(4);
    s->SetReverbLevel(0.25f);
    s->SetMixDuration(0.75f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        s->SetSoundFlags(c.flags);
        s->PrepareEffectDescription();
        const SoundEffectDesc& d = s->GetEffectDesc();
        EXPECT_EQ(d.flags, c.expected);
        EXPECT_EQ(d.sounds, (std::vector<std::string>{"a.wav", "b.wav"}));
        // Distances are ten times the object's radii: 2 becomes 20 and 3 becomes 30. The square is
        // taken after the scaling, 30 * 30 = 900, not 3 * 3.
        EXPECT_EQ(d.minDistance, 20.0f);
        EXPECT_EQ(d.maxDistance, 30.0f);
        EXPECT_EQ(d.maxDistanceSquared, 900.0f);
        EXPECT_EQ(d.region, Vector3(10, 20, 30));
        EXPECT_EQ(d.mixDuration, 0.75f);
        EXPECT_EQ(d.cacheLifetime, 5.0f);
        // The object's volume counts to 100 and the effect's to 1, so 40 becomes 0.4, compared
        // with a tolerance because 0.4 has no exact float.
        EXPECT_FLOAT_EQ(d.volume, 0.4f);
        EXPECT_EQ(d.volumeCurve, 4u);
        EXPECT_EQ(d.reverbLevel, 0.25f);
        EXPECT_TRUE(d.name.empty());
    }
}

// Follows one effect from start to stop and counts the manager's calls after each step, so that a
// call too many fails as surely as a missing one.
TEST_F(SoundObjectTest, PlayStopAndMovesReachTheSoundManager)
{
    SoundObject* s = Place("Bell", {1, 2, 3});
    s->SetSoundName(0, "bell.wav");
    s->SetPlaying(true);
    // A single call shows that naming the sound told the manager nothing; the start came from
    // SetPlaying.
    ASSERT_EQ(manager.calls.size(), 1u);
    EXPECT_EQ(manager.calls[0].what, "start");
    EXPECT_EQ(manager.calls[0].position, Vector3(1, 2, 3));
    // Kept to compare with later calls, which must address this same effect rather than start
    // another.
    const int handle = s->GetEffectHandle();
    EXPECT_NE(handle, ISoundManager::kNoEffect);

    const Vector3 to = {5, 0, -5};
    s->SetPosition(&to);
    const Vector3 scale = {3, 3, 3};
    s->SetScale(&scale);   // no scale: nothing moves, nothing is told
    Vector3 kept;
    s->GetScale(&kept);
    EXPECT_EQ(kept, Vector3(1, 1, 1));
    const Quaternion turn;
    s->SetTransform(nullptr, nullptr, &turn);   // no position given: the effect stays
    // Exactly two calls: the start and the one move. Neither the scale nor the bare rotation added
    // one.
    ASSERT_EQ(manager.calls.size(), 2u);
    EXPECT_EQ(manager.calls[1].what, "position");
    EXPECT_EQ(manager.calls[1].handle, handle);
    EXPECT_EQ(manager.calls[1].position, to);

    // Live setters reach the running effect at once; the mix duration waits for the next start.
    s->SetMinRadius(4);
    s->SetMaxRadius(6);
    s->SetVolume(50);
    s->SetVolumeCurve(1);
    s->SetReverbLevel(0.5f);
    s->SetMixDuration(2);
    // Six setters ran but five names follow the move, since the mix duration sends nothing to a
    // running effect.
    EXPECT_EQ(manager.Names(), (std::vector<std::string>{"start", "position", "min", "max", "volume", "curve", "reverb"}));
    // Values reach the manager in the effect's units: radius 4 as 40, radius 6 as 60, volume 50 as
    // 0.5.
    EXPECT_EQ(manager.calls[2].value, 40.0f);
    EXPECT_EQ(manager.calls[3].value, 60.0f);
    EXPECT_EQ(manager.calls[4].value, 0.5f);
    // The stored description is kept in step with the running effect, including the square: 60 *
    // 60 = 3600. The mix duration in it is still the 0.5 it was started with.
    EXPECT_EQ(s->GetEffectDesc().minDistance, 40.0f);
    EXPECT_EQ(s->GetEffectDesc().maxDistanceSquared, 3600.0f);
    EXPECT_EQ(s->GetEffectDesc().mixDuration, 0.5f);

    s->SetPlaying(false);
    EXPECT_EQ(manager.calls.back().what, "stop");
    EXPECT_EQ(manager.calls.back().handle, handle);
    EXPECT_FALSE(s->IsPlaying());
    // Taken after the stop, so any later call, of whatever kind, shows up as a larger count.
    const size_t before = manager.calls.size();
    s->SetMinRadius(1);
    s->SetPosition(&to);
    EXPECT_EQ(manager.calls.size(), before) << "a stopped object tells the manager nothing";
}

// Covers three ways for a start to fail: the sound switch is off, the manager refuses, or there is
// no manager. In each the object must report that it is not playing.
TEST_F(SoundObjectTest, RefusedOrDisabledSoundLeavesTheObjectSilent)
{
    SoundObject* s = Place("Wind");
    s->SetSoundName(0, "wind.wav");
    g_soundenabled.SetBool(false);
    s->SetPlaying(true);
    EXPECT_FALSE(s->IsPlaying());
    // With the switch off the manager is not even asked, unlike the refusal below, which does
    // leave an entry.
    EXPECT_TRUE(manager.started.empty());
    g_soundenabled.SetBool(true);
    SetSoundsPlaying(*world, true);
    EXPECT_TRUE(s->IsPlaying());
    SetSoundsPlaying(*world, false);
    EXPECT_FALSE(s->IsPlaying());

    manager.refuse = true;
    s->SetPlaying(true);
    EXPECT_FALSE(s->IsPlaying());
    // One start was granted through SetSoundsPlaying and one refused; the recorder lists both.
    EXPECT_EQ(manager.started.size(), 2u);

    SetSoundManager(nullptr);
    s->SetPlaying(true);   // no manager: nothing happens, nothing breaks
    EXPECT_FALSE(s->IsPlaying());
    // Puts the fixture's manager back for the teardown, where the World's objects are destroyed.
    SetSoundManager(&manager);
}

// Each object owns its own effect. A copy must start a new one rather than share the handle, or
// stopping either object would silence the other.
TEST_F(SoundObjectTest, CloneDeleteUndeleteAndDestructionFollowThePlayingState)
{
    auto s = SoundObject::Create();
    const Vector3 at = {7, 8, 9};
    s->SetPosition(&at);
    s->SetSoundName(0, "loop.wav");
    s->SetFlagAndRestart(SOUND_LOOPED, true);   // Enabled: restarts
    ASSERT_TRUE(s->IsPlaying());
    std::unique_ptr<ObjectClass> copy = s->Clone();
    auto* clone = dynamic_cast<SoundObject*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->IsPlaying());
    EXPECT_NE(clone->GetEffectHandle(), s->GetEffectHandle());
    // The clone's start is the latest call, so this checks that it began at the copied position
    // and not at the origin.
    EXPECT_EQ(manager.calls.back().position, at);
    EXPECT_EQ(clone->GetSounds(), s->GetSounds());
    EXPECT_EQ(clone->GetSoundFlags(), s->GetSoundFlags());

    // Read before the delete, because undeleting starts a new effect with a new handle.
    const int cloneHandle = clone->GetEffectHandle();
    clone->OnDelete();
    EXPECT_TRUE(log.Has("SoundObject::OnDelete"));
    EXPECT_FALSE(clone->IsPlaying());
    clone->OnUndelete();
    EXPECT_TRUE(clone->IsPlaying());

    const int handle = s->GetEffectHandle();
    // Only the original goes here; the clone still lives and plays. The last call must therefore
    // be a stop with the original's handle.
    s.reset();
    EXPECT_EQ(manager.calls.back().what, "stop");
    EXPECT_EQ(manager.calls.back().handle, handle);
    EXPECT_NE(handle, cloneHandle);
}

// Clearing and removing are separate steps: a cleared entry stays in place and marks the list
// dirty, so the indices of the later names hold until Tidy closes the gap.
TEST_F(SoundObjectTest, SoundListAppendsPastTheEndAndTidyDropsClearedEntries)
{
    auto s = SoundObject::Create();
    s->SetSoundName(0, "a.wav");
    s->SetSoundName(2, "b.wav");   // past the end: the next entry, no gap
    EXPECT_EQ(s->GetSounds(), (std::vector<std::string>{"a.wav", "b.wav"}));
    s->SetSoundName(5, "");        // an empty text past the end changes nothing
    s->SetSoundName(7, nullptr);
    EXPECT_EQ(s->GetSoundCount(), 2u);
    // An index past the end reads as an empty text, not as null, so callers can use the result as
    // a string directly.
    EXPECT_STREQ(s->GetSoundName(9), "");

    s->SetSoundName(0, nullptr);   // null counts as empty
    EXPECT_EQ(s->GetSoundCount(), 2u) << "kept until the next tidy";
    EXPECT_TRUE(s->IsListDirty());
    s->Tidy();
    // "b.wav" moves from index 1 to index 0 here, so an index taken before a tidy may name another
    // sound after it.
    EXPECT_EQ(s->GetSounds(), (std::vector<std::string>{"b.wav"}));
    EXPECT_FALSE(s->IsListDirty());
}

// Objects store their volume curve as an index into the list, so names from a file may only be
// added behind the built-in ones; inserting one would give stored objects another curve.
TEST_F(SoundObjectTest, PresetListsKeepTheirOrderAndTakeTheFilesNamesAfterTheBuiltInOnes)
{
    SoundPresets presets;
    EXPECT_EQ(presets.GetReverbNames().size(), 30u);
    EXPECT_EQ(presets.GetReverbNames()[12], "carpetedhallway");
    EXPECT_EQ(presets.GetReverbNames()[29], "plate");
    EXPECT_EQ(presets.JoinCurveNames(), "constant|linear|rsquared|linearpoint|rsquaredpoint");
    // Searching backwards from position 0 can match only there, which makes this a test for the
    // beginning of the text.
    EXPECT_EQ(presets.JoinNames().rfind("default|generic|paddedcell", 0), 0u);
    EXPECT_EQ(presets.GetCurveNames()[SoundPresets::kDefaultCurve], "rsquared");

    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "sound_presets";
    std::filesystem::create_directories(dir);
    const std::string missing = (dir / "none.zintvs").string();
    // A file that cannot be read gives false and a warning, and the built-in names stay as they
    // were.
    EXPECT_FALSE(presets.Load(missing.c_str()));
    EXPECT_TRUE(log.Has("WARNING: Can't load file " + missing));
    EXPECT_EQ(presets.GetReverbNames().size(), 30u);

    // A readable file without a "Presets" block still counts as loaded: Load gives true and only
    // warns.
    Script empty;
    empty.InitRoot();
    empty.AddBlock("other");
    const std::string emptyPath = (dir / "empty.zintvs").string();
    ASSERT_TRUE(empty.Save(emptyPath.c_str()));
    EXPECT_TRUE(presets.Load(emptyPath.c_str()));
    EXPECT_TRUE(log.Has("WARNING: No sound presets at file " + emptyPath));

    Script root;
    root.InitRoot();
    Script* block = root.AddBlock("Presets");
    block->AddBlock("reverb", "bunker");
    block->AddBlock("curve", "steep");
    // Upper case shows that block names match regardless of case, and "default" that a name
    // already in the list is added again instead of being dropped.
    block->AddBlock("REVERB", "default");
    const std::string path = (dir / "basesoundsfx.zintvs").string();
    ASSERT_TRUE(root.Save(path.c_str()));
    EXPECT_TRUE(presets.Load(path.c_str()));
    // The 30 built-in names plus the two from the file, at indices 30 and 31; the curve name goes
    // to the other list.
    ASSERT_EQ(presets.GetReverbNames().size(), 32u);
    EXPECT_EQ(presets.GetReverbNames()[30], "bunker");
    EXPECT_EQ(presets.GetReverbNames()[31], "default");
    EXPECT_EQ(presets.GetReverbNames()[0], "default");
    EXPECT_EQ(presets.JoinCurveNames(), "constant|linear|rsquared|linearpoint|rsquaredpoint|steep");
    std::filesystem::remove_all(dir);
}

// A script manager with the base library; the object is the global "s".
class SoundScriptTest : public SoundFixture {
protected:
    // The base fixture comes first, since it checks that no objects are left and registers the
    // sound factory.
    void SetUp() override
    {
        SoundFixture::SetUp();
        scripts = std::make_unique<ScriptManager>();
        GetBaseScript().Register(scripts.get());
    }
    void TearDown() override
    {
        // Reverse order of the setup: the script manager goes while the World still holds the
        // object bound to "s", so no script state outlives what it refers to.
        scripts.reset();
        SoundFixture::TearDown();
    }
    void Bind(ObjectClass* object)
    {
        lua_State* L = scripts->GetState();
        // Push leaves the wrapper on the Lua stack and lua_setglobal takes it off, so the stack
        // ends as it began.
        ILuaObject::Push(object, L);
        lua_setglobal(L, "s");
    }
    void Run(const char* text)
    {
        // Emptied first, so a following look for "ScriptError" sees this run alone.
        log.m_text.clear();
        scripts->DoString(text);
    }
    std::unique_ptr<ScriptManager> scripts;
};

// In scripts "Enabled" reads and writes whether the sound plays now, while the flag SOUND_ENABLED
// holds what is stored. The test keeps the two apart by reading both after each write.
TEST_F(SoundScriptTest, ScriptWritesAreUndoableAndEnabledMeansPlayingNow)
{
    SoundObject* s = Place("Horn");
    s->SetSoundName(0, "horn.wav");
    Bind(s);

    LuaValue out;
    EXPECT_FALSE(s->GetValue(out, LuaValue::Str("Enabled")).ToBool()) << "Enabled but not started";
    s->SetValue(LuaValue::Str("enabled"), LuaValue::Bool(true));
    EXPECT_TRUE(s->IsPlaying());
    EXPECT_EQ(s->GetSoundFlags() & SOUND_ENABLED, SOUND_ENABLED);
    // One step back stops the sound again, so the script's write was recorded as a single undo
    // step.
    UndoLast();
    EXPECT_FALSE(s->IsPlaying());
    // With the stored flag cleared, the same write starts the sound but must leave the flags at 0.
    s->SetSoundFlags(0);
    s->SetValue(LuaValue::Str("enabled"), LuaValue::Bool(true));
    EXPECT_TRUE(s->IsPlaying());
    EXPECT_EQ(s->GetSoundFlags(), 0u) << "the stored wish is not touched";

    s->SetValue(LuaValue::Str("MinRadius"), LuaValue::Float(3));
    EXPECT_EQ(s->GetMinRadius(), 3.0f);
    EXPECT_EQ(manager.calls.back().what, "min");
    UndoLast();
    EXPECT_EQ(s->GetMinRadius(), 1.0f);

    s->SetValue(LuaValue::Str("showradius"), LuaValue::Bool(true));
    EXPECT_EQ(s->GetSoundFlags(), uint32_t(SOUND_SHOWRADIUS));
    // Names are matched regardless of case and stored as an index; reading gives back the list's
    // own spelling.
    s->SetValue(LuaValue::Str("effectfx"), LuaValue::Str("oceanoutgoingwave"));
    EXPECT_EQ(s->GetEffectFx(), 1);
    EXPECT_STREQ(s->GetValue(out, LuaValue::Str("effectfx")).s, "OceanOutgoingWave");
    // An unknown name does not raise an error but selects no effect, stored as -1.
    s->SetValue(LuaValue::Str("effectfx"), LuaValue::Str("Surf"));
    EXPECT_EQ(s->GetEffectFx(), -1);
    s->SetValue(LuaValue::Str("volume"), LuaValue::Int(30));
    EXPECT_EQ(s->GetValue(out, LuaValue::Str("volume")).i, 30);
    // A value of the wrong type throws before anything is stored, so the looped bit is still clear
    // afterwards.
    EXPECT_THROW(s->SetValue(LuaValue::Str("looped"), LuaValue::Str("yes")), ScriptException);
    EXPECT_EQ(s->GetSoundFlags() & SOUND_LOOPED, 0u);
    EXPECT_THROW(s->SetValue(LuaValue::Str("connectedbrush"), LuaValue::Int(1)), ScriptException);

    // Script indices start at 1: sound[2] is the second entry, and roommask[3] sets bit 2, which
    // gives 4. A key that is no number, as in sound.first, is ignored without an error.
    Run("s.sound[2] = 'siren.wav'; s.sound.first = 'x.wav'; s.region = {x = 1, y = 2, z = 3}; s.roommask[3] = true");
    EXPECT_FALSE(log.Has("ScriptError")) << log.m_text;
    EXPECT_EQ(s->GetSounds(), (std::vector<std::string>{"horn.wav", "siren.wav"}));
    EXPECT_EQ(s->GetRegion(), Vector3(1, 2, 3));
    EXPECT_EQ(s->GetRoomMask(), 4u);
    // Writing one component through the region's proxy must reach the object itself and leave x
    // and z alone, again as one undo step.
    Run("s.region.y = 9");
    EXPECT_EQ(s->GetRegion(), Vector3(1, 9, 3));
    UndoLast();
    EXPECT_EQ(s->GetRegion(), Vector3(1, 2, 3));
    // Joining a nil raises an error in Lua, so tostring turns the missing third entry and the
    // unknown key into text first.
    Run("t = s.sound[1] .. '/' .. tostring(s.sound[3]) .. '/' .. tostring(s.sound.first)");
    lua_State* L = scripts->GetState();
    lua_getglobal(L, "t");
    EXPECT_STREQ(lua_tostring(L, -1), "horn.wav/nil/nil");
    // Done after the comparison, because the pointer from lua_tostring is only guaranteed while
    // its value is on the stack.
    lua_settop(L, 0);
}

// ---- property rows ----

std::vector<std::string> Labels(const ObjectGridRows& rows)
{
    std::vector<std::string> out;
    for (const ObjectGridRow& r : rows.rows)
        out.push_back(r.label);
    return out;
}
bool Shows(const ObjectGridRows& rows, const char* label) { return rows.FindLabel(label) != nullptr; }

// Which rows appear depends on the flags, so the rows have to be filled again after a switch
// changes. The defaults are checked first, then one set of flags at a time.
TEST_F(SoundObjectTest, RowsHideAndShowByTheSwitches)
{
    SoundObject* s = Place("Drip");
    Select(s);
    ObjectGridRows rows;
    s->FillRows(rows);
    EXPECT_EQ(Labels(rows).front(), "Name");
    for (const char* label : {"Looped", "MixSounds", "MinRadius", "MaxRadius", "VolumeCurve", "Sound1", "Sound10", "HdraPower"})
        EXPECT_TRUE(Shows(rows, label)) << label;
    EXPECT_FALSE(Shows(rows, "Region"));
    EXPECT_TRUE(Shows(rows, "Mask 01")) << "RoomOnly is on by default";
    EXPECT_EQ(rows.FindLabel("VolumeCurve")->choices, GetSoundPresets().JoinCurveNames());
    EXPECT_EQ(rows.FindLabel("EffectFx")->choices, "...|OceanIncomingWave|OceanOutgoingWave");
    // The list starts with "..." for no effect, so the row shows the stored index plus one: -1
    // appears as 0.
    EXPECT_EQ(rows.FindLabel("EffectFx")->intValue, 0);
    EXPECT_TRUE(rows.FindLabel("MinRadius")->live);
    EXPECT_EQ(rows.FindLabel("Sound3")->browse, &BrowseSoundFile);
    EXPECT_EQ(rows.FindLabel("Sound3")->icon, 8);

    // Looping and mixing hide each other's row. A region replaces the radius rows, and PlayOrder
    // removes the two random rows. The mask rows appear for RoomOnly and also for the ambient
    // region.
    const struct {
        uint32_t flags;
        std::vector<const char*> hidden;
        std::vector<const char*> shown;
    } cases[] = {
        {SOUND_LOOPED, {"MixSounds", "MixDuration"}, {"Looped"}},
        {SOUND_MIXSOUNDS, {"Looped"}, {"MixSounds", "MixDuration"}},
        {SOUND_AMBIENT | SOUND_USEREGION, {"MinRadius", "MaxRadius", "ShowRadius", "UseRegion", "VolumeCurve"}, {"Region", "Mask 01", "Mask 32"}},
        {SOUND_ROOMONLY, {"HdraPower"}, {"Mask 17"}},
        {SOUND_ENABLED, {"Mask 01", "Region"}, {"UseRegion"}},
        {SOUND_PLAYORDER, {"RandomQueue", "RandomDontRepeat"}, {"PlayOrder"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        s->SetSoundFlags(c.flags);
        // A new set for each case, so that a row left from the case before cannot be found.
        ObjectGridRows r;
        s->FillRows(r);
        for (const char* label : c.hidden)
            EXPECT_FALSE(Shows(r, label)) << label;
        for (const char* label : c.shown)
            EXPECT_TRUE(Shows(r, label)) << label;
    }
    ObjectGridRows mask;
    // Bits 0 and 31 are set, which must light the first and the last mask row; "Mask 02" guards
    // against a shift by one.
    s->SetRoomMask(0x80000001u);
    s->SetSoundFlags(SOUND_ROOMONLY);
    s->FillRows(mask);
    EXPECT_EQ(mask.FindLabel("Mask 01")->category, "RoomMask");
    EXPECT_TRUE(mask.FindLabel("Mask 01")->boolValue);
    EXPECT_FALSE(mask.FindLabel("Mask 02")->boolValue);
    EXPECT_TRUE(mask.FindLabel("Mask 32")->boolValue);
}

// The change is sent to one object but reaches the whole selection, so every check also looks at
// the object that was not called.
TEST_F(SoundObjectTest, RowChangesApplyToEverySelectedSoundObject)
{
    SoundObject* a = Place("A");
    SoundObject* b = Place("B");
    a->SetSoundName(0, "a.wav");
    b->SetSoundName(0, "b.wav");
    b->SetVolume(20);
    Select(a);
    Select(b);
    ObjectGridRows rows;
    a->FillRows(rows);
    EXPECT_FALSE(rows.FindLabel("Enabled")->boolValue) << "neutral value with several selected";
    // The number comes from the object whose rows were filled: 100 from the first, although the
    // second has 20.
    EXPECT_EQ(rows.FindLabel("Volume")->intValue, 100);
    EXPECT_TRUE(Shows(rows, "Mask 05"));

    a->OnPropertyChanged(rows.FindLabel("Volume")->id, LuaValue::Int(60));
    EXPECT_EQ(a->GetVolume(), 60);
    EXPECT_EQ(b->GetVolume(), 60);
    a->OnPropertyChanged(rows.FindLabel("Enabled")->id, LuaValue::Bool(true));
    EXPECT_TRUE(a->IsPlaying());
    EXPECT_TRUE(b->IsPlaying());
    a->OnPropertyChanged(rows.FindLabel("EffectFx")->id, LuaValue::Int(1));
    // Row value 1 is the first real effect behind "...", stored as index 0.
    EXPECT_EQ(b->GetEffectFx(), 0);
    a->OnPropertyChanged(rows.FindLabel("Mask 05")->id, LuaValue::Bool(true));
    // "Mask 05" is the fifth row and thus bit 4, 0x10.
    EXPECT_EQ(b->GetRoomMask(), 0x10u);
    EXPECT_EQ(GetUndoCount(), 0) << "row edits are not undoable";

    // Clearing the first sound of an Enabled object tidies the list at once and restarts the sound.
    b->SetSoundName(1, "c.wav");
    // Taken just before the edit, so the difference counts only the restarts it causes. One is
    // expected: the second object still has "c.wav", while the first has run out of names.
    const size_t starts = manager.started.size();
    a->OnPropertyChanged(rows.FindLabel("Sound1")->id, LuaValue::Str(""));
    EXPECT_EQ(b->GetSounds(), (std::vector<std::string>{"c.wav"}));
    EXPECT_EQ(manager.started.size(), starts + 1);
    EXPECT_EQ(manager.started.back().sounds, (std::vector<std::string>{"c.wav"}));
    EXPECT_FALSE(a->IsPlaying()) << "the emptied list has nothing to play";
}

// Counterpart of the test above: with the flags at 0 the edit causes no restart, so the cleared
// entry stays in the list.
TEST_F(SoundObjectTest, ClearingASoundRowOfAStoppedObjectWaitsForTheTidy)
{
    SoundObject* s = Place("Tap");
    s->SetSoundName(0, "one.wav");
    s->SetSoundName(1, "two.wav");
    s->SetSoundFlags(0);
    Select(s);
    // Addressed by id because no rows have been filled yet; filling them tidies, which is the step
    // under test further down. The id belongs to the first sound, as the name left at the end
    // shows.
    s->OnPropertyChanged(32, LuaValue::Str(""));
    EXPECT_EQ(s->GetSoundCount(), 2u);
    ObjectGridRows rows;
    s->FillRows(rows);   // filling the rows tidies
    EXPECT_EQ(s->GetSounds(), (std::vector<std::string>{"two.wav"}));
    EXPECT_EQ(rows.FindLabel("Sound1")->text, "two.wav");
    // Neither the edit nor the tidy may start a sound on an object that is not Enabled.
    EXPECT_TRUE(manager.started.empty());
}

} // namespace
} // namespace Zint::Test
