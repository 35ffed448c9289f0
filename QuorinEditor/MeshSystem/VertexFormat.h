// The choice of a mesh's vertex format (the render system's format codes) from the channels it has.
#pragma once

namespace Zint {

struct VertexFormatQuery {
    int texChannels = 0;
    bool normals = false;
    bool weights = false;
    int bonesPerVertex = 0;
    bool tangents = false;            // the mesh has tangents and asks for the tangent formats
    bool processorSkinning = false;   // the render server skins on the processor
};

// The format code, or MESH_NO_VERTEX_FORMAT (0x7FFFFFFF) when no format carries these channels.
// Reports nothing.
int ChooseVertexFormat(const VertexFormatQuery& q);

} // namespace Zint
