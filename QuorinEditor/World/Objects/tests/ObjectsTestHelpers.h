// Helpers of the placed-object tests: VScript documents built in memory, keys with typed values,
// little-endian byte builders and the bytes of a temporary file.
#pragma once

#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "World/World.h"
#include "World/tests/WorldTestDoubles.h"
#include "math/Vector3.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace Zint::Test {

inline ScriptKey* Floats(Script* block, const char* name, std::initializer_list<float> values)
{
    ScriptKey* key = block->AddKey(name);
    for (float v : values)
        key->AddValue(T_FLOAT)->floatValue = v;
    return key;
}
inline ScriptKey* Ints(Script* block, const char* name, std::initializer_list<int> values)
{
    ScriptKey* key = block->AddKey(name);
    for (int v : values)
        key->AddValue(T_INT)->intValue = v;
    return key;
}
inline ScriptKey* Bool(Script* block, const char* name, bool value)
{
    ScriptKey* key = block->AddKey(name);
    key->AddValue(T_BOOL)->intValue = value ? 1 : 0;
    return key;
}
inline ScriptKey* Text(Script* block, const char* name, const char* value)
{
    ScriptKey* key = block->AddKey(name);
    key->AddValue(T_STRING)->text = value;
    return key;
}

// The loaded form of a tree built in memory.
inline std::unique_ptr<VScript> ToDocument(const Script& tree)
{
    auto doc = std::make_unique<VScript>();
    const std::string bytes = tree.ToBytes(true);
    EXPECT_TRUE(doc->ReadBytes(bytes.data(), bytes.size(), "test"));
    return doc;
}

// Little-endian bytes in the level files' forms.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& I32(int32_t v) { return U32(uint32_t(v)); }
    Bytes& F32(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return U32(u);
    }
    Bytes& U8(uint8_t v)
    {
        data.push_back(v);
        return *this;
    }
    // A file string: u16 length counting the NUL, then the text and the NUL.
    Bytes& Str(const std::string& s)
    {
        const uint16_t n = uint16_t(s.size() + 1);
        data.push_back(uint8_t(n));
        data.push_back(uint8_t(n >> 8));
        data.insert(data.end(), s.begin(), s.end());
        data.push_back(0);
        return *this;
    }
    Bytes& Append(const std::vector<uint8_t>& more)
    {
        data.insert(data.end(), more.begin(), more.end());
        return *this;
    }
};

// Reads back little-endian bytes in the same forms, from an offset on.
struct ByteReader {
    const std::vector<uint8_t>& b;
    size_t at = 0;
    uint32_t U32()
    {
        uint32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        at += 4;
        return v;
    }
    uint16_t U16()
    {
        const uint16_t v = uint16_t(b[at] | (b[at + 1] << 8));
        at += 2;
        return v;
    }
    uint8_t U8() { return b[at++]; }
    float F32()
    {
        const uint32_t u = U32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    Vector3 Vec()
    {
        const float x = F32(), y = F32();
        return {x, y, F32()};
    }
    // A file string, as Bytes::Str writes it.
    std::string Str()
    {
        const uint16_t n = U16();
        std::string s(reinterpret_cast<const char*>(b.data() + at), n ? n - 1 : 0);
        at += n;
        return s;
    }
};

// A temporary file that closes itself.
struct TempFile {
    explicit TempFile(const std::vector<uint8_t>& bytes = {}) : f(FileWith(bytes)) {}
    ~TempFile()
    {
        if (f)
            std::fclose(f);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::vector<uint8_t> Bytes() { return Contents(f); }
    FILE* f;
};

// A World made on first use, objects placed in it (the World owns them) and added to its selection.
class OnDemandWorld {
public:
    World& MakeWorld()
    {
        if (!world)
            world = std::make_unique<World>();
        return *world;
    }
    // A new object of the kind, named, at a position.
    template <typename T>
    T* PlaceNew(const char* name, const Vector3& at)
    {
        auto object = T::Create();
        object->SetName(name);
        object->SetPosition(&at);
        T* raw = object.get();
        EXPECT_TRUE(MakeWorld().AttachObject(raw));
        object.release();
        return raw;
    }
    void Select(ObjectClass* object)
    {
        object->SetFlag(OBJ_FLAG_SELECTED, true);
        MakeWorld().GetSelectionManager().AppendObject(object);
    }

    std::unique_ptr<World> world;
};

inline std::vector<uint8_t> ReadAllBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace Zint::Test
