/*
 * Skins one mesh group on the processor and writes the finished vertices into a locked vertex
 * buffer. SkinVertices first checks the context, mesh, format, group range and weighted bones, so
 * the blending loop can index without tests. A failed check returns before the lock, which is
 * released after the last vertex is written.
 */
#include "MeshSystem/SkinVertices.h"

#include "Animation/Skeleton.h"
#include "Kernel/Report.h"
#include "MeshSystem/Mesh.h"
#include "RenderSystem/BufferPools.h"
#include "RenderSystem/RenderableBuffer.h"

#include <cstring>

namespace Zint {

namespace {
constexpr float kNormalScale = 5.5f;
constexpr int kSkinnedFormat = 1;

struct SkinnedVertex {
    float position[3];
    float normal[3];
    float uv[2];
};
// Eight floats of 4 bytes: the size is also the stride of the writes into the buffer, so padding
// would shift each vertex after the first.
static_assert(sizeof(SkinnedVertex) == 32);
} // namespace

bool SkinVertices(const SkeletonContext& context, const Mesh& mesh, RenderableBuffer* rb, int group)
{
    if (!ZINT_CHECK(rb) || !ZINT_CHECK_TEXT(!context.m_BonesTM.empty(), "m_BonesTM"))
        return false;
    if (!ZINT_CHECK_TEXT(group >= 0 && group < mesh.GetNumMeshGroups(), "i < m_NumMeshGroups"))
        return false;
    const int bones = mesh.m_NumBonesPerVertex;
    if (!ZINT_CHECK_TEXT(bones > 0 && bones <= 4, "numBones > 0") ||
        !ZINT_CHECK_TEXT(mesh.HasVertexWeights(), "weights != NULL"))
        return false;
    if (rb->m_nFormat != kSkinnedFormat) {
        ZINT_ASSERT_TEXT(false, "0");
        return false;
    }
    if (!ZINT_CHECK_TEXT(mesh.m_NumTexChannels > 0, "i < m_NumTexChannels") ||
        !ZINT_CHECK_TEXT(mesh.HasNormals(), "norm") || !ZINT_CHECK_TEXT(!mesh.m_TexChannels[0].empty(), "tc"))
        return false;

    // The group's range of every array, and every weighted bone, are checked before the lock.
    const MeshGroup& g = mesh.GetMeshGroup(group);
    const size_t n = mesh.m_Vertices.size();
    if (g.FirstVertex < 0 || g.NumVerts <= 0 || size_t(g.FirstVertex) + size_t(g.NumVerts) > n ||
        mesh.m_Normals.size() != n || mesh.m_TexChannels[0].size() != n || mesh.m_VertexWeights.size() != n) {
        LogPrint("WARNING: Bad skinning data of <%s>, group %d\n", mesh.GetName(), group);
        return false;
    }
    const size_t matrices = context.m_BonesTM.size();
    const size_t first = size_t(g.FirstVertex), end = first + size_t(g.NumVerts);
    for (size_t v = first; v < end; ++v) {
        const VertexWeights& w = mesh.m_VertexWeights[v];
        // Bones with a weight of 0 or less are not checked, because the blending loop skips the
        // same slots and never uses their index.
        for (int k = 0; k < bones; ++k)
            if (w.weights[k] > 0.0f && w.bones[k] >= matrices) {
                LogPrint("WARNING: Bad skinning data of <%s>, group %d\n", mesh.GetName(), group);
                return false;
            }
    }

    // A buffer sharing the mesh's bubble starts at its group's first vertex in it.
    const VertexBubble* shared = rb->m_SharedBubble;
    const int base = shared ? rb->m_nBaseVertex : 0;
    // The sum is widened so that a large base cannot overflow int and slip past the limit.
    if (shared && (base < 0 || (long long)base + g.NumVerts > shared->GetMaxNumVerts())) {
        LogPrint("WARNING: Bad skinning data of <%s>, group %d\n", mesh.GetName(), group);
        return false;
    }
    auto* out = static_cast<uint8_t*>(rb->LockVertices(g.NumVerts));
    if (!ZINT_CHECK_TEXT(out, "vtx"))
        return false;
    // The offset is applied to the locked pointer here: a base of 100 skips 3200 bytes. Without
    // it, groups sharing the bubble would overwrite its start.
    out += size_t(base) * sizeof(SkinnedVertex);
    for (size_t v = first; v < end; ++v) {
        const VertexWeights& w = mesh.m_VertexWeights[v];
        const Vector3& p = mesh.m_Vertices[v];
        const Vector3& nrm = mesh.m_Normals[v];
        Vector3 sp, sn;
        for (int k = 0; k < bones; ++k) {
            const float weight = w.weights[k];
            // Weights are used as they are and not rescaled to 1, so weights of 0.5 and 0.25 on
            // the same matrix give 0.75 of the transformed position.
            if (weight <= 0.0f)
                continue;
            const Matrix& m = context.m_BonesTM[w.bones[k]];
            sp = sp + m.TransformPoint(p) * weight;
            sn = sn + m.TransformVector(nrm) * weight;
        }
        sn = sn * kNormalScale;
        const MeshTexCoord& uv = mesh.m_TexChannels[0][v];
        const SkinnedVertex vertex{{sp.x, sp.y, sp.z}, {sn.x, sn.y, sn.z}, {uv.u, uv.v}};
        // Output is indexed from the group's first vertex, not from the start of the mesh arrays.
        std::memcpy(out + (v - first) * sizeof(SkinnedVertex), &vertex, sizeof vertex);
    }
    rb->UnlockVertices();
    return true;
}

} // namespace Zint
