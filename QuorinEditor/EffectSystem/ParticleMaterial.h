// The look of a particle system: one texture, the texture frames (four corner coordinates each), the
// frame rate in texture frames per effect frame, the loop flag and the blend mode the particle
// renderer draws with.
#pragma once

#include "Kernel/String.h"

#include <cstdint>
#include <memory>

class IFileStream;

namespace Zint {

class IExporter;
class Texture;

enum ParticleBlendMode : int {
    PARTICLE_BLEND_OPAQUE = 0,
    PARTICLE_BLEND_ALPHA = 1,
    PARTICLE_BLEND_ADDITIVE = 2,
    PARTICLE_BLEND_UNSUPPORTED = 3,   // reported, then drawn as multiplicative
    PARTICLE_BLEND_MULTIPLY = 4,
    PARTICLE_BLEND_REFRACTED = 5,     // queued apart for the refracted pass
};

// Texture coordinates (u, v) of the quad's corners: lower left, lower right, upper right, upper left.
struct ParticleFrame {
    float uv[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
};

class ParticleMaterial {
public:
    static constexpr int kMaxNameLength = 256;       // stored lengths, the NUL included
    static constexpr int kMaxReferenceLength = 255;  // folder, file name and option together

    ParticleMaterial() = default;
    ~ParticleMaterial();
    ParticleMaterial(const ParticleMaterial&) = delete;
    ParticleMaterial& operator=(const ParticleMaterial&) = delete;

    void SetNumFrames(int n);
    // One default frame.
    void ResetFrames();
    int GetNumFrames() const { return m_NumFrames; }
    const ParticleFrame& GetFrame(int n) const { return m_Frames[n]; }
    ParticleFrame* GetFrames() { return m_Frames; }
    float GetFrameRate() const { return m_FrameRate; }
    void SetFrameRate(float rate) { m_FrameRate = rate; }
    bool IsLoopFrames() const { return m_LoopFrames; }
    void SetLoopFrames(bool loop) { m_LoopFrames = loop; }
    int GetBlendMode() const { return m_BlendMode; }
    void SetBlendMode(int mode) { m_BlendMode = mode; }

    // Stores the texture reference (null as "") and marks it for loading; loads it now when asked.
    void SetTexture(const char* name, bool loadNow);
    const char* GetTextureName() const { return m_TextureName.GetText(); }
    // True at once when nothing waits to load. Otherwise releases the texture and, with a name, loads
    // it through the render server: whether it came. Without a name it stays marked and gives true.
    bool LoadTexture();
    void ReleaseTexture();
    Texture* GetTexture() const { return m_Texture; }
    bool NeedsLoad() const { return m_NeedsLoad; }

    // The material block of an effect file; false (reported where a value is out of range) when the
    // block is cut short or damaged.
    bool Read(IFileStream* stream);
    // Reads a material block and writes it through the exporter value by value.
    static bool Convert(IFileStream* stream, IExporter* out);

private:
    Texture* m_Texture = nullptr;
    String m_TextureName;
    bool m_NeedsLoad = false;
    float m_FrameRate = 0.0f;
    int m_BlendMode = PARTICLE_BLEND_OPAQUE;
    ParticleFrame* m_Frames = nullptr;
    bool m_LoopFrames = false;
    int m_NumFrames = 0;
    std::unique_ptr<ParticleFrame[]> m_HeapFrames;
    ParticleFrame m_InlineFrame;
};

} // namespace Zint
