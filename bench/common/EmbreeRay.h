// The peer's nearest hit of one ray: Embree's rtcIntersect1 on a committed scene.
#pragma once

#include <embree3/rtcore.h>

#include <limits>

namespace Zint::Bench {

// The distance along the direction to the nearest hit within `far`, or infinity.
inline float EmbreeNearest(RTCScene scene, float ox, float oy, float oz, float dx, float dy, float dz,
                           float far = std::numeric_limits<float>::infinity())
{
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    RTCRayHit rh;
    rh.ray.org_x = ox;
    rh.ray.org_y = oy;
    rh.ray.org_z = oz;
    rh.ray.dir_x = dx;
    rh.ray.dir_y = dy;
    rh.ray.dir_z = dz;
    rh.ray.tnear = 0.0f;
    rh.ray.tfar = far;
    rh.ray.mask = ~0u;
    rh.ray.flags = 0;
    rh.ray.time = 0.0f;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &ctx, &rh);
    return rh.hit.geomID == RTC_INVALID_GEOMETRY_ID ? std::numeric_limits<float>::infinity() : rh.ray.tfar;
}

} // namespace Zint::Bench
