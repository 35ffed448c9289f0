// Little-endian readers and writers of the small geometry records stored inside level and model files.
// A reader never moves past its bytes: a short read fails, leaves the cursor and zeroes the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Kernel/LittleEndian.h"
#include "math/Vector3.h"

namespace Zint {

class RecordReader {
public:
    RecordReader(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}

    size_t Remaining() const { return m_size - m_pos; }
    size_t Position() const { return m_pos; }
    bool Has(size_t bytes) const { return bytes <= Remaining(); }
    // True when count elements of elementSize bytes are all there.
    bool HasArray(size_t count, size_t elementSize) const { return count <= Remaining() / elementSize; }

    bool Bytes(void* out, size_t n) {
        if (n == 0)
            return true;   // nothing to copy, and the buffer may be empty
        if (!Has(n)) {
            std::memset(out, 0, n);
            return false;
        }
        std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    bool U8(uint8_t& v) { return Bytes(&v, 1); }
    bool U16(uint16_t& v) {
        uint8_t b[2];
        const bool ok = Bytes(b, 2);
        v = ReadLE16(b);
        return ok;
    }
    bool U32(uint32_t& v) {
        uint8_t b[4];
        const bool ok = Bytes(b, 4);
        v = ReadLE32(b);
        return ok;
    }
    bool I32(int32_t& v) {
        uint32_t u;
        const bool ok = U32(u);
        v = int32_t(u);
        return ok;
    }
    bool F32(float& v) {
        uint32_t u;
        const bool ok = U32(u);
        std::memcpy(&v, &u, 4);
        return ok;
    }
    bool Vec3(Vector3& v) { return F32(v.x) && F32(v.y) && F32(v.z); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

class RecordWriter {
public:
    explicit RecordWriter(std::vector<uint8_t>& out) : m_out(out) {}
    void U8(uint8_t v) { m_out.push_back(v); }
    void U16(uint16_t v) { m_out.insert(m_out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    void U32(uint32_t v) { m_out.insert(m_out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    void Vec3(const Vector3& v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }

private:
    std::vector<uint8_t>& m_out;
};

}  // namespace Zint
