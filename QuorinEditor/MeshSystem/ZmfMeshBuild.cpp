#include "MeshSystem/ZmfMeshBuild.h"

#include <cstring>
#include <type_traits>

#include "Animation/AnimationTrack.h"
#include "MeshSystem/MeshVolume.h"

namespace Zint {

namespace {

// count elements of T, each stored as the elements of from one after the other: in place in the file
// image (kept alive by the mesh) when from is, else copied.
template <typename T, typename F>
void Take(MeshArray<T>& out, const ZmfArray<F>& from, size_t count, const std::shared_ptr<const void>& image)
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(F) == 0 && alignof(T) == alignof(F));
    if (from.IsView() && image) {
        out.View(from.data(), count, image);
        return;
    }
    std::vector<T> own(count);
    if (count)
        std::memcpy(static_cast<void*>(own.data()), from.data(), count * sizeof(T));
    out = std::move(own);
}

void TakeGeometry(const ZmfNodeRecord& n, const std::shared_ptr<const void>& image, Mesh& m)
{
    static_assert(sizeof(Vector3) == 12 && sizeof(MeshTangent) == 16 && sizeof(MeshTexCoord) == 8);
    const size_t count = n.positions.size() / 3;
    Take(m.m_Vertices, n.positions, count, image);
    if (n.normals.size() == 3 * count)
        Take(m.m_Normals, n.normals, count, image);
    if (n.tangents.size() == 4 * count)
        Take(m.m_Tangents, n.tangents, count, image);
    m.m_NumTexChannels = n.texChannels;
    for (int c = 0; c < n.texChannels && c < MESH_MAX_TEXCHANNELS; ++c) {
        if (n.texCoords[c].size() == 2 * count)
            Take(m.m_TexChannels[c], n.texCoords[c], count, image);
        else
            m.m_TexChannels[c].assign(count, MeshTexCoord{});
    }
    Take(m.m_Faces, n.faces, n.faces.size(), image);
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
        std::vector<VertexWeights> weights(count);
        for (size_t v = 0; v < count; ++v) {
            VertexWeights& w = weights[v];
            for (int k = 0; k < 4; ++k) {
                w.weights[k] = n.weights[4 * v + size_t(k)];
                w.bones[k] = n.bones[4 * v + size_t(k)];
            }
            w.packed = n.packed[v];
        }
        m.m_VertexWeights = std::move(weights);
        m.m_NumBonesPerVertex = int(n.bonesPerVertex);
    }
}

// The bytes of the file image the meshes would view.
size_t ViewedBytes(const ZmfModelData& data, size_t stored)
{
    auto bytes = [](const auto& a) { return a.IsView() ? a.size() * sizeof(a[0]) : 0; };
    size_t sum = 0;
    for (size_t i = 0; i < stored; ++i) {
        const ZmfNodeRecord& n = data.nodes[i];
        if (n.helper)
            continue;
        sum += bytes(n.positions) + bytes(n.normals) + bytes(n.tangents) + bytes(n.faces);
        for (const ZmfArray<float>& uv : n.texCoords)
            sum += bytes(uv);
    }
    return sum;
}

}  // namespace

std::unique_ptr<Mesh[]> ZmfBuildMeshes(ZmfModelData& data)
{
    if (data.nodeCount <= 0 || data.nodes.empty())
        return nullptr;
    auto meshes = std::make_unique<Mesh[]>(data.nodes.size());
    // Every level's records: the reader fills those the file holds and leaves the rest as constructed.
    const size_t records = data.nodes.size();
    for (size_t i = 0; i < data.nodes.size(); ++i)
        meshes[i].m_Index = int(i % size_t(data.nodeCount));
    // Views keep the whole image alive: worth it only while the geometry is most of it (else copies,
    // and the image goes with the model data).
    const std::shared_ptr<const void> image =
        2 * ViewedBytes(data, records) >= size_t(data.root.GetSize()) ? data.image : nullptr;
    for (size_t i = 0; i < records; ++i) {
        ZmfNodeRecord& n = data.nodes[i];
        Mesh& m = meshes[i];
        if (i >= size_t(data.nodeCount) && !n.stored)
            continue;  // a level the file does not hold stays as constructed
        m.m_Name = n.name;
        m.m_ParentID = n.parent;  // the reader leaves only earlier nodes of the same level or -1
        const size_t level = i - i % size_t(data.nodeCount);
        m.m_Parent = n.parent >= 0 ? &meshes[level + size_t(n.parent)] : nullptr;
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
            TakeGeometry(n, image, m);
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
    data.image.reset();
}

}  // namespace Zint
