/*
 * Guards the reads and seeks of effect files by checking them against the stream's size first.
 */
#include "EffectSystem/EffectStream.h"

#include <cstdint>

namespace Zint {

uint32_t StreamBytesLeft(IFileStream* stream)
{
    if (!stream)
        return 0;
    const uint32_t size = stream->GetSize(), at = stream->Tell();
    // Without the test, a position past the size would wrap to a huge unsigned remainder.
    return at <= size ? size - at : 0;
}

bool ReadStreamBytes(IFileStream* stream, void* dst, uint32_t n)
{
    if (n == 0)
        return true;
    if (n > StreamBytesLeft(stream))
        return false;
    return stream->Read(dst, n) == 1;
}

bool SeekStreamTo(IFileStream* stream, uint64_t position)
{
    if (!stream || position > stream->GetSize() || position > uint64_t(INT32_MAX))
        return false;
    return stream->Seek(int32_t(position), VFS_SEEK_SET) == 1;
}

bool StreamCanHold(IFileStream* stream, int32_t count, uint32_t itemSize)
{
    // The product needs 64 bits: 0x40000000 items of 8 bytes would wrap to 0 in 32.
    return count >= 0 && uint64_t(uint32_t(count)) * itemSize <= StreamBytesLeft(stream);
}

} // namespace Zint
