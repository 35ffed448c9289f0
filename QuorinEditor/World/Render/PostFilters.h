// The post-filter settings of a level as the render path uses them: glow (bloom) factors and the sky's
// glow alpha, the SSAO parameters, the colour-table filter's volume texture and alpha. The values live
// in the World's PostFilterSettings (saved in the level's post-filter chunk); a pass whose resources
// cannot be made is only marked unavailable for this session, so a failed set-up never changes what
// the level saves or exports.
#pragma once

#include "World/World.h"

#include <cstdint>
#include <memory>

namespace Zint {

class BlurPostProcess;
class PixelShader;
class RenderManager;
class RenderServer;
class RenderTarget;
class Texture;
class VertexShader;

enum class PostPass : int { Hdr, Bloom, TableFilter, Ssao, Glow, Count };

class PostFilters {
public:
    explicit PostFilters(World& world) : m_World(world) {}
    ~PostFilters();
    PostFilters(const PostFilters&) = delete;
    PostFilters& operator=(const PostFilters&) = delete;

    // Glow factors and the sky's glow alpha (0 to 255).
    void SetPostFilterParams(float factor0, float factor1, float factor2, int skyFactor);
    void GetPostFilterParams(float* factor0, float* factor1, float* factor2, int* skyFactor) const;
    // Radius, Bias, Scale, Power: only the values whose pointer is given.
    void SetAmbientOcclusionParams(const float* radius, const float* bias, const float* scale, const float* power);
    void GetAmbientOcclusionParams(float* radius, float* bias, float* scale, float* power) const;
    // Loads name + "<volume=true,mips=none>"; anything but a volume texture is refused with a warning and
    // the current table stays. An empty or null name drops the table and empties the name.
    bool SetPostFilterVolumeTexture(RenderServer* server, const char* name);
    Texture* GetVolumeTexture() const { return m_Volume; }
    // The stored name is loaded again (after a level load or a device reset).
    bool ReloadVolumeTexture(RenderServer* server);

    // A pass whose resources failed this session; cleared on device reset and by ResetAvailability.
    void MarkUnavailable(PostPass pass) { m_Unavailable |= 1u << int(pass); }
    bool IsAvailable(PostPass pass) const { return !(m_Unavailable & (1u << int(pass))); }
    void ResetAvailability() { m_Unavailable = 0; }
    void ResetAvailability(PostPass pass) { m_Unavailable &= ~(1u << int(pass)); }

    // What the frame runs: the level's switch and the session's availability.
    bool IsBloomActive(bool hdrActive) const;
    bool IsTableFilterActive() const;
    bool IsSsaoActive() const;
    // The game export writes the sky's glow alpha only when it is not 255.
    bool ExportsGlowSky() const;

    const PostFilterSettings& GetSettings() const { return m_World.GetPostFilter(); }

private:
    void DropVolume();

    World& m_World;
    Texture* m_Volume = nullptr;
    uint32_t m_Unavailable = 0;
};

// Bloom of the whole picture: the current target copied, down-sampled to an eighth, blurred both ways
// and added back by its alpha (the frame's alpha carries the glow amount). Targets, the shared blur and
// the post-process vertex shader are made on first use.
class BloomPass {
public:
    BloomPass() = default;
    ~BloomPass();
    BloomPass(const BloomPass&) = delete;
    BloomPass& operator=(const BloomPass&) = delete;

    // False, with its warning, when a target, the blur or the vertex shader cannot be had.
    bool Init(RenderServer& server);
    // Over the server's current target (or the back buffer); showOnly: the bloom replaces the picture.
    // False when it could not run.
    bool Render(RenderServer& server, bool showOnly);
    // The glow list alone: the current picture copied (into hdrCopy while HDR is active, else the
    // post-filter target), the target cleared to black, the glow list drawn, blurred into bloom 0 and
    // added to the copy by "ps:PostAdditive.psh". False when it could not run (the list is then drawn
    // plainly by the caller).
    bool RenderGlow(RenderServer& server, RenderManager& manager, RenderTarget* hdrCopy);
    void Release();

    RenderTarget* GetPostFilterTarget() const { return m_PostFilterTarget.get(); }
    // The current picture copied into the post-filter target (made in the picture's size and format);
    // null, with the target's warning when it cannot be made, or when the copy fails.
    RenderTarget* CopyPicture(RenderServer& server, bool linear);
    RenderTarget* GetBloomTarget(int i) const { return m_Bloom[i & 1].get(); }

private:
    bool MakeTarget(std::unique_ptr<RenderTarget>& target, uint32_t width, uint32_t height);

    std::unique_ptr<RenderTarget> m_PostFilterTarget;
    std::unique_ptr<RenderTarget> m_Bloom[2];
    BlurPostProcess* m_Blur = nullptr;
    VertexShader* m_PostProcessVS = nullptr;
    PixelShader* m_PostAdditivePS = nullptr;
    RenderServer* m_Server = nullptr;
};

} // namespace Zint
