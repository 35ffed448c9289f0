/*
 * Turns a model file into a ZmfModelData in three stages. Reader walks the chunks of the root and
 * fills node records, collision sets, occluders and shadow volumes; ReadTrailer then takes the
 * skins from the document behind the root; ZmfResolveModel last acquires skeletons and builds what
 * depends on them. Large arrays point into the root's image instead of being copied, so the model
 * holds that image for as long as it lives. Damage to required data refuses the whole model, while
 * most optional parts are left out with a warning.
 */
#include "MeshSystem/ZmfReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "Collision/CollisionDispatch.h"
#include "Kernel/DataChunk.h"
#include "Kernel/Report.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptFormat.h"
#include "Animation/Skeleton.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/MeshVolume.h"
#include "MeshSystem/RecordIO.h"
#include "MeshSystem/Skin.h"
#include "MeshSystem/ZmfFormat.h"
#include "RenderSystem/RenderServer.h"
#include "Arkive/Arkive.h"

namespace Zint {

namespace {

// The type of the variable decides how many bytes are taken, so changing a local's type changes
// the file layout that is read. A short read counts as failure.
template <typename T> bool Get(DataChunk& c, T& v) { return c.Read(&v, sizeof v) == sizeof v; }

// count elements of T in place at the cursor.
template <typename T> bool GetArray(DataChunk& c, ZmfArray<T>& out, uint64_t count)
{
    // Dividing the remaining bytes avoids the overflow that count * sizeof(T) could have with a
    // count taken from the file.
    if (count > c.GetRemaining() / sizeof(T))
        return false;
    out.Assign(c.GetCurrent(), size_t(count));
    c.Skip(int32_t(count * sizeof(T)));
    return true;
}

// Position 0, scale 1 and the identity rotation (either sign), as the exporter writes an untouched node.
bool ZmfIdentityTransform(const ZmfNodeRecord& n)
{
    // The comparison is exact: a scale of 1.0001 already counts as a placed node. Rotations q and
    // -q are the same, hence the absolute value of the last component.
    const bool unit = n.rot[0] == 0 && n.rot[1] == 0 && n.rot[2] == 0 && std::fabs(n.rot[3]) == 1;
    return unit && n.pos[0] == 0 && n.pos[1] == 0 && n.pos[2] == 0 && n.scale[0] == 1 && n.scale[1] == 1 &&
           n.scale[2] == 1;
}

// Reads a zero-terminated string. The terminator has to lie within the chunk, otherwise nothing is
// consumed and the read fails.
bool GetString(DataChunk& c, std::string& out)
{
    const uint8_t* p = c.GetCurrent();
    const uint32_t left = c.GetRemaining();
    const void* nul = left ? std::memchr(p, 0, left) : nullptr;
    if (!nul)
        return false;
    const size_t n = size_t(static_cast<const uint8_t*>(nul) - p);
    // A long name is cut to kMaxNameLength, but the cursor still moves past all of it and its
    // terminator, so the next field is read from the right place.
    out.assign(reinterpret_cast<const char*>(p), n < zmf::kMaxNameLength ? n : zmf::kMaxNameLength);
    c.Skip(int32_t(n + 1));
    return true;
}

// Reads a text field of fixed length. The text ends at the first zero inside the field, or at its
// end if there is none, and the cursor moves by the full length either way: "box" in a field of 8
// gives three characters and consumes 8 bytes.
bool GetSizedText(DataChunk& c, uint32_t length, std::string& out)
{
    if (length > c.GetRemaining())
        return false;
    const char* p = reinterpret_cast<const char*>(c.GetCurrent());
    out.assign(p, strnlen(p, length));
    c.Skip(int32_t(length));
    return true;
}

// Fills one model from its root chunk. A method returns false when its chunk is too damaged to go
// on, which in Read refuses the model; parts that can be missed return true after being skipped.
// The model may be half filled after a failure, so the caller has to discard it. The name serves
// the warnings.
class Reader {
public:
    Reader(ZmfModelData& m, const char* name) : m_model(m), m_name(name) {}
    bool Read(DataChunk& root);

private:
    bool Node(DataChunk& c, ZmfNodeRecord& n);
    bool MeshChild(DataChunk& c, ZmfNodeRecord& n);
    bool CollisionSet(DataChunk& c);
    bool Shape(DataChunk& c, ZmfShapeRecord& s);
    bool Surfaces(DataChunk& c);
    bool ShadowVolumes(DataChunk& c);
    bool Occluders(DataChunk& c);
    bool BoxAnimation(DataChunk& c);
    bool NodeAnimation(DataChunk& c, ZmfNodeRecord& n);
    void ResolveLinks();
    ZmfModelData& m_model;
    const char* m_name;
};

// Reads the header, sizes the node table, then takes the child chunks in whatever order they come.
// Links between them are left to ResolveLinks, because a collision set may stand before the nodes
// or surfaces it refers to.
bool Reader::Read(DataChunk& root)
{
    uint32_t version = 0, materials = 0, lods = 0;
    int32_t nodes = 0;
    if (!Get(root, version) || !Get(root, materials) || !Get(root, nodes) || !Get(root, lods))
        return false;
    if (version < zmf::kMinVersion || version > zmf::kMaxVersion) {
        LogPrint("WARNING: Unknown file version %d", int(version));
        return false;
    }
    if (nodes < 1) {
        LogPrint("WARNING: No nodes found in model");
        return false;
    }
    // Every node takes at least one "NODE" header in the file.
    if (uint64_t(nodes) * (uint64_t(lods) + 1) > root.GetRemaining() / 8) {
        LogPrint("WARNING: Model node count %d x %u does not fit the file", int(nodes), lods + 1);
        return false;
    }
    // The node count check above works in 64 bits, so a level count of 0xFFFFFFFF cannot wrap to 0
    // here and pass as a tiny table.
    m_model.version = version;
    m_model.nodeCount = nodes;
    m_model.lodCount = lods + 1;
    // All levels lie one after another in a single table. With 5 nodes and a stored lods of 2
    // there are 3 levels and 15 records, and node 2 of level 1 is record 1 * 5 + 2 = 7. The table
    // is not resized again while chunks are read, so references to its records stay valid.
    m_model.nodes.resize(size_t(nodes) * m_model.lodCount);
    uint32_t blods = 0;
    DataChunk c;
    while (!root.IsEnd()) {
        if (!root.GetNextChunk(c))
            return false;
        bool ok = true;
        switch (c.GetId()) {
        case ZmfId("BLOD"): {
            // The n-th "BLOD" is level n: its nodes fill that level's records in order; other children
            // are reported and skipped, and a level past the header's count is left out.
            if (blods >= m_model.lodCount) {
                LogPrint("WARNING: Level %u past the %u levels of <%s> skipped", blods, m_model.lodCount, m_name);
                ++blods;
                break;
            }
            const size_t first = size_t(blods++) * size_t(m_model.nodeCount);
            DataChunk node;
            size_t index = 0;
            while (ok && !c.IsEnd()) {
                if (!c.GetNextChunk(node)) {
                    ok = false;
                } else if (node.GetId() != ZmfId("NODE")) {
                    char text[64];
                    std::snprintf(text, sizeof text, "Unknown chunk 0x%X %d in BaseLod", node.GetId(),
                                  int(node.GetSize()));
                    ReportAssert(text, __FILE__, __LINE__);
                } else if (ZINT_CHECK_TEXT(index < size_t(m_model.nodeCount), "curNode < mdl->m_NumMeshes")) {
                    ok = Node(node, m_model.nodes[first + index++]);
                }
            }
            break;
        }
        // Known kinds that are not used: they are passed over without the warning for unknown
        // chunks.
        case ZmfId("SHDR"):
        case ZmfId("BSPS"):
            break;
        // These shapes name bones, and skeletons are acquired later, in ZmfResolveModel. Until
        // then the chunk itself is kept.
        case ZmfId("CLSK"): m_model.skeletonCollisions.push_back(std::move(c)); break;  // read once skeletons are there
        case ZmfId("BBAM"): ok = BoxAnimation(c); break;
        case ZmfId("BBOX"):
            ok = c.Read(m_model.boxMin, 12) == 12 && c.Read(m_model.boxMax, 12) == 12;
            break;
        case ZmfId("CLMS"): ok = Surfaces(c); break;
        case ZmfId("COLS"):
            ZINT_ASSERT(m_model.collisionSets.empty());
            // Unlike a set inside "CSET", a lone set that fails to read refuses the model, and so
            // does a second one.
            ok = m_model.collisionSets.empty() && CollisionSet(c);
            break;
        case ZmfId("CSET"): {
            // Sets are numbered by the "COLS" children present, at most three; the stored count is
            // only a hint, and a set that does not read is left out.
            uint32_t sets = 0;
            ok = Get(c, sets);
            ZINT_ASSERT_TEXT(sets < zmf::kMaxCollisionSets, "numSets < ZmfModelRef::MAX_COLLISION_SETS");
            DataChunk set;
            while (ok && !c.IsEnd() && m_model.collisionSets.size() < zmf::kMaxCollisionSets) {
                ok = c.GetNextChunk(set);
                // CollisionSet appends its set before reading it, so a failure leaves a partial
                // set at the end. Going back to the earlier size removes it, and the loop carries
                // on with the next child.
                const size_t before = m_model.collisionSets.size();
                if (ok && set.GetId() == ZmfId("COLS") && !CollisionSet(set))
                    m_model.collisionSets.resize(before);
            }
            break;
        }
        case ZmfId("OCLS"): ok = Occluders(c); break;
        case ZmfId("SVLS"): ok = ShadowVolumes(c); break;
        default: LogPrint("WARNING: Unknown chunk 0x%X %d", c.GetId(), int(c.GetSize())); break;
        }
        if (!ok)
            return false;
    }
    ResolveLinks();
    return true;
}

// Reads one node: type, name, parent, attachment and transform, then for a mesh its counts and
// child chunks. The counts must come first, since MeshChild sizes every array by them. The checks
// at the end guarantee that each face index lies within its group, or within the mesh when there
// are no groups.
bool Reader::Node(DataChunk& c, ZmfNodeRecord& n)
{
    uint32_t type = 0, attach = 0;
    if (!Get(c, type))
        return false;
    if (type != ZmfId("MESH") && type != ZmfId("HLPR")) {
        ReportAssert("0 && \"Unknown node type\"", __FILE__, __LINE__);
        return false;
    }
    // Marks the record as filled from the file; a level with fewer nodes than the header says
    // leaves its remaining records unmarked.
    n.stored = true;
    n.helper = type == ZmfId("HLPR");
    if (!GetString(c, n.name) || !Get(c, n.parent) || !Get(c, attach) || !GetSizedText(c, attach, n.attach) ||
        c.Read(n.pos, 12) != 12 || c.Read(n.scale, 12) != 12 || c.Read(n.rot, 16) != 16)
        return false;
    if (n.attach.size() > zmf::kMaxNameLength)
        n.attach.resize(zmf::kMaxNameLength);
    DataChunk child;
    // A helper has no geometry: of its children just "ANIM" is read, and others are passed over
    // silently.
    if (n.helper) {
        while (!c.IsEnd()) {
            if (!c.GetNextChunk(child) || (child.GetId() == ZmfId("ANIM") && !NodeAnimation(child, n)))
                return false;
        }
        return true;
    }
    int32_t vertices = 0, faces = 0, channels = 0;
    uint32_t flags = 0;
    if (!Get(c, vertices) || !Get(c, faces) || !Get(c, channels) || !Get(c, flags))
        return false;
    // Each vertex takes 12 bytes and each face 6 in the chunks that follow.
    if (vertices < 0 || faces < 0 || channels < 0 || channels >= zmf::kMaxTexChannels ||
        uint64_t(vertices) > c.GetRemaining() / 12 || uint64_t(faces) > c.GetRemaining() / 6)
        return false;
    // Both counts are bounded by the bytes left in the chunk, which also limits the skinning
    // arrays allocated from them later.
    n.vertexCount = uint32_t(vertices);
    n.faceCount = uint32_t(faces);
    n.texChannels = channels;
    n.isStatic = flags != 0;
    while (!c.IsEnd())
        if (!c.GetNextChunk(child) || !MeshChild(child, n))
            return false;
    // A mesh with vertices or faces needs their arrays; the other vertex arrays are optional.
    if ((n.vertexCount > 0 && n.positions.empty()) || (n.faceCount > 0 && n.faces.empty()))
        return false;
    // Groups must cover the vertices and faces they claim, and faces must stay inside their group.
    uint64_t vertexSum = 0, faceSum = 0;
    // Groups follow each other without gaps, so their starts are running sums. Two groups of 100
    // and 50 vertices with 40 and 20 faces start at vertex 0 and 100 and at face 0 and 40. The
    // sums are 64-bit so that large counts cannot wrap past the test; covering less than the whole
    // mesh is accepted.
    for (ZmfGroupRecord& g : n.groups) {
        g.firstVertex = uint32_t(vertexSum);
        g.firstFace = uint32_t(faceSum);
        vertexSum += g.vertexCount;
        faceSum += g.faceCount;
        if (vertexSum > n.vertexCount || faceSum > n.faceCount)
            return false;
        // Face indices count from the group's first vertex: in the second group of that example an
        // index must be below 50, not below 150.
        for (uint64_t f = g.firstFace; f < faceSum && !n.faces.empty(); ++f)
            for (int k = 0; k < 3; ++k)
                if (n.faces[size_t(3 * f + uint64_t(k))] >= g.vertexCount)
                    return false;
    }
    if (n.groups.empty())
        for (uint16_t index : n.faces)
            if (index >= n.vertexCount)
                return false;
    return true;
}

// Reads one child of a mesh node into the record. A vertex array on a mesh without vertices
// refuses the model, except skin weights, which are ignored there. Unknown kinds are logged and
// skipped.
bool Reader::MeshChild(DataChunk& c, ZmfNodeRecord& n)
{
    switch (c.GetId()) {
    case ZmfId("VRTS"):
        if (n.vertexCount == 0)
            return false;
        // From kPadVersion on, a length word and that many filler bytes stand before the
        // positions. Older files start with the positions directly, so reading the word there
        // would shift the whole array.
        if (m_model.version >= zmf::kPadVersion) {
            uint32_t pad = 0;
            if (!Get(c, pad) || pad > c.GetRemaining())
                return false;
            c.Skip(int32_t(pad));
        }
        return GetArray(c, n.positions, 3ull * n.vertexCount);
    case ZmfId("NRML"): return n.vertexCount > 0 && GetArray(c, n.normals, 3ull * n.vertexCount);
    case ZmfId("TANG"): return n.vertexCount > 0 && GetArray(c, n.tangents, 4ull * n.vertexCount);
    case ZmfId("TCNL"): {
        uint32_t channel = 0;
        // The channel must be below the count the node declared, which Node has already held under
        // kMaxTexChannels, so it can index texCoords.
        return n.vertexCount > 0 && Get(c, channel) && channel < uint32_t(n.texChannels) &&
               GetArray(c, n.texCoords[channel], 2ull * n.vertexCount);
    }
    case ZmfId("FACE"): return GetArray(c, n.faces, 3ull * n.faceCount);
    case ZmfId("MGRP"): {
        uint32_t count = 0;
        // A group record is 10 bytes of material, vertex count and face count; newer versions add
        // a centre of three floats, 12 bytes more. The size is used to bound the count before the
        // resize.
        const uint32_t recordSize = m_model.version >= zmf::kGroupCentreVersion ? 22 : 10;
        if (!Get(c, count) || count == 0 || count > c.GetRemaining() / recordSize)
            return false;
        n.groups.resize(count);
        for (ZmfGroupRecord& g : n.groups) {
            if (!Get(c, g.material) || !Get(c, g.vertexCount) || !Get(c, g.faceCount))
                return false;
            if (recordSize == 22 && c.Read(g.centre, 12) != 12)
                return false;
        }
        return true;
    }
    case ZmfId("VSKN"): {
        if (n.vertexCount == 0)
            return true;  // nothing to weight: no skeleton either
        if (!GetString(c, n.skeleton) || !Get(c, n.bonesPerVertex) || n.bonesPerVertex > zmf::kMaxVertexWeights)
            return false;
        // Each influence takes 6 bytes: a 16-bit bone index and a 32-bit weight. They are copied
        // out with memcpy because a float at such an offset need not be aligned.
        if (uint64_t(n.vertexCount) * n.bonesPerVertex > c.GetRemaining() / 6)
            return false;
        // Every vertex gets four slots however many influences are stored. The unused ones stay at
        // bone 0 with weight 0 and so add nothing.
        n.bones.assign(4ull * n.vertexCount, 0);
        n.weights.assign(4ull * n.vertexCount, 0.0f);
        std::vector<uint32_t> packed(n.vertexCount, 0);
        const uint8_t* p = c.GetCurrent();
        for (uint32_t v = 0; v < n.vertexCount; ++v) {
            uint16_t* i = &n.bones[4 * v];
            for (uint32_t b = 0; b < n.bonesPerVertex; ++b, p += 6) {
                std::memcpy(&i[b], p, 2);
                float& weight = n.weights[4 * v + b];
                std::memcpy(&weight, p + 2, 4);
                ZINT_ASSERT_TEXT(weight >= 0.0f && weight <= 1.0f, "vw.weight[b] >= 0.0f && vw.weight[b] <= 1.0f");
            }
            // One word per vertex with the low byte of each bone index, the fourth on top, then
            // the first, second and third. Bones 5, 6, 7, 8 give 0x08050607.
            packed[v] = uint32_t(i[3] & 0xFF) << 24 | uint32_t(i[0] & 0xFF) << 16 | uint32_t(i[1] & 0xFF) << 8 |
                        uint32_t(i[2] & 0xFF);
        }
        c.Skip(int32_t(p - c.GetCurrent()));
        // These words are computed here and belong to the record, unlike the arrays that point
        // into the file image.
        n.packed.Own(std::move(packed));
        return true;
    }
    case ZmfId("BNPL"): {
        // The palette words and the skin info that follows them are kept for the palette window check.
        ZmfArray<uint32_t> words;
        if (!Get(c, n.paletteSize) || !GetArray(c, words, n.vertexCount))
            return false;
        // The words are kept apart from n.packed, because they index the stored palettes and make
        // sense only if ZmfResolveModel accepts those. If it does not, the words made from the
        // weights stay in use.
        n.paletteWords = std::move(words);
        // A bare pointer into the root's image: it is good only while the model holds that image.
        n.paletteData = c.GetCurrent();
        n.paletteBytes = c.GetRemaining();
        return true;
    }
    case ZmfId("ANIM"): return NodeAnimation(c, n);
    case ZmfId("BINL"): LogPrint("WARNING: Binormals are not supported <%s>", n.name.c_str()); return true;
    default: LogPrint("Unknown mesh chunk 0x%X %d", c.GetId(), int(c.GetSize())); return true;
    }
}

// Reads the position, rotation and scale tracks of a node. The node counts as animated even if the
// chunk holds no track, and ResolveLinks then does not treat a helper as static. When a kind
// occurs twice, the later track replaces the earlier one.
bool Reader::NodeAnimation(DataChunk& c, ZmfNodeRecord& n)
{
    n.animated = true;
    DataChunk track;
    while (!c.IsEnd()) {
        if (!c.GetNextChunk(track))
            return false;
        std::unique_ptr<AnimationTrack>* dest = nullptr;
        switch (track.GetId()) {
        case ZmfId("APOS"): dest = &n.positionTrack; break;
        case ZmfId("AROT"): dest = &n.rotationTrack; break;
        case ZmfId("ASCL"): dest = &n.scaleTrack; break;
        // This continue goes on with the while loop, so the code after the switch runs only with
        // dest set.
        default: LogPrint("Unknown anim chunk 0x%X %d", track.GetId(), int(track.GetSize())); continue;
        }
        // A track that fails to read keeps what it read.
        *dest = std::make_unique<AnimationTrack>();
        (*dest)->ReadFromChunk(track);
        (*dest)->SetInterpolation(ANIMATION_INTERP_LINEAR);
    }
    return true;
}

bool Reader::BoxAnimation(DataChunk& c)
{
    // The maximum follows the minimum; without a readable minimum the box has no tracks.
    auto lo = std::make_unique<AnimationTrack>(), hi = std::make_unique<AnimationTrack>();
    const uint8_t* end = c.GetCurrent() + c.GetRemaining();
    const uint8_t* next = lo->ReadFromMemory(c.GetCurrent(), c.GetRemaining());
    // Both tracks are kept or neither: a readable minimum is dropped too when the maximum fails,
    // and the model then loads without box tracks.
    if (next && next <= end && hi->ReadFromMemory(next, uint32_t(end - next))) {
        m_model.boxMinTrack = std::move(lo);
        m_model.boxMaxTrack = std::move(hi);
    } else {
        LogPrint("WARNING: Bounding box animation of <%s> not read", m_name);
    }
    return true;
}

bool Reader::Occluders(DataChunk& c)
{
    uint32_t count = 0;
    if (!Get(c, count))
        return false;
    DataChunk rec;
    // Every occluder record takes at least its four counts: the count cannot size more than that.
    m_model.occluders.reserve(std::min<size_t>(count, c.GetRemaining() / 24));
    // Chunks that are skipped do not count toward the limit, so a good record after a bad one is
    // still taken. The 24 bytes in the reserve are an 8-byte chunk header and four 4-byte counts.
    while (!c.IsEnd() && m_model.occluders.size() < count) {
        if (!c.GetNextChunk(rec))
            return false;
        if (rec.GetId() != ZmfId("OCLR")) {
            LogPrint("WARNING: Unknown occluder chunk 0x%X %d", rec.GetId(), int(rec.GetSize()));
            continue;
        }
        RecordReader in(rec.GetCurrent(), rec.GetRemaining());
        ZmfOccluder o;
        // The record holds neither box nor centre here, so both are computed from the vertices. A
        // record with a zero count also returns true and is kept as an empty occluder.
        if (!o.Read(in, true, false, false)) {
            LogPrint("WARNING: Failed to load occluder %d", int(m_model.occluders.size()));
            continue;
        }
        m_model.occluders.push_back(std::move(o));
    }
    return true;
}

bool Reader::Surfaces(DataChunk& c)
{
    uint32_t version = 0, count = 0;
    if (!Get(c, version) || !Get(c, count))
        return false;
    // Another version loses the surfaces but not the model, since the rest does not need them to
    // load.
    if (version != zmf::kCollisionMaterialsVersion) {
        LogPrint("WARNING: Failed to load collision materials, wrong version");
        return true;
    }
    DataChunk mat;
    // The names stop at the count given, whatever follows.
    while (!c.IsEnd() && m_model.surfaces.size() < count) {
        uint16_t length = 0;
        std::string name;
        if (!c.GetNextChunk(mat))
            return false;
        if (mat.GetId() == ZmfId("CMAT") && Get(mat, length) && length < 256 && GetSizedText(mat, length, name)) {
            m_model.surfaces.push_back(name);
            // The two lists grow together: entry i of surfaceIds is the id the collision callback
            // gave for name i. ResolveLinks later hands the id array to the collision meshes.
            m_model.surfaceIds.push_back(uint32_t(CallCollisionCallback(name.c_str())));
        }
    }
    return true;
}

bool Reader::CollisionSet(DataChunk& c)
{
    uint32_t count = 0;
    if (!Get(c, count) || count > c.GetRemaining() / 8)
        return false;
    // The reference stays valid because nothing else is appended to collisionSets while this set
    // is read.
    auto& set = m_model.collisionSets.emplace_back();
    DataChunk shape;
    while (!c.IsEnd() && set.size() < count) {
        if (!c.GetNextChunk(shape))
            return false;
        if (shape.GetId() != ZmfId("CSHP"))
            continue;
        ZmfShapeRecord s;
        if (!Shape(shape, s))
            return false;
        // A shape without a collision mesh is dropped, so later code can use s.collision of any
        // stored shape without a null test. It does not count toward the stored number either.
        if (s.collision)
            set.push_back(std::move(s));
    }
    return true;
}

// Returns false only when the name or type is cut off. A type that is not loaded, or a mesh that
// fails to initialize, returns true with s.collision left null, which tells CollisionSet to drop
// the shape.
bool Reader::Shape(DataChunk& c, ZmfShapeRecord& s)
{
    uint32_t length = 0;
    if (!Get(c, length) || !GetSizedText(c, length, s.mesh) || !Get(c, s.type))
        return false;
    if (s.type != 3)
        return true;  // boxes, spheres and cylinders are not loaded
    auto mesh = std::make_unique<CollisionMesh>();
    if (!mesh->LoadFromChunk(c.GetCurrent(), c.GetRemaining())) {
        LogPrint("WARNING: Failed to initialize collision mesh <%s> in <%s>", s.mesh.c_str(), m_name);
        return true;
    }
    s.collision = std::move(mesh);
    return true;
}

bool Reader::ShadowVolumes(DataChunk& c)
{
    uint32_t count = 0;
    if (!Get(c, count))
        return false;
    DataChunk vol;
    while (!c.IsEnd()) {
        uint32_t mesh = 0;
        if (!c.GetNextChunk(vol))
            return false;
        if (vol.GetId() != ZmfId("SVOL")) {
            LogPrint("WARNING: Unknown shadow volume chunk 0x%X %d", vol.GetId(), int(vol.GetSize()));
            continue;
        }
        if (!Get(vol, mesh))
            continue;
        // The mesh number is checked against nodeCount and not the table size, so volumes always
        // go to level 0 nodes.
        if (mesh >= uint32_t(m_model.nodeCount)) {
            LogPrint("WARNING: Shadow volume for mesh %u of %d skipped <%s>", mesh, int(m_model.nodeCount), m_name);
            continue;
        }
        ZmfNodeRecord& node = m_model.nodes[mesh];
        if (node.shadowVolume)
            continue;  // the first volume of a mesh counts
        auto volume = std::make_unique<MeshVolume>();
        if (!volume->Load(vol.GetCurrent(), vol.GetRemaining())) {
            LogPrint("WARNING: Failed to load shadow volume for mesh <%d>", int(mesh));
            continue;
        }
        node.shadowVolume = std::move(volume);
        ++m_model.shadowVolumes;
    }
    return true;
}

// Checks and completes the references between records once all chunks are in. Parents come first,
// because whether a helper is static depends on its corrected parent.
void Reader::ResolveLinks()
{
    const int32_t n = m_model.nodeCount;
    for (size_t i = 0; i < m_model.nodes.size(); ++i) {
        ZmfNodeRecord& node = m_model.nodes[i];
        // Parent numbers are relative to the level. With 5 nodes per level, record 7 is node 2 of
        // level 1, and its parent must be -1, 0 or 1. A parent thus stands before its children,
        // which rules out cycles.
        const int32_t local = int32_t(i % size_t(n));
        if (node.parent < -1 || node.parent >= local) {
            LogPrint("WARNING: Invalid parent %d of node <%s> in <%s>", int(node.parent), node.name.c_str(), m_name);
            node.parent = -1;
        }
        // A root helper without animation does not move; one placed away from the model's origin keeps
        // its place (a unit scale of the scene, say), which its children are placed in.
        if (node.helper)
            node.isStatic = !node.animated && node.parent == -1 && ZmfIdentityTransform(node);
    }
    // Shapes find their reference mesh; a mesh without faces of its own borrows the reference mesh's
    // faces, turned into mesh-wide indices. A single face material past the surfaces becomes the last
    // one (255, none, without surfaces).
    const size_t surfaces = m_model.surfaceIds.size();
    for (auto& set : m_model.collisionSets)
        for (ZmfShapeRecord& s : set) {
            // The collision mesh gets a pointer into surfaceIds, so that vector must not grow or
            // be replaced from here on.
            s.collision->OwnerWord2 = m_model.surfaceIds.data();
            if (!s.collision->FaceData && s.collision->SingleFaceValue >= surfaces)
                s.collision->SingleFaceValue = uint8_t(surfaces - 1);
            s.meshIndex = m_model.FindNode(s.mesh);
            if (s.meshIndex < 0) {
                LogPrint("WARNING: Collision mesh <%s> has no reference mesh in <%s>", s.mesh.c_str(), m_name);
                // The shape stays in its set with index -1, but has nothing to borrow missing
                // vertices or faces from.
                continue;
            }
            const ZmfNodeRecord& ref = m_model.nodes[size_t(s.meshIndex)];
            if (!s.collision->Vertices) {
                for (size_t v = 0; v + 2 < ref.positions.size(); v += 3)
                    s.borrowedVertices.emplace_back(ref.positions[v], ref.positions[v + 1], ref.positions[v + 2]);
                // The mesh is given the shape record's own buffer. Moving the record keeps that
                // buffer in place, but changing borrowedVertices afterwards could leave the mesh
                // with a stale pointer.
                s.collision->SetVertices(s.borrowedVertices.data(), uint32_t(s.borrowedVertices.size()));
            }
            if (s.collision->Faces || ref.faces.empty())
                continue;
            // A copy is needed since the indices are about to be raised; the node's own faces must
            // stay relative to their groups.
            s.borrowedFaces = ref.faces.ToVector();
            bool fits = true;
            for (const ZmfGroupRecord& g : ref.groups)
                fits = fits && ZmfRaiseGroupFaces(s.borrowedFaces, g.firstFace, g.faceCount, g.firstVertex);
            if (!fits || !s.collision->SetFaces(s.borrowedFaces.data(), uint32_t(s.borrowedFaces.size() / 3)))
                LogPrint("WARNING: Collision mesh <%s> does not fit its reference mesh in <%s>", s.mesh.c_str(), m_name);
        }
}

}  // namespace

// Turns the group-relative indices of one group into mesh-wide ones. For firstFace 40, 20 faces
// and firstVertex 100, entries 120 to 179 are raised by 100, so index 49 becomes 149. It must run
// once per group, as a second pass would add the offset again.
bool ZmfRaiseGroupFaces(std::vector<uint16_t>& faces, uint32_t firstFace, uint32_t faceCount, uint32_t firstVertex)
{
    if (uint64_t(firstFace) + faceCount > faces.size() / 3)
        return false;
    for (size_t i = 3 * size_t(firstFace); i < 3 * (size_t(firstFace) + faceCount); ++i) {
        // Indices are 16 bits wide. Entries before the failing one are already changed, so after
        // false the array should not be used as faces.
        if (faces[i] + firstVertex > 0xFFFF)
            return false;
        faces[i] = uint16_t(faces[i] + firstVertex);
    }
    return true;
}

// Searches level 0 only, as its nodes fill the first nodeCount records. Among equal names the
// first wins; -1 means none.
int ZmfModelData::FindNode(const std::string& name) const
{
    for (int i = 0; i < nodeCount && size_t(i) < nodes.size(); ++i)
        if (vscript::EqualsNoCase(nodes[size_t(i)].name, name))
            return i;
    return -1;
}

// Takes over the reference the caller acquired, without raising it again, and releases the one
// held before. Null just lets go.
void ZmfSkeletonRef::Reset(Skeleton* acquired)
{
    if (m_p)
        m_p->Release();
    m_p = acquired;
}

// Without a render server, as when no device was set up, a palette of 24 bones is assumed.
uint32_t ZmfDevicePaletteSize() { return g_pRenderSg ? g_pRenderSg->GetBonesPaletteSize() : 24; }

namespace {

// One "CLSK" chunk: the bone collision shapes of a skinned LOD-0 node.
void ReadSkeletonCollision(DataChunk& c, ZmfModelData& model)
{
    uint32_t length = 0, bones = 0;
    std::string meshName;
    if (!Get(c, length) || length >= 256 || !GetSizedText(c, length, meshName))
        return;
    // The lookup needs the node's skeleton in place, so this runs after the loop in
    // ZmfResolveModel that acquires them.
    const int index = model.FindNode(meshName);
    if (index < 0) {
        LogPrint("WARNING: Failed to find mesh <%s> for skeleton collision node", meshName.c_str());
        return;
    }
    ZmfNodeRecord& node = model.nodes[size_t(index)];
    Skeleton* skeleton = node.skeletonRef.Get();
    if (node.skeletonCollision) {
        LogPrint("WARNING: Skeleton collision node already exist for mesh <%s>", meshName.c_str());
        return;
    }
    if (!skeleton) {
        LogPrint("WARNING: Skeleton not found for skeleton collision node <%s>", meshName.c_str());
        return;
    }
    if (!Get(c, bones) || bones == 0)
        return;
    auto collision = std::make_unique<SkeletonCollision>();
    // A plain pointer: the skeleton is kept alive by the reference in the same node record.
    collision->m_Skeleton = skeleton;
    DataChunk child;
    // Bones past the stored count are not read.
    while (!c.IsEnd() && collision->m_Bones.size() < bones && c.GetNextChunk(child)) {
        if (child.GetId() != ZmfId("CSHP")) {
            LogPrint("WARNING: Unknown skeleton collision chunk 0x%X %d", child.GetId(), int(child.GetSize()));
            continue;
        }
        uint32_t code = 0, nameLength = 0, type = 0;
        std::string boneName;
        if (!Get(child, code) || !Get(child, nameLength) || !GetSizedText(child, nameLength, boneName) ||
            !Get(child, type))
            continue;
        // The file names the bone, and its index comes from the skeleton actually loaded, so a
        // skeleton with another bone order still matches.
        const int bone = skeleton->FindBone(boneName.c_str());
        if (bone < 0) {
            LogPrint("WARNING: Failed to find bone <%s> for collision node <%s>", boneName.c_str(), meshName.c_str());
            continue;
        }
        if (type != 3) {
            LogPrint("WARNING: Unsupported collision shape for collision node <%s,%s>", boneName.c_str(),
                     meshName.c_str());
            continue;
        }
        SkeletonCollisionBone sb;
        sb.Collision = std::make_unique<CollisionMesh>();
        // A bone shape has nothing to borrow from: it needs faces and vertices of its own.
        if (!sb.Collision->LoadFromChunk(child.GetCurrent(), child.GetRemaining()) || !sb.Collision->Faces ||
            !sb.Collision->Vertices) {
            LogPrint("WARNING: Failed to initialize collision mesh <%s> for collision node <%s>", boneName.c_str(),
                     meshName.c_str());
            continue;
        }
        sb.BoneIndex = bone;
        sb.Name = skeleton->GetBoneName(bone);
        sb.ShapeCode = code;
        collision->m_Bones.push_back(std::move(sb));
    }
    if (collision->m_Bones.empty()) {
        LogPrint("WARNING: Failed to load skeleton collision <%s>, no bones loaded", meshName.c_str());
        return;
    }
    // Attached only once at least one bone was read, so a node never carries an empty collision.
    node.skeletonCollision = std::move(collision);
}

}  // namespace

std::string ZmfSkeletonFile(const ZmfModelData& model, const std::string& name)
{
    // A bare name is looked for beside the model first, as given and with ".skl".
    if (model.folder.empty() || name.find_first_of(":\\/") != std::string::npos)
        return name;
    // For folder "models/" and name "hero" this tries "models/hero", then "models/hero.skl", and
    // at last returns "hero" itself. The files are opened merely to see that they exist.
    for (const std::string& candidate : {model.folder + name, model.folder + name + ".skl"})
        if (IFileStream* stream = VFS_OpenFile(candidate.c_str(), VFS_OPEN_EXISTING)) {
            VFS_CloseFile(stream);
            return candidate;
        }
    return name;
}

// Completes a model that has been read: skeletons first, then skin infos and bone collisions,
// which need them, and last the bone attachments. A skeleton already held is not acquired again.
void ZmfResolveModel(ZmfModelData& model, uint32_t paletteSize)
{
    // Attachments are resolved among the level 0 nodes alone; clamping covers an empty model or a
    // negative count.
    const size_t count = std::min(model.nodes.size(), size_t(std::max(model.nodeCount, 0)));
    // Every level's skinned records get their skeleton and skin info.
    for (ZmfNodeRecord& n : model.nodes) {
        if (!n.skeleton.empty() && !n.bones.empty() && !n.skeletonRef.Get())
            n.skeletonRef.Reset(Skeleton::Acquire(ZmfSkeletonFile(model, n.skeleton).c_str()));
        // Stored palettes split for another palette size are left; the mesh splits its own later.
        if (!n.paletteData || n.paletteSize > paletteSize || n.paletteSize + zmf::kPaletteWindow < paletteSize)
            continue;
        // Reached when the stored palette fits: one made for 24 bones is skipped on a device with
        // 20, and so is one smaller than the device's size by more than kPaletteWindow.
        SkinMeshData shape;
        shape.name = n.name;
        shape.skeletonBones = n.skeletonRef.Get() ? uint32_t(n.skeletonRef.Get()->GetNumBones()) : 0;
        shape.groups.resize(n.groups.size());
        auto info = std::make_unique<SkinInfo>();
        if (!info->Load(n.paletteData, n.paletteBytes, shape)) {
            LogPrint("WARNING: Failed to load skin info for <%s>..", n.name.c_str());
            continue;
        }
        n.skinInfo = std::move(info);
        // The stored slots index these palettes.
        if (!n.packed.empty())
            n.packed = std::move(n.paletteWords);
    }
    for (DataChunk& c : model.skeletonCollisions)
        ReadSkeletonCollision(c, model);
    // The chunks are used up; clearing them keeps a second call from reading them again.
    model.skeletonCollisions.clear();
    // "mesh:bone": the first skinned node of that name without regard to case; its number among the
    // skinned nodes is the instance's skeleton context that animates the bone.
    for (size_t i = 0; i < count; ++i) {
        ZmfNodeRecord& n = model.nodes[i];
        n.boneAttach = -1;
        // The last colon separates the two, so a mesh name may contain one: "a:b:c" means mesh
        // "a:b" and bone "c".
        const size_t colon = n.attach.rfind(':');
        if (colon == std::string::npos)
            continue;
        const std::string mesh = n.attach.substr(0, colon), bone = n.attach.substr(colon + 1);
        int context = 0;
        for (size_t j = 0; j < count; ++j) {
            const Skeleton* skeleton = model.nodes[j].skeletonRef.Get();
            if (!skeleton)
                continue;
            if (vscript::EqualsNoCase(model.nodes[j].name, mesh)) {
                const int b = skeleton->FindBone(bone.c_str());
                if (b >= 0 && context < zmf::kMaxSkeletonContexts) {
                    // The context sits in the low 16 bits and the bone above them. If nodes 1 and
                    // 4 are skinned, node 4 is context 1, and its bone 7 gives 0x00070001. The
                    // node now follows a bone, so it can no longer be static.
                    n.boneAttach = context | b << 16;
                    n.isStatic = false;
                }
                // The search ends at the first skinned node of that name even if it lacks the
                // bone; boneAttach then stays -1.
                break;
            }
            ++context;
        }
    }
}

namespace {

// The model's root chunk (already checked to be a non-empty "ZMF1" chunk held whole).
bool ReadRoot(const char* fileName, ZmfModelData& out)
{
    if (Reader(out, fileName).Read(out.root))
        return true;
    // Drops everything read so far, so a caller never sees a half-filled model.
    out = ZmfModelData();
    return false;
}

bool CheckRoot(uint32_t id, bool whole, uint32_t rootSize, const char* fileName)
{
    if (id != ZmfId("ZMF1") || !whole) {
        LogPrint("ZmfLoader:: Unknown data chunk <%s> %d", fileName, int(id));
        return false;
    }
    if (rootSize == 0) {
        LogPrint("ZmfLoader:: Data chunk is zero sized <%s>", fileName);
        return false;
    }
    return true;
}

// What follows the root: nothing, another chunk (ignored) or the skins document.
void ReadTrailer(const uint8_t* data, size_t size, const char* fileName, ZmfModelData& out)
{
    // The size word of this header is not used: the document is taken to run to the end of the
    // data.
    if (size < 8 || ReadLE32(data) != ZmfId("ZTVS"))
        return;
    size_t pos = 8;
    bool ok = true;
    if (out.version >= zmf::kPadVersion) {
        const uint32_t pad = size - pos >= 4 ? ReadLE32(data + pos) : 0;
        // The pad is compared with what is left after its own word. With 40 bytes in all, 32
        // follow the header and a pad of up to 28 fits; a pad of 4 puts the document at offset 16.
        ok = size - pos >= 4 && pad <= size - pos - 4;
        pos += ok ? 4 + size_t(pad) : 0;
    }
    // The document is stored without its magic.
    std::string doc;
    if (ok) {
        // ReadBytes is given a document that begins with its magic, so the four bytes are put back
        // in front.
        doc.resize(4);
        std::memcpy(doc.data(), &vscript::kMagic, 4);
        doc.append(reinterpret_cast<const char*>(data + pos), size - pos);
    }
    VScript script;
    if (ok && script.ReadBytes(doc.data(), doc.size(), fileName)) {
        out.hasScript = true;
        for (int i = 0; i < script.GetNumBlocks(); ++i) {
            const VScriptBlock* block = script.GetBlockAt(i);
            if (!vscript::EqualsNoCase(block->GetName(), "skin"))
                continue;
            // skins and skinSet stay parallel: entry i of one is the block id of entry i of the
            // other. Blocks of other names are ignored.
            out.skins.push_back(block->GetId());
            out.skinSet.push_back(std::make_unique<Skin>());
            out.skinSet.back()->Load(block);
        }
    } else {
        // A document that cannot be read costs the skins, not the model.
        LogPrint("WARNING: Failed to load VScript in ZMF <%s>", fileName);
    }
}

}  // namespace

namespace {

// The folder keeps its final separator so that a name can be appended directly:
// "pak:models/box.zmf" gives "pak:models/", "pak:box.zmf" gives "pak:", and "box.zmf" gives an
// empty string.
std::string ZmfFolderOf(const char* fileName)
{
    const std::string name = fileName ? fileName : "";
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        return name.substr(0, slash + 1);
    const size_t colon = name.find(':');
    return colon != std::string::npos ? name.substr(0, colon + 1) : std::string();
}

}  // namespace

bool ZmfReadModel(const uint8_t* data, size_t size, const char* fileName, ZmfModelData& out, bool resolve)
{
    out = ZmfModelData();
    const uint32_t id = size >= 8 ? ReadLE32(data) : 0;
    const uint32_t rootSize = size >= 8 ? ReadLE32(data + 4) : 0;
    // The root size is compared with size - 8 instead of adding 8 to it, which could wrap; the
    // first test keeps that subtraction from going below zero.
    if (!CheckRoot(id, size >= 8 && rootSize <= size - 8, rootSize, fileName))
        return false;
    auto image = std::make_shared<DataChunk>();
    image->Allocate(id, rootSize, data + DataChunk::kHeaderSize);
    out.root.Attach(*image);
    // The model shares ownership of the image, because its root and the arrays found in it refer
    // to that memory.
    out.image = std::move(image);
    if (!ReadRoot(fileName, out))
        return false;
    out.folder = ZmfFolderOf(fileName);
    const size_t pos = DataChunk::kHeaderSize + size_t(rootSize);
    ReadTrailer(data + pos, size - pos, fileName, out);
    // Without resolve, skeletons, skin infos and bone attachments stay unset and the bone
    // collision chunks stay queued, so ZmfResolveModel can still be called later.
    if (resolve)
        ZmfResolveModel(out, ZmfDevicePaletteSize());
    return true;
}

bool ZmfReadFileBytes(const char* fileName, std::vector<uint8_t>& out)
{
    out.clear();
    if (!fileName || !*fileName)
        return false;
    IFileStream* stream = VFS_OpenFile(fileName, VFS_OPEN_EXISTING);
    if (!stream)
        return false;
    const uint32_t size = stream->GetSize();
    bool ok = size <= (1u << 31);
    if (ok) {
        out.resize(size);
        // An empty file succeeds with an empty vector; only a failed open, an excessive size or a
        // failed read gives false.
        ok = size == 0 || stream->Read(out.data(), size) != 0;  // 1 when every byte was read
    }
    VFS_CloseFile(stream);
    if (!ok)
        out.clear();
    return ok;
}

bool ZmfLoadModelFile(const char* fileName, ZmfModelData& out)
{
    out = ZmfModelData();
    if (!fileName || !*fileName)
        return false;
    IFileStream* stream = VFS_OpenFile(fileName, VFS_OPEN_EXISTING);
    if (!stream)
        return false;
    // The root is read in one go into the image the arrays are read from in place; only the small
    // trailer is read apart from it.
    auto image = std::make_shared<DataChunk>();
    const bool whole = DataChunk::ReadChunk(stream, *image);
    bool ok = CheckRoot(image->GetId(), whole, image->GetSize(), fileName);
    if (ok) {
        // Attach has to come before the move, which leaves image null.
        out.root.Attach(*image);
        out.image = std::move(image);
        ok = ReadRoot(fileName, out);
    }
    if (ok) {
        // After the root was read the stream stands right behind it, so the trailer is whatever
        // remains up to the file's size.
        const uint32_t end = stream->Tell(), size = stream->GetSize();
        std::vector<uint8_t> trailer(size > end ? size - end : 0);
        // A trailer that cannot be read is passed over, and the model still loads, without skins
        // of its own.
        if (!trailer.empty() && stream->Read(trailer.data(), uint32_t(trailer.size())) != 0)
            ReadTrailer(trailer.data(), trailer.size(), fileName, out);
    }
    VFS_CloseFile(stream);
    if (ok) {
        // The folder must be set before resolving, since ZmfSkeletonFile looks for skeletons
        // beside the model.
        out.folder = ZmfFolderOf(fileName);
        ZmfResolveModel(out, ZmfDevicePaletteSize());
    }
    return ok;
}

}  // namespace Zint
