/*
 * Builds the shadow depth atlas and the two point light lookup cubes on demand and holds them
 * until Release. Each creation step works on a local resource and hands it to its member only once
 * it is complete, so the getters give a finished resource or null. A failed atlas is remembered in
 * m_Failed, which Release clears, while a failed cube is simply tried again on the next call.
 */
#include "World/Render/ShadowMaps.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Texture.h"

namespace Zint {

IDirect3DCubeTexture9* CreateIndirectionCube(IDirect3DDevice9* device, int edge, int atlasWidth, int atlasHeight,
                                             const AtlasRect rects[6])
{
    if (!device || edge < 2)
        return nullptr;
    // The device layer has no texture update from system memory: the cube is a managed one, filled
    // once through its own lock.
    IDirect3DCubeTexture9* cube = nullptr;
    // One mip level of four-byte texels, so a locked row must span at least edge x 4 bytes: 1024
    // for the 256-edge cube.
    if (FAILED(device->CreateCubeTexture(UINT(edge), 1, 0, D3DFMT_G16R16, D3DPOOL_MANAGED, &cube, nullptr)) || !cube)
        return nullptr;
    for (int f = 0; f < 6; ++f) {
        D3DLOCKED_RECT locked{};
        if (FAILED(cube->LockRect(D3DCUBEMAP_FACES(f), 0, &locked, nullptr, 0)) || !locked.pBits ||
            locked.Pitch < edge * 4) {
            cube->Release();
            return nullptr;
        }
        // Pitch counts bytes and the fill counts 32-bit texels, hence the division; rows may be
        // longer than the edge.
        FillIndirectionFace(static_cast<uint32_t*>(locked.pBits), locked.Pitch / 4, edge, atlasWidth, atlasHeight,
                            rects[f]);
        cube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
    }
    return cube;
}

ShadowMaps::ShadowMaps() = default;

ShadowMaps::~ShadowMaps() { Release(); }

void ShadowMaps::Release()
{
    m_ShadowMap.reset();
    for (auto& cube : m_Indirection)
        cube.reset();
    m_Failed = false;
}

bool ShadowMaps::CreateShadowMap(RenderServer& server)
{
    if (r_shadowmapsize.GetInt() == 0 || m_Failed)
        return false;
    // The old map goes before the new one is made, so the two never take memory together. The
    // return above comes earlier and leaves an existing map alone.
    m_ShadowMap.reset();
    m_Hardware = (server.GetFlags() & RS_FLAG_SHADOW_BUFFER) != 0;
    if (m_Hardware)
        LogPrint("Using hardware shadow mapping..");
    auto target = std::make_unique<RenderTarget>();
    // With hardware shadows the depth surface is the texture that gets sampled, and the colour
    // surface is a mere companion. Otherwise the R32F colour carries the depth and D24X8 serves
    // only the depth test.
    const bool made = m_Hardware ? target->Create(kShadowMapWidth, kShadowMapHeight, D3DFMT_R5G6B5, D3DFMT_D24X8,
                                                  RT_DEPTH_TEXTURE)
                                 : target->Create(kShadowMapWidth, kShadowMapHeight, D3DFMT_R32F, D3DFMT_D24X8, 0);
    if (!made) {
        LogPrint("WARNING: Failed to create shadow map r32f render target");
        m_Failed = true;
        return false;
    }
    m_ShadowMap = std::move(target);
    return true;
}

bool ShadowMaps::CreateIndirectionMaps(IDirect3DDevice9* device)
{
    if (m_Indirection[0] && m_Indirection[1])
        return true;
    const struct {
        int edge;
        const AtlasRect* rects;
    } cubes[2] = {{kIndirectionEdgeLarge, kIndirectionFacesLarge}, {kIndirectionEdgeSmall, kIndirectionFacesSmall}};
    for (int i = 0; i < 2; ++i) {
        // A cube that survived an earlier attempt is kept, so a retry builds only the missing one.
        if (m_Indirection[i])
            continue;
        IDirect3DCubeTexture9* cube =
            CreateIndirectionCube(device, cubes[i].edge, kShadowMapWidth, kShadowMapHeight, cubes[i].rects);
        auto texture = std::make_unique<TextureCUBE>();
        const bool attached = cube && texture->Attach(cube);
        if (cube)
            cube->Release();   // the texture holds its own reference
        if (!attached) {
            LogPrint("WARNING: Failed to create indirection map..");
            return false;
        }
        m_Indirection[i] = std::move(texture);
    }
    return true;
}

} // namespace Zint
