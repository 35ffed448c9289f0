/*
 * Implements a portal: a polygon in local space, placed by a transform, that joins a front and a
 * back visibility area. The points and the transform are the source data; the normal, both boxes
 * and the inverse matrix are derived from them, and the quad tree entry points at the world box,
 * so an edit has to refresh these and then tell the tree. The areas list the portal in return, so
 * links come down before a reference changes and go up again after. Property rows write the
 * members directly, while script writes go through undo records. Storing and loading share one
 * field order, with optional fields announced by a packed byte.
 */
#include "World/Visibility/PortalObject.h"
#include "World/Visibility/VisDraw.h"

#include <algorithm>
#include <cmath>

#include "Kernel/FourCC.h"
#include "Kernel/IExporter.h"
#include "Kernel/Report.h"
#include "Undo/UndoTemplates.h"
#include "World/Visibility/StoreRead.h"
#include "World/Visibility/VisAreaObject.h"
#include "World/FileStore.h"
#include "World/World.h"
#include "World/WorldServices.h"
#include "Platform/ui/PropertyList.h"
#include "script/PropertyViews.h"

namespace Zint {

namespace {
// Limits plane lookups through HasPlanePoints; the functions that set or insert points do not
// enforce it.
constexpr int kMaxPlanePoints = 32;

// The 0x1, 0x2, 0x10, 0x20 and 0x40 flags as store bits 0x2, 0x4, 0x10, 0x40 and 0x20.
constexpr struct {
    uint32_t flag;
    // Bits 0x1 and 0x8 of the same byte are taken by the closed state and the occluder code in
    // Write, so a new entry must avoid them.
    uint8_t bit;
} kPackedFlags[] = {{PORTAL_OCCLUSION_ENABLE, 0x2},
                    {PORTAL_FLAG_INDOOR_ONLY, 0x4},
                    {PORTAL_NO_REFLECTION_CLIP, 0x10},
                    {PORTAL_MANUAL_THROW_GRENADE, 0x20},
                    {PORTAL_CAN_THROW_GRENADE, 0x40}};

// Clamping comes before the cast because converting an out-of-range float to a byte is undefined.
// The fraction is dropped: 0.5 gives 127.5 and is stored as 127.
uint8_t ClampByte(float factor) { return uint8_t(std::clamp(factor, 0.0f, 1.0f) * 255.0f); }

// The buffer starts zeroed, so a value of 0 yields an empty string. It is local and would dangle
// if returned itself, hence the pass through TempText.
const char* FourCCText(uint32_t value)
{
    char text[8] = {};
    if (value) FourCCToString(value, text, sizeof text);
    return views::TempText(text);
}

// The mask is a template argument, so it must be known at compile time; PushFlagByMask bridges
// from a mask chosen at run time.
template <uint32_t Mask>
void PushFlag(uint32_t* word, bool on)
{
    DoAndPushUndo(new GetSet_Flag_Undo<uint32_t, Mask, PointerVal_Undo<uint32_t>>(word, on));
}

// The undo record receives the address of the member itself, so this suits plain members; a value
// with something derived from it needs a record that calls its setter.
template <typename T>
void PushValue(T* at, const T& value)
{
    DoAndPushUndo(new PointerVal_Undo<T>(at, value));
}

// A null object is an ordinary case and passes silently. An object of another class raises the
// check with the caller's text, and the result is null in both cases.
VisAreaObject* AsArea(ObjectClass* object, const char* assertion)
{
    if (!object) return nullptr;
    if (!ZINT_CHECK_TEXT(object->GetClassID() == OBJ_CLASSID_VISAREA, assertion)) return nullptr;
    return dynamic_cast<VisAreaObject*>(object);
}
}  // namespace

PortalObject::PortalObject()
{
    m_InverseWorld.SetIdentity();
    m_WorldMatrix.SetIdentity();
    SetFlag(OBJ_FLAG_OUTDOOR_ONLY, true);
    m_QTreeData.m_Key = 8;
    m_QTreeData.m_VisMask = 64;
    m_QTreeData.m_FlagMask = 8;
    // The owner and box pointers refer to this very object, so the entry must not be copied from
    // one portal to another; Clone leaves it out for the new portal's constructor to fill.
    m_QTreeData.m_Owner = this;
    m_QTreeData.m_WorldAABB = &m_WorldBox;
}

// The areas and the tree hold pointers to this portal and its entry, so both must let go before
// the members are destroyed.
PortalObject::~PortalObject()
{
    UnlinkFromAreas();
    RemoveFromQuadTree();
}

// The points are copied as they stand, since SetPoints would move them around a new centre and
// reset the rotation and scale. References are set before LinkToAreas, which reads them to enter
// the copy in both areas' lists.
std::unique_ptr<ObjectClass> PortalObject::Clone() const
{
    auto c = std::make_unique<PortalObject>();
    CopyPlacementTo(*c);
    c->m_InverseWorld = m_InverseWorld;
    c->m_LocalBox = m_LocalBox;
    c->m_Normal = m_Normal;
    c->m_Closed = m_Closed;
    c->m_Points = m_Points;
    c->m_ViewDist = m_ViewDist;
    c->m_ViewDistSq = m_ViewDistSq;
    c->SetFlags(GetFlags());
    c->m_PortalFlags = m_PortalFlags;
    c->m_OccluderOff = m_OccluderOff;
    c->m_GrenadeHole = m_GrenadeHole;
    c->m_OpenSoundFactor = m_OpenSoundFactor;
    c->m_CloseSoundFactor = m_CloseSoundFactor;
    c->m_Front.SetTarget(m_Front.GetPtr());
    c->m_Back.SetTarget(m_Back.GetPtr());
    c->LinkToAreas();
    return c;
}

// Adding a portal that is already filed succeeds without a second entry, but the tree must be the
// one it is in. A null tree returns false.
bool PortalObject::AddToQuadTree(QuadTree* tree)
{
    if (!ZINT_CHECK_TEXT(tree != nullptr, "t")) return false;
    if (!m_QTreeData.m_Tree) return tree->AddData(&m_QTreeData, 3);
    ZINT_ASSERT_TEXT(m_QTreeData.m_Tree == tree, "m_QtreeData.GetTree()==t");
    return true;
}

void PortalObject::RemoveFromQuadTree()
{
    if (m_QTreeData.m_Tree) m_QTreeData.m_Tree->RemoveData(&m_QTreeData);
}

// Besides moving an existing entry, this files a portal that is in no tree yet, provided the world
// has one. The point-editing functions update an existing entry and do not add one.
void PortalObject::RefileQuadTree()
{
    if (m_QTreeData.m_Tree) m_QTreeData.m_Tree->UpdateData(&m_QTreeData);
    else if (g_WorldSg && g_WorldSg->HasQuadTree()) g_WorldSg->GetQuadTree().AddData(&m_QTreeData, 3);
}

// A null argument leaves that part of the placement as it was. With OBJ_FLAG_NO_QUADTREE_UPDATE
// set, the matrices and the world box still change but the tree is not told, so whoever sets the
// flag must refile the portal later.
void PortalObject::SetTransform(const Vector3* position, const Vector3* scale, const Quaternion* rotation)
{
    if (position) m_Position = *position;
    if (scale) m_Scale = *scale;
    if (rotation) m_Rotation = *rotation;
    UpdateTransform();
    if (!(GetFlags() & OBJ_FLAG_NO_QUADTREE_UPDATE)) RefileQuadTree();
}

// The matrix comes first because the world box and the inverse are both computed from it. Picking
// relies on the inverse, drawing and export on the matrix.
void PortalObject::UpdateTransform()
{
    m_WorldMatrix.SetTransform(m_Position, m_Scale, m_Rotation);
    m_WorldBox.Transform(m_LocalBox, m_WorldMatrix);
    m_WorldMatrix.GetInverseAffine(m_InverseWorld);
}

void PortalObject::ComputeLocalBox()
{
    m_LocalBox = SlabBox(m_Points.data(), int(m_Points.size()), m_Normal);
}

// Takes world points and makes their average the position, with the points stored relative to it.
// The corners (0,0,0), (4,0,0), (4,4,0), (0,4,0) give position (2,2,0) and a first local point of
// (-2,-2,0). Null or fewer than three points returns false and changes nothing.
bool PortalObject::SetPoints(const Vector3* points, int count)
{
    if (!points || count < 3) return false;
    Vector3 centre;
    for (int i = 0; i < count; ++i) centre += points[i];
    centre = centre * (1.0f / float(count));
    m_Rotation = Quaternion();
    m_Scale = {1, 1, 1};
    m_Position = centre;
    m_Points.assign(points, points + count);
    for (Vector3& p : m_Points) p = p - centre;
    // Moving a face does not turn it, so the input points give the same normal as the centred
    // ones. It must be set before ComputeLocalBox, which uses it.
    m_Normal = FaceNormal(points[0], points[1], points[2]);
    ComputeLocalBox();
    UpdateTransform();
    if (m_QTreeData.m_Tree) m_QTreeData.m_Tree->UpdateData(&m_QTreeData);
    return true;
}

// Unlike SetPoints, this keeps the coordinates as given and resets the placement to identity, so
// local and world space coincide and the local box serves as the world box. A negative count is
// treated as 0 and empties the outline.
void PortalObject::SetLocalPoints(const Vector3* points, int count, bool recomputeNormal, bool updateTree)
{
    m_Points.assign(points, points + std::max(count, 0));
    m_WorldMatrix.SetIdentity();
    m_InverseWorld.SetIdentity();
    m_Position = Vector3();
    m_Scale = {1, 1, 1};
    m_Rotation = Quaternion();
    ComputeLocalBox();
    m_WorldBox = m_LocalBox;
    if (recomputeNormal && m_Points.size() >= 3) m_Normal = FaceNormal(m_Points[0], m_Points[1], m_Points[2]);
    if (updateTree && m_QTreeData.m_Tree) m_QTreeData.m_Tree->UpdateData(&m_QTreeData);
}

// SetPoint, InsertPoint and RemovePoint touch just the list, so the box, normal and tree entry
// stay as they were until this is called with fullRebuild true. A call with false leaves them all
// alone.
void PortalObject::OnPointsChanged(bool fullRebuild)
{
    if (!fullRebuild) return;
    ComputeLocalBox();
    m_WorldBox.Transform(m_LocalBox, m_WorldMatrix);
    if (m_Points.size() >= 3) m_Normal = FaceNormal(m_Points[0], m_Points[1], m_Points[2]);
    if (m_QTreeData.m_Tree) m_QTreeData.m_Tree->UpdateData(&m_QTreeData);
}

void PortalObject::SetPoint(int index, const Vector3& point)
{
    if (index >= 0 && size_t(index) < m_Points.size()) m_Points[size_t(index)] = point;
}

// An index out of range yields a default vector, which a caller cannot tell from a real point with
// the same coordinates; check against the point count first.
void PortalObject::GetPoint(Vector3* out, int index) const
{
    *out = (index >= 0 && size_t(index) < m_Points.size()) ? m_Points[size_t(index)] : Vector3();
}

// Refuses to go below three points, the least that form a face; drawing, picking and export all
// need that many.
bool PortalObject::RemovePoint(int index)
{
    if (m_Points.size() <= 3 || index < 0 || size_t(index) >= m_Points.size()) return false;
    m_Points.erase(m_Points.begin() + index);
    return true;
}

// An index equal to the point count is valid and appends; anything beyond is ignored.
void PortalObject::InsertPoint(int index, const Vector3& point)
{
    if (index >= 0 && size_t(index) <= m_Points.size()) m_Points.insert(m_Points.begin() + index, point);
}

bool PortalObject::HasPlanePoints() const { return m_Points.size() >= 3 && m_Points.size() <= size_t(kMaxPlanePoints); }

// Maps plane coordinates to a local point, measured from the average of the points. With normal
// (0,0,1), axisX is (-1,0,0) and axisY is (0,1,0), so x = 2, y = 3 lands at the centre plus
// (-2,3,0).
Vector3 PortalObject::GetPlanePoint(float x, float y) const
{
    const size_t n = m_Points.size();
    if (!ZINT_CHECK_TEXT(HasPlanePoints(), "m_NumPoints >= 3 && m_NumPoints <= 32")) return {};
    Vector3 c;
    for (const Vector3& p : m_Points) c += p;
    c = c * (1.0f / float(n));
    Vector3 normal = (m_Points[1] - m_Points[0]).Cross(m_Points[2] - m_Points[0]);
    // Collinear points give a cross product of nearly zero length; skipping the normalisation then
    // avoids dividing by it.
    if (normal.GetLength() > 1e-6f) normal.Normalize();
    const Vector3 axisX = normal.Cross({0, 1, 0});
    const Vector3 axisY = axisX.Cross(normal);
    return c + axisX * x + axisY * y;
}

// A null hole keeps the position set earlier, and switching the flag off does not clear it. Write
// leaves the position out while the flag is off, so it does not survive a save.
void PortalObject::SetCanThrowGrenade(bool on, const Vector3* hole)
{
    m_PortalFlags = on ? (m_PortalFlags | PORTAL_CAN_THROW_GRENADE) : (m_PortalFlags & ~PORTAL_CAN_THROW_GRENADE);
    if (hole) m_GrenadeHole = *hole;
}

// Keeps the squared distance in step, based on ten times the value: 5 becomes 50 and is kept as
// 2500. Writing m_ViewDist alone would leave the square stale; ExportToGame applies the same
// factor of ten.
void PortalObject::SetViewDist(float value)
{
    m_ViewDist = value;
    m_ViewDistSq = (value * 10.0f) * (value * 10.0f);
}

// ---- areas ----

VisAreaObject* PortalObject::GetFrontArea() const { return dynamic_cast<VisAreaObject*>(m_Front.GetPtr()); }
VisAreaObject* PortalObject::GetBackArea() const { return dynamic_cast<VisAreaObject*>(m_Back.GetPtr()); }
IRenderVisArea* PortalObject::GetFirstArea() const { return GetFrontArea(); }
IRenderVisArea* PortalObject::GetSecondArea() const { return GetBackArea(); }

// Unlinking has to happen while the reference still names the old area, or that area would go on
// listing this portal. A null area just clears this side, and the back area is relinked along the
// way.
void PortalObject::SetFrontArea(VisAreaObject* area)
{
    UnlinkFromAreas();
    m_Front.SetTarget(area);
    LinkToAreas();
}

void PortalObject::SetBackArea(VisAreaObject* area)
{
    UnlinkFromAreas();
    m_Back.SetTarget(area);
    LinkToAreas();
}

// A side without an area is skipped, so a portal with one area or none is fine here.
void PortalObject::LinkToAreas()
{
    if (VisAreaObject* a = AsArea(m_Front.GetPtr(), "frontObj->GetClassID() == OBJ_CLASSID_VISAREA")) a->AddPortal(this);
    if (VisAreaObject* a = AsArea(m_Back.GetPtr(), "backObj->GetClassID() == OBJ_CLASSID_VISAREA")) a->AddPortal(this);
}

// A deleted area is still alive (its delete can be undone) and still lists the portal: a registered
// reference reaches it whether it is valid or not.
void PortalObject::UnlinkFromAreas()
{
    auto live = [](const ObjectRef& r) { return r.IsRegistered() ? r.GetTargetKept() : nullptr; };
    if (VisAreaObject* a = AsArea(live(m_Front), "frontObj->GetClassID() == OBJ_CLASSID_VISAREA")) a->RemovePortal(this);
    if (VisAreaObject* a = AsArea(live(m_Back), "backObj->GetClassID() == OBJ_CLASSID_VISAREA")) a->RemovePortal(this);
}

// The references themselves are kept, which is what lets OnUndelete enter the portal in the same
// areas again.
void PortalObject::OnDelete()
{
    UnlinkFromAreas();
    ObjectClass::OnDelete();
}

void PortalObject::OnUndelete()
{
    LinkToAreas();
    ObjectClass::OnUndelete();
}

// ---- picking ----

std::vector<PickTriangle> PortalObject::FanTriangles() const
{
    std::vector<PickTriangle> out;
    // The triangles share point 0: five points give (0,1,2), (0,2,3) and (0,3,4). Such a fan
    // matches a convex outline, and fewer than three points give an empty list.
    for (size_t i = 2; i < m_Points.size(); ++i) out.push_back({{m_Points[0], m_Points[i - 1], m_Points[i]}});
    return out;
}

void PortalObject::Render(RenderServer* server, int mode, int option)
{
    (void)mode;
    if (!server) return;
    RenderServerVisDraw target(server);
    // The option serves as the colour; 0 selects the separate front and back colours in Draw.
    Draw(target, uint32_t(option));
}

void PortalObject::Draw(IVisDrawTarget& target, uint32_t color)
{
    const size_t n = m_Points.size();
    if (n < 3) return;
    target.SetWorld(m_WorldMatrix);
    target.SetFog(false);
    target.Fan(m_Points.data(), int(n), color ? color : kFrontColor);
    // The reversed order turns the winding round, so the second fan faces the other way and can
    // have its own colour.
    const std::vector<Vector3> reversed(m_Points.rbegin(), m_Points.rend());
    target.Fan(reversed.data(), int(n), color ? color : kBackColor);
    // The modulo closes the outline: with four points the last edge runs from point 3 back to
    // point 0.
    for (size_t i = 0; i < n; ++i) target.Line(m_Points[i], m_Points[(i + 1) % n], 0xFF000000u);
    // The hole point is in local space and relies on the world matrix set above; ExportToGame has
    // to transform the same point itself.
    if (m_ShowGrenadeHole && (m_PortalFlags & PORTAL_CAN_THROW_GRENADE))
        target.WireSphere(GetGrenadeHolePoint(), 1.0f, 0xFFFF0000u);
}

bool PortalObject::HitTestRay(const Vector3& origin, const Vector3& direction)
{
    // The triangles are in local space while the ray is not, so the inverse matrix goes along; it
    // must be up to date for a correct hit. The size test skips building a fan for an outline that
    // has no face.
    return m_Points.size() >= 3 && PickRayAny(FanTriangles(), m_InverseWorld, origin, direction);
}

bool PortalObject::RayCast(const Vector3& origin, const Vector3& direction, float, Vector3* hit, float* distance)
{
    return m_Points.size() >= 3 && PickRayFirst(FanTriangles(), m_WorldMatrix, m_InverseWorld, origin, direction, hit, distance);
}

bool PortalObject::HitTestFrustum(const Vector3* points)
{
    return m_Points.size() >= 3 && PickFrustum(FanTriangles(), m_InverseWorld, points);
}

bool PortalObject::HitTestBox(const Box3& box)
{
    return m_Points.size() >= 3 && PickBox(FanTriangles(), m_InverseWorld, box);
}

// ---- store ----

bool PortalObject::Serialize(FILE* file, bool save) { return save ? Write(file) : Read(file); }

// The field order is a contract with Read. A new field needs a higher kStoreVersion and a version
// test there, or older files would be read out of step. A failed write makes the result false even
// if later writes succeed.
bool PortalObject::Write(FILE* file)
{
    bool ok = WriteU32(file, kStoreVersion) && AreaObject::Serialize(file, true);
    ok &= m_Front.Serialize(file, true) && m_Back.Serialize(file, true);
    // The byte tells the reader which optional fields follow: 0x8 for the occluder code, 0x40 for
    // the grenade hole. A closed portal with a grenade hole and nothing else gives 0x1 + 0x40 =
    // 0x41.
    uint8_t bits = m_Closed ? 0x1 : 0;
    bits |= m_OccluderOff ? 0x8 : 0;
    for (const auto& p : kPackedFlags) bits |= (m_PortalFlags & p.flag) ? p.bit : 0;
    ok &= WriteU8(file, bits);
    // The maximum goes before the minimum, and Read expects that order.
    ok &= WriteF32s(file, &m_LocalBox.max.x, 3) && WriteF32s(file, &m_LocalBox.min.x, 3);
    ok &= WriteF32s(file, &m_Normal.x, 3) && WriteU32(file, uint32_t(m_Points.size()));
    for (const Vector3& p : m_Points) ok &= WriteF32s(file, &p.x, 3);
    ok &= WriteF32(file, m_ViewDist);
    if (bits & 0x8) ok &= WriteU32(file, m_OccluderOff);
    if (bits & 0x40) ok &= WriteF32s(file, &m_GrenadeHole.x, 3);
    // The full flag word is stored as well because the packed byte has no room for the two
    // reflection flags outside kPackedFlags.
    ok &= WriteU32(file, m_PortalFlags) && WriteF32(file, m_OpenSoundFactor) && WriteF32(file, m_CloseSoundFactor);
    return ok;
}

// Returns false on a version out of range before any member is touched. Later failures leave the
// fields read so far in place, so a portal that failed to load must not be used as if it were
// whole.
bool PortalObject::Read(FILE* file)
{
    uint32_t version = 0;
    if (!ReadU32(file, version)) return false;
    if (version < 0x101 || version > kStoreVersion) {
        LogPrint("WARNING: Invalid store version 0x%X of portal object", version);
        return false;
    }
    bool ok = AreaObject::Serialize(file, false);
    SetFlag(OBJ_FLAG_OUTDOOR_ONLY, true);
    // Cleared first because the packed bits below are only ever added with OR.
    m_PortalFlags = 0;
    ok = ok && m_Front.Serialize(file, false) && m_Back.Serialize(file, false);
    uint8_t bits = 0;
    ok = ok && ReadU8(file, bits);
    for (const auto& p : kPackedFlags)
        if (p.flag != PORTAL_CAN_THROW_GRENADE && (bits & p.bit)) m_PortalFlags |= p.flag;
    // The grenade bit moved between versions: 0x10 in 0x103, 0x40 from 0x104 on, and absent before
    // that, where the mask 0 matches nothing. The loop above leaves this flag out for that reason.
    const uint8_t grenadeBit = version == 0x103 ? 0x10 : (version >= 0x104 ? 0x40 : 0);
    if (bits & grenadeBit) m_PortalFlags |= PORTAL_CAN_THROW_GRENADE;
    m_Closed = (bits & 0x1) != 0;
    ok = ok && ReadF32s(file, &m_LocalBox.max.x, 3) && ReadF32s(file, &m_LocalBox.min.x, 3);
    ok = ok && ReadF32s(file, &m_Normal.x, 3);
    uint32_t count = 0;
    m_Points.clear();
    ok = ok && ReadU32(file, count);
    // Each point takes 12 bytes: a count beyond the file is refused.
    if (ok) {
        // The product is taken in 64 bits because it can overflow 32: a count of 0x15555556 times
        // 12 would wrap to 8 and pass. Testing before the resize also keeps a bad count from
        // causing a huge allocation.
        if (uint64_t(count) * 12 > BytesLeft(file)) {
            LogPrint("WARNING: Cut-off points in portal <%s>", GetName());
            return false;
        }
        m_Points.resize(count);
        for (Vector3& p : m_Points) ok = ok && ReadF32s(file, &p.x, 3);
    }
    float viewDist = 0;
    // Going through SetViewDist also rebuilds the squared distance, which is not stored. Version
    // 0x101 has no such field, so the member keeps its value.
    if (ok && version >= 0x102 && ReadF32(file, viewDist)) SetViewDist(viewDist);
    if (ok && (bits & 0x8)) ok = ReadU32(file, m_OccluderOff);
    // Whether the hole is present depends on the flag taken from the packed byte, so this must run
    // before the full flag word replaces m_PortalFlags below.
    if (m_PortalFlags & PORTAL_CAN_THROW_GRENADE) ok = ok && ReadF32s(file, &m_GrenadeHole.x, 3);
    else m_GrenadeHole = Vector3();
    // The inverse is not in the file, so it is derived again here for picking.
    m_WorldMatrix.GetInverseAffine(m_InverseWorld);
    // From 0x105 the whole word replaces the flags rebuilt from the byte, which brings back those
    // that have no packed bit.
    if (ok && version >= 0x105) ok = ReadU32(file, m_PortalFlags);
    if (ok && version >= 0x106) ok = ReadF32(file, m_OpenSoundFactor) && ReadF32(file, m_CloseSoundFactor);
    return ok;
}

// ---- export ----

bool PortalObject::ExportToGame(IExporter* exporter)
{
    // All the checks come before the first write, so a refused portal leaves no partial record
    // with the exporter.
    if (m_Points.size() < 3) {
        LogPrint("WARNING: Invalid points count in Portal(%s)", GetName());
        return false;
    }
    VisAreaObject* front = GetFrontArea();
    VisAreaObject* back = GetBackArea();
    // An area with index -1 counts as missing, so the areas must have their export indices before
    // the portals are written. One remaining area is enough; the other side is then written as
    // 0xFFFFFFFF.
    if (front && front->GetExportIndex() == -1) front = nullptr;
    if (back && back->GetExportIndex() == -1) back = nullptr;
    if (front && front == back) {
        LogPrint("WARNING: FrontArea points to BackArea for Portal(%s)", GetName());
        return false;
    }
    if (!front && !back) {
        LogPrint("WARNING: No VisAreas defined for Portal(%s)", GetName());
        return false;
    }
    // Bit 0x1 means open, the reverse of m_Closed. An open portal with occlusion enabled and an
    // occluder code gives 0x1 + 0x2 + 0x40000000 = 0x40000003.
    uint32_t flags = m_Closed ? 0 : 0x1;
    flags |= (m_PortalFlags & PORTAL_OCCLUSION_ENABLE) ? 0x2 : 0;
    flags |= (m_PortalFlags & PORTAL_FLAG_INDOOR_ONLY) ? 0x4 : 0;
    flags |= (m_PortalFlags & PORTAL_NO_REFLECTION_CLIP) ? 0x10 : 0;
    flags |= (m_PortalFlags & PORTAL_NO_REFLECT_USE_PVS) ? 0x20 : 0;
    flags |= (m_PortalFlags & PORTAL_NO_CAST_REFLECTION) ? 0x40 : 0;
    flags |= m_OccluderOff ? 0x40000000u : 0;
    exporter->WriteStdString(GetName());
    exporter->WriteUInt(GetUniqueId());
    exporter->WriteUInt(front ? uint32_t(front->GetExportIndex()) : 0xFFFFFFFFu);
    exporter->WriteUInt(back ? uint32_t(back->GetExportIndex()) : 0xFFFFFFFFu);
    exporter->WriteUInt(flags);
    exporter->WriteInt(int32_t(m_Points.size()));
    std::vector<Vector3> world(m_Points.size());
    for (size_t i = 0; i < m_Points.size(); ++i) {
        world[i] = m_WorldMatrix.TransformPoint(m_Points[i]);
        exporter->WriteVector3(world[i]);
    }
    // The normal and box are worked out again from the world points, since m_Normal and m_LocalBox
    // do not include the portal's rotation and scale.
    const Vector3 normal = FaceNormal(world[0], world[1], world[2]);
    exporter->WriteVector3(normal);
    const Box3 box = SlabBox(world.data(), int(world.size()), normal);
    exporter->WriteVector3(box.min);
    exporter->WriteVector3(box.max);
    exporter->WriteFloat(m_ViewDist * 10.0f);
    // Present just when flag 0x40000000 was written above, so the two conditions must stay the
    // same.
    if (m_OccluderOff) exporter->WriteUInt(m_OccluderOff);
    exporter->WriteShort((m_PortalFlags & PORTAL_CAN_THROW_GRENADE) ? 1 : 0);
    exporter->WriteUChar(ClampByte(m_OpenSoundFactor));
    exporter->WriteUChar(ClampByte(m_CloseSoundFactor));
    // The position is written even when the short before the sound bytes is 0, which keeps the
    // record layout the same with or without a hole.
    exporter->WriteVector3(m_WorldMatrix.TransformPoint(GetGrenadeHolePoint()));
    return true;
}

// ---- properties ----

void PortalObject::CreateRollouts(IRolloutHost* host)
{
    ObjectClass::CreateRollouts(host);
    if (!host) return;
    AddRolloutOfKind(*host, "PortalAreasRollout", this, "Target Areas");
    // Point editing works on one outline, so this page is left out for a multiple selection.
    if (!host->IsMultipleSelection()) AddRolloutOfKind(*host, "AreaEditRollout", this, "Edit");
}

// The number passed with each row is the one OnPropertyChanged switches on, so the two functions
// must be changed together.
void PortalObject::FillPropertyGrid(CDeclPropertyList* grid)
{
    if (!grid)
        return;
    // Several selected portals show neutral values; the grenade hole rows are one portal's only.
    const bool one = !g_WorldSg || g_WorldSg->GetSelectionManager().GetNumSelected() <= 1;
    // Rows named for the opposite of their flag pass inverted = true: with
    // PORTAL_NO_REFLECTION_CLIP set, true != true gives false and "ReflectionClip" shows unticked.
    // With several portals selected the flags are ignored and whenSeveral is shown.
    const auto flag = [this, one](uint32_t mask, bool whenSeveral, bool inverted) {
        return one ? ((m_PortalFlags & mask) != 0) != inverted : whenSeveral;
    };
    char occluder[8] = {};
    if (m_OccluderOff != 0)
        FourCCToString(m_OccluderOff, occluder, int(sizeof occluder));
    grid->AddCategory(nullptr);
    grid->AddString("Name", one && GetName() ? GetName() : "", 0);
    grid->AddInt("AreaID", 0, 1, 0, 1024);
    grid->AddBool("Closed", one && m_Closed, 2);
    grid->AddBool("OcclusionEnable", flag(PORTAL_OCCLUSION_ENABLE, false, false), 6);
    if (DeclProperty* r = grid->AddFloat("ViewDist", one ? m_ViewDist : 0.0f, 3, 0, 1000, 0.001f))
        r->live = 1;
    grid->AddBool("IndoorOnly", flag(PORTAL_FLAG_INDOOR_ONLY, false, false), 7);
    grid->AddBool("ReflectionClip", flag(PORTAL_NO_REFLECTION_CLIP, false, true), 8);
    grid->AddBool("ReflectUsePVS", flag(PORTAL_NO_REFLECT_USE_PVS, true, true), 15);
    grid->AddBool("CastReflection", flag(PORTAL_NO_CAST_REFLECTION, true, true), 16);
    grid->AddBool("CanThrowGrenade", flag(PORTAL_CAN_THROW_GRENADE, false, false), 10);
    grid->AddBool("ShowGrenadeHole", one && m_ShowGrenadeHole, 14);
    grid->AddBool("ManualThrowGrenade", flag(PORTAL_MANUAL_THROW_GRENADE, false, false), 11);
    if (one) {
        for (int k = 0; k < 2; ++k)
            if (DeclProperty* r = grid->AddFloat(k ? "GrenadeHoleY" : "GrenadeHoleX", k ? m_GrenadeHole.y : m_GrenadeHole.x,
                                                 12 + k, -50, 50, 0.0002f))
                r->live = 1;
    }
    grid->AddString("OccluderOff", occluder, 9);
    grid->AddFloat("OpenSoundFactor", m_OpenSoundFactor, 17, 0, 1, 0.001f);
    grid->AddFloat("CloseSoundFactor", m_CloseSoundFactor, 18, 0, 1, 0.001f);
}

// Assigns the members without pushing undo records, unlike SetValue. Rows 8, 15 and 16 negate the
// value to mirror the inverted display in FillPropertyGrid, and row 3 uses the setter so that the
// squared distance follows.
void PortalObject::OnPropertyChanged(int row, const LuaValue& value)
{
    auto setBit = [this](uint32_t mask, bool on) { m_PortalFlags = on ? (m_PortalFlags | mask) : (m_PortalFlags & ~mask); };
    switch (row) {
    case 0: SetName(value.Format().GetText()); break;
    case 2: m_Closed = value.ToBool(); break;
    case 3: SetViewDist(value.ToFloat()); break;
    case 6: setBit(PORTAL_OCCLUSION_ENABLE, value.ToBool()); break;
    case 7: setBit(PORTAL_FLAG_INDOOR_ONLY, value.ToBool()); break;
    case 8: setBit(PORTAL_NO_REFLECTION_CLIP, !value.ToBool()); break;
    case 9: m_OccluderOff = StringToFourCC(value.Format().GetText()); break;
    case 10: setBit(PORTAL_CAN_THROW_GRENADE, value.ToBool()); break;
    case 11: setBit(PORTAL_MANUAL_THROW_GRENADE, value.ToBool()); break;
    case 12: m_GrenadeHole.x = value.ToFloat(); break;
    case 13: m_GrenadeHole.y = value.ToFloat(); break;
    case 14: m_ShowGrenadeHole = value.ToBool(); break;
    case 15: setBit(PORTAL_NO_REFLECT_USE_PVS, !value.ToBool()); break;
    case 16: setBit(PORTAL_NO_CAST_REFLECTION, !value.ToBool()); break;
    case 17: m_OpenSoundFactor = value.ToFloat(); break;
    case 18: m_CloseSoundFactor = value.ToFloat(); break;
    default: break;
    }
}

// ---- script view ----

namespace {
// A flag added here also needs a case in PushFlagByMask; without one, scripts could read it but
// setting it would do nothing.
constexpr struct {
    const char* name;
    uint32_t mask;
} kScriptFlags[] = {{"OcclusionEnable", PORTAL_OCCLUSION_ENABLE},   {"IndoorOnly", PORTAL_FLAG_INDOOR_ONLY},
                    {"ReflectionClip", PORTAL_NO_REFLECTION_CLIP},  {"ReflectUsePVS", PORTAL_NO_REFLECT_USE_PVS},
                    {"CanThrowGrenade", PORTAL_CAN_THROW_GRENADE},  {"ManualThrowGrenade", PORTAL_MANUAL_THROW_GRENADE}};

void PushFlagByMask(uint32_t* word, uint32_t mask, bool on)
{
    switch (mask) {
    case PORTAL_OCCLUSION_ENABLE: PushFlag<PORTAL_OCCLUSION_ENABLE>(word, on); break;
    case PORTAL_FLAG_INDOOR_ONLY: PushFlag<PORTAL_FLAG_INDOOR_ONLY>(word, on); break;
    case PORTAL_NO_REFLECTION_CLIP: PushFlag<PORTAL_NO_REFLECTION_CLIP>(word, on); break;
    case PORTAL_NO_REFLECT_USE_PVS: PushFlag<PORTAL_NO_REFLECT_USE_PVS>(word, on); break;
    case PORTAL_CAN_THROW_GRENADE: PushFlag<PORTAL_CAN_THROW_GRENADE>(word, on); break;
    case PORTAL_MANUAL_THROW_GRENADE: PushFlag<PORTAL_MANUAL_THROW_GRENADE>(word, on); break;
    default: break;
    }
}

// Anything that is not an area, nil included, becomes null, and so does a value whose conversion
// throws. Assigning nil to "front" or "back" in a script therefore clears that side.
VisAreaObject* AreaOfValue(const LuaValue& value)
{
    if (value.kind != LVK_OBJECT && value.kind != LVK_TABLE) return nullptr;
    try {
        return dynamic_cast<VisAreaObject*>(value.kind == LVK_OBJECT ? value.ToUserObject() : GetValueTableObject(value));
    } catch (const ScriptException&) {
        return nullptr;
    }
}
}  // namespace

void PortalObject::Index(const LuaValue& key, lua_State* L)
{
    const bool front = key.EqualsString("front");
    if (front || key.EqualsString("back")) {
        // Emptying the stack first leaves the result as its one value; a side without an area
        // gives nil.
        lua_settop(L, 0);
        if (VisAreaObject* area = front ? GetFrontArea() : GetBackArea()) ILuaObject::Push(area, L);
        else lua_pushnil(L);
        return;
    }
    if (key.EqualsString("normal")) {
        lua_settop(L, 0);
        // Scripts get a new table on each read, so changing its x, y or z does not alter the
        // portal's normal.
        lua_newtable(L);
        const float v[3] = {m_Normal.x, m_Normal.y, m_Normal.z};
        const char* names[3] = {"x", "y", "z"};
        for (int k = 0; k < 3; ++k) {
            lua_pushstring(L, names[k]);
            lua_pushfloat(L, v[k]);
            lua_settable(L, -3);
        }
        return;
    }
    AreaObject::Index(key, L);
}

// Covers the plain members and flags; "front", "back" and "normal" are answered by Index instead.
// Unknown keys go on to the base class.
LuaValue& PortalObject::GetValue(LuaValue& out, const LuaValue& key)
{
    if (key.kind == LVK_STRING && key.s) {
        if (key.EqualsString("OpenSoundFactor")) return out = LuaValue::Float(m_OpenSoundFactor);
        if (key.EqualsString("CloseSoundFactor")) return out = LuaValue::Float(m_CloseSoundFactor);
        if (key.EqualsString("Closed")) return out = LuaValue::Bool(m_Closed);
        if (key.EqualsString("ViewDist")) return out = LuaValue::Float(m_ViewDist);
        if (key.EqualsString("ShowGrenadeHole")) return out = LuaValue::Bool(m_ShowGrenadeHole);
        if (key.EqualsString("GrenadeHoleX")) return out = LuaValue::Float(m_GrenadeHole.x);
        if (key.EqualsString("GrenadeHoleY")) return out = LuaValue::Float(m_GrenadeHole.y);
        if (key.EqualsString("OccluderOff")) return out = LuaValue::Str(FourCCText(m_OccluderOff));
        for (const auto& f : kScriptFlags)
            if (key.EqualsString(f.name)) return out = LuaValue::Bool((m_PortalFlags & f.mask) != 0);
    }
    return AreaObject::GetValue(out, key);
}

// Each key handled here is changed through an undo record, so the write can be taken back. Keys
// not matched go on to the base class.
void PortalObject::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (key.kind == LVK_STRING && key.s) {
        if (key.EqualsString("OpenSoundFactor")) return PushValue(&m_OpenSoundFactor, value.ToFloat());
        if (key.EqualsString("CloseSoundFactor")) return PushValue(&m_CloseSoundFactor, value.ToFloat());
        if (key.EqualsString("Closed")) return PushValue(&m_Closed, value.ToBool());
        if (key.EqualsString("ShowGrenadeHole")) return PushValue(&m_ShowGrenadeHole, value.ToBool());
        if (key.EqualsString("GrenadeHoleX")) return PushValue(&m_GrenadeHole.x, value.ToFloat());
        if (key.EqualsString("GrenadeHoleY")) return PushValue(&m_GrenadeHole.y, value.ToFloat());
        if (key.EqualsString("OccluderOff"))
            return PushValue(&m_OccluderOff, StringToFourCC(value.Format().GetText()));
        if (key.EqualsString("ViewDist")) {
            // Records the setter and getter in place of the member's address, so the squared
            // distance stays in step when the change is undone as well.
            DoAndPushUndo(new GetSet_ByVal_Const_Undo<PortalObject, float>(this, value.ToFloat(), &PortalObject::SetViewDist,
                                                                          &PortalObject::GetViewDist));
            return;
        }
        const bool front = key.EqualsString("front");
        if (front || key.EqualsString("back")) {
            using Record = GetSet_Ptr2_Undo<PortalObject, VisAreaObject>;
            VisAreaObject* area = AreaOfValue(value);
            // Undo has to run the area setters too: restoring the bare reference would leave the
            // areas' portal lists out of date.
            if (front) DoAndPushUndo(new Record(this, area, &PortalObject::SetFrontArea, &PortalObject::GetFrontArea));
            else DoAndPushUndo(new Record(this, area, &PortalObject::SetBackArea, &PortalObject::GetBackArea));
            return;
        }
        for (const auto& f : kScriptFlags)
            if (key.EqualsString(f.name)) return PushFlagByMask(&m_PortalFlags, f.mask, value.ToBool());
    }
    AreaObject::SetValue(key, value);
}

}  // namespace Zint
