#pragma once
// Reading the values of shader description statements: file names, the "UseMacros" option, render-state
// names written as values, formula texts and ints; and the chain of effect files being loaded.

#include "Kernel/FXParam.h"

#include <cstdint>
#include <string>

namespace Zint::Shader {

static constexpr size_t MAX_DESC_FILE_NAME = 256; // characters, quotes included
static constexpr size_t MAX_RENDER_STATE_NAME = 255;

// A quoted value without its quotes (cut at the last double quote). False for any other value, or when
// the written text is MAX_DESC_FILE_NAME characters or longer.
bool DescFileName(const FXParam& value, std::string& out);

// True when a value after the first is labelled "UseMacros" with a non-zero number.
bool HasUseMacros(const FXParam* params, int count);

// The values one after another: words as written, quoted texts without quotes, ints in decimal, floats
// as "%5.4f"; cut to MAX_RENDER_STATE_NAME characters.
std::string JoinRenderStateName(const FXParam* params, int count);

// The tokens joined by single blanks; a token of 509 characters or more ends the text.
std::string JoinFormulaTokens(const char* const* tokens, int count);

// An int, or a float truncated toward zero (clamped to the int range); 0 for anything else.
int DescValueAsInt(const FXParam& value);

// A colour state's value (A8R8G8B8). Two or more values are red, green, blue and alpha, each an int
// 0-255 or a float 0-1 (scaled and rounded; both clamped to their range); missing colours are 0 and a
// missing alpha 255. One value is the whole colour as an int.
uint32_t PackDescColor(const FXParam* params, int count);

// Splits a parameter reference "Name" or "Name.swizzle" (at most four of x y z w or r g b a). components
// receives the component indices; count is 0 without a swizzle. False for an empty name or a bad swizzle.
bool SplitParameterReference(const char* text, std::string& name, int components[4], int& count);

// The effect files being parsed, with their variant flags. Push refuses (false, nothing pushed) a path
// (ignoring case) already in the chain with the same flags.
bool PushEffectLoad(const char* path, uint32_t flags);
void PopEffectLoad();
int GetEffectLoadDepth();

} // namespace Zint::Shader
