// Rays and hits of the photon renderer, and what a surface and a light return for a point.
#pragma once

#include "math/Matrix.h"
#include "math/Vector3.h"

#include <cstdint>

namespace Zint {

namespace photon {
class ISurfaceShader;
class IBDF;
} // namespace photon

// Kinds of ray; the geometry treats shadow rays (any hit will do) and photon rays (the terrain, and
// brushes that stay out of photon tracing) apart from the others.
enum RayKind : int32_t {
    RAY_LUMEL = 2,
    RAY_REFLECTION = 4,
    RAY_SHADOW = 8,
    RAY_PHOTON = 16,
    RAY_PRIMARY_GATHER = 32,
    RAY_SECONDARY_GATHER = 64,
};

struct Ray {
    Vector3 origin;
    Vector3 direction;   // a unit direction, or the whole segment (a hit's t is then a fraction of it)
    int32_t kind = 0;
};

// What a ray query (or the lumel position map) found.
struct HitInfo {
    const Matrix* transform = nullptr;                 // the hit object's matrix (row vectors), or null
    const photon::ISurfaceShader* shader = nullptr;
    float t = 0.0f;                                    // along the ray, in units of its direction
    Vector3 geometricNormal;                           // object space when there is a transform
    Vector3 shadingNormal;
    Vector3 color{1.0f, 1.0f, 1.0f};                   // the colour the geometry reports at the hit

    // Position = origin + t direction; each normal through the transform's upper 3x3 (not
    // renormalised) and turned against the ray. Every output may be null.
    static void Resolve(const HitInfo& hit, const Ray& ray, Vector3* position, Vector3* geometricNormal,
                        Vector3* shadingNormal);
};

// A shader's answer: the scattering function and the colour at the hit.
struct SurfaceSample {
    const photon::IBDF* bdf = nullptr;
    Vector3 color;
};

// One light's contribution at a point: its colour and the direction toward the light.
struct LightSample {
    Vector3 color;
    Vector3 direction;
};
static_assert(sizeof(LightSample) == 24);

} // namespace Zint
