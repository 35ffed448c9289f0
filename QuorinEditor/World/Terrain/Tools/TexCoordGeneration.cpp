// Texture coordinates from distances over the surface: u follows the path along x, v the path along z,
// measured over a grid of cells each represented by one vertex.
#include "World/Terrain/Terrain.h"

#include "Kernel/Report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace Zint {

namespace {

// Rebuilds the coordinates of the texture channels in use from lengths walked over the terrain.
// GenerateTexCoords gathers the bounding box and each channel's old range, then sorts the vertices
// into an n by n grid. Each vertex gets the length of the walk to its cell along x and along z;
// scale times length plus the old minimum is its new coordinate. The ranges must be read before
// the last loop overwrites them.
struct ChannelRange {
    float MinU = std::numeric_limits<float>::infinity(), MaxU = -std::numeric_limits<float>::infinity();
    float MinV = std::numeric_limits<float>::infinity(), MaxV = -std::numeric_limits<float>::infinity();
};

} // namespace

void Terrain::GenerateTexCoords()
{
    const int channels = std::clamp(m_NumTexChannels, 0, kMaxTexChannels);
    const size_t nv = m_Vertices.size();
    if (channels == 0 || nv == 0)
        return;
    // Checked for each channel before anything is written, so a refusal leaves scales and
    // coordinates as they were.
    for (int c = 0; c < channels; ++c)
        if (m_TexChannels[c].size() != nv) {
            LogPrint("WARNING: GenerateTexCoords: texture channel %d does not cover every vertex", c);
            return;
        }

    Box3 box;
    box.SetEmpty();
    ChannelRange range[kMaxTexChannels];
    for (int c = 0; c < channels; ++c)
        for (size_t i = 0; i < nv; ++i) {
            box.AddPoint(m_Vertices[i]);
            const TerrainTexCoord& t = m_TexChannels[c][i];
            range[c].MinU = std::min(range[c].MinU, t.u);
            range[c].MaxU = std::max(range[c].MaxU, t.u);
            range[c].MinV = std::min(range[c].MinV, t.v);
            range[c].MaxV = std::max(range[c].MaxV, t.v);
        }
    // Both are divisors below; the negated test turns away NaN as well as zero.
    const float width = box.max.x - box.min.x, depth = box.max.z - box.min.z;
    // Without an extent along both axes there is no grid to measure over.
    if (!(width > 0.0f) || !(depth > 0.0f)) {
        LogPrint("WARNING: GenerateTexCoords: the terrain has no extent along x or z");
        return;
    }

    const int n = std::max(1, int(std::sqrt(double(nv))));
    std::vector<int32_t> cells(std::max(nv, size_t(n) * size_t(n)), -1);
    std::vector<int32_t> vertexCell(nv, -1);
    for (size_t i = 0; i < nv; ++i) {
        const Vector3& p = m_Vertices[i];
        const float offX = std::floor(p.x - box.min.x), offZ = std::floor(p.z - box.min.z);
        // Offsets are cut to whole units first. With width 4 and n = 5, offset 3 gives 3.75, so
        // cell 3; offset 4 gives 5, which the clamp brings back to 4.
        const int ix = std::clamp(int(offX / width * float(n)), 0, n - 1);
        const int iz = std::clamp(int(offZ / depth * float(n)), 0, n - 1);
        const int cell = ix * n + iz;
        // A later vertex in the same cell replaces the earlier one as its representative.
        cells[size_t(cell)] = int32_t(i);
        vertexCell[i] = cell;
    }

    for (int c = 0; c < channels; ++c) {
        // -1 asks for a derived scale: u from 0 to 8 over a width of 4 gives 2 per unit. The
        // result is stored in place of the -1.
        if (m_TexScale[c][0] == -1.0f)
            m_TexScale[c][0] = (range[c].MaxU - range[c].MinU) / width;
        if (m_TexScale[c][1] == -1.0f)
            m_TexScale[c][1] = (range[c].MaxV - range[c].MinV) / depth;
    }

    // The length of the walk over the occupied cells of a row (along x) or a column (along z).
    auto pathLength = [&](int fixed, int last, bool alongX) {
        // Height counts: a step from (0, 0, 0) to (3, 4, 0) adds 5. Empty cells are bridged by a
        // straight line.
        float length = 0.0f;
        const Vector3* previous = nullptr;
        for (int k = 0; k <= last; ++k) {
            const int32_t v = cells[size_t(alongX ? k * n + fixed : fixed * n + k)];
            if (v < 0)
                continue;
            const Vector3& p = m_Vertices[size_t(v)];
            if (previous)
                length += (p - *previous).GetLength();
            previous = &p;
        }
        return length;
    };
    std::vector<float> pathX(nv), pathZ(nv);
    for (size_t i = 0; i < nv; ++i) {
        // Reverses ix * n + iz. Vertices sharing a cell get equal lengths and so equal
        // coordinates.
        const int ix = vertexCell[i] / n, iz = vertexCell[i] % n;
        pathX[i] = pathLength(iz, ix, true);
        pathZ[i] = pathLength(ix, iz, false);
    }
    for (int c = 0; c < channels; ++c)
        for (size_t i = 0; i < nv; ++i)
            m_TexChannels[c][i] = {m_TexScale[c][0] * pathX[i] + range[c].MinU,
                                   m_TexScale[c][1] * pathZ[i] + range[c].MinV};
}

} // namespace Zint
