// The sample game's shaders of the screen passes: the post-process quad, blurs and down-sampling, the
// HDR bright and tone passes, the glow composite, the colour table and ambient occlusion.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Zint {

// File name (in the shader folder) and text of each.
std::vector<std::pair<std::string, std::string>> SampleScreenShaderFiles();

} // namespace Zint
