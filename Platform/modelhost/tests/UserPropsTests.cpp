// The rules of node user properties (UserProps.h) as a table of buffers and reads.
#include "Platform/modelhost/UserProps.h"

#include <gtest/gtest.h>

using namespace Zint::Host;

TEST(UserProps, ReadsFollowTheRules)
{
    // Line ends are mixed on purpose (\r\n, \n and a lone \r), and so are the spaces around keys
    // and values.
    const UserPropBuffer buf(
        "Zmf.Mesh = true\r\n"
        "  zmf.setname=  crate one  \n"
        "Zmf.Frames = 12\r"
        "Zmf.Bad = 12x\n"
        "Zmf.Float = -2.5e1\n"
        "Zmf.Quoted = \"a:b\"\n"
        "Zmf.Empty =\n"
        "Zmf.Bare\n"
        "Zmf.Eq = a=b\n"
        "Zmf.Mesh = false\n"
        "Zmf.Yes = YES\n"
        "Zmf.Zero = 0\n"
        " = orphan\n");
    // Each row gives the outcome of four reads of one key. A failed read needs its own marker,
    // since false and 0 are real values.
    struct Case {
        const char* key;
        bool exists;
        const char* text;  // null: not read as a string
        int boolRead;      // -1 does not read, else the value
        int intRead;       // INT32_MIN does not read
    };
    const Case cases[] = {
        {"Zmf.Mesh", true, "true", 1, INT32_MIN},        // the first line of a key counts
        {"ZMF.MESH", true, "true", 1, INT32_MIN},        // keys ignore case
        {"Zmf.SetName", true, "crate one", -1, INT32_MIN},
        {"Zmf.Frames", true, "12", 1, 12},               // a non-zero integer reads true
        {"Zmf.Bad", true, "12x", -1, INT32_MIN},
        {"Zmf.Float", true, "-2.5e1", -1, INT32_MIN},
        {"Zmf.Quoted", true, "\"a:b\"", -1, INT32_MIN},  // quotes stay
        {"Zmf.Empty", true, "", -1, INT32_MIN},
        {"Zmf.Bare", true, "", -1, INT32_MIN},
        {"Zmf.Eq", true, "a=b", -1, INT32_MIN},
        {"Zmf.Yes", true, "YES", 1, INT32_MIN},
        {"Zmf.Zero", true, "0", 0, 0},
        {"Zmf.Missing", false, nullptr, -1, INT32_MIN},
        {"", false, nullptr, -1, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(buf.Exists(c.key), c.exists);
        std::string s;
        EXPECT_EQ(buf.GetString(c.key, s), c.text != nullptr);
        if (c.text) {
            EXPECT_EQ(s, c.text);
        }
        bool b = false;
        // The return value says whether the text parsed; the value itself is compared only where a
        // successful read is expected.
        EXPECT_EQ(buf.GetBool(c.key, b), c.boolRead >= 0);
        if (c.boolRead >= 0) {
            EXPECT_EQ(b, c.boolRead == 1);
        }
        int i = 0;
        EXPECT_EQ(buf.GetInt(c.key, i), c.intRead != INT32_MIN);
        if (c.intRead != INT32_MIN) {
            EXPECT_EQ(i, c.intRead);
        }
    }
    float f = 0;
    EXPECT_TRUE(buf.GetFloat("Zmf.Float", f));
    EXPECT_FLOAT_EQ(f, -25.0f);
    // The whole value has to be a number: 12x fails although it starts with one.
    EXPECT_FALSE(buf.GetFloat("Zmf.Bad", f));
    EXPECT_FALSE(ParseUserFloat("nan", f));
    int big = 0;
    // 99999999999 is above the largest 32-bit int, 2147483647, and is refused rather than clamped.
    EXPECT_FALSE(ParseUserInt("99999999999", big));
}

TEST(UserProps, WritesReplaceTheFirstLineOrAppend)
{
    // B has no '=' and the last line has no line end, so the writes below have to supply both.
    UserPropBuffer buf("A = 1\r\nB\r\nc = 3");
    // The key matches without regard to case, but the line keeps its own spelling: "A", not "a".
    buf.SetInt("a", 5);
    buf.SetString("b", "two words");
    buf.SetBool("D", true);
    buf.SetString("bad=key", "x");  // not a key
    // D is appended, and the line of c gains a line end first so that the two don't run together.
    // The key with '=' in it leaves no trace: read back, it would end at that '='.
    EXPECT_EQ(buf.Text(), "A = 5\r\nB = two words\r\nc = 3\r\nD = true\r\n");
    int v = 0;
    EXPECT_TRUE(buf.GetInt("A", v));
    EXPECT_EQ(v, 5);
    ASSERT_EQ(buf.Entries().size(), 4u);
    EXPECT_EQ(buf.Entries()[1].value, "two words");
}

TEST(UserProps, RemoveTakesOutEveryLineOfTheKey)
{
    struct Case {
        const char* text;
        const char* key;
        const char* left;
        bool removed;
    };
    // The lines that stay keep their own line ends. When the last line goes, the line end before
    // it goes too, so the first row leaves "Zmf.SetName = a" with nothing after it. The last row
    // shows that the whole key must match: Ab doesn't remove A.
    const Case cases[] = {
        {"Zmf.Mesh = true\r\nZmf.SetName = a\r\nzmf.mesh = false", "ZMF.MESH", "Zmf.SetName = a", true},
        {"A = 1\nB = 2\n", "A", "B = 2\n", true},
        {"A = 1\rB\rC = 3", "B", "A = 1\rC = 3", true},
        {"A = 1", "A", "", true},
        {"A = 1\r\nB = 2", "Ab", "A = 1\r\nB = 2", false},
    };
    for (const Case& c : cases) {
        UserPropBuffer buf(c.text);
        EXPECT_EQ(buf.Remove(c.key), c.removed) << c.text;
        EXPECT_EQ(buf.Text(), c.left) << c.text;
        // Holds for the row that removes nothing as well, since its key was never there.
        EXPECT_FALSE(buf.Exists(c.key)) << c.text;
    }
}
