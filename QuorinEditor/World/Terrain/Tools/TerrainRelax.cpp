// The texture-coordinate relax brush: pulls the coordinates of one channel under the brush towards a
// layout whose texture-space edges are the world-space edges times the channel's density.
#include "World/Terrain/Tools/TerrainBrush.h"
#include "World/Terrain/Tools/TerrainVertexUndo.h"

#include "Kernel/Report.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Zint {

namespace {

constexpr int kRelaxLeaves = 32;
constexpr int kRelaxFaces = kEveryLeafFace;   // a cap would leave holes in a large brush
constexpr int kRelaxIterations = 100;
// Each pass moves a node by 0.0001 of its summed error, so the 100 passes of one call shift it by
// only about 1 percent of that error.
constexpr float kRelaxStep = 0.0001f;
constexpr int kMaxNeighbours = 16;

// One vertex under the brush with a working copy of its coordinates. The neighbours are places in
// the node list, not vertex numbers.
struct RelaxNode {
    uint32_t vertex = 0;
    float du = 0.0f, dv = 0.0f;
    uint32_t neighbours[kMaxNeighbours] = {};
    uint32_t count = 0;
    float u = 0.0f, v = 0.0f;
    Vector3 position;
};

} // namespace

void RelaxUndo::Apply(bool redo)
{
    Terrain& t = m_Terrain;
    if (t.m_Vertices.size() != m_VertexCount)
        return;   // the mesh was replaced since
    for (const Entry& e : m_Entries) {
        if (e.Channel >= uint32_t(Terrain::kMaxTexChannels))
            continue;
        auto& channel = t.m_TexChannels[e.Channel];
        if (!ZINT_CHECK_TEXT(e.VertexIndex < channel.size(), "vc.VertexIndex < nbTerrainVerts"))
            continue;
        // Absolute values are written, so repeated undo and redo build up no rounding error.
        channel[e.VertexIndex] = redo ? TerrainTexCoord{e.NewU, e.NewV} : TerrainTexCoord{e.OldU, e.OldV};
    }
    RequestWorldRedraw();
}

// Derives each channel's texture density, coordinate extent over world extent, where the stored
// factor is still -1. A factor once derived is not computed again here, so later strokes keep
// aiming at the same density.
void Terrain::UpdateTexCoordScales()
{
    Box3 box = BrushEmptyBox();
    for (const Vector3& p : m_Vertices)
        box.AddPoint(p);
    const float x = box.max.x - box.min.x, z = box.max.z - box.min.z;
    const int channels = std::clamp(m_NumTexChannels, 0, int(kMaxTexChannels));
    for (int c = 0; c < channels; ++c) {
        float u0 = std::numeric_limits<float>::infinity(), u1 = -u0, v0 = u0, v1 = -u0;
        for (const TerrainTexCoord& t : m_TexChannels[c]) {
            u0 = std::min(u0, t.u);
            u1 = std::max(u1, t.u);
            v0 = std::min(v0, t.v);
            v1 = std::max(v1, t.v);
        }
        if (m_TexChannels[c].empty() || m_Vertices.empty())
            continue;
        const float du = u1 - u0, dv = v1 - v0;
        // A terrain without extent along an axis gives no factor for it: it stays to be derived.
        if (m_TexScale[c][0] == -1.0f && x > 0.0f)
            m_TexScale[c][0] = du / x;
        if (m_TexScale[c][1] == -1.0f && z > 0.0f)
            m_TexScale[c][1] = dv / z;
        // Diagonal over diagonal: coordinates spanning 10 x 10 on a terrain of 2000 x 2000 give
        // 0.005.
        if (m_TexScaleExtra[c] == -1.0f && x * x + z * z > 0.0f)
            m_TexScaleExtra[c] = std::sqrt(du * du + dv * dv) / std::sqrt(x * x + z * z);
    }
}

// Works on copies of the coordinates, treating each triangle edge as a spring whose rest length is
// its world length times the channel's density.
void Terrain::RelaxTexCoords(const Vector3* centre, float radius, int channel)
{
    if (!ZINT_CHECK_TEXT(channel >= 0 && channel < 4, "channel >= 0 && channel < 4") || !centre)
        return;
    UpdateTexCoordScales();
    const size_t nv = std::min(m_Vertices.size(), m_TexChannels[channel].size());
    std::vector<RelaxNode> nodes;
    auto nodeOf = [&](uint32_t v) {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].vertex == v)
                return uint32_t(i);
        RelaxNode n;
        n.vertex = v;
        n.u = m_TexChannels[channel][v].u;
        n.v = m_TexChannels[channel][v].v;
        n.position = m_Vertices[v];
        nodes.push_back(n);
        return uint32_t(nodes.size() - 1);
    };
    auto addNeighbour = [&](uint32_t node, uint32_t other) {
        RelaxNode& n = nodes[node];
        if (n.count < uint32_t(kMaxNeighbours))   // a vertex of more than eight faces keeps the first ones
            n.neighbours[n.count++] = other;
    };
    ForEachBrushFace(*this, *centre, radius, kRelaxLeaves, kRelaxFaces, [&](const BrushFace& bf) {
        const TerrainFace& f = m_Faces[bf.Face];
        if (f.index0 >= nv || f.index1 >= nv || f.index2 >= nv)
            return;
        const uint32_t n0 = nodeOf(f.index0), n1 = nodeOf(f.index1), n2 = nodeOf(f.index2);
        // An edge between two faces is entered by both, so it pulls twice as hard as an edge of
        // one face only.
        addNeighbour(n0, n1);
        addNeighbour(n0, n2);
        addNeighbour(n1, n2);
        addNeighbour(n1, n0);
        addNeighbour(n2, n0);
        addNeighbour(n2, n1);
    });

    const float lengthScale = m_TexScaleExtra[channel];
    // An infinite or NaN scale would spread into the coordinates, so the passes are skipped and
    // the record holds unchanged values.
    for (int it = 0; it < kRelaxIterations && std::isfinite(lengthScale); ++it) {
        for (RelaxNode& n : nodes) {
            n.du = n.dv = 0.0f;
            for (uint32_t k = 0; k < n.count; ++k) {
                const RelaxNode& m = nodes[n.neighbours[k]];
                const float eu = m.u - n.u, ev = m.v - n.v;
                const float duv = std::sqrt(eu * eu + ev * ev);
                if (!(duv > 0.0f))
                    continue;   // no direction to move along
                // With a scale of 0.005, an edge of 100 units wants length 0.5; at a present 0.4,
                // e is 0.1 and the node moves away from its neighbour. A negative e pulls it
                // closer.
                const float e = lengthScale * (m.position - n.position).GetLength() - duv;
                n.du -= e * eu / duv;
                n.dv -= e * ev / duv;
            }
        }
        // The moves are applied after all are summed, so a pass reads only coordinates left by the
        // pass before.
        for (RelaxNode& n : nodes) {
            n.u += n.du * kRelaxStep;
            n.v += n.dv * kRelaxStep;
        }
    }

    auto* record = new RelaxUndo(*this);
    record->m_Entries.reserve(nodes.size());
    for (const RelaxNode& n : nodes) {
        // The terrain still holds the old coordinates here; the new ones reach it through the
        // record.
        const TerrainTexCoord& now = m_TexChannels[channel][n.vertex];
        record->m_Entries.push_back({n.vertex, now.u, now.v, n.u, n.v, uint32_t(channel)});
    }
    DoAndPushUndo(record);
}

} // namespace Zint
