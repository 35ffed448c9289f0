// Heights of every terrain vertex from the brightness of a picture: Add, Sub or Replace, one "Displace"
// undo step, then the quad tree, collision and frames are rebuilt.
#include "World/Terrain/Tools/TerrainBrush.h"
#include "World/Terrain/Tools/TerrainPicture.h"
#include "World/Terrain/Tools/TerrainVertexUndo.h"

#include "Kernel/Report.h"
#include "World/World.h"

#include <memory>

namespace Zint {

namespace {

constexpr float kVerticalMargin = 400.0f;

enum DisplaceMode : uint32_t { kAdd = 0, kSub = 1 };

} // namespace

VertexDisplaceUndo::VertexDisplaceUndo(Terrain& terrain) : m_Terrain(terrain), m_VertexCount(terrain.m_Vertices.size())
{
    m_Heights.resize(m_VertexCount);
    for (size_t v = 0; v < m_VertexCount; ++v)
        m_Heights[v].Old = m_Heights[v].New = terrain.m_Vertices[v].y;
    m_OldNormals = terrain.m_Normals;
    m_OldTangents = terrain.m_Tangents;
}

void VertexDisplaceUndo::Apply(bool redo)
{
    Terrain& t = m_Terrain;
    if (t.m_Vertices.size() != m_VertexCount)
        return;   // the mesh was replaced since: nothing to say
    Box3 box = BrushEmptyBox();
    for (size_t v = 0; v < m_VertexCount; ++v) {
        t.m_Vertices[v].y = redo ? m_Heights[v].New : m_Heights[v].Old;
        box.AddPoint(t.m_Vertices[v]);
    }
    t.RebuildQuadTree();
    const std::vector<Vector3>& normals = redo ? m_NewNormals : m_OldNormals;
    const std::vector<TerrainTangent>& tangents = redo ? m_NewTangents : m_OldTangents;
    // The frames as they were; a recompute only where the record has none of the right size.
    if (normals.size() == m_VertexCount && tangents.size() == t.m_Tangents.size()) {
        t.m_Normals = normals;
        t.m_Tangents = tangents;
    } else {
        t.ComputeNormalsAndTangents();
    }
    DropVegetationAfterEdit(ExtendBoxVertically(box, kVerticalMargin));
    RequestWorldRedraw();
}

void Terrain::DisplaceFromBitmap(const TerrainToolParams& params, const char* fileName, const float* mapCoords)
{
    D3D9::ArgbImage picture;
    if (!LoadTerrainPicture(fileName, picture))
        return;
    float map[4];
    GetTerrainMapCoords(*this, mapCoords, map);
    auto record = std::make_unique<VertexDisplaceUndo>(*this);
    LogPrint("Displace vertices..");
    const float s = params.Strength;
    for (Vector3& p : m_Vertices) {
        const uint32_t pixel = PicturePixelAt(picture, p, map);
        if ((pixel >> 24) == 0)
            continue;   // transparent: unchanged
        const float r = float((pixel >> 16) & 0xFF), g = float((pixel >> 8) & 0xFF), b = float(pixel & 0xFF);
        const float l = 0.299f * r / 255.0f + 0.587f * g / 255.0f + 0.114f * b / 255.0f;
        p.y = params.Mode == kAdd ? p.y + l * s : params.Mode == kSub ? p.y - l * s : l * s;
    }
    for (size_t v = 0; v < m_Vertices.size(); ++v)
        record->m_Heights[v].New = m_Vertices[v].y;
    RebuildQuadTree();
    LogPrint("Compute normals and tangents..");
    ComputeNormalsAndTangents();
    record->m_NewNormals = m_Normals;
    record->m_NewTangents = m_Tangents;
    LogPrint("Finish displace..");
    PushUndo(record.release());
}

} // namespace Zint
