// The environment sample's cube map: the capture's sizes, the per-pixel post-processing, the mip chain,
// block compression (DXT1, DXT5) and the DDS cube file, written through a safe save and read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

struct Vector3;

enum EnvCubeFormat : uint16_t { ENV_FORMAT_ARGB = 0, ENV_FORMAT_DXT1 = 1, ENV_FORMAT_DXT5 = 2 };

// An image in 0xAARRGGBB, rows top first.
struct EnvImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;
};

// A cube map in memory: faces in Direct3D order (+X, -X, +Y, -Y, +Z, -Z), each with its mip levels
// (level 0 first), in ARGB.
struct EnvCube {
    uint32_t faceSize = 0;
    uint16_t format = ENV_FORMAT_DXT1;
    std::vector<EnvImage> levels[6];
};

// Pixels of a face size index (0 to 4 give 32 to 512; any other index 128).
uint32_t EnvFaceSizeOfIndex(uint16_t index);
// 0 "A8R8G8B8", 2 "DXT5", anything else "DXT1".
const char* EnvFormatName(uint16_t format);
// Levels down to 8 pixels: 32 gives 3, 512 gives 7.
uint32_t EnvMipLevelCount(uint32_t faceSize);
// Twice the face size when antialiased, else the face size.
uint32_t EnvRenderSize(uint32_t faceSize, bool antialiased);

// The capture's post-processing settings.
struct EnvPostProcess {
    float brightness[3] = {1.0f, 1.0f, 1.0f};
    float power = 1.0f;
    float saturation = 0.0f;
    float hue = 0.0f;   // only decides whether the pass runs
    bool IsNeeded() const;
    // Every pixel rewritten with alpha 0xFF (brightness, power, desaturation, each channel at most 1).
    void Apply(EnvImage& image) const;
};

// Halves (or scales) with a box average.
EnvImage BoxDownsample(const EnvImage& source, uint32_t width, uint32_t height);
// Fills levels 1.. of every face from level 0 down to the face size's level count.
void BuildEnvMipChain(EnvCube& cube);

// The DDS cube file's bytes (every face and level in the cube's format); empty for a cube whose faces
// are not complete.
std::vector<uint8_t> EncodeEnvCubeDds(const EnvCube& cube);
// Writes through a safe save (the old file stays when a write fails).
bool SaveEnvCubeDds(const EnvCube& cube, const std::string& path);
// Reads a DDS cube file back to ARGB; false (with the reason) for a file that is no cube map of a format
// this reader takes.
bool DecodeEnvCubeDds(const uint8_t* data, size_t size, EnvCube& out, std::string* error = nullptr);
bool LoadEnvCubeDds(const std::string& path, EnvCube& out, std::string* error = nullptr);

// The six capture directions in capture order, with their up vectors and Direct3D face numbers.
struct EnvCaptureFace {
    float direction[3];
    float up[3];
    int face;
};
extern const EnvCaptureFace kEnvCaptureFaces[6];

} // namespace Zint
