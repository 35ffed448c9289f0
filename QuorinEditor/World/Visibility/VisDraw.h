// Where the visibility kinds draw themselves in the editor view: the render server's immediate
// primitives and render states behind a small interface, so the draw stream can be recorded.
#pragma once

#include <cstdint>

#include "math/Matrix.h"
#include "math/Vector3.h"

namespace Zint {

class RenderServer;
class SolidBsp;
class ZmfOccluder;

class IVisDrawTarget {
public:
    virtual ~IVisDrawTarget() = default;
    virtual void SetWorld(const Matrix& world) = 0;
    virtual void SetFog(bool on) = 0;
    virtual void SetDepthWrite(bool on) = 0;
    virtual void SetAlphaBlend(bool on) = 0;
    // True: no culling; false: counter-clockwise culling.
    virtual void SetCullNone(bool on) = 0;
    // One triangle fan of the points in the order given.
    virtual void Fan(const Vector3* points, int count, uint32_t color) = 0;
    virtual void Line(const Vector3& a, const Vector3& b, uint32_t color) = 0;
    virtual void WireSphere(const Vector3& centre, float radius, uint32_t color) = 0;
    virtual void BspPolygons(const SolidBsp& tree, uint32_t color) = 0;
    virtual void BspEdges(const SolidBsp& tree, uint32_t color) = 0;
    virtual void BspNormals(const SolidBsp& tree, uint32_t color) = 0;
};

// Draws through a render server (the tree drawings through the current one). The server's world
// transform reaches only its editor vertex shader, so the device's own world transform is set too for
// the fixed-function path; the device's transform from before is put back at the end.
class RenderServerVisDraw : public IVisDrawTarget {
public:
    explicit RenderServerVisDraw(RenderServer* server);
    ~RenderServerVisDraw() override;
    RenderServerVisDraw(const RenderServerVisDraw&) = delete;
    RenderServerVisDraw& operator=(const RenderServerVisDraw&) = delete;
    void SetWorld(const Matrix& world) override;
    void SetFog(bool on) override;
    void SetDepthWrite(bool on) override;
    void SetAlphaBlend(bool on) override;
    void SetCullNone(bool on) override;
    void Fan(const Vector3* points, int count, uint32_t color) override;
    void Line(const Vector3& a, const Vector3& b, uint32_t color) override;
    void WireSphere(const Vector3& centre, float radius, uint32_t color) override;
    void BspPolygons(const SolidBsp& tree, uint32_t color) override;
    void BspEdges(const SolidBsp& tree, uint32_t color) override;
    void BspNormals(const SolidBsp& tree, uint32_t color) override;

private:
    RenderServer* m_Server;
    Matrix m_DeviceWorld;
    bool m_HaveDeviceWorld = false;
};

// Any occluder shape in the current world transform: each face a fan of its corners in reverse order
// in the colour, then each edge a line in the colour made opaque with blending off. Faces or edges
// that name corners or vertices outside the shape are left out.
void DrawOccluder(const ZmfOccluder& shape, uint32_t color, IVisDrawTarget& target);
void DrawOccluder(const ZmfOccluder& shape, uint32_t color, RenderServer* server);

constexpr uint32_t Opaque(uint32_t argb) { return argb | 0xFF000000u; }

}  // namespace Zint
