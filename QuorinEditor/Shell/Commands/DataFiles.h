// The small files the document writes and reads itself: the vector map (.qvm), the grass vision map
// (.gvl), the converted head animation script (.head) and the bad-points file of a path test (.err).
// Writers build the bytes in memory; the commands save them through the safe save.
#pragma once

#include "math/Vector3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

// ---- vector map ----
struct VectorMapArea {
    uint8_t settings[4] = {};
    uint32_t value = 0;
    int32_t firstVertex = 0, firstIndex = 0;
    uint16_t vertexCount = 0, triangleCount = 0;
    Vector3 min, max;
};
inline constexpr size_t kMaxVectorMapVertices = 65535;   // the indices are 16 bits wide
// False (nothing made) with more vertices than 16-bit indices reach. With `trace`, also the bytes of
// its type-trace side file.
bool BuildVectorMapFile(const std::vector<Vector3>& vertices, const std::vector<uint16_t>& indices,
                        const std::vector<VectorMapArea>& areas, std::vector<uint8_t>& out,
                        std::vector<uint8_t>* trace = nullptr);
// Builds the vector map and saves it with its side file (the path with ".meta" appended); both are
// replaced, or both keep their old contents. False when the map is refused or a file cannot be saved.
bool SaveVectorMapFiles(const std::string& path, const std::vector<Vector3>& vertices,
                        const std::vector<uint16_t>& indices, const std::vector<VectorMapArea>& areas);

// ---- type-trace side files (Kernel/BufferedExporter.h) ----
// Saves a data file and its side file beside it (the path with ".meta" appended): both are replaced,
// or neither.
bool SaveTracedFile(const std::string& path, const std::vector<uint8_t>& data, const std::vector<uint8_t>& trace);

// ---- grass vision map ----
struct GrassVisionArea {
    Vector3 min, max;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> texels;   // row-major A8R8G8B8, width x height
};
inline constexpr size_t kMaxGrassVisionAreas = 255;   // the count is one byte
// False with more areas than the count byte holds or a texture smaller than its size.
bool BuildGrassVisionFile(const std::vector<GrassVisionArea>& areas, std::vector<uint8_t>& out);

// ---- head animation ----
struct HeadAnimation {
    uint32_t header = 0;
    struct Sample {
        float time, first, second;
    };
    std::vector<Sample> samples;
};
// Reads the script: an integer header, then lines of three numbers; times become relative to the
// first line. A line that does not read as three numbers ends the reading: false with its line
// number in `badLine` (the samples before it are kept).
bool ParseHeadAnimScript(const std::string& text, HeadAnimation& out, int* badLine);
void BuildHeadAnimFile(const HeadAnimation& anim, std::vector<uint8_t>& out, std::vector<uint8_t>* trace = nullptr);

// ---- bad points ----
struct BadPoint {
    std::string name;
    Vector3 point;
};
inline constexpr uint32_t kMaxBadPointName = 255;
// Reads records until one cannot be read whole. A name longer than 255 bytes or reaching past the end
// of the file ends the reading: false (the records before it are kept).
bool ParseBadPoints(const std::vector<uint8_t>& bytes, std::vector<BadPoint>& out);

// A host file's bytes (at most `limit`); false when it cannot be opened or is larger.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t limit);

} // namespace Zint
