/*
 * Draws the level's sky and, as a separate step, an additive flare. SkyPass picks the drawer, a
 * registered one or its own lazily built SkyBoxDrawer, swaps in a projection that bounds the sky's
 * depth, and afterwards puts the caller's view and projection back. SkyBoxDrawer places both
 * relative to the eye so they follow the camera, reads the level's settings on each draw, caches
 * textures by name in slots and shades a face with a colour gradient when it has no texture. Its
 * texture stage states go straight to the device, so each draw resets them at its end.
 */
#include "World/Render/SkyPass.h"

#include "World/LevelFiles.h"
#include "World/Render/RenderStateGuard.h"
#include "World/Render/ScreenPass.h"
#include "World/World.h"

#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"

#include <algorithm>
#include <cstring>

namespace Zint {
namespace {

const D3DXMATRIX* AsD3D(const Matrix& m) { return reinterpret_cast<const D3DXMATRIX*>(&m); }

// The eye of a view matrix (row vectors: the inverse's translation).
Vector3 EyeOf(const Matrix& view)
{
    Matrix inverse;
    view.InvertRigid(inverse);
    return inverse.GetTranslation();
}

// Scales red, green and blue separately, cutting off fractions and capping at 255, and forces
// alpha to opaque. At 0.6, 0xFF204080 becomes 0xFF13264C: 32, 64 and 128 turn into 19, 38 and 76.
uint32_t Scale(uint32_t argb, float s)
{
    auto c = [&](int shift) { return uint32_t(std::min(255.0f, float((argb >> shift) & 0xFF) * s)) << shift; };
    return 0xFF000000u | c(16) | c(8) | c(0);
}

// Output alpha comes from the texture factor alone, so the texture's own alpha has no effect on
// the sky. Without a texture the colour is the plain vertex colour.
void SetStage0(RenderServer& server, bool textured, uint8_t alpha)
{
    IDirect3DDevice9* device = server.GetDevice();
    device->SetTextureStageState(0, D3DTSS_COLOROP, textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    server.SetRenderState(D3DRS_TEXTUREFACTOR, DWORD(alpha) << 24 | 0xFFFFFFu);
}

// ALPHAARG2 is not covered here, so a caller that changes it has to put it back itself, as
// DrawFlare does.
void ResetStage0(RenderServer& server)
{
    IDirect3DDevice9* device = server.GetDevice();
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    server.SetTexture(0, nullptr);
}

} // namespace

// ---- the level's sky box ----

SkyBoxDrawer::~SkyBoxDrawer() { ReleaseRenderResources(); }

void SkyBoxDrawer::Drop(Slot& slot)
{
    if (slot.texture)
        slot.texture->Release();
    slot = Slot();
}

void SkyBoxDrawer::ReleaseRenderResources()
{
    for (Slot& s : m_Faces)
        Drop(s);
    Drop(m_Flare);
}

// The returned pointer stays owned by the slot and is valid only until the slot is dropped. A
// changed or emptied name releases the old texture first. The tried mark also remembers a failed
// load, so a missing texture is not looked up again on each draw; releasing the resources clears
// it and allows another attempt.
Texture* SkyBoxDrawer::Use(Slot& slot, const char* name)
{
    if (!name || !*name) {
        Drop(slot);
        return nullptr;
    }
    if (slot.name != name) {
        Drop(slot);
        slot.name = name;
    }
    if (!slot.tried) {
        slot.tried = true;
        slot.texture = m_Server.LoadTexture(name);
    }
    return slot.texture;
}

bool SkyBoxDrawer::HasSky(World& world) const { return world.GetLevelFiles().m_Sky.enabled; }

void SkyBoxDrawer::DrawSky(World& world, const Matrix& projection, const Matrix& view, uint8_t alpha, const Vector3&)
{
    const SkySettings& sky = world.GetLevelFiles().m_Sky;
    if (!sky.enabled)
        return;
    const Vector3 eye = EyeOf(view);
    // Half extents around the eye: size 1000 with scale (1, 0.5, 1) gives 500, 250 and 500. As the
    // box moves with the eye, the camera never gets closer to a face.
    const Vector3 half = Vector3(sky.scale.x, sky.scale.y, sky.scale.z) * (sky.size * 0.5f);
    const float x0 = eye.x - half.x, x1 = eye.x + half.x, z0 = eye.z - half.z, z1 = eye.z + half.z;
    const float y0 = eye.y - half.y, y1 = eye.y + half.y;
    const uint32_t horizon = world.GetTerrain().GetBackgroundColor() | 0xFF000000u;
    const uint32_t zenith = Scale(horizon, 0.6f);

    Matrix identity;
    identity.SetIdentity();
    m_Server.SetTransform(D3DTS_WORLD, AsD3D(identity));
    m_Server.SetTransform(D3DTS_VIEW, AsD3D(view));
    m_Server.SetTransform(D3DTS_PROJECTION, AsD3D(projection));
    m_Server.SetPixelShader(nullptr);
    m_Server.SetVertexShader(nullptr);

    struct Corner {
        float x, y, z, u, v;
    };
    // Each face seen from inside, two triangles; uv over the face.
    auto face = [&](Texture* texture, const Corner (&c)[4], uint32_t top, uint32_t bottom) {
        m_Server.SetTexture(0, texture);
        SetStage0(m_Server, texture != nullptr, alpha);
        if (!m_Server.BeginPrimitives(D3DPT_TRIANGLELIST, 6))
            return;
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int i : order) {
            // Textured faces use white so that the modulate leaves the texture unchanged. The
            // exact compare works because each corner's y is a copy of y1 or y0.
            const uint32_t color = texture ? 0xFFFFFFFFu : (c[i].y >= y1 ? top : bottom);
            m_Server.AddVertex(c[i].x, c[i].y, c[i].z, color, c[i].u, c[i].v);
        }
        m_Server.EndPrimitives();
    };
    Texture* top = Use(m_Faces[0], sky.topTexture.GetText());
    Texture* frontBack = Use(m_Faces[1], sky.frontBackTexture.GetText());
    Texture* leftRight = Use(m_Faces[2], sky.leftRightTexture.GetText());
    face(top, {{x0, y1, z0, 0, 1}, {x0, y1, z1, 0, 0}, {x1, y1, z1, 1, 0}, {x1, y1, z0, 1, 1}}, zenith, zenith);
    face(frontBack, {{x0, y1, z1, 0, 0}, {x0, y0, z1, 0, 1}, {x1, y0, z1, 1, 1}, {x1, y1, z1, 1, 0}}, zenith, horizon);
    face(frontBack, {{x1, y1, z0, 0, 0}, {x1, y0, z0, 0, 1}, {x0, y0, z0, 1, 1}, {x0, y1, z0, 1, 0}}, zenith, horizon);
    face(leftRight, {{x0, y1, z0, 0, 0}, {x0, y0, z0, 0, 1}, {x0, y0, z1, 1, 1}, {x0, y1, z1, 1, 0}}, zenith, horizon);
    face(leftRight, {{x1, y1, z1, 0, 0}, {x1, y0, z1, 0, 1}, {x1, y0, z0, 1, 1}, {x1, y1, z0, 1, 0}}, zenith, horizon);
    ResetStage0(m_Server);
}

float SkyBoxDrawer::GetFlareAlpha(World& world) const
{
    const SkySettings& sky = world.GetLevelFiles().m_Sky;
    // Clamping before the division keeps the result within 0 to 1: 51 gives 0.2 and 300 gives 1. A
    // disabled sky has no flare.
    return sky.enabled ? float(std::clamp(sky.flareAlpha, 0, 255)) / 255.0f : 0.0f;
}

void SkyBoxDrawer::DrawFlare(World& world, const Matrix& view)
{
    const SkySettings& sky = world.GetLevelFiles().m_Sky;
    // Fetched before the early return, so a changed or cleared name updates the slot even while
    // the flare's alpha is zero.
    Texture* texture = Use(m_Flare, sky.lensFlareTexture.GetText());
    const float alpha = GetFlareAlpha(world);
    if (!texture || alpha <= 0.0f)
        return;
    // A quad facing the eye: the view's right and up axes are its first two columns.
    const Vector3 right{view.m[0][0], view.m[1][0], view.m[2][0]}, up{view.m[0][1], view.m[1][1], view.m[2][1]};
    const Vector3 centre = EyeOf(view) + sky.flarePos;
    const float h = float(sky.flareSize) * 0.5f;
    Matrix identity;
    identity.SetIdentity();
    m_Server.SetTransform(D3DTS_WORLD, AsD3D(identity));
    m_Server.SetTransform(D3DTS_VIEW, AsD3D(view));
    RenderStateGuard guard(&m_Server);
    m_Server.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_Server.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    // Adds the texture's colour, weighted by texture alpha times vertex alpha, to what is already
    // drawn. The flare can only brighten the picture, and its drawing order against other additive
    // quads does not matter short of saturation.
    m_Server.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    m_Server.SetZWrite(false);
    m_Server.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Red, green and blue only, which keeps the alpha that the sky wrote to the target.
    m_Server.SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
    m_Server.SetPixelShader(nullptr);
    m_Server.SetTexture(0, texture);
    IDirect3DDevice9* device = m_Server.GetDevice();
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    const uint32_t color = uint32_t(alpha * 255.0f + 0.5f) << 24 | 0xFFFFFFu;
    if (m_Server.BeginPrimitives(D3DPT_TRIANGLELIST, 6)) {
        const float corner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int i : order) {
            const Vector3 p = centre + right * (corner[i][0] * h) + up * (corner[i][1] * h);
            m_Server.AddVertex(p.x, p.y, p.z, color, (corner[i][0] + 1) * 0.5f, (1 - corner[i][1]) * 0.5f);
        }
        m_Server.EndPrimitives();
    }
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    ResetStage0(m_Server);
}

// ---- the pass ----

SkyPass::~SkyPass() { Release(); }

void SkyPass::Release() { m_Default.reset(); }

// Rewrites the two depth terms, leaving the field of view alone. With a projection that puts view
// z in w, depth becomes kFarDepth * (1 - 1/z): zero at z = 1, 0.99 of kFarDepth at z = 100, and
// always below it however large the box is. The caller's far plane therefore cannot cut the sky
// off.
Matrix SkyPass::FarProjection(const Matrix& projection)
{
    Matrix far = projection;
    far.m[2][2] = kFarDepth;
    far.m[3][2] = -kFarDepth;
    return far;
}

// The cap comes before the narrowing: 300 becomes 255, where a bare cast would wrap to 44.
uint8_t SkyPass::SkyAlpha(bool glowEnabled, uint32_t glowSky)
{
    return glowEnabled ? uint8_t(std::min(glowSky, 255u)) : uint8_t(255);
}

// A registered sky wins on each call and is not owned here. The default is built once and keeps
// the server it was built with until Release.
IRenderSky& SkyPass::Sky(RenderServer& server)
{
    if (IRenderSky* registered = GetRenderSky())
        return *registered;
    if (!m_Default)
        m_Default = std::make_unique<SkyBoxDrawer>(server);
    return *m_Default;
}

bool SkyPass::Render(RenderServer& server, World& world, const Matrix& view, const Matrix& projection, uint8_t alpha,
                     bool clipped)
{
    IRenderSky& sky = Sky(server);
    if (!sky.HasSky(world))
        return false;
    RenderStateGuard guard(&server);
    // A user clip plane would cut the sky box too, so it is off while the sky draws.
    if (clipped)
        server.SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    SetScreenPassStates(server);
    server.SetZEnable(true);   // depth tested, not written
    sky.DrawSky(world, FarProjection(projection), view, alpha, world.GetSun().direction);
    // The drawer leaves the far projection on the server, so later geometry would get the sky's
    // depth without this. The world transform is not put back.
    server.SetTransform(D3DTS_PROJECTION, AsD3D(projection));
    server.SetTransform(D3DTS_VIEW, AsD3D(view));
    if (clipped)
        server.SetRenderState(D3DRS_CLIPPLANEENABLE, 1);   // the plane itself stays set
    return true;
}

bool SkyPass::RenderFlare(RenderServer& server, World& world, const Matrix& view, const Matrix& projection)
{
    IRenderSky& sky = Sky(server);
    if (!sky.HasSky(world) || sky.GetFlareAlpha(world) <= 0.0f)
        return false;
    RenderStateGuard guard(&server);
    // Fog would pull the quad's colour towards the fog colour before it is added to the picture.
    server.SetRenderState(D3DRS_FOGENABLE, FALSE);
    // Has to be set before DrawFlare, which sets only the world and view transforms.
    server.SetTransform(D3DTS_PROJECTION, AsD3D(FarProjection(projection)));
    sky.DrawFlare(world, view);
    server.SetTransform(D3DTS_PROJECTION, AsD3D(projection));
    server.SetTransform(D3DTS_VIEW, AsD3D(view));
    return true;
}

} // namespace Zint
