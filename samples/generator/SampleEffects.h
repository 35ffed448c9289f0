// The sample game's particle effect: the effect file "Scripts\Effects\CampFire.zef" with its texture
// "Textures\Effects\spark.tga" and the shaders of the particle renderer's refracted pass (the sample
// level's effect object is placed by SampleEffectObject.h).
#pragma once

#include <string>

namespace Zint {

inline constexpr const char* kSampleEffectPath = "scripts:Effects\\CampFire.zef";

// Writes the effect file, its texture and "Shaders\Particles.vsh" / ".psh" into the game folder `dir`
// (folders made when missing). False with a reason in `error` when a file cannot be written.
bool WriteSampleEffects(const std::string& dir, std::string& error);

} // namespace Zint
