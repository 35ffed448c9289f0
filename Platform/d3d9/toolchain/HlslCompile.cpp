// HLSL compilation: parse, check, generate code for the entry and give the constants it reads their
// registers (explicit bindings first, then declaration order, with matrix packing and array sizes).
#include "Platform/d3d9/toolchain/HlslCodegen.h"
#include "Platform/d3d9/toolchain/ShaderToolchain.h"

#include <cmath>

namespace Zint::D3D9 {

namespace {

using namespace Hlsl;

// The values of an initialiser made only of literals, in component order.
bool LiteralValues(const Expr& e, std::vector<float>& out)
{
    // Values are appended to `out`, so nested calls build one flat list. When this returns false,
    // `out` may already hold part of the values, and the caller has to discard it.
    switch (e.kind) {
    case Expr::Literal: out.push_back(e.value[0]); return true;
    case Expr::Unary:
        if (e.op == "-" || e.op == "+") {
            // Remembers where this operand starts, so the minus flips only its own values. In
            // `float2(1, -2)` the 1 already in the list keeps its sign.
            size_t at = out.size();
            if (!LiteralValues(*e.args[0], out))
                return false;
            if (e.op == "-")
                for (size_t i = at; i < out.size(); ++i)
                    out[i] = -out[i];
            return true;
        }
        return false;
    case Expr::Construct:
    case Expr::Cast: {
        size_t at = out.size();
        for (const auto& a : e.args)
            if (!LiteralValues(*a, out))
                return false;
        // A single value given to a wider numeric type is repeated for every component:
        // `float4(0.5)` collects one 0.5, which is cut off and replaced by four. Arrays and
        // structs keep exactly the values that were collected.
        if (e.type.Numeric() && !e.type.IsArray() && e.type.base != Base::Struct && out.size() - at == 1) {
            float v = out.back();
            out.resize(at);
            out.insert(out.end(), size_t(e.type.Components()), v);
        }
        return true;
    }
    default: return false;
    }
}

// Fills everything except the name, the register index, the explicit binding and the defaults,
// which are left to the caller. It recurses for struct members, so nested structs become a tree of
// constants.
void Describe(const Unit& u, const Type& t, bool boolRegs, ShaderConstant& c)
{
    // An array size of 0 marks a type that is not an array; it is reported as one element, which
    // also keeps the product in the struct sum below from becoming 0.
    c.elements = UINT(t.arraySize ? t.arraySize : 1);
    c.rows = t.rows;
    c.columns = t.cols;
    switch (t.base) {
    case Base::Bool: c.type = D3DXPT_BOOL; break;
    case Base::Int: c.type = D3DXPT_INT; break;
    case Base::Float: c.type = D3DXPT_FLOAT; break;
    case Base::Sampler:
        c.type = t.dim == SamplerDim::D1   ? D3DXPT_SAMPLER1D
                 : t.dim == SamplerDim::D2 ? D3DXPT_SAMPLER2D
                 : t.dim == SamplerDim::D3 ? D3DXPT_SAMPLER3D
                 : t.dim == SamplerDim::Cube ? D3DXPT_SAMPLERCUBE
                                             : D3DXPT_SAMPLER;
        break;
    default: c.type = D3DXPT_VOID; break;
    }
    if (t.base == Base::Struct) {
        c.cls = D3DXPC_STRUCT;
        c.type = D3DXPT_VOID;
        c.rows = 1;
        c.columns = 0;
        for (const StructMember& m : u.structs[size_t(t.structIndex)].members) {
            ShaderConstant mc;
            mc.name = m.name;
            Describe(u, m.type, boolRegs, mc);
            // The columns of a struct are the total component count of its members. A member of 1
            // row, 4 columns and 1 element plus one of 1 row, 3 columns and 2 elements gives 4 + 6
            // = 10.
            c.columns += mc.rows * mc.columns * mc.elements;
            c.members.push_back(std::move(mc));
        }
    } else if (t.base == Base::Sampler) {
        c.cls = D3DXPC_OBJECT;
    } else if (t.matrix) {
        c.cls = t.rowMajor ? D3DXPC_MATRIX_ROWS : D3DXPC_MATRIX_COLUMNS;
    } else {
        c.cls = t.vector ? D3DXPC_VECTOR : D3DXPC_SCALAR;
    }
    // Only scalar bools, or arrays of them, go to bool registers, and only where the profile has
    // them. Other bools take float registers while `type` still says bool.
    c.set = t.base == Base::Sampler ? D3DXRS_SAMPLER
            : (t.base == Base::Bool && boolRegs && !t.vector && !t.matrix) ? D3DXRS_BOOL
                                                                            : D3DXRS_FLOAT4;
    c.registerCount = UINT(ConstantRegisters(u, t));
}

} // namespace

DWORD ShaderProfileToken(std::string_view p)
{
    // The length test must come first, since it makes the indexing of `p[2]` and `p[4]` valid.
    // Longer strings pass here but fail the exact comparison with the table.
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
    // The 2_a, 2_b and 2_x variants share the token of 2_0, so the caller cannot tell them apart
    // from the result.
    static const std::pair<const char*, DWORD> versions[] = {
        {"1_1", 0x101}, {"1_2", 0x102}, {"1_3", 0x103}, {"1_4", 0x104}, {"2_0", 0x200},
        {"2_a", 0x200}, {"2_b", 0x200}, {"2_x", 0x200}, {"3_0", 0x300}};
    for (const auto& [text, v] : versions)
        if (rest == text) {
            if (base == 0xFFFE0000u && (v == 0x102 || v == 0x103 || v == 0x104 || rest == "2_b"))
                return 0;
            // For example, "ps_3_0" gives 0xFFFF0000 | 0x300 = 0xFFFF0300. A result of 0 means the
            // profile is unknown.
            return base | v;
        }
    return 0;
}

bool CompileHlsl(std::string_view text, std::string_view entryName, DWORD version, HlslProgram& program,
                 ShaderDiagnostics& diag)
{
    const bool vertex = (version & 0xFFFF0000u) == 0xFFFE0000u;
    const UINT major = (version >> 8) & 0xFF;
    if (!vertex && major < 2) {
        diag.Error("memory", 1, 1, 3501, "HLSL is compiled to ps_2_0 and later only");
        return false;
    }
    Unit unit;
    if (!Parse(text, unit, diag) || !Check(unit, diag))
        return false;
    int entry = FindEntry(unit, entryName);
    if (entry < 0) {
        diag.Error("memory", 1, 1, 3501, "'" + std::string(entryName) + "': entrypoint not found");
        return false;
    }
    const bool boolRegs = vertex ? major >= 2 : major >= 3;
    // the constants: uniform globals, then the entry's uniform parameters
    std::vector<int> vars;
    // `vars` and `constants` run in parallel: entry i of both is the same variable. The allocator
    // relies on this, so neither may be reordered or filtered alone.
    for (int g : unit.globals) {
        const Variable& v = unit.variables[size_t(g)];
        if (v.storage == Variable::Uniform && v.type.base != Base::Texture && v.type.base != Base::String)
            vars.push_back(g);
    }
    for (int p : unit.functions[size_t(entry)].params)
        if (unit.variables[size_t(p)].storage == Variable::Uniform)
            vars.push_back(p);
    std::vector<ShaderConstant> constants;
    for (int id : vars) {
        const Variable& v = unit.variables[size_t(id)];
        ShaderConstant c;
        c.name = v.name;
        Describe(unit, v.type, boolRegs, c);
        c.explicitRegister = v.explicitRegister;
        if (v.init && v.type.base != Base::Sampler) {
            std::vector<float> values;
            // An initialiser that is not purely literal is no error here; the constant just gets
            // no defaults, and the partly filled `values` is dropped.
            if (LiteralValues(*v.init, values))
                c.defaults = std::move(values);
        }
        constants.push_back(std::move(c));
    }
    CompiledHlsl out;
    // Run by the generator once `used` is known. It captures locals by reference, so it must not
    // be called after this function returns. `used` and `registerOf` are indexed by variable and
    // not sized here, so they must already be large enough.
    out.allocate = [&](CompiledHlsl& o) {
        // Indexed by `c.set`, so the order has to follow the D3DX register sets: bool, int4,
        // float4, sampler.
        UINT limits[4] = {16, 16, vertex ? (major == 1 ? 96u : 256u) : (major >= 3 ? 224u : 32u), vertex ? 4u : 16u};
        std::vector<std::vector<bool>> taken(4);
        for (int s = 0; s < 4; ++s)
            taken[size_t(s)].assign(limits[s], false);
        auto fits = [&](const ShaderConstant& c, UINT at) {
            if (at + c.registerCount > limits[c.set])
                return false;
            for (UINT r = at; r < at + c.registerCount; ++r)
                if (taken[c.set][r])
                    return false;
            return true;
        };
        auto place = [&](ShaderConstant& c, UINT at) {
            for (UINT r = at; r < at + c.registerCount; ++r)
                taken[c.set][r] = true;
            c.registerIndex = at;
        };
        for (size_t i = 0; i < constants.size(); ++i)
            constants[i].used = o.used[size_t(vars[i])];
        // Pass 0 places the explicit bindings, so that automatic placement in pass 1 cannot occupy
        // a register that a later declaration asks for by number.
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < constants.size(); ++i) {
                ShaderConstant& c = constants[i];
                if (!c.used || (pass == 0) != (c.explicitRegister >= 0))
                    continue;
                if (pass == 0) {
                    if (!fits(c, UINT(c.explicitRegister))) {
                        diag.Error("memory", 1, 1, 4500, "overlapping or out-of-range register binding for '" + c.name + "'");
                        return false;
                    }
                    place(c, UINT(c.explicitRegister));
                    continue;
                }
                UINT at = 0;
                // First fit from register 0, so gaps are filled. With an explicit constant in c2
                // to c5, a one-register constant lands in c0, while one needing three registers
                // goes to c6.
                while (at < limits[c.set] && !fits(c, at))
                    ++at;
                if (at >= limits[c.set]) {
                    diag.Error("memory", 1, 1, 4505, "maximum number of constant registers exceeded by '" + c.name + "'");
                    return false;
                }
                place(c, at);
            }
        for (size_t i = 0; i < constants.size(); ++i) {
            const ShaderConstant& c = constants[i];
            if (!c.used)
                continue;
            o.registerOf[size_t(vars[i])] = c.registerIndex;
            // Only float registers are reported as ranges; samplers and bools are passed on
            // through `registerOf` alone.
            if (c.set == D3DXRS_FLOAT4)
                o.floatRanges.emplace_back(vars[i], int(c.registerIndex), int(c.registerCount));
        }
        return true;
    };
    if (!GenerateHlsl(unit, entry, version, diag, out))
        return false;
    // The move has to wait until generation is over, because `allocate` works on `constants`.
    // Unused constants stay in the list with `used` false. On any earlier failure `program` is
    // left untouched.
    program.constants = std::move(constants);
    program.instructions = std::move(out.instructions);
    // the entry's semantics: parameters (struct members in order), then the result
    const Function& f = unit.functions[size_t(entry)];
    auto add = [&](const std::string& name, const Type& t, const std::string& semantic, bool output) {
        // A semantic on the parameter or result itself takes precedence; the struct members are
        // looked at only without one.
        if (!semantic.empty()) {
            program.semantics.push_back({name, semantic, output});
        } else if (t.base == Base::Struct) {
            for (const StructMember& m : unit.structs[size_t(t.structIndex)].members)
                if (!m.semantic.empty())
                    program.semantics.push_back({m.name, m.semantic, output});
        }
    };
    for (int p : f.params) {
        const Variable& v = unit.variables[size_t(p)];
        // Uniform parameters were already collected as constants above, so they are not shader
        // inputs.
        if (v.storage != Variable::Uniform)
            add(v.name, v.type, v.semantic, v.out);
    }
    add("return", f.result, f.semantic, true);
    return true;
}

} // namespace Zint::D3D9
