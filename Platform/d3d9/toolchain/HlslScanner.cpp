// The HLSL scanner: global declarations, structs, functions found by brace matching, the constants
// the entry function reaches, and their register allocation (explicit bindings first, then
// declaration order).
#include "Platform/d3d9/toolchain/ShaderToolchain.h"

#include <cctype>
#include <cstring>
#include <map>
#include <set>

namespace Zint::D3D9 {

namespace {

// The text is the exact source slice, so a String token keeps its quotes and can never compare
// equal to a bare "(" or "{". The file, line and column are those of the source before
// preprocessing, taken from the #line markers.
struct HToken {
    enum Kind { Ident, Number, String, Punct, End } kind;
    std::string text;
    std::string file;
    int line, col;
};

// Every punctuation token is a single character, so "<=" arrives as two tokens. On success the
// list ends with one End token, which the scanner relies on to stop; on failure the list is left
// without it.
bool Lex(std::string_view s, std::vector<HToken>& out, ShaderDiagnostics& diag)
{
    std::string file = "memory";
    int line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < s.size();) {
        char c = s[i];
        // Columns start at 1 and count characters, so a tab advances the column by one.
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
            std::string_view d = s.substr(i, e == std::string_view::npos ? s.size() - i : e - i);
            int n = 0;
            char name[512] = {};
            std::string tmp(d);
            // One match is enough: a marker with only a number changes the line and keeps the
            // current file. The width 511 leaves room for the terminator in the 512-byte buffer.
            if (std::sscanf(tmp.c_str(), "#line %d \"%511[^\"]\"", &n, name) >= 1) {
                line = n - 1;
                if (name[0])
                    file = name;
            }
            // Stop on the newline rather than after it, so that the newline branch resets
            // lineStart and counts the line.
            i = e == std::string_view::npos ? s.size() : e;
            continue;
        }
        size_t j = i + 1;
        HToken::Kind k = HToken::Punct;
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_'))
                ++j;
            k = HToken::Ident;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))) {
            // Letters are taken along with the digits, which covers suffixes, hex and exponents:
            // "1.5e-3f" is one token. A sign is taken only right after an e, so "1.0-2" splits at
            // the minus.
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '.' ||
                                    ((s[j] == '+' || s[j] == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E'))))
                ++j;
            k = HToken::Number;
        } else if (c == '"') {
            // There are no escape sequences: the next quote ends the string, and a line break or
            // the end of the text before it is an error.
            while (j < s.size() && s[j] != '"' && s[j] != '\n')
                ++j;
            if (j >= s.size() || s[j] != '"') {
                diag.Error(file, line, col, 1010, "newline in string constant");
                return false;
            }
            ++j;
            k = HToken::String;
        }
        out.push_back({k, std::string(s.substr(i, j - i)), file, line, col});
        i = j;
    }
    // The sentinel carries the last position, so errors about missing text still point somewhere
    // useful.
    out.push_back({HToken::End, "", file, line, int(s.size() - lineStart) + 1});
    return true;
}

struct TypeShape {
    D3DXPARAMETER_CLASS cls;
    D3DXPARAMETER_TYPE type;
    UINT rows, columns;
};

// float, float3, float4x4, half2, int, bool, matrix, vector, samplers and textures.
bool ParseType(const std::string& t, TypeShape& shape)
{
    // The bare words matrix and vector stand for float4x4 and float4. They are tested by full
    // equality, before the scalar names that are matched as prefixes.
    if (t == "matrix") {
        shape = {D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 4, 4};
        return true;
    }
    if (t == "vector") {
        shape = {D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4};
        return true;
    }
    static const std::pair<const char*, D3DXPARAMETER_TYPE> objects[] = {
        {"sampler", D3DXPT_SAMPLER},         {"sampler1D", D3DXPT_SAMPLER1D},    {"sampler2D", D3DXPT_SAMPLER2D},
        {"sampler3D", D3DXPT_SAMPLER3D},     {"samplerCUBE", D3DXPT_SAMPLERCUBE}, {"sampler_state", D3DXPT_SAMPLER},
        {"texture", D3DXPT_TEXTURE},         {"texture1D", D3DXPT_TEXTURE1D},    {"texture2D", D3DXPT_TEXTURE2D},
        {"texture3D", D3DXPT_TEXTURE3D},     {"textureCUBE", D3DXPT_TEXTURECUBE}, {"Texture", D3DXPT_TEXTURE},
        {"string", D3DXPT_STRING}};
    for (const auto& [name, type] : objects)
        if (t == name) {
            shape = {D3DXPC_OBJECT, type, 1, 1};
            return true;
        }
    static const std::pair<const char*, D3DXPARAMETER_TYPE> scalars[] = {
        {"float", D3DXPT_FLOAT}, {"half", D3DXPT_FLOAT}, {"double", D3DXPT_FLOAT}, {"int", D3DXPT_INT},
        {"uint", D3DXPT_INT},    {"bool", D3DXPT_BOOL}};
    // The scalar name must be a prefix, and what follows decides the shape: nothing, one digit, or
    // digit x digit. A name such as "interior" starts with "int" but its rest fits no shape, so
    // the loop goes on and the result is false.
    for (const auto& [name, type] : scalars) {
        size_t n = std::strlen(name);
        if (t.compare(0, n, name) != 0)
            continue;
        std::string_view rest = std::string_view(t).substr(n);
        // Dimensions run from 1 to 4, so float0 and float5 are not types.
        auto digit = [](char c) { return c >= '1' && c <= '4'; };
        if (rest.empty()) {
            shape = {D3DXPC_SCALAR, type, 1, 1};
            return true;
        }
        if (rest.size() == 1 && digit(rest[0])) {
            shape = {D3DXPC_VECTOR, type, 1, UINT(rest[0] - '0')};
            return true;
        }
        if (rest.size() == 3 && digit(rest[0]) && rest[1] == 'x' && digit(rest[2])) {
            // The first digit is the row count: float3x4 gives 3 rows and 4 columns. Matrices
            // start out column-major here; GlobalStatement switches the class when row_major was
            // written.
            shape = {D3DXPC_MATRIX_COLUMNS, type, UINT(rest[0] - '0'), UINT(rest[2] - '0')};
            return true;
        }
    }
    return false;
}

bool IsStorageWord(const std::string& t)
{
    static const char* words[] = {"static", "uniform", "const", "extern", "shared", "volatile", "row_major",
                                  "column_major", "inline", "nointerpolation", "precise", "groupshared"};
    for (const char* w : words)
        if (t == w)
            return true;
    return false;
}

// The ranges are indices into the scanner's token list and are half-open: each end is the index of
// the closing parenthesis or brace itself.
struct Function {
    std::string name;
    size_t paramsBegin = 0, paramsEnd = 0; // token range inside the parentheses
    size_t bodyBegin = 0, bodyEnd = 0;     // token range inside the braces
    std::string returnType;
    std::string returnSemantic;
};

// Parses with a single cursor over the token list. Run first consumes all global statements, then
// works on the recorded functions and constants, because a function's body can only be followed
// once every definition is known.
class Scanner {
public:
    Scanner(std::vector<HToken> t, ShaderDiagnostics& diag) : m_t(std::move(t)), m_diag(diag) {}

    bool Run(std::string_view entry, DWORD version, HlslProgram& program);

private:
    // There is no bounds check. The cursor must never move past the End token, so any loop that
    // advances it has to test for End or for a specific token first.
    const HToken& Tok() const { return m_t[m_i]; }
    bool Is(const char* text) const { return Tok().text == text && Tok().kind != HToken::End; }
    // Always returns false, so a caller can report and leave in one statement.
    bool Fail(const HToken& at, int code, const std::string& message)
    {
        m_diag.Error(at.file, at.line, at.col, code, message);
        return false;
    }
    // Skips a balanced group starting at the opening token; false at the end of the text.
    bool SkipGroup(const char* open, const char* close, size_t* inner = nullptr);
    bool GlobalStatement(HlslProgram& program);
    bool Allocate(DWORD version, HlslProgram& program);

    // The list is not changed after construction. References to tokens and indices into it
    // therefore stay valid during the whole scan, and GlobalStatement turns a reference back into
    // an index.
    std::vector<HToken> m_t;
    size_t m_i = 0;
    ShaderDiagnostics& m_diag;
    // Holds typedef names as well as struct names: it answers whether an identifier may be used as
    // a type.
    std::set<std::string> m_structs;
    // The members with a semantic of each struct, in declaration order.
    std::map<std::string, std::vector<ShaderSemantic>> m_structSemantics;
    // Definitions only; a prototype leaves no entry.
    std::vector<Function> m_functions;
};

// On success the cursor is just behind the closing token, so callers find the closing token at m_i
// - 1. Only the given pair is counted; other brackets inside the group are ignored.
bool Scanner::SkipGroup(const char* open, const char* close, size_t* inner)
{
    // Kept so that an unclosed group is reported where it opens, not at the end of the text.
    const HToken& start = Tok();
    int level = 0;
    if (inner)
        *inner = m_i + 1;
    for (; Tok().kind != HToken::End; ++m_i) {
        if (Tok().kind != HToken::Punct)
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

// Consumes one global statement and leaves the cursor behind it. Each successful path advances the
// cursor by at least one token, which is what lets the loop in Run finish.
bool Scanner::GlobalStatement(HlslProgram& program)
{
    const HToken& first = Tok();
    if (Is(";")) {
        ++m_i;
        return true;
    }
    if (first.kind == HToken::Punct)
        return Fail(first, 3000, "syntax error: unexpected token '" + first.text + "'");
    if (Is("struct")) {
        ++m_i;
        std::string name;
        if (Tok().kind == HToken::Ident) {
            name = m_t[m_i++].text;
            m_structs.insert(name);
        }
        if (!Is("{"))
            return Fail(Tok(), 3000, "syntax error: '{' expected after struct");
        size_t inner = 0;
        if (!SkipGroup("{", "}", &inner))
            return false;
        // For "float4 pos : POSITION;" this stores pos with POSITION. The output flag is a
        // placeholder; Run sets it on a copy, since the same struct can serve as input and as
        // output.
        for (size_t k = inner; k + 2 < m_i; ++k) // "member : SEMANTIC"
            if (m_t[k].kind == HToken::Ident && m_t[k + 1].text == ":" && m_t[k + 2].kind == HToken::Ident)
                m_structSemantics[name].push_back({m_t[k].text, m_t[k + 2].text, false});
        while (!Is(";") && Tok().kind != HToken::End)
            ++m_i;
        if (Is(";"))
            ++m_i;
        return true;
    }
    if (Is("typedef")) {
        while (!Is(";") && Tok().kind != HToken::End)
            ++m_i;
        if (Tok().kind == HToken::End)
            return Fail(first, 3000, "syntax error: ';' expected after typedef");
        // The alias is the last identifier before the semicolon: "typedef float4 Color;" registers
        // Color, and later declarations accept it as a type name.
        if (m_i > 0 && m_t[m_i - 1].kind == HToken::Ident)
            m_structs.insert(m_t[m_i - 1].text);
        ++m_i;
        return true;
    }
    bool rowMajor = false;
    while (Tok().kind == HToken::Ident && IsStorageWord(Tok().text)) {
        rowMajor = rowMajor || Tok().text == "row_major";
        ++m_i;
    }
    const HToken& typeTok = Tok();
    if (typeTok.kind != HToken::Ident)
        return Fail(typeTok, 3000, "syntax error: type expected");
    TypeShape shape{};
    // void counts as known because it is a valid return type; a variable of type void is rejected
    // further down, once it is clear that no function follows.
    bool known = ParseType(typeTok.text, shape) || typeTok.text == "void";
    bool isStruct = m_structs.count(typeTok.text) != 0;
    ++m_i;
    if (Is("<")) { // template-style vector<float, 4> and matrix<float, 4, 4>
        if (!SkipGroup("<", ">"))
            return false;
    }
    // One pass per declarator. In "float4 a, b[2];" both share the type and the storage words,
    // while the array size, register and initialiser belong to each name.
    for (;;) {
        const HToken& nameTok = Tok();
        if (nameTok.kind != HToken::Ident)
            return Fail(nameTok, 3000, "syntax error: identifier expected after '" + typeTok.text + "'");
        ++m_i;
        if (Is("(")) { // a function
            Function f;
            f.name = nameTok.text;
            f.returnType = typeTok.text;
            if (!SkipGroup("(", ")", &f.paramsBegin))
                return false;
            // The cursor is behind the closing parenthesis, so this is the index of that
            // parenthesis and the range excludes it.
            f.paramsEnd = m_i - 1;
            if (Is(":")) {
                ++m_i;
                if (Tok().kind == HToken::Ident)
                    f.returnSemantic = m_t[m_i++].text;
            }
            if (Is(";")) { // a prototype
                ++m_i;
                return true;
            }
            if (!Is("{"))
                return Fail(Tok(), 3000, "syntax error: '{' expected for function '" + f.name + "'");
            if (!SkipGroup("{", "}", &f.bodyBegin))
                return false;
            f.bodyEnd = m_i - 1;
            // Checked only after the body was skipped, so a prototype with an unknown return type
            // passes and a definition with one fails.
            if (!known && !isStruct)
                return Fail(typeTok, 3000, "unrecognized identifier '" + typeTok.text + "'");
            m_functions.push_back(std::move(f));
            return true;
        }
        if (!known && !isStruct)
            return Fail(typeTok, 3000, "unrecognized identifier '" + typeTok.text + "'");
        if (typeTok.text == "void")
            return Fail(typeTok, 3038, "variables cannot be of type void");
        ShaderConstant c;
        c.name = nameTok.text;
        if (Is("[")) {
            ++m_i;
            const HToken& n = Tok();
            char* end = nullptr;
            // Base 0 accepts hex, so "0x10" is 16 elements. The number must be consumed whole:
            // "4u" and "1.5" leave characters behind and are refused, and an identifier gives a
            // count of 0, which is refused too.
            unsigned long count = n.kind == HToken::Number ? std::strtoul(n.text.c_str(), &end, 0) : 0;
            if (!count || count > 65535 || (end && *end))
                return Fail(n, 3058, "array dimensions must be literal positive integers");
            c.elements = UINT(count);
            ++m_i;
            if (!Is("]"))
                return Fail(Tok(), 3000, "syntax error: ']' expected");
            ++m_i;
        }
        // A declarator may carry several of these clauses, for example a semantic and a register,
        // in either order.
        while (Is(":")) {
            ++m_i;
            if (Is("register")) {
                ++m_i;
                if (!Is("("))
                    return Fail(Tok(), 3000, "syntax error: '(' expected after register");
                ++m_i;
                const HToken& r = Tok();
                int reg = -1;
                if (r.kind == HToken::Ident && r.text.size() >= 2 && std::strchr("cbisCBIS", r.text[0]) &&
                    std::isdigit(static_cast<unsigned char>(r.text[1]))) {
                    // "c12" gives 12. The letter only has to be one of those listed; the register
                    // set is derived from the type below.
                    reg = std::atoi(r.text.c_str() + 1);
                    if (reg > 65535)
                        reg = -1;
                }
                if (reg < 0)
                    return Fail(r, 3530, "invalid register binding '" + r.text + "'");
                c.explicitRegister = reg;
                ++m_i;
                if (!Is(")"))
                    return Fail(Tok(), 3000, "syntax error: ')' expected");
                ++m_i;
            } else if (Tok().kind == HToken::Ident) {
                ++m_i; // a semantic
            } else {
                return Fail(Tok(), 3000, "syntax error: register or semantic expected after ':'");
            }
        }
        if (Is("<") && !SkipGroup("<", ">")) // annotations
            return false;
        if (Is("=")) {
            ++m_i;
            if (Is("sampler_state") || Is("{")) {
                if (Is("sampler_state"))
                    ++m_i;
                if (!Is("{"))
                    return Fail(Tok(), 3000, "syntax error: '{' expected");
                if (!SkipGroup("{", "}"))
                    return false;
            } else {
                // Commas inside parentheses or braces belong to the value. In "= float4(1, 0, 0,
                // 1), b" the first three commas are at level 1, and the one before b is at level 0
                // and ends the initialiser. The value itself is not stored.
                int level = 0;
                for (; Tok().kind != HToken::End; ++m_i) {
                    if (Is("(") || Is("{"))
                        ++level;
                    else if ((Is(")") || Is("}")) && --level < 0)
                        return Fail(Tok(), 3000, "syntax error: unexpected '" + Tok().text + "'");
                    else if (level == 0 && (Is(";") || Is(",")))
                        break;
                }
            }
        } else if (Is("{") && shape.cls == D3DXPC_OBJECT) { // sampler s { ... }
            if (!SkipGroup("{", "}"))
                return false;
        }
        if (!isStruct) {
            c.cls = shape.cls;
            c.type = shape.type;
            c.rows = shape.rows;
            c.columns = shape.columns;
            if (c.cls == D3DXPC_MATRIX_COLUMNS && rowMajor)
                c.cls = D3DXPC_MATRIX_ROWS;
            bool isStatic = false;
            // Walks back from the type over the storage words in front of it. For "; static const
            // float" it sees const, then static, and stops at the semicolon. This needs typeTok to
            // be a reference into m_t, not a copy.
            for (size_t k = size_t(&typeTok - m_t.data()); k > 0; --k) {
                const std::string& w = m_t[k - 1].text;
                if (!IsStorageWord(w))
                    break;
                isStatic = isStatic || w == "static";
            }
            if (!isStatic && c.type != D3DXPT_STRING) {
                // The range tests here and below depend on D3DX numbering the sampler types, and
                // likewise the texture types, consecutively.
                if (c.type >= D3DXPT_SAMPLER && c.type <= D3DXPT_SAMPLERCUBE)
                    c.set = D3DXRS_SAMPLER;
                else if (c.type == D3DXPT_BOOL)
                    c.set = D3DXRS_BOOL;
                else
                    c.set = D3DXRS_FLOAT4;
                // Textures are parsed but get no constant entry, as the registers are bound to the
                // samplers that read them.
                if (c.type < D3DXPT_TEXTURE || c.type > D3DXPT_TEXTURECUBE)
                    program.constants.push_back(std::move(c));
            }
        }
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

// A matrix takes one register per column, or per row when row-major: float4x3 needs 3 registers,
// row_major float4x3 needs 4, and an array of two column-major ones needs 6. Scalars and vectors
// take a full register per element.
UINT RegistersOf(const ShaderConstant& c)
{
    if (c.set == D3DXRS_SAMPLER || c.set == D3DXRS_BOOL)
        return c.elements;
    UINT per = 1;
    if (c.cls == D3DXPC_MATRIX_COLUMNS)
        per = c.columns;
    else if (c.cls == D3DXPC_MATRIX_ROWS)
        per = c.rows;
    return per * c.elements;
}

// Gives registers to used constants only, so the used flags must be set before. Explicit bindings
// are placed in a first pass, so that automatic placement in the second pass goes around them,
// wherever they were declared.
bool Scanner::Allocate(DWORD version, HlslProgram& program)
{
    bool vertex = (version & 0xFFFF0000u) == 0xFFFE0000u;
    UINT major = (version >> 8) & 0xFF;
    // Indexed by the D3DXRS register set: bool, int4, float4, sampler. For the token 0xFFFF0200
    // the major version is 2 and it is a pixel shader, so there are 32 float and 16 sampler
    // registers.
    UINT limits[4] = {16, 16, vertex ? 256u : (major >= 3 ? 224u : 32u), vertex ? 4u : 16u};
    std::vector<std::vector<bool>> taken(4);
    for (int s = 0; s < 4; ++s)
        taken[size_t(s)].assign(limits[s], false);
    // Does not check anything itself; call it only after fits has accepted the same position.
    auto place = [&](ShaderConstant& c, UINT at) {
        for (UINT r = at; r < at + c.registerCount; ++r)
            taken[c.set][r] = true;
        c.registerIndex = at;
    };
    auto fits = [&](const ShaderConstant& c, UINT at) {
        // This test must come before the loop, which indexes taken without a bounds check.
        if (at + c.registerCount > limits[c.set])
            return false;
        for (UINT r = at; r < at + c.registerCount; ++r)
            if (taken[c.set][r])
                return false;
        return true;
    };
    for (ShaderConstant& c : program.constants) {
        if (!c.used || c.explicitRegister < 0)
            continue;
        c.registerCount = RegistersOf(c);
        if (!fits(c, UINT(c.explicitRegister))) {
            m_diag.Error("memory", 1, 1, 4500, "overlapping or out-of-range register binding for '" + c.name + "'");
            return false;
        }
        place(c, UINT(c.explicitRegister));
    }
    for (ShaderConstant& c : program.constants) {
        if (!c.used || c.explicitRegister >= 0)
            continue;
        c.registerCount = RegistersOf(c);
        UINT at = 0;
        // Takes the first free run. With c1 bound explicitly, a float4x4 fails at 0 and 1 and gets
        // c2 to c5; a float4 declared after it then fills c0.
        while (at < limits[c.set] && !fits(c, at))
            ++at;
        if (at >= limits[c.set]) {
            m_diag.Error("memory", 1, 1, 4505, "maximum number of constant registers exceeded by '" + c.name + "'");
            return false;
        }
        place(c, at);
    }
    return true;
}

bool Scanner::Run(std::string_view entry, DWORD version, HlslProgram& program)
{
    while (Tok().kind != HToken::End) {
        if (Tok().kind == HToken::Punct && (Is(")") || Is("}") || Is("]")))
            return Fail(Tok(), 3000, "syntax error: unexpected '" + Tok().text + "'");
        if (!GlobalStatement(program))
            return false;
    }
    // The loop does not stop at a match, so with several definitions of the entry name the last
    // one is used.
    const Function* main = nullptr;
    for (const Function& f : m_functions)
        if (f.name == entry)
            main = &f;
    if (!main) {
        // A copy, because the position is changed to the start of the file. The list holds at
        // least the End token, so front is valid even for empty text.
        HToken top = m_t.front();
        top.line = top.col = 1;
        return Fail(top, 3501, "'" + std::string(entry) + "': entrypoint not found");
    }
    // Reachability: identifiers of the bodies, following calls to other functions.
    std::map<std::string, std::vector<const Function*>> byName;
    for (const Function& f : m_functions)
        byName[f.name].push_back(&f);
    std::set<std::string> seen;
    std::vector<const Function*> work = {main};
    // Each function is queued once, which ends the walk for functions that call each other.
    std::set<const Function*> visited = {main};
    while (!work.empty()) {
        const Function* f = work.back();
        work.pop_back();
        for (size_t k = f->bodyBegin; k < f->bodyEnd; ++k) {
            // A name after a dot is a member or a swizzle: "v.color" must not mark a global called
            // color as used.
            if (m_t[k].kind != HToken::Ident || (k > 0 && m_t[k - 1].text == "."))
                continue;
            seen.insert(m_t[k].text);
            auto it = byName.find(m_t[k].text);
            // Calls are not matched to an overload, so all definitions with that name are
            // followed. This can mark too many constants as used, but does not miss one behind an
            // overload.
            if (it != byName.end())
                for (const Function* g : it->second)
                    if (visited.insert(g).second)
                        work.push_back(g);
        }
    }
    // Names declared inside the entry's parameter list shadow nothing at global scope; locals that
    // reuse a global name still count as uses (a limit of this scanner).
    for (ShaderConstant& c : program.constants)
        c.used = seen.count(c.name) != 0;
    // Entry semantics.
    for (size_t k = main->paramsBegin; k < main->paramsEnd;) {
        size_t end = k;
        int level = 0;
        // Finds the comma that ends this parameter; commas inside parentheses do not count.
        while (end < main->paramsEnd && !(level == 0 && m_t[end].text == ",")) {
            if (m_t[end].text == "(")
                ++level;
            else if (m_t[end].text == ")")
                --level;
            ++end;
        }
        ShaderSemantic s;
        bool isUniform = false;
        const std::vector<ShaderSemantic>* members = nullptr; // a parameter of a struct type
        // For "out float4 p : POSITION" this sets the output flag, takes p as the name because a
        // colon follows it, and takes POSITION as the semantic. Once the semantic is set, the name
        // can no longer change.
        for (size_t q = k; q < end; ++q) {
            const std::string& w = m_t[q].text;
            if (w == "out")
                s.output = true;
            else if (w == "uniform")
                isUniform = true;
            else if (w == ":" && q + 1 < end)
                s.semantic = m_t[q + 1].text;
            else if (m_t[q].kind == HToken::Ident && s.semantic.empty() && q + 1 < end &&
                     (m_t[q + 1].text == ":" || m_t[q + 1].text == "["))
                s.name = w;
            else if (auto it = m_structSemantics.find(w); it != m_structSemantics.end() && !members)
                members = &it->second;
        }
        // A semantic on the parameter itself wins over those of its struct members. Uniform
        // parameters are constants, not shader inputs, and add nothing.
        if (!s.semantic.empty() && !isUniform)
            program.semantics.push_back(s);
        else if (members && !isUniform)
            for (ShaderSemantic m : *members) {
                // m is a copy, so the table entry of the struct stays unchanged for other
                // parameters and for the return type.
                m.output = s.output;
                program.semantics.push_back(m);
            }
        k = end + 1;
    }
    // A semantic after the parameter list is recorded under the name "return". Without one, a
    // returned struct contributes its members, all as outputs.
    if (!main->returnSemantic.empty())
        program.semantics.push_back({"return", main->returnSemantic, true});
    else if (auto it = m_structSemantics.find(main->returnType); it != m_structSemantics.end())
        for (ShaderSemantic m : it->second) {
            m.output = true;
            program.semantics.push_back(m);
        }
    // Comes last because it reads the used flags set above.
    return Allocate(version, program);
}

} // namespace

// Turns a profile name into a D3D9 version token: "vs_3_0" gives 0xFFFE0300 and "ps_2_0" gives
// 0xFFFF0200. The result 0 means the profile is not known.
DWORD ShaderProfileToken(std::string_view p)
{
    // The length test comes first, as it makes the reads at positions 2 and 4 valid.
    if (p.size() < 6 || p[2] != '_' || p[4] != '_')
        return 0;
    DWORD base;
    if (p.substr(0, 2) == "vs")
        base = 0xFFFE0000u;
    else if (p.substr(0, 2) == "ps")
        base = 0xFFFF0000u;
    else
        return 0;
    std::string_view rest = p.substr(3);
    // The 2_a, 2_b and 2_x variants share the token of 2_0, so the difference between them is lost
    // in the result.
    static const std::pair<const char*, DWORD> versions[] = {
        {"1_1", 0x101}, {"1_2", 0x102}, {"1_3", 0x103}, {"1_4", 0x104}, {"2_0", 0x200},
        {"2_a", 0x200}, {"2_b", 0x200}, {"2_x", 0x200}, {"3_0", 0x300}};
    for (const auto& [text, v] : versions)
        if (rest == text) {
            // These versions exist for pixel shaders only.
            if (base == 0xFFFE0000u && (v == 0x102 || v == 0x103 || v == 0x104 || rest == "2_b"))
                return 0;
            return base | v;
        }
    return 0;
}

// Results are appended to program, which is not cleared here. After a failure it may already hold
// constants from the statements before the error, so use it only when the result is true.
bool ScanHlsl(std::string_view text, std::string_view entry, DWORD versionToken, HlslProgram& program,
              ShaderDiagnostics& diag)
{
    std::vector<HToken> tokens;
    if (!Lex(text, tokens, diag))
        return false;
    Scanner scanner(std::move(tokens), diag);
    return scanner.Run(entry, versionToken, program);
}

} // namespace Zint::D3D9
