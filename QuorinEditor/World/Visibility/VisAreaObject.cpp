/*
 * Keeps a visibility area's polygon shape, the BSP tree built from it, its links to portals and
 * member objects, and its versioned level record. SetShape checks the polygons, refreshes the
 * boxes and drops the old tree; BuildBspTree must then run before IsPointInside can answer true.
 * Membership is held at both ends, in the area's lists and in the object's own area link, so the
 * two have to change together. Write and ReadFields mirror each other field by field, with older
 * records ending at earlier points.
 */
#include "World/Visibility/VisAreaObject.h"

#include <algorithm>
#include <cmath>

#include "Kernel/ConVarTable.h"
#include "Kernel/FourCC.h"
#include "Kernel/LittleEndian.h"
#include "Kernel/Report.h"
#include "MeshSystem/RecordIO.h"
#include "World/Visibility/BspTreeBuilder.h"
#include "RenderSystem/RenderManager.h"
#include "World/Visibility/OccluderObject.h"
#include "World/Visibility/PortalObject.h"
#include "World/Visibility/StoreRead.h"
#include "World/FileStore.h"
#include "World/World.h"

namespace Zint {

namespace {
// A tree record as SolidBsp writes it: the version, then six counted arrays.
std::unique_ptr<SolidBsp> ReadTree(FILE* file)
{
    // Bytes per element of each array, in the order SolidBsp::Write emits them; ExportSolidBsp
    // walks the same layout.
    static constexpr size_t kElementSizes[] = {12, 16, 2, 16, 32, 28};
    // The record has no total length, so its end is found by walking the counts. The bytes are
    // collected because SolidBsp::Read works on memory, not on a file.
    std::vector<uint8_t> bytes(4);
    if (!ReadBytes(file, bytes.data(), 4)) return nullptr;
    for (size_t size : kElementSizes) {
        uint8_t countBytes[4];
        if (!ReadBytes(file, countBytes, 4)) return nullptr;
        const int32_t count = int32_t(ReadLE32(countBytes));
        // Tested before the resize, so a damaged count cannot cause a huge allocation: 1000
        // elements of 12 bytes need 12000 bytes still in the file.
        if (count < 0 || uint64_t(count) * size > BytesLeft(file)) return nullptr;
        // The count goes into the buffer too, since the tree parses the record again from its
        // start.
        bytes.insert(bytes.end(), countBytes, countBytes + 4);
        const size_t at = bytes.size();
        bytes.resize(at + size_t(count) * size);
        if (!ReadBytes(file, bytes.data() + at, size_t(count) * size)) return nullptr;
    }
    auto tree = std::make_unique<SolidBsp>();
    RecordReader in(bytes.data(), bytes.size());
    if (!tree->Read(in)) return nullptr;
    return tree;
}

// Replaces the list's content. The count is checked with 4 bytes per reference; a failure part way
// leaves the references read so far in the list.
bool ReadRefs(FILE* file, std::vector<ObjectRef>& refs)
{
    uint32_t count = 0;
    if (!ReadCount(file, count, 4)) return false;
    refs.clear();
    for (uint32_t i = 0; i < count; ++i) {
        refs.emplace_back();
        if (!refs.back().Serialize(file, false)) return false;
    }
    return true;
}

// With validOnly, references whose object is gone are left out. The count uses the same test as
// the writing loop; if the two differed, everything after the list would be read from the wrong
// place.
bool WriteRefs(FILE* file, std::vector<ObjectRef>& refs, bool validOnly)
{
    uint32_t count = 0;
    for (const ObjectRef& r : refs) count += (!validOnly || r.GetPtr()) ? 1 : 0;
    bool ok = WriteU32(file, count);
    for (ObjectRef& r : refs)
        if (!validOnly || r.GetPtr()) ok &= r.Serialize(file, true);
    return ok;
}

// The classes kept in m_Objects, which are also the ones that can be forced into an area. Lights
// have their own list.
bool IsMemberClass(uint32_t id) { return id == OBJ_CLASSID_BRUSH || id == OBJ_CLASSID_ENTITY; }
}  // namespace

VisAreaObject::VisAreaObject()
{
    m_InverseWorld.SetIdentity();
    SetFlag(OBJ_FLAG_OUTDOOR_ONLY, true);
    m_QTreeData.m_Key = 7;
    m_QTreeData.m_VisMask = 32;
    m_QTreeData.m_FlagMask = 4;
    m_QTreeData.m_Owner = this;
    // The entry points at the box inside this object, so changing m_WorldBox changes what the tree
    // sees; UpdateData must follow so that the entry is filed by the new box.
    m_QTreeData.m_WorldAABB = &m_WorldBox;
}

// The tree entry and the members' area links point into this object, so both are undone before it
// goes.
VisAreaObject::~VisAreaObject()
{
    RemoveFromQuadTree();
    UnlinkAllObjects();
}

// The matrix comes first because the world box and the inverse are derived from it. m_LocalBox
// must already match the points.
void VisAreaObject::UpdateTransform()
{
    m_WorldMatrix.SetTransform(m_Position, m_Scale, m_Rotation);
    m_WorldBox.Transform(m_LocalBox, m_WorldMatrix);
    m_WorldMatrix.GetInverseAffine(m_InverseWorld);
}

// A null argument keeps that part of the placement, which lets the position, scale and rotation
// setters share this method.
void VisAreaObject::SetTransform(const Vector3* position, const Vector3* scale, const Quaternion* rotation)
{
    if (position) m_Position = *position;
    if (scale) m_Scale = *scale;
    if (rotation) m_Rotation = *rotation;
    UpdateTransform();
    // With this flag the matrices and the box are current, but neither the quadtree nor the world
    // is told of the move.
    if (GetFlags() & OBJ_FLAG_NO_QUADTREE_UPDATE) return;
    // An area not yet in a tree is added to the world's one here, so merely placing it is enough
    // to file it.
    if (m_QTreeData.m_Tree) m_QTreeData.m_Tree->UpdateData(&m_QTreeData);
    else if (g_WorldSg && g_WorldSg->HasQuadTree()) g_WorldSg->GetQuadTree().AddData(&m_QTreeData, 3);
    if (g_WorldSg) g_WorldSg->UpdateObjectVisArea(this);
}

void VisAreaObject::SetScale(const Vector3* scale)
{
    SetTransform(nullptr, scale, nullptr);
    if (scale)
        scale->Print("SetScale");
}

// Adding an area that is already filed counts as success and makes no second entry.
bool VisAreaObject::AddToQuadTree(QuadTree* tree)
{
    if (!ZINT_CHECK_TEXT(tree != nullptr, "t")) return false;
    if (!m_QTreeData.m_Tree) return tree->AddData(&m_QTreeData, 3);
    ZINT_ASSERT_TEXT(m_QTreeData.m_Tree == tree, "m_QtreeData.GetTree()==t");
    return true;
}

void VisAreaObject::RemoveFromQuadTree()
{
    if (m_QTreeData.m_Tree) m_QTreeData.m_Tree->RemoveData(&m_QTreeData);
}

void VisAreaObject::SetDisabled(bool disabled)
{
    m_Disabled = disabled;
    if (g_WorldSg) g_WorldSg->UpdateObjectVisArea(this);
}

// ---- portals ----

void VisAreaObject::AddPortal(PortalObject* portal)
{
    if (!ZINT_CHECK_TEXT(portal != nullptr, "portal")) return;
    VisAreaObject* front = portal->GetFrontArea();
    VisAreaObject* back = portal->GetBackArea();
    if (!ZINT_CHECK_TEXT(front == this || back == this, "frontSide == this || backSide == this")) return;
    // Linking twice changes nothing. It also means that a portal whose sides have changed stays in
    // its old list until RemovePortal is called.
    for (auto* list : {&m_TwoSidedPortals, &m_OneSidedPortals})
        if (std::find(list->begin(), list->end(), portal) != list->end()) return;  // linked already
    if (front && back) {
        ZINT_ASSERT_TEXT(front != back, "frontSide != backSide");
        m_TwoSidedPortals.push_back(portal);
    } else {
        m_OneSidedPortals.push_back(portal);
    }
}

// Searches both lists rather than asking the portal, whose sides may have changed since it was
// added.
void VisAreaObject::RemovePortal(PortalObject* portal)
{
    for (auto* list : {&m_OneSidedPortals, &m_TwoSidedPortals}) {
        const auto at = std::find(list->rbegin(), list->rend(), portal);
        if (at != list->rend()) {
            // A reverse iterator's base() lies one element further on, hence the next(). For a
            // match at index 1, at.base() is index 2 and next(at).base() is index 1.
            list->erase(std::next(at).base());
            return;
        }
    }
}

// No range check: the index must be below the number of two-sided portals. The same holds for the
// one-sided list below.
IRenderPortal* VisAreaObject::GetInnerPortal(int i) const { return m_TwoSidedPortals[size_t(i)]; }
IRenderPortal* VisAreaObject::GetOutdoorPortal(int i) const { return m_OneSidedPortals[size_t(i)]; }

// Null when the reference no longer resolves or its object is not a visibility area, so callers
// have to test the result.
IRenderVisArea* VisAreaObject::GetPvs(int i) const
{
    return dynamic_cast<VisAreaObject*>(m_Pvs[size_t(i)].GetPtr());
}

void VisAreaObject::AddPvsArea(IRenderVisArea* area)
{
    if (area) AddPvsArea(dynamic_cast<VisAreaObject*>(area->GetAreaObject()));
}

// The link goes one way: the other area's list is not touched. The area itself and duplicates are
// refused with false.
bool VisAreaObject::AddPvsArea(VisAreaObject* area)
{
    if (!ZINT_CHECK_TEXT(area != nullptr, "visArea")) return false;
    if (area == this) return false;
    for (const ObjectRef& r : m_Pvs)
        if (r.GetPtr() == area) return false;
    m_Pvs.emplace_back(area);
    return true;
}

bool VisAreaObject::RemovePvsArea(VisAreaObject* area)
{
    if (!ZINT_CHECK_TEXT(area != nullptr, "visArea")) return false;
    for (auto it = m_Pvs.begin(); it != m_Pvs.end(); ++it)
        if (it->GetPtr() == area) {
            m_Pvs.erase(it);
            return true;
        }
    return false;
}

void VisAreaObject::AddDoor(ObjectClass* object)
{
    if (!ZINT_CHECK_TEXT(object != nullptr, "object")) return;
    ZINT_ASSERT_TEXT(object->GetClassID() == OBJ_CLASSID_BRUSH, "object->GetClassID() == OBJ_CLASSID_BRUSH");
    m_Doors.emplace_back(object);
}

void VisAreaObject::RemoveDoor(int index)
{
    if (index >= 0 && size_t(index) < m_Doors.size()) m_Doors.erase(m_Doors.begin() + index);
}

// Returns the first match as a pointer into the vector, which adding or removing parameters can
// invalidate.
VisAreaParamRecord* VisAreaObject::FindCustomParam(uint32_t key)
{
    for (VisAreaParamRecord& r : m_CustomParams)
        if (r.key == key) return &r;
    return nullptr;
}

void VisAreaObject::RemoveCustomParamByKey(uint32_t key)
{
    const auto at = std::find_if(m_CustomParams.begin(), m_CustomParams.end(),
                                 [key](const VisAreaParamRecord& r) { return r.key == key; });
    if (at != m_CustomParams.end()) m_CustomParams.erase(at);
}

// Null stands for the default fog. The result belongs to the area and is created on first use;
// each call refills the same object, so a pointer kept from before shows the new values.
const RenderFog* VisAreaObject::GetFog() const
{
    if (m_FogUseDefault) return nullptr;
    if (!m_RenderFog) const_cast<VisAreaObject*>(this)->m_RenderFog = std::make_unique<RenderFog>();
    RenderFog& f = *m_RenderFog;
    f.start = m_Fog[2];
    f.end = m_Fog[3];
    f.scale = m_Fog[4];
    f.fourth = m_Fog[5];
    f.red = m_Fog[6];
    f.green = m_Fog[7];
    f.blue = m_Fog[8];
    f.packed = m_FogPackedColor;
    return &f;
}

// The first two elements are fractions of the view distance. With 0.25, 0.75 and a distance of
// 400, the start is 100, the end 300 and the scale 1 / 200 = 0.005.
void VisAreaObject::UpdateFogDistances(float viewDistance)
{
    m_Fog[2] = m_Fog[0] * viewDistance;
    m_Fog[3] = m_Fog[1] * viewDistance;
    float range = m_Fog[3] - m_Fog[2];
    // An end at or before the start would divide by zero or turn the scale negative; the range is
    // taken as 1 instead.
    if (range < 0.00001f) range = 1.0f;
    m_Fog[4] = 1.0f / range;
}

// Copies field by field, so a new member has to be added here by hand. Portals, member objects and
// forced objects are not taken over: an object links back to a single area, which remains the
// original.
std::unique_ptr<ObjectClass> VisAreaObject::Clone() const
{
    auto c = std::make_unique<VisAreaObject>();
    CopyPlacementTo(*c);
    c->m_InverseWorld = m_InverseWorld;
    c->m_LocalBox = m_LocalBox;
    c->m_DrawBsp = m_DrawBsp;
    c->m_DrawNormals = m_DrawNormals;
    c->m_Polygons = m_Polygons;
    c->m_Indices = m_Indices;
    c->m_Points = m_Points;
    c->SetFlags(GetFlags());
    c->m_Ambient = m_Ambient;
    c->m_AmbientEnabled = m_AmbientEnabled;
    c->m_Brightness = m_Brightness;
    c->m_Diffuse = m_Diffuse;
    c->m_OccluderSkipId = m_OccluderSkipId;
    c->m_SunLight = m_SunLight;
    c->m_SunShadow = m_SunShadow;
    c->m_LightMask = m_LightMask;
    c->m_Floor = m_Floor;
    c->m_Floor2 = m_Floor2;
    c->m_SoundMask = m_SoundMask;
    c->m_BoxOptimize = m_BoxOptimize;
    c->m_DefaultMusic = m_DefaultMusic;
    c->m_Disabled = m_Disabled;
    c->m_RenderGrass = m_RenderGrass;
    c->m_TableFilterDefault = m_TableFilterDefault;
    std::copy(std::begin(m_Dof), std::end(m_Dof), c->m_Dof);
    c->m_DofType = m_DofType;
    c->m_TableFilterAlpha = m_TableFilterAlpha;
    c->m_LookupTextureName = m_LookupTextureName;
    c->m_FloorHeight2 = m_FloorHeight2;
    c->m_FogUseDefault = m_FogUseDefault;
    std::copy(std::begin(m_Fog), std::end(m_Fog), c->m_Fog);
    c->m_FogPackedColor = m_FogPackedColor;
    c->m_CustomParams = m_CustomParams;
    // Each area owns its tree, so the copy gets its own.
    if (m_BspTree) c->m_BspTree = m_BspTree->Clone();
    for (const ObjectRef& r : m_Doors)
        if (r.GetPtr()) c->m_Doors.emplace_back(r.GetPtr());
    for (const ObjectRef& r : m_Pvs)
        if (r.GetPtr()) c->m_Pvs.emplace_back(r.GetPtr());
    // The packed colour is derived, so it is computed once the diffuse colour and brightness have
    // been copied.
    c->UpdatePackedDiffuse();
    return c;
}

// Stores the point only. Boxes, quadtree entry and BSP tree wait for OnPointsChanged(true), so
// several points can be changed before paying for the update. An index out of range is ignored.
void VisAreaObject::SetPoint(int index, const Vector3& point)
{
    if (index >= 0 && size_t(index) < m_Points.size()) m_Points[size_t(index)] = point;
}

void VisAreaObject::GetPoint(Vector3* out, int index) const
{
    *out = (index >= 0 && size_t(index) < m_Points.size()) ? m_Points[size_t(index)] : Vector3();
}

// The steps build on each other: local box, world box, then the quadtree entry that refers to the
// world box. The BSP tree goes because it was built from the old points.
void VisAreaObject::OnPointsChanged(bool fullRebuild)
{
    if (!fullRebuild) return;
    ComputeLocalBox();
    m_WorldBox.Transform(m_LocalBox, m_WorldMatrix);
    if (m_QTreeData.m_Tree) m_QTreeData.m_Tree->UpdateData(&m_QTreeData);
    DropBspTree();
}

void VisAreaObject::ComputeLocalBox()
{
    // Without points nothing would grow the box after SetEmpty, so a default box is used.
    if (m_Points.empty()) {
        m_LocalBox = Box3();
        return;
    }
    m_LocalBox.SetEmpty();
    for (const Vector3& p : m_Points) m_LocalBox.AddPoint(p);
}

void VisAreaObject::UpdatePackedDiffuse()
{
    // The brightness comes from files and scripts: a value past what the conversion holds (or not a
    // number) is taken at the nearest end.
    auto channel = [this](int shift) {
        const float c = float((m_Diffuse >> shift) & 0xFF);
        const float v = c / 255.0f * m_Brightness * 128.0f;
        // The product is cut to a whole number and its low byte kept: a channel of 255 at
        // brightness 1 gives 128 (0x80), at 0.5 it gives 64.
        const int64_t whole = std::isnan(v) ? 0 : int64_t(std::clamp(v, -1.0e18f, 1.0e18f));
        return (uint32_t(whole) & 0xFF) << shift;
    };
    m_PackedDiffuse = 0xFF000000u | channel(16) | channel(8) | channel(0);
}

// Takes a local point, so world positions go through the inverse matrix first. Without a tree the
// answer is false for every point, as after a shape change until the next BuildBspTree.
bool VisAreaObject::IsPointInside(const Vector3& localPoint) const
{
    return m_BspTree && m_BspTree->IsPointInside(localPoint);
}

// The object should have left its former area first. Classes other than brushes, entities and
// lights are ignored and get no area link.
void VisAreaObject::AddObject(ObjectClass* object)
{
    if (!object) return;
    ZINT_ASSERT_TEXT(object->GetVisArea() == nullptr, "obj->GetVisArea()==NULL");
    const uint32_t id = object->GetClassID();
    if (IsMemberClass(id)) m_Objects.push_back(object);
    else if (id == OBJ_CLASSID_LIGHT) m_Lights.push_back(object);
    else return;
    object->SetVisArea(this);
}

// The object's area link is cleared only when it was found in the list, so an object this area
// does not hold keeps its link.
void VisAreaObject::RemoveObject(ObjectClass* object)
{
    if (!object) return;
    ZINT_ASSERT_TEXT(object->GetVisArea() == this, "obj->GetVisArea()==this");
    auto& list = object->GetClassID() == OBJ_CLASSID_LIGHT ? m_Lights : m_Objects;
    const auto at = std::find(list.begin(), list.end(), object);
    if (at == list.end()) return;
    list.erase(at);
    object->SetVisArea(nullptr);
}

// Forced objects stay, both in the list and linked to the area; UnlinkAllObjects is the one that
// lets go of them too.
void VisAreaObject::RemoveAllObjects()
{
    for (auto* list : {&m_Objects, &m_Lights}) {
        std::erase_if(*list, [](ObjectClass* o) {
            if (o->GetFlags() & OBJ_FLAG_FORCED_VISAREA) return false;
            o->SetVisArea(nullptr);
            return true;
        });
    }
}

void VisAreaObject::UnlinkAllObjects()
{
    for (auto* list : {&m_Objects, &m_Lights}) {
        for (ObjectClass* o : *list)
            if (o->GetVisArea() == this) o->SetVisArea(nullptr);
        list->clear();
    }
}

// Pins a brush or entity to this area: the flag makes RemoveAllObjects pass it over, and the
// reference is what the level record stores. Null, other classes and objects already forced here
// give false.
bool VisAreaObject::AddForcedObject(ObjectClass* object)
{
    if (!object || !IsMemberClass(object->GetClassID()) || IsForcedObject(object)) return false;
    if (ObjectClass* current = object->GetVisArea()) {
        auto* area = dynamic_cast<VisAreaObject*>(current);
        if (area && area->IsForcedObject(object)) area->RemoveForcedObject(object);
        else if (auto* other = dynamic_cast<IWorldVisArea*>(current)) other->RemoveObject(object);
    }
    AddObject(object);
    object->SetFlag(OBJ_FLAG_FORCED_VISAREA, true);
    m_ForcedObjects.emplace_back(object);
    return true;
}

void VisAreaObject::RemoveForcedObject(ObjectClass* object)
{
    // The null test matters because a reference whose object is gone also yields null; without it
    // a null argument would match such a reference.
    const auto at = std::find_if(m_ForcedObjects.begin(), m_ForcedObjects.end(),
                                 [object](const ObjectRef& r) { return object && r.GetPtr() == object; });
    if (at == m_ForcedObjects.end()) return;
    if (object->GetVisArea() == this) RemoveObject(object);
    // Flag and reference go before the final UpdateVisArea, so that by then the object counts as
    // an ordinary one.
    object->SetFlag(OBJ_FLAG_FORCED_VISAREA, false);
    m_ForcedObjects.erase(at);
    // Back in whichever area holds it now.
    object->UpdateVisArea();
}

bool VisAreaObject::IsForcedObject(const ObjectClass* object) const
{
    return std::any_of(m_ForcedObjects.begin(), m_ForcedObjects.end(),
                       [object](const ObjectRef& r) { return object && r.GetPtr() == object; });
}

// All three arrays are in place before the polygons are checked, as the check compares them with
// each other. No tree is built here; that is left to BuildBspTree.
void VisAreaObject::SetShape(std::vector<Vector3> points, std::vector<uint16_t> indices,
                             std::vector<VisAreaPolygon> polygons)
{
    m_Points = std::move(points);
    m_Indices = std::move(indices);
    m_Polygons = std::move(polygons);
    DropBadPolygons();
    OnPointsChanged(true);
}

// Packs the good polygons to the front in their order and cuts off the rest. The tree builds index
// the arrays without checks and depend on this.
void VisAreaObject::DropBadPolygons()
{
    size_t kept = 0;
    for (size_t i = 0; i < m_Polygons.size(); ++i) {
        const VisAreaPolygon& p = m_Polygons[i];
        // A polygon starting at index 4 with 3 vertices needs 7 indices, so it is dropped when
        // there are only 6. The loop below tests ok first and so never reads past the array.
        bool ok = size_t(p.firstIndex) + p.vertexCount <= m_Indices.size();
        for (size_t k = 0; ok && k < p.vertexCount; ++k) ok = m_Indices[p.firstIndex + k] < m_Points.size();
        if (!ok) {
            LogPrint("WARNING: Polygon %d of visarea <%s> names indices or points outside the area. Skipped",
                     int(i), GetName());
            continue;
        }
        m_Polygons[kept++] = p;
    }
    m_Polygons.resize(kept);
}

// The build id only chooses which polygon is added first. On failure the area keeps the tree it
// had.
bool VisAreaObject::BuildBspTree(int buildId)
{
    if (m_Polygons.empty() || m_Points.empty()) return false;
    BspTreeBuilder builder;
    const size_t n = m_Polygons.size();
    // A negative start counts from the end.
    const size_t start = size_t(((int64_t(buildId) % int64_t(n)) + int64_t(n)) % int64_t(n));
    // With 5 polygons and an id of -1 the start is 4 and the order 4, 0, 1, 2, 3. Each polygon is
    // passed with its own index, not its place in this order.
    for (size_t i = 0; i < n; ++i) {
        const size_t at = (i + start) % n;
        const VisAreaPolygon& p = m_Polygons[at];
        builder.AddPolygon(m_Points.data(), m_Indices.data() + p.firstIndex, p.vertexCount, int32_t(at));
    }
    auto tree = builder.Compile(!m_BoxOptimize);
    if (!tree) return false;
    m_BspTree = std::move(tree);
    if (bsp_import.GetBool()) ImportBspPolygons(*m_BspTree);
    return true;
}

bool VisAreaObject::Serialize(FILE* file, bool save) { return save ? Write(file) : Read(file); }

// The order of the writes is the file format. A new field goes at the end, with a higher
// kStoreVersion and a matching version test in ReadFields.
bool VisAreaObject::Write(FILE* file)
{
    bool ok = WriteU32(file, kStoreVersion) && AreaObject::Serialize(file, true);
    // These two bits tell the reader that the ambient value and the diffuse pair are present, and
    // both are written each time.
    uint8_t flags = 0x10 | 0x40;
    flags |= m_DrawBsp ? 0x1 : 0;
    flags |= m_DrawFilled ? 0x2 : 0;
    flags |= m_BspTree ? 0x4 : 0;
    // Set from the size of the list, dead references included. If none of them resolves, the bit
    // is still set and a count of 0 follows.
    flags |= m_Doors.empty() ? 0 : 0x8;
    flags |= m_AmbientEnabled ? 0x20 : 0;
    flags |= m_Pvs.empty() ? 0 : 0x80;
    ok &= WriteU8(file, flags) && WriteFileString(file, m_PolyShapeName.GetText());
    ok &= WriteF32s(file, &m_LocalBox.max.x, 3) && WriteF32s(file, &m_LocalBox.min.x, 3);
    ok &= WriteU32(file, uint32_t(m_Points.size()));
    for (const Vector3& p : m_Points) ok &= WriteF32s(file, &p.x, 3);
    ok &= WriteU32(file, uint32_t(m_Indices.size()));
    for (uint16_t i : m_Indices) ok &= WriteU16(file, i);
    ok &= WriteU32(file, uint32_t(m_Polygons.size()));
    // 12 + 2 + 2 = 16 bytes a polygon, the element size ReadFields checks the count against.
    for (const VisAreaPolygon& p : m_Polygons)
        ok &= WriteF32s(file, &p.normal.x, 3) && WriteU16(file, p.vertexCount) && WriteU16(file, p.firstIndex);
    // Written without a length; ReadTree finds the end from the counts inside.
    if (m_BspTree) {
        std::vector<uint8_t> bytes;
        m_BspTree->Write(bytes);
        ok &= WriteBytes(file, bytes.data(), bytes.size());
    }
    if (flags & 0x8) ok &= WriteRefs(file, m_Doors, true);
    ok &= WriteU32(file, m_Ambient) && WriteU32(file, m_Diffuse) && WriteF32(file, m_Brightness);
    if (flags & 0x80) ok &= WriteRefs(file, m_Pvs, true);
    uint32_t flags2 = 0x8;
    flags2 |= m_ForcedObjects.empty() ? 0 : 0x1;
    flags2 |= m_DrawNormals ? 0x2 : 0;
    flags2 |= m_SunLight ? 0x4 : 0;
    // From here on the bits are inverted, so a clear bit means box optimisation, grass and default
    // fog are on.
    flags2 |= m_BoxOptimize ? 0 : 0x10;
    flags2 |= m_RenderGrass ? 0 : 0x20;
    flags2 |= m_FogUseDefault ? 0 : 0x40;
    ok &= WriteU32(file, flags2) && WriteU32(file, m_OccluderSkipId);
    // Unlike doors and PVS areas, forced references are written even when their object cannot be
    // found at the moment.
    if (flags2 & 0x1) ok &= WriteRefs(file, m_ForcedObjects, false);
    ok &= WriteF32(file, m_SunShadow) && WriteU32(file, m_LightMask) && WriteU8(file, m_Floor);
    ok &= WriteU32(file, m_SoundMask) && WriteU32(file, m_Uid) && WriteU8(file, m_Floor2);
    ok &= WriteU8(file, m_DefaultMusic ? 1 : 0) && WriteU8(file, m_TableFilterDefault ? 1 : 0);
    ok &= WriteF32(file, m_TableFilterAlpha) && WriteFileString(file, m_LookupTextureName.GetText());
    ok &= WriteU32(file, uint32_t(m_CustomParams.size()));
    for (const VisAreaParamRecord& r : m_CustomParams) {
        ok &= WriteU32(file, r.key) && WriteU16(file, r.type) && WriteU16(file, r.editKind);
        ok &= r.type == VisAreaParamRecord::kString ? WriteFileString(file, r.text.GetText()) : WriteU32(file, r.value);
    }
    ok &= WriteU8(file, m_Disabled ? 1 : 0) && WriteF32s(file, m_Dof, 4);
    ok &= WriteU32(file, m_Reverb) && WriteU32(file, m_DofType);
    ok &= WriteF32s(file, m_Fog, 9) && WriteU32(file, m_FogPackedColor);
    ok &= WriteF32(file, m_FloorHeight2) && WriteF32s(file, m_GameLight, 3);
    return ok;
}

// The area is filled in place, so when this returns false some of its fields may already have been
// overwritten.
bool VisAreaObject::Read(FILE* file)
{
    uint32_t version = 0;
    if (!ReadU32(file, version)) return false;
    if (version < kOldestStoreVersion || version > kStoreVersion) {
        LogPrint("WARNING: Invalid store version 0x%X of visarea object", version);
        return false;
    }
    // A record the file ends inside is refused: none of its fields stand for what was saved.
    if (!ReadFields(file, version)) {
        LogPrint("WARNING: Cut-off record of visarea <%s>", GetName());
        return false;
    }
    return true;
}

// Reads in the order of Write and returns where a record of the given version ends; fields that
// came later keep the values the area had. Once a read fails, ok keeps the reads chained to it
// from running.
bool VisAreaObject::ReadFields(FILE* file, uint32_t version)
{
    bool ok = AreaObject::Serialize(file, false);
    // Set again because the base record has just been read and may have brought its own flags.
    SetFlag(OBJ_FLAG_OUTDOOR_ONLY, true);
    uint8_t flags = 0;
    ok = ok && ReadU8(file, flags);
    m_DrawBsp = flags & 0x1;
    m_DrawFilled = (flags & 0x2) != 0;
    m_AmbientEnabled = (flags & 0x20) != 0;
    ok = ok && ReadFileString(file, m_PolyShapeName);
    ok = ok && ReadF32s(file, &m_LocalBox.max.x, 3);
    ok = ok && ReadF32s(file, &m_LocalBox.min.x, 3);
    if (!ok) return false;

    // Counts larger than the rest of the file end the shape there.
    uint32_t count = 0;
    m_Points.clear();
    m_Indices.clear();
    m_Polygons.clear();
    bool shapeOk = ReadCount(file, count, 12);
    if (shapeOk) {
        m_Points.resize(count);
        for (Vector3& p : m_Points) shapeOk &= ReadF32s(file, &p.x, 3);
    }
    shapeOk = shapeOk && ReadCount(file, count, 2);
    if (shapeOk) {
        m_Indices.resize(count);
        for (uint16_t& i : m_Indices) shapeOk &= ReadU16(file, i);
    }
    shapeOk = shapeOk && ReadCount(file, count, 16);
    if (shapeOk) {
        m_Polygons.resize(count);
        for (VisAreaPolygon& p : m_Polygons)
            shapeOk &= ReadF32s(file, &p.normal.x, 3) && ReadU16(file, p.vertexCount) && ReadU16(file, p.firstIndex);
    }
    if (!shapeOk) {
        LogPrint("WARNING: Cut-off shape in visarea <%s>", GetName());
        // The polygons have not been checked against the points and indices yet, so none may
        // remain.
        m_Polygons.clear();
        return false;
    }
    DropBadPolygons();

    if (flags & 0x4) {
        ZINT_ASSERT_TEXT(m_BspTree == nullptr, "m_BspTree==NULL");
        m_BspTree = ReadTree(file);
        if (!m_BspTree) {
            LogPrint("WARNING: Failed to load bsp tree for visarea <%s>", GetName());
            return false;
        }
    }
    if (flags & 0x8) ok = ok && ReadRefs(file, m_Doors);
    if (flags & 0x10) ok = ok && ReadU32(file, m_Ambient);
    if (flags & 0x40) {
        ok = ok && ReadU32(file, m_Diffuse);
        ok = ok && ReadF32(file, m_Brightness);
        // The packed colour is not in the file and has to follow from the two values just read.
        UpdatePackedDiffuse();
    }
    if (flags & 0x80) ok = ok && ReadRefs(file, m_Pvs);
    // The inverse is not stored either. It is computed ahead of the first version return, so that
    // records of every version get it.
    m_WorldMatrix.GetInverseAffine(m_InverseWorld);

    if (version == 0x101) return ok;
    uint32_t flags2 = 0;
    ok = ok && ReadU32(file, flags2);
    ok = ok && ReadU32(file, m_OccluderSkipId);
    m_DrawNormals = (flags2 & 0x2) != 0;
    m_SunLight = (flags2 & 0x4) != 0;
    m_RenderGrass = (flags2 & 0x20) == 0;
    m_FogUseDefault = (flags2 & 0x40) == 0;
    if (flags2 & 0x1) ok = ok && ReadRefs(file, m_ForcedObjects);
    m_BoxOptimize = (flags2 & 0x10) == 0;
    if (flags2 & 0x8) {
        ok = ok && ReadF32(file, m_SunShadow);
        ok = ok && ReadU32(file, m_LightMask);
    }
    if (version == 0x102) return ok;
    ok = ok && ReadU8(file, m_Floor);
    if (version == 0x103) return ok;
    ok = ok && ReadU32(file, m_SoundMask);
    if (version == 0x104) return ok;
    ok = ok && ReadU32(file, m_Uid);
    if (version == 0x105) return ok;
    ok = ok && ReadU8(file, m_Floor2);
    if (version == 0x106) return ok;
    uint8_t byte = 0;
    ok = ok && ReadU8(file, byte);
    m_DefaultMusic = byte != 0;
    if (version == 0x107) return ok;
    // Records from 0x108 up to, but not including, 0x113 hold a byte here and 16 bytes further
    // down that are no longer used. They are stepped over to keep the later fields in place.
    if (version < 0x113) ok = ok && SkipBytes(file, 1);
    ok = ok && ReadU8(file, byte);
    m_TableFilterDefault = byte != 0;
    if (version < 0x113) ok = ok && SkipBytes(file, 16);
    ok = ok && ReadF32(file, m_TableFilterAlpha);
    ok = ok && ReadFileString(file, m_LookupTextureName);
    // The record's parameters replace the area's (an undo step reads a record into a living area).
    m_CustomParams.clear();
    if (version == 0x108) return ok;
    // This version held a single zone name instead of a parameter list. It is turned into a string
    // parameter with the key "Zone"; an empty name adds none.
    if (version == 0x109) {
        ok = ok && SkipBytes(file, 4);
        String zone;
        ok = ok && ReadFileString(file, zone);
        if (zone.GetText()[0]) {
            VisAreaParamRecord r;
            r.key = MakeFourCC("Zone");
            r.type = VisAreaParamRecord::kString;
            r.editKind = 2;
            r.text = zone;
            m_CustomParams.push_back(std::move(r));
        }
        return ok;
    }
    // Each parameter takes at least 10 bytes: a count beyond the file, or past the editor's limit, is
    // refused.
    if (!ok) return false;
    if (!ReadCount(file, count, 10) || count >= 1000) {
        LogPrint("WARNING: Too many custom params (%u) in visarea <%s>", count, GetName());
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        VisAreaParamRecord r;
        ok = ReadU32(file, r.key) && ReadU16(file, r.type) && ReadU16(file, r.editKind);
        ok = ok && (r.type == VisAreaParamRecord::kString ? ReadFileString(file, r.text) : ReadU32(file, r.value));
        if (!ok) return false;
        m_CustomParams.push_back(std::move(r));
    }
    if (version == 0x110) return ok;
    ok = ok && ReadU8(file, byte);
    m_Disabled = byte != 0;
    if (version == 0x111) return ok;
    ok = ok && ReadF32s(file, m_Dof, 4);
    if (version < 0x114) return ok;
    ok = ok && ReadU32(file, m_Reverb);
    // A 0x114 record ends after the reverb value, and its first m_Dof element is replaced by 0.
    if (version < 0x115) {
        m_Dof[0] = 0.0f;
        return ok;
    }
    ok = ok && ReadU32(file, m_DofType);
    if (version < 0x116) return ok;
    // All nine values are stored, including the three that UpdateFogDistances works out again for
    // the current view distance.
    ok = ok && ReadF32s(file, m_Fog, 9);
    ok = ok && ReadU32(file, m_FogPackedColor);
    if (version < 0x117) return ok;
    ok = ok && ReadF32(file, m_FloorHeight2);
    if (version < 0x118) return ok;
    ok = ok && ReadF32s(file, m_GameLight, 3);
    return ok;
}

namespace {
// The class id argument goes unused because each kind is registered with a factory of its own.
std::unique_ptr<ObjectClass> MakeVisArea(uint32_t) { return std::make_unique<VisAreaObject>(); }
}  // namespace

std::unique_ptr<ObjectClass> MakePortal(uint32_t) { return std::make_unique<PortalObject>(); }
std::unique_ptr<ObjectClass> MakeOccluder(uint32_t) { return std::make_unique<OccluderObject>(); }

// Can be called repeatedly: a kind whose factory is already in place is not registered a second
// time.
void RegisterVisibilityKinds()
{
    const struct {
        uint32_t id;
        ObjectFactory factory;
    } kinds[] = {{OBJ_CLASSID_OCCLUDER, &MakeOccluder}, {OBJ_CLASSID_VISAREA, &MakeVisArea}, {OBJ_CLASSID_PORTAL, &MakePortal}};
    for (const auto& k : kinds)
        if (FindObjectFactory(k.id) != k.factory) RegisterObjectFactory(k.id, k.factory);
}

}  // namespace Zint
