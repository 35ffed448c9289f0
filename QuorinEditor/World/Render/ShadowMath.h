// The geometry of the World's lights and shadows: row-vector camera matrices, frustum planes of a
// matrix, the screen rectangle of a light sphere, the shadow atlas and its indirection cubes, the sun
// cascades (split distances, slice corners, light-space fitting and texel snapping) and the shadow map
// sizes of the local lights.
#pragma once

#include "math/Box3.h"
#include "math/Matrix.h"
#include "math/Plane.h"
#include "math/Vector3.h"

#include <cstdint>
#include <vector>

namespace Zint {

// ---- matrices (left-handed, row vectors, the depth range 0..1) ----
Matrix MatrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up);
Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
Matrix MatrixOrthoOffCenterLH(float left, float right, float bottom, float top, float zNear, float zFar);
// (x, y, z, w) times m.
void TransformVector4(const Matrix& m, const float in[4], float out[4]);
// The general inverse; false (out untouched) when m is singular.
bool InvertMatrix(const Matrix& m, Matrix& out);

// ---- frustum planes ----
// Six planes of a view-projection matrix: near, far, left, right, top, bottom; normals inward and
// normalised, d divided by the same length.
void ExtractFrustumPlanes(Plane planes[6], const Matrix& m);

struct FrustumPlanes {
    Plane planes[6];
    int count = 0;

    void ExtractFromMatrix(const Matrix& m);
    // Near and far only.
    void ExtractNearFar(const Matrix& m);
    // False at the first plane the box is wholly behind (its index into *index when given).
    bool IsBoxInside(const Box3& box, int* index = nullptr) const;
    bool IsBoxInsideNearFar(const Box3& box) const;
    // False only when every corner is behind plane `index`.
    bool IsBoxNotBehind(const Box3& box, int index) const;
    // True only when every corner is strictly in front of plane `index`.
    bool IsBoxInFront(const Box3& box, int index) const;
};

// ---- the screen rectangle of a light ----
struct ScissorRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
// The rectangle of the viewport (x, y, width, height) the light's sphere can reach; false when the eye
// is inside the sphere or a bounding point lies behind the eye. toEye is the unit vector from the light
// towards the eye, eyeDistance the distance between them.
bool ComputeLightScissorRect(const Vector3& light, float radius, const Vector3& toEye, float eyeDistance,
                             const Matrix& view, const int viewport[4], ScissorRect& out, const Matrix& viewProj);

// ---- the shadow map and its atlas ----
inline constexpr int kShadowMapWidth = 1536;
inline constexpr int kShadowMapHeight = 1024;
inline constexpr int kCascadeMapSize = 1024;   // the sun cascades use the top-left corner
inline constexpr int kCubeFaceCells[6][2] = {{0, 0}, {0, 512}, {512, 0}, {512, 512}, {1024, 0}, {1024, 512}};

// An atlas rectangle: left, top, right, bottom.
struct AtlasRect {
    int x0, y0, x1, y1;
};
// The faces of the 256-edge cube (whole 512 tiles with a 4-texel border) and of the 128-edge cube
// (the top-left quarter of each tile with a 2-texel border).
extern const AtlasRect kIndirectionFacesLarge[6];
extern const AtlasRect kIndirectionFacesSmall[6];
inline constexpr int kIndirectionEdgeLarge = 256;
inline constexpr int kIndirectionEdgeSmall = 128;

// The atlas coordinate a cube texel stands for, 0..1 over the atlas.
void IndirectionTexelCoord(int edge, int atlasWidth, int atlasHeight, const AtlasRect& rect, int column, int row,
                           double& u, double& v);
// The texel value: x x 65535 rounded in the low half, y in the high half.
uint32_t IndirectionTexel(int edge, int atlasWidth, int atlasHeight, const AtlasRect& rect, int column, int row);
// One face of edge x edge texels, `pitch` texels per row.
void FillIndirectionFace(uint32_t* texels, int pitch, int edge, int atlasWidth, int atlasHeight, const AtlasRect& rect);

// Cube faces of a point light's shadow: 512 texels, 256 beyond 300 from the camera.
int PointShadowFaceSize(float cameraDistance);
// A projector's shadow map edge: 1024, 512 with low detail; x 0.375 beyond 600, x 0.5 beyond 300; at least 384.
int ProjectorShadowMapSize(float cameraDistance, bool lowDetail);
// The look direction and up vector of cube face f (+X, -X, +Y, -Y, +Z, -Z).
void CubeFaceAxes(int face, Vector3& look, Vector3& up);
// The view of face f from the light.
Matrix CubeFaceView(int face, const Vector3& position);
// The face projection: a quarter turn widened by 1 %, aspect 1, near 1, far = the light's radius.
Matrix CubeFaceProjection(float radius);

// ---- sun cascades ----
class WorldRenderSettings {
public:
    static constexpr int kMaxSplits = 6;

    WorldRenderSettings();
    // count + 1 distances from zNear to zFar, blended between logarithmic and linear placement by lambda.
    void ComputeSplits(int count, float zNear, float zFar);

    std::vector<float> splitDistances;
    int splitCount = 0;
    float lambda = 0.65f;
    float zNear = 0.0f, zFar = 0.0f;
    float casterBias = 50.0f;
    float receiverBias = 250.0f;
    float depthBias = 0.00075f;
    float slopeScaleDepthBias = 1.0f;
    bool dirty = true;
    float linearWeights[kMaxSplits];
    Vector3 keptHalfExtents[kMaxSplits];
    float receiverBiases[kMaxSplits];
};

// The eight corners of the camera frustum between two distances (near four first), each moved from
// their centroid by (scale - 1).
void ComputeFrustumSliceCorners(Vector3 corners[8], const Vector3& eye, const Vector3& forward, const Vector3& up,
                                const Vector3& right, float zNear, float zFar, float fovY, float widthOverHeight,
                                float scale);

// The sun's view of the camera: from camera + sun direction towards the camera, (0, 0, 1) up when the
// sun is nearly overhead.
Matrix SunLightView(const Vector3& cameraPosition, const Vector3& sunDirection);

struct ShadowSplitMatrices {
    Matrix view;
    Matrix plain, caster, receiver;   // orthographic projections

    // Fits the projections around the corners in light space; the kept half extents only grow.
    void Fit(const Vector3 corners[8], Vector3& kept, float casterBias, float receiverBias, float depthFactors[2]);
    // Moves the view's translation onto the texel grid of a map `mapHeight` texels high.
    void SnapToTexels(int mapHeight);
};

// The receivers' texture matrix: clip space to the cascade's corner of the atlas.
Matrix CascadeTextureMatrix(const Matrix& receiverViewProj, int mapWidth, int mapHeight);

} // namespace Zint
