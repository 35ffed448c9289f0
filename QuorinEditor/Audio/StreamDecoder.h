// Stream decoders: PCM from Ogg Vorbis files (libvorbisfile over an Arkive stream) and from RIFF
// WAVE files with PCM data, read through the virtual file system, so a file may come from the game
// folder or from a resource archive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class IFileStream;

namespace Zint {

// The PCM format of decoded data.
struct WaveFormat {
    uint16_t formatTag = 0;       // 1 PCM
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
};

class StreamDecoder {
public:
    StreamDecoder() = default;
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    virtual bool Open(const char* path) = 0;
    virtual void Close() = 0;
    virtual bool Rewind() = 0;
    virtual bool SeekTime(float seconds) = 0;
    // Up to `bytes` bytes into the buffer; fewer at the end, 0 after it.
    virtual bool Read(void* buffer, int bytes, int& bytesRead) = 0;
    // Bytes of decoded data.
    virtual uint32_t GetLength() const = 0;
    virtual ~StreamDecoder() = default;

    const WaveFormat& GetFormat() const { return m_Format; }
    // Why the last Open failed, in words ("format tag 3 is not PCM"); empty after a successful one.
    const std::string& GetError() const { return m_Error; }

protected:
    // Keeps the reason and fails the Open.
    bool RefuseOpen(std::string why)
    {
        m_Error = std::move(why);
        return false;
    }

    WaveFormat m_Format;
    std::string m_Error;
};

class OggDecoder : public StreamDecoder {
public:
    OggDecoder();
    ~OggDecoder() override;
    bool Open(const char* path) override;
    void Close() override;
    bool Rewind() override;
    bool SeekTime(float seconds) override;
    bool Read(void* buffer, int bytes, int& bytesRead) override;
    uint32_t GetLength() const override { return m_File ? m_Length : 0; }

    struct File;

private:
    std::unique_ptr<File> m_File;
    uint32_t m_Length = 0;
    int m_Bitstream = 0;
};

class WavDecoder : public StreamDecoder {
public:
    // Data chunks that claim more bytes than the file holds are refused, so a decoder never reads
    // past its file.
    ~WavDecoder() override { Close(); }
    bool Open(const char* path) override;
    void Close() override;
    bool Rewind() override;
    bool SeekTime(float seconds) override;
    bool Read(void* buffer, int bytes, int& bytesRead) override;
    uint32_t GetLength() const override { return m_Stream ? m_DataSize : 0; }
    // The file opened; after a failed Open it tells a file that is not a readable WAV from a
    // missing one.
    bool IsFileOpen() const { return m_Stream != nullptr; }
    uint32_t GetDataOffset() const { return m_DataOffset; }

private:
    IFileStream* m_Stream = nullptr;
    uint32_t m_DataOffset = 0;
    uint32_t m_DataSize = 0;
    uint32_t m_Position = 0;   // bytes of the data read (the stream may be shared with other openers)
};

// An OggDecoder for names whose text after the last "." is "ogg" in any case, else a WavDecoder;
// not opened.
std::unique_ptr<StreamDecoder> CreateStreamDecoder(const char* name);

} // namespace Zint
