// The overlay server on the software device: batching into draws, clipping, text extents, fonts that
// fail, and overlay text drawn by the rasteriser against a golden image.
#include "UI/UIServer.h"

#include "Platform/d3d9/d3dx/FreeTypeFonts.h"
#include "Platform/d3d9/device/DeviceState.h"
#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/d3d9/testing/GoldenImage.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/tests/RenderTestFixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace Zint;

namespace {

// Gives each test a fresh server whose font 0 is Tahoma 8 in a 256 by 128 atlas, so fonts a test
// adds start at index 1. The server is destroyed before the base fixture takes down the renderer
// it draws through, and its destructor must leave g_sgUI null.
class OverlayTest : public RenderTest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        ui = std::make_unique<ui::Server>();
        ASSERT_TRUE(ui->Init());
        ASSERT_TRUE(ui->CreateFont("Tahoma", 8, 0, 256, 128));
        // Draws are counted from here, so setting up cannot disturb the numbers a test expects.
        soft->ClearDraws();
    }
    void TearDown() override
    {
        ui.reset();
        EXPECT_EQ(ui::g_sgUI, nullptr);
        RenderFixture::TearDown();
    }
    const std::vector<D3D9::RecordedDraw>& Draws() const { return soft->Draws(); }
    std::unique_ptr<ui::Server> ui;
};

TEST_F(OverlayTest, QuadsOfOneTextureShareADraw)
{
    // The second font is there only to supply a texture that differs from font 0's atlas.
    ASSERT_TRUE(ui->CreateFont("Tahoma", 12, 0, 0, 0));
    Texture* other = ui->GetFontTexture(1);
    // Lighting is on before the scene so that the check after it can expose a stale cached value.
    rs->SetLighting(true);
    rs->BeginFrame();
    ui->BeginScene();
    ui->DrawText(0, 10, 10, 0xFFFFFFFFu, "ab");
    ui->DrawText(0, 10, 30, 0xFFFFFFFFu, "cd");
    ui->DrawRect(0, 0, 8, 8, 0xFFFFFFFFu, other);
    // Back on the first texture, but this quad must not join the first draw: only consecutive
    // quads are merged, which keeps the drawing order.
    ui->DrawText(0, 10, 50, 0xFFFFFFFFu, "e");
    ui->EndScene();
    rs->EndFrame();
    ASSERT_EQ(Draws().size(), 3u);
    // The server's cached depth and lighting states still tell the truth after a scene.
    EXPECT_EQ(soft->State().RenderState(D3DRS_ZENABLE), DWORD(TRUE));
    EXPECT_EQ(soft->State().RenderState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
    // If the overlay had switched lighting off behind the cache, the cache would still hold true,
    // this call could be dropped as redundant, and the device would stay at FALSE.
    rs->SetLighting(true);
    EXPECT_EQ(soft->State().RenderState(D3DRS_LIGHTING), DWORD(TRUE));
    IDirect3DBaseTexture9* atlas = ui->GetFontTexture(0)->GetD3DTexture();
    // A quad is two triangles of six vertices in all. "ab" and "cd" make 4 quads, so 8 triangles
    // in vertices 0 to 23; the rectangle takes 24 to 29, and "e" starts at 30.
    const struct {
        UINT start, triangles;
        IDirect3DBaseTexture9* texture;
    } want[] = {{0, 8, atlas}, {24, 2, other->GetD3DTexture()}, {30, 2, atlas}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Draws()[i].type, D3DPT_TRIANGLELIST);
        EXPECT_EQ(Draws()[i].startVertex, want[i].start) << i;
        EXPECT_EQ(Draws()[i].primitiveCount, want[i].triangles) << i;
        EXPECT_EQ(Draws()[i].texture0, want[i].texture) << i;
        EXPECT_EQ(Draws()[i].stream0Stride, 32u);
    }
}

// Overlay quads are pre-transformed at depth 0.99 with rhw 1, moved by half a pixel, and drawn with
// the depth test off.
TEST_F(OverlayTest, QuadsLieAtTheOverlayDepthWithTheDepthTestOff)
{
    rs->BeginFrame();
    ui->BeginScene();
    // Read before anything is drawn, so BeginScene itself has to apply the state.
    EXPECT_EQ(soft->State().RenderState(D3DRS_ZENABLE), DWORD(FALSE));
    // A null texture differs from the font's atlas, which is why the rectangle and the letter make
    // two draws.
    ui->DrawRect(2, 4, 10, 8, 0x80FF0000u, nullptr);
    ui->DrawText(0, 20, 30, 0xFFFFFFFFu, "W");
    ui->EndScene();
    rs->EndFrame();
    ASSERT_EQ(Draws().size(), 2u);
    for (size_t d = 0; d < 2; ++d) {
        // The view covers the whole vertex buffer, so each draw's vertices are found through its
        // start vertex.
        const D3D9::Bytes b = D3D9::BufferContents(Draws()[d].stream0);
        const size_t first = Draws()[d].startVertex, count = Draws()[d].primitiveCount * 3u;
        ASSERT_GE(b.size, (first + count) * sizeof(ui::OverlayVertex));
        for (size_t i = first; i < first + count; ++i) {
            ui::OverlayVertex v;
            std::memcpy(&v, b.data + i * sizeof v, sizeof v);
            EXPECT_EQ(v.z, 0.99f) << d << " " << i;
            EXPECT_EQ(v.rhw, 1.0f) << d << " " << i;
        }
    }
    // The rectangle's corners: (x1, y2), (x1, y1), (x2, y2), each moved by -0.5.
    const D3D9::Bytes b = D3D9::BufferContents(Draws()[0].stream0);
    // For the rectangle from (2, 4) to (10, 8) the first three vertices are (1.5, 7.5), (1.5, 3.5)
    // and (9.5, 7.5). Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift
    // lines texels up with pixels.
    ui::OverlayVertex v[3];
    std::memcpy(v, b.data + Draws()[0].startVertex * sizeof v[0], sizeof v);
    EXPECT_EQ(v[0].x, 1.5f);
    EXPECT_EQ(v[0].y, 7.5f);
    EXPECT_EQ(v[1].y, 3.5f);
    EXPECT_EQ(v[2].x, 9.5f);
    EXPECT_EQ(v[0].color, 0x80FF0000u);
}

TEST_F(OverlayTest, FullBufferIsDiscardedAndRestarted)
{
    rs->BeginFrame();
    ui->BeginScene();
    // The buffer holds 6144 / 6 = 1024 quads. The first 1024 go out as 2048 triangles; the other
    // 76 start again at vertex 0 and give 152.
    for (int i = 0; i < 1100; ++i) ui->DrawRect(0, 0, 4, 4, 0xFF0000FFu, nullptr);
    ui->EndScene();
    rs->EndFrame();
    ASSERT_EQ(Draws().size(), 2u);
    EXPECT_EQ(Draws()[0].startVertex, 0u);
    EXPECT_EQ(Draws()[0].primitiveCount, 2048u);
    EXPECT_EQ(Draws()[1].startVertex, 0u);
    EXPECT_EQ(Draws()[1].primitiveCount, 152u);
}

TEST_F(OverlayTest, TextOutsideTheClipRectangle)
{
    const ui::FontAtlas& f = *ui->GetFont(0);
    const int adv = f.glyphs['W'].advanceX;
    // The view is 320 wide. In the third case the pens stand at 320 - adv, 320 and 320 + adv: a
    // pen exactly on the edge still draws, the next one ends the text, so two quads remain. In the
    // last case the control character adds no quad and the newline only moves the pen, which
    // leaves three letters and 6 triangles.
    const struct {
        float x, y;
        const char* text;
        UINT triangles; // 0: no draw at all
    } cases[] = {
        {0, 201, "WW", 0},            // below the view
        {0, float(-f.lineHeight), "WW", 0}, // ends above it
        {float(320 - adv), 0, "WWWW", 4},   // the third pen is past the right edge: stop there
        {-float(adv) - 100, 0, "WW", 0},    // left of the view: advanced over
        {5, 5, "W\x01W\nW", 6},
    };
    for (const auto& c : cases) {
        soft->ClearDraws();
        rs->BeginFrame();
        ui->BeginScene();
        ui->DrawText(0, c.x, c.y, 0xFFFFFFFFu, c.text);
        ui->EndScene();
        rs->EndFrame();
        // Summed over the draws, so a case that makes none yields 0.
        UINT triangles = 0;
        for (const auto& d : Draws()) triangles += d.primitiveCount;
        EXPECT_EQ(triangles, c.triangles) << c.text << " at " << c.x << "," << c.y;
    }
}

TEST_F(OverlayTest, ExtentsAndFontsThatFail)
{
    const ui::FontAtlas& f = *ui->GetFont(0);
    ui::TextExtent e;
    // The width is that of the widest line, here "abc", and the height counts lines, so one
    // newline gives two. Empty text still has the height of one line.
    ui->GetTextExtent(0, "ab\nabc", &e);
    EXPECT_EQ(e.width, f.glyphs['a'].advanceX + f.glyphs['b'].advanceX + f.glyphs['c'].advanceX);
    EXPECT_EQ(e.height, 2 * f.lineHeight);
    ui->GetTextExtent(0, "", &e);
    EXPECT_EQ(e.width, 0);
    EXPECT_EQ(e.height, f.lineHeight);

    // A font that fails must not take up an index, or the indices of fonts created later would
    // shift; hence the count stays at 1 after both failures.
    EXPECT_FALSE(ui->CreateFont("Tahoma", 40, 0, 64, 64));
    EXPECT_TRUE(log.Saw("Texture size (64,64) is too small to generate font"));
    EXPECT_EQ(ui->FontCount(), 1);
    // This size does fit its atlas, so the failure comes from the later step, creating the
    // texture.
    soft->FailNext(D3D9::Call::CreateTexture, E_OUTOFMEMORY);
    EXPECT_FALSE(ui->CreateFont("Tahoma", 12, 0, 0, 0));
    EXPECT_TRUE(log.Saw("Failed to create texture for font <Tahoma>"));
    EXPECT_EQ(ui->FontCount(), 1);

    // An index outside the fonts is reported and reads nothing.
    ui->GetTextExtent(3, "x", &e);
    EXPECT_EQ(e.width, 0);
    rs->BeginFrame();
    ui->BeginScene();
    ui->DrawText(-1, 0, 0, 0xFFFFFFFFu, "x");
    ui->EndScene();
    rs->EndFrame();
    EXPECT_TRUE(Draws().empty());
    // One for font 3 in GetTextExtent and one for font -1 in DrawText.
    expectedAsserts = 2;
}

TEST_F(OverlayTest, TextDrawnByTheRasteriserMatchesTheGoldenImage)
{
    D3D9::Rasterizer raster;
    // With a backend set, the draws leave pixels in the back buffer for the comparison below.
    soft->SetDrawBackend(&raster);
    ASSERT_TRUE(ui->CreateFont("Tahoma", 14, ui::kFontBold, 0, 0));
    rs->BeginFrame();
    // A known background makes the whole image repeatable, including the pixels the overlay does
    // not touch.
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040u, 1.0f, 0);
    ui->BeginScene();
    // Alpha 0xC0 is 192 of 255, about 75 per cent, so the background shows through. The depth test
    // is off, so the rectangle has to come before the text that lies on it.
    ui->DrawRect(8, 150, 312, 192, 0xC0000000u, nullptr);
    ui->DrawText(0, 12, 10, 0xFFFFFFFFu, "Overlay text: 0123456789");
    ui->DrawText(0, 12, 24, 0xFFFFD040u, "The quick brown fox\njumps over the lazy dog.");
    ui->DrawText(1, 16, 158, 0xFF80FF80u, "Bold 14 pt");
    ui->EndScene();
    rs->EndFrame();
    soft->SetDrawBackend(nullptr);

    IDirect3DSurface9* bb = rs->GetBackBufferSurface();
    ASSERT_NE(bb, nullptr);
    const D3D9::SurfaceView view = D3D9::SurfaceContents(bb);
    ASSERT_NE(view.bits, nullptr);
    D3D9::Testing::ExpectGolden("QuorinEditor/UI/tests/golden/overlay_text.png", D3D9::Testing::OpaquePixels(view),
                                view.width, view.height);
}

// The editor's fonts come through FreeType: its overlay text in DejaVu Sans.
TEST_F(OverlayTest, EditorTextFromInstalledFontsMatchesTheGoldenImage)
{
    D3D9::UseFreeTypeFonts();
    // Results are kept rather than asserted at once, so that the font engine is put back even if a
    // font fails. Glyphs are baked into the atlas here; the drawing below no longer needs the
    // engine.
    const bool regular = ui->CreateFont("Tahoma", 8, 0, 256, 128);
    const bool bold = ui->CreateFont("Tahoma", 14, ui::kFontBold, 0, 0);
    Win32::SetFontEngine(nullptr);
    ASSERT_TRUE(regular && bold);
    D3D9::Rasterizer raster;
    soft->SetDrawBackend(&raster);
    rs->BeginFrame();
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040u, 1.0f, 0);
    ui->BeginScene();
    // Font 0 still comes from SetUp and the engine in use then; 1 is the regular face and 2 the
    // bold one.
    ui->DrawText(2, 12, 8, 0xFFFFFFFFu, "Quorin Editor");
    ui->DrawText(1, 12, 34, 0xFFFFD040u, "Tahoma 8: the quick brown fox jumps over");
    ui->DrawText(1, 12, 48, 0xFF80FF80u, "0123456789 (x, y) = [1.5, -2]; #Quorin?");
    ui->EndScene();
    rs->EndFrame();
    // The rasteriser is a local object, so the device has to let go of it before the function
    // returns.
    soft->SetDrawBackend(nullptr);

    IDirect3DSurface9* bb = rs->GetBackBufferSurface();
    ASSERT_NE(bb, nullptr);
    const D3D9::SurfaceView view = D3D9::SurfaceContents(bb);
    ASSERT_NE(view.bits, nullptr);
    D3D9::Testing::ExpectGolden("QuorinEditor/UI/tests/golden/overlay_freetype.png", D3D9::Testing::OpaquePixels(view),
                                view.width, view.height);
}

} // namespace

namespace {

TEST_F(OverlayTest, SurvivesDeviceResetAndFailedLocks)
{
    soft->LoseDevice();
    soft->RegainDevice();
    // Direct3D 9 refuses a reset while resources in the default pool are alive, so the overlay
    // must release its buffer on loss and have it again for the scene below.
    ASSERT_TRUE(rs->ResetDevice());
    soft->ClearDraws();
    rs->BeginFrame();
    ui->BeginScene();
    ui->DrawRect(0, 0, 4, 4, 0xFFFFFFFFu, nullptr);
    ui->EndScene();
    ui->BeginScene();
    // The next two buffer locks fail, and the drawing calls must cope with having nowhere to
    // write.
    soft->FailNext(D3D9::Call::LockBuffer, D3DERR_INVALIDCALL, 2);
    ui->DrawRect(0, 0, 4, 4, 0xFFFFFFFFu, nullptr); // nothing locked: nothing written
    ui->DrawText(0, 0, 0, 0xFFFFFFFFu, "abc");
    ui->EndScene();
    rs->EndFrame();
    // The one draw is the first scene's rectangle; the scene with the failed locks adds none.
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].primitiveCount, 2u);
}

TEST_F(OverlayTest, BufferThatCannotBeMadeIsReported)
{
    // Reset first: assigning directly would construct the new server while the old one still
    // existed, and the old destructor would run after the new constructor.
    ui.reset();
    ui = std::make_unique<ui::Server>();
    soft->FailNext(D3D9::Call::CreateVertexBuffer, E_OUTOFMEMORY);
    EXPECT_FALSE(ui->Init());
    EXPECT_TRUE(log.Saw("Server::Error creating VB for font!"));
    // The failure goes to the log and not through an assert. TearDown then also covers destroying
    // a server whose Init failed.
    expectedAsserts = 0;
}

} // namespace
