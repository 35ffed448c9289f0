// What the renderer and the photon tracer see: colours, lights, and a ray query as the geometry.
#pragma once

#include "PhotonRender/BakeContext.h"
#include "PhotonRender/Ray.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zint {

namespace photon {
class ILight;
class IRayQuery;
} // namespace photon

class Scene {
public:
    explicit Scene(const photon::IRayQuery* geometry = nullptr);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void SetGeometry(const photon::IRayQuery* geometry) { m_Geometry = geometry; }
    const photon::IRayQuery* GetGeometry() const { return m_Geometry; }
    void SetBackground(const Vector3& color) { m_Background = color; }

    // The scene owns its lights.
    void AddLight(std::unique_ptr<photon::ILight> light);
    void ClearLights();
    int GetLightCount() const { return int(m_Lights.size()); }
    // Asserts the index; null outside the list.
    photon::ILight* GetLight(int i) const;

    // The geometry's answer for the ray, with the id of what was hit (the surface id a photon keeps).
    bool Intersect(const BakeRenderContext& context, const Ray& ray, HitInfo& hit, uint32_t* surfaceId = nullptr) const;
    // A ray from p (lifted 0.001 along g) toward the target: visible when nothing is hit before 0.999 of it.
    bool IsVisible(const BakeRenderContext& context, const Vector3& p, const Vector3& g, const Vector3& target,
                   int32_t kind) const;

    Vector3 m_Background;
    Vector3 m_Ambient;
    bool m_OptionA = false;
    bool m_OptionB = false;
    bool m_VegetationHits = true;

private:
    const photon::IRayQuery* m_Geometry = nullptr;
    std::vector<std::unique_ptr<photon::ILight>> m_Lights;
};

} // namespace Zint
