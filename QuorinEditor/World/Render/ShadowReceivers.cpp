/*
 * Hands the boxes of a pending list to one shadow cascade at a time and takes them back, and tests
 * whether a local light's caster can throw a shadow into view. For a cascade, Mark runs first,
 * then Retire with the same number, which finds its receivers by their cascade mark and drops
 * those wholly inside, so the next cascade sees a shorter list. The reset clears what is left. The
 * caster test shares no state with these.
 */
#include "World/Render/ShadowReceivers.h"

#include "Visibility/Camera.h"

namespace Zint {
namespace {

bool Contains(const Box3& outer, const Box3& inner)
{
    return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.min.z >= outer.min.z &&
           inner.max.x <= outer.max.x && inner.max.y <= outer.max.y && inner.max.z <= outer.max.z;
}

} // namespace

void AssignCascadeReceivers(std::vector<ShadowReceiver*>& pending, int cascade, const Box3& cascadeBox,
                            ReceiverMode mode)
{
    // Runs backwards because Retire fills a hole with the last entry, which has already been
    // visited, so none is skipped.
    for (size_t i = pending.size(); i-- > 0;) {
        ShadowReceiver& r = *pending[i];
        if (mode == ReceiverMode::Mark) {
            if (Contains(cascadeBox, r.box)) {
                r.flags &= ~kReceiverPending;
                r.cascade = uint8_t(cascade);
                r.inside = 1;
            } else if (cascadeBox.Intersects(r.box)) {
                r.flags &= ~kReceiverPending;
                r.cascade = uint8_t(cascade);
                r.inside = 0;
            } else {
                r.cascade = 0;
            }
            continue;
        }
        if (r.cascade != uint8_t(cascade))
            continue;
        r.flags |= kReceiverPending;
        const bool whollyInside = r.inside == 1;
        r.inside = -1;
        if (whollyInside) {
            pending[i] = pending.back();
            pending.pop_back();
        }
    }
}

bool ResetShadowReceivers(std::vector<ShadowReceiver*>& pending)
{
    if (pending.empty())
        return false;
    for (ShadowReceiver* r : pending) {
        r->flags &= ~kReceiverPending;
        r->cascade = kNoCascade;
    }
    pending.clear();
    return true;
}

bool IsShadowCasterVisible(Camera& camera, bool stamped, const Box3& localBox, const Matrix& world,
                           bool onlyIfVisible, bool testPlanes, float extrusion, const Vector3& lightPosition,
                           const Plane& plane)
{
    if (stamped)
        return true;
    if (onlyIfVisible)
        return false;
    Vector3 corners[8];
    localBox.GetCorners(corners);
    Vector3 points[16];
    for (int i = 0; i < 8; ++i)
        points[i] = world.TransformPoint(corners[i]);
    if (testPlanes) {
        bool anyInFront = false;
        for (int i = 0; i < 8 && !anyInFront; ++i)
            anyInFront = plane.normal.Dot(points[i]) + plane.d >= 0.0f;
        if (!anyInFront)
            return false;
    }
    // Entries 8 to 15 are the corners pushed away from the light. With the light at the origin and
    // extrusion 10, corner (3, 0, 4) has length 5 and lands at (9, 0, 12). A corner on the light
    // skips the division.
    for (int i = 0; i < 8; ++i) {
        Vector3 away = points[i] - lightPosition;
        const float length = away.GetLength();
        if (length > 1e-6f)
            away = away / length;
        points[8 + i] = points[i] + away * extrusion;
    }
    return camera.IsPointSetVisible(points, 16);
}

} // namespace Zint
