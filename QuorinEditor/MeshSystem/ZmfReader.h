// Reader of model files (".zmf", versions 201 to 203) into plain records: nodes with their geometry
// counts, groups, weights and palettes, box, collision sets, occluder and shadow-volume counts, and the
// trailing skins document. Every count is checked against the bytes of its chunk before anything is
// sized from it; a malformed file gives a warning and no model.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Collision/CollisionMesh.h"

namespace Zint {

struct ZmfGroupRecord {
    uint16_t material = 0;
    uint32_t firstVertex = 0, vertexCount = 0, firstFace = 0, faceCount = 0;
    float centre[3] = {0, 0, 0};
};

struct ZmfNodeRecord {
    bool helper = false;
    std::string name;
    int32_t parent = -1;
    std::string attach;
    float pos[3] = {0, 0, 0}, scale[3] = {1, 1, 1}, rot[4] = {0, 0, 0, 1};
    bool isStatic = false;
    int32_t texChannels = 0;
    std::vector<float> positions;     // 3 per vertex
    std::vector<uint16_t> faces;      // 3 per face, relative to their group
    std::vector<ZmfGroupRecord> groups;
    std::string skeleton;
    uint32_t bonesPerVertex = 0;
    std::vector<uint16_t> bones;      // 4 per vertex
    std::vector<float> weights;       // 4 per vertex
    std::vector<uint32_t> packed;     // one per vertex
    uint32_t paletteSize = 0;
    bool animated = false;
    uint32_t vertexCount = 0, faceCount = 0;
};

struct ZmfShapeRecord {
    std::string mesh;
    int meshIndex = -1;
    uint32_t type = 0;
    std::unique_ptr<CollisionMesh> collision;
    std::vector<uint16_t> borrowedFaces;  // mesh-wide indices when the stored mesh has no faces of its own
    std::vector<Vector3> borrowedVertices;  // the reference mesh's positions when it has none of its own
};

struct ZmfModelData {
    uint32_t version = 0;
    int32_t nodeCount = 0;
    uint32_t lodCount = 0;
    std::vector<ZmfNodeRecord> nodes;  // nodeCount per LOD, LOD 0 first
    float boxMin[3] = {0, 0, 0}, boxMax[3] = {0, 0, 0};
    std::vector<std::vector<ZmfShapeRecord>> collisionSets;
    std::vector<std::string> surfaces;
    uint32_t occluders = 0, shadowVolumes = 0;
    bool hasScript = false;
    std::vector<std::string> skins;    // the ids of the trailing document's "skin" blocks
    int FindNode(const std::string& name) const;
};

// Reads a whole file image. False (with the reader's warning) when the model proper is malformed;
// a bad trailing document only gives its warning.
bool ZmfReadModel(const uint8_t* data, size_t size, const char* fileName, ZmfModelData& out);
bool ZmfLoadModelFile(const char* fileName, ZmfModelData& out);
// A whole model, skeleton or animation file in memory, through the virtual file system (disk, memory
// files and archives); false when it does not open, is larger than 2 GB or reads short.
bool ZmfReadFileBytes(const char* fileName, std::vector<uint8_t>& out);

}  // namespace Zint
