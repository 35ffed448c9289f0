/*
 * Checks LineParser, which splits a line into an optional leading value and arguments with
 * parameters and extra info, and at the end the UnderscoreToCamelCase helper. Tables of lines run
 * under several Configs: Apply sets the parser up, Parse reads the line, and Render turns the
 * stored tables back into one string to compare. Failing lines are checked for the exact message
 * and character position. Further tests cover the memory pool, out-of-range reads, length limits
 * and random lines.
 */
#include "Kernel/LineParser.h"
#include "Kernel/String.h"
#include "ReportRecorder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using Zint::LineParser;

namespace {

// Renders the parse result: the value, then "|arg=p1,p2:info" per argument; quoted arguments in quotes.
std::string Render(const LineParser& lp)
{
    // A std::string cannot be built from null, so this needs GetValue to give an empty string when
    // the line has no value, also after a failed parse.
    std::string out = lp.GetValue();
    for (int i = 0; i < lp.GetNumArgs(); ++i) {
        out += '|';
        out += lp.IsArgQuoted(i) ? "'" + std::string(lp.GetArg(i)) + "'" : std::string(lp.GetArg(i));
        for (int j = 0; j < lp.GetNumParams(i); ++j) {
            out += j == 0 ? '=' : ',';
            out += lp.GetParam(i, j);
            // Null here means the parameter has no extra info, so no colon is written.
            if (const char* x = lp.GetParamExtraInfo(i, j))
                out += std::string(":") + x;
        }
    }
    return out;
}

// The named configs below fill these fields by position, so the order of the fields matters. A 0
// for closing or endChar means the line has no such character.
struct Config
{
    bool valueFirst = false;
    char argSep = ';';
    char closing = 0;
    char endChar = 0;
    char paramStart = '=';
};

void Apply(LineParser& lp, const Config& c)
{
    // These parsers are built without a pool of their own, and Parse fails with a memory error
    // unless growing is allowed.
    lp.SetGrowPool(true);
    lp.SetValueFirst(c.valueFirst);
    lp.SetArgumentSeparator(c.argSep);
    lp.SetClosingSeparator(c.closing);
    lp.SetEndCharacter(c.endChar);
    lp.SetParameterStart(c.paramStart);
}

struct OkCase
{
    Config config;
    const char* line;
    const char* expected;
};

const Config kDefault{};
const Config kValue{true};
const Config kColon{false, ':'};
const Config kClose{false, ';', ')'};
const Config kComment{false, ';', 0, '#'};
const Config kValueComment{true, ';', 0, '#'};
// With the separators and the parameter start all 0, everything after "Value:" is one argument and
// "=" is an ordinary character: "rest=x" stays whole.
const Config kExport{true, 0, 0, 0, 0};

TEST(LineParser, ParsesLines)
{
    // In a quoted parameter a decimal code between backticks becomes that character: 59 gives ";"
    // and 39 gives the quote. Codes that are 0, too long, not numeric or unfinished stay as
    // written, and so does a code in a quoted argument. With a closing separator, ")" ends the
    // parameter list and the next argument needs no ";". Empty arguments between separators are
    // skipped.
    const OkCase cases[] = {
        {kDefault, "a;b;c", "|a|b|c"},
        {kDefault, "a=p,q,r", "|a=p,q,r"},
        {kDefault, "a = p , q , r", "|a=p,q,r"},
        {kDefault, "  ;; a ;  ", "|a"},
        {kDefault, "", ""},
        {kDefault, "a=p:x,q", "|a=p:x,q"},
        {kDefault, "a = p, q : info", "|a=p,q:info"},
        {kDefault, "a=p :x y", "|a=p:x"},
        {kDefault, "'quoted arg' = 'quoted param' ; g", "|'quoted arg'=quoted param|g"},
        {kDefault, "a='x`59`y'", "|a=x;y"},
        {kDefault, "a='`39`'", "|a='"},
        {kDefault, "a='`5'", "|a=`5"},
        {kDefault, "a='`abc`'", "|a=`abc`"},
        {kDefault, "a='`0`'", "|a=`0`"},
        {kDefault, "a='`12345`'", "|a=`12345`"},
        {kDefault, "a='p`'", "|a=p`"},
        {kDefault, "'`59`'", "|'`59`'"},
        {kDefault, "a=b=c", "|a=b=c"},
        {kDefault, "a\nb", "|a"},
        {kValue, "value: alpha = p, q : info ; 'quoted arg' = 'quoted param' ; gamma",
         "value|alpha=p,q:info|'quoted arg'=quoted param|gamma"},
        {kValue, "  v  :  a", "v|a"},
        {kValue, "v", "v"},
        {kValue, ": a", "|a"},
        {kColon, "category:model", "|category|model"},
        {kClose, "a=p,q) b=r)", "|a=p,q|b=r"},
        {kClose, "a=p,;b=q)", "|a=p|b=q"},
        {kClose, "a=p:x)", "|a=p:x"},
        {kComment, "a=p #comment", "|a=p"},
        {kComment, "a=p#c", "|a=p"},
        {kComment, "# all comment", ""},
        {kValueComment, "val #c", "val"},
        {kExport, "Value: rest=x", "Value|rest=x"},
    };
    for (const OkCase& c : cases) {
        LineParser lp;
        Apply(lp, c.config);
        EXPECT_TRUE(lp.Parse(c.line)) << c.line << ": " << lp.GetMessage();
        EXPECT_EQ(Render(lp), c.expected) << c.line;
        EXPECT_STREQ(lp.GetMessage(), "") << c.line;
        // A position of -1 goes with success here; a failed line gives the offset of the offending
        // character.
        EXPECT_EQ(lp.GetErrorPosition(), -1) << c.line;
    }
}

struct ErrCase
{
    Config config;
    const char* line;
    const char* message;
    int position;
};

TEST(LineParser, ReportsErrorsWithPositions)
{
    // Positions count from 0, and an error found at the end of the line gives the line's length:
    // the four characters of 'abc report 4. The outcome depends on the config as well: "a=p"
    // parses by default, but fails at 3 when ")" has to close the parameters.
    const ErrCase cases[] = {
        {kValue, "  ;x", "Syntax error: waiting for value, bad symbol", 2},
        {kValue, "'v'", "Syntax error: waiting for value, bad symbol", 0},
        {kValue, "val=x", "Syntax error: reading value, bad symbol", 3},
        {kValue, "val x", "Syntax error: waiting value separator, no symbol", 4},
        {kDefault, "a;:", "Syntax error: waiting for arg, bad symbol", 2},
        {kDefault, "=p", "Syntax error: no argument for params", 0},
        {kDefault, "a;=b", "Syntax error: no argument for params", 2},
        {kClose, ")", "Syntax error: no argument for params", 0},
        {kDefault, "ab'c", "Syntax error: reading arg, string symbol", 2},
        {kClose, "ab)c", "Syntax error: reading arg, close param separator", 2},
        {kDefault, "'abc", "Syntax error: string is not finished", 4},
        {kDefault, "a='p", "Syntax error: string is not finished", 4},
        {kDefault, "a b", "Syntax error: waiting for params, bad symbol", 2},
        {kDefault, "'a' b", "Syntax error: waiting for params, bad symbol", 4},
        {kDefault, "a=", "Syntax error: waiting params, string over", 2},
        {kDefault, "a=p, ", "Syntax error: waiting params, string over", 5},
        {kDefault, "a=:x", "Syntax error: no param for ex info", 2},
        {kDefault, "a=,", "Syntax error: bad syntax", 2},
        {kDefault, "a==", "Syntax error: bad syntax", 2},
        {kDefault, "a=;", "Syntax error: bad syntax", 2},
        {kDefault, "a='p''q'", "Syntax error: bad syntax", 5},
        {kDefault, "a=p:,", "Syntax error: bad syntax", 4},
        {kClose, "a=p;", "Syntax error: bad syntax", 3},
        {kClose, "a=p:x;", "Syntax error: bad syntax", 5},
        {kClose, "a=p:x", "Syntax error: bad syntax", 5},
        {kClose, "a=p", "Syntax error: syntax error", 3},
        {kDefault, "a=p:", "Syntax error: ex param info not found", 4},
        {kDefault, "a=p: ", "Syntax error: ex param info not found", 5},
        {kDefault, "a=p:x=y", "Syntax error: bad ex param", 5},
        {kDefault, "a=p:x'", "Syntax error: string symbol detected at ex param", 5},
        {kExport, "Value: rest x", "Syntax error: waiting for params, bad symbol", 12},
    };
    for (const ErrCase& c : cases) {
        LineParser lp;
        Apply(lp, c.config);
        EXPECT_FALSE(lp.Parse(c.line)) << c.line;
        EXPECT_STREQ(lp.GetMessage(), c.message) << c.line;
        EXPECT_EQ(lp.GetErrorPosition(), c.position) << c.line;
    }
}

TEST(LineParser, KeepsTokensStoredBeforeAnError)
{
    LineParser lp;
    lp.SetGrowPool(true);
    // The missing separator before "c" stops the parse, but "b" was stored by then and stays
    // readable along with the first argument.
    ASSERT_FALSE(lp.Parse("a=p,q;b c"));
    EXPECT_EQ(Render(lp), "|a=p,q|b");
}

TEST(LineParser, QuotedMaskAndExtraInfoFlags)
{
    LineParser lp;
    lp.SetGrowPool(true);
    ASSERT_TRUE(lp.Parse("x;'y z'=p:i, q, r :j;w"));
    // Bit i of the mask stands for argument i, so quoting the second argument alone gives 2.
    EXPECT_EQ(lp.GetQuotedMask(), 2u);
    EXPECT_FALSE(lp.IsArgQuoted(0));
    EXPECT_TRUE(lp.IsArgQuoted(1));
    // Parameters 0 and 2 of this argument have extra info, hence 1 + 4 = 5.
    EXPECT_EQ(lp.GetExtraInfoFlags(1), 0x5);
    EXPECT_EQ(lp.GetExtraInfoFlags(0), 0);
    // Extra infos are numbered across the whole line, so 0 and 1 are the ones of "p" and "r".
    ASSERT_EQ(lp.GetNumExtraInfos(), 2);
    EXPECT_STREQ(lp.GetExtraInfo(0), "i");
    EXPECT_STREQ(lp.GetExtraInfo(1), "j");
    EXPECT_EQ(lp.GetTotalParams(), 3);
    // The eight tokens are x, "y z", p, i, q, r, j and w; extra infos count like arguments and
    // parameters.
    EXPECT_EQ(lp.GetNumTokens(), 8);
    EXPECT_STREQ(lp.GetParams(1)[2], "r");
    // Out-of-range reads are empty, never past the tables.
    EXPECT_EQ(lp.GetArg(3), nullptr);
    EXPECT_EQ(lp.GetParam(1, 3), nullptr);
    EXPECT_EQ(lp.GetNumParams(-1), 0);
    EXPECT_EQ(lp.GetExtraInfo(2), nullptr);
}

TEST(LineParser, ExtraInfoBeyondSixteenthParameterKeepsItsToken)
{
    std::string line = "a=";
    // Builds p0 to p17 with the info on the last one, index 17. The flags stay 0 for it, so a
    // caller has to ask GetParamExtraInfo and cannot rely on the flags alone.
    for (int i = 0; i < 18; ++i)
        line += "p" + std::to_string(i) + (i == 17 ? ":late" : ",");
    LineParser lp;
    lp.SetGrowPool(true);
    ASSERT_TRUE(lp.Parse(line.c_str()));
    EXPECT_EQ(lp.GetNumParams(0), 18);
    EXPECT_EQ(lp.GetExtraInfoFlags(0), 0);
    EXPECT_STREQ(lp.GetParamExtraInfo(0, 17), "late");
}

TEST(LineParser, CallerPool)
{
    // Aligned on purpose, so that the parse fails for lack of room and not because of the start
    // address. No character is at fault, which is why the position stays -1.
    alignas(8) unsigned char small[32];
    LineParser tiny(small, sizeof(small));
    EXPECT_FALSE(tiny.Parse("alpha=p,q,r;beta;gamma"));
    EXPECT_STREQ(tiny.GetMessage(), "Memory error: can't prepare parse buffers");
    EXPECT_EQ(tiny.GetErrorPosition(), -1);
    EXPECT_EQ(tiny.GetNumArgs(), 0);

    // An odd start address still gives aligned tables.
    std::vector<unsigned char> big(1024);
    // Starting one byte in and claiming 1000 bytes still stays inside the 1024 allocated.
    LineParser lp(big.data() + 1, 1000);
    ASSERT_TRUE(lp.Parse("alpha=p,q,r;beta;gamma"));
    EXPECT_EQ(Render(lp), "|alpha=p,q,r|beta|gamma");
    EXPECT_TRUE(lp.GetFlags() & LineParser::FLAG_CALLER_POOL);

    // A growing parser replaces a small caller pool by its own.
    LineParser grow(small, sizeof(small));
    // The cleared flag afterwards shows that the parser no longer works in the caller's memory.
    grow.SetGrowPool(true);
    ASSERT_TRUE(grow.Parse("alpha=p,q,r;beta;gamma"));
    EXPECT_FALSE(grow.GetFlags() & LineParser::FLAG_CALLER_POOL);

    LineParser none;
    EXPECT_FALSE(none.Parse("a"));
    EXPECT_STREQ(none.GetMessage(), "Memory error: can't prepare parse buffers");
}

TEST(LineParser, RefusesOverlongLines)
{
    // The limit holds even though the pool may grow. The same parser then accepts a line of
    // MAX_LINE - 1 characters, so a refusal does not block later use.
    const std::string line(LineParser::MAX_LINE + 10, 'a');
    LineParser lp;
    lp.SetGrowPool(true);
    EXPECT_FALSE(lp.Parse(line.c_str()));
    EXPECT_EQ(lp.GetErrorPosition(), -1);
    EXPECT_TRUE(lp.Parse(std::string(LineParser::MAX_LINE - 1, 'a').c_str()));
}

TEST(LineParser, AddTokenNeverWritesPastTheBuffer)
{
    LineParser lp;
    lp.SetGrowPool(true);
    char* buf = nullptr;
    uint32_t size = 0;
    // AddToken writes into the buffer handed out here, so this has to come first.
    ASSERT_TRUE(lp.PrepareBuffers("a", &buf, &size));
    // Eight characters longer than the whole buffer, so the token cannot fit wherever writing
    // starts.
    const std::string big(size + 8, 'x');
    Zint::Test::ScopedCollect log;
    EXPECT_EQ(lp.AddToken(big.data(), big.data() + big.size(), buf, size, false), nullptr);
    EXPECT_TRUE(log.Saw("((end - begin) + 1) < (charBufferSize - m_BufferPointer)"));
    EXPECT_FALSE(lp.PrepareBuffers("a", nullptr, &size));
    EXPECT_TRUE(log.Saw("charBuffer != NULL"));
}

// Random lines over the configured characters: whatever the outcome, every table stays inside the pool
// (the address sanitizer watches) and every stored token is readable.
TEST(LineParser, RandomLinesStayInsideThePool)
{
    // Mostly characters with a meaning to some config, so that short lines reach many parser
    // states. The terminating zero is left out of the draw below, as it would end the line early.
    const char alphabet[] = "ab ;,=':)#`5\t";
    std::mt19937 rng(1234);
    const Config configs[] = {kDefault, kValue, kClose, kComment, kColon};
    for (int n = 0; n < 3000; ++n) {
        std::string line;
        const int len = static_cast<int>(rng() % 40);
        for (int i = 0; i < len; ++i)
            line += alphabet[rng() % (sizeof(alphabet) - 1)];
        // A heap block of exactly the size passed on, so the sanitizer notices even one byte
        // written past it.
        std::vector<unsigned char> pool(4096);
        LineParser lp(pool.data(), static_cast<uint32_t>(pool.size()));
        const Config& c = configs[n % 5];
        // Set by hand instead of through Apply, which would allow growing and let the parser leave
        // the pool under test.
        lp.SetValueFirst(c.valueFirst);
        lp.SetArgumentSeparator(c.argSep);
        lp.SetClosingSeparator(c.closing);
        lp.SetEndCharacter(c.endChar);
        const bool ok = lp.Parse(line.c_str());
        if (!ok) {
            // A line may fail on syntax, but 4096 bytes have to be enough for fewer than 40
            // characters.
            EXPECT_STRNE(lp.GetMessage(), "Memory error: can't prepare parse buffers") << line;
        }
        EXPECT_LE(lp.GetErrorPosition(), len);
        // Render reads each stored token, which exposes a bad pointer or a missing terminator. The
        // bound leaves room for the separators and quotes that Render adds.
        size_t chars = Render(lp).size();
        EXPECT_LE(chars, line.size() * 2 + 64);
    }
}

TEST(LineParser, UnderscoreToCamelCase)
{
    // Underscores vanish, also at the ends and when doubled, and the letter after them becomes a
    // capital. Capitals already present stay.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"max_size", "MaxSize"}, {"_a_b", "AB"}, {"abc", "Abc"}, {"", ""},
        {"a__b", "AB"},          {"x1_y", "X1Y"}, {"Mixed_Case_", "MixedCase"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Zint::UnderscoreToCamelCase(c.in).GetText(), c.out) << c.in;
    // The result is cut at 255 characters, and null gives an empty string.
    EXPECT_EQ(Zint::UnderscoreToCamelCase(std::string(400, 'a').c_str()).GetLength(), 255);
    EXPECT_STREQ(Zint::UnderscoreToCamelCase(nullptr).GetText(), "");
}

} // namespace
