// The shader assembler for shader models 1 to 3: version line, def/defi/defb, dcl, arithmetic,
// flow and texture instructions, write masks, swizzles, source and result modifiers.
#include "Platform/d3d9/toolchain/ShaderToolchain.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace Zint::D3D9 {

namespace {

// Turns shader text into a stream of 32-bit tokens. The text is cut into lines that keep the file
// and number set by the position markers, so an error can point at the user's source. Run strips
// each line and hands the first non-empty one to Version, which settles the stage and model that
// later parsing depends on; the following ones go to Instruction. That splits off the mnemonic,
// looks its opcode up in the shared table and has Dest and Source, both through Register, encode
// the register operands. The first error ends the run.
struct Line {
    std::string file;
    int number;
    std::string text;
};

// Lines of preprocessed text with their source positions from the position markers.
std::vector<Line> SplitLines(std::string_view s)
{
    std::vector<Line> out;
    std::string file = "memory";
    int line = 1;
    size_t at = 0;
    // With <= rather than <, an empty text or the part after a final newline still comes out as
    // one empty line.
    while (at <= s.size()) {
        size_t e = s.find('\n', at);
        std::string_view l = s.substr(at, e == std::string_view::npos ? s.size() - at : e - at);
        if (l.substr(0, 6) == "#line ") {
            std::string tmp(l);
            int n = 0;
            char name[512] = {};
            if (std::sscanf(tmp.c_str(), "#line %d \"%511[^\"]\"", &n, name) >= 1) {
                line = n;
                if (name[0])
                    file = name;
            }
        } else {
            out.push_back({file, line, std::string(l)});
            ++line;
        }
        if (e == std::string_view::npos)
            break;
        at = e + 1;
    }
    return out;
}

std::string Lower(std::string_view s)
{
    std::string r(s);
    // tolower needs a non-negative value, hence the cast for bytes above 127.
    for (char& c : r)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Maps both letter sets onto 0 to 3, lower case only. On false v is left as it was, so callers
// must test the result before using it.
bool Component(char c, DWORD& v)
{
    switch (c) {
    case 'x': case 'r': v = 0; return true;
    case 'y': case 'g': v = 1; return true;
    case 'z': case 'b': v = 2; return true;
    case 'w': case 'a': v = 3; return true;
    default: return false;
    }
}

// The numbers go into the low bits of a dcl token. The disassembler keeps the same names in an
// array indexed by these numbers, so a change here must be made there too.
const std::pair<const char*, DWORD> kUsages[] = {
    {"position", 0}, {"blendweight", 1}, {"blendindices", 2}, {"normal", 3}, {"psize", 4},
    {"texcoord", 5}, {"tangent", 6},     {"binormal", 7},     {"tessfactor", 8}, {"positiont", 9},
    {"color", 10},   {"fog", 11},        {"depth", 12},       {"sample", 13}};

// State of one assembly. Tokens are appended straight to the caller's vector, and both referenced
// objects must outlive this one. m_version stays 0 until Version has accepted a line, which is how
// Run knows what to expect next.
class Assembler {
public:
    Assembler(std::vector<DWORD>& code, ShaderDiagnostics& diag) : m_code(code), m_diag(diag) {}
    bool Run(std::string_view text);

private:
    // Always returns false, so a parser can report and give up in a single return statement. It
    // reads m_line, which must therefore point at a line before any parsing starts.
    bool Fail(int col, int code, const std::string& message)
    {
        m_diag.Error(m_line->file, m_line->number, col, code, message);
        return false;
    }
    bool Version(std::string_view word);
    bool Instruction(std::string_view text, int col);
    bool Register(std::string_view text, int col, DWORD& type, DWORD& index, std::string_view& rest);
    bool Dest(std::string_view text, int col, DWORD resultMod, DWORD& token);
    bool Source(std::string_view text, int col, DWORD& token);
    // "[a0.x]", "[aL + 2]", "[3 + a0.y]" after a register: adds the offset to the index and keeps the
    // address register for the source.
    bool Relative(std::string_view& rest, int col, DWORD& index);
    // The high word of the version token tells the stage: 0xFFFE is a vertex shader, 0xFFFF a
    // pixel shader.
    bool Vertex() const { return (m_version & 0xFFFF0000u) == 0xFFFE0000u; }
    DWORD Major() const { return (m_version >> 8) & 0xFF; }
    DWORD Minor() const { return m_version & 0xFF; }

    std::vector<DWORD>& m_code;
    ShaderDiagnostics& m_diag;
    const Line* m_line = nullptr;
    DWORD m_version = 0;
    bool m_relative = false; // the last register read had a relative address
    // Address register token built by Relative. The next relative operand overwrites it, so
    // Instruction copies it out right after the Source call.
    DWORD m_relativeToken = 0;
};

// Operands arrive with their whitespace already removed, so terms are split at '+' and compared
// without trimming. Numbers may stand on either side of the register and are summed: `c5[a0.x+3]`
// comes in with index 5 and leaves with 8. On success rest is moved past the bracket, where a
// swizzle or modifier may follow.
bool Assembler::Relative(std::string_view& rest, int col, DWORD& index)
{
    size_t close = rest.find(']');
    if (rest.empty() || rest[0] != '[' || close == std::string_view::npos)
        return Fail(col, 2000, "invalid relative address '" + std::string(rest) + "'");
    std::string_view inside = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    long offset = 0;
    bool haveRegister = false;
    DWORD regToken = 0;
    size_t at = 0;
    while (at < inside.size()) {
        size_t e = inside.find('+', at);
        std::string_view term = inside.substr(at, e == std::string_view::npos ? std::string_view::npos : e - at);
        at = e == std::string_view::npos ? inside.size() : e + 1;
        if (term.empty())
            return Fail(col, 2000, "invalid relative address '" + std::string(inside) + "'");
        if (std::isdigit(static_cast<unsigned char>(term[0]))) {
            offset += std::atol(std::string(term).c_str());
            continue;
        }
        if (haveRegister)
            return Fail(col, 2000, "two address registers in '" + std::string(inside) + "'");
        DWORD comp = 0;
        if (term == "aL") {
            regToken = ShaderRegisterToken(kRegLoop, 0);
        } else if (term.size() == 4 && term.substr(0, 3) == "a0." && Component(term[3], comp) && Vertex()) {
            // Model 1 gets no address token, only a flag on the source, so there is no place to
            // record a component other than x.
            if (Major() < 2 && comp != 0)
                return Fail(col, 2000, "vs_1_x addresses with a0.x only");
            regToken = ShaderRegisterToken(kRegAddrTexture, 0);
        } else {
            return Fail(col, 2000, "invalid address register '" + std::string(term) + "'");
        }
        // Multiplying by 0x55 copies the two-bit component into all four swizzle slots: y is 1 and
        // gives 0x55, z is 2 and gives 0xAA. For aL comp is still 0.
        regToken |= (comp * 0x55u) << 16; // the component replicated
        haveRegister = true;
    }
    if (!haveRegister)
        return Fail(col, 2000, "relative address without an address register");
    // 2047 is the largest index that the 11 bits of a register number can hold. The offset is
    // tested by itself before it enters the sum.
    if (offset > 2047 || index + DWORD(offset) > 2047)
        return Fail(col, 2001, "register number out of range");
    index += DWORD(offset);
    m_relative = true;
    m_relativeToken = regToken;
    return true;
}

// Accepts the name in any case and with dots or underscores, so `vs.1.1` reads as vs_1_1. The
// whole line has to match; on false nothing has been written and Run reports the error.
bool Assembler::Version(std::string_view w)
{
    std::string t = Lower(w);
    for (char& c : t)
        if (c == '.')
            c = '_';
    static const std::pair<const char*, DWORD> versions[] = {
        {"vs_1_0", 0xFFFE0100u}, {"vs_1_1", 0xFFFE0101u}, {"vs_2_0", 0xFFFE0200u}, {"vs_2_x", 0xFFFE0201u},
        {"vs_3_0", 0xFFFE0300u}, {"ps_1_0", 0xFFFF0100u}, {"ps_1_1", 0xFFFF0101u}, {"ps_1_2", 0xFFFF0102u},
        {"ps_1_3", 0xFFFF0103u}, {"ps_1_4", 0xFFFF0104u}, {"ps_2_0", 0xFFFF0200u}, {"ps_2_x", 0xFFFF0201u},
        {"ps_3_0", 0xFFFF0300u}};
    for (const auto& [name, token] : versions)
        if (t == name) {
            m_version = token;
            // The 2_x profiles lose their minor number: 0xFFFE0201 is stored as 0xFFFE0200, so
            // from here on they are treated exactly like 2_0.
            if (t == "vs_2_x" || t == "ps_2_x")
                m_version &= ~DWORD(0xFF);
            m_code.push_back(m_version);
            return true;
        }
    return false;
}

// Takes the first table entry whose prefix, stage and number all fit. rest receives what follows
// the register, such as `.xyz` or `_bx2`, for the caller to parse. The outputs mean something only
// when true is returned.
bool Assembler::Register(std::string_view s, int col, DWORD& type, DWORD& index, std::string_view& rest)
{
    struct Name {
        const char* prefix;
        int vertex; // 1 vertex only, 0 pixel only, -1 both
        DWORD type;
        int fixedIndex; // -1: a number follows
    };
    // `a0` for vertex and `t0` for pixel shaders share one register type, and the stage flag
    // decides which spelling is legal. `oT1` and `o1` also give the same token; the disassembler
    // picks the spelling by model.
    static const Name names[] = {
        {"oPos", 1, kRegRastOut, 0},   {"oFog", 1, kRegRastOut, 1},  {"oPts", 1, kRegRastOut, 2},
        {"oDepth", 0, kRegDepthOut, 0}, {"oD", 1, kRegAttrOut, -1},   {"oT", 1, kRegTexCrdOut, -1},
        {"oC", 0, kRegColorOut, -1},   {"o", 1, kRegTexCrdOut, -1},  {"aL", -1, kRegLoop, 0},
        {"vPos", 0, kRegMiscType, 0},  {"vFace", 0, kRegMiscType, 1}, {"r", -1, kRegTemp, -1},
        {"v", -1, kRegInput, -1},      {"c", -1, kRegConst, -1},     {"a", 1, kRegAddrTexture, -1},
        {"t", 0, kRegAddrTexture, -1}, {"s", -1, kRegSampler, -1},   {"i", -1, kRegConstInt, -1},
        {"b", -1, kRegConstBool, -1},  {"p", -1, kRegPredicate, -1}, {"l", -1, kRegLabel, -1}};
    for (const Name& n : names) {
        size_t len = std::strlen(n.prefix);
        if (s.substr(0, len) != n.prefix || (n.vertex == 1 && !Vertex()) || (n.vertex == 0 && Vertex()))
            continue;
        std::string_view after = s.substr(len);
        if (n.fixedIndex >= 0) {
            // A letter or digit right after the name means a longer word, so `vPosition` is not
            // taken for vPos.
            if (!after.empty() && std::isalnum(static_cast<unsigned char>(after[0])))
                continue;
            type = n.type;
            index = DWORD(n.fixedIndex);
            rest = after;
            return true;
        }
        size_t d = 0;
        while (d < after.size() && std::isdigit(static_cast<unsigned char>(after[d])))
            ++d;
        m_relative = false;
        const bool relativeFile = n.type == kRegConst || n.type == kRegInput;
        // Without digits, a bracket means that the index starts from 0, as in `c[a0.x]`. Anything
        // else means the prefix was the wrong one and the search goes on: `vPos` in a vertex
        // shader matches `v`, moves on and ends in error 2002.
        if (d == 0) {
            if (!after.empty() && after[0] == '[') {
                if (!relativeFile)
                    return Fail(col, 2000, "relative addressing is not supported here: '" + std::string(s) + "'");
                type = n.type;
                index = 0;
                rest = after;
                return Relative(rest, col, index);
            }
            continue;
        }
        // The digit limit comes first so that atoi is not given a number too large for an int;
        // four digits are enough for 2047.
        if (d > 4 || std::atoi(std::string(after.substr(0, d)).c_str()) > 2047)
            return Fail(col, 2001, "register number out of range: '" + std::string(s) + "'");
        type = n.type;
        index = DWORD(std::atoi(std::string(after.substr(0, d)).c_str()));
        rest = after.substr(d);
        if (!rest.empty() && rest[0] == '[') {
            if (!relativeFile)
                return Fail(col, 2000, "relative addressing is not supported here: '" + std::string(s) + "'");
            return Relative(rest, col, index);
        }
        return true;
    }
    return Fail(col, 2002, "invalid register '" + std::string(s) + "'");
}

// resultMod already sits in its final bits, from 20 up, and is simply merged into the token.
// Without a mask all four components are written.
bool Assembler::Dest(std::string_view s, int col, DWORD resultMod, DWORD& token)
{
    DWORD type, index;
    std::string_view rest;
    if (!Register(s, col, type, index, rest))
        return false;
    if (m_relative)
        return Fail(col, 2000, "relative addressing of a destination is not supported: '" + std::string(s) + "'");
    DWORD mask = 0xF;
    if (!rest.empty()) {
        if (rest[0] != '.' || rest.size() < 2 || rest.size() > 5)
            return Fail(col, 2003, "invalid write mask '" + std::string(rest) + "'");
        mask = 0;
        int last = -1;
        // Each component must have a higher number than the one before, which rules out both
        // repeats and wrong order: `.xz` gives mask 0x5, while `.zx` fails because x (0) is not
        // above z (2).
        for (char c : rest.substr(1)) {
            DWORD comp;
            if (!Component(c, comp) || int(comp) <= last)
                return Fail(col, 2003, "invalid write mask '" + std::string(rest) + "'");
            last = int(comp);
            mask |= 1u << comp;
        }
    }
    token = ShaderRegisterToken(type, index) | (mask << 16) | resultMod;
    return true;
}

// Reads a prefix (`-`, `1-` or `!`), the register, then a modifier and a swizzle in either order,
// so `r0_bx2.x` and `r0.x_bx2` make the same token. Instruction also uses it for the predicate in
// parentheses.
bool Assembler::Source(std::string_view s, int col, DWORD& token)
{
    DWORD mod = 0;
    bool neg = false, comp = false, bang = false;
    if (!s.empty() && s[0] == '-') {
        neg = true;
        s.remove_prefix(1);
    } else if (s.substr(0, 2) == "1-") {
        comp = true;
        s.remove_prefix(2);
    } else if (!s.empty() && s[0] == '!') {
        bang = true;
        s.remove_prefix(1);
    }
    DWORD type, index;
    std::string_view rest;
    if (!Register(s, col, type, index, rest))
        return false;
    // 0xE4 is .xyzw, two bits per component with the lowest first: 0 | 1<<2 | 2<<4 | 3<<6.
    DWORD swizzle = 0xE4;
    std::string suffix;
    while (!rest.empty()) {
        if (rest[0] == '_') {
            size_t e = rest.find('.', 1);
            suffix = Lower(rest.substr(1, e == std::string_view::npos ? std::string_view::npos : e - 1));
            rest = e == std::string_view::npos ? std::string_view() : rest.substr(e);
            continue;
        }
        if (rest[0] != '.')
            return Fail(col, 2004, "invalid source register '" + std::string(s) + "'");
        size_t e = rest.find('_');
        std::string_view swz = rest.substr(1, e == std::string_view::npos ? std::string_view::npos : e - 1);
        if (swz.empty() || swz.size() > 4)
            return Fail(col, 2005, "invalid swizzle '" + std::string(rest) + "'");
        DWORD c[4];
        // A short swizzle repeats its last letter: `.xy` becomes xyyy, that is 0 | 1<<2 | 1<<4 |
        // 1<<6 = 0x54.
        for (size_t k = 0; k < 4; ++k)
            if (!Component(k < swz.size() ? swz[k] : swz.back(), c[k]))
                return Fail(col, 2005, "invalid swizzle '" + std::string(rest) + "'");
        swizzle = c[0] | c[1] << 2 | c[2] << 4 | c[3] << 6;
        rest = e == std::string_view::npos ? std::string_view() : rest.substr(e);
    }
    // Prefix and suffix fold into one modifier number, and a negated form has a number of its own:
    // `r0_bx2` is 4, `-r0_bx2` is 5. _dz and _dw have no negated number, so with a minus they fall
    // through to the error.
    if (suffix.empty())
        mod = neg ? 1 : comp ? 6 : bang ? 13 : 0;
    else if (suffix == "bias")
        mod = neg ? 3 : 2;
    else if (suffix == "bx2")
        mod = neg ? 5 : 4;
    else if (suffix == "x2")
        mod = neg ? 8 : 7;
    else if (suffix == "dz" && !neg)
        mod = 9;
    else if ((suffix == "dw" || suffix == "da") && !neg)
        mod = 10;
    else if (suffix == "abs")
        mod = neg ? 12 : 11;
    else
        return Fail(col, 2006, "invalid source modifier '_" + suffix + "'");
    // No number exists for `1-` or `!` together with a suffix; without this test the prefix would
    // be dropped silently.
    if ((comp || bang) && !suffix.empty())
        return Fail(col, 2006, "invalid source modifier combination");
    token = ShaderRegisterToken(type, index) | (swizzle << 16) | (mod << 24);
    if (m_relative)
        token |= 0x2000;
    return true;
}

// Cuts at commas and removes the whitespace inside each operand as well, so `c[a0.x + 3]` becomes
// `c[a0.x+3]`, the form Relative relies on. The column kept with an operand is that of its first
// visible character.
std::vector<std::pair<std::string, int>> SplitOperands(std::string_view s, int col)
{
    std::vector<std::pair<std::string, int>> out;
    size_t at = 0;
    while (at <= s.size()) {
        size_t e = s.find(',', at);
        std::string_view part = s.substr(at, e == std::string_view::npos ? s.size() - at : e - at);
        size_t b = 0;
        while (b < part.size() && std::isspace(static_cast<unsigned char>(part[b])))
            ++b;
        std::string t;
        for (char c : part.substr(b))
            if (!std::isspace(static_cast<unsigned char>(c)))
                t += c;
        out.emplace_back(t, col + int(at + b));
        if (e == std::string_view::npos)
            break;
        at = e + 1;
    }
    // No operands at all gives an empty list, so the count check sees 0 for a bare instruction. An
    // empty operand next to a comma stays in the list and is rejected later.
    if (out.size() == 1 && out[0].first.empty())
        out.clear();
    return out;
}

// Nothing is added to m_code until the whole line has been parsed, because from model 2 the
// instruction token comes first but carries the number of parameters. The text must not be empty;
// Run skips blank lines before calling.
bool Assembler::Instruction(std::string_view text, int col)
{
    DWORD coissue = 0;
    if (text[0] == '+') {
        coissue = 0x40000000u;
        text.remove_prefix(1);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text[0])))
            text.remove_prefix(1), ++col;
        ++col;
    }
    // A predicate: "(p0) mov ...", "(!p0.x) add ...".
    bool predicated = false;
    DWORD predicate = 0;
    if (text[0] == '(') {
        size_t close = text.find(')');
        if (close == std::string_view::npos || Major() < 2)
            return Fail(col, 2014, "invalid predicate");
        // Source does not skip blanks, so those in `( !p0.x )` have to go first.
        std::string inside;
        for (char c : text.substr(1, close - 1))
            if (!std::isspace(static_cast<unsigned char>(c)))
                inside += c;
        if (!Source(inside, col + 1, predicate))
            return false;
        if (ShaderRegisterTypeOf(predicate) != kRegPredicate)
            return Fail(col, 2014, "invalid predicate '" + inside + "'");
        predicated = true;
        text.remove_prefix(close + 1);
        col += int(close + 1);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text[0])))
            text.remove_prefix(1), ++col;
        if (text.empty())
            return Fail(col, 2014, "instruction expected after the predicate");
    }
    size_t sp = 0;
    while (sp < text.size() && !std::isspace(static_cast<unsigned char>(text[sp])))
        ++sp;
    // Only the mnemonic is lower-cased; register names such as oPos and aL depend on their case.
    std::string word = Lower(text.substr(0, sp));
    auto ops = SplitOperands(text.substr(sp), col + int(sp));
    // Base name and suffixes.
    std::vector<std::string> parts;
    // `mul_x2_sat` splits into mul, x2 and sat. At least one part is pushed for any word, so
    // parts[0] exists.
    for (size_t a = 0; a <= word.size();) {
        size_t e = word.find('_', a);
        parts.push_back(word.substr(a, e == std::string::npos ? std::string::npos : e - a));
        if (e == std::string::npos)
            break;
        a = e + 1;
    }
    std::string base = parts[0];
    if (base == "texcrd")
        base = "texcoord"; // the ps_1_4 name of the same instruction
    // "if_gt" and "break_ge" are the comparing forms.
    if ((base == "if" || base == "break") && parts.size() > 1)
        for (const char* c : {"gt", "eq", "ge", "lt", "ne", "le"})
            if (parts[1] == c)
                base += "c";
    DWORD control = 0, resultMod = 0;
    WORD opcode = 0;
    int sources = -1;
    // Three spellings share one opcode and differ in the control bits. From model 2 they take
    // coordinates and a sampler, hence two sources; before that the destination register implies
    // the sampler.
    if (base == "texld" || base == "texldp" || base == "texldb") {
        opcode = kOpTex;
        control = base == "texldp" ? 1 : base == "texldb" ? 2 : 0;
        sources = Major() >= 2 ? 2 : 1;
    }
    const ShaderOpcodeInfo* info = opcode ? FindShaderOpcode(WORD(kOpTex)) : FindShaderOpcode(base);
    if (!info)
        return Fail(col, 2007, "unknown instruction '" + word + "'");
    opcode = info->opcode;
    if (sources < 0)
        sources = info->sources;
    // `tex` is the model 1 spelling; from model 2 only the texld names are accepted.
    if (opcode == kOpTex && base == "tex" && Major() >= 2)
        return Fail(col, 2007, "unknown instruction '" + word + "'");
    if (opcode == 64 && Major() == 1 && Minor() == 4)
        sources = 1; // texcrd rN, tN
    if (opcode == 37) // sincos
        sources = Major() >= 3 ? 1 : 3;
    std::vector<DWORD> params;
    size_t first = 1;
    if (opcode == kOpDcl) {
        // The low bits hold the usage and bits 16 to 19 its index: `dcl_texcoord1` gives
        // 0x80000000 | 5 | 1<<16 = 0x80010005. Sampler declarations put the texture type at bit 27
        // instead, so `dcl_2d` gives 0x90000000.
        DWORD usage = 0x80000000u;
        if (parts.size() > 1) {
            const std::string& u = parts[1];
            if (u == "2d" || u == "cube" || u == "volume") {
                usage |= DWORD(u == "2d" ? 2 : u == "cube" ? 3 : 4) << 27;
            } else {
                bool found = false;
                for (const auto& [name, value] : kUsages) {
                    size_t n = std::strlen(name);
                    if (u.compare(0, n, name) != 0)
                        continue;
                    // A prefix match alone is not enough: `positiont` also starts with `position`,
                    // but the left-over `t` is not a number, so the search goes on to its own
                    // entry.
                    std::string_view digits = std::string_view(u).substr(n);
                    bool numeric = true;
                    for (char c : digits)
                        numeric = numeric && std::isdigit(static_cast<unsigned char>(c));
                    if (!numeric || digits.size() > 2)
                        continue;
                    DWORD idx = digits.empty() ? 0 : DWORD(std::atoi(std::string(digits).c_str()));
                    // The index has only four bits in the token; a larger one would spill into the
                    // bits above.
                    if (idx > 15)
                        return Fail(col, 2008, "usage index out of range in '" + word + "'");
                    usage |= value | idx << 16;
                    found = true;
                    break;
                }
                if (!found)
                    return Fail(col, 2008, "unknown declaration usage in '" + word + "'");
            }
            first = 2;
        }
        for (size_t k = first; k < parts.size(); ++k) {
            if (parts[k] == "pp")
                resultMod |= 2u << 20;
            else if (parts[k] == "centroid")
                resultMod |= 4u << 20;
            else
                return Fail(col, 2009, "invalid modifier '_" + parts[k] + "'");
        }
        if (ops.size() != 1)
            return Fail(col, 2010, "dcl takes one register");
        DWORD dest;
        if (!Dest(ops[0].first, ops[0].second, resultMod, dest))
            return false;
        params = {usage, dest};
    } else {
        static const char* compares[] = {"", "gt", "eq", "ge", "lt", "ne", "le"};
        for (size_t k = first; k < parts.size(); ++k) {
            const std::string& m = parts[k];
            bool cmp = false;
            // Only these three opcodes keep a comparison in their control bits; on others `gt`
            // falls through and is refused as a modifier.
            if (opcode == 41 || opcode == 45 || opcode == 94)
                for (DWORD c = 1; c < 7; ++c)
                    if (m == compares[c]) {
                        control = c;
                        cmp = true;
                    }
            if (cmp)
                continue;
            // Bits 20 to 22 are separate flags. Bits 24 to 27 hold a signed power of two: x4 is 2,
            // while d4 is -2, stored in four bits as 0xE.
            if (m == "sat") resultMod |= 1u << 20;
            else if (m == "pp") resultMod |= 2u << 20;
            else if (m == "centroid") resultMod |= 4u << 20;
            else if (m == "x2") resultMod |= 1u << 24;
            else if (m == "x4") resultMod |= 2u << 24;
            else if (m == "x8") resultMod |= 3u << 24;
            else if (m == "d2") resultMod |= 0xFu << 24;
            else if (m == "d4") resultMod |= 0xEu << 24;
            else if (m == "d8") resultMod |= 0xDu << 24;
            else return Fail(col, 2009, "invalid modifier '_" + m + "' on '" + base + "'");
        }
        // The predicate is not counted, because it was taken off the text before the operands were
        // split.
        size_t want = size_t(info->dests) + size_t(sources);
        if (ops.size() != want)
            return Fail(col, 2011, "'" + word + "' takes " + std::to_string(want) + " operands, " +
                                       std::to_string(ops.size()) + " given");
        size_t k = 0;
        if (info->dests) {
            DWORD dest;
            if (!Dest(ops[0].first, ops[0].second, resultMod, dest))
                return false;
            params.push_back(dest);
            k = 1;
        }
        // The token order is destination, predicate, sources, so this has to stand between the two
        // operand steps.
        if (predicated)
            params.push_back(predicate);
        if (opcode == kOpDef || opcode == kOpDefI || opcode == kOpDefB) {
            for (; k < ops.size(); ++k) {
                const std::string& v = ops[k].first;
                DWORD bits;
                char* end = nullptr;
                if (opcode == kOpDef) {
                    float f = std::strtof(v.c_str(), &end);
                    std::memcpy(&bits, &f, 4);
                } else if (opcode == kOpDefB) {
                    std::string l = Lower(v);
                    bits = l == "true" ? 1 : 0;
                    // Imitates what strtof and strtol leave in end: the terminator for true and
                    // false, the first character for another word, so the check below serves all
                    // three kinds.
                    end = const_cast<char*>(v.c_str()) + ((l == "true" || l == "false") ? v.size() : 0);
                } else {
                    // Base 0 also takes hexadecimal, `0x10` being 16. A negative value is kept as
                    // its two's complement bits.
                    bits = DWORD(std::strtol(v.c_str(), &end, 0));
                }
                // The whole operand must have been consumed: `1.0f` stops at the f and is refused.
                // An empty operand needs its own test, since end would rest on the terminator and
                // look like success.
                if (v.empty() || !end || *end)
                    return Fail(ops[k].second, 2012, "invalid constant value '" + v + "'");
                params.push_back(bits);
            }
        } else {
            for (; k < ops.size(); ++k) {
                DWORD src;
                if (!Source(ops[k].first, ops[k].second, src))
                    return false;
                params.push_back(src);
                // The address token directly follows the source it belongs to. With it `mov r0,
                // c[a0.x+3]` has three parameters from model 2 on, against two in model 1.
                if (m_relative && Major() >= 2)
                    params.push_back(m_relativeToken);
            }
        }
    }
    DWORD token = opcode | (control << 16) | coissue | (predicated ? 0x10000000u : 0);
    // Model 1 tokens carry no length, so a reader has to derive it from the opcode, as the
    // disassembler does.
    if (Major() >= 2)
        token |= DWORD(params.size()) << 24;
    m_code.push_back(token);
    m_code.insert(m_code.end(), params.begin(), params.end());
    return true;
}

bool Assembler::Run(std::string_view text)
{
    std::vector<Line> lines = SplitLines(text);
    for (const Line& l : lines) {
        // Points into lines, which lives until Run returns, and gives Fail its position.
        m_line = &l;
        std::string_view s = l.text;
        size_t semi = s.find(';');
        if (semi != std::string_view::npos)
            s = s.substr(0, semi);
        size_t b = 0;
        while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b])))
            ++b;
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
            s.remove_suffix(1);
        // b was counted before the tail was trimmed, so for a line of blanks it can exceed the new
        // length; >= covers that too.
        if (b >= s.size())
            continue;
        std::string_view t = s.substr(b);
        int col = int(b) + 1;
        if (m_version == 0) {
            if (!Version(t))
                return Fail(col, 2013, "shader version expected, found '" + std::string(t) + "'");
            continue;
        }
        if (!Instruction(t, col))
            return false;
    }
    if (m_version == 0) {
        // If the text held nothing but a marker, m_line is still null here, so Fail gets a fixed
        // position.
        static const Line none{"memory", 1, ""};
        m_line = &none;
        return Fail(1, 2013, "shader version expected");
    }
    m_code.push_back(DWORD(kOpEnd));
    return true;
}

} // namespace

// Clears code at the start and again on failure, so the caller never receives a partial token
// stream; the reason is left in diag.
bool AssembleShaderText(std::string_view text, std::vector<DWORD>& code, ShaderDiagnostics& diag)
{
    code.clear();
    Assembler a(code, diag);
    if (!a.Run(text)) {
        code.clear();
        return false;
    }
    return true;
}

} // namespace Zint::D3D9
