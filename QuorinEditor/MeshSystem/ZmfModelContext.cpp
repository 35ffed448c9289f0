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
}

bool ZmfModelContext::Bind()
{
    const int count = MeshCount();
    if (count <= 0 || m_ModelRef->GetData().nodes.size() < size_t(count))
        return false;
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
        if (n.isStatic || !n.skeleton.empty())
            m_Local[i].SetIdentity();
        else
            m_Local[i] = m_World[i];
    }
    m_Lod = 0;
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

void ZmfModelContext::Animate(float /*time*/)
{
    for (int i = 0; i < MeshCount(); ++i)
        if (IsMeshVisible(i) && !m_ModelRef->GetData().nodes[size_t(i)].isStatic)
            m_Local[i] = NodeMatrix(i);
}

void ZmfModelContext::SetTransform(const Matrix& world)
{
    for (int i = 0; i < MeshCount(); ++i) {
        if (!IsMeshVisible(i))
            continue;
        const ZmfNodeRecord& n = m_ModelRef->GetData().nodes[size_t(i)];
        if (n.isStatic || !n.skeleton.empty())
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
