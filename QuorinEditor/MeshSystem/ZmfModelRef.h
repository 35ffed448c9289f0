// Model resources: one loaded model file shared by name (aliases resolved, letter case ignored),
// reference counted, reloaded in place when its file changes, with the skins document rewritten
// behind the model proper. Owns the meshes of every LOD, the skins, occluders and collision sets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "MeshSystem/LightmapInfo.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/Skin.h"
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

// Told of every model just before it is deleted (its last owner let it go), while its skins and
// materials are still there: for the few windows that keep pointers into a model they do not own.
class ZmfModelFreeWatcher {
public:
    virtual ~ZmfModelFreeWatcher() = default;
    virtual void OnModelFreed(ZmfModelRef* model) = 0;
};

// Acquire options, kept for reloads.
enum : uint32_t {
    ZMF_STATIC_BUFFERS = 0x1,   // static vertex and index storage
    ZMF_DYNAMIC_BUFFERS = 0x2,  // dynamic vertex and index storage (applied before 0x1)
    ZMF_NO_RENDER_BUFFERS = 0x4,
    ZMF_USE_TANGENTS = 0x10,    // tangent vertex formats where meshes have tangents
};

// Bytes per vertex of a render-system vertex format code (1 to 22); 0 for other codes.
int GetVertexFormatSize(int code);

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
    static void AddFreeWatcher(ZmfModelFreeWatcher* watcher);
    static void RemoveFreeWatcher(ZmfModelFreeWatcher* watcher);
    static int GetNumLoaded();
    // Releases every model (explicit shutdown, before the render server goes).
    static void ReleaseAll();

    // Replaces the trailing skins document (version word and root block, no magic) of the model file.
    // The file is rewritten through a temporary file, so a failure keeps the old one; the document is
    // also saved beside it as "<model>.skins".
    bool WriteSkinsScript(const std::string& document) const;
    // True when the model is a file of its own on disk (not only an entry of a resource archive):
    // only such a file can be rewritten.
    bool IsLooseFile() const;
    // Writes the skins as that document, numbered 0, 1, ... in order: every skin but `skip`, then
    // `extra` once more as the last one.
    bool SaveSkins(int skip = -1, const Skin* extra = nullptr) const;

    const std::string& GetName() const { return m_Name; }
    int GetRefCount() const { return m_nRefCount; }
    // The file's records: names, links, counts, collision sets (geometry arrays live in the meshes).
    const ZmfModelData& GetData() const { return m_Data; }
    bool HasMeshes() const { return m_Meshes != nullptr; }
    int GetNumMeshes() const { return m_Meshes ? m_Data.nodeCount : 0; }  // per LOD
    int GetNumLods() const { return m_Meshes ? int(m_Data.lodCount) : 0; }
    Mesh& GetMesh(int index, int lod = 0) const;
    // The first LOD-0 mesh of that name without regard to case, or -1.
    int FindMesh(const char* name) const;
    // The skeleton of the n-th LOD-0 mesh that has one, or null.
    Skeleton* GetSkeleton(int n) const;
    // The skins of the document; without one, the default skin (no materials).
    int GetNumSkins() const { return m_Data.skinSet.empty() ? 1 : int(m_Data.skinSet.size()); }
    Skin& GetSkin(int i) const;
    // Collision set n (n must be the number of sets so far) built from the LOD-0 meshes that have
    // groups, faces and vertices: one tree per mesh over its mesh-wide faces. False, nothing added,
    // when no mesh qualifies or the set would be past the last one.
    bool BuildCollisionSet(int n);
    int GetNumCollisionSets() const { return int(m_Data.collisionSets.size()); }
    const std::vector<ZmfShapeRecord>& GetCollisionSet(int i) const { return m_Data.collisionSets[size_t(i)]; }
    bool HasBuiltCollisionSet() const { return m_BuiltCollision; }
    // An estimate of the memory the model holds: nodes, LOD-0 vertices in their vertex format and
    // faces, collision meshes, skins and their materials.
    uint32_t GetMemorySize() const;
    // 1, 2 or 4 for 2, 3 or 4 bones per vertex of the last skinned LOD-0 mesh; 0 without one.
    int GetSkinningMode() const;
    // Once per model: every skin selects its shaders, each material with the skinning variant of the
    // skinned meshes whose groups use it (none when skin 0 has more than 128 materials).
    void SelectSkinShaders();
    // Warns once when a material's shader works in tangent space and a mesh with groups has no tangents.
    void CheckBumpTangents() const;
    // The level's lightmap settings of this model's materials: put back after a load, kept after an edit.
    void ApplyLightmapInfo(LightmapInfoStorage& storage);
    void SyncLightmapInfo(LightmapInfoStorage& storage);
    // The box at time from the box tracks, or the static box.
    void GetAnimatedBounds(float time, Vector3& min, Vector3& max) const;

private:
    ZmfModelRef() = default;
    ~ZmfModelRef() = default;
    bool Load();

    std::string m_Name;
    int m_nRefCount = 0;
    uint32_t m_Options = 0;
    FILETIME m_FileTime{};
    ZmfModelData m_Data;
    std::unique_ptr<Mesh[]> m_Meshes;
    mutable Skin m_DefaultSkin;
    bool m_BuiltCollision = false;
    bool m_ShadersSelected = false;
};

}  // namespace Zint
