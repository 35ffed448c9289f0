#include "MeshSystem/ZmfModelContext.h"

#include <algorithm>

#include "Kernel/Report.h"
#include "math/Quaternion.h"

namespace Zint {

ZmfModelContext::~ZmfModelContext()
{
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
    if (!model->HasMeshes()) {
        model->Release();
        return false;
    }
    m_ModelRef = model;
    ZmfModelRef::AddNotifier(this);
    return Bind();
}

int ZmfModelContext::MeshCount() const { return m_ModelRef ? m_ModelRef->GetData().nodeCount : 0; }

Matrix ZmfModelContext::NodeMatrix(int mesh) const
{
    const ZmfNodeRecord& n = m_ModelRef->GetData().nodes[size_t(mesh)];
    Matrix m;
    m.SetTransform({n.pos[0], n.pos[1], n.pos[2]}, {n.scale[0], n.scale[1], n.scale[2]},
                   Quaternion(n.rot[0], n.rot[1], n.rot[2], n.rot[3]));
    return m;
}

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
    if (count <= 0 || m_ModelRef->GetData().nodes.size() < size_t(count))
        return false;
    const ZmfModelData& data = m_ModelRef->GetData();
    // Skeleton contexts in mesh order; skinned meshes past the slots are not animated.
    m_NumContexts = 0;
    for (int i = 0; i < count; ++i)
        if (Skeleton* skeleton = data.nodes[size_t(i)].skeletonRef.Get()) {
            ZINT_ASSERT(m_NumContexts < zmf::kMaxSkeletonContexts);
            if (m_NumContexts < zmf::kMaxSkeletonContexts)
                m_Contexts[m_NumContexts++].Init(skeleton);
        }
    if (count == 1) {
        m_World = &m_Inline[0];
        m_Local = &m_Inline[1];
    } else {
        m_Block = std::make_unique<Matrix[]>(2 * size_t(count));
        m_World = m_Block.get();
        m_Local = m_Block.get() + count;
    }
    for (int i = 0; i < count; ++i) {
        const ZmfNodeRecord& n = m_ModelRef->GetData().nodes[size_t(i)];
        m_World[i] = NodeMatrix(i);
        if (n.isStatic || n.skeletonRef.Get())
            m_Local[i].SetIdentity();
        else
            m_Local[i] = m_World[i];
    }
    m_Lod = 0;
    m_BoxMin = {data.boxMin[0], data.boxMin[1], data.boxMin[2]};
    m_BoxMax = {data.boxMax[0], data.boxMax[1], data.boxMax[2]};
    return true;
}

int ZmfModelContext::GetNumSkins() const
{
    // A model without a skins document has its default skin.
    return m_ModelRef ? std::max(1, int(m_ModelRef->GetData().skins.size())) : 0;
}

void ZmfModelContext::SetSkin(int index)
{
    if (!m_ModelRef || index < 0)
        return;
    m_Skin = std::min(index, GetNumSkins() - 1);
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
    for (int s = 0; s < m_NumContexts; ++s)
        m_Contexts[s].Animate(time);
    const ZmfModelData& data = m_ModelRef->GetData();
    for (int i = 0; i < MeshCount(); ++i) {
        const ZmfNodeRecord& n = data.nodes[size_t(i)];
        if (!IsMeshVisible(i) || n.isStatic)
            continue;
        Vector3 pos(n.pos[0], n.pos[1], n.pos[2]), scale(n.scale[0], n.scale[1], n.scale[2]);
        Quaternion rot(n.rot[0], n.rot[1], n.rot[2], n.rot[3]);
        if (n.animated) {
            if (n.rotationTrack)
                n.rotationTrack->EvaluateRotation(time, rot, -1);
            if (n.positionTrack)
                n.positionTrack->Evaluate(time, pos, -1);
            if (n.scaleTrack)
                n.scaleTrack->Evaluate(time, scale, -1);
        }
        m_Local[i].SetTransform(pos, scale, rot);
        if (n.boneAttach < 0)
            continue;
        // The node follows its bone: bone to model space at rest, then the context's bone motion.
        const int context = n.boneAttach & 0xFFFF, bone = n.boneAttach >> 16;
        const SkeletonContext& c = m_Contexts[context < m_NumContexts ? context : 0];
        if (!ZINT_CHECK(context < m_NumContexts && c.m_Skeleton && bone < c.m_Skeleton->GetNumBones() &&
                        size_t(bone) < c.m_BonesTM.size()))
            continue;
        Matrix follow, local = m_Local[i];
        c.m_Skeleton->GetBone(bone).bindMatrix.Multiply(follow, c.m_BonesTM[size_t(bone)]);
        MatrixMultiplyAffine(m_Local[i], local, follow);
    }
    if (data.boxMinTrack && data.boxMaxTrack) {
        data.boxMinTrack->Evaluate(time, m_BoxMin, -1);
        data.boxMaxTrack->Evaluate(time, m_BoxMax, -1);
    }
}

void ZmfModelContext::SetTransform(const Matrix& world)
{
    for (int i = 0; i < MeshCount(); ++i) {
        if (!IsMeshVisible(i))
            continue;
        const ZmfNodeRecord& n = m_ModelRef->GetData().nodes[size_t(i)];
        if (n.isStatic || n.skeletonRef.Get())
            m_World[i] = world;
        else if (n.parent >= 0 && n.parent < i)  // the reader leaves only earlier parents
            MatrixMultiplyAffine(m_World[i], m_Local[i], m_World[n.parent]);
        else
            MatrixMultiplyAffine(m_World[i], m_Local[i], world);
    }
}

bool ZmfModelContext::OnModelReload(ZmfModelRef* model, bool reloaded)
{
    if (model != m_ModelRef || !reloaded)
        return true;
    const int skin = m_Skin;
    FreeMatrices();
    m_Skin = -1;
    m_Lod = 0;
    if (Bind() && skin >= 0)
        SetSkin(skin);
    if (m_Owner)
        m_Owner->OnModelReload(model, true);
    return true;
}

}  // namespace Zint
