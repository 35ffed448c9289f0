// IResourceFile reading: stored bytes, deciphering, unpacking whole or streamed, to memory or to disk.
#include "Arkive/ArchiveInternal.h"

#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

#include <algorithm>
#include <zlib.h>

using namespace Zint;
using namespace Zint::Vfs;

// Deciphers the first span of stored bytes in place when the entry is enciphered.
static int DecipherSpan(const BlowfishCipher* cipher, uint8_t* data, uint32_t storedSize,
                        const char** failure)
{
    // ReadArchive makes a cipher only when the header's seed is nonzero, so an entry flagged as
    // enciphered in an archive with seed 0 ends here.
    if (!cipher) {
        *failure = "No decryptor specified!.";
        return 0;
    }
    // The span follows from the stored size of the whole entry, not from the piece in memory, so
    // callers pass node->storedSize even when they have read only the first piece.
    const uint32_t span = BlowfishCipher::SpanFor(storedSize);
    if (span == 0 || cipher->Decipher(data, span, data) != span) {
        *failure = "Decryption error";
        return 0;
    }
    return 1;
}

// Unpacks an entry into `dst` (which holds its unpacked size). Compressed data is read in pieces and
// inflated straight into the destination, so no copy of the whole stored entry is made.
int IResourceFile::UnpackToMem(VFSR_NODEHDR* node, void* dst)
{
    // Nothing is stored, so `dst` stays untouched; ValidNode accepts such an entry only when its
    // unpacked size is 0 too.
    if (node->storedSize == 0)
        return 1;
    // Level 0 means the bytes are stored unpacked. The smaller of both sizes bounds the read, so
    // it cannot run past `dst`.
    if (node->level == 0) {
        if (!ReadAt(m_file, node->offset, dst, std::min(node->size, node->storedSize)))
            return ThrowError(VFSR_ERR_READ, "Resource");
        return 1;
    }
    // The buffer is a member kept between calls and only grows here. It may be larger than this
    // entry needs, so the loop below counts with pieceSize and not with m_piece.size().
    const uint32_t pieceSize = std::min(node->storedSize, kPieceIn);
    if (m_piece.size() < pieceSize && !TryResize(m_piece, pieceSize))
        return ThrowError(VFSR_ERR_NO_MEM, m_path.c_str());
    z_stream z{};
    // ThrowError takes its text for decompression errors from m_zlibStatus, so the status has to
    // be stored before each such report.
    m_zlibStatus = inflateInit(&z);
    if (m_zlibStatus != Z_OK)
        return ThrowError(VFSR_ERR_DECOMPRESS, node->name);
    // Frees the inflate state on every return below; it is declared only after inflateInit has
    // succeeded.
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};
    z.next_out = static_cast<Bytef*>(dst);
    // The whole destination is offered once and never refilled, so inflate itself cannot write
    // more than the entry's size.
    z.avail_out = node->size;
    int status = Z_OK;
    for (uint32_t done = 0; done < node->storedSize && status != Z_STREAM_END;) {
        const uint32_t n = std::min(pieceSize, node->storedSize - done);
        // The sum is made in 64 bits because a 32-bit offset plus `done` could wrap.
        if (!ReadAt(m_file, int64_t(node->offset) + done, m_piece.data(), n))
            return ThrowError(VFSR_ERR_READ, "Resource");
        // Only the start of an entry is enciphered, and it must be deciphered before inflate sees
        // it. The test relies on `done` still being 0, so it comes before the addition below.
        if (done == 0 && (node->flags & VFSR_FLAG_ENCIPHERED)) {
            const char* failure = nullptr;
            if (!DecipherSpan(m_cipher.get(), m_piece.data(), node->storedSize, &failure))
                return ThrowError(VFSR_ERR_UNDEFINED, failure);
        }
        done += n;
        z.next_in = m_piece.data();
        z.avail_in = n;
        status = inflate(&z, Z_NO_FLUSH);
        if ((status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) ||
            (status != Z_STREAM_END && z.avail_in > 0)) { // corrupt, or more output than the entry's size
            // Input left over with Z_OK or Z_BUF_ERROR means the destination is full. Z_OK would
            // give a misleading text, so a data error is reported instead.
            m_zlibStatus = status == Z_OK || status == Z_BUF_ERROR ? Z_DATA_ERROR : status;
            return ThrowError(VFSR_ERR_DECOMPRESS, node->name);
        }
    }
    // Catches a stream that is cut short or unpacks to less than promised: with a size of 1000, a
    // stream that ends properly after 900 bytes still fails.
    if (status != Z_STREAM_END || z.total_out != node->size) {
        m_zlibStatus = Z_DATA_ERROR;
        return ThrowError(VFSR_ERR_DECOMPRESS, node->name);
    }
    return 1;
}

// The checks both extractions make before they start.
VFSR_NODEHDR* IResourceFile::EntryToExtract(const char* path, const void* destination)
{
    // The order of the tests matters: GetFile is reached only with a non-null path and an open
    // archive. Each failing branch reports its error and falls through to the null return.
    ResetErrors(true);
    if (!destination)
        ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    else if (!path)
        ThrowError(VFSR_ERR_OPEN_FILE, "NULL");
    else if (!m_opened || !m_file)
        ThrowError(VFSR_ERR_UNDEFINED, "Resource is closed");
    else if (VFSR_NODEHDR* node = GetFile(path))
        return node;
    else
        ThrowError(VFSR_ERR_OPEN_FILE, path);
    return nullptr;
}

// The caller must provide room for the entry's full unpacked size, as nothing here can check it.
// After a failure `dst` may hold part of the data.
int IResourceFile::ExtractFile_ToMem(const char* path, void* dst)
{
    VFSR_NODEHDR* node = EntryToExtract(path, dst);
    return node ? UnpackToMem(node, dst) : 0;
}

// Memory use stays at two fixed buffers whatever the entry's size. The caller handles a stored
// size of 0 beforehand, and discards what was already written to `out` when this returns 0.
int IResourceFile::ExtractStreamed(VFSR_NODEHDR* node, FILE* out, const char* diskPath)
{
    std::vector<uint8_t> in, outBuf;
    if (!TryResize(in, kPieceIn) || !TryResize(outBuf, kPieceOut))
        return ThrowError(VFSR_ERR_NO_MEM, m_path.c_str());
    // 64 bits keep the percentage from overflowing: 50,000,000 of 100,000,000 bytes gives
    // 5,000,000,000 before the division, which is 50 percent but too large for 32 bits.
    const uint64_t total = node->storedSize;
    uint64_t done = 0;
    if (node->level == 0) {
        while (done < total) {
            const uint32_t n = uint32_t(std::min<uint64_t>(kPieceOut, total - done));
            if (!ReadAt(m_file, int64_t(node->offset) + int64_t(done), outBuf.data(), n))
                return ThrowError(VFSR_ERR_READ, m_path.c_str());
            if (HostWrite(out, outBuf.data(), n) != n)
                return ThrowError(VFSR_ERR_WRITE, diskPath);
            done += n;
            Status(m_path.c_str(), diskPath, uint8_t(done * 100 / total));
        }
        return 1;
    }
    z_stream z{};
    m_zlibStatus = inflateInit(&z);
    if (m_zlibStatus != Z_OK)
        return ThrowError(VFSR_ERR_DECOMPRESS, m_path.c_str());
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};
    uint64_t produced = 0;
    bool first = true;
    int status = Z_OK;
    while (done < total && status != Z_STREAM_END) {
        const uint32_t n = uint32_t(std::min<uint64_t>(kPieceIn, total - done));
        if (!ReadAt(m_file, int64_t(node->offset) + int64_t(done), in.data(), n))
            return ThrowError(VFSR_ERR_READ, m_path.c_str());
        if (first && (node->flags & VFSR_FLAG_ENCIPHERED)) {
            const char* failure = nullptr;
            // The span never exceeds 1024 bytes, so it lies inside the first piece.
            if (!DecipherSpan(m_cipher.get(), in.data(), node->storedSize, &failure))
                return ThrowError(VFSR_ERR_UNDEFINED, failure);
        }
        first = false;
        done += n;
        z.next_in = in.data();
        z.avail_in = n;
        // One input piece can fill the output buffer many times, so inflate is called until it
        // leaves room. If the output ended exactly at the buffer's end, the extra call makes no
        // progress and returns Z_BUF_ERROR with `have` at 0, which is harmless.
        do {
            z.next_out = outBuf.data();
            z.avail_out = kPieceOut;
            status = inflate(&z, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                m_zlibStatus = status;
                return ThrowError(VFSR_ERR_DECOMPRESS, m_path.c_str());
            }
            const uint32_t have = kPieceOut - z.avail_out;
            produced += have;
            // Tested before the write, so bytes beyond the entry's size never reach the file.
            if (produced > node->size)
                return ThrowError(VFSR_ERR_UNDEFINED, "Can't decompress, wrong depack value");
            if (have && HostWrite(out, outBuf.data(), have) != have)
                return ThrowError(VFSR_ERR_WRITE, diskPath);
        } while (z.avail_out == 0 && status != Z_STREAM_END);
        // Progress counts stored bytes consumed, not bytes written.
        Status(m_path.c_str(), diskPath, uint8_t(done * 100 / total));
    }
    if (status != Z_STREAM_END || produced != node->size) {
        m_zlibStatus = Z_DATA_ERROR;
        return ThrowError(VFSR_ERR_DECOMPRESS, m_path.c_str());
    }
    return 1;
}

int IResourceFile::ExtractFile_ToFile(const char* path, const char* diskPath)
{
    // The disk path stands in as the destination for the null check. The lookup comes before Open,
    // so a missing entry creates no file.
    VFSR_NODEHDR* node = EntryToExtract(path, diskPath);
    if (!node)
        return 0;
    // Written to a temporary file that replaces the disk file only when all of it is there: a failed
    // extraction leaves the file that was there as it was.
    SafeSaveFile out;
    if (!out.Open(HostRealPath(diskPath)))
        return ThrowError(VFSR_ERR_CREATE_FILE, diskPath);
    int ok = 1;
    // Nothing is written, and the commit below still puts an empty file in place.
    if (node->storedSize == 0) {
        ok = 1;
    } else if (node->size < kWholeLimit) {
        std::vector<uint8_t> data;
        // UnpackToMem reports its own failure, so its branch is empty and only `ok` carries the
        // result on.
        if (!TryResize(data, node->size))
            ok = ThrowError(VFSR_ERR_NO_MEM, m_path.c_str());
        else if (!(ok = UnpackToMem(node, data.data())))
            ;
        else if (!out.Write(data.data(), data.size()))
            ok = ThrowError(VFSR_ERR_WRITE, diskPath);
        if (ok)
            Status(m_path.c_str(), diskPath, 100);
    } else {
        ok = ExtractStreamed(node, out.File(), diskPath);
    }
    if (!ok) {
        out.Abandon();
        return 0;
    }
    if (!out.Commit())
        return ThrowError(VFSR_ERR_WRITE, diskPath);
    return 1;
}
