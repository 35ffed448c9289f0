// A game data writer that keeps every value as little-endian bytes in memory. Export code writes
// through IExporter; the game export's file writer and the tests read the bytes from here.
#pragma once

#include "Kernel/IExporter.h"

#include <cstdint>
#include <vector>

namespace Zint {

class MemoryExporter : public IExporter {
public:
    void WriteUChar(uint8_t value) override { m_Bytes.push_back(value); }
    void WriteChar(int8_t value) override { m_Bytes.push_back(uint8_t(value)); }
    void WriteShort(int16_t value) override { Put(uint16_t(value), 2); }
    void WriteInt(int32_t value) override { Put(uint32_t(value), 4); }
    void WriteUInt(uint32_t value) override { Put(value, 4); }
    void WriteFloat(float value) override;
    void WriteVector3(const Vector3& value) override;
    void WriteQuaternion(const Quaternion& value) override;
    // A text longer than the u16 length can count is cut so that the length still matches the bytes.
    void WriteStdString(const std::string& text) override;
    void WriteKString(const char* text) override;
    // The elements as they lie in memory (the layout only describes them).
    void WriteArray(const void* data, size_t elementSize, size_t count, const char* layout) override;
    void BeginChunk(uint32_t id) override;
    void EndChunk() override;

    const std::vector<uint8_t>& GetBytes() const { return m_Bytes; }
    size_t GetSize() const { return m_Bytes.size(); }
    void Clear()
    {
        m_Bytes.clear();
        m_OpenChunks.clear();
    }

private:
    void Put(uint32_t value, int count);
    void PutText(const char* text, size_t length);

    std::vector<uint8_t> m_Bytes;
    std::vector<size_t> m_OpenChunks;   // where each open chunk's size field lies
};

} // namespace Zint
