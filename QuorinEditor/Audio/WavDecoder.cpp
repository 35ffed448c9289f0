/*
 * Reads a WAV file's header once in Open and afterwards serves its PCM by byte position. Open
 * keeps the format and the place and size of the data chunk. Rewind and SeekTime only set
 * m_Position, and Read moves the stream there before it copies. Each refusal in Open goes through
 * RefuseOpen, so the caller can ask GetError for the reason.
 */
#include "Audio/StreamDecoder.h"

#include "Arkive/Arkive.h"
#include "Kernel/Report.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

namespace Zint {

namespace {

// The chunk tags as dwords with the first letter in the lowest byte: "RIFF" is 52 49 46 46 in the
// file and 0x46464952 here.
constexpr uint32_t kRiff = 0x46464952, kWave = 0x45564157, kFmt = 0x20746D66, kData = 0x61746164;

} // namespace

std::unique_ptr<StreamDecoder> CreateStreamDecoder(const char* name)
{
    // A null name or one without a dot gets the WAV decoder.
    const char* dot = name ? std::strrchr(name, '.') : nullptr;
    if (dot && strcasecmp(dot + 1, "ogg") == 0)
        return std::make_unique<OggDecoder>();
    return std::make_unique<WavDecoder>();
}

bool WavDecoder::Open(const char* path)
{
    if (!ZINT_CHECK_TEXT(path && *path, "strFileName"))
        return false;
    Close();
    m_Error.clear();
    m_Stream = VFS_OpenFile(path, VFS_OPEN_EXISTING);
    // Every refusal after this one leaves m_Stream set, until Close or the next Open.
    if (!m_Stream)
        return RefuseOpen("no such file");
    IFileStream& s = *m_Stream;
    m_Position = 0;
    const uint32_t fileSize = s.GetSize();
    // The five dwords read up to the format size take 20 bytes.
    if (fileSize < 20)
        return RefuseOpen("the file holds " + std::to_string(fileSize) + " bytes, too few for a WAV header");
    if (!s.Seek(0, VFS_SEEK_SET) || s.ReadDword() != kRiff)
        return RefuseOpen("no RIFF header");
    s.ReadDword(); // the RIFF size is not compared with anything
    if (s.ReadDword() != kWave)
        return RefuseOpen("a RIFF file that is not WAVE");
    if (s.ReadDword() != kFmt)
        return RefuseOpen("no format chunk after the WAVE header");
    const uint32_t formatSize = s.ReadDword();
    // The upper limit keeps the read inside the 18 bytes of the buffer below.
    if (formatSize < 16 || formatSize > 18)
        return RefuseOpen("a format chunk of " + std::to_string(formatSize) + " bytes (16 to 18 are read)");
    uint8_t bytes[18] = {};
    if (!s.Read(bytes, formatSize))
        return RefuseOpen("the format chunk is cut short");
    // Little-endian fields: the bytes 44 AC 00 00 at offset 4 give the rate 0xAC44, 44100.
    auto u16 = [&](int at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](int at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    m_Format.formatTag = u16(0);
    m_Format.channels = u16(2);
    m_Format.samplesPerSec = u32(4);
    m_Format.avgBytesPerSec = u32(8);
    m_Format.blockAlign = u16(12);
    m_Format.bitsPerSample = u16(14);
    m_Format.extraSize = 0;
    if (m_Format.formatTag != 1)
        return RefuseOpen("format tag " + std::to_string(m_Format.formatTag) + " is not PCM (1)");
    if (m_Format.channels == 0 || m_Format.channels > 2)
        return RefuseOpen(std::to_string(m_Format.channels) + " channels (1 or 2 are played)");
    // Chunks before the data are skipped by their size alone.
    for (;;) {
        if (s.Tell() + 8 > fileSize)
            return RefuseOpen("no data chunk");
        const uint32_t id = s.ReadDword();
        const uint32_t size = s.ReadDword();
        if (id == kData) {
            m_DataOffset = s.Tell();
            m_DataSize = size;
            // Subtracting avoids the 32-bit wrap that offset plus size could have. With 144 bytes
            // and data at 44, a size of 100 passes and 101 is refused.
            if (size > fileSize - m_DataOffset)
                return RefuseOpen("the data chunk gives " + std::to_string(size) + " bytes, the file holds " +
                                  std::to_string(fileSize - m_DataOffset) + " after it");
            return true;
        }
        if (size > fileSize - s.Tell() || !s.Seek(int32_t(size), VFS_SEEK_CUR))
            return RefuseOpen("a chunk before the data runs past the end of the file");
    }
}

void WavDecoder::Close()
{
    if (m_Stream)
        VFS_CloseFile(m_Stream);
    m_Stream = nullptr;
}

bool WavDecoder::Rewind()
{
    m_Position = 0;
    return m_Stream != nullptr;
}

bool WavDecoder::SeekTime(float seconds)
{
    if (!m_Stream || seconds < 0.0f)
        return false;
    // Cutting to whole frames first keeps the position on a frame boundary: 0.5 s at 44100 Hz with
    // 4-byte frames is 22050 * 4 = 88200.
    const double byte = double(m_Format.blockAlign) * double(uint64_t(double(seconds) * m_Format.samplesPerSec));
    if (byte > double(m_DataSize))
        return false;
    m_Position = uint32_t(byte);
    return true;
}

bool WavDecoder::Read(void* buffer, int bytes, int& bytesRead)
{
    bytesRead = 0;
    if (!m_Stream)
        return false;
    const int64_t remaining = int64_t(m_DataSize) - int64_t(m_Position);
    if (remaining < 0)
        return false;
    const int n = int(std::min<int64_t>(std::max(bytes, 0), remaining));
    // The end of the data is a success with 0 bytes read.
    if (n == 0)
        return true;
    // Another opener of the file may have moved the stream they share.
    const uint32_t at = m_DataOffset + m_Position;
    if (m_Stream->Tell() != at && !m_Stream->Seek(int32_t(at), VFS_SEEK_SET))
        return false;
    if (!m_Stream->Read(buffer, uint32_t(n)))
        return false;
    // Advanced only after a full read, so a failed one can be repeated from the same place.
    m_Position += uint32_t(n);
    bytesRead = n;
    return true;
}

} // namespace Zint
