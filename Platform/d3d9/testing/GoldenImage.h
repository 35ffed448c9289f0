// Golden images for the tests that draw through the rasteriser: a frame compared pixel for pixel with a
// PNG in the repository. ZINT_UPDATE_GOLDEN=1 writes the PNG anew instead (look at it before committing);
// on a mismatch this run's image is written to the temporary folder beside the report.
#pragma once

#include "Platform/d3d9/device/SoftD3D.h"
#include "Platform/d3d9/raster/Rasterizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace Zint::D3D9::Testing {

// The rows of a 32-bit surface as ARGB with the alpha set, as an X8R8G8B8 back buffer shows them.
inline std::vector<uint32_t> OpaquePixels(const SurfaceView& view)
{
    std::vector<uint32_t> out(size_t(view.width) * view.height);
    for (UINT y = 0; y < view.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(view.bits + size_t(y) * view.pitch);
        for (UINT x = 0; x < view.width; ++x)
            out[size_t(y) * view.width + x] = row[x] | 0xFF000000u;
    }
    return out;
}

// `path` is relative to the repository root, e.g. "Platform/d3d9/raster/tests/golden/raster_lines.png".
inline void ExpectGolden(const std::string& path, const std::vector<uint32_t>& pixels, UINT width, UINT height)
{
    ASSERT_EQ(pixels.size(), size_t(width) * height);
    const std::filesystem::path file = std::filesystem::path(ZINT_SOURCE_DIR) / path;
    const char* update = std::getenv("ZINT_UPDATE_GOLDEN");
    if (update && *update == '1') {
        std::filesystem::create_directories(file.parent_path());
        std::string error;
        ASSERT_TRUE(WritePng(file.string(), pixels.data(), width, height, false, &error)) << error;
        return;
    }
    std::vector<uint32_t> golden;
    UINT gw = 0, gh = 0;
    std::string error;
    ASSERT_TRUE(ReadPng(file.string(), golden, gw, gh, &error)) << error;
    ASSERT_EQ(gw, width) << file;
    ASSERT_EQ(gh, height) << file;
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < golden.size(); ++i)
        if (golden[i] != pixels[i] && differ++ == 0)
            first = i;
    if (differ) {
        const std::string actual =
            (std::filesystem::temp_directory_path() / (file.stem().string() + "-actual.png")).string();
        WritePng(actual, pixels.data(), width, height, false);
        ADD_FAILURE() << differ << " pixels differ from " << file << ", first at (" << first % width << ", "
                      << first / width << "); this run's image: " << actual;
    }
}

} // namespace Zint::D3D9::Testing
