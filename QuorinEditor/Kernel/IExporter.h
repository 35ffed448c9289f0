// The binary writer of game data. Each value is written in the exporter's byte order, in call order.
// The game export's file writer implements it; callers only see this interface.
#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Zint {

class IExporter {
public:
    virtual ~IExporter() = default;

    virtual void WriteUChar(uint8_t value) = 0;     // 1 byte
    virtual void WriteChar(int8_t value) = 0;       // 1 byte
    virtual void WriteShort(int16_t value) = 0;     // 2 bytes
    virtual void WriteInt(int32_t value) = 0;       // 4 bytes
    virtual void WriteUInt(uint32_t value) = 0;     // 4 bytes
    virtual void WriteFloat(float value) = 0;       // 4-byte float
    virtual void WriteVector3(const Vector3& value) = 0;        // three floats
    virtual void WriteQuaternion(const Quaternion& value) = 0;  // x, y, z, w
    // u16 length counting the NUL, then the bytes and the NUL.
    virtual void WriteStdString(const std::string& text) = 0;
    virtual void WriteKString(const char* text) = 0;
    // count elements of elementSize bytes; layout gives each element's value types ("fff", "w", "b").
    virtual void WriteArray(const void* data, size_t elementSize, size_t count, const char* layout) = 0;
    // Opens a chunk: the u32 id and a u32 size that EndChunk sets to the payload's size. Chunks nest,
    // each closed innermost first. A writer that cannot go back leaves the size 0.
    virtual void BeginChunk(uint32_t id) { WriteUInt(id); WriteUInt(0); }
    virtual void EndChunk() {}
};

} // namespace Zint
