// Name checksums (CRC-32 of zlib) and whole-block compression.
#include "Arkive/VfsGlobals.h"

#include <cstring>
#include <zlib.h>

using namespace Zint::Vfs;

// Computes CRC-32 values for names and buffers, and packs or unpacks a whole block in a single
// zlib call. The checksum functions return 0 for null input. The block functions take the capacity
// of dst in *dstSize and replace it with the bytes produced only on success.
uint32_t VFS_GetStringCRC(const char* text)
{
    if (!text || !*text)
        return 0;
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text), uInt(std::strlen(text))));
}

// Lower-cases the text through a fixed 256-byte buffer, so no copy of the string is allocated. The
// checksum is carried from chunk to chunk: 600 characters go in as 256, 256 and 88, with the same
// result as one pass.
uint32_t VFS_GetStringLowerCRC(const char* text)
{
    if (!text || !*text)
        return 0;
    uLong crc = crc32(0, nullptr, 0);
    Bytef chunk[256];
    while (*text) {
        uInt n = 0;
        while (n < sizeof chunk && text[n]) {
            chunk[n] = Bytef(Lower(text[n]));
            ++n;
        }
        crc = crc32(crc, chunk, n);
        text += n;
    }
    return uint32_t(crc);
}

uint32_t VFS_GetBufferCRC(const void* buffer, uint32_t length)
{
    if (!buffer)
        return 0;
    return uint32_t(crc32(0, static_cast<const Bytef*>(buffer), length));
}

int VFS_CompressBlock(void* dst, uint32_t* dstSize, const void* src, uint32_t srcLength, int level)
{
    // A null src is accepted when srcLength is 0.
    if (!dstSize || *dstSize == 0 || !dst || (!src && srcLength))
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK)
        return 0;
    z.next_in = static_cast<Bytef*>(const_cast<void*>(src));
    z.avail_in = srcLength;
    z.next_out = static_cast<Bytef*>(dst);
    z.avail_out = *dstSize;
    const int status = deflate(&z, Z_FINISH);
    const uLong out = z.total_out;
    deflateEnd(&z);
    // With Z_FINISH, anything but Z_STREAM_END means the output did not fit or deflate failed. dst
    // may then hold part of the stream, while *dstSize keeps its old value.
    if (status != Z_STREAM_END)
        return 0;
    *dstSize = uint32_t(out);
    return 1;
}

int VFS_DecompressBlock(void* dst, uint32_t* dstSize, const void* src, uint32_t srcLength)
{
    if (!dst || !dstSize || !src)
        return 0;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return 0;
    z.next_in = static_cast<Bytef*>(const_cast<void*>(src));
    z.avail_in = srcLength;
    z.next_out = static_cast<Bytef*>(dst);
    z.avail_out = *dstSize;
    const int status = inflate(&z, Z_FINISH);
    const uLong out = z.total_out;
    inflateEnd(&z);
    // The stream must end within both buffers: 1000 unpacked bytes with a capacity of 500 return
    // 0, as does input that is cut short.
    if (status != Z_STREAM_END)
        return 0;
    *dstSize = uint32_t(out);
    return 1;
}

// Covers zlib's codes from 2 down to -6; the texts are literals, so the caller must not free them.
const char* Zint::Vfs::ZlibStatusText(int status)
{
    switch (status) {
    case 0: return "Compress/Decompress (No Error)";
    case 1: return "Compress/Decompress (Stream End)";
    case 2: return "Compress/Decompress (Need dictionary)";
    case -1: return "Compress/Decompress (ERRNO)";
    case -2: return "Compress/Decompress (Stream error)";
    case -3: return "Compress/Decompress (Data corrupted)";
    case -4: return "Compress/Decompress (Memory not enought or corrupted)";
    case -5: return "Comrpess/Decompress (Buffer corrupted)";
    case -6: return "Compress/Decompress (Incorrect version)";
    default: return "Compress/Decompress (Undefined)";
    }
}
