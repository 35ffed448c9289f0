// Host files: the one place where a tool-side file name becomes a name of the host file system.
//
// The tools write names the Windows way: backslashes and any letter case ("Models\Foo.ZMF"). Every
// run-time file call of Arkive and of the editor goes through the functions below, which
//   - map "\" to "/";
//   - use the exact name when it exists;
//   - otherwise resolve each path component without regard to ASCII case, using a cached listing
//     of each directory (refreshed when the directory's modification time changes);
//   - leave components that match nothing as written, so a new file keeps the spelling it was given.
// Names are plain byte strings; nothing here follows the "C:" drive convention of the tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace Zint {

// The host path of a tool-side name ("" stays ""). Resolves existing components without regard to case.
std::string HostPath(std::string_view name);

// True when the name is absolute on the host ("/..."), or a tool-side drive name ("C:\..." or "C:/...").
bool HostIsAbsolute(std::string_view name);

// The name made absolute against the current folder when it is relative ("" stays ""): a path the
// program keeps and resolves later, after other folders have come into play.
std::string HostFullPath(std::string_view name);

// The host path of the name with symbolic links followed, when the file exists (else HostPath): the
// file a save through a temporary file and a rename has to replace.
std::string HostRealPath(std::string_view name);

// True when the name is an existing file that is neither a regular file nor a directory (a device
// such as /dev/full, a pipe): such a file is written directly, never replaced by a rename.
bool HostIsSpecialFile(const char* name);

// fopen on the host path of the name (modes as the C library's: "rb", "r+b", "w+b", "wb", "at", ...).
// A writing mode ("w", "a" or "+") is one open-for-write step of the test seam (HostSeam.h).
FILE* HostOpen(const char* name, const char* mode);

// Creates a new file exclusively (fails when the name exists, also as a dangling link) and opens it
// with the given mode ("wb" or "w+b"). Null when the file exists or cannot be created.
FILE* HostCreateExclusive(const char* name, const char* mode);

// Reads bytes at a position of an open file without moving the stream (its buffer is not used):
// the number of bytes read (short at the end of the file or on failure). Safe from several threads.
size_t HostReadAt(FILE* file, uint64_t offset, void* data, size_t size);

// True when the name opens for reading as a regular file.
bool HostFileExists(const char* name);
// True when the name is a directory (symbolic links are not followed).
bool HostIsDirectory(const char* name);
// Length of a regular file in bytes; -1 when it does not exist.
int64_t HostFileLength(const char* name);
// The whole of a regular file; false (out emptied) when it cannot be read, is empty or is longer than
// `limit` bytes (nothing is allocated for it then).
bool HostReadFile(const char* name, std::vector<uint8_t>& out, uint64_t limit);

bool HostRemove(const char* name);                    // a file
bool HostRename(const char* from, const char* to);    // replaces an existing destination file
bool HostMakeDir(const char* name);                   // one level; false when it exists
bool HostRemoveDir(const char* name);                 // an empty directory

// Writing. HostWrite, HostWriteAt, HostSync, HostTruncate and HostRename are each one write step of the
// test seam.

// fwrite: the number of bytes written (short on failure).
size_t HostWrite(FILE* file, const void* data, size_t size);

// Flushes the stream and then the file's data to the device (a device that cannot sync, such as a
// terminal, only needs the flush). False when either fails.
bool HostSync(FILE* file);

// Flushes the stream and starts writing the bytes [offset, offset + length) of the file to the device
// without waiting for them (a later HostSync then waits for less). A hint: false only when the stream
// cannot be flushed.
bool HostStartSync(FILE* file, uint64_t offset, uint64_t length);

// Writes bytes at a position of a file opened for writing, the stream flushed first and its own
// position left at the end: the number of bytes written (short on failure).
size_t HostWriteAt(FILE* file, uint64_t offset, const void* data, size_t size);

// Changes the length of an open file (cutting or zero-extending it). The stream is flushed first.
bool HostTruncate(FILE* file, uint64_t length);

// Drops every cached directory listing (the cache also refreshes itself on directory changes).
void HostForgetListings();

} // namespace Zint
