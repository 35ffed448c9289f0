// Texture painting, the material lookup it uses and the regrouping of a render leaf by material.
#include "World/Terrain/Tools/TexturePaint.h"

#include "Kernel/Report.h"
#include "World/Terrain/Tools/TerrainBrush.h"
#include "World/World.h"

#include <algorithm>
#include <memory>
#include <numeric>

namespace Zint {

namespace {

// Paints a texture layer into the materials of the faces under the brush and turns each stroke
// into one undo step. Calls to PaintTexture with a centre paint; a call with a null centre ends
// the stroke. The first painting call opens the record and clears the marks in m_ActionFaces and
// m_VertexUndoIndex, which let each face and vertex be recorded just once. The closing call fills
// in the final values and pushes the record. Whenever face materials change, SortFacesByMaterial
// must regroup the leaves that draw them.
constexpr int kPaintLeaves = 32;
constexpr int kPaintFacesPerLeaf = 256;

// The cast is unchecked and relies on the member holding an AssignTextureUndo, which is what
// PaintTexture stores there.
AssignTextureUndo* OpenRecord(const Terrain& t) { return static_cast<AssignTextureUndo*>(t.m_AssignTextureUndo); }

// The marks are indexed by face and by vertex. If the face array were too short, PaintTexture
// would change faces without recording them.
bool WorkArraysFit(const Terrain& t)
{
    const size_t nv = t.m_Vertices.size();
    return nv <= t.m_NumAllocatedVertices && t.m_VertexUndoIndex.size() >= nv &&
           t.m_ActionFaces.size() >= t.m_Faces.size();
}

// Keeps the colour bits and sets alpha to 0 for channel 0, else 255: 0x80123456 becomes 0x00123456
// or 0xFF123456.
uint32_t WithAlpha(uint32_t color, int channel)
{
    return (color & 0x00FFFFFFu) | (channel == 0 ? 0u : 0xFF000000u);
}

} // namespace

// Only the three layer pointers are compared, and the first match wins whatever its other
// settings. New materials are appended, so indices already held by faces stay valid and undo can
// cut off the tail.
uint32_t Terrain::FindOrAddMaterial(TerrainTexture* const layers[3])
{
    for (size_t i = 0; i < m_Materials.size(); ++i) {
        const TerrainMaterial& m = m_Materials[i];
        if (m.Layers[0] == layers[0] && m.Layers[1] == layers[1] && m.Layers[2] == layers[2])
            return uint32_t(i);
    }
    TerrainMaterial added;
    for (int s = 0; s < 3; ++s)
        added.Layers[s] = layers[s];
    added.Name[0] = '\0';
    added.Flags = 0;
    added.HasDetailScale = 0;
    added.DetailScale = 0.0f;
    added.SpecularIntensity = 1.0f;
    added.SpecularPower = 10.0f;
    m_Materials.push_back(added);
    return uint32_t(m_Materials.size() - 1);
}

void Terrain::SortFacesByMaterial(TerrainRenderLeaf* leaf)
{
    if (!leaf || leaf->Faces.empty())
        return;
    const size_t f = leaf->Faces.size();
    if (!ZINT_CHECK_TEXT(leaf->Triangles.size() >= f * 3, "nbFaces*3 <= leaf->m_Triangles.size()"))
        return;
    // Every face index is checked before the leaf is touched, so a failed check leaves its groups
    // whole.
    for (uint32_t face : leaf->Faces)
        if (!ZINT_CHECK_TEXT(face < m_Faces.size(), "face < m_Faces.size()"))
            return;
    // Positions within the leaf's face list are sorted, not the list itself, so Faces and
    // Triangles keep their order and only IndexCopy is rearranged.
    std::vector<uint32_t> order(f);
    std::iota(order.begin(), order.end(), 0u);
    SortByFaceMaterial(leaf->Faces.data(), order.data(), f, m_Faces);

    leaf->Groups.clear();
    // The count starts at 0 because the loop counts the first face itself. Materials 2, 0, 2 give
    // two groups: first 0, count 1, material 0, then first 1, count 2, material 2.
    TerrainRenderLeaf::Group group{0, 0, int32_t(m_Faces[leaf->Faces[order[0]]].material)};
    for (uint32_t k : order) {
        const int32_t material = int32_t(m_Faces[leaf->Faces[k]].material);
        if (material == group.Material) {
            ++group.Count;
        } else {
            leaf->Groups.push_back(group);
            group = {group.First + group.Count, 1, material};
        }
    }
    // The loop stores a group only when the material changes, so the last one is still open here.
    leaf->Groups.push_back(group);

    leaf->IndexCopy.resize(f * 3);
    for (size_t j = 0; j < f; ++j)
        for (int c = 0; c < 3; ++c)
            leaf->IndexCopy[j * 3 + size_t(c)] = leaf->Triangles[size_t(order[j]) * 3 + size_t(c)];
    // The collision mesh keeps each face's material in face-list order.
    if (leaf->Collision && leaf->Collision->FaceData)
        for (size_t i = 0; i < f && i < leaf->Collision->NumFaces; ++i)
            leaf->Collision->FaceData[i] = uint8_t(m_Faces[leaf->Faces[i]].material & 0xFF);
}

void Terrain::PaintTexture(const Vector3* centre, float radius, int layer, int channel, bool assignChannelColor)
{
    if (centre) {
        if (!ZINT_CHECK_TEXT(channel >= 0 && channel < 2, "channel>=0 && channel<2") ||
            !ZINT_CHECK_TEXT(layer >= 0 && size_t(layer) < m_Textures.size(),
                             "texture>=0 && texture<m_Textures.size()"))
            return;
        if (!m_InTextureAction) {
            ZINT_ASSERT_TEXT(m_AssignTextureUndo == nullptr, "m_AssignTextureUndo == NULL");
            if (!WorkArraysFit(*this))
                AllocateWorkArrays();
            std::fill(m_ActionFaces.begin(), m_ActionFaces.end(), 0u);
            // The material count at the start of the stroke marks where the materials added by it
            // begin.
            m_AssignTextureUndo = new AssignTextureUndo(this, uint32_t(m_Materials.size()), assignChannelColor);
            m_InTextureAction = true;
            // The work arrays hold max(faces, vertices) entries, so only their fit is checked above.
            if (assignChannelColor)
                std::fill(m_VertexUndoIndex.begin(), m_VertexUndoIndex.end(), 0u);
        }
        AssignTextureUndo* record = OpenRecord(*this);
        const size_t count = m_Materials.size();
        TerrainTexture* painted = m_Textures[size_t(layer)].get();
        const size_t nv = m_Vertices.size();
        bool leafChanged = false;
        ForEachBrushFace(
            *this, *centre, radius, kPaintLeaves, kPaintFacesPerLeaf,
            [&](const BrushFace& bf) {
                TerrainFace& face = m_Faces[bf.Face];
                const uint32_t m = face.material;
                TerrainTexture* slots[3] = {nullptr, nullptr, nullptr};
                // The slots are copied so that only the painted channel differs: A, B, none
                // painted with C in channel 1 becomes A, C, none.
                if (m < count)
                    std::copy(std::begin(m_Materials[m].Layers), std::end(m_Materials[m].Layers), slots);
                slots[channel] = painted;
                const uint32_t now = FindOrAddMaterial(slots);
                if (now != m) {
                    leafChanged = true;
                    // Only the first change is recorded. A face going from material 3 to 7 and
                    // then 9 in one stroke keeps 3 as its old material.
                    if (bf.Face < m_ActionFaces.size() && m_ActionFaces[bf.Face] == 0) {
                        record->m_Faces.push_back({bf.Face, m, 0});
                        m_ActionFaces[bf.Face] = 1;
                    }
                    face.material = now;
                }
                // The record's flag is used rather than the argument, so the choice made by the
                // first call holds for the whole stroke.
                if (!record->m_AssignColor)
                    return;
                for (uint32_t v : {face.index0, face.index1, face.index2}) {
                    if (!ZINT_CHECK_TEXT(v < m_NumAllocatedVertices && v < nv && v < m_VertexUndoIndex.size(),
                                         "vertexIndex < m_NumAllocatedVertices"))
                        continue;
                    // Neighbouring faces share vertices; a second visit would record the painted
                    // colour as the old one.
                    if (m_VertexUndoIndex[v] != 0)
                        continue;
                    record->m_Colors.push_back({v, m_Colors[v], 0});
                    m_VertexUndoIndex[v] = 1;
                    m_Colors[v] = WithAlpha(m_Colors[v], channel);
                }
            },
            [&](TerrainQuadNode* node) {
                // The flag gathers changes over one leaf and is reset for the next, so leaves
                // without a changed face are not regrouped.
                if (leafChanged)
                    SortFacesByMaterial(node->RenderLeaf.get());
                leafChanged = false;
            });
        return;
    }

    if (!m_InTextureAction)
        return;
    // Ownership moves out of the raw member, so a record that turns out to hold no change is freed
    // on return.
    std::unique_ptr<AssignTextureUndo> record(OpenRecord(*this));
    m_AssignTextureUndo = nullptr;
    m_InTextureAction = false;
    if (!record)
        return;
    for (auto& e : record->m_Faces)
        if (e.FaceIndex < m_Faces.size())
            e.NewMaterial = m_Faces[e.FaceIndex].material;
    for (size_t i = record->m_StartMaterialCount; i < m_Materials.size(); ++i) {
        AssignTextureUndo::AddedMaterial added{m_Materials[i]};
        // Layer pointers are turned into list positions; a slot matching no layer stays at -1.
        for (int s = 0; s < 3; ++s)
            for (size_t l = 0; l < m_Textures.size(); ++l)
                if (m_Materials[i].Layers[s] == m_Textures[l].get())
                    added.Layer[s] = int32_t(l);
        record->m_AddedMaterials.push_back(added);
    }
    bool colorsChanged = false;
    for (auto& e : record->m_Colors)
        if (e.Vertex < m_Colors.size()) {
            // A vertex that already had the wanted alpha is listed too, but does not by itself
            // make the stroke worth a step.
            e.NewColor = m_Colors[e.Vertex];
            colorsChanged = colorsChanged || e.NewColor != e.OldColor;
        }
    // A stroke that only changed vertex alphas is undoable as well.
    if (!record->m_Faces.empty() || colorsChanged)
        PushUndo(record.release());
}

void AssignTextureUndo::SortLeaves()
{
    std::vector<uint32_t> faces;
    faces.reserve(m_Faces.size());
    for (const FaceEntry& e : m_Faces)
        faces.push_back(e.FaceIndex);
    // The leaves are looked up now, in the current tree. The faces must already have their
    // materials, since the sort reads them.
    std::vector<TerrainQuadNode*> nodes;
    FindLeafNodesOfFaces(*m_Terrain, std::move(faces), nodes);
    for (TerrainQuadNode* node : nodes)
        m_Terrain->SortFacesByMaterial(node->RenderLeaf.get());
}

void AssignTextureUndo::Undo()
{
    Terrain& t = *m_Terrain;
    // Faces go back to their old materials before the added ones are cut off, so none of them is
    // left with an index past the end.
    for (const FaceEntry& e : m_Faces)
        if (ZINT_CHECK_TEXT(e.FaceIndex < t.m_Faces.size(), "fm.FaceIndex < nbTerrainFaces"))
            t.m_Faces[e.FaceIndex].material = e.OldMaterial;
    // Only the materials this stroke added are taken away.
    if (ZINT_CHECK_TEXT(t.m_Materials.size() == m_StartMaterialCount + m_AddedMaterials.size(),
                        "nbMaterials == m_Materials.size()"))
        t.m_Materials.resize(m_StartMaterialCount);
    SortLeaves();
    for (const ColorEntry& e : m_Colors)
        if (e.Vertex < t.m_Colors.size())
            t.m_Colors[e.Vertex] = e.OldColor;
    RequestWorldRedraw();
}

void AssignTextureUndo::Redo()
{
    Terrain& t = *m_Terrain;
    for (const FaceEntry& e : m_Faces)
        if (ZINT_CHECK_TEXT(e.FaceIndex < t.m_Faces.size(), "fm.FaceIndex < nbTerrainFaces"))
            t.m_Faces[e.FaceIndex].material = e.NewMaterial;
    // The added materials return in their old order to the same indices: with a start count of 4,
    // two of them become 4 and 5 again, as NewMaterial expects.
    if (ZINT_CHECK_TEXT(t.m_Materials.size() == m_StartMaterialCount, "nbMaterials == m_Materials.size()"))
        for (const AddedMaterial& added : m_AddedMaterials) {
            // The stored copy's layer pointers may be out of date, so each is replaced by the
            // layer now at the recorded position, or null.
            TerrainMaterial m = added.Material;
            for (int s = 0; s < 3; ++s)
                m.Layers[s] = added.Layer[s] >= 0 && size_t(added.Layer[s]) < t.m_Textures.size()
                                  ? t.m_Textures[size_t(added.Layer[s])].get()
                                  : nullptr;
            t.m_Materials.push_back(m);
        }
    SortLeaves();
    for (const ColorEntry& e : m_Colors)
        if (e.Vertex < t.m_Colors.size())
            t.m_Colors[e.Vertex] = e.NewColor;
    RequestWorldRedraw();
}

} // namespace Zint
