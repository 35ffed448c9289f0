// The disassembler: the constant table as a comment listing, then one line per instruction, through
// the opcode table the assembler uses.
#include "Platform/d3d9/toolchain/ShaderToolchain.h"

#include <cstring>

namespace Zint::D3D9 {

namespace {

// Prints shader tokens as assembly text. DisassembleShaderCode first emits the constants, entry
// and macros found in the comment blocks, then steps from instruction to instruction, working out
// each length before touching the parameters. Control bits and destination modifiers become
// suffixes of the mnemonic, while the helpers spell the operands. Stage and model are passed along
// because the same register type or opcode can have different names. The bit fields mirror those
// the assembler writes, so both must change together.
std::string RegisterName(DWORD token, bool vertex, DWORD major)
{
    DWORD type = ShaderRegisterTypeOf(token), index = token & 0x7FF;
    const char* prefix = "?";
    switch (type) {
    case kRegTemp: prefix = "r"; break;
    case kRegInput: prefix = "v"; break;
    case kRegConst: prefix = "c"; break;
    case kRegAddrTexture: prefix = vertex ? "a" : "t"; break;
    case kRegRastOut: return index == 0 ? "oPos" : index == 1 ? "oFog" : "oPts";
    case kRegAttrOut: prefix = "oD"; break;
    case kRegTexCrdOut: prefix = vertex && major >= 3 ? "o" : "oT"; break;
    case kRegConstInt: prefix = "i"; break;
    case kRegColorOut: prefix = "oC"; break;
    case kRegDepthOut: return "oDepth";
    case kRegSampler: prefix = "s"; break;
    case kRegConstBool: prefix = "b"; break;
    case kRegLoop: return "aL";
    case kRegMiscType: return index == 0 ? "vPos" : "vFace";
    case kRegLabel: prefix = "l"; break;
    case kRegPredicate: prefix = "p"; break;
    default: break;
    }
    return prefix + std::to_string(index);
}

std::string DestText(DWORD token, bool vertex, DWORD major)
{
    std::string s = RegisterName(token, vertex, major);
    // A full mask is left out, matching Dest, which takes a missing mask as 0xF; 0x5 prints as
    // `.xz`.
    DWORD mask = (token >> 16) & 0xF;
    if (mask != 0xF) {
        s += '.';
        for (int c = 0; c < 4; ++c)
            if (mask & (1u << c))
                s += "xyzw"[c];
    }
    return s;
}

std::string SourceText(DWORD token, bool vertex, DWORD major)
{
    std::string reg = RegisterName(token, vertex, major);
    DWORD swz = (token >> 16) & 0xFF, mod = (token >> 24) & 0xF;
    std::string sw;
    if (swz != 0xE4) {
        char c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = "xyzw"[(swz >> (2 * k)) & 3];
        int n = 4;
        // Drops repeated letters at the end, the reverse of how Source fills a short swizzle: 0x54
        // is xyyy and prints as `.xy`, 0x00 prints as `.x`.
        while (n > 1 && c[n - 1] == c[n - 2])
            --n;
        sw = "." + std::string(c, size_t(n));
    }
    // Indexed by the modifier number. Negated forms share the plain form's suffix and get their
    // minus from neg, so 5 on r0 prints as `-r0_bx2`. The field has four bits, and all sixteen
    // values have an entry.
    static const char* suffix[] = {"", "", "_bias", "_bias", "_bx2", "_bx2", "", "_x2", "_x2", "_dz", "_dw", "_abs", "_abs", "", "", ""};
    bool neg = mod == 1 || mod == 3 || mod == 5 || mod == 8 || mod == 12;
    std::string s = neg ? "-" : mod == 6 ? "1-" : mod == 13 ? "!" : "";
    return s + reg + suffix[mod] + sw;
}

// Adds nothing to out when the constant table is missing or cannot be parsed.
void ConstantListing(const DWORD* code, size_t n, std::string& out)
{
    ID3DXConstantTable* table = nullptr;
    if (FAILED(ParseConstantTable(code, n, &table)) || !table)
        return;
    D3DXCONSTANTTABLE_DESC td{};
    table->GetDesc(&td);
    out += "//\n// Parameters:\n//\n";
    // Indexed by D3DXREGISTER_SET: bool, int4, float4, sampler.
    static const char* setNames[] = {"b", "i", "c", "s"};
    // Collects the register list while the parameter list goes straight to out, so one pass over
    // the constants fills both.
    std::string regs;
    for (UINT i = 0; i < td.Constants; ++i) {
        D3DXCONSTANT_DESC d{};
        UINT one = 1;
        table->GetConstantDesc(table->GetConstant(nullptr, i), &d, &one);
        out += "//   " + std::string(d.Name) + "\n";
        char line[160];
        std::snprintf(line, sizeof line, "//   %-20s %s%-5u %u\n", d.Name, setNames[d.RegisterSet & 3], d.RegisterIndex,
                      d.RegisterCount);
        regs += line;
    }
    out += "//\n//\n// Registers:\n//\n//   Name                 Reg   Size\n//   -------------------- ----- ----\n";
    out += regs;
    out += "//\n";
    table->Release();
}

} // namespace

std::string DisassembleShaderCode(const DWORD* code, size_t n)
{
    std::string out;
    if (n == 0)
        return out;
    DWORD version = code[0];
    bool vertex = (version & 0xFFFF0000u) == 0xFFFE0000u;
    DWORD major = (version >> 8) & 0xFF, minor = version & 0xFF;
    ConstantListing(code, n, out);
    ShaderBlobInfo info;
    if (ReadShaderBlobInfo(code, n, info)) {
        out += "// Entry: " + info.entry + "\n";
        for (const auto& [name, value] : info.macros)
            out += "// Macro: " + name + (value.empty() ? "" : " = " + value) + "\n";
    }
    char head[32];
    std::snprintf(head, sizeof head, "    %s_%u_%u\n", vertex ? "vs" : "ps", major, minor);
    out += head;
    for (size_t i = 1; i < n;) {
        DWORD t = code[i];
        WORD op = WORD(t & 0xFFFF);
        if (op == kOpEnd)
            break;
        if (op == kOpComment) {
            i += 1 + ((t >> 16) & 0x7FFF);
            continue;
        }
        // Inside the loop info is the opcode entry and hides the blob information of the same name
        // above.
        const ShaderOpcodeInfo* info = FindShaderOpcode(op);
        size_t len;
        // From model 2 the token states how many parameters follow; for model 1 the count has to
        // come from the opcode. def, for example, has a destination and four floats, 5 in all.
        if (major >= 2) {
            len = (t >> 24) & 0xF;
        } else if (op == kOpDef) {
            len = 5;
        } else if (op == kOpDcl) {
            len = 2;
        } else if (op == kOpTex || op == 64) { // tex and texcoord take a source in ps_1_4
            // ps_1_4 has a destination and a source, the earlier pixel models only a destination.
            len = vertex ? 0 : (major == 1 && minor >= 4 ? 2 : 1);
        } else {
            len = info ? size_t(info->dests) + info->sources : 0;
        }
        // Checked before p is read, so a length that runs past n ends the listing instead of
        // reading beyond the code.
        if (i + 1 + len > n) {
            out += "    // truncated instruction\n";
            break;
        }
        const DWORD* p = code + i + 1;
        std::string line = "    ";
        if (t & 0x40000000u)
            line += "+";
        if (!info) {
            char buf[48];
            std::snprintf(buf, sizeof buf, "// unknown opcode %u", op);
            out += line + buf + "\n";
            i += 1 + len;
            continue;
        }
        std::string name = info->name;
        if (op == 64 && major == 1 && minor == 4)
            name = "texcrd";
        // Reverses the assembler's control values, 1 for texldp and 2 for texldb. ps_1_0 to ps_1_3
        // keep the name from the table.
        if (op == kOpTex && !(major == 1 && minor < 4))
            name = ((t >> 16) & 3) == 1 ? "texldp" : ((t >> 16) & 3) == 2 ? "texldb" : "texld";
        if ((op == 41 || op == 45 || op == 94) && ((t >> 16) & 7)) {
            // The field has three bits, hence eight entries; 7 is no comparison and adds nothing.
            static const char* cmp[] = {"", "_gt", "_eq", "_ge", "_lt", "_ne", "_le", ""};
            name += cmp[(t >> 16) & 7];
        }
        size_t k = 0;
        std::vector<std::string> operands;
        // The first parameter describes the declaration and goes into the name, so the operands
        // start at k = 1. 0x80010005 gives `_texcoord1`; an index of 0 is not printed, and the
        // assembler reads a missing index as 0.
        if (op == kOpDcl && len == 2) {
            DWORD u = p[0];
            DWORD samplerType = (u >> 27) & 0xF;
            if (ShaderRegisterTypeOf(p[1]) == kRegSampler) {
                name += samplerType == 2 ? "_2d" : samplerType == 3 ? "_cube" : samplerType == 4 ? "_volume" : "";
            } else if (vertex || major >= 3) {
                static const char* usages[] = {"position", "blendweight", "blendindices", "normal", "psize",
                                               "texcoord", "tangent", "binormal", "tessfactor", "positiont",
                                               "color", "fog", "depth", "sample"};
                // Five bits allow 32 values but there are 14 names, hence the range test before
                // indexing.
                DWORD usage = u & 0x1F;
                if (usage < 14 && ShaderRegisterTypeOf(p[1]) != kRegMiscType)
                    name += std::string("_") + usages[usage] + ((u >> 16) & 0xF ? std::to_string((u >> 16) & 0xF) : "");
            }
            k = 1;
        }
        if (k < len && info->dests) {
            DWORD d = p[k];
            // shift is the signed 4-bit scale, so 0xE (-2) selects `_d4`; the values 4 to 12 have
            // no spelling.
            DWORD rm = (d >> 20) & 0xF, shift = (d >> 24) & 0xF;
            static const char* shifts[] = {"", "_x2", "_x4", "_x8", "", "", "", "", "", "", "", "", "", "_d8", "_d4", "_d2"};
            name += shifts[shift];
            if (rm & 1) name += "_sat";
            if (rm & 2) name += "_pp";
            if (rm & 4) name += "_centroid";
            operands.push_back(DestText(d, vertex, major));
            ++k;
        }
        for (; k < len; ++k) {
            char buf[32];
            if (op == kOpDef) {
                float f;
                std::memcpy(&f, &p[k], 4);
                // %g prints six significant digits, so the text can be a rounded form of the
                // stored value.
                std::snprintf(buf, sizeof buf, "%g", double(f));
                operands.push_back(buf);
            } else if (op == kOpDefI) {
                operands.push_back(std::to_string(int32_t(p[k])));
            } else if (op == kOpDefB) {
                operands.push_back(p[k] ? "true" : "false");
            } else {
                std::string text = SourceText(p[k], vertex, major);
                if (p[k] & 0x2000) {
                    // Relative address: a0 or aL with its component (an extra token from shader model 2,
                    // which may be missing in a cut stream).
                    const DWORD index = p[k] & 0x7FF;
                    // Stands for model 1, where no address token follows and the assembler accepts
                    // a0.x only.
                    std::string address = "a0.x";
                    if (major >= 2 && k + 1 < len) {
                        // Advancing k here consumes the address token, which the loop would
                        // otherwise print as an operand of its own.
                        DWORD r = p[++k];
                        address = ShaderRegisterTypeOf(r) == kRegLoop ? "aL"
                                                                      : std::string("a0.") + "xyzw"[(r >> 16) & 3];
                    }
                    // SourceText has put the index right behind the register letter; here it moves
                    // into the brackets, so `-c8.x` becomes `-c[a0.x + 8].x`. Starting the search
                    // after `-`, `1` and `!` keeps the 1 of a `1-` prefix from being taken for the
                    // index.
                    size_t open = text.find_first_of("0123456789", text.find_first_not_of("-1!"));
                    size_t end = text.find_first_not_of("0123456789", open);
                    if (open != std::string::npos)
                        text = text.substr(0, open) + "[" + address + (index ? " + " + std::to_string(index) : "") +
                               "]" + (end == std::string::npos ? "" : text.substr(end));
                }
                operands.push_back(text);
            }
        }
        line += name;
        for (size_t o = 0; o < operands.size(); ++o)
            line += (o ? ", " : " ") + operands[o];
        out += line + "\n";
        i += 1 + len;
    }
    return out;
}

} // namespace Zint::D3D9
