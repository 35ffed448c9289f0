// Writes legacy level files (.ZLF) for the import tests and the fuzz seeds: the header, brush and
// occluder chunks, and raw chunks with any id and size.
#pragma once

#include "math/Vector3.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Zint::Test {

struct ZlfBrush {
    std::string name;     // stored with its NUL
    std::string folder;   // stored with its NUL
    Vector3 position;
    uint32_t skin = 0;
    uint32_t pairCount = 0;   // pairs written only up to 4; a larger count leaves the rest missing
};

// A square of four vertices with one polygon; with badIndex an edge names a vertex that is not there.
struct ZlfOccluder {
    Vector3 first, second;
    bool badIndex = false;
};

class ZlfWriter {
public:
    explicit ZlfWriter(uint32_t version = 2, const char* magic = "ZLEF")
    {
        Id(m_bytes, magic);
        U32(m_bytes, 0x12345678);
        U32(m_bytes, version);
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

    // A chunk with a payload of the given bytes.
    void Chunk(const char* id, const std::vector<uint8_t>& payload)
    {
        Id(m_bytes, id);
        U32(m_bytes, uint32_t(payload.size()));
        m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    }
    // A chunk header alone, with any size.
    void Raw(const char* id, uint32_t size)
    {
        Id(m_bytes, id);
        U32(m_bytes, size);
    }
    // A "WOBJ" chunk holding one brush sub-chunk; count -1 writes the number of brushes.
    void Objects(const std::vector<ZlfBrush>& brushes, uint32_t version = 0x60001, uint32_t objsVersion = 0x102,
                 const char* subId = "OBJS", int64_t count = -1)
    {
        std::vector<uint8_t> objs;
        U32(objs, objsVersion);
        U32(objs, count < 0 ? uint32_t(brushes.size()) : uint32_t(count));
        for (const ZlfBrush& b : brushes) {
            U32(objs, 0);
            F32(objs, b.position.x);
            F32(objs, b.position.y);
            F32(objs, b.position.z);
            for (float v : {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f})
                F32(objs, v);
            U32(objs, 0);
            Text(objs, b.name);
            Text(objs, b.folder);
            U32(objs, b.skin);
            U32(objs, 0);
            U32(objs, b.pairCount);
            for (uint32_t i = 0; i < b.pairCount && i < 4; ++i) {
                U32(objs, i);
                U32(objs, i);
            }
            U32(objs, 0);
            objs.insert(objs.end(), 24 + 8, 0);
        }
        std::vector<uint8_t> wobj;
        U32(wobj, version);
        Id(wobj, subId);
        U32(wobj, uint32_t(objs.size()));
        wobj.insert(wobj.end(), objs.begin(), objs.end());
        Chunk("WOBJ", wobj);
    }
    // An "OCLR" chunk; count -1 writes the number of occluders.
    void Occluders(const std::vector<ZlfOccluder>& occluders, uint32_t version = 256, int64_t count = -1)
    {
        std::vector<uint8_t> p;
        U32(p, version);
        U32(p, count < 0 ? uint32_t(occluders.size()) : uint32_t(count));
        for (const ZlfOccluder& o : occluders) {
            for (uint32_t n : {4u, 1u, 4u, 4u})   // vertices, polygons, edges, corners
                U32(p, n);
            const float square[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
            for (float v : square)
                F32(p, v);
            for (uint16_t e = 0; e < 4; ++e)
                for (uint16_t v : {e, uint16_t(o.badIndex && e == 2 ? 9 : (e + 1) % 4), uint16_t(0), uint16_t(0)})
                    U16(p, v);
            for (uint16_t c = 0; c < 4; ++c)
                U16(p, c);
            for (uint16_t c = 0; c < 4; ++c)
                U16(p, c);
            U16(p, 4);
            U32(p, 0);
            for (float v : {0.0f, 0.0f, 1.0f})
                F32(p, v);
            for (const Vector3* v : {&o.first, &o.second}) {
                F32(p, v->x);
                F32(p, v->y);
                F32(p, v->z);
            }
        }
        Chunk("OCLR", p);
    }

    static void U16(std::vector<uint8_t>& b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    static void U32(std::vector<uint8_t>& b, uint32_t v)
    {
        b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
    static void F32(std::vector<uint8_t>& b, float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(b, u);
    }
    static void Id(std::vector<uint8_t>& b, const char* id) { b.insert(b.end(), id, id + 4); }
    static void Text(std::vector<uint8_t>& b, const std::string& text)
    {
        U32(b, uint32_t(text.size() + 1));
        b.insert(b.end(), text.begin(), text.end());
        b.push_back(0);
    }

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace Zint::Test
