// Constants of the terrain body that the editor and the terrain exporter plug-in must agree on.
#pragma once

#include <cstdint>

namespace Zint::TerrainFormat {

inline constexpr uint32_t kVersion100 = 0x100;
inline constexpr uint32_t kVersion101 = 0x101;
inline constexpr uint32_t kVersion102 = 0x102;
inline constexpr uint32_t kWriteVersion = kVersion102;

// The word after the channel count (layer flags; bit value 2: vertex colours present). No reader acts
// on it; a terrain keeps the word it was read with, and a terrain made here writes this value.
inline constexpr uint32_t kDefaultLayerFlags = 3;

// Specular values of materials in bodies older than 0x101, which carry none: no specular colour, so
// such a terrain looks as it did before specular existed.
inline constexpr uint8_t kLegacySpecularColor[3] = {0, 0, 0};
inline constexpr float kLegacySpecularIntensity = 1.0f;
inline constexpr float kLegacySpecularPower = 10.0f;

inline constexpr uint32_t kMaxNameLength = 512;          // layer and normal-map names, with the NUL
inline constexpr uint32_t kMaxMaterialNameLength = 256;  // encoded material names, with the NUL
inline constexpr uint16_t kNoMaterial = 0xFFFF;

inline constexpr uint32_t kColorBlockVersion = 100;

} // namespace Zint::TerrainFormat
