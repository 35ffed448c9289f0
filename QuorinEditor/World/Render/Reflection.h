// The planar reflection of the next frame: which of the reflecting brushes the brush pass collected
// (their reflection-sample parameters) decide the mirror plane, the map size, the far distance and what
// the reflection view draws.
#pragma once

#include "math/Matrix.h"
#include "math/Vector3.h"
#include "RenderSystem/RenderTypes.h"

#include <cstdint>
#include <vector>

namespace Zint {

class ObjectClass;

enum ReflectFlags : uint8_t { REFLECT_FORCE_LOW_LOD = 0x1, REFLECT_INDOOR_ONLY = 0x2, REFLECT_VISAREA_ONLY = 0x4 };

// A brush's reflection-sample parameters (defaults of a new set).
struct ReflectionParams {
    float viewDist = 0.0f;     // x 10: the largest camera distance; 0: any
    uint8_t flags = REFLECT_FORCE_LOW_LOD;
    uint8_t priority = 0;
    uint16_t mask = 0x1;       // what the reflection draws (render-flag values)
    int32_t size = 2;          // 1 to 8 divides the back-buffer width, 0 or less halves it, above 8 texels
    float planeOffset = 0.5f;  // moves the clip plane along the normal
    float cameraOffset = 0.0f; // moves the mirror plane along the normal
    float cameraFarClip = 0.0f;   // x 10: the far distance
};

struct ReflectionCandidate {
    Vector3 position;
    Vector3 yAxis;             // the second row of the brush's world matrix
    ObjectClass* visArea = nullptr;
    ReflectionParams params;
};

struct ReflectionRequest {
    bool requested = false;
    Vector3 point, normal;
    float farDistance = 0.0f;
    int width = 0, height = 0;
    float clipOffset = 0.0f;
    uint32_t mask = 0;
    bool lowDetail = false;
};

// The map width a Size asks for on a back buffer `backWidth` wide.
int ReflectionWidthOfSize(int32_t size, int backWidth);

// Nothing is requested when no candidate qualifies. cameraArea: the camera's visibility area (null
// outdoors); defaultFar: the view distance that replaces a far distance out of range.
ReflectionRequest ChooseReflection(const std::vector<ReflectionCandidate>& candidates, const Vector3& eye,
                                   const ObjectClass* cameraArea, int backWidth, int backHeight, float defaultFar);

// The render flags of the reflection view: each reflect bit the mask lacks clears the render flag of the
// same value (the attachment and decal bits change nothing).
uint32_t MaskReflectionRenderFlags(uint32_t renderFlags, uint32_t mask);

// The mirror through the plane normal . p + d = 0, for row vectors (p' = p - 2 (normal . p + d) normal).
Matrix ReflectionMatrix(const Vector3& normal, float d);

// The world plane normal . p + d = 0 in the clip space of viewProjection, scaled so that its z is 1 in
// size (the kept side stays the kept side). False when the matrix cannot be inverted.
bool ClipSpacePlane(const Vector3& normal, float d, const Matrix& viewProjection, float out[4]);

// The back-buffer rectangle the reflection view drew into: each far edge one texel smaller when the
// map's size differs from the back buffer's in that direction.
RECT ReflectionSourceRect(int mapWidth, int mapHeight, int backWidth, int backHeight);

} // namespace Zint
