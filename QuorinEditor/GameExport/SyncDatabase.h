// The synchronisation database the console keeps beside its files: for every PC file sent, its
// relative path, last-write time and size as they were when it was sent.
//
// File (little-endian): u32 magic 0x50584442 (the bytes "BDXP"), u32 version 1, then per entry in path
// order: u32 time low, u32 time high, u32 size (low 32 bits), u32 n, n bytes of path ending in a NUL.
// The file ends after the last entry. A reader checks the magic only; an entry that claims more bytes
// than remain ends the load with a warning (the entries before it are kept); an entry whose path is
// absolute, names a drive or holds a ".." component is dropped with a warning, so nothing outside the
// console folder is ever named by it.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Zint {

inline constexpr uint32_t kSyncDatabaseMagic = 0x50584442;
inline constexpr uint32_t kSyncDatabaseVersion = 1;

struct SyncEntry {
    uint32_t timeLow = 0;
    uint32_t timeHigh = 0;
    uint32_t size = 0;
    std::string path;
    bool seen = false;   // met by the walk of the run that holds it (not stored)
};

// Ordered by byte-wise comparison of the paths.
using SyncEntries = std::map<std::string, SyncEntry>;

// False (entries emptied) for data shorter than the header or with another magic; otherwise true with
// the entries read. `name` is used in warnings.
bool ParseSyncDatabase(std::span<const uint8_t> data, SyncEntries& entries, const char* name);
std::vector<uint8_t> BuildSyncDatabase(const SyncEntries& entries);

// A relative path that stays inside the folder it is joined to: not empty, not absolute, no drive, no
// ".." component (either separator).
bool IsContainedRelativePath(std::string_view path);

} // namespace Zint
