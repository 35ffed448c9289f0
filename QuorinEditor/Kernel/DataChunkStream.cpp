/*
 * Reads one chunk from a stream: an id and a payload size, then that many bytes into memory the
 * chunk allocates, refusing a size the stream cannot hold.
 */
#include "Arkive/Arkive.h"
#include "Kernel/DataChunk.h"
#include "Kernel/Report.h"
#include "Platform/win32/HostMemory.h"

namespace Zint {

bool DataChunk::ReadChunk(IFileStream* stream, DataChunk& chunk)
{
    if (!stream)
        return false;
    const uint32_t total = stream->GetSize();
    uint32_t position = stream->Tell();
    // Testing position first keeps the unsigned subtraction from wrapping when the stream stands
    // past its end.
    if (position > total || total - position < kHeaderSize)
        return false;
    const uint32_t id = stream->ReadDword();
    const uint32_t size = stream->ReadDword();
    position = stream->Tell();
    if (position > total || size > total - position)
        return false;   // the payload is not all there; the header stays consumed
    uint8_t* payload = chunk.AllocatePayload(id, size);
    HostPrepareBulkBuffer(payload, size);
    if (size > 0 && stream->Read(payload, size) != 1) {
        LogPrint("WARNING: Failed to read chunk 0x%X of %u bytes", id, size);
        chunk.Free();
        return false;
    }
    return true;
}

} // namespace Zint
