// IResourceFile lookups: by name key (list walk or binary search) or by walking directory names.
#include "Arkive/ArchiveInternal.h"

#include <algorithm>
#include <numeric>

using namespace Zint::Vfs;

namespace {

// Splits at every "\" or "/"; an empty component (a separator at the end, or doubled) is dropped.
std::vector<std::string> Components(const char* path)
{
    std::vector<std::string> parts;
    std::string cur;
    for (const char* p = path; *p; ++p) {
        if (IsSeparator(*p)) {
            if (!cur.empty())
                parts.push_back(std::move(cur));
            // A moved-from string has an unspecified value, so cur is emptied before the next
            // component starts.
            cur.clear();
        } else {
            cur += *p;
        }
    }
    // The last component has no separator after it to push it: "Data\Sub" gives "Data" in the loop
    // and "Sub" here.
    if (!cur.empty())
        parts.push_back(std::move(cur));
    return parts;
}

} // namespace

namespace {

// Home slot of a key in a table of mask + 1 slots (the keys are CRCs; the multiply spreads any
// pattern a set of names leaves in them).
size_t ArkiveSearchHome(uint32_t key, size_t mask) { return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask; }

} // namespace

// Probes the hash table when one has been built and otherwise walks the node list. Names are not
// compared, just the key. The level is written on a hit and left alone on a miss.
VFSR_NODEHDR* IResourceFile::FindByKey(uint32_t key, bool fileOnly, uint16_t* level)
{
    if (!m_searchSlots.empty()) {
        // The table size is a power of two, so size - 1 works as a mask for wrapping the index.
        const size_t mask = m_searchSlots.size() - 1;
        // Linear probing from the home slot. The loop needs no bound because
        // BuildBinarySearchTable leaves at least half of the slots empty.
        for (size_t i = ArkiveSearchHome(key, mask);; i = (i + 1) & mask) {
            const SearchSlot& slot = m_searchSlots[i];
            // Insertion would have used this empty slot, so the key is not further along.
            if (!slot.node)
                return nullptr;
            if (slot.key != key)
                continue;
            // A key occupies one slot, so going on after a directory's match could not find a file
            // with it.
            if (fileOnly && !slot.file)
                return nullptr;
            if (level)
                *level = slot.level;
            return slot.node;
        }
    }
    for (VFSR_NODEHDR* n = m_first; n; n = n->next)
        if (n->key == key && (!fileOnly || n->dirId == -1)) {
            if (level)
                *level = n->level;
            return n;
        }
    return nullptr;
}

// Fills the table FindByKey probes. The slots hold raw node pointers and copies of key and level,
// which later edits would make stale, so the archive must be open and read-only.
bool IResourceFile::BuildBinarySearchTable()
{
    if (!m_readOnly || !m_opened)
        return false;
    m_searchSlots.clear();
    if (!m_first)
        return false;
    std::vector<VFSR_NODEHDR*> sorted;
    sorted.reserve(m_nodeCount);
    for (VFSR_NODEHDR* n = m_first; n; n = n->next)
        sorted.push_back(n);
    // The node each key answers with is the first of its run in this order, as a binary search of the
    // sorted keys gave.
    std::sort(sorted.begin(), sorted.end(), [](const VFSR_NODEHDR* a, const VFSR_NODEHDR* b) { return a->key < b->key; });
    // Doubles until at least half of the slots stay free: 20 nodes need 40 slots, so 16 grows to
    // 32 and then 64, while 8 nodes fit in 16.
    size_t capacity = 16;
    while (capacity < sorted.size() * 2)
        capacity *= 2;
    m_searchSlots.assign(capacity, SearchSlot{});
    const size_t mask = capacity - 1;
    for (VFSR_NODEHDR* n : sorted)
        for (size_t i = ArkiveSearchHome(n->key, mask);; i = (i + 1) & mask) {
            SearchSlot& slot = m_searchSlots[i];
            if (!slot.node) {
                // Key, level and the file test are copied in, so a probe can decide without
                // reading the node.
                slot = {n->key, n->level, n->dirId == -1, n};
                break;
            }
            if (slot.key == n->key)
                break;   // the first of the run keeps the key
        }
    return true;
}

// In fast mode the level comes from the table or list lookup, otherwise from the node found by
// name. On a miss *level keeps its old value.
VFSR_NODEHDR* IResourceFile::GetFile(const char* path, uint16_t* level)
{
    if (!path || !m_first)
        return nullptr;
    if (m_fastSearch)
        return FindByKey(VFS_GetStringLowerCRC(path), true, level);
    VFSR_NODEHDR* node = GetFile(path);
    if (node && level)
        *level = node->level;
    return node;
}

// Fast mode hashes the whole path and accepts file nodes. Otherwise the directory part is resolved
// to an id first, and then the list is searched for a file with that parent and name, ignoring
// case. A miss returns null and reports no error, so callers report it.
VFSR_NODEHDR* IResourceFile::GetFile(const char* path)
{
    if (!path || !m_first)
        return nullptr;
    if (m_fastSearch)
        return FindByKey(VFS_GetStringLowerCRC(path), true);
    std::string dir, name;
    SplitPath(path, &dir, &name);
    // -1 is the parent id of top-level entries, so a path without a directory searches the root.
    int parent = -1;
    if (!dir.empty()) {
        parent = GetDirNumber(dir.c_str(), 1);
        if (parent < 0)
            return nullptr;
    }
    // Removed nodes can still be in the list, and a node may have no name, so both are ruled out
    // before the comparison.
    for (VFSR_NODEHDR* n = m_first; n; n = n->next)
        if ((n->flags & VFSR_FLAG_FILE) && !(n->flags & VFSR_FLAG_REMOVED) && n->parentId == parent && n->name &&
            EqualsNoCase(n->name, name))
            return n;
    return nullptr;
}

// An empty path answers 0, so the root itself does not count as a directory here.
int IResourceFile::IsDirectory(const char* path)
{
    if (!path || !*path || !m_first)
        return 0;
    if (m_fastSearch)
        return FindByKey(VFS_GetStringLowerCRC(path), false) ? 1 : 0;
    return GetDirNumber(path, 1) >= 0 ? 1 : 0;
}

// Unlike GetFile, this clears the old error and reports a miss. A negative number from
// GetDirNumber skips the node search.
VFSR_NODEHDR* IResourceFile::GetDirectory(const char* path)
{
    ResetErrors(false);
    if (!path || !m_first || !m_file) {
        ThrowError(VFSR_ERR_OPEN_DIR, path);
        return nullptr;
    }
    const int id = GetDirNumber(path);
    VFSR_NODEHDR* node = id >= 0 ? GetDirNode(id) : nullptr;
    if (!node)
        ThrowError(VFSR_ERR_OPEN_DIR, path);
    return node;
}

// priv = 1 walks the names whatever the search mode (the editing code needs real directories).
int IResourceFile::GetDirNumber(const char* path, int priv)
{
    // -2 means not found. It has to differ from -1, which stands for the root.
    if (!path || !*path || !m_first)
        return -2;
    if (m_fastSearch && !priv) {
        const VFSR_NODEHDR* n = FindByKey(VFS_GetStringLowerCRC(path), false);
        // A file's node has dirId -1, so a file path gives a negative number too, and callers that
        // test for < 0 reject it.
        return n ? n->dirId : -2;
    }
    // Starts at the root and makes each id found the parent for the next name: "Data\Sub" looks
    // for "Data" under -1, then for "Sub" under the id of "Data".
    int id = -1;
    for (const std::string& part : Components(path)) {
        id = FindSubDir(part.c_str(), id);
        if (id < 0)
            return -2;
    }
    // Still -1 when the path held nothing but separators, since no component was looked up.
    return id == -1 ? -2 : id;
}

int IResourceFile::FindSubDir(const char* name, int parentId, int)
{
    for (const VFSR_NODEHDR* n = m_first; n; n = n->next)
        if ((n->flags & VFSR_FLAG_DIRECTORY) && n->parentId == parentId && n->name && EqualsNoCase(n->name, name))
            return n->dirId;
    return -1;
}

VFSR_NODEHDR* IResourceFile::GetDirNode(int dirId, int)
{
    for (VFSR_NODEHDR* n = m_first; n; n = n->next)
        if ((n->flags & VFSR_FLAG_DIRECTORY) && n->dirId == dirId)
            return n;
    return nullptr;
}

// Climbs from the directory to the root, then joins the names in reverse. *size is the buffer's
// capacity on entry; when that is too small it receives the size needed, and on success it is
// unchanged.
int IResourceFile::GetDirPathName(int dirId, char* dst, uint32_t* size)
{
    ResetErrors(false);
    if (!dst || !size)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    std::vector<const char*> chain;
    for (int id = dirId; id != -1;) {
        const VFSR_NODEHDR* n = GetDirNode(id);
        // A chain longer than the node count can come only from parent ids that form a loop.
        if (!n || chain.size() > m_nodeCount)
            return ThrowError(VFSR_ERR_OPEN_DIR, nullptr);
        chain.push_back(n->name ? n->name : "");
        id = n->parentId;
    }
    // Reached for dirId -1: the root has no name to give.
    if (chain.empty())
        return ThrowError(VFSR_ERR_OPEN_DIR, nullptr);
    // Counts one byte per name for a separator plus one for the terminator. "Data" and "Sub" need
    // 1 + 5 + 4 = 10, one more than the 9 bytes "Data\Sub" takes, so the copy below fits.
    const uint32_t needed = std::accumulate(chain.begin(), chain.end(), 1u,
                                            [](uint32_t sum, const char* c) { return sum + uint32_t(std::strlen(c)) + 1; });
    if (*size < needed) {
        *size = needed;
        return ThrowError(VFSR_ERR_UNDEFINED, "String is too small");
    }
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty())
            path += '\\';
        path += *it;
    }
    std::memcpy(dst, path.c_str(), path.size() + 1);
    return 1;
}

uint32_t IResourceFile::GetFileLength(const char* path)
{
    ResetErrors(false);
    const VFSR_NODEHDR* n = GetFile(path);
    if (!n)
        return ThrowError(VFSR_ERR_OPEN_FILE, path);
    return n->size;
}

uint32_t IResourceFile::GetFileRealLength(const char* path)
{
    ResetErrors(false);
    const VFSR_NODEHDR* n = GetFile(path);
    if (!n)
        return ThrowError(VFSR_ERR_OPEN_FILE, path);
    return n->storedSize;
}

// Returns the archive's own handle, placed at the entry's stored bytes. The archive keeps
// ownership, and other reads through it move the position.
FILE* IResourceFile::Seek(const char* path)
{
    ResetErrors(false);
    if (!m_opened || !m_file) {
        ThrowError(VFSR_ERR_UNDEFINED, "Resource is closed");
        return nullptr;
    }
    const VFSR_NODEHDR* n = GetFile(path);
    if (!n) {
        ThrowError(VFSR_ERR_OPEN_FILE, path);
        return nullptr;
    }
    return std::fseek(m_file, long(n->offset), SEEK_SET) == 0 ? m_file : nullptr;
}

// Depth first: a directory is passed to the callback before its contents. The node is read again
// after the callback returns, so the callback must not free it.
int IResourceFile::ScanDirIn(int dirId, const std::string& path, VFSR_ScanCallback callback, void* user,
                             bool recursive, int depth)
{
    if (uint32_t(depth) > m_nodeCount)
        return ThrowError(VFSR_ERR_OPEN_DIR, path.c_str()); // a parent cycle
    for (VFSR_NODEHDR* n = m_first; n; n = n->next) {
        if (n->parentId != dirId)
            continue;
        const std::string full = path.empty() ? std::string(n->name ? n->name : "") : path + "\\" + (n->name ? n->name : "");
        callback(n, full.c_str(), user);
        // A directory that is its own parent would match its own id, so it is not entered.
        if (recursive && (n->flags & VFSR_FLAG_DIRECTORY) && n->dirId != dirId &&
            !ScanDirIn(n->dirId, full, callback, user, true, depth + 1))
            return 0;
    }
    return 1;
}

int IResourceFile::ScanDir(const char* dirPath, VFSR_ScanCallback callback, void* user)
{
    return Scan(dirPath, callback, user, false);
}

int IResourceFile::ScanTree(const char* dirPath, VFSR_ScanCallback callback, void* user)
{
    return Scan(dirPath, callback, user, true);
}

// No nodes or no callback counts as success. A null or empty path scans from the root; otherwise
// the path as the caller spelled it becomes the prefix of the names passed on.
int IResourceFile::Scan(const char* dirPath, VFSR_ScanCallback callback, void* user, bool recursive)
{
    ResetErrors(false);
    if (!m_first || !callback)
        return 1;
    int id = -1;
    if (dirPath && *dirPath) {
        id = GetDirNumber(dirPath);
        if (id < 0)
            return ThrowError(VFSR_ERR_OPEN_DIR, dirPath);
    }
    return ScanDirIn(id, dirPath ? dirPath : "", callback, user, recursive, 0);
}
