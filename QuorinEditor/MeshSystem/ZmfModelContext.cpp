/*
 * Binds one placed instance to a shared model and keeps its pose: skeleton contexts, a local and a
 * world matrix per mesh, the box and the skin in use. Load takes the reference, registers for
 * reloads and calls Bind, which sets up the matrices. Animate then writes the local matrices, and
 * SetTransform combines them with the instance's matrix into the world matrices that DrawImmediate
 * sends to the device, so a new pose needs them in that order. When the model is reloaded,
 * OnModelReload drops what was tied to the old meshes, binds again and tells the owner.
 */
#include "MeshSystem/ZmfModelContext.h"

#include <algorithm>

#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderableBuffer.h"
#include "math/Quaternion.h"

namespace Zint {

ZmfModelContext::~ZmfModelContext()
{
    // Leaves the watcher list before the reference goes, so a later reload cannot call into a
    // destroyed instance. RemoveNotifier ignores an instance that was never registered, as after a
    // failed Load.
    ZmfModelRef::RemoveNotifier(this);
    if (m_ModelRef)
        m_ModelRef->Release();
}

bool ZmfModelContext::Load(const char* name, uint32_t options)
{
    ZINT_ASSERT(m_ModelRef == NULL);
    if (m_ModelRef)
        return false;
    ZmfModelRef* model = ZmfModelRef::Acquire(name, options);
    if (!model)
        return false;
    // Acquire has already counted this use, so a model without meshes is given back here and
    // m_ModelRef stays null.
    if (!model->HasMeshes()) {
        model->Release();
        return false;
    }
    m_ModelRef = model;
    ZmfModelRef::AddNotifier(this);
    return Bind();
}

int ZmfModelContext::MeshCount() const { return m_ModelRef ? m_ModelRef->GetNumMeshes() : 0; }

// m_World and m_Local point into m_Block or m_Inline, so they are cleared together with the block;
// Animate and DrawImmediate do nothing while they are null.
void ZmfModelContext::FreeMatrices()
{
    m_Block.reset();
    m_World = m_Local = nullptr;
    for (SkeletonContext& c : m_Contexts)
        c = SkeletonContext();
    m_NumContexts = 0;
}

bool ZmfModelContext::Bind()
{
    const int count = MeshCount();
    if (count <= 0)
        return false;
    // Skeleton contexts in mesh order; skinned meshes past the slots are not animated.
    m_NumContexts = 0;
    for (int i = 0; i < count; ++i)
        if (Skeleton* skeleton = m_ModelRef->GetMesh(i).m_Skeleton) {
            ZINT_ASSERT_TEXT(m_NumContexts < zmf::kMaxSkeletonContexts, "numSkeletons<MAX_NUM_SKELCONTEXTS");
            if (m_NumContexts < zmf::kMaxSkeletonContexts)
                m_Contexts[m_NumContexts++].Init(skeleton);
        }
    // A single mesh uses the two matrices inside the object and needs no heap block. With 3 meshes
    // the block holds 6 matrices: world at 0 to 2, local at 3 to 5.
    if (count == 1) {
        m_World = &m_Inline[0];
        m_Local = &m_Inline[1];
    } else {
        m_Block = std::make_unique<Matrix[]>(2 * size_t(count));
        m_World = m_Block.get();
        m_Local = m_Block.get() + count;
    }
    for (int i = 0; i < count; ++i) {
        const Mesh& mesh = m_ModelRef->GetMesh(i);
        m_World[i] = mesh.m_LocalMatrix;
        // SetTransform gives these meshes the instance's matrix without reading their local one,
        // so it starts as identity.
        if (mesh.IsStatic() || mesh.m_Skeleton)
            m_Local[i].SetIdentity();
        else
            m_Local[i] = mesh.m_LocalMatrix;
    }
    m_Lod = 0;
    UpdateSkinFlags();
    const ZmfModelData& data = m_ModelRef->GetData();
    m_BoxMin = {data.boxMin[0], data.boxMin[1], data.boxMin[2]};
    m_BoxMax = {data.boxMax[0], data.boxMax[1], data.boxMax[2]};
    return true;
}

int ZmfModelContext::GetNumSkins() const { return m_ModelRef ? m_ModelRef->GetNumSkins() : 0; }

Skin* ZmfModelContext::GetSkin() const
{
    return m_ModelRef && m_Skin >= 0 && m_Skin < GetNumSkins() ? &m_ModelRef->GetSkin(m_Skin) : nullptr;
}

// With 3 skins, index 7 becomes 2. Choosing the skin already in use returns before the user count,
// the textures or the alpha mask are touched.
void ZmfModelContext::SetSkin(int index, bool loadTextures)
{
    if (!m_ModelRef || index < 0)
        return;
    index = std::min(index, GetNumSkins() - 1);
    if (index == m_Skin)
        return;
    // The skin's users share its textures: the last to leave releases them.
    if (Skin* old = GetSkin()) {
        old->RemoveUser();
        old->ReleaseTextures();
    }
    m_Skin = index;
    Skin& skin = m_ModelRef->GetSkin(m_Skin);
    skin.AddUser();
    if (loadTextures)
        skin.LoadTextures();
    UpdateSkinFlags();
    // The mask depends on the new skin's materials, so it is built afresh. Past 32 meshes the bits
    // are shared: mesh 33 sets bit 1, as mesh 1 does.
    m_AlphaMask = 0;
    for (int i = 0; i < MeshCount(); ++i)
        for (const MeshGroup& g : m_ModelRef->GetMesh(i).m_MeshGroups) {
            const Material* material = skin.GetMaterial(int(g.MaterialID));
            if (material && (material->GetBlendMode() == MATERIAL_BLEND_ALPHA_TEST ||
                             material->GetBlendMode() == MATERIAL_BLEND_ALPHA))
                m_AlphaMask |= 1u << (uint32_t(i) & 31);
        }
}

void ZmfModelContext::SelectShaders()
{
    if (!m_ModelRef)
        return;
    m_ModelRef->SelectSkinShaders();
    m_Flags |= kShadersSelected;
}

void ZmfModelContext::UpdateSkinFlags()
{
    // Only this bit is recomputed; kShadersSelected has to survive a change of skin.
    m_Flags &= ~kSkinHasLods;
    if (const Skin* skin = GetSkin(); skin && (skin->GetFlags() & SKIN_HAS_LODS))
        m_Flags |= kSkinHasLods;
}

void ZmfModelContext::SetMeshVisible(int mesh, bool visible)
{
    const uint32_t bit = 1u << (uint32_t(mesh) & 31);
    m_VisibleMask = visible ? (m_VisibleMask | bit) : (m_VisibleMask & ~bit);
}

void ZmfModelContext::Animate(float time)
{
    if (!m_ModelRef || !m_Local)
        return;
    // The bones are evaluated first because attached meshes read m_BonesTM below.
    for (int s = 0; s < m_NumContexts; ++s)
        m_Contexts[s].Animate(time);
    for (int i = 0; i < MeshCount(); ++i) {
        const Mesh& mesh = m_ModelRef->GetMesh(i);
        if (!IsMeshVisible(i) || mesh.IsStatic())
            continue;
        // Starts from the rest values; a track replaces only its own channel, so a mesh with just
        // a rotation track keeps its rest position and scale.
        Vector3 pos = mesh.m_Position, scale = mesh.m_Scale;
        Quaternion rot = mesh.m_Rotation;
        if (mesh.GetFlags() & MESH_FLAG_ANIMATED) {
            if (mesh.m_RotationTrack)
                mesh.m_RotationTrack->EvaluateRotation(time, rot, -1);
            if (mesh.m_PositionTrack)
                mesh.m_PositionTrack->Evaluate(time, pos, -1);
            if (mesh.m_ScaleTrack)
                mesh.m_ScaleTrack->Evaluate(time, scale, -1);
        }
        m_Local[i].SetTransform(pos, scale, rot);
        // Negative means not attached. Otherwise the low 16 bits hold the context and the bits
        // above them the bone: 0x00050001 is bone 5 of context 1.
        if (mesh.m_BoneAttach < 0)
            continue;
        // The node follows its bone: bone to model space at rest, then the context's bone motion.
        const int context = mesh.m_BoneAttach & 0xFFFF, bone = mesh.m_BoneAttach >> 16;
        // A context number past the bound ones borrows slot 0 only to have something to refer to;
        // the check below then fails and the mesh keeps its unattached local matrix.
        const SkeletonContext& c = m_Contexts[context < m_NumContexts ? context : 0];
        if (!ZINT_CHECK_TEXT(context < m_NumContexts && c.m_Skeleton && bone < c.m_Skeleton->GetNumBones() &&
                                 size_t(bone) < c.m_BonesTM.size(),
                             "i >= 0 && i < m_NumBones"))
            continue;
        Matrix follow, local = m_Local[i];
        c.m_Skeleton->GetBone(bone).bindMatrix.Multiply(follow, c.m_BonesTM[size_t(bone)]);
        MatrixMultiplyAffine(m_Local[i], local, follow);
    }
    const ZmfModelData& data = m_ModelRef->GetData();
    if (data.boxMinTrack)
        m_ModelRef->GetAnimatedBounds(time, m_BoxMin, m_BoxMax);
}

// Meshes run in index order, so a visible parent's world matrix is ready when its child multiplies
// by it. Mesh 2 with parent 0 gets local 2 times world 0, and the instance's matrix reaches it
// through the parent.
void ZmfModelContext::SetTransform(const Matrix& world)
{
    for (int i = 0; i < MeshCount(); ++i) {
        if (!IsMeshVisible(i))
            continue;
        const Mesh& mesh = m_ModelRef->GetMesh(i);
        if (mesh.IsStatic() || mesh.m_Skeleton)
            m_World[i] = world;
        else if (mesh.m_ParentID >= 0 && mesh.m_ParentID < i)  // the reader leaves only earlier parents
            MatrixMultiplyAffine(m_World[i], m_Local[i], m_World[mesh.m_ParentID]);
        else
            MatrixMultiplyAffine(m_World[i], m_Local[i], world);
    }
}

int ZmfModelContext::DrawImmediate(RenderServer& server) const
{
    int draws = 0;
    for (int i = 0; i < MeshCount() && m_World; ++i) {
        const Mesh& mesh = m_ModelRef->GetMesh(i);
        if (!IsMeshVisible(i) || mesh.m_Skeleton || mesh.GetNumMeshGroups() == 0 || !mesh.m_RenderBuffers)
            continue;
        // Matrix and the device's matrix share one layout: 16 floats, row vectors.
        server.SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&m_World[i]));
        for (int g = 0; g < mesh.GetNumMeshGroups(); ++g)
            if (RenderableBuffer* buffer = mesh.GetMeshGroup(g).RenderBuffer) {
                buffer->Render();
                ++draws;
            }
    }
    return draws;
}

bool ZmfModelContext::OnModelReload(ZmfModelRef* model, bool reloaded)
{
    if (model != m_ModelRef || !reloaded)
        return true;
    // The skins were rebuilt with the model: the old skin's use is not given back.
    const int skin = m_Skin;
    const uint32_t flags = m_Flags;
    FreeMatrices();
    m_Decals.Clear();  // decals sit on the old meshes
    // With the old index left in place, SetSkin below would return early and the new skin would
    // not gain this instance as a user.
    m_Skin = -1;
    m_Lod = 0;
    m_Flags = 0;
    m_AlphaMask = 0;
    if (Bind()) {
        if (flags & kShadersSelected)
            SelectShaders();
        if (skin >= 0)
            SetSkin(skin, true);
    }
    if (m_Owner)
        m_Owner->OnModelReload(model, true);
    return true;
}

}  // namespace Zint
