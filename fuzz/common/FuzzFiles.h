// Temporary files and folders for the readers under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Zint::Fuzz {

// A temporary file holding the bytes, rewound; null when none can be made.
FILE* FileOf(const uint8_t* data, size_t size);
// The whole file's bytes; the file is rewound after.
std::vector<uint8_t> Bytes(FILE* f);

// An empty folder of this process under the temporary folder (TMPDIR or /tmp), removed with all it
// holds when the object goes. The path ends in "/".
class ScratchFolder {
public:
    explicit ScratchFolder(const char* tag);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return m_path; }
    // Writes the bytes to the file of that name inside the folder (sub-folders made); its path.
    std::string Put(const std::string& name, const uint8_t* data, size_t size) const;

private:
    std::string m_path;
};

// The bytes as a file of the given name in a scratch folder of its own.
class InputFile {
public:
    InputFile(const uint8_t* data, size_t size, const char* name);
    const char* Path() const { return m_path.c_str(); }
    const std::string& Folder() const { return m_folder.Path(); }

private:
    ScratchFolder m_folder;
    std::string m_path;
};

// Unpacks a folder packed as records of a name length byte, the name (its "/" makes sub-folders; ".."
// and empty parts are dropped), a 16-bit little-endian size and that many bytes, into the folder; at
// most `maxFiles` files. The names written.
std::vector<std::string> UnpackFolder(const uint8_t* data, size_t size, const ScratchFolder& folder, size_t maxFiles = 32);

} // namespace Zint::Fuzz
