#include "Lightmaps/BakeFiles.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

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
        std::error_code error;
        if (!std::filesystem::exists(temporary, error))
            continue;
        std::filesystem::rename(temporary, path, error);
        if (error) {
            ok = false;
            std::filesystem::remove(temporary, error);
            continue;
        }
        m_Committed.push_back(path);
    }
    m_Staged.clear();
    return ok;
}

void BakeFiles::Abandon()
{
    for (const std::string& path : m_Staged) {
        std::error_code error;
        std::filesystem::remove(path + kTemporarySuffix, error);
    }
    m_Staged.clear();
}

} // namespace Zint
