/*
 * Tests message boxes with and without an installed handler, and the performance counter with the
 * millisecond timer. Without a handler the text goes to stderr and the answer is IDOK; with one,
 * the call is passed on and the handler's answer comes back.
 */
#include "Platform/win32/MessageBox.h"
#include "Platform/win32/Timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Answers IDYES, which cannot be confused with the IDOK of the case without a handler.
class Recorder : public Zint::IMessageBoxHandler {
public:
    int Show(void*, const char* text, const char* caption, unsigned style) override
    {
        shown.push_back(std::string(caption) + "|" + text + "|" + std::to_string(style));
        return Zint::IDYES;
    }
    void Beep(unsigned type) override { beeps.push_back(type); }
    std::vector<std::string> shown;
    std::vector<unsigned> beeps;
};

TEST(MessageBox, HeadlessDefaultAndInstalledHandler)
{
    ASSERT_EQ(Zint::GetMessageBoxHandler(), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Zint::MessageBoxA(nullptr, "Failed to load", "QuorinEditor:", Zint::MB_OK), Zint::IDOK);
    EXPECT_EQ(Zint::MessageBoxA(nullptr, nullptr, nullptr, 0), Zint::IDOK);
    EXPECT_TRUE(Zint::MessageBeep(0xFFFFFFFFu));
    // Null caption and text print as empty, leaving just the space between them; the beep prints
    // nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "QuorinEditor: Failed to load\n \n");

    Recorder recorder;
    EXPECT_EQ(Zint::SetMessageBoxHandler(&recorder), nullptr);
    EXPECT_EQ(Zint::MessageBoxA(nullptr, "Save?", "Editor", Zint::MB_YESNO | Zint::MB_ICONQUESTION), Zint::IDYES);
    Zint::MessageBeep(Zint::MB_ICONEXCLAMATION);
    // Uninstalled before the recorder goes out of scope, or the stored pointer would dangle.
    EXPECT_EQ(Zint::SetMessageBoxHandler(nullptr), &recorder);
    // 36 is MB_YESNO (4) plus MB_ICONQUESTION (32).
    EXPECT_EQ(recorder.shown, std::vector<std::string>{"Editor|Save?|36"});
    EXPECT_EQ(recorder.beeps, std::vector<unsigned>{0x30u});
}

TEST(Timer, MonotonicNanosecondCounter)
{
    int64_t frequency = 0, a = 0, b = 0;
    ASSERT_TRUE(Zint::QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency, 1000000000);
    ASSERT_TRUE(Zint::QueryPerformanceCounter(&a));
    ASSERT_TRUE(Zint::QueryPerformanceCounter(&b));
    EXPECT_GE(b, a);
    EXPECT_FALSE(Zint::QueryPerformanceCounter(nullptr));
    EXPECT_FALSE(Zint::QueryPerformanceFrequency(nullptr));
    // The millisecond timer runs on the same clock.
    ASSERT_TRUE(Zint::QueryPerformanceCounter(&a));
    const uint32_t ms = Zint::timeGetTime();
    // Unsigned subtraction stays right when the 32-bit milliseconds wrap: 0 - 4294967295 gives 1.
    EXPECT_LT(uint32_t(ms - uint32_t(a / 1000000)), 1000u);
}

} // namespace
