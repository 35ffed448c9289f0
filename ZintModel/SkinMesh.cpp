/*
 * Turns a host skin into a bone table, vertex weights, sampled bone tracks and a skeleton file.
 * Build comes first: it gathers the bones, settles their parents, sorts the table and computes the
 * bind pose. The weight collectors and the animation sampler rely on that table, since weights
 * refer to bones by their place in it. Sampling fills the tracks held by the bones, and
 * WriteSkeleton writes the table with or without them. Bind pose and samples go through the same
 * steps, scale removed, then parent-relative if asked, then engine axes, so they can be compared
 * directly.
 */
#include "ZintModel/SkinMesh.h"

#include "ZintModel/AnimTrack.h"
#include "ZintModel/ChunkWriter.h"
#include "ZintModel/ExportLog.h"
#include "ZintModel/SceneEnumerator.h"

#include "Platform/win32/AsciiCase.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Zint::ZintModel {

using namespace Host;

// The matrix is split into its parts and rebuilt from rotation and translation alone, so stretch
// and mirroring are lost along with the scale.
Matrix3 WithoutScale(const Matrix3& m)
{
    AffineParts parts;
    decomp_affine(m, &parts);
    Matrix3 out;
    parts.q.MakeMatrix(out);
    out.SetTrans(parts.t);
    return out;
}

// Both exchanges are needed: together they are a change of basis, so a rotation stays a rotation
// and products carry over. The loop also covers the translation row: a position (1, 2, 3) becomes
// (1, 3, 2). Applying the function twice gives back the input.
Matrix3 EngineAxes(const Matrix3& m)
{
    Matrix3 r = m;
    std::swap(r.m[1], r.m[2]);
    for (Point3& row : r.m)
        std::swap(row.y, row.z);
    return r;
}

namespace {

// A rotation as the skeleton file keeps it: unit length, w not negative.
Quat StoredRotation(const Matrix3& m) { return QuatFromMatrix(m).Normalize(); }

}  // namespace

INode* GetBoneParent(INode* node, Interface* ip)
{
    std::string link;
    if (node->GetUserPropString("Zmf.Bone.Link", link)) {
        if (Ascii::EqualsNoCase(link, "$world"))
            return nullptr;
        // A link to a name the scene does not have, or a call without an interface, falls through
        // to the scene parent.
        if (INode* named = ip ? ip->GetINodeByName(link.c_str()) : nullptr)
            return named;
    }
    return node->GetParentNode();
}

// The result runs from the nearest ancestor upward. If A links to B and B links back to A, a walk
// from A reaches B, finds A already in the chain and, unless A is B's scene parent, records B's
// link as ignored and goes on from B's scene parent. The record is a member, so later walks skip
// the same link.
std::vector<INode*> SkinMesh::BoneAncestors(INode* node, Interface* ip)
{
    // A link back into the chain walked so far (a cycle, or a node linked to itself) is reported once
    // and left out: that node's own parent is taken instead. Scene parents never loop, so every step
    // adds a new node and the walk ends.
    std::vector<INode*> chain{node};
    for (INode* at = node;;) {
        const bool loops = std::find(m_loopLinks.begin(), m_loopLinks.end(), at) != m_loopLinks.end();
        INode* next = loops ? at->GetParentNode() : GetBoneParent(at, ip);
        if (next && std::find(chain.begin(), chain.end(), next) != chain.end() && next != at->GetParentNode()) {
            if (std::find(m_loopLinks.begin(), m_loopLinks.end(), at) == m_loopLinks.end()) {
                m_loopLinks.push_back(at);
                ExportWarning("WARNING: Zmf.Bone.Link of <%s> to <%s> makes a cycle: link ignored", at->GetName(),
                              next->GetName());
            }
            next = at->GetParentNode();
        }
        // The walk also ends at the scene root, which is never a bone parent, and at a scene
        // parent that is already in the chain.
        if (!next || next->IsRootNode() || std::find(chain.begin(), chain.end(), next) != chain.end())
            break;
        chain.push_back(next);
        at = next;
    }
    chain.erase(chain.begin());
    return chain;
}

// Returns -1 for a node that is not in the table. Build changes the order of the table, so an
// index taken before the sort must not be kept.
int SkinMesh::IndexOfBone(const INode* node) const
{
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].node == node)
            return int(i);
    return -1;
}

bool SkinMesh::Build(ISkin* skin, bool relative, INode* meshNode, Interface* ip)
{
    bones.clear();
    m_loopLinks.clear();
    for (int i = 0; skin && i < skin->GetNumBones(); ++i) {
        INode* b = skin->GetBone(i);
        // Null and repeated bones are left out, so a table index can differ from the skin's own
        // bone index, even before the sort.
        if (!b || IndexOfBone(b) >= 0)
            continue;
        SkinBone bone;
        bone.node = b;
        bones.push_back(std::move(bone));
    }
    if (bones.empty())
        return false;
    // The links that close loops are found first, so every walk below sees the same parents; a link
    // left out can close a loop of its own through the node's parent, hence the rounds. The round
    // that finds none walked with the final links: its table ancestors (bone parents followed until
    // a node of the table) are the bones' own.
    std::vector<INode*> tableParent(bones.size(), nullptr);
    // The start value differs from any real count, so at least one round runs. Each node can enter
    // the list of ignored links only once, which bounds the number of rounds.
    for (size_t found = SIZE_MAX; found != m_loopLinks.size();) {
        found = m_loopLinks.size();
        for (size_t i = 0; i < bones.size(); ++i) {
            tableParent[i] = nullptr;
            for (INode* p : BoneAncestors(bones[i].node, ip))
                if (IndexOfBone(p) >= 0) {
                    tableParent[i] = p;
                    break;
                }
        }
    }
    // Parents are held as nodes until the sort is done; only then are they turned into indices,
    // which the sort would otherwise make wrong.
    ArrangeHierarchy(tableParent);
    for (size_t i = 0; i < bones.size(); ++i)
        bones[i].parent = tableParent[i] ? IndexOfBone(tableParent[i]) : -1;
    relativeTransforms = relative;
    if (PropSet(meshNode, "Zmf.BoneInfo")) {
        AppendLogLine("NumBones for (%s): %d", meshNode->GetName(), int(bones.size()));
        for (const SkinBone& b : bones)
            AppendLogLine(" Bone (%s), parent (%s)", b.node ? b.node->GetName() : "null",
                          b.parent >= 0 ? bones[size_t(b.parent)].node->GetName() : "none");
    }
    // The bind pose as BoneTransform gives it at time 0, each bone's world transform taken once.
    std::vector<Matrix3> world(bones.size());
    for (size_t i = 0; i < bones.size(); ++i)
        world[i] = WithoutScale(bones[i].node->GetNodeTM(0));
    for (SkinBone& b : bones) {
        Matrix3 m = world[size_t(&b - bones.data())];
        // With row vectors, the child's world matrix times the parent's inverse gives the child's
        // place in its parent's space. An unrotated parent at x = 10 and child at x = 13 give an
        // offset of 3. A root bone keeps its world transform.
        if (relativeTransforms && b.parent >= 0)
            m = m * world[size_t(b.parent)].Inverse();
        b.bind = EngineAxes(m);
        // This inverts the stored bind transform, so it is parent-relative too when relative
        // transforms are on.
        b.invBind = b.bind.Inverse();
    }
    return true;
}

// The order list is both the result and the queue: each bone placed in it is later visited to
// append its children. With ancestors {1, -1, 1, 0}, the root 1 goes in first, then its children 0
// and 2, then bone 3 below 0, giving 1, 0, 2, 3.
void SkinMesh::ArrangeHierarchy(std::vector<INode*>& tableParent)
{
    // Each bone's table ancestor, by table index (-1 for a root).
    const size_t n = bones.size();
    std::vector<int> ancestor(n, -1);
    for (size_t i = 0; i < n; ++i)
        ancestor[i] = tableParent[i] ? IndexOfBone(tableParent[i]) : -1;
    std::vector<size_t> order;
    order.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (ancestor[i] < 0)
            order.push_back(i);
    // Without a root nothing can be placed, so the table and the parent list stay in their present
    // order, which still match.
    if (order.empty()) {
        ExportWarning("WARNING: No root bone found!");
        return;
    }
    // Level by level: the children of every bone of the previous level, in table order.
    for (size_t level = 0; level < order.size(); ++level)
        for (size_t i = 0; i < n; ++i)
            if (ancestor[i] == int(order[level]))
                order.push_back(i);
    if (order.size() < n) {
        // Bones on a cycle of bone parents cannot be placed: they stay behind the others.
        ExportWarning("WARNING: Generic error in SkinMesh::ArrangeHierarchy()");
        // Marks what has been placed so that each bone is in the order exactly once; the moves
        // below would otherwise take one bone twice or lose one.
        std::vector<bool> placed(n, false);
        for (size_t i : order)
            placed[i] = true;
        for (size_t i = 0; i < n; ++i)
            if (!placed[i])
                order.push_back(i);
    }
    std::vector<SkinBone> arranged;
    std::vector<INode*> parents;
    arranged.reserve(n);
    parents.reserve(n);
    // Bones and parents are moved in step, because the caller pairs them by index afterwards.
    for (size_t i : order) {
        arranged.push_back(std::move(bones[i]));
        parents.push_back(tableParent[i]);
    }
    bones = std::move(arranged);
    tableParent = std::move(parents);
}

Matrix3 SkinMesh::BoneTransform(const SkinBone& bone, TimeValue t) const
{
    // The scale is removed from bone and parent separately, before the division, so a scaled
    // parent does not stretch or shrink the child's offset.
    Matrix3 m = WithoutScale(bone.node->GetNodeTM(t));
    if (relativeTransforms && bone.parent >= 0)
        m = m * WithoutScale(bones[size_t(bone.parent)].node->GetNodeTM(t)).Inverse();
    return EngineAxes(m);
}

void SkinMesh::Collect(int count, INode* node, ISkin* skin, int bonesPerVertex, std::vector<SkinWeight>& out) const
{
    // The output gets one entry per vertex even when the skin gives no data; such entries have a
    // count of 0.
    out.assign(size_t(std::max(count, 0)), SkinWeight());
    ISkinContextData* data = skin ? skin->GetContextInterface(node) : nullptr;
    if (!data)
        return;
    const int points = data->GetNumPoints();
    if (points != count)
        ExportWarning("WARNING: Number of verts doesn't equal number of points in skin (%d,%d)", count, points);
    // The limit is capped at four because SkinWeight has room for four. This local hides the
    // member of the same name, which holds the number actually reached.
    const int maxInfluences = std::min(bonesPerVertex, 4);
    std::vector<int> missing;
    // The table index of each skin bone, looked up once (-2: not yet).
    std::vector<int> tableIndex(size_t(std::max(skin->GetNumBones(), 0)), -2);
    // The lookup is a linear search, so its answer is cached per skin bone. -1 is a real answer,
    // meaning not in the table, hence the separate -2 for an entry not yet looked up. An index
    // beyond the cache is searched directly.
    auto indexOfSkinBone = [&](int skinBone) {
        if (size_t(skinBone) >= tableIndex.size())
            return IndexOfBone(skin->GetBone(skinBone));
        int& index = tableIndex[size_t(skinBone)];
        if (index == -2)
            index = IndexOfBone(skin->GetBone(skinBone));
        return index;
    };
    for (int p = 0; p < points; ++p) {
        constexpr int kAtOnce = 8;
        int pointBones[kAtOnce];
        float pointWeights[kAtOnce];
        // The count can be larger than the arrays: they hold the first eight influences, and the
        // loop below asks for the others one by one.
        const int n = data->GetPointWeights(p, pointBones, pointWeights, kAtOnce);
        if (n <= 0)
            continue;
        // Points beyond the vertex count have no entry to fill; they still go through the slower
        // loop so that they are reported.
        SkinWeight* const v = p < count ? &out[size_t(p)] : nullptr;
        // The usual point: every bone in the skeleton, a weight of at least 0.0001 each, no bone twice
        // and no more than the vertex takes; its weights are taken as they are.
        if (v && n <= maxInfluences && n <= kAtOnce) {
            int bone[kAtOnce];
            bool plain = true;
            for (int i = 0; i < n && plain; ++i) {
                bone[i] = pointBones[i] < 0 ? -1 : indexOfSkinBone(pointBones[i]);
                plain = bone[i] >= 0 && pointWeights[i] >= 0.0001f;
                for (int j = 0; j < i && plain; ++j)
                    plain = bone[j] != bone[i];
            }
            // Nothing is stored until all influences have passed, so a point that fails halfway
            // reaches the general loop with an empty entry.
            if (plain) {
                for (int i = 0; i < n; ++i) {
                    v->bones[i] = bone[i];
                    v->weights[i] = pointWeights[i];
                }
                v->count = n;
                continue;
            }
        }
        for (int i = 0; i < n; ++i) {
            const int skinBone = i < kAtOnce ? pointBones[i] : data->GetAssignedBone(p, i);
            if (skinBone < 0)
                continue;
            const int bone = indexOfSkinBone(skinBone);
            if (bone < 0) {
                // A missing bone is reported once per call, not once per vertex that it
                // influences.
                if (std::find(missing.begin(), missing.end(), skinBone) == missing.end()) {
                    missing.push_back(skinBone);
                    ExportWarning("WARNING: Bone %d of the skin of %s is not in its skeleton, its weights are left out",
                                  skinBone, node->GetName());
                }
                continue;
            }
            if (!v) {
                ExportWarning("WARNING: Incorrect vertex(%d) index for bone(%d), node(%s)", p, bone, node->GetName());
                continue;
            }
            // Places go to the influences that come first, whatever their weights. With a limit of
            // 2 and weights 0.5, 0.3 and 0.2 the third is left out, and the final pass shares out
            // its 0.2.
            if (v->count >= maxInfluences) {
                ExportWarning("WARNING: Maximum number (%d) of bones per vertex (%d) exceeded", maxInfluences, p);
                continue;
            }
            const float w = i < kAtOnce ? pointWeights[i] : data->GetBoneWeight(p, i);
            // An exact zero is reported, while other weights below 0.0001, negative ones included,
            // are dropped without a message.
            if (w == 0.0f) {
                ExportWarning("WARNING: Zero weight for bone(%d), vertex(%d), node(%s)", bone, p, node->GetName());
                continue;
            }
            if (w < 0.0001f)
                continue;
            // A bone already on the vertex gets the weight added to its place instead of taking a
            // second one.
            int* const found = std::find(v->bones, v->bones + v->count, bone);
            if (found != v->bones + v->count) {
                ExportWarning("WARNING: Dublicate vertex bone assignment, vertex(%d), bone(%d), node(%s)", p, bone,
                              node->GetName());
                v->weights[found - v->bones] += w;
                continue;
            }
            v->bones[v->count] = bone;
            v->weights[v->count] = w;
            ++v->count;
        }
    }
    // Weights short of 1: a single one becomes 1, several share what is missing.
    for (SkinWeight& v : out) {
        float sum = 0;
        for (int i = 0; i < v.count; ++i)
            sum += v.weights[i];
        // Vertices without influences stay empty, and sums of 1 or more are not scaled down. For
        // 0.5 and 0.3 the sum is 0.8, so each gains 0.1 and they end at about 0.6 and 0.4.
        if (v.count == 0 || sum >= 1.0f)
            continue;
        if (v.count == 1)
            v.weights[0] = 1.0f;
        else
            for (int i = 0; i < v.count; ++i)
                v.weights[i] += (1.0f - sum) / float(v.count);
    }
}

// Needs the table from Build. The stored maximum is the largest count found on a vertex, which can
// be lower than the limit passed in.
void SkinMesh::CollectWeights(int count, INode* node, ISkin* skin, int bonesPerVertex)
{
    vertexCount = count;
    Collect(count, node, skin, bonesPerVertex, weights);
    maxInfluences = 0;
    for (const SkinWeight& v : weights)
        maxInfluences = std::max(maxInfluences, int(v.count));
}

// Leaves this mesh's own weights alone and, when it returns false, the output as well. The output
// keeps a plain pointer to this mesh, so the mesh must stay alive and in place while the weights
// are used.
bool SkinMesh::CollectWeightsFor(int count, INode* node, ISkin* skin, int bonesPerVertex, SkinWeights& out) const
{
    if (!skin || !skin->GetContextInterface(node))
        return false;
    out.skin = this;
    out.vertexCount = count;
    Collect(count, node, skin, bonesPerVertex, out.weights);
    out.maxInfluences = 0;
    for (const SkinWeight& v : out.weights)
        out.maxInfluences = std::max(out.maxInfluences, int(v.count));
    return true;
}

void SkinMesh::ExportBoneAnimation(Interface* ip, int step, int frames, INode* meshNode)
{
    if (bones.empty() || !ip)
        return;
    const Interval range = ip->GetAnimRange();
    const int tpf = GetTicksPerFrame();
    // Both ends of the range count: 0 to 1600 ticks at 160 ticks a frame is 1600 / 160 + 1 = 11
    // frames. The subtraction is done in 64 bits so that a very wide range cannot overflow, and at
    // least one frame is sampled.
    int n = int(std::clamp<int64_t>((int64_t(range.End()) - range.Start()) / tpf + 1, 1, INT_MAX));
    // Zero or a negative number, such as the default of -1, means no limit.
    if (frames > 0 && frames < n)
        n = frames;
    // A step of 0 would divide by zero in the remainder test below.
    step = std::max(step, 1);
    char title[300];
    std::snprintf(title, sizeof title, "Export bone anim for '%s'...", meshNode->GetName());
    ip->ProgressStart(title);
    // Old tracks are emptied first, so a second call does not append to them.
    for (SkinBone& b : bones)
        b.positionKeys.clear(), b.rotationKeys.clear();
    for (int frame = 0; frame < n; ++frame) {
        if (frame % 32 == 0)
            ip->ProgressUpdate(100 * frame / n);
        const TimeValue t = range.Start() + frame * tpf;
        // Takes multiples of the step and the frame that reaches the end of the range. With 11
        // frames and a step of 4 these are 0, 4, 8 and 10. When there are fewer frames than the
        // step, all of them are taken.
        if (!(n < step || frame % step == 0 || frame == 0 || t >= range.End()))
            continue;
        // All bones gain one key per sampled frame, so the first bone's track stands for the
        // others.
        if (bones[0].positionKeys.size() == size_t(kMaxTrackKeys)) {
            ExportWarning("WARNING: Bone animation of <%s> stops at frame %d: a track holds at most %d keys",
                          meshNode->GetName(), frame, kMaxTrackKeys);
            break;
        }
        for (SkinBone& b : bones) {
            const Matrix3 m = BoneTransform(b, t);
            const Point3 p = m.GetTrans();
            const Quat q = StoredRotation(m);
            b.positionKeys.push_back({float(t), {p.x, p.y, p.z, 0}, true});
            b.rotationKeys.push_back({float(t), {q.x, q.y, q.z, q.w}, true});
        }
    }
    ip->ProgressUpdate(100, true, "Optimizing bone anim...");
    // A key equal to the one before it (every component within 0.0001) is dropped; the ends stay.
    auto reduce = [](std::vector<BoneKey>& keys, int components) {
        // With fewer than three keys there is nothing between the two ends to drop.
        if (keys.size() < 3)
            return;
        // Each key is compared with its direct neighbour, even if that one was dropped. When an
        // inner key differs, the key before it is kept again, so the change starts where it was
        // sampled. Values 1, 1, 1, 5, 5 first lose keys 1 and 2; key 3 differs and brings key 2
        // back, leaving 0, 2, 3 and 4.
        for (size_t i = 1; i + 1 < keys.size(); ++i) {
            bool same = true;
            for (int c = 0; c < components; ++c)
                same = same && std::fabs(keys[i].value[c] - keys[i - 1].value[c]) < 0.0001f;
            if (same)
                keys[i].keep = false;
            else
                keys[i - 1].keep = true;
        }
    };
    for (SkinBone& b : bones) {
        reduce(b.positionKeys, 3);
        reduce(b.rotationKeys, 4);
    }
    ip->ProgressEnd();
}

// The chunk holds the bone count, the relative flag and then the bones in table order, so a bone's
// parent index refers to its place in the same file.
bool SkinMesh::WriteSkeleton(const std::string& path, bool withAnimation) const
{
    OutFile f;
    ChunkWriter c(f);
    c.Begin("SKEL");
    f.U32(uint32_t(bones.size()));
    f.U8(relativeTransforms ? 1 : 0);
    const float tpf = float(GetTicksPerFrame());
    auto keys = [&](const std::vector<BoneKey>& list, int components) {
        // The number of keys comes before the keys in the file, so the kept ones are counted in a
        // pass of their own.
        uint32_t kept = 0;
        for (const BoneKey& k : list)
            kept += k.keep ? 1 : 0;
        f.U32(kept);
        for (const BoneKey& k : list)
            if (k.keep) {
                // Keys are held in ticks but written in frames: 1600 ticks at 160 a frame become
                // 10.
                f.F32(k.time / tpf);
                for (int i = 0; i < components; ++i)
                    f.F32(k.value[i]);
            }
    };
    for (const SkinBone& b : bones) {
        const std::string name = b.node && *b.node->GetName() ? b.node->GetName() : "null";
        // A long name only causes a warning; it is still passed on in full.
        if (name.size() > 31)
            ExportWarning("WARNING: Bone name <%s> has more than 32 symbols..", name.c_str());
        f.Text(name);
        WritePoint(f, b.bind.GetTrans());
        const Quat q = StoredRotation(b.bind);
        f.F32(q.x), f.F32(q.y), f.F32(q.z), f.F32(q.w);
        f.I32(b.parent);
        if (withAnimation) {
            keys(b.positionKeys, 3);
            keys(b.rotationKeys, 4);
        } else {
            // Two zero counts stand in for the tracks, so the bone record has the same layout with
            // and without animation.
            f.U32(0);
            f.U32(0);
        }
    }
    // The chunk is closed before the file is saved.
    c.End();
    return f.Save(path);
}

}  // namespace Zint::ZintModel
