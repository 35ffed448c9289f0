// The numeric spin control: steps against the range with and without wrapping, decimals, trimming
// and formats, integer mode, the up-down range, drags by pixels with their callback phases, and the
// forwarded presses the transform type-in relies on.
#include "Platform/ui/Edit.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/NumSpinCtrl.h"
#include "Platform/ui/Styles.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Zint;
using namespace Zint::gui;

namespace {

struct Host : Window {
    std::vector<int32_t> notes;   // WM_NOTIFY codes
    std::vector<bool> writes;     // per EN_CHANGE of the buddy: whether the spin wrote it
    CNumSpinCtrl* spin = nullptr;
    int64_t answer = 0;
    Host() { Create("Host", "", WS_VISIBLE, Rect::FromSize(0, 300, 400, 300), nullptr, 0); }
    bool OnCommand(uint64_t wp, int64_t) override
    {
        if (HiWord(wp) == EN_CHANGE && spin)
            writes.push_back(spin->IsWriting());
        return true;
    }
    bool OnNotify(uint64_t, NotifyHeader& h, int64_t& result) override
    {
        notes.push_back(h.code);
        result = answer;
        return true;
    }
};

struct SpinFixture : ::testing::Test {
    Host host;
    Edit buddy;
    CNumSpinCtrl spin;
    std::vector<std::pair<double, int>> calls;   // (value, phase)
    void SetUp() override
    {
        ASSERT_TRUE(buddy.Create(0, Rect::FromSize(0, 0, 60, 20), &host, 1005));
        ASSERT_TRUE(spin.Create(0, Rect::FromSize(60, 0, 12, 20), &host, 10001));
        spin.SetBuddy(&buddy);
        spin.SetCallback([this](uint32_t id, double v, int phase) {
            EXPECT_EQ(id, 7u);
            calls.push_back({v, phase});
        }, 7);
    }
};

TEST_F(SpinFixture, StepsFollowRangeWrapDecimalsAndIntegers)
{
    struct Case {
        double min, max, step;
        int decimals;
        bool wrap, integers;
        const char* start;
        int delta;
        const char* shown;
    } cases[] = {
        {0, 100, 1, 3, false, false, "5", 1, "6"},
        {0, 100, 1, 3, false, false, "99.5", 1, "100"},    // past max: the bound
        {0, 100, 1, 3, true, false, "100", 1, "0"},        // wrapping past max: min
        {0, 100, 1, 3, false, false, "0", -1, "0"},
        {0, 100, 1, 3, true, false, "0", -1, "100"},
        {0, 100, 1, 3, true, false, "100.0000000001", 0, "100.0000000001"},   // no step: as typed
        {0, 1, 0.1, 3, false, false, "0.5", 2, "0.7"},
        {0, 1, 0.375, 1, false, false, "0", 1, "0.4"},      // one decimal rounds the shown value
        {0, 1e6, 0.001, -1, false, false, "1", 1, "1.001"}, // no fixed places: the shortest text
        {0, 1e8, 1e7, -1, false, false, "0", 1, "10000000"},  // an integer without exponent
        {0, 10, 1, 3, false, true, "2.7", 1, "3"},          // integers: truncated
        {-10, 10, 1, 3, false, true, "-2.7", -1, "-3"},
        {0, 100, 1, 3, false, false, "500", 1, "100"},      // typed out of range, then stepped
        {0, 100, 1, 3, true, false, "500", 1, "0"},
        {0, 100, 1, 3, false, false, "abc", 3, "3"},        // not a number reads as 0
    };
    for (const Case& c : cases) {
        spin.ModifyStyle(UDS_WRAP, c.wrap ? UDS_WRAP : 0);
        spin.SetRange(c.min, c.max, c.step);
        spin.SetDecimalPlaces(c.decimals);
        spin.SetIntegersOnly(c.integers);
        buddy.SetWindowText(c.start);
        calls.clear();
        if (c.delta)
            spin.Spin(c.delta);
        EXPECT_EQ(buddy.GetWindowText(), c.shown) << c.start << " " << c.delta << " in " << c.min << ".." << c.max;
        EXPECT_EQ(calls.size(), c.delta ? 1u : 0u);
        if (!calls.empty()) {
            EXPECT_EQ(calls[0].second, -1);
        }
    }
}

TEST_F(SpinFixture, ShownTextAndUpDownRange)
{
    spin.SetRange(0, 100, 1);
    spin.SetValue(2.5);
    EXPECT_EQ(buddy.GetWindowText(), "2.5");
    spin.SetTrimTrailingZeros(false);
    spin.SetValue(2.5);
    EXPECT_EQ(buddy.GetWindowText(), "2.500");
    spin.SetFormat("%.1f m");
    spin.SetValue(2.25);
    EXPECT_EQ(buddy.GetWindowText(), "2.2 m");
    EXPECT_DOUBLE_EQ(spin.GetValue(), 2.2);
    spin.SetFormat({});
    spin.SetTrimTrailingZeros(true);
    spin.SetValue(-0.0);
    EXPECT_EQ(buddy.GetWindowText(), "0");
    // A float's value at six places reads as the float it is, not "204.800003".
    spin.SetRange(0, 1000, 1);
    spin.SetDecimalPlaces(6);
    spin.SetValue(double(204.8f));
    EXPECT_EQ(buddy.GetWindowText(), "204.8");
    spin.SetValue(1.0 / 3.0);
    EXPECT_EQ(buddy.GetWindowText(), "0.333333");
    spin.SetDecimalPlaces(3);
    spin.SetRange(0, 100, 1);
    spin.SetIntegersOnly(true);
    spin.SetValue(7.9);
    EXPECT_EQ(buddy.GetWindowText(), "7");
    spin.SetValue(7.9, true);   // fractions kept
    EXPECT_EQ(buddy.GetWindowText(), "7.9");

    // The up-down position follows the value over 0..steps.
    spin.SetIntegersOnly(false);
    spin.SetValue(50);
    EXPECT_EQ(spin.GetPos32(), 50);
    spin.SetValue(-5);
    EXPECT_EQ(spin.GetPos32(), 0);
    spin.SetRange(0, 1000000, 0.001);
    EXPECT_EQ(spin.GetSteps(), CNumSpinCtrl::kMaxSteps);
    int lo = 0, hi = 0;
    spin.GetRange32(lo, hi);
    EXPECT_EQ(hi, 32767);
    spin.SetRange(0, 10, 0);   // no step: the up-down range stays
    EXPECT_EQ(spin.GetSteps(), CNumSpinCtrl::kMaxSteps);

    // Without a window to read the value is 0; its own writes are marked.
    CNumSpinCtrl lone;
    EXPECT_EQ(lone.GetValue(), 0.0);
    host.spin = &spin;
    host.writes.clear();
    spin.SetValue(3);
    buddy.SetWindowText("4");
    EXPECT_EQ(host.writes, (std::vector<bool>{true, false}));
}

TEST_F(SpinFixture, DragsStepByThePixelAndReportTheirPhases)
{
    struct Case {
        double step;
        int pixels;
        double change;   // per drag, after the press's own step
    } cases[] = {
        {0.1, 1, 3.0},    // below 1: thirty steps a pixel
        {1.0, 1, 1.0},
        {0.5, -4, -60.0},
        {2.0, 3, 6.0},
    };
    spin.SetReportPressRelease(true);
    for (const Case& c : cases) {
        spin.SetRange(-1000, 1000, c.step);
        spin.SetValue(0);
        calls.clear();
        const Point press{2, 2};   // the upper arrow: the press steps once
        spin.OnLButtonDown(MK_LBUTTON, press);
        EXPECT_TRUE(spin.IsPressed());
        EXPECT_EQ(Window::GetCapture(), &spin);
        EXPECT_EQ(GetCurrentCursor(), CNumSpinCtrl::kDragCursor);
        const double afterPress = spin.GetValue();
        EXPECT_NEAR(afterPress, c.step, 1e-9);
        spin.OnMouseMove(MK_LBUTTON, {press.x, press.y - c.pixels});
        EXPECT_NEAR(spin.GetValue() - afterPress, c.change, 1e-6) << c.step << " " << c.pixels;
        spin.OnLButtonUp(0, {press.x, press.y - c.pixels});
        EXPECT_FALSE(spin.IsPressed());
        EXPECT_EQ(Window::GetCapture(), nullptr);
        std::vector<int> phases;
        for (const auto& call : calls)
            phases.push_back(call.second);
        EXPECT_EQ(phases, (std::vector<int>{0, -1, -1, 1}));
    }
    // A press on the lower arrow steps down; a move without the button held does nothing.
    spin.SetRange(0, 10, 1);
    spin.SetValue(5);
    spin.OnLButtonDown(MK_LBUTTON, {2, 18});
    spin.OnLButtonUp(0, {2, 18});
    EXPECT_EQ(buddy.GetWindowText(), "4");
    spin.OnMouseMove(0, {2, 0});
    EXPECT_EQ(buddy.GetWindowText(), "4");
}

TEST_F(SpinFixture, TheCursorWrapsAtTheScreenEdgesDuringADrag)
{
    spin.SetRange(-1e6, 1e6, 1);
    spin.SetValue(0);
    const Point origin = spin.ClientToScreen({0, 0});
    spin.OnLButtonDown(MK_LBUTTON, {2, 2});
    // Up to the top row of the screen: the cursor jumps to the bottom, the step counts in full.
    spin.OnMouseMove(MK_LBUTTON, {2, 1 - origin.y});
    EXPECT_EQ(GetCursorPos().y, GetSystemMetrics(SM_CYSCREEN) - 2);
    EXPECT_NEAR(spin.GetValue(), 1 + (origin.y + 2 - 1), 1e-9);
    const double before = spin.GetValue();
    // From the bottom on, a move of ten pixels up steps ten.
    spin.OnMouseMove(MK_LBUTTON, spin.ScreenToClient({2, GetSystemMetrics(SM_CYSCREEN) - 12}));
    EXPECT_NEAR(spin.GetValue() - before, 10, 1e-9);
    spin.OnLButtonUp(0, {2, 2});
}

TEST_F(SpinFixture, ForwardedPressesMayBeConsumed)
{
    spin.SetRange(-100, 100, 0.5);
    spin.SetForwardButtons(true);
    spin.SetValue(0);
    host.notes.clear();
    host.answer = 1;   // the parent takes the press
    spin.OnLButtonDown(MK_LBUTTON, {2, 2});
    EXPECT_FALSE(spin.IsPressed());
    EXPECT_EQ(spin.GetValue(), 0.0);
    host.answer = 0;
    spin.OnLButtonDown(MK_LBUTTON, {2, 2});
    EXPECT_TRUE(spin.IsPressed());
    spin.OnLButtonUp(0, {2, 2});
    // An arrow step outside a held button is a whole press.
    spin.Spin(1);
    EXPECT_EQ(host.notes, (std::vector<int32_t>{NSN_LBUTTONDOWN, NSN_LBUTTONDOWN, NSN_LBUTTONUP, NSN_LBUTTONDOWN,
                                                NSN_LBUTTONUP}));
    EXPECT_DOUBLE_EQ(spin.GetValue(), 1.0);
}

} // namespace
