// The effect tests' fixture: a fixed clock for the effects' generator (so every run makes the same
// table and particles), a log that keeps every message, a scratch folder, and streams over bytes.
#pragma once

#include "EffectSystem/EffectRandom.h"
#include "EffectSystem/tests/ZefWriter.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Platform/win32/tests/TempFolder.h"

#include "Arkive/Arkive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Zint::Test {

inline uint32_t FixedEffectClock() { return 4242u; }

// A stream over bytes, through a memory file of a name of its own; given back when it goes.
class ByteStream {
public:
    explicit ByteStream(const std::vector<uint8_t>& bytes) : m_Bytes(bytes)
    {
        static int serial = 0;
        m_Name = "effect_test_" + std::to_string(++serial) + ".zef";
        if (m_Bytes.empty())
            m_Bytes.push_back(0);   // a memory file holds at least a byte; the stream is cut below
        VFS_AddMemoryFile(m_Name.c_str(), m_Bytes.data(), int(bytes.size()));
        m_Stream = VFS_OpenFile(m_Name.c_str(), VFS_OPEN_EXISTING);
    }
    ~ByteStream()
    {
        if (m_Stream)
            VFS_CloseFile(m_Stream);
        VFS_RemoveMemoryFile(m_Name.c_str(), 0);
    }
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;
    IFileStream* Get() const { return m_Stream; }
    const std::string& Name() const { return m_Name; }

private:
    std::vector<uint8_t> m_Bytes;
    std::string m_Name;
    IFileStream* m_Stream = nullptr;
};

class EffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!VFS_IsInit())
            VFS_Init();
        SetEffectClock(&FixedEffectClock);
        EffectSrand(FixedEffectClock());
    }
    void TearDown() override { SetEffectClock(nullptr); }

    // Writes the bytes into the scratch folder; the file's path.
    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = folder / name.c_str();
        WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
    int Asserts() const { return log.Errors(); }
    bool Saw(const std::string& part) const { return log.Saw(part); }

    TempFolder folder{"zint_effects"};
    ScopedCollect log;
};

// Little-endian reads of written bytes.
inline uint32_t U32At(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
inline float F32At(const std::vector<uint8_t>& b, size_t at)
{
    float v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

} // namespace Zint::Test
