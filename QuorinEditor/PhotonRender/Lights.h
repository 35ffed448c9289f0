// The renderer's lights: the sun and point lights. p is the surface point, g its geometric and h its
// shading normal, both facing the viewer.
#pragma once

#include "PhotonRender/BakeContext.h"
#include "PhotonRender/Ray.h"

#include <cstdint>
#include <vector>

namespace Zint {

class MersenneTwister;
class Scene;

namespace photon {

class ISurfaceSampler;

class ILight {
public:
    virtual const Vector3& GetPower() const = 0;
    virtual bool UsesSampler() const { return false; }
    virtual Ray EmitPhoton(MersenneTwister& random) const = 0;
    // Appends the light's contribution at the point.
    virtual void Illuminate(const BakeRenderContext& context, const Scene& scene, const Vector3& p, const Vector3& g,
                            const Vector3& h, ISurfaceSampler* sampler, std::vector<LightSample>& samples) const = 0;
    // Appends how much of the light reaches the point.
    virtual void Visibility(const BakeRenderContext& context, const Scene& scene, const Vector3& p, const Vector3& g,
                            const Vector3& h, ISurfaceSampler* sampler, std::vector<LightSample>& samples) const
    {
        (void)context, (void)scene, (void)p, (void)g, (void)h, (void)sampler, (void)samples;
    }
    // The direction toward the light and the light arriving from it; false when none arrives.
    virtual bool GetIncidentLight(const BakeRenderContext& context, const Scene& scene, const Vector3& p,
                                  const Vector3& g, const Vector3& h, Vector3& direction, Vector3& color) const
    {
        (void)context, (void)scene, (void)p, (void)g, (void)h, (void)direction, (void)color;
        return false;
    }
    virtual ~ILight() = default;

    // The low byte says whether the light casts shadows; point lights carry the light object's flag
    // bits from bit 13 upward in bits 8 and above.
    uint32_t m_Flags = 0;
    int32_t m_PhotonCount = 10000;

    bool CastsShadows() const { return (m_Flags & 0xFFu) != 0; }
};

// The sun: parallel light toward m_Direction; photons start in a box 3000 units toward the sun.
class DirectionalLight final : public ILight {
public:
    DirectionalLight(const Vector3& direction, const Vector3& color, float energy, bool castsShadows);

    const Vector3& GetPower() const override { return m_Power; }
    Ray EmitPhoton(MersenneTwister& random) const override;
    void Illuminate(const BakeRenderContext& context, const Scene& scene, const Vector3& p, const Vector3& g,
                    const Vector3& h, ISurfaceSampler* sampler, std::vector<LightSample>& samples) const override;
    void Visibility(const BakeRenderContext& context, const Scene& scene, const Vector3& p, const Vector3& g,
                    const Vector3& h, ISurfaceSampler* sampler, std::vector<LightSample>& samples) const override;

    Vector3 m_Center;
    Vector3 m_HalfExtent{50.0f, 50.0f, 50.0f};
    Vector3 m_Direction;   // toward the sun
    Vector3 m_Color;
    Vector3 m_Power;
    float m_ShadowIntensity = 0.0f;

private:
    bool Blocked(const BakeRenderContext& context, const Scene& scene, const Vector3& p, const Vector3& g) const;
};

// A point light fading linearly to nothing at its range.
class PointLight final : public ILight {
public:
    PointLight(const Vector3& position, const Vector3& power, const Vector3& color, float unused, uint32_t flags);

    const Vector3& GetPower() const override { return m_Power; }
    Ray EmitPhoton(MersenneTwister& random) const override;
    void Illuminate(const BakeRenderContext& context, const Scene& scene, const Vector3& p, const Vector3& g,
                    const Vector3& h, ISurfaceSampler* sampler, std::vector<LightSample>& samples) const override;
    void Visibility(const BakeRenderContext& context, const Scene& scene, const Vector3& p, const Vector3& g,
                    const Vector3& h, ISurfaceSampler* sampler, std::vector<LightSample>& samples) const override;
    bool GetIncidentLight(const BakeRenderContext& context, const Scene& scene, const Vector3& p, const Vector3& g,
                          const Vector3& h, Vector3& direction, Vector3& color) const override;

    Vector3 m_Position;
    Vector3 m_Power;
    Vector3 m_ColorPi;   // colour x pi
    float m_Range = 1.0f;
    float m_Scale = 1.0f;

private:
    bool Visible(const BakeRenderContext& context, const Scene& scene, const Vector3& p, const Vector3& g) const;
};

} // namespace photon
} // namespace Zint
