// The photon renderer's only view of geometry. The lightmap compiler hands it the level's ray query;
// tests hand it triangles of their own.
#pragma once

#include "PhotonRender/Ray.h"

#include <cstdint>

namespace Zint::photon {

class IRayQuery {
public:
    virtual ~IRayQuery() = default;
    // Fills the hit (transform, shader, t, normals, colour) and the id of what was hit. Shadow rays
    // may take the first hit found, the others get the nearest. Option A is unused; option B lets
    // hidden objects be hit. Must be safe to call from many threads at once.
    virtual bool Intersect(const Ray& ray, HitInfo& hit, bool optionA, bool optionB, uint32_t* surfaceId,
                           bool vegetation) const = 0;
};

} // namespace Zint::photon
