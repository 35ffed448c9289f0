// The conversion of a scene Assimp has read into the host's scene (SceneFile.h gives the mapping);
// `path` is the file it came from (texture paths are taken relative to its folder).
#pragma once

#include <string>

struct aiScene;
namespace Assimp {
class Importer;
}

namespace Zint::Host {

class HostScene;

// The importer settings and post-processing flags every scene file is read with.
void ConfigureAssimpImporter(Assimp::Importer& importer);
unsigned AssimpReadFlags();

bool ConvertAssimpScene(const aiScene& s, HostScene& scene, const std::string& path, std::string& error);

}  // namespace Zint::Host
