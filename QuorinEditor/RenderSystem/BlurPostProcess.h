// The blur post-process: a separable Gaussian blur of 5 or 9 taps, a 4x downsample and four-sample
// filters, each drawn with the render server's full-screen quad into the current render target.
#pragma once

#include "RenderSystem/Shaders/ShaderObjects.h"

#include <cstdint>

namespace Zint {

class RenderServer;
class Texture;

enum : int { BLUR_HORIZONTAL = 0, BLUR_VERTICAL = 1 };

inline constexpr uint32_t kBlurPostProcessId = 0x424C5552u; // 'BLUR'

class BlurPostProcess final : public ITexturePostProcess {
public:
    static constexpr int kMaxSideTaps = 5;

    BlurPostProcess() = default;
    ~BlurPostProcess() override;
    BlurPostProcess(const BlurPostProcess&) = delete;
    BlurPostProcess& operator=(const BlurPostProcess&) = delete;

    // Loads the shaders and computes the weights of sigma 2.7 for 9 taps; false without the
    // four-tap shaders. Missing Gaussian or downsample shaders only disable those passes.
    bool Init();
    uint32_t GetId() const override { return kBlurPostProcessId; }
    void OnDeviceLost() override {}
    void OnDeviceReset(IDirect3DDevice9*) override {}

    // The four-tap filter with the rotated or diagonal pattern, with its shader and sampler set-up.
    void Apply(Texture* texture, float width, float height);
    void SetFilterParams(float offsetScale, int rotated)
    {
        m_OffsetScale = offsetScale;
        m_Rotated = rotated;
    }
    void SetFilterMode(int mode) { m_FilterMode = mode; }
    // Recomputes the weight constants for the current number of taps.
    void ComputeWeights(float sigma);
    void SetNumTaps(uint16_t taps) { m_NumTaps = taps; }
    uint16_t GetNumTaps() const { return m_NumTaps; }
    const float (*GetWeights() const)[4] { return m_Weights; }
    // One separable pass into the current render target; pixelShader null: the direction's own.
    void Blur(int direction, Texture* texture, bool upload, PixelShader* pixelShader = nullptr);
    void Downsample(Texture* source);
    void BeginPass();
    void EndPass();
    void FourTapFilter(Texture* texture, float width, float height);
    void ClampSampler0();
    void WrapSampler0();
    // The four offsets (u, v, 0, 0) of a pattern: 0 vertical, 1 horizontal, else rotated or diagonal.
    void FourTapOffsets(int mode, float width, float height, float out[4][4]) const;

private:
    bool LoadShaders(RenderServer* rs);
    void SetAddressing(int samplers, uint32_t mode);
    bool DrawFourTap(Texture* texture, float width, float height, int mode, bool setUp);
    // Width and height of the current render target, else of the back buffer.
    static void TargetSize(RenderServer* rs, float& width, float& height);

    PixelShader* m_PixelShader_1_1 = nullptr;
    VertexShader* m_VertexShader_1_1 = nullptr;
    float m_OffsetScale = 0.5f;
    int32_t m_Rotated = 0;
    int32_t m_FilterMode = 2;
    PixelShader* m_GaussPixel[2] = {};
    VertexShader* m_GaussVertex[2] = {};
    PixelShader* m_DownsamplePixel = nullptr;
    VertexShader* m_DownsampleVertex = nullptr;
    uint16_t m_NumTaps = 5;
    float m_Weights[2][4] = {};
    int m_ServerRefs = 0; // server references of the shaders, given back while the blur lives
};

// Gaussian weights w(0..n-1) of one side of a blur of `taps` (5 or 9) taps, normalised so that
// w(0) + 2 (w(1) + ... + w(n-1)) = 1; n, or 0 for another tap count.
int ComputeBlurWeights(float sigma, int taps, float* out);

// Sets the render server hook that makes and initialises the blur, keeping the other hooks.
void InstallBlurPostProcessHook();

} // namespace Zint
