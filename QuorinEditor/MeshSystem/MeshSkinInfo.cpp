// The skin info of a mesh record: its arrays handed to the palette split and back.
#include "Animation/Skeleton.h"
#include "Kernel/Report.h"
#include "MeshSystem/Mesh.h"
#include "Platform/d3d9/device/D3D9.h"
#include "RenderSystem/RenderServer.h"

#include <algorithm>
#include <cstring>

namespace Zint {

namespace {

// One upload buffer shared by every skin info.
float s_MatrixTemp[SkinInfo::kMatrixFloats];

// Flattens the elements into plain floats by copying their bytes, so T must consist of floats
// only. Two elements of 12 bytes become six floats. An empty input leaves out empty as well,
// because the resize comes before the check.
template <class T>
void ToFloats(const MeshArray<T>& in, std::vector<float>& out)
{
    out.resize(in.size() * (sizeof(T) / sizeof(float)));
    if (!in.empty())
        std::memcpy(out.data(), in.data(), in.size() * sizeof(T));
}

// The way back from ToFloats. The division rounds down, so floats that do not fill a whole element
// are dropped: seven floats give two elements of 12 bytes.
template <class T>
void FromFloats(const std::vector<float>& in, MeshArray<T>& out)
{
    std::vector<T> values(in.size() / (sizeof(T) / sizeof(float)));
    if (!values.empty())
        std::memcpy(static_cast<void*>(values.data()), in.data(), values.size() * sizeof(T));
    // Assigning a vector makes the array own its elements and lets go of a view and its owner, so
    // memory that was being viewed is not written.
    out = std::move(values);
}

// The skinning view of a mesh: groups, faces, positions, normals, tangents, used channels, weights.
SkinMeshData ToSkinMeshData(const Mesh& m)
{
    SkinMeshData d;
    d.name = m.m_Name;
    d.skeletonBones = m.m_Skeleton ? uint32_t(m.m_Skeleton->GetNumBones()) : 0;
    d.bonesPerVertex = uint32_t(m.m_NumBonesPerVertex < 0 ? 0 : m.m_NumBonesPerVertex);
    ToFloats(m.m_Vertices, d.positions);
    ToFloats(m.m_Normals, d.normals);
    ToFloats(m.m_Tangents, d.tangents);
    // The limit keeps the index inside m_TexChannels here and, since the split data carries this
    // channel count back, in FromSkinMeshData too.
    const int channels = m.m_NumTexChannels < 0 ? 0 : std::min(m.m_NumTexChannels, MESH_MAX_TEXCHANNELS);
    d.texChannels.resize(size_t(channels));
    for (int c = 0; c < channels; ++c)
        ToFloats(m.m_TexChannels[c], d.texChannels[size_t(c)]);
    d.weights = m.m_VertexWeights;
    d.faces = m.m_Faces;
    for (const MeshGroup& g : m.m_MeshGroups) {
        // A negative range cannot be described: it makes the data inconsistent, which the split refuses.
        const bool bad = g.FirstVertex < 0 || g.NumVerts < 0 || g.FirstFace < 0 || g.NumFaces < 0;
        d.groups.push_back({uint16_t(g.MaterialID), bad ? 0xFFFFFFFFu : uint32_t(g.FirstVertex),
                            bad ? 1u : uint32_t(g.NumVerts), uint32_t(g.FirstFace), uint32_t(g.NumFaces)});
    }
    return d;
}

// Replaces the mesh's arrays with the split data, which is consumed.
void FromSkinMeshData(SkinMeshData&& d, Mesh& m)
{
    FromFloats(d.positions, m.m_Vertices);
    FromFloats(d.normals, m.m_Normals);
    FromFloats(d.tangents, m.m_Tangents);
    for (size_t c = 0; c < d.texChannels.size(); ++c)
        FromFloats(d.texChannels[c], m.m_TexChannels[c]);
    m.m_VertexWeights = std::move(d.weights);
    m.m_Faces = std::move(d.faces);
    // Groups are built anew and only these five fields are carried over. Others, such as
    // RenderBuffer and Center, start as a new MeshGroup has them.
    std::vector<MeshGroup> groups;
    groups.reserve(d.groups.size());
    for (const SkinMeshGroup& g : d.groups) {
        MeshGroup ng;
        ng.MaterialID = g.material;
        ng.FirstVertex = int(g.firstVertex);
        ng.NumVerts = int(g.vertexCount);
        ng.FirstFace = int(g.firstFace);
        ng.NumFaces = int(g.faceCount);
        groups.push_back(ng);
    }
    m.m_MeshGroups = std::move(groups);
    // Groups and faces have just been replaced, so nothing recorded for the former ones is kept.
    m.m_FaceMaterialMap.clear();
}

} // namespace

// Passes on only the name, the bone count and the number of groups. The groups themselves stay
// default-made and the vertex arrays empty.
bool SkinInfo::Load(const uint8_t* data, size_t size, const Mesh& mesh)
{
    SkinMeshData d;
    d.name = mesh.m_Name;
    d.skeletonBones = mesh.m_Skeleton ? uint32_t(mesh.m_Skeleton->GetNumBones()) : 0;
    d.groups.resize(mesh.m_MeshGroups.size());
    return Load(data, size, d);
}

// The split works on a copy of the mesh data, and the mesh is written only after it succeeds, so a
// failure leaves the mesh as it was.
bool SkinInfo::SplitBonePalettesByFaces(Mesh& mesh, int paletteSize)
{
    SkinMeshData d = ToSkinMeshData(mesh);
    if (!SplitBonePalettesByFaces(d, paletteSize))
        return false;
    // Channels past the used ones are left as they were: the split never reads them.
    FromSkinMeshData(std::move(d), mesh);
    return true;
}

// Fills the shared s_MatrixTemp and sends it to the device in the same call, so two calls must not
// overlap. A null device or an empty palette result gives E_FAIL; otherwise the device's own
// result is returned.
long SkinInfo::UploadPaletteMatrices(unsigned firstRegister, int group, IDirect3DDevice9* device,
                                     const float (*boneMatrices)[16], size_t boneCount) const
{
    if (device == nullptr) return E_FAIL;
    const int registers = BuildPaletteMatrices(group, boneMatrices, boneCount, s_MatrixTemp);
    if (registers == 0) return E_FAIL;
    return device->SetVertexShaderConstantF(firstRegister, s_MatrixTemp, UINT(registers));
}

// Reads the context's bone matrices in place as rows of 16 floats, which holds only while Matrix
// is exactly that size.
long SkinInfo::UploadPaletteMatrices(unsigned firstRegister, int group, IDirect3DDevice9* device,
                                     const SkeletonContext& context) const
{
    static_assert(sizeof(Matrix) == 16 * sizeof(float));
    const auto* matrices = reinterpret_cast<const float(*)[16]>(context.m_BonesTM.data());
    return UploadPaletteMatrices(firstRegister, group, device, matrices, context.m_BonesTM.size());
}

// Splits this mesh's own vertices and faces into bone palettes and keeps the resulting info.
// Without a skeleton, or when the render server rules out hardware skinning, the mesh is left
// untouched. With no render server the palette size is 24.
void Mesh::CreateSkinInfo()
{
    if (!ZINT_CHECK_TEXT(m_Skeleton != nullptr, "m_Skeleton!=NULL"))
        return;
    RenderServer* rs = g_pRenderSg;
    if (rs && (rs->GetFlags() & RS_FLAG_NO_HW_SKINNING))
        return;
    ZINT_ASSERT_TEXT(m_SkinInfo == nullptr, "m_SkinInfo==NULL");
    // Held locally until the split succeeds, so m_SkinInfo never refers to a half-made split.
    auto info = std::make_unique<SkinInfo>();
    const int palette = rs ? int(rs->GetBonesPaletteSize()) : 24;
    if (!info->SplitBonePalettesByFaces(*this, palette)) {
        LogPrint("WARNING: Failed to create SkinInfo for <%s>\n", GetName());
        m_SkinInfo.reset();
        return;
    }
    m_SkinInfo = std::move(info);
}

} // namespace Zint
