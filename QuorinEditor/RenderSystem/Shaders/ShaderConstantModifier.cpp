/*
 * Parses textual register commands into pooled nodes and runs linked lists of them to compute
 * animated shader constants. ParseCommand turns the operation and register texts into one code
 * plus operands, each with a component table, and leaves linking through m_Next to the caller.
 * Execute loads the time register and walks the list, so a command sees what earlier ones wrote.
 * The time register and the temporaries are statics shared by every list, while named operands are
 * fetched by index from the common shader parameters on each run.
 */
#include "RenderSystem/Shaders/ShaderConstantModifier.h"

#include "Kernel/ItemArray.h"
#include "Kernel/Report.h"
#include "RenderSystem/Shaders/ShaderParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace Zint {

namespace {

// Execute sets only the first three time floats and does not clear the temporaries, so a value
// left by one list is visible to the next.
float g_Time[4];
float g_Temps[4][4];

ItemArray<ShaderConstantModifier>& Pool()
{
    static ItemArray<ShaderConstantModifier> pool(32);
    return pool;
}

struct CommandInfo {
    const char* name;
    int32_t base;
    int sources;
};

// A command matches on its first three letters. Bases are four apart so that base + 0 to 3 encodes
// one to four components; dp3 and dp4 take a single code each. Execute relies on these exact
// numbers.
constexpr CommandInfo kCommands[] = {
    {"mul", 1, 2},  {"div", 5, 2},  {"add", 9, 2},  {"sub", 13, 2}, {"dp3", 17, 2}, {"dp4", 18, 2}, {"mad", 19, 3},
    {"sat", 23, 1}, {"lrp", 27, 3}, {"mod", 31, 2}, {"frm", 35, 2}, {"abs", 39, 1}, {"mov", 43, 1}};

enum Kind { KIND_TEMP = 0, KIND_TIME = 1, KIND_CONST = 2, KIND_NAMED = 3, KIND_BAD = -1 };

// The component mask after the last '.'; false for a '.' with no letters after it.
bool ParseMask(const char* text, uint8_t sel[4], int& count)
{
    const char* dot = std::strrchr(text, '.');
    if (!dot) {
        for (int i = 0; i < 4; ++i)
            sel[i] = uint8_t(i);
        count = 4;
        return true;
    }
    count = 0;
    // Entries beyond the letters given stay 0, which selects x.
    std::fill(sel, sel + 4, uint8_t(0));
    for (const char* p = dot + 1; *p && count < 4; ++p) {
        char c = *p;
        sel[count++] = c == 'y' || c == 'g' ? 1 : c == 'z' || c == 'b' ? 2 : c == 'w' || c == 'a' ? 3 : 0;
    }
    return count > 0;
}

// Classifies and resolves a register text; KIND_BAD when it cannot be used.
Kind Resolve(const char* text, float (*constants)[4], ShaderConstantModifier::Operand& op)
{
    if (!text || !*text)
        return KIND_BAD;
    if (text[0] == 'd' && text[1] == 't') {
        op.Reg = g_Time;
        return KIND_TIME;
    }
    if (text[0] == 'r' || text[0] == 'c') {
        if (text[1] < '0') // no register number
            return KIND_BAD;
        // Clamped to 3 because the temporaries and the owner's constants both have four rows.
        int index = std::min(text[1] - '0', 3);
        if (text[0] == 'r') {
            op.Reg = g_Temps[index];
            return KIND_TEMP;
        }
        if (!constants)
            return KIND_BAD;
        op.Reg = constants[index];
        return KIND_CONST;
    }
    char name[64];
    // strncpy writes no terminator when the text fills all 63 bytes, so one is set by hand. The
    // mask is cut off afterwards because parameters are looked up by bare name.
    std::strncpy(name, text, 63);
    name[63] = 0;
    if (char* dot = std::strrchr(name, '.'))
        *dot = 0;
    int index = Shader::GetCommonParameters().FindVector(name);
    if (index < 0)
        return KIND_BAD;
    // An index is kept instead of a pointer, so the operand survives the parameter storage moving.
    op.Param = index;
    return KIND_NAMED;
}

} // namespace

float* ShaderConstantModifier::TimeRegister() { return g_Time; }
float* ShaderConstantModifier::Temporary(int index) { return g_Temps[std::clamp(index, 0, 3)]; }

ShaderConstantModifier* ShaderConstantModifier::NewCommand()
{
    ShaderConstantModifier* c = Pool().Alloc();
    if (!c)
        return nullptr;
    // Clears recycled memory, so unused operands are null and m_Next ends the list.
    std::memset(c, 0, sizeof *c);
    return c;
}

void ShaderConstantModifier::FreeCommand(ShaderConstantModifier* command)
{
    // Only this node goes back to the pool; m_Next is not followed here, so a list has to be freed
    // node by node.
    if (!ZINT_CHECK(command))
        return;
    Pool().Free(command);
}

ShaderConstantModifier* ShaderConstantModifier::ParseCommand(const char* ownerName, float (*constants)[4],
                                                             const char* command, const char* dest, const char* src0,
                                                             const char* src1, const char* src2)
{
    const char* owner = ownerName ? ownerName : "";
    const CommandInfo* info = nullptr;
    for (const CommandInfo& c : kCommands)
        if (command && std::strncmp(command, c.name, 3) == 0)
            info = &c;
    if (!info) {
        LogPrint("WARNING: Unknown constant modifier cmd <%s,%s>..", command ? command : "", owner);
        return nullptr;
    }
    if (!ZINT_CHECK_TEXT(dest != nullptr, "destReg != NULL") || !ZINT_CHECK_TEXT(src0 != nullptr, "src0Reg != NULL"))
        return nullptr;
    // Sources the operation does not take are dropped here, so their texts are ignored and may be
    // null.
    const char* texts[OP_COUNT] = {dest, src0, info->sources >= 2 ? src1 : nullptr, info->sources >= 3 ? src2 : nullptr};
    if (info->sources >= 2 && !ZINT_CHECK_TEXT(src1 != nullptr, "src1Reg != NULL"))
        return nullptr;
    if (info->sources >= 3 && !ZINT_CHECK_TEXT(src2 != nullptr, "src2Reg != NULL"))
        return nullptr;
    Operand ops[OP_COUNT] = {};
    Kind kinds[OP_COUNT] = {KIND_BAD, KIND_BAD, KIND_BAD, KIND_BAD};
    uint8_t sel[OP_COUNT][4] = {};
    int destCount = 0;
    for (int i = 0; i <= info->sources; ++i) {
        int count = 0;
        kinds[i] = Resolve(texts[i], constants, ops[i]);
        if (kinds[i] == KIND_BAD || !ParseMask(texts[i], sel[i], count)) {
            if (i == OP_DEST)
                LogPrint("WARNING: Unknown dest register for constant modifier <%s,%s,%s>..", owner, command, dest);
            else
                LogPrint("WARNING: Unknown register for constant modifier <%s,%s,%s>..", owner, command, texts[i]);
            return nullptr;
        }
        if (i == OP_DEST)
            destCount = count;
    }
    // The command is taken only after every operand has resolved, so a bad text costs no pool
    // entry.
    ShaderConstantModifier* c = NewCommand();
    if (!ZINT_CHECK_TEXT(c, "0 && \"Raise constant modifier cmd pool\""))
        return nullptr;
    c->m_Code = info->base;
    // The destination mask sets the width: add with "r0.xy" becomes 9 + 2 - 1 = 10.
    if (info->base != 17 && info->base != 18)
        c->m_Code += destCount - 1;
    for (int i = 0; i < OP_COUNT; ++i) {
        // Reg may point into the caller's constants array, which therefore has to outlive the
        // command.
        c->m_Operand[i] = ops[i];
        c->m_Named[i] = kinds[i] == KIND_NAMED;
        std::memcpy(c->m_Component[i], sel[i], 4);
    }
    return c;
}

void ShaderConstantModifier::Execute(ShaderConstantModifier* first, float x, float y, float z)
{
    g_Time[0] = x;
    g_Time[1] = y;
    g_Time[2] = z;
    auto& vectors = Shader::GetCommonParameters().m_Vectors;
    for (ShaderConstantModifier* c = first; c; c = c->m_Next) {
        float* r[OP_COUNT] = {};
        bool ok = true;
        for (int i = 0; i < OP_COUNT; ++i) {
            if (c->m_Named[i]) {
                // Checked on each run, as the index was resolved at parse time and the parameter
                // list may have changed size since.
                intptr_t p = c->m_Operand[i].Param;
                ok = ok && p >= 0 && size_t(p) < vectors.size();
                r[i] = ok ? vectors[size_t(p)].Value : nullptr;
            } else {
                r[i] = c->m_Operand[i].Reg;
            }
        }
        // A stale named index or a missing destination or first source skips this command only; an
        // absent second or third source reads as 0.
        if (!ok || !r[OP_DEST] || !r[OP_SRC0])
            continue;
        const uint8_t* d = c->m_Component[OP_DEST];
        const uint8_t* s0 = c->m_Component[OP_SRC0];
        const uint8_t* s1 = c->m_Component[OP_SRC1];
        const uint8_t* s2 = c->m_Component[OP_SRC2];
        auto a = [&](int i) { return r[OP_SRC0][s0[i]]; };
        auto b = [&](int i) { return r[OP_SRC1] ? r[OP_SRC1][s1[i]] : 0.0f; };
        auto e = [&](int i) { return r[OP_SRC2] ? r[OP_SRC2][s2[i]] : 0.0f; };
        int code = c->m_Code;
        if (code == 17 || code == 18) {
            float sum = 0;
            for (int k = 0; k < (code == 17 ? 3 : 4); ++k)
                sum += a(k) * b(k);
            for (int k = 0; k < 4; ++k)
                r[OP_DEST][d[k]] = sum;
            continue;
        }
        if (code < 1 || code > 46)
            continue;
        // Undoes the encoding: code 7 gives family 5 (div) and n = 3; code 25 gives 19 + 6 / 4 * 4
        // = 23 (sat) and n = 3.
        int family = code < 17 ? (code - 1) / 4 * 4 + 1 : 19 + (code - 19) / 4 * 4;
        int n = code - family + 1;
        // These write each component before reading the next, so mov r0.xy, r0.yx on (1, 2) gives
        // (2, 2).
        if (family == 23 || family == 39 || family == 43) { // one after another
            for (int i = 0; i < n; ++i) {
                float v = a(i);
                r[OP_DEST][d[i]] = family == 23 ? std::clamp(v, 0.0f, 1.0f) : family == 39 ? std::fabs(v) : v;
            }
            continue;
        }
        // Results are buffered so that overlapping source and destination registers do not disturb
        // later components.
        float out[4];
        for (int i = 0; i < n; ++i) {
            switch (family) {
            case 1: out[i] = b(i) * a(i); break;
            case 5: out[i] = a(i) / b(i); break;
            case 9: out[i] = b(i) + a(i); break;
            case 13: out[i] = a(i) - b(i); break;
            case 19: out[i] = b(i) * a(i) + e(i); break;
            case 27: out[i] = a(i) + (b(i) - a(i)) * e(i); break;
            case 31: out[i] = std::fmod(a(i), b(i)); break;
            // Fraction of a / b with the sign of a: 7 and 2 give 1 * 0.5 = 0.5.
            default: out[i] = std::fmod(a(i), b(i)) * (1.0f / b(i)); break; // frm
            }
        }
        for (int i = 0; i < n; ++i)
            r[OP_DEST][d[i]] = out[i];
    }
}

const char* ShaderConstantModifier::GetRegisterName(const Operand& operand, bool named, float (*constants)[4])
{
    static const char* temps[] = {"r0", "r1", "r2", "r3"};
    static const char* consts[] = {"c0", "c1", "c2", "c3"};
    if (named) {
        auto& vectors = Shader::GetCommonParameters().m_Vectors;
        return operand.Param >= 0 && size_t(operand.Param) < vectors.size()
                   ? vectors[size_t(operand.Param)].Name.GetText()
                   : nullptr;
    }
    // Registers are recognised by address, so constants must be the same array the command was
    // parsed with.
    if (operand.Reg == g_Time)
        return "dt";
    for (int i = 0; i < 4; ++i) {
        if (operand.Reg == g_Temps[i])
            return temps[i];
        if (constants && operand.Reg == constants[i])
            return consts[i];
    }
    return nullptr;
}

} // namespace Zint
