#pragma once
// GoogleTest helpers for suites that drive windows headless: a fixture with a manual clock and a
// scripted prompter, posting of keys and mouse events, running until idle, finding controls by id,
// and a profile of its own in a temporary folder.
#include "Platform/ui/Clock.h"
#include "Platform/ui/InputSynth.h"
#include "Platform/ui/ScriptedPrompter.h"
#include "Platform/ui/Window.h"

#include <gtest/gtest.h>

#include <string>

namespace Zint::gui::uitest {

// Depth-first search below `root` (and `root` itself) for control `id`.
Window* FindControl(Window& root, uint32_t id);
template <class T> T* FindControlAs(Window& root, uint32_t id) { return dynamic_cast<T*>(FindControl(root, id)); }

class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    ScriptedPrompter& Answers() { return m_prompter; }
    const std::vector<MessageBoxRequest>& MessageBoxes() const { return m_prompter.MessageBoxes(); }
    ManualClock& Clock() { return m_clock; }
    // The profile file of this test (opened as the application profile).
    const std::string& ProfilePath() const { return m_profilePath; }
    const std::string& TempDir() const { return m_dir; }

    bool RunUntilIdle(long maxIdle = 16);
    // Moves the clock on and handles what came due.
    void Advance(uint64_t ms);

    // Input, handled before returning.
    void PressKey(Window& target, std::string_view chord);
    void TypeText(Window& target, std::string_view text);
    void Click(Window& target, Point p, MouseButton button = MouseButton::Left, uint32_t mods = 0);
    void DoubleClick(Window& target, Point p);
    void Drag(Window& target, Point from, Point to, MouseButton button = MouseButton::Left, uint32_t mods = 0);
    void Wheel(Window& target, int delta, Point p);

private:
    ManualClock m_clock{100000};
    ScriptedPrompter m_prompter;
    std::string m_dir, m_profilePath;
};

} // namespace Zint::gui::uitest
