/*
 * Gathers a statement's values as up to four strings and hands them to
 * ShaderConstantModifier::ParseCommand, so too few values, a bad type and a refusal by
 * ParseCommand all end in one warning and a null result.
 */
#include "RenderSystem/Shaders/ShaderDescModifier.h"

#include "Kernel/Report.h"
#include "RenderSystem/Shaders/ShaderConstantModifier.h"
#include "RenderSystem/Shaders/ShaderDescValues.h"

#include <string>

namespace Zint::Shader {
namespace {

// A word as written, or a quoted text without its quotes; false for any other value.
bool Operand(const FXParam& p, std::string& out)
{
    if (p.Type == VP_NAME && p.ValueS) {
        out = p.ValueS;
        return true;
    }
    return DescFileName(p, out);
}

} // namespace

ShaderConstantModifier* ParseModifierStatement(const char* fileName, float (*constants)[4], const char* command,
                                               const FXParam* params, int count)
{
    // Owns the characters that operands points into, so it has to stay alive until ParseCommand
    // returns.
    std::string text[4];
    const char* operands[4] = {};
    bool ok = params && count >= 2 && command;
    // Only the first two values can fail the statement here. A third or fourth of another type is
    // passed on as null, the same as one that was not written.
    for (int i = 0; ok && i < 4 && i < count; ++i) {
        if (Operand(params[i], text[i]))
            operands[i] = text[i].c_str();
        else if (i < 2)
            ok = false;
    }
    ShaderConstantModifier* m = nullptr;
    if (ok)
        m = ShaderConstantModifier::ParseCommand(fileName, constants, command, operands[0], operands[1],
                                                 operands[2], operands[3]);
    if (!m)
        LogPrint("WARNING: ShaderParser (%s) -> Failed to parse constant modifier <%s>..", fileName ? fileName : "",
                 command ? command : "");
    return m;
}

} // namespace Zint::Shader
