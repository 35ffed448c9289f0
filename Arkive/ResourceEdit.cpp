// IResourceFile editing: adding entries (whole or streamed), directories, removal with compaction,
// renaming with re-keying, recompression and enciphering.
#include "Arkive/ArchiveInternal.h"

#include "Platform/win32/DirScan.h"
#include "Platform/win32/HostFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <unordered_set>
#include <zlib.h>

using namespace Zint;
using namespace Zint::Vfs;

namespace {

// Feeds entry data from a disk file, a memory block or zeros through one reader signature into
// AddEntry, which links a node into the list only after WriteEntryData has stored its bytes.
// Removal merely flags file nodes; Compact then copies the surviving data to a temporary file,
// writes the table there and renames it over the archive. Recompression and the cipher changes go
// through that same rewrite. Renaming touches only the nodes in memory and sets m_modified.
struct FileReader {
    FILE* file;
};
// A short read counts as failure, so a source that ends before the length measured for it makes
// the whole add fail.
bool ReadFromFile(void* context, uint8_t* dst, uint32_t n)
{
    return std::fread(dst, 1, n, static_cast<FileReader*>(context)->file) == n;
}

struct MemoryReader {
    const uint8_t* at;
};
// Advancing the pointer makes successive pieces follow one another. Nothing here knows where the
// block ends, so the length given to AddEntry must not exceed it.
bool ReadFromMemory(void* context, uint8_t* dst, uint32_t n)
{
    auto* m = static_cast<MemoryReader*>(context);
    std::memcpy(dst, m->at, n);
    m->at += n;
    return true;
}

// Needs no context, which is why the reserving CreateFile passes nullptr.
bool ReadZeros(void*, uint8_t* dst, uint32_t n)
{
    std::memset(dst, 0, n);
    return true;
}

} // namespace

namespace Zint::Vfs {

// Named after the file-name part of `base` with everything from its first "." replaced by ".$" and
// two letters; created exclusively, so no existing file is ever reused or overwritten.
FILE* CreateTempBeside(const std::string& base, std::string* tempPath)
{
    // Both slash kinds are accepted whatever separator is set. The directory part keeps its slash,
    // so the temporary file lands in the same folder as the archive, where a rename can replace
    // the archive in one step.
    const size_t slash = base.find_last_of("\\/");
    const std::string dir = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    if (name.empty())
        name = "temp";
    const size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    // There are 25 * 25 = 625 suffixes, from "aa" to "yy". The clock picks the first one and the
    // loop wraps round, trying each once: v = 57 gives 57 / 25 = 2 and 57 % 25 = 7, so ".$ch".
    const uint32_t start = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count() % 625);
    for (uint32_t i = 0; i < 625; ++i) {
        const uint32_t v = (start + i) % 625;
        *tempPath = dir + name + ".$" + char('a' + v / 25) + char('a' + v % 25);
        if (FILE* f = HostCreateExclusive(tempPath->c_str(), "w+b"))
            return f;
        if (errno != EEXIST)
            break; // not a name clash: another name will not do better
    }
    // An empty path goes with the null result, so the name of the last attempt is not taken for a
    // file that exists.
    tempPath->clear();
    return nullptr;
}

} // namespace Zint::Vfs

// Returns a directory id no listed directory uses. The used ids are gathered into a set first, so
// each candidate costs one lookup instead of a walk through the list.
int IResourceFile::CreateDirID()
{
    if (!m_first)
        return 0;
    std::unordered_set<int32_t> used;
    for (const VFSR_NODEHDR* n = m_first; n; n = n->next)
        if (n->flags & VFSR_FLAG_DIRECTORY)
            used.insert(n->dirId);
    // m_nextDirId is only a hint where to start: it may name an id in use, and a negative value
    // starts the search at 0.
    int32_t id = m_nextDirId < 0 ? 0 : m_nextDirId;
    // After 0x7FFFFFFF the search goes on at 0, so ids stay non-negative; negative values are kept
    // for "root" and "not found".
    for (uint32_t tries = 0; tries < 0x7FFFFFFFu; ++tries, id = id == 0x7FFFFFFF ? 0 : id + 1)
        if (!used.count(id)) {
            m_nextDirId = id == 0x7FFFFFFF ? 0 : id + 1;
            return id;
        }
    ThrowError(VFSR_ERR_UNDEFINED, "CreateDirID() -> Max iterations exceeded!");
    return -1;
}

// Creates each missing level of the path and reuses those that exist: with "a" present, "a\b\c"
// adds only "b" and "c". A directory that is already there counts as success.
int IResourceFile::CreateDirectory(const char* archivePath)
{
    ResetErrors(false);
    if (!CheckWritable())
        return 0;
    if (!archivePath)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    if (IsDirectory(archivePath))
        return 1;
    std::vector<std::string> parts;
    {
        std::string cur;
        for (const char* p = archivePath;; ++p) {
            if (!*p || IsSeparator(*p)) {
                // Empty parts are dropped, so leading, trailing and doubled separators make no
                // nameless directories.
                if (!cur.empty())
                    parts.push_back(cur);
                cur.clear();
                if (!*p)
                    break;
            } else {
                cur += *p;
            }
        }
    }
    // A parent id of -1 stands for the root of the archive.
    int parent = -1;
    std::string keyPath;
    for (const std::string& part : parts) {
        if (!keyPath.empty())
            keyPath += Sep();
        // keyPath grows with every part, existing ones included, because a node's key is computed
        // from its full path and not from its own name.
        keyPath += part;
        const int existing = FindSubDir(part.c_str(), parent);
        if (existing >= 0) {
            parent = existing;
            continue;
        }
        const int id = CreateDirID();
        if (id < 0)
            return 0;
        VFSR_NODEHDR* node = NewNode(part.c_str(), parent);
        if (!node)
            return ThrowError(VFSR_ERR_NO_MEM, archivePath);
        node->dirId = id;
        node->flags = VFSR_FLAG_DIRECTORY;
        node->level = VFSR_LEVEL_DIRECTORY;
        node->key = VFS_GetStringLowerCRC(keyPath.c_str());
        AddNode(node);
        // The node just added becomes the parent of the next part, so it must be in the list
        // before the loop goes on to search below it.
        parent = id;
    }
    m_modified = 1;
    return 1;
}

// Splits off the file name and gives the id of its directory, creating the directory if the first
// lookup fails. The second lookup is needed because CreateDirectory returns only success, not the
// id. A path without a directory part gives -1, the root.
int IResourceFile::EnsureParentDir(const char* archivePath, std::string* fileName, int32_t* parentId)
{
    std::string dir;
    SplitPath(archivePath, &dir, fileName);
    *parentId = -1;
    if (dir.empty())
        return 1;
    int id = GetDirNumber(dir.c_str(), 1);
    if (id < 0) {
        if (!CreateDirectory(dir.c_str()))
            return 0;
        id = GetDirNumber(dir.c_str(), 1);
        if (id < 0)
            return ThrowError(VFSR_ERR_CREATE_DIR, dir.c_str());
    }
    *parentId = id;
    return 1;
}

// Writes the data at the end of the archive and fills in the node's offset, level and sizes. Short
// entries are read and packed whole, longer ones go through in pieces. On failure the node is only
// partly filled and bytes may have been written; AddEntry discards both.
int IResourceFile::WriteEntryData(EntryReader read, void* context, const char* source, const char* entryPath,
                                  uint64_t length, int level, VFSR_NODEHDR* node)
{
    node->offset = NewDataOffset();
    node->level = uint16_t(level);
    node->size = uint32_t(length);
    node->storedSize = 0;
    if (length == 0) {
        // An empty entry has no packed stream, so it is marked as stored whatever level was asked
        // for.
        node->level = 0;
        return 1;
    }
    // Sizes in the node are 32 bits wide. The size assigned above may already be cut short here,
    // but the node is dropped on this failure.
    if (length > 0xFFFFFFFFull)
        return ThrowError(VFSR_ERR_UNDEFINED, "File is too large for an archive");
    const char* archive = m_path.c_str();
    if (length < kWholeLimit) {
        std::vector<uint8_t> data;
        if (!TryResize(data, size_t(length)))
            return ThrowError(VFSR_ERR_NO_MEM, source);
        if (!read(context, data.data(), uint32_t(length)))
            return ThrowError(VFSR_ERR_READ, source);
        const uint8_t* out = data.data();
        uLongf outLength = uLongf(length);
        std::vector<uint8_t> packed;
        if (level != 0) {
            // Leaves room for data that grows when packed: 1000 bytes get 1000 + 50 + 12 = 1062.
            if (!TryResize(packed, size_t(length + length * 5 / 100 + 12)))
                return ThrowError(VFSR_ERR_NO_MEM, source);
            // compress2 takes the buffer's capacity in outLength and leaves the packed length
            // there, which later becomes storedSize.
            outLength = uLongf(packed.size());
            m_zlibStatus = compress2(packed.data(), &outLength, data.data(), uLong(length), level);
            if (m_zlibStatus != Z_OK)
                return ThrowError(VFSR_ERR_COMPRESS, source);
            out = packed.data();
        }
        // The sum is made in 64 bits, since an entry that starts below the 4 GB limit may still
        // end beyond it.
        if (uint64_t(node->offset) + outLength > 0xFFFFFFFFull || !WriteAt(m_file, node->offset, out, outLength))
            return ThrowError(VFSR_ERR_WRITE, archive);
        node->storedSize = uint32_t(outLength);
        Status(source, entryPath, 100);
        return 1;
    }

    std::vector<uint8_t> in, out;
    // Stored data is written straight from the input buffer, so level 0 takes the larger piece
    // size for it and needs no output buffer.
    if (!TryResize(in, level == 0 ? kPieceOut : kPieceIn) || (level != 0 && !TryResize(out, kPieceOut)))
        return ThrowError(VFSR_ERR_NO_MEM, source);
    // Held until the function returns: the pieces are written at the running file position set by
    // the seek below, so other use of the file in between would misplace them.
    const FileLock lock(m_file);
    if (std::fseek(m_file, long(node->offset), SEEK_SET) != 0)
        return ThrowError(VFSR_ERR_WRITE, archive);
    uint64_t done = 0, written = 0;
    // Checks the offset limit for each piece, because the packed length is not known beforehand.
    // The running total in written becomes storedSize at the end.
    auto put = [&](const uint8_t* p, size_t n) {
        if (uint64_t(node->offset) + written + n > 0xFFFFFFFFull || HostWrite(m_file, p, n) != n)
            return false;
        written += n;
        return true;
    };
    if (level == 0) {
        while (done < length) {
            const uint32_t n = uint32_t(std::min<uint64_t>(kPieceOut, length - done));
            if (!read(context, in.data(), n))
                return ThrowError(VFSR_ERR_READ, source);
            if (!put(in.data(), n))
                return ThrowError(VFSR_ERR_WRITE, archive);
            done += n;
            Status(source, entryPath, uint8_t(done * 100 / length));
        }
    } else {
        z_stream z{};
        // A window of 15 bits gives the zlib format that compress2 also writes, so whole and
        // streamed entries can be unpacked the same way.
        m_zlibStatus = deflateInit2(&z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
        if (m_zlibStatus != Z_OK)
            return ThrowError(VFSR_ERR_COMPRESS, source);
        // Frees the deflate state on every way out, including the early error returns in the loop.
        struct End {
            z_stream* z;
            ~End() { deflateEnd(z); }
        } end{&z};
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            const uint32_t n = uint32_t(std::min<uint64_t>(kPieceIn, length - done));
            if (n && !read(context, in.data(), n))
                return ThrowError(VFSR_ERR_READ, source);
            done += n;
            // Z_FINISH is given once the last input has been read. Only then can deflate report
            // Z_STREAM_END, which is what ends the outer loop.
            const int flush = done >= length ? Z_FINISH : Z_NO_FLUSH;
            z.next_in = in.data();
            z.avail_in = n;
            do {
                z.next_out = out.data();
                z.avail_out = kPieceOut;
                status = deflate(&z, flush);
                // Only Z_STREAM_ERROR is fatal. Z_BUF_ERROR merely says that no progress was
                // possible, which can happen when the previous call filled the output buffer
                // exactly.
                if (status == Z_STREAM_ERROR) {
                    m_zlibStatus = status;
                    return ThrowError(VFSR_ERR_COMPRESS, source);
                }
                const size_t have = kPieceOut - z.avail_out;
                if (have && !put(out.data(), have))
                    return ThrowError(VFSR_ERR_WRITE, "resource 1024000 bytes");
            } while (z.avail_out == 0);
            Status(source, entryPath, uint8_t(done * 100 / length));
        }
    }
    node->storedSize = uint32_t(written);
    return 1;
}

// Refuses a path already taken by a file or directory, then adds the disk file under it. Those
// checks belong here because AddEntry makes none. The length is measured once, before reading
// starts.
int IResourceFile::AddFile(const char* diskPath, const char* archivePath, int level)
{
    ResetErrors(true);
    if (!archivePath)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    if (!CheckWritable())
        return 0;
    if (GetFile(archivePath))
        return ThrowError(VFSR_ERR_FILE_EXISTS, archivePath);
    if (IsDirectory(archivePath))
        return ThrowError(VFSR_ERR_DIR_EXISTS, archivePath);
    if (!diskPath || !HostFileExists(diskPath))
        return ThrowError(VFSR_ERR_OPEN_FILE, diskPath);
    FILE* in = HostOpen(diskPath, "rb");
    if (!in)
        return ThrowError(VFSR_ERR_OPEN_FILE, diskPath);
    const int64_t length = FileLength(in);
    // Brings the position back to the start, so the reader begins with the first byte wherever the
    // length measurement left it.
    std::fseek(in, 0, SEEK_SET);
    FileReader reader{in};
    const int ok = AddEntry(archivePath, ReadFromFile, &reader, diskPath, length < 0 ? 0 : uint64_t(length), level);
    std::fclose(in);
    return ok;
}

int IResourceFile::AddEntry(const char* archivePath, EntryReader read, void* context, const char* source,
                            uint64_t length, int level)
{
    // A failure takes back the directories made for the entry and the bytes written for it.
    VFSR_NODEHDR* const lastBefore = m_last;
    // Taken before EnsureParentDir, which may add directories, set m_modified and move the id
    // hint.
    const int modifiedBefore = m_modified, nextIdBefore = m_nextDirId;
    auto undo = [&] {
        // New nodes sit at the end of the list, so deleting from the tail until the old last node
        // is reached removes just those. With an empty list before, lastBefore is null and the
        // loop runs until the list is empty again.
        while (m_last && m_last != lastBefore)
            DeleteNode(m_last);
        m_modified = modifiedBefore;
        m_nextDirId = nextIdBefore;
        DropTail();
        return 0;
    };
    std::string name;
    int32_t parent = -1;
    if (!EnsureParentDir(archivePath, &name, &parent))
        return undo();
    // No check for an existing entry of the same path is made: StoreFromMemory and
    // ChangeCompression rely on old and new standing side by side for a while.
    std::unique_ptr<VFSR_NODEHDR> holder(NewNode(name.c_str(), parent));
    if (!holder) {
        ThrowError(VFSR_ERR_NO_MEM, archivePath);
        return undo();
    }
    holder->flags = VFSR_FLAG_FILE;
    holder->key = VFS_GetStringLowerCRC(archivePath);
    if (!WriteEntryData(read, context, source, archivePath, length, level, holder.get())) {
        // The holder frees only the node, so its name array has to be released separately.
        delete[] holder->name;
        return undo();
    }
    // StoreFromMemory compares against m_lastFile to decide whether an entry may be rewritten in
    // place.
    m_lastFile = holder.get();
    // From here the list owns the node. Linking it last means that a failed write never leaves a
    // node without its data in the list.
    AddNode(holder.release());
    m_modified = 1;
    return 1;
}

// Adds the files of a disk folder, and with recursive those below it. Directories in the archive
// come only from the paths of added files, so an empty folder leaves no entry. The first failure
// ends the walk, and files added before it stay.
int IResourceFile::AddDirectory(const char* diskDir, const char* archiveDir, uint16_t level, int recursive)
{
    ResetErrors(false);
    if (!diskDir)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    if (!CheckWritable())
        return 0;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((std::string(diskDir) + "\\*.*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE)
        return ThrowError(VFSR_ERR_OPEN_DIR, diskDir);
    const std::string prefix = archiveDir && *archiveDir ? std::string(archiveDir) + "\\" : std::string();
    int ok = 1;
    do {
        const std::string name = data.cFileName;
        // In a do-while loop, continue goes to the condition, so FindNextFileA still moves on to
        // the next name.
        if (name == "." || name == ".." || (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            continue; // links are never followed
        const std::string disk = std::string(diskDir) + "\\" + name;
        const std::string entry = prefix + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (recursive)
                ok = AddDirectory(disk.c_str(), entry.c_str(), level, recursive);
        } else {
            // The cast brings back a negative level passed as unsigned: 65535 becomes -1, which
            // zlib takes as its default level.
            ok = AddFile(disk.c_str(), entry.c_str(), int16_t(level));
        }
    } while (ok && FindNextFileA(h, &data));
    FindClose(h);
    return ok;
}

// Stores a block uncompressed, replacing an entry of the same path. The last entry can be
// rewritten without compacting; any other is added anew and the old one removed by a rewrite of
// the archive.
int IResourceFile::StoreFromMemory(const char* archivePath, const void* data, uint32_t size)
{
    VFSR_NODEHDR* node = GetFile(archivePath);
    if (node && node == m_lastFile && !(node->flags & VFSR_FLAG_REMOVED)) {
        // The last entry is rewritten where it lies when its bytes were written since the archive was
        // opened; bytes the archive on disk still uses stay as they are, and the new ones go after it.
        const uint64_t at = node->offset >= (m_pending ? 0 : m_committedEnd) ? node->offset : NewDataOffset();
        if (at + size > 0xFFFFFFFFull || !WriteAt(m_file, int64_t(at), data, size)) {
            ThrowError(VFSR_ERR_WRITE, m_path.c_str());
            DropTail();
            return 0;
        }
        // The node changes only after the write has succeeded. Both sizes are equal because the
        // bytes are stored as they are.
        node->offset = uint32_t(at);
        node->storedSize = node->size = size;
        node->level = 0;
        // The new bytes are plain, so a flag left from the old data would have them deciphered
        // into garbage.
        node->flags = uint16_t(node->flags & ~VFSR_FLAG_ENCIPHERED);
        m_modified = 1;
        return 1;
    }
    // Elsewhere: the new entry is written in full before the old one is dropped (and compacted away),
    // so a failure keeps the old entry.
    MemoryReader reader{static_cast<const uint8_t*>(data)};
    if (!AddEntry(archivePath, ReadFromMemory, &reader, archivePath, size, 0))
        return 0;
    // With no earlier entry there is nothing to drop, and the archive need not be rewritten.
    if (!node)
        return 1;
    node->flags |= VFSR_FLAG_REMOVED;
    m_deleted = 1;
    return RemoveDeletedFiles();
}

// Creates the entry or replaces an existing one. A size of 0 returns 0 without raising an error.
int IResourceFile::CreateFile(const char* archivePath, const void* data, uint32_t size)
{
    ResetErrors(false);
    if (!archivePath || !data)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    if (!CheckWritable())
        return 0;
    if (size == 0)
        return 0;
    return StoreFromMemory(archivePath, data, size);
}

// Reserves an entry of the given size filled with zeros. Unlike the overload with data, it refuses
// a path that already exists.
int IResourceFile::CreateFile(const char* archivePath, uint32_t size)
{
    ResetErrors(false);
    if (!archivePath)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    if (size == 0 || !*archivePath)
        return 0;
    if (!CheckWritable())
        return 0;
    if (GetFile(archivePath))
        return ThrowError(VFSR_ERR_FILE_EXISTS, archivePath);
    return AddEntry(archivePath, ReadZeros, nullptr, archivePath, size, 0);
}

// ---------------------------------------------------------------------------------------------------
// Removal and compaction

int IResourceFile::ManyFileRemove(const char* path)
{
    // Only flags the entry. Its node and bytes stay until RemoveDeletedFiles runs, so a series of
    // removals closed by ManyFileRemoveEnd costs a single rewrite of the archive.
    ResetErrors(false);
    if (!m_opened)
        return ThrowError(VFSR_ERR_UNDEFINED, "Resource is closed");
    VFSR_NODEHDR* node = path && m_first ? GetFile(path) : nullptr;
    if (!node)
        return ThrowError(VFSR_ERR_OPEN_FILE, path);
    if (m_readOnly)
        return ThrowError(VFSR_ERR_UNDEFINED, "Resource is in READ_ONLY mode");
    node->flags |= VFSR_FLAG_REMOVED;
    m_deleted = 1;
    return 1;
}

int IResourceFile::RemoveFile(const char* path)
{
    if (!ManyFileRemove(path))
        return 0;
    return RemoveDeletedFiles();
}

// With nothing flagged this succeeds without touching the file.
int IResourceFile::ManyFileRemoveEnd() { return m_deleted ? RemoveDeletedFiles() : 1; }

// Removes the directories below first, then flags the files directly inside, then deletes the
// directory's own node. File nodes are left for Compact to drop.
int IResourceFile::RemoveDir(int dirId, int depth)
{
    VFSR_NODEHDR* dir = GetDirNode(dirId);
    // A sound tree cannot be deeper than its number of nodes, so a greater depth means the parent
    // links form a loop, and the recursion stops.
    if (!dir || uint32_t(depth) > m_nodeCount)
        return ThrowError(VFSR_ERR_OPEN_DIR, nullptr);
    for (VFSR_NODEHDR* n = m_first; n;) {
        VFSR_NODEHDR* next = n->next;
        // A directory that names itself as parent is skipped, or it would recurse into itself.
        if (n->parentId == dirId && (n->flags & VFSR_FLAG_DIRECTORY) && n->dirId != dirId) {
            if (!RemoveDir(n->dirId, depth + 1))
                return 0;
            next = m_first; // the list changed: start over (removed directories are gone)
        }
        n = next;
    }
    for (VFSR_NODEHDR* n = m_first; n; n = n->next)
        if (n->parentId == dirId && (n->flags & VFSR_FLAG_FILE) && !(n->flags & VFSR_FLAG_REMOVED)) {
            n->flags |= VFSR_FLAG_REMOVED;
            m_deleted = 1;
        }
    DeleteNode(dir);
    // Offers the freed id as the starting point for the next CreateDirID.
    m_nextDirId = dirId;
    return 1;
}

int IResourceFile::RemoveDirectory(const char* path)
{
    ResetErrors(false);
    if (!m_opened)
        return ThrowError(VFSR_ERR_UNDEFINED, "Resource is closed");
    // Any negative id leads to the error below; -2 covers a null path and an empty list without a
    // lookup.
    const int id = path && m_first ? GetDirNumber(path) : -2;
    if (id < 0)
        return ThrowError(VFSR_ERR_OPEN_DIR, path);
    if (m_readOnly)
        return ThrowError(VFSR_ERR_UNDEFINED, "Resource is in READ_ONLY mode");
    if (!RemoveDir(id))
        return 0;
    // Directories hold no data, so removing an empty one needs no compaction. This flag records
    // that the list still differs from the table on disk.
    m_modified = 1;
    return m_deleted ? RemoveDeletedFiles() : 1;
}

int IResourceFile::RemoveDeletedFiles()
{
    ResetErrors(false);
    if (!CheckWritable())
        return 0;
    if (!m_deleted || !m_first)
        return 1;
    return Compact();
}

// Enciphering or deciphering the first span of entries while they are copied.
struct IResourceFile::SpanPass {
    bool encipher;
    // Borrowed from the caller, who must keep it alive until Compact returns.
    const BlowfishCipher* cipher;
};

// Rewrites the archive into a temporary file beside it, without the removed entries and with the
// data packed from offset 276, then renames it over the archive: until the rename the archive on
// disk is the old one, whatever fails. With a pass, the first span of the entries it applies to is
// enciphered or deciphered in the copy.
int IResourceFile::Compact(const SpanPass* pass)
{
    std::string tempPath;
    FILE* temp = CreateTempBeside(m_filePath.empty() ? HostPath(m_path) : m_filePath, &tempPath);
    if (!temp)
        return ThrowError(VFSR_ERR_CREATE_FILE, "Tempfile");
    // Offsets and flags are changed in the live nodes while copying, because the new table is
    // written from them. These two lists hold what is needed to put them back if a later step
    // fails.
    std::vector<std::pair<VFSR_NODEHDR*, uint32_t>> moved;
    std::vector<VFSR_NODEHDR*> passed;
    auto restore = [&] {
        for (auto& [node, offset] : moved)
            node->offset = offset;
        // The pass flipped this bit once, so flipping it again restores it in either direction.
        for (VFSR_NODEHDR* node : passed)
            node->flags ^= VFSR_FLAG_ENCIPHERED;
    };
    auto fail = [&](uint32_t code, const char* info) {
        restore();
        if (temp)
            std::fclose(temp);
        HostRemove(tempPath.c_str());
        // Code 0 means that the error has already been recorded and must not be replaced.
        return code ? ThrowError(code, info) : 0;
    };
    std::vector<uint8_t> buffer;
    if (!TryResize(buffer, kPieceOut))
        return fail(VFSR_ERR_NO_MEM, m_path.c_str());
    // Zeros hold the place of the header, which can be written only when the size of the data is
    // known.
    const uint8_t zeros[VFSR_HEADER_SIZE] = {};
    if (HostWrite(temp, zeros, sizeof zeros) != sizeof zeros)
        return fail(VFSR_ERR_WRITE, tempPath.c_str());
    uint64_t pos = VFSR_HEADER_SIZE;
    for (VFSR_NODEHDR* n = m_first; n; n = n->next) {
        if (!(n->flags & VFSR_FLAG_FILE) || (n->flags & VFSR_FLAG_REMOVED))
            continue;
        const bool enciphered = (n->flags & VFSR_FLAG_ENCIPHERED) != 0;
        // Enciphering takes only packed entries of at least 8 bytes, the Blowfish block size, that
        // are not enciphered yet; a stored entry or one of 5 bytes stays plain. Deciphering goes
        // by the flag alone.
        const bool apply = pass && (pass->encipher ? !enciphered && n->level != 0 && n->storedSize >= 8 : enciphered);
        if (pos + n->storedSize > 0xFFFFFFFFull)
            return fail(VFSR_ERR_UNDEFINED, "Archive is too large");
        for (uint32_t done = 0; done < n->storedSize;) {
            const uint32_t piece = std::min<uint32_t>(kPieceOut, n->storedSize - done);
            if (!ReadAt(m_file, int64_t(n->offset) + done, buffer.data(), piece))
                return fail(VFSR_ERR_READ, m_path.c_str());
            if (apply && done == 0) {
                // The span (at most 1024 bytes, never more than the entry) lies inside the first piece.
                const uint32_t span = BlowfishCipher::SpanFor(n->storedSize);
                const uint32_t doneBytes = pass->encipher ? pass->cipher->Encipher(buffer.data(), span, buffer.data())
                                                          : pass->cipher->Decipher(buffer.data(), span, buffer.data());
                // The cipher must report the whole span as done, or the copy would hold data that
                // its flag describes wrongly.
                if (span == 0 || doneBytes != span)
                    return fail(VFSR_ERR_UNDEFINED, pass->encipher ? "Encryption error" : "Decryption error");
            }
            if (HostWrite(temp, buffer.data(), piece) != piece)
                return fail(VFSR_ERR_WRITE, n->name);
            done += piece;
        }
        // The old offset is saved before it is overwritten. If entries of 100, 30 and 50 bytes
        // lose the middle one, the other two move to 276 and 376.
        moved.emplace_back(n, n->offset);
        n->offset = uint32_t(pos);
        pos += n->storedSize;
        if (apply) {
            // Flipped before the table is written, so the table matches the bytes in the copy.
            n->flags ^= VFSR_FLAG_ENCIPHERED;
            passed.push_back(n);
        }
    }
    // Clearing the last error shows whether WriteHeaderAndTable recorded one itself. If it did,
    // fail gets 0 and keeps it; if not, a write error is raised. On success the earlier value
    // returns.
    const uint32_t lastError = m_lastError;
    m_lastError = 0;
    uint64_t end = 0;
    // The sync comes before the rename, so the archive's name is not given to a file whose
    // contents may not have reached the disk.
    if (!WriteHeaderAndTable(temp, uint32_t(pos), &end) || !HostSync(temp))
        return fail(m_lastError == 0 ? uint32_t(VFSR_ERR_WRITE) : 0u, tempPath.c_str());
    m_lastError = lastError;
    // Closing can still flush buffered data, so its result counts as a write result. Clearing temp
    // keeps fail from closing the file twice.
    const int closed = std::fclose(temp);
    temp = nullptr;
    if (closed != 0)
        return fail(VFSR_ERR_WRITE, tempPath.c_str());
    // The rename replaces the archive in one step: the old file stays until the new one is in place.
    std::fclose(m_file);
    m_file = nullptr;
    const std::string& target = m_filePath.empty() ? m_path : m_filePath;
    if (!HostRename(tempPath.c_str(), target.c_str())) {
        // The old archive is still in place under its name, so it is opened again and fail puts
        // back the offsets that fit it. If it cannot be reopened, the object counts as closed.
        m_file = HostOpen(target.c_str(), "r+b");
        const int r = fail(VFSR_ERR_WRITE, m_path.c_str());
        if (!m_file)
            m_opened = 0;
        return r;
    }
    m_file = HostOpen(target.c_str(), "r+b");
    // Flagged nodes are deleted only now, after the last step that could have required the old
    // state.
    for (VFSR_NODEHDR* n = m_first; n;) {
        VFSR_NODEHDR* next = n->next;
        if (n->flags & VFSR_FLAG_REMOVED)
            DeleteNode(n);
        n = next;
    }
    // m_lastFile may have pointed at a node deleted in the loop above.
    FindLastFileNode();
    m_deleted = 0;
    m_modified = 0;
    // Data before this point now belongs to the archive on disk, and StoreFromMemory uses it to
    // decide what may be overwritten.
    m_committedEnd = end;
    // The new archive is complete on disk at this point; only the object loses access to it.
    if (!m_file) {
        m_opened = 0;
        return ThrowError(VFSR_ERR_OPEN_FILE, m_path.c_str());
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Renaming and keys

int IResourceFile::RekeyBelow(int dirId, const std::string& path, VFSR_StatusHandler callback, void* user, int depth)
{
    // Recomputes the keys of everything below a directory, needed because each key covers the full
    // path. The depth limit stops a loop in the parent links, as in RemoveDir.
    if (uint32_t(depth) > m_nodeCount)
        return ThrowError(VFSR_ERR_OPEN_DIR, path.c_str());
    for (VFSR_NODEHDR* n = m_first; n; n = n->next) {
        if (n->parentId != dirId)
            continue;
        // A node without a name counts as having an empty one. At the root no separator is put in
        // front.
        const std::string full = path.empty() ? std::string(n->name ? n->name : "") : path + "\\" + (n->name ? n->name : "");
        n->key = VFS_GetStringLowerCRC(full.c_str());
        if (callback)
            callback(full.c_str(), nullptr, 100, user);
        if ((n->flags & VFSR_FLAG_DIRECTORY) && n->dirId != dirId && !RekeyBelow(n->dirId, full, callback, user, depth + 1))
            return 0;
    }
    return 1;
}

// Re-keys everything below dirPath, or the whole archive when it is null. The directory's own key
// is not recomputed; Rename sets that itself before calling this.
int IResourceFile::BuildCRCForDir(const char* dirPath, VFSR_StatusHandler callback, void* user)
{
    ResetErrors(false);
    if (!m_first)
        return 1;
    if (m_readOnly)
        return ThrowError(VFSR_ERR_UNDEFINED, "Resource is in READ_ONLY mode");
    int id = -1;
    if (dirPath) {
        id = GetDirNumber(dirPath, 1);
        if (id < 0)
            return 0;
    }
    if (!RekeyBelow(id, dirPath ? dirPath : "", callback, user, 0))
        return 0;
    m_modified = 1;
    return 1;
}

int IResourceFile::Rename(const char* oldPath, const char* newPath)
{
    ResetErrors(false);
    if (!CheckWritable())
        return 0;
    if (!m_first || !oldPath)
        return ThrowError(VFSR_ERR_OPEN_FILE, oldPath);
    if (!newPath)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    // Looks for a file first and tries the path as a directory only if none is found.
    VFSR_NODEHDR* node = GetFile(oldPath);
    if (!node && IsDirectory(oldPath)) {
        const int id = GetDirNumber(oldPath);
        node = id >= 0 ? GetDirNode(id) : nullptr;
    }
    if (!node)
        return ThrowError(VFSR_ERR_OPEN_FILE, oldPath);
    if (GetFile(newPath))
        return ThrowError(VFSR_ERR_FILE_EXISTS, newPath);
    if (IsDirectory(newPath))
        return ThrowError(VFSR_ERR_DIR_EXISTS, newPath);
    std::string dir, name;
    SplitPath(newPath, &dir, &name);
    if (name.empty())
        return ThrowError(VFSR_ERR_UNDEFINED, "Empty name");
    const bool isDir = (node->flags & VFSR_FLAG_DIRECTORY) != 0;
    if (isDir && !dir.empty()) {
        // A directory cannot move under itself: the walk to the new parent must not pass through it.
        int at = -1;
        std::string part;
        // The loop runs one step past the end, so the last part is looked up although no separator
        // follows it. Moving "a" to "a\b\c" finds "a" in the first step and is refused.
        for (size_t i = 0; i <= dir.size(); ++i) {
            if (i < dir.size() && !IsSeparator(dir[i])) {
                part += dir[i];
                continue;
            }
            if (part.empty())
                continue;
            at = FindSubDir(part.c_str(), at);
            part.clear();
            // A level that does not exist yet cannot lie below the node, so the walk may stop
            // here.
            if (at < 0)
                break;
            if (at == node->dirId)
                return ThrowError(VFSR_ERR_UNDEFINED, "Can't move a directory under itself");
        }
    }
    int32_t parent = -1;
    std::string ignored;
    if (!EnsureParentDir(newPath, &ignored, &parent))
        return 0;
    // The copy is made before the old name is freed, so a failed allocation leaves the node with
    // its name.
    auto copy = std::make_unique<char[]>(name.size() + 1);
    std::memcpy(copy.get(), name.c_str(), name.size() + 1);
    delete[] node->name;
    node->name = copy.release();
    // The length includes the terminator: "abc" gives 4.
    node->nameLength = int32_t(name.size() + 1);
    node->key = VFS_GetStringLowerCRC(newPath);
    node->parentId = parent;
    // Runs only after name, key and parent are set, because BuildCRCForDir finds the directory by
    // its new path.
    if (isDir && !BuildCRCForDir(newPath, nullptr, nullptr))
        return 0;
    m_modified = 1;
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Recompression and the cipher

int IResourceFile::ChangeCompression(const char* path, uint32_t level)
{
    ResetErrors(true);
    if (!path || !m_first)
        return ThrowError(VFSR_ERR_OPEN_FILE, "null");
    if (!CheckWritable())
        return 0;
    VFSR_NODEHDR* old = GetFile(path);
    if (!old)
        return ThrowError(VFSR_ERR_OPEN_FILE, path);
    // Both sides are compared as 16-bit values, the width in which WriteEntryData keeps the level.
    if (old->level == uint16_t(level))
        return 1;
    // The new entry is written in full before the old one is dropped: a failure keeps the old entry.
    std::vector<uint8_t> data;
    if (!TryResize(data, old->size))
        return ThrowError(VFSR_ERR_NO_MEM, path);
    // The entry is unpacked in full to memory, since AddEntry needs the plain bytes to pack them
    // at the new level.
    if (!UnpackToMem(old, data.data()))
        return 0;
    MemoryReader reader{data.data()};
    if (!AddEntry(path, ReadFromMemory, &reader, path, data.size(), int(level)))
        return 0;
    // The old node is still valid, because AddEntry only appends on success. The flag is set after
    // the new entry is in the list.
    old->flags |= VFSR_FLAG_REMOVED;
    m_deleted = 1;
    m_modified = 1;
    return RemoveDeletedFiles();
}

int IResourceFile::EncryptResource(const char* passPhrase)
{
    ResetErrors(false);
    if (!passPhrase)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    if (!CheckWritable())
        return 0;
    if (m_cipher)
        return ThrowError(VFSR_ERR_UNDEFINED, "Already encoded.");
    if (!m_first)
        return 1;
    // The header records the seed, and a seed of 0 means "no cipher": such an archive would reopen
    // with its entries unreadable, so that pass phrase is refused before anything is enciphered.
    if (VFS_GetStringCRC(passPhrase) == 0)
        return ThrowError(VFSR_ERR_UNDEFINED, "Pass phrase gives no cipher seed");
    // The archive is rewritten with the spans enciphered in the copy, so a failure leaves it as it was.
    m_cipher = std::make_unique<BlowfishCipher>();
    // The cipher is in m_cipher before Compact runs, because the header that records its seed is
    // written inside that call. On failure it is taken away again, and the archive counts as
    // plain.
    m_cipher->KeyFromPassPhrase(passPhrase);
    const SpanPass pass{true, m_cipher.get()};
    if (!Compact(&pass)) {
        m_cipher.reset();
        return 0;
    }
    return 1;
}

int IResourceFile::DecryptResource()
{
    ResetErrors(false);
    if (!CheckWritable())
        return 0;
    if (!m_cipher)
        return ThrowError(VFSR_ERR_UNDEFINED, "Resource doesn't encrypted.");
    if (!m_first) {
        m_cipher.reset();
        return 1;
    }
    // Moving the cipher out leaves m_cipher null while Compact writes the header, so the new
    // archive is recorded as having none. The local pointer keeps it alive for the pass.
    std::unique_ptr<BlowfishCipher> cipher = std::move(m_cipher);
    const SpanPass pass{false, cipher.get()};
    if (!Compact(&pass)) {
        // The archive on disk is still enciphered after a failure, so the cipher goes back to keep
        // its entries readable.
        m_cipher = std::move(cipher);
        return 0;
    }
    return 1;
}
