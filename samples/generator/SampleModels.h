// The sample game's models and their textures: a floor slab, a column and a crate, each a few boxes
// with one textured material.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Zint {

// Model names as brushes store them (relative to the game's models folder).
inline constexpr const char* kSampleSlabModel = "slab.zmf";
inline constexpr const char* kSampleColumnModel = "column.zmf";
inline constexpr const char* kSampleCrateModel = "crate.zmf";

// The collision sets of each sample model (from two on, the AI generators take a brush for a solid).
inline constexpr int kSampleCollisionSets = 2;

// The files in archive form: entry name ("Models\\slab.zmf", "Textures\\stone.bmp", ...) and bytes.
std::vector<std::pair<const char*, std::string>> SampleModelFiles();

// The model file of one of the names above; empty for any other name.
std::string SampleModelFile(const std::string& name);

// A `size` x `size` 24-bit bitmap of one colour (0xRRGGBB).
std::string FlatBitmap(uint32_t size, uint32_t rgb);

} // namespace Zint
