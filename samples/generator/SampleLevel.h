// The sample level beside the sample game: a few layers, lightmap descriptions, views and the
// settings blocks every level carries.
#pragma once

#include <string>

namespace Zint {

bool WriteSampleLevel(const std::string& path, std::string& error);

} // namespace Zint
