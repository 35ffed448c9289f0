// A copy of the terrain's face list and every per-vertex list, for undo records of whole-mesh changes.
#pragma once

#include "World/Terrain/Terrain.h"

#include <cstdint>
#include <vector>

namespace Zint {

struct TerrainMeshSnapshot {
    std::vector<TerrainFace> Faces;
    std::vector<Vector3> Positions;
    std::vector<Vector3> Normals;
    std::vector<uint32_t> Colors;
    std::vector<TerrainTexCoord> TexChannels[Terrain::kMaxTexChannels];
    std::vector<TerrainTangent> Tangents;
    int32_t NumTexChannels = 0;

    void Take(const Terrain& terrain);
    void Restore(Terrain& terrain) const;
};

} // namespace Zint
