// The commands that start the terrain's face tools and texture painting in the view.
#pragma once

#include <cstdint>

namespace Zint {

class DocumentCommands;

inline constexpr uint32_t ID_TERRAIN_FLIP_FACES = 33070;
inline constexpr uint32_t ID_TERRAIN_TURN_EDGES = 33071;
inline constexpr uint32_t ID_TERRAIN_DELETE_FACES = 33072;
inline constexpr uint32_t ID_TERRAIN_TESSELATE = 33073;
inline constexpr uint32_t ID_TERRAIN_COLLAPSE = 33074;
inline constexpr uint32_t ID_TERRAIN_PAINT_TEXTURE = 33075;

void BindTerrainToolCommands(DocumentCommands& commands);

} // namespace Zint
