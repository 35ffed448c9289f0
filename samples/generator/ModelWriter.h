// Meshes made of boxes, cones, cylinders and spheres, and the model file of one mesh node written
// chunk by chunk in the layout the mesh system reads (version 203, one mesh group per part).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

struct Vec3 {
    float x, y, z;
};

// One part of a mesh (one mesh group): per-vertex position, normal and texture coordinate, the
// lightmap coordinate (second channel; empty for none), the tangent frame (tangent and handedness,
// four floats; empty for none), three indices per face (from the part's first vertex).
struct MeshData {
    std::vector<Vec3> positions, normals;
    std::vector<float> uvs, lightmapUvs, tangents;
    std::vector<uint16_t> faces;
    Vec3 boxMin{1e9f, 1e9f, 1e9f}, boxMax{-1e9f, -1e9f, -1e9f};
};

// Every shape is wound so that (v1 - v0) x (v2 - v0) points out of it, the side the view draws.
// A box from `lo` to `hi`, four vertices of its own per side (flat normals); the texture repeats every
// `tile` units.
void AddBox(MeshData& mesh, Vec3 lo, Vec3 hi, float tile = 1.0f);
// Round shapes along `axis` (0 x, 1 y, 2 z) from `base`, with `segments` sides: a cone to its tip
// (closed by its base), a cylinder closed at both ends; a sphere of `rings` bands.
void AddCone(MeshData& mesh, Vec3 base, int axis, float radius, float length, int segments);
void AddCylinder(MeshData& mesh, Vec3 base, int axis, float radius, float length, int segments);
void AddSphere(MeshData& mesh, Vec3 centre, float radius, int rings, int segments);

// Lightmap coordinates for parts made only of boxes: every box side gets a square cell of its own in
// one grid over the unit square (cells inset by an eighth), so no two sides overlap.
void LayOutBoxLightmapCoordinates(std::vector<MeshData>& parts);
// Tangent frames for parts made only of boxes: each side's tangent runs along its texture's u, its
// bitangent (normal x tangent, handedness +1) along v.
void AddBoxTangentFrames(MeshData& part);

// The model file of one mesh node of the parts (one group each, all of one material); without a
// texture the material has none. With collision sets, each is one triangle mesh of the parts' faces
// (two sets make a brush an obstacle to the AI generators). The tangent frames are written when every
// part has them.
std::string ModelFile(const char* node, const std::vector<MeshData>& parts, const char* material,
                      const char* texture = nullptr, int collisionSets = 0);

} // namespace Zint
