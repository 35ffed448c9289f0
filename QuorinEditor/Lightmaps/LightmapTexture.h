// The lightmap compiler's working image: a rectangle of lumels, each an RGB triple of floats (red in x),
// with an optional byte and an optional float alpha channel; the operations that combine, filter and
// convert the passes of a bake, and its TGA files. Row 0 is the top row; lumel (x, y) is at x + y x width.
//
// The range of the values depends on the stage: 0..1 after a load, any size from the lumel renderer,
// whole numbers 0..255 after ToByteRange (the form SaveTga and the byte-range operations expect).
#pragma once

#include "Kernel/Report.h"
#include "math/Vector3.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace Zint {

// 0.299 R + 0.587 G + 0.114 B.
inline float Luminance(const Vector3& c) { return 0.299f * c.x + 0.587f * c.y + 0.114f * c.z; }

class LightmapTexture {
public:
    // Largest side of a texture that is created or read.
    static constexpr int kMaxExtent = 16384;
    // No expected size for Load.
    static constexpr int kAnySize = -1;

    LightmapTexture() = default;
    LightmapTexture(const LightmapTexture&) = delete;
    LightmapTexture& operator=(const LightmapTexture&) = delete;

    // Every channel 0. The alpha arrays stay when the lumel count is the same, else they go. A size
    // of 0 or less, or above kMaxExtent, is reported and leaves the texture without lumels (false).
    bool Create(int width, int height, int tag);
    // Reads an image file (any format the image layer reads, converted to 8-bit RGB, each channel
    // byte / 255) into a texture without pixels; false, the texture unchanged, when the file does not
    // read, has another size than an expected one, is larger than kMaxExtent a side or there is no
    // render device.
    bool Load(const char* path, int expectedWidth = kAnySize, int expectedHeight = kAnySize);
    // The same into the lumels of this texture; the file must have exactly its size.
    bool LoadPixels(const char* path);
    std::unique_ptr<LightmapTexture> Clone() const;

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetPixels() const { return m_Pixels; }
    int GetTag() const { return m_Tag; }
    float GetInvWidth() const { return m_InvWidth; }
    float GetInvHeight() const { return m_InvHeight; }
    Vector3* GetData() { return m_Data.get(); }
    const Vector3* GetData() const { return m_Data.get(); }
    uint8_t* GetByteAlpha() { return m_ByteAlpha.get(); }
    const uint8_t* GetByteAlpha() const { return m_ByteAlpha.get(); }
    float* GetFloatAlpha() { return m_FloatAlpha.get(); }
    const float* GetFloatAlpha() const { return m_FloatAlpha.get(); }

    // The centre of lumel (x, y) in centred texture coordinates, both -0.5..0.5, u to the right and v
    // upwards (the top row has the largest v).
    void GetLumelCenter(int x, int y, float& u, float& v) const
    {
        ZINT_ASSERT(x >= 0 && x < m_Width);
        ZINT_ASSERT(y >= 0 && y < m_Height);
        u = float(2 * x + 1) * m_HalfInvWidth - 0.5f;
        v = 0.5f - float(2 * y + 1) * m_HalfInvHeight;
    }
    // A lumel outside is reported and the nearest lumel written.
    void SetPixel(int x, int y, float r, float g, float b)
    {
        ZINT_ASSERT(x >= 0 && x < m_Width);
        ZINT_ASSERT(y >= 0 && y < m_Height);
        if (!m_Data)
            return;
        m_Data[size_t(std::clamp(x, 0, m_Width - 1)) + size_t(std::clamp(y, 0, m_Height - 1)) * size_t(m_Width)] =
            Vector3{r, g, b};
    }
    const Vector3& GetPixel(int x, int y) const
    {
        return m_Data[size_t(std::clamp(x, 0, m_Width - 1)) + size_t(std::clamp(y, 0, m_Height - 1)) * size_t(m_Width)];
    }

    // Lumel by lumel with a texture of the same size (another size is reported and does nothing).
    void Add(const LightmapTexture& texture);
    void Multiply(const LightmapTexture& texture);
    // The other lumel's luminance added to each channel; nothing for another size.
    void AddLuminance(const LightmapTexture& texture);

    // Each channel into 0..1; a NaN stays.
    void Saturate();
    // Each channel into 0..1, times 255, truncated; a float alpha into 0..1 and times 255, not truncated.
    void ToByteRange();
    // The colour added, each channel then into 0..255.
    void AddColor(float r, float g, float b);
    // w = 1 - R / 255 of each lumel moves every channel c by w (target - c): dark lumels take the colour.
    void BlendToColor(float r, float g, float b);
    // c = 255 (c / 255)^(1 / gamma).
    void ApplyGamma(float gamma);
    // c = 255 (1 - e^(-exposure c / 255)); the unit form c = 1 - e^(-exposure c) for textures in 0..1.
    void ApplyExposure(float exposure);
    void ApplyExposureUnit(float exposure);
    // Hue + hueShift x 360, saturation x (saturationShift + 1) up to 1, value x (valueShift + 1) up to
    // 255, back to whole bytes.
    void AdjustHsv(float hueShift, float saturationShift, float valueShift);

    // A byte alpha of the truncated luminance (channels in 0..255).
    void MakeAlphaFromLuminance();
    // A float alpha of wr R + wg G + wb B of a texture of the same size; none for another size.
    void MakeAlphaFromTexture(const LightmapTexture& texture, float wr, float wg, float wb);

    // An uncompressed TGA of the integer parts of the channels (0..255), 32 bits when an alpha array
    // exists (the byte alpha first, else the float alpha's integer part). False when the file cannot
    // be written; an old file then stays.
    bool SaveTga(const char* path) const;
    // A 24-bit TGA of a texture in 0..1: each channel clamped, times 255, truncated.
    bool SaveTgaClamped(const char* path) const;

private:
    // Sizes, lumel count and inverse sizes for new lumels; alpha arrays of another count go.
    void SetSize(int width, int height, std::unique_ptr<Vector3[]> data);

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Pixels = 0;
    int32_t m_Tag = -1;
    float m_InvWidth = 0.0f, m_InvHeight = 0.0f;
    float m_HalfInvWidth = 0.0f, m_HalfInvHeight = 0.0f;
    std::unique_ptr<Vector3[]> m_Data;
    std::unique_ptr<uint8_t[]> m_ByteAlpha;
    std::unique_ptr<float[]> m_FloatAlpha;
};

// Writes width x height pixels of 4 bytes each (red, green, blue, alpha; row 0 first) as an
// uncompressed TGA of 24 bits (the fourth byte dropped) or 32. Any other depth, a size that does not
// fit the header or no pixels: false, and an existing file is left untouched.
bool WriteTgaFile(const char* path, int width, int height, const uint8_t* pixels, int depth);

} // namespace Zint
