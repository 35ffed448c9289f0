// The rasteriser behind the software device: coverage by the fill rule, culling, depth, alpha test,
// blending, write mask, sampling, texture stages, the transform and shader paths, float targets, clipping
// and bad input, PNG files and golden images compared pixel for pixel.
#include "Platform/d3d9/device/PixelCodec.h"
#include "Platform/d3d9/raster/RasterInternal.h"
#include "Platform/d3d9/raster/RasterWorkers.h"
#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/d3d9/testing/GoldenImage.h"
#include "Platform/d3d9/testing/TestDevice.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace Zint::D3D9::Testing {
namespace {

// The field order is the layout that the declaration m_tl describes: position and rhw at byte 0,
// colour at 16, texture coordinates at 20, 28 bytes in all. A field added or moved here needs the
// same change in the element offsets of SetUp, because Draw passes sizeof(TVertex) as the stride.
struct TVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

// Matches the declaration m_xyz: position at byte 0, colour at 12, stride 16. These vertices have
// no texture coordinates and go through the transforms, unlike TVertex, whose positions are
// already in pixels.
struct XyzVertex {
    float x, y, z;
    D3DCOLOR color;
};

// Many expected numbers below rest on this size. Clip space from -1 to 1 spans 32 pixels, so clip
// x = 0 lands on screen x = 16, a full quad covers 1024 pixels, and the golden scenes are compared
// at 32 x 32.
constexpr UINT kSize = 32;

// Fixture that puts m_raster behind the test device as its draw backend. Tests set state on the
// device, draw through Draw, DrawXyz or Rect, and then read the target's memory back through
// Pixel, Pixels or Coverage.
class RasterTest : public DeviceTest {
protected:
    // The base class must run first, since it provides m_device and m_soft. Each ASSERT here
    // returns from SetUp at once, so a failure can leave later members null, which TearDown allows
    // for.
    void SetUp() override
    {
        DeviceTest::SetUp();
        // The format matters to the readers below: Pixel takes four bytes a pixel, so m_rt has to
        // be a 32-bit ARGB surface.
        ASSERT_EQ(m_device->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &m_rt, nullptr),
                  D3D_OK);
        ASSERT_EQ(m_device->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, FALSE, &m_ds,
                                                      nullptr),
                  D3D_OK);
        Target(m_rt);
        m_device->SetDepthStencilSurface(m_ds);
        const D3DVERTEXELEMENT9 tl[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                        {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END};
        ASSERT_EQ(m_device->CreateVertexDeclaration(tl, &m_tl), D3D_OK);
        const D3DVERTEXELEMENT9 xyz[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                         {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                         D3DDECL_END};
        ASSERT_EQ(m_device->CreateVertexDeclaration(xyz, &m_xyz), D3D_OK);
        // The device is given the address of a fixture member, so TearDown has to detach it again
        // before the fixture is destroyed.
        m_soft->SetDrawBackend(&m_raster);
        // Direct3D 9 starts with lighting enabled, and the XYZ vertices carry no normals or
        // materials. With it off, their vertex colour reaches the pixels directly.
        m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
        Clear(0xFF000000);
    }
    void TearDown() override
    {
        // What a test may have left bound is taken off the device first, and the fixture's own
        // references are released afterwards.
        m_device->SetRenderTarget(0, nullptr);
        m_device->SetDepthStencilSurface(nullptr);
        m_device->SetVertexDeclaration(nullptr);
        m_device->SetVertexShader(nullptr);
        for (int i = 0; i < 2; ++i)
            m_device->SetTexture(i, nullptr);
        // The null check covers a SetUp that stopped at one of its asserts: GoogleTest still calls
        // TearDown then, with the remaining pointers null.
        for (IUnknown* o : std::initializer_list<IUnknown*>{m_rt, m_ds, m_tl, m_xyz})
            if (o)
                o->Release();
        // Detached before the base class takes the device down, and while m_raster is still alive.
        m_soft->SetDrawBackend(nullptr);
        DeviceTest::TearDown();
    }

    // Sets the viewport together with the target, to the whole surface with depth range 0 to 1, so
    // that a draw is not cut to the rectangle that suited an earlier target of another size.
    void Target(IDirect3DSurface9* rt)
    {
        m_device->SetRenderTarget(0, rt);
        D3DSURFACE_DESC d;
        rt->GetDesc(&d);
        D3DVIEWPORT9 vp{0, 0, d.Width, d.Height, 0, 1};
        m_device->SetViewport(&vp);
    }
    // Clears colour and depth together, so it suits tests with a depth surface bound; those that
    // unbind it call the device's Clear with the target flag alone. The assert returns from this
    // helper only, and the calling test goes on after a failure.
    void Clear(D3DCOLOR c, float z = 1.0f)
    {
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c, z, 0), D3D_OK);
    }
    // Draws pre-transformed vertices, whose x and y are pixels. `count` is the number of
    // primitives, not of vertices. The declaration is set on each call, so a test can mix Draw and
    // DrawXyz in any order. The result returned is that of the draw call alone.
    HRESULT Draw(D3DPRIMITIVETYPE type, UINT count, const TVertex* v)
    {
        m_device->SetVertexDeclaration(m_tl);
        m_device->BeginScene();
        HRESULT hr = m_device->DrawPrimitiveUP(type, count, v, sizeof(TVertex));
        m_device->EndScene();
        return hr;
    }
    // The counterpart of Draw for untransformed positions: they pass through the world, view and
    // projection transforms and the viewport, or through a bound vertex shader.
    HRESULT DrawXyz(D3DPRIMITIVETYPE type, UINT count, const XyzVertex* v)
    {
        m_device->SetVertexDeclaration(m_xyz);
        m_device->BeginScene();
        HRESULT hr = m_device->DrawPrimitiveUP(type, count, v, sizeof(XyzVertex));
        m_device->EndScene();
        return hr;
    }
    // A screen rectangle of two clockwise triangles.
    HRESULT Rect(float x0, float y0, float x1, float y1, D3DCOLOR c, float z = 0.5f, float u1 = 1, float v1 = 1)
    {
        // Both triangles share the diagonal from (x0, y0) to (x1, y1) and run clockwise with y
        // pointing down, so the default cull mode keeps them. The rhw of 1 at each corner makes
        // the interpolation plain linear, so u goes evenly from 0 at x0 to u1 at x1.
        TVertex v[6] = {{x0, y0, z, 1, c, 0, 0},  {x1, y0, z, 1, c, u1, 0}, {x1, y1, z, 1, c, u1, v1},
                        {x0, y0, z, 1, c, 0, 0},  {x1, y1, z, 1, c, u1, v1}, {x0, y1, z, 1, c, 0, v1}};
        return Draw(D3DPT_TRIANGLELIST, 2, v);
    }
    // Reads one pixel from the surface memory, m_rt when none is given. The offset assumes four
    // bytes a pixel, and x and y are not checked, so callers must stay inside the surface. Rows
    // are found through the pitch, which may be wider than the visible row.
    uint32_t Pixel(UINT x, UINT y, IDirect3DSurface9* s = nullptr)
    {
        SurfaceView v = SurfaceContents(s ? s : m_rt);
        uint32_t p;
        std::memcpy(&p, v.bits + size_t(y) * v.pitch + x * 4, 4);
        return p;
    }
    // Copies m_rt row by row without any pitch padding, so pixel (x, y) is at y * kSize + x. It
    // reads the fixture's own target, whatever is bound at the time.
    std::vector<uint32_t> Pixels()
    {
        std::vector<uint32_t> out(kSize * kSize);
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x)
                out[y * kSize + x] = Pixel(x, y);
        return out;
    }
    // Pixels that are not the clear colour, as a bounding rectangle and a count.
    struct Covered {
        // Starts as an empty rectangle turned inside out, with left and top past the end and right
        // and bottom before the start. The first pixel found then sets all four edges through min
        // and max; with none found, right stays below left and count stays 0.
        int left = kSize, top = kSize, right = -1, bottom = -1, count = 0;
    };
    // A pixel counts as covered when its value differs from `background`, so a shape drawn in
    // exactly that colour goes unseen. Callers pick draw colours that differ from their clear
    // colour.
    Covered Coverage(uint32_t background = 0xFF000000)
    {
        Covered c;
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x)
                if (Pixel(x, y) != background) {
                    c.left = std::min(c.left, int(x)), c.top = std::min(c.top, int(y));
                    c.right = std::max(c.right, int(x)), c.bottom = std::max(c.bottom, int(y));
                    ++c.count;
                }
        return c;
    }
    // Takes the texels of the levels one after another, largest first: 64 + 16 + 4 + 1 values for
    // the four levels of an 8 x 8 texture. The caller owns the returned reference and releases it
    // after unbinding the texture.
    IDirect3DTexture9* MakeTexture(UINT w, UINT h, const std::vector<uint32_t>& argb, UINT levels = 1)
    {
        return MakeArgbTexture(m_device, w, h, argb, levels);
    }

    // Default settings, unless a derived fixture changes threads and tile size after SetUp. Tests
    // that need other settings attach a local Rasterizer and must put this one back before theirs
    // goes out of scope.
    Rasterizer m_raster;
    IDirect3DSurface9* m_rt = nullptr;
    IDirect3DSurface9* m_ds = nullptr;
    IDirect3DVertexDeclaration9* m_tl = nullptr;
    IDirect3DVertexDeclaration9* m_xyz = nullptr;
};

TEST_F(RasterTest, RectanglesCoverPixelCentresByTheTopLeftRule)
{
    // Pixel centres lie at whole coordinates, as in Direct3D 9. The third case spans x from 2.25
    // to 5.75, which holds the centres 3, 4 and 5, and y from 1.75 to 3.25, which holds 2 and 3: a
    // box of (3, 2) to (5, 3) with 6 pixels.
    struct Case {
        float x0, y0, x1, y1;
        int left, top, right, bottom; // inclusive, right < left for none
    } cases[] = {
        {0, 0, 4, 4, 0, 0, 3, 3},              // centres on the left and top edges belong, right and bottom not
        {-0.5f, -0.5f, 3.5f, 3.5f, 0, 0, 3, 3}, // the overlay's half-pixel shift covers the same pixels
        {2.25f, 1.75f, 5.75f, 3.25f, 3, 2, 5, 3},
        {10, 10, 10.9f, 10.9f, 10, 10, 10, 10}, // a sub-pixel square holding one centre
        {10.1f, 10.1f, 10.9f, 10.9f, 0, 0, -1, -1}, // holding none
        {-8, -8, 40, 40, 0, 0, 31, 31},         // clipped to the target
    };
    for (const Case& c : cases) {
        Clear(0xFF000000);
        ASSERT_EQ(Rect(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFF), D3D_OK);
        Covered got = Coverage();
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
        // The bounds of an empty Covered are its starting values, not the ones in the table, so an
        // empty case is judged by its count alone.
        if (c.right < c.left) {
            EXPECT_EQ(got.count, 0);
            continue;
        }
        EXPECT_EQ(got.left, c.left);
        EXPECT_EQ(got.top, c.top);
        EXPECT_EQ(got.right, c.right);
        EXPECT_EQ(got.bottom, c.bottom);
        // The count has to equal the area of the box. The bounds alone would still match if pixels
        // were missing inside, for example along the diagonal that the two triangles share.
        EXPECT_EQ(got.count, (c.right - c.left + 1) * (c.bottom - c.top + 1));
    }
}

TEST_F(RasterTest, SharedEdgesAreDrawnOnceWithoutGaps)
{
    // A fan of triangles around an off-grid centre, added onto black: every pixel inside gets exactly one.
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // One plus one blending turns coverage into a count: a pixel drawn once becomes 0x202020, one
    // drawn twice would become 0x404040, and a gap stays black. Alpha is at 255 from the clear and
    // saturates there, so it does not disturb the comparison.
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const float cx = 15.3f, cy = 16.7f;
    std::vector<TVertex> tris;
    const int n = 11;
    for (int i = 0; i < n; ++i) {
        // The end angle of one wedge comes from the same expression as the start angle of the
        // next, so neighbouring wedges get bit-identical vertices on the edge between them. Only
        // then can the fill rule give each pixel on that edge to a single triangle.
        float a0 = 6.2831853f * float(i) / n, a1 = 6.2831853f * float(i + 1) / n;
        tris.push_back({cx, cy, 0.5f, 1, 0xFF202020, 0, 0});
        tris.push_back({cx + 13 * std::cos(a0), cy + 13 * std::sin(a0), 0.5f, 1, 0xFF202020, 0, 0});
        tris.push_back({cx + 13 * std::cos(a1), cy + 13 * std::sin(a1), 0.5f, 1, 0xFF202020, 0, 0});
    }
    ASSERT_EQ(Draw(D3DPT_TRIANGLELIST, n, tris.data()), D3D_OK);
    int inside = 0;
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x) {
            uint32_t p = Pixel(x, y);
            // This catches double drawing anywhere in the target: the only values allowed are the
            // clear colour and exactly one layer.
            ASSERT_TRUE(p == 0xFF000000 || p == 0xFF202020) << x << "," << y << " " << std::hex << p;
            inside += p != 0xFF000000;
            float dx = float(x) - cx, dy = float(y) - cy;
            // The outline is an 11-sided polygon with corners at radius 13, whose sides come as
            // close to the centre as 13 * cos(pi / 11), about 12.5. Inside radius 11.5 a black
            // pixel can therefore only be a gap, not the outside.
            if (dx * dx + dy * dy < 11.5f * 11.5f) {
                EXPECT_EQ(p, 0xFF202020u) << "gap at " << x << "," << y;
            }
        }
    // The polygon's area is about 500 pixels. The lower bound keeps the test from passing when
    // little or nothing was drawn.
    EXPECT_GT(inside, 400);
}

TEST_F(RasterTest, CullModesByScreenWinding)
{
    // Right along the top, then back to the lower left: clockwise on a screen with y pointing
    // down. The second array swaps the last two corners, which reverses the winding and leaves the
    // covered area alone.
    TVertex cw[3] = {{2, 2, 0.5f, 1, 0xFFFF0000, 0, 0}, {20, 2, 0.5f, 1, 0xFFFF0000, 0, 0}, {2, 20, 0.5f, 1, 0xFFFF0000, 0, 0}};
    TVertex ccw[3] = {cw[0], cw[2], cw[1]};
    struct Case {
        // The cull mode names the winding that is thrown away, so D3DCULL_CCW leaves the clockwise
        // triangle visible.
        DWORD mode;
        bool cwVisible, ccwVisible;
    } cases[] = {{D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
    for (const Case& c : cases) {
        m_device->SetRenderState(D3DRS_CULLMODE, c.mode);
        Clear(0xFF000000);
        Draw(D3DPT_TRIANGLELIST, 1, cw);
        EXPECT_EQ(Coverage().count > 0, c.cwVisible) << c.mode;
        Clear(0xFF000000);
        Draw(D3DPT_TRIANGLELIST, 1, ccw);
        EXPECT_EQ(Coverage().count > 0, c.ccwVisible) << c.mode;
    }
    // A strip alternates its winding, so both of its triangles face the same way.
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    Clear(0xFF000000);
    // Taken as they stand, corners 0, 1, 2 run clockwise and corners 1, 2, 3 counter-clockwise.
    // Only if the odd triangle's winding is flipped do both survive culling and fill the 8 x 8
    // square; otherwise half of the 64 pixels would be missing.
    TVertex strip[4] = {{0, 0, 0.5f, 1, ~0u, 0, 0}, {8, 0, 0.5f, 1, ~0u, 0, 0}, {0, 8, 0.5f, 1, ~0u, 0, 0}, {8, 8, 0.5f, 1, ~0u, 0, 0}};
    Draw(D3DPT_TRIANGLESTRIP, 2, strip);
    EXPECT_EQ(Coverage().count, 64);
}

TEST_F(RasterTest, DepthTestAndWrite)
{
    // Each case draws red at depth 0.25 and then green at 0.75 over the same pixels, and the
    // colour left tells which of the two passed. For LESSEQUAL with writes, 0.25 is stored and
    // 0.75 fails against it, so red stays.
    struct Case {
        DWORD func;
        BOOL write;
        uint32_t expected; // after near red then far green
    } cases[] = {
        {D3DCMP_LESSEQUAL, TRUE, 0xFFFF0000},
        {D3DCMP_GREATER, TRUE, 0xFF00FF00},
        {D3DCMP_ALWAYS, TRUE, 0xFF00FF00},
        {D3DCMP_LESSEQUAL, FALSE, 0xFF00FF00}, // the near one left no depth behind
        {D3DCMP_NEVER, TRUE, 0xFF000000},
    };
    for (const Case& c : cases) {
        m_device->SetRenderState(D3DRS_ZFUNC, c.func);
        m_device->SetRenderState(D3DRS_ZWRITEENABLE, c.write);
        // GREATER needs a start value that something can exceed. From 0, red passes with 0.25 > 0
        // and green with 0.75 > 0.25; from the usual 1.0 neither would be drawn.
        Clear(0xFF000000, c.func == D3DCMP_GREATER ? 0.0f : 1.0f);
        Rect(0, 0, 8, 8, 0xFFFF0000, 0.25f);
        Rect(0, 0, 8, 8, 0xFF00FF00, 0.75f);
        EXPECT_EQ(Pixel(4, 4), c.expected) << c.func << " " << c.write;
    }
    // Z off draws in order.
    m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
    // The loop ended with ZFUNC at NEVER, so these draws also show that the function is not
    // consulted while depth is off. Red lies behind green at 0.99 and wins just by coming later.
    Clear(0xFF000000);
    Rect(0, 0, 8, 8, 0xFF00FF00, 0.75f);
    Rect(0, 0, 8, 8, 0xFFFF0000, 0.99f);
    EXPECT_EQ(Pixel(4, 4), 0xFFFF0000u);
}

TEST_F(RasterTest, SecondPassOverTheSameMeshWinsEverywhere)
{
    // A fan whose depth runs across the screen at values no depth format holds exactly.
    const TVertex mesh[] = {{0, 0, 0.1234567f, 1, 0, 0, 0},  {32, 0, 0.3456789f, 1, 0, 0, 0},
                            {32, 32, 0.9876543f, 1, 0, 0, 0}, {0, 0, 0.1234567f, 1, 0, 0, 0},
                            {32, 32, 0.9876543f, 1, 0, 0, 0}, {0, 32, 0.7654321f, 1, 0, 0, 0}};
    // Draws the mesh with the same positions each time and another colour, so both passes have to
    // arrive at the same depth in each pixel. An assert in a lambda leaves the lambda only.
    auto pass = [&](D3DCOLOR c) {
        TVertex v[6];
        for (int i = 0; i < 6; ++i)
            v[i] = mesh[i], v[i].color = c;
        ASSERT_EQ(Draw(D3DPT_TRIANGLELIST, 2, v), D3D_OK);
    };
    for (D3DFORMAT format : {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8}) { // the formats the adapter offers
        IDirect3DSurface9* ds = nullptr;
        // Each format gets a depth surface of its own, since the rounding of the stored value is
        // what the test varies.
        ASSERT_EQ(m_device->CreateDepthStencilSurface(kSize, kSize, format, D3DMULTISAMPLE_NONE, 0, FALSE, &ds, nullptr),
                  D3D_OK);
        m_device->SetDepthStencilSurface(ds);
        for (DWORD func : {D3DCMP_LESSEQUAL, D3DCMP_EQUAL}) {
            // A depth pre-pass, then a pass that only tests, as a lighting pass does.
            Clear(0xFF000000);
            m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            m_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
            pass(0xFFFF0000);
            // The new depth has to be compared in the precision of the stored one. If an unrounded
            // value were held against the rounded one in the buffer, EQUAL would fail nearly
            // everywhere, and LESSEQUAL wherever rounding had lowered the stored depth.
            m_device->SetRenderState(D3DRS_ZFUNC, func);
            m_device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
            pass(0xFF00FF00);
            // The mesh spans 0 to 32 in both directions and so covers each of the 1024 centres.
            // Any pixel that is not green, be it red from the first pass or the clear colour, is a
            // miss.
            int missed = 0;
            for (uint32_t p : Pixels())
                missed += p != 0xFF00FF00u;
            EXPECT_EQ(missed, 0) << "format " << format << " func " << func;
        }
        // The fixture's depth surface goes back on the device before the local one is released.
        m_device->SetDepthStencilSurface(m_ds);
        ds->Release();
    }
    m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    m_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
}

TEST_F(RasterTest, AlphaTestByFunctionAndReference)
{
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // The test reads as "pixel alpha, function, reference", and the cases sit right at the
    // boundary: with GREATER and 0x80, an alpha of 0x81 is drawn and 0x80 is not, while
    // GREATEREQUAL lets 0x80 through.
    struct Case {
        DWORD func, ref;
        D3DCOLOR color;
        bool drawn;
    } cases[] = {
        {D3DCMP_GREATER, 0x80, 0x81FFFFFF, true}, {D3DCMP_GREATER, 0x80, 0x80FFFFFF, false},
        {D3DCMP_GREATEREQUAL, 0x80, 0x80FFFFFF, true}, {D3DCMP_LESS, 0x10, 0x0FFFFFFF, true},
        {D3DCMP_EQUAL, 0x40, 0x41FFFFFF, false}, {D3DCMP_NEVER, 0, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        m_device->SetRenderState(D3DRS_ALPHAFUNC, c.func);
        m_device->SetRenderState(D3DRS_ALPHAREF, c.ref);
        Clear(0xFF000000);
        Rect(0, 0, 4, 4, c.color);
        EXPECT_EQ(Pixel(1, 1) != 0xFF000000, c.drawn) << c.func << " " << std::hex << c.color;
    }
    // A pixel the alpha test kills leaves no depth.
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    m_device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    Clear(0xFF000000);
    // The first rectangle is nearer, at 0.1, but its alpha of 0x10 fails the test. Had it stored
    // its depth all the same, the green one at 0.5 would fail the depth test and the pixel would
    // stay black.
    Rect(0, 0, 4, 4, 0x10FFFFFF, 0.1f);
    Rect(0, 0, 4, 4, 0xFF00FF00, 0.5f);
    EXPECT_EQ(Pixel(1, 1), 0xFF00FF00u);
}

TEST_F(RasterTest, BlendingAndWriteMask)
{
    // Blending stays on for the write mask cases too. Their factors ONE and ZERO reproduce the
    // source, so the mask alone decides what changes.
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // First case by numbers: the source alpha is 128/255, about 0.502. Red becomes 255 * 0.502 =
    // 128 (0x80), blue 255 * 0.498 = 127 (0x7F), and alpha 128 * 0.502 + 255 * 0.498 = 191 (0xBF).
    // REVSUBTRACT is destination minus source: alpha 255 - 128 = 127, while red, 0 - 255, is held
    // at 0.
    struct Case {
        DWORD src, dst, op, mask;
        uint32_t expected; // a half-transparent 0x80FF0000 over 0xFF0000FF
    } cases[] = {
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0xF, 0xBF80007F},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xF, 0xFFFF00FF},
        {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, 0xF, 0x80000000},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0xF, 0x7F0000FF},
        {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x1, 0xFFFF00FF},  // red only
        {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x8, 0x800000FF},  // alpha only
        {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x0, 0xFF0000FF},  // nothing
    };
    for (const Case& c : cases) {
        m_device->SetRenderState(D3DRS_SRCBLEND, c.src);
        m_device->SetRenderState(D3DRS_DESTBLEND, c.dst);
        m_device->SetRenderState(D3DRS_BLENDOP, c.op);
        m_device->SetRenderState(D3DRS_COLORWRITEENABLE, c.mask);
        // Blending reads the target, so each case has to start from the same blue background and
        // not from the result of the one before.
        Clear(0xFF0000FF);
        Rect(0, 0, 4, 4, 0x80FF0000);
        EXPECT_EQ(Pixel(1, 1), c.expected) << c.src << " " << c.dst << " " << c.op << " " << c.mask;
    }
}

TEST_F(RasterTest, SamplingFiltersAndAddressModes)
{
    // A 2 x 2 texture: red, green / blue, white, drawn over 8 x 8 pixels with coordinates 0..2.
    IDirect3DTexture9* t = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    // The default first stage multiplies the texture by the vertex colour. The rectangles are
    // drawn in white, so the texel comes through unchanged.
    m_device->SetTexture(0, t);
    // Coordinates run from 0 to 2 over 8 pixels, so u = x / 4 at pixel x. Pixel 5 has u = 1.25,
    // which wraps to 0.25 (red) and mirrors to 0.75 (green). With linear filtering, pixel 2 has u
    // = 0.5, halfway between the two texel centres, hence the even mix of red and green.
    struct Case {
        DWORD filter, address;
        UINT x, y;
        uint32_t expected;
    } cases[] = {
        {D3DTEXF_POINT, D3DTADDRESS_WRAP, 1, 1, 0xFFFF0000},  {D3DTEXF_POINT, D3DTADDRESS_WRAP, 5, 1, 0xFFFF0000},
        {D3DTEXF_POINT, D3DTADDRESS_WRAP, 3, 1, 0xFF00FF00},  {D3DTEXF_POINT, D3DTADDRESS_CLAMP, 7, 7, 0xFFFFFFFF},
        {D3DTEXF_POINT, D3DTADDRESS_MIRROR, 5, 1, 0xFF00FF00}, {D3DTEXF_POINT, D3DTADDRESS_BORDER, 5, 5, 0x00000000},
        {D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, 0, 0, 0xFFFF0000}, {D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, 2, 0, 0xFF7F8000},
    };
    for (const Case& c : cases) {
        for (DWORD s : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV})
            m_device->SetSamplerState(0, D3DSAMPLERSTATETYPE(s), c.address);
        m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
        m_device->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
        Clear(0xFF000000);
        Rect(0, 0, 8, 8, 0xFFFFFFFF, 0.5f, 2, 2);
        uint32_t got = Pixel(c.x, c.y);
        // Both sides of the comparison lose their alpha for the border cases, leaving the colour
        // channels to be compared.
        if (c.address == D3DTADDRESS_BORDER) // the blended border is black with alpha 0 from the texture stage
            got &= 0x00FFFFFF;
        EXPECT_EQ(got, c.expected & (c.address == D3DTADDRESS_BORDER ? 0x00FFFFFFu : ~0u))
            << c.filter << " " << c.address << " at " << c.x << "," << c.y << " " << std::hex << got;
    }
    // Taken off the device before the test gives up its own reference, as in the other tests that
    // bind a texture.
    m_device->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(RasterTest, FarCoordinatesClampToTheEdgeOrHitTheBorder)
{
    // A 2 x 1 texture, red then green, sampled at one coordinate across the whole rectangle.
    IDirect3DTexture9* t = MakeTexture(2, 1, {0xFFFF0000, 0xFF00FF00});
    m_device->SetTexture(0, t);
    // Opaque blue is neither a texel nor the clear colour, so a sample that hit the border can be
    // told from a clamped one and from a pixel that was not drawn.
    m_device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF0000FF);
    // MIRRORONCE reflects once about 0 and then clamps, so -5000 ends at the right edge, green.
    // MIRROR at 5001.25 is in an odd period, where 0.25 turns into 0.75, green too. The coordinate
    // 1e30 is far beyond the range of a 32-bit integer, so it has to be limited before it can
    // become a texel number.
    struct Case {
        DWORD address;
        float u;
        uint32_t expected;
    } cases[] = {
        {D3DTADDRESS_CLAMP, 5000.0f, 0xFF00FF00},   {D3DTADDRESS_CLAMP, -5000.0f, 0xFFFF0000},
        {D3DTADDRESS_CLAMP, 1e30f, 0xFF00FF00},     {D3DTADDRESS_BORDER, 5000.0f, 0xFF0000FF},
        {D3DTADDRESS_BORDER, -5000.25f, 0xFF0000FF}, {D3DTADDRESS_MIRRORONCE, -5000.0f, 0xFF00FF00},
        {D3DTADDRESS_WRAP, 5000.25f, 0xFFFF0000},   {D3DTADDRESS_WRAP, 5000.75f, 0xFF00FF00},
        {D3DTADDRESS_MIRROR, 5001.25f, 0xFF00FF00},
    };
    for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
        for (const Case& c : cases) {
            m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
            m_device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
            m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
            m_device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
            Clear(0xFF000000);
            // The six corners share one coordinate, so each pixel samples the same spot. The v of
            // 0.5 is the middle of the single row, which keeps the vertical direction out of the
            // result.
            TVertex v[6] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, c.u, 0.5f},  {8, 0, 0.5f, 1, 0xFFFFFFFF, c.u, 0.5f},
                            {8, 8, 0.5f, 1, 0xFFFFFFFF, c.u, 0.5f},  {0, 0, 0.5f, 1, 0xFFFFFFFF, c.u, 0.5f},
                            {8, 8, 0.5f, 1, 0xFFFFFFFF, c.u, 0.5f},  {0, 8, 0.5f, 1, 0xFFFFFFFF, c.u, 0.5f}};
            ASSERT_EQ(Draw(D3DPT_TRIANGLELIST, 2, v), D3D_OK);
            uint32_t got = Pixel(4, 4);
            // For these combinations the draw has already run, so the far coordinate has been
            // through the filter; only the colour comparison is left out.
            if (filter == D3DTEXF_LINEAR && (c.address == D3DTADDRESS_WRAP || c.address == D3DTADDRESS_MIRROR))
                continue; // a texel centre only for point sampling
            EXPECT_EQ(got, c.expected) << "filter " << filter << " address " << c.address << " u " << c.u << " "
                                       << std::hex << got;
        }
    m_device->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(RasterTest, MipLevelsFollowTheScreenSize)
{
    // Level 0 red 8 x 8, level 1 green 4 x 4, level 2 blue 2 x 2, level 3 white.
    std::vector<uint32_t> texels;
    // The counts are the squares of the level sizes 8, 4, 2 and 1, laid out in level order as
    // MakeTexture takes them.
    for (auto [n, c] : {std::pair{64, 0xFFFF0000u}, {16, 0xFF00FF00u}, {4, 0xFF0000FFu}, {1, 0xFFFFFFFFu}})
        texels.insert(texels.end(), size_t(n), c);
    IDirect3DTexture9* t = MakeTexture(8, 8, texels, 4);
    m_device->SetTexture(0, t);
    m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    // The whole 8 x 8 texture is squeezed into `size` pixels. At 4 pixels there are 2 texels a
    // pixel, and log2(2) = 1 picks the green level; at 2 pixels there are 4, which picks level 2,
    // blue. At 16 pixels the texture is magnified and stays on level 0.
    struct Case {
        float size;
        uint32_t expected;
    } cases[] = {{8, 0xFFFF0000}, {4, 0xFF00FF00}, {2, 0xFF0000FF}, {16, 0xFFFF0000}};
    for (const Case& c : cases) {
        Clear(0xFF000000);
        Rect(0, 0, c.size, c.size, 0xFFFFFFFF);
        EXPECT_EQ(Pixel(0, 0), c.expected) << c.size;
    }
    // Without a mip filter the sampler stays on level 0, even at the size that selected the blue
    // level a moment ago.
    m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    Clear(0xFF000000);
    Rect(0, 0, 2, 2, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(0, 0), 0xFFFF0000u);
    m_device->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(RasterTest, FixedFunctionStages)
{
    IDirect3DTexture9* t = MakeTexture(1, 1, {0x80402010});
    m_device->SetTexture(0, t);
    m_device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF0000FF);
    // MODULATE gives red 0x40 * 0x80 / 255 = 32 (0x20), and MODULATE2X doubles that back to 0x40.
    // BLENDTEXTUREALPHA mixes the factor and the diffuse by the texel's alpha, 128/255: blue is
    // 255 * 0.502 + 128 * 0.498 = 192 (0xC0), while red, absent from the factor, is 128 * 0.498 =
    // 64 (0x40).
    struct Case {
        DWORD colorOp, arg1, arg2, alphaOp;
        uint32_t expected; // texture 0x80402010, diffuse 0xFF808080
    } cases[] = {
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, 0x80201008},
        {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, 0xFF808080},
        {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, 0x80C0A090},
        {D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, 0x80402010},
        {D3DTOP_SUBTRACT, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, 0x80406070},
        {D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, 0x800000FF},
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, 0x80BFDFEF},
        {D3DTOP_BLENDTEXTUREALPHA, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, 0x804040C0},
    };
    for (const Case& c : cases) {
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
        // The alpha arguments stay texture and diffuse in all the cases, whatever the colour
        // arguments are. That is why a colour taken from the opaque texture factor still comes out
        // with the texel's alpha of 0x80.
        m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        Clear(0xFF000000);
        Rect(0, 0, 4, 4, 0xFF808080);
        EXPECT_EQ(Pixel(1, 1), c.expected) << c.colorOp << std::hex << " got " << Pixel(1, 1);
    }
    m_device->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(RasterTest, UserClipPlanesCutInClipSpace)
{
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    XyzVertex quad[6] = {{-1, 1, 0.5f, ~0u}, {1, 1, 0.5f, ~0u}, {1, -1, 0.5f, ~0u},
                         {-1, 1, 0.5f, ~0u}, {1, -1, 0.5f, ~0u}, {-1, -1, 0.5f, ~0u}};
    // A point is kept where its dot product with the plane is not negative. The first plane keeps
    // x >= 0, the right half. The second keeps -y >= 0, which is the lower half on screen, since
    // clip space y points up.
    const float right[4] = {1, 0, 0, 0}, lower[4] = {0, -1, 0, 0};
    ASSERT_EQ(m_device->SetClipPlane(0, right), D3D_OK);
    ASSERT_EQ(m_device->SetClipPlane(1, lower), D3D_OK);
    // Direct3D 9 has six user planes, numbered 0 to 5, so 6 is the first index that must be
    // refused.
    EXPECT_EQ(m_device->SetClipPlane(6, right), D3DERR_INVALIDCALL);
    // Reads plane 1 back to show that each index has storage of its own and that setting a plane
    // keeps its values.
    float back[4] = {};
    ASSERT_EQ(m_device->GetClipPlane(1, back), D3D_OK);
    EXPECT_EQ(back[1], -1.0f);
    // The state is a bit mask over the planes: 1 enables plane 0, 2 enables plane 1 and 3 both.
    // Clip x = 0 falls on the centre of column 16, which as a left edge belongs to the shape, so
    // columns 16 to 31 remain: 16 * 32 = 512 pixels.
    struct Case {
        DWORD enabled;
        int left, top, count;
    } cases[] = {{0, 0, 0, 1024}, {1, 16, 0, 512}, {3, 16, 16, 256}, {2, 0, 16, 512}};
    for (const Case& c : cases) {
        Clear(0xFF000000);
        m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, c.enabled);
        ASSERT_EQ(DrawXyz(D3DPT_TRIANGLELIST, 2, quad), D3D_OK);
        const Covered covered = Coverage();
        EXPECT_EQ(covered.left, c.left) << c.enabled;
        EXPECT_EQ(covered.top, c.top) << c.enabled;
        EXPECT_EQ(covered.count, c.count) << c.enabled;
    }
    m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

TEST_F(RasterTest, TransformViewportAndNearClipping)
{
    // Identity transforms: clip space is the viewport; a smaller viewport maps into its own rectangle.
    D3DVIEWPORT9 vp{8, 8, 16, 16, 0, 1};
    // Clip space from -1 to 1 now maps onto 8 to 24, which holds the centres 8 to 23 in each
    // direction, 256 pixels. The rest of the target must stay untouched by the quad.
    m_device->SetViewport(&vp);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    XyzVertex quad[6] = {{-1, 1, 0.5f, ~0u}, {1, 1, 0.5f, ~0u}, {1, -1, 0.5f, ~0u},
                         {-1, 1, 0.5f, ~0u}, {1, -1, 0.5f, ~0u}, {-1, -1, 0.5f, ~0u}};
    ASSERT_EQ(DrawXyz(D3DPT_TRIANGLELIST, 2, quad), D3D_OK);
    Covered c = Coverage();
    EXPECT_EQ(c.left, 8);
    EXPECT_EQ(c.top, 8);
    EXPECT_EQ(c.right, 23);
    EXPECT_EQ(c.bottom, 23);
    EXPECT_EQ(c.count, 256);
    // A perspective projection with a triangle reaching behind the eye: only the part in front is drawn.
    vp = {0, 0, kSize, kSize, 0, 1};
    m_device->SetViewport(&vp);
    // With row vectors this gives w = z and a clip z of 1.0101 * z - 0.10101. At z = 0.1 that is
    // 0, the near plane; at z = 10 it is nearly 10, equal to w, the far plane.
    D3DMATRIX proj{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.0101f, 1, 0, 0, -0.10101f, 0}}}; // near 0.1, far 10
    m_device->SetTransform(D3DTS_PROJECTION, &proj);
    Clear(0xFF000000);
    // Two corners lie in front of the eye at z = 2, the third behind it with w = -5. The triangle
    // lies in the plane y = -1, so each visible point lands at 16 * (1 + 1 / w), below row 16.
    // Dividing the third corner without clipping would give y / w = 0.2, above the horizon, which
    // the check on `top` would notice.
    XyzVertex through[3] = {{-1, -1, 2, 0xFFFF0000}, {1, -1, 2, 0xFFFF0000}, {0, -1, -5, 0xFFFF0000}};
    ASSERT_EQ(DrawXyz(D3DPT_TRIANGLELIST, 1, through), D3D_OK);
    c = Coverage();
    EXPECT_GT(c.count, 0);
    EXPECT_GE(c.top, 16); // below the horizon only
}

TEST_F(RasterTest, FloatTargetsKeepValuesAboveOne)
{
    for (D3DFORMAT f : {D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}) {
        IDirect3DSurface9* rt = nullptr;
        ASSERT_EQ(m_device->CreateRenderTarget(kSize, kSize, f, D3DMULTISAMPLE_NONE, 0, TRUE, &rt, nullptr), D3D_OK);
        Target(rt);
        // Clears to zero in alpha as well, so that the three additions below start from nothing in
        // each channel, and alpha ends at 3 too.
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
        m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
        // Adds (1, 128/255, 0, 1) three times. An 8-bit target would stop at 1.0, while a float
        // target has to reach 3.0 in red and alpha and about 1.506 in green.
        for (int i = 0; i < 3; ++i)
            Rect(0, 0, 4, 4, 0xFFFF8000);
        SurfaceView v = SurfaceContents(rt);
        float px[4];
        if (f == D3DFMT_A32B32G32R32F) {
            // One pitch down and one 16-byte pixel along: pixel (1, 1), with its four floats in
            // the order red, green, blue, alpha.
            std::memcpy(px, v.bits + v.pitch + 16, 16);
        } else {
            for (int i = 0; i < 4; ++i) {
                uint16_t h;
                // The same pixel in the half format, where a pixel is 8 bytes and channel i is 2 *
                // i bytes into it.
                std::memcpy(&h, v.bits + v.pitch + 8 + 2 * i, 2);
                px[i] = HalfToFloat(h);
            }
        }
        EXPECT_FLOAT_EQ(px[0], 3.0f) << f;
        // Green gets a tolerance because 128/255 has no exact half value and each addition is
        // rounded again. Red and alpha go through 1, 2 and 3, which halves hold exactly.
        EXPECT_NEAR(px[1], 3 * 128 / 255.0f, 0.01f) << f;
        EXPECT_FLOAT_EQ(px[3], 3.0f) << f;
        // The fixture's target is bound again before this one is released, and the next format
        // starts from there.
        Target(m_rt);
        rt->Release();
    }
}

// vs_3_0 code with a constant table naming registers, and no instructions.
std::vector<DWORD> ShaderWithTable(std::vector<std::pair<std::string, uint16_t>> constants)
{
    // Reserves the 28-byte header and a 20-byte record for each constant; the names are appended
    // behind them. What is not written explicitly stays zero.
    std::vector<uint8_t> table(28 + 20 * constants.size());
    // The writers ask for table.data() on each call, so they keep working after the inserts below
    // have moved the vector's storage.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(table.data() + at, &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(table.data() + at, &v, 2); };
    put32(0, 28);
    put32(12, uint32_t(constants.size()));
    put32(16, 28);
    for (size_t i = 0; i < constants.size(); ++i) {
        put32(28 + 20 * i, uint32_t(table.size()));
        // The record holds the first register of the constant at byte 6 and, at byte 8, a fixed
        // count of four registers, the size of a matrix.
        put16(28 + 20 * i + 6, constants[i].second);
        put16(28 + 20 * i + 8, 4);
        table.insert(table.end(), constants[i].first.begin(), constants[i].first.end());
        table.push_back(0);
        // Offset of the name just appended: the present size, less the name and its terminating
        // zero. With the one 20-letter name used below, the name starts at 28 + 20 = 48, the table
        // has grown to 69 bytes, and 69 - 20 - 1 = 48.
        put32(28 + 20 * i, uint32_t(table.size() - constants[i].first.size() - 1));
    }
    // A comment block in shader code is measured in whole tokens, so the table is padded to a
    // multiple of four bytes. The 69 bytes above become 72, which is 18 tokens.
    while (table.size() % 4)
        table.push_back(0);
    // Version token, comment token, then the tag that starts the table. The comment's length sits
    // in the upper 16 bits and counts the tag as well: 18 tokens of table give 19. A wrong length
    // would make a decoder resume in the middle of the table.
    std::vector<DWORD> code{0xFFFE0300u, DWORD(0xFFFE | ((table.size() / 4 + 1) << 16)), 0x42415443u};
    size_t at = code.size();
    code.resize(at + table.size() / 4);
    std::memcpy(code.data() + at, table.data(), table.size());
    // The end token follows the comment directly, so the program holds no instruction at all.
    code.push_back(0x0000FFFFu);
    return code;
}

// A bound shader always runs: code without instructions writes no position, so nothing is drawn,
// whatever its constant table names; pre-transformed vertices bypass it.
TEST_F(RasterTest, ShaderWithoutInstructionsDrawsNothing)
{
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const float ident[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    XyzVertex quad[6] = {{-1, 1, 0.5f, ~0u}, {1, 1, 0.5f, ~0u}, {1, -1, 0.5f, ~0u},
                         {-1, 1, 0.5f, ~0u}, {1, -1, 0.5f, ~0u}, {-1, -1, 0.5f, ~0u}};
    // The second table names a register for a matrix. An implementation that went by the names of
    // constants and not by the code would behave differently for the two.
    for (const auto& table : {ShaderWithTable({}), ShaderWithTable({{"TWorldViewProjection", 8}})}) {
        IDirect3DVertexShader9* vs = nullptr;
        ASSERT_EQ(m_device->CreateVertexShader(table.data(), &vs), D3D_OK);
        m_device->SetVertexShader(vs);
        // Identity matrices are set both at register 0 and at register 8, the one the table names.
        // Were either used to transform the quad, it would fill the target, so a count of 0 shows
        // that neither was.
        m_device->SetVertexShaderConstantF(0, ident, 4);
        m_device->SetVertexShaderConstantF(8, ident, 4);
        Clear(0xFF000000);
        DrawXyz(D3DPT_TRIANGLELIST, 2, quad);
        EXPECT_EQ(Coverage().count, 0);
        m_device->SetVertexShader(nullptr);
        vs->Release();
    }
    IDirect3DVertexShader9* vs = nullptr;
    auto code = ShaderWithTable({});
    m_device->CreateVertexShader(code.data(), &vs);
    m_device->SetVertexShader(vs);
    Clear(0xFF000000);
    // The same empty shader is bound, but these vertices are already in pixels, so the 4 x 4
    // rectangle appears with its 16 pixels.
    Rect(0, 0, 4, 4, 0xFFFFFFFF);
    EXPECT_EQ(Coverage().count, 16);
    m_device->SetVertexShader(nullptr);
    vs->Release();
}

TEST_F(RasterTest, BadInputDrawsNothingAndNeverCrashes)
{
    // One NaN is used as a position, as a texture coordinate and, further down, as a transformed
    // position.
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        TVertex v[3];
    } cases[] = {
        {"not a number", {{nan, 0, 0.5f, 1, ~0u, 0, 0}, {8, 0, 0.5f, 1, ~0u, 0, 0}, {0, 8, 0.5f, 1, ~0u, 0, 0}}},
        {"huge", {{-1e30f, -1e30f, 0.5f, 1, ~0u, 0, 0}, {1e30f, 0, 0.5f, 1, ~0u, 0, 0}, {0, 1e30f, 0.5f, 1, ~0u, 0, 0}}},
        {"degenerate", {{4, 4, 0.5f, 1, ~0u, 0, 0}, {8, 8, 0.5f, 1, ~0u, 0, 0}, {12, 12, 0.5f, 1, ~0u, 0, 0}}},
        {"infinite uv", {{0, 0, 0.5f, 1, ~0u, INFINITY, 0}, {8, 0, 0.5f, 1, ~0u, 0, 0}, {0, 8, 0.5f, 0, ~0u, 0, nan}}},
    };
    // The draw has to report success for each of these; bad numbers in the vertices are not an
    // error of the call.
    for (const Case& c : cases) {
        Clear(0xFF000000);
        EXPECT_EQ(Draw(D3DPT_TRIANGLELIST, 1, c.v), D3D_OK) << c.name;
    }
    // Each pass of the loop clears first, so this looks at the last case alone: sound positions
    // with an infinite and a NaN texture coordinate, and one rhw of 0.
    EXPECT_EQ(Coverage().count > 0, true) << "a non-finite coordinate still draws with clamped attributes";
    // Transformed vertices with NaN or w of zero are dropped.
    XyzVertex bad[3] = {{nan, 0, 0.5f, ~0u}, {1, 0, 0.5f, ~0u}, {0, 1, 0.5f, ~0u}};
    // Just one of the three corners is NaN, and the other two are valid points in clip space. That
    // one has to be enough to drop the whole triangle.
    Clear(0xFF000000);
    EXPECT_EQ(DrawXyz(D3DPT_TRIANGLELIST, 1, bad), D3D_OK);
    EXPECT_EQ(Coverage().count, 0);
}

TEST_F(RasterTest, LinesAndPointsHitPixelCentres)
{
    // The line runs from centre 1 to centre 9 in row 2 and lights the pixels 1 to 8. Leaving out
    // the last one lets connected lines share an end point without drawing it twice.
    TVertex line[2] = {{1, 2, 0.5f, 1, ~0u, 0, 0}, {9, 2, 0.5f, 1, ~0u, 0, 0}};
    Draw(D3DPT_LINELIST, 1, line);
    Covered c = Coverage();
    EXPECT_EQ(c.count, 8); // the last pixel is left out
    EXPECT_EQ(c.left, 1);
    EXPECT_EQ(c.right, 8);
    EXPECT_EQ(c.top, 2);
    Clear(0xFF000000);
    // A point goes to the nearest centre, so (5.4, 7.6) lights pixel (5, 8). The third point lies
    // left of the target and must vanish, not wrap into another row, which leaves a count of 2.
    TVertex points[3] = {{3, 3, 0.5f, 1, ~0u, 0, 0}, {5.4f, 7.6f, 0.5f, 1, ~0u, 0, 0}, {-3, 3, 0.5f, 1, ~0u, 0, 0}};
    Draw(D3DPT_POINTLIST, 3, points);
    EXPECT_EQ(Coverage().count, 2);
    EXPECT_EQ(Pixel(3, 3), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(5, 8), 0xFFFFFFFFu);
}

// The golden scenes, drawn and compared with their images.
class GoldenScenes : public RasterTest {
protected:
    void Triangles()
    {
        // Fill, depth, blending, alpha test and a texture in one small frame.
        Clear(0xFF203040);
        // Squares alternate between an opaque light colour and a dark one with alpha 0x40. The
        // alpha test below, with a reference of 0x80, cuts exactly the dark ones out of the quad.
        std::vector<uint32_t> checker(64);
        for (int i = 0; i < 64; ++i)
            checker[size_t(i)] = ((i / 8 + i % 8) & 1) ? 0xFFFFD040 : 0x40402080;
        IDirect3DTexture9* t = MakeTexture(8, 8, checker);
        // Depth runs from 0.3 to 0.7 across this triangle and from 0.2 to 0.8 across the quad
        // drawn next, so the two pass through each other and the image shows the line where they
        // meet.
        TVertex tri[3] = {{2, 3, 0.3f, 1, 0xFFFF4040, 0, 0}, {29, 6, 0.7f, 1, 0xFF40FF40, 0, 0}, {9, 28, 0.5f, 1, 0xFF4040FF, 0, 0}};
        Draw(D3DPT_TRIANGLELIST, 1, tri);
        // A textured quad crossing it in depth, alpha tested on the checker's dark squares.
        m_device->SetTexture(0, t);
        m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        m_device->SetRenderState(D3DRS_ALPHAREF, 0x80);
        m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        // Texture coordinates reach 2, so the checker repeats twice in each direction, relying on
        // the default wrap addressing.
        TVertex quad[4] = {{12, 10, 0.2f, 1, ~0u, 0, 0}, {30, 12, 0.8f, 1, ~0u, 2, 0}, {10, 30, 0.2f, 1, ~0u, 0, 2}, {28, 31, 0.8f, 1, ~0u, 2, 2}};
        Draw(D3DPT_TRIANGLESTRIP, 2, quad);
        m_device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        m_device->SetTexture(0, nullptr);
        // A translucent band over everything.
        m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
        // The edges lie halfway between centres, so the band covers exactly the rows 21 to 25.
        // Depth is off by now, so the band also covers what lies nearer than its 0.5.
        Rect(0, 20.5f, 32, 25.5f, 0x60FFFFFF);
        // RasterTiles draws this scene with other thread counts and tile sizes and compares it
        // with the same image. A change to anything drawn above changes the picture and needs a
        // matching golden file.
        ExpectGolden("Platform/d3d9/raster/tests/golden/raster_triangles.png", Pixels(), kSize, kSize);
        t->Release();
    }
    void LinesAndWireframe()
    {
        Clear(0xFF101010);
        std::vector<TVertex> star;
        // Twelve lines from the centre, 30 degrees apart, give the line code each steep and flat
        // direction. Their length of 14 keeps the ends inside the target, and the two end colours
        // show the interpolation along a line.
        for (int i = 0; i < 12; ++i) {
            float a = 6.2831853f * float(i) / 12;
            star.push_back({16, 16, 0.5f, 1, 0xFFFFFF00, 0, 0});
            star.push_back({16 + 14 * std::cos(a), 16 + 14 * std::sin(a), 0.5f, 1, 0xFF00FFFF, 0, 0});
        }
        Draw(D3DPT_LINELIST, 12, star.data());
        // Fill mode is set after the star, so it affects the triangle alone, which then appears as
        // its three edges.
        m_device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        TVertex tri[3] = {{3, 3, 0.5f, 1, 0xFFFF00FF, 0, 0}, {12, 4, 0.5f, 1, 0xFFFF00FF, 0, 0}, {5, 11, 0.5f, 1, 0xFFFF00FF, 0, 0}};
        Draw(D3DPT_TRIANGLELIST, 1, tri);
        ExpectGolden("Platform/d3d9/raster/tests/golden/raster_lines.png", Pixels(), kSize, kSize);
    }
};

TEST_F(GoldenScenes, GoldenTriangles) { Triangles(); }

TEST_F(GoldenScenes, GoldenLinesAndWireframe) { LinesAndWireframe(); }

// Thread counts and tile sizes change nothing: the golden scenes keep their images, and a scene of random
// triangles (depth, perspective, mips, blending, triangles reaching past the target, a draw of several
// batches) gives the same colour and depth bytes and the same counts as one thread with the default tiles.
class RasterTiles : public GoldenScenes, public testing::WithParamInterface<std::pair<unsigned, unsigned>> {
protected:
    // The settings go to the fixture's rasteriser after the base SetUp, so they apply to whatever
    // the test body draws through it. The parameter is the thread count first and the tile size
    // second.
    void SetUp() override
    {
        GoldenScenes::SetUp();
        m_raster.SetThreads(GetParam().first);
        m_raster.SetTileSize(GetParam().second);
    }

    // What two runs are compared by: the raw bytes of both surfaces, pitch padding included, and
    // the rasteriser's own counters.
    struct Frame {
        std::vector<uint8_t> color, depth;
        uint64_t pixels = 0, triangles = 0;
    };
    // Draws the same long scene on targets and a rasteriser of its own and returns what came out.
    // The generator has a fixed seed, so two calls see identical vertices and can differ by their
    // settings alone. It uses EXPECT and not ASSERT because an assert cannot return from a
    // function with a result.
    Frame RandomScene(unsigned threads, unsigned tile, bool chunked = true, bool fast = true)
    {
        // Neither side is a multiple of the tile sizes, 8 included (150 = 18 * 8 + 6, 100 = 12 * 8
        // + 4), so tiles at the right and bottom edges are cut short.
        constexpr UINT w = 150, h = 100;
        IDirect3DSurface9 *rt = nullptr, *ds = nullptr;
        EXPECT_EQ(m_device->CreateRenderTarget(w, h, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &rt, nullptr), D3D_OK);
        EXPECT_EQ(m_device->CreateDepthStencilSurface(w, h, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &ds, nullptr),
                  D3D_OK);
        std::vector<uint32_t> texels;
        // Builds six levels, 32 down to 1; the halving makes `size` 0 after that, which ends the
        // loop. The multiplication scatters the colours, and the level's size is put into the low
        // bits of blue, so a sample from a wrong level is likely to change the result.
        for (UINT size = 32; size; size /= 2)
            for (UINT i = 0; i < size * size; ++i)
                texels.push_back(0xFF000000u | (i * 2654435761u >> 8) | size);
        IDirect3DTexture9* tex = MakeTexture(32, 32, texels, 6);
        Rasterizer raster;
        raster.SetThreads(threads);
        raster.SetTileSize(tile);
        raster.SetChunkedSetup(chunked);
        raster.SetFastPaths(fast);
        m_soft->SetDrawBackend(&raster);
        Target(rt);
        m_device->SetDepthStencilSurface(ds);
        Clear(0xFF102030);
        // The triangles below draw on this one sequence, so a random call added or removed
        // anywhere changes the whole scene after it. The comparisons still hold, as both frames
        // change alike.
        std::mt19937 rng(99);
        std::uniform_real_distribution<float> px(-40, float(w) + 40), py(-40, float(h) + 40), unit(0, 1);
        // `again`: the same triangles drawn a second time in other colours, meeting their own depths.
        auto triangles = [&](size_t n, bool translucent, bool again = false) {
            std::vector<TVertex> v;
            for (size_t i = 0; i < 3 * n; ++i) {
                D3DCOLOR c = (translucent ? 0x50000000u : 0xFF000000u) | (rng() & 0xFFFFFF);
                // The elements of a braced list are evaluated from left to right, so the random
                // calls have a fixed order, which they would not have as function arguments. The
                // rhw lies between 0.2 and 1.2 and differs at each corner, which gives perspective
                // interpolation.
                v.push_back({px(rng), py(rng), unit(rng), 0.2f + unit(rng), c, 4 * unit(rng), 4 * unit(rng)});
            }
            Draw(D3DPT_TRIANGLELIST, UINT(n), v.data());
            if (!again)
                return;
            // Positions and depths stay the same, so this draw meets exactly the values the first
            // one stored: LESSEQUAL lets it replace them, LESS does not. The inverted colour and
            // shifted u make it plain which of the two a pixel shows.
            for (TVertex& t : v)
                t.color ^= 0x00FFFFFF, t.u += 0.5f;
            Draw(D3DPT_TRIANGLELIST, UINT(n), v.data());
        };
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_device->SetTexture(0, tex);
        m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        // Linear filtering between mip levels on a texture with all six of them, in opaque colours
        // with depth writes.
        triangles(300, false);
        // One level, without mips: the common textured draw, tested LESSEQUAL and then LESS.
        IDirect3DTexture9* flat = MakeTexture(32, 32, texels, 1);
        m_device->SetTexture(0, flat);
        m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        triangles(200, false, true);
        m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        triangles(100, false, true);
        m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        triangles(200, false);
        m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        flat->Release();
        m_device->SetTexture(0, nullptr);
        m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // Depth is still tested but no longer written, so the translucent triangles do not hide
        // one another, and a pixel's colour depends on their order.
        m_device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        triangles(80, true);
        // More small triangles than one batch holds: batches follow each other over the same pixels.
        std::vector<TVertex> small;
        // 4500 triangles of at most 6 pixels a side, translucent, so that a batch overtaking an
        // earlier one would leave another colour behind.
        for (int i = 0; i < 3 * 4500; i += 3) {
            float x = px(rng), y = py(rng), zz = unit(rng);
            D3DCOLOR c = 0x90000000u | (rng() & 0xFFFFFF);
            // Each of these triangles has one depth and an rhw of 1, which keeps them flat and
            // cheap; here the number of triangles matters, not the interpolation.
            small.push_back({x, y, zz, 1, c, 0, 0});
            small.push_back({x + 6 * unit(rng), y + 6 * unit(rng), zz, 1, c, 0, 0});
            small.push_back({x + 6 * unit(rng), y - 6 * unit(rng), zz, 1, c, 0, 0});
        }
        Draw(D3DPT_TRIANGLELIST, UINT(small.size() / 3), small.data());
        // A strip and a fan in clip space reaching past the guard band and the near and far planes.
        std::uniform_real_distribution<float> clip(-10, 10), depth(-0.3f, 1.3f);
        std::vector<XyzVertex> strip;
        for (int i = 0; i < 400; ++i)
            strip.push_back({clip(rng), clip(rng), depth(rng), D3DCOLOR(0x90000000u | (rng() & 0xFFFFFF))});
        // The 400 vertices serve twice, as 398 triangles each time: neighbours in the strip share
        // an edge, and in the fan they also share the first vertex. Depths between -0.3 and 1.3
        // send part of them through the near and far planes.
        DrawXyz(D3DPT_TRIANGLESTRIP, UINT(strip.size() - 2), strip.data());
        DrawXyz(D3DPT_TRIANGLEFAN, UINT(strip.size() - 2), strip.data());
        Frame f;
        for (auto [surface, out] : {std::pair{rt, &f.color}, std::pair{ds, &f.depth}}) {
            SurfaceView v = SurfaceContents(surface);
            out->assign(v.bits, v.bits + size_t(v.pitch) * v.height);
        }
        // Read before the local rasteriser goes away at the end of the function.
        f.pixels = raster.PixelsWritten();
        f.triangles = raster.TrianglesDrawn();
        // The device holds a pointer to the local rasteriser, so the fixture's own has to be put
        // back before returning.
        m_soft->SetDrawBackend(&m_raster);
        Target(m_rt);
        m_device->SetDepthStencilSurface(m_ds);
        // A test calls this function twice, and the second scene has to start from the same states
        // as the first. What was changed above is put back here, was put back on the way, or is
        // set anew at the start of the scene.
        m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        m_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        for (IUnknown* o : std::initializer_list<IUnknown*>{rt, ds, tex})
            o->Release();
        return f;
    }
};

TEST_P(RasterTiles, GoldenTriangles) { Triangles(); }

TEST_P(RasterTiles, GoldenLinesAndWireframe) { LinesAndWireframe(); }

TEST_P(RasterTiles, RandomTrianglesMatchOneThread)
{
    // The reference is one thread with tiles of 64 pixels, so tiles are finished strictly one
    // after another. The other run must not differ from it by a single byte.
    Frame one = RandomScene(1, 64), tiled = RandomScene(GetParam().first, GetParam().second);
    // Guards against two equal but empty frames.
    EXPECT_GT(one.pixels, 10000u);
    EXPECT_EQ(tiled.triangles, one.triangles);
    EXPECT_EQ(tiled.pixels, one.pixels);
    // Compared inside EXPECT_TRUE, so a failure does not print the vectors; the colour surface
    // alone is at least 60000 bytes.
    EXPECT_TRUE(tiled.color == one.color);
    EXPECT_TRUE(tiled.depth == one.depth);
}

// Setting up in chunks on the threads gives what the calling thread's batches give.
TEST_P(RasterTiles, ChunkedSetupMatchesTheCallingThread)
{
    // Both runs share threads and tile size and differ only in chunked setup, so a mismatch points
    // to the setup of the triangles and not to the tiles.
    Frame batches = RandomScene(GetParam().first, GetParam().second, false);
    Frame chunks = RandomScene(GetParam().first, GetParam().second, true);
    // The scene submits 6476 triangles, 4500 of them in one draw, so enough reach the setup to
    // fill more than one batch.
    EXPECT_GT(batches.triangles, 5000u);
    EXPECT_EQ(chunks.triangles, batches.triangles);
    EXPECT_EQ(chunks.pixels, batches.pixels);
    EXPECT_TRUE(chunks.color == batches.color);
    EXPECT_TRUE(chunks.depth == batches.depth);
}

// The fill loop of the common draw gives what the general one gives.
TEST_P(RasterTiles, FastFillMatchesTheGeneralFill)
{
    // Equal bytes are demanded, not merely close ones, so the fast loops have to round depth,
    // texture and colour exactly as the general path does.
    Frame general = RandomScene(GetParam().first, GetParam().second, true, false);
    Frame fast = RandomScene(GetParam().first, GetParam().second, true, true);
    EXPECT_EQ(fast.pixels, general.pixels);
    EXPECT_TRUE(fast.color == general.color);
    EXPECT_TRUE(fast.depth == general.depth);
}

TEST_P(RasterTiles, OneDrawBlendsInTheOrderOfSeparateDraws)
{
    // Translucent quads over one another, all in one draw and then one draw each.
    std::vector<TVertex> quads;
    // Twelve half-transparent quads in different colours. Blending by source alpha does not
    // commute, so a pair drawn in the wrong order shows in the result.
    for (int i = 0; i < 12; ++i) {
        D3DCOLOR c = 0x80000000u | (uint32_t(0x2F1B07 * (i + 1)) & 0xFFFFFF);
        // The small offsets give the quads different edges, so the number of layers changes from
        // pixel to pixel near the border, while the middle has all twelve.
        float x0 = float(i % 3), y0 = float(i % 4), x1 = 32 - float(i % 5), y1 = 32 - float(i % 2);
        TVertex q[6] = {{x0, y0, 0.5f, 1, c, 0, 0}, {x1, y0, 0.5f, 1, c, 0, 0}, {x1, y1, 0.5f, 1, c, 0, 0},
                        {x0, y0, 0.5f, 1, c, 0, 0}, {x1, y1, 0.5f, 1, c, 0, 0}, {x0, y1, 0.5f, 1, c, 0, 0}};
        quads.insert(quads.end(), q, q + 6);
    }
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
    Clear(0xFF000000);
    // All 24 triangles in one draw, where the rasteriser is free to spread the work over its tiles
    // and threads.
    Draw(D3DPT_TRIANGLELIST, UINT(quads.size() / 3), quads.data());
    std::vector<uint32_t> one = Pixels();
    Clear(0xFF000000);
    // The reference: six vertices at a time, each quad a draw call of its own, which fixes the
    // order.
    for (size_t i = 0; i < quads.size(); i += 6)
        Draw(D3DPT_TRIANGLELIST, 2, &quads[i]);
    EXPECT_TRUE(one == Pixels());
    // Pixel (0, 0) is reached only by quads with both i % 3 and i % 4 equal to 0, which for i
    // below 12 is the first one alone. The middle has twelve layers, so equal colours there would
    // mean that the quads were not blended over one another.
    EXPECT_NE(one[0], one[16 * kSize + 16]);
}

// One thread on small tiles separates tiling from threading, the next two add threads, and a tile
// of 256 pixels is larger than either target, which leaves eight threads a single tile to share.
INSTANTIATE_TEST_SUITE_P(ThreadsAndTiles, RasterTiles,
                         testing::Values(std::pair{1u, 8u}, std::pair{4u, 8u}, std::pair{3u, 16u}, std::pair{8u, 256u}),
                         [](const testing::TestParamInfo<std::pair<unsigned, unsigned>>& p) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, for example "4threads8px".
                             return std::to_string(p.param.first) + "threads" + std::to_string(p.param.second) + "px";
                         });

// Clears go through the rasteriser's threads in bands of rows: every pixel of the cleared rectangle (and
// of the viewport) takes the new value, the parts a clear keeps (stencil, the rest of the target) stay as
// they were, on sizes that bands do not divide.
TEST_F(RasterTest, ClearOnTheThreadsReachesEveryRowOnce)
{
    // Both sizes are prime, so no division into bands or tiles comes out even, and the last band
    // is shorter than the others.
    constexpr UINT w = 37, h = 83;
    IDirect3DSurface9 *rt = nullptr, *ds = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(w, h, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &rt, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateDepthStencilSurface(w, h, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &ds, nullptr),
              D3D_OK);
    Rasterizer raster;
    raster.SetThreads(4);
    m_soft->SetDrawBackend(&raster);
    Target(rt);
    m_device->SetDepthStencilSurface(ds);
    // Views into the surface memory, used both to write the old pattern directly and to read the
    // result, so neither goes through a draw or a lock.
    const SurfaceView color = SurfaceContents(rt), depth = SurfaceContents(ds);
    auto at = [](const SurfaceView& v, UINT x, UINT y) {
        uint32_t p;
        std::memcpy(&p, v.bits + size_t(y) * v.pitch + size_t(x) * 4, 4);
        return p;
    };
    // The last rectangle reaches past the target on three sides. The check walks existing pixels
    // only, so what counts as inside is columns 0 to 36 and rows 40 to 82.
    struct Case {
        const char* name;
        DWORD flags;
        D3DRECT rect; // x2 == 0: the whole viewport
    } cases[] = {
        {"target and depth", D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, {0, 0, 0, 0}},
        {"depth keeps stencil", D3DCLEAR_ZBUFFER, {0, 0, 0, 0}},
        {"stencil keeps depth", D3DCLEAR_STENCIL, {3, 17, 30, 80}},
        {"a rectangle of the target", D3DCLEAR_TARGET, {5, 1, 36, 70}},
        {"a rectangle past the edges", D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, {-9, 40, 50, 200}},
    };
    const D3DCOLOR newColor = 0xFF336699;
    const float z = 0.25f;
    const DWORD stencil = 0x5A;
    // Depth sits in the upper 24 bits and is rounded to nearest: 0.25 * 16777215 + 0.5 =
    // 4194304.25, cut to 0x400000 and shifted to 0x40000000. The low byte is left for the stencil.
    const uint32_t newDepth = uint32_t(double(z) * 16777215.0 + 0.5) << 8;
    for (const Case& c : cases) {
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
                // Gives each pixel a value of its own: y * 131 + x is unique because x stays below
                // 37, and multiplying by an odd number modulo 2^32 keeps the values distinct. A
                // pixel overwritten or moved by mistake is therefore noticed wherever it is.
                const uint32_t old = (y * 131u + x) * 2654435761u;
                std::memcpy(color.bits + size_t(y) * color.pitch + size_t(x) * 4, &old, 4);
                std::memcpy(depth.bits + size_t(y) * depth.pitch + size_t(x) * 4, &old, 4);
            }
        const bool whole = c.rect.x2 == 0;
        // A count of 0 with a null pointer asks for the whole viewport, which Target has set to
        // the full surface.
        ASSERT_EQ(m_device->Clear(whole ? 0 : 1, whole ? nullptr : &c.rect, c.flags, newColor, z, stencil), D3D_OK);
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
                // Recomputes the pattern instead of keeping a copy; the expression has to stay the
                // same as in the filling loop above.
                const uint32_t old = (y * 131u + x) * 2654435761u;
                const bool inside = whole || (LONG(x) >= c.rect.x1 && LONG(x) < c.rect.x2 && LONG(y) >= c.rect.y1 &&
                                              LONG(y) < c.rect.y2);
                // Starts from the old contents and applies each flag separately, so a part whose
                // flag is missing is expected to survive. With depth and stencil both cleared, the
                // two steps together give 0x4000005A.
                uint32_t wantColor = old, wantDepth = old;
                if (inside && (c.flags & D3DCLEAR_TARGET))
                    wantColor = newColor;
                if (inside && (c.flags & D3DCLEAR_ZBUFFER))
                    wantDepth = newDepth | (wantDepth & 0xFF);
                if (inside && (c.flags & D3DCLEAR_STENCIL))
                    wantDepth = (wantDepth & 0xFFFFFF00u) | stencil;
                ASSERT_EQ(at(color, x, y), wantColor) << c.name << " at " << x << "," << y;
                ASSERT_EQ(at(depth, x, y), wantDepth) << c.name << " at " << x << "," << y;
            }
    }
    m_soft->SetDrawBackend(&m_raster);
    Target(m_rt);
    m_device->SetDepthStencilSurface(m_ds);
    rt->Release();
    ds->Release();
}

// A DrawPrimitiveUP of more than a megabyte copies its vertices in pieces on the threads: one triangle a
// pixel, each in a colour of its own, every pixel gets its triangle's colour.
TEST_F(RasterTest, BigUserPointerDrawCopiesEveryVertex)
{
    // 128 * 128 triangles are 49152 vertices of 28 bytes, 1376256 bytes in all, which is above the
    // megabyte of 1048576.
    constexpr UINT side = 128;
    IDirect3DSurface9* rt = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(side, side, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &rt, nullptr),
              D3D_OK);
    Rasterizer raster;
    raster.SetThreads(4);
    m_soft->SetDrawBackend(&raster);
    Target(rt);
    // The fixture's depth surface is only 32 x 32, so it comes off for this larger target, and the
    // clear below asks for colour alone.
    m_device->SetDepthStencilSurface(nullptr);
    m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0), D3D_OK);
    std::vector<TVertex> v;
    for (UINT y = 0; y < side; ++y)
        for (UINT x = 0; x < side; ++x) {
            // The colour is the pixel's own position, y in green and x in blue, so a vertex copied
            // to the wrong place shows up as a wrong colour and tells where it came from.
            const D3DCOLOR c = 0xFF000000u | (y << 8) | x;
            const float fx = float(x), fy = float(y);
            // The right angle lies a quarter pixel up and left of the centre and the legs are one
            // pixel long, so the triangle holds centre (x, y) and no other: the next ones, at x +
            // 1 and y + 1, are past its ends at 0.75.
            v.push_back({fx - 0.25f, fy - 0.25f, 0.5f, 1, c, 0, 0});
            v.push_back({fx + 0.75f, fy - 0.25f, 0.5f, 1, c, 0, 0});
            v.push_back({fx - 0.25f, fy + 0.75f, 0.5f, 1, c, 0, 0});
        }
    // Keeps the test meaningful: with a smaller vertex or target the draw could fall below the
    // size at which the copy is split.
    ASSERT_GT(v.size() * sizeof(TVertex), size_t(1) << 20);
    ASSERT_EQ(Draw(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v.data()), D3D_OK);
    const SurfaceView px = SurfaceContents(rt);
    for (UINT y = 0; y < side; ++y)
        for (UINT x = 0; x < side; ++x) {
            uint32_t p;
            std::memcpy(&p, px.bits + size_t(y) * px.pitch + size_t(x) * 4, 4);
            ASSERT_EQ(p, 0xFF000000u | (y << 8) | x) << x << "," << y;
        }
    m_soft->SetDrawBackend(&m_raster);
    Target(m_rt);
    m_device->SetDepthStencilSurface(m_ds);
    m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
    rt->Release();
}

// Surfaces start on a cache line, so that the tiles of a target whose rows are whole lines split into
// lines of their own.
TEST_F(RasterTest, SurfacesStartOnACacheLine)
{
    for (IDirect3DSurface9* s : {m_rt, m_ds})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(SurfaceContents(s).bits) % 64, 0u);
}

// Jobs one after the other, of every size around the thread count, and a worker pool's own Parallel:
// each item runs once, on a thread number below the count.
TEST(RasterThreads, EveryItemOnceInJobAfterJob)
{
    // Job sizes from 0 to 39 include the empty job, jobs with fewer items than threads and jobs
    // the threads do not divide evenly. The same pool runs all forty, so something left over from
    // one job would disturb the next.
    for (unsigned threads : {1u, 2u, 5u}) {
        Raster::Workers workers(threads);
        for (size_t n = 0; n < 40; ++n) {
            // One counter for each item, atomic because the items run on several threads. Relaxed
            // order is enough, as just the number of increments matters, and they are read after
            // Run has returned.
            std::vector<std::atomic<int>> seen(n);
            std::atomic<bool> badThread{false};
            workers.Run(n, [&](size_t i, unsigned thread) {
                seen[i].fetch_add(1, std::memory_order_relaxed);
                // A bad number is only noted here and checked afterwards on the calling thread.
                // Thread numbers start at 0, so a number equal to the thread count is already
                // wrong.
                if (thread >= threads)
                    badThread = true;
            });
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(seen[i].load(), 1) << threads << " threads, job of " << n << ", item " << i;
            EXPECT_FALSE(badThread.load());
        }
    }
    Rasterizer raster;
    raster.SetThreads(3);
    std::vector<std::atomic<int>> seen(100);
    // The rasteriser's own entry hands out item numbers without thread numbers, so what is left to
    // check is that each of the 100 items ran once.
    raster.Parallel(seen.size(), [&](size_t i) { seen[i].fetch_add(1, std::memory_order_relaxed); });
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].load(), 1) << i;
}

// A row's inside run found from the edge values matches walking the row pixel by pixel, for steps of
// either sign or zero, small and large edge values (past the precision of a double too).
TEST(RasterRows, InsideRunMatchesThePixelWalk)
{
    std::mt19937_64 rng(5);
    // The largest scale gives values up to 64 * 2^50 = 2^56, past the 2^53 up to which a double
    // holds each whole number. The sums still fit: at most (64 + 3 * 79) * 2^50, a little over
    // 2^58.
    for (int64_t scale : {int64_t(1), int64_t(300), int64_t(1) << 20, int64_t(1) << 36, int64_t(1) << 50}) {
        std::uniform_int_distribution<int64_t> value(-64 * scale, 64 * scale), step(-3 * scale, 3 * scale);
        for (int i = 0; i < 4000; ++i) {
            // The span is the last offset and is itself included, so a span of 0 is a row of one
            // pixel.
            const int span = int(rng() % 80);
            const int64_t e[3] = {value(rng), value(rng), value(rng)};
            // A zero step means that the edge runs along the row and its value never changes.
            // Random steps would hardly ever be zero at the large scales, so every seventh case
            // forces one.
            const int64_t st[3] = {i % 7 == 0 ? 0 : step(rng), step(rng), step(rng)};
            int walkFirst = -1, walkLast = -1;
            for (int d = 0; d <= span; ++d)
                if (e[0] + st[0] * d >= 0 && e[1] + st[1] * d >= 0 && e[2] + st[2] * d >= 0) {
                    // Each edge value changes linearly along the row, so it is non-negative on one
                    // unbroken stretch, and the overlap of three such stretches is again a single
                    // run. The assert checks that the reference walk bears this out before its two
                    // ends are used.
                    ASSERT_TRUE(walkFirst < 0 || walkLast == d - 1) << "not one run";
                    walkFirst = walkFirst < 0 ? d : walkFirst, walkLast = d;
                }
            int first = -1, last = -1;
            const bool any = Raster::RowRun(e[0], e[1], e[2], st, span, first, last);
            // An empty row has to be reported by the return value; `first` and `last` are looked
            // at only when there is a run.
            ASSERT_EQ(any, walkFirst >= 0) << scale << " " << i;
            if (any) {
                EXPECT_EQ(first, walkFirst) << scale << " " << i;
                EXPECT_EQ(last, walkLast) << scale << " " << i;
            }
        }
    }
}

TEST(RasterThreads, SettingAndDefault)
{
    Rasterizer r;
    r.SetThreads(1);
    EXPECT_EQ(r.Threads(), 1u);
    // A number that is too large is held at the maximum when given by a call. The environment
    // variable below is treated differently: a value outside its range is ignored altogether.
    r.SetThreads(1000);
    EXPECT_EQ(r.Threads(), Raster::kMaxThreads);
    // Only a plain number in range is taken from the variable. Zero, 65, a trailing letter, an
    // empty text and a negative number all fall back to the number of cores.
    struct Case {
        const char* env;
        unsigned expected; // 0: the cores the process may run on
    } cases[] = {{"3", 3}, {"1", 1}, {"0", 0}, {"65", 0}, {"2x", 0}, {"", 0}, {"-4", 0}};
    unsigned cores = std::thread::hardware_concurrency();
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    cores = unsigned(CPU_COUNT(&allowed)); // under taskset, fewer than the machine has
#endif
    // std::thread::hardware_concurrency may return 0 when it cannot tell, and a machine may have
    // more cores than the rasteriser takes, so the expected value is clamped at both ends.
    cores = std::clamp(cores, 1u, Raster::kMaxThreads);
    for (const Case& c : cases) {
        setenv("ZINT_RASTER_THREADS", c.env, 1);
        // Zero asks for the default. The variable is changed before each call, so this also
        // requires that it is read on the call and not once for the process.
        r.SetThreads(0);
        EXPECT_EQ(r.Threads(), c.expected ? c.expected : cores) << c.env;
    }
    // The environment belongs to the whole process, so a value left behind would reach the tests
    // that run after this one.
    unsetenv("ZINT_RASTER_THREADS");
    // The size asked for is raised to the next power of two and kept within 8 to 256: 9 becomes
    // 16, 0 becomes 8 and 1000 becomes 256.
    for (auto [asked, size] : {std::pair{0u, 8u}, {8u, 8u}, {9u, 16u}, {64u, 64u}, {1000u, 256u}}) {
        r.SetTileSize(asked);
        EXPECT_EQ(r.TileSize(), size) << asked;
    }
}

TEST_F(RasterTest, VolumeTextureIsSampledByItsFirstSlice)
{
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(m_device->CreateVolumeTexture(2, 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    D3DLOCKED_BOX box{};
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), D3D_OK);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                // The first slice has a blue left column and a red right one, the second is all
                // white. White, or a lighter shade, in the result would mean that the second slice
                // took part.
                const uint32_t texel = z ? 0xFFFFFFFFu : (x ? 0xFFFF0000u : 0xFF0000FFu);
                // Slices and rows are placed by the pitches the lock returned, which may be wider
                // than the two texels of a row.
                std::memcpy(static_cast<uint8_t*>(box.pBits) + z * box.SlicePitch + y * box.RowPitch + x * 4, &texel, 4);
            }
    volume->UnlockBox(0);
    Clear(0xFF000000);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_device->SetTexture(0, volume);
    // Point sampling keeps the two columns apart, so the pixels checked below hold pure texel
    // colours.
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    ASSERT_EQ(Rect(0, 0, 16, 16, 0xFFFFFFFFu), D3D_OK);
    // u runs from 0 to 1 over 16 pixels: pixel 2 has 0.125, in the left texel, and pixel 13 has
    // 0.8125, in the right one.
    EXPECT_EQ(Pixel(2, 2), 0xFF0000FFu);
    EXPECT_EQ(Pixel(13, 2), 0xFFFF0000u);
    m_device->SetTexture(0, nullptr);
    volume->Release();
}

TEST_F(RasterTest, InlineTextureStageMatchesTheGeneralStages)
{
    // One stage of texture and diffuse runs inline; a second stage passing the colour on takes the
    // general path to the same result.
    std::vector<uint32_t> texels(16 * 8);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint32_t(i * 2654435761u) ^ 0x40000000u;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> p(-8, 40), uv(-1.5f, 2.5f), z(0, 1);
    std::vector<TVertex> tris;
    // Corners reach up to 8 pixels past the target, texture coordinates leave 0 to 1 on both sides
    // so that the address modes matter, and rhw between 0.5 and 1.5 brings in perspective.
    for (int i = 0; i < 3 * 24; ++i)
        tris.push_back({p(rng), p(rng), z(rng), 0.5f + z(rng), uint32_t(rng()), uv(rng), uv(rng)});
    // The cases vary format, filter, addressing and stage operations together. The X8 format has
    // no alpha of its own, so its alpha must come out alike on both paths, whatever the texels
    // hold in that byte.
    struct Case {
        D3DFORMAT format;
        DWORD filter, address, colorOp, colorArg2, alphaOp;
        float bias;
    } cases[] = {
        {D3DFMT_A8R8G8B8, D3DTEXF_POINT, D3DTADDRESS_WRAP, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTOP_SELECTARG1, 0},
        {D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTOP_MODULATE, 0},
        {D3DFMT_X8R8G8B8, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTOP_DISABLE, 0},
        {D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, D3DTADDRESS_BORDER, D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, 0},
        {D3DFMT_X8R8G8B8, D3DTEXF_POINT, D3DTADDRESS_MIRROR, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTOP_MODULATE, 1.5f},
        {D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, D3DTADDRESS_MIRRORONCE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_MODULATE, 0},
    };
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (const Case& c : cases) {
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(m_device->CreateTexture(16, 8, 1, 0, c.format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT r;
        ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
        // Copies row by row because the pitch may exceed the 64 bytes of 16 texels.
        for (UINT y = 0; y < 8; ++y)
            std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, &texels[y * 16], 64);
        t->UnlockRect(0);
        m_device->SetTexture(0, t);
        m_device->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
        m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
        m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        m_device->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
        m_device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0x80FF8040);
        float bias = c.bias;
        // Sampler states are DWORDs, so the bias is handed over as the bit pattern of the float; a
        // plain conversion would turn 1.5 into 1.
        DWORD biasBits;
        std::memcpy(&biasBits, &bias, 4);
        m_device->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, biasBits);
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG2, c.colorArg2);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
        // The alpha operation takes the same second argument as the colour operation, so one field
        // of the table serves both.
        m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.colorArg2);
        std::vector<uint32_t> frames[2];
        // The first frame has stage 1 disabled, the second has it select the current colour and
        // alpha unchanged. The extra stage adds no arithmetic of its own, so the frames have to be
        // equal bit for bit.
        for (int general = 0; general < 2; ++general) {
            Clear(0xFF000000);
            m_device->SetTextureStageState(1, D3DTSS_COLOROP, general ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
            m_device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
            m_device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            m_device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
            Draw(D3DPT_TRIANGLELIST, UINT(tris.size() / 3), tris.data());
            frames[general] = Pixels();
        }
        // Looks at the second frame, which is still in the target, and makes sure that there was
        // enough picture to compare.
        EXPECT_EQ(Coverage().count > 200, true);
        // Prints the index of the case that failed, taken from its position in the array.
        EXPECT_TRUE(frames[0] == frames[1]) << int(&c - cases);
        m_device->SetTexture(0, nullptr);
        t->Release();
    }
    m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

TEST_F(RasterTest, DeviceFlagKeepsTheRasteriserOnTheCallingThread)
{
    // A second device is made for each set of flags, because the choice is part of creating the
    // device and cannot be tried on the fixture's own.
    for (DWORD flags : {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_HARDWARE_VERTEXPROCESSING | kRasterOnCallingThread}) {
        IDirect3DDevice9* device = nullptr;
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window.get(), flags, &m_pp, &device), D3D_OK);
        Rasterizer raster;
        // Set before attaching: with the flag, it is the attaching that must bring the count from
        // 4 down to 1, and without it the 4 has to survive.
        raster.SetThreads(4);
        SoftDevice(device)->SetDrawBackend(&raster);
        EXPECT_EQ(raster.Threads(), flags & kRasterOnCallingThread ? 1u : 4u) << flags;
        // The rasteriser is local to the loop, so it is detached while both are alive. The device
        // is then released, and a count of 0 shows that nothing still holds a reference to it.
        SoftDevice(device)->SetDrawBackend(nullptr);
        EXPECT_EQ(device->Release(), 0u);
    }
}

TEST_F(RasterTest, PresentWritesPngsWhenAsked)
{
    // The process number in the name keeps test runs going on at the same time out of each other's
    // directory, which matters because the files in it are counted.
    auto dir = std::filesystem::temp_directory_path() / ("zint-present-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    SetPresentPngDirectory(dir.string());
    IDirect3DSurface9* bb = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    Target(bb);
    // The fixture's depth surface is 32 x 32 and the back buffer 320 x 200, so depth is taken off
    // and the clear below touches colour alone.
    m_device->SetDepthStencilSurface(nullptr);
    m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1, 0);
    Rect(10, 10, 20, 20, 0xFFFFFFFF);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    SetPresentPngDirectory("");
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK); // off again: no second file
    std::vector<std::filesystem::path> files;
    for (auto& e : std::filesystem::directory_iterator(dir))
        files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    std::vector<uint32_t> px;
    UINT w, h;
    ASSERT_TRUE(ReadPng(files[0].string(), px, w, h));
    // The file has to have the size of the back buffer, not that of the fixture's small target.
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 200u);
    EXPECT_EQ(px[0], 0xFF336699u);
    // Pixel (15, 15) lies inside the white rectangle, which covers 10 to 19 in both directions.
    // Together with the corner it shows that rows and columns are in place in the file.
    EXPECT_EQ(px[15 * 320 + 15], 0xFFFFFFFFu);
    Target(m_rt);
    bb->Release();
    std::filesystem::remove_all(dir);
}

TEST(RasterDepth, ReadsAreTheExactQuotient)
{
    // Every 16-bit value, and 24-bit values at both ends and spread between them.
    for (uint32_t v = 0; v < 65536; ++v) {
        uint16_t d = uint16_t(v);
        ASSERT_EQ(Raster::ReadDepth(D3DFMT_D16, reinterpret_cast<const uint8_t*>(&d)), float(v) / 65535.0f) << v;
    }
    // Takes each of the first and the last 65536 values and goes in steps of 251 between them,
    // about 66000 more, instead of all 16.7 million. A float holds whole numbers up to 2^24
    // exactly, so the expected quotient is rounded just once.
    for (uint32_t v = 0; v < (1u << 24); v += v < 65536 || v >= (1u << 24) - 65536 ? 1 : 251) {
        // The low byte is the stencil. It is not zero here, so a reader that failed to shift it
        // out would give a different depth.
        uint32_t d = v << 8 | 0x5A;
        ASSERT_EQ(Raster::ReadDepth(D3DFMT_D24S8, reinterpret_cast<const uint8_t*>(&d)), float(v) / 16777215.0f) << v;
    }
}

TEST(Png, RoundTripAndBadFiles)
{
    auto dir = std::filesystem::temp_directory_path() / ("zint-png-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Six pixels with different alphas, fully transparent ones included, and one whose four bytes
    // all differ, so that swapped channels or a colour changed by its alpha would not survive the
    // round trip.
    std::vector<uint32_t> px{0x00000000, 0x80FF0000, 0xFF00FF00, 0x7F0000FF, 0xFFFFFFFF, 0x01020304};
    std::string path = (dir / "a.png").string();
    ASSERT_TRUE(WritePng(path, px.data(), 3, 2, false));
    std::vector<uint32_t> back;
    UINT w = 0, h = 0;
    ASSERT_TRUE(ReadPng(path, back, w, h));
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(back, px);
    // Bad files: missing, not a PNG, truncated. None leaves a result.
    std::string error;
    EXPECT_FALSE(ReadPng((dir / "missing.png").string(), back, w, h, &error));
    // Four bytes stop inside the 8-byte PNG signature. Forty get past the signature and the header
    // chunk, 33 bytes together, and end inside the next chunk, so the reader fails at two
    // different stages.
    for (size_t keep : {size_t(4), size_t(40)}) {
        std::string bytes;
        {
            FILE* f = std::fopen(path.c_str(), "rb");
            // A 3 x 2 image is far smaller than this buffer, so one read takes the whole file.
            char buf[4096];
            bytes.assign(buf, std::fread(buf, 1, sizeof buf, f));
            std::fclose(f);
        }
        std::string cut = (dir / "cut.png").string();
        FILE* f = std::fopen(cut.c_str(), "wb");
        std::fwrite(bytes.data(), 1, std::min(keep, bytes.size()), f);
        std::fclose(f);
        EXPECT_FALSE(ReadPng(cut, back, w, h, &error)) << keep;
        EXPECT_FALSE(error.empty());
    }
    // A failed write leaves the old file.
    EXPECT_FALSE(WritePng((dir / "no-such-dir" / "b.png").string(), px.data(), 3, 2, false, &error));
    // A width of 0 has to be refused before the file at `path` is touched; the read that follows
    // shows that the first image is still there.
    EXPECT_FALSE(WritePng(path, px.data(), 0, 2, false, &error));
    EXPECT_TRUE(ReadPng(path, back, w, h));
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace Zint::D3D9::Testing
