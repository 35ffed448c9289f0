/*
 * Turns fuzz input bytes into temporary files and folders for readers that take a FILE or a path.
 * ScratchFolder makes a folder and Put writes files into it; InputFile and UnpackFolder both build
 * on Put, for a single file or a packed set. The folder and its contents go when the ScratchFolder
 * does, so the paths are good only while it lives.
 */
#include "FuzzFiles.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace Zint::Fuzz {

FILE* FileOf(const uint8_t* data, size_t size)
{
    FILE* f = std::tmpfile();
    if (f && size)
        std::fwrite(data, 1, size, f);
    if (f)
        std::rewind(f);
    return f;
}

std::vector<uint8_t> Bytes(FILE* f)
{
    std::fflush(f);
    // The current position serves as the size, so the caller must hand over the file positioned at
    // its end, as it stands just after writing.
    std::vector<uint8_t> out(size_t(std::ftell(f)));
    std::rewind(f);
    if (!out.empty() && std::fread(out.data(), 1, out.size(), f) != out.size())
        std::abort();
    std::rewind(f);
    return out;
}

ScratchFolder::ScratchFolder(const char* tag)
{
    static std::atomic<unsigned> s_scratchCount{0};
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    if (base.back() != '/')
        base += '/';
    // Process id and counter keep folders with the same tag apart, as in /tmp/zint_input_42_0/.
    m_path = base + "zint_" + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(s_scratchCount++) + "/";
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
    std::filesystem::create_directories(m_path, ec);
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string ScratchFolder::Put(const std::string& name, const uint8_t* data, size_t size) const
{
    const std::string path = m_path + name;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

// m_folder must stay declared before m_path, whose initializer calls Put on it.
InputFile::InputFile(const uint8_t* data, size_t size, const char* name)
    : m_folder("input"), m_path(m_folder.Put(name, data, size))
{
}

std::vector<std::string> UnpackFolder(const uint8_t* data, size_t size, const ScratchFolder& folder, size_t maxFiles)
{
    std::vector<std::string> names;
    size_t at = 0;
    while (at < size && names.size() < maxFiles) {
        const size_t nameLength = data[at++];
        if (size - at < nameLength)
            break;
        std::string raw(reinterpret_cast<const char*>(data + at), nameLength);
        at += nameLength;
        // Plain parts only: no way out of the folder, no hidden or empty parts.
        std::string name;
        size_t start = 0;
        while (start <= raw.size()) {
            size_t end = raw.find('/', start);
            // Without this, end + 1 would wrap npos to 0 and the loop would start over. The name
            // "a/../b" splits into a, .. and b, and becomes a/b.
            if (end == std::string::npos)
                end = raw.size();
            std::string part = raw.substr(start, end - start);
            bool plain = !part.empty() && part[0] != '.';
            for (char c : part)
                plain = plain && c != '\0' && c != '\\';
            if (plain)
                name += (name.empty() ? "" : "/") + part;
            start = end + 1;
        }
        size_t length = 0;
        if (size - at >= 2) {
            length = size_t(data[at]) | size_t(data[at + 1]) << 8;
            at += 2;
        } else {
            at = size;
        }
        length = std::min(length, size - at);
        // A record whose name has no plain part is not written, but its bytes are still skipped
        // below so that the next record starts in the right place.
        if (!name.empty()) {
            folder.Put(name, data + at, length);
            names.push_back(name);
        }
        at += length;
    }
    return names;
}

} // namespace Zint::Fuzz
