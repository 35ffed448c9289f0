/*
 * Holds an occluder shape in local space and lets the editor place, edit, pick, draw, store and
 * export it. A placement change rebuilds the world matrix, then derives the world box and the
 * inverse matrix from it; the quad tree entry points at that box, so the tree is told last. Point
 * edits run in stages: points are set, then bounds are rebuilt, then the centre and face planes.
 * Picking turns faces into local triangles and passes the inverse matrix with them. The store
 * keeps the local shape, while the export writes world-space points.
 */
#include "World/Visibility/OccluderObject.h"

#include "Kernel/IExporter.h"
#include "Kernel/LittleEndian.h"
#include "Kernel/Report.h"
#include "MeshSystem/RecordIO.h"
#include "World/Visibility/StoreRead.h"
#include "World/FileStore.h"
#include "World/World.h"
#include "World/WorldServices.h"

namespace Zint {

namespace {
constexpr uint32_t kExportTag = 0x4F434C52;  // "OCLR"

// The box from 1e7 / -1e7 grown by every point.
Box3 BoxOf(const std::vector<Vector3>& points)
{
    // Starting with min above max lets the first point set both corners; an empty list returns
    // this inverted box.
    Box3 box({1e7f, 1e7f, 1e7f}, {-1e7f, -1e7f, -1e7f});
    for (const Vector3& p : points) box.AddPoint(p);
    return box;
}

// Averages the points, which is not the box middle: x values 0, 0 and 3 give 1, not 1.5. The empty
// case avoids dividing by zero.
Vector3 CentreOf(const std::vector<Vector3>& points)
{
    Vector3 c;
    for (const Vector3& p : points) c += p;
    return points.empty() ? c : c * (1.0f / float(points.size()));
}
}  // namespace

OccluderObject::OccluderObject()
{
    m_InverseWorld.SetIdentity();
    m_WorldMatrix.SetIdentity();
    m_QTreeData.m_Key = 6;
    m_QTreeData.m_VisMask = 16;
    m_QTreeData.m_FlagMask = 2;
    // The entry keeps pointers to this object and its m_WorldBox, so the object must not change
    // address while a tree holds the entry.
    m_QTreeData.m_Owner = this;
    m_QTreeData.m_WorldAABB = &m_WorldBox;
}

OccluderObject::~OccluderObject()
{
    // The tree refers to a member of this object, so the entry has to leave before the memory
    // goes.
    if (m_QTreeData.m_Tree) m_QTreeData.m_Tree->RemoveData(&m_QTreeData);
}

// The tree entry is not copied here, because the clone's constructor has already pointed its own
// entry at the clone. The clone carries the same m_UniqueId as its source.
std::unique_ptr<ObjectClass> OccluderObject::Clone() const
{
    auto c = std::make_unique<OccluderObject>();
    CopyPlacementTo(*c);
    c->m_InverseWorld = m_InverseWorld;
    c->m_FacesDirty = m_FacesDirty;
    c->m_UniqueId = m_UniqueId;
    c->m_Shape = m_Shape;
    return c;
}

// The matrix comes first because the box and the inverse are both computed from it. The tree is
// not notified here; callers do that afterwards.
void OccluderObject::UpdateTransform()
{
    m_WorldMatrix.SetTransform(m_Position, m_Scale, m_Rotation);
    m_WorldBox.Transform(m_Shape.m_Box, m_WorldMatrix);
    m_WorldMatrix.GetInverseAffine(m_InverseWorld);
}

// A null argument leaves that part of the placement as it was. An object not yet in a tree is
// added when the world has one, whereas ResetTransform only refreshes an existing entry.
void OccluderObject::SetTransform(const Vector3* position, const Vector3* scale, const Quaternion* rotation)
{
    if (position) m_Position = *position;
    if (scale) m_Scale = *scale;
    if (rotation) m_Rotation = *rotation;
    UpdateTransform();
    if (m_QTreeData.m_Tree) m_QTreeData.m_Tree->UpdateData(&m_QTreeData);
    else if (g_WorldSg && g_WorldSg->HasQuadTree()) g_WorldSg->GetQuadTree().AddData(&m_QTreeData, 2);
}

void OccluderObject::ResetTransform()
{
    m_Position = Vector3();
    m_Scale = {1, 1, 1};
    m_Rotation = Quaternion();
    UpdateTransform();
    if (m_QTreeData.m_Tree) m_QTreeData.m_Tree->UpdateData(&m_QTreeData);
}

// Takes the minimum corner, then the maximum, in local space. m_WorldBox follows at the next
// UpdateTransform.
void OccluderObject::SetBoundValues(const float values[6])
{
    m_Shape.m_Box = Box3({values[0], values[1], values[2]}, {values[3], values[4], values[5]});
}

// Only the centre is recomputed; the box and face planes are taken as they come with the shape.
void OccluderObject::SetShape(const ZmfOccluder& shape)
{
    m_Shape = shape;
    m_Shape.ComputeCenter();
}

void OccluderObject::CreateRollouts(IRolloutHost* host)
{
    if (!host) return;
    AddRolloutOfKind(*host, "OccluderParamsRollout", this, "OccluderParams");
    if (!host->IsMultipleSelection()) AddRolloutOfKind(*host, "AreaEditRollout", this, "Edit");
}

void OccluderObject::OnPointsChanged(bool fullRebuild)
{
    if (!fullRebuild) return;
    m_Shape.ComputeBounds();
    m_WorldBox.Transform(m_Shape.m_Box, m_WorldMatrix);
    // Leaves the centre and face planes to AfterPointsEdit, which does nothing unless this flag is
    // set.
    m_FacesDirty = true;
    if (m_QTreeData.m_Tree) m_QTreeData.m_Tree->UpdateData(&m_QTreeData);
}

void OccluderObject::AfterPointsEdit(int)
{
    if (!m_FacesDirty) return;
    m_Shape.ComputeCenter();
    const auto& v = m_Shape.m_Vertices;
    for (OccluderPolygon& face : m_Shape.m_Polys) {
        // Only the first three corners define the plane, so only they are checked; a face that
        // fails keeps its old normal and d. Widening to size_t keeps a huge firstCorner from
        // wrapping in 32 bits.
        if (face.cornerCount < 3 || size_t(face.firstCorner) + 3 > m_Shape.m_Corners.size()) continue;
        const OccluderCorner* c = &m_Shape.m_Corners[face.firstCorner];
        if (c[0].vertex >= v.size() || c[1].vertex >= v.size() || c[2].vertex >= v.size()) continue;
        face.normal = FaceNormal(v[c[0].vertex], v[c[1].vertex], v[c[2].vertex]);
        // Chosen so that normal.Dot(p) + d is 0 on the face: normal (0, 0, 1) through (2, 3, 5)
        // gives d = -5.
        face.d = -face.normal.Dot(v[c[0].vertex]);
    }
    m_FacesDirty = false;
}

// An index out of range is ignored. Box, centre and planes stay unchanged until
// OnPointsChanged(true) and then AfterPointsEdit run.
void OccluderObject::SetPoint(int index, const Vector3& point)
{
    if (index >= 0 && size_t(index) < m_Shape.m_Vertices.size()) m_Shape.m_Vertices[size_t(index)] = point;
}

void OccluderObject::GetPoint(Vector3* out, int index) const
{
    const auto& v = m_Shape.m_Vertices;
    *out = (index >= 0 && size_t(index) < v.size()) ? v[size_t(index)] : Vector3();
}

// ---- drawing ----

void OccluderObject::Render(RenderServer* server, int mode, int option)
{
    (void)mode;
    if (!server) return;
    RenderServerVisDraw target(server);
    Draw(target, uint32_t(option));
}

void OccluderObject::Draw(IVisDrawTarget& target, uint32_t color)
{
    target.SetWorld(m_WorldMatrix);
    DrawOccluder(m_Shape, color, target);
}

bool OccluderObject::ApplyPolyShape(PolyShape* shape, const char* name)
{
    (void)name;
    AreaShapeSource source;
    // If reading fails, the current shape is left untouched.
    return ReadPolyShape(shape, source) && ApplyShape(source);
}

bool OccluderObject::ApplyShape(const AreaShapeSource& shape)
{
    ZmfOccluder geometry;
    geometry.m_Vertices = shape.vertices;
    geometry.m_Edges = shape.edges;
    geometry.m_Corners = shape.corners;
    for (const AreaShapeSource::Face& f : shape.faces) {
        // A face whose corners fall outside the shape is left out, so the corner ranges stay valid.
        if (f.cornerCount <= 0 || f.cornerCount > 0xFFFF || f.firstCorner < 0 ||
            size_t(f.firstCorner) + size_t(f.cornerCount) > geometry.m_Corners.size())
            continue;
        // cornerCount is 1 to 65535 here, so the cast keeps its value; 65536 would have become 0.
        geometry.m_Polys.push_back({f.normal, f.d, uint16_t(f.cornerCount), uint32_t(f.firstCorner)});
    }
    geometry.m_Box = shape.box;
    SetShape(geometry);
    return true;
}

// ---- picking ----

std::vector<PickTriangle> OccluderObject::FanTriangles(bool skipTwoCorners) const
{
    std::vector<PickTriangle> out;
    const auto& v = m_Shape.m_Vertices;
    const auto& corners = m_Shape.m_Corners;
    for (const OccluderPolygon& face : m_Shape.m_Polys) {
        if (skipTwoCorners && face.cornerCount == 2) continue;
        if (size_t(face.firstCorner) + face.cornerCount > corners.size()) continue;
        const OccluderCorner* c = &corners[face.firstCorner];
        bool inside = true;
        for (int k = 0; k < face.cornerCount; ++k) inside = inside && c[k].vertex < v.size();
        if (!inside) continue;
        // Fans out from corner 0: five corners give (0,1,2), (0,2,3) and (0,3,4). Fewer than three
        // give nothing.
        for (int i = 2; i < face.cornerCount; ++i) out.push_back({{v[c[0].vertex], v[c[i - 1].vertex], v[c[i].vertex]}});
    }
    return out;
}

bool OccluderObject::HitTestRay(const Vector3& origin, const Vector3& direction)
{
    // The triangles are in local space, so m_InverseWorld must match the current m_WorldMatrix for
    // a correct hit.
    return PickRayAny(FanTriangles(false), m_InverseWorld, origin, direction);
}

bool OccluderObject::RayCast(const Vector3& origin, const Vector3& direction, float, Vector3* hit, float* distance)
{
    return PickRayFirst(FanTriangles(true), m_WorldMatrix, m_InverseWorld, origin, direction, hit, distance);
}

bool OccluderObject::HitTestFrustum(const Vector3* points)
{
    return PickFrustum(FanTriangles(false), m_InverseWorld, points);
}

bool OccluderObject::HitTestBox(const Box3& box) { return PickBox(FanTriangles(true), m_InverseWorld, box); }

// ---- store ----

bool OccluderObject::Serialize(FILE* file, bool save) { return save ? Write(file) : Read(file); }

bool OccluderObject::Write(FILE* file)
{
    // Read takes the parts back in this order: version, base data, shape, id. After a failure here
    // the shape write is still tried, but the result stays false.
    bool ok = WriteU32(file, kStoreVersion) && AreaObject::Serialize(file, true);
    std::vector<uint8_t> bytes;
    m_Shape.Write(bytes, true, true);
    ok &= WriteBytes(file, bytes.data(), bytes.size());
    return ok && WriteI32(file, int32_t(m_UniqueId));
}

bool OccluderObject::Read(FILE* file)
{
    uint32_t version = 0;
    if (!ReadU32(file, version)) return false;
    if (version != 0x100 && version != 0x101) {
        LogPrint("WARNING: Invalide store version 0x%X of occluder object", version);
        return false;
    }
    if (!AreaObject::Serialize(file, false)) return false;
    ZINT_ASSERT_TEXT(m_Shape.m_Vertices.empty(), "m_Vertices==NULL");
    // The four counts, then (all above 0) arrays of known size, the centre and the box.
    std::vector<uint8_t> bytes(16);
    if (!ReadBytes(file, bytes.data(), 16)) return false;
    int32_t counts[4];
    for (int k = 0; k < 4; ++k) counts[k] = int32_t(ReadLE32(bytes.data() + 4 * k));
    // When a count is zero or negative, no arrays are read and the shape is parsed from the 16
    // count bytes alone.
    if (counts[0] > 0 && counts[1] > 0 && counts[2] > 0 && counts[3] > 0) {
        // Counts 8, 6, 12 and 24 give 96 + 108 + 96 + 96 + 36 = 432 bytes. The 64-bit sum cannot
        // wrap, and checking it against the file before resizing stops a damaged count from
        // causing a huge allocation.
        const uint64_t size = uint64_t(counts[0]) * 12 + uint64_t(counts[1]) * 18 + uint64_t(counts[2]) * 8 +
                              uint64_t(counts[3]) * 4 + 12 + 24;
        if (size > BytesLeft(file)) {
            LogPrint("WARNING: Cut-off shape in occluder <%s>", GetName());
            return false;
        }
        bytes.resize(16 + size_t(size));
        if (!ReadBytes(file, bytes.data() + 16, size_t(size))) return false;
    }
    RecordReader in(bytes.data(), bytes.size());
    m_Shape.Read(in, false, true, true);
    m_WorldMatrix.GetInverseAffine(m_InverseWorld);
    // Set before the version test, so a 0x100 record, which has no id, ends up with this value.
    m_UniqueId = kNoUniqueId;
    if (version == 0x101) {
        int32_t id = 0;
        if (!ReadI32(file, id)) return false;
        m_UniqueId = uint32_t(id);
    }
    return true;
}

// ---- export ----

bool OccluderObject::ExportToGame(IExporter* exporter)
{
    const ZmfOccluder& s = m_Shape;
    exporter->WriteUInt(kExportTag);
    exporter->WriteUInt(m_UniqueId);
    exporter->WriteInt(int32_t(s.m_Vertices.size()));
    exporter->WriteInt(int32_t(s.m_Polys.size()));
    exporter->WriteInt(int32_t(s.m_Edges.size()));
    exporter->WriteInt(int32_t(s.m_Corners.size()));
    // The header and counts are written even for an incomplete shape; the record then ends here,
    // without centre or box.
    if (s.m_Vertices.empty() || s.m_Polys.empty() || s.m_Edges.empty() || s.m_Corners.empty()) return true;
    std::vector<Vector3> world(s.m_Vertices.size());
    // The matrix itself is not exported, so the placement has to be baked into the points.
    for (size_t i = 0; i < world.size(); ++i) world[i] = m_WorldMatrix.TransformPoint(s.m_Vertices[i]);
    exporter->WriteArray(world.data(), 12, world.size(), "fff");
    for (const OccluderEdge& e : s.m_Edges) {
        // The cast keeps the 16 bits: index 40000 goes out as -25536, which reads back as 40000
        // when taken as unsigned.
        exporter->WriteShort(int16_t(e.vertex[0]));
        exporter->WriteShort(int16_t(e.vertex[1]));
        exporter->WriteShort(int16_t(e.extra[0]));
        exporter->WriteShort(int16_t(e.extra[1]));
    }
    // All vertex indices go out before all edge indices; merging the two loops would interleave
    // them and change the layout.
    for (const OccluderCorner& c : s.m_Corners) exporter->WriteShort(int16_t(c.vertex));
    for (const OccluderCorner& c : s.m_Corners) exporter->WriteShort(int16_t(c.edge));
    for (const OccluderPolygon& face : s.m_Polys) {
        // Recomputed from world points because the stored normal is local and uneven scale tilts
        // it: doubling x turns a normal along (1, 1, 0) into one along (1, 2, 0). Without three
        // valid corners the default vector is written.
        Vector3 normal;
        if (face.cornerCount >= 3 && size_t(face.firstCorner) + 3 <= s.m_Corners.size()) {
            const OccluderCorner* c = &s.m_Corners[face.firstCorner];
            if (c[0].vertex < world.size() && c[1].vertex < world.size() && c[2].vertex < world.size())
                normal = FaceNormal(world[c[0].vertex], world[c[1].vertex], world[c[2].vertex]);
        }
        exporter->WriteShort(int16_t(face.cornerCount));
        exporter->WriteUInt(face.firstCorner);
        exporter->WriteVector3(normal);
    }
    // Fitted to the exported points rather than taken from m_WorldBox, which is a transformed
    // local box. The maximum is written before the minimum.
    const Box3 box = BoxOf(world);
    exporter->WriteVector3(CentreOf(world));
    exporter->WriteVector3(box.max);
    exporter->WriteVector3(box.min);
    return true;
}

}  // namespace Zint
