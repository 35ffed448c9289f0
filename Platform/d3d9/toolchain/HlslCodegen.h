// Code generation of a checked HLSL unit for one entry and profile.
#pragma once

#include "Platform/d3d9/toolchain/HlslSyntax.h"

#include <functional>
#include <tuple>

namespace Zint::D3D9::Hlsl {

struct CompiledHlsl {
    // Filled by the generator: which variables the code reads.
    std::vector<bool> used;
    // Filled by `allocate` from `used`: the first register of every used constant (by variable), and
    // the float registers taken (variable, first, count).
    std::function<bool(CompiledHlsl&)> allocate;
    std::vector<UINT> registerOf;
    std::vector<std::tuple<int, int, int>> floatRanges;
    // The result: definitions, declarations and instructions, without version and end tokens.
    std::vector<int> literalRegisters;
    std::vector<DWORD> instructions;
    int temps = 0, slots = 0;
};

// Registers a constant of that type takes.
int ConstantRegisters(const Unit& unit, const Type& type);

bool GenerateHlsl(const Unit& unit, int entry, DWORD version, ShaderDiagnostics& diag, CompiledHlsl& out);

} // namespace Zint::D3D9::Hlsl
