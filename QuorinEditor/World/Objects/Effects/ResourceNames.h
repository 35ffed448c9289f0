// Names chosen in the editor made relative to the "textures:" and "models:" aliases: a name under the
// alias folder becomes the alias and the rest, a name under the game folder loses that folder, any
// other name stays as it is. Folders compare without regard to case.
#pragma once

#include <string>

namespace Zint {

std::string MakeTexturesRelativePath(const char* fileName);
std::string MakeModelsRelativePath(const char* fileName);

// The part of a path after its last backslash or slash (the whole path without one), cut at its
// last dot.
std::string EffectBaseName(const std::string& path);

} // namespace Zint
