// The shader interpreter: decoding with the profile's checks, and execution over four lanes with an
// execution mask for branches and loops.
#include "Platform/d3d9/raster/ShaderVM.h"

#include "Platform/d3d9/toolchain/ShaderToolchain.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace Zint::D3D9::Vm {

using namespace Raster;

namespace {

// The values are compared directly with the low 16 bits of an instruction token, and several tests
// rely on their numeric order: IsFlow, and the kTexCoord to kTexDepth range in Decoder::Run and
// Machine::Run. Changing a value breaks both decoding and dispatch.
enum Op : uint16_t {
    kNop = 0, kMov = 1, kAdd = 2, kSub = 3, kMad = 4, kMul = 5, kRcp = 6, kRsq = 7, kDp3 = 8, kDp4 = 9,
    kMin = 10, kMax = 11, kSlt = 12, kSge = 13, kExp = 14, kLog = 15, kLit = 16, kDst = 17, kLrp = 18,
    kFrc = 19, kM4x4 = 20, kM4x3 = 21, kM3x4 = 22, kM3x3 = 23, kM3x2 = 24, kCall = 25, kCallNz = 26,
    kLoop = 27, kRet = 28, kEndLoop = 29, kLabel = 30, kDcl = 31, kPow = 32, kCrs = 33, kSgn = 34,
    kAbs = 35, kNrm = 36, kSinCos = 37, kRep = 38, kEndRep = 39, kIf = 40, kIfC = 41, kElse = 42,
    kEndIf = 43, kBreak = 44, kBreakC = 45, kMova = 46, kDefB = 47, kDefI = 48, kTexCoord = 64,
    kTexKill = 65, kTex = 66, kTexBem = 67, kTexBemL = 68, kTexReg2Ar = 69, kTexReg2Gb = 70,
    kTexM3x2Pad = 71, kTexM3x2Tex = 72, kTexM3x3Pad = 73, kTexM3x3Tex = 74, kTexM3x3Spec = 76,
    kTexM3x3VSpec = 77, kExpP = 78, kLogP = 79, kCnd = 80, kDef = 81, kTexReg2Rgb = 82, kTexDp3Tex = 83,
    kTexM3x2Depth = 84, kTexDp3 = 85, kTexM3x3 = 86, kTexDepth = 87, kCmp = 88, kBem = 89, kDp2Add = 90,
    kDsx = 91, kDsy = 92, kTexLdd = 93, kSetP = 94, kTexLdl = 95, kBreakP = 96, kPhase = 0xFFFD,
    kComment = 0xFFFE, kEnd = 0xFFFF
};

constexpr int kMaxDepth = 32;     // nesting of if, loop and rep within one routine
constexpr int kMaxCallDepth = 4;  // nested calls; deeper calls are skipped

// Covers call to label, rep to breakc, and breakp, which lies apart from them. The order of Op
// makes the ranges work: kDcl follows kLabel directly and must stay outside. Structure checks only
// the instructions this accepts.
bool IsFlow(uint16_t op)
{
    return (op >= kCall && op <= kLabel) || (op >= kRep && op <= kBreakC) || op == kBreakP;
}

// Register file sizes of a profile; 0 for a file it does not have.
int FileSize(const ShaderProgram& p, uint8_t type, bool dest)
{
    // Major and minor fold into one number so that pixel profiles compare in order: ps_1_3 gives
    // 13, ps_1_4 gives 14, ps_2_0 gives 20. A size of 0 makes the callers' index >= size test
    // reject every index of that file.
    const int v = p.major * 10 + p.minor;
    if (!p.pixel) {
        switch (type) {
        case kRegTemp: return p.major >= 3 ? 32 : p.major == 2 ? 32 : 12;
        case kRegInput: return dest ? 0 : 16;
        case kRegConst: return dest ? 0 : 256;
        // For a vertex shader this register type is the single address register a0. The pixel
        // branch below gives the same type a different meaning, the texture coordinate registers.
        case kRegAddrTexture: return 1;
        case kRegRastOut: return p.major >= 3 ? 0 : 3;
        case kRegAttrOut: return p.major >= 3 ? 0 : 2;
        // In vs_3_0 this type covers the whole output file of 12 registers, which is why the
        // position and colour output files above are empty there. DestReg follows the same split.
        case kRegTexCrdOut: return p.major >= 3 ? 12 : 8;
        case kRegConstInt: return dest || p.major < 2 ? 0 : 16;
        case kRegConstBool: return dest || p.major < 2 ? 0 : 16;
        case kRegLoop: return dest || p.major < 2 ? 0 : 1;
        case kRegSampler: return p.major >= 3 ? 4 : 0;
        case kRegLabel: return p.major >= 2 ? 2048 : 0;
        case kRegPredicate: return p.major >= 2 ? 1 : 0;
        default: return 0;
        }
    }
    switch (type) {
    case kRegTemp: return v <= 13 ? 2 : v == 14 ? 6 : 32;
    case kRegInput: return dest ? 0 : p.major >= 3 ? 10 : 2;
    case kRegConst: return dest ? 0 : p.major == 1 ? 8 : p.major == 2 ? 32 : 224;
    // Up to ps_1_3 the t registers can be read and written, since texture instructions leave their
    // result there. In ps_1_4 and ps_2_x they are only inputs, and ps_3_0 has none.
    case kRegAddrTexture: return p.major >= 3 ? 0 : v <= 13 ? 4 : v == 14 ? (dest ? 0 : 6) : (dest ? 0 : 8);
    case kRegColorOut: return p.major >= 2 ? 4 : 0;
    case kRegDepthOut: return p.major >= 2 ? 1 : 0;
    case kRegSampler: return p.major >= 2 ? 16 : 0;
    case kRegConstInt: return dest || p.major < 2 ? 0 : 16;
    case kRegConstBool: return dest || p.major < 2 ? 0 : 16;
    case kRegLoop: return dest || p.major < 3 ? 0 : 1;
    case kRegMiscType: return dest || p.major < 3 ? 0 : 2;
    case kRegLabel: return p.major >= 2 ? 2048 : 0;
    case kRegPredicate: return p.major >= 2 ? 1 : 0;
    default: return 0;
    }
}

class Decoder {
public:
    // Keeps pointers and a reference to what the caller passes, so the code, the program and the
    // error string must outlive the decoder. A null error is allowed and drops the messages.
    Decoder(const DWORD* code, size_t tokens, ShaderProgram& out, std::string* error)
        : m_code(code), m_tokens(tokens), m_p(out), m_error(error)
    {
    }
    bool Run();

private:
    // Returning false lets callers write return Fail(...). The position is that of the next unread
    // token, usually just past the offending one. A caller that fails again after a nested failure
    // replaces the message: a bad destination register ends up reported as "bad destination".
    bool Fail(const std::string& why)
    {
        if (m_error)
            *m_error = why + " at token " + std::to_string(m_at);
        return false;
    }
    // At the end of the code it returns false and leaves both the position and t unchanged. m_at
    // therefore never passes m_tokens through this method.
    bool Token(DWORD& t)
    {
        if (m_at >= m_tokens)
            return false;
        t = m_code[m_at++];
        return true;
    }
    bool ReadDest(DWORD t, Dest& d, bool readOnly = false);
    bool ReadSource(DWORD t, Source& s, bool allowRelative);
    bool Structure();

    // The token array is borrowed. m_at is the index of the next token to read and is shared by
    // every reading method, so the order of their calls is the order of operands in the code.
    const DWORD* m_code;
    size_t m_tokens;
    size_t m_at = 0;
    ShaderProgram& m_p;
    std::string* m_error;
};

// Splits a destination token into register, write mask, saturate flag and result shift. readOnly
// is for texkill, whose operand sits in the destination slot but is only read, so the register is
// checked against the readable size of its file.
bool Decoder::ReadDest(DWORD t, Dest& d, bool readOnly)
{
    // Parameter tokens have the top bit set, which tells them from an instruction token. A wrong
    // instruction length is often caught here.
    if (!(t & 0x80000000u))
        return Fail("parameter token expected");
    d.type = uint8_t(ShaderRegisterTypeOf(t));
    d.index = uint16_t(t & 0x7FF);
    d.mask = uint8_t((t >> 16) & 0xF);
    // Only the lowest of these four bits, saturate, is kept. The other three are dropped and
    // change nothing in the run.
    const DWORD mod = (t >> 20) & 0xF;
    d.saturate = mod & 1;
    // A four-bit two's complement number: 1 stays 1 and doubles the result, 15 becomes 15 - 16 =
    // -1 and halves it. Write turns it into a factor.
    int shift = int((t >> 24) & 0xF);
    d.shift = int8_t(shift >= 8 ? shift - 16 : shift);
    if (t & 0x2000)
        return Fail("relative addressing of a destination is not supported");
    if (d.index >= FileSize(m_p, d.type, !readOnly))
        return Fail("destination register out of range");
    if (d.shift != 0 && m_p.major >= 2)
        return Fail("result shift needs ps_1_x");
    return true;
}

// Reads one source operand, and a second token when shader model 2 or later addresses it
// relatively. A source may therefore use up two tokens, so callers must compare m_at with the
// instruction's end afterwards.
bool Decoder::ReadSource(DWORD t, Source& s, bool allowRelative)
{
    if (!(t & 0x80000000u))
        return Fail("parameter token expected");
    s.type = uint8_t(ShaderRegisterTypeOf(t));
    s.index = uint16_t(t & 0x7FF);
    // Two bits per component, x lowest. The value 0xE4 is binary 11 10 01 00 and gives 0, 1, 2, 3,
    // the unchanged order; 0xFF gives w four times.
    const DWORD swz = (t >> 16) & 0xFF;
    for (int c = 0; c < 4; ++c)
        s.swizzle[c] = uint8_t((swz >> (2 * c)) & 3);
    s.mod = uint8_t((t >> 24) & 0xF);
    // ApplySourceModifier knows the codes up to 13. Letting a higher one through would run it as
    // if there were no modifier.
    if (s.mod > 13)
        return Fail("unknown source modifier");
    const int size = FileSize(m_p, s.type, false);
    if (t & 0x2000) {
        // Only constants, and the inputs of ps_3_0, can be indexed at run time. The predicate
        // operand passes allowRelative as false and is refused whatever its type.
        if (!allowRelative || !(s.type == kRegConst || (s.type == kRegInput && m_p.pixel && m_p.major >= 3)))
            return Fail("relative addressing is not allowed here");
        if (m_p.major < 2) {
            s.relType = kRegAddrTexture; // vs_1_x: a0.x, no extra token
            s.relComponent = 0;
        } else {
            // From shader model 2 on the index register comes in a token of its own, straight
            // after the source token and counted in the instruction's length.
            DWORD r;
            if (!Token(r))
                return Fail("relative address token missing");
            const uint8_t rt = uint8_t(ShaderRegisterTypeOf(r));
            // a0 exists only in vertex shaders, since the same type means texture coordinates in a
            // pixel shader. The loop counter aL is accepted in both.
            if ((rt != kRegAddrTexture || m_p.pixel) && rt != kRegLoop)
                return Fail("relative address is not a0 or aL");
            s.relType = rt;
            // The first swizzle entry of the address token picks the component of a0. For aL it
            // has no effect, because Base uses the single counter.
            s.relComponent = uint8_t((r >> 16) & 3);
        }
        // The base alone must be inside the file; the run bounds base plus offset.
        if (s.index >= size)
            return Fail("source register out of range");
        return true;
    }
    if (s.index >= size)
        return Fail("source register out of range");
    return true;
}

// Walks the token stream once, filling the declarations, constant definitions and instructions of
// the program and the summary of what it reads and writes. Structure then links the flow control.
// On false the program is half filled, and DecodeShader clears it.
bool Decoder::Run()
{
    DWORD version;
    if (!Token(version))
        return Fail("empty code");
    m_p.version = version;
    // The upper half of the version token is 0xFFFF for a pixel shader and 0xFFFE for a vertex
    // shader. The lower half holds major and minor, a byte each.
    m_p.pixel = (version & 0xFFFF0000u) == 0xFFFF0000u;
    if (!m_p.pixel && (version & 0xFFFF0000u) != 0xFFFE0000u)
        return Fail("not a shader version token");
    m_p.major = int((version >> 8) & 0xFF);
    m_p.minor = int(version & 0xFF);
    // What gets through is vs_1_0 and vs_1_1, ps_1_0 to ps_1_4, 2_0, 2_1 and 3_0. FileSize and the
    // operand counts below assume one of these.
    if (m_p.major < 1 || m_p.major > 3 || (m_p.major == 1 && m_p.minor > (m_p.pixel ? 4 : 1)) ||
        (m_p.major > 1 && m_p.minor > 1 && !(m_p.major == 2 && m_p.minor == 1)) || (m_p.major == 3 && m_p.minor))
        return Fail("unsupported shader version");
    if (m_p.major == 1 && m_p.minor == 0)
        m_p.minor = 1; // 1_0 runs as 1_1
    const bool sm2 = m_p.major >= 2;
    for (;;) {
        const size_t start = m_at;
        DWORD t;
        if (!Token(t))
            return Fail("code without end token");
        const uint16_t op = uint16_t(t & 0xFFFF);
        if (op == kEnd)
            break;
        if (op == kComment) {
            // A comment holds its length in 15 bits and is skipped unread. The length is compared
            // with the tokens left, as a subtraction that cannot wrap because m_at is never above
            // m_tokens.
            size_t len = (t >> 16) & 0x7FFF;
            if (len > m_tokens - m_at)
                return Fail("comment runs past the end");
            m_at += len;
            continue;
        }
        // The opcode table supplies the operand counts. An opcode missing from it ends decoding,
        // since without a known length there is no way to find the next instruction in shader
        // model 1.
        const ShaderOpcodeInfo* info = FindShaderOpcode(op);
        if (!info)
            return Fail("unknown instruction " + std::to_string(op));
        size_t length = 0;
        // From shader model 2 on an instruction token carries its own length in bits 24 to 27. In
        // shader model 1 it comes from the opcode table, with exceptions: def has a register and
        // four values, dcl two tokens, and in ps_1_4 tex and texcoord have a destination and a
        // source.
        if (sm2) {
            length = (t >> 24) & 0xF;
        } else {
            length = size_t(info->dests) + info->sources;
            if (op == kDef)
                length = 5;
            else if (op == kDcl)
                length = 2;
            else if ((op == kTex || op == kTexCoord) && m_p.pixel && m_p.minor == 4)
                length = 2;
        }
        if (length > m_tokens - m_at)
            return Fail("instruction runs past the end");
        // The first token after the instruction. Everything below reads between m_at and end. The
        // check above keeps end inside the code, which the raw copies of definition values rely
        // on.
        const size_t end = m_at + length;
        if (op == kDcl) {
            // The first token holds the usage in its low 5 bits, the usage index in bits 16 to 19
            // and the texture type in bits 27 to 30. The second names the register.
            DWORD usage, reg;
            if (length != 2 || !Token(usage) || !Token(reg))
                return Fail("bad declaration");
            Declaration d;
            d.type = uint8_t(ShaderRegisterTypeOf(reg));
            d.index = uint16_t(reg & 0x7FF);
            d.usage = uint8_t(usage & 0x1F);
            d.usageIndex = uint8_t((usage >> 16) & 0xF);
            d.textureType = uint8_t((usage >> 27) & 0xF);
            const bool isInput = d.type == kRegInput || d.type == kRegMiscType ||
                                 (m_p.pixel && d.type == kRegAddrTexture) || d.type == kRegSampler;
            // Inputs and samplers are checked against the readable size of their file, all else
            // against the writable size. That lets vs_3_0 declare its outputs, while an output
            // type the profile lacks is refused.
            if (d.index >= FileSize(m_p, d.type, !isInput))
                return Fail("declared register out of range");
            m_p.declarations.push_back(d);
            continue;
        }
        if (op == kDef || op == kDefI || op == kDefB) {
            DWORD reg;
            if (!Token(reg))
                return Fail("bad definition");
            const uint16_t index = uint16_t(reg & 0x7FF);
            const uint8_t type = uint8_t(ShaderRegisterTypeOf(reg));
            const size_t values = op == kDefB ? 1 : 4;
            // The length must be exact, since the values below are copied without going through
            // Token. The register type must match the instruction: def for float, defi for integer
            // and defb for boolean constants.
            if (length != values + 1 || index >= FileSize(m_p, type, false) ||
                type != (op == kDef ? kRegConst : op == kDefI ? kRegConstInt : kRegConstBool))
                return Fail("bad definition");
            if (op == kDef) {
                std::array<float, 4> f;
                // The token holds the bits of the float itself, so they are copied, not converted
                // as a number.
                std::memcpy(f.data(), m_code + m_at, 16);
                m_p.defF.emplace_back(index, f);
            } else if (op == kDefI) {
                std::array<int, 4> v;
                std::memcpy(v.data(), m_code + m_at, 16);
                m_p.defI.emplace_back(index, v);
            } else {
                m_p.defB.emplace_back(index, m_code[m_at] != 0);
            }
            m_at = end;
            continue;
        }
        // From here on the instruction will be stored. Its operands come in a fixed order:
        // destination, predicate, sources.
        Instruction in;
        in.op = op;
        // The meaning of these bits depends on the instruction: the comparison for ifc, breakc and
        // setp, and the plain, projected or biased mode for a shader model 2 texture read.
        in.control = uint8_t((t >> 16) & 0xFF);
        in.predicated = (t & 0x10000000u) != 0;
        in.hasDest = info->dests != 0;
        // These are left out of the code entirely, so they cost no step in Run and never stand in
        // the way of a flat program.
        if (op == kPhase || op == kNop) {
            m_at = end;
            continue; // nothing to run
        }
        if (op == kTexKill)
            m_p.usesKill = true;
        if (in.hasDest) {
            DWORD d;
            // ReadDest is told that texkill only reads its operand. Without that the v and t
            // registers it commonly tests would be refused as not writable.
            if (!Token(d) || m_at > end || !ReadDest(d, in.dest, op == kTexKill))
                return Fail("bad destination");
            if (in.dest.type == kRegDepthOut)
                m_p.writesDepth = true;
        }
        // These two write depth without naming the depth register, so the destination test above
        // misses them.
        if (op == kTexDepth || op == kTexM3x2Depth)
            m_p.writesDepth = true;
        // The predicate token follows the destination and comes before the sources. Taking it
        // later would read it as an ordinary source.
        if (in.predicated) {
            DWORD pt;
            if (!sm2 || !Token(pt) || !ReadSource(pt, in.predicate, false) || in.predicate.type != kRegPredicate)
                return Fail("bad predicate");
        }
        int sources = 0;
        // Sources are read until the instruction's length is used up rather than by count, because
        // a relative address takes an extra token. The read itself cannot fail here, since end is
        // within the code.
        while (m_at < end) {
            if (sources == 4)
                return Fail("too many sources");
            DWORD s;
            Token(s);
            if (!ReadSource(s, in.src[sources], true))
                return false;
            // A relative source whose second token lies beyond end has eaten the start of the next
            // instruction.
            if (m_at > end)
                return Fail("instruction runs past its length");
            ++sources;
        }
        in.sources = uint8_t(sources);
        // The table's count holds except where it depends on the profile. A texture read has a
        // coordinate and a sampler from shader model 2 on, only a coordinate in ps_1_4 and neither
        // before. sincos takes two more constants in shader model 2, which Arith does not use.
        int want = info->sources;
        if (op == kTex)
            want = sm2 ? 2 : (m_p.minor == 4 ? 1 : 0);
        else if (op == kTexCoord)
            want = m_p.minor == 4 ? 1 : 0;
        else if (op == kSinCos)
            want = m_p.major >= 3 ? 1 : 3;
        if (sources != want)
            return Fail("wrong operand count");
        if (op == kTex && sm2 && in.src[1].type != kRegSampler)
            return Fail("texture instruction without a sampler");
        if ((op == kTexLdl || op == kTexLdd) && in.src[1].type != kRegSampler)
            return Fail("texture instruction without a sampler");
        // The range from texcoord to texdepth also contains def, cnd, expp and logp, which are not
        // texture instructions and so are taken out. Machine::Run makes the same exceptions when
        // it chooses between Texture and Arith; keep the two tests alike.
        if (op >= kTexCoord && op <= kTexDepth && op != kDef && op != kCnd && op != kExpP && op != kLogP && !m_p.pixel)
            return Fail("pixel instruction in a vertex shader");
        (void)start;
        if (in.hasDest && in.dest.type == kRegTemp)
            m_p.temps = std::max(m_p.temps, in.dest.index + 1);
        // Collects which registers the program touches. A relative input read may reach any
        // register, so it marks all 16. Destinations are noted too: up to ps_1_3, tex takes its
        // coordinates from the very t register it overwrites.
        auto note = [&](uint8_t type, uint16_t index, bool relative) {
            if (type == kRegTemp)
                m_p.temps = std::max(m_p.temps, index + 1);
            else if (type == kRegInput)
                m_p.inputsRead |= relative ? uint16_t(0xFFFF) : uint16_t(1u << (index & 15));
            else if (type == kRegAddrTexture && m_p.pixel)
                m_p.texturesRead |= uint8_t(1u << (index & 7));
        };
        if (in.hasDest)
            note(in.dest.type, in.dest.index, false);
        for (int k = 0; k < sources; ++k)
            note(in.src[k].type, in.src[k].index, in.src[k].relType != 0xFF);
        m_p.code.push_back(in);
    }
    if (m_p.pixel && m_p.major == 1)
        m_p.temps = std::max(m_p.temps, 1); // r0 is the colour
    return Structure();
}

// Matches branches and loops within each routine (main, then each label up to its ret) and resolves
// call targets.
bool Decoder::Structure()
{
    // The stack holds the indices of the open if, loop and rep instructions. The matching relies
    // on jump being negative until it is set here.
    std::vector<Instruction>& code = m_p.code;
    m_p.labels.assign(2048, -1);
    std::vector<int32_t> stack;
    bool inRoutine = true; // main starts at once
    for (int32_t i = 0; i < int32_t(code.size()); ++i) {
        Instruction& in = code[i];
        if (!IsFlow(in.op))
            continue;
        // The opcode table may know these instructions for every profile, so shader model 1 is
        // refused here, before any of them can run.
        if (m_p.major < 2)
            return Fail("flow control needs shader model 2");
        switch (in.op) {
        case kLabel:
            if (!stack.empty())
                return Fail("label inside a block");
            if (in.src[0].type != kRegLabel)
                return Fail("label without a label register");
            // Label numbers are below 2048, the size of the table, as the register index has 11
            // bits. If a label appears twice, the later one is called.
            m_p.labels[in.src[0].index] = i;
            inRoutine = true;
            break;
        case kRet:
            if (!stack.empty())
                return Fail("ret inside a block");
            inRoutine = false;
            break;
        case kIf:
        case kIfC:
        case kLoop:
        case kRep:
            if (int(stack.size()) >= kMaxDepth)
                return Fail("blocks nested too deeply");
            if (in.op == kLoop && (in.src[0].type != kRegLoop || in.src[1].type != kRegConstInt))
                return Fail("loop needs aL and an integer constant");
            if (in.op == kRep && in.src[0].type != kRegConstInt)
                return Fail("rep needs an integer constant");
            if (in.op == kIf && in.src[0].type != kRegConstBool && in.src[0].type != kRegPredicate)
                return Fail("if needs a boolean constant or the predicate");
            stack.push_back(i);
            break;
        case kElse:
            // An if that already has a jump has met its else, so a second else is refused as well.
            if (stack.empty() || (code[stack.back()].op != kIf && code[stack.back()].op != kIfC) ||
                code[stack.back()].jump >= 0)
                return Fail("else without if");
            code[stack.back()].jump = i;
            break;
        case kEndIf: {
            if (stack.empty() || (code[stack.back()].op != kIf && code[stack.back()].op != kIfC))
                return Fail("endif without if");
            Instruction& open = code[stack.back()];
            // With if at 3, else at 6 and endif at 9, the if jumps to 6 and the else to 9. Without
            // the else, the if jumps straight to 9.
            if (open.jump >= 0)
                code[open.jump].jump = i; // the else jumps to the endif
            else
                open.jump = i;
            stack.pop_back();
            break;
        }
        case kEndLoop:
        case kEndRep:
            if (stack.empty() || code[stack.back()].op != (in.op == kEndLoop ? kLoop : kRep))
                return Fail("end of a loop that is not open");
            // The two ends point at each other. Run uses the loop's jump to skip a body that runs
            // zero times.
            code[stack.back()].jump = i;
            in.jump = stack.back();
            stack.pop_back();
            break;
        case kBreak:
        case kBreakC:
        case kBreakP: {
            bool inLoop = false;
            // The loop may be any number of ifs further out, but it must be in the same routine,
            // since the stack is empty at each label. A subroutine cannot break its caller's loop.
            for (int32_t s : stack)
                inLoop = inLoop || code[s].op == kLoop || code[s].op == kRep;
            if (!inLoop)
                return Fail("break outside a loop");
            break;
        }
        case kCall:
        case kCallNz:
            if (in.src[0].type != kRegLabel)
                return Fail("call without a label");
            break;
        default: break;
        }
        // Runs after the switch so that a label, which has just opened a routine, passes. Only
        // flow instructions get this far; others after a ret are not refused.
        if (!inRoutine && in.op != kRet)
            return Fail("instruction outside a routine");
    }
    if (!stack.empty())
        return Fail("block left open");
    // Calls are resolved in a second pass, because a subroutine's label normally comes after the
    // call in main.
    for (Instruction& in : code)
        if (in.op == kCall || in.op == kCallNz) {
            in.jump = m_p.labels[in.src[0].index];
            if (in.jump < 0)
                return Fail("call of a missing label");
        }
    return true;
}

// Execution.

// Samples a sampler for the lanes of `lanes`. mode: 0 implicit level of detail, 1 projected, 2 biased by
// w, 3 explicit level in w, 4 explicit gradients.
void SampleLanes(const Environment& env, bool pixel, int sampler, const Reg& coord, Reg& out, int mode,
                 const Reg* extra, const Reg* dx, const Reg* dy, uint8_t lanes);

// One open block or call of the running program. The mask to go back to is kept here, so that
// lanes switched off inside a block come back when it closes.
struct Frame {
    uint8_t kind; // kIf, kLoop, kRep, kCall
    // The lanes running when the block was entered.
    uint8_t saved;
    // For an if, the lanes that met its condition; else runs the rest of saved.
    uint8_t taken;
    // For a loop, the lanes that have left it by a break. They stay off until the loop's frame is
    // popped.
    uint8_t broken;
    // For a loop, the first instruction of its body; for a call, the instruction after it.
    int32_t pc;
    // Rounds left, the current one included.
    int32_t count;
    // The loop counter of the enclosing loop, put back when this one ends.
    int32_t aL;
    // What aL grows by after each round.
    int32_t step;
};

// Runs one program over four lanes at once. There is one program counter for all lanes; a branch
// taken by some of them is run with the others masked off. Registers live in the caller's State,
// while the stack, loop counter and pad rows last for this run only.
class Machine {
public:
    Machine(const ShaderProgram& p, const Environment& env, State& s) : m_p(p), m_env(env), m_s(s) {}
    void Run();

private:
    // A register's value for lane l (before swizzle).
    const float* Base(const Source& src, int lane, int offset, float scratch[4]) const;
    void Read(const Source& src, Reg& out, int offset = 0) const;
    Reg* DestReg(const Dest& d);
    void Write(const Instruction& in, const Reg& value, uint8_t lanes);
    void Arith(const Instruction& in, uint8_t lanes);
    // Arith for an instruction marked direct, every lane written; false (nothing done) for a constant
    // out of range.
    bool DirectArith(const Instruction& in);
    void Texture(const Instruction& in, uint8_t lanes);
    void SampleInto(int sampler, const Reg& coord, Reg& out, int mode, const Reg* extra, const Reg* dx,
                    const Reg* dy, uint8_t lanes) const;
    uint8_t Condition(const Instruction& in) const;
    uint8_t PredicateLanes(const Source& p, int component) const;
    // The lanes that have broken out of some open loop. Every loop on the stack counts: a lane
    // that left an outer loop must also stay off when an inner if closes and restores its saved
    // mask.
    uint8_t Broken() const
    {
        uint8_t k = 0;
        for (int i = 0; i < m_sp; ++i)
            if (m_stack[i].kind == kLoop || m_stack[i].kind == kRep)
                k |= m_stack[i].broken;
        return k;
    }

    const ShaderProgram& m_p;
    const Environment& m_env;
    State& m_s;
    int m_aL = 0;
    // Pushes are not checked because this size cannot be exceeded: each routine has at most 32
    // open blocks, as Structure checks, plus one call frame, and main with four nested calls makes
    // five routines, 33 * 5 = 165 frames.
    Frame m_stack[(kMaxDepth + 1) * (kMaxCallDepth + 1)];
    int m_sp = 0;
    Reg m_pad{};  // results of texm3x2pad and texm3x3pad
    Reg m_padN{}; // w of their texture coordinates (the eye vector of texm3x3vspec)
    // Rows held in m_pad so far. The instruction that uses the rows sets it back to 0, so the next
    // pad starts at row 0 again.
    int m_padRows = 0;
};

// Returns the four components for one lane, either gathered into scratch or pointing straight into
// the constants. The pointer is good only while scratch is. An index outside the file gives zeros,
// which is what bounds relative addressing at run time.
const float* Machine::Base(const Source& src, int lane, int offset, float scratch[4]) const
{
    int index = int(src.index) + offset;
    // Each lane has its own a0, so four vertices can read four different constants. Write has
    // already rounded and clamped a0, so the conversion to int loses nothing. aL is shared by the
    // lanes.
    if (src.relType != 0xFF)
        index += src.relType == kRegLoop ? m_aL : int(m_s.a0.v[src.relComponent][lane]);
    auto lanes = [&](const Reg* file, int size) -> const float* {
        if (index < 0 || index >= size) {
            scratch[0] = scratch[1] = scratch[2] = scratch[3] = 0;
            return scratch;
        }
        const Reg& r = file[index];
        for (int c = 0; c < 4; ++c)
            scratch[c] = r.v[c][lane];
        return scratch;
    };
    switch (src.type) {
    case kRegTemp: return lanes(m_s.r, 32);
    case kRegInput: return lanes(m_s.v, 16);
    case kRegConst: {
        const auto& f = m_env.constants->f;
        if (index < 0 || index >= int(f.size())) {
            scratch[0] = scratch[1] = scratch[2] = scratch[3] = 0;
            return scratch;
        }
        // A constant is the same for every lane and needs no gathering, so the stored value itself
        // is returned.
        return f[size_t(index)].data();
    }
    case kRegAddrTexture: return m_p.pixel ? lanes(m_s.t, 8) : lanes(&m_s.a0, 1);
    case kRegConstInt:
        for (int c = 0; c < 4; ++c)
            scratch[c] = float(m_env.constants->i[index & 15][c]);
        return scratch;
    case kRegConstBool:
        scratch[0] = scratch[1] = scratch[2] = scratch[3] = m_env.constants->b[index & 15] ? 1.0f : 0.0f;
        return scratch;
    case kRegLoop: scratch[0] = scratch[1] = scratch[2] = scratch[3] = float(m_aL); return scratch;
    case kRegMiscType: return lanes(m_s.misc, 2);
    case kRegPredicate: return lanes(&m_s.p0, 1);
    case kRegColorOut: return lanes(m_s.oC, 4);
    default: scratch[0] = scratch[1] = scratch[2] = scratch[3] = 0; return scratch;
    }
}

// x is the component to change; base is the whole operand after the swizzle, needed only where z
// or w divides. For example 4 maps 0.75 to 2 * 0.75 - 1 = 0.5. A divisor of zero leaves the value
// as it was, and z and w are never divided.
float ApplySourceModifier(uint8_t mod, float x, const float* base, int component)
{
    switch (mod) {
    case 1: return -x;
    case 2: return x - 0.5f;
    case 3: return 0.5f - x;
    case 4: return 2 * x - 1;
    case 5: return 1 - 2 * x;
    case 6: return 1 - x;
    case 7: return 2 * x;
    case 8: return -2 * x;
    case 9: return component < 2 && base[2] != 0 ? x / base[2] : x; // _dz
    case 10: return component < 2 && base[3] != 0 ? x / base[3] : x; // _dw
    case 11: return std::fabs(x);
    case 12: return -std::fabs(x);
    case 13: return x != 0 ? 0.0f : 1.0f;
    default: return x;
    }
}

// Fetches an operand for all lanes with swizzle and modifier applied; offset steps through the
// rows of a matrix. Registers and constants without a relative address are copied a component at a
// time. All else, and an index beyond the file, goes through Base lane by lane.
void Machine::Read(const Source& src, Reg& out, int offset) const
{
    // Direct forms: a register of lanes or a constant, without a relative address.
    const Reg* lanes = nullptr;
    const float* uniform = nullptr;
    if (src.relType == 0xFF) {
        const int index = int(src.index) + offset;
        switch (src.type) {
        case kRegTemp: lanes = index < 32 ? &m_s.r[index] : nullptr; break;
        case kRegInput: lanes = index < 16 ? &m_s.v[index] : nullptr; break;
        case kRegAddrTexture: lanes = m_p.pixel ? (index < 8 ? &m_s.t[index] : nullptr) : &m_s.a0; break;
        case kRegConst:
            if (index < int(m_env.constants->f.size()))
                uniform = m_env.constants->f[size_t(index)].data();
            break;
        default: break;
        }
    }
    if (lanes || uniform) {
        for (int c = 0; c < 4; ++c) {
            if (lanes) {
                std::memcpy(out.v[c], lanes->v[src.swizzle[c]], sizeof(out.v[c]));
            } else {
                const float x = uniform[src.swizzle[c]];
                for (int l = 0; l < kLanes; ++l)
                    out.v[c][l] = x;
            }
        }
        if (src.mod == 0)
            return;
        // Dividing in place works because only x and y change, while the divisor is z or w. It is
        // the swizzled z or w, as in the lane-by-lane path.
        if (src.mod == 9 || src.mod == 10) {
            const int by = src.mod == 9 ? 2 : 3;
            for (int l = 0; l < kLanes; ++l) {
                const float d = out.v[by][l];
                if (d != 0)
                    out.v[0][l] /= d, out.v[1][l] /= d;
            }
            return;
        }
        // The two modifiers that look at the base were dealt with above, so zeros can stand in for
        // it.
        float unused[4] = {};
        for (int c = 0; c < 4; ++c)
            for (int l = 0; l < kLanes; ++l)
                out.v[c][l] = ApplySourceModifier(src.mod, out.v[c][l], unused, c);
        return;
    }
    float scratch[4];
    // Lane by lane, since with a relative address each lane may read another register. The
    // swizzled values are collected first because the modifier may need z or w of the same
    // operand.
    for (int l = 0; l < kLanes; ++l) {
        const float* b = Base(src, l, offset, scratch);
        float sw[4] = {b[src.swizzle[0]], b[src.swizzle[1]], b[src.swizzle[2]], b[src.swizzle[3]]};
        for (int c = 0; c < 4; ++c)
            out.v[c][l] = src.mod ? ApplySourceModifier(src.mod, sw[c], sw, c) : sw[c];
    }
}

// Vertex outputs share one array. Before vs_3_0 the position group takes 0 to 2, the colours 3 and
// 4 and the texture coordinates 5 to 12, so the third coordinate set is o[7]. In vs_3_0 the
// register number is the index. Types not listed give null.
Reg* Machine::DestReg(const Dest& d)
{
    switch (d.type) {
    case kRegTemp: return &m_s.r[d.index];
    case kRegAddrTexture: return m_p.pixel ? &m_s.t[d.index & 7] : &m_s.a0;
    case kRegRastOut: return &m_s.o[d.index];
    case kRegAttrOut: return &m_s.o[3 + d.index];
    case kRegTexCrdOut: return m_p.major >= 3 ? &m_s.o[d.index] : &m_s.o[5 + d.index];
    case kRegColorOut: return &m_s.oC[d.index];
    case kRegDepthOut: return &m_s.oDepth;
    case kRegPredicate: return &m_s.p0;
    default: return nullptr;
    }
}

// Lanes where the predicate's chosen component is nonzero, or zero when the operand carries the
// not modifier (13).
uint8_t Machine::PredicateLanes(const Source& p, int component) const
{
    uint8_t m = 0;
    for (int l = 0; l < kLanes; ++l)
        if ((m_s.p0.v[p.swizzle[component]][l] != 0) != (p.mod == 13))
            m |= uint8_t(1u << l);
    return m;
}

// Stores a result under the write mask, the active lanes and the predicate, applying shift and
// saturate. Values are complete before this is called, so an instruction may write a register it
// also reads.
void Machine::Write(const Instruction& in, const Reg& value, uint8_t lanes)
{
    const Dest& d = in.dest;
    Reg* reg = DestReg(d);
    // A destination with no register behind it swallows the result.
    if (!reg)
        return;
    // The whole-register path needs every lane and no work per value except saturate. The
    // predicate register is kept out because its values must become 0 or 1, and a0 because it must
    // be rounded. laneWrites forces the path below.
    if (lanes == kAllLanes && !m_env.laneWrites && !in.predicated && d.shift == 0 && d.type != kRegPredicate &&
        (m_p.pixel || d.type != kRegAddrTexture)) {
        for (int c = 0; c < 4; ++c) {
            if (!(d.mask & (1u << c)))
                continue;
            float* out = reg->v[c];
            if (!d.saturate) {
                std::memcpy(out, value.v[c], sizeof(value.v[c]));
                continue;
            }
            for (int l = 0; l < kLanes; ++l) {
                const float x = value.v[c][l];
                out[l] = x > 0 ? (x < 1 ? x : 1.0f) : 0.0f; // NaN goes to 0
            }
        }
        return;
    }
    // A shift of 2 scales by 4 and one of -1 by 0.5. Scaling comes before saturate, so 0.4 shifted
    // by 2 becomes 1.6 and then 1.
    const float scale = d.shift ? std::ldexp(1.0f, d.shift) : 1.0f;
    const bool toAddress = !m_p.pixel && d.type == kRegAddrTexture;
    for (int c = 0; c < 4; ++c) {
        if (!(d.mask & (1u << c)))
            continue;
        float* out = reg->v[c];
        uint8_t m = lanes;
        // The predicate is looked up per component through its swizzle, so x and y of one
        // instruction can be written in different lanes.
        if (in.predicated)
            m &= PredicateLanes(in.predicate, c);
        for (int l = 0; l < kLanes; ++l) {
            if (!(m & (1u << l)))
                continue;
            float x = value.v[c][l] * scale;
            if (d.saturate)
                x = x > 0 ? (x < 1 ? x : 1.0f) : 0.0f; // as the whole-register write: NaN and -0 go to 0
            if (toAddress) {
                // mova rounds to nearest; vs_1_1's mov to a0 rounds down.
                x = in.op == kMova ? std::floor(x + 0.5f) : std::floor(x);
                // Keeps the later conversion to int in Base defined, and turns NaN and infinity
                // into 0. An index this far out still reads as zero through the range check there.
                x = std::isfinite(x) ? std::clamp(x, -4096.0f, 4096.0f) : 0.0f;
            }
            if (d.type == kRegPredicate)
                x = x != 0 ? 1.0f : 0.0f;
            out[l] = x;
        }
    }
}

// The codes of ifc, breakc and setp: greater, equal, not less, less, not equal, not greater. With
// a NaN only the not-equal test holds. Any other code is never true.
bool CompareOp(uint8_t control, float a, float b)
{
    switch (control) {
    case 1: return a > b;
    case 2: return a == b;
    case 3: return a >= b;
    case 4: return a < b;
    case 5: return a != b;
    case 6: return a <= b;
    default: return false;
    }
}

// Both zeros give positive infinity, where a plain division would give negative infinity for -0.
// RunFlat repeats this rule with a select.
float Rcp(float x) { return x == 1.0f ? 1.0f : x == 0.0f ? INFINITY : 1.0f / x; }
// The sign of the argument is ignored, so -4 gives 0.5 like 4, and zero gives infinity.
float Rsq(float x)
{
    x = std::fabs(x);
    return x == 1.0f ? 1.0f : x == 0.0f ? INFINITY : 1.0f / std::sqrt(x);
}
// Ignores the sign. Zero gives the lowest finite float instead of minus infinity, so a later
// multiplication by zero does not turn into NaN.
float Log2(float x)
{
    x = std::fabs(x);
    return x == 0 ? -FLT_MAX : std::log2(x);
}

// Reads all sources, computes the result in r for every lane, and leaves masks and destination
// rules to Write. DirectArith and RunFlat repeat many of these operations for speed and must give
// the same values, so a change here belongs there too.
void Machine::Arith(const Instruction& in, uint8_t lanes)
{
    Reg a, b, c, r;
    // The matrix instructions read their vector themselves, in matrix.
    if (in.sources > 0 && in.op != kM4x4 && in.op != kM4x3 && in.op != kM3x4 && in.op != kM3x3 && in.op != kM3x2)
        Read(in.src[0], a);
    if (in.sources > 1)
        Read(in.src[1], b);
    if (in.sources > 2)
        Read(in.src[2], c);
    const bool vs1 = !m_p.pixel && m_p.major == 1;
    auto each = [&](auto f) {
        for (int k = 0; k < 4; ++k)
            for (int l = 0; l < kLanes; ++l)
                r.v[k][l] = f(a.v[k][l], b.v[k][l], c.v[k][l]);
    };
    // For operations on a single value. It is taken from w, which is the chosen component when the
    // source repeats one, and the result goes to all four components.
    auto scalar = [&](auto f) {
        for (int l = 0; l < kLanes; ++l) {
            float x = f(a.v[3][l], b.v[3][l]);
            r.v[0][l] = r.v[1][l] = r.v[2][l] = r.v[3][l] = x;
        }
    };
    // Multiplies the vector by rows held in consecutive registers: m4x3 with c4 uses c4, c5 and
    // c6. Components without a row are zero, and the three-column forms leave w out of the sum.
    // The result is built in r, so the destination may be the vector itself.
    auto matrix = [&](int rows, int columns) {
        Read(in.src[0], a);
        for (int k = 0; k < 4; ++k)
            for (int l = 0; l < kLanes; ++l)
                r.v[k][l] = 0;
        for (int row = 0; row < rows; ++row) {
            Read(in.src[1], b, row);
            for (int l = 0; l < kLanes; ++l) {
                float s = 0;
                for (int k = 0; k < columns; ++k)
                    s += a.v[k][l] * b.v[k][l];
                r.v[row][l] = s;
            }
        }
    };
    switch (in.op) {
    case kMov:
    case kMova: r = a; break;
    case kAdd: each([](float x, float y, float) { return x + y; }); break;
    case kSub: each([](float x, float y, float) { return x - y; }); break;
    case kMad: each([](float x, float y, float z) { return x * y + z; }); break;
    case kMul: each([](float x, float y, float) { return x * y; }); break;
    // The form of the comparison settles NaN: if either value is NaN the second is returned. The
    // flat programs' minimum does the same, so the operand order matters.
    case kMin: each([](float x, float y, float) { return x < y ? x : y; }); break;
    case kMax: each([](float x, float y, float) { return x > y ? x : y; }); break;
    case kSlt: each([](float x, float y, float) { return x < y ? 1.0f : 0.0f; }); break;
    case kSge: each([](float x, float y, float) { return x >= y ? 1.0f : 0.0f; }); break;
    case kAbs: each([](float x, float, float) { return std::fabs(x); }); break;
    case kFrc: each([](float x, float, float) { return x - std::floor(x); }); break;
    case kSgn: each([](float x, float, float) { return x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f; }); break;
    case kLrp: each([](float x, float y, float z) { return x * (y - z) + z; }); break;
    // NaN fails the comparison and takes the third source; -0 counts as not negative and takes the
    // second.
    case kCmp: each([](float x, float y, float z) { return x >= 0 ? y : z; }); break;
    case kCnd: each([](float x, float y, float z) { return x > 0.5f ? y : z; }); break;
    case kRcp: scalar([](float x, float) { return Rcp(x); }); break;
    case kRsq: scalar([](float x, float) { return Rsq(x); }); break;
    case kExp: scalar([](float x, float) { return std::exp2(x); }); break;
    case kLog: scalar([](float x, float) { return Log2(x); }); break;
    case kPow: scalar([](float x, float y) { return std::pow(std::fabs(x), y); }); break;
    case kExpP:
        // In vs_1_1 each component is a different part of the power. For w = 2.5: x is 2^2 = 4, y
        // the fraction 0.5, z the full 2^2.5, about 5.66, and w is 1. Later profiles give the full
        // value everywhere.
        if (vs1) {
            for (int l = 0; l < kLanes; ++l) {
                float w = a.v[3][l], f = std::floor(w);
                r.v[0][l] = std::exp2(f), r.v[1][l] = w - f, r.v[2][l] = std::exp2(w), r.v[3][l] = 1;
            }
        } else {
            scalar([](float x, float) { return std::exp2(x); });
        }
        break;
    case kLogP:
        // Again one part per component in vs_1_1. For 6, frexp gives 0.75 * 2^3, so x is the
        // exponent 2, y the mantissa 1.5 and z the full logarithm, about 2.585. The shift by one
        // brings the mantissa into [1, 2).
        if (vs1) {
            for (int l = 0; l < kLanes; ++l) {
                float v = std::fabs(a.v[3][l]);
                if (v == 0) {
                    r.v[0][l] = r.v[1][l] = r.v[2][l] = -FLT_MAX;
                } else {
                    int e;
                    float m = std::frexp(v, &e); // v = m * 2^e, m in [0.5, 1)
                    r.v[0][l] = float(e - 1), r.v[1][l] = m * 2, r.v[2][l] = std::log2(v);
                }
                r.v[3][l] = 1;
            }
        } else {
            scalar([](float x, float) { return Log2(x); });
        }
        break;
    case kDp3:
    case kDp4:
        for (int l = 0; l < kLanes; ++l) {
            float s = a.v[0][l] * b.v[0][l] + a.v[1][l] * b.v[1][l] + a.v[2][l] * b.v[2][l];
            if (in.op == kDp4)
                s += a.v[3][l] * b.v[3][l];
            r.v[0][l] = r.v[1][l] = r.v[2][l] = r.v[3][l] = s;
        }
        break;
    case kDp2Add:
        for (int l = 0; l < kLanes; ++l) {
            // The added value is w of the third source, which is normally one component repeated.
            float s = a.v[0][l] * b.v[0][l] + a.v[1][l] * b.v[1][l] + c.v[3][l];
            r.v[0][l] = r.v[1][l] = r.v[2][l] = r.v[3][l] = s;
        }
        break;
    case kLit:
        for (int l = 0; l < kLanes; ++l) {
            // x is the diffuse and y the specular term, w the power, held to 128 either way. The
            // power is taken only when both terms are positive, so a negative base never reaches
            // pow.
            float x = a.v[0][l], y = a.v[1][l], p = std::clamp(a.v[3][l], -128.0f, 128.0f);
            r.v[0][l] = 1, r.v[3][l] = 1;
            r.v[1][l] = x > 0 ? x : 0;
            r.v[2][l] = x > 0 && y > 0 ? std::pow(y, p) : 0;
        }
        break;
    case kDst:
        for (int l = 0; l < kLanes; ++l) {
            r.v[0][l] = 1, r.v[1][l] = a.v[1][l] * b.v[1][l], r.v[2][l] = a.v[2][l], r.v[3][l] = b.v[3][l];
        }
        break;
    case kCrs:
        for (int l = 0; l < kLanes; ++l) {
            r.v[0][l] = a.v[1][l] * b.v[2][l] - a.v[2][l] * b.v[1][l];
            r.v[1][l] = a.v[2][l] * b.v[0][l] - a.v[0][l] * b.v[2][l];
            r.v[2][l] = a.v[0][l] * b.v[1][l] - a.v[1][l] * b.v[0][l];
            r.v[3][l] = 0;
        }
        break;
    case kNrm:
        for (int l = 0; l < kLanes; ++l) {
            float f = a.v[0][l] * a.v[0][l] + a.v[1][l] * a.v[1][l] + a.v[2][l] * a.v[2][l];
            // The length covers x, y and z only, but w is scaled by the same factor: (3, 4, 0, 10)
            // has k = 0.2 and gives (0.6, 0.8, 0, 2).
            float k = f == 0 ? INFINITY : 1.0f / std::sqrt(f);
            for (int q = 0; q < 4; ++q)
                r.v[q][l] = a.v[q][l] * k;
        }
        break;
    case kSinCos:
        for (int l = 0; l < kLanes; ++l) {
            float x = a.v[3][l];
            r.v[0][l] = std::cos(x), r.v[1][l] = std::sin(x), r.v[2][l] = 0, r.v[3][l] = 0;
        }
        break;
    case kM4x4: matrix(4, 4); break;
    case kM4x3: matrix(3, 4); break;
    case kM3x4: matrix(4, 3); break;
    case kM3x3: matrix(3, 3); break;
    case kM3x2: matrix(2, 3); break;
    case kDsx:
    case kDsy:
        // Differences within the 2x2 quad: lanes 0 1 on the top row, 2 3 below.
        for (int k = 0; k < 4; ++k)
            for (int l = 0; l < kLanes; ++l) {
                // l | step and l & ~step are the two ends of the pair a lane belongs to, so both
                // lanes get the same difference. For lane 3, ddx is lane 3 minus 2 and ddy lane 3
                // minus 1. Lanes outside the mask still feed their neighbours.
                const int step = in.op == kDsx ? 1 : 2;
                r.v[k][l] = a.v[k][l | step] - a.v[k][l & ~step];
            }
        break;
    case kSetP:
        for (int k = 0; k < 4; ++k)
            for (int l = 0; l < kLanes; ++l)
                r.v[k][l] = CompareOp(in.control, a.v[k][l], b.v[k][l]) ? 1.0f : 0.0f;
        break;
    case kBem: {
        // The matrix belongs to the texture stage numbered like the destination register. The
        // state array stores floats as their bits, so mat copies them; which counts on from the
        // first of four consecutive states.
        const int stage = in.dest.index & 7;
        auto mat = [&](int which) {
            float f;
            std::memcpy(&f, &m_env.stageStates[stage][D3DTSS_BUMPENVMAT00 + which], 4);
            return f;
        };
        for (int l = 0; l < kLanes; ++l) {
            r.v[0][l] = a.v[0][l] + mat(0) * b.v[0][l] + mat(2) * b.v[1][l];
            r.v[1][l] = a.v[1][l] + mat(1) * b.v[0][l] + mat(3) * b.v[1][l];
            r.v[2][l] = a.v[2][l], r.v[3][l] = a.v[3][l];
        }
        break;
    }
    // An operation not handled writes nothing.
    default: return;
    }
    Write(in, r, lanes);
}

// Does what Arith followed by Write would do, with fewer copies. It may be called only for
// instructions that RunsDirect accepted, with every lane active and laneWrites off, because it
// checks no masks, shifts or predicates. Registers change only at the end, so after false Arith
// can start afresh.
bool Machine::DirectArith(const Instruction& in)
{
    // Each source component's four lanes: in the register itself, or copied (constants, modifiers).
    static constexpr float kNoLanes[kLanes] = {};
    const float* src[3][4];
    alignas(16) float copies[3][4][kLanes];
    for (int i = 0; i < 3; ++i) {
        // Missing operands point at zeros, since each hands three values to every operation, used
        // or not.
        if (i >= in.sources) {
            for (int c = 0; c < 4; ++c)
                src[i][c] = kNoLanes;
            continue;
        }
        const Source& s = in.src[i];
        if (s.type == kRegConst) {
            const auto& f = m_env.constants->f;
            // The number of constants is known only at run time, so RunsDirect cannot check it.
            // Arith then reads the constant as zero.
            if (s.index >= f.size())
                return false;
            const float* u = f[s.index].data();
            for (int c = 0; c < 4; ++c) {
                for (int l = 0; l < kLanes; ++l)
                    copies[i][c][l] = u[s.swizzle[c]];
                src[i][c] = copies[i][c];
            }
        } else {
            // The last alternative stands for the pixel t registers; RunsDirect lets no other type
            // through.
            const Reg& reg = s.type == kRegTemp ? m_s.r[s.index] : s.type == kRegInput ? m_s.v[s.index] : m_s.t[s.index];
            for (int c = 0; c < 4; ++c)
                src[i][c] = reg.v[s.swizzle[c]];
        }
        if (s.mod == 0)
            continue;
        for (int c = 0; c < 4; ++c) {
            const float* from = src[i][c];
            // The changed values always go to the copy, so the register read is never altered. For
            // a constant, from and to are the same lanes, which is harmless as each is read before
            // it is written.
            float* to = copies[i][c];
            for (int l = 0; l < kLanes; ++l)
                to[l] = s.mod == 1 ? -from[l] : s.mod == 11 ? std::fabs(from[l]) : -std::fabs(from[l]);
            src[i][c] = to;
        }
    }
    const uint8_t mask = in.dest.mask;
    // Components outside the mask may stay unset here. The store below skips them by the same
    // mask.
    alignas(16) float r[4][kLanes];
    auto each = [&](auto f) {
        for (int c = 0; c < 4; ++c)
            if (mask & (1u << c))
                for (int l = 0; l < kLanes; ++l)
                    r[c][l] = f(src[0][c][l], src[1][c][l], src[2][c][l]);
    };
    auto all = [&](const float* x) {
        for (int c = 0; c < 4; ++c)
            for (int l = 0; l < kLanes; ++l)
                r[c][l] = x[l];
    };
    alignas(16) float one[kLanes];
    const float *const *a = src[0], *const *b = src[1];
    switch (in.op) {
    case kMov: each([](float x, float, float) { return x; }); break;
    case kAdd: each([](float x, float y, float) { return x + y; }); break;
    case kSub: each([](float x, float y, float) { return x - y; }); break;
    case kMad: each([](float x, float y, float z) { return x * y + z; }); break;
    case kMul: each([](float x, float y, float) { return x * y; }); break;
    case kMin: each([](float x, float y, float) { return x < y ? x : y; }); break;
    case kMax: each([](float x, float y, float) { return x > y ? x : y; }); break;
    case kSlt: each([](float x, float y, float) { return x < y ? 1.0f : 0.0f; }); break;
    case kSge: each([](float x, float y, float) { return x >= y ? 1.0f : 0.0f; }); break;
    case kAbs: each([](float x, float, float) { return std::fabs(x); }); break;
    case kFrc: each([](float x, float, float) { return x - std::floor(x); }); break;
    case kLrp: each([](float x, float y, float z) { return x * (y - z) + z; }); break;
    case kCmp: each([](float x, float y, float z) { return x >= 0 ? y : z; }); break;
    case kCnd: each([](float x, float y, float z) { return x > 0.5f ? y : z; }); break;
    case kRcp:
        for (int l = 0; l < kLanes; ++l)
            one[l] = Rcp(a[3][l]);
        all(one);
        break;
    case kRsq:
        for (int l = 0; l < kLanes; ++l)
            one[l] = Rsq(a[3][l]);
        all(one);
        break;
    case kDp3:
    case kDp4:
        for (int l = 0; l < kLanes; ++l) {
            float d = a[0][l] * b[0][l] + a[1][l] * b[1][l] + a[2][l] * b[2][l];
            if (in.op == kDp4)
                d += a[3][l] * b[3][l];
            one[l] = d;
        }
        all(one);
        break;
    case kDp2Add:
        for (int l = 0; l < kLanes; ++l)
            one[l] = a[0][l] * b[0][l] + a[1][l] * b[1][l] + src[2][3][l];
        all(one);
        break;
    default: return false;
    }
    // Needs no null check, because RunsDirect accepts only destinations that have a register.
    // Storing starts after all results are made: in add r0, r0.yxzw, c0 a component written early
    // would spoil a later one.
    Reg* reg = DestReg(in.dest);
    for (int c = 0; c < 4; ++c) {
        if (!(mask & (1u << c)))
            continue;
        float* out = reg->v[c];
        if (!in.dest.saturate) {
            std::memcpy(out, r[c], sizeof(r[c]));
            continue;
        }
        for (int l = 0; l < kLanes; ++l) {
            const float x = r[c][l];
            out[l] = x > 0 ? (x < 1 ? x : 1.0f) : 0.0f; // NaN goes to 0
        }
    }
    return true;
}

// The plain arithmetic operations DirectArith and the flat programs run.
bool DirectArithOp(uint16_t op)
{
    // Shared by RunsDirect and FlatOpSupported. An operation added here needs a case in both
    // DirectArith and RunFlat; without one RunFlat would pass over it without a sign.
    switch (op) {
    case kMov:
    case kAdd:
    case kSub:
    case kMad:
    case kMul:
    case kMin:
    case kMax:
    case kSlt:
    case kSge:
    case kAbs:
    case kFrc:
    case kLrp:
    case kCmp:
    case kCnd:
    case kRcp:
    case kRsq:
    case kDp3:
    case kDp4:
    case kDp2Add: return true;
    default: return false;
    }
}

// Whether DirectArith runs the instruction: one of its operations, on sources read straight from a
// register or a constant (negated or absolute at most), written whole to a register of lanes.
bool RunsDirect(const ShaderProgram& p, const Instruction& in)
{
    // Depends only on the decoded program, so DecodeShader works it out once per instruction. The
    // active lanes and laneWrites vary between runs and are tested in Machine::Run.
    if (!DirectArithOp(in.op))
        return false;
    if (!in.hasDest || in.predicated || in.sources > 3 || in.dest.shift != 0)
        return false;
    const Dest& d = in.dest;
    // The bounds follow the arrays DestReg points into. For the vertex outputs, 3 + 12 and 5 + 10
    // both give 15, the last index they allow.
    const bool destOk = (d.type == kRegTemp && d.index < 32) || (d.type == kRegAddrTexture && p.pixel && d.index < 8) ||
                        (d.type == kRegRastOut && d.index < 16) || (d.type == kRegAttrOut && d.index < 13) ||
                        (d.type == kRegTexCrdOut && d.index < (p.major >= 3 ? 16 : 11)) ||
                        (d.type == kRegColorOut && d.index < 4) || d.type == kRegDepthOut;
    if (!destOk)
        return false;
    for (int i = 0; i < in.sources; ++i) {
        const Source& s = in.src[i];
        // Left out are relative addresses, which differ by lane, and modifiers other than negate
        // (1), absolute (11) and both (12).
        if (s.relType != 0xFF || (s.mod != 0 && s.mod != 1 && s.mod != 11 && s.mod != 12))
            return false;
        const bool srcOk = (s.type == kRegTemp && s.index < 32) || (s.type == kRegInput && s.index < 16) ||
                           (s.type == kRegAddrTexture && p.pixel && s.index < 8) || s.type == kRegConst;
        if (!srcOk)
            return false;
    }
    return true;
}

// Samples a sampler for the lanes. mode: 0 implicit level of detail, 1 projected, 2 biased by w, 3
// explicit level in w, 4 explicit gradients.
void Machine::SampleInto(int sampler, const Reg& coord, Reg& out, int mode, const Reg* extra, const Reg* dx,
                         const Reg* dy, uint8_t lanes) const
{
    SampleLanes(m_env, m_p.pixel, sampler, coord, out, mode, extra, dx, dy, lanes);
}

// Used by the interpreter and by the flat programs, so both give the same texels. Only the lanes
// asked for are written to out, but coord must hold all four, since a pixel shader's level of
// detail comes from differences between them.
void SampleLanes(const Environment& env, bool pixel, int sampler, const Reg& coord, Reg& out, int mode,
                 const Reg* extra, const Reg* dx, const Reg* dy, uint8_t lanes)
{
    // A sampler number outside the environment gives null, which reads as opaque black below.
    const SamplerSetup* s = sampler >= 0 && sampler < env.samplerCount ? &env.samplers[sampler] : nullptr;
    Reg uv = coord;
    // Projection comes before the level of detail is worked out, so the differences are those of
    // the projected coordinates. With w zero the coordinates are used as they are.
    if (mode == 1)
        for (int l = 0; l < kLanes; ++l) {
            float w = coord.v[3][l];
            if (w != 0)
                for (int k = 0; k < 3; ++k)
                    uv.v[k][l] = coord.v[k][l] / w;
        }
    float width = 1, height = 1;
    // The size of the first level turns coordinate differences into texels.
    if (s && s->texture) {
        width = float(s->texture->levels[0].width);
        height = float(s->texture->levels[0].height);
    }
    // One level and one filter for every level of detail: the level of detail changes nothing.
    const bool anyLod = s && s->texture && (s->mipFilter == D3DTEXF_NONE || s->texture->count == 1) &&
                        (s->minFilter >= D3DTEXF_LINEAR) == (s->magFilter >= D3DTEXF_LINEAR);
    // Then an 8-bit ARGB level is read here at once, as Sample reads it.
    const SurfaceView* level8888 = nullptr;
    if (anyLod) {
        // The sampler's first allowed level, held inside the texture's levels. BuildFlatProgram
        // chooses its level with the same expression, and the two have to agree.
        const SurfaceView& first = s->texture->levels[std::min(std::max(s->maxLevel, 0), s->texture->count - 1)];
        level8888 = Is8888(first.format) ? &first : nullptr;
    }
    const bool linear = s && s->magFilter >= D3DTEXF_LINEAR;
    // Reads four texels in one go when it can. If it returns false the loop below samples lane by
    // lane.
    if (level8888 && linear && lanes == kAllLanes && Linear8888Lanes(*s, *level8888, uv.v[0], uv.v[1], out.v))
        return;
    for (int l = 0; l < kLanes; ++l) {
        if (!(lanes & (1u << l)))
            continue;
        if (level8888) {
            const V4 c = Sample8888(*s, *level8888, uv.v[0][l], uv.v[1][l], linear);
            out.v[0][l] = c[0], out.v[1][l] = c[1], out.v[2][l] = c[2], out.v[3][l] = c[3];
            continue;
        }
        if (anyLod) {
            Color c = Sample(*s, uv.v[0][l], uv.v[1][l], 0.0f);
            out.v[0][l] = c.r, out.v[1][l] = c.g, out.v[2][l] = c.b, out.v[3][l] = c.a;
            continue;
        }
        float lod;
        // The explicit level replaces the differences altogether; extra is the coordinate
        // register, whose w carries it.
        if (mode == 3) {
            lod = extra->v[3][l];
        } else {
            float dudx, dvdx, dudy, dvdy;
            if (mode == 4) {
                dudx = dx->v[0][l], dvdx = dx->v[1][l], dudy = dy->v[0][l], dvdy = dy->v[1][l];
            } else if (pixel) {
                // l | 1 and l & ~1 are the right and left lane of a row, l | 2 and l & ~2 the
                // lower and upper of a column. Both lanes of a pair share one difference.
                dudx = uv.v[0][l | 1] - uv.v[0][l & ~1], dvdx = uv.v[1][l | 1] - uv.v[1][l & ~1];
                dudy = uv.v[0][l | 2] - uv.v[0][l & ~2], dvdy = uv.v[1][l | 2] - uv.v[1][l & ~2];
            } else {
                // Vertices have no neighbours on the screen, so there is no difference to take and
                // the level comes out as -16.
                dudx = dvdx = dudy = dvdy = 0;
            }
            dudx *= width, dudy *= width, dvdx *= height, dvdy *= height;
            // The longer of the two steps, squared; halving the logarithm takes the root. A step
            // of 4 texels per pixel gives rho = 16 and level 0.5 * 4 = 2. Without a usable step
            // the level is put far below 0.
            float rho = std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
            lod = rho > 0 && std::isfinite(rho) ? 0.5f * std::log2(rho) : -16.0f;
            if (mode == 2)
                lod += extra->v[3][l];
        }
        // An explicit or biased level can be infinite or NaN when the shader computed it so; it
        // then counts as level 0.
        Color c = s ? Sample(*s, uv.v[0][l], uv.v[1][l], std::isfinite(lod) ? lod : 0.0f) : Color{0, 0, 0, 1};
        out.v[0][l] = c.r, out.v[1][l] = c.g, out.v[2][l] = c.b, out.v[3][l] = c.a;
    }
}

// Runs the texture instructions of all pixel profiles and the vertex shader's texldl. In ps_1_x
// the destination number is also the stage: it names the sampler, the coordinates and the bump
// states at once.
void Machine::Texture(const Instruction& in, uint8_t lanes)
{
    Reg coord, r, extra;
    const bool ps1 = m_p.major == 1;
    const int stage = in.dest.index;
    auto texcoordOf = [&](int index) -> const Reg& { return m_s.t[index & 7]; };
    auto dot3 = [&](const Reg& x, const Reg& y, int l) {
        return x.v[0][l] * y.v[0][l] + x.v[1][l] * y.v[1][l] + x.v[2][l] * y.v[2][l];
    };
    // Bump states are floats stored as bits in an integer array, hence the copy.
    auto bump = [&](int m, float& out) {
        std::memcpy(&out, &m_env.stageStates[stage & 7][m], 4);
        return out;
    };
    switch (in.op) {
    case kTex:
        if (!ps1) {
            Read(in.src[0], coord);
            const int mode = in.control == 1 ? 1 : in.control == 2 ? 2 : 0;
            // All four lanes are sampled, whatever the mask; Write then drops the inactive ones.
            // The coordinate register doubles as extra, since its w holds the bias.
            SampleInto(in.src[1].index, coord, r, mode, &coord, nullptr, nullptr, kAllLanes);
        } else if (m_p.minor == 4) {
            Read(in.src[0], coord);
            SampleInto(stage, coord, r, 0, nullptr, nullptr, nullptr, kAllLanes);
        } else {
            SampleInto(stage, texcoordOf(stage), r, 0, nullptr, nullptr, nullptr, kAllLanes);
        }
        break;
    case kTexLdl:
        Read(in.src[0], coord);
        SampleInto(in.src[1].index, coord, r, 3, &coord, nullptr, nullptr, lanes);
        break;
    case kTexLdd: {
        Reg dx, dy;
        Read(in.src[0], coord);
        Read(in.src[2], dx);
        Read(in.src[3], dy);
        SampleInto(in.src[1].index, coord, r, 4, nullptr, &dx, &dy, lanes);
        break;
    }
    case kTexCoord:
        // ps_1_4 passes the coordinates on unchanged. Earlier profiles clamp x, y and z to 0..1
        // and set w to 1, so the register can be used as a colour.
        if (m_p.minor == 4) {
            Read(in.src[0], r);
        } else {
            r = texcoordOf(stage);
            for (int l = 0; l < kLanes; ++l) {
                for (int k = 0; k < 3; ++k)
                    r.v[k][l] = std::clamp(r.v[k][l], 0.0f, 1.0f);
                r.v[3][l] = 1;
            }
        }
        break;
    case kTexKill: {
        // The operand was decoded as a destination, so it is rebuilt as a source to be read.
        Source s;
        s.type = in.dest.type;
        s.index = in.dest.index;
        Read(s, r);
        // ps_1_x tests x, y and z whatever the mask says. Only values below zero kill; zero and
        // NaN do not. The lane is marked in killed but goes on running, so its neighbours still
        // have valid coordinates to take differences with.
        const uint8_t mask = ps1 ? 7 : in.dest.mask;
        for (int l = 0; l < kLanes; ++l)
            if (lanes & (1u << l))
                for (int k = 0; k < 4; ++k)
                    if ((mask & (1u << k)) && r.v[k][l] < 0)
                        m_s.killed |= uint8_t(1u << l);
        return;
    }
    case kTexBem:
    case kTexBemL: {
        Read(in.src[0], extra);
        float m00, m01, m10, m11, ls, lo;
        bump(D3DTSS_BUMPENVMAT00, m00), bump(D3DTSS_BUMPENVMAT01, m01);
        bump(D3DTSS_BUMPENVMAT10, m10), bump(D3DTSS_BUMPENVMAT11, m11);
        bump(D3DTSS_BUMPENVLSCALE, ls), bump(D3DTSS_BUMPENVLOFFSET, lo);
        coord = texcoordOf(stage);
        // The source's x and y are the offset, turned by the stage's 2x2 matrix and added to the
        // stage's coordinates. With the texel (0.5, 0), u moves by 0.5 * m00 and v by 0.5 * m01.
        for (int l = 0; l < kLanes; ++l) {
            float du = extra.v[0][l], dv = extra.v[1][l];
            coord.v[0][l] += m00 * du + m10 * dv;
            coord.v[1][l] += m01 * du + m11 * dv;
        }
        SampleInto(stage, coord, r, 0, nullptr, nullptr, nullptr, kAllLanes);
        if (in.op == kTexBemL)
            for (int l = 0; l < kLanes; ++l) {
                // Luminance is the source's z, scaled and offset by the stage, then clamped. It
                // dims the colour only and leaves alpha alone.
                float k = std::clamp(extra.v[2][l] * ls + lo, 0.0f, 1.0f);
                for (int q = 0; q < 3; ++q)
                    r.v[q][l] *= k;
            }
        break;
    }
    case kTexReg2Ar:
    case kTexReg2Gb:
    case kTexReg2Rgb:
        Read(in.src[0], extra);
        for (int l = 0; l < kLanes; ++l) {
            // Chooses the components used as coordinates: alpha and red, green and blue, or red
            // and green.
            const int u = in.op == kTexReg2Ar ? 3 : in.op == kTexReg2Gb ? 1 : 0;
            const int v = in.op == kTexReg2Ar ? 0 : in.op == kTexReg2Gb ? 2 : 1;
            coord.v[0][l] = extra.v[u][l], coord.v[1][l] = extra.v[v][l];
            coord.v[2][l] = extra.v[2][l], coord.v[3][l] = 1;
        }
        SampleInto(stage, coord, r, 0, nullptr, nullptr, nullptr, kAllLanes);
        break;
    case kTexM3x2Pad:
    case kTexM3x3Pad: {
        Read(in.src[0], extra);
        // The first pad fills row 0; a second texm3x3pad row 1.
        const bool second = in.op == kTexM3x3Pad && m_padRows == 1;
        const int row = second ? 1 : 0;
        // Each pad adds one row of a matrix product: its stage's coordinates times the source. In
        // a three-row sequence the two pads leave rows 0 and 1 here, and the closing instruction
        // computes the third itself.
        for (int l = 0; l < kLanes; ++l)
            m_pad.v[row][l] = dot3(texcoordOf(stage), extra, l);
        m_padRows = row + 1;
        if (in.op == kTexM3x3Pad && row == 0) {
            for (int l = 0; l < kLanes; ++l)
                m_padN.v[0][l] = texcoordOf(stage).v[3][l];
        } else if (in.op == kTexM3x3Pad) {
            for (int l = 0; l < kLanes; ++l)
                m_padN.v[1][l] = texcoordOf(stage).v[3][l];
        }
        return; // the pad instructions write nothing usable
    }
    case kTexM3x2Tex:
    case kTexM3x2Depth:
    case kTexM3x3Tex:
    case kTexM3x3:
    case kTexM3x3Spec:
    case kTexM3x3VSpec: {
        Read(in.src[0], extra);
        const bool three = in.op != kTexM3x2Tex && in.op != kTexM3x2Depth;
        for (int l = 0; l < kLanes; ++l) {
            // The stored rows are joined by the row this instruction computes: y in the two-row
            // forms, z in the three-row forms. The pads must have run before it in the same
            // program.
            coord.v[0][l] = m_pad.v[0][l];
            coord.v[1][l] = three ? m_pad.v[1][l] : dot3(texcoordOf(stage), extra, l);
            coord.v[2][l] = three ? dot3(texcoordOf(stage), extra, l) : 0;
            coord.v[3][l] = 1;
        }
        m_padRows = 0;
        if (in.op == kTexM3x2Depth) {
            for (int l = 0; l < kLanes; ++l) {
                // The two rows are z and w of a depth. With w zero the depth is 1, the far end;
                // the result is held to 0..1.
                float z = coord.v[0][l], w = coord.v[1][l];
                float d = w == 0 ? 1.0f : z / w;
                m_s.oDepth.v[0][l] = std::clamp(d, 0.0f, 1.0f);
            }
            return;
        }
        if (in.op == kTexM3x3Spec || in.op == kTexM3x3VSpec) {
            Reg eye;
            if (in.op == kTexM3x3Spec) {
                Read(in.src[1], eye);
            } else {
                for (int l = 0; l < kLanes; ++l)
                    eye.v[0][l] = m_padN.v[0][l], eye.v[1][l] = m_padN.v[1][l], eye.v[2][l] = texcoordOf(stage).v[3][l];
            }
            // Reflects the eye vector about the normal: 2 (N.E) / (N.N) * N - E, so the normal
            // need not have unit length. With N = (0, 0, 2) and E = (0, 0, 1), k is 2 * 2 / 4 = 1
            // and the result (0, 0, 1). A zero normal gives -E.
            for (int l = 0; l < kLanes; ++l) {
                float nn = dot3(coord, coord, l), ne = dot3(coord, eye, l);
                float k = nn != 0 ? 2 * ne / nn : 0;
                for (int q = 0; q < 3; ++q)
                    coord.v[q][l] = k * coord.v[q][l] - eye.v[q][l];
            }
        }
        if (in.op == kTexM3x3)
            r = coord;
        else
            SampleInto(stage, coord, r, 0, nullptr, nullptr, nullptr, kAllLanes);
        break;
    }
    case kTexDp3:
    case kTexDp3Tex:
        Read(in.src[0], extra);
        for (int l = 0; l < kLanes; ++l) {
            // The dot product is either the result itself, in all components, or the u coordinate
            // of a one-dimensional lookup with v at 0.
            float d = dot3(texcoordOf(stage), extra, l);
            coord.v[0][l] = d, coord.v[1][l] = 0, coord.v[2][l] = 0, coord.v[3][l] = 1;
            for (int q = 0; q < 4; ++q)
                r.v[q][l] = d;
        }
        if (in.op == kTexDp3Tex)
            SampleInto(stage, coord, r, 0, nullptr, nullptr, nullptr, kAllLanes);
        break;
    case kTexDepth:
        for (int l = 0; l < kLanes; ++l) {
            const Reg& src = m_s.r[in.dest.index];
            float y = src.v[1][l];
            // Depth is x / y of the register itself, 1 when y is zero, and is held to 0..1.
            m_s.oDepth.v[0][l] = std::clamp(y == 0 ? 1.0f : src.v[0][l] / y, 0.0f, 1.0f);
        }
        return;
    default: return;
    }
    Write(in, r, lanes);
}

// Returns the lanes that meet an instruction's condition, without regard to the active mask, which
// the caller applies. callnz has its label first and the condition second. ifc and breakc compare
// the first swizzled component; a boolean constant decides for all lanes together.
uint8_t Machine::Condition(const Instruction& in) const
{
    const Source& s = in.op == kCallNz ? in.src[1] : in.src[0];
    if (in.op == kIfC || in.op == kBreakC) {
        Reg a, b;
        Read(in.src[0], a);
        Read(in.src[1], b);
        uint8_t m = 0;
        for (int l = 0; l < kLanes; ++l)
            if (CompareOp(in.control, a.v[0][l], b.v[0][l]))
                m |= uint8_t(1u << l);
        return m;
    }
    if (s.type == kRegPredicate)
        return PredicateLanes(s, 0);
    bool b = m_env.constants->b[s.index & 15];
    return b != (s.mod == 13) ? kAllLanes : 0;
}

// Executes the instructions with mask as the set of running lanes. Every block opened pushes a
// frame and its end pops it, even when no lane is left, so the stack stays in step with the
// nesting that Structure checked.
void Machine::Run()
{
    const std::vector<Instruction>& code = m_p.code;
    const int32_t n = int32_t(code.size());
    uint8_t mask = m_s.active;
    int steps = 0;
    int calls = 0;
    for (int32_t pc = 0; pc < n; ++pc) {
        // Counts executed instructions, so nested loops cannot run on without end. When the limit
        // is hit the registers keep what they hold at that point.
        if (++steps > kMaxSteps)
            return;
        const Instruction& in = code[size_t(pc)];
        switch (in.op) {
        case kIf:
        case kIfC: {
            // The frame is pushed even if no lane takes the branch, because else and endif expect
            // it. jump - 1 is used since the for loop adds one: the target itself must run.
            const uint8_t taken = mask & Condition(in);
            m_stack[m_sp++] = Frame{uint8_t(kIf), mask, taken, 0, 0, 0, 0, 0};
            mask = taken;
            if (!mask)
                pc = in.jump - 1; // run the else or endif
            break;
        }
        case kElse: {
            const Frame& f = m_stack[m_sp - 1];
            // The lanes that did not take the if. Lanes that broke out of a loop are removed as
            // well, since saved dates from before the break.
            mask = f.saved & ~f.taken & ~Broken();
            if (!mask)
                pc = in.jump - 1;
            break;
        }
        case kEndIf:
            mask = m_stack[--m_sp].saved;
            mask &= ~Broken();
            break;
        case kLoop:
        case kRep: {
            // The integer constant holds the round count in x, the first aL in y and the step in
            // z. (3, 4, 2) runs three rounds with aL at 4, 6 and 8. rep uses only the count.
            const int* i = m_env.constants->i[in.src[in.op == kLoop ? 1 : 0].index & 15];
            const int count = std::clamp(i[0], 0, 255);
            if (count == 0 || !mask) {
                // No frame was pushed, so the loop's end must not run: pc is set on the end itself
                // and the for loop steps past it. With the end at 9, execution goes on at 10.
                pc = in.jump; // past the end of the loop
                break;
            }
            m_stack[m_sp++] = Frame{uint8_t(in.op), mask, 0, 0, pc + 1, count, m_aL, i[2]};
            if (in.op == kLoop)
                m_aL = i[1];
            break;
        }
        case kEndLoop:
        case kEndRep: {
            Frame& f = m_stack[m_sp - 1];
            // Starts again from the lanes the loop was entered with, less those that broke out.
            // When none is left the loop ends early, whatever its count.
            const uint8_t live = f.saved & ~Broken();
            if (--f.count > 0 && live) {
                mask = live;
                if (in.op == kEndLoop)
                    m_aL += f.step;
                pc = f.pc - 1;
            } else {
                if (in.op == kEndLoop)
                    m_aL = f.aL;
                // Lanes that broke out of this loop run again after it. The frame is popped before
                // Broken is asked, so that only breaks of the outer loops still count.
                mask = f.saved;
                --m_sp;
                mask &= ~Broken();
            }
            break;
        }
        case kBreak:
        case kBreakC:
        case kBreakP: {
            uint8_t lanes = mask;
            if (in.op == kBreakC)
                lanes &= Condition(in);
            else if (in.op == kBreakP)
                lanes &= PredicateLanes(in.src[0], 0);
            // The lanes are recorded in the innermost loop only. Clearing them from mask would not
            // be enough: the endif of an if around the break restores its saved mask and must
            // subtract them again.
            for (int k = m_sp - 1; k >= 0; --k)
                if (m_stack[k].kind == kLoop || m_stack[k].kind == kRep) {
                    m_stack[k].broken |= lanes;
                    break;
                }
            mask &= ~lanes;
            break;
        }
        case kCall:
        case kCallNz: {
            uint8_t lanes = mask;
            if (in.op == kCallNz)
                lanes &= Condition(in);
            // With no lane to make the call, or four calls already open, execution simply goes on
            // behind the instruction.
            if (!lanes || calls >= kMaxCallDepth)
                break;
            // Saves the full mask and not just the calling lanes, so that those that skipped a
            // callnz resume after the return.
            m_stack[m_sp++] = Frame{uint8_t(kCall), mask, 0, 0, pc + 1, 0, 0, 0};
            ++calls;
            mask = lanes;
            pc = in.jump; // the label
            break;
        }
        case kRet:
        case kLabel:
            // With no call open this ends main. Running into the next label counts as a return
            // too, so a routine does not fall through into the one after it.
            if (m_sp == 0 || m_stack[m_sp - 1].kind != kCall)
                return; // the end of main
            mask = m_stack[m_sp - 1].saved;
            // The saved pc is the instruction after the call; one is taken off for the step of the
            // for loop.
            pc = m_stack[--m_sp].pc - 1;
            --calls;
            break;
        default:
            // With every lane off, ordinary instructions are passed over, though each still counts
            // as a step.
            if (!mask)
                break;
            if (in.op >= kTexCoord && in.op <= kTexDepth && in.op != kDef && in.op != kCnd && in.op != kExpP &&
                in.op != kLogP)
                Texture(in, mask);
            else if (in.op == kTexLdd || in.op == kTexLdl)
                Texture(in, mask);
            else if (!(in.direct && mask == kAllLanes && !m_env.laneWrites && DirectArith(in)))
                Arith(in, mask);
            break;
        }
    }
}

} // namespace

// The way from token code to a program that can run. On failure out is left empty rather than half
// decoded, and error, if given, holds the reason.
bool DecodeShader(const DWORD* code, size_t tokens, ShaderProgram& out, std::string* error)
{
    out = ShaderProgram{};
    if (!code || tokens == 0) {
        if (error)
            *error = "no code";
        return false;
    }
    Decoder d(code, tokens, out, error);
    if (!d.Run()) {
        out = ShaderProgram{};
        return false;
    }
    // Done once the whole program is decoded, and only when it is valid.
    for (Instruction& in : out.code)
        in.direct = RunsDirect(out, in);
    return true;
}

// Builds the constants for a run: the application's values first, then the shader's own def, defi
// and defb on top, which therefore win. i4 and b1 must each have 16 entries. A def beyond fCount
// is dropped.
void Constants::Load(const ShaderProgram& p, const float (*f4)[4], UINT fCount, const int (*i4)[4], const BOOL* b1)
{
    f.resize(fCount);
    for (UINT k = 0; k < fCount; ++k)
        std::memcpy(f[k].data(), f4[k], 16);
    std::memcpy(i, i4, sizeof(i));
    for (int k = 0; k < 16; ++k)
        b[k] = b1[k] != 0;
    for (const auto& [index, value] : p.defF)
        if (index < f.size())
            f[index] = value;
    for (const auto& [index, value] : p.defI)
        std::memcpy(i[index & 15], value.data(), 16);
    for (const auto& [index, value] : p.defB)
        b[index & 15] = value;
}

// Whether each lane's result depends on that lane alone. Instructions that take differences across
// the quad rule it out, as do loops and calls, and texldd. Without loops or calls each instruction
// runs at most once, so the size check also means the step limit is never reached.
bool LanesIndependent(const ShaderProgram& program)
{
    if (program.code.size() > size_t(kMaxSteps))
        return false;
    for (const Instruction& in : program.code)
        if (in.op == kLoop || in.op == kRep || in.op == kCall || in.op == kCallNz || in.op == kDsx || in.op == kDsy ||
            in.op == kTexLdd || (program.pixel && in.op == kTex))
            return false;
    return true;
}

void Execute(const ShaderProgram& program, const Environment& env, State& state)
{
    Machine m(program, env, state);
    m.Run();
}

namespace {

// Source of the program ids. Being atomic it gives programs built on different threads different
// ids, and the first is 1, which leaves 0 to mean "nothing loaded" in FlatFile.
std::atomic<uint64_t> g_flatProgramCount{0};

// The lanes' operations of the flat programs, each giving every lane what the scalar code gives it.
// A mask has every bit of a lane set where the condition holds (all clear elsewhere).
#if defined(__SSE2__)
inline V4 FlatAbs(V4 x) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), x); }
// The SSE instruction returns its second operand when either is NaN, just as the comparison in
// Arith does.
inline V4 FlatMin(V4 x, V4 y) { return _mm_min_ps(x, y); } // x < y ? x : y
inline V4 FlatMax(V4 x, V4 y) { return _mm_max_ps(x, y); } // x > y ? x : y
// Works bit by bit, so m must be a full mask as the comparisons make it, not a 1.0 or 0.0.
inline V4 FlatSelect(V4 m, V4 a, V4 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
inline V4 FlatLess(V4 x, V4 y) { return _mm_cmplt_ps(x, y); }
inline V4 FlatGreater(V4 x, V4 y) { return _mm_cmpgt_ps(x, y); }
inline V4 FlatAtLeast(V4 x, V4 y) { return _mm_cmpge_ps(x, y); }
inline V4 FlatEqual(V4 x, V4 y) { return _mm_cmpeq_ps(x, y); }
inline V4 FlatSqrt(V4 x) { return _mm_sqrt_ps(x); }
// One bit per lane, lane 0 lowest, the same layout as State's killed lanes.
inline int FlatBits(V4 m) { return _mm_movemask_ps(m); }
inline V4 FlatOr(V4 m, V4 n) { return _mm_or_ps(m, n); }
// Turns a mask into the 1.0 or 0.0 that slt and sge store. Elsewhere masks are already those
// numbers, so there it returns its argument.
inline V4 FlatOnes(V4 m) { return _mm_and_ps(m, _mm_set1_ps(1.0f)); }
#else
template <class F>
inline V4 FlatEach(V4 x, V4 y, F f)
{
    V4 r;
    for (int l = 0; l < kLanes; ++l)
        r[l] = f(x[l], y[l]);
    return r;
}
inline V4 FlatAbs(V4 x) { return FlatEach(x, x, [](float a, float) { return std::fabs(a); }); }
inline V4 FlatMin(V4 x, V4 y) { return FlatEach(x, y, [](float a, float b) { return a < b ? a : b; }); }
inline V4 FlatMax(V4 x, V4 y) { return FlatEach(x, y, [](float a, float b) { return a > b ? a : b; }); }
inline V4 FlatSelect(V4 m, V4 a, V4 b)
{
    V4 r;
    for (int l = 0; l < kLanes; ++l)
        r[l] = m[l] != 0 ? a[l] : b[l];
    return r;
}
inline V4 FlatLess(V4 x, V4 y) { return FlatEach(x, y, [](float a, float b) { return a < b ? 1.0f : 0.0f; }); }
inline V4 FlatGreater(V4 x, V4 y) { return FlatEach(x, y, [](float a, float b) { return a > b ? 1.0f : 0.0f; }); }
inline V4 FlatAtLeast(V4 x, V4 y) { return FlatEach(x, y, [](float a, float b) { return a >= b ? 1.0f : 0.0f; }); }
inline V4 FlatEqual(V4 x, V4 y) { return FlatEach(x, y, [](float a, float b) { return a == b ? 1.0f : 0.0f; }); }
inline V4 FlatSqrt(V4 x) { return FlatEach(x, x, [](float a, float) { return std::sqrt(a); }); }
inline int FlatBits(V4 m)
{
    int b = 0;
    for (int l = 0; l < kLanes; ++l)
        b |= m[l] != 0 ? 1 << l : 0;
    return b;
}
inline V4 FlatOr(V4 m, V4 n) { return FlatEach(m, n, [](float a, float b) { return a != 0 || b != 0 ? 1.0f : 0.0f; }); }
inline V4 FlatOnes(V4 m) { return m; }
#endif
inline V4 FlatSplat(float x) { return V4{x, x, x, x}; }
// x > 0 ? (x < 1 ? x : 1) : 0, NaN and -0 to 0.
inline V4 FlatSaturate(V4 x) { return FlatMin(FlatMax(x, FlatSplat(0.0f)), FlatSplat(1.0f)); }

// The operations a flat program can hold. RunFlat must have a case for each one accepted here.
bool FlatOpSupported(uint16_t op)
{
    return DirectArithOp(op) || op == kNrm || op == kTex || op == kTexKill;
}

} // namespace

// Translates a straight-line pixel shader into operations on numbered slots, with swizzles,
// constants and samplers worked out beforehand. inputs and textures are the v and t registers the
// caller supplies, a bit each. On false out may be partly filled and must not be run. On true it
// points into env's samplers and their textures, which must outlive it.
bool BuildFlatProgram(const ShaderProgram& p, const Environment& env, uint16_t inputs, uint8_t textures,
                      FlatProgram& out)
{
    out = FlatProgram{};
    if (!p.pixel || p.major < 2 || p.writesDepth || p.code.size() > size_t(kMaxSteps) || p.temps > 32 ||
        !env.constants)
        return false;
    std::vector<uint16_t> constantIndex;
    // Gives each constant used its own four slots after the registers, once however often it is
    // read: the third distinct one starts at kFixed + 8. The values are copied now, so a change to
    // the constants needs a new program.
    auto constant = [&](uint16_t index) {
        for (size_t k = 0; k < constantIndex.size(); ++k)
            if (constantIndex[k] == index)
                return int(FlatProgram::kFixed + 4 * k);
        std::array<float, 4> value{}; // out of range reads zero
        if (index < env.constants->f.size())
            value = env.constants->f[index];
        constantIndex.push_back(index);
        out.constants.push_back(value);
        return int(FlatProgram::kFixed + 4 * (out.constants.size() - 1));
    };
    // Turns an operand into one slot number per component, so the swizzle costs nothing at run
    // time. It refuses what RunFlat could not read: relative addresses, modifiers beyond negate
    // and absolute, and inputs the caller does not supply.
    auto source = [&](const Source& s, FlatProgram::Op& op, int k) {
        if (s.relType != 0xFF || (s.mod != 0 && s.mod != 1 && s.mod != 11 && s.mod != 12))
            return false;
        int base;
        switch (s.type) {
        case kRegTemp:
            if (s.index >= 32)
                return false;
            base = FlatProgram::kTemps + 4 * s.index;
            break;
        case kRegInput:
            if (s.index >= 16 || !(inputs & (1u << s.index)))
                return false;
            base = FlatProgram::kInputs + 4 * s.index;
            break;
        case kRegAddrTexture:
            if (s.index >= 8 || !(textures & (1u << s.index)))
                return false;
            base = FlatProgram::kTextures + 4 * s.index;
            break;
        case kRegConst: base = constant(s.index); break;
        default: return false;
        }
        for (int c = 0; c < 4; ++c)
            op.src[k][c] = uint16_t(base + (s.swizzle[c] & 3));
        op.mod[k] = s.mod;
        // Negation flips the sign bit, the absolute value clears it.
        op.keep[k] = s.mod == 11 || s.mod == 12 ? 0x7FFFFFFFu : ~0u;
        op.flip[k] = s.mod == 1 || s.mod == 12 ? 0x80000000u : 0u;
        return true;
    };
    for (const Instruction& in : p.code) {
        // One instruction that does not fit refuses the whole program. This also shuts out all
        // flow control, so the operations can run strictly in order.
        if (!FlatOpSupported(in.op) || !in.hasDest || in.predicated || in.dest.shift != 0)
            return false;
        FlatProgram::Op op;
        op.op = in.op;
        op.mask = in.dest.mask;
        op.saturate = in.dest.saturate;
        // Its operand was decoded as a destination and is turned into a source. The write mask
        // stays in the operation and tells RunFlat which components to test.
        if (in.op == kTexKill) {
            Source s;
            s.type = in.dest.type;
            s.index = in.dest.index;
            if (!source(s, op, 0))
                return false;
            op.sources = 1;
            out.ops.push_back(op);
            continue;
        }
        const Dest& d = in.dest;
        if (d.type == kRegTemp && d.index < 32)
            op.dest = uint16_t(FlatProgram::kTemps + 4 * d.index);
        else if (d.type == kRegColorOut && d.index < 4)
            op.dest = uint16_t(FlatProgram::kColors + 4 * d.index);
        else
            return false;
        if (in.op == kTex) {
            if (in.sources != 2 || in.src[1].type != kRegSampler || in.control > 2 || !source(in.src[0], op, 0))
                return false;
            op.sampler = uint8_t(std::min<uint16_t>(in.src[1].index, 255));
            op.sources = 1;
            op.mod[1] = in.control; // the mode: 0 plain, 1 projected, 2 biased (not a source)
            // As SampleLanes decides it: one level and one filter for every level of detail.
            const SamplerSetup* s = op.sampler < env.samplerCount ? &env.samplers[op.sampler] : nullptr;
            // Only a plain read qualifies, with linear filtering on one 8-bit level. The sampler
            // and the level are then kept in the operation, and RunFlat need not choose them per
            // quad. Other reads leave them unset and go through SampleLanes.
            if (in.control == 0 && s && s->texture && s->texture->count > 0 &&
                (s->mipFilter == D3DTEXF_NONE || s->texture->count == 1) &&
                (s->minFilter >= D3DTEXF_LINEAR) == (s->magFilter >= D3DTEXF_LINEAR) && s->magFilter >= D3DTEXF_LINEAR) {
                const SurfaceView& level = s->texture->levels[std::min(std::max(s->maxLevel, 0), s->texture->count - 1)];
                if (Is8888(level.format))
                    op.linear = s, op.level = &level;
            }
            out.ops.push_back(op);
            continue;
        }
        if (in.sources > 3)
            return false;
        for (int k = 0; k < in.sources; ++k)
            if (!source(in.src[k], op, k))
                return false;
        op.sources = in.sources;
        out.ops.push_back(op);
    }
    out.temps = p.temps;
    // The length the slot file must have: the fixed registers plus four slots for each constant.
    out.slots = FlatProgram::kFixed + 4 * out.constants.size();
    out.id = ++g_flatProgramCount;
    // A copy for the texture reads that go through SampleLanes.
    out.env = env;
    return true;
}

// Makes a slot file ready for a program and returns its start. Constants are written only when the
// program differs from the last one loaded. Inputs and texture coordinates are not touched here,
// nor does RunFlat set them. The pointer is void once a later Load enlarges the file.
FlatProgram::Slot* FlatFile::Load(const FlatProgram& f)
{
    if (slots.size() < f.slots) {
        slots.resize(f.slots);
        // Forces the constants to be written again after the file has grown, whatever was loaded
        // before.
        loaded = 0;
    }
    if (loaded != f.id) {
        // Each component is repeated over the four lanes, so operations read a constant exactly
        // like a register.
        for (size_t k = 0; k < f.constants.size(); ++k)
            for (int c = 0; c < 4; ++c)
                slots[FlatProgram::kFixed + 4 * k + size_t(c)].v = FlatSplat(f.constants[k][size_t(c)]);
        loaded = f.id;
    }
    return slots.data();
}

namespace {

// A source component of an operation, its modifier applied.
#define ZINT_FLAT_INLINE inline __attribute__((always_inline))

// Applies the modifier on the float's bits: keep clears the sign for an absolute value, flip then
// inverts it for a negation. For -|x| both act, so 3 and -3 give -3. Without a modifier the bits
// pass unchanged, so no branch is needed.
ZINT_FLAT_INLINE V4 FlatSource(const FlatProgram::Op& op, const FlatProgram::Slot* file, int i, int c)
{
    using Bits = uint32_t __attribute__((vector_size(16)));
    const Bits x = reinterpret_cast<Bits>(file[op.src[i][c]].v);
    const Bits keep = {op.keep[i], op.keep[i], op.keep[i], op.keep[i]};
    const Bits flip = {op.flip[i], op.flip[i], op.flip[i], op.flip[i]};
    return reinterpret_cast<V4>((x & keep) ^ flip);
}

// Stores the components in the write mask, saturated if asked. r must not depend on slots written
// here, so callers finish all four results first.
ZINT_FLAT_INLINE void FlatStore(const FlatProgram::Op& op, FlatProgram::Slot* file, const V4* r)
{
    FlatProgram::Slot* to = file + op.dest;
    if (op.saturate) {
        for (int c = 0; c < 4; ++c)
            if (op.mask & (1u << c))
                to[c].v = FlatSaturate(r[c]);
        return;
    }
    for (int c = 0; c < 4; ++c)
        if (op.mask & (1u << c))
            to[c].v = r[c];
}

// Component by component over the written mask (every result made before any is stored: a source may be
// the destination).
template <int Sources, class F>
ZINT_FLAT_INLINE void FlatEachOp(const FlatProgram::Op& op, FlatProgram::Slot* file, F fn)
{
    V4 r[4] = {};
    for (int c = 0; c < 4; ++c) {
        if (!(op.mask & (1u << c)))
            continue;
        const V4 a = FlatSource(op, file, 0, c);
        // Operands the operation does not have repeat the first one, since their slot numbers were
        // never set.
        const V4 b = Sources > 1 ? FlatSource(op, file, 1, c) : a;
        const V4 z = Sources > 2 ? FlatSource(op, file, 2, c) : a;
        r[c] = fn(a, b, z);
    }
    FlatStore(op, file, r);
}

// One result for every component.
ZINT_FLAT_INLINE void FlatAllOp(const FlatProgram::Op& op, FlatProgram::Slot* file, V4 x)
{
    const V4 r[4] = {x, x, x, x};
    FlatStore(op, file, r);
}

} // namespace

// Runs a flat program over one quad and returns the lanes it killed. All four lanes are always
// computed, killed ones included, which keeps the differences for texture reads valid. The file
// must come from Load for this same program, with the inputs filled in.
uint8_t RunFlat(const FlatProgram& f, FlatProgram::Slot* file)
{
    // Clears the temporaries the program uses, so that none carries a value over from the last
    // quad.
    std::memset(static_cast<void*>(file + FlatProgram::kTemps), 0, sizeof(FlatProgram::Slot) * 4 * size_t(f.temps));
    std::memset(static_cast<void*>(file + FlatProgram::kColors), 0, sizeof(FlatProgram::Slot) * 4);
    uint8_t killed = 0;
    const V4 zero = FlatSplat(0.0f), one = FlatSplat(1.0f), infinity = FlatSplat(INFINITY), half = FlatSplat(0.5f);
    for (const FlatProgram::Op& op : f.ops) {
        auto src = [&](int i, int c) { return FlatSource(op, file, i, c); };
        switch (op.op) {
        case kMov: FlatEachOp<1>(op, file, [](V4 x, V4, V4) { return x; }); break;
        case kAdd: FlatEachOp<2>(op, file, [](V4 x, V4 y, V4) { return x + y; }); break;
        case kSub: FlatEachOp<2>(op, file, [](V4 x, V4 y, V4) { return x - y; }); break;
        case kMad: FlatEachOp<3>(op, file, [](V4 x, V4 y, V4 w) { return x * y + w; }); break;
        case kMul: FlatEachOp<2>(op, file, [](V4 x, V4 y, V4) { return x * y; }); break;
        case kMin: FlatEachOp<2>(op, file, [](V4 x, V4 y, V4) { return FlatMin(x, y); }); break;
        case kMax: FlatEachOp<2>(op, file, [](V4 x, V4 y, V4) { return FlatMax(x, y); }); break;
        case kSlt: FlatEachOp<2>(op, file, [](V4 x, V4 y, V4) { return FlatOnes(FlatLess(x, y)); }); break;
        case kSge: FlatEachOp<2>(op, file, [](V4 x, V4 y, V4) { return FlatOnes(FlatAtLeast(x, y)); }); break;
        case kAbs: FlatEachOp<1>(op, file, [](V4 x, V4, V4) { return FlatAbs(x); }); break;
        case kFrc:
            FlatEachOp<1>(op, file, [](V4 x, V4, V4) {
                // SSE2 has no instruction for rounding down, so this one goes lane by lane.
                for (int l = 0; l < kLanes; ++l)
                    x[l] = x[l] - std::floor(x[l]);
                return x;
            });
            break;
        case kLrp: FlatEachOp<3>(op, file, [](V4 x, V4 y, V4 w) { return x * (y - w) + w; }); break;
        case kCmp: FlatEachOp<3>(op, file, [&](V4 x, V4 y, V4 w) { return FlatSelect(FlatAtLeast(x, zero), y, w); }); break;
        case kCnd: FlatEachOp<3>(op, file, [&](V4 x, V4 y, V4 w) { return FlatSelect(FlatGreater(x, half), y, w); }); break;
        case kRcp: {
            const V4 x = src(0, 3);
            // The division runs for every lane and the select replaces those where x is zero.
            // Without it -0 would give negative infinity, unlike Rcp.
            FlatAllOp(op, file, FlatSelect(FlatEqual(x, zero), infinity, one / x));
            break;
        }
        case kRsq: {
            const V4 x = FlatAbs(src(0, 3));
            // The absolute value comes before both the test and the root, as in Rsq.
            FlatAllOp(op, file, FlatSelect(FlatEqual(x, zero), infinity, one / FlatSqrt(x)));
            break;
        }
        case kDp3: FlatAllOp(op, file, src(0, 0) * src(1, 0) + src(0, 1) * src(1, 1) + src(0, 2) * src(1, 2)); break;
        case kDp4:
            FlatAllOp(op, file, src(0, 0) * src(1, 0) + src(0, 1) * src(1, 1) + src(0, 2) * src(1, 2) + src(0, 3) * src(1, 3));
            break;
        case kDp2Add: FlatAllOp(op, file, src(0, 0) * src(1, 0) + src(0, 1) * src(1, 1) + src(2, 3)); break;
        case kNrm: {
            // All four components are read before the store, since the destination may be the
            // source. w is scaled along with the rest, as in Arith.
            const V4 a[4] = {src(0, 0), src(0, 1), src(0, 2), src(0, 3)};
            const V4 d = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
            const V4 k = FlatSelect(FlatEqual(d, zero), infinity, one / FlatSqrt(d));
            const V4 r[4] = {a[0] * k, a[1] * k, a[2] * k, a[3] * k};
            FlatStore(op, file, r);
            break;
        }
        case kTex: {
            const V4 a[4] = {src(0, 0), src(0, 1), src(0, 2), src(0, 3)};
            V4 r[4];
            alignas(16) float u[kLanes], v[kLanes], texels[4][kLanes];
            std::memcpy(u, &a[0], sizeof(u));
            std::memcpy(v, &a[1], sizeof(v));
            // op.level is set only where BuildFlatProgram found a plain linear read. If the quick
            // read declines these coordinates, the general path below takes them.
            if (op.level && Linear8888Lanes(*op.linear, *op.level, u, v, texels)) {
                for (int c = 0; c < 4; ++c)
                    std::memcpy(&r[c], texels[c], sizeof(texels[c]));
            } else {
                Reg coord, texel;
                for (int c = 0; c < 4; ++c)
                    std::memcpy(coord.v[c], &a[c], sizeof(coord.v[c]));
                // mod[1] holds the sampling mode here, and the coordinates are passed a second
                // time as extra for the bias in w.
                SampleLanes(f.env, true, op.sampler, coord, texel, op.mod[1], &coord, nullptr, nullptr, kAllLanes);
                for (int c = 0; c < 4; ++c)
                    std::memcpy(&r[c], texel.v[c], sizeof(texel.v[c]));
            }
            FlatStore(op, file, r);
            break;
        }
        case kTexKill: {
            V4 below = zero;
            // A lane is killed if any component in the mask is below zero. The results of several
            // texkills add up in killed.
            for (int c = 0; c < 4; ++c)
                if (op.mask & (1u << c))
                    below = FlatOr(below, FlatLess(src(0, c), zero));
            killed |= uint8_t(FlatBits(below));
            break;
        }
        default: break;
        }
    }
    return killed;
}

#undef ZINT_FLAT_INLINE

} // namespace Zint::D3D9::Vm
