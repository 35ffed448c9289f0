// Model resources: one loaded model file shared by name (aliases resolved, letter case ignored),
// reference counted, reloaded in place when its file changes, with the skins document rewritten
// behind the model proper. Holds the reader's records until the render meshes build on them.
#pragma once

#include <cstdint>
#include <string>

#include "MeshSystem/ZmfReader.h"
#include "Platform/win32/FileTime.h"

namespace Zint {

class ZmfModelRef;

// Told when a model was reloaded; GetModel null means "every model".
class ZmfModelNotifier {
public:
    virtual ~ZmfModelNotifier() = default;
    virtual bool OnModelReload(ZmfModelRef* model, bool reloaded) = 0;
    virtual ZmfModelRef* GetModel() const = 0;
};

class ZmfModelRef {
public:
    // The loaded model of that name with its count raised, or a newly loaded one (count 0, one owner).
    // A name without ':' (and not absolute on the host) is taken relative to the game folder.
    // Null (with a warning) when it does not load.
    static ZmfModelRef* Acquire(const char* name, uint32_t options = 0);
    // Above 0 the count drops and is returned; at 0 the model leaves the table, is deleted, -1.
    int Release();
    // Reloads every model whose file is newer than when it was read, telling the notifiers.
    static void ReloadChangedModels();
    static void AddNotifier(ZmfModelNotifier* notifier);
    static void RemoveNotifier(ZmfModelNotifier* notifier);
    static bool HasNotifier(ZmfModelNotifier* notifier);
    static int GetNumLoaded();
    // Releases every model (explicit shutdown, before the render server goes).
    static void ReleaseAll();

    // Replaces the trailing skins document (version word and root block, no magic) of the model file.
    // The file is rewritten through a temporary file, so a failure keeps the old one; the document is
    // also saved beside it as "<model>.skins".
    bool WriteSkinsScript(const std::string& document) const;

    const std::string& GetName() const { return m_Name; }
    int GetRefCount() const { return m_nRefCount; }
    const ZmfModelData& GetData() const { return m_Data; }
    bool HasMeshes() const { return !m_Data.nodes.empty(); }

private:
    ZmfModelRef() = default;
    ~ZmfModelRef() = default;
    bool Load();

    std::string m_Name;
    int m_nRefCount = 0;
    uint32_t m_Options = 0;
    FILETIME m_FileTime{};
    ZmfModelData m_Data;
};

}  // namespace Zint
