/*
 * Runs the FX preprocessor on texts held in memory and checks the lines, messages and defines that
 * result. A test adds named files to FXFiles, then Preprocess runs the parser, joins the output in
 * a PreRun and leaves the messages in its RecordingReader. Files are added before the parse,
 * because includes are looked up by name while it runs. A bad condition or a missing include is
 * reported and the parse goes on, whereas broken block structure makes PreprocessFile return
 * false. Messages are compared in full, so their wording and line numbers are fixed here.
 */
#include "Kernel/FXParser.h"
#include "ReportRecorder.h"
#include "FXTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Zint::FXDefines;
using Zint::FXParser;
using Zint::Test::FXFiles;
using Zint::Test::RecordingReader;

struct PreRun
{
    bool ok = false;
    std::string out; // output lines joined by '|'
    // Preprocess resets out but does not clear this, so a test that reuses a PreRun checks its
    // messages before the next run.
    RecordingReader reader;
};

void Preprocess(PreRun& run, FXParser& parser, const char* name, FXDefines* defines = nullptr)
{
    // With null defines the parser collects into its own table, which the Includes test reads
    // through GetOwnDefines.
    run.ok = parser.PreprocessFile(name, &run.reader, defines);
    run.out.clear();
    for (int i = 0; i < parser.GetNumOutputLines(); ++i)
        run.out += (i ? "|" : "") + std::string(parser.GetOutputLine(i));
}

} // namespace

TEST(FXPreprocess, ConditionTable)
{
    // A lone name is judged by its value: 0 fails, the word abc passes, and a name without a
    // define fails. EDITOR and true hold with no define at all, and -1 counts as false. Incomplete
    // conditions such as "1 <" are false too, but do not fail the run.
    const struct
    {
        const char* defines; // "#define" lines
        const char* condition;
        bool expected;
    } cases[] = {
        {"#define Y 1\n#define X 0\n#define Z 0\n", "X || Y && Z", true},
        {"#define X 1\n#define Y 0\n#define Z 1\n", "X && Y || Z", true},
        {"#define X 1\n#define Y 0\n#define Z 0\n", "X && Y || Z", false},
        {"#define X 0\n", "X", false},
        {"#define X abc\n", "X", true},
        {"", "X", false},
        {"", "-1", false},
        {"", "(1) && !(0)", true},
        {"", "((1 && (0 || 1)))", true},
        {"", "trueish", false},
        {"", "true", true},
        {"", "EDITOR", true},
        {"", "!X", true},
        {"#define A 3\n", "A == 3", true},
        {"#define A 3\n", "A != 3", false},
        {"#define A 3\n", "A >= 4 || A < 4", true},
        {"", "2.5 > 2", true},
        {"", "0x10 == 16", true},
        {"", "1 <", false},
        {"", "", false},
        {"", "0", false},
        {"", "1 // comment", true},
        {"#define V 2\n#undef V\n", "V", false},
        {"", "&& 1", false},
    };
    for (const auto& c : cases) {
        FXFiles files;
        // Both branches print something, so a false condition cannot be mistaken for a run that
        // produced no output.
        files.Add("cond.fx", std::string(c.defines) + "#if " + c.condition + "\nyes\n#else\nno\n#endif\n");
        // A new parser for each row keeps the defines of one row from deciding the next.
        FXParser parser;
        PreRun run;
        Preprocess(run, parser, "cond.fx");
        EXPECT_TRUE(run.ok) << c.condition;
        EXPECT_EQ(run.out, c.expected ? "yes" : "no") << c.condition;
    }
}

TEST(FXPreprocess, ConditionErrorsCountAsFalse)
{
    // Each row must give exactly one message, take the #else branch and still let the run succeed.
    // The last row is a valid expression that is merely nested too deeply.
    const struct
    {
        const char* condition;
        const char* message;
    } cases[] = {
        {"(1", "FXParser error at line (e.fx,1), expected ')' .. "},
        {"1)", "FXParser error at line (e.fx,1), expected ')' .. "},
        {"1 = 1", "FXParser error at line (e.fx,1), expected '=' .. "},
        {"1 & 1", "FXParser error at line (e.fx,1), expected '&' .. "},
        {"1 | 1", "FXParser error at line (e.fx,1), expected '|' .. "},
        {"((((((((((((((((((((((((((((((((((1))))))))))))))))))))))))))))))))))",
         "FXParser error at line (e.fx,1), unknown error.."},
    };
    for (const auto& c : cases) {
        FXFiles files;
        files.Add("e.fx", std::string("#if ") + c.condition + "\nyes\n#else\nno\n#endif\n");
        FXParser parser;
        PreRun run;
        Zint::Test::ScopedCollect quiet;
        Preprocess(run, parser, "e.fx");
        EXPECT_TRUE(run.ok) << c.condition;
        EXPECT_EQ(run.out, "no") << c.condition;
        ASSERT_EQ(run.reader.errors.size(), 1u) << c.condition;
        EXPECT_EQ(run.reader.errors[0], c.message) << c.condition;
    }
    // 65 items in one flat expression.
    std::string many = "1";
    // The result is 41 ones joined by 40 operators on a single level, with no parentheses to split
    // it up. It would be true if it were evaluated, so the empty output shows it was given up as
    // false.
    for (int i = 0; i < 40; ++i)
        many += "&&1";
    FXFiles files;
    files.Add("e.fx", "#if " + many + "\nyes\n#endif\n");
    FXParser parser;
    PreRun run;
    Zint::Test::ScopedCollect quiet;
    Preprocess(run, parser, "e.fx");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(quiet.Saw("numOperands<MAX_OPERANDS"));
}

TEST(FXPreprocess, DirectivesAndBranches)
{
    FXFiles files;
    // Directive words and define names ignore case. Once a branch is taken, later #elif and #else
    // parts are skipped even if their condition holds. Inside the skipped #if 0 the inner #if 1
    // and its #else are still matched up but print nothing, so the #elif after them belongs to the
    // outer block. With no define, #ifdef accepts 0x1 and trueish but not 0.5; #if treats trueish
    // as false.
    files.Add("d.fx",
              "  // a comment line\n"
              "\n"
              "#DEFINE FOO\n"
              "#ifdef foo\n"
              "  one\n"
              "#elif 1\n"
              "  not\n"
              "#else\n"
              "  not\n"
              "#endif\n"
              "#ifndef BAR\n"
              "two\n"
              "#endif\n"
              "#if 0\n"
              "#if 1\n"
              "inner\n"
              "#else\n"
              "inner-else\n"
              "#endif\n"
              "#elif 1\n"
              "three\n"
              "#elif 1\n"
              "not\n"
              "#endif\n"
              "#ifdef 0x1\n"
              "four\n"
              "#endif\n"
              "#ifdef 0.5\n"
              "not\n"
              "#endif\n"
              "#ifdef trueish\n"
              "five\n"
              "#endif\n"
              "#error  bad thing // hidden\n"
              "#warning careful\n");
    FXParser parser;
    PreRun run;
    Preprocess(run, parser, "d.fx");
    EXPECT_TRUE(run.ok);
    // Leading spaces are trimmed, and blank or comment lines leave no entry in the output.
    EXPECT_EQ(run.out, "one|two|three|four|five");
    ASSERT_EQ(run.reader.errors.size(), 1u);
    // An #error line is passed on, trimmed and without its comment, but does not stop the file or
    // fail the run.
    EXPECT_EQ(run.reader.errors[0], "bad thing");
    ASSERT_EQ(run.reader.warnings.size(), 1u);
    EXPECT_EQ(run.reader.warnings[0], "careful");
}

TEST(FXPreprocess, DefineExpressions)
{
    // A value is worked out when it is defined, and the result is stored as text. Integers stay
    // integers, so 7/2 gives 3, while one decimal operand gives 3.500000. The | operator drops
    // fractions first: 1|2.4 is 1|2 = 3. Unknown names count as 0 in arithmetic, and so does a
    // division by zero. Quoted text, single words and f(1,2) are stored as written.
    const struct
    {
        const char* value;
        const char* stored;
    } cases[] = {
        {"2*3", "6"},
        {"1.0/3", "0.333333"},
        {"\"a+b\"", "\"a+b\""},
        {"x-y", "0"},
        {"7/2", "3"},
        {"7/2.0", "3.500000"},
        {"4/0", "0"},
        {"-(1+2)", "-3"},
        {"1|2.4", "3"},
        {"2 * -3", "-6"},
        {"(2+3)*4 // twenty", "20"},
        {"A+1", "6"},
        {"plain", "plain"},
        {"f(1,2)", "f(1,2)"},
        {"", ""},
    };
    for (const auto& c : cases) {
        FXFiles files;
        files.Add("def.fx", std::string("#define A 5\n#define V ") + c.value + "\n");
        FXParser parser;
        FXDefines defines;
        PreRun run;
        Preprocess(run, parser, "def.fx", &defines);
        EXPECT_TRUE(run.ok) << c.value;
        // A missing define yields null, while one set without a value yields an empty text, so
        // null is ruled out before the comparison.
        ASSERT_NE(defines.GetValue("V"), nullptr) << c.value;
        EXPECT_STREQ(defines.GetValue("V"), c.stored) << c.value;
    }
}

TEST(FXPreprocess, DefineTable)
{
    FXDefines d;
    EXPECT_TRUE(d.Set("Alpha", "1"));
    EXPECT_TRUE(d.Set("beta", nullptr));
    EXPECT_EQ(d.Find("ALPHA"), 0);
    EXPECT_STREQ(d.GetValue("BETA"), "");
    // Set replaces the first match in place by default, which keeps index 0 and the size.
    EXPECT_TRUE(d.Set("alpha", "2"));
    EXPECT_EQ(d.Size(), 2);
    EXPECT_STREQ(d.GetValueAt(0), "2");
    // The false argument appends a second entry of the same name. The table is now alpha=2, beta,
    // alpha=3.
    EXPECT_TRUE(d.Set("alpha", "3", false));
    EXPECT_EQ(d.Size(), 3);
    EXPECT_STREQ(d.GetValue("alpha"), "2"); // the first entry wins
    // Passing true only hides the entry. Indices stay put, so the visible alpha is found at 2
    // while a search that includes hidden entries still returns 0.
    d.Remove("alpha", true);
    EXPECT_EQ(d.Find("alpha"), 2);
    EXPECT_EQ(d.Find("alpha", false), 0);
    // Hidden entries are dropped here and the rest move down: beta to 0, alpha=3 to 1.
    d.PurgeHidden();
    EXPECT_EQ(d.Size(), 2);
    EXPECT_STREQ(d.GetValue("alpha"), "3");
    // Passing false removes beta at once, so alpha slides from 1 to 0.
    d.Remove(0, false);
    EXPECT_EQ(d.Find("beta"), -1);
    EXPECT_EQ(d.Find("alpha"), 0);
    // An index beyond the table is ignored.
    d.Remove(7, false);
    // These names are answered without an entry in the table, again ignoring case.
    EXPECT_STREQ(d.GetValue("True"), "1");
    EXPECT_STREQ(d.GetValue("FALSE"), "0");
    EXPECT_STREQ(d.GetValue("Editor"), "1");
    EXPECT_EQ(d.GetValue("other"), nullptr);

    Zint::Test::ScopedCollect quiet;
    EXPECT_FALSE(d.Set("long", std::string(506, 'x').c_str()));
    EXPECT_EQ(d.GetValueAt(9), nullptr);
    // One report for the value of 506 characters, which is refused, and one for reading index 9.
    EXPECT_EQ(quiet.Errors(), 2);

    EXPECT_TRUE(Zint::StringEqualsNoCase("abc_Z", "ABC_z"));
    EXPECT_FALSE(Zint::StringEqualsNoCase("ab", "abc"));
    EXPECT_TRUE(Zint::StringEqualsToUpper("shader", "SHADER"));
}

TEST(FXPreprocess, ParamLines)
{
    FXFiles files;
    // The first word names the output line and the others are looked up as defines. A define
    // without a value is written as 1, an unknown one is left out, and the order is that of the
    // #param line: C before B although B was defined first. R keeps its empty braces, but S, which
    // lists no names, gives no line.
    files.Add("p.fx", "#define B\n#define C 4\n#param P A B\n#param Q C B\n#param R A\n#param S\n");
    FXParser parser;
    PreRun run;
    Preprocess(run, parser, "p.fx");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "P = { B: 1 };|Q = { C: 4, B: 1 };|R = {  };");
}

TEST(FXPreprocess, LineEnds)
{
    FXFiles files;
    // Passing false keeps the bare line feeds, unlike the call below, whose text comes out as
    // separate lines.
    files.Add("lf.fx", "#define A 1\nline\n", false);
    files.Add("crlf.fx", "first\nsecond\n");
    FXParser parser;
    PreRun run;
    Preprocess(run, parser, "crlf.fx");
    EXPECT_EQ(run.out, "first|second");
    // LF alone ends no line: the whole text is one directive line.
    FXDefines defines;
    Preprocess(run, parser, "lf.fx", &defines);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "");
    // The text after the line feed is swallowed by the directive, yet A is still defined.
    EXPECT_EQ(defines.Find("A"), 0);
}

TEST(FXPreprocess, Includes)
{
    FXFiles files;
    files.Add("top.fx", "top1\n#include \"mid.fx\"\ntop2\n#include missing.fx\ntop3\n");
    files.Add("mid.fx", "mid1\n#include \"TOP.fx\"\n#include leaf.fx\nmid2\n");
    files.Add("leaf.fx", "#define LEAF 1\nleaf\n");
    FXParser parser;
    PreRun run;
    Zint::Test::ScopedCollect log;
    Preprocess(run, parser, "top.fx");
    EXPECT_TRUE(run.ok);
    // TOP.fx is refused inside mid.fx because top.fx is still open, and the comparison ignores
    // case. Parsing resumes after each failed include, which is why mid2 and top3 still appear.
    // File names work with or without quotes.
    EXPECT_EQ(run.out, "top1|mid1|leaf|mid2|top2|top3");
    EXPECT_TRUE(log.Saw("FXParser: Circular loading detected <TOP.fx>, parent <mid.fx>"));
    ASSERT_EQ(run.reader.errors.size(), 2u);
    EXPECT_EQ(run.reader.errors[0], "FXParser failed to include file (mid.fx,TOP.fx)..");
    EXPECT_EQ(run.reader.errors[1], "FXParser failed to include file (top.fx,missing.fx)..");
    // The chain is shared outside the parser. A name left behind would make later includes of that
    // file look circular.
    EXPECT_TRUE(Zint::FXIncludeChain().empty());
    EXPECT_EQ(parser.GetOwnDefines().Find("LEAF"), 0);

    // In throw mode the circular report leaves the parse; the include chain is still balanced.
    Zint::SetThrowOnError(1);
    EXPECT_THROW(Preprocess(run, parser, "top.fx"), Zint::EditorException);
    // The mode is global, so it is switched back at once; otherwise the reports in the next run
    // would throw as well.
    Zint::SetThrowOnError(0);
    EXPECT_TRUE(Zint::FXIncludeChain().empty());
    Preprocess(run, parser, "mid.fx");
    // Started from mid.fx, the refused include is the one inside top.fx, so all of top's own lines
    // come before leaf.
    EXPECT_EQ(run.out, "mid1|top1|top2|top3|leaf|mid2");
}

TEST(FXPreprocess, FailuresStopPreprocessing)
{
    const struct
    {
        const char* text;
        const char* message;
    } cases[] = {
        {"a\n#bogus x\nb\n", "FXParser error at line (f.fx,2), unknown symbol '#bogus'"},
        {"#if 0\n#bogus\n#endif\n", "FXParser error at line (f.fx,2), unknown symbol '#bogus'"},
        {"#else\n", "FXParser error at line (f.fx,1), unknown symbol '#else'"},
        {"#elif 1\n", "FXParser error at line (f.fx,1), unknown symbol '#elif'"},
        {"#endif\n", "FXParser error at line (f.fx,1), unknown symbol '#endif'"},
        {"#if 1\na\n", "FXParser error at line (f.fx,3), expected '#endif' .. "},
        {"#beginmacro M\na\n", "FXParser error at line (f.fx,3), expected '#endmacro' .. "},
    };
    for (const auto& c : cases) {
        FXFiles files;
        files.Add("f.fx", c.text);
        FXParser parser;
        PreRun run;
        Preprocess(run, parser, "f.fx");
        EXPECT_FALSE(run.ok) << c.text;
        // A single message shows that the parse stopped at the first failure.
        ASSERT_EQ(run.reader.errors.size(), 1u) << c.text;
        EXPECT_EQ(run.reader.errors[0], c.message) << c.text;
    }
}

TEST(FXPreprocess, NestingBeyondTheLimitFails)
{
    std::string deep, deepOk;
    for (int i = 0; i < 65; ++i)
        deep += "#if 1\n";
    for (int i = 0; i < 65; ++i)
        deep += "#endif\n";
    for (int i = 0; i < 64; ++i)
        deepOk += "#ifdef 1\n";
    deepOk += "x\n";
    for (int i = 0; i < 64; ++i)
        deepOk += "#endif\n";
    FXFiles files;
    files.Add("deep.fx", deep);
    files.Add("ok.fx", deepOk);
    FXParser parser;
    PreRun run;
    Zint::Test::ScopedCollect log;
    Preprocess(run, parser, "deep.fx");
    EXPECT_FALSE(run.ok);
    EXPECT_TRUE(log.Saw("numStack<maxDepth"));
    ASSERT_EQ(run.reader.errors.size(), 1u);
    EXPECT_EQ(run.reader.errors[0], "FXParser error at line (deep.fx,65), unknown error..");
    // Reuses the parser that has just failed: the depth left over from the broken file must not
    // count against this one.
    Preprocess(run, parser, "ok.fx");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "x");
}

TEST(FXPreprocess, Macros)
{
    FXFiles files;
    // A macro body is recorded as text and evaluated at each call. The first call finds LOUD
    // undefined and prints quiet; the second, after the #define, prints loud. Calling an unknown
    // macro is only a warning, an empty macro prints nothing, and an #endmacro with nothing being
    // recorded is reported without failing the run.
    files.Add("m.fx",
              "#beginmacro EMIT\n"
              "#ifdef LOUD\n"
              "loud\n"
              "#else\n"
              "quiet\n"
              "#endif\n"
              "#endmacro\n"
              "#macro EMIT\n"
              "#define LOUD\n"
              "#macro emit\n"
              "#macro NOPE\n"
              "#beginmacro EMPTY\n"
              "#endmacro\n"
              "#macro EMPTY\n"
              "#endmacro\n");
    FXParser parser;
    PreRun run;
    Zint::Test::ScopedCollect log;
    Preprocess(run, parser, "m.fx");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "quiet|loud");
    ASSERT_EQ(run.reader.warnings.size(), 1u);
    EXPECT_EQ(run.reader.warnings[0], "FXParser (m.fx,11) failed to include macro (NOPE)..");
    EXPECT_TRUE(log.Saw("recordMacro>=0&&recordMacro<m_MacrosRecorded.Size()"));
}

TEST(FXPreprocess, RecursiveMacrosStop)
{
    // Covers a macro that calls itself, two that call each other, and one that calls itself twice.
    // In the last, calls would double at every level if the parser merely skipped the call that
    // went too deep, so the whole parse has to end there.
    const char* cases[] = {
        "#beginmacro M\nx\n#macro M\n#endmacro\n#macro M\n",
        "#beginmacro A\n#macro B\n#endmacro\n#beginmacro B\n#macro A\n#endmacro\n#macro A\n",
        "#beginmacro T\n#macro T\n#macro T\n#endmacro\n#macro T\n",
    };
    for (const char* text : cases) {
        FXFiles files;
        files.Add("r.fx", text);
        FXParser parser;
        PreRun run;
        Zint::Test::ScopedCollect log;
        Preprocess(run, parser, "r.fx");
        EXPECT_FALSE(run.ok) << text;
        EXPECT_TRUE(log.Saw("FXParser: Circular loading detected <")) << text;
    }
    // A recursion that ends by itself runs.
    FXFiles files;
    // Each pass lowers N when the #define is met, going 3, 2, 1, 0, and the call is skipped at 0
    // after three steps. This relies on N-1 being worked out at once; stored as text, N would
    // refer to itself. Unlike a file include, a macro may therefore re-enter itself.
    files.Add("count.fx",
              "#define N 3\n"
              "#beginmacro LOOP\n"
              "step\n"
              "#define N N-1\n"
              "#if N > 0\n"
              "#macro LOOP\n"
              "#endif\n"
              "#endmacro\n"
              "#macro LOOP\n");
    FXParser parser;
    PreRun run;
    Preprocess(run, parser, "count.fx");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "step|step|step");
}

TEST(FXPreprocess, FileTextNeverBecomesAFormat)
{
    FXFiles files;
    // The % sequences must travel as plain data. Used as a printf format, %s would read arguments
    // that were not passed and %n would write through one.
    files.Add("fmt.fx", "#error %s%s%n%s\n#include %n%s.fx\n");
    FXParser parser;
    Zint::Test::ScopedCollect log;
    // No reader: messages are printed as warnings; with the default reader they reach the reporter.
    EXPECT_TRUE(parser.PreprocessFile("fmt.fx", nullptr));
    EXPECT_TRUE(log.Saw("WARNING: %s%s%n%s"));
    Zint::IFXParserReader plain;
    EXPECT_TRUE(parser.PreprocessFile("fmt.fx", &plain));
    EXPECT_TRUE(log.Saw("%s%s%n%s"));
    EXPECT_TRUE(log.Saw("FXParser failed to include file (fmt.fx,%n%s.fx).."));
}

TEST(FXPreprocess, MissingOrEmptyFileFails)
{
    FXFiles files;
    FXParser parser;
    RecordingReader reader;
    // Neither failure sends a message to the reader, so a caller learns of it only from the return
    // value.
    EXPECT_FALSE(parser.PreprocessFile("nothing-here.fx", &reader));
    EXPECT_FALSE(parser.PreprocessFile(nullptr, &reader));
    EXPECT_TRUE(reader.errors.empty());
}
