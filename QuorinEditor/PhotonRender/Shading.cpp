/*
 * Turns hits into shading input and random numbers into directions. A shader hands out its
 * scattering function and a colour, and HitInfo::Resolve gives the position and the normals that
 * face the ray. MakeFrame supplies the axes that carry sampled local directions into world space.
 * IBDF::Sample needs a generator in the context and advances it by two draws.
 */
#include "PhotonRender/Shading.h"

#include "PhotonRender/BakeContext.h"
#include "PhotonRender/MersenneTwister.h"

#include <cmath>

namespace Zint {

namespace photon {

void IBDF::Sample(const BakeRenderContext& context, const Vector3& incoming, Vector3& direction, float& pdf,
                  float& value) const
{
    MersenneTwister& random = *context.m_Random;
    const float u1 = random.NextFloat();
    const float u2 = random.NextFloat();
    direction = SampleCosineHemisphere(u1, u2);
    pdf = Pdf(incoming, direction);
    value = Evaluate(context, incoming, direction);
}

BasicSurfaceShader::BasicSurfaceShader(std::unique_ptr<IBDF> bdf, const Vector3& color,
                                       std::unique_ptr<IColorSource> source)
    : m_BDF(std::move(bdf)), m_ColorSource(std::move(source)), m_Color(color)
{
}

std::unique_ptr<ISurfaceShader> BasicSurfaceShader::Clone() const
{
    auto copy = std::make_unique<BasicSurfaceShader>();
    copy->m_Emitter = m_Emitter ? m_Emitter->Clone() : nullptr;
    copy->m_Emission = m_Emission;
    copy->m_BDF = m_BDF ? m_BDF->Clone() : nullptr;
    copy->m_ColorSource = m_ColorSource ? m_ColorSource->Clone() : nullptr;
    copy->m_Color = m_Color;
    return copy;
}

void BasicSurfaceShader::GetSurface(const HitInfo& hit, SurfaceSample& out) const
{
    // Borrowed from this shader: it is valid only while the shader lives, and null when no m_BDF
    // is set.
    out.bdf = m_BDF.get();
    out.color = m_ColorSource ? m_ColorSource->GetColor(hit) : m_Color;
}

const BasicSurfaceShader& GetDefaultSurfaceShader()
{
    static const BasicSurfaceShader shader(std::make_unique<LambertianBRDF>(), Vector3(1.0f, 1.0f, 1.0f));
    return shader;
}

} // namespace photon

void HitInfo::Resolve(const HitInfo& hit, const Ray& ray, Vector3* position, Vector3* geometricNormal,
                      Vector3* shadingNormal)
{
    if (position)
        *position = ray.origin + ray.direction * hit.t;
    auto face = [&](const Vector3& local, Vector3* out) {
        if (!out)
            return;
        Vector3 n = hit.transform ? hit.transform->TransformVector(local) : local;
        // The sign is tested after the transform, because the ray is in world space while the
        // stored normal may not be.
        if (n.Dot(ray.direction) > 0.0f)
            n = -n;
        *out = n;
    };
    face(hit.geometricNormal, geometricNormal);
    face(hit.shadingNormal, shadingNormal);
}

Frame MakeFrame(const Vector3& n)
{
    Frame f;
    f.n = n;
    const float yz = n.y * n.y + n.z * n.z;
    // Near the x axis yz goes to 0 and the first form would divide by almost nothing, so the other
    // branch drops y instead. For n = (0, 1, 0) the first form gives t = (0, 0, -1) and b = (-1,
    // 0, 0).
    if (yz > 1e-5f) {
        const float s = 1.0f / std::sqrt(yz);
        f.t = Vector3(0.0f, n.z * s, -n.y * s);
    } else {
        const float s = 1.0f / std::sqrt(n.z * n.z + n.x * n.x);
        f.t = Vector3(-n.z * s, 0.0f, n.x * s);
    }
    f.b = n.Cross(f.t);
    return f;
}

Vector3 SampleCosineHemisphere(float u1, float u2)
{
    // u1 is the squared height, which makes the density proportional to the cosine, as IBDF::Pdf
    // expects. With u1 = 0.25 the height is 0.5 and r is about 0.866.
    const float r = std::sqrt(1.0f - u1), phi = 6.2831855f * u2;
    return {r * std::cos(phi), std::sqrt(u1), r * std::sin(phi)};
}

Vector3 SampleSphere(float u1, float u2)
{
    // The height falls evenly from 1 to -1 as u1 grows, which spreads points uniformly over the
    // sphere; r equals sqrt(1 - y^2).
    const float r = 2.0f * std::sqrt(u1 * (1.0f - u1)), phi = 6.2831855f * u2;
    return {std::cos(phi) * r, 1.0f - 2.0f * u1, std::sin(phi) * r};
}

void NormalizeUnlessUnit(Vector3& v)
{
    if (!NearlyEqual(v.GetSquaredLength(), 1.0f, 1e-5f))
        v.Normalize();
}

} // namespace Zint
