// Test geometry behind the photon renderer's ray query: triangles tested one by one, double-sided,
// each with a colour and a surface id.
#pragma once

#include "PhotonRender/RayQuery.h"
#include "PhotonRender/Shading.h"

#include <vector>

namespace Zint::Test {

class TriangleSoup final : public photon::IRayQuery {
public:
    TriangleSoup();
    void Add(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& color = {1, 1, 1}, uint32_t id = 2);
    // Two triangles a b c, a c d.
    void AddQuad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, const Vector3& color = {1, 1, 1},
                 uint32_t id = 2);
    // The six inner faces of the box from lo to hi.
    void AddClosedBox(const Vector3& lo, const Vector3& hi, const Vector3& color = {1, 1, 1});

    bool Intersect(const Ray& ray, HitInfo& hit, bool optionA, bool optionB, uint32_t* surfaceId,
                   bool vegetation) const override;

    size_t Size() const { return m_Triangles.size(); }

private:
    struct Triangle {
        Vector3 a, b, c, normal, color;
        uint32_t id;
    };
    std::vector<Triangle> m_Triangles;
    photon::BasicSurfaceShader m_Shader;
};

} // namespace Zint::Test
