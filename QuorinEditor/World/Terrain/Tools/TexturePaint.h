// Texture painting: a layer painted into channel 0 or 1 of the faces' materials, one undo step per
// stroke. The record keeps face and vertex indices and copies of the materials the stroke added; it
// finds the render leaves of its faces in whatever tree the terrain has when it runs.
#pragma once

#include "Undo/UndoInterface.h"
#include "World/Terrain/Terrain.h"

#include <cstdint>
#include <vector>

namespace Zint {

class AssignTextureUndo : public IUndoInterface {
public:
    struct FaceEntry {
        uint32_t FaceIndex = 0;
        uint32_t OldMaterial = 0, NewMaterial = 0;
    };
    struct ColorEntry {
        uint32_t Vertex = 0;
        uint32_t OldColor = 0, NewColor = 0;
    };
    AssignTextureUndo(Terrain* terrain, uint32_t materialCount, bool assignColor)
        : m_Terrain(terrain), m_StartMaterialCount(materialCount), m_AssignColor(assignColor)
    {
    }
    const char* GetName() override { return "Assign Texture"; }
    void Undo() override;
    void Redo() override;

    // A material the stroke added; its layers by position in the layer list, -1 for none, so that a
    // layer deleted and restored since is found again.
    struct AddedMaterial {
        TerrainMaterial Material;
        int32_t Layer[3] = {-1, -1, -1};
    };
    std::vector<FaceEntry> m_Faces;
    std::vector<AddedMaterial> m_AddedMaterials;
    std::vector<ColorEntry> m_Colors;
    uint32_t m_StartMaterialCount;
    bool m_AssignColor;

private:
    void SortLeaves();
    Terrain* m_Terrain;
};

} // namespace Zint
