// The sound manager on the loopback device: start-up paths, audio properties files and presets, the
// cache with its duplicates and lifetime, effects out of range, mixing, handles and the random draws.
#include "Audio/AudioServer2.h"
#include "Audio/tests/AudioTestSupport.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/Timer.h"
#include "Kernel/VScriptSave.h"
#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>

using namespace Zint;
using namespace Zint::Test;

namespace {

constexpr int kRate = 44100;

// The length is cut down to whole samples: half a second at 44100 Hz is 22050 of them.
std::string Wav(float seconds) { return MakeWav({.data = PcmBytes(SinePcm(int(seconds * kRate), kRate, 441.0f, 0.5f))}); }

// The squared maximum is filled in by hand here, so it must follow `maximum` whenever a test
// changes the distance. Fields not set here, such as the cache lifetime and the mix duration, keep
// the defaults of the struct.
SoundEffectDesc Desc(std::vector<std::string> files, uint32_t flags, float maximum = 200.0f)
{
    SoundEffectDesc d;
    d.sounds = std::move(files);
    d.minDistance = 10.0f;
    d.maxDistance = maximum;
    d.maxDistanceSquared = maximum * maximum;
    d.flags = flags;
    d.volumeCurve = 1;
    return d;
}

// The folder is declared before the sound, so it exists when the sound is constructed and is
// destroyed after it. The tests rely on the lengths of the files: blip 0.1 s, two 0.5 s, one 1 s
// and long 3 s.
class Manager : public testing::Test {
protected:
    void SetUp() override
    {
        game.Write("Sounds/one.wav", Wav(1.0f));
        game.Write("Sounds/long.wav", Wav(3.0f));
        game.Write("Sounds/blip.wav", Wav(0.1f));
        game.Write("Sounds/two.wav", Wav(0.5f));
    }
    SoundManager& M() { return sound.Manager(); }
    // A null result is expected for an effect that waits out of range, so tests check it before
    // they use the sound.
    ISound* SoundOf(int handle) { return M().SoundOfEffect(handle); }

    GameFolder game;
    LoopbackSound sound;
};

} // namespace

TEST(SoundManagerStart, AlgorithmMinusOneLeavesAudioOff)
{
    InitTimer();
    SoundManager m;
    EXPECT_EQ(g_sgSoundMgr, &m);
    // The third argument is the -1 of the test's name. Init still succeeds with it, so a caller
    // must look at GetAudio to learn that there is no server.
    ASSERT_TRUE(m.Init(nullptr, 2, -1, 2, -1));
    EXPECT_EQ(m.GetAudio(), nullptr);
    SoundEffectDesc d;
    d.sounds = {"a.wav"};
    const Vector3 at;
    EXPECT_EQ(m.StartSoundEffect(&d, &at), ISoundManager::kNoEffect);
    EXPECT_EQ(m.LoadAudioProperties("game:x.zintvs"), -1);
    // Without a server these calls have nothing to act on; the test only needs them to return.
    m.Update(1.0f);
    m.PauseAll();
    m.ResumeAll();
    m.StopAll();
}

TEST(SoundManagerStart, FailuresLeaveNoServer)
{
    // Each manager below has its own scope, so the first has given up the global pointer before
    // the next is constructed.
    ScopedCollect log;
    {
        SoundManager m;
        EXPECT_FALSE(m.Init(nullptr, 5, 0, 2, -1));
        EXPECT_TRUE(log.Saw("WARNING: Failed to create audio server 5"));
        EXPECT_EQ(m.GetAudio(), nullptr);
    }
    {
        SoundManager m;
        EXPECT_FALSE(m.Init(nullptr, 2, 0, 2, 99));
        EXPECT_TRUE(log.Saw("Error: Can't get device 99"));
        EXPECT_TRUE(log.Saw("WARNING: Failed to initialize sound device"));
        EXPECT_EQ(m.GetAudio(), nullptr);
        // Both failed starts are logged as warnings. The count is still zero here, so the error
        // expected next can only come from the second manager.
        EXPECT_EQ(log.Errors(), 0);
        // Constructing a second manager while the first lives reports an error and leaves the
        // global pointer on the first. At the end of the scope `second` is destroyed before `m`,
        // and the pointer must be null after both.
        SoundManager second;
        EXPECT_EQ(log.Errors(), 1) << "a second manager is reported";
        EXPECT_EQ(g_sgSoundMgr, &m);
    }
    EXPECT_EQ(g_sgSoundMgr, nullptr);
}

// Writes a properties file with VScriptSave, loads it through the manager and compares the
// descriptions with the keys. Keys left out show the defaults, and the order of the blocks in the
// file is the order of the effects in their channel.
TEST_F(Manager, PropertiesFileGivesTheEffectDescriptions)
{
    VScriptSave root;
    root.InitRoot();
    VScriptSave* weapon = root.AddBlock("channel", "Weapon");
    VScriptSave* a = weapon->AddBlock("effect", "Loud");
    a->AddKey("audio")->AddString("Sounds\\one.wav");
    a->AddKey("volume")->AddFloat(100.0f);
    // Looped and mixSounds are both set on this effect to show which one wins: the flags checked
    // below keep only the mix.
    a->AddKey("Looped")->AddBool(true);
    a->AddKey("mixSounds")->AddBool(true);
    // The three volumes of this file fit half the base-10 logarithm with a floor at 0: 100 gives
    // 1, 10 gives 0.5, and 0.5 would be negative and gives 0.
    VScriptSave* b = weapon->AddBlock("effect", "Tenth");
    b->AddKey("volume")->AddFloat(10.0f);
    b->AddKey("audio")->AddString("Sounds\\one.wav");
    b->AddKey("audio")->AddString("Sounds\\two.wav");
    b->AddKey("UseId")->AddBool(true);
    b->AddKey("useRegion")->AddFloats(std::array<float, 3>{1, 2, 3}.data(), 3);
    b->AddKey("minDistance")->AddInt(30);   // an int is read as a number too
    VScriptSave* c = weapon->AddBlock("effect", "Quiet");
    c->AddKey("volume")->AddFloat(0.5f);
    c->AddKey("UseId")->AddBool(true);      // ignored with a single file
    c->AddKey("audio")->AddString("Sounds\\blip.wav");
    VScriptSave* other = root.AddBlock("channel", "somewhere");
    other->AddBlock("effect", "Plain");
    ASSERT_TRUE(root.Save((game.Path() / "Sounds/BaseSoundsFx.zintvs").string().c_str()));

    // The file is found without regard to the case of its name.
    const int index = M().LoadAudioProperties("game:Sounds\\basesoundsfx.zintvs");
    ASSERT_EQ(index, 0);
    // A second load of the same path returns the index of the first and raises the library's use
    // count to 2, with the number of libraries still 1. The comparison ignores case in the alias
    // as well as in the path.
    EXPECT_EQ(M().LoadAudioProperties("GAME:sounds\\BASESOUNDSFX.zintvs"), 0) << "the same path loads nothing";
    EXPECT_EQ(M().GetNumLibraries(), 1);
    const SoundEffectLibrary* lib = M().GetLibrary(0);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->useCount, 2);
    // Effects are grouped by channel number, and Weapon is channel 2.
    ASSERT_EQ(lib->effects[2].size(), 3u);
    const SoundEffectDesc& loud = lib->effects[2][0];
    EXPECT_EQ(loud.name, "Loud");
    EXPECT_FLOAT_EQ(loud.volume, 1.0f);
    EXPECT_EQ(loud.flags & (SFX_LOOPED | SFX_MIX), uint32_t(SFX_MIX)) << "mixSounds leaves it not looped";
    // From here on the values of Loud are defaults, as its block has no distance, mix duration or
    // curve. The squared maximum is derived from the default: 500 * 500 = 250000.
    EXPECT_FLOAT_EQ(loud.minDistance, 10.0f);
    EXPECT_FLOAT_EQ(loud.maxDistance, 500.0f);
    EXPECT_FLOAT_EQ(loud.maxDistanceSquared, 250000.0f);
    EXPECT_FLOAT_EQ(loud.mixDuration, 1.0f);
    EXPECT_EQ(loud.volumeCurve, 2u);
    const SoundEffectDesc& tenth = lib->effects[2][1];
    EXPECT_FLOAT_EQ(tenth.volume, 0.5f);
    EXPECT_EQ(tenth.sounds, (std::vector<std::string>{"Sounds\\one.wav", "Sounds\\two.wav"}));
    EXPECT_TRUE(tenth.flags & SFX_USEID);
    EXPECT_TRUE(tenth.flags & SFX_REGION);
    EXPECT_FLOAT_EQ(tenth.region.z, 3.0f);
    EXPECT_FLOAT_EQ(tenth.minDistance, 30.0f);
    // The difference is the maximum less the minimum: the default 500 less the 30 given in the
    // file.
    EXPECT_FLOAT_EQ(tenth.distanceDifference, 470.0f);
    const SoundEffectDesc& quiet = lib->effects[2][2];
    EXPECT_FLOAT_EQ(quiet.volume, 0.0f);
    EXPECT_FALSE(quiet.flags & SFX_USEID);
    ASSERT_EQ(lib->effects[0].size(), 1u) << "an unknown channel name is channel 0";
    EXPECT_TRUE(lib->effects[0][0].sounds.empty());
    EXPECT_EQ(GetSoundChannel("VEHICLE"), 6);
    EXPECT_EQ(M().LoadAudioProperties("game:Sounds\\missing.zintvs"), -1);
}

// Numbers of an effect that are not finite or leave their range keep the defaults, each with a
// warning that names the file, the effect and the key; NaN reverb preset values keep theirs.
TEST_F(Manager, NonFiniteEffectNumbersKeepTheDefaults)
{
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    // Each effect breaks a single key, so one loop can expect the full set of defaults from all of
    // them. The -4 and the 1e30 are finite and are refused for their range, the others for being
    // NaN or infinite.
    struct Case {
        const char* key;
        float value;
    } const cases[] = {{"minDistance", nan},   {"maxDistance", inf},  {"maxDistance", -4.0f},
                       {"cacheLifetime", nan}, {"cacheLifetime", 1e30f}, {"mixDuration", -inf},
                       {"VolumeCurve", nan},   {"ReverbLevel", nan},  {"volume", inf}};
    VScriptSave root;
    root.InitRoot();
    VScriptSave* weapon = root.AddBlock("channel", "Weapon");
    for (size_t i = 0; i < std::size(cases); ++i) {
        VScriptSave* e = weapon->AddBlock("effect", ("E" + std::to_string(i)).c_str());
        e->AddKey("audio")->AddString("Sounds\\one.wav");
        e->AddKey(cases[i].key)->AddFloat(cases[i].value);
    }
    // One NaN component is enough to drop the whole region, and the region flag then stays unset.
    VScriptSave* region = weapon->AddBlock("effect", "Region");
    region->AddKey("useRegion")->AddFloats(std::array<float, 3>{1, nan, 3}.data(), 3);
    VScriptSave* presets = root.AddBlock("presets");
    presets->AddBlock("reverb", "NanHall")->AddKey("DecayTime")->AddFloat(nan);
    const std::string file = (game.Path() / "Sounds/nonfinite.zintvs").string();
    ASSERT_TRUE(root.Save(file.c_str()));

    // Collecting starts before the load, because the warnings are written while the file is read.
    ScopedCollect log;
    ASSERT_EQ(M().LoadAudioProperties("game:Sounds\\nonfinite.zintvs"), 0);
    // The file as the alias resolves it.
    const std::string said = "WARNING: " + game.Path().string() + "/Sounds\\nonfinite.zintvs";
    const SoundEffectLibrary* lib = M().GetLibrary(0);
    ASSERT_NE(lib, nullptr);
    // One effect for each case and one more for the region: a bad number costs the effect its key,
    // not its place in the list.
    ASSERT_EQ(lib->effects[2].size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const SoundEffectDesc& d = lib->effects[2][i];
        SCOPED_TRACE(cases[i].key);
        EXPECT_TRUE(log.Saw(said + ": effect <E" + std::to_string(i) + "> " + cases[i].key));
        EXPECT_FLOAT_EQ(d.minDistance, 10.0f);
        EXPECT_FLOAT_EQ(d.maxDistance, 500.0f);
        EXPECT_FLOAT_EQ(d.cacheLifetime, 5.0f);
        EXPECT_FLOAT_EQ(d.mixDuration, 1.0f);
        EXPECT_EQ(d.volumeCurve, 2u);
        EXPECT_FLOAT_EQ(d.reverbLevel, 1.0f);
        EXPECT_FLOAT_EQ(d.volume, 1.0f);
    }
    EXPECT_FALSE(lib->effects[2].back().flags & SFX_REGION);
    EXPECT_TRUE(log.Saw(said + ": effect <Region> useRegion"));
    EXPECT_TRUE(log.Saw("WARNING: Reverb preset <NanHall>: DecayTime nan is not a finite number"));
    // Slot 30 is the first one filled from a file. The preset still takes it, with 1.0 in place of
    // the NaN decay time.
    EXPECT_FLOAT_EQ(sound.Server().GetPreset(30).decayTime, 1.0f);
    EXPECT_EQ(log.Errors(), 0);
}

// The file's presets have slots 30 to 63, which is room for 34. Hall takes 30, Empty takes none,
// and More0 to More32 take 31 to 63, so More33 is the first to be turned away.
TEST_F(Manager, ReverbPresetsOfTheFileFillTheTableFromSlot30)
{
    VScriptSave root;
    root.InitRoot();
    VScriptSave* presets = root.AddBlock("presets");
    VScriptSave* hall = presets->AddBlock("reverb", "Hall");
    hall->AddKey("Room")->AddInt(0);
    hall->AddKey("WetDryMix")->AddFloat(150.0f);
    presets->AddBlock("reverb", "Empty");
    for (int i = 0; i < 40; ++i)
        presets->AddBlock("reverb", ("More" + std::to_string(i)).c_str())->AddKey("DecayTime")->AddFloat(2.0f);
    ASSERT_TRUE(root.Save((game.Path() / "presets.zintvs").string().c_str()));
    ScopedCollect log;
    ASSERT_EQ(M().LoadAudioProperties("game:presets.zintvs"), 0);
    const AudioServer2& server = sound.Server();
    EXPECT_TRUE(log.Saw("WARNING: Reverb preset <Hall>: WetDryMix 150 is outside 0..100"));
    EXPECT_FLOAT_EQ(server.GetPreset(30).gain, 1.0f) << "reported and still converted";
    // A mix of 150 out of 100 would be 1.5; the level that arrives is limited to 1.
    EXPECT_FLOAT_EQ(server.GetPreset(30).wetLevel, 1.0f);
    EXPECT_FLOAT_EQ(server.GetPreset(30).decayTime, 1.0f) << "a missing DecayTime is 1.0";
    EXPECT_FLOAT_EQ(server.GetPreset(31).decayTime, 2.0f) << "the block without keys takes no slot";
    EXPECT_EQ(server.GetNumFilePresets(), 34);
    EXPECT_TRUE(log.Saw("WARNING: No room for reverb preset <More33>")) << "the table ends at slot 63";
    EXPECT_EQ(log.Errors(), 0);
}

TEST_F(Manager, SecondStartDuplicatesAndAThirdReusesTheIdleRecord)
{
    const SoundEffectDesc d = Desc({"Sounds\\blip.wav"}, 0);
    const Vector3 at{0, 0, 5};
    const int first = M().StartSoundEffect(&d, &at);
    // The first blip is still playing here, so its record can't be used again and the manager has
    // to add a duplicate.
    const int second = M().StartSoundEffect(&d, &at);
    ASSERT_NE(SoundOf(first), nullptr);
    ASSERT_NE(SoundOf(second), nullptr);
    EXPECT_NE(SoundOf(first), SoundOf(second));
    auto* a = static_cast<Sound2*>(SoundOf(first));
    auto* b = static_cast<Sound2*>(SoundOf(second));
    EXPECT_EQ(a->GetBuffer(), b->GetBuffer()) << "duplicates share the data";
    std::vector<const BaseSound*> cache = M().GetCachedSounds();
    ASSERT_EQ(cache.size(), 2u);
    // With two records the links simply point at each other. In a longer chain they would differ:
    // a duplicate leads to the first record, while the first leads to the last one.
    EXPECT_EQ(cache[1]->m_SoundList, cache[0]) << "the duplicate points at its chain's first record";
    EXPECT_EQ(cache[0]->m_SoundList, cache[1]) << "the first record points at the chain's last";
    // Twice the length of the blip, so both effects have ended while their records are still in
    // the cache, idle.
    sound.Run(0.2f);
    EXPECT_EQ(M().GetNumEffects(), 0) << "both blips ended";
    const int third = M().StartSoundEffect(&d, &at);
    EXPECT_EQ(M().GetCachedSounds().size(), 2u) << "the idle record is used again";
    // Both records are idle by now and either is a correct choice, so the test does not fix which
    // one comes back.
    EXPECT_TRUE(SoundOf(third) == a || SoundOf(third) == b);
    M().StopSoundEffect(third);
}

TEST_F(Manager, IdleSoundLeavesTheCacheAfterItsLifetime)
{
    SoundEffectDesc d = Desc({"Sounds\\blip.wav"}, 0);
    d.cacheLifetime = 5.0f;
    const Vector3 at;
    M().StartSoundEffect(&d, &at);
    // The update that stops the ended blip's effect starts its sound's idle count.
    for (int i = 0; i < 100 && M().GetNumEffects() > 0; ++i)
        sound.Run(0.01f);
    ASSERT_EQ(M().GetNumEffects(), 0);
    ASSERT_EQ(M().GetCachedSounds().size(), 1u);
    EXPECT_EQ(M().GetCachedSounds()[0]->m_IdleTime, 0.0f);
    // Whole seconds add up exactly in a float, so the idle time is exactly 5.0 here. That pins the
    // comparison as strictly greater: 5.0 stays, and the 0.01 added below removes the record.
    for (int i = 0; i < 5; ++i)
        M().Update(1.0f);
    EXPECT_EQ(M().GetCachedSounds().size(), 1u) << "5 seconds idle is not more than its lifetime";
    M().Update(0.01f);
    EXPECT_TRUE(M().GetCachedSounds().empty());

    d.cacheLifetime = 0.0f;
    M().StartSoundEffect(&d, &at);
    // The run is long enough for the blip to end and for a sweep to follow within the same call.
    sound.Run(0.2f);
    EXPECT_TRUE(M().GetCachedSounds().empty()) << "lifetime 0 goes at the first idle sweep";
}

TEST_F(Manager, EffectStartedOutOfRangeStartsLaterAtTheTimeItWouldHaveReached)
{
    const SoundEffectDesc d = Desc({"Sounds\\long.wav"}, 0, 100.0f);
    const Vector3 at;
    // The listener is 1000 away and the sound reaches 100, so the effect gets a handle but no
    // sound.
    sound.Listener().SetPosition({0, 0, 1000});
    const int h = M().StartSoundEffect(&d, &at);
    ASSERT_NE(h, ISoundManager::kNoEffect);
    EXPECT_EQ(SoundOf(h), nullptr) << "nothing plays out of range";
    EXPECT_EQ(sound.Run(1.0f).Both(), 0.0);
    sound.Listener().SetPosition({0, 0, 50});
    sound.Run(0.1f);
    ISound* s = SoundOf(h);
    ASSERT_NE(s, nullptr);
    // One second passed out of range and 0.1 in range, so the sound is expected 1.1 seconds in,
    // not at its start. The tolerance leaves room for the steps in which the device is run.
    EXPECT_NEAR(s->GetTime(), 1.1f, 0.03f);
    EXPECT_GT(sound.Run(0.1f).Both(), 0.01);

    // Out of range for longer than the sound lasts: it is dropped when it comes into range.
    sound.Listener().SetPosition({0, 0, 1000});
    sound.Run(0.1f);
    EXPECT_NE(M().FindEffect(h), nullptr) << "waiting out of range";
    // About 3.8 seconds have passed since the start by now, more than the 3 seconds of the file.
    // The handle was still valid at 1.3 seconds; it is given up once the listener is near again.
    sound.Run(2.5f);
    sound.Listener().SetPosition({0, 0, 50});
    sound.Run(0.05f);
    EXPECT_EQ(M().FindEffect(h), nullptr);
}

// The first draw picks file 1, one.wav, which lasts 1 second. With a mix duration of 0.2 the next
// file is due at 0.8 seconds; its first draw is 1 again and is thrown away, and the 0 picks
// two.wav.
TEST_F(Manager, MixingEffectStartsTheNextFileBeforeTheEnd)
{
    SoundEffectDesc d = Desc({"Sounds\\two.wav", "Sounds\\one.wav"}, SFX_MIX | SFX_AMBIENT);
    d.mixDuration = 0.2f;
    std::deque<int> draws = {1, 1, 0};
    M().SetRandom([&] {
        const int v = draws.empty() ? 0 : draws.front();
        if (!draws.empty())
            draws.pop_front();
        return v;
    });
    const Vector3 at;
    const int h = M().StartSoundEffect(&d, &at);
    EXPECT_EQ(M().FindEffect(h)->CurrentSound, 1);
    ISound* first = SoundOf(h);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), "Sounds\\one.wav");
    // This is after the start of the next file at 0.8 and before the end of the first at 1.0, so
    // both are in the play list.
    sound.Run(0.85f);
    ISound* next = SoundOf(h);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetName(), "Sounds\\two.wav") << "the draw equal to the current file is drawn again";
    EXPECT_TRUE(first->IsPlaying()) << "the first plays out on its own";
    int listed = 0;
    for (ISound* s = sound.Server().GetPlayListHead(); s; s = s->m_lPlayNext)
        ++listed;
    EXPECT_EQ(listed, 2);
    M().StopSoundEffect(h);
}

// Taken in pairs, one pair for each axis, the draws give region * (first - second) / 32767: 10 * 1
// for x, 20 * -1 for y and 30 * 0 for z. The offset is added to the position given at the start.
TEST_F(Manager, SpreadOffsetsComeFromTheRandomDraws)
{
    SoundEffectDesc d = Desc({"Sounds\\one.wav"}, SFX_REGION | SFX_LOOPED);
    d.region = {10, 20, 30};
    std::deque<int> draws = {32767, 0, 0, 32767, 16383, 16383};
    M().SetRandom([&] {
        const int v = draws.front();
        draws.pop_front();
        return v;
    });
    const Vector3 at{1, 2, 3};
    const int h = M().StartSoundEffect(&d, &at);
    const SoundEffect* e = M().FindEffect(h);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->spreadOffset.x, 10.0f);
    EXPECT_FLOAT_EQ(e->spreadOffset.y, -20.0f);
    EXPECT_FLOAT_EQ(e->spreadOffset.z, 0.0f);
    EXPECT_EQ(e->position, (Vector3{11, -18, 3}));
    // The new position is again the point before the offset: 5 + 10, 5 - 20 and 5 + 0. The sound
    // must receive the sum, not the bare point.
    M().SetEffectPosition(h, {5, 5, 5}, false);
    EXPECT_EQ(e->position, (Vector3{15, -15, 5})) << "a moved effect keeps its offset";
    EXPECT_EQ(SoundOf(h)->GetPosition(), (Vector3{15, -15, 5}));
}

TEST_F(Manager, StaleAndForgedHandlesAreRefused)
{
    const SoundEffectDesc d = Desc({"Sounds\\one.wav"}, SFX_LOOPED);
    const Vector3 at;
    const int old = M().StartSoundEffect(&d, &at);
    ASSERT_NE(old, ISoundManager::kNoEffect);
    M().StopSoundEffect(old);
    const int now = M().StartSoundEffect(&d, &at);
    ASSERT_NE(now, ISoundManager::kNoEffect);
    EXPECT_NE(now, old) << "the record's next use has another handle";
    // The low 16 bits name the record and stay the same when it is used again; the upper bits
    // change with each use, which is how an old handle is told from the current one.
    EXPECT_EQ(now & 0xFFFF, old & 0xFFFF);
    EXPECT_EQ(M().FindEffect(old), nullptr);
    ISound* s = SoundOf(now);
    ASSERT_NE(s, nullptr);
    // The old handle names the same record as the live effect, so a lookup by the low bits alone
    // would change the wrong sound here.
    M().SetEffectVolume(old, 0.25f);
    EXPECT_FLOAT_EQ(s->m_OwnVolume, 1.0f);
    M().StopSoundEffect(old);
    EXPECT_NE(M().FindEffect(now), nullptr) << "a stale handle stops nothing";
    // The first value has the right record with one upper bit flipped, the second the right upper
    // bits with another record. None may be found, and stopping or moving them must leave the live
    // effect alone, as the count after the loop confirms.
    for (int forged : {now ^ 0x10000, (now & ~0xFFFF) | 0x1234, 12345, 0, ISoundManager::kNoEffect, 0x7FFF0000}) {
        EXPECT_EQ(M().FindEffect(forged), nullptr) << std::hex << forged;
        M().StopSoundEffect(forged);
        M().SetEffectPosition(forged, {1, 1, 1}, true);
    }
    EXPECT_EQ(M().GetNumEffects(), 1);

    ScopedCollect log;
    // The reports of each stop are off by default here. The setting is shared by the whole
    // program, so it is switched off again before the test goes on.
    s_report_sound.SetBool(true);
    M().StopSoundEffect(ISoundManager::kNoEffect);
    M().StopSoundEffect(now);
    s_report_sound.SetBool(false);
    EXPECT_TRUE(log.Saw("ptr size: 4"));
    EXPECT_TRUE(log.Saw("SoundManager::StopSoundEffect <0xFFFFFFFF>"));
    char line[96];
    // The message has the handle in upper-case hexadecimal, so the expected line is built from the
    // handle of this run. For a handle without an effect only the number is written.
    std::snprintf(line, sizeof line, "SoundManager::StopSoundEffect <0x%X, running: 1; sound: Sounds\\one.wav>", unsigned(now));
    EXPECT_TRUE(log.Saw(line)) << line;
    EXPECT_EQ(M().GetNumEffects(), 0);
}

TEST_F(Manager, LiveSettingsReachTheSound)
{
    const SoundEffectDesc d = Desc({"Sounds\\one.wav"}, SFX_LOOPED);
    const Vector3 at{0, 0, 20};
    const int h = M().StartSoundEffect(&d, &at);
    ISound* s = SoundOf(h);
    ASSERT_NE(s, nullptr);
    float minimum = 0, maximum = 0;
    // The minimum goes past the maximum of 200, so the maximum is pushed to 0.1 above it. Lowering
    // the maximum to 100 below works the other way and pulls the minimum down to 99.9.
    M().SetEffectMinDistance(h, 300.0f);
    s->GetMinMaxDistance(minimum, maximum);
    EXPECT_FLOAT_EQ(minimum, 300.0f);
    EXPECT_FLOAT_EQ(maximum, 300.1f);
    M().SetEffectMaxDistance(h, 100.0f);
    s->GetMinMaxDistance(minimum, maximum);
    EXPECT_FLOAT_EQ(minimum, 99.9f);
    EXPECT_FLOAT_EQ(maximum, 100.0f);
    M().SetEffectVolumeCurve(h, 4);
    EXPECT_EQ(s->m_VolumeCurve, 4);
    M().SetEffectReverbLevel(h, 0.3f);
    EXPECT_FLOAT_EQ(s->m_ReverbLevel, 0.3f);
    // With the last argument true, the velocity is the plain difference between the positions, 30
    // - 20 along z, not divided by a time.
    M().SetEffectPosition(h, {0, 0, 30}, true);
    EXPECT_EQ(s->GetVelocity(), (Vector3{0, 0, 10})) << "moving: the step is the velocity";
    ScopedCollect log;
    M().SetEffectVolumeCurve(h, 7);
    EXPECT_EQ(log.Errors(), 1) << "curves beyond 4 are reported";
    // The refused curve leaves the sound on the last accepted one.
    EXPECT_EQ(s->m_VolumeCurve, 4);
}
