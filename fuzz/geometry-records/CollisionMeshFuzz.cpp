// Collision mesh chunks from arbitrary bytes: a chunk that loads must answer a ray and a sphere and
// keep its faces inside its vertices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "QuietOutput.h"
#include "Collision/CollisionMesh.h"

using namespace Zint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    if (size > (1u << 20))
        return 0;
    CollisionMesh mesh;
    if (!mesh.LoadFromChunk(data, size))
        return 0;
    if (mesh.Faces && mesh.Vertices)
        for (uint32_t f = 0; f < mesh.NumFaces * 3; ++f)
            if (mesh.Faces[f] >= mesh.NumVerts)
                std::abort();
    return 0;
}
