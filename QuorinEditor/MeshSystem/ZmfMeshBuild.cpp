#include "MeshSystem/ZmfMeshBuild.h"

#include <cstring>
#include <type_traits>

#include "Animation/AnimationTrack.h"
#include "MeshSystem/MeshVolume.h"

namespace Zint {

namespace {

// count elements of T, each stored as its floats one after the other.
template <typename T> void CopyFloats(std::vector<T>& out, const float* p, size_t count)
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(float) == 0);
    out.resize(count);
    if (count)
        std::memcpy(static_cast<void*>(out.data()), p, count * sizeof(T));
}

void CopyGeometry(const ZmfNodeRecord& n, Mesh& m)
{
    static_assert(sizeof(Vector3) == 12 && sizeof(MeshTangent) == 16 && sizeof(MeshTexCoord) == 8);
    const size_t count = n.positions.size() / 3;
    CopyFloats(m.m_Vertices, n.positions.data(), count);
    if (n.normals.size() == 3 * count)
        CopyFloats(m.m_Normals, n.normals.data(), count);
    if (n.tangents.size() == 4 * count)
        CopyFloats(m.m_Tangents, n.tangents.data(), count);
    m.m_NumTexChannels = n.texChannels;
    for (int c = 0; c < n.texChannels && c < MESH_MAX_TEXCHANNELS; ++c) {
        if (n.texCoords[c].size() == 2 * count)
            CopyFloats(m.m_TexChannels[c], n.texCoords[c].data(), count);
        else
            m.m_TexChannels[c].assign(count, MeshTexCoord{});
    }
    m.m_Faces.assign(n.faces.begin(), n.faces.end());
    m.m_MeshGroups.reserve(n.groups.size());
    for (const ZmfGroupRecord& g : n.groups) {
        MeshGroup mg;
        mg.MaterialID = g.material;
        mg.Center = Vector3(g.centre[0], g.centre[1], g.centre[2]);
        mg.FirstVertex = int(g.firstVertex);
        mg.NumVerts = int(g.vertexCount);
        mg.FirstFace = int(g.firstFace);
        mg.NumFaces = int(g.faceCount);
        m.m_MeshGroups.push_back(mg);
    }
    if (n.bones.size() == 4 * count && n.weights.size() == 4 * count && n.packed.size() == count) {
        m.m_VertexWeights.resize(count);
        for (size_t v = 0; v < count; ++v) {
            VertexWeights& w = m.m_VertexWeights[v];
            for (int k = 0; k < 4; ++k) {
                w.weights[k] = n.weights[4 * v + size_t(k)];
                w.bones[k] = n.bones[4 * v + size_t(k)];
            }
            w.packed = n.packed[v];
        }
        m.m_NumBonesPerVertex = int(n.bonesPerVertex);
    }
}

}  // namespace

std::unique_ptr<Mesh[]> ZmfBuildMeshes(ZmfModelData& data)
{
    if (data.nodeCount <= 0 || data.nodes.empty())
        return nullptr;
    auto meshes = std::make_unique<Mesh[]>(data.nodes.size());
    const size_t stored = std::min(data.nodes.size(), size_t(data.nodeCount));
    for (size_t i = 0; i < data.nodes.size(); ++i)
        meshes[i].m_Index = int(i % size_t(data.nodeCount));
    for (size_t i = 0; i < stored; ++i) {
        ZmfNodeRecord& n = data.nodes[i];
        Mesh& m = meshes[i];
        m.m_Name = n.name;
        m.m_ParentID = n.parent;  // the reader leaves only earlier nodes or -1
        m.m_Parent = n.parent >= 0 ? &meshes[size_t(n.parent)] : nullptr;
        m.m_BoneAttachName = n.attach;
        m.m_BoneAttach = n.boneAttach;
        m.m_Position = Vector3(n.pos[0], n.pos[1], n.pos[2]);
        m.m_Scale = Vector3(n.scale[0], n.scale[1], n.scale[2]);
        m.m_Rotation = Quaternion(n.rot[0], n.rot[1], n.rot[2], n.rot[3]);
        m.m_PositionTrack = std::move(n.positionTrack);
        m.m_RotationTrack = std::move(n.rotationTrack);
        m.m_ScaleTrack = std::move(n.scaleTrack);
        m.SetStatic(n.isStatic);
        if (!n.helper)
            CopyGeometry(n, m);
        m.m_Skeleton = n.skeletonRef.Release();
        m.m_SkinInfo = std::move(n.skinInfo);
        m.m_ShadowVolume = std::move(n.shadowVolume);
        m.m_SkeletonCollision = std::move(n.skeletonCollision);
        m.UpdateFlags();
    }
    return meshes;
}

void ZmfDropGeometry(ZmfModelData& data)
{
    for (ZmfNodeRecord& n : data.nodes) {
        n.positions = {};
        n.normals = {};
        n.tangents = {};
        for (ZmfArray<float>& uv : n.texCoords)
            uv = {};
        n.faces = {};
        n.packed = {};
        n.paletteWords = {};
        n.paletteData = nullptr;
        n.paletteBytes = 0;
        n.bones.clear();
        n.weights.clear();
    }
    data.root.Free();
}

}  // namespace Zint
