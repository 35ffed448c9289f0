// The level as the photon renderer sees it: World::RayQuery behind the renderer's ray query
// interface, with the World's surface shader.
#pragma once

#include "PhotonRender/RayQuery.h"
#include "PhotonRender/Shading.h"

namespace Zint {

class World;

class WorldRayQuery final : public photon::IRayQuery {
public:
    // Readies the World for queries from many threads (World::PrepareRayQueries); the level must not
    // change while the bake queries it.
    explicit WorldRayQuery(World& world);

    // Option B lets hidden brushes be hit; the hit's normals are in the hit object's space.
    bool Intersect(const Ray& ray, HitInfo& hit, bool optionA, bool optionB, uint32_t* surfaceId,
                   bool vegetation) const override;

    // Lambertian, white where the surface reports no colour of its own: the colour the World's
    // surface trace found at the hit travels with the hit, so no query writes into the shader.
    static const photon::BasicSurfaceShader& GetWorldSurfaceShader();

private:
    World& m_World;
    const photon::ISurfaceShader* m_Shader;   // GetWorldSurfaceShader()
};

} // namespace Zint
