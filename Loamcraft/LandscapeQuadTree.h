// The landscape quadtree: the collected terrain's faces cut over the ground plane (the first and third
// components; never the height) until every leaf is small enough, each leaf with its own mesh of
// compacted vertices and material groups, up to three reduced levels of detail per leaf (meshoptimizer's
// simplifier, leaf borders kept so neighbouring leaves still meet), an optional vertex-cache order
// (FIFO of 16), and the landscape file (.ZLD) of nested QNOD chunks.
#pragma once

#include "Loamcraft/TerrainCollector.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint::Loamcraft {

inline constexpr uint32_t kLandscapeVersion = 516;
inline constexpr int kMaxLevels = 5;
// A node at this depth stays a leaf: faces piled on one spot would otherwise split without end.
inline constexpr int kMaxTreeDepth = 24;

struct LeafMesh {
    struct Face {
        uint32_t v[3] = {0, 0, 0};
        uint16_t material = 0;
    };
    struct Group {
        uint32_t first = 0, count = 0;
        uint16_t material = 0;
    };
    std::vector<TerrainVertex> vertices;
    std::vector<Face> faces;
    std::vector<Group> groups;
    // Sorts the faces by material (keeping their order within one) and rebuilds the groups.
    void GroupByMaterial();
};

struct LandscapeNode {
    std::vector<LeafMesh> levels;  // level 0 first; empty for inner and empty nodes
    std::unique_ptr<LandscapeNode> children[4];
    LandscapeNode* parent = nullptr;
    std::vector<TerrainFace> faces;  // while building
    Host::Point3 boxMin{1e7f, 1e7f, 1e7f};
    Host::Point3 boxMax{-1e7f, -1e7f, -1e7f};
    bool HasChildren() const { return children[0] != nullptr; }
    bool Contains(float x, float z) const { return x >= boxMin.x && x <= boxMax.x && z >= boxMin.z && z <= boxMax.z; }
};

class LandscapeQuadTree {
public:
    // Always succeeds once started.
    bool Build(const TerrainCollector& collector, int minLeafTriangles, uint32_t layerFlags, int channelCount);
    // Adds levels to every leaf (nothing for 0 levels).
    void BuildLods(int levels, int minTriangles, float factor);
    void OptimizeForCache();
    // The integer average face count of that level over the leaves that have it (0 when none).
    int AverageLeafFaces(int level) const;
    // The leaves whose box holds the ground point (bounds inclusive), depth first, at most `capacity`.
    int FindLeaves(float x, float z, const LandscapeNode** out, int capacity) const;
    // Appends the ZLND chunk with the texture names given (one per collector texture); false (nothing
    // appended) when the root was never split.
    bool WriteLandscape(std::vector<uint8_t>& file, const std::vector<std::string>& textureNames) const;

    const LandscapeNode* Root() const { return m_root.get(); }
    int LevelCount() const { return m_levelCount; }
    std::vector<const LandscapeNode*> Leaves() const;

private:
    void Split(LandscapeNode& node, int depth);
    void MakeLeafMeshes(LandscapeNode& node, std::vector<int32_t>& lookup);
    void WriteNode(const LandscapeNode& node, std::vector<uint8_t>& out, uint32_t& nodes, uint32_t& leaves) const;

    const TerrainCollector* m_collector = nullptr;
    std::unique_ptr<LandscapeNode> m_root;
    int m_minLeafTriangles = 700;
    uint32_t m_layerFlags = 0;
    int m_channelCount = 1;
    int m_levelCount = 0;
    Host::Interface* m_ip = nullptr;

public:
    // The host's progress bar, when there is one.
    void SetInterface(Host::Interface* ip) { m_ip = ip; }
};

}  // namespace Zint::Loamcraft
