/*
 * Carries the renderer's rays to the World's own ray query and copies what it finds into the
 * renderer's hit record. The constructor readies the World once, so that the const Intersect can
 * then serve many threads.
 */
#include "Lightmaps/WorldRayQuery.h"

#include "World/World.h"
#include "World/WorldParts.h"

namespace Zint {

WorldRayQuery::WorldRayQuery(World& world) : m_World(world), m_Shader(&GetWorldSurfaceShader())
{
    m_World.PrepareRayQueries();
}

const photon::BasicSurfaceShader& WorldRayQuery::GetWorldSurfaceShader()
{
    // Built on the first call and shared by every query object, so the pointer put into hits stays
    // good after the query object is gone.
    static const photon::BasicSurfaceShader shader(std::make_unique<photon::LambertianBRDF>(), Vector3(1.0f, 1.0f, 1.0f),
                                                   std::make_unique<photon::HitColorSource>());
    return shader;
}

bool WorldRayQuery::Intersect(const Ray& ray, HitInfo& hit, bool optionA, bool optionB, uint32_t* surfaceId,
                              bool vegetation) const
{
    const LightRay query{ray.origin, ray.direction, ray.kind, 0};
    LightRayHit found;
    int id = 0;
    // On a miss neither the hit nor the surface id is written.
    if (!m_World.RayQuery(query, &found, optionA, optionB, &id, vegetation))
        return false;
    hit.transform = found.transform;
    hit.shader = m_Shader;
    hit.t = found.t;
    hit.geometricNormal = found.faceNormal;
    hit.shadingNormal = found.smoothNormal;
    hit.color = found.color;
    if (surfaceId)
        *surfaceId = uint32_t(id);
    return true;
}

} // namespace Zint
