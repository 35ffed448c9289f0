// The idle handler's sound states: updates while active (the first call after start-up and after each
// reactivation measuring 0 seconds), one pause with a one-second update on deactivation, a resume on
// the next active call; and the command line's level.
#include "Shell/EditorApp.h"

#include "Kernel/Timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Zint;

namespace {

struct FakeSound : IEditorSound {
    bool backEnd = true;
    std::vector<std::string> calls;
    bool HasBackEnd() const override { return backEnd; }
    void PauseAll() override { calls.push_back("pause"); }
    void ResumeAll() override { calls.push_back("resume"); }
    void Update(float s) override { calls.push_back(s == 1.0f ? "update 1" : (s == 0.0f ? "update 0" : "update")); }
    void StopAll() override { calls.push_back("stop"); }
};

} // namespace

TEST(ShellIdle, SoundFollowsActivation)
{
    InitTimer();
    FakeSound sound;
    g_pEditorSound = &sound;
    CQuorinEditorApp app(0, nullptr);
    g_bAppActive = true;
    g_bSoundRunning = true;
    g_bResetFrameTimer = false;
    using Calls = std::vector<std::string>;

    EXPECT_TRUE(app.OnIdle(0));
    EXPECT_EQ(app.m_fLastElapsed, 0.0f) << "the first call measures nothing";
    app.OnIdle(1);
    EXPECT_EQ(sound.calls, (Calls{"update 0", sound.calls[1]}));

    sound.calls.clear();
    g_bAppActive = false; // deactivated
    app.OnIdle(0);
    app.OnIdle(1);
    EXPECT_EQ(sound.calls, (Calls{"pause", "update 1"})) << "paused once, updated once";
    EXPECT_FALSE(g_bSoundRunning);

    sound.calls.clear();
    g_bAppActive = true; // the frame's activation while inactive
    g_bResetFrameTimer = true;
    app.OnIdle(0);
    EXPECT_EQ(app.m_fLastElapsed, 0.0f) << "the time spent inactive is not measured";
    EXPECT_EQ(sound.calls, (Calls{"resume", "update 0"}));
    EXPECT_TRUE(g_bSoundRunning);

    // Without a back end nothing is called, and the state still follows.
    sound.backEnd = false;
    sound.calls.clear();
    g_bAppActive = false;
    app.OnIdle(0);
    g_bAppActive = true;
    app.OnIdle(0);
    EXPECT_TRUE(sound.calls.empty());
    g_pEditorSound = nullptr;
}

TEST(ShellIdle, CommandLineLevelSkipsSwitchesAndTheirValues)
{
    const struct {
        std::vector<const char*> args;
        const char* level;
    } cases[] = {
        {{"QuorinEditor"}, ""},
        {{"QuorinEditor", "level.qlp"}, "level.qlp"},
        {{"QuorinEditor", "-headless", "-console", "session.txt", "a.qlp"}, "a.qlp"},
        {{"QuorinEditor", "-grab", "shot.png"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(CQuorinEditorApp::LevelFromCommandLine(int(argv.size()), argv.data()), c.level);
    }
    EXPECT_EQ(CQuorinEditorApp::BaseDirectory("QuorinEditor"), "");
    EXPECT_EQ(CQuorinEditorApp::BaseDirectory("/opt/q/QuorinEditor"), "/opt/q/");
}
