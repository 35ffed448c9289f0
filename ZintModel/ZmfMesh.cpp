#include "ZintModel/ZmfMesh.h"

#include "ZintModel/ExportContext.h"
#include "ZintModel/ExportLog.h"
#include "ZintModel/SceneEnumerator.h"

#include "Platform/win32/Unaligned.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace Zint::ZintModel {

using namespace Host;

namespace {

// Corners of one vertex that want different values (a normal, texture coordinates) split it: the
// first corner gives the vertex its value, a later corner keeps the vertex when the value agrees,
// else takes the first copy made for an agreeing value, else a new copy. Copies are appended to the
// vertices in order, so the one a vertex index names is known from the index.
class VertexSplit {
public:
    explicit VertexSplit(size_t sources) : m_sources(sources), m_claimed(sources, 0), m_firstCopy(sources, kNone) {}

    // The vertex the corner on `src` ends on. same(v): v already holds the value; assign(v) gives it;
    // copy(v) appends a copy of v and returns its index.
    template <class Same, class Assign, class Copy> uint32_t Resolve(uint32_t src, Same&& same, Assign&& assign, Copy&& copy)
    {
        if (!m_claimed[src]) {
            m_claimed[src] = 1;
            assign(src);
            return src;
        }
        if (same(src))
            return src;
        uint32_t* link = &m_firstCopy[src];
        for (; *link != kNone; link = &m_nextCopy[*link - m_sources])
            if (same(*link))
                return *link;
        const uint32_t made = copy(src);
        assign(made);
        *link = made;
        m_nextCopy.push_back(kNone);
        return made;
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    size_t m_sources;
    std::vector<uint8_t> m_claimed;
    std::vector<uint32_t> m_firstCopy;  // by source vertex
    std::vector<uint32_t> m_nextCopy;   // by copy (its index less the source count)
};

}  // namespace

ZmfMesh::ZmfMesh() { type = ZmfId("MESH"); }

uint32_t ZmfMesh::Clone(uint32_t v)
{
    const ExportVertex copy = vertices[v];
    vertices.push_back(copy);
    for (std::vector<ExportUV>& t : tex)
        if (t.size() + 1 == vertices.size())
            t.push_back(t[v]);
    return uint32_t(vertices.size() - 1);
}

bool ZmfMesh::Build(const EnumeratedNode& record, Interface* ip, const ExportOptions& options, ExportContext& context)
{
    maxNode = record.node;
    m_verbose = options.showExportInfo;
    ReadLodProperties();
    name = record.exportName;
    Object* object = maxNode->EvalWorldState(0).obj;
    if (!object || !object->CanConvertToType(triObjectClassID)) {
        ExportWarning("WARNING: Can't convert %s object to TRIMESH", maxNode->GetName());
        return false;
    }
    if (maxNode->GetObjectTM(0).Parity()) {
        ExportWarning("WARNING: Mirrored object %s not supported", maxNode->GetName());
        return false;
    }
    ConvertedObject<TriObject> tri(object, ip ? ip->GetTime() : 0, triObjectClassID);
    if (!tri) {
        ExportWarning("WARNING: Can't convert %s object to TRIMESH", maxNode->GetName());
        return false;
    }
    // Object offset: its scale applied to the vertices, its position taken back through its rotation.
    Matrix3 s;
    ApplyScaling(s, maxNode->GetObjOffsetScale());
    Matrix3 offsetRot;
    maxNode->GetObjOffsetRot().MakeMatrix(offsetRot);
    const Point3 pivot = VectorTransform(offsetRot.Inverse(), -maxNode->GetObjOffsetPos());

    SampleInitial(ip, options.FindEntry(maxNode));

    bool enableShadows = true;
    if (maxNode->GetUserPropBool("Zmf.EnableShadowVolumes", enableShadows) && !enableShadows)
        flags |= 0x2;

    const Mesh& mesh = tri->mesh;
    if (mesh.getNumVerts() < 1) {
        ExportWarning("WARNING: Meshes with zero vertex count are not supported. Mesh(%s)", maxNode->GetName());
        return false;
    }
    const int maxChannels = std::clamp(Settings().maxTextureChannels, 1, kMaxExportChannels);
    const Prepared& p = m_prepared;
    if (!(p.built && p.mesh == &mesh && p.useSmoothing == options.useSmoothingGroups && p.maxChannels == maxChannels))
        Geometry(mesh, s, pivot, options.useSmoothingGroups, maxChannels);
    if (Verbose())
        ExportWarning("Mesh %s extended after normals calc: was( %d ), now( %d )", name.c_str(), int(m_counts[0]), int(m_counts[1]));
    if (m_noTexture && Verbose())
        ExportWarning("WARNING: Mesh %s doesn't have texture coords.", name.c_str());
    if (Verbose())
        ExportWarning("Mesh %s extended after texture channels: was( %d ), now( %d )", name.c_str(), int(m_counts[1]), int(m_counts[2]));

    if (vertices.size() >= kMaxMeshVertices) {
        ExportWarning("Mesh %s cannot be exported, 32bit indicies not supported.", name.c_str());
        return false;
    }
    if (!faces.empty()) {
        for (ExportFace& f : faces)
            f.SetMaterial(0xFFFF);
        if (Mtl* mtl = maxNode->GetMtl()) {
            if (!AssignMaterials(mtl, mesh, context))
                return false;
        } else {
            ExportWarning("WARNING: Mesh %s doesn't have assigned material", name.c_str());
            SingleGroup();
        }
    }
    return true;
}

void ZmfMesh::Geometry(const Mesh& mesh, const Matrix3& s, const Point3& pivot, bool useSmoothing, int maxChannels)
{
    vertices.clear();
    faces.clear();
    for (std::vector<ExportUV>& t : tex)
        t.clear();
    vertices.resize(mesh.verts.size());
    for (size_t i = 0; i < mesh.verts.size(); ++i)
        vertices[i].position = SwapYZ(mesh.verts[i] * s - pivot);
    faces.resize(mesh.faces.size());
    for (size_t i = 0; i < mesh.faces.size(); ++i) {
        const Face& f = mesh.faces[i];
        for (int c = 0; c < 3; ++c)
            faces[i].v[c] = f.v[c] < vertices.size() ? f.v[c] : 0;
        faces[i].smGroup = f.smGroup;
        faces[i].flags = f.flags;
    }

    bool anySmoothing = false;
    for (const ExportFace& f : faces)
        anySmoothing = anySmoothing || f.smGroup != 0;
    m_counts[0] = vertices.size();
    ComputeNormals(useSmoothing && anySmoothing);
    m_counts[1] = vertices.size();
    texChannels = 0;
    for (int map = 1; map < mesh.getNumMaps() && texChannels < maxChannels; ++map)
        if (mesh.mapSupport(map))
            SplitTextureChannel(texChannels++, mesh, map);
    m_noTexture = texChannels == 0;
    if (texChannels == 0)
        texChannels = 1;
    m_counts[2] = vertices.size();
}

bool ZmfMesh::PrepareGeometry(const EnumeratedNode& record, const ExportOptions& options)
{
    INode* node = record.node;
    if (!node)
        return false;
    // Only the node's own mesh object: what Build converts or evaluates is left to Build.
    Object* object = node->EvalWorldState(0).obj;
    if (!object || typeid(*object) != typeid(TriObject) || object != node->GetObjectRef() || node->GetObjectTM(0).Parity())
        return false;
    auto* tri = static_cast<TriObject*>(object);
    if (tri->mesh.getNumVerts() < 1)
        return false;
    Prepared& p = m_prepared;
    p.mesh = &tri->mesh;
    p.scale = Matrix3();
    ApplyScaling(p.scale, node->GetObjOffsetScale());
    Matrix3 offsetRot;
    node->GetObjOffsetRot().MakeMatrix(offsetRot);
    p.pivot = VectorTransform(offsetRot.Inverse(), -node->GetObjOffsetPos());
    p.useSmoothing = options.useSmoothingGroups;
    p.maxChannels = std::clamp(Settings().maxTextureChannels, 1, kMaxExportChannels);
    p.built = false;
    return true;
}

void ZmfMesh::BuildGeometry()
{
    Prepared& p = m_prepared;
    if (!p.mesh || p.built)
        return;
    Geometry(*p.mesh, p.scale, p.pivot, p.useSmoothing, p.maxChannels);
    p.built = true;
}

void ZmfMesh::ComputeNormals(bool smoothing)
{
    auto faceNormal = [&](const ExportFace& f) {
        const Point3& a = vertices[f.v[0]].position;
        const Point3& b = vertices[f.v[1]].position;
        const Point3& c = vertices[f.v[2]].position;
        return (b - a) ^ (c - b);
    };
    if (!smoothing) {
        for (ExportVertex& v : vertices)
            v.normal = Point3();
        for (const ExportFace& f : faces) {
            const Point3 n = faceNormal(f);
            for (uint32_t c : f.v)
                vertices[c].normal += n;
        }
        for (ExportVertex& v : vertices)
            v.normal = -v.normal.Normalize();
        return;
    }
    // Per vertex a chain of smoothing buckets: the vertex's own first bucket, more ones linked
    // after it in one shared array (most vertices need only the first).
    struct Bucket {
        Point3 normal;
        uint32_t bits = 0;
        bool used = false;
        uint32_t next = UINT32_MAX;
    };
    std::vector<Bucket> buckets(vertices.size());
    buckets.reserve(vertices.size() + vertices.size() / 4);
    for (const ExportFace& f : faces) {
        const Point3 n = faceNormal(f);
        for (uint32_t c : f.v) {
            uint32_t target = c;
            if (f.smGroup != 0 && buckets[c].used) {
                uint32_t b = c, last = c;
                target = UINT32_MAX;
                for (; b != UINT32_MAX; last = b, b = buckets[b].next)
                    if (buckets[b].bits & f.smGroup) {
                        target = b;
                        break;
                    }
                if (target == UINT32_MAX) {
                    target = uint32_t(buckets.size());
                    buckets.emplace_back();
                    buckets[last].next = target;
                }
            }
            Bucket& t = buckets[target];
            t.normal += n;
            t.bits |= f.smGroup;
            t.used = true;
        }
    }
    for (uint32_t v = 0; v < uint32_t(vertices.size()); ++v)
        for (uint32_t i = v; i != UINT32_MAX; i = buckets[i].next) {
            for (uint32_t prev = i, j = buckets[i].next; j != UINT32_MAX;) {
                if (buckets[j].bits & buckets[i].bits) {
                    buckets[i].normal += buckets[j].normal;
                    buckets[i].bits |= buckets[j].bits;
                    buckets[prev].next = j = buckets[j].next;
                } else {
                    prev = j;
                    j = buckets[j].next;
                }
            }
            buckets[i].normal = buckets[i].normal.Normalize();
        }
    // Each corner takes its bucket's normal; a vertex whose corners need different normals is split.
    VertexSplit split(vertices.size());
    auto same = [](const Point3& a, const Point3& b) {
        return std::fabs(a.x - b.x) < 0.00001f && std::fabs(a.y - b.y) < 0.00001f && std::fabs(a.z - b.z) < 0.00001f;
    };
    for (ExportFace& f : faces) {
        for (uint32_t& c : f.v) {
            const uint32_t src = c;
            uint32_t pick = src;
            for (uint32_t b = src; b != UINT32_MAX; b = buckets[b].next) {
                pick = b;
                if (buckets[b].bits & f.smGroup)
                    break;
            }
            const Point3 n = buckets[pick].normal;
            c = split.Resolve(
                src, [&](uint32_t v) { return same(vertices[v].normal, n); }, [&](uint32_t v) { vertices[v].normal = n; },
                [&](uint32_t v) { return Clone(v); });
        }
    }
    for (ExportVertex& v : vertices)
        v.normal = -v.normal;
}

namespace {

bool SameUV(const ExportUV& a, const Point3& b)
{
    if (a.u == b.x && a.v == b.y)
        return true;
    auto wrap = [](float x) { return x == 1.0f ? x : std::fmod(x, 1.0f); };
    return std::fabs(wrap(a.u) - wrap(b.x)) <= 0.00001f && std::fabs(wrap(a.v) - wrap(b.y)) <= 0.00001f;
}

}  // namespace

void ZmfMesh::SplitTextureChannel(int channel, const Mesh& mesh, int map)
{
    const UVVert* tv = mesh.mapVerts(map);
    const TVFace* tf = mesh.mapFaces(map);
    const int numTv = mesh.getNumMapVerts(map);
    if (!tv || !tf)
        return;
    std::vector<ExportUV>& coords = tex[channel];
    coords.assign(vertices.size(), ExportUV());
    const size_t sources = vertices.size();
    VertexSplit split(sources);
    for (size_t fi = 0; fi < faces.size() && fi < mesh.faces.size(); ++fi) {
        for (int c = 0; c < 3; ++c) {
            const uint32_t t = tf[fi].t[c];
            const Point3 uv = t < uint32_t(numTv) ? tv[t] : Point3();
            uint32_t& corner = faces[fi].v[c];
            const uint32_t src = corner;
            if (src >= sources)
                continue;
            corner = split.Resolve(
                src, [&](uint32_t v) { return SameUV(coords[v], uv); }, [&](uint32_t v) { coords[v] = {uv.x, uv.y}; },
                [&](uint32_t v) { return Clone(v); });
        }
    }
}

void ZmfMesh::SingleGroup()
{
    MaterialGroup g;
    g.material = 0;
    g.firstFace = 0;
    g.faceCount = int(faces.size());
    g.vertexCount = int(vertices.size());
    for (ExportFace& f : faces)
        f.SetMaterial(0);
    groups.assign(1, g);
}

bool ZmfMesh::AssignMaterials(Mtl* mtl, const Mesh& mesh, ExportContext& context)
{
    if (mtl->ClassID() == BAKE_SHELL_CLASS_ID && mtl->GetSubMtl(0))
        mtl = mtl->GetSubMtl(0);
    if (mtl->ClassID() != MULTI_CLASS_ID) {
        const uint16_t id = context.GetMaterialId(mtl);
        if (id == 0xFFFF) {
            ExportFatal("Can't find material <%s> for node <%s>", mtl->GetName().c_str(), maxNode->GetName());
            return false;
        }
        for (ExportFace& f : faces)
            f.SetMaterial(id);
    } else {
        const int subs = mtl->NumSubMtls();
        for (size_t i = 0; i < faces.size(); ++i) {
            int id = i < mesh.faces.size() ? mesh.getFaceMtlIndex(int(i)) : 0;
            if (id >= subs) {
                ExportWarning("WARNING: Face %d of %s has inproper material assignment, matID(%d)", int(i), maxNode->GetName(), id);
                id = subs - 1;
            }
            Mtl* sub = id >= 0 ? mtl->GetSubMtl(id) : nullptr;
            if (!sub) {
                ExportFatal("Face %d of %s has inproper material assignment, matID(%d)", int(i), maxNode->GetName(), id + 1);
                return false;
            }
            if (sub->ClassID() == BAKE_SHELL_CLASS_ID && sub->GetSubMtl(0))
                sub = sub->GetSubMtl(0);
            const uint16_t index = context.GetMaterialId(sub);
            if (index == 0xFFFF) {
                ExportWarning("WARNING: Can't find material %s", sub->GetName().c_str());
                ExportFatal("Face %d of %s has unassigned materialID", int(i), maxNode->GetName());
                return false;
            }
            faces[i].SetMaterial(index);
        }
    }
    const auto byMaterial = [](const ExportFace& a, const ExportFace& b) { return a.Material() < b.Material(); };
    if (!std::is_sorted(faces.begin(), faces.end(), byMaterial))
        std::stable_sort(faces.begin(), faces.end(), byMaterial);
    groups.clear();
    for (size_t i = 0; i < faces.size(); ++i) {
        if (groups.empty() || faces[i].Material() != groups.back().material) {
            MaterialGroup g;
            g.material = faces[i].Material();
            g.firstFace = int(i);
            groups.push_back(g);
        }
        ++groups.back().faceCount;
    }
    if (groups.size() == 1) {
        uint32_t lo = UINT32_MAX, hi = 0;
        for (const ExportFace& f : faces)
            for (uint32_t v : f.v)
                lo = std::min(lo, v), hi = std::max(hi, v);
        groups[0].vertexCount = faces.empty() ? 0 : int(hi - lo + 1);
        return true;
    }
    // Every group its own vertex range, its vertices in first-use order, its corners from 0.
    const size_t before = vertices.size();
    std::vector<ExportVertex> table;
    table.reserve(vertices.size());
    std::vector<ExportUV> texTable[kMaxExportChannels];
    bool full[kMaxExportChannels];
    for (int ch = 0; ch < kMaxExportChannels; ++ch)
        full[ch] = !tex[ch].empty() && tex[ch].size() == vertices.size();
    std::vector<int32_t> local(vertices.size(), -1);
    for (MaterialGroup& g : groups) {
        std::fill(local.begin(), local.end(), -1);
        int count = 0;
        for (int fi = g.firstFace; fi < g.firstFace + g.faceCount; ++fi)
            for (uint32_t& c : faces[size_t(fi)].v) {
                if (local[c] < 0) {
                    local[c] = count++;
                    table.push_back(vertices[c]);
                    for (int ch = 0; ch < kMaxExportChannels; ++ch)
                        if (full[ch])
                            texTable[ch].push_back(tex[ch][c]);
                }
                c = uint32_t(local[c]);
            }
        g.vertexCount = count;
    }
    vertices = std::move(table);
    for (int ch = 0; ch < kMaxExportChannels; ++ch)
        if (full[ch])
            tex[ch] = std::move(texTable[ch]);
    if (Verbose() && vertices.size() != before)
        ExportWarning("Mesh %s vertex count extended after mesh groups: was( %d ), now( %d )", name.c_str(), int(before),
                      int(vertices.size()));
    return true;
}

void ZmfMesh::MarkUsedMaterials(ExportContext& context) const
{
    for (const MaterialGroup& g : groups)
        context.SetMaterialUsed(g.material, true);
}

void ZmfMesh::RemapMaterials(ExportContext& context)
{
    for (MaterialGroup& g : groups)
        g.material = context.GetOptimizedMaterialId(g.material);
}

void ZmfMesh::BakeTransform()
{
    const Matrix3 m = EngineTransform(initPosition, initRotation, initScale);
    Matrix3 rot = EngineTransform({0, 0, 0}, initRotation, {1, 1, 1});
    for (ExportVertex& v : vertices) {
        v.position = v.position * m;
        v.normal = VectorTransform(rot, v.normal);
    }
    if (hasTangents) {
        for (Point3& t : tangents)
            t = VectorTransform(rot, t);
        for (Point3& b : binormals)
            b = VectorTransform(rot, b);
    }
    initPosition = {0, 0, 0};
    initScale = {1, 1, 1};
    initRotation = Quat();
}

size_t ZmfMesh::WriteSizeHint() const
{
    return vertices.size() * (24 + 8 * size_t(texChannels) + (hasTangents ? 16 : 0)) + faces.size() * 6 + groups.size() * 32 + 256;
}

bool ZmfMesh::Write(OutFile& f, bool writeAnimation, const std::string&)
{
    if (!WriteHeader(f))
        return false;
    f.U32(uint32_t(vertices.size()));
    f.U32(uint32_t(faces.size()));
    f.U32(uint32_t(texChannels));
    f.U32((isStatic ? 1u : 0u) | flags);
    if (!faces.empty()) {
        ChunkWriter c(f);
        c.Begin("FACE");
        uint8_t* out = f.Append(faces.size() * 6);
        for (const ExportFace& face : faces)
            for (int k = 2; k >= 0; --k, out += 2)
                Unaligned::Store<uint16_t>(out, uint16_t(face.v[k]));
        c.End();
        if (!groups.empty()) {
            ChunkWriter g(f);
            g.Begin("MGRP");
            f.U32(uint32_t(groups.size()));
            uint32_t base = 0;
            for (MaterialGroup& gr : groups) {
                // The centre of the group's own faces, their corners inside the group's vertices.
                Point3 sum;
                for (int fi = gr.firstFace; fi < gr.firstFace + gr.faceCount; ++fi)
                    for (uint32_t v : faces[size_t(fi)].v)
                        if (base + v < vertices.size())
                            sum += vertices[base + v].position;
                gr.centre = gr.faceCount > 0 ? sum / float(3 * gr.faceCount) : Point3();
                f.U16(gr.material);
                f.U32(uint32_t(gr.vertexCount));
                f.U32(uint32_t(gr.faceCount));
                WritePoint(f, gr.centre);
                base += uint32_t(gr.vertexCount);
            }
            g.End();
        }
    }
    if (!vertices.empty()) {
        ChunkWriter c(f);
        c.Begin("VRTS");
        const uint32_t pad = uint32_t((4 - f.Tell() % 4) % 4);
        f.U32(pad);
        f.Zeros(pad);
        // Vertex arrays are the bulk of a model: each is written in one block.
        auto floats = [&](int perVertex, auto&& get) {
            uint8_t* out = f.Append(vertices.size() * size_t(perVertex) * 4);
            float v[3];
            for (size_t i = 0; i < vertices.size(); ++i) {
                get(i, v);
                for (int k = 0; k < perVertex; ++k, out += 4)
                    Unaligned::Store<float>(out, v[k]);
            }
        };
        floats(3, [&](size_t i, float* v) { const Point3& p = vertices[i].position; v[0] = p.x, v[1] = p.y, v[2] = p.z; });
        c.End();
        c.Begin("NRML");
        floats(3, [&](size_t i, float* v) { const Point3& n = vertices[i].normal; v[0] = n.x, v[1] = n.y, v[2] = n.z; });
        c.End();
        for (int ch = 0; ch < texChannels && ch < kMaxExportChannels; ++ch) {
            c.Begin("TCNL");
            f.U32(uint32_t(ch));
            floats(2, [&](size_t i, float* v) { const ExportUV t = TexCoord(ch, i); v[0] = t.u, v[1] = 1.0f - t.v; });
            c.End();
        }
        if (hasTangents) {
            c.Begin("TANG");
            for (size_t i = 0; i < vertices.size(); ++i) {
                const Point3 t = i < tangents.size() ? tangents[i] : Point3();
                const Point3 b = i < binormals.size() ? binormals[i] : Point3();
                WritePoint(f, t);
                f.F32((b % (t ^ vertices[i].normal)) < 0 ? -1.0f : 1.0f);
            }
            c.End();
        }
    }
    return writeAnimation ? WriteAnimFile(f) : true;
}

}  // namespace Zint::ZintModel
