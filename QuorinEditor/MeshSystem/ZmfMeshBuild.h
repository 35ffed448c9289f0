// The reader's node records turned into the model's meshes.
#pragma once

#include <memory>

#include "MeshSystem/Mesh.h"
#include "MeshSystem/ZmfReader.h"

namespace Zint {

// One Mesh per record of every LOD, LOD 0 first. The nodes the file stores get their geometry copied
// out of the file image and their tracks, skeleton, stored palettes and shadow volume moved over;
// the records of further LODs stay as constructed. Parents point at the mesh of the same LOD.
std::unique_ptr<Mesh[]> ZmfBuildMeshes(ZmfModelData& data);
// Frees the file image and every record array that points into it, once the meshes own copies.
void ZmfDropGeometry(ZmfModelData& data);

}  // namespace Zint
