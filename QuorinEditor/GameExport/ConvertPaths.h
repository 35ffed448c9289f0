// Paths of the console conversions: a converter is given the PC game folder and paths relative to it
// (the process's current directory is never switched); an absolute path stays as it is.
#pragma once

#include <string>

namespace Zint {

std::string GameFilePath(const char* gameFolder, const char* path);

} // namespace Zint
