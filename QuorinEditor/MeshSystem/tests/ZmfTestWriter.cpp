/*
 * Turns plain layout structs into the byte images of model, skeleton and animation files, so tests
 * can load input whose every field they chose. Nearly all data goes through one growing byte
 * buffer as nested chunks: an id, a 32-bit payload size, then the payload. Begin leaves the size
 * open and End fills it in, so each Begin needs its own End once the payload is complete, inner
 * chunks before outer ones. WriteZmf drives the node, shape and track writers and returns the
 * buffer, which WriteFileBytes can put on disk. The remaining functions supply ready-made layouts
 * and smaller payloads. Layouts are hardly validated, so a test can also describe inconsistent
 * files.
 */
#include "MeshSystem/tests/ZmfTestWriter.h"

#include <cstdio>
#include <cstring>

#include "Collision/tests/StoredMeshWriter.h"
#include "Kernel/VScriptFormat.h"

namespace Zint::Test {

void ZmfBytes::Floats(const float* v, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        F32(v[i]);
}

// The terminator is part of the output, so callers that store a length in front write size() + 1.
void ZmfBytes::Str(std::string_view s)
{
    Raw(s.data(), s.size());
    U8(0);
}

// The source must not lie inside data, because the insert may reallocate the buffer while copying.
// A length of 0 appends nothing.
void ZmfBytes::Raw(const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    data.insert(data.end(), b, b + n);
}

// Returns the offset of the size field rather than a pointer, since later writes can move the
// buffer. Hand that value to End unchanged.
size_t ZmfBytes::Begin(const char* id)
{
    Id(id);
    const size_t at = data.size();
    U32(0);
    return at;
}

void ZmfBytes::End(size_t sizeAt)
{
    // The size counts neither the id nor its own four bytes. With the field at offset 4 and 16
    // bytes in the buffer, 16 - 4 - 4 stores a payload of 8.
    const uint32_t size = uint32_t(data.size() - sizeAt - 4);
    std::memcpy(data.data() + sizeAt, &size, 4);
}

void ZmfBytes::Pad()
{
    // The pad count is itself four bytes, hence the + 4: what follows count and zeros must start
    // on a multiple of 4 from the start of the buffer. At size 13, 17 % 4 is 1, so n is 3 and the
    // data starts at 13 + 4 + 3 = 20. At size 12, n is 0 and only the count is written.
    const uint32_t n = uint32_t((4 - (data.size() + 4) % 4) % 4);
    U32(n);
    data.insert(data.end(), n, 0);
}

void WriteTrack(ZmfBytes& w, const TrackLayout& track)
{
    w.U8(track.cls);
    w.U8(track.kind);
    // The key count has 16 bits, so a track can hold at most 65535 keys. The number of floats per
    // key is not stored; a key's value must have the length its reader expects.
    w.U16(uint16_t(track.keys.size()));
    for (const TrackKey& k : track.keys) {
        w.F32(k.time);
        // Only class 2 keys carry the flags byte and the parameters; for other classes these are
        // dropped even if the layout fills them.
        if (track.cls == 2) {
            w.U8(k.flags);
            w.Floats(k.params.data(), k.params.size());
        }
        w.Floats(k.value.data(), k.value.size());
    }
}

// Each inner vector is a time followed by the value and needs at least the time: {0.5, 1, 2, 3}
// becomes a key at 0.5 with value {1, 2, 3}. Class and kind keep the defaults of TrackLayout.
TrackLayout LinearVectorTrack(std::vector<std::vector<float>> keys)
{
    TrackLayout t;
    for (auto& k : keys)
        t.keys.push_back({k[0], 0, {}, {k.begin() + 1, k.end()}});
    return t;
}

namespace {

// Writes the fixed node header first, then the optional chunks. The mesh chunks appear only for
// type "MESH", while animation and extra chunks can follow any type.
void WriteNode(ZmfBytes& w, const ZmfModelLayout& model, const ZmfNodeLayout& n)
{
    const size_t node = w.Begin("NODE");
    w.Id(n.type.c_str());
    w.Str(n.name);
    w.I32(n.parent);
    // The attach string has its length in front, terminator included; the node name above has none
    // and ends at its zero byte.
    w.U32(uint32_t(n.attach.size() + 1));
    w.Str(n.attach);
    w.Floats(n.pos, 3);
    w.Floats(n.scale, 3);
    w.Floats(n.rot, 4);
    if (n.type == "MESH") {
        const uint32_t nv = n.VertexCount(), nf = n.FaceCount();
        w.I32(int32_t(nv));
        w.I32(int32_t(nf));
        w.I32(n.texChannels);
        w.U32(n.flags);
        if (nf) {
            size_t c = w.Begin("FACE");
            for (uint16_t i : n.faces)
                w.U16(i);
            w.End(c);
        }
        if (nf && n.groupChunk) {
            const size_t c = w.Begin("MGRP");
            // Without explicit groups, one group with material 0 and a zero centre covers all
            // vertices and faces. Group centres are written only from version 202 on.
            std::vector<ZmfGroupLayout> groups = n.groups;
            if (groups.empty())
                groups.push_back({0, nv, nf, {0, 0, 0}});
            w.U32(uint32_t(groups.size()));
            for (const ZmfGroupLayout& g : groups) {
                w.U16(g.material);
                w.U32(g.vertices);
                w.U32(g.faces);
                if (model.version >= 202)
                    w.Floats(g.centre, 3);
            }
            w.End(c);
        }
        if (nv) {
            // From version 203 on, the padding sits inside the chunk before the positions, so it
            // counts towards the chunk size.
            size_t c = w.Begin("VRTS");
            if (model.version >= 203)
                w.Pad();
            w.Floats(n.positions.data(), n.positions.size());
            w.End(c);
            if (n.normals) {
                c = w.Begin("NRML");
                for (uint32_t i = 0; i < nv; ++i)
                    w.Floats(std::vector<float>{0, 0, 1}.data(), 3);
                w.End(c);
            }
            for (int32_t ch = 0; ch < n.texChannels; ++ch) {
                c = w.Begin("TCNL");
                w.U32(uint32_t(ch));
                // A channel without given coordinates gets values that identify vertex and
                // channel: vertex 3 in channel 1 gets (0.3, 0.5).
                if (size_t(ch) < n.texCoords.size()) {
                    w.Floats(n.texCoords[size_t(ch)].data(), n.texCoords[size_t(ch)].size());
                } else {
                    for (uint32_t i = 0; i < nv; ++i) {
                        w.F32(float(i) * 0.1f);
                        w.F32(float(ch) * 0.5f);
                    }
                }
                w.End(c);
            }
            if (n.tangents) {
                // The fourth component alternates, +1 for even vertices and -1 for odd ones, so
                // both signs occur in a mesh of two or more vertices.
                c = w.Begin("TANG");
                for (uint32_t i = 0; i < nv; ++i)
                    w.Floats(std::vector<float>{1, 0, 0, i % 2 ? -1.0f : 1.0f}.data(), 4);
                w.End(c);
            }
        }
        if (n.bonesPerVertex) {
            const size_t c = w.Begin("VSKN");
            w.Str(n.skeleton);
            w.U32(n.bonesPerVertex);
            // The bone list decides how many pairs are written, and a missing weight becomes 0.
            // The pair count is not stored or checked against bonesPerVertex.
            for (size_t i = 0; i < n.bones.size(); ++i) {
                w.U16(n.bones[i]);
                w.F32(i < n.weights.size() ? n.weights[i] : 0.0f);
            }
            w.End(c);
        }
        if (n.palette) {
            const size_t c = w.Begin("BNPL");
            w.U32(n.paletteSize);
            for (uint32_t p : n.packed)
                w.U32(p);
            // Both counts come before both arrays, so the arrays can have different lengths.
            w.I32(int32_t(n.paletteBones.size()));
            w.I32(int32_t(n.paletteCounts.size()));
            for (uint16_t b : n.paletteBones)
                w.U16(b);
            for (int32_t k : n.paletteCounts)
                w.I32(k);
            w.End(c);
        }
    }
    if (!n.anim.empty()) {
        const size_t c = w.Begin("ANIM");
        for (const auto& [id, track] : n.anim) {
            const size_t t = w.Begin(id.c_str());
            WriteTrack(w, track);
            w.End(t);
        }
        w.End(c);
    }
    if (!n.lanm.empty()) {
        const size_t c = w.Begin("LANM");
        w.U32(uint32_t(n.lanm.size() + 1));
        w.Str(n.lanm);
        w.End(c);
    }
    for (const auto& [id, bytes] : n.extra) {
        const size_t c = w.Begin(id.c_str());
        w.Raw(bytes.data(), bytes.size());
        w.End(c);
    }
    w.End(node);
}

// The fourcc is written only for skeleton bones. Type 3 carries a stored collision mesh as raw
// bytes; other types carry their dimensions as floats.
void WriteShape(ZmfBytes& w, const ZmfShapeLayout& s, bool bone)
{
    const size_t c = w.Begin("CSHP");
    if (bone)
        w.U32(s.fourcc);
    w.U32(uint32_t(s.mesh.size() + 1));
    w.Str(s.mesh);
    w.U32(s.type);
    if (s.type == 3)
        w.Raw(s.stored.data(), s.stored.size());
    else
        w.Floats(s.dims.data(), s.dims.size());
    w.End(c);
}

void WriteSet(ZmfBytes& w, const std::vector<ZmfShapeLayout>& shapes)
{
    const size_t c = w.Begin("COLS");
    w.U32(uint32_t(shapes.size()));
    for (const ZmfShapeLayout& s : shapes)
        WriteShape(w, s, false);
    w.End(c);
}

}  // namespace

std::vector<uint8_t> WriteZmf(const ZmfModelLayout& m)
{
    ZmfBytes w;
    const size_t root = w.Begin("ZMF1");
    w.U32(m.version);
    w.U32(uint32_t(m.shaders.size()));
    // The header holds nodes per level of detail: 6 nodes with 2 levels give 3. A non-negative
    // nodeCount overrides this, which allows a header that disagrees with the nodes. Zero levels
    // count as one, avoiding a division by zero.
    const int32_t nodeCount = m.nodeCount >= 0 ? m.nodeCount : int32_t(m.nodes.size() / (m.lods ? m.lods : 1));
    w.I32(nodeCount);
    // Stores the levels beyond the first; the test for 0 keeps the unsigned subtraction from
    // wrapping.
    w.U32(m.lods ? m.lods - 1 : 0);
    if (!m.shaders.empty()) {
        const size_t c = w.Begin("SHDR");
        for (const std::string& s : m.shaders) {
            w.U32(uint32_t(s.size() + 1));
            w.Str(s);
        }
        w.End(c);
    }
    if (m.box) {
        const size_t c = w.Begin("BBOX");
        w.Floats(m.boxMin, 3);
        w.Floats(m.boxMax, 3);
        w.End(c);
    }
    if (m.boxAnim) {
        const size_t c = w.Begin("BBAM");
        WriteTrack(w, m.boxAnim->first);
        WriteTrack(w, m.boxAnim->second);
        w.End(c);
    }
    {
        // Written even without nodes. Extra chunks go in front of the nodes.
        const size_t c = w.Begin("BLOD");
        for (const auto& [id, bytes] : m.extraLod) {
            const size_t e = w.Begin(id.c_str());
            w.Raw(bytes.data(), bytes.size());
            w.End(e);
        }
        for (const ZmfNodeLayout& n : m.nodes)
            WriteNode(w, m, n);
        w.End(c);
    }
    if (!m.skeletonCollisionBones.empty()) {
        const size_t c = w.Begin("CLSK");
        w.U32(uint32_t(m.skeletonCollisionMesh.size() + 1));
        w.Str(m.skeletonCollisionMesh);
        w.U32(uint32_t(m.skeletonCollisionBones.size()));
        for (const ZmfShapeLayout& s : m.skeletonCollisionBones)
            WriteShape(w, s, true);
        w.End(c);
    }
    // Set but empty still writes the chunk, with a count of 0; unset writes nothing.
    if (m.surfaces) {
        const size_t c = w.Begin("CLMS");
        w.U32(256);
        w.U32(uint32_t(m.surfaces->size()));
        for (const std::string& s : *m.surfaces) {
            const size_t t = w.Begin("CMAT");
            w.U16(uint16_t(s.size() + 1));
            w.Str(s);
            w.End(t);
        }
        w.End(c);
    }
    // A single set stands directly in the root as COLS; only two or more are wrapped in CSET.
    if (m.collisionSets.size() == 1) {
        WriteSet(w, m.collisionSets[0]);
    } else if (m.collisionSets.size() > 1) {
        const size_t c = w.Begin("CSET");
        // The count includes empty sets, though no COLS chunk is written for them: three sets with
        // an empty middle one give a count of 3 and two chunks.
        w.U32(uint32_t(m.collisionSets.size()));
        for (const auto& set : m.collisionSets)
            if (!set.empty())
                WriteSet(w, set);
        w.End(c);
    }
    if (!m.occluders.empty()) {
        const size_t c = w.Begin("OCLS");
        w.U32(uint32_t(m.occluders.size()));
        for (const ZmfOccluderLayout& o : m.occluders) {
            const size_t t = w.Begin("OCLR");
            w.I32(int32_t(o.vertices.size() / 3));
            w.I32(int32_t(o.polygons.size()));
            w.I32(int32_t(o.edges.size() / 4));
            // This one count serves both corner arrays, so cornerEdges must be as long as
            // cornerVertices.
            w.I32(int32_t(o.cornerVertices.size()));
            w.Floats(o.vertices.data(), o.vertices.size());
            for (uint16_t e : o.edges)
                w.U16(e);
            for (uint16_t v : o.cornerVertices)
                w.U16(v);
            for (uint16_t e : o.cornerEdges)
                w.U16(e);
            for (const auto& p : o.polygons) {
                w.U16(p.corners);
                w.U32(p.first);
                w.Floats(p.normal, 3);
            }
            w.End(t);
        }
        w.End(c);
    }
    if (!m.shadowVolumes.empty()) {
        const size_t c = w.Begin("SVLS");
        w.U32(uint32_t(m.shadowVolumes.size()));
        for (const auto& [mesh, volume] : m.shadowVolumes) {
            const size_t t = w.Begin("SVOL");
            w.U32(mesh);
            w.Raw(volume.data(), volume.size());
            w.End(t);
        }
        w.End(c);
    }
    if (m.bsp) {
        const size_t c = w.Begin("BSPS");
        w.U32(1);
        const size_t t = w.Begin("BSPT");
        w.U32(0x102);
        // One record of each kind follows, in this order, with mostly distinct numbers so that
        // mixed-up fields show.
        const uint32_t counts[5] = {1, 1, 1, 1, 1};  // boxes, nodes, leaves, polygons, vertices
        for (uint32_t k : counts)
            w.U32(k);
        for (int i = 0; i < 6; ++i)
            w.F32(float(i));
        w.U16(1), w.U16(2), w.U16(3), w.U8(4), w.U8(5);
        for (int i = 0; i < 6; ++i)
            w.F32(0.5f * float(i));
        w.U16(6), w.U16(7);
        for (int i = 0; i < 6; ++i)
            w.F32(-float(i));
        w.Floats(std::vector<float>{1, 2, 3}.data(), 3);
        w.U16(8), w.U16(9);
        w.Floats(std::vector<float>{4, 5, 6}.data(), 3);
        w.End(t);
        w.End(c);
    }
    for (const auto& [id, bytes] : m.extraTop) {
        const size_t c = w.Begin(id.c_str());
        w.Raw(bytes.data(), bytes.size());
        w.End(c);
    }
    // The root is closed before the script, so ZTVS follows the root chunk and is not part of its
    // size.
    w.End(root);
    if (m.script) {
        const size_t c = w.Begin("ZTVS");
        if (m.version >= 203)
            w.Pad();
        w.Raw(m.script->data(), m.script->size());
        w.End(c);
    }
    return w.data;
}

ZmfModelLayout SolidUnitCubeModel()
{
    MeshData cube;
    // The bits of the index give the corner: 5 is binary 101, so vertex 5 is (1, 0, 1).
    for (int i = 0; i < 8; ++i)
        cube.Verts.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    cube.Faces = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                  2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    ZmfNodeLayout node;
    node.name = "Cube";
    for (const Vector3& v : cube.Verts)
        node.positions.insert(node.positions.end(), {v.x, v.y, v.z});
    node.faces = cube.Faces;
    ZmfModelLayout model;
    model.nodes = {node};
    model.boxMin[0] = model.boxMin[1] = model.boxMin[2] = 0.0f;
    model.boxMax[0] = model.boxMax[1] = model.boxMax[2] = 1.0f;
    CollisionMesh built;
    if (built.Build(cube.NumFaces(), cube.Faces.data(), uint32_t(cube.Verts.size()), cube.Verts.data(), false, false, 0)) {
        // The same shape fills two sets, so WriteZmf takes the CSET path. If the build fails, the
        // model comes back without collision.
        const ZmfShapeLayout shape{"Cube", 3, {}, StoreMesh(built)};
        model.collisionSets = {{shape}, {shape}};
    }
    return model;
}

// Only the y = 1 face is drawn, as two triangles, while the box spans the whole unit cube.
ZmfModelLayout UnitCubeTopModel()
{
    ZmfModelLayout model;
    ZmfNodeLayout n;
    n.name = "Top";
    n.positions = {0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0};
    n.faces = {0, 1, 2, 0, 2, 3};
    model.nodes = {n};
    model.boxMin[0] = model.boxMin[1] = model.boxMin[2] = 0.0f;
    model.boxMax[0] = model.boxMax[1] = model.boxMax[2] = 1.0f;
    return model;
}

ZmfNodeLayout TriangleMesh(const std::string& name, int triangles, float x)
{
    ZmfNodeLayout n;
    n.name = name;
    for (int t = 0; t < triangles; ++t) {
        // Triangles are one unit wide and start two apart, so they never touch: with x = 10 the
        // third starts at 14. They share no vertices, and 16-bit indices limit the mesh to 21845
        // triangles.
        const float b = x + float(t) * 2.0f;
        n.positions.insert(n.positions.end(), {b, 0, 0, b + 1, 0, 0, b, 1, 0});
        n.faces.insert(n.faces.end(), {uint16_t(3 * t), uint16_t(3 * t + 1), uint16_t(3 * t + 2)});
    }
    return n;
}

std::vector<uint8_t> SmallMeshVolume()
{
    ZmfBytes w;
    w.U32(3);
    w.Floats(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}.data(), 9);
    w.U32(1);
    w.U16(0), w.U16(1), w.U16(2);
    w.U32(1);
    w.U16(0), w.U16(1), w.U16(0), w.U16(0);
    w.U32(1);
    w.Floats(std::vector<float>{0, 0, 1}.data(), 3);
    // The 1 is not the number of pairs that follow: there are three, one for each vertex, all with
    // index 0 and weight 1.
    w.U32(1);
    for (uint16_t i = 0; i < 3; ++i) {
        w.U16(0);
        w.F32(1.0f);
    }
    return w.data;
}

std::string SkinsDocument(const std::vector<std::vector<std::string>>& skins)
{
    vscript::Sink s;
    s.WriteHeader(false);
    // Block headers state up front how many keys and child blocks follow, so the counts must match
    // what the loops write. Skins are named by their index.
    s.BlockHeader("root", "", 0, uint32_t(skins.size()));
    for (size_t k = 0; k < skins.size(); ++k) {
        s.BlockHeader("skin", std::to_string(k), 0, uint32_t(skins[k].size()));
        for (const std::string& material : skins[k]) {
            s.BlockHeader("material", "", 1, 0);
            s.KeyHeader("Name", 1);
            s.Value(T_STRING, material, 0);
        }
    }
    return s.Bytes();
}

std::vector<uint8_t> WriteSkeletonFile(const std::vector<SkeletonBoneLayout>& bones, bool hierarchical)
{
    ZmfBytes w;
    const size_t c = w.Begin("SKEL");
    w.U32(uint32_t(bones.size()));
    w.U8(hierarchical ? 1 : 0);
    for (const SkeletonBoneLayout& b : bones) {
        w.Str(b.name);
        w.Floats(b.pos, 3);
        w.Floats(b.rot, 4);
        w.I32(b.parent);
        // A position key takes four floats and a rotation key five, so 8 position floats count as
        // 2 keys. Lengths must be exact multiples, or the leftover floats shift what follows.
        w.U32(uint32_t(b.posKeys.size() / 4));
        w.Floats(b.posKeys.data(), b.posKeys.size());
        w.U32(uint32_t(b.rotKeys.size() / 5));
        w.Floats(b.rotKeys.data(), b.rotKeys.size());
    }
    w.End(c);
    return w.data;
}

std::vector<SkeletonBoneLayout> ArmSkeleton(std::vector<float> handKeys)
{
    SkeletonBoneLayout root, hand;
    root.name = "root";
    hand.name = "hand";
    // Parent 0 is the index of root in the returned list, so the order of the two bones matters.
    hand.parent = 0;
    hand.pos[1] = 2;
    hand.posKeys = std::move(handKeys);
    return {root, hand};
}

std::vector<uint8_t> StoredGridMesh(int nx, int ny)
{
    MeshData grid = GridMesh(nx, ny, 1.0f, 0.0f);
    CollisionMesh built;
    if (!built.Build(grid.NumFaces(), grid.Faces.data(), uint32_t(grid.Verts.size()), grid.Verts.data(), false, false, 0))
        return {};
    return StoreMesh(built);
}

std::vector<uint8_t> WriteAnimationFile(const std::vector<std::pair<std::string, TrackLayout>>& tracks)
{
    ZmfBytes w;
    // This id has no size field, so it takes no Begin and End; the ANIM chunk stands beside it,
    // not inside it.
    w.Id("FNAZ");
    w.U32(256);
    const size_t c = w.Begin("ANIM");
    for (const auto& [id, track] : tracks) {
        const size_t t = w.Begin(id.c_str());
        WriteTrack(w, track);
        w.End(t);
    }
    w.End(c);
    return w.data;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // Empty input skips fwrite and still leaves an empty file, replacing an existing one.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a failed write. Its result counts
    // because buffered data may only reach the disk here.
    return std::fclose(f) == 0 && ok;
}

// A file that cannot be opened gives the same empty result as an empty file. A read error ends the
// loop and returns what was read so far.
std::vector<uint8_t> ReadFileData(const std::string& path)
{
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    uint8_t buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

}  // namespace Zint::Test
