// Vertex colour painting: the brush (Blend, Add, Sub, Blur) and "From Bitmap", each one "Vertex Paint"
// undo step.
#include "World/Terrain/Tools/TerrainBrush.h"
#include "World/Terrain/Tools/TerrainPicture.h"
#include "World/Terrain/Tools/TerrainVertexUndo.h"

#include "Kernel/Report.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

namespace Zint {

namespace {

// Recolours terrain vertices, either under a brush over several calls or in one pass from a
// picture, and records old and new colours for undo. The first PaintVertices call with parameters
// opens a stroke, later ones continue it, and a null call fills in the final colours and pushes
// the record. Between calls the terrain keeps written flags, weights and start colours per vertex.
// A repeated pass works from the start colour, so a vertex ends with the effect of its strongest
// weight and not with a sum of passes. The picture path needs no stroke state.
constexpr int kPaintLeaves = 32;
constexpr int kPaintFaces = kEveryLeafFace;   // a cap would leave holes in a large brush
constexpr float kBlurRadius = 55.0f;

// These numbers belong to this tool alone: Mode 1 is Blend here but Sub in the displace tool and
// Lower in the height brush.
enum ColorMode : uint32_t { kSet = 0, kBlend = 1, kAdd = 2, kSub = 3, kBlur = 4 };

// Mask bit of each channel, by its byte's shift in the ARGB word.
constexpr struct {
    // Mask 1 is red, 2 green, 4 blue and 8 alpha, so 5 selects red and blue and 15 the whole word.
    uint32_t bit, shift;
} kChannels[4] = {{1, 16}, {2, 8}, {4, 0}, {8, 24}};

uint32_t Channel(uint32_t color, uint32_t shift) { return (color >> shift) & 0xFFu; }

// The clamp comes before the cast because converting a negative float to an unsigned integer is
// undefined. 254.9 gives 254, -3.2 gives 0 and 300 gives 255.
uint32_t ByteOf(float value) { return uint32_t(std::clamp(std::trunc(value), 0.0f, 255.0f)); }

// The selected channels of `value`, the others of `base`.
uint32_t Masked(uint32_t base, uint32_t value, uint32_t mask)
{
    uint32_t out = base;
    // With base 0x11223344, value 0xAABBCCDD and mask 1, only the red byte is replaced:
    // 0x11BB3344.
    for (const auto& c : kChannels)
        if (mask & c.bit)
            out = (out & ~(0xFFu << c.shift)) | (value & (0xFFu << c.shift));
    return out;
}

// Blend, Add or Sub of paint P into base B with amount t; any other mode sets P.
uint32_t Combine(uint32_t mode, uint32_t base, uint32_t paint, float t, uint32_t mask)
{
    uint32_t out = base;
    for (const auto& c : kChannels) {
        if (!(mask & c.bit))
            continue;
        const float b = float(Channel(base, c.shift)), p = float(Channel(paint, c.shift));
        uint32_t v;
        switch (mode) {
        case kBlend:
            // Truncation would stop a nearly full blend short of the paint: from 0 to 255 with t =
            // 0.995 it gives 253. Above 0.99 the paint byte is therefore taken exactly. Below
            // that, 100 towards 200 with t = 0.25 gives 125.
            v = t > 0.99f ? uint32_t(p) : ByteOf(b + (p - b) * t);
            break;
        case kAdd:
            v = ByteOf(b + p * t);
            break;
        case kSub:
            v = ByteOf(b - p * t);
            break;
        default:
            v = uint32_t(p);
            break;
        }
        // v is at most 255 here, so the shifted byte cannot spill into the next channel.
        out = (out & ~(0xFFu << c.shift)) | (v << c.shift);
    }
    return out;
}

} // namespace

void VertexPaintUndo::Apply(bool redo)
{
    Terrain& t = m_Terrain;
    const size_t count = t.m_Colors.size();
    if (count != m_VertexCount)
        return;   // the mesh was replaced since
    for (const Entry& e : m_Entries)
        if (ZINT_CHECK_TEXT(e.VertexIndex < count, "vc.VertexIndex < nbTerrainVerts"))
            t.m_Colors[e.VertexIndex] = redo ? e.NewColor : e.OldColor;
    // Colours move no geometry, so bounds, collision and normals need no refresh, unlike in the
    // height undo.
    RequestWorldRedraw();
}

// Positions come from the terrain but colours from the caller's array, which needs an element for
// each sampled vertex index. The blur passes its stroke-start copy, so vertices already blurred do
// not feed into their neighbours.
uint32_t Terrain::AverageVertexColor(const Vector3& centre, float radius, int maxSamples, const uint32_t* colors,
                                     uint32_t mask, uint32_t base)
{
    if (!colors || maxSamples <= 0)
        return base;
    const size_t nv = std::min(m_Vertices.size(), m_Colors.size());
    uint32_t sums[4] = {};
    const int samples = ForEachSampleVertex(*this, centre, radius, maxSamples, m_Vertices.data(), nv, [&](uint32_t v) {
        for (int k = 0; k < 4; ++k)
            sums[k] += Channel(colors[v], kChannels[k].shift);
    });
    if (samples == 0)
        return base;
    uint32_t mean = 0;
    // The division drops the remainder: a sum of 1001 over 4 samples gives 250.
    for (int k = 0; k < 4; ++k)
        mean |= std::min(sums[k] / uint32_t(samples), 255u) << kChannels[k].shift;
    return (mask & 15u) == 15u ? mean : Masked(base, mean, mask);
}

void Terrain::PaintVertices(const TerrainToolParams* params)
{
    auto* record = static_cast<VertexPaintUndo*>(m_VertexPaintUndo);
    if (!params) {
        // Height strokes set the same m_InVertexAction flag. A null call during one finds no
        // colour record and leaves that stroke running.
        if (!m_InVertexAction || !record)
            return;   // no colour stroke in progress
        if (!record->m_Entries.empty()) {
            for (VertexPaintUndo::Entry& e : record->m_Entries)
                if (e.VertexIndex < m_Colors.size())
                    e.NewColor = m_Colors[e.VertexIndex];
            // Only the blur reads this copy, so it is freed before the record enters the undo
            // list. clear alone would keep the memory.
            record->m_StartColors.clear();
            record->m_StartColors.shrink_to_fit();
            PushUndo(record);
        } else {
            record->Release();
        }
        EndVertexStroke(*this, m_VertexPaintUndo);
        return;
    }

    const TerrainToolParams& p = *params;
    if (!m_InVertexAction) {
        if (!CheckWorkArrays(*this, "m_NumAllocatedVertices == m_Vertices.size()"))
            return;
        record = BeginVertexStroke<VertexPaintUndo>(*this, m_VertexPaintUndo, "m_VertexPaintUndo==NULL");
        // Blur reads the colours of the stroke's start, whatever order the vertices come in.
        if (p.Mode == kBlur)
            record->m_StartColors = m_Colors;
    } else if (!ZINT_CHECK_TEXT(record != nullptr, "m_VertexPaintUndo!=NULL")) {
        return;   // a height stroke holds the brush state
    }
    if (!ZINT_CHECK_TEXT(!m_WrittenVertices.empty(), "m_WrittenVertices"))
        return;

    const size_t nv = std::min(m_Vertices.size(), m_Colors.size());
    const Vector3 centre = p.Centre;
    const float radius = p.Radius;
    // A stroke begun in another mode has no start colours. If Mode turns to Blur halfway, this is
    // false and the vertices get their base colour.
    const bool blur = p.Mode == kBlur && record->m_StartColors.size() >= nv;
    ForEachBrushFace(*this, centre, radius, kPaintLeaves, kPaintFaces, [&](const BrushFace& bf) {
        const TerrainFace& f = m_Faces[bf.Face];
        for (uint32_t v : {f.index0, f.index1, f.index2}) {
            if (v >= nv || !IsUnderBrush(m_Vertices[v], centre, radius))
                continue;
            const float w = PaintBrushWeight((m_Vertices[v] - centre).GetLength(), radius, p.Falloff);
            if (!ZINT_CHECK_TEXT(v < m_NumAllocatedVertices, "vertexIndex < m_NumAllocatedVertices"))
                continue;
            const bool written = IsWritten(*this, v);
            // The test is strict, so a vertex met again through a neighbouring face at the same
            // weight is computed again from the same base, with the same result. After a weight of
            // 0.8, a pass at 0.5 is skipped and one at 0.9 replaces the colour.
            if (written && GetVertexWeight(*this, v) > w)
                continue;
            SetVertexWeight(*this, v, w);
            const float amount = w * p.Strength;
            // The index is a plain flag here, giving one entry per vertex. The entry must be added
            // before the colour changes, as it holds the old one.
            if (m_VertexUndoIndex[v] == 0) {
                record->m_Entries.push_back({v, m_Colors[v], m_Colors[v]});
                m_VertexUndoIndex[v] = 1;
            }
            const uint32_t base = written ? GetVertexStartColor(*this, v) : m_Colors[v];
            uint32_t color;
            // A colour function takes precedence over Mode and gets neither weight nor strength,
            // so it acts fully right up to the brush edge.
            if (p.ColorFunction)
                color = Masked(base, p.ColorFunction(base, p.ViewControl), p.ChannelMask);
            else if (p.Mode == kBlur)
                color = blur ? AverageVertexColor(m_Vertices[v], std::min(radius, kBlurRadius), 32,
                                                  record->m_StartColors.data(), p.ChannelMask, record->m_StartColors[v])
                             : base;
            else
                color = Combine(p.Mode, base, p.Color, amount, p.ChannelMask);
            if (!written) {
                if (!MarkWritten(*this, v))
                    continue;
                SetVertexStartColor(*this, v, base);
            }
            m_Colors[v] = color;
        }
    });
}

void Terrain::PaintFromBitmap(const TerrainToolParams& params, const char* fileName, const float* mapCoords)
{
    D3D9::ArgbImage picture;
    if (!LoadTerrainPicture(fileName, picture))
        return;
    float map[4];
    GetTerrainMapCoords(*this, mapCoords, map);
    auto record = std::make_unique<VertexPaintUndo>(*this);
    const size_t nv = std::min(m_Vertices.size(), m_Colors.size());
    record->m_Entries.reserve(nv);
    for (uint32_t v = 0; v < nv; ++v) {
        const uint32_t before = m_Colors[v];
        const uint32_t pixel = PicturePixelAt(picture, m_Vertices[v], map);
        uint32_t color;
        // Set and Blur both fall through to plain replacement by the pixel. Strength is used
        // directly as the amount, since there is no brush falloff here.
        if (params.Mode == kBlend || params.Mode == kAdd || params.Mode == kSub)
            color = Combine(params.Mode, before, pixel, params.Strength, params.ChannelMask);
        else
            color = (params.ChannelMask & 15u) == 15u ? pixel : Masked(before, pixel, params.ChannelMask);
        m_Colors[v] = color;
        record->m_Entries.push_back({v, before, color});
    }
    PushUndo(record.release());
    RequestWorldRedraw();
}

} // namespace Zint
