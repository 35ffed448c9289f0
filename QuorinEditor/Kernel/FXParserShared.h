#pragma once
// Helpers shared by the stages of FXParser: number reading and the in-place line splitter.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Kernel/TextHelpers.h"

namespace Zint::fx {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// A digit first, or '-' and a digit.
inline bool IsNumeric(const char* s) { return s && (IsDigit(s[0]) || (s[0] == '-' && IsDigit(s[1]))); }

// Reads s[0, n) as a number: second character 'x' gives hex, a '.' a float, else decimal.
inline double ReadNumber(const char* s, size_t n, bool* isFloat)
{
    char buf[64];
    if (n >= sizeof(buf))
        n = sizeof(buf) - 1;
    std::memcpy(buf, s, n);
    buf[n] = 0;
    *isFloat = false;
    if (n >= 2 && buf[1] == 'x')
        return static_cast<double>(static_cast<int32_t>(std::strtoul(buf + 2, nullptr, 16)));
    if (std::memchr(buf, '.', n)) {
        *isFloat = true;
        return static_cast<double>(static_cast<float>(std::atof(buf)));
    }
    return static_cast<double>(static_cast<int32_t>(std::strtol(buf, nullptr, 10)));
}

inline double ReadNumber(const char* s, bool* isFloat) { return ReadNumber(s, std::strlen(s), isFloat); }

// The name with ASCII letters upper-cased: the key of case-blind name tables.
inline std::string UpperKey(const char* name, size_t len)
{
    std::string key(name, len);
    for (char& c : key)
        c = AsciiUpper(c);
    return key;
}

// A float as an int without overflow: truncated toward zero, clamped to the int range.
inline int32_t FloatToInt(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Cuts line into tokens in place: characters below '!' separate, the punctuation characters
// + / - * ; , ( ) { } < > = [ ] | : are tokens of their own (pointing at shared one-character texts), a
// double quote starts a quoted token running to the next one inclusive, "//" ends the line. Returns the
// number of tokens, or -1 when the line holds more than max.
int SplitLine(char* line, const char** out, int max);
// True when token is one of the shared punctuation texts.
bool IsPunctToken(const char* token);
// The shared one-character text of c, or null when c is no punctuation character.
const char* PunctToken(char c);

} // namespace Zint::fx
