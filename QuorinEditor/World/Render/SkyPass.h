// The sky: drawn after the opaque scene at the far end of the depth range, writing the frame's alpha
// (the glow amount the bloom reads), and the sun's lens flare after the post filters. What draws it is
// an IRenderSky; a subsystem may register its own, else the level's sky-box settings are drawn.
#pragma once

#include "math/Matrix.h"
#include "math/Vector3.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Zint {

class RenderServer;
class Texture;
class World;

class IRenderSky {
public:
    virtual ~IRenderSky() = default;
    virtual bool HasSky(World& world) const = 0;
    // Into the current target with the given matrices; alpha goes into the frame's alpha channel.
    virtual void DrawSky(World& world, const Matrix& projection, const Matrix& view, uint8_t alpha,
                         const Vector3& sunDirection) = 0;
    // 0 to 1; the flare is drawn only above 0.
    virtual float GetFlareAlpha(World& world) const = 0;
    virtual void DrawFlare(World& world, const Matrix& view) = 0;
    virtual void ReleaseRenderResources() = 0;
};

namespace Detail {
inline IRenderSky*& RenderSkySlot()
{
    static IRenderSky* s_Sky = nullptr;
    return s_Sky;
}
} // namespace Detail

// Not owned; null removes it.
inline void SetRenderSky(IRenderSky* sky) { Detail::RenderSkySlot() = sky; }
inline IRenderSky* GetRenderSky() { return Detail::RenderSkySlot(); }

// The level's sky-box settings: five faces (top and the four sides) of a box around the eye, of the
// settings' size and scale, with their face textures; a face whose texture is missing is shaded from
// the zenith to the horizon (the fog colour). The flare is a quad facing the eye at the flare
// position with the lens-flare texture, added by its alpha.
class SkyBoxDrawer : public IRenderSky {
public:
    explicit SkyBoxDrawer(RenderServer& server) : m_Server(server) {}
    ~SkyBoxDrawer() override;
    SkyBoxDrawer(const SkyBoxDrawer&) = delete;
    SkyBoxDrawer& operator=(const SkyBoxDrawer&) = delete;

    bool HasSky(World& world) const override;
    void DrawSky(World& world, const Matrix& projection, const Matrix& view, uint8_t alpha,
                 const Vector3& sunDirection) override;
    float GetFlareAlpha(World& world) const override;
    void DrawFlare(World& world, const Matrix& view) override;
    void ReleaseRenderResources() override;

private:
    struct Slot {
        std::string name;
        Texture* texture = nullptr;
        bool tried = false;
    };
    // The texture of a name, loaded once per name (null when it cannot be).
    Texture* Use(Slot& slot, const char* name);
    void Drop(Slot& slot);

    RenderServer& m_Server;
    Slot m_Faces[3];   // top, front and back, left and right
    Slot m_Flare;
};

class SkyPass {
public:
    static constexpr float kFarDepth = 1.0000041f;

    SkyPass() = default;
    ~SkyPass();
    SkyPass(const SkyPass&) = delete;
    SkyPass& operator=(const SkyPass&) = delete;

    // The projection with its depth terms replaced, so that what it draws lies at the far end of the
    // depth range.
    static Matrix FarProjection(const Matrix& projection);
    // The alpha the sky writes: the level's sky glow while bloom is on, else 255.
    static uint8_t SkyAlpha(bool glowEnabled, uint32_t glowSky);

    // The registered sky, else the level's sky box (made on first use).
    IRenderSky& Sky(RenderServer& server);
    // Draws the sky into the current target; clipped: the reflection view's clip plane is switched off
    // for the sky and on again afterwards. False when there is no sky to draw.
    bool Render(RenderServer& server, World& world, const Matrix& view, const Matrix& projection, uint8_t alpha,
                bool clipped);
    // The sun flare at the far end of the depth range; false when there is none.
    bool RenderFlare(RenderServer& server, World& world, const Matrix& view, const Matrix& projection);
    void Release();

private:
    std::unique_ptr<SkyBoxDrawer> m_Default;
};

} // namespace Zint
