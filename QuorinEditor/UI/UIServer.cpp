/*
 * Draws rectangles and text over the picture by collecting quads in one vertex buffer and drawing
 * them in batches. Init comes first, then CreateFont for each font; per frame, the draw calls
 * stand between BeginScene and EndScene. The buffer stays locked while quads are added. Flush
 * draws the batch when the texture changes, the buffer is full or the scene ends, and except at
 * the end locks the next stretch. m_nUsed, m_nStart and m_pWrite describe that stretch and must
 * stay in step.
 */
#include "UI/UIServer.h"

#include "Kernel/Report.h"
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "RenderSystem/BufferPools.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/VertexDeclaration.h"

#include <algorithm>
#include <string>

namespace Zint::ui {

Server* g_sgUI = nullptr;

struct Server::Font {
    FontAtlas glyphs; // pixels freed once the texture holds them
    Texture2D* atlas = nullptr;
    std::string name;
};

namespace {
// All quads share this depth and the depth test is off, so a later quad covers an earlier one.
constexpr float kZ = 0.99f;
constexpr int kOverlayFormat = 6;

// The atlas as a managed texture; null (logged) on failure.
IDirect3DTexture9* MakeAtlasTexture(IDirect3DDevice9* device, const FontAtlas& atlas, const char* face)
{
    IDirect3DTexture9* texture = nullptr;
    // Direct3D keeps a system memory copy of a managed texture and restores it after a device
    // reset, so OnDeviceLost and OnDeviceReset need not touch the fonts.
    if (!device || FAILED(D3DXCreateTexture(device, UINT(atlas.width), UINT(atlas.height), 1, 0, D3DFMT_A8R8G8B8,
                                            D3DPOOL_MANAGED, &texture)) || !texture) {
        LogPrint("Failed to create texture for font <%s>\n", face);
        return nullptr;
    }
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(texture->GetSurfaceLevel(0, &surface)) || !surface) {
        LogPrint("Failed to retrive texture surface for font <%s>\n", face);
        texture->Release();
        return nullptr;
    }
    const RECT source{0, 0, atlas.width, atlas.height};
    const HRESULT hr = D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, atlas.pixels.data(), D3DFMT_A8R8G8B8,
                                                 UINT(atlas.width) * 4, nullptr, &source, D3DX_DEFAULT, 0);
    surface->Release();
    if (FAILED(hr)) {
        LogPrint("Failed to load surface for font <%s>\n", face);
        texture->Release();
        return nullptr;
    }
    return texture;
}
} // namespace

Server::Server()
{
    ZINT_ASSERT_TEXT(g_sgUI == nullptr, "g_sgUI==NULL");
    g_sgUI = this;
}

Server::~Server()
{
    // Signing off comes first, so the renderer cannot pass a device event to an object being taken
    // apart. The renderer must therefore outlive this server.
    if (m_bRegistered) m_Renderer->RemoveResource(this);
    for (auto& f : m_FntArr)
        if (f->atlas) f->atlas->Release();
    m_FntArr.clear();
    if (g_sgUI == this) g_sgUI = nullptr;
}

bool Server::Init()
{
    ZINT_ASSERT_TEXT(!m_VB, "m_VB == NULL");
    m_Renderer = g_pRenderSg;
    if (!ZINT_CHECK_TEXT(m_Renderer, "m_Renderer")) return false;
    m_VB = std::make_unique<VertexBuffer>();
    if (!m_VB->Create(m_Renderer->GetDevice(), kBufferBytes, false)) {
        ReportError("Server::Error creating VB for font!");
        // Dropping the buffer lets Init be tried again, since it expects m_VB to be null.
        m_VB.reset();
        return false;
    }
    m_Renderer->AddResource(this);
    m_bRegistered = true;
    m_ClipLeft = m_ClipTop = 0;
    m_ClipRight = int(m_Renderer->GetWidth());
    m_ClipBottom = int(m_Renderer->GetHeight());
    return true;
}

bool Server::CreateFont(const char* face, int pointSize, unsigned flags, int width, int height)
{
    // The font joins m_FntArr as the last step, so a failure uses up no number; numbers follow the
    // order of creation from 0.
    auto font = std::make_unique<Font>();
    if (!BuildFontAtlas(face, pointSize, flags, width, height, font->glyphs)) return false;
    IDirect3DTexture9* texture =
        MakeAtlasTexture(m_Renderer ? m_Renderer->GetDevice() : nullptr, font->glyphs, face);
    if (!texture) return false;
    font->glyphs.pixels = {};
    font->name = face;
    font->atlas = new Texture2D();
    font->atlas->SetName(face);
    font->atlas->Attach(face, texture);
    m_FntArr.push_back(std::move(font));
    return true;
}

bool Server::ValidFont(int font) const
{
    return ZINT_CHECK_TEXT(font >= 0 && font < FontCount(), "font >= 0 && font < m_FntArr.Size()");
}

const FontAtlas* Server::GetFont(int font) const
{
    return font >= 0 && font < FontCount() ? &m_FntArr[size_t(font)]->glyphs : nullptr;
}

Texture2D* Server::GetFontTexture(int font) const
{
    return font >= 0 && font < FontCount() ? m_FntArr[size_t(font)]->atlas : nullptr;
}

void Server::GetTextExtent(int font, const char* text, TextExtent* out) const
{
    if (!out) return;
    *out = {};
    if (!ZINT_CHECK_TEXT(text, "str") || !ValidFont(font)) return;
    const FontAtlas& f = m_FntArr[size_t(font)]->glyphs;
    // Starts at one line, so empty text is 0 wide and one line high. If the lines of "ab\nc" add
    // up to 22 and 7, the width is 22 and the height twice the line height.
    int lines = 1, line = 0, widest = 0;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            widest = std::max(widest, line);
            line = 0;
            ++lines;
        } else {
            line += f.glyphs[c].advanceX;
        }
    }
    out->width = std::max(widest, line);
    out->height = f.lineHeight * lines;
}

void Server::ApplyStates()
{
    RenderServer& rs = *m_Renderer;
    rs.SetPixelShader(nullptr);
    rs.SetVertexShader(nullptr);
    rs.SetVertexDeclaration(m_uiVtxDecl);
    rs.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // Greater than 0 drops fully transparent pixels; the rest blend as source times alpha plus
    // screen times one minus alpha.
    rs.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    rs.SetRenderState(D3DRS_ALPHAREF, 0);
    rs.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    rs.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    rs.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    // Depth and lighting through the server's cached setters, so that its cache stays true.
    rs.SetZEnable(false);
    rs.SetLighting(false);
    rs.SetRenderState(D3DRS_FOGENABLE, FALSE);
    rs.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    rs.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    rs.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    rs.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    rs.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    IDirect3DDevice9* d = rs.GetDevice();
    if (!d) return;
    // Texture times vertex colour: the atlas is white, so text takes the colour given, and its
    // alpha is scaled by the glyph's coverage.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

void Server::BeginScene()
{
    ZINT_ASSERT_TEXT(!m_bInBeginScene, "m_bInBeginScene == false");
    if (!ZINT_CHECK_TEXT(m_Renderer, "m_Renderer")) return;
    m_nUsed = kVertices; // the first quad discards the buffer
    m_pWrite = nullptr;
    m_nTriangles = 0;
    m_bEnding = false;
    m_pTexture = nullptr;
    // Null is a valid texture for DrawRect, so this flag tells "none chosen yet" from "drawing
    // without one".
    m_bTextureSet = false;
    m_bInBeginScene = true;
    if (!m_uiVtxDecl) m_uiVtxDecl = m_Renderer->FindVertexDeclaration(kOverlayFormat);
    ZINT_ASSERT_TEXT(m_uiVtxDecl, "m_uiVtxDecl");
    ApplyStates();
}

void Server::Flush()
{
    if (!ZINT_CHECK_TEXT(m_VB && m_VB->GetBuffer(), "m_VB")) {
        m_pWrite = nullptr;
        return;
    }
    IDirect3DVertexBuffer9* vb = m_VB->GetBuffer();
    if (m_pWrite) {
        // The buffer must be unlocked before it is drawn from. m_nStart is still the first vertex
        // of this batch, whatever the caller has put in m_nUsed.
        vb->Unlock();
        if (m_nTriangles > 0) {
            m_Renderer->SetStreamSource(0, vb, 0, sizeof(OverlayVertex));
            m_Renderer->SetTexture(0, m_pTexture);
            m_Renderer->GetDevice()->DrawPrimitive(D3DPT_TRIANGLELIST, UINT(m_nStart), UINT(m_nTriangles));
        }
        m_pWrite = nullptr;
        m_nTriangles = 0;
    }
    if (m_bEnding) return;
    void* data = nullptr;
    HRESULT hr;
    if (m_nUsed < kVertices) {
        m_nStart = m_nUsed;
        // The next batch goes behind the used vertices: with 12 used, it starts at byte 384.
        // NOOVERWRITE promises to leave the earlier ones alone, so the driver need not wait for
        // draws still reading them. The factor 32 must equal sizeof(OverlayVertex).
        hr = vb->Lock(UINT(m_nUsed) * 32, UINT(kVertices - m_nUsed) * 32, &data,
                      D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK);
    } else {
        m_nUsed = m_nStart = 0;
        // DISCARD hands out fresh memory while pending draws keep the old, so writing can start at
        // 0 again.
        hr = vb->Lock(0, kBufferBytes, &data, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
    }
    // After a failed lock the draw calls see null and add nothing; the next one tries again.
    m_pWrite = SUCCEEDED(hr) ? static_cast<OverlayVertex*>(data) : nullptr;
}

void Server::EmitQuad(float l, float t, float r, float b, uint32_t color, float u0, float v0, float u1, float v1)
{
    // The two triangles share the edge from top left to bottom right and run the same way round.
    // The caller makes sure that m_pWrite is set and six vertices are free.
    const OverlayVertex q[6] = {
        {l, b, kZ, 1.f, color, 0, u0, v1}, {l, t, kZ, 1.f, color, 0, u0, v0}, {r, b, kZ, 1.f, color, 0, u1, v1},
        {r, t, kZ, 1.f, color, 0, u1, v0}, {r, b, kZ, 1.f, color, 0, u1, v1}, {l, t, kZ, 1.f, color, 0, u0, v0},
    };
    std::copy(q, q + 6, m_pWrite);
    m_pWrite += 6;
    m_nUsed += 6;
    m_nTriangles += 2;
}

void Server::DrawRect(float x1, float y1, float x2, float y2, uint32_t color, Texture* texture)
{
    if (!ZINT_CHECK_TEXT(x2 > x1 && y2 > y1, "fx2 > fx1 && fy2 > fy1") || !m_bInBeginScene) return;
    if (!m_pWrite) Flush();
    if (m_nUsed + 6 > kVertices) {
        // Marking the buffer as full makes Flush discard it and start at 0 instead of locking the
        // few vertices left.
        m_nUsed = kVertices;
        Flush();
    }
    // Quads already collected must be drawn with their own texture, so Flush runs before
    // m_pTexture changes.
    if (m_bTextureSet && m_pTexture != texture) Flush();
    if (!m_pWrite) return; // the buffer could not be locked
    m_pTexture = texture;
    m_bTextureSet = true;
    // Direct3D 9 puts pixel centres on whole coordinates, so the shift by half a pixel lays the
    // edges on pixel borders.
    EmitQuad(x1 - 0.5f, y1 - 0.5f, x2 - 0.5f, y2 - 0.5f, color, 0.f, 0.f, 1.f, 1.f);
}

void Server::DrawText(int font, float x, float y, uint32_t color, const char* text)
{
    if (!ValidFont(font) || !ZINT_CHECK_TEXT(text, "szStr") || !ZINT_CHECK_TEXT(m_Renderer, "m_Renderer") ||
        !m_bInBeginScene)
        return;
    const Font& f = *m_FntArr[size_t(font)];
    const FontAtlas& a = f.glyphs;
    if (y > float(m_ClipBottom) || float(m_ClipTop) >= y + float(a.lineHeight)) return;
    if (!m_pWrite) Flush();
    if (m_nUsed + 6 > kVertices) {
        m_nUsed = kVertices;
        Flush();
    }
    Texture* atlas = f.atlas;
    if (m_bTextureSet && m_pTexture != atlas) Flush();
    if (!m_pWrite) return;
    m_pTexture = atlas;
    m_bTextureSet = true;
    float penX = x - 0.5f, penY = y - 0.5f;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            penX = x - 0.5f;
            penY += float(a.lineHeight);
            continue;
        }
        if (c < 32) continue;
        const GlyphRecord& g = a.glyphs[c];
        if (c == ' ') {
            penX += float(g.advanceX);
            continue;
        }
        // A glyph whose width ends left of the clip area just moves the pen; one crossing the edge
        // is drawn whole.
        if (float(m_ClipLeft) >= penX + float(g.width)) {
            penX += float(g.advanceX);
            continue;
        }
        if (penX > float(m_ClipRight)) break;
        // penY is the top of the line; originY is -4 for a glyph that starts 4 pixels below it, so
        // the quad's top is penY + 4.
        const float l = penX + float(g.originX), t = penY - float(g.originY);
        EmitQuad(l, t, l + float(g.width), t + float(g.height), color, g.left, g.top, g.right, g.bottom);
        // Room for the next quad is made right after this one, as EmitQuad does not check.
        if (m_nUsed + 6 > kVertices) {
            m_nUsed = kVertices;
            Flush();
            if (!m_pWrite) return;
        }
        penX += float(g.advanceX);
    }
}

void Server::EndScene()
{
    ZINT_ASSERT_TEXT(m_bInBeginScene, "m_bInBeginScene != false");
    // Has to be set before Flush, which would otherwise lock the buffer again after drawing.
    m_bEnding = true;
    m_bInBeginScene = false;
    if (m_VB) Flush();
    if (m_Renderer) {
        // These three are set to fixed values, not to those before BeginScene; the other states
        // from ApplyStates stay as they are.
        m_Renderer->SetZEnable(true);
        m_Renderer->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        m_Renderer->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    }
}

void Server::OnDeviceLost()
{
    if (m_VB) m_VB->OnDeviceLost();
}

void Server::OnDeviceReset(IDirect3DDevice9* device)
{
    // The old vertices are not needed again, because each scene begins by discarding the buffer.
    if (m_VB) m_VB->OnDeviceReset(device);
}

} // namespace Zint::ui
