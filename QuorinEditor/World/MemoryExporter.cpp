/*
 * Appends each value to one growing byte buffer, with multi-byte integers, floats and text counts
 * going through Put, lowest byte first. Chunks may nest: BeginChunk remembers where its size field
 * lies and EndChunk fills in the latest one, so the calls must pair up.
 */
#include "World/MemoryExporter.h"

#include <cstring>

namespace Zint {

void MemoryExporter::Put(uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        m_Bytes.push_back(uint8_t(value >> (8 * i)));
}

void MemoryExporter::WriteFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Put(bits, 4);
}

void MemoryExporter::WriteVector3(const Vector3& value)
{
    WriteFloat(value.x);
    WriteFloat(value.y);
    WriteFloat(value.z);
}

void MemoryExporter::WriteQuaternion(const Quaternion& value)
{
    WriteFloat(value.x);
    WriteFloat(value.y);
    WriteFloat(value.z);
    WriteFloat(value.w);
}

void MemoryExporter::PutText(const char* text, size_t length)
{
    constexpr size_t kLongest = 0xFFFE;   // the count includes the NUL
    // With the NUL, 0xFFFE characters count as 0xFFFF, the most two bytes hold; one more would
    // store 0.
    if (length > kLongest)
        length = kLongest;
    Put(uint32_t(length + 1), 2);
    m_Bytes.insert(m_Bytes.end(), text, text + length);
    m_Bytes.push_back(0);
}

void MemoryExporter::WriteStdString(const std::string& text) { PutText(text.c_str(), std::strlen(text.c_str())); }

void MemoryExporter::WriteKString(const char* text)
{
    if (!text)
        text = "";
    PutText(text, std::strlen(text));
}

void MemoryExporter::WriteArray(const void* data, size_t elementSize, size_t count, const char* layout)
{
    (void)layout;
    if (!data || elementSize == 0 || count == 0)
        return;
    const auto* p = static_cast<const uint8_t*>(data);
    m_Bytes.insert(m_Bytes.end(), p, p + elementSize * count);
}

void MemoryExporter::BeginChunk(uint32_t id)
{
    Put(id, 4);
    m_OpenChunks.push_back(m_Bytes.size());
    Put(0, 4);
}

void MemoryExporter::EndChunk()
{
    if (m_OpenChunks.empty())
        return;
    const size_t at = m_OpenChunks.back();
    m_OpenChunks.pop_back();
    // The size leaves out the id and the size field itself, so a chunk holding one WriteInt stores
    // 4. A nested chunk counts in full, header included.
    const uint32_t size = uint32_t(m_Bytes.size() - at - 4);
    for (int i = 0; i < 4; ++i)
        m_Bytes[at + size_t(i)] = uint8_t(size >> (8 * i));
}

} // namespace Zint
