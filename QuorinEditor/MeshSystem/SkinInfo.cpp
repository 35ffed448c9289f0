/*
 * Splits the groups of a skinned mesh so that each draws from a limited bone palette, and turns a
 * group's palette into shader matrix rows. The palettes come from one of two sources, a stored
 * chunk through Load or a fresh split of the mesh, and both fill the same members: one flat list
 * of skeleton bones and a start and count per group. Palette and BuildPaletteMatrices then read
 * that list by group index, so the index must refer to the groups of the mesh that was loaded or
 * split. The split collects its whole result in local arrays and touches the mesh and the members
 * after the last point of failure.
 */
#include "MeshSystem/SkinInfo.h"

#include <algorithm>
#include <cstring>

#include "Kernel/Report.h"
#include "MeshSystem/MeshVertexCache.h"
#include "MeshSystem/RecordIO.h"

namespace Zint {

namespace {

// Clamps to the four slots a weight record has, so loops over the slots stay inside bones[4]: 0
// gives 1 and 7 gives 4.
uint32_t UsedSlots(const SkinMeshData& mesh) {
    return mesh.bonesPerVertex < 1 ? 1 : (mesh.bonesPerVertex > 4 ? 4 : mesh.bonesPerVertex);
}

// Every array sized for the vertex count, every group inside the vertex and face arrays, every face
// corner inside its group and every used bone inside the skeleton.
// Without vertex arrays (a caller that copies its own) the weights give the vertex count.
bool MeshIsConsistent(const SkinMeshData& mesh, bool vertexArrays) {
    // VertexCount rounds down, so the exact size test below also catches a partial vertex: 10
    // position floats give 3 vertices, and 9 is not 10.
    const size_t vertices = vertexArrays ? mesh.VertexCount() : mesh.weights.size();
    if (mesh.weights.size() != vertices) return false;
    if (mesh.texChannels.size() > 4) return false;
    if (vertexArrays) {
        if (mesh.positions.size() != vertices * 3) return false;
        if (!mesh.normals.empty() && mesh.normals.size() != vertices * 3) return false;
        if (!mesh.tangents.empty() && mesh.tangents.size() != vertices * 4) return false;
        for (const auto& channel : mesh.texChannels)
            if (channel.size() != vertices * 2) return false;
    }
    if (mesh.faces.size() % 3 != 0) return false;
    const size_t faces = mesh.faces.size() / 3;
    for (const SkinMeshGroup& g : mesh.groups) {
        if (size_t(g.firstVertex) + g.vertexCount > vertices || size_t(g.firstFace) + g.faceCount > faces) return false;
        // Face corners are 16-bit and relative to the group, so they can address at most 65536
        // vertices. The split also relies on this when it narrows new local indices to uint16_t.
        if (g.vertexCount > 65536) return false;
        for (size_t i = size_t(g.firstFace) * 3; i < (size_t(g.firstFace) + g.faceCount) * 3; ++i)
            if (mesh.faces[i] >= g.vertexCount) return false;
    }
    // Bones in the used slots are checked even where their weight is 0, because the split gives
    // those a palette slot too. The kMaxJoints bound keeps the split's per-bone tables in range.
    const uint32_t slots = UsedSlots(mesh);
    for (const SkinVertexWeights& w : mesh.weights)
        for (uint32_t k = 0; k < slots; ++k)
            if (w.bones[k] >= mesh.skeletonBones || w.bones[k] >= SkinInfo::kMaxJoints) return false;
    return true;
}

// The faces of every group in vertex-cache order (each group's faces stay within its range).
std::vector<uint16_t> CacheOrderedFaces(const SkinMeshData& mesh) {
    // Works on a copy, so a split that is refused later leaves the mesh's own face order alone.
    // Faces outside the groups keep their place.
    std::vector<uint16_t> out = mesh.faces;
    for (const SkinMeshGroup& g : mesh.groups) {
        const uint16_t* src = mesh.faces.data() + size_t(g.firstFace) * 3;
        // order[i] names the old face that moves to place i: an order of 2, 0, 1 puts old face 2
        // first. Reading from the mesh and writing to the copy means no face is overwritten before
        // it is read.
        const std::vector<uint32_t> order = VertexCacheFaceOrder(src, g.faceCount, g.vertexCount);
        uint16_t* dst = out.data() + size_t(g.firstFace) * 3;
        for (size_t i = 0; i < order.size(); ++i)
            for (int c = 0; c < 3; ++c) dst[i * 3 + c] = src[size_t(order[i]) * 3 + c];
    }
    return out;
}

// A run of consecutive faces of one old group, endFace excluded, with the bones they need. A
// bone's position in the list is its palette slot.
struct BonePalette {
    std::vector<uint16_t> bones;
    uint32_t firstFace = 0, endFace = 0;  // relative to the group
};

}  // namespace

// Slots 1, 2, 3, 4 pack to 0x04010203. Each slot has one byte, so a slot number must stay below
// 256.
uint32_t PackPaletteSlots(const uint8_t slots[4]) {
    return uint32_t(slots[0]) << 16 | uint32_t(slots[1]) << 8 | uint32_t(slots[2]) | uint32_t(slots[3]) << 24;
}

bool SkinInfo::Load(const uint8_t* data, size_t size, const SkinMeshData& mesh) {
    // A refusal also drops palettes held from before, so after a failed load every group query
    // answers as for an object with no groups.
    auto refuse = [&](const char* why) {
        LogPrint("WARNING: Bad bone palettes of <%s> (%s), dropped\n", mesh.name.c_str(), why);
        m_BoneRemap.clear();
        m_Groups.clear();
        m_PaletteSize = 0;
        return false;
    };
    if (mesh.skeletonBones == 0) return refuse("no skeleton");
    RecordReader in(data, size);
    int32_t n = 0, g = 0;
    if (!(in.I32(n) && in.I32(g))) return refuse("truncated");
    if (g < 0 || g >= kMaxGroups + 1) return refuse("group count");
    if (size_t(g) != mesh.groups.size()) return refuse("group count");
    // The bytes of both arrays are confirmed here, before anything is allocated from n, which is
    // why the reads below do not test their results.
    if (n < 0 || !in.HasArray(size_t(n), 2) || !in.Has(size_t(n) * 2 + size_t(g) * 4)) return refuse("truncated");
    std::vector<uint16_t> remap(static_cast<size_t>(n));
    for (uint16_t& bone : remap) {
        in.U16(bone);
        if (bone >= mesh.skeletonBones) return refuse("bone index");
    }
    std::vector<Range> groups(static_cast<size_t>(g));
    uint32_t start = 0;
    for (auto& r : groups) {
        in.I32(r.count);
        // start never exceeds n, so the subtraction cannot wrap. With n = 5 and a first count of
        // 3, the second group may take at most 2 entries. Counts that add up to less than n are
        // accepted.
        if (r.count < 0 || r.count > kMaxPalette || uint32_t(r.count) > uint32_t(n) - start) return refuse("group entries");
        r.start = start;
        start += uint32_t(r.count);
    }
    m_BoneRemap = std::move(remap);
    m_Groups = std::move(groups);
    // After a load the palette size is the largest count found, whereas a split stores the limit
    // it was asked for.
    m_PaletteSize = 0;
    for (const Range& r : m_Groups)
        if (r.count > m_PaletteSize) m_PaletteSize = r.count;
    return true;
}

bool SkinInfo::SplitBonePalettesByFaces(SkinMeshData& mesh, int paletteSize, bool cacheOrder) {
    return SplitBonePalettesByFaces(mesh, paletteSize, cacheOrder, nullptr);
}

bool SkinInfo::SplitBonePalettesByFaces(SkinMeshData& mesh, int paletteSize, bool cacheOrder,
                                        std::vector<uint32_t>* sourceOfVertex) {
    if (mesh.skeletonBones == 0 || mesh.groups.empty()) return false;
    // The limit itself is refused, so 255 is the largest size accepted here and each slot number
    // fits the byte it is stored in.
    if (paletteSize <= 0 || paletteSize >= kMaxPalette) {
        LogPrint("WARNING: Bad bones palette size %d for <%s>\n", paletteSize, mesh.name.c_str());
        return false;
    }
    // A null sourceOfVertex means the mesh's own vertex arrays are checked and rewritten.
    // Otherwise they are left as they are, and the caller rebuilds its arrays from the returned
    // indices.
    const bool vertexArrays = sourceOfVertex == nullptr;
    if (!MeshIsConsistent(mesh, vertexArrays)) {
        LogPrint("WARNING: Bad skinning data of <%s>\n", mesh.name.c_str());
        return false;
    }
    const uint32_t slots = UsedSlots(mesh);
    std::vector<uint16_t> ordered;
    if (cacheOrder) ordered = CacheOrderedFaces(mesh);
    const std::vector<uint16_t>& faces = cacheOrder ? ordered : mesh.faces;

    // Parallel arrays with one entry per new vertex: the old vertex it copies and its packed
    // slots. Both branches below fill them in the order of the new vertices.
    std::vector<uint32_t> sources, packed;
    sources.reserve(mesh.weights.size());
    packed.reserve(mesh.weights.size());
    std::vector<SkinMeshGroup> newGroups;
    std::vector<uint16_t> newFaces;
    std::vector<uint16_t> remap;
    std::vector<Range> ranges;
    // Slot of each skeleton bone in the palette being built, -1 when it has none. Whoever fills
    // entries must set them back to -1 before the next palette starts, or bones would seem present
    // in a palette that lacks them.
    std::vector<int16_t> slotOf(kMaxJoints, -1);
    std::vector<int32_t> local;
    if (mesh.skeletonBones <= uint32_t(paletteSize)) {
        // Every bone of the skeleton fits one palette: each group stays whole, its palette the bones in
        // the order its corners first name them (as the greedy split lists them), its vertices in
        // first-use order; one pass a group.
        if (mesh.groups.size() > size_t(kMaxGroups)) {
            LogPrint("WARNING: <%s> needs %zu bone palettes, more than %d\n", mesh.name.c_str(), mesh.groups.size(),
                     kMaxGroups);
            return false;
        }
        size_t cornerTotal = 0;
        for (const SkinMeshGroup& g : mesh.groups) cornerTotal += size_t(g.faceCount) * 3;
        newFaces.resize(cornerTotal);
        uint16_t* nextCorner = newFaces.data();
        std::vector<uint16_t> bones;
        uint32_t vertexTotal = 0, faceTotal = 0;
        for (const SkinMeshGroup& g : mesh.groups) {
            // Starts with no vertices; the count grows as corners bring in new ones. Vertices that
            // no face uses are therefore dropped from the result.
            SkinMeshGroup ng{g.material, vertexTotal, 0, faceTotal, g.faceCount};
            local.assign(g.vertexCount, -1);
            int32_t* const localOf = local.data();
            int16_t* const slotOfBone = slotOf.data();
            bones.clear();
            const uint16_t* const groupCorners = faces.data() + size_t(g.firstFace) * 3;
            for (size_t c = 0, n = size_t(g.faceCount) * 3; c < n; ++c) {
                const uint16_t rel = groupCorners[c];
                // The first use of a vertex gives it the next local index, and later corners reuse
                // it: corners 5, 2, 5 become 0, 1, 0.
                if (localOf[rel] < 0) {
                    localOf[rel] = int32_t(ng.vertexCount++);
                    const size_t src = size_t(g.firstVertex) + rel;
                    const SkinVertexWeights& w = mesh.weights[src];
                    uint8_t slot[4] = {0, 0, 0, 0};
                    for (uint32_t k = 0; k < slots; ++k) {
                        const uint16_t b = w.bones[k];
                        if (slotOfBone[b] < 0) {
                            slotOfBone[b] = int16_t(bones.size());
                            bones.push_back(b);
                        }
                        slot[k] = uint8_t(slotOfBone[b]);
                    }
                    sources.push_back(uint32_t(src));
                    packed.push_back(PackPaletteSlots(slot));
                }
                *nextCorner++ = uint16_t(localOf[rel]);
            }
            // Resets just the entries this group set, which avoids clearing the table of
            // kMaxJoints for each group.
            for (uint16_t b : bones) slotOf[b] = -1;
            ranges.push_back({int32_t(bones.size()), uint32_t(remap.size())});
            remap.insert(remap.end(), bones.begin(), bones.end());
            vertexTotal += ng.vertexCount;
            faceTotal += ng.faceCount;
            newGroups.push_back(ng);
        }
    } else {
        // Greedy split of every group in face order.
        std::vector<std::vector<BonePalette>> palettes(mesh.groups.size());
        size_t total = 0;
        // The face that last listed each bone: a face's bones in first-seen order without a search.
        std::vector<uint32_t> listedBy(kMaxJoints, 0);
        uint32_t faceMark = 0;
        // The palette that already holds every bone of a vertex (marks count up, one a palette opened): a
        // face of three such vertices needs nothing and fits, so it is passed over.
        std::vector<uint32_t> heldBy(mesh.weights.size(), 0);
        uint32_t paletteMark = 0;
        for (size_t gi = 0; gi < mesh.groups.size(); ++gi) {
            const SkinMeshGroup& g = mesh.groups[gi];
            BonePalette open;
            ++paletteMark;
            for (uint32_t f = 0; f < g.faceCount; ++f) {
                const uint16_t* corners = &faces[(size_t(g.firstFace) + f) * 3];
                const size_t v0 = g.firstVertex + corners[0], v1 = g.firstVertex + corners[1], v2 = g.firstVertex + corners[2];
                if (heldBy[v0] == paletteMark && heldBy[v1] == paletteMark && heldBy[v2] == paletteMark) continue;
                // Three corners with up to four slots each give at most 12 distinct bones.
                uint16_t bones[12];
                int numBones = 0;
                const size_t faceVertices[3] = {v0, v1, v2};
                // The face's bones in first-seen order; a vertex the open palette holds adds none it lacks.
                auto listFaceBones = [&](bool skipHeld) {
                    numBones = 0;
                    // When the counter wraps to 0 the table is cleared and counting restarts at 1,
                    // since stale entries could otherwise equal a new mark and hide a bone.
                    if (++faceMark == 0) {
                        std::fill(listedBy.begin(), listedBy.end(), 0u);
                        faceMark = 1;
                    }
                    for (int c = 0; c < 3; ++c) {
                        if (skipHeld && heldBy[faceVertices[c]] == paletteMark) continue;
                        const SkinVertexWeights& w = mesh.weights[faceVertices[c]];
                        for (uint32_t k = 0; k < slots; ++k) {
                            const uint16_t b = w.bones[k];
                            if (listedBy[b] != faceMark) {
                                listedBy[b] = faceMark;
                                bones[numBones++] = b;
                            }
                        }
                    }
                };
                auto countMissing = [&] {
                    int n = 0;
                    for (int i = 0; i < numBones; ++i) n += slotOf[bones[i]] < 0;
                    return n;
                };
                listFaceBones(true);
                int missing = countMissing();
                // A face that fits needs only the bones it lacks; one that opens a palette needs all of them.
                if (int(open.bones.size()) + missing > paletteSize) {
                    // The first list left out the bones of vertices the open palette holds. A new
                    // palette starts empty, so it needs the full list; without this it would lack
                    // those bones.
                    listFaceBones(false);
                    missing = countMissing();
                }
                // Such a face cannot fit even an empty palette. Testing this before the palette is
                // closed also ensures that an empty palette is never closed here.
                if (numBones > paletteSize) {
                    LogPrint("WARNING: A face of <%s> needs %d bones, more than the palette of %d\n", mesh.name.c_str(),
                             numBones, paletteSize);
                    return false;
                }
                // With a palette size of 4, open bones 1, 2, 3 and a face needing 3, 4, 5, two
                // bones are missing and 3 + 2 exceeds 4. The open palette ends before this face,
                // and a new one starts with 3, 4, 5.
                if (int(open.bones.size()) + missing > paletteSize) {
                    open.endFace = f;
                    for (uint16_t b : open.bones) slotOf[b] = -1;
                    palettes[gi].push_back(std::move(open));
                    open = BonePalette{};
                    open.firstFace = f;
                    // A new mark makes all heldBy entries stale at once, so vertices used before
                    // the cut are examined again for the new palette.
                    ++paletteMark;
                }
                for (int i = 0; i < numBones; ++i) {
                    if (slotOf[bones[i]] >= 0) continue;
                    slotOf[bones[i]] = int16_t(open.bones.size());
                    open.bones.push_back(bones[i]);
                }
                heldBy[v0] = heldBy[v1] = heldBy[v2] = paletteMark;
            }
            // The last palette takes the remaining faces. A group without faces still gets one
            // empty palette, so it survives as an empty group with its material.
            open.endFace = g.faceCount;
            for (uint16_t b : open.bones) slotOf[b] = -1;
            if (g.faceCount > 0 || palettes[gi].empty()) palettes[gi].push_back(std::move(open));
            total += palettes[gi].size();
        }
        // The limit applies to the whole mesh, not to each old group, and is tested before any
        // output is built.
        if (total > size_t(kMaxGroups)) {
            LogPrint("WARNING: <%s> needs %zu bone palettes, more than %d\n", mesh.name.c_str(), total, kMaxGroups);
            return false;
        }

        // Rebuild: one new group per palette, its vertices copied once each with their palette slots. The
        // source vertex and slots of every new vertex first, then each array filled in one pass.
        size_t cornerTotal = 0;
        for (const std::vector<BonePalette>& ps : palettes)
            for (const BonePalette& p : ps) cornerTotal += size_t(p.endFace - p.firstFace) * 3;
        newFaces.resize(cornerTotal);
        uint16_t* nextCorner = newFaces.data();
        uint32_t vertexTotal = 0, faceTotal = 0;
        for (size_t gi = 0; gi < mesh.groups.size(); ++gi) {
            const SkinMeshGroup& g = mesh.groups[gi];
            for (const BonePalette& p : palettes[gi]) {
                // Restores the slot table from the finished palette, so the slots packed below
                // match the order in which the bones are appended to remap.
                for (size_t i = 0; i < p.bones.size(); ++i) slotOf[p.bones[i]] = int16_t(i);
                SkinMeshGroup ng{g.material, vertexTotal, 0, faceTotal, p.endFace - p.firstFace};
                // The local numbering restarts for each palette, so a vertex used on both sides of
                // a cut is copied into both new groups with slots for each. Within one palette it
                // is copied once.
                local.assign(g.vertexCount, -1);
                int32_t* const localOf = local.data();
                const uint16_t* const groupCorners = faces.data() + size_t(g.firstFace) * 3;
                for (uint32_t f = p.firstFace; f < p.endFace; ++f) {
                    for (int c = 0; c < 3; ++c) {
                        const uint16_t rel = groupCorners[size_t(f) * 3 + size_t(c)];
                        if (localOf[rel] < 0) {
                            localOf[rel] = int32_t(ng.vertexCount++);
                            const size_t src = size_t(g.firstVertex) + rel;
                            const SkinVertexWeights& w = mesh.weights[src];
                            uint8_t s[4] = {0, 0, 0, 0};
                            for (uint32_t k = 0; k < slots; ++k) s[k] = uint8_t(slotOf[w.bones[k]]);
                            sources.push_back(uint32_t(src));
                            packed.push_back(PackPaletteSlots(s));
                        }
                        *nextCorner++ = uint16_t(localOf[rel]);
                    }
                }
                for (uint16_t b : p.bones) slotOf[b] = -1;
                ranges.push_back({int32_t(p.bones.size()), uint32_t(remap.size())});
                remap.insert(remap.end(), p.bones.begin(), p.bones.end());
                vertexTotal += ng.vertexCount;
                faceTotal += ng.faceCount;
                newGroups.push_back(ng);
            }
        }
    }
    const size_t made = sources.size();
    // Taken before the mesh is rewritten, for the comparison and the log at the end.
    const size_t oldGroups = mesh.groups.size(), oldVertices = mesh.weights.size();
    std::vector<SkinVertexWeights> weights;
    weights.reserve(made);
    // The copy keeps the skeleton bone indices in bones; packed alone is replaced and holds the
    // slots in the new group's palette.
    for (size_t i = 0; i < made; ++i) {
        weights.push_back(mesh.weights[sources[i]]);
        weights.back().packed = packed[i];
    }
    if (vertexArrays) {
        // Builds a new array with n floats per vertex taken from the old vertex. An absent array
        // stays empty instead of becoming zeros.
        auto gather = [&](const std::vector<float>& from, size_t n) {
            std::vector<float> to(from.empty() ? 0 : made * n);
            if (!from.empty())
                for (size_t i = 0; i < made; ++i)
                    for (size_t k = 0; k < n; ++k) to[i * n + k] = from[size_t(sources[i]) * n + k];
            return to;
        };
        mesh.positions = gather(mesh.positions, 3);
        mesh.normals = gather(mesh.normals, 3);
        mesh.tangents = gather(mesh.tangents, 4);
        for (std::vector<float>& channel : mesh.texChannels) channel = gather(channel, 2);
    } else {
        *sourceOfVertex = std::move(sources);
    }
    // Nothing below can refuse any more, so the mesh and the palettes change together and new
    // group i matches range i.
    mesh.weights = std::move(weights);
    mesh.faces = std::move(newFaces);
    mesh.groups = std::move(newGroups);
    m_BoneRemap = std::move(remap);
    m_Groups = std::move(ranges);
    m_PaletteSize = paletteSize;
    // A split that only reorders faces or vertices leaves both counts the same and is not logged.
    if (oldGroups != mesh.groups.size() || oldVertices != mesh.weights.size()) {
        LogPrint("SkinInfo: Mesh <%s> splited, max joints per group (%d)\n", mesh.name.c_str(), paletteSize);
        LogPrint("SkinInfo: MeshGroups : %d -> %d\n", int(oldGroups), int(mesh.groups.size()));
        LogPrint("SkinInfo: Vertices   : %d -> %d\n", int(oldVertices), int(mesh.weights.size()));
    }
    return true;
}

// An index out of range counts as an empty palette, which lets BuildPaletteMatrices handle both
// with one test.
int SkinInfo::PaletteCount(int group) const {
    return group >= 0 && group < GroupCount() ? m_Groups[size_t(group)].count : 0;
}

// The pointer leads into the shared bone list, is valid for PaletteCount entries and ends its life
// at the next load or split.
const uint16_t* SkinInfo::Palette(int group) const {
    if (group < 0 || group >= GroupCount() || m_Groups[size_t(group)].count == 0) return nullptr;
    return m_BoneRemap.data() + m_Groups[size_t(group)].start;
}

// Needs room for 12 floats per palette entry in out. An empty palette gives 0, just as a bad group
// does.
int SkinInfo::BuildPaletteMatrices(int group, const float (*boneMatrices)[16], size_t boneCount, float* out) const {
    const int count = PaletteCount(group);
    if (count == 0 || boneMatrices == nullptr || out == nullptr) return 0;
    const uint16_t* palette = Palette(group);
    // All bones are checked before the first write, so a refused call leaves out untouched.
    for (int i = 0; i < count; ++i)
        if (palette[i] >= boneCount) return 0;
    for (int i = 0; i < count; ++i) {
        const float* m = boneMatrices[palette[i]];
        // The source's fourth column is skipped, and its translation in m[12] to m[14] ends up
        // last in each row: a move by 5, 6, 7 lands in out[3], out[7] and out[11] of the entry.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) out[i * 12 + r * 4 + c] = m[c * 4 + r];
    }
    return count * 3;
}

}  // namespace Zint
