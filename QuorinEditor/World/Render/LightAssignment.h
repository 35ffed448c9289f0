// Light assignment: the short list of lights that reach a brush or an entity this frame, taken from the
// lights a box query found around it, with the sun as the first entry of sunlit objects.
#pragma once

#include "math/Box3.h"

#include <cstdint>
#include <vector>

namespace Zint {

class IRenderLight;
class ObjectClass;

// The light flags the assignment reads (the light's flag word).
enum AssignLightFlags : uint32_t {
    ASSIGN_LIGHT_ENABLED = 0x1,
    ASSIGN_LIGHT_CAST_SHADOWS = 0x10,
    ASSIGN_LIGHT_RECORD_DIRTY = 0x80,
    ASSIGN_LIGHT_AFFECT_AREA_ONLY = 0x200,
    ASSIGN_LIGHT_CUSTOM_BOX = 0x400,
    ASSIGN_LIGHT_USE_SHADOW_MASK = 0x20000,
};

inline constexpr int kPointLightKind = 1;

// One light a query found, with what the rules read of it.
struct LightCandidate {
    IRenderLight* light = nullptr;
    int kind = 0;
    uint32_t flags = 0;
    ObjectClass* visArea = nullptr;
    uint32_t areaMask = 0xFFFFFFFFu;   // the mask of its visibility area; all bits outdoors
    Box3 customBox;                    // world space; read with ASSIGN_LIGHT_CUSTOM_BOX
};

// One lightmap of a brush, in the brush's order (light null unless it is a shadow mask): a loaded shadow
// mask stands in for its light when the light leaves most of it lit.
struct ShadowMaskLightmap {
    const IRenderLight* light = nullptr;
    bool loaded = false;
    float maskArea = 1.0f;
};

// What the rules read of the object lit.
struct LightReceiver {
    const char* name = "";
    Box3 box;
    ObjectClass* visArea = nullptr;
    uint32_t areaMask = 0xFFFFFFFFu;
    // Brushes only.
    bool noLights = false;
    bool portalLights = false;
    bool recvSunShadow = true;
    bool opaqueSkin = true;          // its skin has an opaque material
    bool refractionOnlySkin = false;
    float brightness = 1.0f;
    std::vector<ObjectClass*> portalAreas;   // with portalLights: the areas the portals around it join
    std::vector<ShadowMaskLightmap> shadowMasks;
};

struct AssignedLights {
    static constexpr int kMax = 10;
    const IRenderLight* lights[kMax] = {};
    int count = 0;
    bool sunFirst = false;           // entry 0 is the sun (its slot holds null)
    uint32_t shadowMaskBits = 0;     // bit j: shadow-mask lightmap j replaced its light
    bool partlyBaked = false;        // at least one light was replaced by a shadow mask
};

// Refreshes a light whose record is marked dirty before it is listed (and clears the mark).
using RefreshLightFn = void (*)(IRenderLight& light);

void AssignEntityLights(const std::vector<LightCandidate>& found, const LightReceiver& entity, bool includeSun,
                        AssignedLights& out, RefreshLightFn refresh = nullptr);
// firstLight, when given, takes entry 0 instead of the sun.
void AssignBrushLights(const std::vector<LightCandidate>& found, const LightReceiver& brush,
                       const IRenderLight* firstLight, bool includeSun, AssignedLights& out,
                       RefreshLightFn refresh = nullptr);

} // namespace Zint
