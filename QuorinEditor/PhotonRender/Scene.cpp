/*
 * Holds the lights and forwards ray queries to the geometry, which it only borrows, so the query
 * object must outlive its use here. Without geometry each ray misses, and IsVisible, built on
 * Intersect, then finds nothing in the way.
 */
#include "PhotonRender/Scene.h"

#include "PhotonRender/Lights.h"
#include "PhotonRender/RayQuery.h"

#include "Kernel/Report.h"

namespace Zint {

Scene::Scene(const photon::IRayQuery* geometry) : m_Geometry(geometry) {}

Scene::~Scene() = default;

void Scene::AddLight(std::unique_ptr<photon::ILight> light)
{
    if (light)
        m_Lights.push_back(std::move(light));
}

void Scene::ClearLights() { m_Lights.clear(); }

photon::ILight* Scene::GetLight(int i) const
{
    if (!ZINT_CHECK_TEXT(i >= 0 && i < GetLightCount(), "i >= 0 && i < GetLightCount()"))
        return nullptr;
    return m_Lights[size_t(i)].get();
}

bool Scene::Intersect(const BakeRenderContext& context, const Ray& ray, HitInfo& hit, uint32_t* surfaceId) const
{
    (void)context;
    uint32_t id = 0;
    if (!m_Geometry || !m_Geometry->Intersect(ray, hit, m_OptionA, m_OptionB, &id, m_VegetationHits))
        return false;
    if (surfaceId)
        *surfaceId = id;
    return true;
}

bool Scene::IsVisible(const BakeRenderContext& context, const Vector3& p, const Vector3& g, const Vector3& target,
                      int32_t kind) const
{
    Ray ray;
    ray.origin = p + g * 0.001f;
    // The direction is the whole segment, so hit.t is a fraction of it: a hit at 0.9995 counts as
    // the target's own surface, one at 0.5 blocks the view.
    ray.direction = target - ray.origin;
    ray.kind = kind;
    HitInfo hit;
    return !Intersect(context, ray, hit) || hit.t > 0.999f;
}

} // namespace Zint
