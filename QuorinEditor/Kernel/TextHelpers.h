// Small text helpers.
#pragma once

namespace Zint {

// Copies at most count - 1 characters and always terminates; also terminates strDest[count - 1].
// A count of 0 or less or a null pointer copies nothing. Returns strDest.
char* StringCopyN(char* strDest, const char* strSource, int count);
// Byte for byte (case-sensitive); null reads as the empty text.
bool StringEquals(const char* a, const char* b);
// Ignoring ASCII letter case.
bool StringEqualsNoCase(const char* a, const char* b);
// Compared through toupper ("C" locale: the same as ignoring ASCII letter case).
bool StringEqualsToUpper(const char* a, const char* b);
// ASCII upper and lower case of one character (other bytes unchanged).
inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

} // namespace Zint
