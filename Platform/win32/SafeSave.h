// Saving a file so that a failed save never destroys the file that was there before.
//
// The writer opens a temporary file beside the destination (same folder, so the final rename stays on
// one file system). `Commit` flushes it, checks every write, the flush to the device and the close,
// then renames it over the destination. Anything that fails leaves the old file untouched and removes
// the temporary file; so does a writer that is destroyed without `Commit`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace Zint {

class SafeSaveFile {
public:
    SafeSaveFile();
    ~SafeSaveFile();
    SafeSaveFile(const SafeSaveFile&) = delete;
    SafeSaveFile& operator=(const SafeSaveFile&) = delete;

    // Starts a save of the host file `path` (binary mode). False when no temporary file can be made.
    bool Open(const std::string& path);

    // The open temporary file, or null.
    FILE* File() const { return m_file; }

    // Writes bytes; remembers a short write so that `Commit` fails.
    bool Write(const void* data, size_t size);

    // Writes over bytes already written (a size patched at the start of a block, say); false and the
    // save marked failed when the range is not all written yet or the write fails.
    bool WriteAt(uint64_t offset, const void* data, size_t size);

    // Starts the device write of what has been written since the last call, without waiting for it:
    // a large file written in pieces is mostly on the device by the time Commit flushes it.
    void StartDeviceWrite();

    // Marks the save as failed (a caller's own write check went wrong).
    void Fail() { m_failed = true; }

    // Finishes the save: true only when every write, the flush, the close and the rename succeeded.
    bool Commit();

    // Drops the temporary file; the destination stays as it was.
    void Abandon();

    // Finishes several saves as one, for files that belong together (a data file and its side file):
    // every file is flushed and checked first, then each temporary file is renamed over its
    // destination. When a rename fails, the destinations already replaced get their old files back
    // (or are removed when they did not exist). True only when every file was saved; otherwise every
    // destination is as it was and no temporary file is left.
    static bool CommitTogether(std::span<SafeSaveFile* const> files);

private:
    // Flushes, syncs and closes the temporary file; the rename is left to the caller.
    bool Finish();

    struct Flusher;
    std::unique_ptr<Flusher> m_flusher;
    FILE* m_file = nullptr;
    uint64_t m_size = 0;     // bytes written
    uint64_t m_started = 0;  // bytes whose device write has been started
    std::string m_path;
    std::string m_tempPath;
    bool m_failed = false;
};

// Writes `size` bytes as the whole new contents of the host file `path`, through a `SafeSaveFile`.
bool SafeSaveBytes(const std::string& path, const void* data, size_t size);

// Several files saved whole, all of them or none (SafeSaveFile::CommitTogether).
struct SafeSaveItem {
    std::string path;
    const void* data;
    size_t size;
};
bool SafeSaveBytesTogether(std::span<const SafeSaveItem> files);

// Why the last failed save of this thread failed, in the system's words ("No space left on device",
// "Read-only file system", "No such file or directory"); empty when it succeeded.
const std::string& LastSaveError();
// Sets the reason from errno (0: the current errno); a writer of its own (not a SafeSaveFile) calls it
// where its write fails. ClearSaveError empties it when a save starts.
void SetSaveErrorFromErrno(int error = 0);
void ClearSaveError();
// "<what>: <path>: <reason>", the message of a failed save (the reason left out when none is known).
std::string SaveFailureText(const std::string& what, const std::string& path);
// ": <reason>" of the last failed save of this thread, or empty when none is known: the tail of a
// message that already names the file.
std::string SaveErrorSuffix();

} // namespace Zint
