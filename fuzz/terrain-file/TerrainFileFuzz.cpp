// Terrain bodies and texture colour blocks from arbitrary bytes. The first byte picks the reader. A body
// that loads must be well formed (faces inside the vertices, leaves inside their vertex lists), answer
// queries, write, and load again from what it wrote.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "QuietOutput.h"
#include "World/Terrain/Terrain.h"

using namespace Zint;

namespace {

void CheckLeaves(const Terrain& t, const TerrainQuadNode* node)
{
    if (!node)
        return;
    if (node->HasChildren()) {
        for (const auto& child : node->Children)
            CheckLeaves(t, child.get());
        return;
    }
    const TerrainRenderLeaf* leaf = node->RenderLeaf.get();
    if (!leaf)
        __builtin_trap();
    for (uint16_t i : leaf->Triangles)
        if (i >= leaf->Vertices.size())
            __builtin_trap();
    for (uint32_t v : leaf->Vertices)
        if (v >= t.m_Vertices.size())
            __builtin_trap();
    for (uint32_t f : leaf->Faces)
        if (f >= t.m_Faces.size())
            __builtin_trap();
}

void Exercise(Terrain& t)
{
    for (const TerrainFace& f : t.m_Faces)
        if (f.index0 >= t.m_Vertices.size() || f.index1 >= t.m_Vertices.size() || f.index2 >= t.m_Vertices.size())
            __builtin_trap();
    CheckLeaves(t, t.m_RootNode.get());
    const Vector3 centre = t.m_RootNode ? t.m_RootNode->Bounds.GetCenter() : Vector3();
    Vector3 hit;
    t.RayCast(centre + Vector3(0.0f, 1000.0f, 0.0f), {0.0f, -1.0f, 0.0f}, &hit, &hit);
    t.SegmentCast(centre + Vector3(-50.0f, 100.0f, 3.0f), centre - Vector3(-50.0f, 100.0f, 3.0f), &hit);
    float height;
    t.GetHeightAt(centre + Vector3(0.0f, 1000.0f, 0.0f), &height);
    uint32_t faces[Terrain::kFaceBufferSize];
    t.FindFacesInSphere(centre, 10.0f, faces, Terrain::kFaceBufferSize, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    if (size < 1)
        return 0;
    Terrain t;
    if (data[0] & 1) {
        t.ReadExportParameters(data + 1, size - 1);
        std::vector<uint8_t> block;
        t.WriteTextureNamesBody(block);
        return 0;
    }
    if (!t.Read(data + 1, size - 1))
        return 0;
    Exercise(t);
    if (t.m_Faces.empty())
        return 0;   // every face was damaged: nothing to write
    std::vector<uint8_t> body;
    t.WriteBody(body);
    Terrain again;
    if (!again.Read(body.data(), body.size()))
        __builtin_trap();
    Exercise(again);
    if (again.m_Faces.size() != t.m_Faces.size() || again.m_Vertices.size() != t.m_Vertices.size())
        __builtin_trap();
    return 0;
}
