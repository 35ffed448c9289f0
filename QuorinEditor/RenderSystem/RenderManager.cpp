// The render manager's frame: set-up, settings, the vector pool, and the work done on whole lists
// (sorting, drawing order, render-state passes over the queued groups, projector transforms).
#include "RenderSystem/RenderManager.h"

#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Texture.h"

#include <algorithm>
#include <cstring>

namespace Zint {

namespace {

constexpr int kListCapacity[RM_NUM_LISTS] = {4096, 2048, 1024, 512, 1024};
constexpr int kCompactCapacity[RM_NUM_LISTS] = {2048, 1024, 1024, 0, 0};
// Blend state each list takes when its render states are resolved again (-1: none).
constexpr int kListBlendState[RM_NUM_LISTS] = {-1, 0, 1, 2, -1};

uint32_t PackByte(float v) { return uint32_t(int(v * 255.0f)) & 0xFF; }

} // namespace

RenderManager::RenderManager(bool compact)
{
    for (int i = 0; i < RM_NUM_LISTS; ++i) {
        m_Lists[i].m_Owner = this;
        const int n = compact ? kCompactCapacity[i] : kListCapacity[i];
        if (n > 0)
            m_Lists[i].Init(n);
    }
    m_Instances = std::make_unique<VShaderTransform[]>(RM_MAX_INSTANCES);
    m_PoolBase = std::make_unique<Vector4f[]>(RM_POOL_INITIAL);
    m_PoolTotal = m_PoolCapacity = RM_POOL_INITIAL;
    m_PoolCursor = m_PoolBase.get();

    m_DefShader = Shader::Effect::FindLoaded("_defaultShader", 0);
    if (m_DefShader)
        m_DefShader->AddRef();
    ZINT_ASSERT_TEXT(m_DefShader, "m_DefShader");
    if (g_pRenderSg)
        m_WhiteTexture = g_pRenderSg->CreateSolidTexture("white", 0xFFFFFFFFu, 8);
    ZINT_ASSERT_TEXT(m_WhiteTexture, "m_WhiteTexture");
}

RenderManager::~RenderManager()
{
    if (m_DefShader)
        m_DefShader->Release();
    if (m_WhiteTexture)
        m_WhiteTexture->Release();
}

void RenderManager::Clear()
{
    m_CurrentViewport = -1;
    m_ModelCount = 0;
    m_RenderStates = nullptr;
    m_InstanceCount = 0;
    m_BatchFilter = 255;
    for (RenderGroupList& list : m_Lists)
        list.Clear();
    m_LastEffect = nullptr;
    m_LastRenderState = nullptr;
    m_LastIdEffect = nullptr;
    m_LastIdState = nullptr;
    m_LastLightSet = nullptr;
    m_LastLightColors = nullptr;
    m_LastLightResult = nullptr;
    m_HasLastColor = false;
    m_FullLists = 0;
    if (!m_PoolPages.empty())
        MergePool();
    m_PoolCursor = m_PoolBase.get();
    m_PoolUsed = 0;
    m_PoolCapacity = m_PoolTotal;
}

void RenderManager::MergePool()
{
    // One array that holds the whole of the last frame, so the pool stops taking pages.
    const int total = m_PoolTotal + m_PoolPageTotal;
    m_PoolBase = std::make_unique<Vector4f[]>(size_t(total));
    ZINT_ASSERT_TEXT(m_PoolBase, "array");
    m_PoolTotal = total;
    m_PoolPages.clear();
    m_PoolPageTotal = 0;
}

Vector4f* RenderManager::ReserveVectors(int n)
{
    if (n < 0)
        n = 0;
    if (m_PoolUsed + n > m_PoolCapacity) {
        // A reservation larger than a page gets a page of its own size.
        const int size = std::max(RM_POOL_PAGE, n);
        m_PoolPages.push_back(std::make_unique<Vector4f[]>(size_t(size)));
        ZINT_ASSERT_TEXT(m_PoolPages.back(), "slot");
        m_PoolPageTotal += size;
        m_PoolCursor = m_PoolPages.back().get();
        m_PoolUsed = 0;
        m_PoolCapacity = size;
    }
    Vector4f* out = m_PoolCursor;
    m_PoolCursor += n;
    m_PoolUsed += n;
    return out;
}

void RenderManager::SetCamera(const Matrix* view, const Matrix* projection, const Matrix* viewProjection)
{
    ZINT_ASSERT_TEXT(view, "camView");
    ZINT_ASSERT_TEXT(projection, "camProjection");
    m_View = view;
    m_Projection = projection;
    if (!viewProjection && view && projection) {
        view->Multiply(m_ViewProjectionStorage, *projection);
        viewProjection = &m_ViewProjectionStorage;
    }
    m_ViewProjection = viewProjection;
}

void RenderManager::SetSpecialRenderStateId(int id)
{
    m_SpecialId = id;
    m_LastEffect = nullptr;
}

void RenderManager::SetFogRange(float start, float end, float fourth)
{
    m_Fog.start = start;
    m_Fog.end = end;
    m_Fog.scale = end != start ? 1.0f / (end - start) : 1.0f;
    m_Fog.fourth = fourth;
}

void RenderManager::SetFogColor(float red, float green, float blue)
{
    m_Fog.red = red;
    m_Fog.green = green;
    m_Fog.blue = blue;
    m_Fog.packed = PackByte(red) << 16 | PackByte(green) << 8 | PackByte(blue);
}

void RenderManager::SetFogColorPacked(uint32_t color)
{
    m_Fog.packed = color & 0x00FFFFFFu;
    m_Fog.red = float((color >> 16) & 0xFF) / 255.0f;
    m_Fog.green = float((color >> 8) & 0xFF) / 255.0f;
    m_Fog.blue = float(color & 0xFF) / 255.0f;
}

void RenderManager::SetColor(uint32_t argb)
{
    m_ColorPacked = argb;
    m_Color[0] = float((argb >> 16) & 0xFF) / 255.0f;
    m_Color[1] = float((argb >> 8) & 0xFF) / 255.0f;
    m_Color[2] = float(argb & 0xFF) / 255.0f;
    m_Color[3] = float(argb >> 24) / 255.0f;
}

void RenderManager::SetColorRGBA(float r, float g, float b, float a)
{
    m_Color[0] = r;
    m_Color[1] = g;
    m_Color[2] = b;
    m_Color[3] = a;
    m_ColorPacked = PackByte(a) << 24 | PackByte(r) << 16 | PackByte(g) << 8 | PackByte(b);
}

void RenderManager::SetColorGrey(float level, float alpha)
{
    m_Color[0] = m_Color[1] = m_Color[2] = level;
    m_Color[3] = alpha;
    m_ColorPacked = PackByte(alpha) << 24 | PackByte(level) * 0x010101u;
}

uint32_t RenderManager::ComputeInstanceColor(uint32_t c)
{
    if (c == RM_NEUTRAL_COLOR)
        return m_ColorPacked;
    if (m_HasLastColor && c == m_LastInstanceColor && m_ColorPacked == m_LastManagerColor)
        return m_LastColorResult;
    auto channel = [](uint32_t byte, float scale, float m) {
        const float v = float(byte) / scale * m * 255.0f;
        return v >= 255.0f ? 255u : v > 0 ? uint32_t(v) : 0u;
    };
    const uint32_t r = channel((c >> 16) & 0xFF, 128.0f, m_Color[0]);
    const uint32_t g = channel((c >> 8) & 0xFF, 128.0f, m_Color[1]);
    const uint32_t b = channel(c & 0xFF, 128.0f, m_Color[2]);
    const uint32_t a = channel(c >> 24, 255.0f, m_Color[3]);
    m_LastInstanceColor = c;
    m_LastManagerColor = m_ColorPacked;
    m_LastColorResult = a << 24 | r << 16 | g << 8 | b;
    m_HasLastColor = true;
    return m_LastColorResult;
}

void RenderManager::ReportFullList(int list)
{
    if (m_FullLists & (1u << list))
        return;
    m_FullLists |= 1u << list;
    LogPrint("WARNING: Render group list %d is full (%d groups); further groups are not drawn this frame", 1 << list,
             RM_MAX_LIST_GROUPS);
}

bool RenderManager::HasGroups(uint32_t flags) const
{
    for (int i = 0; i < RM_NUM_LISTS; ++i)
        if ((flags & (1u << i)) && m_Lists[i].GetCount() > 0)
            return true;
    return false;
}

RenderGroupList* RenderManager::GetGroupList(uint32_t flag)
{
    for (int i = 0; i < RM_NUM_LISTS; ++i)
        if (flag == (1u << i))
            return &m_Lists[i];
    return nullptr;
}

void RenderManager::Sort(uint32_t flags, int mode)
{
    if (mode == 0)
        return;
    for (int i = 0; i < RM_NUM_LISTS; ++i)
        if (flags & (1u << i))
            m_Lists[i].Sort(mode);
}

void RenderManager::SaveGroupRenderStates(uint32_t flags)
{
    for (int i = 0; i < RM_NUM_LISTS; ++i)
        if (flags & (1u << i))
            for (int g = 0; g < m_Lists[i].GetCount(); ++g) {
                RenderGroup& group = m_Lists[i].GetGroup(g);
                group.savedRenderState = group.renderState;
            }
}

void RenderManager::RestoreGroupRenderStates(uint32_t flags)
{
    for (int i = 0; i < RM_NUM_LISTS; ++i)
        if (flags & (1u << i))
            for (int g = 0; g < m_Lists[i].GetCount(); ++g) {
                RenderGroup& group = m_Lists[i].GetGroup(g);
                group.renderState = group.savedRenderState;
            }
}

void RenderManager::SetSpecialRenderState(uint32_t flags, int specialId)
{
    if (!ZINT_CHECK_TEXT(specialId >= 0 && specialId < Shader::Effect::MAX_NUM_SPECIAL_RSTATES,
                         "specialId<MAX_NUM_SPECIAL_RSTATES"))
        return;
    for (int i = 0; i < RM_NUM_LISTS; ++i) {
        if (!(flags & (1u << i)))
            continue;
        const bool blended = i >= 1 && i <= 3;
        for (int g = 0; g < m_Lists[i].GetCount(); ++g) {
            RenderGroup& group = m_Lists[i].GetGroup(g);
            if (!ZINT_CHECK_TEXT(group.Shader, "m_RenderGroups[i].Shader"))
                continue;
            Shader::RenderState* s = group.Shader->GetSpecialRenderState(specialId);
            if (!s)
                continue;
            if (blended && ZINT_CHECK_TEXT(group.Material, "m_RenderGroups[i].Material")) {
                const uint32_t mode = group.Material->GetBlendMode();
                const int variant = mode == RM_BLEND_ALPHATEST    ? 0
                                    : mode == RM_BLEND_ALPHABLEND ? 1
                                    : mode >= RM_BLEND_ADDITIVE   ? 2
                                                                  : -1;
                if (variant >= 0)
                    if (Shader::RenderState* v = s->GetBlendState(variant))
                        s = v;
            }
            group.renderState = s;
        }
    }
}

void RenderManager::SetProjectorTransform(int which, const Matrix* matrix, uint8_t batchId, uint32_t flags)
{
    if (!matrix || (which != 0 && which != 1))
        return;
    const uint32_t bit = which == 0 ? VST_PROJECTOR1 : VST_PROJECTOR2;
    auto fill = [&](VShaderTransform& r) {
        if (!r.world)
            return;
        Matrix& out = which == 0 ? r.projector1 : r.projector2;
        r.world->Multiply(out, *matrix);
        out.Transpose();
    };
    if (flags == 23 && batchId == 255) {
        for (int i = 0; i < m_InstanceCount; ++i)
            fill(m_Instances[size_t(i)]);
        return;
    }
    const uint32_t lists = flags == 23 ? RGL_ALL : flags;
    auto each = [&](auto&& f) {
        for (int i = 0; i < RM_NUM_LISTS; ++i)
            if (lists & (1u << i))
                for (int g = 0; g < m_Lists[i].GetCount(); ++g) {
                    RenderGroup& group = m_Lists[i].GetGroup(g);
                    if (group.VShaderTransform && (batchId == 255 || (group.batchId && *group.batchId == batchId)))
                        f(*group.VShaderTransform);
                }
    };
    if (batchId != 255)
        each([&](VShaderTransform& r) { r.cacheBits &= ~bit; });
    each([&](VShaderTransform& r) {
        if (r.cacheBits & bit)
            return;
        fill(r);
        r.cacheBits |= bit;
    });
}

void RenderManager::ResolveBlendStates(uint32_t flags, uint8_t batchId)
{
    for (int i = 0; i < RM_NUM_LISTS; ++i)
        if (flags & (1u << i))
            m_Lists[i].ResolveRenderStates(batchId, kListBlendState[i]);
}

void RenderManager::Render(uint32_t flags)
{
    if (m_ModelCount == 0 || flags == 0 || !g_pRenderSg)
        return;
    RenderServer* rs = g_pRenderSg;
    IDirect3DDevice9* device = rs->GetDevice();
    if (!device)
        return;
    if (flags & RGL_OPAQUE)
        m_Lists[0].Render(device);
    if (flags & RGL_REFRACTION)
        m_Lists[4].Render(device);
    if ((flags & RGL_ALPHATEST) && m_Lists[1].GetCount() > 0) {
        m_Lists[1].Render(device);
        rs->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
    for (int i : {2, 3}) {
        if (!(flags & (1u << i)) || m_Lists[i].GetCount() == 0)
            continue;
        const bool blended = i == 2;
        rs->SetZWrite(false);
        rs->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        rs->SetRenderState(D3DRS_ALPHATESTENABLE, blended ? FALSE : TRUE);
        rs->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        rs->SetRenderState(D3DRS_ALPHAREF, 16);
        rs->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        rs->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        const bool limitWrites = blended && !m_AlphaWrites;
        if (limitWrites)
            rs->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
        m_Lists[i].Render(device);
        if (limitWrites)
            rs->SetRenderState(D3DRS_COLORWRITEENABLE, 0xFFFFFFFFu);
        rs->SetZWrite(true);
        rs->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        rs->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
}

} // namespace Zint
