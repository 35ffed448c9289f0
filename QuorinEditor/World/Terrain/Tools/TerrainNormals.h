// Tangent-frame helpers of the terrain's vertex edits; the per-vertex normal update, the whole-terrain
// recompute and the leaf refresh are Terrain members (UpdateVertexNormal, ComputeNormalsAndTangents,
// RefreshLeafs) defined in TerrainNormals.cpp.
#pragma once

#include "math/Vector3.h"

namespace Zint {

struct TerrainTexCoord;

// A triangle's tangent and binormal from its positions and texture coordinates; a degenerate mapping
// (|det| <= 0.0001) gives the unscaled vectors.
void ComputeFaceTangents(const TerrainTexCoord uv[3], const Vector3 p[3], Vector3& tangent, Vector3& binormal);
// Makes T and B orthogonal to N and to each other (B and T change in place), with fallbacks for
// vanishing vectors.
void OrthogonalizeTangentFrame(Vector3& binormal, const Vector3& normal, Vector3& tangent);
// The normal of a terrain face with corners p0, p1, p2: (p1 - p2) x (p0 - p2).
inline Vector3 TerrainFaceNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2)
{
    return (p1 - p2).Cross(p0 - p2);
}

} // namespace Zint
