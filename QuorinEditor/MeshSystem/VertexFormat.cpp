/*
 * Picks one format code by nested tests, texture channel count first, with no state kept between
 * calls.
 */
#include "MeshSystem/VertexFormat.h"

#include "MeshSystem/Mesh.h"

namespace Zint {

int ChooseVertexFormat(const VertexFormatQuery& q)
{
    switch (q.texChannels) {
    case 0:
        return 10;  // position and colour
    case 1:
        if (!q.normals)
            return 2;
        if (!q.weights)
            return q.tangents ? 17 : 1;
        // Tested before tangents and bone count, so both are ignored: a weighted mesh gets the
        // unweighted code 1.
        if (q.processorSkinning)
            return 1;
        if (q.tangents) {
            switch (q.bonesPerVertex) {
            case 2: return 19;
            case 3: return 20;
            // Four bones fail here, though without tangents they give 11.
            default: return MESH_NO_VERTEX_FORMAT;
            }
        }
        switch (q.bonesPerVertex) {
        case 2: return 13;
        case 3: return 12;
        case 4: return 11;
        default: return MESH_NO_VERTEX_FORMAT;
        }
    case 2:
        if (q.weights)
            return MESH_NO_VERTEX_FORMAT;
        if (!q.normals)
            return 5;
        return q.tangents ? 18 : 3;
    default:
        return MESH_NO_VERTEX_FORMAT;
    }
}

} // namespace Zint
