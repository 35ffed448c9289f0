/*
 * Turns one host mesh node into engine vertex, face, skin and group arrays and writes them as file
 * chunks. Build runs the stages in a fixed order: geometry with normal and texture splits, skin
 * weights, tangents, material groups, the skin split and the face order. Vertices are copied along
 * the way where corners disagree, so the side arrays have to stay in step with them, through Clone
 * during the geometry and Remap later. m_source remembers the host point behind a vertex, which is
 * how copies find their weights. PrepareGeometry and BuildGeometry can do the first stage ahead of
 * Build.
 */
#include "ZintModel/ZmfMesh.h"

#include "ZintModel/ExportContext.h"
#include "ZintModel/ExportLog.h"
#include "ZintModel/SceneEnumerator.h"

#include "MeshSystem/SkinInfo.h"
#include "MeshSystem/TangentFrames.h"
#include "Platform/modelhost/Skin.h"
#include "Platform/win32/Unaligned.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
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
    // m_firstCopy and m_nextCopy form a linked list of copies per source vertex. While a split
    // runs, nothing else may append vertices, since a copy's place in m_nextCopy is its vertex
    // index less the source count.
    explicit VertexSplit(size_t sources) : m_sources(sources), m_claimed(sources, 0), m_firstCopy(sources, kNone) {}

    // The vertex the corner on `src` ends on. same(v): v already holds the value; assign(v) gives it;
    // copy(v) appends a copy of v and returns its index.
    template <class Same, class Assign, class Copy> uint32_t Resolve(uint32_t src, Same&& same, Assign&& assign, Copy&& copy)
    {
        // With 8 sources, corners on vertex 3 that want A, B, A, B and C end on 3, 8, 3, 8 and 9:
        // the first claims 3, B makes copy 8, and C walks past 8 and makes 9.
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
        // link may point into m_nextCopy, which this call can move in memory, so the new index has
        // to be stored through it first.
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

// The host places a point at p * S * R + t, with S, R and t the object offset's scale, rotation
// and position. That equals (p * S + t * inverse(R)) * R, so the mesh takes the bracket and leaves
// R to the node's rotation. pivot is the second term negated: with no rotation and an offset of
// (5, 0, 0) it is (-5, 0, 0), and the point (1, 0, 0) lands at 1 + 5 = 6.
void ObjectOffset(const INode* node, Matrix3& scale, Point3& pivot)
{
    scale = Matrix3();
    ApplyScaling(scale, node->GetObjOffsetScale());
    Matrix3 offsetRot;
    node->GetObjOffsetRot().MakeMatrix(offsetRot);
    pivot = VectorTransform(offsetRot.Inverse(), -node->GetObjOffsetPos());
}

// The formula Geometry uses for its positions, without splits, so out[i] still belongs to host
// point i. A change to one has to be made in the other.
std::vector<Point3> ObjectVertices(const INode* node, const std::vector<Point3>& points)
{
    Matrix3 s;
    Point3 pivot;
    ObjectOffset(node, s, pivot);
    std::vector<Point3> out(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        out[i] = SwapYZ(points[i] * s - pivot);
    return out;
}

// The matrix is built from the three values before they are reset. Afterwards the points carry the
// transform and the values are neutral, so applying them again changes nothing.
void BakeInitialTransform(std::vector<Point3>& points, Point3& position, Quat& rotation, Point3& scale)
{
    const Matrix3 m = EngineTransform(position, rotation, scale);
    for (Point3& p : points)
        p = p * m;
    position = {0, 0, 0};
    scale = {1, 1, 1};
    rotation = Quat();
}

ZmfMesh::ZmfMesh() { type = ZmfId("MESH"); }

// Extends just the arrays that were in step before the append: with 100 vertices, a channel of 100
// entries grows to 101 and one still empty stays empty. Tangents and skin weights are not touched,
// so a clone has to be made before those exist; the splits inside Geometry are what use it.
uint32_t ZmfMesh::Clone(uint32_t v)
{
    const ExportVertex copy = vertices[v];
    vertices.push_back(copy);
    for (std::vector<ExportUV>& t : tex)
        if (t.size() + 1 == vertices.size())
            t.push_back(t[v]);
    if (m_source.size() + 1 == vertices.size())
        m_source.push_back(m_source[v]);
    return uint32_t(vertices.size() - 1);
}

// Answers false, after logging why, when the node cannot be exported as a mesh; the object may
// then be half filled. A failure of the skin, the tangents or the skin split costs only that part,
// and the mesh goes on.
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
    Matrix3 s;
    Point3 pivot;
    ObjectOffset(maxNode, s, pivot);

    SampleInitial(ip, options.FindEntry(maxNode));

    bool enableShadows = true;
    // Set only when the property is present and false; a node without it keeps its flags.
    if (maxNode->GetUserPropBool("Zmf.EnableShadowVolumes", enableShadows) && !enableShadows)
        flags |= 0x2;

    // Refers into the object held by tri, which has to live until the last use of the mesh in this
    // function.
    const Host::Mesh& mesh = tri->mesh;
    if (mesh.getNumVerts() < 1) {
        ExportWarning("WARNING: Meshes with zero vertex count are not supported. Mesh(%s)", maxNode->GetName());
        return false;
    }
    const int maxChannels = std::clamp(Settings().maxTextureChannels, 1, kMaxExportChannels);
    const Prepared& p = m_prepared;
    // Geometry made ahead counts only if it came from this very mesh with the same smoothing and
    // channel settings; otherwise it is built here, which first clears what was there.
    if (!(p.built && p.mesh == &mesh && p.useSmoothing == options.useSmoothingGroups && p.maxChannels == maxChannels))
        Geometry(mesh, s, pivot, options.useSmoothingGroups, maxChannels);
    // The counts were stored by Geometry, so these messages read the same whether it ran here or
    // ahead.
    if (Verbose())
        ExportWarning("Mesh %s extended after normals calc: was( %d ), now( %d )", name.c_str(), int(m_counts[0]), int(m_counts[1]));
    if (m_noTexture && Verbose())
        ExportWarning("WARNING: Mesh %s doesn't have texture coords.", name.c_str());
    if (Verbose())
        ExportWarning("Mesh %s extended after texture channels: was( %d ), now( %d )", name.c_str(), int(m_counts[1]), int(m_counts[2]));

    if (faces.empty())
        ExportWarning("WARNING: Mesh %s has no faces", name.c_str());

    const NodeExportOptions* entry = options.FindEntry(maxNode);
    ISkin* iskin = nullptr;
    if (Modifier* mod = FindModifier(maxNode, SKIN_CLASSID))
        iskin = static_cast<ISkin*>(mod->GetInterface(I_SKIN));
    // Runs before the tangents and the material groups: weights are looked up through m_source
    // here, and the later stages carry the finished weights along in Remap.
    if (iskin)
        BuildSkin(ip, entry, iskin);

    auto boolProp = [&](const char* key, bool def) {
        bool v = def;
        return maxNode->GetUserPropBool(key, v) ? v : def;
    };
    if (boolProp("Zmf.ComputeBump", true) && Settings().computeBumpInfo && !faces.empty()) {
        const size_t before = vertices.size();
        if (!ComputeTangents(boolProp("Zmf.ComputeBump.RecomputeNormals", false), boolProp("Zmf.ComputeBump.RespectSplits", true)))
            ExportWarning("WARNING: Failed to generate bump info for <%s>", maxNode->GetName());
        else if (Verbose() && vertices.size() != before)
            ExportWarning("Mesh %s extended after bump info: was( %d ), now( %d )", name.c_str(), int(before), int(vertices.size()));
    }

    // Corners are written as 16-bit numbers. The test can come before the material groups,
    // although those may add vertices, because with several groups the corners count from 0 in
    // each, and no group uses more vertices than there are now.
    if (vertices.size() >= kMaxMeshVertices) {
        ExportWarning("Mesh %s cannot be exported, 32bit indicies not supported.", name.c_str());
        return false;
    }
    if (!faces.empty()) {
        if (Mtl* mtl = maxNode->GetMtl()) {
            // 0xFFFF stands for no material; AssignMaterials replaces it on every face or returns
            // false.
            for (ExportFace& f : faces)
                f.SetMaterial(0xFFFF);
            if (!AssignMaterials(mtl, mesh, context))
                return false;
        } else {
            ExportWarning("WARNING: Mesh %s doesn't have assigned material", name.c_str());
            SingleGroup();
        }
    }
    // With the face order on, the faces are ordered once for the skin split to cut in that order, and
    // the groups it makes once more.
    bool optimize = Settings().optimizeGeometry && !faces.empty();
    if (skin && !faces.empty() && boolProp("Zmf.SkinInfo", true)) {
        // A failed split leaves optimize on, so the plain groups still get their final order
        // below.
        if (!SplitSkin(optimize, ip))
            ExportWarning("WARNING: Failed to create skin info for <%s>..", name.c_str());
        else
            optimize = false;  // the split ordered its groups
    }
    if (optimize) {
        // FinishFaceOrder does the deferred work; until it is called the faces keep the order they
        // have now.
        if (m_deferFaceOrder)
            m_faceOrderDue = true;
        else
            OptimizeFaceOrder(ip);
    }
    return true;
}

void ZmfMesh::FinishFaceOrder(Interface* ip)
{
    if (!m_faceOrderDue)
        return;
    // Cleared before the work, so a second call does nothing.
    m_faceOrderDue = false;
    OptimizeFaceOrder(ip);
}

// Leaves skin null when there are no bones. Otherwise skin is set as the last step, when
// skinWeights already matches the vertices.
void ZmfMesh::BuildSkin(Interface* ip, const NodeExportOptions* entry, ISkin* iskin)
{
    auto s = std::make_unique<SkinMesh>();
    if (!s->Build(iskin, entry ? entry->relativeTransforms : true, maxNode, ip)) {
        ExportWarning("WARNING: Skin of %s has no bones, the mesh is exported without skin", maxNode->GetName());
        return;
    }
    int points = 0;
    // Weights are collected per host point and not per vertex: a cube of 8 points split into 24
    // vertices has sources 0 to 7, so points is 8.
    for (uint32_t src : m_source)
        points = std::max(points, int(src) + 1);
    s->CollectWeights(points, maxNode, iskin, entry ? entry->bonesPerVertex : 2);
    const int bones = int(s->bones.size());
    // The warnings below only for a skin with a weight outside [0, 1] (one pass without branches first).
    bool outside = false;
    for (const SkinWeight& w : s->weights)
        for (int i = 0; i < 4; ++i)
            outside |= i < s->maxInfluences && !(w.weights[i] >= 0.0f && w.weights[i] <= 1.0f);
    for (int v = 0; outside && v < int(s->weights.size()); ++v) {
        const SkinWeight& w = s->weights[size_t(v)];
        for (int i = 0; i < s->maxInfluences; ++i)
            if (w.weights[i] < 0.0f || w.weights[i] > 1.0f) {
                // The bone number is tested before the list is indexed; one outside 1 to bones - 1
                // is printed as Corrupt.
                const int b = w.bones[i];
                ExportWarning("WARNING: Invalid weight (%f) for bone (%s), vertex(%d)", double(w.weights[i]),
                              b <= 0 || b >= bones ? "Corrupt" : s->bones[size_t(b)].node->GetName(), v);
            }
    }
    // The mesh with lodIndex 0 exports the bone animation for the node; other levels skip it.
    if (entry && entry->exportSkeletonAnim && lodIndex == 0)
        s->ExportBoneAnimation(ip, entry->samplingStep, entry->frames, maxNode);
    skinWeights.resize(vertices.size());
    // Spreads the point weights over the vertices, so that copies of one point move together. A
    // source past the collected weights gets an empty weight.
    for (size_t i = 0; i < vertices.size(); ++i)
        skinWeights[i] = m_source[i] < s->weights.size() ? s->weights[m_source[i]] : SkinWeight();
    skin = std::move(s);
}

// from[i] names the old vertex that becomes new vertex i: {0, 1, 2, 1} keeps three vertices and
// adds a copy of vertex 1. Vertices left out of the list vanish. Faces are not touched here;
// AssignMaterials, for one, renumbers their corners itself.
void ZmfMesh::Remap(const std::vector<uint32_t>& from)
{
    const size_t n = vertices.size();
    bool identity = from.size() == n;
    for (size_t i = 0; identity && i < n; ++i)
        identity = from[i] == i;
    if (identity) {
        // Every vertex keeps its place: the arrays only take the vertex count, as the copy would give them.
        auto fit = [n](auto& side) {
            if (!side.empty())
                side.resize(n);
        };
        fit(vertices);
        for (std::vector<ExportUV>& t : tex)
            fit(t);
        if (tangents.size() == n)
            fit(tangents), fit(binormals);
        fit(skinWeights);
        fit(m_source);
        return;
    }
    auto remap = [&](auto& side) {
        if (side.empty())
            return;
        std::remove_reference_t<decltype(side)> out(from.size());
        // An index past the end of a short array leaves the default entry there.
        for (size_t i = 0; i < from.size(); ++i)
            if (from[i] < side.size())
                out[i] = side[from[i]];
        side = std::move(out);
    };
    remap(vertices);
    for (std::vector<ExportUV>& t : tex)
        remap(t);
    // n is the count from before the remap, while vertices may have a new one by now. Tangents
    // that were not in step with the old count are left alone.
    if (tangents.size() == n)
        remap(tangents), remap(binormals);
    remap(skinWeights);
    remap(m_source);
}

namespace {

// The corners of count faces in written order (third, second, first) ordered for a FIFO cache of 16:
// corners(f) gives face f's three corners, put(f, a, b, c) stores face f of the new order. The
// vertices the corners use are counted unless the caller knows their number (every vertex below it
// used by a corner).
template <class Corners, class Put>
void OrderFacesForVertexCache(size_t count, Corners&& corners, Put&& put, uint32_t usedVertices = 0)
{
    // Kept by the thread from mesh to mesh: fresh pages for every group cost more than filling them.
    thread_local std::vector<uint32_t> in, out;
    in.resize(3 * count);
    out.resize(3 * count);
    uint32_t used = usedVertices;
    if (usedVertices == 0)
        for (size_t f = 0; f < count; ++f) {
            const auto v = corners(f);
            const uint32_t a = v[0], b = v[1], c = v[2];
            // Corners go in as the file writes them, so the order is tuned for the sequence that
            // is stored. Face (4, 5, 6) enters as 6, 5, 4, and the put below reads it back from
            // the end as 4, 5, 6, which keeps its winding.
            in[3 * f] = c, in[3 * f + 1] = b, in[3 * f + 2] = a;
            // One more than the highest corner, which is the vertex count the optimiser has to be
            // given.
            used = std::max({used, a + 1, b + 1, c + 1});
        }
    else
        for (size_t f = 0; f < count; ++f) {
            const auto v = corners(f);
            in[3 * f] = v[2], in[3 * f + 1] = v[1], in[3 * f + 2] = v[0];
        }
    meshopt_optimizeVertexCacheFifo(out.data(), in.data(), 3 * count, used, 16);
    // By now the corners of the whole run have been read into the input array, so put may
    // overwrite the faces they came from.
    for (size_t f = 0; f < count; ++f)
        put(f, out[3 * f + 2], out[3 * f + 1], out[3 * f]);
}

// The signs are tested first, because a negative number cast to size_t would turn into a huge one.
bool FaceGroupFits(const MaterialGroup& g, size_t faceCount)
{
    return g.firstFace >= 0 && g.faceCount >= 0 && size_t(g.firstFace) + size_t(g.faceCount) <= faceCount;
}

}  // namespace

static_assert(sizeof(ExportVertex) == 6 * sizeof(float) && offsetof(ExportVertex, normal) == 3 * sizeof(float) &&
                  sizeof(ExportUV) == 2 * sizeof(float) && sizeof(Point3) == 3 * sizeof(float) &&
                  sizeof(ExportFace) == 5 * sizeof(uint32_t),
              "the tangent builder reads the vertex, coordinate and face arrays in place");

// Needs at least one vertex, as it takes the address of the first; Build calls it only for a mesh
// with faces. On failure the first channel gets its old length back and no tangents are set.
bool ZmfMesh::ComputeTangents(bool recomputeNormals, bool respectSplits)
{
    // The builder reads the vertices, the first channel and the faces where they are, and writes the
    // frames straight into the tangent arrays once the vertices are copied by its mapping. Kept by
    // the thread from mesh to mesh, with its working arrays.
    thread_local TangentFrameBuilder builder;
    const size_t channelSize = tex[0].size();
    tex[0].resize(vertices.size());  // a short channel reads as zeros
    TangentFrameBuilder::MeshView view;
    view.positions = &vertices[0].position.x;
    view.normals = &vertices[0].normal.x;
    // Strides count elements and not bytes: a vertex is 3 floats of position and 3 of normal, so
    // the next position lies 6 floats further on. The corners of the next face likewise lie 5
    // words on.
    view.positionStride = view.normalStride = 6;
    view.uvs = &tex[0][0].u;
    view.uvStride = 2;
    view.vertexCount = vertices.size();
    view.corners = faces.empty() ? nullptr : faces[0].v;
    view.faceStride = 5;
    view.faceCount = faces.size();
    TangentFrameOptions o;
    o.computeNormals = recomputeNormals;
    o.respectSplits = respectSplits;
    if (!builder.Build(view, o)) {
        tex[0].resize(channelSize);
        return false;
    }
    // The arrays must have the new vertex count before Write fills them. Remap can also move them
    // in memory, so the pointers in view are not to be used after this.
    Remap(builder.Mapping());
    tangents.resize(vertices.size());
    binormals.resize(vertices.size());
    builder.Write(&vertices[0].normal.x, 6, &tangents[0].x, 3, &binormals[0].x, 3);
    hasTangents = true;
    return true;
}

// Cuts the material groups so that none needs more bones than one palette holds. The checks that
// can fail come before the first change to the vertex arrays, so false leaves vertices, weights
// and groups as they were.
bool ZmfMesh::SplitSkin(bool optimize, Interface* ip)
{
    // With the face order on, the faces are ordered once for the split to cut in that order (written
    // straight into the split's corners when the groups lie back to back over the faces), and the
    // groups it makes once more (straight from its corners into the faces). A split that fails leaves
    // the faces in the first order.
    bool together = optimize && !groups.empty();
    // Groups of 4 and 6 faces over 10 faces pass: the first starts at 0, the second at 4, and 4 +
    // 6 reaches the end. A gap, an overlap or a leftover face ends the test, since corners outside
    // the groups would then not be copied into d.faces.
    for (size_t gi = 0, next = 0; together && gi < groups.size(); next += size_t(groups[gi++].faceCount))
        together = groups[gi].firstFace == int(next) && FaceGroupFits(groups[gi], faces.size()) &&
                   (gi + 1 < groups.size() || next + size_t(groups[gi].faceCount) == faces.size());
    // The faces themselves are ordered here, and the plain copy further down passes that order on.
    // The null keeps this first pass out of the progress bar.
    if (optimize && !together)
        OptimizeFaceOrder(nullptr);
    auto fail = [&] {
        // In this case the order went straight into d.faces, if it was made at all, and the mesh's
        // own faces were not touched, so they are ordered here.
        if (together)
            OptimizeFaceOrder(nullptr);
        return false;
    };
    if (skin->maxInfluences < 1 || skin->maxInfluences > 4) {
        ExportWarning("WARNING: Unsupported weights per vertex for skininfo, mesh (%s)..", name.c_str());
        return fail();
    }
    // The split reads the weights, faces and groups; the vertex arrays are copied here by the vertex
    // each new one comes from.
    SkinMeshData d;
    d.name = name;
    d.skeletonBones = uint32_t(skin->bones.size());
    d.bonesPerVertex = uint32_t(skin->maxInfluences);
    d.texChannels.resize(size_t(texChannels));
    const size_t n = vertices.size();
    d.weights.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        SkinVertexWeights w;
        const SkinWeight& sw = skinWeights[i];
        // Places past the used count become bone 0 with weight 0, so leftovers in them cannot
        // reach the split.
        for (int k = 0; k < 4; ++k) {
            w.bones[k] = uint16_t(k < sw.count ? sw.bones[k] : 0);
            w.weights[k] = k < sw.count ? sw.weights[k] : 0.0f;
        }
        d.weights.push_back(w);
    }
    uint32_t base = 0;
    for (const MaterialGroup& g : groups) {
        // A group's corners count from its own first vertex, so the split is given the running
        // start: groups of 100 and 40 vertices start at 0 and 100.
        d.groups.push_back({g.material, base, uint32_t(g.vertexCount), uint32_t(g.firstFace), uint32_t(g.faceCount)});
        base += uint32_t(g.vertexCount);
    }
    d.faces.resize(faces.size() * 3);
    if (together) {
        for (const MaterialGroup& g : groups) {
            const ExportFace* first = faces.data() + g.firstFace;
            uint16_t* out = d.faces.data() + 3 * size_t(g.firstFace);
            OrderFacesForVertexCache(
                size_t(g.faceCount), [&](size_t f) { return first[f].v; },
                [&](size_t f, uint32_t a, uint32_t b, uint32_t c) {
                    out[3 * f] = uint16_t(a), out[3 * f + 1] = uint16_t(b), out[3 * f + 2] = uint16_t(c);
                });
        }
    } else {
        for (size_t f = 0; f < faces.size(); ++f)
            for (int c = 0; c < 3; ++c)
                d.faces[3 * f + size_t(c)] = uint16_t(faces[f].v[c]);
    }
    SkinInfo info;
    std::vector<uint32_t> from;
    // On success d holds the cut groups with their weights and faces, and from names the old
    // vertex behind each new one.
    if (!info.SplitBonePalettesByFaces(d, kExportPaletteSize, !optimize, &from))
        return fail();
    // The palette table has room for 31 palettes.
    if (info.GroupCount() > kMaxBonePalettes) {
        ExportWarning("WARNING: Not enough bone attributes to create skininfo <%s>..", name.c_str());
        return fail();
    }
    // Nothing below returns false, so from here on the mesh is rewritten as a whole.
    const size_t before = vertices.size(), groupsBefore = groups.size();
    const size_t m = from.size();
    std::vector<ExportVertex> newVertices(m);
    for (size_t i = 0; i < m; ++i)
        newVertices[i] = vertices[from[i]];
    // A channel shorter than the vertices reads as zeros; the channels past the used ones are emptied.
    for (int ch = 0; ch < kMaxExportChannels; ++ch) {
        std::vector<ExportUV>& t = tex[ch];
        if (ch >= texChannels) {
            t.clear();
            continue;
        }
        std::vector<ExportUV> copied(m);
        for (size_t i = 0; i < m; ++i)
            if (from[i] < t.size())
                copied[i] = t[from[i]];
        t = std::move(copied);
    }
    if (hasTangents) {
        // The binormal follows from the handedness: rebuilt as h (t x n).
        std::vector<Point3> newTangents(m), newBinormals(m);
        for (size_t i = 0; i < m; ++i) {
            const uint32_t src = from[i];
            const Point3& t = tangents[src];
            // h tells on which side of the tangent plane's cross product t x n the old binormal
            // lies. It is read from the old arrays and applied to the new ones, which gives a
            // binormal square to both tangent and normal.
            const float h = (binormals[src] % (t ^ vertices[src].normal)) < 0 ? -1.0f : 1.0f;
            newTangents[i] = t;
            newBinormals[i] = (t ^ newVertices[i].normal) * h;
        }
        tangents = std::move(newTangents);
        binormals = std::move(newBinormals);
    } else {
        tangents.clear();
        binormals.clear();
    }
    vertices = std::move(newVertices);
    skinWeights.resize(m);
    paletteSlots.resize(m);
    for (size_t i = 0; i < m; ++i) {
        // The skin's bone numbers again; the last used weight makes the sum 1. The split moves
        // vertices, so the count comes with the weights: the used ones are the leading positive ones
        // (the skin keeps no weight below 0.0001).
        const SkinVertexWeights& w = d.weights[i];
        SkinWeight& sw = skinWeights[i];
        float sum = 0;
        sw.count = 0;
        for (int k = 0; k < 4; ++k) {
            sw.bones[k] = w.bones[k];
            sw.weights[k] = w.weights[k];
            // Counts the leading run: 0.5, 0.3, 0, 0.2 gives 2, because at the last place the
            // count is still 2 and not 3.
            if (sw.count == k && w.weights[k] > 0.0f)
                sw.count = k + 1;
        }
        for (int k = 0; k + 1 < sw.count; ++k)
            sum += sw.weights[k];
        // With 0.5 and 0.3 in use the sum is 0.5 and the last weight becomes 0.5. The clamp covers
        // a sum that has gone past 1.
        if (sw.count > 0)
            sw.weights[sw.count - 1] = std::clamp(1.0f - sum, 0.0f, 1.0f);
        paletteSlots[i] = w.packed;
    }
    // The new vertices are no longer matched to host points; Remap passes over an empty list.
    m_source.clear();
    std::vector<ExportFace> newFaces(d.faces.size() / 3);
    groups.clear();
    for (const SkinMeshGroup& g : d.groups) {
        MaterialGroup mg;
        mg.material = g.material;
        mg.firstFace = int(g.firstFace);
        mg.faceCount = int(g.faceCount);
        mg.vertexCount = int(g.vertexCount);
        groups.push_back(mg);
        for (uint32_t f = g.firstFace; f < g.firstFace + g.faceCount; ++f) {
            // With optimize on the corners stay unset here, and the ordering at the end fills them
            // straight from d.faces.
            if (!optimize)
                for (int c = 0; c < 3; ++c)
                    newFaces[f].v[c] = d.faces[3 * f + size_t(c)];
            newFaces[f].SetMaterial(g.material);
        }
    }
    faces = std::move(newFaces);
    palettes.clear();
    paletteBones.clear();
    for (int g = 0; g < info.GroupCount(); ++g) {
        const uint16_t* bones = info.Palette(g);
        const int count = info.PaletteCount(g);
        // The second number is where the palette starts in the flat bone list: counts of 20 and 12
        // give starts of 0 and 20.
        palettes.push_back({uint32_t(count), uint32_t(paletteBones.size())});
        if (bones)
            paletteBones.insert(paletteBones.end(), bones, bones + count);
    }
    if (Verbose() && (before != vertices.size() || groupsBefore != groups.size())) {
        ExportWarning("SkinInfo: Mesh <%s> splited, max joints per group (%d)", name.c_str(), kExportPaletteSize);
        ExportWarning("SkinInfo: MeshGroups : %d -> %d", int(groupsBefore), int(groups.size()));
        ExportWarning("SkinInfo: Vertices   : %d -> %d", int(before), int(vertices.size()));
    }
    if (optimize) {
        if (ip)
            ip->ProgressStart(FaceOrderTitle().c_str());
        for (size_t gi = 0; gi < groups.size(); ++gi) {
            if (ip)
                ip->ProgressUpdate(int(100 * gi / groups.size()));
            const MaterialGroup& g = groups[gi];
            const uint16_t* corners = d.faces.data() + 3 * size_t(g.firstFace);
            ExportFace* first = faces.data() + g.firstFace;
            // The split numbers a group's vertices in first-use order: each one below the count is used.
            OrderFacesForVertexCache(
                size_t(g.faceCount), [&](size_t f) { return corners + 3 * f; },
                [&](size_t f, uint32_t a, uint32_t b, uint32_t c) {
                    uint32_t* v = first[f].v;
                    v[0] = a, v[1] = b, v[2] = c;
                },
                uint32_t(g.vertexCount));
        }
        if (ip)
            ip->ProgressEnd();
    }
    return true;
}

std::string ZmfMesh::FaceOrderTitle() const
{
    char title[300];
    std::snprintf(title, sizeof title, "Optimize faces for %s..", name.c_str());
    return title;
}

// Orders the faces inside a group and not across groups, so the face ranges stay valid. A group
// whose range does not fit is reported and skipped, and the others still get their order. A null
// ip runs without a progress bar.
void ZmfMesh::OptimizeFaceOrder(Interface* ip)
{
    if (ip)
        ip->ProgressStart(FaceOrderTitle().c_str());
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        if (ip)
            ip->ProgressUpdate(int(100 * gi / groups.size()));
        const MaterialGroup& g = groups[gi];
        if (!FaceGroupFits(g, faces.size())) {
            ExportWarning("WARNING: Failed to optimize vcache material group (%d) for (%s)..", int(gi) + 1, name.c_str());
            continue;
        }
        ExportFace* first = faces.data() + g.firstFace;
        OrderFacesForVertexCache(
            size_t(g.faceCount), [&](size_t f) { return first[f].v; },
            [&](size_t f, uint32_t a, uint32_t b, uint32_t c) {
                // The corners alone change places; the material stays with the slot, which works
                // because a group has one material.
                uint32_t* v = first[f].v;
                v[0] = a, v[1] = b, v[2] = c;
            });
    }
    if (ip)
        ip->ProgressEnd();
}

// Rebuilds vertices, faces and channels from the host mesh. The order matters: normals are split
// first, and each texture channel then splits the vertices left by the step before, so that copies
// carry the normal and the earlier channels with them.
void ZmfMesh::Geometry(const Host::Mesh& mesh, const Matrix3& s, const Point3& pivot, bool useSmoothing, int maxChannels)
{
    vertices.clear();
    faces.clear();
    for (std::vector<ExportUV>& t : tex)
        t.clear();
    // Room for the copies the splits below make (most meshes need fewer than half as many again),
    // so that the arrays grow without moving.
    const size_t room = mesh.verts.size() + mesh.verts.size() / 2;
    vertices.reserve(room);
    m_source.reserve(room);
    for (int ch = 0; ch < maxChannels; ++ch)
        tex[ch].reserve(room);
    vertices.resize(mesh.verts.size());
    m_source.resize(mesh.verts.size());
    for (size_t i = 0; i < mesh.verts.size(); ++i) {
        // Index i is still host point i here, so m_source starts as 0, 1, 2 and so on; a later
        // copy inherits the entry of the vertex it came from.
        vertices[i].position = SwapYZ(mesh.verts[i] * s - pivot);
        m_source[i] = uint32_t(i);
    }
    faces.resize(mesh.faces.size());
    const size_t points = vertices.size();
    uint32_t smoothing = 0;
    for (size_t i = 0; i < mesh.faces.size(); ++i) {
        const Face& f = mesh.faces[i];
        ExportFace& out = faces[i];
        // A corner outside the points falls back to vertex 0, so the loops that follow can index
        // the vertices without a check.
        for (int c = 0; c < 3; ++c)
            out.v[c] = f.v[c] < points ? f.v[c] : 0;
        out.smGroup = f.smGroup;
        out.flags = f.flags;
        smoothing |= f.smGroup;
    }
    // If no face has a smoothing group, normals are averaged over the whole mesh, as with
    // smoothing groups switched off.
    const bool anySmoothing = smoothing != 0;
    m_counts[0] = vertices.size();
    ComputeNormals(useSmoothing && anySmoothing);
    m_counts[1] = vertices.size();
    texChannels = 0;
    // Map 0 is left out and the supported maps are packed: maps 1 and 3 become channels 0 and 1.
    for (int map = 1; map < mesh.getNumMaps() && texChannels < maxChannels; ++map)
        if (mesh.mapSupport(map))
            SplitTextureChannel(texChannels++, mesh, map);
    // Taken before the count is raised to 1: a mesh without coordinates still declares one
    // channel, whose array is empty at this point.
    m_noTexture = texChannels == 0;
    if (texChannels == 0)
        texChannels = 1;
    m_counts[2] = vertices.size();
}

// Records what BuildGeometry needs, reading the node and the settings now so that the later step
// need not. The mesh is kept as a bare pointer, so it has to stay in place and unchanged until the
// geometry is built. False leaves the work to Build.
bool ZmfMesh::PrepareGeometry(const EnumeratedNode& record, const ExportOptions& options)
{
    INode* node = record.node;
    if (!node)
        return false;
    // Only the node's own mesh object: what Build converts or evaluates is left to Build.
    Object* object = node->EvalWorldState(0).obj;
    // The exact type match is what allows the static_cast below; a mirrored node is refused here
    // because Build rejects it.
    if (!object || typeid(*object) != typeid(TriObject) || object != node->GetObjectRef() || node->GetObjectTM(0).Parity())
        return false;
    auto* tri = static_cast<TriObject*>(object);
    if (tri->mesh.getNumVerts() < 1)
        return false;
    Prepared& p = m_prepared;
    p.mesh = &tri->mesh;
    ObjectOffset(node, p.scale, p.pivot);
    p.useSmoothing = options.useSmoothingGroups;
    p.maxChannels = std::clamp(Settings().maxTextureChannels, 1, kMaxExportChannels);
    // A new preparation makes earlier geometry stale, so it has to be built again.
    p.built = false;
    return true;
}

// Works from the stored values alone and runs once per preparation. Without a prepared mesh it
// does nothing, and Build makes the geometry itself.
void ZmfMesh::BuildGeometry()
{
    Prepared& p = m_prepared;
    if (!p.mesh || p.built)
        return;
    Geometry(*p.mesh, p.scale, p.pivot, p.useSmoothing, p.maxChannels);
    p.built = true;
}

// Without smoothing a vertex gets one normal, summed over its faces, and none is split. With it,
// faces that share a smoothing bit at a vertex are summed in one bucket, and corners that need
// different normals get copies of the vertex.
void ZmfMesh::ComputeNormals(bool smoothing)
{
    auto faceNormal = [&](const ExportFace& f) {
        const Point3& a = vertices[f.v[0]].position;
        const Point3& b = vertices[f.v[1]].position;
        const Point3& c = vertices[f.v[2]].position;
        // The product is not normalised, so its length is twice the face's area and larger faces
        // weigh more: a right triangle with legs of 2 counts four times as much as one with legs
        // of 1.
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
        // The sign is turned because the file takes the corners in reverse order, which reverses
        // the side a face looks to.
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
        // An index and not a pointer, since the array can move when a bucket is added.
        uint32_t next = UINT32_MAX;
    };
    std::vector<Bucket> buckets;
    buckets.reserve(vertices.size() + vertices.size() / 4);
    buckets.resize(vertices.size());
    for (const ExportFace& f : faces) {
        const Point3 n = faceNormal(f);
        for (uint32_t c : f.v) {
            uint32_t target = c;
            // A face without a group adds to the vertex's first bucket, and so does the first face
            // to reach the vertex. Others walk the chain for a shared bit; last keeps the end of
            // the chain, where a new bucket is hooked on.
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
            // A later face can join buckets that were apart: faces with bits 1, 2 and 3 on one
            // vertex first give buckets 1 and 2, then the third turns the first into 3, which now
            // overlaps the second. The overlapping bucket is folded into the earlier one and
            // unlinked; prev stays put, since its next has just changed.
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
            // Done after the merge, so that the sums are added with their area weights; buckets
            // further down the chain are still raw when they are folded in.
            buckets[i].normal = buckets[i].normal.Normalize();
        }
    // Each corner takes its bucket's normal; a vertex whose corners need different normals is split.
    // A used vertex of one bucket whose normal is a number keeps its place: every corner agrees.
    const size_t sources = vertices.size();
    std::vector<uint8_t> oneBucket(sources, 0);
    bool anySplit = false;
    for (size_t v = 0; v < sources; ++v) {
        const Bucket& b = buckets[v];
        // Comparing a value with itself fails for NaN, so such a normal does not take the short
        // way.
        if (b.used && b.next == UINT32_MAX && b.normal.x == b.normal.x && b.normal.y == b.normal.y && b.normal.z == b.normal.z) {
            oneBucket[v] = 1;
            vertices[v].normal = b.normal;
        } else {
            anySplit = anySplit || b.used;  // an unused vertex has no corner to resolve
        }
    }
    auto same = [](const Point3& a, const Point3& b) {
        return std::fabs(a.x - b.x) < 0.00001f && std::fabs(a.y - b.y) < 0.00001f && std::fabs(a.z - b.z) < 0.00001f;
    };
    const uint8_t* const keeps = oneBucket.data();
    if (anySplit) {
        VertexSplit split(sources);
        for (ExportFace& f : faces) {
            // Most faces have all three corners on vertices that keep their place.
            if (keeps[f.v[0]] & keeps[f.v[1]] & keeps[f.v[2]])
                continue;
            for (uint32_t& c : f.v) {
                // A corner is visited once, so c is still the source index when it is read, and
                // the bucket arrays can be indexed with it.
                const uint32_t src = c;
                if (keeps[src])
                    continue;
                uint32_t pick = src;
                // Stops on the first bucket that shares a bit with the face.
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
    }
    // The sign is turned once here for kept and copied vertices alike, to match the path without
    // smoothing.
    for (ExportVertex& v : vertices)
        v.normal = -v.normal;
}

namespace {

// Coordinates agree when they differ by whole repeats of the texture: 1.25 and 0.25 match. Exactly
// 1 is kept as 1, so that 0 and 1, the two edges of a texture, stay apart. Signs are kept as well,
// so -0.25 and 0.75 do not match.
bool SameUV(const ExportUV& a, const Point3& b)
{
    if (a.u == b.x && a.v == b.y)
        return true;
    // fmod(x, 1) without the library call: x less its whole part is exact in floats (only the sign of
    // a zero result can differ, which the distance below does not see).
    auto wrap = [](float x) { return x == 1.0f ? x : x - std::trunc(x); };
    return std::fabs(wrap(a.u) - wrap(b.x)) <= 0.00001f && std::fabs(wrap(a.v) - wrap(b.y)) <= 0.00001f;
}

}  // namespace

// Without map vertices or faces the channel stays empty, though the caller has counted it.
// Otherwise the array is brought to the vertex count first, so that Clone extends it along with
// the others.
void ZmfMesh::SplitTextureChannel(int channel, const Host::Mesh& mesh, int map)
{
    const UVVert* tv = mesh.mapVerts(map);
    const TVFace* tf = mesh.mapFaces(map);
    const int numTv = mesh.getNumMapVerts(map);
    if (!tv || !tf)
        return;
    std::vector<ExportUV>& coords = tex[channel];
    coords.assign(vertices.size(), ExportUV());
    const size_t sources = vertices.size();
    const size_t faceCount = std::min(faces.size(), mesh.faces.size());
    // A vertex whose corners all name one texture vertex, its coordinates numbers, keeps its place:
    // every corner agrees with the first.
    constexpr uint32_t kNoCorner = UINT32_MAX, kSeveral = UINT32_MAX - 1;
    std::vector<uint32_t> onlyTv(sources, kNoCorner);
    for (size_t fi = 0; fi < faceCount; ++fi)
        for (int c = 0; c < 3; ++c) {
            const uint32_t src = faces[fi].v[c], t = tf[fi].t[c];
            if (src >= sources)
                continue;
            // Corners naming 7 and 7 leave 7; a 9 after that turns the entry into kSeveral, and it
            // stays so whatever follows.
            uint32_t& only = onlyTv[src];
            if (only == kNoCorner)
                only = t;
            else if (only != t)
                only = kSeveral;
        }
    bool anySplit = false;
    for (size_t v = 0; v < sources; ++v) {
        const uint32_t t = onlyTv[v];
        // A number past the end reads as (0, 0), which also covers the two marker values.
        const Point3 uv = t < uint32_t(numTv) ? tv[t] : Point3();
        if (t < kSeveral && uv.x == uv.x && uv.y == uv.y) {
            coords[v] = {uv.x, uv.y};
        } else {
            // Also set for a vertex without corners, where it has no effect, as no corner leads to
            // it.
            onlyTv[v] = kSeveral;
            anySplit = anySplit || t != kNoCorner;  // a vertex no corner names needs nothing
        }
    }
    if (!anySplit)
        return;
    VertexSplit split(sources);
    const uint32_t* const onlyOf = onlyTv.data();
    auto splitsCorner = [&](uint32_t src) { return src < sources && onlyOf[src] == kSeveral; };
    for (size_t fi = 0; fi < faceCount; ++fi) {
        const uint32_t* const fv = faces[fi].v;
        // Most faces have no corner to split: one test for the three.
        if (!(splitsCorner(fv[0]) | splitsCorner(fv[1]) | splitsCorner(fv[2])))
            continue;
        for (int c = 0; c < 3; ++c) {
            uint32_t& corner = faces[fi].v[c];
            const uint32_t src = corner;
            if (src >= sources || onlyTv[src] != kSeveral)
                continue;
            const uint32_t t = tf[fi].t[c];
            const Point3 uv = t < uint32_t(numTv) ? tv[t] : Point3();
            // A copy made here takes over the normal and the earlier channels from its source, and
            // then gets its own coordinates in this channel.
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

// Gives the faces their material numbers, then sorts them into runs of one material. False comes
// with a fatal message, and the faces may then be numbered only in part.
bool ZmfMesh::AssignMaterials(Mtl* mtl, const Host::Mesh& mesh, ExportContext& context)
{
    // A bake shell stands for its first sub-material, here and for the entries of a multi
    // material.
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
                // With 3 entries, number 5 becomes 2. With none it becomes -1, finds no entry and
                // ends in the fatal message below.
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
    // Stable, so that faces of one material keep their order; the check spares a mesh that is
    // already in order the sort.
    if (!std::is_sorted(faces.begin(), faces.end(), byMaterial))
        std::stable_sort(faces.begin(), faces.end(), byMaterial);
    groups.clear();
    for (size_t i = 0; i < faces.size(); ++i) {
        // The faces are sorted, so a change of material starts a new group and no material gets
        // two.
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
        // The vertices stay where they are. The count is the span from the lowest to the highest
        // corner, so corners 0 to 7 give 8.
        groups[0].vertexCount = faces.empty() ? 0 : int(hi - lo + 1);
        return true;
    }
    // Every group its own vertex range, its vertices in first-use order, its corners from 0.
    const size_t before = vertices.size();
    std::vector<uint32_t> from;
    from.reserve(vertices.size());
    std::vector<int32_t> local(vertices.size(), -1);
    // Faces with corners 4, 5, 6 in one group and 6, 5, 7 in the next both become 0, 1, 2, and
    // from grows to 4, 5, 6, 6, 5, 7. Shared vertices are doubled, and those no face uses drop
    // out. The groups' vertices then lie back to back, which lets SplitSkin and Write find a
    // group's start by adding up the counts.
    for (MaterialGroup& g : groups) {
        std::fill(local.begin(), local.end(), -1);
        int count = 0;
        for (int fi = g.firstFace; fi < g.firstFace + g.faceCount; ++fi)
            for (uint32_t& c : faces[size_t(fi)].v) {
                if (local[c] < 0) {
                    local[c] = count++;
                    from.push_back(c);
                }
                c = uint32_t(local[c]);
            }
        g.vertexCount = count;
    }
    Remap(from);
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

// Just the groups are renumbered; the faces keep their old numbers, which is enough because Write
// takes materials from the groups.
void ZmfMesh::RemapMaterials(ExportContext& context)
{
    for (MaterialGroup& g : groups)
        g.material = context.GetOptimizedMaterialId(g.material);
}

// Normals, tangents and binormals go through the rotation alone, so that scale and position do not
// alter them. Both matrices are taken before the transform is reset, and a second call then has
// nothing left to apply.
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

std::vector<Point3> ZmfMesh::Positions() const
{
    std::vector<Point3> out(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i)
        out[i] = vertices[i].position;
    return out;
}

// Bytes per vertex: 24 for position and normal, 8 per channel, 16 for the tangent with its sign,
// and 28 for four bones of 2 + 4 bytes and a palette slot. A mesh of 1000 vertices with one
// channel and neither of the last two gives 32,000 for them. The result is an estimate and not the
// exact size.
size_t ZmfMesh::WriteSizeHint() const
{
    return vertices.size() * (24 + 8 * size_t(texChannels) + (hasTangents ? 16 : 0) + (skin ? 28 : 0)) + faces.size() * 6 +
           groups.size() * 32 + paletteBones.size() * 2 + 256;
}

// Also stores the centre it works out in each group, so the mesh is changed by being written.
bool ZmfMesh::Write(OutFile& f, bool writeAnimation, const std::string& skeletonName)
{
    if (!WriteHeader(f))
        return false;
    f.U32(uint32_t(vertices.size()));
    f.U32(uint32_t(faces.size()));
    f.U32(uint32_t(texChannels));
    // Bit 0 says the mesh is static; flags adds bit 1 when Build found shadow volumes switched
    // off.
    f.U32((isStatic ? 1u : 0u) | flags);
    if (!faces.empty()) {
        ChunkWriter c(f);
        c.Begin("FACE");
        uint8_t* out = f.Append(faces.size() * 6);
        // The corners go out third, second, first, which reverses the winding: (0, 1, 2) is
        // written as 2, 1, 0.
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
                // Corners count from the group's first vertex, so base is added. The centre is a
                // mean over corners, so a vertex used by several faces counts once for each.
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
        // Brings the positions to a multiple of 4 in the file: at 102 the pad is 2, its own count
        // takes 4 bytes, and 102 + 4 + 2 = 108.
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
            // The second coordinate is turned over, so 0.25 is written as 0.75.
            floats(2, [&](size_t i, float* v) { const ExportUV t = TexCoord(ch, i); v[0] = t.u, v[1] = 1.0f - t.v; });
            c.End();
        }
        if (hasTangents) {
            c.Begin("TANG");
            for (size_t i = 0; i < vertices.size(); ++i) {
                const Point3 t = i < tangents.size() ? tangents[i] : Point3();
                const Point3 b = i < binormals.size() ? binormals[i] : Point3();
                WritePoint(f, t);
                // The sign stands in for the binormal, which can be rebuilt from it as sign * (t x
                // n), the way SplitSkin does.
                f.F32((b % (t ^ vertices[i].normal)) < 0 ? -1.0f : 1.0f);
            }
            c.End();
        }
    }
    // A mesh without a skin can carry its own animation; with one, writeAnimation is not looked
    // at.
    if (!skin)
        return writeAnimation ? WriteAnimFile(f) : true;
    ChunkWriter c(f);
    c.Begin("VSKN");
    f.Text(skeletonName);
    const int influences = skin->maxInfluences;
    f.U32(uint32_t(influences));
    for (size_t i = 0; i < vertices.size(); ++i) {
        const SkinWeight w = i < skinWeights.size() ? skinWeights[i] : SkinWeight();
        for (int k = 0; k < influences && k < 4; ++k) {
            float weight = w.weights[k];
            if (weight < 0.0f || weight > 1.0f) {
                ExportWarning("WARNING: Weight for vertex %d is out of limit <0,1> -> %f", int(i), double(weight));
                // Limits the written value; the weight in memory stays as it is.
                weight = std::clamp(weight, 0.0f, 1.0f);
            }
            f.U16(uint16_t(w.bones[k]));
            f.F32(weight);
        }
    }
    c.End();
    if (!palettes.empty()) {
        c.Begin("BNPL");
        f.U32(uint32_t(kExportPaletteSize));
        for (size_t i = 0; i < vertices.size(); ++i)
            f.U32(i < paletteSlots.size() ? paletteSlots[i] : 0);
        const uint32_t total = uint32_t(paletteBones.size());
        // The list is padded to an even length, so that its 16-bit entries fill whole 32-bit
        // words: 5 bones are announced as 6 and a 0 follows them, while 6 stay 6.
        f.U32((total + 1) & ~1u);
        f.U32(uint32_t(palettes.size()));
        for (uint16_t b : paletteBones)
            f.U16(b);
        if (total & 1)
            f.U16(0);
        // The palettes' starts are not written, as they follow from adding up the counts.
        for (const BonePalette& p : palettes)
            f.U32(p.count);
        c.End();
    }
    return true;
}

}  // namespace Zint::ZintModel
