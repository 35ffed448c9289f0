// Arkive's process-wide state and small text helpers shared by its source files (not installed).
#pragma once

#include "Arkive/Arkive.h"
#include "Platform/win32/AsciiCase.h"

#include <cstdint>
#include <list>
#include <string>
#include <string_view>

namespace Zint::Vfs {

// A registered memory file. `owned` tells whether the library allocated `data` (malloc) and may
// free or grow it; a caller's buffer is copied before it grows and is never freed by the library.
struct MemoryFileRecord {
    std::string name; // lower-cased
    uint8_t* data = nullptr;
    uint32_t size = 0;
    bool owned = false;
    bool inUse = false;

    bool Resize(uint32_t n); // keeps the old contents on failure; new bytes are zero
    ~MemoryFileRecord();
};

struct State {
    std::list<IFileStream*> openFiles;
    std::list<MemoryFileRecord*> memoryFiles;
    std::list<IResourceFile*> archives;
    std::list<std::string> rootPaths;
    bool useRootPaths = true;
    bool resourceFirst = true;
    bool fastSearch = true;
    uint32_t primaryRoot = 0;
    std::string resourceRoot;
    char separator = '\\';
    bool initialised = false;
    uint32_t errorCode = VFS_OK;
};

State& G();

// ASCII "C" locale helpers.
using Ascii::EqualsNoCase;
using Ascii::Lower;
using Ascii::StartsWithNoCase;
using Ascii::ToLower;
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// True when logging goes anywhere (file or handler): callers skip building log text otherwise.
bool LogOn();

// Open-file list helpers.
IFileStream* FindOpen(const char* name);
MemoryFileRecord* FindMemoryFile(const char* name);
IResourceFile* FindArchive(const char* path);

// The archive error handler installed on every listed archive.
void OnResourceFileError(int code, const char* text, const char* info);

// zlib status text of archive errors 8 and 9.
const char* ZlibStatusText(int status);

} // namespace Zint::Vfs
