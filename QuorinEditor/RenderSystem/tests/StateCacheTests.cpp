/*
 * Runs a render server on the software device and checks which settings reach that device. The
 * usual pattern is to read the device's call counter, make a setting through the server, then
 * compare the counter, the device's state and the server's cached value. Tests that create device
 * objects unbind them before dropping their own references. The gamma ramp values are checked
 * without a device, because the ramp is built by a static function.
 */
#include "RenderTestFixture.h"

#include "Platform/d3d9/device/DeviceState.h"
#include "Platform/win32/Gdi.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/VertexDeclaration.h"

#include <functional>

namespace Zint::RenderTest {
namespace {

class StateCacheTest : public RenderFixture {};

struct TestShader : VertexShader {
    // Stores the pointer without adding a reference; the test that created the device shader
    // releases it itself.
    explicit TestShader(IDirect3DVertexShader9* s) { m_pShader = s; }
};

TEST_F(StateCacheTest, SettersCallTheDeviceOnlyOnAChange)
{
    struct Case {
        const char* name;
        D3D9::Call call;
        std::function<void(RenderServer&)> set;
        // 2 marks a setter that toggles, so both runs change something; 1 is a new value followed
        // by the same one; 0 is a value already in place.
        int calls; // device calls of `call` for two identical settings
    };
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(Device()->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    const Case cases[] = {
        {"lighting", D3D9::Call::SetRenderState, [](RenderServer& r) { r.SetLighting(!r.GetCachedLighting()); }, 2},
        {"lighting same", D3D9::Call::SetRenderState, [](RenderServer& r) { r.SetLighting(r.GetCachedLighting()); }, 0},
        {"z write same", D3D9::Call::SetRenderState, [](RenderServer& r) { r.SetZWrite(r.GetCachedZWrite()); }, 0},
        {"z enable same", D3D9::Call::SetRenderState, [](RenderServer& r) { r.SetZEnable(r.GetCachedZEnable()); }, 0},
        {"declaration", D3D9::Call::SetVertexDeclaration,
         [](RenderServer& r) { r.SetVertexDeclaration(r.FindVertexDeclaration(3)); }, 1},
        {"stream", D3D9::Call::SetStreamSource, [vb](RenderServer& r) { r.SetStreamSource(0, vb, 0, 32); }, 1},
        {"viewport", D3D9::Call::SetViewport,
         [](RenderServer& r) {
             // The depth range differs from the default on purpose: the check on MinZ after the
             // loop shows that it is dropped.
             D3DVIEWPORT9 v{0, 0, 100, 50, 0.2f, 0.9f};
             r.SetViewport(v);
         },
         1},
        {"null texture", D3D9::Call::SetTexture, [](RenderServer& r) { r.SetTexture(3, nullptr); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t before = soft->Calls(c.call);
        c.set(*rs);
        const uint32_t once = soft->Calls(c.call) - before;
        c.set(*rs);
        // The total after both runs must equal the count after the first, so the second run added
        // nothing. With calls at 1 that means 1 and still 1; the toggling case must reach 2.
        EXPECT_EQ(int(soft->Calls(c.call) - before), c.calls == 2 ? 2 : int(once)) << "second identical setting";
        if (c.calls != 2) {
            EXPECT_EQ(int(once), c.calls);
        }
    }
    EXPECT_EQ(rs->GetStat(RS_STAT_STREAM_CHANGES), 1u);
    EXPECT_EQ(rs->GetCachedViewport().MinZ, 0.0f) << "only X, Y, Width and Height are taken";
    // Unbinds the stream before the test gives up its reference, so the server's cache holds no
    // pointer to a released buffer.
    rs->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
    expectedAsserts = 0;
}

TEST_F(StateCacheTest, TextureBindingFollowsTheWrappedTexture)
{
    // An animated texture swaps the device texture under the same wrapper.
    IDirect3DTexture9* a = nullptr;
    IDirect3DTexture9* b = nullptr;
    ASSERT_EQ(Device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a, nullptr), D3D_OK);
    ASSERT_EQ(Device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &b, nullptr), D3D_OK);
    Texture2D wrapper;
    // The device texture is put into the wrapper directly, without a load, so the test can
    // exchange it later.
    wrapper.m_pTexture = a;
    const uint32_t before = soft->Calls(D3D9::Call::SetTexture);
    rs->SetTexture(0, &wrapper);
    rs->SetTexture(0, &wrapper);
    EXPECT_EQ(soft->Calls(D3D9::Call::SetTexture) - before, 1u);
    // The wrapper's address stays the same and only its device texture changes. A cache that
    // compared wrappers alone would skip the next call and leave the old texture bound.
    wrapper.m_pTexture = b;
    rs->SetTexture(0, &wrapper);
    EXPECT_EQ(soft->Calls(D3D9::Call::SetTexture) - before, 2u);
    EXPECT_EQ(soft->State().textures[0], b);
    EXPECT_EQ(rs->GetStat(RS_STAT_TEXTURE_CHANGES), 2u);
    // Nothing here can be reloaded from a file, yet the call still has to unbind the stages, in
    // the cache and on the device.
    rs->ReloadTextures(nullptr);
    EXPECT_EQ(rs->GetCachedTexture(0), nullptr);
    EXPECT_EQ(soft->State().textures[0], nullptr);
    // Cleared before the wrapper is destroyed, so that a and b are left to the two releases below.
    wrapper.m_pTexture = nullptr;
    a->Release();
    b->Release();
}

TEST_F(StateCacheTest, VertexShaderAndTransforms)
{
    IDirect3DVertexShader9* d3dEditor = nullptr;
    IDirect3DVertexShader9* d3dOther = nullptr;
    // The shortest program the test needs: a version token and the end token, with no instructions
    // between them.
    const DWORD code[] = {D3DVS_VERSION(1, 1), 0x0000FFFF};
    ASSERT_EQ(Device()->CreateVertexShader(code, &d3dEditor), D3D_OK);
    ASSERT_EQ(Device()->CreateVertexShader(code, &d3dOther), D3D_OK);
    TestShader editor(d3dEditor), other(d3dOther);
    rs->SetEditorVertexShader(&editor);

    const uint32_t uploads = soft->Calls(D3D9::Call::SetVertexShaderConstantF);
    // Null stands for the editor's shader, but with no shader cached yet there is nothing to
    // switch from, so no constants are uploaded.
    rs->SetVertexShader(nullptr);
    EXPECT_EQ(soft->Calls(D3D9::Call::SetVertexShaderConstantF), uploads) << "nothing cached: nothing happens";
    rs->SetVertexShader(&other);
    // Now another shader is cached, so null brings the editor's one back. The two switches
    // together upload constants once.
    rs->SetVertexShader(nullptr);
    EXPECT_EQ(rs->GetCachedVertexShader(), &editor);
    EXPECT_EQ(soft->Calls(D3D9::Call::SetVertexShaderConstantF), uploads + 1);

    D3DXMATRIX view{}, proj{};
    view._11 = view._22 = view._33 = view._44 = 1.0f;
    // A move by 5 along x, which the projection then scales by 2. View times projection therefore
    // has 5 x 2 = 10 in _41 and 1 x 3 = 3 in _22.
    view._41 = 5.0f;
    proj._11 = 2.0f;
    proj._22 = 3.0f;
    proj._33 = proj._44 = 1.0f;
    rs->SetTransform(D3DTS_VIEW, &view);
    rs->SetTransform(D3DTS_PROJECTION, &proj);
    EXPECT_EQ(rs->GetViewProjection()._41, 10.0f);
    EXPECT_EQ(rs->GetViewProjection()._22, 3.0f);
    float c[16];
    // Four registers of four floats hold the matrix transposed, so c[3], the end of the first
    // register, is _41.
    Device()->GetVertexShaderConstantF(0, c, 4);
    EXPECT_EQ(c[3], 10.0f) << "transposed: the translation in the fourth column";
    rs->SetTransform(D3DTS_VIEW, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ((&rs->GetViewProjection()._11)[i], (&proj._11)[i]) << "null view: view-projection = projection";

    const uint32_t before = soft->Calls(D3D9::Call::SetVertexShaderConstantF);
    // 1 is neither the view nor the projection state. The constants are uploaded all the same, and
    // the test allows for one assertion.
    rs->SetTransform(1, &view);
    EXPECT_EQ(soft->Calls(D3D9::Call::SetVertexShaderConstantF), before + 1) << "still refreshed";
    expectedAsserts = 1;
    // Moves the cache off the editor's shader before that shader is taken away from the server.
    rs->SetVertexShader(&other);
    rs->SetEditorVertexShader(nullptr);
    // Goes to the device directly, so that it no longer has either shader bound when they are
    // released.
    Device()->SetVertexShader(nullptr);
    d3dEditor->Release();
    d3dOther->Release();
}

TEST_F(StateCacheTest, SamplerTableAndFilterQuality)
{
    SamplerDesc fresh;
    EXPECT_EQ(fresh, (SamplerDesc{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP}));
    // A filter of 255 means the server's default filter. Its address modes are real values and are
    // passed on as they are.
    SamplerDesc clamp{255, 255, 255, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP};
    // With false the call is a plain lookup: an unknown description gives -1 and the table stays
    // empty. With true it is added, and the same description later gives the same index.
    EXPECT_EQ(rs->GetSamplerIndex(clamp, false), -1);
    EXPECT_EQ(rs->GetSamplerTableSize(), 0u);
    EXPECT_EQ(rs->GetSamplerIndex(fresh, true), 0);
    EXPECT_EQ(rs->GetSamplerIndex(clamp, true), 1);
    EXPECT_EQ(rs->GetSamplerIndex(clamp, true), 1);
    // The defaults are set after the description was added, so the 255 entries have to be resolved
    // when the sampler is bound.
    rs->SetDefaultFilters(D3DTEXF_ANISOTROPIC, D3DTEXF_POINT, D3DTEXF_LINEAR);
    rs->SetSampler(2, 1);
    // A reference to the device's live state, so the checks further down see later calls without
    // fetching it again.
    const D3D9::DeviceState& s = soft->State();
    EXPECT_EQ(s.samplerStates[2][D3DSAMP_MINFILTER], DWORD(D3DTEXF_ANISOTROPIC));
    EXPECT_EQ(s.samplerStates[2][D3DSAMP_MAGFILTER], DWORD(D3DTEXF_POINT));
    EXPECT_EQ(s.samplerStates[2][D3DSAMP_MIPFILTER], DWORD(D3DTEXF_LINEAR));
    EXPECT_EQ(s.samplerStates[2][D3DSAMP_ADDRESSU], DWORD(D3DTADDRESS_CLAMP));
    const uint32_t calls = soft->Calls(D3D9::Call::SetSamplerState);
    rs->SetSampler(2, -1);
    EXPECT_EQ(soft->Calls(D3D9::Call::SetSamplerState), calls);
    EXPECT_EQ(rs->GetSamplerAssignment(2), -1);

    struct Case {
        uint32_t kind;
        DWORD caps;
        DWORD mag, min, mip;
    };
    const DWORD all = rs->GetDeviceCaps().TextureFilterCaps;
    // The order of the rows matters. The second row with kind 0 puts point filters in place, and
    // the last row, whose device lacks anisotropic minification, expects those same values. A
    // missing anisotropic magnification changes nothing, and a missing linear mip filter turns
    // into point.
    const Case cases[] = {
        {0, all, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
        {1, all, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {2, all, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {2, all & ~D3DPTFILTERCAPS_MIPFLINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {3, all, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
        {3, all & ~D3DPTFILTERCAPS_MAGFANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
        {0, all, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
        {3, all & ~D3DPTFILTERCAPS_MINFANISOTROPIC, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
    };
    // The server's own capabilities are edited in place, so each row can act as a different
    // device; they are put back after the loop.
    D3DCAPS9& caps = const_cast<D3DCAPS9&>(rs->GetDeviceCaps());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        caps.TextureFilterCaps = c.caps;
        rs->SetFilterQuality(c.kind, 8);
        for (DWORD i = 0; i < caps.MaxSimultaneousTextures; ++i) {
            EXPECT_EQ(s.samplerStates[i][D3DSAMP_MAGFILTER], c.mag);
            EXPECT_EQ(s.samplerStates[i][D3DSAMP_MINFILTER], c.min);
            EXPECT_EQ(s.samplerStates[i][D3DSAMP_MIPFILTER], c.mip);
        }
    }
    EXPECT_EQ(s.samplerStates[0][D3DSAMP_MAXANISOTROPY], 8u);
    caps.TextureFilterCaps = all;
}

// pow(i / 255, gamma) x 65536 + brightness x 32768, clamped to 0..65535 and truncated, in all three ramps.
TEST(GammaRamp, ValuesFollowTheExponentAndTheBrightness)
{
    // Two rows worked out: gamma 2 at 128 gives 0.25196 x 65536 = 16512.7, cut to 16512;
    // brightness 0.25 at 255 gives 65536 + 8192 = 73728, held at 65535.
    const struct {
        float gamma, brightness;
        int index;
        WORD value;
    } cases[] = {
        {2.0f, 0.0f, 128, 16512},  {0.5f, 0.0f, 64, 32832},   {1.0f, 0.25f, 200, 59592},
        {1.0f, 0.25f, 255, 65535}, {1.0f, -0.5f, 100, 9316},  {2.0f, -1.0f, 255, 32768},
        {2.2f, 0.0f, 1, 0},        {1.0f, 0.0f, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "gamma " << c.gamma << " brightness " << c.brightness << " at " << c.index);
        D3DGAMMARAMP ramp;
        RenderServer::BuildGammaRamp(c.gamma, c.brightness, &ramp);
        EXPECT_EQ(ramp.red[c.index], c.value);
        EXPECT_EQ(ramp.green[c.index], c.value);
        EXPECT_EQ(ramp.blue[c.index], c.value);
    }
}

TEST_F(StateCacheTest, GammaRampAndPresentPaths)
{
    D3DGAMMARAMP ramp;
    RenderServer::BuildGammaRamp(1.0f, 0.0f, &ramp);
    // The loop stops at 254 because entry 255 comes to 65536, one more than a WORD can hold, and
    // is clamped.
    for (int i = 0; i < 255; ++i)
        EXPECT_EQ(ramp.red[i], WORD(i * 65536 / 255)) << i;
    EXPECT_EQ(ramp.red[255], 65535);
    RenderServer::BuildGammaRamp(2.0f, -1.0f, &ramp);
    // 16512 - 32768 is below zero.
    EXPECT_EQ(ramp.green[128], 0) << "clamped at 0";
    RenderServer::BuildGammaRamp(1.0f, 0.5f, &ramp);
    EXPECT_EQ(ramp.blue[0], 16384);

    // This marks the ramp as pending; by the end of the frame's Present it has been applied.
    rs->SetBrightness(0.5f);
    EXPECT_TRUE(rs->GetFlags() & RS_FLAG_GAMMA_PENDING);
    rs->BeginFrame();
    rs->EndFrame();
    rs->Present();
    EXPECT_FALSE(rs->GetFlags() & RS_FLAG_GAMMA_PENDING);
    const auto& last = Win32::LastGdiGammaRamp();
    EXPECT_EQ(last.window, m_window.get()) << "windowed: through the window's device context";
    // 0 raised to the gamma is 0, so the first entry holds the brightness alone: 0.5 x 32768.
    EXPECT_EQ(last.ramp.red[0], 16384);
    EXPECT_EQ(soft->GammaRampCount(), 0u);
}

TEST_F(StateCacheTest, RenderTargetSwitchAndDepthFormat)
{
    EXPECT_EQ(rs->GetDepthStencilFormat(), D3DFMT_D24X8);
    auto* colourOnly = new RenderTarget();
    ASSERT_TRUE(colourOnly->Create(64, 32, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0));
    // With true the server takes the target's own depth surface, here none, and the viewport
    // follows the target's size.
    rs->SetRenderTarget(colourOnly, true);
    EXPECT_EQ(rs->GetCurrentRenderTarget(), colourOnly);
    EXPECT_EQ(rs->GetCurrentDepthSurface(), nullptr) << "no depth asked";
    EXPECT_EQ(rs->GetCachedViewport().Width, 64u);
    rs->SetRenderTarget(colourOnly, false);
    EXPECT_EQ(rs->GetCurrentDepthSurface(), nullptr) << "keeps the current depth surface";
    // A null target means the back buffer, and its depth buffer comes back with it even though the
    // second argument is false.
    rs->SetRenderTarget(nullptr, false);
    EXPECT_EQ(rs->GetCurrentDepthSurface(), rs->GetDepthBufferSurface());
    EXPECT_EQ(rs->GetCachedViewport().Width, 320u);

    auto* withDefault = new RenderTarget();
    // The flag lends the server's depth buffer to a target that has none of its own, although no
    // depth format is given.
    ASSERT_TRUE(withDefault->Create(64, 32, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, RT_DEFAULT_DEPTH));
    rs->SetRenderTarget(withDefault, true);
    EXPECT_EQ(rs->GetCurrentDepthSurface(), rs->GetDepthBufferSurface());
    withDefault->ReleaseSurfaces();
    EXPECT_EQ(rs->GetCurrentRenderTarget(), nullptr) << "releasing the bound target binds the back buffer";
    EXPECT_EQ(soft->State().renderTargets[0], rs->GetBackBufferSurface());
    withDefault->Release();
    colourOnly->Release();
}

} // namespace
} // namespace Zint::RenderTest
