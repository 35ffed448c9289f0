// The sample level beside the sample game: a few layers, lightmap descriptions, views, the settings
// blocks every level carries, and a point light, a projector and an environment sample.
#pragma once

#include <string>

namespace Zint {

bool WriteSampleLevel(const std::string& path, std::string& error);

} // namespace Zint
