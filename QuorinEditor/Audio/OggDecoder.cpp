/*
 * Decodes Ogg Vorbis files from the virtual file system into 16-bit PCM through vorbisfile. Open
 * puts a File on the heap, gives vorbisfile four callbacks that work on it, and derives the wave
 * format and byte length from what vorbisfile reports. Read, Rewind and SeekTime then go through
 * vorbisfile, which fetches raw bytes by the callbacks; with no open file they return false. Close
 * has vorbisfile close the stream before the File is freed.
 */
#include "Audio/StreamDecoder.h"

#include "Arkive/Arkive.h"
#include "Kernel/Report.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>

namespace Zint {

// The file system hands every opener of a name the same stream, so a decoder keeps its own position
// and puts the stream there before each read.
struct OggDecoder::File {
    OggVorbis_File vf{};
    IFileStream* stream = nullptr;
    uint32_t position = 0;
    uint32_t size = 0;   // read once: asking a disk stream costs a flush and a system call
};

namespace {

// Returns a byte count, which equals the item count vorbisfile expects because size is 1. The end
// of the data and a failed seek or read both give 0.
size_t ReadCallback(void* ptr, size_t size, size_t count, void* source)
{
    auto* file = static_cast<OggDecoder::File*>(source);
    size_t bytes = size * count;
    if (bytes == 0 || !file->stream)
        return 0;
    ZINT_ASSERT_TEXT(size == 1, "size == 1");
    IFileStream& s = *file->stream;
    const uint32_t size32 = file->size, at = file->position;
    // Clamped to what is left: at position 9000 of 10000, a request for 2048 yields 1000 and the
    // next call yields 0.
    bytes = std::min<size_t>(bytes, at < size32 ? size32 - at : 0);
    if (bytes == 0)
        return 0;
    if (s.Tell() != at && !s.Seek(int32_t(at), VFS_SEEK_SET))
        return 0;
    // A stream read gives all the bytes or fails.
    if (!s.Read(ptr, uint32_t(bytes)))
        return 0;
    file->position = at + uint32_t(bytes);
    return bytes;
}

int SeekCallback(void* source, ogg_int64_t offset, int origin)
{
    auto* file = static_cast<OggDecoder::File*>(source);
    if (!file->stream)
        return -1;
    IFileStream& s = *file->stream;
    // An offset relative to the current place needs the shared stream back at this decoder's own
    // position first.
    if (s.Tell() != file->position && !s.Seek(int32_t(file->position), VFS_SEEK_SET))
        return -1;
    if (!s.Seek(int32_t(uint32_t(offset)), origin))
        return -1;
    file->position = s.Tell();
    return 0;
}

int CloseCallback(void* source)
{
    auto* file = static_cast<OggDecoder::File*>(source);
    if (file->stream)
        VFS_CloseFile(file->stream);
    file->stream = nullptr;
    return 0;
}

long TellCallback(void* source)
{
    auto* file = static_cast<OggDecoder::File*>(source);
    return file->stream ? long(file->position) : -1;
}

} // namespace

OggDecoder::OggDecoder() = default;
OggDecoder::~OggDecoder() { Close(); }

bool OggDecoder::Open(const char* path)
{
    Close();
    m_Error.clear();
    IFileStream* stream = path ? VFS_OpenFile(path, VFS_OPEN_EXISTING) : nullptr;
    if (!stream)
        return RefuseOpen("no such file");
    auto file = std::make_unique<File>();
    file->stream = stream;
    file->size = stream->GetSize();
    if (!stream->Seek(0, VFS_SEEK_SET)) {
        VFS_CloseFile(stream);
        return RefuseOpen("the file cannot be read from its start");
    }
    const ov_callbacks callbacks = {ReadCallback, SeekCallback, CloseCallback, TellCallback};
    if (ov_open_callbacks(file.get(), &file->vf, nullptr, 0, callbacks) < 0) {
        // After a failed open vorbisfile does not call the close callback, so the stream is closed
        // here; further down ov_clear does it.
        VFS_CloseFile(stream);
        return RefuseOpen("not an Ogg Vorbis stream");
    }
    const vorbis_info* vi = ov_info(&file->vf, -1);
    if (!vi || vi->channels <= 0 || vi->channels > 255) {
        ov_clear(&file->vf);
        return RefuseOpen(vi ? std::to_string(vi->channels) + " channels" : "no stream information");
    }
    m_Format.formatTag = 1;
    m_Format.channels = uint16_t(vi->channels);
    m_Format.samplesPerSec = uint32_t(vi->rate);
    m_Format.bitsPerSample = 16;
    m_Format.blockAlign = uint16_t(2 * vi->channels);
    m_Format.avgBytesPerSec = m_Format.blockAlign * m_Format.samplesPerSec;
    m_Format.extraSize = 0;
    // An unknown length is reported as a negative total and becomes 0. The byte count stops at
    // UINT32_MAX: 2^30 stereo frames of 4 bytes would make 2^32, one too many.
    const ogg_int64_t total = ov_pcm_total(&file->vf, -1);
    const ogg_int64_t bytes = total > 0 ? total * m_Format.blockAlign : 0;
    m_Length = uint32_t(std::min<ogg_int64_t>(bytes, UINT32_MAX));
    // vorbisfile holds the address of the File, which stays the same when the unique_ptr moves.
    m_File = std::move(file);
    return true;
}

void OggDecoder::Close()
{
    if (m_File)
        ov_clear(&m_File->vf);
    m_File.reset();
    m_Bitstream = 0;
}

bool OggDecoder::Rewind() { return m_File && ov_raw_seek(&m_File->vf, 0) == 0; }

bool OggDecoder::SeekTime(float seconds) { return m_File && ov_time_seek(&m_File->vf, double(seconds)) == 0; }

// One call may give fewer bytes than asked, so a caller that needs a full buffer has to loop. True
// with bytesRead 0 for a positive request is the end of the stream; an error or a gap in the data
// returns false.
bool OggDecoder::Read(void* buffer, int bytes, int& bytesRead)
{
    bytesRead = 0;
    if (!m_File)
        return false;
    if (bytes <= 0)
        return true;
    const long got = ov_read(&m_File->vf, static_cast<char*>(buffer), bytes, 0, 2, 1, &m_Bitstream);
    if (got < 0)
        return false;
    bytesRead = int(got);
    return true;
}

} // namespace Zint
