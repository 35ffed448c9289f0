// The reader's node records turned into the model's meshes.
#pragma once

#include <memory>

#include "MeshSystem/Mesh.h"
#include "MeshSystem/ZmfReader.h"

namespace Zint {

// One Mesh per record of every LOD, LOD 0 first. The nodes the file stores get their geometry as views
// into the file image when the viewed arrays make up at least half of it (each mesh then shares the
// image; arrays the reader had to copy are copied again), else as copies, and
// their tracks, skeleton, stored palettes and shadow volume moved over; the records of further LODs
// stay as constructed. Parents point at the mesh of the same LOD.
std::unique_ptr<Mesh[]> ZmfBuildMeshes(ZmfModelData& data);
// Drops the model data's hold on the file image and every record array that points into it, once the
// meshes are built (the image lives on while a mesh views it).
void ZmfDropGeometry(ZmfModelData& data);

}  // namespace Zint
