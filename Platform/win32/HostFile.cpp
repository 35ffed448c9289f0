// Host files: name mapping with case-blind component resolution over cached directory listings.
#include "Platform/win32/HostFile.h"

#include "Platform/win32/HostSeam.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Zint {
namespace {

// Changes A to Z and leaves other bytes alone, so letters outside ASCII match by their exact
// spelling.
std::string LowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

int64_t Nanos(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// One directory's entries keyed by their lower-cased names. A listing is trusted while the directory's
// modification time is unchanged and was already at least kSettle old when the listing was read
// (file system stamps are coarse, so a change in the same tick could otherwise go unseen).
struct Listing {
    int64_t mtime = 0;
    int64_t listedAt = 0;
    std::unordered_map<std::string, std::string> byLower;
};
constexpr int64_t kSettle = 50 * 1000000; // 50 ms

class ListingCache {
public:
    // The real spelling of `component` inside directory `dir` ("" = the current directory), or "".
    std::string Find(const std::string& dir, std::string_view component)
    {
        const std::string path = dir.empty() ? std::string(".") : dir;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return {};
        const int64_t mtime = Nanos(st.st_mtim);
        Listing& listing = m_listings[path];
        // A new entry has listedAt 0 and is read at once. A listing read 10 ms after the directory
        // changed is read again at the next lookup; one read 50 ms or more after the change is
        // kept until the modification time moves.
        if (listing.listedAt == 0 || listing.mtime != mtime || listing.listedAt - mtime < kSettle)
            Read(path, mtime, listing);
        auto it = listing.byLower.find(LowerAscii(component));
        return it == listing.byLower.end() ? std::string() : it->second;
    }

    void Forget(const std::string& dir) { m_listings.erase(dir.empty() ? std::string(".") : dir); }
    void Clear() { m_listings.clear(); }

private:
    static void Read(const std::string& path, int64_t mtime, Listing& listing)
    {
        // The modification time was taken by the caller and the clock is read before opendir, so a
        // change made during the read shows up as a new time or as a listing that has not settled.
        listing.byLower.clear();
        listing.mtime = mtime;
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        listing.listedAt = Nanos(now);
        DIR* d = opendir(path.c_str());
        if (!d)
            return;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            // When two names differ only in case, the first that readdir returns is kept.
            // std::move is just a cast here, so LowerAscii still reads the full name before
            // emplace takes it.
            listing.byLower.emplace(LowerAscii(name), std::move(name));
        }
        closedir(d);
    }

    std::unordered_map<std::string, Listing> m_listings;
};

// Guards g_cache and is not recursive: ForgetParent locks it, so it must not be called by code
// that already holds it.
std::mutex g_cacheLock;
ListingCache g_cache;

bool Exists(const std::string& path)
{
    struct stat st;
    // lstat makes a symbolic link count as existing even when its target is gone.
    return lstat(path.c_str(), &st) == 0;
}

// "dir/sub/a" gives "dir/sub", "/a" gives "/", and a bare "a" gives the empty string, which the
// cache takes as the current directory.
std::string ParentOf(const std::string& hostPath)
{
    const size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : hostPath.substr(0, slash);
}

bool WritingMode(const char* mode)
{
    for (const char* m = mode; *m; ++m)
        if (*m == 'w' || *m == 'a' || *m == '+')
            return true;
    return false;
}

// One seam step of `kind`; a refused step fails like a full device.
bool Step(HostStep kind)
{
    if (HostSeamStep(kind))
        return true;
    errno = kind == HostStep::OpenForWrite ? EACCES : ENOSPC;
    return false;
}

// Listings are keyed by the text of the path. The same directory reached under another spelling
// has its own entry, which relies on the modification time check.
void ForgetParent(const std::string& hostPath)
{
    std::lock_guard<std::mutex> lock(g_cacheLock);
    g_cache.Forget(ParentOf(hostPath));
}

} // namespace

// Maps a tool-side name to the spelling on disk. A name that exists as written is returned without
// touching the cache, so an exact match wins over one that differs in case. Otherwise the walk
// goes down by component: with "data/Maps" on disk, "DATA\maps\a.txt" becomes "data/Maps/a.txt".
// The result need not exist.
std::string HostPath(std::string_view name)
{
    std::string s(name);
    for (char& c : s)
        if (c == '\\')
            c = '/';
    if (s.empty() || Exists(s))
        return s;

    std::string cur = s[0] == '/' ? "/" : "";
    bool missing = false;
    size_t pos = 0;
    std::lock_guard<std::mutex> lock(g_cacheLock);
    while (pos < s.size()) {
        size_t end = s.find('/', pos);
        if (end == std::string::npos)
            end = s.size();
        const std::string_view comp(s.data() + pos, end - pos);
        pos = end + 1;
        if (comp.empty())
            continue;
        std::string next = cur;
        if (!next.empty() && next.back() != '/')
            next += '/';
        const size_t base = next.size();
        next.append(comp);
        // After the first component that cannot be found the rest is appended as given, so a new
        // file still lands in the real directory: "DATA\new.txt" becomes "data/new.txt". "." and
        // ".." are not in the listings and pass unchanged.
        if (!missing && comp != "." && comp != ".." && !Exists(next)) {
            const std::string real = g_cache.Find(cur, comp);
            if (real.empty())
                missing = true;
            else
                next.replace(base, std::string::npos, real);
        }
        cur = std::move(next);
    }
    // The walk drops empty components, so a closing slash is put back. cur is not empty here, as a
    // name made up of slashes starts from "/".
    if (s.back() == '/' && cur.back() != '/')
        cur += '/';
    return cur;
}

// Resolves the path when its last component is a symbolic link; a link in a parent folder alone
// does not trigger it. If realpath fails, as for a broken link, the mapped path is returned.
std::string HostRealPath(std::string_view name)
{
    std::string path = HostPath(name);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (realpath(path.c_str(), real))
            path = real;
    }
    return path;
}

// Joins the name to the current directory without looking at the disk for its letter case. Leading
// "./" or ".\" pairs are removed: in "/work", ".\.\a.txt" becomes "/work/a.txt". If the current
// directory cannot be read, the name comes back as it was.
std::string HostFullPath(std::string_view name)
{
    if (name.empty() || HostIsAbsolute(name))
        return std::string(name);
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return std::string(name);
    std::string full = cwd;
    if (full.back() != '/')
        full += '/';
    std::string_view rest = name;
    while (rest.size() >= 2 && rest[0] == '.' && (rest[1] == '/' || rest[1] == '\\'))
        rest.remove_prefix(2);
    return full.append(rest);
}

bool HostIsSpecialFile(const char* name)
{
    if (!name || !*name)
        return false;
    struct stat st;
    // stat follows links, so a link to a device or pipe counts as special too.
    return stat(HostPath(name).c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool HostIsAbsolute(std::string_view name)
{
    if (name.empty())
        return false;
    if (name[0] == '/' || name[0] == '\\')
        return true;
    const char c = name[0];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // "C:\x" is absolute, while "C:x" and a bare "C:" are not.
    return name.size() > 2 && letter && name[1] == ':' && (name[2] == '\\' || name[2] == '/');
}

FILE* HostOpen(const char* name, const char* mode)
{
    if (!name || !mode)
        return nullptr;
    if (WritingMode(mode) && !Step(HostStep::OpenForWrite))
        return nullptr;
    const std::string path = HostPath(name);
    FILE* f = std::fopen(path.c_str(), mode);
    // Modes starting with 'w' or 'a' may have created the file, so the parent's listing is
    // dropped. "r+" counts as writing for the seam step but cannot create a name.
    if (f && mode[0] != 'r')
        ForgetParent(path);
    return f;
}

FILE* HostCreateExclusive(const char* name, const char* mode)
{
    if (!name || !mode || !Step(HostStep::OpenForWrite))
        return nullptr;
    const std::string path = HostPath(name);
    // O_EXCL makes the existence check and the creation one operation, so of two callers racing
    // for a name just one succeeds. It also refuses a name that is a symbolic link.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    ForgetParent(path);
    FILE* f = fdopen(fd, mode);
    // On success the stream owns the descriptor and fclose closes it; if fdopen fails it has to be
    // closed here.
    if (!f)
        ::close(fd);
    return f;
}

bool HostFileExists(const char* name)
{
    if (!name || !*name)
        return false;
    struct stat st;
    const std::string path = HostPath(name);
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

bool HostIsDirectory(const char* name)
{
    if (!name || !*name)
        return false;
    struct stat st;
    // lstat does not follow a link in the last component, so a link to a folder, named without a
    // closing separator, is not a directory here.
    return lstat(HostPath(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// -1 stands for a missing name or anything but a regular file, which keeps it apart from 0 for an
// empty file.
int64_t HostFileLength(const char* name)
{
    if (!name || !*name)
        return -1;
    struct stat st;
    if (stat(HostPath(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return int64_t(st.st_size);
}

// An empty file is a failure here, like a missing one, and `out` is left empty in both cases. The
// length is checked against the limit before memory is taken for it.
bool HostReadFile(const char* name, std::vector<uint8_t>& out, uint64_t limit)
{
    out.clear();
    const int64_t length = HostFileLength(name);
    if (length <= 0 || uint64_t(length) > limit)
        return false;
    FILE* file = HostOpen(name, "rb");
    if (!file)
        return false;
    out.resize(size_t(length));
    // If the file shrinks after its length was read, the short read fails and the partial data is
    // dropped.
    const bool whole = std::fread(out.data(), 1, out.size(), file) == out.size();
    std::fclose(file);
    if (!whole)
        out.clear();
    return whole;
}

bool HostRemove(const char* name)
{
    if (!name || !*name)
        return false;
    const std::string path = HostPath(name);
    struct stat st;
    // The link itself is examined and unlinked, so its target stays. Folders are refused and go
    // through HostRemoveDir.
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    const bool ok = ::unlink(path.c_str()) == 0;
    ForgetParent(path);
    return ok;
}

bool HostRename(const char* from, const char* to)
{
    if (!from || !to || !*from || !*to)
        return false;
    if (!Step(HostStep::Write))
        return false;
    // Both names are mapped, so a target that exists in another letter case is the one replaced.
    // The two parents may differ, and both listings are dropped.
    const std::string a = HostPath(from), b = HostPath(to);
    const bool ok = std::rename(a.c_str(), b.c_str()) == 0;
    ForgetParent(a);
    ForgetParent(b);
    return ok;
}

bool HostMakeDir(const char* name)
{
    if (!name || !*name)
        return false;
    std::string path = HostPath(name);
    // With a closing slash ParentOf would return the new folder itself: "data/new/" would give
    // "data/new" instead of "data". The size check keeps "/" whole.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const bool ok = ::mkdir(path.c_str(), 0777) == 0;
    ForgetParent(path);
    return ok;
}

bool HostRemoveDir(const char* name)
{
    if (!name || !*name)
        return false;
    std::string path = HostPath(name);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const bool ok = ::rmdir(path.c_str()) == 0;
    // The folder's own listing goes too, since a new folder may take the same name. One lock
    // covers both calls, as ForgetParent would lock again.
    std::lock_guard<std::mutex> lock(g_cacheLock);
    g_cache.Forget(path);
    g_cache.Forget(ParentOf(path));
    return ok;
}

// A count below `size` means failure. A size of 0 returns before the seam step, so it does not use
// one up.
size_t HostWrite(FILE* file, const void* data, size_t size)
{
    if (!file || size == 0)
        return 0;
    if (!Step(HostStep::Write))
        return 0;
    return std::fwrite(data, 1, size, file);
}

bool HostSync(FILE* file)
{
    // fsync covers what the system has received, so the stream's own buffer must be flushed first.
    if (!file || !Step(HostStep::Write) || std::fflush(file) != 0)
        return false;
    if (::fsync(fileno(file)) == 0)
        return true;
    return errno == EINVAL || errno == EROFS; // a device or pipe that cannot sync
}

// Asks the system to begin writing the range and does not wait for it. The result of that request
// is ignored, so true says the stream was flushed, not that the data is on disk; HostSync is the
// call that waits.
bool HostStartSync(FILE* file, uint64_t offset, uint64_t length)
{
    if (!file || std::fflush(file) != 0)
        return false;
#if defined(__linux__)
    ::sync_file_range(fileno(file), off64_t(offset), off64_t(length), SYNC_FILE_RANGE_WRITE);
#else
    (void)offset, (void)length;
#endif
    return true;
}

size_t HostWriteAt(FILE* file, uint64_t offset, const void* data, size_t size)
{
    // The flush sends earlier stream writes to the file first, so they cannot later overwrite what
    // is written here. pwrite leaves the file position alone.
    if (!file || size == 0 || !Step(HostStep::Write) || std::fflush(file) != 0)
        return 0;
    const auto* at = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fileno(file), at + done, size - done, off_t(offset + done));
        // An interrupted call is repeated and a partial write goes on from `done`. Another error
        // ends the loop, and the count so far is returned.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    return done;
}

// Reads through the descriptor without moving the file position, and sees flushed data rather than
// the stream's buffer. A short count means the end of the file or an error.
size_t HostReadAt(FILE* file, uint64_t offset, void* data, size_t size)
{
    if (!file)
        return 0;
    auto* at = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fileno(file), at + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    return done;
}

bool HostTruncate(FILE* file, uint64_t length)
{
    // Without the flush, bytes still buffered could be written after the cut and lengthen the file
    // again. A length beyond the end extends the file with zeros.
    if (!file || !Step(HostStep::Write) || std::fflush(file) != 0)
        return false;
    return ::ftruncate(fileno(file), off_t(length)) == 0;
}

void HostForgetListings()
{
    std::lock_guard<std::mutex> lock(g_cacheLock);
    g_cache.Clear();
}

} // namespace Zint
