/*
 * Picks from a list of candidate lights those that an entity or a brush is drawn with, in list
 * order and up to AssignedLights::kMax. A null first entry together with sunFirst stands for the
 * sun and takes up one slot. Both functions clear the output first, filter by kind, flags and
 * area, and refresh a dirty light just before it is added.
 */
#include "World/Render/LightAssignment.h"

#include "Kernel/Report.h"

#include <algorithm>

namespace Zint {
namespace {

// An area-only light must share the receiver's area or, if allowed, one of its portal areas. Other
// lights need a common mask bit: 0110 and 0100 match, while a mask of 0 matches nothing.
bool InAreaOf(const LightCandidate& c, const LightReceiver& r, bool viaPortals)
{
    if (c.flags & ASSIGN_LIGHT_AFFECT_AREA_ONLY) {
        if (c.visArea == r.visArea)
            return true;
        return viaPortals && c.visArea &&
               std::find(r.portalAreas.begin(), r.portalAreas.end(), c.visArea) != r.portalAreas.end();
    }
    return (c.areaMask & r.areaMask) != 0;
}

// Does not check the limit; callers must ensure a free slot.
void Append(const LightCandidate& c, AssignedLights& out, RefreshLightFn refresh)
{
    if ((c.flags & ASSIGN_LIGHT_RECORD_DIRTY) && refresh)
        refresh(*c.light);
    out.lights[out.count++] = c.light;
}

} // namespace

void AssignEntityLights(const std::vector<LightCandidate>& found, const LightReceiver& entity, bool includeSun,
                        AssignedLights& out, RefreshLightFn refresh)
{
    out = AssignedLights();
    if (includeSun && !found.empty()) {
        out.sunFirst = true;
        out.lights[out.count++] = nullptr;
    }
    for (const LightCandidate& c : found) {
        if (!c.light || c.kind != kPointLightKind || !(c.flags & ASSIGN_LIGHT_ENABLED) ||
            (c.flags & ASSIGN_LIGHT_CAST_SHADOWS) || !InAreaOf(c, entity, false))
            continue;
        if (out.count >= AssignedLights::kMax) {
            LogPrint("WARNING: Limit of %d lights per entity exceeded for entity <%s>", AssignedLights::kMax,
                     entity.name);
            break;
        }
        Append(c, out, refresh);
    }
}

void AssignBrushLights(const std::vector<LightCandidate>& found, const LightReceiver& brush,
                       const IRenderLight* firstLight, bool includeSun, AssignedLights& out, RefreshLightFn refresh)
{
    out = AssignedLights();
    if (brush.noLights)
        return;
    if (firstLight) {
        // A given first light takes the sun's place, so sunFirst stays false.
        out.lights[out.count++] = firstLight;
    } else if (includeSun && !found.empty()) {
        out.sunFirst = true;
        out.lights[out.count++] = nullptr;
    }
    if (brush.refractionOnlySkin || brush.brightness < 0.001f)
        return;
    const bool effectiveSun = includeSun && brush.recvSunShadow;
    for (const LightCandidate& c : found) {
        if (!c.light || c.kind != kPointLightKind || !(c.flags & ASSIGN_LIGHT_ENABLED))
            continue;
        // A shadow-casting light is skipped just when all three hold: no portal lights, no
        // effective sun and an opaque skin.
        if ((c.flags & ASSIGN_LIGHT_CAST_SHADOWS) && !brush.portalLights && !effectiveSun && brush.opaqueSkin)
            continue;
        if (!InAreaOf(c, brush, brush.portalLights))
            continue;
        if ((c.flags & ASSIGN_LIGHT_CUSTOM_BOX) && !c.customBox.Intersects(brush.box))
            continue;
        if (c.flags & ASSIGN_LIGHT_USE_SHADOW_MASK) {
            const auto mask = std::find_if(brush.shadowMasks.begin(), brush.shadowMasks.end(),
                                           [&](const ShadowMaskLightmap& m) { return m.light == c.light && m.loaded; });
            // A loaded mask below 0.98 replaces the dynamic light: a value of 0.5 at index 3 sets
            // bit 3 (8) and uses no slot. From 0.98 up, the light is added normally.
            if (mask != brush.shadowMasks.end() && mask->maskArea < 0.98f) {
                const auto j = size_t(mask - brush.shadowMasks.begin());
                if (j < 32)
                    out.shadowMaskBits |= 1u << j;
                out.partlyBaked = true;
                continue;
            }
        }
        // The warning only when a light is really dropped: one more qualifies after the tenth.
        if (out.count >= AssignedLights::kMax) {
            LogPrint("WARNING: Limit of %d lights per brush exceeded for brush <%s>", AssignedLights::kMax, brush.name);
            break;
        }
        Append(c, out, refresh);
    }
}

} // namespace Zint
