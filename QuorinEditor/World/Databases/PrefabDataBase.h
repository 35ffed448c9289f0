// The prefab database: the tree of the model files (.zmf) under the game's models folder, held as
// folders and file names for the prefab browser. One instance (created at start-up, deleted at exit).
#pragma once

#include "Kernel/String.h"

#include <vector>

namespace Zint {

struct PrefabFolder {
    String name;                        // the folder's own name; empty for the root
    PrefabFolder* parent = nullptr;
    std::vector<PrefabFolder> folders;  // in case-blind name order
    std::vector<String> files;          // model names without folder and ".zmf", in case-blind order
};

class PrefabDataBase : public PrefabFolder {
public:
    PrefabDataBase();
    ~PrefabDataBase();
    PrefabDataBase(const PrefabDataBase&) = delete;
    PrefabDataBase& operator=(const PrefabDataBase&) = delete;
    static PrefabDataBase* Get();

    // Rebuilds the tree from the models folder; node pointers held before become invalid.
    void Rescan();
    // Fills a node from a folder on disk; true when it ends up with a child folder or a file.
    static bool ScanFolder(PrefabFolder& node, const String& folder);
    static void LinkParents(PrefabFolder& node, PrefabFolder* parent);
    static void Clear(PrefabFolder& node);
    // The folder's path relative to the models folder (ending in "\", empty for the root), with the
    // file's name and ".zmf" when the index is 0 or more; with the flag the models folder goes first.
    // An index outside the folder's files reports and gives the folder's path alone.
    static void GetFilePath(const PrefabFolder& dir, int fl, String& out, bool withModelsFolder);
};

} // namespace Zint
