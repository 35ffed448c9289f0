// Light tests: records written to and read from memory files, and little-endian byte building.
#pragma once

#include "World/Objects/Lights/LightKinds.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Zint::Test {

// Bytes of a hand-built record.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes& U8(uint8_t v)
    {
        data.push_back(v);
        return *this;
    }
    Bytes& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    Bytes& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    Bytes& F32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    Bytes& Raw(const std::vector<uint8_t>& more)
    {
        data.insert(data.end(), more.begin(), more.end());
        return *this;
    }
};

// What the object writes with Serialize(file, true), or with a given writer.
template <typename Write>
std::vector<uint8_t> WriteToBytes(Write&& write)
{
    FILE* file = std::tmpfile();
    if (!file)
        return {};
    const bool ok = write(file);
    std::vector<uint8_t> out;
    if (ok) {
        out.resize(size_t(std::ftell(file)));
        std::rewind(file);
        if (!out.empty() && std::fread(out.data(), 1, out.size(), file) != out.size())
            out.clear();
    }
    std::fclose(file);
    return out;
}

inline std::vector<uint8_t> RecordOf(ObjectClass& object)
{
    return WriteToBytes([&](FILE* f) { return object.Serialize(f, true); });
}

// Reads the bytes into the object; `consumed` gets how many bytes the read took.
inline bool ReadFromBytes(ObjectClass& object, const std::vector<uint8_t>& bytes, long* consumed = nullptr)
{
    FILE* file = std::tmpfile();
    if (!file)
        return false;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    const bool ok = object.Serialize(file, false);
    if (consumed)
        *consumed = std::ftell(file);
    std::fclose(file);
    return ok;
}

inline float FloatAt(const std::vector<uint8_t>& bytes, size_t at)
{
    float f = 0;
    if (at + 4 <= bytes.size())
        std::memcpy(&f, bytes.data() + at, 4);
    return f;
}

inline uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t v = 0;
    if (at + 4 <= bytes.size())
        std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

} // namespace Zint::Test
