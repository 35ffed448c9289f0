// What every model a fuzz target reads must satisfy once its meshes are built.
#pragma once

#include "MeshSystem/Mesh.h"

namespace Zint::Fuzz {

// The last element of an array, read (views into a freed file image would show under the sanitiser).
inline volatile unsigned char g_sink = 0;
template <typename T> inline void ReadLast(const MeshArray<T>& a)
{
    if (!a.empty())
        g_sink = g_sink ^ reinterpret_cast<const unsigned char*>(&a.back())[sizeof(T) - 1];
}

// Every vertex array as long as the positions and readable, and the groups inside the vertices and faces.
inline bool ArraysAgree(const Mesh& m)
{
    const size_t n = m.m_Vertices.size();
    ReadLast(m.m_Vertices);
    ReadLast(m.m_Normals);
    ReadLast(m.m_Tangents);
    ReadLast(m.m_Faces);
    bool ok = (m.m_Normals.empty() || m.m_Normals.size() == n) && (m.m_Tangents.empty() || m.m_Tangents.size() == n) &&
              (m.m_VertexWeights.empty() || m.m_VertexWeights.size() == n) && m.m_Faces.size() % 3 == 0;
    for (int c = 0; c < m.m_NumTexChannels; ++c) {
        ok = ok && m.m_TexChannels[c].size() == n;
        ReadLast(m.m_TexChannels[c]);
    }
    for (const MeshGroup& g : m.m_MeshGroups)
        ok = ok && size_t(g.FirstVertex) + size_t(g.NumVerts) <= n &&
             size_t(g.FirstFace) + size_t(g.NumFaces) <= m.m_Faces.size() / 3;
    return ok;
}

} // namespace Zint::Fuzz
