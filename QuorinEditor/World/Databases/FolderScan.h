// Directory listings for the databases, through the host-file layer and in a stable order.
#pragma once

#include <string>
#include <vector>

namespace Zint {

struct FolderEntry {
    std::string name;
    bool directory = false;
};

// The entries matching the pattern ("folder\mask"), without "." and "..", in case-blind name order
// (exact order among names that differ only in case). Empty when the folder cannot be searched.
std::vector<FolderEntry> ListFolder(const std::string& pattern);

} // namespace Zint
