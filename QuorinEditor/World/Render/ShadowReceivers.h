// Bookkeeping of the sun shadow's casters and receivers across the cascades, and the visibility test of
// a local light's shadow caster.
#pragma once

#include "math/Box3.h"
#include "math/Matrix.h"
#include "math/Plane.h"

#include <cstdint>
#include <vector>

namespace Zint {

class Camera;

inline constexpr uint8_t kNoCascade = 16;
inline constexpr uint32_t kReceiverPending = 0x80000000u;   // bit 31 of the receiver's flags

// A receiver's render condition for the cascades.
struct ShadowReceiver {
    Box3 box;
    uint8_t cascade = kNoCascade;
    uint32_t flags = kReceiverPending;
    int8_t inside = 0;   // 1 wholly inside the cascade's box, 0 partly, -1 retired
};

enum class ReceiverMode { Mark, Retire };

// Mark: receivers wholly inside the box (last to first) join the cascade with mark 1, those that only
// touch it with mark 0, the others get cascade 0. Retire: the cascade's receivers are pending again with
// mark -1; those wholly inside leave the list.
void AssignCascadeReceivers(std::vector<ShadowReceiver*>& pending, int cascade, const Box3& cascadeBox,
                            ReceiverMode mode);
// Every receiver back to no cascade; the list emptied. False when it was already empty.
bool ResetShadowReceivers(std::vector<ShadowReceiver*>& pending);

// Whether a caster of a local light can throw a shadow the camera sees. stamped: its model was queued
// for the camera this frame (then it is visible); onlyIfVisible: nothing else counts. With testPlanes,
// a box wholly behind `plane` is not. Otherwise the box's corners, moved away from the light by
// `extrusion`, must not all lie behind one plane of the camera frustum.
bool IsShadowCasterVisible(Camera& camera, bool stamped, const Box3& localBox, const Matrix& world,
                           bool onlyIfVisible, bool testPlanes, float extrusion, const Vector3& lightPosition,
                           const Plane& plane);

} // namespace Zint
