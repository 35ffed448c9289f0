// The sky box and sun flare settings a level carries (its SSKY chunk): a settings document that holds
// only the values that differ from their defaults.
#pragma once

#include "Kernel/String.h"
#include "math/Vector3.h"

namespace Zint {

class Script;
class VScriptBlock;

struct SkySettings {
    bool enabled = false;
    float size = 80000.0f;
    Vector3 position{0.0f, 25000.0f, 0.0f};
    Vector3 scale{1.0f, 0.3f, 1.0f};
    float fog = 0.4f;
    bool showSun = false;
    int flareAlpha = 255;
    int flareSize = 5000;
    int querySize = 1000;
    bool showQuery = false;
    Vector3 flarePos{0.0f, 0.0f, -10000.0f};
    float subSurface = 0.0f;
    float flareSky = 0.0f;
    String topTexture;        // "faces/top"
    String frontBackTexture;  // "faces/frontback"
    String leftRightTexture;  // "faces/leftright"
    String lensFlareTexture;  // "lensflare"

    void Reset() { *this = SkySettings(); }
    // Adds a key (or the "faces" block) for every setting that differs from its default.
    void Save(Script& root) const;
    // Every setting back to its default, then the keys the block holds.
    void Load(const VScriptBlock& block);
};

bool operator==(const SkySettings& a, const SkySettings& b);

} // namespace Zint
