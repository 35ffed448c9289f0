// The HLSL lexer and parser: preprocessed text to the syntax tree of HlslSyntax.h.
#include "Platform/d3d9/toolchain/HlslSyntax.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace Zint::D3D9::Hlsl {

// Turns shader text into tokens, then by recursive descent into a Unit. Parse calls Lex, whose
// tokens each carry their own file, line and column and end with an End token, and hands them to a
// Parser. Its Run calls Global until End, adding structs, variables and functions to the Unit,
// which refer to each other by index. Names in expressions stay plain text, so nothing here checks
// that they are declared. The first error stops the parse and leaves the Unit partly filled.
// FindEntry then looks up a function that has a body.
bool Lex(std::string_view s, std::vector<Token>& out, ShaderDiagnostics& diag)
{
    std::string file = "memory";
    int line = 1;
    size_t lineStart = 0;
    static const char* const kPairs[] = {"<<=", ">>=", "++", "--", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=",
                                         "==", "!=", "<=", ">=", "&&", "||", "<<", ">>", "::"};
    for (size_t i = 0; i < s.size();) {
        char c = s[i];
        // Columns count from 1 and are measured from lineStart, which moves only when a newline is
        // consumed.
        int col = int(i - lineStart) + 1;
        if (c == '\n') {
            ++i;
            ++line;
            lineStart = i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '#') { // a position marker of the preprocessor: #line N "file"
            size_t e = s.find('\n', i);
            std::string tmp(s.substr(i, e == std::string_view::npos ? s.size() - i : e - i));
            int n = 0;
            char name[512] = {};
            if (std::sscanf(tmp.c_str(), "#line %d \"%511[^\"]\"", &n, name) >= 1) {
                line = n - 1;
                if (name[0])
                    file = name;
            }
            // Stops on the newline rather than after it, so that the branch above counts the line
            // and resets lineStart.
            i = e == std::string_view::npos ? s.size() : e;
            continue;
        }
        // One character of punctuation is the default. The branches below only move j further to
        // the right.
        size_t j = i + 1;
        Token::Kind k = Token::Punct;
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_'))
                ++j;
            k = Token::Ident;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))) {
            // Takes letters, digits and dots greedily and leaves the check of the spelling to
            // Primary. A sign belongs to the number only after an exponent letter, so "1e+5" is
            // one token. In hex, E is a digit, so "0x1E+5" gives three tokens: 0x1E, + and 5.
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '.' ||
                                    ((s[j] == '+' || s[j] == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E') &&
                                     !(s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')))))
                ++j;
            k = Token::Number;
        } else if (c == '"') {
            // There are no escape sequences: the next quote ends the string. The token text keeps
            // both quotes.
            while (j < s.size() && s[j] != '"' && s[j] != '\n')
                ++j;
            if (j >= s.size() || s[j] != '"') {
                diag.Error(file, line, col, 1010, "newline in string constant");
                return false;
            }
            ++j;
            k = Token::String;
        } else {
            // The first match wins, so the three-character operators have to come before their
            // two-character beginnings. Otherwise "<<=" would be split into "<<" and "=".
            for (const char* p : kPairs) {
                size_t n = std::strlen(p);
                if (s.substr(i, n) == p) {
                    j = i + n;
                    break;
                }
            }
        }
        out.push_back({k, std::string(s.substr(i, j - i)), file, line, col});
        i = j;
    }
    // The closing End token means the list is never empty after success, which Parser::Tok relies
    // on when it clamps its index.
    out.push_back({Token::End, "", file, line, int(s.size() - lineStart) + 1});
    return true;
}

// The row_major flag and the sampler dimension take no part, so types that differ only in those
// count as the same.
bool SameType(const Type& a, const Type& b)
{
    return a.base == b.base && a.rows == b.rows && a.cols == b.cols && a.matrix == b.matrix &&
           a.vector == b.vector && a.structIndex == b.structIndex && a.arraySize == b.arraySize;
}

namespace {

// Parameter directions are in the same list, so one skipping loop serves globals, members, locals
// and parameters. Each caller picks out the words it acts on and passes over the rest without an
// error.
bool StorageWord(const std::string& t)
{
    static const char* const words[] = {"static", "uniform", "const", "extern", "shared", "volatile", "row_major",
                                        "column_major", "inline", "nointerpolation", "precise", "linear",
                                        "centroid", "noperspective", "in", "out", "inout"};
    for (const char* w : words)
        if (t == w)
            return true;
    return false;
}

// Bounds the recursion, and with it the use of the call stack. Expressions use it up quickly,
// since each step down the precedence chain counts: one pair of parentheses costs 15 levels, ten
// of them for the binary operator levels.
constexpr int kMaxDepth = 256; // nesting of expressions and statements

// Common contract of the parsing methods: on success the current token is the first one after the
// construct; on failure they return false after Fail has been called, and the output may be half
// built. Choices are made by looking ahead with Tok, Is and TypeAt before anything is consumed.
// The depth argument counts nesting towards kMaxDepth.
class Parser {
public:
    Parser(std::vector<Token> t, Unit& unit, ShaderDiagnostics& diag) : m_t(std::move(t)), m_u(unit), m_diag(diag) {}

    bool Run()
    {
        // The loop ends because each successful Global consumes at least one token. A new branch
        // in Global must keep to that.
        while (Tok().kind != Token::End)
            if (!Global())
                return false;
        return true;
    }

private:
    // An index past the end yields the End token, so looking ahead needs no range check. The
    // reference stays valid while m_i moves, because m_t is not changed after construction; many
    // methods hold such references for error positions.
    const Token& Tok(size_t ahead = 0) const { return m_t[std::min(m_i + ahead, m_t.size() - 1)]; }
    bool Is(const char* text, size_t ahead = 0) const
    {
        const Token& t = Tok(ahead);
        return t.kind != Token::End && t.kind != Token::String && t.text == text;
    }
    // Does nothing but return false once the diagnostics are marked as failed. A caller may
    // therefore add its own Fail after an inner one, as Statement does after SkipGroup, without a
    // second report.
    bool Fail(const Token& at, int code, const std::string& message)
    {
        if (!m_diag.failed)
            m_diag.Error(at.file, at.line, at.col, code, message);
        return false;
    }
    bool Expect(const char* text)
    {
        if (!Is(text))
            return Fail(Tok(), 3000, std::string("syntax error: '") + text + "' expected" +
                                         (Tok().kind == Token::End ? " at end of file" : " before '" + Tok().text + "'"));
        ++m_i;
        return true;
    }
    // An optional "[n]" after a name: a literal count from 1 to the limit.
    bool ArraySuffix(int& arraySize, unsigned long limit)
    {
        if (!Is("["))
            return true;
        ++m_i;
        const Token& n = Tok();
        char* end = nullptr;
        // Base 0 accepts decimal, hex and octal, so "[0x10]" is 16. Anything other than a number
        // token gives 0 and fails, as does a suffix such as "4u", which leaves end on the 'u'. An
        // overflowing number saturates and so exceeds the limit.
        unsigned long count = n.kind == Token::Number ? std::strtoul(n.text.c_str(), &end, 0) : 0;
        if (!count || count > limit || (end && *end))
            return Fail(n, 3058, "array dimensions must be literal positive integers");
        arraySize = int(count);
        ++m_i;
        return Expect("]");
    }
    // An optional ": SEMANTIC".
    bool SemanticSuffix(std::string& semantic)
    {
        if (!Is(":"))
            return true;
        ++m_i;
        if (Tok().kind != Token::Ident)
            return Fail(Tok(), 3000, "syntax error: semantic expected after ':'");
        // Indexing m_t directly is in range here because the token was just seen to be an
        // identifier, not End.
        semantic = m_t[m_i++].text;
        return true;
    }
    // A template because expressions, statements, variables and functions carry the same three
    // position fields without sharing this code otherwise.
    template <class T>
    void At(T& node, const Token& t)
    {
        node.file = t.file;
        node.line = t.line;
        node.col = t.col;
    }
    // Must be called on the opening token. Nested groups are counted, so "{ a { b } c }" is left
    // only at the last brace. Only punctuation counts, so a brace inside a string does not disturb
    // the level. The error points to the opening token, since the place of the missing one is
    // unknown.
    bool SkipGroup(const char* open, const char* close)
    {
        const Token& start = Tok();
        int level = 0;
        for (; Tok().kind != Token::End; ++m_i) {
            if (Tok().kind != Token::Punct)
                continue;
            if (Tok().text == open)
                ++level;
            else if (Tok().text == close && --level == 0) {
                ++m_i;
                return true;
            }
        }
        return Fail(start, 3000, std::string("unbalanced '") + open + "': missing '" + close + "'");
    }

    // A type name at the current token, without consuming it.
    bool TypeAt(size_t ahead, Type& t) const;
    bool ParseType(Type& t);
    bool Global();
    bool Declarators(const Type& base, Variable::Storage storage, bool isConst, std::vector<int>* locals);
    bool Function(const Type& result, const Token& name);
    bool Statement(StmtPtr& out, int depth);
    bool Block(StmtPtr& out, int depth);
    bool Expression(ExprPtr& out, int depth);              // with commas
    bool AssignExpr(ExprPtr& out, int depth);
    bool Ternary(ExprPtr& out, int depth);
    bool BinaryExpr(ExprPtr& out, int level, int depth);
    bool UnaryExpr(ExprPtr& out, int depth);
    bool PostfixExpr(ExprPtr& out, int depth);
    bool Primary(ExprPtr& out, int depth);
    bool InitList(ExprPtr& out, int depth);
    ExprPtr Node(Expr::Kind k, const Token& at, std::string op = {})
    {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        e->op = std::move(op);
        At(*e, at);
        return e;
    }
    // The position found is what Type::structIndex stores. Structs are only appended, so such an
    // index keeps its meaning for the whole parse.
    int StructByName(const std::string& n) const
    {
        for (size_t i = 0; i < m_u.structs.size(); ++i)
            if (m_u.structs[i].name == n)
                return int(i);
        return -1;
    }

    std::vector<Token> m_t;
    // Index of the current token. Methods move it forward by hand once they have recognised what
    // stands there.
    size_t m_i = 0;
    Unit& m_u;
    ShaderDiagnostics& m_diag;
    // Typedef names with their fully resolved types, so an alias of an alias needs no second
    // lookup. It belongs to this parser, while structs live in the Unit.
    std::map<std::string, Type> m_aliases;
};

// User names are tried first, so a typedef or struct takes precedence over a built-in type of the
// same name. On success t is replaced as a whole, including rowMajor, which is why callers set
// that flag after the type is parsed.
bool Parser::TypeAt(size_t ahead, Type& t) const
{
    const Token& tok = Tok(ahead);
    if (tok.kind != Token::Ident)
        return false;
    const std::string& s = tok.text;
    if (auto it = m_aliases.find(s); it != m_aliases.end()) {
        t = it->second;
        return true;
    }
    if (int si = StructByName(s); si >= 0) {
        t = Type{};
        t.base = Base::Struct;
        t.structIndex = si;
        return true;
    }
    if (s == "void") {
        t = Type{};
        return true;
    }
    // The bare words mean float4x4 and float4. ParseType handles the form with angle brackets,
    // which needs more than one token.
    if (s == "matrix" || s == "vector") {
        t = s == "matrix" ? Type::Mat(Base::Float, 4, 4) : Type::Make(Base::Float, 4);
        return true;
    }
    static const std::pair<const char*, SamplerDim> samplers[] = {
        {"sampler", SamplerDim::Any}, {"sampler1D", SamplerDim::D1},     {"sampler2D", SamplerDim::D2},
        {"sampler3D", SamplerDim::D3}, {"samplerCUBE", SamplerDim::Cube}, {"sampler_state", SamplerDim::Any}};
    for (const auto& [name, dim] : samplers)
        if (s == name) {
            t = Type{};
            t.base = Base::Sampler;
            t.dim = dim;
            return true;
        }
    static const char* const textures[] = {"texture", "texture1D", "texture2D", "texture3D", "textureCUBE", "Texture"};
    for (const char* name : textures)
        if (s == name) {
            t = Type{};
            t.base = Base::Texture;
            return true;
        }
    if (s == "string") {
        t = Type{};
        t.base = Base::String;
        return true;
    }
    // half and double are stored as Float, and uint as Int, so the tree does not tell them apart
    // afterwards.
    static const std::pair<const char*, Base> scalars[] = {{"float", Base::Float}, {"half", Base::Float},
                                                           {"double", Base::Float}, {"int", Base::Int},
                                                           {"uint", Base::Int},    {"bool", Base::Bool}};
    for (const auto& [name, base] : scalars) {
        size_t n = std::strlen(name);
        if (s.compare(0, n, name) != 0)
            continue;
        // What follows the scalar name decides the shape: nothing is a scalar, "3" a vector of 3,
        // "4x3" a matrix of 4 rows and 3 columns. Other endings, such as in "float5" or
        // "floatValue", match nothing and the word is not a type.
        std::string_view rest = std::string_view(s).substr(n);
        auto digit = [](char c) { return c >= '1' && c <= '4'; };
        if (rest.empty()) {
            t = Type::Make(base);
            return true;
        }
        if (rest.size() == 1 && digit(rest[0])) {
            t = Type::Make(base, rest[0] - '0');
            return true;
        }
        if (rest.size() == 3 && digit(rest[0]) && rest[1] == 'x' && digit(rest[2])) {
            t = Type::Mat(base, rest[0] - '0', rest[2] - '0');
            return true;
        }
    }
    return false;
}

bool Parser::ParseType(Type& t)
{
    if (!TypeAt(0, t))
        return Fail(Tok(), 3000, "unrecognized identifier '" + Tok().text + "'");
    const std::string word = Tok().text;
    ++m_i;
    if ((word == "vector" || word == "matrix") && Is("<")) { // vector<float, 4>, matrix<float, 4, 4>
        ++m_i;
        Type b;
        if (!TypeAt(0, b) || !b.Scalar())
            return Fail(Tok(), 3000, "syntax error: scalar type expected in '" + word + "<>'");
        ++m_i;
        // A vector reads one dimension and a matrix two, rows first. Each has to be written as a
        // single digit, so a constant expression is refused here.
        int dims[2] = {4, 4};
        for (int k = 0; k < (word == "vector" ? 1 : 2); ++k) {
            if (!Expect(","))
                return false;
            if (Tok().kind != Token::Number || Tok().text.size() != 1 || Tok().text[0] < '1' || Tok().text[0] > '4')
                return Fail(Tok(), 3000, "syntax error: dimension 1 to 4 expected");
            dims[k] = Tok().text[0] - '0';
            ++m_i;
        }
        if (!Expect(">"))
            return false;
        // Replaces the 4 or 4x4 default that TypeAt put into t.
        t = word == "vector" ? Type::Make(b.base, dims[0]) : Type::Mat(b.base, dims[0], dims[1]);
    }
    return true;
}

bool Parser::Global()
{
    const Token& first = Tok();
    if (Is(";")) {
        ++m_i;
        return true;
    }
    if (first.kind != Token::Ident)
        return Fail(first, 3000, "syntax error: unexpected token '" + first.text + "'");
    if (Is("technique") || Is("technique10") || Is("pass")) { // effect blocks are not code
        // Passes over the name and annotations in front of the block. SkipGroup then takes the
        // whole body, so passes and their states do not reach the Unit.
        while (Tok().kind != Token::End && !Is("{"))
            ++m_i;
        if (!Is("{"))
            return Fail(first, 3000, "syntax error: '{' expected");
        return SkipGroup("{", "}");
    }
    if (Is("typedef")) {
        ++m_i;
        while (Tok().kind == Token::Ident && StorageWord(Tok().text))
            ++m_i;
        Type t;
        if (!ParseType(t))
            return false;
        if (Tok().kind != Token::Ident)
            return Fail(Tok(), 3000, "syntax error: name expected after typedef");
        // A later typedef of the same name replaces the earlier one. Storage words before the type
        // have been skipped and leave no trace in the alias.
        m_aliases[Tok().text] = t;
        ++m_i;
        return Expect(";");
    }
    if (Is("struct")) {
        ++m_i;
        StructDef def;
        // The name is optional: "struct { ... } v;" gives a struct with an empty name, reachable
        // only by index.
        if (Tok().kind == Token::Ident && !Is("{"))
            def.name = m_t[m_i++].text;
        if (!Expect("{"))
            return false;
        while (!Is("}")) {
            if (Tok().kind == Token::End)
                return Fail(first, 3000, "unbalanced '{': missing '}'");
            bool rowMajor = false;
            while (Tok().kind == Token::Ident && StorageWord(Tok().text)) {
                rowMajor = rowMajor || Tok().text == "row_major";
                ++m_i;
            }
            Type mt;
            if (!ParseType(mt))
                return false;
            // Set after ParseType, which overwrote the whole type. The flag applies to every name
            // in this declaration.
            mt.rowMajor = rowMajor;
            for (;;) {
                if (Tok().kind != Token::Ident)
                    return Fail(Tok(), 3000, "syntax error: member name expected");
                // Each member starts from a fresh copy of the type, so in "float a[4], b;" the
                // array size of a does not carry over to b.
                StructMember m{Tok().text, mt, {}};
                for (const StructMember& o : def.members)
                    if (o.name == m.name)
                        return Fail(Tok(), 3003, "redefinition of '" + m.name + "'");
                ++m_i;
                if (!ArraySuffix(m.type.arraySize, 4096) || !SemanticSuffix(m.semantic))
                    return false;
                if (mt.base == Base::Void)
                    return Fail(first, 3038, "struct members cannot be void");
                def.members.push_back(std::move(m));
                if (Is(",")) {
                    ++m_i;
                    continue;
                }
                break;
            }
            if (!Expect(";"))
                return false;
        }
        ++m_i;
        // Several unnamed structs may exist side by side; only real names have to be unique. As
        // the struct is registered after its body, a member cannot have the type of the struct it
        // is in.
        if (StructByName(def.name) >= 0 && !def.name.empty())
            return Fail(first, 3003, "redefinition of '" + def.name + "'");
        m_u.structs.push_back(std::move(def));
        if (Is(";")) {
            ++m_i;
            return true;
        }
        // Names follow the closing brace, as in "struct S { ... } a, b;", and are declared as
        // uniform globals of the new type.
        Type st;
        st.base = Base::Struct;
        st.structIndex = int(m_u.structs.size() - 1);
        return Declarators(st, Variable::Uniform, false, nullptr);
    }
    bool isStatic = false, isConst = false, rowMajor = false;
    while (Tok().kind == Token::Ident && StorageWord(Tok().text)) {
        isStatic = isStatic || Is("static");
        isConst = isConst || Is("const");
        rowMajor = rowMajor || Is("row_major");
        ++m_i;
    }
    Type t;
    if (!ParseType(t))
        return false;
    t.rowMajor = rowMajor;
    // Only the parenthesis after the name tells a function from a variable, so both are looked at
    // before either is consumed. Function expects to start on that parenthesis.
    if (Tok().kind == Token::Ident && Is("(", 1)) {
        const Token& name = Tok();
        m_i += 1;
        return Function(t, name);
    }
    // A global without static is a uniform even when it is const; constness is kept separately in
    // isConst.
    return Declarators(t, isStatic ? Variable::Static : Variable::Uniform, isConst, nullptr);
}

// Parses a comma-separated list of variables up to and including the semicolon; the base type has
// already been consumed. All variables go into m_u.variables. Their indices go into the given list
// for locals, or into m_u.globals when locals is null.
bool Parser::Declarators(const Type& base, Variable::Storage storage, bool isConst, std::vector<int>* locals)
{
    for (;;) {
        const Token& nameTok = Tok();
        if (nameTok.kind != Token::Ident)
            return Fail(nameTok, 3000, "syntax error: identifier expected");
        if (base.base == Base::Void)
            return Fail(nameTok, 3038, "variables cannot be of type void");
        ++m_i;
        Variable v;
        v.storage = storage;
        v.name = nameTok.text;
        // A copy for each name, since the array suffix below changes it for this variable alone.
        v.type = base;
        v.isConst = isConst;
        At(v, nameTok);
        if (!ArraySuffix(v.type.arraySize, 65535))
            return false;
        // A loop, because a semantic and a register binding may both be given, in either order. If
        // one kind is repeated, the last one stands.
        while (Is(":")) {
            ++m_i;
            if (Is("register")) {
                ++m_i;
                if (!Expect("("))
                    return false;
                const Token& r = Tok();
                int reg = -1;
                // A register is one of the letters c, b, i or s in either case and then a decimal
                // number up to 65535: "c12" gives 12. Only the number is stored, not the letter. A
                // name such as "c1x" leaves text after the digits, so reg stays -1 and the binding
                // is refused.
                if (r.kind == Token::Ident && r.text.size() >= 2 && std::strchr("cbisCBIS", r.text[0]) &&
                    std::isdigit(static_cast<unsigned char>(r.text[1]))) {
                    char* end = nullptr;
                    long n = std::strtol(r.text.c_str() + 1, &end, 10);
                    if (end && !*end && n <= 65535)
                        reg = int(n);
                }
                if (reg < 0)
                    return Fail(r, 3530, "invalid register binding '" + r.text + "'");
                v.explicitRegister = reg;
                ++m_i;
                if (!Expect(")"))
                    return false;
            } else if (Tok().kind == Token::Ident) {
                v.semantic = m_t[m_i++].text;
            } else {
                return Fail(Tok(), 3000, "syntax error: register or semantic expected after ':'");
            }
        }
        if (Is("<") && !SkipGroup("<", ">")) // annotations
            return false;
        if (Is("=")) {
            ++m_i;
            // Sampler states are skipped as a balanced group, so v.init stays empty for them.
            if (Is("sampler_state") || (base.base == Base::Sampler && Is("{"))) {
                if (Is("sampler_state"))
                    ++m_i;
                if (!Is("{"))
                    return Fail(Tok(), 3000, "syntax error: '{' expected");
                if (!SkipGroup("{", "}"))
                    return false;
            } else if (base.base == Base::Texture || base.base == Base::String) {
                // The initializer of a texture or string has to be well formed, but its value is
                // dropped.
                ExprPtr ignored;
                if (Tok().kind == Token::String)
                    ++m_i;
                else if (!AssignExpr(ignored, 0))
                    return false;
            } else if (Is("{")) {
                if (!InitList(v.init, 0))
                    return false;
            } else if (storage == Variable::Uniform && !locals) {
                // "float4 X = 1, 0, 0, 1;" as the effect description files write defaults
                ExprPtr list = Node(Expr::Construct, Tok());
                do {
                    // Steps over the comma that the loop condition saw; the first round has none.
                    if (!list->args.empty())
                        ++m_i;
                    ExprPtr e;
                    if (!Ternary(e, 0))
                        return false;
                    list->args.push_back(std::move(e));
                } while (Is(",") && !(Tok(1).kind == Token::Ident && (Is(";", 2) || Is(":", 2) || Is("=", 2) || Is("[", 2))));
                // A single value is unwrapped, so "float a = 1;" gets the literal itself and not a
                // list of one.
                if (list->args.size() == 1)
                    v.init = std::move(list->args[0]);
                else
                    v.init = std::move(list);
            } else if (!AssignExpr(v.init, 0)) {
                return false;
            }
        } else if (Is("{") && base.base == Base::Sampler) {
            if (!SkipGroup("{", "}"))
                return false;
        }
        m_u.variables.push_back(std::move(v));
        // The index is taken after the append. Nothing is removed from m_u.variables, so the index
        // stays valid.
        int id = int(m_u.variables.size() - 1);
        if (locals)
            locals->push_back(id);
        else
            m_u.globals.push_back(id);
        if (Is(",")) {
            ++m_i;
            continue;
        }
        if (!Is(";"))
            return Fail(Tok(), 3000, "syntax error: ';' expected after '" + nameTok.text + "'");
        ++m_i;
        return true;
    }
}

bool Parser::Function(const Type& result, const Token& name)
{
    // Needs the qualifier because inside the class the plain name Function means this method.
    Hlsl::Function f;
    f.name = name.text;
    f.result = result;
    At(f, name);
    if (!Expect("("))
        return false;
    // "(void)" is an empty parameter list. Without this, void would be read as a parameter type
    // and refused.
    if (Is("void") && Is(")", 1))
        ++m_i;
    while (!Is(")")) {
        if (!f.params.empty() && !Expect(","))
            return false;
        Variable p;
        p.storage = Variable::Param;
        bool uniform = false;
        while (Tok().kind == Token::Ident && StorageWord(Tok().text)) {
            if (Is("out"))
                p.in = false, p.out = true;
            else if (Is("inout"))
                p.in = true, p.out = true;
            else if (Is("uniform"))
                uniform = true;
            else if (Is("const"))
                p.isConst = true;
            else if (Is("row_major"))
                p.type.rowMajor = true;
            ++m_i;
        }
        // Saved and put back because ParseType overwrites the whole of p.type, including the flag
        // set in the loop above.
        bool rowMajor = p.type.rowMajor;
        if (!ParseType(p.type))
            return false;
        p.type.rowMajor = rowMajor;
        if (p.type.base == Base::Void)
            return Fail(Tok(), 3038, "parameters cannot be of type void");
        if (Tok().kind != Token::Ident)
            return Fail(Tok(), 3000, "syntax error: parameter name expected");
        p.name = Tok().text;
        At(p, Tok());
        ++m_i;
        if (!ArraySuffix(p.type.arraySize, 4096) || !SemanticSuffix(p.semantic))
            return false;
        if (Is("=")) { // default value: kept for uniform parameters only
            ++m_i;
            if (!Ternary(p.init, 0))
                return false;
        }
        // Uniform parameters share storage with uniform globals but are listed in f.params, not in
        // m_u.globals.
        if (uniform)
            p.storage = Variable::Uniform;
        m_u.variables.push_back(std::move(p));
        f.params.push_back(int(m_u.variables.size() - 1));
        // Reports the missing parenthesis at the function name. Otherwise the next round would
        // complain about a missing comma at the end of the file.
        if (Tok().kind == Token::End)
            return Fail(name, 3000, "unbalanced '(': missing ')'");
    }
    ++m_i;
    if (!SemanticSuffix(f.semantic))
        return false;
    if (Is(";")) { // a prototype
        ++m_i;
        // A prototype is stored as a function with a null body, next to the later definition.
        // FindEntry tells the two apart by that.
        m_u.functions.push_back(std::move(f));
        return true;
    }
    if (!Is("{"))
        return Fail(Tok(), 3000, "syntax error: '{' expected for function '" + f.name + "'");
    if (!Block(f.body, 0))
        return false;
    m_u.functions.push_back(std::move(f));
    return true;
}

// Callers have already checked that the current token is '{', so it is passed over without a test.
// An unclosed block is reported at its opening brace.
bool Parser::Block(StmtPtr& out, int depth)
{
    const Token& open = Tok();
    out = std::make_unique<Stmt>();
    out->kind = Stmt::Block;
    At(*out, open);
    ++m_i; // '{'
    while (!Is("}")) {
        if (Tok().kind == Token::End)
            return Fail(open, 3000, "unbalanced '{': missing '}'");
        StmtPtr s;
        if (!Statement(s, depth + 1))
            return false;
        out->body.push_back(std::move(s));
    }
    ++m_i;
    return true;
}

bool Parser::Statement(StmtPtr& out, int depth)
{
    if (depth > kMaxDepth)
        return Fail(Tok(), 3000, "statements nested too deeply");
    // Attributes are skipped and not stored in the tree. The name after the bracket is required,
    // and a statement cannot otherwise begin with '['.
    while (Is("[") && Tok(1).kind == Token::Ident) { // [unroll], [loop], [branch], [flatten], [unroll(n)]
        const Token& at = Tok();
        if (!SkipGroup("[", "]"))
            return Fail(at, 3000, "syntax error: ']' expected");
    }
    const Token& t = Tok();
    // Places the statement at t, its first token after attributes, even if called when m_i has
    // moved on past storage words.
    auto make = [&](Stmt::Kind k) {
        out = std::make_unique<Stmt>();
        out->kind = k;
        At(*out, t);
    };
    if (Is("{"))
        return Block(out, depth);
    if (Is(";")) {
        make(Stmt::Empty);
        ++m_i;
        return true;
    }
    if (Is("if")) {
        make(Stmt::If);
        ++m_i;
        if (!Expect("(") || !Expression(out->cond, depth) || !Expect(")") || !Statement(out->then, depth + 1))
            return false;
        // The body was parsed first and takes an else that follows it, so an else belongs to the
        // nearest if.
        if (Is("else")) {
            ++m_i;
            if (!Statement(out->otherwise, depth + 1))
                return false;
        }
        return true;
    }
    if (Is("for")) {
        make(Stmt::For);
        ++m_i;
        if (!Expect("("))
            return false;
        if (!Is(";")) {
            // The first clause is parsed as a statement, so it may be a declaration or an
            // expression, and it consumes its own semicolon. The empty clause is skipped by hand
            // below to match.
            if (!Statement(out->init, depth + 1))
                return false;
        } else {
            ++m_i;
        }
        // An empty condition or step leaves its pointer unset, so "for (;;)" has neither.
        if (!Is(";") && !Expression(out->cond, depth))
            return false;
        if (!Expect(";"))
            return false;
        if (!Is(")") && !Expression(out->step, depth))
            return false;
        return Expect(")") && Statement(out->then, depth + 1);
    }
    if (Is("while")) {
        make(Stmt::While);
        ++m_i;
        return Expect("(") && Expression(out->cond, depth) && Expect(")") && Statement(out->then, depth + 1);
    }
    if (Is("do")) {
        make(Stmt::Do);
        ++m_i;
        if (!Statement(out->then, depth + 1))
            return false;
        if (!Is("while"))
            return Fail(Tok(), 3000, "syntax error: 'while' expected after do");
        ++m_i;
        return Expect("(") && Expression(out->cond, depth) && Expect(")") && Expect(";");
    }
    if (Is("return")) {
        make(Stmt::Return);
        ++m_i;
        if (!Is(";") && !Expression(out->expr, depth))
            return false;
        return Expect(";");
    }
    if (Is("break") || Is("continue") || Is("discard")) {
        make(Is("break") ? Stmt::Break : Is("continue") ? Stmt::Continue : Stmt::Discard);
        ++m_i;
        return Expect(";");
    }
    // A declaration: storage words, then a type followed by a name.
    size_t save = m_i;
    bool isConst = false, isStatic = false, rowMajor = false, words = false;
    while (Tok().kind == Token::Ident && StorageWord(Tok().text)) {
        isConst = isConst || Is("const");
        isStatic = isStatic || Is("static");
        rowMajor = rowMajor || Is("row_major");
        ++m_i;
        words = true;
    }
    Type ty;
    // A type name alone is not enough: "float4(1, 0, 0, 1);" begins with one and is an expression.
    // A name must follow, or '<' after vector or matrix. The type is only looked at here and
    // consumed by ParseType.
    if (TypeAt(0, ty) && (Tok(1).kind == Token::Ident || (Is("<", 1) && (Is("vector") || Is("matrix"))))) {
        make(Stmt::Decl);
        if (!ParseType(ty))
            return false;
        ty.rowMajor = rowMajor;
        // Static locals get Static storage but are listed in this statement, not among the
        // globals.
        return Declarators(ty, isStatic ? Variable::Static : Variable::Local, isConst, &out->variables);
    }
    if (words)
        return Fail(Tok(), 3000, "syntax error: type expected");
    m_i = save;
    make(Stmt::ExprS);
    return Expression(out->expr, depth) && Expect(";");
}

// Must start on '{'. Lists may nest, as for "{{1, 2}, {3, 4}}", and may be empty. The loop cannot
// run past the end of the file, since Primary fails on the End token.
bool Parser::InitList(ExprPtr& out, int depth)
{
    if (depth > kMaxDepth)
        return Fail(Tok(), 3000, "expression nested too deeply");
    out = Node(Expr::Construct, Tok(), "{}");
    ++m_i; // '{'
    while (!Is("}")) {
        if (!out->args.empty()) {
            if (!Expect(","))
                return false;
            // Allows a comma before the closing brace: "{1, 2,}" has two elements.
            if (Is("}"))
                break;
        }
        ExprPtr e;
        if (Is("{") ? !InitList(e, depth + 1) : !AssignExpr(e, depth + 1))
            return false;
        out->args.push_back(std::move(e));
    }
    ++m_i;
    return true;
}

// Builds the comma operator from the left: "a, b, c" becomes ((a, b), c). Where a comma separates
// arguments or variables, callers use AssignExpr instead.
bool Parser::Expression(ExprPtr& out, int depth)
{
    if (!AssignExpr(out, depth))
        return false;
    while (Is(",")) {
        ExprPtr c = Node(Expr::Comma, Tok(), ",");
        ++m_i;
        ExprPtr rhs;
        if (!AssignExpr(rhs, depth))
            return false;
        c->args.push_back(std::move(out));
        c->args.push_back(std::move(rhs));
        out = std::move(c);
    }
    return true;
}

bool Parser::AssignExpr(ExprPtr& out, int depth)
{
    if (depth > kMaxDepth)
        return Fail(Tok(), 3000, "expression nested too deeply");
    if (!Ternary(out, depth + 1))
        return false;
    static const char* const ops[] = {"=", "+=", "-=", "*=", "/=", "%="};
    for (const char* op : ops)
        if (Is(op)) {
            ExprPtr a = Node(Expr::Assign, Tok(), op);
            ++m_i;
            ExprPtr rhs;
            // Calling itself for the right side makes assignment group from the right: "a = b = c"
            // is a = (b = c).
            if (!AssignExpr(rhs, depth + 1))
                return false;
            a->args.push_back(std::move(out));
            a->args.push_back(std::move(rhs));
            out = std::move(a);
            return true;
        }
    return true;
}

bool Parser::Ternary(ExprPtr& out, int depth)
{
    if (depth > kMaxDepth)
        return Fail(Tok(), 3000, "expression nested too deeply");
    if (!BinaryExpr(out, 0, depth + 1))
        return false;
    if (!Is("?"))
        return true;
    ExprPtr t = Node(Expr::Ternary, Tok(), "?");
    ++m_i;
    ExprPtr a, b;
    // The last branch may hold another conditional, so "a ? b : c ? d : e" is read as a ? b : (c ?
    // d : e). The arguments are stored as condition, true value, false value.
    if (!AssignExpr(a, depth + 1) || !Expect(":") || !AssignExpr(b, depth + 1))
        return false;
    t->args.push_back(std::move(out));
    t->args.push_back(std::move(a));
    t->args.push_back(std::move(b));
    out = std::move(t);
    return true;
}

bool Parser::BinaryExpr(ExprPtr& out, int level, int depth)
{
    // Weakest binding first; the position in the table is the level. Adding a row adds one
    // recursion step to each operand and so uses up kMaxDepth sooner.
    static const std::vector<std::vector<const char*>> levels = {
        {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="}, {"<<", ">>"}, {"+", "-"},
        {"*", "/", "%"}};
    if (depth > kMaxDepth)
        return Fail(Tok(), 3000, "expression nested too deeply");
    if (level == int(levels.size()))
        return UnaryExpr(out, depth + 1);
    if (!BinaryExpr(out, level + 1, depth + 1))
        return false;
    for (;;) {
        const char* found = nullptr;
        for (const char* op : levels[size_t(level)])
            if (Is(op) && Tok().kind == Token::Punct)
                found = op;
        if (!found)
            return true;
        ExprPtr b = Node(Expr::Binary, Tok(), found);
        ++m_i;
        ExprPtr rhs;
        // The right side is parsed one level tighter and the loop folds to the left, so "a - b -
        // c" is (a - b) - c. In "a + b * c" the level of '+' asks the next level for its right
        // side and gets b * c as a whole.
        if (!BinaryExpr(rhs, level + 1, depth + 1))
            return false;
        b->args.push_back(std::move(out));
        b->args.push_back(std::move(rhs));
        out = std::move(b);
    }
}

bool Parser::UnaryExpr(ExprPtr& out, int depth)
{
    if (depth > kMaxDepth)
        return Fail(Tok(), 3000, "expression nested too deeply");
    static const char* const ops[] = {"-", "+", "!", "~", "++", "--"};
    for (const char* op : ops)
        if (Is(op) && Tok().kind == Token::Punct) {
            ExprPtr u = Node(Expr::Unary, Tok(), op);
            ++m_i;
            ExprPtr a;
            // The operand is again a unary expression, so signs can be stacked, and suffixes bind
            // tighter: "-v.x" negates v.x.
            if (!UnaryExpr(a, depth + 1))
                return false;
            u->args.push_back(std::move(a));
            out = std::move(u);
            return true;
        }
    Type ct;
    // A cast needs ')' or '[' right after the type name. In "(float3(1, 2, 3))" a '(' stands
    // there, so it falls through to Primary as a parenthesised constructor.
    if (Is("(") && TypeAt(1, ct) && (Is(")", 2) || Is("[", 2))) { // a cast
        const Token& at = Tok();
        ++m_i;
        ExprPtr c = Node(Expr::Cast, at, "cast");
        if (!ParseType(c->type))
            return false;
        if (!ArraySuffix(c->type.arraySize, 4096))
            return false;
        if (!Expect(")"))
            return false;
        ExprPtr a;
        // The cast covers one unary operand only: "(float)a * b" converts a and then multiplies.
        if (!UnaryExpr(a, depth + 1))
            return false;
        c->args.push_back(std::move(a));
        out = std::move(c);
        return true;
    }
    return PostfixExpr(out, depth + 1);
}

bool Parser::PostfixExpr(ExprPtr& out, int depth)
{
    if (!Primary(out, depth))
        return false;
    for (;;) {
        if (depth > kMaxDepth)
            return Fail(Tok(), 3000, "expression nested too deeply");
        // Each suffix wraps the tree once more, so a long chain such as a.b.c deepens it although
        // this is a loop. Counting suffixes as levels puts a bound on that chain.
        ++depth;
        if (Is(".")) {
            ++m_i;
            if (Tok().kind != Token::Ident)
                return Fail(Tok(), 3000, "syntax error: member name expected after '.'");
            // Swizzles and struct members look alike here; the node keeps only the text after the
            // dot.
            ExprPtr m = Node(Expr::Member, Tok(), Tok().text);
            ++m_i;
            m->args.push_back(std::move(out));
            out = std::move(m);
        } else if (Is("[")) {
            ExprPtr ix = Node(Expr::Index, Tok(), "[]");
            ++m_i;
            ExprPtr i;
            if (!Expression(i, depth) || !Expect("]"))
                return false;
            // Object first, then index. "m[0][1]" becomes an Index node around the Index node for
            // m[0].
            ix->args.push_back(std::move(out));
            ix->args.push_back(std::move(i));
            out = std::move(ix);
        } else if (Is("++") || Is("--")) {
            ExprPtr p = Node(Expr::Postfix, Tok(), Tok().text);
            ++m_i;
            p->args.push_back(std::move(out));
            out = std::move(p);
        } else {
            return true;
        }
    }
}

bool Parser::Primary(ExprPtr& out, int depth)
{
    const Token& t = Tok();
    if (Is("(")) {
        ++m_i;
        // Parentheses leave no node of their own; the grouping shows only in the shape of the
        // tree.
        return Expression(out, depth + 1) && Expect(")");
    }
    if (t.kind == Token::Number) {
        out = Node(Expr::Literal, t, t.text);
        std::string s = t.text;
        bool hex = s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
        bool isFloat = !hex && (s.find_first_of(".eE") != std::string::npos);
        // Strips suffix letters from the end. F is also a hex digit, so it stays in "0x1F", while
        // "0x1Fu" loses only the u and gives 31. An f or h makes the literal a float even without
        // a dot: "10h" is 10.0.
        while (!s.empty() && std::strchr("fFhHlLuU", s.back()) && !(hex && std::isxdigit(static_cast<unsigned char>(s.back())))) {
            if (s.back() == 'f' || s.back() == 'F' || s.back() == 'h' || s.back() == 'H')
                isFloat = true;
            s.pop_back();
        }
        char* end = nullptr;
        // Base 0 also reads a leading zero as octal, so "010" is 8.
        double v = isFloat ? std::strtod(s.c_str(), &end) : double(std::strtoull(s.c_str(), &end, 0));
        // The lexer takes number characters without checking them, so malformed ones such as
        // "1.2.3" end here, with end short of the end of the text.
        if (s.empty() || !end || *end)
            return Fail(t, 3000, "syntax error: invalid number '" + t.text + "'");
        // Integers are held as float too, so those beyond 16777216 may be rounded.
        out->value[0] = float(v);
        out->type = Type::Make(isFloat ? Base::Float : Base::Int);
        ++m_i;
        return true;
    }
    if (t.kind == Token::Ident && (t.text == "true" || t.text == "false")) {
        out = Node(Expr::Literal, t, t.text);
        out->value[0] = t.text == "true" ? 1.0f : 0.0f;
        out->type = Type::Make(Base::Bool);
        ++m_i;
        return true;
    }
    Type ct;
    // Only numeric types have constructors in this form. The spelled name becomes the operator
    // text, and the parsed type, dimensions included, goes into out->type.
    if (TypeAt(0, ct) && ct.Numeric() && (Is("(", 1) || (Is("<", 1) && (t.text == "vector" || t.text == "matrix")))) {
        out = Node(Expr::Construct, t, t.text);
        if (!ParseType(out->type))
            return false;
        if (!Expect("("))
            return false;
        while (!Is(")")) {
            if (!out->args.empty() && !Expect(","))
                return false;
            ExprPtr a;
            if (!AssignExpr(a, depth + 1))
                return false;
            out->args.push_back(std::move(a));
        }
        ++m_i;
        return true;
    }
    if (t.kind == Token::Ident) {
        ++m_i;
        if (Is("(")) {
            out = Node(Expr::Call, t, t.text);
            ++m_i;
            while (!Is(")")) {
                if (!out->args.empty() && !Expect(","))
                    return false;
                ExprPtr a;
                if (!AssignExpr(a, depth + 1))
                    return false;
                out->args.push_back(std::move(a));
                // Reports an argument list cut off by the end of the file at the name of the call,
                // where the mistake is easier to find.
                if (Tok().kind == Token::End)
                    return Fail(t, 3000, "unbalanced '(': missing ')'");
            }
            ++m_i;
            return true;
        }
        // The name is not looked up, so an undeclared variable passes the parser.
        out = Node(Expr::Name, t, t.text);
        return true;
    }
    if (t.kind == Token::End)
        return Fail(t, 3000, "syntax error: unexpected end of file");
    return Fail(t, 3000, "syntax error: unexpected token '" + t.text + "'");
}

} // namespace

// Adds to the unit without clearing it, so structs already there are visible to the new text.
// False means that lexing or parsing stopped at an error, and what was added before it remains.
bool Parse(std::string_view text, Unit& unit, ShaderDiagnostics& diag)
{
    std::vector<Token> tokens;
    if (!Lex(text, tokens, diag))
        return false;
    Parser p(std::move(tokens), unit, diag);
    return p.Run();
}

// Returns an index into unit.functions, or -1 if there is no match. Prototypes are passed over
// because they have no body, and among several definitions of the same name the last one is
// chosen.
int FindEntry(const Unit& unit, std::string_view entry)
{
    int found = -1;
    for (size_t i = 0; i < unit.functions.size(); ++i)
        if (unit.functions[i].name == entry && unit.functions[i].body)
            found = int(i);
    return found;
}

} // namespace Zint::D3D9::Hlsl
