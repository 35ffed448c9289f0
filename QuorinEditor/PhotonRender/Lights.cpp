/*
 * Turns a sun and a point light into photon start rays, direct-light samples and shadow tests.
 * Illuminate and Visibility each append exactly one sample per call, black where nothing arrives,
 * so a caller can count on one entry per light. The cheap tests, facing and range, come before the
 * shadow ray, which goes through one private helper per light that also counts it. The lights are
 * only read here; the random stream and the counters come from the caller, and the counters may be
 * absent.
 */
#include "PhotonRender/Lights.h"

#include "PhotonRender/MersenneTwister.h"
#include "PhotonRender/Scene.h"
#include "PhotonRender/Shading.h"

#include <cmath>

namespace Zint::photon {

namespace {
const Vector3 kBlack;

void CountShadowRay(const BakeRenderContext& context)
{
    if (context.m_Statistics)
        ++context.m_Statistics->m_ShadowRays;
}
} // namespace

DirectionalLight::DirectionalLight(const Vector3& direction, const Vector3& color, float energy, bool castsShadows)
    : m_Direction(direction), m_Color(color), m_Power(color * energy)
{
    m_Flags = castsShadows ? 1u : 0u;
}

Ray DirectionalLight::EmitPhoton(MersenneTwister& random) const
{
    // The six draws are made in a loop because the evaluation order of constructor arguments is
    // unspecified; this way the same seed gives the same ray on any compiler.
    float u[6];
    for (float& x : u)
        x = random.NextFloat();
    // The difference of two uniform draws lies in -1 to 1 and is densest at 0, so the start points
    // crowd toward the centre of the box. With a half extent of 50, draws of 0.75 and 0.25 give an
    // offset of 25.
    const Vector3 offset(m_HalfExtent.x * (u[0] - u[1]), m_HalfExtent.y * (u[2] - u[3]), m_HalfExtent.z * (u[4] - u[5]));
    return Ray{m_Center + offset + m_Direction * 3000.0f, -m_Direction, RAY_PHOTON};
}

bool DirectionalLight::Blocked(const BakeRenderContext& context, const Scene& scene, const Vector3& p,
                               const Vector3& g) const
{
    CountShadowRay(context);
    // The sun has no position, so a point 1e7 units toward it stands in as the far end of the
    // shadow ray.
    return !scene.IsVisible(context, p, g, p + m_Direction * 1e7f, RAY_SHADOW);
}

void DirectionalLight::Illuminate(const BakeRenderContext& context, const Scene& scene, const Vector3& p,
                                  const Vector3& g, const Vector3& h, ISurfaceSampler*,
                                  std::vector<LightSample>& samples) const
{
    const float c = m_Direction.Dot(h);
    // A surface turned away from the sun gets its black sample here, before any shadow ray is
    // traced or counted.
    if (c <= 0.0f) {
        samples.push_back({kBlack, m_Direction});
        return;
    }
    if (CastsShadows() && Blocked(context, scene, p, g)) {
        samples.push_back({Vector3(m_ShadowIntensity, m_ShadowIntensity, m_ShadowIntensity), m_Direction});
        return;
    }
    samples.push_back({m_Color * (c * kPi), m_Direction});
}

void DirectionalLight::Visibility(const BakeRenderContext& context, const Scene& scene, const Vector3& p,
                                  const Vector3& g, const Vector3&, ISurfaceSampler*,
                                  std::vector<LightSample>& samples) const
{
    if (CastsShadows() && Blocked(context, scene, p, g))
        samples.push_back({m_Color * m_ShadowIntensity, m_Direction});
    else
        samples.push_back({m_Color, m_Direction});
}

PointLight::PointLight(const Vector3& position, const Vector3& power, const Vector3& color, float unused,
                       uint32_t flags)
    : m_Position(position), m_Power(power), m_ColorPi(color * kPi)
{
    (void)unused;
    m_Flags = flags;
}

Ray PointLight::EmitPhoton(MersenneTwister& random) const
{
    // Named draws fix their order, as in the sun's version.
    const float u1 = random.NextFloat();
    const float u2 = random.NextFloat();
    return Ray{m_Position, SampleSphere(u1, u2), RAY_PHOTON};
}

bool PointLight::Visible(const BakeRenderContext& context, const Scene& scene, const Vector3& p, const Vector3& g) const
{
    CountShadowRay(context);
    return scene.IsVisible(context, p, g, m_Position, RAY_SHADOW);
}

void PointLight::Illuminate(const BakeRenderContext& context, const Scene& scene, const Vector3& p, const Vector3& g,
                            const Vector3& h, ISurfaceSampler*, std::vector<LightSample>& samples) const
{
    const Vector3 toLight = m_Position - p;
    const float d = toLight.GetLength();
    // The fade is linear: with a range of 10, a distance of 2.5 leaves 0.75, and from 10 onward
    // the light gives nothing.
    const float a = 1.0f - d / m_Range;
    if (a <= 0.0f) {
        samples.push_back({kBlack, toLight});
        return;
    }
    // At distance zero the direction becomes the zero vector rather than a division by zero; its
    // cosine is then 0 and the test below yields black.
    const Vector3 L = d > 0.0f ? toLight * (1.0f / d) : kBlack;
    const float s = a * m_Scale;
    const float c = L.Dot(h);
    if (c <= 0.0f || (CastsShadows() && !Visible(context, scene, p, g))) {
        samples.push_back({kBlack, L});
        return;
    }
    samples.push_back({m_ColorPi * (c * s), L});
}

void PointLight::Visibility(const BakeRenderContext& context, const Scene& scene, const Vector3& p, const Vector3& g,
                            const Vector3&, ISurfaceSampler*, std::vector<LightSample>& samples) const
{
    const float v = !CastsShadows() || Visible(context, scene, p, g) ? 1.0f : 0.0f;
    samples.push_back({Vector3(v, v, v), g});
}

bool PointLight::GetIncidentLight(const BakeRenderContext& context, const Scene& scene, const Vector3& p,
                                  const Vector3& g, const Vector3& h, Vector3& direction, Vector3& color) const
{
    const Vector3 toLight = m_Position - p;
    const float d = toLight.GetLength();
    direction = d > 0.0f ? toLight * (1.0f / d) : kBlack;
    // Both outputs are written before the early return, so after false the colour is black and the
    // direction is still set.
    color = kBlack;
    const float a = 1.0f - d / m_Range;
    const float c = direction.Dot(h);
    if (a <= 0.0f || c <= 0.0f || (CastsShadows() && !Visible(context, scene, p, g)))
        return false;
    // The light's own colour, without the pi that Illuminate's radiance carries.
    color = m_ColorPi * (c * a * m_Scale * kInvPi);
    return true;
}

} // namespace Zint::photon
