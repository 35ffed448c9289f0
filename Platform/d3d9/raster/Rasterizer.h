// The software device's rasteriser: resolved draws become pixels by the device's own rules (pixel centres
// at integers, top-left fill, counter-clockwise culled by default), with clipping, perspective-correct
// attributes, depth, alpha test, blending, write mask, fog, the fixed-function texture stages and the
// shader interpreter.
// Triangles are filled screen tile by screen tile, the tiles on several threads. Present can write the
// frame as a PNG.
#pragma once

#include "Platform/d3d9/device/SoftD3D.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint::D3D9 {

// The device creation flag that keeps computation on the application's thread: a device made with it
// sets a rasteriser given to SetDrawBackend to one thread.
inline constexpr DWORD kRasterOnCallingThread = 0x2000;

class Rasterizer final : public IDrawBackend {
public:
    Rasterizer();
    ~Rasterizer() override;
    // Draws of filled triangles into the same target are kept and filled together, tile by tile on the
    // threads, until Flush (which the device calls before a surface is read or written) or until many
    // are kept; the pixels are those of drawing each one at once.
    void Draw(const ResolvedDraw& draw) override;
    void Flush() override;
    // On the threads that fill the tiles (the kept draws stay kept).
    void Parallel(size_t n, const std::function<void(size_t)>& work) override;

    // Pixels that passed every test and were written (the kept draws filled first), and triangles set
    // up, since the start.
    uint64_t PixelsWritten() const;
    uint64_t TrianglesDrawn() const { return m_triangles; }
    // Kept for callers of the former shader approximation: shaders run in the interpreter, so this
    // colour no longer changes a pixel.
    void SetShaderAmbient(float r, float g, float b) { m_ambient[0] = r, m_ambient[1] = g, m_ambient[2] = b; }
    const float* ShaderAmbient() const { return m_ambient; }

    // Threads that fill a draw's screen tiles, the calling thread included: 1 keeps everything on the
    // calling thread, 0 takes the default (ZINT_RASTER_THREADS, else the machine's cores). The pixels
    // are the same for every count.
    void SetThreads(unsigned threads);
    unsigned Threads() const;
    // Whether draws of filled triangles set up their triangles in chunks on the threads (the default) or
    // all on the calling thread, batch by batch; the pixels are the same either way.
    void SetChunkedSetup(bool on);
    // Whether the common fixed-function draw (one simple texture stage, 24-bit depth, a 32-bit target
    // written whole) takes its own fill loop and straight-line pixel shaders run as flat programs (the
    // default), or the general loop and the interpreter take them; the pixels are the same.
    void SetFastPaths(bool on);
    // The side of a screen tile in pixels (a power of two from 8 to 256; others are rounded into it).
    void SetTileSize(unsigned pixels);
    unsigned TileSize() const { return m_tileSize; }

    // Seconds spent since the start: in Draw, and within it in the phases of draws set up in chunks on the
    // threads (vertices and set-up, sorting into tiles, filling the tiles).
    struct Times {
        double draw = 0, setup = 0, sort = 0, fill = 0;
    };
    Times PhaseTimes() const;

    uint64_t m_pixels = 0;
    uint64_t m_triangles = 0;

private:
    struct Tiles;
    float m_ambient[3] = {1, 1, 1};
    unsigned m_tileSize = 64;
    std::unique_ptr<Tiles> m_tiles;
    double m_drawSeconds = 0;
    bool m_fastPlain = true;
};

// Writes rows of ARGB pixels (top first) as an 8-bit RGBA PNG; the alpha is kept unless `opaque`.
// False with a message when the file cannot be written.
bool WritePng(const std::string& path, const uint32_t* argb, UINT width, UINT height, bool opaque,
              std::string* error = nullptr);
// Reads a PNG back into ARGB rows. False with a message for a file that is missing or not a PNG.
bool ReadPng(const std::string& path, std::vector<uint32_t>& argb, UINT& width, UINT& height,
             std::string* error = nullptr);

// Where Present writes each frame as "frame-NNNNNN.png": the directory set here, else the environment's
// ZINT_PRESENT_PNG; empty writes nothing.
void SetPresentPngDirectory(const std::string& directory);
std::string PresentPngDirectory();
// Called by Present with the frame it copied; writes the PNG when a directory is set.
void OnPresentFrame(const uint32_t* argb, UINT width, UINT height);

} // namespace Zint::D3D9
