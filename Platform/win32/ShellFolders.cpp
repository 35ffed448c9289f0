#include "Platform/win32/ShellFolders.h"

#include <climits>
#include <filesystem>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace Zint {

std::string GetModuleFileName()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    return std::string(path, size_t(n));
}

bool GetPersonalFolder(std::string& out)
{
    if (const char* docs = getenv("XDG_DOCUMENTS_DIR"); docs && docs[0] == '/') {
        out = docs;
    } else {
        const char* home = getenv("HOME");
        std::string base = home && *home ? home : "";
        if (base.empty())
            if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
                base = pw->pw_dir;
        if (base.empty())
            return false;
        out = base + "/Documents";
    }
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return true;
}

bool GetLogFolder(std::string& out)
{
    std::string base;
    if (const char* state = getenv("XDG_STATE_HOME"); state && state[0] == '/') {
        base = state;
    } else {
        const char* home = getenv("HOME");
        base = home && *home ? home : "";
        if (base.empty())
            if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
                base = pw->pw_dir;
        if (base.empty())
            return false;
        base += "/.local/state";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string folder = base + "/zint";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec))
        return false;
    out = folder;
    return true;
}

} // namespace Zint
