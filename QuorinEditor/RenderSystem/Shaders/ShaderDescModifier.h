#pragma once
// A statement of a "constant_modifier" block: COMMAND = destination, source0[, source1[, source2]].

#include "Kernel/FXParam.h"

namespace Zint {
class ShaderConstantModifier;

namespace Shader {

// The command the statement describes over the effect's constants, or null (with a warning naming
// fileName and the command) when it has fewer than two operands, an operand that is not a word or text,
// or text the modifier does not accept. Values after the fourth are ignored.
ShaderConstantModifier* ParseModifierStatement(const char* fileName, float (*constants)[4], const char* command,
                                               const FXParam* params, int count);

} // namespace Shader
} // namespace Zint
