/*
 * Maps console paths onto host paths below one folder and runs the file operations there, turning
 * host failures into HRESULTs. The manager binds a console to a folder name without touching the
 * disk; each call that takes a console path then goes through Map, which tests that the folder
 * exists before MapConsolePath builds the host path. Sends and receives share CopyHostFile, which
 * writes through a SafeSaveFile and abandons it when the source cannot be read to its end. The
 * only state is the folder name, so the connection is tested afresh on each call.
 */
#include "Platform/consolekit/DevKit.h"

#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace Zint::ConsoleKit {

namespace {

// 1 MiB, the most a copy holds in memory at once, however long the file is.
constexpr int64_t kCopyChunk = 1 << 20;

// Callers set errno to 0 before the host call and pass it in afterwards, so a failure that leaves
// no errno falls to the default, write failed.
HRESULT ErrnoCode(int error)
{
    switch (error) {
    case ENOENT: return DEVKIT_E_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return DEVKIT_E_ACCESS_DENIED;
    case EEXIST: return DEVKIT_E_ALREADY_EXISTS;
    case EISDIR: return DEVKIT_E_IS_DIRECTORY;
    default: return DEVKIT_E_WRITE_FAILED;
    }
}

// Copies a host file through the safe save; `readError` is the code of a source that does not open.
HRESULT CopyHostFile(const std::string& from, const std::string& to, HRESULT readError)
{
    // On POSIX systems fopen can open a directory for reading and fail only at the first read, so
    // directories are ruled out before.
    if (HostIsDirectory(from.c_str()))
        return readError;
    FILE* in = HostOpen(from.c_str(), "rb");
    if (!in)
        return readError;
    if (HostIsDirectory(to.c_str())) {
        std::fclose(in);
        return DEVKIT_E_IS_DIRECTORY;
    }
    // A bare file name has an empty parent and skips the check.
    const std::string parent = std::filesystem::path(to).parent_path().string();
    if (!parent.empty() && !HostIsDirectory(parent.c_str())) {
        std::fclose(in);
        return DEVKIT_E_PATH_NOT_FOUND;
    }
    SafeSaveFile out;
    errno = 0;
    if (!out.Open(to)) {
        // Kept before the source is closed, since fclose may change errno.
        const int error = errno;
        std::fclose(in);
        return ErrnoCode(error);
    }
    const int64_t length = HostFileLength(from.c_str());
    // A 300-byte file gets a 300-byte chunk, a 5 MiB one gets 1 MiB, and an empty or unmeasurable
    // one gets 1 byte. With a chunk of size 0 the short-read test below would never hold and the
    // loop would not end.
    std::vector<uint8_t> chunk(size_t(std::clamp<int64_t>(length, 1, kCopyChunk)));
    bool readFailed = false;
    for (;;) {
        const size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
        if (n && !out.Write(chunk.data(), n))
            break;
        // A short read is either the end or an error, and only ferror tells them apart. A 300-byte
        // file fills its chunk on the first pass and ends on the second, which reads 0 bytes.
        if (n < chunk.size()) {
            readFailed = std::ferror(in) != 0;
            break;
        }
    }
    std::fclose(in);
    if (readFailed) {
        out.Abandon();
        return readError;
    }
    errno = 0;
    return out.Commit() ? S_OK : ErrnoCode(errno);
}

// The folder need not exist when the object is made; a missing one shows up as "not connected"
// from the calls.
class FolderConsole final : public IDevKitConsole {
public:
    explicit FolderConsole(std::string folder) : m_Folder(std::move(folder)) {}

    // Both arguments are ignored: a folder is there or not, so there is nothing to wait for.
    HRESULT CheckConnection(int, int) override { return Connected() ? S_OK : DEVKIT_E_NOT_CONNECTED; }
    HRESULT GetDrives(std::string& drives) override
    {
        drives.clear();
        std::error_code ec;
        std::vector<std::string> names;
        // is_directory follows symbolic links, so links to folders are left out by a test of their
        // own.
        for (const auto& entry : std::filesystem::directory_iterator(HostPath(m_Folder), ec))
            if (entry.is_directory(ec) && !entry.is_symlink(ec))
                names.push_back(entry.path().filename().string());
        if (ec)
            return DEVKIT_E_NOT_CONNECTED;
        // Directory iteration has no defined order; sorting makes folders "hdd" and "devkit"
        // always come out as "devkit,hdd".
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            drives += (drives.empty() ? "" : ",") + name;
        return S_OK;
    }
    HRESULT GetName(std::string& name) override
    {
        std::filesystem::path path(HostPath(m_Folder));
        // A folder written with a trailing slash has an empty last component: "/mnt/kit/" steps up
        // to "/mnt/kit" and yields "kit". The name is filled in even when the result says not
        // connected.
        if (path.filename().empty())
            path = path.parent_path();
        name = path.filename().string();
        return CheckConnection(1, 0);
    }
    HRESULT SendFile(const char* localPath, const char* consolePath) override
    {
        std::string target;
        if (const HRESULT hr = Map(consolePath, target); FAILED(hr))
            return hr;
        // A std::string cannot be built from a null pointer, hence the empty name.
        return CopyHostFile(localPath ? localPath : "", target, DEVKIT_E_LOCAL_FILE);
    }
    HRESULT ReceiveFile(const char* localPath, const char* consolePath) override
    {
        std::string source;
        if (const HRESULT hr = Map(consolePath, source); FAILED(hr))
            return hr;
        if (!localPath || !*localPath)
            return DEVKIT_E_LOCAL_FILE;
        const HRESULT hr = CopyHostFile(source, HostPath(localPath), DEVKIT_E_FILE_NOT_FOUND);
        // In a receive the copy's target is the local side, so a missing target folder or a target
        // that is a directory is reported as a local file error, not as a fault of the console
        // path.
        return hr == DEVKIT_E_PATH_NOT_FOUND || hr == DEVKIT_E_IS_DIRECTORY ? DEVKIT_E_LOCAL_FILE : hr;
    }
    HRESULT GetFileSize(const char* consolePath, uint64_t& size) override
    {
        std::string path;
        if (const HRESULT hr = Map(consolePath, path); FAILED(hr))
            return hr;
        if (HostIsDirectory(path.c_str())) {
            size = 0;
            return S_OK;
        }
        const int64_t length = HostFileLength(path.c_str());
        if (length < 0)
            return DEVKIT_E_FILE_NOT_FOUND;
        size = uint64_t(length);
        return S_OK;
    }
    HRESULT MakeDirectory(const char* consolePath) override
    {
        std::string path;
        if (const HRESULT hr = Map(consolePath, path); FAILED(hr))
            return hr;
        // A console's drives always exist: the drive's folder is made with the first folder on it.
        const std::string_view text(consolePath);
        // For "devkit:\game" this takes "devkit:" and makes <folder>/devkit if it is absent. Map
        // has already refused a null path, so the view above is valid.
        std::string drive;
        if (MapConsolePath(m_Folder, std::string(text.substr(0, text.find_first_of("\\/"))).c_str(), drive) &&
            !HostIsDirectory(drive.c_str()))
            HostMakeDir(drive.c_str());
        // Cleared after the drive was made, so that an error from that step is not reported for
        // the requested folder.
        errno = 0;
        return HostMakeDir(path.c_str()) ? S_OK : ErrnoCode(errno);
    }
    HRESULT DeleteFile(const char* consolePath) override
    {
        std::string path;
        if (const HRESULT hr = Map(consolePath, path); FAILED(hr))
            return hr;
        if (HostIsDirectory(path.c_str()))
            return DEVKIT_E_IS_DIRECTORY;
        if (HostFileLength(path.c_str()) < 0)
            return DEVKIT_E_FILE_NOT_FOUND;
        errno = 0;
        return HostRemove(path.c_str()) ? S_OK : ErrnoCode(errno);
    }
    HRESULT RenameFile(const char* from, const char* to) override
    {
        std::string source, target;
        if (const HRESULT hr = Map(from, source); FAILED(hr))
            return hr;
        if (const HRESULT hr = Map(to, target); FAILED(hr))
            return hr;
        // A missing source is answered here as file not found; ENOENT from the rename itself would
        // come out as path not found.
        if (HostFileLength(source.c_str()) < 0)
            return DEVKIT_E_FILE_NOT_FOUND;
        errno = 0;
        return HostRename(source.c_str(), target.c_str()) ? S_OK : ErrnoCode(errno);
    }

private:
    bool Connected() const { return HostIsDirectory(HostPath(m_Folder).c_str()); }
    HRESULT Map(const char* consolePath, std::string& hostPath) const
    {
        // Tested before the path is parsed, so a missing folder is reported as such even when the
        // path is bad too.
        if (!Connected())
            return DEVKIT_E_NOT_CONNECTED;
        return MapConsolePath(m_Folder, consolePath, hostPath) ? S_OK : DEVKIT_E_BAD_PATH;
    }

    std::string m_Folder;
};

class FolderManager final : public IDevKitManager {
public:
    HRESULT OpenConsole(const char* name, std::unique_ptr<IDevKitConsole>& console) override
    {
        if (!name || !*name)
            return E_INVALIDARG;
        console = std::make_unique<FolderConsole>(name);
        return S_OK;
    }
    bool TranslateError(HRESULT code, std::string& text) override
    {
        switch (code) {
        case S_OK: text = "No error"; return true;
        case DEVKIT_E_NOT_CONNECTED: text = "The console folder does not exist"; return true;
        case DEVKIT_E_FILE_NOT_FOUND: text = "File not found"; return true;
        case DEVKIT_E_PATH_NOT_FOUND: text = "Path not found"; return true;
        case DEVKIT_E_ACCESS_DENIED: text = "Access denied"; return true;
        case DEVKIT_E_ALREADY_EXISTS: text = "File already exists"; return true;
        case DEVKIT_E_BAD_PATH: text = "The path leaves the console's drives"; return true;
        case DEVKIT_E_WRITE_FAILED: text = "Write failed"; return true;
        case DEVKIT_E_IS_DIRECTORY: text = "The path is a directory"; return true;
        case DEVKIT_E_LOCAL_FILE: text = "The local file cannot be read or written"; return true;
        case E_INVALIDARG: text = "Invalid argument"; return true;
        default: text.clear(); return false;
        }
    }
};

} // namespace

// Splits the path at either slash and appends the components to the folder, dropping empty ones
// and ".". Under "/mnt/kit", "devkit:\game\\.\x.zmf" is joined as "/mnt/kit/devkit/game/x.zmf"
// before HostPath is applied. The output is written only on success.
bool MapConsolePath(const std::string& consoleFolder, const char* consolePath, std::string& hostPath)
{
    std::string path = consoleFolder;
    if (path.empty() || !consolePath)
        return false;
    const std::string_view text(consolePath);
    size_t start = 0;
    bool first = true;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string part(text.substr(start, end - start));
        // Only one colon is removed, and only from the first component. This comes before the ".."
        // test, so "..:" is refused as well.
        if (first && !part.empty() && part.back() == ':')
            part.pop_back();   // the drive names its folder
        first = false;
        if (part == "..")
            return false;
        if (!part.empty() && part != ".") {
            // Refuses colons elsewhere, as in "a::" or "devkit:\c:\x"; on Windows a colon would
            // name a drive or an alternate stream.
            if (part.find(':') != std::string::npos)
                return false;
            if (path.back() != '/')
                path += '/';
            path += part;
        }
        start = end + 1;
    }
    hostPath = HostPath(path);
    return true;
}

std::unique_ptr<IDevKitManager> CreateFolderDevKitManager() { return std::make_unique<FolderManager>(); }

} // namespace Zint::ConsoleKit
