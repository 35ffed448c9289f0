// The vegetation's data model: categories, objects and their models, the instance pool and the
// instances' transforms; the tree's upkeep and the World's vegetation part.
#include "World/Vegetation/Vegetation.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/ModelQueue.h"
#include "MeshSystem/ZmfModelRef.h"
#include "Undo/UndoInterface.h"
#include "World/LevelFiles.h"
#include "Kernel/MemoryExporter.h"
#include "World/Vegetation/VegetationQuadTree.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace Zint {

namespace {

// Holds the vegetation as categories that own objects, objects that own up to two model contexts,
// and instances that live in a pool. The instance list and the quad tree only point to pool items,
// and a listed instance keeps its list index in m_Slot. Creating an instance takes a pool item,
// fills it, files it in the tree and appends it to the list. Removing one takes it out of list and
// tree but leaves the item alive, so an undo record can put it back; ReleaseInstance is the
// separate step that returns it to the pool. The chunk methods save and load all this with the
// level.
constexpr uint32_t kModelLoadOptions = 16;

// Ignores case; a null b matches nothing, so the lookups by name return nullptr for a null name.
bool SameName(const String& a, const char* b) { return b && strcasecmp(a.c_str(), b) == 0; }

} // namespace

// ---- objects and categories ----

bool VegetationObject::LoadModel(int lod, const char* path)
{
    if (lod != 0 && lod != 1)
        return false;
    std::unique_ptr<ZmfModelContext>& slot = lod == 0 ? m_Lod0 : m_Lod1;
    // An empty path unloads the slot and counts as success, so a true result does not mean that a
    // model is there.
    if (!path || !*path) {
        slot.reset();
        return true;
    }
    // The old context is dropped before the new load is tried, so a failed load leaves the slot
    // empty instead of keeping the previous model.
    slot = std::make_unique<ZmfModelContext>();
    if (!slot->Load(path, kModelLoadOptions)) {
        LogPrint("WARNING: Failed to vegetation object <%s>", path);
        slot.reset();
        return false;
    }
    ZmfModelRef* model = slot->GetModel();
    if (!model)
        return false;
    slot->SelectShaders();
    slot->SetSkin(0, true);
    // Ray tests use set 1 when there are two sets; set 1 is built when set 0 is a simplified shape.
    if (model->GetNumCollisionSets() == 0)
        model->BuildCollisionSet(0);
    // Set 0 counts as simplified when its first mesh shape differs from the first render mesh in
    // faces or vertices: a 12-face shape against a 300-face mesh gets set 1 built, equal counts do
    // not.
    if (model->GetNumCollisionSets() == 1 && model->GetNumMeshes() > 0) {
        const auto& set0 = model->GetCollisionSet(0);
        const Mesh& mesh0 = model->GetMesh(0, 0);
        for (const ZmfShapeRecord& shape : set0) {
            const CollisionMesh* c = shape.collision.get();
            if (!c || c->ClassID != COLOBJ_CLASSID_MESH)
                continue;
            if (int(c->NumFaces) != mesh0.GetNumFaces() || int(c->NumVerts) != mesh0.GetNumVertices())
                model->BuildCollisionSet(1);
            // Only the first mesh shape decides. Leaving here also means that the reference to set
            // 0 is not used after BuildCollisionSet has changed the model.
            break;
        }
    }
    return true;
}

// Returns the model's path without the game folder, compared without case: with the folder
// "C:\Game\", "c:\game\objects\oak.zmf" becomes "objects\oak.zmf". A name outside the folder comes
// back whole, and an empty slot or a lod other than 0 and 1 gives an empty string.
String VegetationObject::GetLodModelName(int lod) const
{
    const ZmfModelContext* context = lod == 0 ? m_Lod0.get() : lod == 1 ? m_Lod1.get() : nullptr;
    const ZmfModelRef* model = context ? context->GetModel() : nullptr;
    if (!model)
        return String("");
    const std::string& name = model->GetName();
    const char* dir = g_gamedir.GetString();
    const size_t n = dir ? std::strlen(dir) : 0;
    if (n > 0 && name.size() >= n && strncasecmp(name.c_str(), dir, n) == 0)
        return String(name.c_str() + n);
    return String(name.c_str());
}

void VegetationObject::ComputeRadius()
{
    ZmfModelRef* model = GetModel0();
    if (!model) {
        // Without a model the radius is small but not zero, and the base centre is the origin.
        m_Radius = 0.01f;
        m_BaseCentre = Vector3();
        return;
    }
    const Box3 box(m_Lod0->GetBoxMin(), m_Lod0->GetBoxMax());
    const Vector3 half = box.GetHalfSize();
    // The radius is horizontal and leaves the height out: half sizes of (1.5, 4, 2) give 2.
    m_Radius = std::max(half.x, half.z);
    Vector3 sum;
    int count = 0;
    for (int i = 0; i < model->GetNumMeshes(); ++i) {
        const Mesh& mesh = model->GetMesh(i, 0);
        // The base centre is the average of the vertices less than 2 units above the bottom of the
        // box, over all meshes at LOD 0. For a tree this follows the foot of the trunk, not the
        // middle of the crown.
        for (size_t v = 0; v < mesh.m_Vertices.size(); ++v)
            if (mesh.m_Vertices[v].y < box.min.y + 2.0f) {
                sum += mesh.m_Vertices[v];
                ++count;
            }
    }
    m_BaseCentre = count ? sum * (1.0f / float(count)) : Vector3();
}

// Stores one over the difference of two squared distances, so a fade can work on squared distances
// without a root. A view distance of 100 gives a far end of 1000 units and a start of 900: 1 /
// (1000000 - 810000). m_FarDistSq must already hold the new distance, which is why SetViewDist
// sets it before calling this.
void VegetationObject::UpdateViewFade()
{
    const float t = 10.0f * (m_ViewDist - 10.0f);
    m_ViewFade = 1.0f / (m_FarDistSq - t * t);
}

// The fade band is as wide as the object's radius: a LOD distance of 30 and a radius of 20 give 1
// / (300 * 300 - 280 * 280) = 1 / 11600. Both m_LodDistSq and m_Radius are read here, so they must
// be set first.
void VegetationObject::UpdateLodFade()
{
    const float t = 10.0f * m_LodDist - m_Radius;
    m_LodFade = 1.0f / (m_LodDistSq - t * t);
}

void VegetationObject::SetViewDist(float distance)
{
    m_ViewDist = distance;
    const float t = 10.0f * distance;
    m_FarDistSq = t * t;
    UpdateViewFade();
}

void VegetationObject::SetLodDist(float distance)
{
    m_LodDist = distance;
    const float t = 10.0f * distance;
    m_LodDistSq = t * t;
    UpdateLodFade();
}

VegetationObject* VegetationCategory::FindObject(const char* name) const
{
    for (const auto& object : m_Objects)
        if (SameName(object->m_Name, name))
            return object.get();
    return nullptr;
}

// ---- the vegetation ----

Vegetation::Vegetation() : m_QuadTree(std::make_unique<VegetationQuadTree>())
{
    m_ShadowReceivers.reserve(1024);
    m_ShadowCasters.reserve(512);
    m_DropBuffer.resize(kVegetationDropBuffer);
}

Vegetation::~Vegetation()
{
    // Undo records may still hold instances of the pool, which goes now.
    if (m_Pool.GetNumBlocks() > 0)
        ClearUndoHistory();
    m_Instances.clear();
    m_Holes = 0;
    m_Categories.clear();
}

void Vegetation::Clear()
{
    ++m_ChangeCounter;
    m_Stamp = 0;
    // Undo records may hold instances out of the list and objects of the categories; both go now.
    if (GetNumInstances() > 0 || m_Pool.GetNumBlocks() > 0 || !m_Categories.empty())
        ClearUndoHistory();
    // The tree and the list point into the pool, so they are emptied before the pool itself is
    // cleared. m_TreeSettings stays, but the tree has to be created again by the caller, as
    // ReadChunk does.
    m_QuadTree->Reset();
    m_Categories.clear();
    m_Instances.clear();
    m_Holes = 0;
    m_ShadowReceivers.clear();
    m_ShadowCasters.clear();
    m_Pool.Clear();
}

void Vegetation::CreateTree(float width, float length, float minHeight, float maxHeight, int subdiv)
{
    // The World's grid may be finer; the cell ranges are bytes, so the vegetation stops at 128.
    if (subdiv > VegetationQuadTree::kMaxSize)
        subdiv = VegetationQuadTree::kMaxSize;
    // On failure the stored settings stay as they were and no instance is filed again.
    if (!m_QuadTree->CreateTree(width, length, minHeight, maxHeight, subdiv))
        return;
    // These are the settings after the limit on subdiv; ReadChunk builds the tree again from them.
    m_TreeSettings = {true, width, length, minHeight, maxHeight, subdiv};
    ReinsertAll();
}

void Vegetation::ReinsertAll()
{
    for (Instance* instance : Instances()) {
        // The cell range belongs to the previous tree, so the instance is marked as unfiled before
        // the new tree takes it.
        instance->m_Cells[0] = kVegetationNoCell;
        m_QuadTree->AddInstance(instance);
    }
}

VegetationCategory* Vegetation::AddCategory(const char* name)
{
    m_Categories.push_back(std::make_unique<VegetationCategory>(name));
    return m_Categories.back().get();
}

int Vegetation::FindCategoryIndex(const VegetationCategory* category) const
{
    for (size_t i = 0; i < m_Categories.size(); ++i)
        if (m_Categories[i].get() == category)
            return int(i);
    return -1;
}

// Hands the category and its objects over to the caller. Instances that point to those objects are
// not touched, so the category must be kept alive as long as they are in use.
std::unique_ptr<VegetationCategory> Vegetation::TakeCategory(int index)
{
    if (index < 0 || size_t(index) >= m_Categories.size())
        return nullptr;
    std::unique_ptr<VegetationCategory> category = std::move(m_Categories[size_t(index)]);
    m_Categories.erase(m_Categories.begin() + index);
    return category;
}

void Vegetation::PutCategory(std::unique_ptr<VegetationCategory> category, int index)
{
    if (!category)
        return;
    // An index outside the list means the end. This also restores a last category: taken from
    // index 2 of three, it finds only two left, is appended and has index 2 again.
    const size_t at = index >= 0 && size_t(index) < m_Categories.size() ? size_t(index) : m_Categories.size();
    m_Categories.insert(m_Categories.begin() + std::ptrdiff_t(at), std::move(category));
}

VegetationCategory* Vegetation::FindCategory(const char* name) const
{
    for (const auto& category : m_Categories)
        if (SameName(category->m_Name, name))
            return category.get();
    return nullptr;
}

VegetationObject* Vegetation::FindObject(const char* name) const
{
    for (const auto& category : m_Categories)
        if (VegetationObject* object = category->FindObject(name))
            return object;
    return nullptr;
}

VegetationObject* Vegetation::AddObject(VegetationCategory* category, const char* modelPath)
{
    if (!ZINT_CHECK_TEXT(category, "category"))
        return nullptr;
    auto object = std::make_unique<VegetationObject>();
    const char* path = modelPath ? modelPath : "";
    // The file name after the last folder separator (either kind: paths are also written with '/').
    const char* back = std::strrchr(path, '\\');
    const char* forward = std::strrchr(path, '/');
    // Both pointers lie in the same string, so the greater one is the last separator:
    // "objects\trees/oak.v2.zmf" gives "oak.v2.zmf", and the cut at the first dot below leaves
    // "oak".
    const char* slash = back && forward ? std::max(back, forward) : back ? back : forward;
    std::string name = slash ? slash + 1 : path;
    if (name.size() < 256) {
        const size_t dot = name.find('.');
        if (dot != std::string::npos)
            name.resize(dot);
    }
    object->m_Name = String(name.c_str());
    object->m_Category = category;
    VegetationObject* raw = object.get();
    // The category owns the object before the model is loaded, so an object whose model fails to
    // load is still added and returned. Callers that need a model must test GetModel0, as
    // AddObjectByScript does.
    category->m_Objects.push_back(std::move(object));
    raw->LoadModel(0, path);
    raw->ComputeRadius();
    return raw;
}

VegetationObject* Vegetation::CloneObject(const VegetationObject* source, const char* name)
{
    // The clone is put into the source's category, so a source without one cannot be cloned.
    if (!ZINT_CHECK_TEXT(source, "obj") || !source->m_Category)
        return nullptr;
    auto clone = std::make_unique<VegetationObject>();
    VegetationObject& c = *clone;
    const VegetationObject& s = *source;
    // The settings are copied field by field because the model contexts are owned and cannot be
    // copied with them. A new field of VegetationObject needs a line here, or clones keep its
    // default.
    c.m_Name = String(name ? name : "");
    c.m_Flags = s.m_Flags;
    c.m_Category = s.m_Category;
    c.m_Hidden = s.m_Hidden;
    c.m_ViewDist = s.m_ViewDist;
    c.m_FarDistSq = s.m_FarDistSq;
    c.m_ViewFade = s.m_ViewFade;
    c.m_LodDist = s.m_LodDist;
    c.m_LodDistSq = s.m_LodDistSq;
    c.m_LodFade = s.m_LodFade;
    c.m_WindForce = s.m_WindForce;
    c.m_BendForce = s.m_BendForce;
    c.m_PaintSize = s.m_PaintSize;
    c.m_PaintSizeVar = s.m_PaintSizeVar;
    c.m_PaintDensity = s.m_PaintDensity;
    c.m_RandomRotation = s.m_RandomRotation;
    c.m_ElevationOffset = s.m_ElevationOffset;
    c.m_ElevationMin = s.m_ElevationMin;
    c.m_ElevationMax = s.m_ElevationMax;
    c.m_DefaultBrightness = s.m_DefaultBrightness;
    c.m_SlopeMin = s.m_SlopeMin;
    c.m_SlopeMax = s.m_SlopeMax;
    c.m_PlaneAlign = s.m_PlaneAlign;
    c.m_Radius = s.m_Radius;
    c.m_BaseCentre = s.m_BaseCentre;
    c.m_Color = s.m_Color;
    std::memcpy(c.m_RenderConstants, s.m_RenderConstants, sizeof c.m_RenderConstants);
    std::memcpy(c.m_Specular, s.m_Specular, sizeof c.m_Specular);
    for (int lod = 0; lod < 2; ++lod) {
        const ZmfModelContext* from = lod == 0 ? s.m_Lod0.get() : s.m_Lod1.get();
        if (!from || !from->GetModel())
            continue;
        // The clone loads its own context by the model's name, so either object can later change
        // its model without touching the other. The radius and base centre were copied above and
        // are not computed again.
        c.LoadModel(lod, from->GetModel()->GetName().c_str());
    }
    VegetationObject* raw = clone.get();
    s.m_Category->m_Objects.push_back(std::move(clone));
    return raw;
}

// The object's name must match whole, without case, while modelName may be any part of the model's
// name, with case: "oak.zmf" finds "objects\oak.zmf" but not "objects\Oak.zmf".
VegetationObject* Vegetation::FindObjectWithModel(const char* name, const char* modelName) const
{
    if (!ZINT_CHECK_TEXT(modelName != nullptr, "modelName != NULL") || !ZINT_CHECK_TEXT(name != nullptr, "name != NULL"))
        return nullptr;
    for (const auto& category : m_Categories)
        for (const auto& object : category->m_Objects) {
            const ZmfModelRef* model = object->GetModel0();
            if (model && SameName(object->m_Name, name) && model->GetName().find(modelName) != std::string::npos)
                return object.get();
        }
    return nullptr;
}

VegetationObject* Vegetation::AddObjectByScript(const char* name, const char* modelName)
{
    if (!name || !*name || !modelName || !*modelName)
        return nullptr;
    // Makes repeated calls cheap: the same name and model give the object already there instead of
    // a second one.
    if (VegetationObject* found = FindObjectWithModel(name, modelName))
        return found;
    VegetationCategory* category = m_Categories.empty() ? AddCategory("Default") : m_Categories.front().get();
    VegetationObject* object = AddObject(category, modelName);
    if (!object)
        return nullptr;
    if (!object->GetModel0()) {
        // Not kept: an object without a model is never found again and would be added on every call.
        auto& objects = category->m_Objects;
        objects.erase(std::find_if(objects.begin(), objects.end(), [&](const auto& o) { return o.get() == object; }));
        return nullptr;
    }
    // AddObject named the object after its file; the script's name must replace that, or the
    // search at the top would miss it on the next call.
    object->m_Name = String(name);
    return object;
}

int Vegetation::CountObjects() const
{
    int n = 0;
    for (const auto& category : m_Categories)
        n += int(category->m_Objects.size());
    return n;
}

int Vegetation::CountInstancesOfObject(const VegetationObject* object) const
{
    const std::vector<Instance*>& list = Instances();
    return int(std::count_if(list.begin(), list.end(), [&](const Instance* i) { return i->m_Object == object; }));
}

int Vegetation::CountInstancesOfCategory(const VegetationCategory* category) const
{
    const std::vector<Instance*>& list = Instances();
    return int(std::count_if(list.begin(), list.end(),
                             [&](const Instance* i) { return i->m_Object && i->m_Object->m_Category == category; }));
}

// Replaces the content of out. The result is a separate list, so a caller can remove instances
// while going through it.
void Vegetation::CollectInstancesOfObject(std::vector<Instance*>& out, const VegetationObject* object) const
{
    out.clear();
    for (Instance* i : Instances())
        if (i->m_Object == object)
            out.push_back(i);
}

void Vegetation::CollectInstancesOfCategory(std::vector<Instance*>& out, const VegetationCategory* category) const
{
    out.clear();
    for (Instance* i : Instances())
        if (i->m_Object && i->m_Object->m_Category == category)
            out.push_back(i);
}

// ---- instances ----

Vegetation::Instance* Vegetation::TakeItem()
{
    // The item comes back in neither list nor tree; the caller fills it and adds it to both.
    Instance* instance = m_Pool.Alloc();
    if (!instance)
        return nullptr;
    // Pool items are reused as they were left: start each from a clean state.
    instance->m_Object = nullptr;
    instance->m_Scale = 1.0f;
    instance->m_Cells[0] = kVegetationNoCell;
    instance->m_Selected = 0;
    // 128 stands for a brightness of 1.0, the same scale CreateInstance uses.
    instance->m_Brightness = 128;
    instance->m_Stamp = 0;
    instance->m_Bounds = Box3();
    instance->m_ShadowBox = Box3();
    instance->m_World.SetIdentity();
    instance->m_BatchId = 0;
    instance->m_RenderCondition = 0;
    instance->m_Owner = this;
    instance->m_Listed = false;
    instance->m_Slot = -1;
    // Wrappers scripts hold of the item's last user stay with that one.
    ILuaObject::Renew(instance);
    return instance;
}

Vegetation::Instance* Vegetation::CreateInstance(VegetationObject* object, const Vector3& position, float scale,
                                                 const Quaternion& rotation)
{
    Matrix world;
    world.SetTransform(position, Vector3(scale, scale, scale), rotation);
    return CreateInstance(object, world, scale);
}

// Asks the processor to load the next pool item for writing, one 64-byte step at a time, before
// TakeItem fills it. It changes no state and does nothing when the pool has no next item to show.
void Vegetation::PrefetchNextInstance() const
{
    if (const Instance* next = m_Pool.PeekNext())
        for (size_t line = 0; line < sizeof(Instance); line += 64)
            __builtin_prefetch(reinterpret_cast<const char*>(next) + line, 1);
}

// The scale must be the one already contained in world. The matrix is stored as given, and
// SetScale, SetPosition and GetRotation later divide by m_Scale to get the plain axes back.
Vegetation::Instance* Vegetation::CreateInstance(VegetationObject* object, const Matrix& world, float scale)
{
    Instance* instance = TakeItem();
    if (!instance)
        return nullptr;
    instance->m_Object = object;
    instance->m_Scale = scale;
    const float b = std::trunc((object ? object->m_DefaultBrightness : 1.0f) * 128.0f);
    // 0.5 becomes 64 and 1.0 becomes 128, while 2.0 would be 256 and is held at 255. The limit
    // comes before the cast because a float outside the byte's range has no defined conversion.
    instance->m_Brightness = uint8_t(std::clamp(b, 0.0f, 255.0f));
    instance->m_World = world;
    // Needs the object and the matrix set above, and must come before the tree files the instance
    // by its place.
    instance->UpdateBounds();
    instance->m_ShadowBox = instance->m_Bounds;
    // Without a root the instance is only listed; CreateTree files it later through ReinsertAll.
    if (m_QuadTree->HasRoot())
        m_QuadTree->AddInstance(instance);
    // The slot is an index into the raw list, so holes count too.
    instance->m_Slot = int32_t(m_Instances.size());
    m_Instances.push_back(instance);
    instance->m_Listed = true;
    return instance;
}

void Vegetation::AddInstance(Instance* instance, bool updateShadow, int index)
{
    if (!ZINT_CHECK_TEXT(instance, "inst"))
        return;
    // A second entry for the same instance would leave m_Slot right for only one of them.
    if (!ZINT_CHECK_TEXT(!instance->m_Listed, "!inst->m_Listed"))
        return;
    // An instance held outside the list misses ResetStamps, so its old stamp could equal one given
    // out again since then.
    instance->m_Stamp = 0;
    if (index >= 0 && size_t(index) < size_t(GetNumInstances())) {
        std::vector<Instance*>& list = Instances();
        // Undo uses a position to restore the order. Entries from index on move up by one and need
        // new slots: inserting at 2 in a list of five renumbers 2 to 5.
        list.insert(list.begin() + index, instance);
        for (size_t i = size_t(index); i < list.size(); ++i)
            list[i]->m_Slot = int32_t(i);
    } else {
        // The end: the slots before it stay as they are.
        instance->m_Slot = int32_t(m_Instances.size());
        m_Instances.push_back(instance);
    }
    instance->m_Listed = true;
    if (m_QuadTree->HasRoot())
        m_QuadTree->AddInstance(instance);
    if (updateShadow && instance->m_Object && instance->m_Object->CastsSunShadow())
        UpdateShadowBox(instance);
}

// Finds the index without a search. CloseHoles can change slots, so the slot is read after the
// list has been fetched and is then checked against the entry it names.
int Vegetation::FindInstanceIndex(const Instance* instance) const
{
    if (!instance || instance->m_Owner != this || !instance->m_Listed)
        return -1;
    const std::vector<Instance*>& list = Instances();
    const int32_t slot = instance->m_Slot;
    return slot >= 0 && size_t(slot) < list.size() && list[size_t(slot)] == instance ? int(slot) : -1;
}

void Vegetation::RemoveInstance(Instance* instance)
{
    if (!ZINT_CHECK_TEXT(instance, "inst"))
        return;
    const int32_t slot = instance->m_Slot;
    // An instance of another owner, or one already removed, is ignored, so a second call does no
    // harm to the list.
    if (instance->m_Owner != this || !instance->m_Listed || slot < 0 || size_t(slot) >= m_Instances.size() ||
        m_Instances[size_t(slot)] != instance)
        return;
    // Leaves a hole instead of moving the entries behind it, so removal costs the same at any
    // place and other slots stay right: taking B out of A, B, C, D leaves slots 0, 2 and 3 in use.
    m_Instances[size_t(slot)] = nullptr;
    ++m_Holes;
    instance->m_Slot = -1;
    instance->m_Listed = false;
    m_QuadTree->RemoveInstance(instance);
}

// Packs the list in place and keeps its order: A, hole, C, D becomes A, C, D with slots 0, 1 and
// 2. Writing during the loop works because kept is never ahead of the entry being read.
void Vegetation::CloseHoles() const
{
    size_t kept = 0;
    for (Instance* instance : m_Instances)
        if (instance) {
            instance->m_Slot = int32_t(kept);
            m_Instances[kept++] = instance;
        }
    m_Instances.resize(kept);
    m_Holes = 0;
}

// Only returns the item to the pool. It must have left the list and the tree through
// RemoveInstance before, or both would point to an item that TakeItem can hand out again.
void Vegetation::ReleaseInstance(Instance* instance)
{
    if (instance)
        m_Pool.Free(instance);
}

void Vegetation::ResetStamps()
{
    // The counter restarts at 1 and the listed instances at 0, so none of them looks already
    // visited.
    m_Stamp = 1;
    for (Instance* instance : Instances())
        instance->m_Stamp = 0;
}

int32_t Vegetation::NextStamp()
{
    // The test for INT32_MAX comes first so that the increment cannot overflow. A counter of 7
    // gives 8; at the maximum the stamps are reset and the result is 1.
    if (m_Stamp == INT32_MAX || ++m_Stamp == -1)
        ResetStamps();
    return m_Stamp;
}

// Without a model the bounds stay as they were.
void Vegetation::Instance::UpdateBounds()
{
    const ZmfModelRef* model = m_Object ? m_Object->GetModel0() : nullptr;
    if (!model)
        return;
    m_Bounds.Transform(Box3(m_Object->m_Lod0->GetBoxMin(), m_Object->m_Lod0->GetBoxMax()), m_World);
}

// Has to follow each change of m_World, as in the setters below: it renews the bounds first, then
// files the instance again, since it may now lie in other cells, and last renews the shadow box.
void Vegetation::Instance::Update()
{
    UpdateBounds();
    if (m_Owner) {
        m_Owner->GetQuadTree().RemoveInstance(this);
        // Only a listed instance is in the tree; one an undo record holds stays out.
        if (m_Listed)
            m_Owner->GetQuadTree().AddInstance(this);
        if (m_Object && m_Object->CastsSunShadow())
            m_Owner->UpdateShadowBox(this);
    }
}

void Vegetation::Instance::SetScale(float scale)
{
    if (m_Scale != 0.0f) {
        // Only the three axis rows are scaled, so the position in row 3 stays: going from 2 to 3
        // multiplies them by 1.5. The test above keeps a scale of 0 from being divided by.
        const float f = scale / m_Scale;
        for (int r = 0; r < 3; ++r)
            m_World.SetRow(r, m_World.GetRow(r) * f);
    }
    m_Scale = scale;
    Update();
}

// Divides the scale out of the axes and clears the position, because a quaternion can only be read
// from a pure rotation. With a scale of 2, rows of length 2 become length 1; a scale of 0 leaves
// the rows as they are.
static Quaternion AxisRotation(const Matrix& world, float scale)
{
    Matrix m = world;
    const float inv = scale != 0.0f ? 1.0f / scale : 1.0f;
    for (int r = 0; r < 3; ++r)
        m.SetRow(r, m.GetRow(r) * inv);
    m.SetRow(3, Vector3());
    Quaternion q;
    q.FromMatrix(m);
    return q;
}

// Builds the matrix anew from position, uniform scale and rotation, so anything else a matrix
// given to CreateInstance held is lost here.
void Vegetation::Instance::SetPosition(const Vector3& position)
{
    const Quaternion q = AxisRotation(m_World, m_Scale);
    m_World.SetTransform(position, Vector3(m_Scale, m_Scale, m_Scale), q);
    Update();
}

Quaternion Vegetation::Instance::GetRotation() const { return AxisRotation(m_World, m_Scale); }

void Vegetation::Instance::SetRotation(const Quaternion& rotation)
{
    // Read before SetTransform overwrites the matrix it comes from.
    const Vector3 position = GetPosition();
    Quaternion q = rotation;
    // A quaternion that is not of unit length would bring a scale of its own into the matrix.
    q.Normalize();
    m_World.SetTransform(position, Vector3(m_Scale, m_Scale, m_Scale), q);
    Update();
}

// ---- the World's part ----

Vector3 Vegetation::GetLightDirection() const
{
    // The sun's stored direction is turned round; without a World the light falls straight down.
    World* world = World::GetSg();
    return world ? -world->GetSun().direction : Vector3(0.0f, -1.0f, 0.0f);
}

bool Vegetation::OwnsChunk(uint32_t id) const { return id == LevelChunk::VEGT; }

// Empty vegetation reports no chunk, while one with categories but no instances still does.
bool Vegetation::HasChunk(uint32_t id) const { return OwnsChunk(id) && (!m_Categories.empty() || GetNumInstances() > 0); }

bool Vegetation::WriteChunk(uint32_t id, FILE* file)
{
    if (!OwnsChunk(id) || !file)
        return false;
    // Level files carry no heights: the flag byte is 0.
    const bool heights = e_vegsaveheight.GetBool();
    // The setting is global, so its value is put back right after Write; a return added between
    // the two calls would leave it off.
    e_vegsaveheight.SetBool(false);
    MemoryExporter exporter;
    Write(exporter);
    e_vegsaveheight.SetBool(heights);
    const auto& bytes = exporter.GetBytes();
    // Writing nothing counts as success; a short write, such as on a full disk, gives false.
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool Vegetation::ReadChunk(uint32_t id, FILE* file, size_t size)
{
    (void)size;
    if (!OwnsChunk(id) || !file)
        return false;
    if (!m_Categories.empty() || GetNumInstances() > 0) {
        // Loading replaces what is there. The tree is built again with the same settings after
        // Clear, so the instances read below find a tree to go into.
        const TreeSettings tree = m_TreeSettings;
        Clear();
        if (tree.valid)
            CreateTree(tree.width, tree.length, tree.minHeight, tree.maxHeight, tree.size);
    }
    if (Read(file))
        return true;
    LogPrint("WARNING: Failed to load vegetation chunk");
    return false;
}

// Gives nullptr without a World, and also when the World's vegetation part is some other
// IVegetation than the one CreateVegetationPart makes.
Vegetation* GetWorldVegetation()
{
    World* world = g_WorldSg;
    return world ? dynamic_cast<Vegetation*>(&world->GetVegetation()) : nullptr;
}

std::unique_ptr<IVegetation> CreateVegetationPart() { return std::make_unique<Vegetation>(); }

} // namespace Zint
