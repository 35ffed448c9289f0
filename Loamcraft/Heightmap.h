// The heightmap of a landscape: a regular grid of terrain heights over the quadtree's ground rectangle
// (row 0 at the largest z, column 0 at the smallest x), found by casting vertical rays at the level-0
// leaf meshes with the editor's ray collider; written as an HTMP chunk (appended to the landscape file
// or as an .hmp file of its own) and previewed as a greyscale image.
#pragma once

#include "Loamcraft/LandscapeQuadTree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint::Loamcraft {

inline constexpr uint32_t kHeightmapVersion = 0x100;
inline constexpr uint32_t kMaxHeightmapSide = 1024;

class HeightmapBuilder {
public:
    HeightmapBuilder();
    ~HeightmapBuilder();
    // True when the grid was filled (sides 1 to 1024 here, refused beyond).
    bool Build(const LandscapeQuadTree& tree, uint32_t width, uint32_t height);
    // Appends one HTMP chunk; false without a grid.
    bool Write(std::vector<uint8_t>& file) const;
    bool WriteFile(const std::string& path) const;
    // The greyscale image of the grid; false without a grid or when it cannot be written.
    bool WritePreview(const std::string& path) const;

    const std::vector<float>& Heights() const { return m_grid; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    // The 8-bit grey of a height in the preview.
    uint8_t PreviewGrey(float h) const;

private:
    struct LeafCollision;
    std::vector<float> m_grid;
    uint32_t m_width = 0, m_height = 0;
    Host::Point3 m_min, m_max;
    std::vector<std::unique_ptr<LeafCollision>> m_collisions;
};

// An 8-bit colour-mapped image (a grey ramp as the map), first row at the top; false when the file
// cannot be written.
bool WriteGreyscaleTga(const std::string& path, uint32_t width, uint32_t height, const uint8_t* pixels);

}  // namespace Zint::Loamcraft
