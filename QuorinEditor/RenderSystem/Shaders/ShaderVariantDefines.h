#pragma once
// Variant flags of an effect and the preprocessor defines that select its variants: the registered
// condition masks, the translation both ways, the "CompileMacros" define table with its key, and the
// text dump of a render state's condition mask.

#include "Kernel/FXDefines.h"
#include "Kernel/FXParam.h"

#include <cstdint>
#include <string>

namespace Zint::Shader {

static constexpr int MAX_NUM_SHADER_CONDITION_MASK = 16;

// Appends a named condition mask; false (nothing stored) when the name is empty or too long, or the
// table is full.
bool RegisterShaderConditionMask(const char* name, uint32_t mask);
// The mask registered under name (ignoring case), or 0.
uint32_t FindShaderConditionMask(const char* name);
int GetNumShaderConditionMasks();
// Empties the table (start-up and tests).
void ClearShaderConditionMasks();

// Skinning (0x1, 0x2, 0x4 for "SHADER_SKINNED" 2, 3, 4), alpha test (0x8) and the registered masks whose
// names are defined. 0 without a table.
uint32_t ConditionMaskFromDefines(const FXDefines* defines);
// Sets or removes the same defines so that they describe mask. Nothing without a table.
void SetDefinesFromConditionMask(uint32_t mask, FXDefines* defines);

// Empties out and defines one entry per labelled value (floats "%f", ints and formula ids in decimal,
// texts as written); returns the key: the sum of weight * lower-case checksum of the label, the weight
// being the int value for ints and formula ids and 1 otherwise.
uint32_t FillCompileMacros(const FXParam* params, int count, FXDefines& out);

// Ten lines, each ending in '\n', naming the light counts and flag bits of a condition mask.
std::string FormatConditionMask(uint32_t mask);
// The same lines through the log, one message each.
void PrintConditionMask(uint32_t mask);

} // namespace Zint::Shader
