/*
 * Turns the synchronisation database into a map keyed by path and back again. Parsing checks the
 * header, then walks the entries by their stated lengths, passing each path through the
 * containment test before it enters the map. Building writes the map in its own order, so equal
 * entries give equal bytes. Damage found after the header costs entries but does not make the
 * parse fail.
 */
#include "GameExport/SyncDatabase.h"

#include "Kernel/Report.h"

#include <cstring>

namespace Zint {

namespace {

// Assembled byte by byte, so neither the host's byte order nor the pointer's alignment matters.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void PutLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

bool IsContainedRelativePath(std::string_view path)
{
    if (path.empty() || path[0] == '/' || path[0] == '\\' || path.find(':') != std::string_view::npos)
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = path.size();
        // Only a whole component counts: "a/../b" is refused, while "a..b" passes.
        if (path.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool ParseSyncDatabase(std::span<const uint8_t> data, SyncEntries& entries, const char* name)
{
    entries.clear();
    name = name ? name : "";
    if (data.size() < 8 || Le32(data.data()) != kSyncDatabaseMagic)
        return false;
    size_t at = 8;
    while (at < data.size()) {
        const size_t left = data.size() - at;
        if (left < 16) {
            LogPrint("WARNING: Xbox database <%s> ends inside an entry header at byte %zu; the rest is ignored", name, at);
            break;
        }
        SyncEntry entry;
        entry.timeLow = Le32(data.data() + at);
        entry.timeHigh = Le32(data.data() + at + 4);
        entry.size = Le32(data.data() + at + 8);
        const uint32_t length = Le32(data.data() + at + 12);
        at += 16;
        // Compared with the bytes left rather than added to `at`, so a huge length cannot overflow
        // the sum.
        if (length == 0 || length > data.size() - at) {
            LogPrint("WARNING: Xbox database <%s> entry at byte %zu claims %u path bytes, %zu remain; the rest is "
                     "ignored",
                     name, at - 16, length, data.size() - at);
            break;
        }
        const char* text = reinterpret_cast<const char*>(data.data() + at);
        // Stops at the first NUL, or at `length` when there is none.
        entry.path.assign(text, strnlen(text, length));
        // Advanced before the path is judged, so a dropped entry still leads to the next one.
        at += length;
        if (!IsContainedRelativePath(entry.path)) {
            LogPrint("WARNING: Xbox database <%s> entry <%s> is not a path inside the console folder; it is dropped",
                     name, entry.path.c_str());
            continue;
        }
        // With duplicate paths the first entry stays.
        entries.emplace(entry.path, entry);
    }
    return true;
}

std::vector<uint8_t> BuildSyncDatabase(const SyncEntries& entries)
{
    std::vector<uint8_t> out;
    PutLe32(out, kSyncDatabaseMagic);
    PutLe32(out, kSyncDatabaseVersion);
    for (const auto& [path, entry] : entries) {
        PutLe32(out, entry.timeLow);
        PutLe32(out, entry.timeHigh);
        PutLe32(out, entry.size);
        // The length counts the NUL: "a/b" is stored as 4.
        PutLe32(out, uint32_t(path.size() + 1));
        out.insert(out.end(), path.begin(), path.end());
        out.push_back(0);
    }
    return out;
}

} // namespace Zint
