// World parts whose terrain is the editor's terrain part, kept for the tests to reach.
#pragma once

#include "World/Terrain/TerrainPart.h"
#include "World/WorldParts.h"

#include <memory>

namespace Zint::Test {

class TerrainParts : public IWorldParts {
public:
    std::unique_ptr<ITerrain> CreateTerrain() override
    {
        auto t = CreateTerrainPart();
        part = static_cast<TerrainPart*>(t.get());
        return t;
    }
    TerrainPart* part = nullptr;
};

} // namespace Zint::Test
