// Case-blind text: only A-Z fold, so bytes next to the letters and bytes above 127 keep their identity.
#include "Platform/win32/AsciiCase.h"

#include <gtest/gtest.h>

using namespace Zint;

TEST(AsciiCase, EqualsAndPrefixFoldOnlyAsciiLetters)
{
    struct Row {
        std::string_view a, b;
        bool equal;
        bool aStartsWithB;
    } rows[] = {
        {"Data\\Maps", "data\\maps", true, true},
        {"ABCXYZ", "abcxyz", true, true},
        {"", "", true, true},
        {"abc", "", false, true},
        {"", "a", false, false},
        {"ab", "abc", false, false},
        {"Archive.VFS", "arch", false, true},
        // '@' and '[' lie just outside 'A'-'Z', '`' and '{' just outside 'a'-'z'.
        {"@", "`", false, false},
        {"[", "{", false, false},
        // Bytes above 127 are not folded (Latin-1 capitals stay apart from their small letters).
        {"\xC4", "\xE4", false, false},
        // An embedded NUL is compared like any byte.
        {std::string_view("a\0B", 3), std::string_view("A\0b", 3), true, true},
        {std::string_view("a\0B", 3), std::string_view("a\0c", 3), false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << '"' << r.a << "\" / \"" << r.b << '"');
        EXPECT_EQ(Ascii::EqualsNoCase(r.a, r.b), r.equal);
        EXPECT_EQ(Ascii::EqualsNoCase(r.b, r.a), r.equal);
        EXPECT_EQ(Ascii::StartsWithNoCase(r.a, r.b), r.aStartsWithB);
    }
}

TEST(AsciiCase, ToLowerKeepsLengthAndNonLetters)
{
    EXPECT_EQ(Ascii::ToLower("Shaders\\Default.FX"), "shaders\\default.fx");
    EXPECT_EQ(Ascii::ToLower("@[`{\xC4"), "@[`{\xC4");
    EXPECT_EQ(Ascii::ToLower(std::string_view("A\0Z", 3)), std::string("a\0z", 3));
    static_assert(Ascii::Lower('Q') == 'q' && Ascii::Lower('q') == 'q' && Ascii::Lower('@') == '@');
}
