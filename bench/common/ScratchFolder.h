// The work folder of a benchmark's generated files: the folder the caller names, kept, or a new one
// under the temporary folder, removed when the program ends (by returning from main or by exit).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace Zint::Bench {

class ScratchFolder {
public:
    // given: the caller's folder (null or empty for a new one named "<prefix>-XXXXXX").
    ScratchFolder(const char* given, const char* prefix)
    {
        if (given && *given) {
            m_path = given;
            std::filesystem::create_directories(m_path);
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) {
            std::perror("temporary folder");
            std::exit(1);
        }
        m_path = pattern;
        Owned() = m_path;
        static const bool registered = std::atexit(RemoveOwned) == 0;
        (void)registered;
    }
    ~ScratchFolder() { RemoveOwned(); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    // The one folder this program made, until it is removed.
    static std::filesystem::path& Owned()
    {
        static std::filesystem::path path;
        return path;
    }
    static void RemoveOwned()
    {
        std::error_code ignored;
        if (!Owned().empty())
            std::filesystem::remove_all(Owned(), ignored);
        Owned().clear();
    }

    std::filesystem::path m_path;
};

} // namespace Zint::Bench
