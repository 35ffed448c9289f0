// Surface shaders and scattering functions of the photon renderer, the local frame of a normal and
// the direction samplers. Local directions have y along the normal.
#pragma once

#include "PhotonRender/Ray.h"
#include "math/Scalar.h"
#include "math/Vector3.h"

#include <memory>

namespace Zint {

struct BakeRenderContext;

namespace photonkit {

template <class T>
class IClonable {
public:
    virtual std::unique_ptr<T> Clone() const = 0;
    virtual ~IClonable() = default;
};

} // namespace photonkit

namespace photon {

constexpr float kPi = 3.14159265f;
constexpr float kInvPi = 0.31830987f;

class ISurfaceShader : public photonkit::IClonable<ISurfaceShader> {
public:
    virtual void GetSurface(const HitInfo& hit, SurfaceSample& out) const = 0;
};

// A light-emitting surface; no surface of the levels emits, so it only travels with its shader.
class IEmitter : public photonkit::IClonable<IEmitter> {};

// Gives a shader the colour of a hit.
class IColorSource : public photonkit::IClonable<IColorSource> {
public:
    virtual Vector3 GetColor(const HitInfo& hit) const = 0;
};

// The colour a ray query reported with the hit (HitInfo::color).
class HitColorSource final : public IColorSource {
public:
    std::unique_ptr<IColorSource> Clone() const override { return std::make_unique<HitColorSource>(); }
    Vector3 GetColor(const HitInfo& hit) const override { return hit.color; }
};

class IBDF : public photonkit::IClonable<IBDF> {
public:
    virtual bool IsDiffuse() const { return true; }
    virtual bool IsSpecular() const { return false; }
    virtual float Evaluate(const BakeRenderContext& context, const Vector3& incoming, const Vector3& outgoing) const = 0;
    virtual float SampleReflection(const BakeRenderContext& context, const Vector3& incoming, Vector3& direction) const
    {
        (void)context, (void)incoming, (void)direction;
        return 0.0f;
    }
    // Draws u1 then u2 from the context's stream; the direction is SampleCosineHemisphere (u1, u2),
    // pdf and value this function's own Pdf and Evaluate for it.
    virtual void Sample(const BakeRenderContext& context, const Vector3& incoming, Vector3& direction, float& pdf,
                        float& value) const;
    // Cosine-weighted density: w.y / pi.
    virtual float Pdf(const Vector3& incoming, const Vector3& w) const
    {
        (void)incoming;
        return w.y / kPi;
    }
};

class IBRDF : public IBDF {};

// Perfectly diffuse reflection: 1 / pi for every pair of directions.
class LambertianBRDF final : public IBRDF {
public:
    std::unique_ptr<IBDF> Clone() const override { return std::make_unique<LambertianBRDF>(); }
    float Evaluate(const BakeRenderContext&, const Vector3&, const Vector3&) const override { return kInvPi; }
};

class BasicSurfaceShader final : public ISurfaceShader {
public:
    BasicSurfaceShader() = default;
    BasicSurfaceShader(std::unique_ptr<IBDF> bdf, const Vector3& color, std::unique_ptr<IColorSource> source = {});

    std::unique_ptr<ISurfaceShader> Clone() const override;
    // The scattering function, and the colour source's colour for the hit, else the constant colour.
    void GetSurface(const HitInfo& hit, SurfaceSample& out) const override;

    std::unique_ptr<IEmitter> m_Emitter;
    Vector3 m_Emission;
    std::unique_ptr<IBDF> m_BDF;
    std::unique_ptr<IColorSource> m_ColorSource;
    Vector3 m_Color{1.0f, 1.0f, 1.0f};
};

// The renderer's own shader: Lambertian, white, no colour source. The lumel position map hands it out.
const BasicSurfaceShader& GetDefaultSurfaceShader();

} // namespace photon

// The local frame of a normal: rows b, n, t.
struct Frame {
    Vector3 b, n, t;

    Vector3 ToLocal(const Vector3& v) const { return {b.Dot(v), n.Dot(v), t.Dot(v)}; }
    Vector3 ToWorld(const Vector3& v) const { return b * v.x + n * v.y + t * v.z; }
};

// t = (0, n.z, -n.y) / |..| when n.y^2 + n.z^2 > 1e-5, else (-n.z, 0, n.x) / |..|; b = n x t.
Frame MakeFrame(const Vector3& n);
// (cos(2 pi u2) sqrt(1 - u1), sqrt(u1), sqrt(1 - u1) sin(2 pi u2)).
Vector3 SampleCosineHemisphere(float u1, float u2);
// r = 2 sqrt(u1 (1 - u1)): (cos(2 pi u2) r, 1 - 2 u1, sin(2 pi u2) r).
Vector3 SampleSphere(float u1, float u2);
// Normalises unless the squared length is already within 1e-5 (relative) of 1.
void NormalizeUnlessUnit(Vector3& v);

} // namespace Zint
