// The shell's small dialogs (read-back when the window goes, sorting and preselection, the new-level
// defaults, message order), the dialog layout manager's worked examples and the bitmap control.
#include "Shell/BitmapStatic.h"
#include "Shell/EditorPropertiesDlg.h"
#include "Kernel/ConVarTable.h"
#include "Shell/EditorPaths.h"
#include "Shell/EditorResources.h"
#include "Shell/LayoutManager.h"
#include "Shell/ShellDialogs.h"

#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/SystemColors.h"
#include "Platform/ui/testing/UiTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Zint;

namespace {

// Runs the shell's dialogs without a user, then checks the layout and pixel code directly. A
// dialog test registers an answer under the dialog's number before it calls DoModal; the answer
// inspects the live controls and returns the button that ends the dialog, and the test then reads
// the dialog object's members. The property page tests open no dialog: they fill a list, change a
// row and hand it to OnPropertyChanged. Console variables outlive a test, so those tests save the
// old values and put them back at the end.
class ShellDialogs : public gui::uitest::UiTest {
protected:
    void SetUp() override
    {
        gui::uitest::UiTest::SetUp();
        // A fatal failure in SetUp makes googletest skip the test body, so no test goes on without
        // the resources.
        ASSERT_TRUE(LoadEditorResources());
    }
};

} // namespace

// Runs the same edit with OK and with Cancel. Both leave "new name" in m_Text, so a caller that
// wants to honour Cancel has to look at DoModal's result and not at the text.
TEST_F(ShellDialogs, EditStringTitlesSelectsAllAndReadsBackAfterCancel)
{
    for (int button : {IDOK, IDCANCEL}) {
        EditStringDlg dlg(nullptr);
        dlg.m_Text = "old name";
        Answers().AnswerDialog(143, [button](gui::Dialog& d) {
            EXPECT_EQ(d.GetWindowText(), "Edit string:");
            auto* edit = d.GetControl<gui::Edit>(1005);
            int start = -1, end = -1;
            edit->GetSel(start, end);
            EXPECT_EQ(start, 0);
            // The selection is a half-open range: 0 to 8 covers the eight characters of "old
            // name", so typing replaces the whole text.
            EXPECT_EQ(end, int(std::string("old name").size()));
            edit->SetWindowText("new name");
            return button;
        });
        EXPECT_EQ(dlg.DoModal(), button);
        EXPECT_EQ(dlg.m_Text, "new name");
    }
}

// Each case presets a text, lets the dialog pick an item for it, and compares what m_Selection
// holds afterwards. The Cancel case ends with "b" whether the preset is kept or the picked item is
// read back.
TEST_F(ShellDialogs, SelectStringSortsAndPreselectsTheExactChoiceBeforeAPrefix)
{
    const std::vector<std::string> choices = {"b", "A", "c", "Cam2", "Cam"};
    const struct {
        const char* preset;
        int button;
        const char* result;
    } cases[] = {
        {"cam", IDOK, "Cam"}, // the exact name, not the longer "Cam2"
        {"Ca", IDOK, "Cam"},  // a prefix alone: the first match from the second item
        {"zzz", IDOK, ""},    // no match: no selection, an empty result after OK
        {"b", IDCANCEL, "b"},
    };
    for (const auto& c : cases) {
        SelectStringDlg dlg(nullptr);
        // The dialog gets a pointer to the list, so the vector has to outlive it.
        dlg.m_Choices = &choices;
        dlg.m_Selection = c.preset;
        Answers().AnswerDialog(233, [button = c.button](gui::Dialog& d) {
            auto* combo = d.GetControl<gui::ComboBox>(1021);
            std::vector<std::string> listed;
            for (int i = 0; i < combo->GetCount(); ++i)
                listed.push_back(combo->GetLBText(i));
            // The order ignores case. Sorting by character code would put "Cam" and "Cam2" before
            // "b".
            EXPECT_EQ(listed, (std::vector<std::string>{"A", "b", "c", "Cam", "Cam2"}));
            EXPECT_EQ(d.GetWindowText(), "Select string");
            return button;
        });
        dlg.DoModal();
        EXPECT_EQ(dlg.m_Selection, c.result) << c.preset;
    }
}

// The members hold world units at ten to the metre: a shown width of 1000 becomes 10000, a lowest
// height of -30 becomes -300, and a cell of 16 becomes 160.
TEST_F(ShellDialogs, NewLevelDefaultsAreTenTimesTheMetresShown)
{
    NewLevelDlg dlg(nullptr);
    Answers().AnswerDialog(186, IDOK);
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_Width, 10000.f);
    EXPECT_EQ(dlg.m_Height, 10000.f);
    EXPECT_EQ(dlg.m_MinHeight, -300.f);
    EXPECT_EQ(dlg.m_MaxHeight, 1000.f);
    EXPECT_EQ(dlg.m_MinCellSize, 160.f);
    EXPECT_EQ(dlg.m_Name, "");
}

TEST_F(ShellDialogs, MessageListKeepsTheOrderOfItsLines)
{
    MessageShowDlg dlg(nullptr);
    dlg.m_Title = "Export Messages:";
    // The lines are deliberately out of alphabetical order. A sorting list box would put "alpha"
    // first and "zeta" last, so both checks below would fail.
    dlg.m_Lines = {"zeta", "alpha", "mid"};
    Answers().AnswerDialog(216, [](gui::Dialog& d) {
        EXPECT_EQ(d.GetWindowText(), "Export Messages:");
        auto* list = d.GetControl<gui::ListBox>(1030);
        EXPECT_EQ(list->GetText(0), "zeta");
        EXPECT_EQ(list->GetText(2), "mid");
        return IDOK;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

// The sound device row offers what g_sounddevice takes: each setting shows as its own choice (a device
// index that is not listed now too), and choosing a row sets its value.
TEST_F(ShellDialogs, SoundDeviceRowOffersEveryDeviceTheVariableTakes)
{
    const int oldDevice = g_sounddevice.GetInt();
    for (const int value : {-1, kSoundDeviceNone, kSoundDeviceLoopback, 7}) {
        SCOPED_TRACE(value);
        // The variable is set before the page fills its list, because the row's choices depend on
        // the current value: 7 gets a choice only while it is set.
        g_sounddevice.SetInt(value);
        EditorPropDirs page(nullptr);
        CPropertyCtrl list;
        page.FillPropertyList(list);
        DeclProperty* device = list.FindByName("Editor properties/SoundDevice");
        ASSERT_NE(device, nullptr);
        const std::vector<std::string> choices = device->Choices();
        // Choices and devices run in parallel. The row stores an index into both, not the device
        // value, so -1 as a setting is found at the index whose device value is -1.
        const auto& devices = page.GetSoundDevices();
        ASSERT_EQ(choices.size(), devices.size());
        ASSERT_GE(device->intValue, 0);
        ASSERT_LT(size_t(device->intValue), devices.size());
        EXPECT_EQ(devices[size_t(device->intValue)].value, value);
        // Null stands for a setting without a name of its own; the next check then expects the
        // number itself, "7", as the text.
        const char* expected = value == -1 ? "default" : value == kSoundDeviceNone ? "none" : value == kSoundDeviceLoopback ? "loopback" : nullptr;
        EXPECT_EQ(choices[size_t(device->intValue)], expected ? expected : "7");
        for (const char* index : {"0", "1", "2", "3"})
            EXPECT_NE(std::find(choices.begin(), choices.end(), index), choices.end()) << index;
        // Every choice sets its own value through the row; a text that is no choice changes nothing.
        for (size_t row = 0; row < devices.size(); ++row) {
            device->intValue = int(row);
            page.OnPropertyChanged(list, *device);
            EXPECT_EQ(g_sounddevice.GetInt(), devices[row].value) << choices[row];
        }
        // An index of -1 matches no row. The loop above ended on the last row, so that row's value
        // must still be set.
        device->intValue = -1;
        page.OnPropertyChanged(list, *device);
        EXPECT_EQ(g_sounddevice.GetInt(), devices.back().value);
    }
    g_sounddevice.SetInt(oldDevice);
}

// The editor properties rows as their variables convert them: the camera distance shown divided by 10,
// the default sound device (-1) as the first choice; "ShadersDesc" changes no variable.
TEST_F(ShellDialogs, EditorPropertyRowsShowTheirVariablesConverted)
{
    const float oldDistance = r_cameradist.GetFloat();
    const int oldDevice = g_sounddevice.GetInt();
    // The text is copied for the comparison at the end, with a null string counted as empty.
    const std::string oldShaders = g_shaders.GetString() ? g_shaders.GetString() : "";
    r_cameradist.SetFloat(1500.0f);
    g_sounddevice.SetInt(-1);
    EditorPropDirs page(nullptr);
    CPropertyCtrl list;
    page.FillPropertyList(list);
    ASSERT_EQ(list.GetCategoryCount(), 4);
    DeclProperty* distance = list.FindByName("Editor properties/CameraViewDistance");
    ASSERT_NE(distance, nullptr);
    EXPECT_FLOAT_EQ(distance->floatValue[0], 150.0f);
    DeclProperty* device = list.FindByName("Editor properties/SoundDevice");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->intValue, 0);
    const std::vector<std::string> choices = device->Choices();
    // The size is asserted first because the next line takes an iterator three items in, which
    // would be undefined on a shorter list.
    ASSERT_GE(choices.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(choices.begin(), choices.begin() + 3), (std::vector<std::string>{"default", "none", "loopback"}));
    ASSERT_EQ(page.GetSoundDevices().size(), choices.size());
    EXPECT_EQ(list.FindByName("Directories/Game")->type, PROP_BUTTON);
    DeclProperty* shaders = list.FindByName("Shaders/ShadersDesc");
    ASSERT_NE(shaders, nullptr);
    shaders->text = "changed.zintvs";
    page.OnPropertyChanged(list, *shaders);
    EXPECT_EQ(std::string(g_shaders.GetString() ? g_shaders.GetString() : ""), oldShaders);
    r_cameradist.SetFloat(oldDistance);
    g_sounddevice.SetInt(oldDevice);
}

// Reading stops at the first character that is not part of a number, so "12abc" gives 12, and text
// with no leading number gives 0 instead of an error.
TEST_F(ShellDialogs, WindowNumbersReadLikeTheRuntimeDoes)
{
    gui::Static text;
    ASSERT_TRUE(text.Create("", WS_VISIBLE, gui::Rect::FromSize(0, 0, 10, 10), nullptr));
    const struct {
        const char* text;
        int value;
    } cases[] = {{"12abc", 12}, {"abc", 0}, {"-30", -30}, {"", 0}};
    for (const auto& c : cases) {
        text.SetWindowText(c.text);
        EXPECT_EQ(GetWindowInt(&text), c.value) << c.text;
    }
    SetWindowFloat(&text, 1.5f);
    // Four decimals, padded on the left to eight characters: "1.5000" takes six, so two spaces
    // lead.
    EXPECT_EQ(text.GetWindowText(), "  1.5000");
}

// ---- layout ----

namespace {

// A 200 x 100 dialog with one control at (10, 20), sized 100 x 30. The layout's initial size
// equals the dialog's, so the scale factors are simply w / 200 and h / 100. The control is not
// registered here; each test does that with its own rule.
struct LayoutDialog {
    gui::Window dialog;
    gui::Static control;
    LayoutManager layout;
    explicit LayoutDialog(const char* caption = "ctl")
    {
        dialog.Create("Dialog", "", WS_VISIBLE, gui::Rect::FromSize(0, 0, 200, 100), nullptr, 0);
        control.Create(caption, WS_CHILD | WS_VISIBLE, gui::Rect::FromSize(10, 20, 100, 30), &dialog, 7);
        layout.SetParent(&dialog);
        layout.SetInitialSize(200, 100);
        layout.SetMinSize(200, 100);
    }
    // Moves the dialog first and then tells the layout by a direct call, as a size message would.
    // Returns the control's new place in the dialog's coordinates.
    gui::Rect Resize(int w, int h, uint32_t kind = 0)
    {
        dialog.MoveWindow(gui::Rect::FromSize(0, 0, w, h));
        layout.OnSize(kind, w, h);
        return control.GetWindowRectInParent();
    }
};

} // namespace

TEST(ShellLayout, DefaultRuleScalesButNeverShrinksBelowTheInitialPlace)
{
    LayoutDialog d;
    ASSERT_TRUE(d.layout.AddControl(d.control, LayoutRule()));
    // The factors are 400 / 200 = 2 across and 150 / 100 = 1.5 down: left 10 becomes 20, top 20
    // becomes 30, and 100 x 30 becomes 200 x 45.
    EXPECT_EQ(d.Resize(400, 150), gui::Rect::FromSize(20, 30, 200, 45));
    // Plain scaling by 0.75 would narrow the control to 75; it goes back to its initial place
    // instead.
    EXPECT_EQ(d.Resize(150, 80), gui::Rect::FromSize(10, 20, 100, 30));
    // Minimised: nothing moves.
    d.Resize(400, 150);
    // The control keeps the 400 x 150 place. Treating 0 x 0 as an ordinary size would have sent it
    // back to its initial one.
    EXPECT_EQ(d.Resize(0, 0, 1), gui::Rect::FromSize(20, 30, 200, 45));
}

TEST(ShellLayout, RightOffsetPinsTheRightEdge)
{
    LayoutDialog d;
    d.control.MoveWindow(gui::Rect::FromSize(50, 20, 100, 30));
    d.layout.SetMinSize(0, 0);
    LayoutRule rule;
    rule.Set(LayoutRule::RightOffset, 10);
    ASSERT_TRUE(d.layout.AddControl(d.control, rule));
    // The left edge still scales, 50 * 2 = 100, while the right edge is 400 - 10 = 390. The width
    // follows from the two, 290, and is not the scaled 200.
    const gui::Rect r = d.Resize(400, 100);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right, 390);
    EXPECT_EQ(r.Width(), 290);
}

TEST(ShellLayout, GroupLinesAreNotRegistered)
{
    // The caption alone marks the control as a group line; otherwise it is the one the other tests
    // register.
    LayoutDialog d("CGroupLine");
    EXPECT_FALSE(d.layout.AddControl(d.control, LayoutRule()));
    EXPECT_EQ(d.Resize(400, 200), gui::Rect::FromSize(10, 20, 100, 30));
    LayoutManager orphan; // no parent
    EXPECT_FALSE(orphan.AddControl(d.control, LayoutRule()));
}

TEST(ShellLayout, ComboBoxKeepsItsDroppedHeight)
{
    LayoutDialog d;
    gui::ComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, gui::Rect::FromSize(10, 40, 80, 100), &d.dialog, 8));
    // Both heights are read before the resize, which changes them.
    const int closed = combo.GetWindowRectInParent().Height();
    const int dropped = combo.GetDroppedControlRect().Height();
    ASSERT_TRUE(d.layout.AddControl(combo, LayoutRule()));
    d.Resize(400, 200);
    // The height that scales is the closed and dropped parts together, by 200 / 100 = 2.
    EXPECT_EQ(combo.GetWindowRectInParent().Height(), (closed + dropped) * 2);
}

// ---- bitmap ----

TEST(ShellBitmap, StretchRepeatsOrSkipsSourcePixels)
{
    // 4 x 4 source of 32-bit pixels numbered by place.
    std::vector<uint32_t> src4(16);
    for (uint32_t i = 0; i < 16; ++i)
        src4[i] = i;
    CBitmapDib big;
    ASSERT_TRUE(big.Create(8, 8));
    big.StretchFrom(reinterpret_cast<const uint8_t*>(src4.data()), 4, 4, 21, -1);
    // Each source pixel fills a 2 x 2 block: (5, 3) reads source column 2 of row 1, which is 1 * 4
    // + 2 = 6.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(big.GetPixels()[y * 8 + x], uint32_t((y / 2) * 4 + x / 2)) << x << "," << y;

    std::vector<uint32_t> src8(64);
    for (uint32_t i = 0; i < 64; ++i)
        src8[i] = i;
    CBitmapDib small;
    ASSERT_TRUE(small.Create(4, 4));
    small.StretchFrom(reinterpret_cast<const uint8_t*>(src8.data()), 8, 8, 21, 8 * 4);
    // Every second pixel is taken with no averaging: (3, 1) reads column 6 of row 2, which is 2 *
    // 8 + 6 = 22.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(small.GetPixels()[y * 4 + x], uint32_t((2 * y) * 8 + 2 * x)) << x << "," << y;
}

TEST(ShellBitmap, ThreeByteSourcesPutTheFirstByteInRedAndBadSourcesChangeNothing)
{
    CBitmapDib dib;
    ASSERT_TRUE(dib.Create(1, 1));
    const uint8_t rgb[3] = {0x10, 0x20, 0x30};
    dib.StretchFrom(rgb, 1, 1, 20, -1);
    EXPECT_EQ(dib.GetPixels()[0], 0x102030u);

    dib.Fill(0xABCDEF);
    // The source is all zeros and the bitmap is not, so any call below that wrote a pixel would
    // show.
    const uint8_t row[8] = {};
    dib.StretchFrom(nullptr, 1, 1, 20, -1); // reported, nothing read
    dib.StretchFrom(row, 0, 1, 20, -1);
    // Two four-byte pixels need 8 bytes a row, and the pitch gives 4.
    dib.StretchFrom(row, 2, 1, 21, 4);      // a pitch shorter than a row
    dib.StretchFrom(row, 1, 1, 22, -1);     // another format
    EXPECT_EQ(dib.GetPixels()[0], 0xABCDEFu);
    CBitmapDib none;
    none.StretchFrom(row, 1, 1, 20, -1); // no pixels: nothing
    EXPECT_FALSE(none.Create(0, 5));
}

TEST_F(ShellDialogs, BitmapControlShowsTheButtonFaceAndRefusesASecondAttach)
{
    gui::Window dialog;
    ASSERT_TRUE(dialog.Create("Dialog", "", WS_VISIBLE, gui::Rect::FromSize(0, 0, 100, 100), nullptr, 0));
    gui::Static placeholder, second;
    ASSERT_TRUE(placeholder.Create("", WS_CHILD | WS_VISIBLE, gui::Rect::FromSize(5, 5, 16, 8), &dialog, 12));
    ASSERT_TRUE(second.Create("", WS_CHILD | WS_VISIBLE, gui::Rect::FromSize(5, 20, 16, 8), &dialog, 13));
    CBitmapStatic image;
    ASSERT_TRUE(image.Attach(placeholder, true));
    EXPECT_EQ(image.GetDlgCtrlID(), 12u);
    EXPECT_EQ(image.BufferWidth(), 16);
    // The mask leaves out the top byte, so only the colour is compared. The system colour is
    // converted first because a COLORREF keeps red in its lowest byte.
    EXPECT_EQ(image.Pixels()[0] & 0xFFFFFF, ColorRefToArgb(GetSysColor(COLOR_BTNFACE), 255) & 0xFFFFFF);
    EXPECT_FALSE(image.Attach(second, false));
}
