// The models of the bake tests: a unit square with lightmap coordinates, as the mesh system reads it.
#pragma once

#include "MeshSystem/tests/ZmfTestWriter.h"

namespace Zint::Test {

// The unit square of y = 0 facing up, its lightmap coordinates (channel 1) x and z, of one material.
inline ZmfModelLayout FloorModel(bool tangents)
{
    ZmfNodeLayout n;
    n.name = "Floor";
    n.positions = {0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0};
    n.faces = {0, 1, 2, 0, 2, 3};
    n.texChannels = 2;
    n.texCoords = {{0, 0, 0, 1, 1, 1, 1, 0}, {0, 0, 0, 1, 1, 1, 1, 0}};
    n.tangents = tangents;
    ZmfModelLayout model;
    model.nodes = {n};
    model.boxMin[0] = model.boxMin[1] = model.boxMin[2] = 0.0f;
    model.boxMax[0] = model.boxMax[2] = 1.0f;
    model.boxMax[1] = 0.0f;
    model.script = SkinsDocument({{"Stone"}});
    return model;
}

} // namespace Zint::Test
