// Test helpers: byte strings written by hand (hex, text, little-endian words), whole files, and the
// side file's header.
#pragma once

#include "Kernel/BufferedExporter.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace Zint::Test {

using Bytes = std::vector<uint8_t>;

// "04 00 61": the bytes of the hex pairs; spaces are skipped.
inline Bytes H(std::string_view hex)
{
    Bytes out;
    int high = -1;
    for (char c : hex) {
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

inline Bytes T(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Side-file codes written in groups: "?PORPii i" is the codes without the blanks.
inline Bytes C(std::string_view codes)
{
    Bytes out;
    for (char c : codes)
        if (c != ' ')
            out.push_back(uint8_t(c));
    return out;
}

inline Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

inline Bytes F32(float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return U32(v);
}

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The side file's header followed by the codes.
inline Bytes Trace(const Bytes& codes) { return U32(kTraceMagic) + U32(kTraceVersion) + codes; }

inline Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace Zint::Test
