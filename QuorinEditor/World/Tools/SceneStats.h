// Scene statistics: the memory the level's models and textures take, each model and texture counted once.
#pragma once

#include <cstdint>

namespace Zint {

class World;

struct SceneMemoryStats {
    uint32_t textureBytes = 0;
    uint32_t normalMapBytes = 0;   // part of textureBytes
    uint32_t modelBytes = 0;
};

// Bytes a brush instance adds to the model memory.
inline constexpr uint32_t kBrushInstanceBytes = 1348;

// Brushes on a layer with flag bit 2 and brushes without a model instance are left out.
SceneMemoryStats GetMemoryStats(World& world);
// "Models used %d in %d kb.." and one line per distinct model, largest first.
void PrintUsedModels(World& world);

} // namespace Zint
