/*
 * Stores and edits triangle and polygon meshes and converts between the two. Triangle faces, the
 * texture faces of supported map channels and the face data channels run in parallel by face
 * index, so setNumFaces, DeleteFaceSet and CloneFaces change them together. SetFromTri joins
 * triangles across hidden edges into polygons, and OutToTri cuts polygons into triangles with the
 * cuts hidden. The polygon edge list is derived from the face corners by FillInMesh, which has to
 * run again after NewFace. Normals are a cache filled by buildNormals.
 */
#include "Platform/modelhost/Mesh.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <unordered_map>

namespace Zint::Host {

// ---- face data -------------------------------------------------------------------------------------

IFaceDataChannel* IFaceDataMgr::GetFaceDataChan(const Class_ID& id) const
{
    for (const auto& c : m_chans)
        if (c->DataChannelID() == id)
            return c.get();
    return nullptr;
}

IFaceDataChannel* IFaceDataMgr::GetFaceDataChanAt(int i) const
{
    return i >= 0 && i < NumFaceDataChans() ? m_chans[size_t(i)].get() : nullptr;
}

bool IFaceDataMgr::AddFaceDataChan(std::unique_ptr<IFaceDataChannel> chan)
{
    if (!chan)
        return false;
    // Any channel with the same id is destroyed first, so there is at most one per id and pointers
    // to the old one become invalid.
    RemoveFaceDataChan(chan->DataChannelID());
    m_chans.push_back(std::move(chan));
    return true;
}

bool IFaceDataMgr::RemoveFaceDataChan(const Class_ID& id)
{
    for (auto it = m_chans.begin(); it != m_chans.end(); ++it)
        if ((*it)->DataChannelID() == id) {
            m_chans.erase(it);
            return true;
        }
    return false;
}

// ---- triangle meshes -------------------------------------------------------------------------------

Mesh::Mesh(const Mesh& o)
    : verts(o.verts), faces(o.faces), selLevel(o.selLevel), faceSel(o.faceSel), m_maps(o.m_maps),
      m_faceNormals(o.m_faceNormals), m_vertNormals(o.m_vertNormals)
{
    // Channels are owned through unique pointers, so each is cloned; the two meshes then share no
    // face data.
    for (const auto& c : o.m_faceData.m_chans)
        m_faceData.m_chans.push_back(c->Clone());
}

Mesh& Mesh::operator=(const Mesh& o)
{
    if (this != &o) {
        // The full copy is made before this mesh is touched, so an exception while copying leaves
        // it unchanged.
        Mesh copy(o);
        *this = std::move(copy);
    }
    return *this;
}

bool Mesh::setNumVerts(int n, bool keep)
{
    if (n < 0)
        return false;
    if (!keep)
        verts.clear();
    verts.resize(size_t(n));
    return true;
}

bool Mesh::setNumFaces(int n, bool keep)
{
    if (n < 0)
        return false;
    // Without keep the channels are emptied first and then told of n new faces from 0, hence an
    // old count of 0.
    const uint32_t old = keep ? uint32_t(faces.size()) : 0;
    if (!keep) {
        faces.clear();
        for (auto& c : m_faceData.m_chans)
            c->AllFacesDeleted();
    }
    faces.resize(size_t(n));
    for (MeshMap& m : m_maps)
        if (m.supported) {
            if (!keep)
                m.tf.clear();
            m.tf.resize(size_t(n));
        }
    // Channels hear only of the difference: going from 10 to 12 faces reports 2 created at 10, and
    // going from 10 to 7 marks faces 7, 8 and 9 as deleted.
    for (auto& c : m_faceData.m_chans) {
        if (uint32_t(n) > old)
            c->FacesCreated(old, uint32_t(n) - old);
        else if (uint32_t(n) < old) {
            BitArray gone(old, false);
            for (uint32_t i = uint32_t(n); i < old; ++i)
                gone[i] = true;
            c->FacesDeleted(gone);
        }
    }
    return true;
}

int Mesh::getNumMaps() const
{
    // Channels 0 and 1 are counted even when unsupported. Above them the highest supported channel
    // decides: channel 5 alone gives 6.
    int n = 2;
    for (int i = int(m_maps.size()) - 1; i >= 2; --i)
        if (m_maps[size_t(i)].supported) {
            n = i + 1;
            break;
        }
    return n;
}

void Mesh::setNumMaps(int n, bool keep)
{
    n = std::clamp(n, 0, MAX_MESHMAPS);
    if (!keep)
        m_maps.clear();
    m_maps.resize(size_t(n));
}

bool Mesh::mapSupport(int mp) const
{
    return mp >= 0 && size_t(mp) < m_maps.size() && m_maps[size_t(mp)].supported;
}

MeshMap& Mesh::Map(int mp)
{
    // Grows the table on demand, which can move it, so references from earlier calls may become
    // invalid. Callers must rule out a negative mp first.
    if (size_t(mp) >= m_maps.size())
        m_maps.resize(size_t(mp) + 1);
    return m_maps[size_t(mp)];
}

const MeshMap* Mesh::FindMap(int mp) const { return mapSupport(mp) ? &m_maps[size_t(mp)] : nullptr; }

void Mesh::setMapSupport(int mp, bool support)
{
    if (mp < 0 || mp >= MAX_MESHMAPS)
        return;
    MeshMap& m = Map(mp);
    // Switching on a channel that is already on keeps its data. A new one gets a texture face for
    // each mesh face, as IsValid demands, and at least one map vertex.
    if (support && !m.supported) {
        m.tf.assign(faces.size(), TVFace());
        if (m.tv.empty())
            m.tv.resize(1);
    }
    if (!support) {
        m.tv.clear();
        m.tf.clear();
    }
    m.supported = support;
}

int Mesh::getNumMapVerts(int mp) const
{
    const MeshMap* m = FindMap(mp);
    return m ? int(m->tv.size()) : 0;
}

void Mesh::setNumMapVerts(int mp, int n, bool keep)
{
    if (mp < 0 || mp >= MAX_MESHMAPS || n < 0)
        return;
    // Support comes first so that the channel also has its texture faces; setting the vertex count
    // alone would leave it invisible to FindMap.
    if (!mapSupport(mp))
        setMapSupport(mp, true);
    MeshMap& m = Map(mp);
    if (!keep)
        m.tv.clear();
    m.tv.resize(size_t(n));
}

UVVert* Mesh::mapVerts(int mp) { return mapSupport(mp) ? m_maps[size_t(mp)].tv.data() : nullptr; }
const UVVert* Mesh::mapVerts(int mp) const { return mapSupport(mp) ? m_maps[size_t(mp)].tv.data() : nullptr; }
TVFace* Mesh::mapFaces(int mp) { return mapSupport(mp) ? m_maps[size_t(mp)].tf.data() : nullptr; }
const TVFace* Mesh::mapFaces(int mp) const { return mapSupport(mp) ? m_maps[size_t(mp)].tf.data() : nullptr; }

bool Mesh::setNumTVerts(int n, bool keep)
{
    if (n < 0)
        return false;
    // The texture vertices are map channel 1, so this and mapVerts(1) work on the same data.
    setNumMapVerts(1, n, keep);
    return true;
}

bool Mesh::setNumTVFaces(int n, bool keep)
{
    if (n < 0)
        return false;
    if (!mapSupport(1))
        setMapSupport(1, true);
    MeshMap& m = Map(1);
    if (!keep)
        m.tf.clear();
    m.tf.resize(size_t(n));
    return true;
}

bool Mesh::setNumVertCol(int n, bool keep)
{
    if (n < 0)
        return false;
    // The vertex colours are map channel 0, stored in the same form as texture vertices.
    setNumMapVerts(0, n, keep);
    return true;
}

bool Mesh::setNumVCFaces(int n, bool keep)
{
    if (n < 0)
        return false;
    if (!mapSupport(0))
        setMapSupport(0, true);
    MeshMap& m = Map(0);
    if (!keep)
        m.tf.clear();
    m.tf.resize(size_t(n));
    return true;
}

Point3 Mesh::FaceNormal(int i, bool normalize) const
{
    const Face& f = faces[size_t(i)];
    const Point3& a = verts[f.v[0]];
    const Point3& b = verts[f.v[1]];
    const Point3& c = verts[f.v[2]];
    // The cross product is as long as twice the triangle's area. Corners (0,0,0), (1,0,0), (0,1,0)
    // give (0,0,1), so counter-clockwise corners face the viewer. The corner indexes are not
    // checked here.
    const Point3 n = (b - a) ^ (c - b);
    return normalize ? n.Normalize() : n;
}

void Mesh::buildNormals()
{
    m_faceNormals.assign(faces.size(), Point3());
    m_vertNormals.assign(verts.size(), Point3());
    for (size_t i = 0; i < faces.size(); ++i) {
        const Face& f = faces[i];
        // A face with a corner out of range is passed over and keeps its default normal, since
        // FaceNormal would read past the vertices.
        if (f.v[0] >= verts.size() || f.v[1] >= verts.size() || f.v[2] >= verts.size())
            continue;
        const Point3 n = FaceNormal(int(i), false);
        m_faceNormals[i] = n.Normalize();
        // The normal is added at full length, so larger triangles pull the vertex normal more.
        // Smoothing groups play no part.
        for (uint32_t v : f.v)
            m_vertNormals[v] += n;
    }
    for (Point3& n : m_vertNormals)
        n = n.Normalize();
}

Box3 Mesh::getBoundingBox(const Matrix3* tm) const
{
    Box3 box;
    // Each point is transformed before it is added, which gives a tighter box than transforming
    // the finished one.
    for (const Point3& p : verts)
        box += tm ? p * *tm : p;
    return box;
}

namespace {

template <class T> void EraseSet(std::vector<T>& v, const BitArray& set)
{
    // Compacts in place and keeps the order: a, b, c, d with bit 1 set becomes a, c, d. Entries
    // beyond the end of the set are kept.
    size_t out = 0;
    for (size_t i = 0; i < v.size(); ++i)
        if (i >= set.size() || !set[i])
            v[out++] = v[i];
    v.resize(out);
}

template <class T> void AppendSet(std::vector<T>& v, const BitArray& set)
{
    // The size is taken before appending, so the new copies are not themselves visited.
    const size_t n = v.size();
    for (size_t i = 0; i < n && i < set.size(); ++i)
        if (set[i])
            v.push_back(v[i]);
}

}  // namespace

void Mesh::DeleteFaceSet(const BitArray& set)
{
    // Vertices stay even if no face uses them now; DeleteIsoVerts removes those.
    EraseSet(faces, set);
    for (MeshMap& m : m_maps)
        if (m.supported)
            EraseSet(m.tf, set);
    for (auto& c : m_faceData.m_chans)
        c->FacesDeleted(set);
    // The cached normals no longer match the face indexes; buildNormals fills them again.
    m_faceNormals.clear();
}

void Mesh::CloneFaces(const BitArray& set)
{
    AppendSet(faces, set);
    for (MeshMap& m : m_maps)
        if (m.supported)
            AppendSet(m.tf, set);
    for (auto& c : m_faceData.m_chans)
        c->FacesClonedAndAppended(set);
    m_faceNormals.clear();
}

void Mesh::DeleteIsoVerts()
{
    // The table has two uses: first -1 for unused and 0 for used, then the new index. With four
    // vertices and vertex 1 unused it ends as 0, -1, 1, 2.
    std::vector<int> remap(verts.size(), -1);
    for (const Face& f : faces)
        for (uint32_t v : f.v)
            if (v < remap.size())
                remap[v] = 0;
    int next = 0;
    std::vector<Point3> kept;
    for (size_t i = 0; i < verts.size(); ++i)
        if (remap[i] == 0) {
            remap[i] = next++;
            kept.push_back(verts[i]);
        }
    for (Face& f : faces)
        for (uint32_t& v : f.v)
            if (v < remap.size())
                v = uint32_t(remap[v]);
    verts = std::move(kept);
    m_vertNormals.clear();
}

bool Mesh::IsValid() const
{
    for (const Face& f : faces)
        for (uint32_t v : f.v)
            if (v >= verts.size())
                return false;
    for (const MeshMap& m : m_maps) {
        if (!m.supported)
            continue;
        // Each supported channel needs one texture face per mesh face, with indexes inside its own
        // vertex list.
        if (m.tf.size() != faces.size())
            return false;
        for (const TVFace& t : m.tf)
            for (uint32_t v : t.t)
                if (v >= m.tv.size())
                    return false;
    }
    return true;
}

// ---- polygon meshes --------------------------------------------------------------------------------

int MNMesh::NewVert(const Point3& p)
{
    v.push_back({p});
    return VNum() - 1;
}

int MNMesh::NewFace(const std::vector<int>& corners, uint32_t smGroup, MtlID material)
{
    MNFace face;
    face.vtx = corners;
    face.smGroup = smGroup;
    face.material = material;
    f.push_back(std::move(face));
    return FNum() - 1;
}

void MNMesh::FillInMesh()
{
    // Edges are rebuilt from nothing, so edge indexes held from before are no longer valid.
    e.clear();
    std::map<std::pair<int, int>, int> edges;
    for (int fi = 0; fi < FNum(); ++fi) {
        MNFace& face = f[size_t(fi)];
        face.edg.assign(face.vtx.size(), -1);
        for (size_t c = 0; c < face.vtx.size(); ++c) {
            const int a = face.vtx[c], b = face.vtx[(c + 1) % face.vtx.size()];
            // The ordered pair makes both directions one key, so neighbours that run along the
            // edge in opposite directions find the same entry.
            const auto key = std::minmax(a, b);
            auto it = edges.find(key);
            if (it == edges.end() || e[size_t(it->second)].f2 >= 0) {
                // A new edge (an edge that already has two faces is not shared a third time).
                e.push_back({a, b, fi, -1});
                // The newest edge takes over the key, so a fourth face on the same two vertices
                // pairs with the third.
                edges[key] = ENum() - 1;
                face.edg[c] = ENum() - 1;
            } else {
                // The second face closes the edge; f2 stays -1 on an open border. Two quads with a
                // common side give 7 edges, one of them with both faces set.
                e[size_t(it->second)].f2 = fi;
                face.edg[c] = it->second;
            }
        }
    }
}

// Groups triangles with a union-find over hidden edges, then turns each group into one polygon by
// walking its border. Groups whose border is not a single loop stay as triangles. Vertices are
// copied in order, so their indexes stay the same, including those left inside a polygon.
void MNMesh::SetFromTri(const Mesh& mesh)
{
    Clear();
    for (const Point3& p : mesh.verts)
        NewVert(p);
    const size_t n = mesh.faces.size();
    std::vector<size_t> parent(n);
    std::iota(parent.begin(), parent.end(), size_t(0));
    auto find = [&](size_t x) {
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    };
    // Triangles across an invisible edge (hidden on both sides) with one material are joined.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<std::pair<size_t, int>>> byEdge;
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
            const Face& face = mesh.faces[i];
            byEdge[std::minmax(face.v[c], face.v[(c + 1) % 3])].push_back({i, c});
        }
    for (const auto& [key, users] : byEdge) {
        // An edge with one triangle is a border, and one with three or more has no clear partner,
        // so neither joins anything.
        if (users.size() != 2)
            continue;
        const Face& a = mesh.faces[users[0].first];
        const Face& b = mesh.faces[users[1].first];
        if (a.getEdgeVis(users[0].second) || b.getEdgeVis(users[1].second) || a.getMatID() != b.getMatID())
            continue;
        parent[find(users[0].first)] = find(users[1].first);
    }
    std::map<size_t, std::vector<size_t>> groups;
    for (size_t i = 0; i < n; ++i)
        groups[find(i)].push_back(i);
    std::vector<std::vector<size_t>> ordered;
    for (auto& [root, members] : groups)
        ordered.push_back(members);
    // The map is ordered by union-find root, which need not be the lowest triangle. Members were
    // added in rising order, so sorting by the first one makes the polygons follow the original
    // face order.
    std::sort(ordered.begin(), ordered.end(), [](const auto& x, const auto& y) { return x.front() < y.front(); });
    for (const auto& members : ordered) {
        const Face& first = mesh.faces[members.front()];
        if (members.size() > 1) {
            // The boundary: directed edges of the group whose reverse is not in the group.
            std::map<std::pair<uint32_t, uint32_t>, int> count;
            // Inner edges appear once in each direction and cancel. Triangles 0,1,2 and 0,2,3 hold
            // both 2-0 and 0-2, which leaves 0-1, 1-2, 2-3 and 3-0 as the border.
            for (size_t fi : members)
                for (int c = 0; c < 3; ++c)
                    count[{mesh.faces[fi].v[c], mesh.faces[fi].v[(c + 1) % 3]}]++;
            std::unordered_map<uint32_t, uint32_t> next;
            bool simple = true;
            for (const auto& [edge, k] : count)
                if (!count.count({edge.second, edge.first})) {
                    // A vertex where two border edges start, as when parts touch at a point, has
                    // no single successor, so the group is not simple.
                    simple = simple && k == 1 && !next.count(edge.first);
                    next[edge.first] = edge.second;
                }
            std::vector<int> loop;
            if (simple && !next.empty()) {
                // Any starting corner will do, since the loop is cyclic; which one comes first
                // depends on the hash map. The winding follows the triangles.
                uint32_t at = next.begin()->first;
                const uint32_t start = at;
                do {
                    loop.push_back(int(at));
                    auto it = next.find(at);
                    // Stops at a dead end, or when the walk has taken more steps than there are
                    // border edges and so circles without meeting its start.
                    if (it == next.end() || loop.size() > next.size()) {
                        simple = false;
                        break;
                    }
                    at = it->second;
                } while (at != start);
                // A hole adds a second loop that this walk does not reach, so the loop comes out
                // shorter than the border and the group is refused.
                simple = simple && loop.size() == next.size();
            }
            if (simple && loop.size() >= 3) {
                // The material is common to the group, but the smoothing group is taken from its
                // lowest triangle.
                NewFace(loop, first.smGroup, first.getMatID());
                continue;
            }
        }
        // Single triangles arrive here too, as do closed groups that have no border at all.
        for (size_t fi : members) {
            const Face& face = mesh.faces[fi];
            NewFace({int(face.v[0]), int(face.v[1]), int(face.v[2])}, face.smGroup, face.getMatID());
        }
    }
    FillInMesh();
}

void MNMesh::OutToTri(Mesh& mesh) const
{
    // Starting from an empty mesh drops its former map channels, face data and selection.
    mesh = Mesh();
    mesh.setNumVerts(VNum());
    for (int i = 0; i < VNum(); ++i)
        mesh.verts[size_t(i)] = v[size_t(i)].p;
    for (const MNFace& face : f)
        for (int c = 1; c + 1 < face.deg(); ++c) {
            Face t;
            t.setVerts(uint32_t(face.vtx[0]), uint32_t(face.vtx[size_t(c)]), uint32_t(face.vtx[size_t(c) + 1]));
            t.setSmGroup(face.smGroup);
            t.setMatID(face.material);
            // Only sides of the polygon are visible. A quad gives (0,1,2) with its last edge
            // hidden and (0,2,3) with its first hidden, so SetFromTri can join them again.
            t.setEdgeVisFlags(c == 1, true, c + 2 == face.deg());
            mesh.faces.push_back(t);
        }
}

Point3 MNMesh::GetFaceNormal(int face) const
{
    const MNFace& fc = f[size_t(face)];
    Point3 n;
    // Sums over all sides instead of using three corners, so collinear corners or a slightly bent
    // face still give a normal. A counter-clockwise unit square at z = 0 sums to (0,0,2), which
    // normalizes to (0,0,1).
    for (int i = 0; i < fc.deg(); ++i) {
        const Point3& a = P(fc.vtx[size_t(i)]);
        const Point3& b = P(fc.vtx[size_t((i + 1) % fc.deg())]);
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n.Normalize();
}

// ---- face values read from scene files

bool FaceValueChannel::FacesCreated(uint32_t at, uint32_t num)
{
    if (num == 0)
        return false;
    at = std::min(at, Count());
    // Values lie face after face, m_perFace to each: with 2 per face, inserting at face 3 starts
    // at value 6. New faces get zeros, and a position past the end appends.
    m_values.insert(m_values.begin() + long(at) * m_perFace, size_t(num) * size_t(m_perFace), 0u);
    return true;
}

bool FaceValueChannel::FacesClonedAndAppended(const BitArray& set)
{
    // The count is fixed before appending, so clones are not cloned again; their order matches
    // AppendSet on the faces.
    const uint32_t n = Count();
    for (uint32_t f = 0; f < n && f < set.size(); ++f)
        if (set[f])
            for (int k = 0; k < m_perFace; ++k)
                m_values.push_back(m_values[size_t(f) * size_t(m_perFace) + size_t(k)]);
    return true;
}

bool FaceValueChannel::FacesDeleted(const BitArray& set)
{
    std::vector<uint32_t> kept;
    kept.reserve(m_values.size());
    for (uint32_t f = 0; f < Count(); ++f)
        if (f >= set.size() || !set[f])
            kept.insert(kept.end(), m_values.begin() + long(f) * m_perFace, m_values.begin() + long(f + 1) * m_perFace);
    m_values = std::move(kept);
    return true;
}

bool FaceValueChannel::AppendChannel(const IFaceDataChannel& other)
{
    // A different id or number of values per face is refused before anything is appended.
    if (!(other.DataChannelID() == m_id) || other.ValuesPerFace() != m_perFace)
        return false;
    for (uint32_t f = 0; f < other.Count(); ++f)
        for (int k = 0; k < m_perFace; ++k)
            m_values.push_back(other.Value(f, k));
    return true;
}

void FaceValueChannel::AddFace(const std::vector<uint32_t>& values)
{
    // Exactly m_perFace values are stored, which keeps the layout even: a short list is filled up
    // with zeros and extra values are dropped.
    for (int k = 0; k < m_perFace; ++k)
        m_values.push_back(size_t(k) < values.size() ? values[size_t(k)] : 0u);
}

}  // namespace Zint::Host
