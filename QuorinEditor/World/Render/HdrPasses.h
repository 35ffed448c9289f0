// HDR rendering: the scene is drawn into a floating-point main target (half floats, else full floats),
// then a bright pass at half size, a blur at an eighth and the final tone pass bring it to the back
// buffer. The tone map and its exposure are the final pass shader's ("ps:HDRFinalPass.psh", made with
// variant key 32 when the format cannot be filtered or blended).
#pragma once

#include "World/Render/WorldRenderer.h"

#include <cstdint>
#include <memory>

namespace Zint {

class BlurPostProcess;
class PixelShader;
class RenderServer;
class RenderTarget;
class Texture;
class VertexShader;

class HdrPasses : public IHdrTargets {
public:
    static constexpr uint32_t kUnfilterableKey = 32;

    explicit HdrPasses(RenderServer* server = nullptr) : m_Server(server) {}
    ~HdrPasses() override;
    HdrPasses(const HdrPasses&) = delete;
    HdrPasses& operator=(const HdrPasses&) = delete;

    void SetServer(RenderServer* server);

    // The main, bright, down-sample and blur targets exist, the main target can be read (or has its
    // resolve copy), is multisampled like the back buffer (or has its own depth) and has its size.
    bool CheckTargets() override;
    // Makes what is missing; false, with its warning, when HDR cannot run.
    bool CreateTargets(uint32_t width, uint32_t height) override;
    RenderTarget* GetMainTarget() override { return m_Main.get(); }
    // The end of the frame: RenderFinal, then Present.
    void Resolve() override;
    void ReleaseTargets() override;
    // The bright pass, the blur and the final pass; the final pass draws into the back buffer, or back
    // into the main target when that has a depth surface of its own (Present then shows it).
    void RenderFinal();
    // With a depth surface of its own, the main target drawn onto the back buffer; else nothing.
    void Present();

    // The readable picture of the main target: its texture, or the resolve copy (made here).
    Texture* ReadableSource();
    RenderTarget* GetResolveTarget() const { return m_Resolve.get(); }
    RenderTarget* GetBrightTarget() const { return m_Bright.get(); }
    RenderTarget* GetDownsampleTarget() const { return m_Downsample.get(); }
    D3DFORMAT GetFormat() const { return m_Format; }
    bool IsFilterable() const { return m_Filterable; }
    bool HasOwnDepth() const;

    // The first of A16B16G16R16F and A32B32G32R32F the device renders into, preferring formats that blend
    // after the pixel shader (filterable); D3DFMT_UNKNOWN when none.
    static D3DFORMAT ChooseFormat(RenderServer& server, bool& filterable);

private:
    bool MakeTarget(std::unique_ptr<RenderTarget>& target, uint32_t width, uint32_t height, const char* warning);
    bool LoadShaders();
    bool InitBlur();
    void ReleaseShaders();
    bool BackBufferMultisampled(D3DMULTISAMPLE_TYPE& type) const;

    RenderServer* m_Server = nullptr;
    std::unique_ptr<RenderTarget> m_Main, m_Resolve, m_Bright, m_Downsample, m_Blur;
    D3DFORMAT m_Format = D3DFMT_UNKNOWN;
    bool m_Filterable = false;
    bool m_Resolved = false;   // the resolve copy holds this frame's picture
    PixelShader* m_BrightPS = nullptr;
    PixelShader* m_FinalPS = nullptr;
    VertexShader* m_PostProcessVS = nullptr;
    BlurPostProcess* m_BlurPass = nullptr;
};

} // namespace Zint
