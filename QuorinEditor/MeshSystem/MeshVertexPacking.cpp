// Interleaved vertices of the mesh formats that the render system's packers do not lay out.
#include "MeshSystem/Mesh.h"

#include <cstring>

namespace Zint {

namespace {

void Put(uint8_t*& out, const void* data, size_t bytes)
{
    std::memcpy(out, data, bytes);
    out += bytes;
}

} // namespace

int PackMeshVertices(const Mesh& mesh, int format, std::vector<uint8_t>& out)
{
    const size_t n = mesh.m_Vertices.size();
    int size = 0;
    if (format == 10)
        size = 16;
    else if (format == 12 && mesh.HasNormals() && mesh.HasVertexWeights() && mesh.m_NumTexChannels > 0)
        size = 48;
    if (size == 0)
        return 0;
    // Arrays shorter than the positions give zeros, as the render system's packers do.
    out.assign(n * size_t(size), 0);
    uint8_t* p = out.data();
    const uint32_t white = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        uint8_t* start = p;
        Put(p, &mesh.m_Vertices[i], 12);
        if (format == 10) {
            Put(p, &white, 4);
            continue;
        }
        if (i < mesh.m_Normals.size())
            std::memcpy(p, &mesh.m_Normals[i], 12);
        p += 12;
        if (i < mesh.m_TexChannels[0].size())
            std::memcpy(p, &mesh.m_TexChannels[0][i], 8);
        p += 8;
        if (i < mesh.m_VertexWeights.size()) {
            const VertexWeights& w = mesh.m_VertexWeights[i];
            Put(p, &w.packed, 4);
            Put(p, w.weights, 12);
        }
        p = start + size;
    }
    return size;
}

} // namespace Zint
