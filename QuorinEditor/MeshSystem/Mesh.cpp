/*
 * Carries a mesh from its vertex, face and group arrays to render buffers and back. Validate holds
 * the rules the arrays must meet, and CreateRenderBuffers runs it after the skinning split and
 * before any pointer into the arrays is handed out. A vertex format chosen from the mesh's
 * channels decides how vertices are laid out; static vertices share one bubble across the groups,
 * dynamic ones get storage per group. The buffers keep reading from the mesh's arrays, so
 * FreeRenderBuffers has to come before another creation. Bounds, flags and the face material map
 * are computed from the same data.
 */
#include "MeshSystem/Mesh.h"

#include "Animation/AnimationTrack.h"
#include "Animation/Skeleton.h"
#include "Collision/CollisionMesh.h"
#include "Kernel/Report.h"
#include "MeshSystem/MeshVolume.h"
#include "MeshSystem/VertexFormat.h"
#include "RenderSystem/BufferPools.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/VertexDeclaration.h"

#include <utility>

namespace Zint {

// Defined here because the header only forward declares CollisionMesh, and unique_ptr needs the
// complete type to destroy it.
SkeletonCollisionBone::SkeletonCollisionBone() = default;
SkeletonCollisionBone::~SkeletonCollisionBone() = default;
SkeletonCollisionBone::SkeletonCollisionBone(SkeletonCollisionBone&&) noexcept = default;
SkeletonCollisionBone& SkeletonCollisionBone::operator=(SkeletonCollisionBone&&) noexcept = default;

Mesh::Mesh() { m_LocalMatrix.SetIdentity(); }

Mesh::~Mesh()
{
    // Runs in the destructor's body, while the arrays that the buffers' sources point into still
    // exist.
    FreeRenderBuffers();
    if (m_Skeleton) {
        m_Skeleton->Release();
        m_Skeleton = nullptr;
    }
}

void Mesh::FreeRenderBuffers()
{
    // The group buffers first: each holds references on the shared bubble.
    for (MeshGroup& g : m_MeshGroups)
        g.RenderBuffer = nullptr;
    m_RenderBuffers.reset();
    m_PackedVertices.clear();
    // A count of zero or less means the mesh holds the last reference, so the bubble goes back to
    // its pool; with a count of 2 it only drops to 1 and the other holders keep it. The null
    // afterwards makes a second call harmless.
    if (m_VertexBuffer) {
        if (m_VertexBuffer->m_nRefCount <= 0)
            m_VertexBuffer->GetVertexPool()->FreeBubble(m_VertexBuffer);
        else
            --m_VertexBuffer->m_nRefCount;
        m_VertexBuffer = nullptr;
    }
}

void Mesh::SetBufferUsage(bool staticVertices, bool staticIndices)
{
    // Sets exactly one flag of each pair, which replaces the defaults CreateRenderBuffers would
    // pick. Buffers that already exist are not changed.
    SetFlag(MESH_FLAG_STATIC_VERTICES, staticVertices);
    SetFlag(MESH_FLAG_DYNAMIC_VERTICES, !staticVertices);
    SetFlag(MESH_FLAG_STATIC_INDICES, staticIndices);
    SetFlag(MESH_FLAG_DYNAMIC_INDICES, !staticIndices);
}

void Mesh::UpdateFlags()
{
    const bool tracks = m_RotationTrack || m_PositionTrack || m_ScaleTrack;
    // Depends on the static flag, the tracks and the skeleton, so call UpdateFlags again after
    // changing one of them.
    SetFlag(MESH_FLAG_ANIMATED, tracks && !IsStatic() && !m_Skeleton);
    m_LocalMatrix.SetTransform(m_Position, m_Scale, m_Rotation);
    // The tolerance absorbs rounding: 1.00005 counts as unscaled, 0.999 as scaled. A scale track
    // sets the flag even when the current scale is 1.
    auto outside = [](float s) { return s > 1.0001f || s < 0.9999f; };
    SetFlag(MESH_FLAG_SCALED, outside(m_Scale.x) || outside(m_Scale.y) || outside(m_Scale.z) || m_ScaleTrack);
}

MeshGroup& Mesh::GetMeshGroup(int i)
{
    // The range is a precondition: the index is asserted, with no fallback group to return.
    ZINT_ASSERT_TEXT(i >= 0 && i < GetNumMeshGroups(), "i < m_NumMeshGroups");
    return m_MeshGroups[size_t(i)];
}

const MeshGroup& Mesh::GetMeshGroup(int i) const { return const_cast<Mesh*>(this)->GetMeshGroup(i); }

namespace {
Box3 BoundsOf(const MeshArray<Vector3>& v, size_t first, size_t count)
{
    Box3 box;
    box.SetEmpty();
    for (size_t i = first; i < first + count; ++i)
        box.AddPoint(v[i]);
    return box;
}
} // namespace

Box3 Mesh::GetBounds() const { return BoundsOf(m_Vertices, 0, m_Vertices.size()); }

Box3 Mesh::GetGroupBounds(int group) const
{
    // A bad group asks for zero vertices, which yields the empty box without touching the array.
    if (group < 0 || group >= GetNumMeshGroups())
        return BoundsOf(m_Vertices, 0, 0);
    const MeshGroup& g = m_MeshGroups[size_t(group)];
    // The signs are tested before the casts, since a negative int would turn into a huge size_t;
    // the sum is made in size_t so it cannot overflow an int.
    if (g.FirstVertex < 0 || g.NumVerts < 0 || size_t(g.FirstVertex) + size_t(g.NumVerts) > m_Vertices.size())
        return BoundsOf(m_Vertices, 0, 0);
    return BoundsOf(m_Vertices, size_t(g.FirstVertex), size_t(g.NumVerts));
}

void Mesh::BuildFaceMaterialMap()
{
    m_FaceMaterialMap.clear();
    if (m_Faces.empty())
        return;
    // Faces outside every group keep 0xFF. Where groups overlap, the later one wins, and only the
    // low eight bits of its material index are stored.
    m_FaceMaterialMap.assign(size_t(GetNumFaces()), 0xFF);
    const int faces = GetNumFaces();
    for (const MeshGroup& g : m_MeshGroups) {
        const int first = g.FirstFace < 0 ? 0 : g.FirstFace;
        // Compares with the faces remaining instead of adding first, so a huge NumFaces cannot
        // overflow. With 10 faces, FirstFace 8 and NumFaces 5, 5 exceeds 2 and the end is 10;
        // FirstFace -2 with 5 faces covers 0 to 2.
        const int end = g.NumFaces > faces - g.FirstFace ? faces : g.FirstFace + g.NumFaces;
        for (int f = first; f < end; ++f)
            m_FaceMaterialMap[size_t(f)] = uint8_t(g.MaterialID);
    }
}

namespace {
VertexFormatQuery QueryOf(const Mesh& m)
{
    VertexFormatQuery q;
    q.texChannels = m.m_NumTexChannels;
    q.normals = m.HasNormals();
    q.weights = m.HasVertexWeights();
    q.bonesPerVertex = m.m_NumBonesPerVertex;
    // Tangents count only when the mesh has them and their use was requested.
    q.tangents = m.HasTangents() && (m.GetFlags() & MESH_FLAG_USE_TANGENTS);
    q.processorSkinning = g_pRenderSg && (g_pRenderSg->GetFlags() & RS_FLAG_NO_HW_SKINNING);
    return q;
}
} // namespace

int Mesh::GetVertexFormat() const
{
    // A failed choice is asserted and still returned as MESH_NO_VERTEX_FORMAT, so callers have to
    // test for it.
    const VertexFormatQuery q = QueryOf(*this);
    if (q.texChannels == 0) {
        ZINT_ASSERT_TEXT(!q.weights, "m_VertexWeights == NULL");
        ZINT_ASSERT_TEXT(!q.normals, "m_Normals == NULL");
    }
    const int format = ChooseVertexFormat(q);
    if (format == MESH_NO_VERTEX_FORMAT) {
        if (q.weights && q.texChannels < 3)
            ZINT_ASSERT_TEXT(false, "0");
        ZINT_ASSERT_TEXT(false, "Mesh::GetVertexFormat() -> Too many texture channels - NOT IMPLEMENTED");
    }
    return format;
}

bool Mesh::Validate(std::string* reason) const
{
    // The first failing check ends the validation, and later checks rely on earlier ones: the
    // channel count bounds the loop over m_TexChannels, and the bones per vertex bound the loop
    // over each weight record.
    auto fail = [&](const char* why) {
        if (reason)
            *reason = why;
        return false;
    };
    const size_t n = m_Vertices.size();
    // The count getters return int, so larger arrays could not be expressed by them.
    if (n > 0x7FFFFFFF || m_Faces.size() > 0x7FFFFFFF)
        return fail("too many vertices or faces");
    if (m_Faces.size() % 3 != 0)
        return fail("face array");
    if (!m_Normals.empty() && m_Normals.size() != n)
        return fail("normal count");
    if (!m_Tangents.empty() && m_Tangents.size() != n)
        return fail("tangent count");
    if (m_NumTexChannels < 0 || m_NumTexChannels > MESH_MAX_TEXCHANNELS)
        return fail("texture channel count");
    for (int c = 0; c < m_NumTexChannels; ++c)
        if (m_TexChannels[c].size() != n)
            return fail("texture coordinate count");
    if (!m_VertexWeights.empty()) {
        if (m_VertexWeights.size() != n)
            return fail("vertex weight count");
        if (m_NumBonesPerVertex < 1 || m_NumBonesPerVertex > 4)
            return fail("bones per vertex");
        // Without a skeleton nothing on this side indexes bones by them.
        const int bones = m_Skeleton ? m_Skeleton->GetNumBones() : 0x10000;
        for (const VertexWeights& w : m_VertexWeights)
            for (int k = 0; k < m_NumBonesPerVertex; ++k)
                if (w.bones[k] >= bones)
                    return fail("bone index");
    }
    for (const MeshGroup& g : m_MeshGroups) {
        if (g.FirstVertex < 0 || g.NumVerts <= 0 || size_t(g.FirstVertex) + size_t(g.NumVerts) > n)
            return fail("group vertex range");
        // Face indices are 16 bits wide and relative to the group, so 65535 is the highest vertex
        // they reach.
        if (g.NumVerts > 65536)
            return fail("group vertex count");
        if (g.FirstFace < 0 || g.NumFaces <= 0 || size_t(g.FirstFace) + size_t(g.NumFaces) > size_t(GetNumFaces()))
            return fail("group face range");
        // Two faces from FirstFace 10 are the indices 30 to 35. They are compared with the group's
        // own vertex count, not the mesh's.
        for (size_t i = size_t(g.FirstFace) * 3; i < size_t(g.FirstFace + g.NumFaces) * 3; ++i)
            if (m_Faces[i] >= g.NumVerts)
                return fail("face index");
    }
    return true;
}

namespace {

// The mesh's arrays from vertex `first` on, as the vertex packers' sources; the mesh's own
// interleaved vertices when it packed them itself.
void SetVertexSources(const Mesh& m, int first, int vertexSize, VertexSources& s)
{
    s.Clear();
    const size_t v = size_t(first);
    // Packed vertices replace all separate sources. The offset is in bytes: vertex 100 at 32 bytes
    // each starts at 3200.
    if (!m.m_PackedVertices.empty()) {
        s.SetSource(SRC_RAW, m.m_PackedVertices.data() + v * size_t(vertexSize));
        return;
    }
    s.SetSource(SRC_POSITION, m.m_Vertices.data() + v);
    if (m.m_NumTexChannels > 0)
        s.SetSource(SRC_TEXCOORD0, m.m_TexChannels[0].data() + v);
    if (m.HasNormals())
        s.SetSource(SRC_NORMAL, m.m_Normals.data() + v);
    if (m.m_NumTexChannels > 1)
        s.SetSource(SRC_TEXCOORD1, m.m_TexChannels[1].data() + v);
    if (m.m_NumTexChannels > 2)
        s.SetSource(SRC_TEXCOORD2, m.m_TexChannels[2].data() + v);
    if (m.HasVertexWeights())
        s.SetSource(SRC_WEIGHTS, m.m_VertexWeights.data() + v);
    if (m.HasTangents())
        s.SetSource(SRC_TANGENT, m.m_Tangents.data() + v);
}

} // namespace

bool Mesh::CreateRenderBuffers()
{
    if (m_MeshGroups.empty())
        return true;
    int format = GetVertexFormat();
    if (format == MESH_NO_VERTEX_FORMAT)
        ZINT_ASSERT_TEXT(false, ("Mesh::Can't find vertex format for mesh <" + m_Name + ">").c_str());
    RenderServer* rs = g_pRenderSg;
    if (!rs)
        return false;
    // The split may rewrite groups, faces and vertex arrays, so it comes before validation,
    // packing and the taking of pointers.
    if (m_Skeleton && !m_SkinInfo) {
        CreateSkinInfo();
        // Without palettes the mesh is skinned on the processor, which writes the format it skins
        // into; a palette format would leave its vertices unskinned.
        if (!m_SkinInfo && HasVertexWeights()) {
            VertexFormatQuery q = QueryOf(*this);
            q.processorSkinning = true;
            if (ChooseVertexFormat(q) != MESH_NO_VERTEX_FORMAT)
                format = ChooseVertexFormat(q);
        }
    }
    std::string why;
    if (!Validate(&why)) {
        LogPrint("WARNING: Bad mesh <%s> (%s), no render buffers\n", GetName(), why.c_str());
        return false;
    }
    // By default vertices are static unless the mesh has a skeleton but no palettes, as the
    // processor then rewrites them. A dynamic request overrides this default, and a static request
    // overrides both.
    bool staticVertices = (m_SkinInfo || !m_Skeleton) && !(m_Flags & MESH_FLAG_DYNAMIC_VERTICES);
    if (m_Flags & MESH_FLAG_STATIC_VERTICES)
        staticVertices = true;
    bool staticIndices = !(m_Flags & MESH_FLAG_DYNAMIC_INDICES);
    if (m_Flags & MESH_FLAG_STATIC_INDICES)
        staticIndices = true;
    const uint32_t flags = (staticVertices ? 0x4u : 0u) | (staticIndices ? 0x8u : 0u);

    if (!ZINT_CHECK_TEXT(!m_RenderBuffers, "m_RenderBuffers==NULL"))
        return false;
    m_PackedVertices.clear();
    // Packing comes before the sources are set, because SetVertexSources picks the interleaved
    // data whenever m_PackedVertices is not empty.
    PackMeshVertices(*this, format, m_PackedVertices);
    if (staticVertices) {
        if (!ZINT_CHECK_TEXT(m_VertexBuffer == nullptr, "m_VertexBuffer == NULL"))
            return false;
        VertexDeclaration* decl = rs->FindVertexDeclaration(format);
        if (!decl) {
            LogPrint("WARNING: Failed to find vertex format <%d> for mesh <%s>\n", format, GetName());
            return false;
        }
        // Sized for the whole mesh; each group later addresses its own range in it through
        // FirstVertex.
        m_VertexBuffer = rs->NewVertexBubble(3, decl->GetVertexSize(), GetNumVertices());
        if (!m_VertexBuffer) {
            LogPrint("WARNING: Failed to create vertex buffer for mesh <%s>\n", GetName());
            return false;
        }
        VertexSources sources;
        SetVertexSources(*this, 0, decl->GetVertexSize(), sources);
        if (!sources.FillBubble(m_VertexBuffer, format, GetNumVertices())) {
            LogPrint("WARNING: Failed to create vertex buffer for mesh <%s>\n", GetName());
            FreeRenderBuffers();
            return false;
        }
    }

    const int groups = GetNumMeshGroups();
    // Allocated once at full size, so the pointers kept in the groups stay valid until the array
    // is freed.
    m_RenderBuffers = std::make_unique<RenderableBuffer[]>(size_t(groups));
    for (int i = 0; i < groups; ++i) {
        MeshGroup& g = m_MeshGroups[size_t(i)];
        RenderableBuffer* rb = &m_RenderBuffers[size_t(i)];
        const int indices = g.NumFaces * 3;
        // With the shared bubble a group needs only its range and index storage; without it the
        // server is asked for storage for the group's own NumVerts vertices.
        if (m_VertexBuffer) {
            if (!rs->NewRenderBufferEx(flags, format, m_VertexBuffer, g.FirstVertex, g.NumVerts, indices, rb, 1)) {
                LogPrint("WARNING: Failed to create render buffer %d, mesh <%s>\n", i, GetName());
                return false;
            }
        } else if (!rs->NewRenderBufferEx(flags, format, g.NumVerts, indices, rb, 1)) {
            return false;
        }
        // Three indices per face, so FirstFace 10 starts at index 30. They need no rebasing, being
        // relative to the group already.
        rb->SetIndexSource(std::as_const(m_Faces).data() + size_t(g.FirstFace) * 3);
        SetVertexSources(*this, g.FirstVertex, rb->m_VertexDecl->GetVertexSize(), rb->m_Sources);
        rb->m_PrimitiveType = 4;  // triangle list
        rb->m_nPrimitiveCount = g.NumFaces;
        rb->m_NumVerts = g.NumVerts;
        rb->m_NumIndicies = indices;
        rb->m_nVertexRange = g.NumVerts;
        // Upload follows once the sources and counts are set. The group gets its pointer last, so
        // a group whose buffer could not be made is not given one.
        rb->Upload();
        g.RenderBuffer = rb;
    }
    return true;
}

} // namespace Zint
