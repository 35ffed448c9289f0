// Where an AI area draws itself: the render server's immediate primitives and debug shapes behind a
// small interface, so the draw stream of each mode can be recorded.
#pragma once

#include "math/Box3.h"
#include "math/Matrix.h"
#include "math/Vector3.h"

#include <cstdint>

namespace Zint {

class AIAreaObject;
class RenderServer;
class Texture;

struct AreaDrawVertex {
    Vector3 position;
    uint32_t color = 0;
    float u = 0.0f, v = 0.0f;
};

class IAreaDrawTarget {
public:
    virtual ~IAreaDrawTarget() = default;
    // Null: identity.
    virtual void SetWorld(const Matrix* world) = 0;
    virtual void SetFog(bool on) = 0;
    // True: no culling; false: counter-clockwise culling.
    virtual void SetCullNone(bool on) = 0;
    // Binds the texture to stage 0 with point sampling.
    virtual void BindTexture(Texture* texture) = 0;
    virtual void Triangles(const AreaDrawVertex* vertices, int count) = 0;
    virtual void Line(const Vector3& a, const Vector3& b, uint32_t color) = 0;
    virtual void Box(const Vector3& mins, const Vector3& maxs, uint32_t color) = 0;
    virtual void WireSphere(const Vector3& centre, float radius, uint32_t color) = 0;
    virtual void OrientedBox(const Matrix& matrix, const Vector3& size, uint32_t color) = 0;
};

// Draws through a render server.
class RenderServerAreaDraw : public IAreaDrawTarget {
public:
    explicit RenderServerAreaDraw(RenderServer* server) : m_Server(server) {}
    void SetWorld(const Matrix* world) override;
    void SetFog(bool on) override;
    void SetCullNone(bool on) override;
    void BindTexture(Texture* texture) override;
    void Triangles(const AreaDrawVertex* vertices, int count) override;
    void Line(const Vector3& a, const Vector3& b, uint32_t color) override;
    void Box(const Vector3& mins, const Vector3& maxs, uint32_t color) override;
    void WireSphere(const Vector3& centre, float radius, uint32_t color) override;
    void OrientedBox(const Matrix& matrix, const Vector3& size, uint32_t color) override;

private:
    RenderServer* m_Server;
};

// True when a world point of a path lies in a waypoint's free box or link box (the waypoints' part
// sets it); without one every sample of a checked path counts as bad.
using PathCoverageTest = bool (*)(const Box3& queryBox, const Vector3& worldPoint);
void SetAIAreaPathCoverageTest(PathCoverageTest test);
// Draws an area's waypoint-generation field (the generators' part sets it).
using AreaFieldDraw = void (*)(AIAreaObject& area, IAreaDrawTarget& target);
void SetAIAreaFieldDraw(AreaFieldDraw draw);

} // namespace Zint
