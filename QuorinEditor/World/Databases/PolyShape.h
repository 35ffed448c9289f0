// Poly shapes: small polygon meshes read from .qpoly files for the poly-shape painting tool, and the
// database of the .qpoly files of the e_polyshapedir folder (each shape read on first request).
#pragma once

#include "Kernel/String.h"
#include "math/Vector3.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zint {

class RenderServer;

// Where a shape draws: the render server in the editor, a recorder in the tests.
class IPolyShapeCanvas {
public:
    virtual ~IPolyShapeCanvas() = default;
    virtual void BeginFan(int vertexCount) = 0;
    virtual void AddVertex(const Vector3& p, uint32_t color) = 0;
    virtual void EndFan() = 0;
    virtual void Line(const Vector3& a, const Vector3& b, uint32_t color) = 0;
};

class PolyShape {
public:
    static constexpr uint32_t kTag = 0x50534850;   // "PHSP"
    static constexpr int32_t kVersion = 257;

    struct Edge {
        uint16_t v[2] = {0, 0};
        uint16_t face[2] = {0, 0};   // 0xFFFF: the edge borders one face only
    };
    struct Corner {
        uint16_t vertex = 0;
        uint16_t edge = 0;
    };
    struct Face {
        float plane[4] = {0, 0, 0, 0};   // normal and distance
        int32_t cornerCount = 0;
        const Corner* corners = nullptr;
        int32_t firstCorner = 0;
    };

    // False for a file that does not open (silently) or has a wrong tag or version (warned); a file
    // whose counts or indices do not fit the file warns and leaves the shape empty. Counts that are not
    // positive give an empty shape and true.
    bool ReadFile(const char* path);
    void Clear();
    bool IsEmpty() const { return m_Vertices.empty(); }

    // Faces as fans in the face colour (corners last to first), edges as lines; a zero colour skips.
    void Draw(IPolyShapeCanvas& canvas, uint32_t faceColor, uint32_t edgeColor) const;
    void Draw(RenderServer& server, uint32_t faceColor, uint32_t edgeColor) const;

    int GetVertexCount() const { return int(m_Vertices.size()); }
    int GetEdgeCount() const { return int(m_Edges.size()); }
    int GetCornerCount() const { return int(m_Corners.size()); }
    int GetFaceCount() const { return int(m_Faces.size()); }
    const std::vector<Vector3>& GetVertices() const { return m_Vertices; }
    const std::vector<Edge>& GetEdges() const { return m_Edges; }
    const std::vector<Corner>& GetCorners() const { return m_Corners; }
    const std::vector<Face>& GetFaces() const { return m_Faces; }
    const Vector3& GetBoundsMin() const { return m_BoundsMin; }
    const Vector3& GetBoundsMax() const { return m_BoundsMax; }

private:
    std::vector<Vector3> m_Vertices;
    std::vector<Edge> m_Edges;
    std::vector<Corner> m_Corners;
    std::vector<Face> m_Faces;
    Vector3 m_BoundsMin{0, 0, 0}, m_BoundsMax{0, 0, 0};
};

namespace PolyShapeDB {
// Rebuilds the list from the e_polyshapedir folder ("*.qpoly", no folders), in case-blind name order;
// shapes handed out before become invalid. Always true.
bool Scan();
int GetCount();
// The entry's path (folder and file name); null outside the list.
const char* GetName(int n);
// The entry's shape, read from its file on the first request (a failed read keeps an empty shape);
// null outside the list.
PolyShape* GetShape(int n);
void Clear();
} // namespace PolyShapeDB

} // namespace Zint
