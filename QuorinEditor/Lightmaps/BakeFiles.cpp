#include "Lightmaps/BakeFiles.h"

#include "Platform/win32/HostFile.h"

#include <algorithm>

namespace Zint {

BakeFiles::~BakeFiles() { Abandon(); }

std::string BakeFiles::Stage(const std::string& path)
{
    if (std::find(m_Staged.begin(), m_Staged.end(), path) == m_Staged.end())
        m_Staged.push_back(path);
    return path + kTemporarySuffix;
}

bool BakeFiles::Commit()
{
    bool ok = true;
    for (const std::string& path : m_Staged) {
        const std::string temporary = path + kTemporarySuffix;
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
        HostRemove((path + kTemporarySuffix).c_str());
    m_Staged.clear();
}

} // namespace Zint
