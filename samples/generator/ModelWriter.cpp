// The model file layout of the mesh system, written chunk by chunk.
#include "ModelWriter.h"

#include "Collision/CollisionMesh.h"
#include "Collision/CollisionTree.h"
#include "Kernel/VScriptSave.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zint {

namespace {

// Little-endian chunk writer: an id and a size patched when the chunk ends.
class ChunkBytes {
public:
    // Appending may move this buffer, so open chunks are remembered as offsets into it and not as
    // pointers.
    std::string data;
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void I32(int32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void Raw(const void* p, size_t n) { data.append(static_cast<const char*>(p), n); }
    // Writes the terminating zero too, so a text takes one byte more than its length and an empty
    // text takes one.
    void Str(const std::string& s) { data.append(s.c_str(), s.size() + 1); }
    // Returns the offset of the size field, which End needs to fill it in. Chunks may nest: each
    // caller keeps its own offset and ends the inner chunk before the outer one.
    size_t Begin(const char (&id)[5])
    {
        Raw(id, 4);
        const size_t at = data.size();
        U32(0);
        return at;
    }
    void End(size_t at)
    {
        // The size covers neither the id nor the size field. With a chunk begun in an empty
        // buffer, `at` is 4; after 12 bytes of content the buffer holds 20, and 20 - 4 - 4 gives
        // 12.
        const uint32_t size = uint32_t(data.size() - at - 4);
        std::memcpy(data.data() + at, &size, 4);
    }
    // A pad count and zeros, so that what follows starts on a 4-byte boundary of the file.
    void Pad()
    {
        // The inner + 4 accounts for the count itself, and the outer % 4 turns a pad of 4 into
        // none. At 29 bytes, 33 % 4 is 1, so n is 3 and the data goes on at 29 + 4 + 3 = 36.
        const uint32_t n = uint32_t((4 - (data.size() + 4) % 4) % 4);
        U32(n);
        data.append(n, '\0');
    }
};

} // namespace

// Appends to what the mesh already holds, so several boxes can share one part. `lo` must not
// exceed `hi` on any axis: a negative half size would put a side opposite to its normal. `tile`
// divides and must not be zero.
void AddBox(MeshData& mesh, Vec3 lo, Vec3 hi, float tile)
{
    struct Side {
        Vec3 normal, u, v;
    };
    // u x v points along the normal; the corners run (-u-v), (-u+v), (+u+v), (+u-v), and the two faces
    // take them so that (v1 - v0) x (v2 - v0) points out, the side the view draws.
    constexpr Side kSides[6] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    const Vec3 centre{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    const Vec3 half{(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    const auto dot = [](Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const auto abs3 = [](Vec3 a) { return Vec3{a.x < 0 ? -a.x : a.x, a.y < 0 ? -a.y : a.y, a.z < 0 ? -a.z : a.z}; };
    for (const Side& s : kSides) {
        // Taken before the side's vertices are added, since the faces below are offset by it.
        // Indices have 16 bits, which limits a part to 65536 vertices.
        const uint16_t first = uint16_t(mesh.positions.size());
        // Each side vector is a signed unit axis, so the dot product with its absolute value picks
        // out that axis's half size. Without abs3 the three negative sides would get a negative
        // distance and land on the opposite side.
        const float n = dot(abs3(s.normal), half), hu = dot(abs3(s.u), half), hv = dot(abs3(s.v), half);
        constexpr float kCorners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        for (const auto& c : kCorners) {
            const float a = c[0] * hu, b = c[1] * hv;
            const Vec3 p{centre.x + s.normal.x * n + s.u.x * a + s.v.x * b,
                         centre.y + s.normal.y * n + s.u.y * a + s.v.y * b,
                         centre.z + s.normal.z * n + s.u.z * a + s.v.z * b};
            mesh.positions.push_back(p);
            mesh.normals.push_back(s.normal);
            // The coordinate comes from the position and not from the corner, so the texture runs
            // on across boxes that touch. On the +x side u follows y: from y 0 to 4 with a tile of
            // 2, u goes from 0 to 2.
            mesh.uvs.push_back(dot(p, s.u) / tile);
            mesh.uvs.push_back(dot(p, s.v) / tile);
            mesh.boxMin = {std::min(mesh.boxMin.x, p.x), std::min(mesh.boxMin.y, p.y), std::min(mesh.boxMin.z, p.z)};
            mesh.boxMax = {std::max(mesh.boxMax.x, p.x), std::max(mesh.boxMax.y, p.y), std::max(mesh.boxMax.z, p.z)};
        }
        // For the first face v1 - v0 is 2u + 2v and v2 - v0 is 2v (in half sizes), whose cross
        // product is 4 (u x v), along the normal.
        for (int i : {0, 2, 1, 0, 3, 2})
            mesh.faces.push_back(uint16_t(first + i));
    }
}

void LayOutBoxLightmapCoordinates(std::vector<MeshData>& parts)
{
    // AddBox's corner order of a side, as unit-square corners.
    constexpr float kCorners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    // AddBox gives every side four vertices in a row, so vertices / 4 counts the sides. Other
    // shapes in a part would break this count and the corner order used below.
    size_t sides = 0;
    for (const MeshData& part : parts)
        sides += part.positions.size() / 4;
    // Rounding up makes columns squared at least the number of sides, so the rows fit as well. Two
    // boxes have 12 sides: 4 columns, of which 3 rows are filled.
    const size_t columns = size_t(std::ceil(std::sqrt(double(sides))));
    if (columns == 0)
        return;
    // With 4 columns a cell is 0.25 wide and the inset 0.03125. Side 5 falls in column 1, row 1,
    // and its u and v both run from 0.28125 to 0.46875.
    const float cell = 1.0f / float(columns), inset = cell / 8;
    size_t side = 0;
    for (MeshData& part : parts) {
        // Starting afresh allows a second call after boxes were added. ModelFile writes this
        // channel only while its length equals that of `uvs` in every part.
        part.lightmapUvs.clear();
        for (size_t v = 0; v < part.positions.size(); ++v) {
            const size_t at = side + v / 4;
            const float* corner = kCorners[v % 4];
            part.lightmapUvs.push_back(float(at % columns) * cell + inset + corner[0] * (cell - 2 * inset));
            part.lightmapUvs.push_back(float(at / columns) * cell + inset + corner[1] * (cell - 2 * inset));
        }
        // The side count carries over to the next part, because all parts share the one grid.
        side += part.positions.size() / 4;
    }
}

void AddBoxTangentFrames(MeshData& part)
{
    part.tangents.clear();
    // AddBox's corners of a side run (-u-v), (-u+v), (+u+v), (+u-v): the fourth minus the first is along u.
    for (size_t side = 0; side + 4 <= part.positions.size(); side += 4) {
        // The references stay valid because only `tangents` grows in this loop.
        const Vec3& a = part.positions[side];
        const Vec3& d = part.positions[side + 3];
        Vec3 t{d.x - a.x, d.y - a.y, d.z - a.z};
        const float length = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
        // A side without extent along u keeps a zero tangent instead of being divided by zero.
        if (length > 0.0f)
            t = {t.x / length, t.y / length, t.z / length};
        for (int k = 0; k < 4; ++k)
            part.tangents.insert(part.tangents.end(), {t.x, t.y, t.z, 1.0f});
    }
}

namespace {

void Extend(MeshData& mesh, const Vec3& p)
{
    mesh.boxMin = {std::min(mesh.boxMin.x, p.x), std::min(mesh.boxMin.y, p.y), std::min(mesh.boxMin.z, p.z)};
    mesh.boxMax = {std::max(mesh.boxMax.x, p.x), std::max(mesh.boxMax.y, p.y), std::max(mesh.boxMax.z, p.z)};
}

// A point of the frame whose third axis is `axis`: a along the first, b along the second, c along it.
Vec3 OnAxis(Vec3 base, int axis, float a, float b, float c)
{
    // The axes are permuted cyclically, so the frame stays right-handed whichever axis is chosen:
    // for axis 0, a goes to y, b to z and c to x. Any value other than 0 and 1 counts as z.
    switch (axis) {
    case 0: return {base.x + c, base.y + a, base.z + b};
    case 1: return {base.x + b, base.y + c, base.z + a};
    default: return {base.x + a, base.y + b, base.z + c};
    }
}

uint16_t AddVertex(MeshData& mesh, Vec3 p, Vec3 n, float u, float v)
{
    // Callers may pass a normal of any length, as AddCone does; a zero normal is stored as it is.
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (length > 0)
        n = {n.x / length, n.y / length, n.z / length};
    mesh.positions.push_back(p);
    mesh.normals.push_back(n);
    mesh.uvs.push_back(u);
    mesh.uvs.push_back(v);
    Extend(mesh, p);
    return uint16_t(mesh.positions.size() - 1);
}

// (b - a) x (c - a) runs along `out`: keep the order, else turn it.
void AddFace(MeshData& mesh, uint16_t a, uint16_t b, uint16_t c, Vec3 out)
{
    const Vec3 &pa = mesh.positions[a], &pb = mesh.positions[b], &pc = mesh.positions[c];
    const Vec3 u{pb.x - pa.x, pb.y - pa.y, pb.z - pa.z}, v{pc.x - pa.x, pc.y - pa.y, pc.z - pa.z};
    const Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    // `out` need not be of unit length or exactly perpendicular, only on the outer side. Swapping
    // b and c reverses the cross product; a triangle without area gives zero and keeps its order.
    const bool along = n.x * out.x + n.y * out.y + n.z * out.z >= 0;
    mesh.faces.insert(mesh.faces.end(), {a, along ? b : c, along ? c : b});
}

constexpr float kPi = 3.14159265358979f;

// A disc across the axis at `c` along it, facing `facing` (+1 or -1 along the axis).
void AddDisc(MeshData& mesh, Vec3 base, int axis, float radius, float c, int segments, float facing)
{
    const Vec3 normal = OnAxis({0, 0, 0}, axis, 0, 0, facing);
    // The disc has its own centre and rim vertices, even where a wall ends at the same points,
    // because it needs a flat normal there to shade as a hard edge.
    const uint16_t centre = AddVertex(mesh, OnAxis(base, axis, 0, 0, c), normal, 0.5f, 0.5f);
    std::vector<uint16_t> rim;
    for (int s = 0; s < segments; ++s) {
        const float t = 2 * kPi * float(s) / float(segments);
        rim.push_back(AddVertex(mesh, OnAxis(base, axis, radius * std::cos(t), radius * std::sin(t), c), normal,
                                0.5f + 0.5f * std::cos(t), 0.5f + 0.5f * std::sin(t)));
    }
    // The modulo closes the fan: with 8 segments the last triangle joins rim 7 to rim 0.
    for (int s = 0; s < segments; ++s)
        AddFace(mesh, centre, rim[size_t(s)], rim[size_t((s + 1) % segments)], normal);
}

} // namespace

void AddCone(MeshData& mesh, Vec3 base, int axis, float radius, float length, int segments)
{
    // How far the side's normal leans along the axis. For radius 3 and length 4 it is 0.75, so the
    // normal is (1, 0.75), or (0.8, 0.6) at unit length, perpendicular to the side's run of (-3,
    // 4). The length must not be zero.
    const float slope = radius / length;
    for (int s = 0; s < segments; ++s) {
        const float t0 = 2 * kPi * float(s) / float(segments), t1 = 2 * kPi * float(s + 1) / float(segments);
        const float tm = 0.5f * (t0 + t1);
        auto normal = [&](float t) { return OnAxis({0, 0, 0}, axis, std::cos(t), std::sin(t), slope); };
        const uint16_t a = AddVertex(mesh, OnAxis(base, axis, radius * std::cos(t0), radius * std::sin(t0), 0), normal(t0), 0, 0);
        const uint16_t b = AddVertex(mesh, OnAxis(base, axis, radius * std::cos(t1), radius * std::sin(t1), 0), normal(t1), 1, 0);
        // Every segment gets a tip vertex of its own, with the normal of the segment's middle,
        // since no single normal suits all sides at the tip.
        const uint16_t tip = AddVertex(mesh, OnAxis(base, axis, 0, 0, length), normal(tm), 0.5f, 1);
        AddFace(mesh, a, b, tip, normal(tm));
    }
    // A negative length puts the tip on the other side of the base, so the closing disc must then
    // face the positive direction.
    AddDisc(mesh, base, axis, radius, 0, segments, length >= 0 ? -1.0f : 1.0f);
}

// The length must be positive, because the two caps face fixed directions; AddCone alone adapts to
// the sign.
void AddCylinder(MeshData& mesh, Vec3 base, int axis, float radius, float length, int segments)
{
    for (int s = 0; s < segments; ++s) {
        const float t0 = 2 * kPi * float(s) / float(segments), t1 = 2 * kPi * float(s + 1) / float(segments);
        auto at = [&](float t, float c) { return OnAxis(base, axis, radius * std::cos(t), radius * std::sin(t), c); };
        auto normal = [&](float t) { return OnAxis({0, 0, 0}, axis, std::cos(t), std::sin(t), 0); };
        // Neighbouring segments repeat the vertices of their common edge with the same radial
        // normal, so the wall shades round while the texture starts again on each segment.
        const uint16_t a = AddVertex(mesh, at(t0, 0), normal(t0), 0, 0), b = AddVertex(mesh, at(t1, 0), normal(t1), 1, 0);
        const uint16_t c = AddVertex(mesh, at(t1, length), normal(t1), 1, 1), d = AddVertex(mesh, at(t0, length), normal(t0), 0, 1);
        const Vec3 out = normal(0.5f * (t0 + t1));
        AddFace(mesh, a, b, c, out);
        AddFace(mesh, a, c, d, out);
    }
    AddDisc(mesh, base, axis, radius, 0, segments, -1.0f);
    AddDisc(mesh, base, axis, radius, length, segments, 1.0f);
}

void AddSphere(MeshData& mesh, Vec3 centre, float radius, int rings, int segments)
{
    // The grid has rings + 1 rows of segments + 1 vertices, running from the +y pole to the -y
    // pole. The last column repeats the first one's place with u at 1, so the texture closes
    // without running backwards. 8 rings and 12 segments make 9 * 13 = 117 vertices.
    const uint16_t first = uint16_t(mesh.positions.size());
    for (int r = 0; r <= rings; ++r) {
        const float phi = kPi * float(r) / float(rings);
        for (int s = 0; s <= segments; ++s) {
            const float theta = 2 * kPi * float(s) / float(segments);
            const Vec3 n{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
            AddVertex(mesh, {centre.x + radius * n.x, centre.y + radius * n.y, centre.z + radius * n.z}, n,
                      float(s) / float(segments), float(r) / float(rings));
        }
    }
    const int row = segments + 1;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // a and b are neighbours in one row, c and d lie below them in the next. The sum of
            // the offsets of a and d from the centre points out of the quad.
            const uint16_t a = uint16_t(first + r * row + s), b = uint16_t(a + 1), c = uint16_t(a + row), d = uint16_t(c + 1);
            const Vec3& pa = mesh.positions[a];
            const Vec3 out{pa.x - centre.x + mesh.positions[d].x - centre.x, pa.y - centre.y + mesh.positions[d].y - centre.y,
                           pa.z - centre.z + mesh.positions[d].z - centre.z};
            // In the first band a and b are both at the pole, and in the last band c and d are, so
            // the triangle holding both would have no area and is left out. With fewer than two
            // rings no face remains.
            if (r > 0)
                AddFace(mesh, a, b, d, out);
            if (r < rings - 1)
                AddFace(mesh, a, d, c, out);
        }
}

namespace {

// The skins document (stored without its magic): skin "0" with one material, of a diffuse texture
// when one is named.
std::string SkinDocument(const char* material, const char* texture)
{
    VScriptSave root;
    root.InitRoot();
    VScriptSave* m = root.AddBlock("skin", "0")->AddBlock("material", material);
    if (texture) {
        VScriptSaveKey* key = m->AddKey("Texture");
        key->AddInt(0);
        key->AddString(texture);
    }
    return root.ToBytes().substr(4);
}

// The model's collision sets: each the one triangle mesh of every part's faces (vertices and faces of
// its own, in the node's space) with its collision tree, as the mesh system reads them.
void WriteCollisionSets(ChunkBytes& w, const char* node, const std::vector<MeshData>& parts, int sets)
{
    std::vector<Vector3> verts;
    std::vector<uint16_t> faces;
    for (const MeshData& part : parts) {
        // Here the parts become one mesh, so their indices are moved past the vertices of the
        // parts before. All parts together must therefore fit 16-bit indices, whereas the FACE
        // chunk needs this only of each part.
        const uint16_t first = uint16_t(verts.size());
        for (const Vec3& p : part.positions)
            verts.emplace_back(p.x, p.y, p.z);
        for (uint16_t i : part.faces)
            faces.push_back(uint16_t(first + i));
    }
    CollisionMesh mesh;
    // Fewer than two triangles, or a failed build, leave the model without collision, and the
    // caller is not told. All early returns come before the first Begin, so no open chunk is left
    // behind.
    if (sets <= 0 || faces.size() < 6 ||
        !mesh.Build(uint32_t(faces.size() / 3), faces.data(), uint32_t(verts.size()), verts.data(), false, false, 0))
        return;
    // The tree belongs to `mesh` and is read while that is alive. Only this node type can be
    // written below.
    const auto* tree = dynamic_cast<const CollisionTreeStd*>(mesh.GetTree());
    if (!tree)
        return;
    const auto vec = [&w](const Vector3& v) { w.F32(v.x), w.F32(v.y), w.F32(v.z); };
    const auto shape = [&] {
        const size_t c = w.Begin("CSHP");
        // The count includes the terminating zero that Str writes.
        w.U32(uint32_t(std::strlen(node) + 1));
        w.Str(node);
        w.U32(3);                                  // a triangle mesh
        w.U32(COLMESH_OWN_VERTS | COLMESH_OWN_FACES);
        for (float v : {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f})   // position and rotation
            w.F32(v);
        w.U32(uint32_t(verts.size()));
        for (const Vector3& v : verts)
            vec(v);
        w.U32(uint32_t(faces.size() / 3));
        for (uint16_t i : faces)
            w.U16(i);
        const size_t t = w.Begin("CTRE");
        w.U32(tree->GetNumNodes());
        for (uint32_t k = 0; k < tree->GetNumNodes(); ++k) {
            const CollisionNodeStd& n = tree->Nodes()[k];
            vec(n.m_Center);
            vec(n.m_Extents);
            // A node takes 29 bytes without padding: two vectors of 12, this flag of one byte and
            // an index of 4. Writing the struct whole would not give this layout.
            const uint8_t leaf = IsPrimitiveRef(n.m_Data) ? 1 : 0;
            w.Raw(&leaf, 1);
            w.U32(RefIndex(n.m_Data));
        }
        w.End(t);
        w.End(c);
    };
    const auto set = [&] {
        const size_t c = w.Begin("COLS");
        w.U32(1);
        shape();
        w.End(c);
    };
    // A single set stands on its own; only several are wrapped in a CSET with their count. They
    // are identical copies of the same shape.
    if (sets == 1) {
        set();
        return;
    }
    const size_t c = w.Begin("CSET");
    w.U32(uint32_t(sets));
    for (int i = 0; i < sets; ++i)
        set();
    w.End(c);
}

} // namespace

// A model file of one mesh node.
std::string ModelFile(const char* node, const std::vector<MeshData>& parts, const char* material, const char* texture,
                      int collisionSets)
{
    constexpr uint32_t kVersion = 203;
    uint32_t nv = 0, nf = 0;
    MeshData all;   // the box of every part
    // One part without the data drops the channel for the whole mesh: the channels are written as
    // one run over all vertices, so a gap would shift the values of every later part.
    bool lightmapped = !parts.empty(), tangents = !parts.empty();
    for (const MeshData& part : parts) {
        lightmapped = lightmapped && part.lightmapUvs.size() == part.uvs.size();
        tangents = tangents && part.tangents.size() == 4 * part.positions.size();
        nv += uint32_t(part.positions.size());
        nf += uint32_t(part.faces.size() / 3);
        Extend(all, part.boxMin);
        Extend(all, part.boxMax);
    }
    // `root`, `lod` and `n` stay open across other chunks and need offsets of their own, while `c`
    // is reused for chunks that end before the next begins.
    ChunkBytes w;
    const size_t root = w.Begin("ZMF1");
    w.U32(kVersion);
    w.U32(1);    // materials
    w.I32(1);    // nodes
    w.U32(0);    // LODs past the first
    size_t c = w.Begin("BBOX");
    for (float v : {all.boxMin.x, all.boxMin.y, all.boxMin.z, all.boxMax.x, all.boxMax.y, all.boxMax.z})
        w.F32(v);
    w.End(c);
    const size_t lod = w.Begin("BLOD");
    const size_t n = w.Begin("NODE");
    // A bare tag inside the NODE chunk: it has no size field, so Begin must not be used for it.
    w.Raw("MESH", 4);
    w.Str(node);
    w.I32(-1);   // no parent
    w.U32(1);    // attachment: an empty text
    w.Str("");
    for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f})   // position, scale, rotation
        w.F32(v);
    w.I32(int32_t(nv));
    w.I32(int32_t(nf));
    // Must agree with the number of TCNL chunks written below.
    w.I32(lightmapped ? 2 : 1);    // texture channels
    w.U32(0);    // flags
    // Each part's faces count from its own first vertex.
    c = w.Begin("FACE");
    for (const MeshData& part : parts)
        for (uint16_t i : part.faces)
            w.U16(i);
    w.End(c);
    c = w.Begin("MGRP");
    w.U32(uint32_t(parts.size()));
    // The counts divide the shared runs, so FACE, VRTS and the other vertex chunks must go through
    // the parts in this same order. With parts of 24 and 48 vertices, the second one's begin at
    // 24.
    for (const MeshData& part : parts) {
        w.U16(0);
        w.U32(uint32_t(part.positions.size()));
        w.U32(uint32_t(part.faces.size() / 3));
        for (float v : {(part.boxMin.x + part.boxMax.x) * 0.5f, (part.boxMin.y + part.boxMax.y) * 0.5f,
                        (part.boxMin.z + part.boxMax.z) * 0.5f})
            w.F32(v);
    }
    w.End(c);
    c = w.Begin("VRTS");
    // The node name and the 22-byte group records can leave the file at any offset. From here on
    // the node's chunks hold only 4-byte values, so the later ones stay aligned without a pad.
    w.Pad();
    for (const MeshData& part : parts)
        for (const Vec3& p : part.positions)
            w.F32(p.x), w.F32(p.y), w.F32(p.z);
    w.End(c);
    c = w.Begin("NRML");
    for (const MeshData& part : parts)
        for (const Vec3& p : part.normals)
            w.F32(p.x), w.F32(p.y), w.F32(p.z);
    w.End(c);
    auto channel = [&](uint32_t index, std::vector<float> MeshData::*uvs) {
        const size_t at = w.Begin("TCNL");
        w.U32(index);
        for (const MeshData& part : parts)
            for (float v : part.*uvs)
                w.F32(v);
        w.End(at);
    };
    channel(0, &MeshData::uvs);
    if (lightmapped)
        channel(1, &MeshData::lightmapUvs);
    if (tangents) {
        c = w.Begin("TANG");
        for (const MeshData& part : parts)
            for (float v : part.tangents)
                w.F32(v);
        w.End(c);
    }
    w.End(n);
    w.End(lod);
    WriteCollisionSets(w, node, parts, collisionSets);
    w.End(root);
    // The skins chunk follows the closed ZMF1 chunk as its neighbour, so the root's size does not
    // include it. It needs a new pad because the names and one-byte flags of the collision sets
    // shift the offset.
    c = w.Begin("ZTVS");
    w.Pad();
    const std::string doc = SkinDocument(material, texture);
    w.Raw(doc.data(), doc.size());
    w.End(c);
    return w.data;
}

} // namespace Zint
