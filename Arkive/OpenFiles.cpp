// Name resolution: open streams, memory files, archives, root paths and loose files; create, close, copy.
#include "Arkive/StreamKinds.h"

#include "Platform/win32/HostFile.h"
#include "Platform/win32/HostSeam.h"
#include "Platform/win32/SafeSave.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace Zint::Vfs {

// Compares names as text without regard to case, and passes over streams that have no name.
IFileStream* FindOpen(const char* name)
{
    if (!name)
        return nullptr;
    for (IFileStream* f : G().openFiles)
        if (f->GetName() && EqualsNoCase(f->GetName(), name))
            return f;
    return nullptr;
}

MemoryFileRecord* FindMemoryFile(const char* name)
{
    if (!name)
        return nullptr;
    for (MemoryFileRecord* m : G().memoryFiles)
        if (EqualsNoCase(m->name, name))
            return m;
    return nullptr;
}

IResourceFile* FindArchive(const char* path)
{
    if (!path)
        return nullptr;
    for (IResourceFile* a : G().archives)
        if (a->GetName() && EqualsNoCase(a->GetName(), path))
            return a;
    return nullptr;
}

namespace {

// The list is what FindOpen shares streams from and what VFS_CloseFile accepts, so a stream handed
// to a caller must be in it.
IFileStream* Listed(IFileStream* stream)
{
    G().openFiles.push_back(stream);
    return stream;
}

// A disk stream, or null (an invalid one, or a read-only one where write access was asked).
IFileStream* OpenDiskStream(const char* name, uint32_t flags)
{
    auto stream = std::make_unique<DiskFileStream>(name, flags);
    // On both refusals the unique_ptr destroys the stream, which also closes its file.
    if (!stream->IsValid())
        return nullptr;
    if (stream->IsReadOnly() && (flags & VFS_OPEN_WRITE)) {
        VFS_Error(VFS_ERROR_PERMISSION_DENIED, name);
        return nullptr;
    }
    return stream.release();
}

// found and foundLevel hand on a lookup already made by FindArchiveForFile.
// VFS_CreateFileInArchive has none and leaves the defaults.
IFileStream* OpenArchiveStream(IResourceFile* archive, const char* entry, uint32_t flags, VFSR_NODEHDR* found = nullptr,
                               uint16_t foundLevel = 0)
{
    auto stream = std::make_unique<ArchiveFileStream>(archive, entry, flags, found, foundLevel);
    if (!stream->IsValid())
        return nullptr;
    if (stream->IsReadOnly() && (flags & VFS_OPEN_WRITE)) {
        VFS_Error(VFS_ERROR_PERMISSION_DENIED, entry);
        return nullptr;
    }
    return stream.release();
}

// The name under which archives are searched: an absolute name (a drive name or a host path) that
// begins with the resource root path loses that prefix. Separators "\" and "/" match each other.
std::string ArchiveNameOf(const char* name, bool* stripped)
{
    *stripped = false;
    const std::string& root = G().resourceRoot;
    const std::string_view n(name);
    // A name counts as absolute when its second character is ':' or its first is '/'. One shorter
    // than the root can't begin with it, and this test also keeps n[i] below in range.
    if (root.empty() || !(n.size() > 1 && (n[1] == ':' || n[0] == '/')) || n.size() < root.size())
        return name;
    for (size_t i = 0; i < root.size(); ++i) {
        const char a = n[i], b = root[i];
        if (!(Lower(a) == Lower(b) || (IsSeparator(a) && IsSeparator(b))))
            return name;
    }
    // With root "C:\game", the name "c:/GAME/data/a.txt" matches 7 characters, the separator after
    // them is skipped too, and "data/a.txt" remains. A root that ends in a separator has already
    // matched it in the loop.
    size_t cut = root.size();
    if (!IsSeparator(root.back())) {
        if (cut < n.size() && !IsSeparator(n[cut]))
            return name; // "/game" is not a prefix of "/gamex\a"
        if (cut < n.size())
            ++cut;
    }
    *stripped = true;
    return std::string(n.substr(cut));
}

// The first archive holding the entry, and the entry's node and packing level there.
IResourceFile* FindArchiveForFile(const std::string& entry, VFSR_NODEHDR** node = nullptr, uint16_t* level = nullptr)
{
    uint16_t found = 0;
    // Archives are asked in list order, so an entry in an earlier one hides the same entry in a
    // later one.
    for (IResourceFile* a : G().archives)
        if (VFSR_NODEHDR* n = a->GetFile(entry.c_str(), &found)) {
            if (node)
                *node = n;
            if (level)
                *level = found;
            return a;
        }
    return nullptr;
}

// found tells "no archive has it" apart from "an archive has it but it would not open".
// VFS_OpenFile goes on to the disk only in the first case.
IFileStream* OpenFromArchives(const char* name, uint32_t flags, bool* found)
{
    bool stripped = false;
    const std::string entry = ArchiveNameOf(name, &stripped);
    VFSR_NODEHDR* node = nullptr;
    uint16_t level = 0;
    IResourceFile* archive = FindArchiveForFile(entry, &node, &level);
    *found = archive != nullptr;
    if (!archive)
        return nullptr;
    IFileStream* stream = OpenArchiveStream(archive, entry.c_str(), flags, node, level);
    if (!stream)
        return nullptr;
    // The stream was opened under the shortened entry name. It gets the caller's full name so that
    // opening that name again is matched by FindOpen.
    if (stripped)
        static_cast<ArchiveFileStream*>(stream)->SetName(name);
    return Listed(stream);
}

std::string JoinRoot(const std::string& root, const char* name)
{
    std::string joined;
    joined.reserve(root.size() + 1 + std::char_traits<char>::length(name));
    joined.append(root).append(1, '\\').append(name);
    return joined;
}

} // namespace
} // namespace Zint::Vfs

using namespace Zint::Vfs;

// Resolves a name in a fixed order: open streams, memory files, archives if resourceFirst is set,
// root paths, the disk by the name as given, and last the archives if they were not asked before.
// VFS_FindDiskFile follows the same order and has to change along with it.
IFileStream* VFS_OpenFile(const char* name, uint32_t flags)
{
    if (!name) {
        VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
        return nullptr;
    }
    State& s = G();
    if (LogOn())
        VFS_Log("[I] Open file (%s), flags(0x%X)", name, flags);
    // An open name is shared, whatever flags are asked now. Both holders use one position, and
    // each open needs its own VFS_CloseFile.
    if (IFileStream* open = FindOpen(name)) {
        open->AddRef();
        return open;
    }
    if (FindMemoryFile(name)) {
        auto stream = std::make_unique<MemoryFileStream>(name, true);
        if (!stream->IsValid())
            return nullptr;
        return Listed(stream.release());
    }
    if (s.resourceFirst) {
        bool found = false;
        IFileStream* stream = OpenFromArchives(name, flags, &found);
        if (found)
            return stream;
    }
    // Absolute names skip the root paths, since a root put before them would not make a valid
    // path.
    if (s.useRootPaths && !s.rootPaths.empty() && !VFS_IsAbsoluteFileName(name)) {
        for (const std::string& root : s.rootPaths) {
            const std::string joined = JoinRoot(root, name);
            // A stream found through a root is listed under the joined name, which the first
            // FindOpen could not match.
            if (IFileStream* open = FindOpen(joined.c_str())) {
                open->AddRef();
                return open;
            }
            if (Zint::HostFileExists(joined.c_str())) {
                IFileStream* stream = OpenDiskStream(joined.c_str(), flags);
                // The first root that has the file settles the search: if it can't be opened
                // there, later roots are not tried.
                return stream ? Listed(stream) : nullptr;
            }
        }
    }
    // Without VFS_OPEN_EXISTING the disk stream creates a missing file, so the archives below are
    // reached only when that fails.
    if (IFileStream* stream = OpenDiskStream(name, flags))
        return Listed(stream);
    // The archives were already searched above and did not have the entry.
    if (s.resourceFirst)
        return nullptr;
    bool found = false;
    return OpenFromArchives(name, flags, &found);
}

// Tells which disk file VFS_OpenFile would settle on, without opening it. Returns 0 when the name
// leads to a memory file or an archive entry, when nothing is found, or when the path doesn't fit.
int VFS_FindDiskFile(const char* name, char* path, uint32_t size)
{
    if (!name || !path || size == 0)
        return 0;
    auto give = [&](const char* found) {
        const size_t n = std::char_traits<char>::length(found);
        // The closing zero needs room too: a path of 10 characters needs a size of 11. One that
        // doesn't fit is refused, not cut short.
        if (n + 1 > size)
            return 0;
        std::copy(found, found + n + 1, path);
        return 1;
    };
    // What is open already is what an open shares.
    auto open = [&](const char* candidate) -> IFileStream* { return FindOpen(candidate); };
    // An open stream of another kind settles the name as well, so the answer is 0 even if a disk
    // file of that name exists.
    if (IFileStream* stream = open(name))
        return stream->GetClassID() == VFS_CLASS_DISK ? give(stream->GetName()) : 0;
    if (FindMemoryFile(name))
        return 0;
    State& s = G();
    bool stripped = false;
    // With resourceFirst off, the archives come after the disk and can't hide a file there, so
    // they are not asked.
    if (s.resourceFirst && FindArchiveForFile(ArchiveNameOf(name, &stripped)))
        return 0;
    if (s.useRootPaths && !s.rootPaths.empty() && !VFS_IsAbsoluteFileName(name))
        for (const std::string& root : s.rootPaths) {
            const std::string joined = JoinRoot(root, name);
            if (IFileStream* stream = open(joined.c_str()))
                return stream->GetClassID() == VFS_CLASS_DISK ? give(joined.c_str()) : 0;
            if (Zint::HostFileExists(joined.c_str()))
                return give(joined.c_str());
        }
    return Zint::HostFileExists(name) ? give(name) : 0;
}

// Unlike VFS_OpenFile, a name that is already open is refused instead of shared. VFS_OPEN_WRITE is
// always added, so a file that opens read-only is refused as well.
IFileStream* VFS_CreateFile(const char* name, uint32_t flags)
{
    if (!name) {
        VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
        return nullptr;
    }
    VFS_Log("[I] Create file (%s)", name);
    if (FindOpen(name)) {
        VFS_Error(VFS_ERROR_IN_USE, name);
        return nullptr;
    }
    State& s = G();
    if (!s.useRootPaths || s.rootPaths.empty() || VFS_IsAbsoluteFileName(name)) {
        IFileStream* stream = OpenDiskStream(name, flags | VFS_OPEN_WRITE);
        return stream ? Listed(stream) : nullptr;
    }
    // A relative name goes under the primary root alone; the other roots are not tried.
    const char* root = VFS_GetRootPath(s.primaryRoot);
    if (!root) {
        VFS_Error(VFS_ERROR_ROOT_PATH_NOT_VALID, name);
        return nullptr;
    }
    const std::string joined = JoinRoot(root, name);
    // The earlier check saw only the short name, while a stream opened through a root is listed
    // under the joined one.
    if (FindOpen(joined.c_str())) {
        VFS_Error(VFS_ERROR_IN_USE, joined.c_str());
        return nullptr;
    }
    IFileStream* stream = OpenDiskStream(joined.c_str(), flags | VFS_OPEN_WRITE);
    return stream ? Listed(stream) : nullptr;
}

IFileStream* VFS_CreateFileInMem(const char* name, uint32_t flags)
{
    if (!name) {
        VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
        return nullptr;
    }
    VFS_Log("[I] Create file in memory (%s)", name);
    if (FindOpen(name)) {
        VFS_Error(VFS_ERROR_IN_USE, name);
        return nullptr;
    }
    // With false, a missing record is registered. An existing one is opened with its contents
    // kept, and it stays registered after the stream closes.
    auto stream = std::make_unique<MemoryFileStream>(name, false);
    if (!stream->IsValid())
        return nullptr;
    return Listed(stream.release());
}

IFileStream* VFS_CreateFileInArchive(const char* entry, const char* archivePath, uint32_t flags)
{
    if (!entry || !archivePath) {
        VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
        return nullptr;
    }
    VFS_Log("[I] Create file in archive (%s), archive(%s)", entry, archivePath);
    if (FindOpen(entry)) {
        VFS_Error(VFS_ERROR_IN_USE, entry);
        return nullptr;
    }
    // The archive must already be in the list; it is not opened from here.
    IResourceFile* archive = FindArchive(archivePath);
    if (!archive) {
        VFS_Error(VFS_ERROR_INVALID_PARAMETER, archivePath);
        return nullptr;
    }
    IFileStream* stream = OpenArchiveStream(archive, entry, flags | VFS_OPEN_WRITE);
    return stream ? Listed(stream) : nullptr;
}

int VFS_CloseFile(IFileStream* stream)
{
    auto& list = G().openFiles;
    // The pointer is only compared with the list, so null or a stream that is already closed is
    // refused without being read.
    auto it = stream ? std::find(list.begin(), list.end(), stream) : list.end();
    if (it == list.end())
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    // The last reference is about to delete the stream, so it leaves the list first; otherwise the
    // next FindOpen would read freed memory. Logging the name has to come before Release for the
    // same reason.
    if (stream->GetRefCount() <= 1)
        list.erase(it);
    if (LogOn())
        VFS_Log("[I] Close file (%s)", stream->GetName() ? stream->GetName() : "");
    stream->Release();
    return 1;
}

int VFS_CloseAllFiles()
{
    auto& list = G().openFiles;
    while (!list.empty()) {
        IFileStream* f = list.front();
        list.pop_front();
        // Drops all the references, including those of shared opens, so stream pointers still held
        // by callers are no longer valid. The stream is not used again once Release gives 0.
        while (f->Release() > 0) {
        }
    }
    return 1;
}

// The source is resolved by VFS_OpenFile, so it may be an archive entry or a memory file. The
// destination goes straight to a host path, without the root paths.
int VFS_CopyFile(const char* source, const char* destination, uint32_t chunkSize)
{
    if (!source || !destination || chunkSize == 0)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    IFileStream* in = VFS_OpenFile(source, VFS_OPEN_EXISTING);
    if (!in)
        return VFS_Error(VFS_ERROR_NOT_FOUND, source);
    // The copy goes to a temporary file that replaces the destination only when it is complete.
    Zint::SafeSaveFile out;
    if (!out.Open(Zint::HostRealPath(destination))) {
        VFS_CloseFile(in);
        return VFS_Error(VFS_ERROR_PERMISSION_DENIED, destination);
    }
    std::vector<uint8_t> chunk;
    bool ok = true;
    // The buffer size comes from the caller and may be too large to allocate. Catching the
    // exception here turns it into VFS_ERROR_NO_MEM and lets the cleanup below close the source.
    try {
        if (!Zint::HostSeamStep(Zint::HostStep::Allocation))
            throw std::bad_alloc();
        chunk.resize(chunkSize);
    } catch (...) {
        ok = false;
        VFS_Error(VFS_ERROR_NO_MEM, destination);
    }
    // The stream may be shared with another holder: copy from the start, then restore its position.
    const uint32_t keep = in->Tell();
    if (ok)
        ok = in->Seek(0, VFS_SEEK_SET) != 0;
    for (uint32_t left = in->GetSize(); ok && left > 0;) {
        // 10 bytes with a chunkSize of 4 are copied as 4, 4 and 2.
        const uint32_t n = left < chunkSize ? left : chunkSize;
        if (!in->Read(chunk.data(), n))
            ok = false;
        else if (!out.Write(chunk.data(), n))
            ok = VFS_Error(VFS_ERROR_WRITE, destination) != 0;
        left -= n;
    }
    // The position has to be put back before VFS_CloseFile, which may delete the stream.
    in->Seek(int32_t(keep), VFS_SEEK_SET);
    // A copy that failed earlier skips Commit, so the destination keeps its old contents.
    if (ok && !out.Commit())
        ok = VFS_Error(VFS_ERROR_WRITE, destination) != 0;
    out.Abandon();
    VFS_CloseFile(in);
    return ok ? 1 : 0;
}
