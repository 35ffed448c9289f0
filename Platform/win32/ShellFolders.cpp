/*
 * Finds the running program's path through /proc and the user's folders through the environment.
 * The documents, cache and log lookups share one helper, which takes an absolute path from a
 * variable first, then a folder under HOME, then one under the home folder in the password
 * database. Only the log lookup creates its folder.
 */
#include "Platform/win32/ShellFolders.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <pwd.h>
#include <unistd.h>

namespace Zint {

std::string GetModuleFileName()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    // readlink adds no terminating zero, so the length comes from its result.
    return std::string(path, size_t(n));
}

namespace {

// An absolute folder from the variable, else the folder under the home folder.
bool ShellFolderFromEnv(const char* variable, const char* underHome, std::string& out)
{
    std::string found;
    if (const char* v = getenv(variable); v && v[0] == '/') {
        found = v;
    } else {
        const char* home = getenv("HOME");
        std::string base = home && *home ? home : "";
        if (base.empty())
            if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
                base = pw->pw_dir;
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        if (base.empty())
            return false;
        // A home folder of "/" gives "/Documents", not "//Documents".
        found = (base == "/" ? "" : base) + "/" + underHome;
    }
    while (found.size() > 1 && found.back() == '/')
        found.pop_back();
    out = std::move(found);
    return true;
}

} // namespace

bool GetPersonalFolder(std::string& out) { return ShellFolderFromEnv("XDG_DOCUMENTS_DIR", "Documents", out); }

bool GetCacheFolder(std::string& out) { return ShellFolderFromEnv("XDG_CACHE_HOME", ".cache", out); }

bool GetLogFolder(std::string& out)
{
    std::string base;
    if (!ShellFolderFromEnv("XDG_STATE_HOME", ".local/state", base))
        return false;
    const std::string folder = (base == "/" ? "" : base) + "/zint";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A folder that existed already counts as well as one just made, so the test is whether it is
    // there now.
    if (!std::filesystem::is_directory(folder, ec))
        return false;
    out = folder;
    return true;
}

} // namespace Zint
