// The shadow targets on the software device: the shadow map's size and formats, its failure switching
// shadows off, and the indirection cubes holding the atlas coordinates of their texels.
#include "World/Render/ShadowMaps.h"

#include "Kernel/ConVarTable.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/tests/RenderTestFixture.h"

#include <gtest/gtest.h>

namespace Zint {
namespace {

// The base fixture supplies the device, the render server and the log. Tests change
// r_shadowmapsize freely, since TearDown puts it back.
class ShadowMapsTest : public RenderTest::RenderFixture {
protected:
    void TearDown() override
    {
        // The maps hold resources made on the fixture's device, so they are released before the
        // base TearDown takes it away.
        maps.Release();
        r_shadowmapsize.SetInt(m_Size);
        RenderFixture::TearDown();
    }
    bool Saw(const char* text) const { return log.Count(text) > 0; }
    ShadowMaps maps;
    // Read while the fixture object is constructed, before a test body can change the setting, so
    // TearDown restores the value from before the test.
    int m_Size = r_shadowmapsize.GetInt();
};

TEST_F(ShadowMapsTest, ShadowMapIsOneAtlasWithItsDepth)
{
    r_shadowmapsize.SetInt(1);
    ASSERT_TRUE(maps.CreateShadowMap(*rs));
    RenderTarget* map = maps.GetShadowMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetWidth(), 1536u);
    EXPECT_EQ(map->GetHeight(), 1024u);
    D3DSURFACE_DESC desc{};
    ASSERT_NE(map->GetRenderSurface(), nullptr);
    map->GetRenderSurface()->GetDesc(&desc);
    EXPECT_NE(map->GetDepthSurface(), nullptr);
    // The server's hardware shadow flag picks the depth texture; without it, float depth in colour.
    EXPECT_EQ(maps.IsHardware(), (rs->GetFlags() & RS_FLAG_SHADOW_BUFFER) != 0);
    // The server's flags decide which branch runs, so one run checks one of the two formats.
    if (maps.IsHardware()) {
        EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
        EXPECT_TRUE(Saw("Using hardware shadow mapping.."));
        EXPECT_NE(map->GetDepthTexture().GetD3DTexture(), nullptr);
    } else {
        EXPECT_EQ(desc.Format, D3DFMT_R32F);
    }

    r_shadowmapsize.SetInt(0);
    EXPECT_FALSE(maps.CreateShadowMap(*rs)) << "off: nothing made";
}

TEST_F(ShadowMapsTest, FailedShadowMapSwitchesShadowsOffForTheSessionOnly)
{
    r_shadowmapsize.SetInt(1);
    // Textures and render targets are both made to fail, and four times over, so that neither a
    // different creation call nor a retry can rescue the shadow map.
    soft->FailNext(D3D9::Call::CreateTexture, D3DERR_OUTOFVIDEOMEMORY, 4);
    soft->FailNext(D3D9::Call::CreateRenderTarget, D3DERR_OUTOFVIDEOMEMORY, 4);
    EXPECT_FALSE(maps.CreateShadowMap(*rs));
    EXPECT_EQ(maps.GetShadowMap(), nullptr);
    EXPECT_TRUE(Saw("WARNING: Failed to create shadow map r32f render target"));
    EXPECT_EQ(r_shadowmapsize.GetInt(), 1) << "the setting is kept";
    EXPECT_FALSE(maps.CreateShadowMap(*rs)) << "not tried again this session";
    // The count is still one after the second call, which shows that it gave up before repeating
    // the failed attempt.
    EXPECT_EQ(log.Count("WARNING: Failed to create shadow map r32f render target"), 1);
}

TEST_F(ShadowMapsTest, IndirectionCubesHoldAtlasCoordinates)
{
    ASSERT_TRUE(maps.CreateIndirectionMaps(rs->GetDevice()));
    // Pairs each cube index with its edge length and with the face rectangles it was filled from,
    // so the expected texels can be computed independently of the cube.
    const struct {
        int index, edge;
        const AtlasRect* rects;
    } cubes[] = {{0, 256, kIndirectionFacesLarge}, {1, 128, kIndirectionFacesSmall}};
    for (const auto& c : cubes) {
        TextureCUBE* cube = maps.GetIndirectionMap(c.index);
        ASSERT_NE(cube, nullptr);
        ASSERT_NE(cube->m_pCube, nullptr);
        EXPECT_EQ(cube->m_pCube->GetLevelCount(), 1u);
        D3DSURFACE_DESC desc{};
        cube->m_pCube->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, UINT(c.edge));
        EXPECT_EQ(desc.Format, D3DFMT_G16R16);
        for (int f : {0, 3, 5}) {
            D3DLOCKED_RECT locked{};
            ASSERT_TRUE(SUCCEEDED(cube->m_pCube->LockRect(D3DCUBEMAP_FACES(f), 0, &locked, nullptr, D3DLOCK_READONLY)));
            const auto* row0 = static_cast<const uint32_t*>(locked.pBits);
            // Pitch counts bytes and may exceed edge * 4, so the last row is found with byte
            // arithmetic before casting back to 32-bit texels.
            const auto* last = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                 size_t(locked.Pitch) * size_t(c.edge - 1));
            // The first and last texels are the two extremes of a face; a wrong rectangle, swapped
            // axes or a pitch error would show in one of them.
            EXPECT_EQ(row0[0], IndirectionTexel(c.edge, 1536, 1024, c.rects[f], 0, 0)) << c.edge << " face " << f;
            EXPECT_EQ(last[c.edge - 1], IndirectionTexel(c.edge, 1536, 1024, c.rects[f], c.edge - 1, c.edge - 1));
            cube->m_pCube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
        }
    }
    EXPECT_TRUE(maps.CreateIndirectionMaps(rs->GetDevice())) << "made once";
}

TEST_F(ShadowMapsTest, FailedIndirectionCubeLeavesNothing)
{
    // One failure is enough: the whole call reports false, and index 0 stays null rather than
    // holding a partly made cube.
    soft->FailNext(D3D9::Call::CreateCubeTexture, D3DERR_OUTOFVIDEOMEMORY, 1);
    EXPECT_FALSE(maps.CreateIndirectionMaps(rs->GetDevice()));
    EXPECT_TRUE(Saw("WARNING: Failed to create indirection map.."));
    EXPECT_EQ(maps.GetIndirectionMap(0), nullptr);
    // A null device is a permitted argument and gives a null cube.
    EXPECT_EQ(CreateIndirectionCube(nullptr, 256, 1536, 1024, kIndirectionFacesLarge), nullptr);
}

} // namespace
} // namespace Zint
