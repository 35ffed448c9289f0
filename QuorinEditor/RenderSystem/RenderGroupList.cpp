// A render-group list: its arrays and their growth up to the u16 index limit, the selection and sort
// of its groups, and re-resolving their render states.
#include "RenderSystem/RenderManager.h"

#include "Kernel/Report.h"
#include "RenderSystem/BufferPools.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/Shaders/ShaderEffect.h"

#include <algorithm>

namespace Zint {

void RenderGroupList::Init(int n)
{
    if (!ZINT_CHECK_TEXT(n > 0, "nbRenderGroups>0"))
        return;
    n = std::min(n, RM_MAX_LIST_GROUPS);
    m_Groups = std::make_unique<RenderGroup[]>(size_t(n));
    m_Indices = std::make_unique<uint16_t[]>(size_t(n));
    m_Keys.reset();
    m_Capacity = n;
    m_Count = m_Selected = 0;
}

void RenderGroupList::Grow(int capacity, bool keepIndices)
{
    capacity = std::min(capacity, RM_MAX_LIST_GROUPS);
    if (capacity <= m_Capacity)
        return;
    auto groups = std::make_unique<RenderGroup[]>(size_t(capacity));
    auto indices = std::make_unique<uint16_t[]>(size_t(capacity));
    std::copy(m_Groups.get(), m_Groups.get() + m_Count, groups.get());
    if (keepIndices)
        std::copy(m_Indices.get(), m_Indices.get() + m_Selected, indices.get());
    else
        m_Selected = 0;
    m_Groups = std::move(groups);
    m_Indices = std::move(indices);
    m_Keys.reset();
    m_Capacity = capacity;
}

bool RenderGroupList::Reserve(int n)
{
    const int need = m_Count + std::max(n, 0);
    if (need <= m_Capacity)
        return true;
    if (need > RM_MAX_LIST_GROUPS) {
        Grow(RM_MAX_LIST_GROUPS, true);
        return false;
    }
    int capacity = m_Capacity;
    while (capacity < need)
        capacity += RM_LIST_GROW;
    Grow(capacity, true);
    return true;
}

RenderGroup* RenderGroupList::Add()
{
    if (m_Count >= m_Capacity && !Reserve(1))
        return nullptr;
    return &m_Groups[size_t(m_Count++)];
}

int RenderGroupList::Sort(int mode)
{
    if (m_Count == 0 || !m_Groups) {
        m_Selected = 0;
        return 0;
    }
    const uint8_t filter = m_Owner ? m_Owner->m_BatchFilter : 255;
    const bool excludes = m_Owner && m_Owner->m_FilterExcludes;
    const RenderGroup* groups = m_Groups.get();
    m_Selected = int(SelectGroups(m_Indices.get(), size_t(m_Count), filter, excludes, [&](size_t i) {
        return groups[i].batchId ? *groups[i].batchId : uint8_t(255);
    }));
    if (m_Selected < 2 || mode < 2 || mode > 10)
        return m_Selected;

    if (!m_Keys)
        m_Keys = std::make_unique<RenderGroupKeys[]>(size_t(m_Capacity));
    RenderGroupKeys* keys = m_Keys.get();
    for (int s = 0; s < m_Selected; ++s) {
        const int i = m_Indices[size_t(s)];
        const RenderGroup& g = groups[i];
        RenderGroupKeys& k = keys[i];
        k.renderState = g.renderState;
        k.texture = g.Material ? g.Material->GetTexture(0) : nullptr;
        const VertexBubble* bubble = g.buffer ? g.buffer->m_VertexBubble : nullptr;
        k.vertexBuffer = bubble && bubble->GetVertexPool() ? bubble->GetVertexPool()->GetBuffer() : nullptr;
        k.material = g.Material;
        k.depth = g.depth;
    }
    SortGroupIndices(m_Indices.get(), size_t(m_Selected), mode,
                     [keys](uint16_t i) -> const RenderGroupKeys& { return keys[i]; });
    return m_Selected;
}

void RenderGroupList::ResolveRenderStates(uint8_t batchId, int blendState)
{
    const Shader::Effect* lastEffect = nullptr;
    uint32_t lastCondition = 0;
    Shader::RenderState* last = nullptr;
    for (int i = 0; i < m_Count; ++i) {
        RenderGroup& g = m_Groups[size_t(i)];
        if (batchId != 255 && (!g.batchId || *g.batchId != batchId))
            continue;
        if (!g.Shader)
            continue;
        const uint32_t condition = g.condition ? *g.condition : 0;
        if (g.Shader != lastEffect || condition != lastCondition || !last) {
            lastEffect = g.Shader;
            lastCondition = condition;
            last = g.Shader->GetRenderState(condition);
        }
        Shader::RenderState* state = last;
        if (!state)
            continue;
        if (blendState >= 0)
            if (Shader::RenderState* variant = state->GetBlendState(blendState))
                state = variant;
        g.renderState = state;
    }
}

} // namespace Zint
