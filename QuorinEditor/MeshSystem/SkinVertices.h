// Skinning of one mesh group on the processor, for meshes drawn without a bone palette.
#pragma once

namespace Zint {

class Mesh;
class RenderableBuffer;
class SkeletonContext;

// Writes the group's vertices, skinned by the context's bone matrices, into the buffer (format 1:
// position, normal, one texture channel). Each vertex is the weighted sum over its first
// bones-per-vertex slots with a weight above 0: positions by the full matrix, normals by its 3 x 3
// part, scaled by 5.5 and not normalised. False, with the buffer untouched, when the buffer has
// another format, the mesh lacks positions, normals, channel 0 or weights, the group or its arrays are
// out of range, a bone index lies outside the context's matrices, or the lock fails.
bool SkinVertices(const SkeletonContext& context, const Mesh& mesh, RenderableBuffer* rb, int group);

} // namespace Zint
