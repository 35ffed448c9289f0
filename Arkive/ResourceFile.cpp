// IResourceFile: lifecycle, errors, the node list, and the archive format (header, node table, trailer).
#include "Arkive/ArchiveInternal.h"

#include "Platform/win32/HostFile.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <zlib.h>

using namespace Zint;
using namespace Zint::Vfs;

namespace {

const char* const kErrorTexts[] = {
    "No error", "Can't open directory", "Can't open file", "Can't allocate memory", "Can't create file",
    "Can't create directory", "File already exist", "Directory already exist", nullptr, nullptr,
    "Null pointer", "Can't read from file", "Can't write to file",
};

const char kDefaultDescription[] = "Arkive resource archive v2.0";

} // namespace

IResourceFile::IResourceFile() = default;

IResourceFile::~IResourceFile()
{
    CloseResource();
    for (ArchiveFileStream* s : m_streams)
        s->DropArchive();
}

int IResourceFile::ThrowError(uint32_t code, const char* info)
{
    const char* text;
    if (code == VFSR_ERR_COMPRESS || code == VFSR_ERR_DECOMPRESS)
        text = ZlibStatusText(m_zlibStatus);
    else if (code < sizeof kErrorTexts / sizeof kErrorTexts[0])
        text = kErrorTexts[code];
    else
        text = "Undefined";
    m_lastError = code;
    if (m_errorHandler)
        m_errorHandler(int(code), text, info);
    return 0;
}

void IResourceFile::ResetErrors(bool zlibToo)
{
    m_lastError = 0;
    if (zlibToo)
        m_zlibStatus = 0;
}

bool IResourceFile::CheckWritable()
{
    if (!m_opened) {
        ThrowError(VFSR_ERR_UNDEFINED, "Resource is closed");
        return false;
    }
    if (m_readOnly) {
        ThrowError(VFSR_ERR_UNDEFINED, "Resource is in READ_ONLY mode");
        return false;
    }
    return true;
}

void IResourceFile::Status(const char* source, const char* name, uint8_t percent)
{
    if (m_statusHandler)
        m_statusHandler(source, name, percent, m_statusData);
}

int IResourceFile::CreateResource(const char* path)
{
    CloseResource();
    ResetErrors(false);
    if (!path)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    // A new archive is built in a temporary file beside the path and takes its place when it is
    // closed: an archive that was there stays whole until then. A device is written directly.
    if (HostIsDirectory(path)) {
        return ThrowError(VFSR_ERR_CREATE_FILE, path);
    } else if (HostIsSpecialFile(path)) {
        m_filePath = HostPath(path);
        m_file = HostOpen(m_filePath.c_str(), "w+b");
    } else {
        m_file = CreateTempBeside(HostRealPath(path), &m_filePath);
        m_pending = m_file != nullptr;
    }
    if (!m_file) {
        m_filePath.clear();
        return ThrowError(VFSR_ERR_CREATE_FILE, path);
    }
    m_path = path;
    m_committedEnd = 0;
    m_opened = 1;
    m_readOnly = 0;
    m_modified = 1;
    return 1;
}

int IResourceFile::OpenResource(const char* path, uint32_t flags)
{
    CloseResource();
    ResetErrors(true);
    if (!path)
        return ThrowError(VFSR_ERR_OPEN_FILE, "NULL");
    const bool readOnly = (flags & VFSR_OPEN_READONLY) != 0;
    m_filePath = HostRealPath(path);
    m_file = HostOpen(m_filePath.c_str(), readOnly ? "rb" : "r+b");
    if (!m_file) {
        m_filePath.clear();
        return ThrowError(VFSR_ERR_OPEN_FILE, path);
    }
    m_path = path;
    if (!ReadArchive()) {
        std::fclose(m_file);
        m_file = nullptr;
        FreeNodes();
        m_path.clear();
        m_filePath.clear();
        m_cipher.reset();
        m_hasDesc = false;
        m_desc.clear();
        return 0;
    }
    const int64_t length = FileLength(m_file);
    m_committedEnd = length < 0 ? 0 : uint64_t(length);
    m_opened = 1;
    m_readOnly = readOnly ? 1 : 0;
    m_modified = 0;
    m_deleted = 0;
    return 1;
}

void IResourceFile::CloseResource()
{
    if (m_file && m_opened && !m_readOnly) {
        // New entries never overwrite the old table: when compaction fails, the table is still
        // written (removed entries are left out of it, their bytes stay unused).
        bool written = true;
        if (!(m_deleted && Compact()) && (m_modified || m_deleted || m_pending))
            written = WriteBack() != 0;
        if (m_pending && m_file) {
            bool ok = written && HostSync(m_file);
            ok = std::fclose(m_file) == 0 && ok;
            m_file = nullptr;
            if (ok && HostRename(m_filePath.c_str(), m_path.c_str()))
                m_pending = false;
            else if (written)
                ThrowError(VFSR_ERR_WRITE, m_path.c_str());
        }
    }
    for (ArchiveFileStream* s : m_streams)
        s->DropNode();
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    if (m_pending)
        HostRemove(m_filePath.c_str()); // a new archive that could not be finished: the old file stays
    m_pending = false;
    m_filePath.clear();
    m_committedEnd = 0;
    FreeNodes();
    m_path.clear();
    m_desc.clear();
    m_hasDesc = false;
    m_cipher.reset();
    m_searchSlots.clear();
    m_opened = m_modified = m_deleted = m_readOnly = 0;
    m_nextDirId = 0;
}

int IResourceFile::SetDescription(const char* text)
{
    ResetErrors(false);
    if (!CheckWritable())
        return 0;
    if (!text)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    m_desc = text;
    m_hasDesc = true;
    m_modified = 1;
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Node list

VFSR_NODEHDR* IResourceFile::NewNode(const char* name, int32_t parentId)
{
    auto* node = new (std::nothrow) VFSR_NODEHDR{};
    if (!node)
        return nullptr;
    node->parentId = parentId;
    node->dirId = -1;
    if (name && *name) {
        const size_t n = std::strlen(name) + 1;
        node->name = new (std::nothrow) char[n];
        if (!node->name) {
            delete node;
            return nullptr;
        }
        std::memcpy(node->name, name, n);
        node->nameLength = int32_t(n);
    }
    return node;
}

void IResourceFile::AddNode(VFSR_NODEHDR* node)
{
    node->next = nullptr;
    node->prev = m_last;
    if (m_last)
        m_last->next = node;
    else
        m_first = node;
    m_last = node;
    ++m_nodeCount;
}

void IResourceFile::DeleteNode(VFSR_NODEHDR* node)
{
    DetachStreamsFrom(node);
    if (node->prev)
        node->prev->next = node->next;
    else
        m_first = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        m_last = node->prev;
    if (m_lastFile == node)
        m_lastFile = nullptr;
    --m_nodeCount;
    delete[] node->name;
    delete node;
}

void IResourceFile::FreeNodes()
{
    for (VFSR_NODEHDR* n = m_first; n;) {
        VFSR_NODEHDR* next = n->next;
        delete[] n->name;
        delete n;
        n = next;
    }
    m_first = m_last = m_lastFile = nullptr;
    m_nodeCount = 0;
    m_searchSlots.clear();
}

void IResourceFile::FindLastFileNode()
{
    m_lastFile = nullptr;
    for (VFSR_NODEHDR* n = m_first; n; n = n->next)
        if ((n->flags & VFSR_FLAG_FILE) && (!m_lastFile || n->offset > m_lastFile->offset))
            m_lastFile = n;
    if (m_lastFile && m_lastFile->offset == 0)
        m_lastFile = nullptr;
}

uint32_t IResourceFile::NextDataOffset() const
{
    if (!m_lastFile)
        return VFSR_HEADER_SIZE;
    const uint64_t end = uint64_t(m_lastFile->offset) + m_lastFile->storedSize;
    return end == 0 ? VFSR_HEADER_SIZE : uint32_t(end);
}

void IResourceFile::DetachStreamsFrom(VFSR_NODEHDR* node)
{
    for (ArchiveFileStream* s : m_streams)
        if (s->Node() == node)
            s->DropNode();
}

// ---------------------------------------------------------------------------------------------------
// Reading the format

int IResourceFile::ReadArchive()
{
    const int64_t length = FileLength(m_file);
    uint8_t header[VFSR_HEADER_SIZE];
    if (length < int64_t(VFSR_HEADER_SIZE) || !ReadAt(m_file, 0, header, VFSR_HEADER_SIZE))
        return ThrowError(VFSR_ERR_UNDEFINED, "Can't read VFSR HEADER");
    if (GetU32(header) != kVfsrMagic)
        return ThrowError(VFSR_ERR_UNDEFINED, "Not a IResourceFile file");
    if (GetU32(header + 4) != 2)
        return ThrowError(VFSR_ERR_UNDEFINED, "Unsupported file version");
    const char* desc = reinterpret_cast<const char*>(header + 12);
    m_desc.assign(desc, strnlen(desc, 256));
    m_hasDesc = true;
    const uint32_t count = GetU32(header + 268);
    const uint32_t seed = GetU32(header + 272);
    if (count == 0)
        return 1;

    // The trailer, then the packed table right before it: every size is checked against the bytes
    // that are really there before anything is allocated.
    uint8_t trailer[8];
    if (length < int64_t(VFSR_HEADER_SIZE) + 8 || !ReadAt(m_file, length - 8, trailer, 8))
        return ThrowError(VFSR_ERR_UNDEFINED, "Damaged node table (no trailer)");
    const uint32_t unpacked = GetU32(trailer);
    const uint32_t packed = GetU32(trailer + 4);
    const int64_t tableStart = length - 8 - int64_t(packed);
    if (packed == 0 || tableStart < int64_t(VFSR_HEADER_SIZE))
        return ThrowError(VFSR_ERR_UNDEFINED, "Damaged node table (packed size)");
    if (uint64_t(count) * kNodeRecordSize > unpacked || uint64_t(unpacked) > uint64_t(packed) * kMaxInflateRatio + 64)
        return ThrowError(VFSR_ERR_UNDEFINED, "Damaged node table (sizes)");
    std::vector<uint8_t> in, table;
    if (!TryResize(in, packed) || !TryResize(table, unpacked))
        return ThrowError(VFSR_ERR_NO_MEM, m_path.c_str());
    if (!ReadAt(m_file, tableStart, in.data(), packed))
        return ThrowError(VFSR_ERR_READ, m_path.c_str());
    uLongf outLength = unpacked;
    m_zlibStatus = uncompress(table.data(), &outLength, in.data(), packed);
    if (m_zlibStatus != Z_OK)
        return ThrowError(VFSR_ERR_DECOMPRESS, m_path.c_str());
    if (outLength != unpacked)
        return ThrowError(VFSR_ERR_UNDEFINED, "Damaged node table (unpacked size)");

    if (seed != 0) {
        m_cipher = std::make_unique<BlowfishCipher>();
        m_cipher->KeyFromSeed(seed);
    }
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (table.size() - at < kNodeRecordSize)
            return ThrowError(VFSR_ERR_UNDEFINED, "Damaged node table (record past the end)");
        const uint8_t* r = table.data() + at;
        const int32_t nameLength = int32_t(GetU32(r + 24));
        at += kNodeRecordSize;
        if (nameLength < 0 || size_t(nameLength) > table.size() - at ||
            (nameLength > 0 && r[kNodeRecordSize + nameLength - 1] != 0))
            return ThrowError(VFSR_ERR_UNDEFINED, "Damaged node table (name)");
        const char* name = nameLength > 0 ? reinterpret_cast<const char*>(r + kNodeRecordSize) : nullptr;
        VFSR_NODEHDR* node = NewNode(name, int32_t(GetU32(r + 12)));
        if (!node)
            return ThrowError(VFSR_ERR_NO_MEM, m_path.c_str());
        node->offset = GetU32(r);
        node->storedSize = GetU32(r + 4);
        node->size = GetU32(r + 8);
        node->dirId = int32_t(GetU32(r + 16));
        node->flags = uint16_t(GetU16(r + 20) & ~VFSR_FLAG_REMOVED);
        node->level = GetU16(r + 22);
        node->key = GetU32(r + 28);
        node->nameLength = nameLength;
        AddNode(node);
        at += size_t(nameLength);
        if (!ValidNode(*node, tableStart))
            return ThrowError(VFSR_ERR_UNDEFINED, "Damaged node table (entry out of range)");
    }
    if (!ValidTree())
        return ThrowError(VFSR_ERR_UNDEFINED, "Damaged node table (directory ids)");
    FindLastFileNode();
    return 1;
}

bool IResourceFile::ValidNode(const VFSR_NODEHDR& n, int64_t dataEnd) const
{
    if (n.flags & VFSR_FLAG_DIRECTORY)
        return n.dirId >= 0 && !(n.flags & VFSR_FLAG_FILE);
    if (!(n.flags & VFSR_FLAG_FILE) || n.dirId != -1)
        return false;
    if (n.storedSize == 0)
        return n.size == 0; // nothing stored unpacks to nothing
    if (n.offset < VFSR_HEADER_SIZE || int64_t(n.offset) + n.storedSize > dataEnd)
        return false;
    if (n.level == 0)
        return n.storedSize == n.size; // read in place
    return uint64_t(n.size) <= uint64_t(n.storedSize) * kMaxInflateRatio + 64;
}

bool IResourceFile::ValidTree() const
{
    // Directory ids are unique and every parent chain reaches the root: no cycles.
    std::unordered_map<int32_t, int32_t> parentOf;
    for (const VFSR_NODEHDR* n = m_first; n; n = n->next)
        if (n->flags & VFSR_FLAG_DIRECTORY)
            if (!parentOf.emplace(n->dirId, n->parentId).second)
                return false;
    for (const auto& [id, parent] : parentOf) {
        int32_t at = parent;
        size_t steps = 0;
        while (at != -1) {
            if (at == id || ++steps > parentOf.size())
                return false;
            auto it = parentOf.find(at);
            if (it == parentOf.end())
                break; // an orphan: unreachable, but harmless
            at = it->second;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Writing the format

int IResourceFile::WriteHeader(FILE* file)
{
    uint32_t count = 0;
    for (const VFSR_NODEHDR* n = m_first; n; n = n->next)
        count += (n->flags & VFSR_FLAG_REMOVED) ? 0 : 1;
    if (count == 0)
        m_cipher.reset();
    uint8_t header[VFSR_HEADER_SIZE] = {};
    PutU32(header, kVfsrMagic);
    PutU32(header + 4, 2);
    PutU32(header + 8, VFSR_HEADER_SIZE);
    const std::string& desc = m_hasDesc ? m_desc : std::string(kDefaultDescription);
    std::memcpy(header + 12, desc.data(), std::min<size_t>(desc.size(), 254));
    PutU32(header + 268, count);
    PutU32(header + 272, m_cipher ? m_cipher->Seed() : 0);
    if (!WriteAt(file, 0, header, VFSR_HEADER_SIZE))
        return ThrowError(VFSR_ERR_WRITE, m_path.c_str());
    return 1;
}

// The packed node table at `at`, then the trailer; `end` receives the offset after the trailer.
// 0 with nothing written when no node is left (the header alone is then the archive).
int IResourceFile::WriteTable(FILE* file, uint32_t at, uint64_t* end)
{
    size_t tableSize = 0;
    for (const VFSR_NODEHDR* n = m_first; n; n = n->next)
        if (!(n->flags & VFSR_FLAG_REMOVED))
            tableSize += kNodeRecordSize + size_t(n->nameLength > 0 && n->name ? n->nameLength : 0);
    std::vector<uint8_t> table, packed;
    if (!TryResize(table, tableSize) || !TryResize(packed, tableSize + tableSize / 10 + 12))
        return ThrowError(VFSR_ERR_NO_MEM, m_path.c_str());
    size_t pos = 0;
    for (const VFSR_NODEHDR* n = m_first; n; n = n->next) {
        if (n->flags & VFSR_FLAG_REMOVED)
            continue;
        uint8_t* r = table.data() + pos;
        PutU32(r, n->offset);
        PutU32(r + 4, n->storedSize);
        PutU32(r + 8, n->size);
        PutU32(r + 12, uint32_t(n->parentId));
        PutU32(r + 16, uint32_t(n->dirId));
        PutU16(r + 20, uint16_t(n->flags & ~VFSR_FLAG_REMOVED));
        PutU16(r + 22, n->level);
        const int32_t nameLength = n->nameLength > 0 && n->name ? n->nameLength : 0;
        PutU32(r + 24, uint32_t(nameLength));
        PutU32(r + 28, n->key);
        if (nameLength)
            std::memcpy(r + kNodeRecordSize, n->name, size_t(nameLength));
        pos += kNodeRecordSize + size_t(nameLength);
    }
    uLongf packedLength = uLongf(packed.size());
    m_zlibStatus = compress(packed.data(), &packedLength, table.data(), uLong(table.size()));
    if (m_zlibStatus != Z_OK)
        return ThrowError(VFSR_ERR_COMPRESS, m_path.c_str());
    uint8_t trailer[8];
    PutU32(trailer, uint32_t(table.size()));
    PutU32(trailer + 4, uint32_t(packedLength));
    if (!WriteAt(file, at, packed.data(), packedLength) || !WriteAt(file, int64_t(at) + int64_t(packedLength), trailer, 8))
        return ThrowError(VFSR_ERR_WRITE, m_path.c_str());
    *end = uint64_t(at) + packedLength + 8;
    return 1;
}

bool IResourceFile::HasLiveNodes() const
{
    for (const VFSR_NODEHDR* n = m_first; n; n = n->next)
        if (!(n->flags & VFSR_FLAG_REMOVED))
            return true;
    return false;
}

// A whole archive into a file of its own (compaction): data lies in [276, dataEnd).
int IResourceFile::WriteHeaderAndTable(FILE* file, uint32_t dataEnd, uint64_t* end)
{
    *end = VFSR_HEADER_SIZE;
    if (HasLiveNodes() && !WriteTable(file, dataEnd, end))
        return 0;
    if (!HostTruncate(file, *end))
        return ThrowError(VFSR_ERR_WRITE, m_path.c_str());
    return WriteHeader(file);
}

// Writes the table and the header back into the archive's own file. Entries added since the archive
// was opened lie past the bytes the archive on disk uses, and the new table goes after them, never
// over the old one. The table and trailer are written, the file is cut to end with them and synced,
// and only then the header is written and synced. A failure at any step cuts the file back to the
// old archive, which then opens with its old contents.
int IResourceFile::WriteBack()
{
    const uint64_t keep = m_pending ? 0 : m_committedEnd;
    uint64_t end = VFSR_HEADER_SIZE;
    int ok = 1;
    if (!HasLiveNodes()) {
        // The header alone: written first (a node count of 0 is read as an empty archive whatever
        // follows), then the file is cut.
        ok = WriteHeader(m_file) && (HostTruncate(m_file, end) || ThrowError(VFSR_ERR_WRITE, m_path.c_str()));
    } else {
        const uint32_t at = uint32_t(std::max<uint64_t>(NextDataOffset(), keep));
        ok = WriteTable(m_file, at, &end) &&
             ((HostTruncate(m_file, end) && HostSync(m_file)) || ThrowError(VFSR_ERR_WRITE, m_path.c_str())) &&
             WriteHeader(m_file);
    }
    if (!ok) {
        if (keep)
            HostTruncate(m_file, keep);
        return 0;
    }
    // The header is in place: the file is the new archive now, whether or not the sync goes through.
    m_committedEnd = end;
    m_modified = 0;
    return HostSync(m_file) ? 1 : ThrowError(VFSR_ERR_WRITE, m_path.c_str());
}

// Cuts off what a failed edit left past the data of the archive (never what the archive on disk uses).
void IResourceFile::DropTail()
{
    if (m_file)
        HostTruncate(m_file, NewDataOffset());
}

// Where the next entry's data goes: after the last entry, and never inside what the archive on
// disk still uses (its table and trailer sit right after its last entry).
uint32_t IResourceFile::NewDataOffset() const
{
    const uint64_t keep = m_pending ? 0 : m_committedEnd;
    return uint32_t(std::max<uint64_t>(NextDataOffset(), std::min<uint64_t>(keep, 0xFFFFFFFFull)));
}
