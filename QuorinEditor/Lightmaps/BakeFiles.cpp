/*
 * Collects the final paths of a bake's files and settles them together, by renaming or deleting
 * their temporary versions. Both Commit and Abandon empty the list, so the destructor has nothing
 * left to delete after a commit.
 */
#include "Lightmaps/BakeFiles.h"

#include "Lightmaps/LightmapFiles.h"
#include "Platform/win32/HostFile.h"

#include <algorithm>

namespace Zint {

BakeFiles::~BakeFiles() { Abandon(); }

std::string BakeFiles::Stage(const std::string& path)
{
    if (std::find(m_Staged.begin(), m_Staged.end(), path) == m_Staged.end())
        m_Staged.push_back(path);
    return StagedName(path);
}

std::string BakeFiles::StagedName(const std::string& path)
{
    const std::string_view extension = LightmapFileExtension(path);
    if (extension.empty())
        return path + kTemporarySuffix;
    // The + 1 skips the suffix's leading dot, because this argument is an extension without one:
    // "X.tga" gets the new extension "baking~.tga".
    return ReplaceLightmapExtension(path, std::string(kTemporarySuffix + 1) + "." + std::string(extension));
}

bool BakeFiles::Commit()
{
    bool ok = true;
    for (const std::string& path : m_Staged) {
        const std::string temporary = StagedName(path);
        if (!HostFileExists(temporary.c_str()))
            continue;
        if (!HostRename(temporary.c_str(), path.c_str())) {
            ok = false;
            HostRemove(temporary.c_str());
            continue;
        }
        m_Committed.push_back(path);
    }
    m_Staged.clear();
    return ok;
}

void BakeFiles::Abandon()
{
    for (const std::string& path : m_Staged)
        HostRemove(StagedName(path).c_str());
    m_Staged.clear();
}

} // namespace Zint
