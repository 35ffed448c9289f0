// Hand-built VScript files for the reader and writer tests: each field is spelled out here, so the
// fixtures do not share a mistake with the code under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Zint::Test {

// Appends little-endian words and raw bytes.
struct Bytes {
    std::string data;
    Bytes& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data += char((v >> (8 * i)) & 0xFF);
        return *this;
    }
    Bytes& F32(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return U32(bits);
    }
    Bytes& Raw(std::string_view s)
    {
        data.append(s);
        return *this;
    }
    Bytes& Zeros(int words)
    {
        data.append(size_t(words) * 4, '\0');
        return *this;
    }
    // New layout text field: length word, text, NUL, zero fill to a multiple of 4.
    Bytes& Field(std::string_view s)
    {
        uint32_t len = uint32_t(s.size() + 1);
        while (len % 4)
            ++len;
        U32(len).Raw(s);
        data.append(len - s.size(), '\0');
        return *this;
    }
    // Old layout text: length word and the bytes, without NUL or fill.
    Bytes& OldText(std::string_view s) { return U32(uint32_t(s.size())).Raw(s); }
};

// New layout helpers.
inline Bytes& NewBlock(Bytes& b, std::string_view name, std::string_view id, int keys, int blocks)
{
    b.U32(0).U32(0).U32(uint32_t(keys)).U32(uint32_t(blocks)).U32(0).U32(0).Zeros(blocks + keys);
    return b.Field(name).Field(id);
}
inline Bytes& NewKey(Bytes& b, std::string_view name, int values)
{
    return b.U32(0).U32(uint32_t(values)).U32(0).Zeros(values).Field(name);
}
inline Bytes& NewString(Bytes& b, int type, std::string_view s) { return b.U32(uint32_t(type)).Field(s); }

// Old layout helpers (versions 0x100 and 0x101).
inline Bytes& OldBlock(Bytes& b, std::string_view name, std::string_view id, int keys, int blocks)
{
    return b.OldText(name).OldText(id).U32(uint32_t(blocks)).U32(uint32_t(keys));
}
inline Bytes& OldKey(Bytes& b, std::string_view name, int values) { return b.OldText(name).U32(uint32_t(values)); }
inline Bytes& OldString(Bytes& b, int type, std::string_view s)
{
    return b.U32(uint32_t(type)).OldText(s);
}

// One document in both layouts:
//   root ""
//     name = "hello"            (string)
//     pos = 1.0 2.5 -3.0        (floats)
//     flags = 7 true            (int, bool)
//     tok = abc                 (token)
//     Locations ""
//       location = "textures" "Textures\"
//       LOCATION = "shaders" "Shaders\"
//     a "x1"
//       b ""
//         deep = 42
//     A ""
//       b "second"
inline std::string Fixture200()
{
    Bytes b;
    b.U32(0x5356545A).U32(0x200);
    NewBlock(b, "root", "", 4, 3);
    NewKey(b, "name", 1);
    NewString(b, 0, "hello");
    NewKey(b, "pos", 3);
    b.U32(1).F32(1.0f).U32(1).F32(2.5f).U32(1).F32(-3.0f);
    NewKey(b, "flags", 2);
    b.U32(3).U32(7).U32(4).U32(1);
    NewKey(b, "tok", 1);
    NewString(b, 2, "abc");
    NewBlock(b, "Locations", "", 2, 0);
    NewKey(b, "location", 2);
    NewString(b, 0, "textures");
    NewString(b, 0, "Textures\\");
    NewKey(b, "LOCATION", 2);
    NewString(b, 0, "shaders");
    NewString(b, 0, "Shaders\\");
    NewBlock(b, "a", "x1", 0, 1);
    NewBlock(b, "b", "", 1, 0);
    NewKey(b, "deep", 1);
    b.U32(3).U32(42);
    NewBlock(b, "A", "", 0, 1);
    NewBlock(b, "b", "second", 0, 0);
    return b.data;
}

inline std::string Fixture101()
{
    Bytes b;
    b.U32(0x5356545A).U32(0x101).U32(0xAAAAAAAA).U32(0xBBBBBBBB).U32(0xCCCCCCCC);
    OldBlock(b, "root", "", 4, 3);
    OldKey(b, "name", 1);
    OldString(b, 0, "hello");
    OldKey(b, "pos", 3);
    b.U32(1).F32(1.0f).U32(1).F32(2.5f).U32(1).F32(-3.0f);
    OldKey(b, "flags", 2);
    b.U32(3).U32(7).U32(4).U32(1);
    OldKey(b, "tok", 1);
    OldString(b, 2, "abc");
    OldBlock(b, "Locations", "", 2, 0);
    OldKey(b, "location", 2);
    OldString(b, 0, "textures");
    OldString(b, 0, "Textures\\");
    OldKey(b, "LOCATION", 2);
    OldString(b, 0, "shaders");
    OldString(b, 0, "Shaders\\");
    OldBlock(b, "a", "x1", 0, 1);
    OldBlock(b, "b", "", 1, 0);
    OldKey(b, "deep", 1);
    b.U32(3).U32(42);
    OldBlock(b, "A", "", 0, 1);
    OldBlock(b, "b", "second", 0, 0);
    return b.data;
}

// The tree of both fixtures as Dump (in the tests) prints it.
inline const char* FixtureDump()
{
    return "root \"\"\n"
           "  name s:hello\n"
           "  pos f:1 f:2.5 f:-3\n"
           "  flags i:7 b:1\n"
           "  tok t:abc\n"
           "  Locations \"\"\n"
           "    location s:textures s:Textures\\\n"
           "    LOCATION s:shaders s:Shaders\\\n"
           "  a \"x1\"\n"
           "    b \"\"\n"
           "      deep i:42\n"
           "  A \"\"\n"
           "    b \"second\"\n";
}

} // namespace Zint::Test
