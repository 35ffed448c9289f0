/*
 * Feeds small effect texts through FXParser and compares what its reader was told with exact
 * expected logs. Parse stores a text as the memory file s.fx for the length of one call; the
 * parser reads it and calls back a RecordingReader, which numbers blocks and parameters from 100
 * and keeps error messages apart from the log. A fresh reader therefore starts its ids at 100
 * again, while a parser may be reused for several texts. The cases run from statement forms,
 * defines and expressions to syntax errors, size limits, macros and random input.
 */
#include "Kernel/FXParser.h"
#include "ReportRecorder.h"
#include "FXTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Zint::FXParser;
using Zint::Test::FXFiles;
using Zint::Test::RecordingReader;

// The text carries its own CR LF line ends, so it has to be stored without the conversion that the
// other tests rely on.
const char* const kFixture =
    "// effect description\r\n"
    "#define COUNT 4\r\n"
    "#define NAME \"tex\"\r\n"
    "technique Main = {\r\n"
    "  pass P0 = {\r\n"
    "    CullMode = None;\r\n"
    "    Alpha[2] = 1 | 2.4 , weight : 0.5;\r\n"
    "  };\r\n"
    "  Lighting on;\r\n"
    "};\r\n"
    "float4 tint <string UIName = \"Tint\"; int order = 2; bad;> = {1, 0.5, COUNT};\r\n"
    "sampler s[COUNT - 1] = NAME;\r\n"
    "Mode = label : 7 / 2, 7 / 2.0, 4 / 0, -(1+2), 2 * -3, 1 | 2.4;\r\n"
    "values = {1, 2, 3}\r\n"
    "stmt one two , three;\r\n"
    "list = -5, 0x10, 2.5, word, \"quoted text\";\r\n";

// Blocks and parameters draw from one id counter, so an id also shows the order of the callbacks.
// Integer and float arithmetic stay apart: 7 / 2 gives i3 but 7 / 2.0 gives f3.5, 4 / 0 gives i0,
// and 1 | 2.4 cuts 2.4 to 2 and gives i3. The annotation entry "bad" has no value and leaves no
// line, and "values" is accepted without its semicolon.
const char* const kGolden =
    "begin technique Main #100\n"
    "begin pass P0 #101\n"
    "param CullMode '' nNone #102\n"
    "param Alpha '' [2] i3 weight:f0.5 #103\n"
    "end pass P0 #101\n"
    "statement Lighting on\n"
    "end technique Main #100\n"
    "param float4 'tint' i1 f0.5 i4 #104\n"
    "  annotation #104 string 'UIName' 0 s\"Tint\"\n"
    "  annotation #104 int 'order' 0 i2\n"
    "param sampler 's' [3] s\"tex\" #105\n"
    "param Mode '' label:i3 f3.5 i0 i-3 i-6 i3 #106\n"
    "param values '' i1 i2 i3 #107\n"
    "statement stmt one two three\n"
    "param list '' i-5 i16 f2.5 nword s\"quoted text\" #108\n";

bool Parse(RecordingReader& reader, const std::string& text, FXParser& parser, bool addCr = true)
{
    // The file is removed again when this function returns. The parser and reader belong to the
    // caller, so their state can still be checked afterwards.
    FXFiles files;
    files.Add("s.fx", text, addCr);
    return parser.ParseFile("s.fx", &reader);
}

TEST(FXStatements, GoldenReaderLog)
{
    RecordingReader reader;
    FXParser parser;
    // Passing false keeps the fixture's CR LF as it is; converting again would store CR CR LF.
    ASSERT_TRUE(Parse(reader, kFixture, parser, false));
    EXPECT_EQ(reader.log, kGolden);
    EXPECT_TRUE(reader.errors.empty());
}

TEST(FXStatements, DefinesResolveByOutputLine)
{
    RecordingReader reader;
    FXParser parser;
    // K is 5 for "a", a plain name after #undef for "b", and 6 for "c", where K + 1 folds to 7.
    // "early" stands before any define and gets 6, the definition still standing at the end of the
    // text, not the undefined 5.
    ASSERT_TRUE(Parse(reader,
                      "early = K;\n"
                      "#define K 5\n"
                      "a = K;\n"
                      "#undef K\n"
                      "b = K;\n"
                      "#define K 6\n"
                      "c = K + 1;\n"
                      "#define S other\n"
                      "d = S, true;\n",
                      parser));
    EXPECT_EQ(reader.log, "param early '' i6 #100\n"
                          "param a '' i5 #101\n"
                          "param b '' nK #102\n"
                          "param c '' i7 #103\n"
                          "param d '' nother i1 #104\n");
    // Hidden entries are dropped when the parse ends.
    EXPECT_EQ(parser.GetOwnDefines().Size(), 2);
}

TEST(FXStatements, FormulasAndSymbols)
{
    RecordingReader reader;
    FXParser parser;
    // Without symbol lookup both expressions go to OnFormula as tokens, even SEVEN * 2, and the
    // reader's answer 9 becomes the value of each.
    reader.formulaResult = 9;
    ASSERT_TRUE(Parse(reader, "f = x + 1, SEVEN * 2;\n", parser));
    EXPECT_EQ(reader.log, "formula x + 1\nformula SEVEN * 2\nparam f '' formula9 formula9 #100\n");

    RecordingReader lookup;
    // With lookup on, SEVEN * 2 folds to 14 and makes no formula call. The reader does not know y,
    // so y + 1 still goes to OnFormula; its default answer of -1 leaves the value out, and "g"
    // ends up with three values from four expressions.
    lookup.lookup = true;
    ASSERT_TRUE(Parse(lookup, "g = SEVEN * 2, HALF, SEVEN, y + 1;\n", parser));
    EXPECT_EQ(lookup.log, "formula y + 1\nparam g '' i14 f0.5 i7 #100\n");
}

TEST(FXStatements, SyntaxErrors)
{
    // Errors come from the innermost construct outwards: in the nested case "v" is reported first,
    // then "p", then "tn", which is the two words "t n" joined. The question marks are escaped
    // because two of them before a closing parenthesis would form a trigraph.
    const struct
    {
        const char* text;
        std::vector<std::string> errors;
    } cases[] = {
        {"a = 5\n",
         {"FXParser syntax error (a = 5) in (s.fx), expected(';')..", "FXParser syntax error (a) in (s.fx).."}},
        {"= 5;\n", {"FXParser syntax error (\?\?\?) in (s.fx).."}},
        {"x = { a = 1;\n",
         {"FXParser syntax error (x = { a = 1; ) in (s.fx), expected('}')..", "FXParser syntax error (x) in (s.fx).."}},
        {"( a ;\nb = 1;\n", {"FXParser syntax error ((a; ) in (s.fx).."}},
        {"t n = { p = { v = 1 }; };\n",
         {"FXParser syntax error (v = 1) in (s.fx), expected(';')..", "FXParser syntax error (v) in (s.fx)..",
          "FXParser syntax error (p) in (s.fx)..", "FXParser syntax error (tn) in (s.fx).."}},
        {"a[1 = 2;\n", {"FXParser syntax error (a[1 = ) in (s.fx), expected(']')..", "FXParser syntax error (a[1) in (s.fx).."}},
        {"a <b = 2;\n", {"FXParser syntax error (a<b = 2; ) in (s.fx), expected('>')..", }},
        {"b n = { ( x; };\n", {"FXParser syntax error ((x; ) in (s.fx)..", "FXParser syntax error (bn) in (s.fx).."}},
        {"v = (1 + 2;\n", {"FXParser syntax error (v = ) in (s.fx), expected(')').."}},
        {"v = 1 + 2);\n", {"FXParser syntax error (v = ) in (s.fx), expected('(').."}},
        {"v = * 2;\n", {"FXParser syntax error (v = ) in (s.fx).."}},
    };
    for (const auto& c : cases) {
        RecordingReader reader;
        FXParser parser;
        const bool ok = Parse(reader, c.text, parser);
        EXPECT_EQ(reader.errors, c.errors) << c.text;
        // Errors inside a value only drop the value; any other syntax error fails the parse.
        EXPECT_EQ(ok, std::string(c.text).rfind("v = ", 0) == 0) << c.text;
    }
    // A failed value only drops that value.
    RecordingReader reader;
    FXParser parser;
    EXPECT_TRUE(Parse(reader, "v = * 2, 3;\n", parser));
    // The parameter is still delivered with the value that could be read, 3.
    EXPECT_EQ(reader.log, "param v '' i3 #100\n");
    EXPECT_FALSE(parser.ParseFile("s.fx", nullptr));
}

TEST(FXStatements, LimitsHold)
{
    Zint::Test::ScopedCollect quiet;
    // Blocks nested far beyond the limit fail without exhausting the stack.
    std::string deep;
    for (int i = 0; i < 200; ++i)
        deep += "b = {\n";
    deep += "x = 1;\n";
    for (int i = 0; i < 200; ++i)
        deep += "};\n";
    deep += "\n";
    RecordingReader reader;
    // One parser serves all three texts, so the later ones also show that it works again after the
    // failed deep parse.
    FXParser parser;
    EXPECT_FALSE(Parse(reader, deep, parser));

    // More than 512 tokens on a line: the line gives no token.
    std::string wide = "w =";
    // With the commas counted this makes 604 tokens: "w", "=", 300 pairs of number and comma, and
    // the final number and semicolon. The parse succeeds and "ok" gets id 100, because "w" never
    // reached the reader.
    for (int i = 0; i < 300; ++i)
        wide += " 1,";
    wide += " 1;\nok = 1;\n";
    RecordingReader wideReader;
    EXPECT_TRUE(Parse(wideReader, wide, parser));
    EXPECT_EQ(wideReader.log, "param ok '' i1 #100\n");
    EXPECT_TRUE(quiet.Saw("m_NumArgs<PARSER_MAX_ARGS"));

    // More than 32 values: the first 32 are kept.
    std::string many = "m =";
    for (int i = 0; i < 40; ++i)
        many += (i ? ", " : " ") + std::to_string(i);
    many += ";\n";
    RecordingReader manyReader;
    EXPECT_TRUE(Parse(manyReader, many, parser));
    // The id follows directly on i31, which proves that 31 is the last value kept out of 0 to 39.
    EXPECT_NE(manyReader.log.find(" i31 #100"), std::string::npos);
    EXPECT_EQ(manyReader.log.find("i32"), std::string::npos);
}

TEST(FXStatements, ParamLinesAndMacrosReachTheReader)
{
    RecordingReader reader;
    FXParser parser;
    // A is listed with its value 2, B has an empty body and counts as 1, and C is undefined and is
    // left out. The macro body keeps the name A and not its value, so the same macro gives 2 and,
    // after the redefinition, 3.
    ASSERT_TRUE(Parse(reader,
                      "#define A 2\n"
                      "#define B\n"
                      "#param Flags A B C\n"
                      "#beginmacro SET\n"
                      "v = A;\n"
                      "#endmacro\n"
                      "#macro SET\n"
                      "#define A 3\n"
                      "#macro SET\n",
                      parser));
    EXPECT_EQ(reader.log, "param Flags '' A:i2 B:i1 #100\n"
                          "param v '' i2 #101\n"
                          "param v '' i3 #102\n");
}

// Random texts built from fragments of the language: whatever comes, the parse ends and stays in bounds
// (the address sanitizer watches).
TEST(FXStatements, RandomTextsEnd)
{
    // The pieces include unclosed blocks, strings and conditions. "#error %s" puts a printf
    // conversion into the input, which would ask for arguments that do not exist if such a message
    // were used as a format.
    const char* const fragments[] = {
        "#define A 1", "#define B (A+2)*", "#undef A", "#ifdef A", "#if A > 1 || (B", "#elif !B", "#else",
        "#endif", "#include \"r.fx\"", "#beginmacro M", "#endmacro", "#macro M", "#param P A B", "#error %s",
        "x = {", "};", "}", "a = 1, 2 / 0;", "b[A] = label : -(1+B);", "c <d = 1;> = \"t\";", "e f g;",
        "= ;", "( ) | [ ] : < >", "\"open", "// note", "v = 0x1f | 2.5 * -3;", "blk name = { p = 1; };",
    };
    // The standard fixes the sequence of mt19937 for a given seed, so a failing text comes back on
    // each run and platform.
    std::mt19937 rng(77);
    Zint::Test::ScopedCollect quiet;
    for (int n = 0; n < 300; ++n) {
        std::string text;
        const int lines = 1 + static_cast<int>(rng() % 24);
        for (int i = 0; i < lines; ++i) {
            text += fragments[rng() % (sizeof(fragments) / sizeof(fragments[0]))];
            // About one fragment in four is followed by a space instead of a line end, so
            // directives and statements also run into each other on one line.
            text += (rng() % 4 == 0) ? " " : "\n";
        }
        RecordingReader reader;
        reader.lookup = n % 2 == 0;
        // The remainders by 2 and by 3 together reach all four pairings of lookup on or off with a
        // formula accepted or refused.
        reader.formulaResult = n % 3 == 0 ? 1 : -1;
        FXParser parser;
        Parse(reader, text, parser);
        // The include chain lives outside the parser object, so a parse that stops early must
        // still unwind it, or the next parse would start with leftovers.
        EXPECT_TRUE(Zint::FXIncludeChain().empty());
    }
}

} // namespace
