/*
 * Expands names of the form alias:rest through one process-wide table of aliases and folders.
 * SetPathID fills the table, and both resolvers look up the text before the first colon with
 * FindEntry. A name without a colon, or one starting with a slash, passes through unchanged.
 */
#include "Kernel/PathAlias.h"

#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Kernel/TextHelpers.h"

#include <cstring>
#include <string>
#include <vector>

namespace Zint {

namespace {

struct PathEntry {
    std::string alias;
    std::string folder;
};

std::vector<PathEntry>& Table()
{
    static std::vector<PathEntry> table;
    return table;
}

// The entry whose alias equals the first length bytes of name without regard to case.
PathEntry* FindEntry(const char* name, size_t length)
{
    if (length >= size_t(kMaxPathIDLength))
        return nullptr;
    for (PathEntry& e : Table()) {
        if (e.alias.size() != length)
            continue;
        size_t i = 0;
        while (i < length && AsciiUpper(e.alias[i]) == AsciiUpper(name[i]))
            ++i;
        if (i == length)
            return &e;
    }
    return nullptr;
}

// A host absolute path ("/home/...") carries no alias, even when a colon appears later in it.
bool IsHostAbsolute(const char* name)
{
    return name[0] == '/';
}

} // namespace

void SetPathID(const char* pathID, const char* path)
{
    if (!ZINT_CHECK(pathID) || !ZINT_CHECK(strlen(pathID) < 64))
        return;
    std::vector<PathEntry>& table = Table();
    PathEntry* entry = FindEntry(pathID, std::strlen(pathID));
    if (entry) {
        // FindEntry returns a pointer into the vector; subtracting data() gives the index to
        // erase, and the pointer is stale afterwards.
        if (path)
            entry->folder = path;
        else
            table.erase(table.begin() + (entry - table.data()));
    } else if (path) {
        table.push_back({pathID, path});
    }
}

const char* GetPathID(const char* pathID)
{
    if (!pathID)
        return nullptr;
    PathEntry* entry = FindEntry(pathID, std::strlen(pathID));
    // The pointer holds only until the table next changes, since adding or erasing an entry can
    // move the strings.
    return entry ? entry->folder.c_str() : nullptr;
}

void ClearPathIDs()
{
    Table().clear();
}

const char* ResolvePath(const char* name)
{
    static char s_result[kResolvedPathSize];
    if (!name || !name[0])
        return name;
    // Tested before the lookup, so c:a.txt comes back unchanged even if an alias c is registered.
    if (name[1] == ':' || IsHostAbsolute(name))
        return name;
    const char* colon = std::strchr(name, ':');
    if (!colon)
        return name;
    const PathEntry* entry = FindEntry(name, size_t(colon - name));
    if (!entry)
        return colon + 1;
    // Folder then rest, cut to fit; the rest may point into the previous result.
    std::string joined = entry->folder;
    // No separator is inserted: with game set to data, game:a.txt becomes dataa.txt, so the folder
    // must carry its own trailing one.
    joined += colon + 1;
    StringCopyN(s_result, joined.c_str(), kResolvedPathSize);
    return s_result;
}

void ResolvePathToString(const char* name, String& out)
{
    if (!name || IsHostAbsolute(name)) {
        out.Assign(name);
        return;
    }
    const char* colon = std::strchr(name, ':');
    if (!colon) {
        out.Assign(name);
        return;
    }
    if (const PathEntry* entry = FindEntry(name, size_t(colon - name))) {
        std::string joined = entry->folder;
        joined += colon + 1;
        out.Assign(joined.c_str());
        return;
    }
    // Only unregistered aliases get here: c:a.txt stays whole, game:a.txt becomes a.txt.
    out.Assign(name[1] == ':' ? name : colon + 1);
}

} // namespace Zint
