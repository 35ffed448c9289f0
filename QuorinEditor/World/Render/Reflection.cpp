#include "World/Render/Reflection.h"

#include <algorithm>

namespace Zint {

int ReflectionWidthOfSize(int32_t size, int backWidth)
{
    if (size <= 0)
        return backWidth / 2;
    if (size <= 8)
        return backWidth / size;
    return size;
}

ReflectionRequest ChooseReflection(const std::vector<ReflectionCandidate>& candidates, const Vector3& eye,
                                   const ObjectClass* cameraArea, int backWidth, int backHeight, float defaultFar)
{
    ReflectionRequest out;
    auto eligible = [&](const ReflectionCandidate& c) {
        const float limit = c.params.viewDist * 10.0f;
        if (limit > 0.0f && (c.position - eye).GetLength() > limit)
            return false;
        if ((c.params.flags & REFLECT_INDOOR_ONLY) && !cameraArea)
            return false;
        if ((c.params.flags & REFLECT_VISAREA_ONLY) && c.visArea != cameraArea)
            return false;
        return true;
    };
    int winner = -1;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (eligible(candidates[i]) && (winner < 0 || candidates[i].params.priority > candidates[size_t(winner)].params.priority))
            winner = int(i);
    if (winner < 0 || backWidth <= 0 || backHeight <= 0)
        return out;

    const uint8_t priority = candidates[size_t(winner)].params.priority;
    Vector3 pointSum;
    int members = 0;
    int bestWidth = -1;
    float bestFar = -1.0f;
    out.lowDetail = true;
    for (size_t i = size_t(winner); i < candidates.size(); ++i) {
        const ReflectionCandidate& c = candidates[i];
        out.mask |= c.params.mask;
        if (c.params.priority != priority)
            continue;
        const Vector3 normal = c.yAxis;
        pointSum = pointSum + (c.position - normal * c.params.cameraOffset);
        ++members;
        out.lowDetail = out.lowDetail && (c.params.flags & REFLECT_FORCE_LOW_LOD);
        const int width = ReflectionWidthOfSize(c.params.size, backWidth);
        if (width > bestWidth) {
            bestWidth = width;
            out.clipOffset = c.params.planeOffset;
        }
        float far = c.params.cameraFarClip * 10.0f;
        if (far < 0.01f)
            far = 10000.0f;
        if (far > bestFar) {
            bestFar = far;
            out.normal = normal.GetNormalized();
        }
    }
    out.point = pointSum / float(members);
    out.farDistance = bestFar > 8000.0f || bestFar < 0.01f ? defaultFar : bestFar;
    out.width = bestWidth <= 0 || bestWidth > backWidth ? backWidth : bestWidth;
    out.height = std::min(int(int64_t(out.width) * backHeight / backWidth), backHeight);
    out.requested = true;
    return out;
}

uint32_t MaskReflectionRenderFlags(uint32_t renderFlags, uint32_t mask)
{
    constexpr uint32_t kMasked[] = {0x1, 0x2, 0x8, 0x10, 0x20, 0x40, 0x100, 0x200, 0x400};
    for (uint32_t bit : kMasked)
        if (!(mask & bit))
            renderFlags &= ~bit;
    return renderFlags;
}

} // namespace Zint
