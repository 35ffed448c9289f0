// Meshes for the lumel position map tests, made in memory: positions, a base and a lightmap channel,
// faces, one group per material range.
#pragma once

#include "MeshSystem/Mesh.h"

#include <memory>
#include <vector>

namespace Zint::Test {

struct MeshParts {
    std::vector<Vector3> positions;
    std::vector<MeshTexCoord> lightmap;   // channel 1; channel 0 gets the same
    std::vector<uint16_t> faces;
    std::vector<Vector3> normals;         // empty: none
    std::vector<MeshTangent> tangents;    // empty: none
    // (material, first face, face count); empty: one group of material 0 over every face.
    struct Group {
        uint32_t material;
        int firstFace, faces;
    };
    std::vector<Group> groups;
};

inline std::unique_ptr<Mesh> MakeMesh(const MeshParts& layout, const char* name = "TestMesh")
{
    auto mesh = std::make_unique<Mesh>();
    mesh->SetName(name);
    mesh->m_Vertices = layout.positions;
    mesh->m_TexChannels[0] = layout.lightmap;
    mesh->m_TexChannels[1] = layout.lightmap;
    mesh->m_NumTexChannels = 2;
    mesh->m_Faces = layout.faces;
    mesh->m_Normals = layout.normals;
    mesh->m_Tangents = layout.tangents;
    std::vector<MeshParts::Group> groups = layout.groups;
    if (groups.empty())
        groups.push_back({0, 0, int(layout.faces.size() / 3)});
    for (const MeshParts::Group& g : groups) {
        MeshGroup group;
        group.MaterialID = g.material;
        group.FirstVertex = 0;
        group.NumVerts = int(layout.positions.size());
        group.FirstFace = g.firstFace;
        group.NumFaces = g.faces;
        mesh->m_MeshGroups.push_back(group);
    }
    return mesh;
}

// The unit quad (u, 0, v) for lightmap coordinates (u, v), two faces, its front (the side of
// (P1 - P0) x (P2 - P0)) facing down -y, normals (0, -1, 0) and tangents along +x.
inline MeshParts UnitQuad()
{
    MeshParts s;
    s.positions = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    s.lightmap = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    s.faces = {0, 1, 2, 0, 2, 3};
    s.normals.assign(4, Vector3{0, -1, 0});
    s.tangents.assign(4, MeshTangent{1, 0, 0, 1});
    return s;
}

} // namespace Zint::Test
