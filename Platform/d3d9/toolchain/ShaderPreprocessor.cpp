// The C preprocessor of the shader toolchain: object and function macros, conditionals with integer
// expressions, #include through the caller's include interface, #error, #line; #pragma is ignored.
#include "Platform/d3d9/toolchain/ShaderToolchain.h"

#include <cctype>
#include <cstring>
#include <map>
#include <set>

namespace Zint::D3D9 {

// Turns shader source into macro-free text carrying #line markers. PreprocessShader loads the
// caller's defines into a Preprocessor and calls Run, which has StripComments cut the source into
// lines, acts on directives and sends the other active lines through Tokenize and Expand to the
// output. Conditions go from EvalCondition to ExprParser. An #include calls Run again on the same
// object, so macros and output are shared between files. Errors are collected here: most of them
// end the run with false, but a malformed #define is recorded and the run goes on.
void ShaderDiagnostics::Error(std::string_view file, int line, int col, int code, std::string_view message)
{
    // Large enough for three ints of 11 characters each: 47 characters and the terminator. The
    // file name and message have no length limit, so they are appended outside this buffer.
    char head[48];
    std::snprintf(head, sizeof head, "(%d,%d): error X%04d: ", line, col, code);
    text.append(file);
    text += head;
    text.append(message);
    text += '\n';
    failed = true;
}

namespace {

// The main file has depth 0 and an include is refused when its own depth would reach 16, so at
// most 15 includes are open at once.
constexpr int kMaxIncludeDepth = 16;
// Counted within one file, since each call of Run keeps its own stack.
constexpr int kMaxConditionDepth = 64;
// A macro cannot re-enter itself, so this bounds long chains of different macros and deeply nested
// arguments.
constexpr int kMaxExpansionDepth = 64;
constexpr size_t kMaxLineExpansion = size_t(256) << 10; // what macros may add to one line
// Tested after each line of text, against the output of the main file and its includes together.
constexpr size_t kMaxOutput = size_t(16) << 20;

// The body is kept as trimmed text and split into tokens again at each use.
struct Macro {
    // Needed besides params, because a macro defined as F() has no parameters yet is replaced only
    // when a parenthesis follows its name.
    bool function = false;
    std::vector<std::string> params;
    std::string body;
};

// The cast matters: the cctype functions are undefined for negative values, which a plain char can
// hold for bytes above 127.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

struct Token {
    enum Kind { Ident, Number, String, Space, Punct } kind;
    std::string text;
};

// Puts each character in exactly one token, spaces included, so joining the texts gives the input
// back; Expand relies on this to copy what it does not replace. Punctuation comes out one
// character at a time except for "##", so "a<=b" gives four tokens.
std::vector<Token> Tokenize(std::string_view s)
{
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        size_t j = i + 1;
        Token::Kind k = Token::Punct;
        if (IsIdentStart(c)) {
            while (j < s.size() && IsIdent(s[j]))
                ++j;
            k = Token::Ident;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))) {
            // Takes letters, dots and a signed exponent into the number, so "1.5e-3f" is one token
            // and its "f" is never looked up as a macro.
            while (j < s.size() && (IsIdent(s[j]) || s[j] == '.' ||
                                    ((s[j] == '+' || s[j] == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E'))))
                ++j;
            k = Token::Number;
        } else if (c == '"' || c == '\'') {
            // A backslash takes the next character along, so an escaped quote does not end the
            // string.
            while (j < s.size() && s[j] != c)
                j += (s[j] == '\\' && j + 1 < s.size()) ? 2 : 1;
            // Steps over the closing quote; the clamp covers a string that runs to the end of the
            // input.
            j = std::min(j + 1, s.size());
            k = Token::String;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j])))
                ++j;
            k = Token::Space;
        } else if (c == '#' && j < s.size() && s[j] == '#') {
            ++j;
        }
        out.push_back({k, std::string(s.substr(i, j - i))});
        i = j;
    }
    return out;
}

class Preprocessor {
public:
    // Keeps the pointer and the reference without owning them, so both must outlive this object. A
    // null include is accepted, and then an #include that is reached fails with X1507.
    Preprocessor(ID3DXInclude* include, ShaderDiagnostics& diag) : m_include(include), m_diag(diag) {}

    // Makes an object macro, replacing one of the same name. The name is not checked and a
    // parameter list is not recognised; DoDefine does that for source text.
    void Define(std::string_view name, std::string_view body) { m_macros[std::string(name)] = {false, {}, std::string(body)}; }
    bool Run(std::string_view source, const std::string& file, int depth, std::string& out);

private:
    std::string Expand(const std::vector<Token>& tokens, std::set<std::string>& disabled, int depth);
    bool EvalCondition(std::string_view expr, const std::string& file, int line, long long& value);
    void DoDefine(std::string_view rest, const std::string& file, int line);

    ID3DXInclude* m_include;
    ShaderDiagnostics& m_diag;
    std::map<std::string, Macro> m_macros;
    // Never cleared: once it is set, later calls of Expand return at once.
    bool m_overflow = false;
    // Reset before each line of text and each condition, so the limit applies to them one by one.
    size_t m_produced = 0; // characters made by macro expansion on the current line
};

// Removes comments (keeping line breaks) and joins continued lines, keeping the line count by
// appending the joined lines' breaks after the logical line.
bool StripComments(std::string_view s, const std::string& file, std::vector<std::string>& lines,
                   ShaderDiagnostics& diag)
{
    std::string cur;
    // Line breaks swallowed by block comments and continued lines, owed to the result once the
    // logical line ends.
    int pendingBreaks = 0;
    int line = 1, commentLine = 0, commentCol = 0;
    bool inBlock = false;
    size_t lineStart = 0;
    auto endLine = [&] {
        lines.push_back(std::move(cur));
        cur.clear();
        for (; pendingBreaks > 0; --pendingBreaks)
            lines.emplace_back();
    };
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (inBlock) {
            if (c == '*' && i + 1 < s.size() && s[i + 1] == '/') {
                inBlock = false;
                ++i;
                cur += ' ';
            } else if (c == '\n') {
                ++pendingBreaks;
                ++line;
                lineStart = i + 1;
            }
            continue;
        }
        // Outside string constants carriage returns are dropped, so both line-ending styles give
        // the same lines.
        if (c == '\r')
            continue;
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\n' || (s[i + 1] == '\r' && i + 2 < s.size() && s[i + 2] == '\n'))) {
            // Stops on the line feed itself; the loop's own increment moves past it.
            i += s[i + 1] == '\r' ? 2 : 1;
            ++pendingBreaks;
            ++line;
            lineStart = i + 1;
            continue;
        }
        if (c == '\n') {
            endLine();
            ++line;
            lineStart = i + 1;
            continue;
        }
        if (c == '"') {
            size_t j = i + 1;
            while (j < s.size() && s[j] != '"' && s[j] != '\n')
                j += (s[j] == '\\' && j + 1 < s.size()) ? 2 : 1;
            if (j >= s.size() || s[j] != '"') {
                diag.Error(file, line, int(i - lineStart) + 1, 1010, "newline in string constant");
                return false;
            }
            cur.append(s.substr(i, j + 1 - i));
            i = j;
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            // Stops just before the line break, leaving it for the next pass to end the line as
            // usual.
            while (i + 1 < s.size() && s[i + 1] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            inBlock = true;
            // Remembers where the comment opened, so that an unterminated one is reported there
            // and not at the end of the file.
            commentLine = line;
            commentCol = int(i - lineStart) + 1;
            ++i;
            continue;
        }
        cur += c;
    }
    if (inBlock) {
        diag.Error(file, commentLine, commentCol, 1004, "unexpected end of file in comment");
        return false;
    }
    // Stores the last line, which may have no line break after it.
    endLine();
    return true;
}

// Returns a view into the caller's characters, so the text behind it must outlive the result.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// The marker gives the position of the output line that follows it, so it must be written directly
// before that line.
std::string LineMarker(int line, const std::string& file)
{
    return "#line " + std::to_string(line) + " \"" + file + "\"\n";
}

// Integer expressions of #if, over tokens already expanded.
class ExprParser {
public:
    explicit ExprParser(std::vector<Token> t) : m_t(std::move(t)) {}
    // Succeeds only if the whole expression was used up: "1 2" stops at the second number and is
    // rejected. On failure v is still written but means nothing.
    bool Parse(long long& v)
    {
        v = Cond();
        return m_ok && m_i == m_t.size();
    }

private:
    // Past the last token it returns a text that matches no operator, so callers need no bounds
    // test.
    const std::string& Peek() const
    {
        static const std::string none;
        return m_i < m_t.size() ? m_t[m_i].text : none;
    }
    bool Accept(const char* op)
    {
        if (Peek() == op) {
            ++m_i;
            return true;
        }
        return false;
    }
    // Operands and conditionals open, each counting one: 256 parentheses deep.
    static constexpr int kMaxNesting = 512;
    long long Cond()
    {
        // A chain of conditionals nests as deep as parentheses do, and is bounded alike.
        if (++m_depth > kMaxNesting) {
            m_ok = false;
            // Moving the cursor to the end makes the callers still on the stack run out of
            // operators and return quickly.
            m_i = m_t.size();
            return 0;
        }
        long long c = Binary(0);
        if (Accept("?")) {
            long long a = Cond();
            if (!Accept(":"))
                m_ok = false;
            // Calling Cond for the last part groups chains to the right: "1 ? 2 : 0 ? 3 : 4" is 1
            // ? 2 : (0 ? 3 : 4) and gives 2.
            long long b = Cond();
            c = c ? a : b;
        }
        --m_depth;
        return c;
    }
    // The precedence level of the binary operator at the cursor (0 binds loosest), -1 for none.
    int OperatorLevel() const
    {
        // The position in this list is the precedence, from "||" at 0 to "*" at 9, so moving a row
        // changes how expressions group.
        static const std::vector<std::vector<const char*>> levels = {
            {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="}, {"<<", ">>"}, {"+", "-"},
            {"*", "/", "%"}};
        const std::string& text = Peek();
        for (size_t level = 0; level < levels.size(); ++level)
            for (const char* o : levels[level])
                if (text == o)
                    return int(level);
        return -1;
    }
    // Operators of level minLevel and tighter, left to right within a level; one frame for each level
    // that rises, so nesting depth alone bounds the recursion.
    long long Binary(int minLevel)
    {
        long long v = Unary();
        for (;;) {
            const int level = OperatorLevel();
            if (level < 0 || level < minLevel)
                return v;
            const std::string o = Peek();
            ++m_i;
            // Asking for the next tighter level gives both precedence and left grouping. In
            // "2+3*4" the "+" has level 8, so Binary(9) takes 3*4 and the sum is 14. In "8-3-2"
            // Binary(9) returns just 3, so the loop computes 5 and then 3.
            long long r = Binary(level + 1);
            // The right side has been read by now, so "||" and "&&" affect the value but not the
            // cursor. Sums and products go through unsigned types, where overflow wraps instead of
            // being undefined, and shift counts outside 0 to 62 give 0.
            if (o == "||") v = v || r;
            else if (o == "&&") v = v && r;
            else if (o == "|") v |= r;
            else if (o == "^") v ^= r;
            else if (o == "&") v &= r;
            else if (o == "==") v = v == r;
            else if (o == "!=") v = v != r;
            else if (o == "<") v = v < r;
            else if (o == ">") v = v > r;
            else if (o == "<=") v = v <= r;
            else if (o == ">=") v = v >= r;
            else if (o == "<<") v = (r >= 0 && r < 63) ? (long long)((unsigned long long)v << r) : 0;
            else if (o == ">>") v = (r >= 0 && r < 63) ? v >> r : 0;
            else if (o == "+") v = (long long)((unsigned long long)v + (unsigned long long)r);
            else if (o == "-") v = (long long)((unsigned long long)v - (unsigned long long)r);
            else if (o == "*") v = (long long)((unsigned long long)v * (unsigned long long)r);
            else if (r == 0) { m_ok = false; m_divZero = true; v = 0; }
            else if (o == "/") v = (r == -1) ? -v : v / r;
            else v = (r == -1) ? 0 : v % r;
        }
    }
    long long Unary()
    {
        // Nesting is bounded so a hostile expression cannot exhaust the stack.
        if (++m_depth > kMaxNesting) {
            m_ok = false;
            m_i = m_t.size();
            return 0;
        }
        long long v = UnaryInner();
        --m_depth;
        return v;
    }
    long long UnaryInner()
    {
        // Prefix operators bind to the next operand alone, so "-2+3" is 1 and not -5.
        if (Accept("!")) return !Unary();
        if (Accept("-")) return -Unary();
        if (Accept("+")) return Unary();
        if (Accept("~")) return ~Unary();
        if (Accept("(")) {
            long long v = Cond();
            if (!Accept(")"))
                m_ok = false;
            return v;
        }
        if (m_i < m_t.size() && m_t[m_i].kind == Token::Number) {
            const std::string& s = m_t[m_i++].text;
            char* end = nullptr;
            // Base 0 reads the prefix: "0x10" is 16, "010" is 8 and "10" is 10. Only u and l
            // suffixes may follow, so "1.5" stops at the dot and makes the expression invalid.
            long long v = (long long)std::strtoull(s.c_str(), &end, 0);
            while (*end == 'u' || *end == 'U' || *end == 'l' || *end == 'L')
                ++end;
            if (*end)
                m_ok = false;
            return v;
        }
        if (m_i < m_t.size() && m_t[m_i].kind == Token::Ident) { // an undefined name is 0
            ++m_i;
            return 0;
        }
        m_ok = false;
        return 0;
    }

    std::vector<Token> m_t;
    size_t m_i = 0;
    int m_depth = 0;
    // Only ever goes from true to false, so parsing can carry on after an error and Parse tests it
    // once at the end.
    bool m_ok = true;

public:
    // Lets EvalCondition report a division by zero as X1519 instead of the general X1518.
    bool m_divZero = false;
};

// Prepares tokens for ExprParser, which expects no spaces and whole operators. A joined operator
// has two characters and is not joined again, so "<<=" becomes "<<" and "=". Expand uses it just
// to see whether an argument is blank.
std::vector<Token> WithoutSpace(const std::vector<Token>& t)
{
    std::vector<Token> out;
    for (const Token& x : t) {
        if (x.kind == Token::Space)
            continue;
        // Two-character operators the tokenizer gave as single characters.
        if (!out.empty() && out.back().kind == Token::Punct && out.back().text.size() == 1 && x.kind == Token::Punct) {
            std::string two = out.back().text + x.text;
            static const char* ops[] = {"||", "&&", "==", "!=", "<=", ">=", "<<", ">>"};
            bool merged = false;
            for (const char* o : ops)
                if (two == o && !merged) {
                    out.back().text = two;
                    merged = true;
                }
            if (merged)
                continue;
        }
        out.push_back(x);
    }
    return out;
}

} // namespace

// Returns the tokens as text with macros replaced, calling itself for arguments and for each
// replaced body. The disabled set holds the macros now being rescanned; their names are copied
// unchanged, so with "#define A A+1" the text "A" becomes "A+1" and stops. After an overflow the
// result is incomplete, so callers must look at m_overflow.
std::string Preprocessor::Expand(const std::vector<Token>& tokens, std::set<std::string>& disabled, int depth)
{
    std::string out;
    if (depth > kMaxExpansionDepth)
        m_overflow = true;
    if (m_overflow)
        return out;
    for (size_t i = 0; i < tokens.size() && !m_overflow; ++i) {
        const Token& t = tokens[i];
        auto it = t.kind == Token::Ident ? m_macros.find(t.text) : m_macros.end();
        if (it == m_macros.end() || disabled.count(t.text)) {
            out += t.text;
            continue;
        }
        const Macro& m = it->second;
        std::string body;
        size_t next = i;
        if (!m.function) {
            body = m.body;
        } else {
            size_t j = i + 1;
            while (j < tokens.size() && tokens[j].kind == Token::Space)
                ++j;
            // A function macro's name without a parenthesis is ordinary text. The cursor has not
            // moved, so the spaces after it are copied by the following passes.
            if (j >= tokens.size() || tokens[j].text != "(") {
                out += t.text;
                continue;
            }
            // Starts with one empty argument, because "F()" and "F(x)" both contain no comma.
            std::vector<std::vector<Token>> args(1);
            int level = 0;
            // Commas split arguments only outside inner parentheses: "F((1,2),3)" has the two
            // arguments "(1,2)" and "3". The closing parenthesis met at level 0 ends the call.
            for (++j; j < tokens.size(); ++j) {
                const std::string& x = tokens[j].text;
                if (x == "(")
                    ++level;
                else if (x == ")" && level-- == 0)
                    break;
                else if (x == "," && level == 0) {
                    args.emplace_back();
                    continue;
                }
                args.back().push_back(tokens[j]);
            }
            if (j >= tokens.size()) { // no closing parenthesis on this line
                out += t.text;
                continue;
            }
            next = j;
            // For a macro without parameters the blank argument of "F()" is no argument at all.
            if (m.params.empty() && args.size() == 1 && WithoutSpace(args[0]).empty())
                args.clear();
            std::vector<Token> bodyTokens = Tokenize(m.body);
            for (size_t b = 0; b < bodyTokens.size(); ++b) {
                const Token& bt = bodyTokens[b];
                auto param = [&](const std::string& name) -> int {
                    for (size_t p = 0; p < m.params.size(); ++p)
                        if (m.params[p] == name)
                            return int(p);
                    return -1;
                };
                // "#" before a parameter quotes the argument as written, unexpanded and trimmed.
                if (bt.text == "#" && b + 1 < bodyTokens.size() && param(bodyTokens[b + 1].text) >= 0) {
                    size_t p = size_t(param(bodyTokens[++b].text));
                    std::string raw;
                    if (p < args.size())
                        for (const Token& a : args[p])
                            raw += a.text;
                    body += "\"" + std::string(Trim(raw)) + "\"";
                    continue;
                }
                // Joins its neighbours by removing the spaces on both sides; a parameter on the
                // right is inserted unexpanded. With the body "tex##n" and the argument 2 the
                // result is "tex2". If the right side is no parameter, the next pass adds it.
                if (bt.text == "##") {
                    while (!body.empty() && std::isspace(static_cast<unsigned char>(body.back())))
                        body.pop_back();
                    while (b + 1 < bodyTokens.size() && bodyTokens[b + 1].kind == Token::Space)
                        ++b;
                    if (b + 1 < bodyTokens.size()) {
                        int p = param(bodyTokens[b + 1].text);
                        if (p >= 0) {
                            ++b;
                            std::string raw;
                            if (size_t(p) < args.size())
                                for (const Token& a : args[size_t(p)])
                                    raw += a.text;
                            body += Trim(raw);
                        }
                    }
                    continue;
                }
                int p = bt.kind == Token::Ident ? param(bt.text) : -1;
                if (p >= 0) {
                    // Arguments are expanded before the macro's own name is disabled, which is why
                    // "SQ(SQ(2))" works: the inner call is already replaced when the outer body is
                    // built. A parameter without an argument becomes nothing.
                    if (size_t(p) < args.size())
                        body += std::string(Trim(Expand(args[size_t(p)], disabled, depth + 1)));
                } else {
                    body += bt.text;
                }
            }
        }
        // Disabled only while its body is rescanned, so the same macro can be used again later on
        // the line. The name was not in the set before, so the erase cannot remove an outer call's
        // entry.
        disabled.insert(t.text);
        std::string expanded = Expand(Tokenize(body), disabled, depth + 1);
        disabled.erase(t.text);
        // The result of each nested level is added, so text passing through three macros counts
        // three times.
        m_produced += expanded.size();
        if (m_produced > kMaxLineExpansion) {
            m_overflow = true;
            return out;
        }
        out += expanded;
        // Continues after the closing parenthesis of a call; for an object macro next is still i.
        i = next;
    }
    return out;
}

void Preprocessor::DoDefine(std::string_view rest, const std::string& file, int line)
{
    size_t i = 0;
    if (rest.empty() || !IsIdentStart(rest[0])) {
        m_diag.Error(file, line, 1, 1515, "#define: macro name expected");
        return;
    }
    while (i < rest.size() && IsIdent(rest[i]))
        ++i;
    Macro m;
    std::string name(rest.substr(0, i));
    // The parenthesis must touch the name: "F(x) x" defines a function macro, while "F (x)"
    // defines an object macro with the body "(x)".
    if (i < rest.size() && rest[i] == '(') {
        m.function = true;
        size_t close = rest.find(')', i);
        if (close == std::string_view::npos) {
            m_diag.Error(file, line, int(i) + 1, 1516, "#define: ')' expected in parameter list");
            return;
        }
        std::string_view list = rest.substr(i + 1, close - i - 1);
        while (!Trim(list).empty()) {
            size_t comma = list.find(',');
            m.params.emplace_back(Trim(list.substr(0, comma)));
            if (comma == std::string_view::npos)
                break;
            list.remove_prefix(comma + 1);
        }
        i = close + 1;
    }
    // The body may be empty; the name then counts as defined and expands to nothing.
    m.body = std::string(Trim(rest.substr(i)));
    m_macros[name] = std::move(m);
}

// Returns false only after reporting an error; whether the condition holds is in value.
bool Preprocessor::EvalCondition(std::string_view expr, const std::string& file, int line, long long& value)
{
    // defined NAME and defined(NAME) first, so the names are not expanded.
    std::vector<Token> t = Tokenize(expr), resolved;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind == Token::Ident && t[i].text == "defined") {
            size_t j = i + 1;
            while (j < t.size() && t[j].kind == Token::Space)
                ++j;
            bool paren = j < t.size() && t[j].text == "(";
            if (paren)
                for (++j; j < t.size() && t[j].kind == Token::Space;)
                    ++j;
            if (j >= t.size() || t[j].kind != Token::Ident) {
                m_diag.Error(file, line, 1, 1517, "defined: identifier expected");
                return false;
            }
            bool is = m_macros.count(t[j].text) != 0;
            if (paren) {
                for (++j; j < t.size() && t[j].kind == Token::Space;)
                    ++j;
                if (j >= t.size() || t[j].text != ")") {
                    m_diag.Error(file, line, 1, 1517, "defined: ')' expected");
                    return false;
                }
            }
            // Stored as a number token, which Expand copies without a macro lookup.
            resolved.push_back({Token::Number, is ? "1" : "0"});
            i = j;
            continue;
        }
        resolved.push_back(t[i]);
    }
    std::set<std::string> disabled;
    m_produced = 0;
    // Expand returns text, so it is split into tokens again before parsing.
    ExprParser parser(WithoutSpace(Tokenize(Expand(resolved, disabled, 0))));
    if (!parser.Parse(value)) {
        m_diag.Error(file, line, 1, parser.m_divZero ? 1519 : 1518,
                     parser.m_divZero ? "division by zero in #if expression" : "invalid #if expression");
        return false;
    }
    return true;
}

// Handles one file and calls itself for includes, adding to the same output. False means that an
// error has been reported and the whole run must stop; the output then holds only the part written
// so far.
bool Preprocessor::Run(std::string_view source, const std::string& file, int depth, std::string& out)
{
    std::vector<std::string> lines;
    if (!StripComments(source, file, lines, m_diag))
        return false;
    // One open conditional. taken records that some branch has already been chosen, so later ones
    // stay off; line is where it was opened, for the error about a missing #endif.
    struct Cond {
        bool active, taken, parentActive, sawElse;
        int line;
    };
    std::vector<Cond> conds;
    // Set when source lines are passed over without output, so that the next line written gets a
    // marker with its true position.
    bool needMarker = false;
    // Looking at the innermost entry is enough, since an entry can be active only if its parent
    // was.
    auto active = [&] { return conds.empty() || conds.back().active; };
    for (size_t n = 0; n < lines.size(); ++n) {
        int line = int(n) + 1;
        std::string_view l = Trim(lines[n]);
        if (!l.empty() && l[0] == '#') {
            std::string_view d = Trim(l.substr(1));
            size_t e = 0;
            while (e < d.size() && IsIdent(d[e]))
                ++e;
            std::string_view word = d.substr(0, e), rest = Trim(d.substr(e));
            needMarker = true;
            if (word == "if" || word == "ifdef" || word == "ifndef") {
                if (conds.size() >= size_t(kMaxConditionDepth)) {
                    m_diag.Error(file, line, 1, 1520, "conditionals nested too deeply");
                    return false;
                }
                long long v = 0;
                bool parent = active();
                // Inside a skipped block the condition is not evaluated, so an error in it goes
                // unreported, but an entry is still pushed to pair with its #endif.
                if (parent) {
                    if (word == "if") {
                        if (!EvalCondition(rest, file, line, v))
                            return false;
                    } else {
                        std::string name(rest.substr(0, rest.find_first_of(" \t")));
                        // True when being defined agrees with the directive: an undefined name
                        // gives false == false for #ifndef, so its block is active.
                        v = (m_macros.count(name) != 0) == (word == "ifdef");
                    }
                }
                conds.push_back({parent && v != 0, parent && v != 0, parent, false, line});
            } else if (word == "elif" || word == "else") {
                if (conds.empty() || conds.back().sawElse) {
                    m_diag.Error(file, line, 1, 1521, "unexpected #" + std::string(word));
                    return false;
                }
                Cond& c = conds.back();
                long long v = 1;
                // The condition of an #elif is evaluated only if it can still be chosen. For "#if
                // 0", "#elif 1", "#else" the #elif becomes active and sets taken, which keeps the
                // #else off. An #else keeps v at 1.
                if (word == "elif" && c.parentActive && !c.taken && !EvalCondition(rest, file, line, v))
                    return false;
                c.sawElse = word == "else";
                c.active = c.parentActive && !c.taken && v != 0;
                c.taken = c.taken || c.active;
            } else if (word == "endif") {
                if (conds.empty()) {
                    m_diag.Error(file, line, 1, 1521, "unexpected #endif");
                    return false;
                }
                conds.pop_back();
            } else if (!active()) {
                // other directives are skipped inside inactive blocks
            } else if (word == "define") {
                DoDefine(rest, file, line);
            } else if (word == "undef") {
                m_macros.erase(std::string(rest));
            } else if (word == "include") {
                std::string_view name = rest;
                D3DXINCLUDE_TYPE type = D3DXINC_LOCAL;
                if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
                    name = name.substr(1, name.size() - 2);
                } else if (name.size() >= 2 && name.front() == '<' && name.back() == '>') {
                    name = name.substr(1, name.size() - 2);
                    type = D3DXINC_SYSTEM;
                } else {
                    m_diag.Error(file, line, 1, 1507, "#include: file name expected");
                    return false;
                }
                std::string inc(name);
                // Also ends a file that includes itself without a guard.
                if (depth + 1 >= kMaxIncludeDepth) {
                    m_diag.Error(file, line, 1, 1508, "#include nested too deeply: " + inc);
                    return false;
                }
                LPCVOID data = nullptr;
                UINT bytes = 0;
                // The including file's text is passed as the parent data, which an include handler
                // can use to resolve relative names. Success with a null buffer counts as a
                // failure.
                if (!m_include || FAILED(m_include->Open(type, inc.c_str(), source.data(), &data, &bytes)) || !data) {
                    m_diag.Error(file, line, 1, 1507, "failed to open source file: " + inc);
                    return false;
                }
                out += LineMarker(1, inc);
                // The length is passed along, so the buffer needs no terminator. Macros defined in
                // the included file remain defined afterwards.
                bool ok = Run(std::string_view(static_cast<const char*>(data), bytes), inc, depth + 1, out);
                // Closed before the result is tested, so the buffer is released on failure too,
                // and not earlier, because the nested run reads from it.
                m_include->Close(data);
                if (!ok)
                    return false;
            } else if (word == "error") {
                m_diag.Error(file, line, 1, 1501, "#error " + std::string(rest));
                return false;
            } else if (word == "line" || word == "pragma" || word.empty()) {
                // kept positions come from our own markers; pragmas have no meaning here
            } else {
                m_diag.Error(file, line, 1, 1503, "unknown preprocessor directive #" + std::string(word));
                return false;
            }
            continue;
        }
        if (!active()) {
            needMarker = true;
            continue;
        }
        if (needMarker) {
            out += LineMarker(line, file);
            needMarker = false;
        }
        std::set<std::string> disabled;
        m_produced = 0;
        // Uses the untrimmed line, so the indentation is kept. Empty lines are written as well,
        // which keeps the output in step with the source between markers.
        out += Expand(Tokenize(lines[n]), disabled, 0);
        out += '\n';
        if (m_overflow || out.size() > kMaxOutput) {
            m_diag.Error(file, line, 1, 1509, "macro expansion too deep or too large");
            return false;
        }
    }
    if (!conds.empty()) {
        // The last entry is the innermost open conditional, so its opening line is the one
        // reported.
        m_diag.Error(file, conds.back().line, 1, 1004, "unexpected end of file in conditional");
        return false;
    }
    return true;
}

// The defines end at the first entry with a null name; a null array means none, and a null
// definition gives an empty body. Earlier content of output is replaced.
bool PreprocessShader(std::string_view source, std::string_view fileName, const D3DXMACRO* defines,
                      ID3DXInclude* include, std::string& output, ShaderDiagnostics& diag)
{
    Preprocessor pp(include, diag);
    for (const D3DXMACRO* m = defines; m && m->Name; ++m)
        pp.Define(m->Name, m->Definition ? m->Definition : "");
    std::string file(fileName);
    output = LineMarker(1, file);
    return pp.Run(source, file, 0, output);
}

} // namespace Zint::D3D9
