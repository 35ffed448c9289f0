// The landscape export: the terrain as the game's landscape file (.ZLD), a quad tree whose leaves hold
// compacted vertices and 16-bit triangle lists in material groups, with the texture and material lists
// they refer to. Written with its type-trace side file (the path with ".meta" appended).
#pragma once

#include "Kernel/IExporter.h"
#include "World/Terrain/Terrain.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class TerrainZLD {
public:
    static constexpr int kMaxLevels = 5;
    static constexpr int kMaxDepth = 16;
    static constexpr int kVersion = 0x300;

    struct Face {
        int32_t a = 0, b = 0, c = 0, material = 0;
    };
    struct Group {
        int32_t first = 0, count = 0;
        uint16_t material = 0;
    };
    struct Vertex {
        Vector3 position, normal;
        uint32_t color = 0;
        float tangent[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        float uv[4][2] = {};
    };
    struct Leaf {
        std::vector<Group> groups;
        std::vector<Face> faces;
        std::vector<Vertex> vertices;
    };
    struct Node {
        Node();
        std::unique_ptr<Leaf> leafs[kMaxLevels];
        int numLeafs = 0;
        std::unique_ptr<Node> children[4];
        Node* parent = nullptr;
        std::vector<Face> faces;   // global vertex indices and terrain material, while building
        float box[6];
        bool HasChildren() const { return children[0] || children[1] || children[2] || children[3]; }
    };

    // False, with the warning, for a terrain without texture layers or materials.
    bool Build(const Terrain& terrain, int minFacesPerLeaf);
    // The file's bytes and those of its side file. False (nothing made) when nothing was built, the
    // root was not split, or a leaf is too large for 16-bit indices; each with its warning.
    bool Write(std::vector<uint8_t>& out, std::vector<uint8_t>* trace);
    // Writes both files through the safe save; the old files stay when anything fails.
    bool WriteFile(const std::string& path);

    int CountLeafNodes() const;
    int GetFacesPerLeaf(int level) const;
    const Node* GetRoot() const { return m_Root.get(); }
    int GetNumMaterials() const { return int(m_Materials.size()); }
    int GetNumTextures() const { return int(m_Textures.size()); }
    uint32_t GetFlags() const { return m_Flags; }
    // The counters of the last Write.
    int GetNumNodeChunks() const { return m_NumNodeChunks; }
    int GetNumTerminalChunks() const { return m_NumTerminalChunks; }

private:
    void BuildQuadTree(Node& node, int depth);
    void BuildLeafs(Node& node);
    void WriteNode(const Node* node, IExporter& out);
    bool WriteLeaf(const Leaf& leaf, IExporter& out);
    void WriteMaterial(const TerrainMaterial& m, uint16_t group, IExporter& out);
    bool InQuadrant(const float box[6], const Vector3& p) const;
    template <class F>
    void ForEachLeaf(const Node* node, F&& f) const;

    const Terrain* m_Terrain = nullptr;
    int m_MinFaces = 1000;
    std::vector<int32_t> m_MaterialMap;
    std::vector<const TerrainTexture*> m_Textures;
    std::vector<TerrainMaterial> m_Materials;
    std::unique_ptr<Node> m_Root;
    int m_NumNodeChunks = 0, m_NumTerminalChunks = 0;
    int m_NumLevels = 0;
    uint32_t m_Flags = 0;
    int m_NumChannels = 0;
    bool m_LeafTooLarge = false;
};

// Builds and writes "game:" + the terrain's landscape file name; logs the leaf statistics.
bool ExportTerrainToGame(const Terrain& terrain, int minFacesPerLeaf);

} // namespace Zint
