// The editing dialogs: the key editor's rows, numbers, added and removed values and type changes,
// the in-place editors of one value, and the fields the small dialogs start with and read back.
#include "ZintScript/EditKey.h"
#include "ZintScript/ScriptDialogs.h"
#include "ZintScript/ScriptResources.h"

#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/ListCtrl.h"
#include "Platform/ui/testing/UiTest.h"

#include <gtest/gtest.h>

using namespace Zint;
using namespace Zint::ZintScript;

namespace {

class ScriptDialogs : public gui::uitest::UiTest {
protected:
    // The base class sets up first. The dialogs are built from the script resources, so no test
    // can go on without them.
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(LoadScriptResources());
    }
    // Dereferences without a check, so it may only be used with a dialog that has the value list.
    static gui::ListCtrl& List(gui::Dialog& d) { return *d.GetControl<gui::ListCtrl>(res::IDC_VALUES); }
    // The rows as "num|value|type" lines.
    static std::string Rows(gui::Dialog& d) {
        std::string out;
        gui::ListCtrl& l = List(d);
        for (int r = 0; r < l.GetItemCount(); ++r)
            out += l.GetItemText(r, 0) + "|" + l.GetItemText(r, 1) + "|" + l.GetItemText(r, 2) + "\n";
        return out;
    }
};

} // namespace

// The first answer drives the open editor and only records the rows; they are compared after
// DoModal. The further answers are registered before DoModal too, and the two for the type dialog
// are used in order: the first by AddValue, the second by ChangeSelectedType.
TEST_F(ScriptDialogs, KeyEditorNumbersRowsAndWorksOnACopy) {
    ScriptKey key("mix");
    key.AddValue(kInt).SetInt(4);
    key.AddValue(kToken).SetText("12.5");
    key.AddValue(kBool).SetInt(1);
    std::string shown, afterRemove, afterAdd, afterTypes;
    Answers().AnswerDialog(res::IDD_EDIT_KEY, [&](gui::Dialog& d) {
        // The answer receives the base class, but the dialog run below is an EditKey, so the cast
        // is valid and gives access to its commands.
        auto& editor = static_cast<EditKey&>(d);
        shown = Rows(d);
        const gui::ListCtrl::Column* num = List(d).GetColumn(0);
        EXPECT_EQ(num->heading, "Num");
        EXPECT_EQ(num->format, LVCFMT_CENTER);
        EXPECT_EQ(List(d).GetColumn(2)->heading, "Type");
        // Rows count from 0, so this is the Token, shown with the number 2.
        List(d).ClickItem(1);
        editor.RemoveSelected(); // "Delete value?" answered yes
        afterRemove = Rows(d);
        editor.AddValue(); // the type dialog starts on Float
        afterAdd = Rows(d);
        // With the Token gone, row 1 is the Bool, although its number is still 3.
        List(d).ClickItem(1); // the Bool
        editor.ChangeSelectedType();
        afterTypes = Rows(d);
        return IDOK;
    });
    Answers().AnswerMessageBox(IDYES);
    Answers().AnswerDialog(res::IDD_VALUE_TYPE, [](gui::Dialog& d) {
        EXPECT_EQ(d.GetWindowText(), "Select value type:");
        EXPECT_EQ(d.GetControl<gui::ComboBox>(res::IDC_COMBO)->GetCurSel(), static_cast<int>(kFloat));
        return IDOK;
    });
    Answers().AnswerDialog(res::IDD_VALUE_TYPE, [](gui::Dialog& d) {
        EXPECT_EQ(d.GetWindowText(), "Select new value type:");
        // The type dialog starts on the present type of the value when changing, but on Float when
        // adding.
        EXPECT_EQ(d.GetControl<gui::ComboBox>(res::IDC_COMBO)->GetCurSel(), static_cast<int>(kBool));
        d.GetControl<gui::ComboBox>(res::IDC_COMBO)->SelectByUser(kString);
        return IDOK;
    });
    EditKey dlg;
    dlg.m_key.CopyValuesFrom(key);
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(shown, "1|4|Int\n2|12.5|Token\n3|true|Bool\n");
    // The other rows keep their numbers; the next one is numbered with the row count + 1.
    EXPECT_EQ(afterRemove, "1|4|Int\n3|true|Bool\n");
    // Two rows were left, so the new one gets 2 + 1 = 3 and the number appears twice. Numbers are
    // labels; the values are found by row.
    EXPECT_EQ(afterAdd, "1|4|Int\n3|true|Bool\n3|0.000|Float\n");
    // The Bool never had a text, so as a String it shows an empty one.
    EXPECT_EQ(afterTypes, "1|4|Int\n3||String\n3|0.000|Float\n");
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(MessageBoxes()[0].text, "Delete value?");
    EXPECT_EQ(MessageBoxes()[0].caption, "Zint Script:");
    // The key itself is untouched: the caller copies the working copy back after OK.
    EXPECT_EQ(key.GetNumValues(), 3u);
    // Three values, one removed and one added, give three again.
    EXPECT_EQ(dlg.m_key.GetNumValues(), 3u);
    EXPECT_EQ(dlg.m_key.GetValue(1).GetType(), static_cast<uint32_t>(kString));
}

// Each case opens the dialog on one value, types a text and checks what the value then shows.
TEST_F(ScriptDialogs, ValuesAreEditedInPlaceByTheirTypesDialog) {
    // Typed numbers are read leniently: "abc" gives 0, " 7.25e1" gives 72.5 and "-12x" stops at
    // the x. A float starts with six decimals in the edit but is shown with three.
    const struct {
        uint32_t type;
        const char* start;
        const char* title;
        const char* typed;
        const char* shown;
    } cases[] = {
        {kFloat, "2.500000", "Input float:", "abc", "0.000"},
        {kFloat, "2.500000", "Input float:", " 7.25e1", "72.500"},
        {kInt, "3", "Input int: ", "-12x", "-12"},
        {kString, "old", "Edit string:", "new text", "new text"},
        {kToken, "old", "Edit token:", "tok", "tok"},
    };
    for (const auto& c : cases) {
        ScriptValue v(c.type);
        // All three fields are filled whatever the type, so the start text tells which of them the
        // dialog has taken.
        v.SetFloat(2.5f);
        v.SetInt(3);
        v.SetText("old");
        std::string title, start;
        Answers().AnswerDialog(res::IDD_CHANGE_STRING, [&](gui::Dialog& d) {
            title = d.GetWindowText();
            start = d.GetDlgItemText(res::IDC_EDIT);
            d.SetDlgItemText(res::IDC_EDIT, c.typed);
            return IDOK;
        });
        EXPECT_TRUE(EditValueInPlace(v, nullptr)) << c.title;
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(start, c.start) << c.title;
        EXPECT_EQ(v.ToText(), c.shown) << c.title;
    }
    ScriptValue flag(kBool);
    Answers().AnswerDialog(res::IDD_CHANGE_BOOL, [](gui::Dialog& d) {
        // A new Bool is 0, which checks the second button; the first one stands for 1.
        EXPECT_EQ(d.GetControl<gui::Button>(res::IDC_RADIO2)->GetCheck(), BST_CHECKED);
        d.GetControl<gui::Button>(res::IDC_RADIO1)->Click();
        return IDOK;
    });
    EXPECT_TRUE(EditValueInPlace(flag, nullptr));
    EXPECT_EQ(flag.GetInt(), 1);
    // Cancel stores nothing; other codes have nothing to edit.
    Answers().AnswerDialog(res::IDD_CHANGE_BOOL, IDCANCEL);
    EXPECT_FALSE(EditValueInPlace(flag, nullptr));
    EXPECT_EQ(flag.GetInt(), 1);
    // No answer is registered for code 9, as the call has to return false without opening a
    // dialog.
    ScriptValue odd(9);
    EXPECT_FALSE(EditValueInPlace(odd, nullptr));
}

// Each answer checks the start fields, changes one and closes the dialog; the member read after
// DoModal shows that the entry came back.
TEST_F(ScriptDialogs, SmallDialogsStartWithTheirFieldsAndKeepTheLastEntries) {
    Answers().AnswerDialog(res::IDD_NEW_BLOCK, [](gui::Dialog& d) {
        EXPECT_EQ(d.GetWindowText(), "Create new block:");
        EXPECT_EQ(d.GetDlgItemText(res::IDC_EDIT), "Noname");
        // The focus is checked so that typing goes straight to the field that is usually changed
        // first.
        EXPECT_EQ(gui::Window::GetFocus(), d.GetDlgItem(res::IDC_EDIT));
        d.SetDlgItemText(res::IDC_EDIT2, "id 4");
        return IDCANCEL;
    });
    NewBlock block;
    EXPECT_EQ(block.DoModal(), IDCANCEL);
    EXPECT_EQ(block.m_id, "id 4"); // read back on Cancel as on OK

    Answers().AnswerDialog(res::IDD_NEW_KEY, [](gui::Dialog& d) {
        auto* types = d.GetControl<gui::ComboBox>(res::IDC_COMBO);
        // The list position is the type number: entry 7 comes back below as Float4, so the order
        // of the entries must match NewKeyType.
        EXPECT_EQ(types->GetCount(), 12);
        EXPECT_EQ(types->GetLBText(types->GetCurSel()), "String");
        EXPECT_EQ(types->GetLBText(11), "Variable");
        EXPECT_EQ(d.GetDlgItemText(res::IDC_EDIT), "default");
        types->SelectByUser(7);
        return IDOK;
    });
    NewKey key;
    ASSERT_EQ(key.DoModal(), IDOK);
    EXPECT_EQ(key.m_type, static_cast<int>(NewKeyType::Float4));

    Answers().AnswerDialog(res::IDD_INSERT, [](gui::Dialog& d) {
        // The second button is the default and means a key, so choosing the first must leave
        // m_keyChosen false.
        EXPECT_EQ(d.GetControl<gui::Button>(res::IDC_RADIO2)->GetCheck(), BST_CHECKED);
        EXPECT_EQ(gui::Window::GetFocus(), d.GetDlgItem(res::IDC_RADIO2));
        d.GetControl<gui::Button>(res::IDC_RADIO1)->Click();
        return IDOK;
    });
    InsertSome insert;
    ASSERT_EQ(insert.DoModal(), IDOK);
    EXPECT_FALSE(insert.m_keyChosen);

    Answers().AnswerDialog(res::IDD_FIND, [](gui::Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(res::IDC_EDIT), "door");
        EXPECT_EQ(d.GetControl<gui::Button>(res::IDC_SEARCH_UP)->GetCheck(), BST_CHECKED);
        d.GetControl<gui::Button>(res::IDC_BY_VALUE)->Click();
        return IDOK;
    });
    FindKeyDialog find;
    // Members set before DoModal are the start values of the controls, which is how a dialog can
    // open with earlier entries.
    find.m_text = "door";
    find.m_searchUp = 1;
    ASSERT_EQ(find.DoModal(), IDOK);
    EXPECT_EQ(find.m_byValue, 1);

    Answers().AnswerDialog(res::IDD_REPLACE, [](gui::Dialog& d) {
        EXPECT_EQ(d.GetWindowText(), "Replace value in selection:");
        EXPECT_EQ(gui::Window::GetFocus(), d.GetDlgItem(res::IDC_EDIT2));
        // Longer texts than a file can hold are cut at the edit.
        auto* edit = d.GetControl<gui::Edit>(res::IDC_EDIT2);
        // Selecting everything first makes ReplaceSel replace the start text instead of adding to
        // it, so the length below counts the new text alone.
        edit->SetSel(0, -1);
        edit->ReplaceSel(std::string(2000, 'x'));
        return IDOK;
    });
    ReplaceValueDialog replace;
    ASSERT_EQ(replace.DoModal(), IDOK);
    // Of the 2000 characters the edit keeps 1019.
    EXPECT_EQ(replace.m_replacement.size(), 1019u);
}
