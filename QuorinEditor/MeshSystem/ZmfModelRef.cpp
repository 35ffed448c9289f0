/*
 * Keeps one shared, counted model per resolved path and everything that hangs on its lifetime.
 * Acquire finds a model in the list or loads it; Load reads the file, builds the meshes from its
 * records and makes their render buffers; Release takes the model off the list and tells the free
 * watchers before deleting it. ReloadChangedModels runs Load again on models whose file is newer,
 * in place, so pointers to the model stay valid while its meshes and skins are replaced, and then
 * calls the notifiers. SaveSkins goes the other way and writes the skins back into the model file.
 */
#include "MeshSystem/ZmfModelRef.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <iterator>
#include <map>
#include <unordered_map>
#include <vector>

#include "Kernel/DataChunk.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Kernel/VScriptFormat.h"
#include "Kernel/VScriptSave.h"
#include "MeshSystem/ZmfFormat.h"
#include "MeshSystem/ZmfMeshBuild.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

namespace Zint {

namespace {
// A static inside the function is built on first use, so the list exists even when another static
// object's constructor asks for it.
std::vector<ZmfModelRef*>& Models()
{
    static std::vector<ZmfModelRef*> models;
    return models;
}

// The watchers in registration order (by a running number) and each watcher's number: one per
// placed brush, so adding and removing them stays logarithmic in the level's size.
struct ModelNotifierList {
    std::map<uint64_t, ZmfModelNotifier*> byOrder;
    std::unordered_map<ZmfModelNotifier*, uint64_t> order;
    // Only ever counts up, so a watcher that is removed and added again moves to the end of the
    // order.
    uint64_t next = 0;
};

ModelNotifierList& Notifiers()
{
    static ModelNotifierList notifiers;
    return notifiers;
}

std::vector<ZmfModelFreeWatcher*>& FreeWatchers()
{
    static std::vector<ZmfModelFreeWatcher*> watchers;
    return watchers;
}

// The model's materials as the lightmap storage sees them.
class ModelLightmap : public ILightmapModel {
public:
    explicit ModelLightmap(ZmfModelRef& model) : m_model(model) {}
    const char* GetName() const override { return m_model.GetName().c_str(); }
    int GetNumSkins() const override { return m_model.GetNumSkins(); }
    int GetNumMaterials(int skin) const override { return m_model.GetSkin(skin).GetNumMaterials(); }
    MaterialLightmapSettings GetSettings(int skin, int material) const override
    {
        // An empty material slot reads as default settings, and writing to one below does nothing.
        const Material* m = m_model.GetSkin(skin).GetMaterial(material);
        return m ? m->GetLightmapSettings() : MaterialLightmapSettings();
    }
    void SetSettings(int skin, int material, const MaterialLightmapSettings& settings) override
    {
        if (Material* m = m_model.GetSkin(skin).GetMaterial(material))
            m->SetLightmapSettings(settings);
    }

private:
    ZmfModelRef& m_model;
};

// A file that cannot be queried gives the zero time, which is never later than a stored one, so
// ReloadChangedModels leaves its model alone.
FILETIME WriteTime(const std::string& name)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data))
        return FILETIME{};
    return data.ftLastWriteTime;
}
}  // namespace

// Callers share the model by path, compared without case, and pair a successful call with one
// Release. The options count only for the call that loads the file; a later caller gets the model
// as it was first set up.
ZmfModelRef* ZmfModelRef::Acquire(const char* name, uint32_t options)
{
    if (!name || !*name)
        return nullptr;
    String resolved;
    // A name with neither a colon nor an absolute path is taken relative to the game alias:
    // "models/a.zmf" is resolved as "game:models/a.zmf".
    const std::string full = std::strchr(name, ':') || HostIsAbsolute(name) ? std::string(name) : std::string("game:") + name;
    ResolvePathToString(full.c_str(), resolved);
    const std::string path = resolved.GetText();
    for (ZmfModelRef* m : Models())
        if (vscript::EqualsNoCase(m->m_Name, path)) {
            ++m->m_nRefCount;
            return m;
        }
    auto* model = new ZmfModelRef();
    model->m_Name = path;
    model->m_Options = options;
    ZINT_ASSERT_TEXT(!(options & 0x8), "0 && \"$TODO\"");  // not supported; loading goes on
    LogPrint("Loading ZMF: %s", path.c_str());
    if (!model->Load()) {
        LogPrint("WARNING: Failed to load model file <%s>", path.c_str());
        delete model;
        return nullptr;
    }
    // Listed only after a successful load, so the search above cannot hand out a model that
    // failed.
    Models().push_back(model);
    return model;
}

// Serves the first load and reloads alike, so it first resets what an earlier load left. On
// failure m_Meshes is null, and the caller deletes or empties the model.
bool ZmfModelRef::Load()
{
    // Taken before the file is read: a write during the load then has a later time and is picked
    // up by the next reload check. It is also kept when loading fails, so a broken file is not
    // tried again until it is written again.
    m_FileTime = WriteTime(m_Name);
    m_Meshes.reset();
    m_ShadersSelected = false;
    if (!ZmfLoadModelFile(m_Name.c_str(), m_Data))
        return false;
    m_Meshes = ZmfBuildMeshes(m_Data);
    // Has to follow the build, which takes the geometry from the records that this call drops.
    ZmfDropGeometry(m_Data);
    if (!m_Meshes)
        return false;
    // Counts the records of every LOD, while GetNumMeshes bounds an index within one LOD.
    const size_t count = m_Data.nodes.size();
    for (size_t i = 0; i < count; ++i) {
        Mesh& m = m_Meshes[i];
        // Usage and tangents are set before CreateRenderBuffers runs below. When both usage
        // options are given, the static one is applied last.
        if (m_Options & ZMF_DYNAMIC_BUFFERS)
            m.SetBufferUsage(false, false);
        if (m_Options & ZMF_STATIC_BUFFERS)
            m.SetBufferUsage(true, true);
        if (m_Options & ZMF_USE_TANGENTS)
            m.SetUseTangents(true);
    }
    // Without a render server there is nothing to make buffers on; a mesh that cannot make its
    // buffers warns and is drawn without them.
    if (!(m_Options & ZMF_NO_RENDER_BUFFERS) && g_pRenderSg)
        for (size_t i = 0; i < count; ++i)
            m_Meshes[i].CreateRenderBuffers();
    if (g_LightmapInfoStorage)
        ApplyLightmapInfo(*g_LightmapInfoStorage);
    return true;
}

namespace {
// The results are not consecutive: 2, 3 and 4 bones give 1, 2 and 4. Other counts, one bone
// included, give 0.
int SkinningVariant(int bonesPerVertex)
{
    switch (bonesPerVertex) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    default: return 0;
    }
}
}  // namespace

// Codes start at 1, so code 1 reads the first entry, 32, and code 10 reads the tenth, 16. A code
// outside the table gives 0, and GetMemorySize then counts nothing for those vertices.
int GetVertexFormatSize(int code)
{
    static constexpr int kSizes[] = {32, 24, 44, 52, 32, 32, 36, 44, 52, 16, 52,
                                     48, 44, 36, 44, 20, 48, 56, 60, 64, 52, 60};
    return code >= 1 && code <= int(std::size(kSizes)) ? kSizes[code - 1] : 0;
}

// An estimate from counts and fixed sizes, not a measurement. A mesh with 100 vertices of format 1
// and 50 faces adds 100 * 32 + 6 * 50 = 3500. Vertices and faces are counted for LOD 0 only.
uint32_t ZmfModelRef::GetMemorySize() const
{
    uint64_t size = 272 + 288 * uint64_t(m_Data.nodes.size());
    for (int i = 0; i < GetNumMeshes(); ++i) {
        const Mesh& m = GetMesh(i);
        size += uint64_t(m.GetNumVertices()) * uint64_t(GetVertexFormatSize(m.GetVertexFormat())) +
                6 * uint64_t(m.GetNumFaces());
    }
    for (const auto& set : m_Data.collisionSets)
        for (const ZmfShapeRecord& shape : set)
            size += shape.collision ? shape.collision->GetMemorySize() : 64;
    for (int s = 0; s < GetNumSkins(); ++s)
        size += 84 + 280 * uint64_t(GetSkin(s).GetNumMaterials());
    // The sum is kept in 64 bits and capped, so a huge model reports the largest value instead of
    // wrapping to a small one.
    return uint32_t(std::min<uint64_t>(size, UINT32_MAX));
}

// The last skinned mesh decides when meshes differ in bones per vertex; a model without skeletons
// gives 0.
int ZmfModelRef::GetSkinningMode() const
{
    int mode = 0;
    for (int i = 0; i < GetNumMeshes(); ++i)
        if (const Mesh& m = GetMesh(i); m.m_Skeleton)
            mode = SkinningVariant(m.m_NumBonesPerVertex);
    return mode;
}

// Runs once per load, since Load clears m_ShadersSelected; further instances asking for the same
// model return at once. The variant of a material comes from the skinned meshes that use it, and
// when two of them differ the later mesh wins.
void ZmfModelRef::SelectSkinShaders()
{
    if (m_ShadersSelected)
        return;
    const int materials = GetSkin(0).GetNumMaterials();
    if (materials > 128) {
        ZINT_ASSERT(0);
        for (int s = 0; s < GetNumSkins(); ++s)
            GetSkin(s).SelectShaders(nullptr);
    } else {
        // One byte per material, as long as the longest skin (a skin with more materials than skin 0
        // gets no variant on the rest).
        int longest = materials;
        for (int s = 0; s < GetNumSkins(); ++s)
            longest = std::max(longest, GetSkin(s).GetNumMaterials());
        std::vector<uint8_t> variants(size_t(longest), 0);
        for (int i = 0; i < GetNumMeshes(); ++i) {
            const Mesh& m = GetMesh(i);
            if (!m.m_Skeleton)
                continue;
            // Ids past skin 0's materials are passed over, which also keeps the write inside the
            // array. A mesh with 4 bones per vertex and a group on material 2 sets variants[2] to
            // 4.
            for (const MeshGroup& g : m.m_MeshGroups)
                if (g.MaterialID < uint32_t(materials))
                    variants[g.MaterialID] = uint8_t(SkinningVariant(m.m_NumBonesPerVertex));
        }
        for (int s = 0; s < GetNumSkins(); ++s) {
            ZINT_ASSERT_TEXT(GetSkin(s).GetNumMaterials() == materials, "nbMaterials==m_arSkins[i].NumberOfMaterials()");
            GetSkin(s).SelectShaders(variants.data());
        }
    }
    m_ShadersSelected = true;
    CheckBumpTangents();
}

// Finds the first effect that needs tangent space, then looks through the meshes of every LOD for
// one that has groups but no tangents. It warns once per call, naming that one effect, and changes
// nothing.
void ZmfModelRef::CheckBumpTangents() const
{
    const Shader::Effect* bump = nullptr;
    for (int s = 0; s < GetNumSkins() && !bump; ++s)
        for (int i = 0; i < GetSkin(s).GetNumMaterials() && !bump; ++i)
            if (const Shader::Effect* e = GetSkin(s).GetMaterial(i)->GetShaderEffect();
                e && (e->GetFlags() & Shader::Effect::EFFECT_TANGENT_SPACE))
                bump = e;
    if (!bump)
        return;
    for (size_t i = 0; m_Meshes && i < m_Data.nodes.size(); ++i)
        if (m_Meshes[i].GetNumMeshGroups() > 0 && !m_Meshes[i].HasTangents()) {
            LogPrint("WARNING: No bump tangents for model (%s), but using bump shader (%s)..", m_Name.c_str(),
                     bump->GetName());
            return;
        }
}

void ZmfModelRef::ApplyLightmapInfo(LightmapInfoStorage& storage)
{
    // The adapter lives only for this call and refers to the model, so the storage must not keep a
    // pointer to it.
    ModelLightmap view(*this);
    storage.ApplyToModel(view);
}

void ZmfModelRef::SyncLightmapInfo(LightmapInfoStorage& storage)
{
    ModelLightmap view(*this);
    storage.SyncModel(view);
}

// Meshes lie LOD after LOD: with 5 nodes per LOD, mesh 2 of LOD 1 is at 1 * 5 + 2 = 7.
Mesh& ZmfModelRef::GetMesh(int index, int lod) const
{
    ZINT_ASSERT_TEXT(m_Meshes && index >= 0 && index < GetNumMeshes() && lod >= 0 && lod < GetNumLods(),
                     "mesh < m_NumMeshes");
    return m_Meshes[size_t(lod) * size_t(m_Data.nodeCount) + size_t(index)];
}

// There is one mesh per node record in the same order, so the record's index serves as the mesh
// index.
int ZmfModelRef::FindMesh(const char* name) const
{
    return m_Meshes && name ? m_Data.FindNode(name) : -1;
}

// n counts only meshes that have a skeleton, because the decrement is skipped for the others: n =
// 1 passes the first skinned mesh and returns the second one's skeleton. This is the order in
// which ZmfModelContext::Bind fills its contexts. Too large or negative an n gives null.
Skeleton* ZmfModelRef::GetSkeleton(int n) const
{
    for (int i = 0; i < GetNumMeshes(); ++i)
        if (Skeleton* s = m_Meshes[size_t(i)].m_Skeleton; s && n-- == 0)
            return s;
    return nullptr;
}

// A model without skins answers with its default skin whatever the index, so callers can use skin
// 0 without asking first. Otherwise an index out of range asserts and is then clamped to the
// nearest skin.
Skin& ZmfModelRef::GetSkin(int i) const
{
    if (m_Data.skinSet.empty())
        return m_DefaultSkin;
    ZINT_ASSERT_TEXT(i >= 0 && i < GetNumSkins(), "i < m_NumSkins");
    return *m_Data.skinSet[size_t(std::clamp(i, 0, GetNumSkins() - 1))];
}

// Appends a set with one shape per LOD 0 mesh that has groups, faces and vertices. Sets can only
// be added in order: with 2 present, n must be 2. Returns false and adds nothing when no mesh
// yields a shape.
bool ZmfModelRef::BuildCollisionSet(int n)
{
    auto& sets = m_Data.collisionSets;
    ZINT_ASSERT_TEXT(n == int(sets.size()), "n == m_NumCollisionSets");
    ZINT_ASSERT_TEXT(n < int(zmf::kMaxCollisionSets), "n < MAX_COLLISION_SETS");
    if (n != int(sets.size()) || n >= int(zmf::kMaxCollisionSets))
        return false;
    std::vector<ZmfShapeRecord> shapes;
    for (int j = 0; j < GetNumMeshes(); ++j) {
        Mesh& mesh = GetMesh(j);
        if (mesh.GetNumMeshGroups() == 0 || mesh.GetNumFaces() == 0 || mesh.GetNumVertices() == 0)
            continue;
        ZmfShapeRecord s;
        s.mesh = mesh.m_Name;
        s.meshIndex = j;
        s.type = 3;
        s.borrowedFaces = mesh.m_Faces;
        bool ok = true;
        // Build below takes the mesh's whole vertex array, so each group's face range is passed
        // through with its FirstVertex first. One failing group stops the rest and rejects the
        // mesh.
        for (const MeshGroup& g : mesh.m_MeshGroups)
            ok = ok && ZmfRaiseGroupFaces(s.borrowedFaces, uint32_t(g.FirstFace), uint32_t(g.NumFaces), uint32_t(g.FirstVertex));
        auto collision = std::make_unique<CollisionMesh>();
        ok = ok && collision->Build(uint32_t(mesh.GetNumFaces()), s.borrowedFaces.data(), uint32_t(mesh.GetNumVertices()),
                                    mesh.m_Vertices.data(), false, true, 0);
        // A mesh that fails is left out with a warning; the set is still made from the others.
        if (!ok) {
            LogPrint("WARNING: Failed to initialize collision mesh for <%s,%s>", mesh.GetName(), m_Name.c_str());
            continue;
        }
        collision->ComputeFaceNormals(false);
        // Links the shape back to its mesh. The pointer holds only until Load replaces m_Meshes.
        collision->OwnerWord1 = &mesh;
        s.collision = std::move(collision);
        shapes.push_back(std::move(s));
    }
    if (shapes.empty())
        return false;
    sets.push_back(std::move(shapes));
    m_BuiltCollision = true;
    return true;
}

// Both tracks are needed; with only one of them the result is the rest box.
void ZmfModelRef::GetAnimatedBounds(float time, Vector3& min, Vector3& max) const
{
    if (m_Data.boxMinTrack && m_Data.boxMaxTrack) {
        m_Data.boxMinTrack->Evaluate(time, min, -1);
        m_Data.boxMaxTrack->Evaluate(time, max, -1);
        return;
    }
    min = Vector3(m_Data.boxMin[0], m_Data.boxMin[1], m_Data.boxMin[2]);
    max = Vector3(m_Data.boxMax[0], m_Data.boxMax[1], m_Data.boxMax[2]);
}

// The count holds the uses beyond the last one: at 2 it takes three calls to free the model.
// Returns the count left, or -1 once the model is deleted and must not be touched.
int ZmfModelRef::Release()
{
    if (m_nRefCount > 0)
        return --m_nRefCount;
    auto& models = Models();
    // Off the list before the watchers run, so an Acquire made by one of them cannot return the
    // dying model.
    models.erase(std::remove(models.begin(), models.end(), this), models.end());
    // Watchers that keep pointers into the model (its skins, its materials) let go of them first; one
    // may remove another while it is told.
    const std::vector<ZmfModelFreeWatcher*> watchers = FreeWatchers();
    // Walks a copy, since a watcher may change the list, and looks each one up again so that a
    // watcher removed meanwhile is not called.
    for (ZmfModelFreeWatcher* w : watchers)
        if (std::find(FreeWatchers().begin(), FreeWatchers().end(), w) != FreeWatchers().end())
            w->OnModelFreed(this);
    delete this;
    return -1;
}

// Works in two passes: first the changed models are loaded in place, then the notifiers run, so a
// watcher that looks at several models finds them already renewed.
void ZmfModelRef::ReloadChangedModels()
{
    // Every loaded effect is held over the reloads, so materials let go by an unload do not free
    // effects the new materials take again.
    std::vector<Shader::Effect*> held;
    for (int i = 0; i < Shader::Effect::GetNumLoaded(); ++i)
        if (Shader::Effect* e = Shader::Effect::GetLoaded(i)) {
            e->AddRef();
            held.push_back(e);
        }
    std::vector<ZmfModelRef*> reloaded;
    for (ZmfModelRef* m : std::vector<ZmfModelRef*>(Models())) {
        const FILETIME now = WriteTime(m->m_Name);
        if (CompareFileTime(&now, &m->m_FileTime) <= 0)
            continue;
        LogPrint("Reload changed model: %s", m->m_Name.c_str());
        // Read before Load, which refills m_Data. With 2 sets before and 1 in the new file, the
        // loop below builds set 1; it ends early when a set cannot be built.
        const int sets = m->GetNumCollisionSets();
        m->m_BuiltCollision = false;
        if (!m->Load()) {
            LogPrint("WARNING: Failed to reload model: %s..", m->m_Name.c_str());
            m->m_Data = ZmfModelData();  // an empty model stays referenced
            m->m_Meshes.reset();
        }
        // Sets that users built before are built again when the new file does not store them.
        while (m->GetNumCollisionSets() < sets && m->BuildCollisionSet(m->GetNumCollisionSets())) {
        }
        // A model that failed to load is listed too, so its watchers let go of the old meshes.
        reloaded.push_back(m);
    }
    // Then the watchers, last registered first: a watcher of one model hears of it, a watcher of
    // every model of each reloaded one in reload order.
    std::vector<ZmfModelNotifier*> notifiers;
    if (!reloaded.empty()) {
        notifiers.reserve(Notifiers().byOrder.size());
        for (const auto& entry : Notifiers().byOrder)
            notifiers.push_back(entry.second);
    }
    for (auto it = notifiers.rbegin(); it != notifiers.rend() && !reloaded.empty(); ++it) {
        // Looks the pointer up without reading through it, so this works even when an earlier
        // callback destroyed the watcher.
        if (!HasNotifier(*it))
            continue;  // removed by an earlier watcher
        ZmfModelNotifier* n = *it;
        for (ZmfModelRef* m : reloaded)
            if (!n->GetModel() || n->GetModel() == m)
                n->OnModelReload(m, true);
    }
    // Let go only after the notifiers, because instances select their shaders and skins again in
    // OnModelReload.
    for (Shader::Effect* e : held)
        e->Release();
}

// Adding a watcher twice keeps its first place, and the running number advances only for a new
// one.
void ZmfModelRef::AddNotifier(ZmfModelNotifier* notifier)
{
    ModelNotifierList& list = Notifiers();
    if (notifier && list.order.emplace(notifier, list.next).second)
        list.byOrder.emplace(list.next++, notifier);
}

void ZmfModelRef::RemoveNotifier(ZmfModelNotifier* notifier)
{
    ModelNotifierList& list = Notifiers();
    const auto found = list.order.find(notifier);
    if (found == list.order.end())
        return;
    list.byOrder.erase(found->second);
    list.order.erase(found);
}

bool ZmfModelRef::HasNotifier(ZmfModelNotifier* notifier)
{
    return Notifiers().order.count(notifier) != 0;
}

void ZmfModelRef::AddFreeWatcher(ZmfModelFreeWatcher* watcher)
{
    std::vector<ZmfModelFreeWatcher*>& watchers = FreeWatchers();
    if (watcher && std::find(watchers.begin(), watchers.end(), watcher) == watchers.end())
        watchers.push_back(watcher);
}

void ZmfModelRef::RemoveFreeWatcher(ZmfModelFreeWatcher* watcher)
{
    std::vector<ZmfModelFreeWatcher*>& watchers = FreeWatchers();
    watchers.erase(std::remove(watchers.begin(), watchers.end(), watcher), watchers.end());
}

int ZmfModelRef::GetNumLoaded() { return int(Models().size()); }

void ZmfModelRef::ReleaseAll()
{
    while (!Models().empty()) {
        ZmfModelRef* m = Models().back();
        // A zero count makes the next Release delete the model whatever uses remain; that call
        // also takes it off the list, which ends the loop. Pointers still held elsewhere are
        // invalid afterwards.
        m->m_nRefCount = 0;
        m->Release();
    }
}

bool ZmfModelRef::IsLooseFile() const
{
    // The overload with an error code returns false on a failed query instead of throwing.
    std::error_code failed;
    return !m_Name.empty() && std::filesystem::is_regular_file(HostPath(m_Name), failed);
}

// Keeps the root chunk, replaces whatever followed it with one chunk holding the document, and
// then writes the same script to a file beside the model. False can also mean that the model was
// rewritten but the second file was not.
bool ZmfModelRef::WriteSkinsScript(const std::string& document) const
{
    if (!IsLooseFile()) {
        LogPrint("WARNING: Model <%s> is only in a resource archive: it cannot be rewritten", m_Name.c_str());
        return false;
    }
    std::vector<uint8_t> file;
    if (!ZmfReadFileBytes(m_Name.c_str(), file) || file.size() < 8 + zmf::kHeaderSize || ReadLE32(file.data()) != ZmfId("ZMF1")) {
        LogPrint("WARNING: File is not a model file <%s>", m_Name.c_str());
        return false;
    }
    const uint32_t rootSize = ReadLE32(file.data() + 4);
    // The subtraction cannot wrap, since the size check above guarantees at least 8 bytes.
    if (rootSize < zmf::kHeaderSize || rootSize > file.size() - 8) {
        LogPrint("WARNING: File is not a model file <%s>", m_Name.c_str());
        return false;
    }
    const uint32_t version = ReadLE32(file.data() + 8);
    file.resize(8 + size_t(rootSize));
    auto put = [&](uint32_t v) { file.insert(file.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
    put(ZmfId("ZTVS"));
    const size_t sizeAt = file.size();
    // A placeholder; the size is known only once the padding and the document are in.
    put(0);
    if (version >= zmf::kPadVersion) {
        // The 4 counts the pad field itself, so that the document starts on a multiple of 4. At
        // file size 1006 the remainder of 1010 is 2, the pad is 2, and the document starts at 1006
        // + 4 + 2 = 1012.
        const uint32_t pad = uint32_t((4 - (file.size() + 4) % 4) % 4);
        put(pad);
        file.insert(file.end(), pad, 0);
    }
    file.insert(file.end(), document.begin(), document.end());
    // Covers the pad field, the padding and the document, but not the id or the size field.
    const uint32_t size = uint32_t(file.size() - sizeAt - 4);
    std::memcpy(file.data() + sizeAt, &size, 4);
    if (!SafeSaveBytes(HostPath(m_Name), file.data(), file.size())) {
        LogPrint("WARNING: Unable to rewrite model file <%s>", m_Name.c_str());
        return false;
    }
    // The document arrives without its four leading bytes, which SaveSkins cuts off; the separate
    // file needs them back in front.
    std::string skins(reinterpret_cast<const char*>(&vscript::kMagic), 4);
    skins += document;
    return vscript::SaveFile((m_Name + ".skins").c_str(), skins);
}

// Saved skins are numbered without gaps: of 3 skins with skip 1, skins 0 and 2 become 0 and 1, and
// extra becomes 2. A negative skip leaves none out. Nothing is written to disk until every skin
// has been saved to the script.
bool ZmfModelRef::SaveSkins(int skip, const Skin* extra) const
{
    VScriptSave root;
    root.InitRoot();
    int number = 0;
    for (int i = 0; i < GetNumSkins(); ++i)
        if (i != skip && !GetSkin(i).SaveToScript(&root, number++))
            return false;
    if (extra && !extra->SaveToScript(&root, number))
        return false;
    return WriteSkinsScript(root.ToBytes().substr(4));
}

}  // namespace Zint
