/*
 * Each test runs against a freshly reset event loop, driven by a clock that moves only by hand and
 * a prompter with scripted answers, plus a profile file in a folder of its own. The input helpers
 * share one pattern: they post synthesized events to the target window, then run the loop until
 * idle, so a test can check the outcome on its next line.
 */
#include "Platform/ui/testing/UiTest.h"
#include "Platform/ui/EventLoop.h"

#include "Platform/ui/Dialog.h"
#include "Platform/win32/Profile.h"

#include <filesystem>
#include <unistd.h>

namespace Zint::gui::uitest {

Window* FindControl(Window& root, uint32_t id) { return root.FindDescendant(id); }

void UiTest::SetUp() {
    EventLoop::Get().Reset();
    ResetSynthesizedInput();
    EventLoop::Get().SetClock(&m_clock);
    SetPrompter(&m_prompter);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "ui";
    // The process id and the full test name keep test processes running side by side out of each
    // other's folders.
    m_dir = (std::filesystem::temp_directory_path() / ("zint_ui_" + std::to_string(::getpid()) + "_" + name)).string();
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    m_profilePath = m_dir + "/profile.ini";
    GetAppProfile().Open(m_profilePath);
}

void UiTest::TearDown() {
    Dialog::SetDefaultOwner(nullptr);
    // The prompter is a member of this fixture, so the global pointer to it must go before the
    // fixture does.
    SetPrompter(nullptr);
    EventLoop::Get().Reset();
    // With an error code, a folder that cannot be removed does not throw out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

bool UiTest::RunUntilIdle(long maxIdle) { return EventLoop::Get().RunUntilIdle(maxIdle); }

void UiTest::Advance(uint64_t ms) {
    m_clock.Advance(ms);
    RunUntilIdle();
}

void UiTest::PressKey(Window& target, std::string_view chord) {
    const auto k = ParseKeyChord(chord);
    // A fatal assertion returns from this helper only; the calling test goes on with no key
    // posted.
    ASSERT_TRUE(k.has_value()) << "unknown key chord " << chord;
    PostKeyChord(target, *k);
    RunUntilIdle();
}

void UiTest::TypeText(Window& target, std::string_view text) {
    PostChars(target, text);
    RunUntilIdle();
}

void UiTest::Click(Window& target, Point p, MouseButton button, uint32_t mods) {
    PostMouse(target, button, MouseAction::Click, p, mods);
    RunUntilIdle();
}

void UiTest::DoubleClick(Window& target, Point p) {
    PostMouse(target, MouseButton::Left, MouseAction::DoubleClick, p);
    RunUntilIdle();
}

void UiTest::Drag(Window& target, Point from, Point to, MouseButton button, uint32_t mods) {
    PostMouse(target, button, MouseAction::Down, from, mods);
    // The move stops halfway first: a drag from y 4 to y 40 passes through y 22.
    PostMouseMove(target, {(from.x + to.x) / 2, (from.y + to.y) / 2}, mods);
    PostMouseMove(target, to, mods);
    PostMouse(target, button, MouseAction::Up, to, mods);
    RunUntilIdle();
}

void UiTest::Wheel(Window& target, int delta, Point p) {
    PostWheel(target, delta, p);
    RunUntilIdle();
}

} // namespace Zint::gui::uitest
