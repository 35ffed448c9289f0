// Text forms of material animation command lines.
#pragma once

#include <string>
#include <vector>

namespace Zint {

// The words of a command line: blanks, commas, colons and semicolons separate; at most 64 words of
// the first 1023 characters.
std::vector<std::string> SplitCommandLine(const char* line);

// A constant modifier opcode's operation name, source count and component count; false when unknown.
bool DescribeModifierCode(int code, const char** name, int* sources, int* components);

} // namespace Zint
