/*
 * Checks the String class around the points where its behaviour changes: the step from inline to
 * heap storage at 32 characters, null and empty text, sources that lie inside the string itself,
 * and the longest length it can hold. Contents are compared along with HasHeapCopy(), so that a
 * change of storage that loses text is noticed. Tests that expect an assertion collect the reports
 * and go on.
 */
#include "Kernel/String.h"

#include "ReportRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Zint::String;
using Zint::Test::ScopedCollect;

namespace {

// Heap copy exactly when the text reaches 32 characters.
TEST(String, InlineUpTo31HeapFrom32)
{
    struct Case { int length; bool heap; };
    for (Case c : {Case{0, false}, {1, false}, {31, false}, {32, true}, {33, true}, {1000, true}}) {
        const std::string text(size_t(c.length), 'a');
        String s(text.c_str());
        EXPECT_EQ(s.HasHeapCopy(), c.heap) << c.length;
        EXPECT_EQ(s.GetLength(), c.length);
        EXPECT_STREQ(s.GetText(), text.c_str());
        EXPECT_EQ(s.IsEmpty(), c.length == 0);
    }
}

TEST(String, AppendCrossesToHeapAndKeepsText)
{
    struct Case { int start; int added; bool heap; };
    // The total length decides, not the length of either part: 10 + 21 = 31 stays inline and 10 +
    // 22 = 32 moves to the heap. The pair 40 + 3 starts on the heap and has to grow there.
    for (Case c : {Case{0, 5, false}, {0, 32, true}, {30, 1, false}, {31, 1, true}, {10, 21, false},
                   {10, 22, true}, {40, 3, true}}) {
        const std::string a(size_t(c.start), 'x'), b(size_t(c.added), 'y');
        String s(a.c_str());
        s.Append(b.c_str());
        EXPECT_EQ(s.HasHeapCopy(), c.heap) << c.start << "+" << c.added;
        EXPECT_EQ(s.GetLength(), c.start + c.added);
        EXPECT_EQ(std::string(s.GetText()), a + b);
    }
}

TEST(String, AppendToEmptyIsAssign)
{
    String a, b;
    a.Append("hello");
    b.Assign("hello");
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.GetLength(), 5);
    String s("ab");
    s += "cd";
    s.AppendString(String("ef"));
    EXPECT_STREQ(s.GetText(), "abcdef");
    // 3 + 40 characters put the result on the heap. It is a temporary, so its text may be used
    // only within this statement.
    EXPECT_STREQ(String::Concat(String("abc"), String(std::string(40, 'z').c_str())).GetText(),
                 ("abc" + std::string(40, 'z')).c_str());
}

TEST(String, EmptyReadsAsEmptyTextAndNullEmpties)
{
    String s;
    EXPECT_STREQ(s.GetText(), "");
    EXPECT_TRUE(s.IsEmpty());
    // Fifty characters force a heap copy, so the checks after Assign(nullptr) show that it is
    // given up and not just cut to zero length.
    s = std::string(50, 'q').c_str();
    s.Assign(nullptr);
    EXPECT_STREQ(s.GetText(), "");
    EXPECT_FALSE(s.HasHeapCopy());
    EXPECT_EQ(s.GetLength(), 0);

    ScopedCollect collect;
    // Constructing from null also gives an empty string, but reports a failed assertion.
    String fromNull(nullptr);
    EXPECT_TRUE(fromNull.IsEmpty());
    EXPECT_TRUE(collect.Saw("Assertion failed! (str)"));
}

TEST(String, EqualityIsCaseSensitive)
{
    EXPECT_TRUE(String("Abc") == String("Abc"));
    EXPECT_FALSE(String("Abc") == String("abc"));
    EXPECT_TRUE(String("Abc").Equals("Abc"));
    EXPECT_FALSE(String("Abc").Equals("ABC"));
    EXPECT_TRUE(String().Equals(""));
}

TEST(String, CopiesAndSelfReferences)
{
    const std::string longText(40, 'L');
    String a(longText.c_str());
    String b(a);
    // The source changes after the copy was made, so b must hold its own text and not share a's
    // heap copy.
    a = "short";
    EXPECT_STREQ(b.GetText(), longText.c_str());
    b = a;
    EXPECT_STREQ(b.GetText(), "short");
    b = b;
    EXPECT_STREQ(b.GetText(), "short");

    // Assigning or appending a text that lives inside the string itself.
    String c(longText.c_str());
    // The source is the last 5 of 40 characters in the string's own storage, so it must be read
    // before that storage is released or overwritten. The append below has the same hazard, since
    // its source is the text being extended: 5 + 5 = 10.
    c.Assign(c.GetText() + 35);
    EXPECT_STREQ(c.GetText(), "LLLLL");
    c.Append(c.GetText());
    EXPECT_STREQ(c.GetText(), "LLLLLLLLLL");

    // Growing, erasing and inserting make the vector copy or move strings of both storage kinds,
    // with lengths 0, 3, 6 up to 57. Erasing index 2 removes length 6, and "front" shifts the rest
    // by one, so index 3 holds length 9.
    std::vector<String> v;
    for (int i = 0; i < 20; ++i)
        v.emplace_back(std::string(size_t(i * 3), char('a' + i % 26)).c_str());
    v.erase(v.begin() + 2);
    v.insert(v.begin(), String("front"));
    EXPECT_STREQ(v[0].GetText(), "front");
    EXPECT_EQ(v[3].GetLength(), 9);
    EXPECT_EQ(v.back().GetLength(), 57);
}

TEST(String, LongerThanTheLengthFieldIsCut)
{
    ScopedCollect collect;
    // 70000 is over the limit of 65535. If the length merely wrapped at 16 bits it would read
    // 4464; instead the text is cut to match the stored length. A full string takes nothing more
    // from Append, and both calls report an error.
    const std::string huge(70000, 'h');
    String s(huge.c_str());
    EXPECT_EQ(s.GetLength(), 65535);
    EXPECT_EQ(std::string(s.GetText()).size(), 65535u);
    s.Append("more");
    EXPECT_EQ(s.GetLength(), 65535);
    EXPECT_GE(collect.Errors(), 2);
}

} // namespace
