// The ambient cube dialog's logic: live edits on every selected brush, brightness and saturation,
// cancel restoring the colours, and one undo record for the whole edit.
#include "World/Brushes/Custom/AmbientCubeDialog.h"
#include "World/Brushes/Custom/tests/CustomFixture.h"

namespace Zint::Test {
namespace {

// Stands in for the text and colour dialogs. A null answer or colour acts as a cancel, and the
// titles and starting colours received are kept for the tests to check.
class ScriptedPrompts : public IAmbientCubePrompts {
public:
    bool PromptText(const char* title, const char* defaultText, std::string& text) override
    {
        titles.push_back(title);
        // Checked on every call, so each text prompt has to offer 0 as its default.
        EXPECT_STREQ(defaultText, "0");
        if (!answer)
            return false;
        text = *answer;
        return true;
    }
    bool ChooseColor(ColorRef initial, ColorRef& chosen) override
    {
        // Recorded before the cancel check, so a refused colour dialog leaves its starting colour
        // here too.
        initials.push_back(initial);
        if (!color)
            return false;
        chosen = *color;
        return true;
    }
    // Points to the first element of a test's local array. The array must outlive the Run call,
    // since the text is read only when the prompt appears.
    const char* const* answer = nullptr;
    const ColorRef* color = nullptr;
    std::vector<std::string> titles;
    std::vector<ColorRef> initials;
};

// Two brushes with different colours on face 0, plus a light that lets the tests mix in an object
// without an ambient cube.
class AmbientCubeTest : public CustomTest {
protected:
    void SetUp() override
    {
        CustomTest::SetUp();
        a = AddBrush("A");
        b = AddBrush("B");
        light = Add(OBJ_CLASSID_LIGHT, "L");
        SetFace(a, 0, 1.0f, 0.4f, 0.0f);
        SetFace(b, 0, 0.2f, 0.2f, 0.2f);
    }
    void TearDown() override
    {
        // The selection is emptied before the base class tears down, while the selected objects
        // still exist.
        world->GetSelectionManager().Reset(true);
        CustomTest::TearDown();
    }
    // The fourth component is set to 1, which lets the brightness test see that scaling leaves it
    // alone.
    static void SetFace(WorldBrush* brush, int k, float r, float g, float bl)
    {
        brush->AmbientCube()[k][0] = r;
        brush->AmbientCube()[k][1] = g;
        brush->AmbientCube()[k][2] = bl;
        brush->AmbientCube()[k][3] = 1.0f;
    }
    // Replaces the selection instead of adding to it, so each Run sees exactly the objects listed.
    void Select(std::initializer_list<ObjectClass*> objects)
    {
        world->GetSelectionManager().Reset(true);
        for (ObjectClass* o : objects)
            world->GetSelectionManager().AppendObject(o);
    }
    // Copies all 24 floats, six faces of four components, so a comparison also catches a change to
    // a face the test did not touch.
    static std::vector<float> Cube(WorldBrush* brush) { return {&brush->AmbientCube()[0][0], &brush->AmbientCube()[0][0] + 24}; }

    WorldBrush* a = nullptr;
    WorldBrush* b = nullptr;
    StandIn* light = nullptr;
    ScriptedPrompts prompts;
};

// From 1.0, 0.4 and 0.0, the factor 0.5 gives 0.5, 0.2 and 0; the factor 3 gives 3.0 and 1.2, both
// capped at 1, while the zero stays zero.
TEST_F(AmbientCubeTest, BrightnessScalesAndClampsEveryFace)
{
    const struct {
        const char* text;
        float r, g, bl;
    } cases[] = {{"0.5", 0.5f, 0.2f, 0.0f}, {"3", 1.0f, 1.0f, 0.0f}, {"0", 0.0f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Restores the starting colour, since each case would otherwise scale the result of the
        // one before.
        SetFace(a, 0, 1.0f, 0.4f, 0.0f);
        Select({a, light});
        const char* answer[] = {c.text};
        prompts.answer = answer;
        // The callback plays the user at the open dialog: returning true is OK and returning false
        // is Cancel.
        AmbientCubeColor::Run(world->GetSelectionManager(), prompts, [](AmbientCubeColor& dialog) {
            dialog.OnBrightness();
            return true;
        });
        // One step of an 8-bit channel is allowed, because 0.5 * 255 = 127.5 has no exact byte
        // value.
        EXPECT_NEAR(a->AmbientCube()[0][0], c.r, 1.0f / 255);
        EXPECT_NEAR(a->AmbientCube()[0][1], c.g, 1.0f / 255);
        EXPECT_NEAR(a->AmbientCube()[0][2], c.bl, 1.0f / 255);
        EXPECT_EQ(a->AmbientCube()[0][3], 1.0f);
        EXPECT_FALSE(AmbientCubeColor::IsPending());
    }
    EXPECT_EQ(prompts.titles.front(), "Define Brightness:");
    EXPECT_EQ(a->AmbientCube()[5][0], 0.0f) << "the default 0 turns every face black";
}

TEST_F(AmbientCubeTest, SaturationAndChangeAll)
{
    SetFace(a, 0, 1.0f, 0.6f, 0.2f);
    Select({a});
    const char* answer[] = {"1"};
    prompts.answer = answer;
    const ColorRef red = 0x0000FF;
    prompts.color = &red;
    AmbientCubeColor::Run(world->GetSelectionManager(), prompts, [&](AmbientCubeColor& dialog) {
        // The face 1.0, 0.6, 0.2 becomes the bytes FF, 99 and 33. A ColorRef keeps red in the low
        // byte, so they read backwards as 0x3399FF.
        EXPECT_EQ(dialog.GetButton(0), 0x3399FFu);
        dialog.OnSaturation();
        // Green lies halfway between the lowest and the highest channel. At full saturation the
        // lowest drops to 0 and green to 127.5, stored as 7F.
        EXPECT_EQ(dialog.GetButton(0), 0x007FFFu) << "saturation 0.8 doubled and capped at 1, hue and value kept";
        dialog.OnChangeAll();
        return true;
    });
    EXPECT_EQ(prompts.initials.front(), 0x007FFFu) << "the colour dialog starts from the +X button";
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(FaceToColorRef(a->AmbientCube()[k]), red) << k;
    // Two ways of giving no value: a prompt that is confirmed with empty text, and a colour dialog
    // that is cancelled.
    const char* empty[] = {""};
    prompts.answer = empty;
    prompts.color = nullptr;
    const std::vector<float> before = Cube(a);
    AmbientCubeColor::Run(world->GetSelectionManager(), prompts, [](AmbientCubeColor& dialog) {
        dialog.OnBrightness();
        dialog.OnChangeAll();
        return true;
    });
    EXPECT_EQ(Cube(a), before) << "an empty text or a cancelled colour changes nothing";
}

// The same kind of edit ends once with Cancel and once with OK. Two faces are changed before the
// cancel, so restoring just the last edit would not pass.
TEST_F(AmbientCubeTest, CancelRestoresAndOkIsOneUndoStep)
{
    Select({a, b, light});
    const std::vector<float> beforeA = Cube(a), beforeB = Cube(b);
    AmbientCubeColor::Run(world->GetSelectionManager(), prompts, [](AmbientCubeColor& dialog) {
        dialog.OnColorChanged(2, 0x00FF00);
        dialog.OnColorChanged(5, 0xFF0000);
        return false;
    });
    EXPECT_EQ(Cube(a), beforeA);
    EXPECT_EQ(Cube(b), beforeB);
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_FALSE(AmbientCubeColor::IsPending());

    AmbientCubeColor::Run(world->GetSelectionManager(), prompts, [](AmbientCubeColor& dialog) {
        dialog.OnColorChanged(2, 0x00FF00);
        return true;
    });
    const std::vector<float> afterA = Cube(a);
    // Index 1 is the green channel. Both brushes take the colour from one edit, and the selected
    // light does not get in the way.
    EXPECT_EQ(a->AmbientCube()[2][1], 1.0f);
    EXPECT_EQ(b->AmbientCube()[2][1], 1.0f);
    // Stops the test here if the count is wrong, since the name check and the undo below rely on
    // that single record.
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Change AmbientCube");
    UndoLast();
    EXPECT_EQ(Cube(a), beforeA);
    EXPECT_EQ(Cube(b), beforeB);
    RedoNext();
    EXPECT_EQ(Cube(a), afterA);
}

TEST_F(AmbientCubeTest, NoSelectedBrushDoesNothing)
{
    Select({light});
    bool ran = false;
    // The assignment is also the return value. If the dialog were opened without a brush, the
    // callback would set ran and the test would fail.
    AmbientCubeColor::Run(world->GetSelectionManager(), prompts, [&](AmbientCubeColor&) { return ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_FALSE(AmbientCubeColor::IsPending());
}

} // namespace
} // namespace Zint::Test
