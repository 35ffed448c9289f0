#include "World/Terrain/Tools/tests/BrushTestFixture.h"
#include "World/Terrain/Tools/tests/PictureFiles.h"

#include "Platform/win32/tests/TempFolder.h"

namespace Zint::Test {
namespace {

using ColorPaint = BrushTest;

TerrainToolParams Paint(Vector3 centre, float radius, uint32_t mode, uint32_t color, uint32_t mask, float strength,
                        float falloff = 3.0f)
{
    TerrainToolParams p = Brush(centre, radius, mode, strength, falloff);
    p.Color = color;
    p.ChannelMask = mask;
    return p;
}

TEST_F(ColorPaint, ModesMasksAndSaturation)
{
    struct Case {
        uint32_t mode, color, mask;
        float strength;
        uint32_t expected;   // of the vertex under the centre; the base is 0xFF808080
    };
    const Case cases[] = {
        {1, 0x20FF4000u, 15, 1.0f, 0x20FF4000u},   // Blend at full weight: exactly the paint colour
        {1, 0x20FF4000u, 15, 0.5f, 0x8FBF6040u},   // half way, cut towards zero
        {1, 0x20FF4000u, 1 | 8, 1.0f, 0x20FF8080u}, // red and alpha only
        {2, 0xC0C0C0C0u, 15, 1.0f, 0xFFFFFFFFu},   // Add saturates
        {2, 0x00400000u, 1, 0.5f, 0xFFA08080u},
        {3, 0xC0C0C0C0u, 15, 1.0f, 0x3F000000u},   // Sub saturates
        {3, 0x00004000u, 2 | 4, 1.0f, 0xFF804080u},
        {0, 0x12345678u, 15, 0.1f, 0x12345678u},   // unlisted mode: the paint colour
        {7, 0x12345678u, 4, 0.1f, 0xFF808078u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " mask " << c.mask << " strength " << c.strength);
        Make(8, 8);
        const TerrainToolParams p = Paint({4, 0, 4}, 1.5f, c.mode, c.color, c.mask, c.strength);
        t.PaintVertices(&p);
        t.PaintVertices(nullptr);
        EXPECT_EQ(t.m_Colors[GridVertex(grid, 4, 4)], c.expected);
        EXPECT_EQ(t.m_Colors[GridVertex(grid, 6, 4)], 0xFF808080u);   // outside
        ClearUndoHistory();
    }
}

TEST_F(ColorPaint, AColourFunctionGetsTheStrokeStartColourAndTheViewControl)
{
    Make(8, 8);
    static void* seen = nullptr;
    TerrainToolParams p = Paint({4, 0, 4}, 1.5f, 2, 0, 2 | 4, 1.0f);
    p.ViewControl = &p;
    p.ColorFunction = [](uint32_t start, void* view) {
        seen = view;
        return start ^ 0xFFFFFFFFu;
    };
    t.PaintVertices(&p);
    t.PaintVertices(&p);   // from the stroke-start colour again: no flip back
    t.PaintVertices(nullptr);
    EXPECT_EQ(seen, &p);
    EXPECT_EQ(t.m_Colors[GridVertex(grid, 4, 4)], 0xFF807F7Fu);   // green and blue only
}

TEST_F(ColorPaint, SameWeightTwiceDoesNotAccumulateAndTheRadiusIsExclusive)
{
    Make(8, 8);
    const TerrainToolParams p = Paint({4, 0, 4}, 2.0f, 2, 0x00400000u, 1, 0.25f);
    t.PaintVertices(&p);
    t.PaintVertices(&p);
    t.PaintVertices(nullptr);
    EXPECT_EQ(t.m_Colors[GridVertex(grid, 4, 4)], 0xFF908080u);   // 0x80 + 0x40 / 4, once
    EXPECT_EQ(t.m_Colors[GridVertex(grid, 6, 4)], 0xFF808080u);   // at distance 2: not under the brush
    EXPECT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Vertex Paint");

    // A stroke away from the terrain records nothing.
    ClearUndoHistory();
    const TerrainToolParams none = Paint({100, 0, 100}, 2.0f, 2, 0x00400000u, 1, 1.0f);
    t.PaintVertices(&none);
    t.PaintVertices(nullptr);
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_FALSE(t.m_InVertexAction);
}

TEST_F(ColorPaint, BlurAveragesStrokeStartColoursWithinFiftyFiveUnits)
{
    // Spacing 60: no neighbour lies within 55 units, so a wide blur keeps every colour.
    GridShape g;
    g.columns = g.rows = 4;
    g.spacing = 60.0f;
    grid = g;
    MakeGrid(t, g);
    t.m_Colors[GridVertex(g, 2, 2)] = 0xFFFF0000u;
    const std::vector<uint32_t> start = t.m_Colors;
    const TerrainToolParams wide = Paint({120, 0, 120}, 100.0f, 4, 0, 15, 1.0f);
    t.PaintVertices(&wide);
    t.PaintVertices(nullptr);
    EXPECT_EQ(t.m_Colors, start);

    // Spacing 40: the neighbours take part, the red spreads and the centre fades.
    g.spacing = 40.0f;
    grid = g;
    MakeGrid(t, g);
    for (uint32_t& c : t.m_Colors)
        c = 0xFF000000u;
    t.m_Colors[GridVertex(g, 2, 2)] = 0xFFFF0000u;
    const TerrainToolParams blur = Paint({80, 0, 80}, 100.0f, 4, 0, 1, 1.0f);
    t.PaintVertices(&blur);
    t.PaintVertices(&blur);   // reads the stroke-start colours again: the same result
    t.PaintVertices(nullptr);
    const uint32_t centre = t.m_Colors[GridVertex(g, 2, 2)], beside = t.m_Colors[GridVertex(g, 3, 2)];
    EXPECT_LT((centre >> 16) & 0xFF, 0xFFu);
    EXPECT_GT((beside >> 16) & 0xFF, 0u);
    EXPECT_EQ(centre & 0xFF00FFFFu, 0xFF000000u);   // only red was selected
    EXPECT_EQ(t.m_Colors[GridVertex(g, 0, 0)], 0xFF000000u);
}

TEST_F(ColorPaint, FromBitmapOnePixelAndEdges)
{
    TempFolder dir;
    WriteFileBytes(dir / "one.tga", TgaBytes(1, 1, {0x80112233u}));
    Make(8, 8);
    const VertexState before(t);
    TerrainToolParams p;
    p.Mode = 0;
    p.ChannelMask = 15;
    t.PaintFromBitmap(p, (dir / "one.tga").c_str());
    for (uint32_t c : t.m_Colors)
        EXPECT_EQ(c, 0x80112233u);
    ASSERT_EQ(GetUndoCount(), 1);
    UndoLast();
    EXPECT_TRUE(VertexState(t) == before);

    // A 2 x 2 bitmap over x, z in 0..4: vertices beyond take the nearest edge pixel.
    WriteFileBytes(dir / "four.bmp", BmpBytes(2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}));
    const float map[4] = {1.0f / 4.0f, 1.0f / 4.0f, 0.0f, 0.0f};
    p.ChannelMask = 1 | 2;
    t.PaintFromBitmap(p, (dir / "four.bmp").c_str(), map);
    EXPECT_EQ(t.m_Colors[GridVertex(grid, 0, 0)], 0xFFFF0080u);   // top left red; blue kept
    EXPECT_EQ(t.m_Colors[GridVertex(grid, 8, 0)], 0xFF00FF80u);   // beyond x = 4: the right column
    EXPECT_EQ(t.m_Colors[GridVertex(grid, 0, 8)], 0xFF000080u);
    EXPECT_EQ(t.m_Colors[GridVertex(grid, 8, 8)], 0xFFFFFF80u);
}

TEST_F(ColorPaint, FromBitmapRefusesWhatIsNoPicture)
{
    TempFolder dir;
    WriteFileBytes(dir / "text.tga", "not a picture at all");
    Make(4, 4);
    const VertexState before(t);
    TerrainToolParams p;
    for (std::string name : {dir / "text.tga", dir / "missing.bmp"}) {
        t.PaintFromBitmap(p, name.c_str());
        EXPECT_TRUE(log.Saw("WARNING: Failed to open bitmap <" + name + ">.."));
    }
    // A truncated Targa: its header reads, its pixels do not.
    std::string cut = TgaBytes(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu));
    cut.resize(30);
    WriteFileBytes(dir / "cut.tga", cut);
    t.PaintFromBitmap(p, (dir / "cut.tga").c_str());
    EXPECT_TRUE(log.Saw("Failed to") && log.Saw("cut.tga"));
    EXPECT_TRUE(VertexState(t) == before);
    EXPECT_EQ(GetUndoCount(), 0);
}

using Displace = BrushTest;

TEST_F(Displace, ModesFromOnePixelTransparencyAndAFixture)
{
    TempFolder dir;
    WriteFileBytes(dir / "white.tga", TgaBytes(1, 1, {0xFFFFFFFFu}));
    WriteFileBytes(dir / "clear.tga", TgaBytes(1, 1, {0x00FFFFFFu}));
    struct Case {
        uint32_t mode;
        const char* file;
        float expected;   // from height 2, strength 3
    };
    const Case cases[] = {
        {0, "white.tga", 5.0f}, {1, "white.tga", -1.0f}, {2, "white.tga", 3.0f}, {7, "white.tga", 3.0f},
        {2, "clear.tga", 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " mode " << c.mode);
        Make(4, 4, [](float, float) { return 2.0f; });
        TerrainToolParams p;
        p.Mode = c.mode;
        p.Strength = 3.0f;
        t.DisplaceFromBitmap(p, (dir / c.file).c_str());
        for (const Vector3& v : t.m_Vertices)
            EXPECT_NEAR(v.y, c.expected, 1e-5f);
        EXPECT_STREQ(GetUndoName(), "Displace");
        ClearUndoHistory();
    }
    EXPECT_TRUE(log.Saw("Displace vertices..") && log.Saw("Compute normals and tangents..") &&
                log.Saw("Finish displace.."));

    // A 2 x 1 bitmap, grey and black, over x in 0..4: heights follow the brightness, and the tree,
    // collision and normals follow the heights.
    WriteFileBytes(dir / "grey.bmp", BmpBytes(2, 1, {0xFF808080u, 0xFF000000u}));
    Make(4, 4);
    const float map[4] = {1.0f / 4.0f, 1.0f, 0.0f, 0.0f};
    TerrainToolParams p;
    p.Mode = 2;
    p.Strength = 255.0f;
    t.DisplaceFromBitmap(p, (dir / "grey.bmp").c_str(), map);
    EXPECT_NEAR(Height(0, 0), 128.0f, 1e-3f);
    EXPECT_NEAR(Height(3, 2), 128.0f, 1e-3f);
    EXPECT_EQ(Height(4, 2), 0.0f);
    Vector3 hit, normal;
    ASSERT_TRUE(t.RayCast({1.5f, 500, 1.5f}, {0, -1, 0}, &hit, &normal));
    EXPECT_NEAR(hit.y, 128.0f, 1e-3f);
    EXPECT_GT(t.m_Normals[GridVertex(grid, 3, 2)].x, 0.3f);   // leans over the cliff

    t.DisplaceFromBitmap(p, (dir / "none.bmp").c_str(), map);
    EXPECT_TRUE(log.Saw("WARNING: Failed to open bitmap <" + (dir / "none.bmp") + ">.."));
    EXPECT_EQ(GetUndoCount(), 1);
}

TEST_F(Displace, UndoOfAReplacedMeshDoesNothing)
{
    TempFolder dir;
    WriteFileBytes(dir / "white.tga", TgaBytes(1, 1, {0xFFFFFFFFu}));
    Make(4, 4);
    TerrainToolParams p;
    p.Mode = 2;
    p.Strength = 1.0f;
    t.DisplaceFromBitmap(p, (dir / "white.tga").c_str());
    Make(6, 6);   // another mesh under the history
    const VertexState before(t);
    UndoLast();
    EXPECT_TRUE(VertexState(t) == before);
}

using Relax = BrushTest;

TEST_F(Relax, RegularGridStaysAndOnlyTheChannelMoves)
{
    GridShape g;
    g.columns = g.rows = 8;
    g.channels = 2;
    grid = g;
    MakeGrid(t, g);
    const VertexState regular(t);
    const Vector3 c(4, 0, 4);
    t.RelaxTexCoords(&c, 3.0f, 0);
    EXPECT_NEAR(t.m_TexScaleExtra[0], 0.1f, 1e-6f);   // derived from the layout
    EXPECT_NEAR(t.m_TexScale[0][0], 0.1f, 1e-6f);
    for (size_t v = 0; v < t.m_Vertices.size(); ++v) {
        EXPECT_NEAR(t.m_TexChannels[0][v].u, regular.uv[0][v].u, 1e-6f);
        EXPECT_NEAR(t.m_TexChannels[0][v].v, regular.uv[0][v].v, 1e-6f);
    }
    EXPECT_STREQ(GetUndoName(), "Relax");

    // A pushed vertex of channel 1 is pulled back; channel 0, positions and colours stay.
    MakeGrid(t, g);
    const uint32_t moved = GridVertex(g, 4, 4);
    t.m_TexChannels[1][moved].u += 0.05f;
    t.m_TexScale[1][0] = t.m_TexScale[1][1] = 0.1f;   // set explicitly: kept
    t.m_TexScaleExtra[1] = 0.1f;
    const VertexState before(t);
    const float offBefore = std::fabs(t.m_TexChannels[1][moved].u - 0.4f);
    for (int i = 0; i < 20; ++i)
        t.RelaxTexCoords(&c, 3.0f, 1);
    const VertexState after(t);
    EXPECT_LT(std::fabs(t.m_TexChannels[1][moved].u - 0.4f), offBefore);
    EXPECT_EQ(after.uv[0], before.uv[0]);
    EXPECT_EQ(after.positions, before.positions);
    EXPECT_EQ(after.colors, before.colors);
    EXPECT_EQ(t.m_TexScale[1][0], 0.1f);
    EXPECT_EQ(t.m_TexScaleExtra[1], 0.1f);

    // Equal coordinates on both ends of an edge leave nothing undefined.
    t.m_TexChannels[1][GridVertex(g, 5, 4)] = t.m_TexChannels[1][moved];
    t.RelaxTexCoords(&c, 3.0f, 1);
    for (const TerrainTexCoord& uv : t.m_TexChannels[1])
        EXPECT_TRUE(std::isfinite(uv.u) && std::isfinite(uv.v));
    t.RelaxTexCoords(nullptr, 3.0f, 1);   // no centre: nothing
}

} // namespace
} // namespace Zint::Test
