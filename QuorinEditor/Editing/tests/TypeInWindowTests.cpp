// The type-in's window on the UI model: what the fields show, and the calls that arrow presses, drags
// on a spin control, typing and Enter make.
#include "Editing/TransformManager.h"
#include "Editing/TransformTypeInWindow.h"

#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/EventLoop.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"

#include <gtest/gtest.h>

#include <vector>

namespace Zint::Test {
namespace {

using Field = TransformTypeIn::Field;

// One recorded callback. The callback receives pointers, so both vectors are copied here for
// checks made after it has returned.
struct Call {
    Vector3 value, offset;
    uint32_t flags;
};

// Each test opens the window on a TransformTypeIn whose callback appends to calls, then drives the
// window's controls and handlers and checks the recorded calls and the field texts.
class TypeInWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gui::EventLoop::Get().Reset();
        ASSERT_TRUE(frame.Create("Frame", "main", WS_VISIBLE | WS_CAPTION,
                                 gui::Rect::FromSize(0, 0, 800, 600), nullptr, 0));
        typeIn.SetCallback([this](const Vector3* v, const Vector3* o, uint32_t f) { calls.push_back({*v, *o, f}); });
    }
    void TearDown() override
    {
        // The window was made with the frame and typeIn, so it goes before the frame is destroyed.
        window.reset();
        frame.DestroyWindow();
        gui::ClearDialogTemplates();
        gui::EventLoop::Get().Reset();
    }
    TransformTypeInWindow& Open()
    {
        // The assignment destroys the window of an earlier Open, so a reference from EditOf must
        // not be used past a second call.
        window = std::make_unique<TransformTypeInWindow>(typeIn, &frame);
        EXPECT_TRUE(window->Create(TransformTypeInWindow::kTemplateId, &frame));
        return *window;
    }
    // The field's number is added to kFirstEdit, so the edit ids must follow the order of the
    // Field enum without gaps.
    std::string Text(Field f) const { return window->GetDlgItemText(TransformTypeInWindow::kFirstEdit + f); }
    gui::Edit& EditOf(Field f) { return *window->GetControl<gui::Edit>(TransformTypeInWindow::kFirstEdit + f); }

    gui::Window frame;
    TransformTypeIn typeIn;
    std::unique_ptr<TransformTypeInWindow> window;
    std::vector<Call> calls;
};

TEST_F(TypeInWindowTest, OpensWithTheValueAndInPercentModeOffersOnlyTheXOffset)
{
    typeIn.SetValue({1.5f, -2.0f, 0.25f});
    Open();
    EXPECT_EQ(Text(TransformTypeIn::ABS_X), "1.5");
    EXPECT_EQ(Text(TransformTypeIn::ABS_Y), "-2");
    EXPECT_EQ(Text(TransformTypeIn::ABS_Z), "0.25");
    EXPECT_EQ(Text(TransformTypeIn::OFF_Z), "0");
    EXPECT_TRUE(window->GetSpin(TransformTypeIn::OFF_Y).IsWindowVisible());
    EXPECT_EQ(window->GetDlgItemText(TransformTypeInWindow::kFirstOffsetLabel), "X:");
    // The first window is closed before percent mode is set, so the mode is checked on a freshly
    // opened one.
    window->OnCancel();

    typeIn.SetPercentMode(true);
    typeIn.SetValue({100, 100, 100});
    Open();
    EXPECT_EQ(Text(TransformTypeIn::OFF_X), "100");
    EXPECT_EQ(window->GetDlgItemText(TransformTypeInWindow::kFirstOffsetLabel), "%:");
    EXPECT_FALSE(EditOf(TransformTypeIn::OFF_Y).IsWindowVisible());
    EXPECT_FALSE(window->GetSpin(TransformTypeIn::OFF_Z).IsWindowVisible());
    EXPECT_FALSE(window->GetDlgItem(TransformTypeInWindow::kFirstOffsetLabel + 2)->IsWindowVisible());
    EXPECT_TRUE(calls.empty()) << "opening calls nothing";
}

TEST_F(TypeInWindowTest, ArrowPressesAndDragsOnSpinsCallStepsThenTheEnd)
{
    typeIn.SetValue({1, 2, 3});
    Open();
    // An arrow press on the absolute Y spin: one step, then the end of the entry.
    window->GetSpin(TransformTypeIn::ABS_Y).Spin(1);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NEAR(calls[0].value.y, 2.01f, 1e-5f);
    // For an absolute entry the offset is the distance from the value before it: 2.01 - 2 = 0.01.
    EXPECT_NEAR(calls[0].offset.y, 0.01f, 1e-5f);
    EXPECT_EQ(calls[0].flags, TRANSFORM_Y | TRANSFORM_FIRST);
    EXPECT_EQ(calls[1].flags, TRANSFORM_Y | TRANSFORM_LAST);
    EXPECT_EQ(Text(TransformTypeIn::ABS_Y), "2.01");

    // A press on the offset X spin's upper arrow (one step), a drag of 10 pixels up then 5 down
    // (thirty steps of 0.01 a pixel): offsets passed as they grow.
    calls.clear();
    CNumSpinCtrl& spin = window->GetSpin(TransformTypeIn::OFF_X);
    // The press at y = 1 makes one step of 0.01. Moving to y = -9 is 10 pixels up, or 300 steps,
    // for 3.0; going back to y = -4 is 5 pixels down, for -1.5.
    spin.OnLButtonDown(MK_LBUTTON, {3, 1});
    spin.OnMouseMove(MK_LBUTTON, {3, -9});
    spin.OnMouseMove(MK_LBUTTON, {3, -4});
    spin.OnLButtonUp(0, {3, -4});
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_NEAR(calls[0].offset.x, 0.01f, 1e-4f);
    EXPECT_NEAR(calls[1].offset.x, 3.0f, 1e-4f);
    // A relative call holds what was added since the call before it. The sum of the whole gesture
    // would be 1.51 here.
    EXPECT_NEAR(calls[2].offset.x, -1.5f, 1e-4f);
    // TRANSFORM_FIRST is still set on the third call of the gesture, so a receiver cannot take it
    // as the mark of the opening step alone.
    EXPECT_EQ(calls[2].flags, TRANSFORM_X | TRANSFORM_RELATIVE | TRANSFORM_FIRST);
    EXPECT_NEAR(calls[3].offset.x, 0.0f, 1e-4f) << "the release passes what is left";
    EXPECT_EQ(calls[3].flags, TRANSFORM_X | TRANSFORM_RELATIVE | TRANSFORM_LAST);
    // The start value plus the increments: 1 + 0.01 + 3.0 - 1.5 = 2.51, to which the release adds
    // nothing.
    EXPECT_NEAR(calls[3].value.x, 2.51f, 1e-4f);
    EXPECT_EQ(Text(TransformTypeIn::ABS_X), "2.51");
    EXPECT_EQ(Text(TransformTypeIn::OFF_X), "0") << "the offset spin goes back to zero";
}

TEST_F(TypeInWindowTest, TypingActsOnEnterOnlyAndClosingRemembersThePlace)
{
    typeIn.SetValue({1, 2, 3});
    Open();
    gui::Edit& z = EditOf(TransformTypeIn::ABS_Z);
    z.SetFocus();
    z.SetWindowText("7.5");
    EXPECT_TRUE(calls.empty());
    window->OnOK();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value, Vector3(1, 2, 7.5f));
    // The typed 7.5 replaces 3, so the offset is 4.5. A typed entry makes this single call, with
    // TRANSFORM_LAST and no step before it.
    EXPECT_EQ(calls[0].offset, Vector3(0, 0, 4.5f));
    EXPECT_EQ(calls[0].flags, TRANSFORM_Z | TRANSFORM_LAST);

    gui::Edit& offY = EditOf(TransformTypeIn::OFF_Y);
    offY.SetFocus();
    offY.SetWindowText("-1");
    window->OnOK();
    // The list was not cleared, so the second entry is calls[1]. It adds -1 to y = 2 and keeps the
    // 7.5 typed before.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].value, Vector3(1, 1, 7.5f));
    EXPECT_EQ(calls[1].flags, TRANSFORM_Y | TRANSFORM_RELATIVE | TRANSFORM_LAST);
    EXPECT_EQ(Text(TransformTypeIn::OFF_Y), "0");

    // Disabled fields take no input.
    typeIn.EnableInput(false);
    // The switch was made on typeIn, and the controls are checked after the window has been told
    // to take it over.
    window->Refresh();
    EXPECT_FALSE(z.IsWindowEnabled());
    EXPECT_FALSE(window->GetSpin(TransformTypeIn::ABS_Z).IsWindowEnabled());

    window->MoveWindow(gui::Rect::FromSize(40, 30, 300, 120));
    window->OnCancel();
    // OnCancel ends the UI window while the C++ object lives on in the pointer, so it can still be
    // asked.
    EXPECT_FALSE(window->IsWindow());
    // Open makes a new window object, so the place has to be remembered outside the old one.
    Open();
    EXPECT_EQ(window->GetWindowRectInParent().left, 40);
    EXPECT_EQ(window->GetWindowRectInParent().top, 30);
}

} // namespace
} // namespace Zint::Test
