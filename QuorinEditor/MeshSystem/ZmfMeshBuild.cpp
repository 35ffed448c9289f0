#include "MeshSystem/ZmfMeshBuild.h"

#include "Animation/AnimationTrack.h"
#include "MeshSystem/MeshVolume.h"

namespace Zint {

namespace {

void CopyGeometry(const ZmfNodeRecord& n, Mesh& m)
{
    const size_t count = n.positions.size() / 3;
    m.m_Vertices.resize(count);
    for (size_t v = 0; v < count; ++v)
        m.m_Vertices[v] = Vector3(n.positions[3 * v], n.positions[3 * v + 1], n.positions[3 * v + 2]);
    if (n.normals.size() == 3 * count) {
        m.m_Normals.resize(count);
        for (size_t v = 0; v < count; ++v)
            m.m_Normals[v] = Vector3(n.normals[3 * v], n.normals[3 * v + 1], n.normals[3 * v + 2]);
    }
    if (n.tangents.size() == 4 * count) {
        m.m_Tangents.resize(count);
        for (size_t v = 0; v < count; ++v)
            m.m_Tangents[v] = {n.tangents[4 * v], n.tangents[4 * v + 1], n.tangents[4 * v + 2], n.tangents[4 * v + 3]};
    }
    m.m_NumTexChannels = n.texChannels;
    for (int c = 0; c < n.texChannels && c < MESH_MAX_TEXCHANNELS; ++c) {
        const ZmfArray<float>& uv = n.texCoords[c];
        m.m_TexChannels[c].resize(count);
        if (uv.size() == 2 * count)
            for (size_t v = 0; v < count; ++v)
                m.m_TexChannels[c][v] = {uv[2 * v], uv[2 * v + 1]};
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
