/*
 * Turns the live particles of the queued emitters into camera-facing quads and draws them through
 * Direct3D 9. SetMaxEmitters and Init come first; then each frame runs BeginFrame, AddEmitter for
 * the emitters and Render for a pass. Render sets the shaders and transforms, DrawPass fills the
 * locked vertex range and notes one batch per emitter, and DrawBatches issues the draw calls, both
 * when the range is full and at the end. The blend mode in force is handed from call to call, so
 * that states change only between batches that differ. Emitters are queued as plain pointers and
 * must outlive the frame's Render calls.
 */
#include "EffectSystem/ParticleRender.h"

#include "EffectSystem/ParticleEmitter.h"
#include "EffectSystem/ParticleMaterial.h"
#include "Kernel/Report.h"
#include "RenderSystem/BufferPools.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/Texture.h"
#include "math/Matrix.h"

#include <algorithm>
#include <cstring>

namespace Zint {

namespace {

// The shaders of the refracted pass and their variant keys.
constexpr const char* kPixelShaderName = "ps:Particles.psh";
constexpr const char* kVertexShaderName = "vs:Particles.vsh";
constexpr PixelShaderKey kPixelShaderKey = 256;
constexpr VertexShaderKey kVertexShaderKey{8192, 0, 0, 1};

// The vertex of format 5: view-space position, colour, texture coordinates and two zeros.
struct ParticleVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
    float zero[2];
};
// The size is the stride given to SetStreamSource, so the struct has to stay in step with vertex
// format 5.
static_assert(sizeof(ParticleVertex) == 32);

// Stands in for the frame of a material that has none, so such particles show the whole texture.
const ParticleFrame kDefaultFrame;

// Reinterprets without converting, which needs Matrix to have the memory layout of D3DXMATRIX.
const D3DXMATRIX* AsD3D(const Matrix& m) { return reinterpret_cast<const D3DXMATRIX*>(&m); }

// The render states of a blend mode over the mode in force (which decides whether blending must be
// switched on again).
void SetBlendStates(RenderServer& rs, int mode, int inForce)
{
    // Only the opaque mode switches blending off, so it has to be switched on again only when
    // leaving that mode.
    auto blend = [&](DWORD source, DWORD destination) {
        if (inForce == PARTICLE_BLEND_OPAQUE)
            rs.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        rs.SetRenderState(D3DRS_SRCBLEND, source);
        rs.SetRenderState(D3DRS_DESTBLEND, destination);
    };
    // For a source of 0.8 with alpha 0.5 over 0.4, alpha blending gives 0.8 x 0.5 + 0.4 x 0.5 =
    // 0.6 and additive 0.8 x 0.5 + 0.4 = 0.8. Multiplying gives 0.8 x 0.4 = 0.32 and takes no
    // notice of alpha.
    switch (mode) {
    case PARTICLE_BLEND_OPAQUE: rs.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE); break;
    case PARTICLE_BLEND_ALPHA:
    case PARTICLE_BLEND_REFRACTED: blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA); break;
    case PARTICLE_BLEND_ADDITIVE: blend(D3DBLEND_SRCALPHA, D3DBLEND_ONE); break;
    case PARTICLE_BLEND_UNSUPPORTED:
        ZINT_ASSERT(0);
        blend(D3DBLEND_ZERO, D3DBLEND_SRCCOLOR);
        break;
    case PARTICLE_BLEND_MULTIPLY: blend(D3DBLEND_ZERO, D3DBLEND_SRCCOLOR); break;
    default: break;
    }
}

} // namespace

ParticleRender::~ParticleRender() { Release(); }

void ParticleRender::SetMaxEmitters(int n)
{
    n = std::max(n, 0);
    m_MaxParticleEmitters = n;
    m_Emitters = std::make_unique<IParticleEmitter*[]>(size_t(n));
    // DrawPass opens up to one batch per emitter for either list, so the slots must cover the 64
    // refracted emitters even when n is smaller.
    m_NumBatchSlots = std::max(n, kMaxRefracted);
    m_Batches = std::make_unique<Batch[]>(size_t(m_NumBatchSlots));
    m_NumParticleEmitters = m_NumRefracted = m_NumBatches = 0;
}

// May be called again: an existing buffer ends it at once. Missing shaders do not make it fail,
// since the result speaks for the buffer alone.
bool ParticleRender::Init()
{
    if (m_RenderBuffer)
        return true;
    RenderServer* rs = g_pRenderSg;
    if (!ZINT_CHECK(rs))
        return false;
    m_RenderBuffer = rs->NewRenderBuffer(kBufferFlags, kVertexFormat, kNumVertices, kNumIndices);
    if (!m_RenderBuffer)
        return false;
    FillQuadIndices();
    if (!m_PixelShader)
        m_PixelShader = rs->CreatePixelShader(kPixelShaderName, &kPixelShaderKey);
    if (!m_VertexShader)
        m_VertexShader = rs->CreateVertexShader(kVertexShaderName, &kVertexShaderKey);
    return true;
}

// Writes the indices once for all quads, as they are the same whatever is drawn. With corners 0 to
// 3 counted from the lower left, a quad is the triangles 2, 1, 0 and 3, 2, 0; the second quad is
// 6, 5, 4 and 7, 6, 4. The highest index is 4 x 3000 - 1 = 11999, which fits 16 bits.
void ParticleRender::FillQuadIndices()
{
    uint16_t* indices = m_RenderBuffer->LockIndices(kNumIndices);
    if (!ZINT_CHECK_TEXT(indices, "indicies"))
        return;
    for (int k = 0; k < kQuadsPerBuffer; ++k) {
        const uint16_t v = uint16_t(4 * k);
        uint16_t* q = indices + 6 * k;
        q[0] = uint16_t(v + 2);
        q[1] = uint16_t(v + 1);
        q[2] = v;
        q[3] = uint16_t(v + 3);
        q[4] = uint16_t(v + 2);
        q[5] = v;
    }
    m_RenderBuffer->UnlockIndices();
    // Noted only after a successful fill; after a failed lock the old stamp stays, and Render
    // tries again while it differs from the device's.
    m_IndexStamp = RenderServer::GetDeviceStamp();
}

// The emitters themselves are not owned and stay alive. Pointers and counts are cleared, so the
// destructor can follow an explicit call; drawing again needs both SetMaxEmitters and Init.
void ParticleRender::Release()
{
    m_Emitters.reset();
    m_Batches.reset();
    m_MaxParticleEmitters = m_NumParticleEmitters = m_NumRefracted = m_NumBatches = m_NumBatchSlots = 0;
    if (m_RenderBuffer)
        m_RenderBuffer->Release();
    m_RenderBuffer = nullptr;
    if (m_PixelShader)
        m_PixelShader->Release();
    if (m_VertexShader)
        m_VertexShader->Release();
    m_PixelShader = nullptr;
    m_VertexShader = nullptr;
}

void ParticleRender::BeginFrame(bool keepRefracted)
{
    m_NumParticleEmitters = 0;
    if (!keepRefracted)
        m_NumRefracted = 0;
}

void ParticleRender::AddEmitter(IParticleEmitter* emitter)
{
    if (!ZINT_CHECK_TEXT(emitter, "pEmitter") ||
        !ZINT_CHECK_TEXT(emitter->GetMaterial() != nullptr, "pEmitter->GetMaterial()!=NULL"))
        return;
    // An emitter without live particles takes no place in either list.
    if (!emitter->GetFirstParticle())
        return;
    if (emitter->GetMaterial()->GetBlendMode() == PARTICLE_BLEND_REFRACTED) {
        if (m_NumRefracted >= kMaxRefracted) {
            LogPrint("WARNING: To many refracted particle emitters per frame..");
            return;
        }
        m_Refracted[m_NumRefracted++] = emitter;
        return;
    }
    if (!ZINT_CHECK_TEXT(m_NumParticleEmitters < m_MaxParticleEmitters, "m_NumParticleEmitters<m_MaxParticleEmitters"))
        return;
    m_Emitters[m_NumParticleEmitters++] = emitter;
}

void ParticleRender::Render(const Matrix& view, const Matrix& projection, int pass)
{
    if (pass != 0 && pass != 1) {
        ZINT_ASSERT(0);
        return;
    }
    IParticleEmitter* const* list = pass == 0 ? m_Emitters.get() : m_Refracted;
    const int count = pass == 0 ? m_NumParticleEmitters : m_NumRefracted;
    // Leaves before any device state is touched, so an empty pass costs nothing and changes
    // nothing.
    if (!m_RenderBuffer || count == 0 || !g_pRenderSg || !g_pRenderSg->GetDevice())
        return;
    RenderServer& rs = *g_pRenderSg;
    // A device reset gives the index pool back empty.
    if (m_IndexStamp != RenderServer::GetDeviceStamp())
        FillQuadIndices();
    IDirect3DDevice9* device = rs.GetDevice();
    rs.SetZWrite(false);
    if (pass == 1) {
        Matrix identity;
        identity.SetIdentity();
        D3DXMATRIX transposed;
        // Shader constants take the matrix transposed. The vertices are already in view space, so
        // the identity stands where a world and view matrix would be, and registers 4 to 7 get the
        // identity too.
        D3DXMatrixMultiplyTranspose(&transposed, AsD3D(identity), AsD3D(projection));
        device->SetVertexShaderConstantF(0, &transposed._11, 4);
        device->SetVertexShaderConstantF(4, identity.Data(), 4);
        rs.SetPixelShader(m_PixelShader);
        rs.SetVertexShader(m_VertexShader);
    } else {
        if (rs.GetCachedPixelShader())
            rs.SetPixelShader(nullptr);
        rs.SetVertexShader(nullptr);
        // A server that never had a vertex shader selected keeps none for the default: name it.
        if (!rs.GetCachedVertexShader() && rs.GetEditorVertexShader())
            rs.SetVertexShader(rs.GetEditorVertexShader());
        // The quads' colour and alpha: texture by vertex colour.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    // The quads are in view space: the projection alone (the default vertex shader gets it now).
    rs.SetTransform(D3DTS_PROJECTION, AsD3D(projection));
    rs.SetTransform(D3DTS_VIEW, nullptr);
    rs.SetTransform(D3DTS_WORLD, nullptr);
    DrawPass(list, count, view);
    // DrawPass may return early without drawing, but these two lines still run, so depth writes
    // and the view transform are back for whatever is drawn next.
    rs.SetZWrite(true);
    rs.SetTransform(D3DTS_VIEW, AsD3D(view));
}

void ParticleRender::DrawPass(IParticleEmitter* const* list, int count, const Matrix& view)
{
    RenderServer& rs = *g_pRenderSg;
    rs.SetIndices(m_RenderBuffer->m_IndexBubble->GetIndexPool()->GetBuffer());
    rs.SetVertexDeclaration(m_RenderBuffer->m_VertexDecl);
    // Each lock may give another range of the shared pool, so the start vertex is read and the
    // stream bound anew every time.
    auto lock = [&]() -> ParticleVertex* {
        auto* p = static_cast<ParticleVertex*>(m_RenderBuffer->LockVertices(kNumVertices));
        if (p) {
            VertexBubble* bubble = m_RenderBuffer->m_VertexBubble;
            m_VertexStart = bubble->GetStartVertex();
            rs.SetStreamSource(0, bubble->GetVertexPool()->GetBuffer(), 0, sizeof(ParticleVertex));
        }
        return p;
    };
    ParticleVertex* cv = lock();
    if (!cv)
        return;
    // The device is brought to the additive states outright, so that inForce is true from the
    // first batch on, whatever was drawn before.
    rs.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    rs.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    rs.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    int inForce = PARTICLE_BLEND_ADDITIVE;
    int vertex = 0;
    bool locked = true;
    m_NumBatches = 0;
    for (int e = 0; e < count && locked; ++e) {
        IParticleEmitter* emitter = list[e];
        const ParticleMaterial& material = *emitter->GetMaterial();
        const int frames = material.GetNumFrames();
        Batch* batch = &m_Batches[m_NumBatches++];
        *batch = Batch{emitter, vertex, 0, 0};
        for (const Particle* p = emitter->GetFirstParticle(); p; p = p->next) {
            // The capacity of 12000 is a multiple of 4, so a quad never straddles two ranges. A
            // lone emitter of 3500 particles gives one batch of 3000 quads, a flush, and a second
            // batch of 500 that starts at vertex 0 of the new range.
            if (vertex >= kNumVertices) {
                // The range was filled exactly by the emitters before, so this one's batch is
                // still empty and is dropped before the flush.
                if (batch->numTriangles == 0)
                    --m_NumBatches;
                // Direct3D must not draw from a vertex buffer that is still locked.
                m_RenderBuffer->UnlockVertices();
                inForce = DrawBatches(inForce);
                cv = lock();
                if (!ZINT_CHECK(cv)) {
                    locked = false;
                    break;
                }
                vertex = 0;
                batch = &m_Batches[m_NumBatches++];
                *batch = Batch{emitter, 0, 0, 0};
            }
            // A negative index becomes 0 quietly; one past the end is reported and becomes the
            // last frame, so 6 of 4 frames gives 3. Without frames n ends up unused, as the
            // default frame is taken below.
            int n = p->frameIndex;
            if (n < 0 || !ZINT_CHECK_TEXT(n < frames, "n < m_NumFrames"))
                n = n < 0 ? 0 : frames - 1;
            const float* uv = frames > 0 ? material.GetFrame(n).uv : kDefaultFrame.uv;
            // Only the centre is transformed; the corners are then offset along the view's x and
            // y, which makes the quad face the camera. A size of 0.5 gives a quad one unit wide.
            const Vector3 at = view.TransformPoint(p->worldPosition);
            const float h = p->size;
            // Packed as Direct3D's ARGB: red 255, green 128, blue 0, alpha 64 become 0x40FF8000.
            const uint32_t color = uint32_t(p->color[3]) << 24 | uint32_t(p->color[0]) << 16 |
                                   uint32_t(p->color[1]) << 8 | uint32_t(p->color[2]);
            const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
            ParticleVertex* v = cv + vertex;
            for (int i = 0; i < 4; ++i)
                v[i] = ParticleVertex{at.x + corners[i][0], at.y + corners[i][1], at.z, color, uv[2 * i], uv[2 * i + 1], {0.0f, 0.0f}};
            vertex += 4;
            batch->numVertices += 4;
            batch->numTriangles += 2;
        }
        if (batch->numTriangles == 0)
            --m_NumBatches;
    }
    if (locked) {
        m_RenderBuffer->UnlockVertices();
        if (m_NumBatches > 0)
            inForce = DrawBatches(inForce);
    }
    m_NumBatches = 0;
    // Blending is left switched off for later drawing; after an opaque batch it is off already.
    if (inForce != PARTICLE_BLEND_OPAQUE)
        rs.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

// Needs the vertices unlocked and m_VertexStart still that of the range the batches were written
// to, so it must run before the next lock.
int ParticleRender::DrawBatches(int blendInForce)
{
    RenderServer& rs = *g_pRenderSg;
    IDirect3DDevice9* device = rs.GetDevice();
    const int startIndex = m_RenderBuffer->m_IndexBubble->GetStart();
    for (int i = 0; i < m_NumBatches; ++i) {
        const Batch& batch = m_Batches[i];
        const ParticleMaterial& material = *batch.emitter->GetMaterial();
        Texture* texture = material.GetTexture();
        if (rs.GetCachedTexture(0) != texture)
            rs.SetTexture(0, texture);
        const int mode = material.GetBlendMode();
        if (mode != blendInForce) {
            SetBlendStates(rs, mode, blendInForce);
            blendInForce = mode;
        }
        // The base vertex does the placing, so every batch uses the same indices from the start. A
        // range at 24000 and a batch at 400 give base 24400; 100 quads are 400 vertices and 200
        // triangles.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, m_VertexStart + batch.firstVertex, 0, UINT(batch.numVertices),
                                     UINT(startIndex), UINT(batch.numTriangles));
    }
    m_NumBatches = 0;
    return blendInForce;
}

} // namespace Zint
