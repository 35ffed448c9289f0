// The instruction table of shader models 1 to 3, shared by the assembler and the disassembler.
#include "Platform/d3d9/toolchain/ShaderToolchain.h"

namespace Zint::D3D9 {

namespace {

// name, opcode, destination count, source count
constexpr ShaderOpcodeInfo kOpcodes[] = {
    {"nop", 0, 0, 0},          {"mov", 1, 1, 1},          {"add", 2, 1, 2},          {"sub", 3, 1, 2},
    {"mad", 4, 1, 3},          {"mul", 5, 1, 2},          {"rcp", 6, 1, 1},          {"rsq", 7, 1, 1},
    {"dp3", 8, 1, 2},          {"dp4", 9, 1, 2},          {"min", 10, 1, 2},         {"max", 11, 1, 2},
    {"slt", 12, 1, 2},         {"sge", 13, 1, 2},         {"exp", 14, 1, 1},         {"log", 15, 1, 1},
    {"lit", 16, 1, 1},         {"dst", 17, 1, 2},         {"lrp", 18, 1, 3},         {"frc", 19, 1, 1},
    {"m4x4", 20, 1, 2},        {"m4x3", 21, 1, 2},        {"m3x4", 22, 1, 2},        {"m3x3", 23, 1, 2},
    {"m3x2", 24, 1, 2},        {"call", 25, 0, 1},        {"callnz", 26, 0, 2},      {"loop", 27, 0, 2},
    {"ret", 28, 0, 0},         {"endloop", 29, 0, 0},     {"label", 30, 0, 1},       {"dcl", 31, 1, 0},
    {"pow", 32, 1, 2},         {"crs", 33, 1, 2},         {"sgn", 34, 1, 3},         {"abs", 35, 1, 1},
    {"nrm", 36, 1, 1},         {"sincos", 37, 1, 3},      {"rep", 38, 0, 1},         {"endrep", 39, 0, 0},
    {"if", 40, 0, 1},          {"ifc", 41, 0, 2},         {"else", 42, 0, 0},        {"endif", 43, 0, 0},
    {"break", 44, 0, 0},       {"breakc", 45, 0, 2},      {"mova", 46, 1, 1},        {"defb", 47, 1, 1},
    {"defi", 48, 1, 4},        {"texcoord", 64, 1, 0},    {"texkill", 65, 1, 0},     {"tex", 66, 1, 0},
    {"texbem", 67, 1, 1},      {"texbeml", 68, 1, 1},     {"texreg2ar", 69, 1, 1},   {"texreg2gb", 70, 1, 1},
    {"texm3x2pad", 71, 1, 1},  {"texm3x2tex", 72, 1, 1},  {"texm3x3pad", 73, 1, 1},  {"texm3x3tex", 74, 1, 1},
    {"texm3x3spec", 76, 1, 2}, {"texm3x3vspec", 77, 1, 1}, {"expp", 78, 1, 1},        {"logp", 79, 1, 1},
    {"cnd", 80, 1, 3},         {"def", 81, 1, 4},         {"texreg2rgb", 82, 1, 1},  {"texdp3tex", 83, 1, 1},
    {"texm3x2depth", 84, 1, 1}, {"texdp3", 85, 1, 1},     {"texm3x3", 86, 1, 1},     {"texdepth", 87, 1, 0},
    {"cmp", 88, 1, 3},         {"bem", 89, 1, 2},         {"dp2add", 90, 1, 3},      {"dsx", 91, 1, 1},
    {"dsy", 92, 1, 1},         {"texldd", 93, 1, 4},      {"setp", 94, 1, 2},        {"texldl", 95, 1, 2},
    {"breakp", 96, 0, 1},      {"phase", 0xFFFD, 0, 0},
};

} // namespace

// Compares the whole name exactly and case-sensitively, so a suffix has to be split off first:
// "mov" finds opcode 1, while "mov_sat" or "MOV" finds nothing. The result points into the static
// table, so it stays valid for the whole run and must not be freed.
const ShaderOpcodeInfo* FindShaderOpcode(std::string_view name)
{
    // A linear scan is enough for a table this small, and the entries can stay in opcode order
    // rather than sorted by name.
    for (const ShaderOpcodeInfo& op : kOpcodes)
        if (name == op.name)
            return &op;
    // Null is the one sign of an unknown mnemonic, so test the result before reading its counts.
    return nullptr;
}

// Searches by number instead of indexing, because the opcodes have gaps: 48 is followed by 64, 75
// is absent and "phase" sits at 0xFFFD. An index would run far past the table for that last one.
const ShaderOpcodeInfo* FindShaderOpcode(WORD opcode)
{
    for (const ShaderOpcodeInfo& op : kOpcodes)
        if (op.opcode == opcode)
            return &op;
    // A number in a gap, such as 75, ends here.
    return nullptr;
}

} // namespace Zint::D3D9
