// A small glTF 2 writer for test and benchmark scenes: nodes with their hierarchy, transforms and
// extras, meshes of triangle primitives (positions, normals, texture coordinates, joints and weights),
// materials with extras and embedded base colour images, skins and linear animation channels, written as one binary ".glb" file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zint::Host::Testing {

struct GltfPrimitive {
    std::vector<float> positions;  // 3 a vertex
    std::vector<float> normals;    // 3 a vertex, or none
    std::vector<float> uvs;        // 2 a vertex, or none
    std::vector<uint16_t> joints;  // 4 a vertex, or none
    std::vector<float> weights;    // 4 a vertex, or none
    std::vector<uint32_t> indices;
    int material = -1;
};

struct GltfNode {
    std::string name;
    std::vector<int> children;
    int mesh = -1;
    int skin = -1;
    float translation[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};  // x, y, z, w
    float scale[3] = {1, 1, 1};
    std::string extras;  // JSON object text, or empty
};

struct GltfMaterial {
    std::string name;
    float baseColor[4] = {1, 1, 1, 1};
    std::string extras;
    int baseColorImage = -1;  // an image of the file as the base colour texture
};

// An image carried in the file's binary buffer.
struct GltfImage {
    std::string name;  // or empty
    std::string mimeType = "image/png";
    std::vector<uint8_t> bytes;
};

struct GltfSkin {
    std::vector<int> joints;
    std::vector<float> inverseBind;  // 16 a joint, column-major
};

struct GltfChannel {
    int node = 0;
    std::string path;  // "translation", "rotation" or "scale"
    std::vector<float> times;   // seconds
    std::vector<float> values;  // 3 or 4 a key
};

struct GltfScene {
    std::vector<GltfNode> nodes;
    std::vector<int> roots;
    std::vector<std::vector<GltfPrimitive>> meshes;
    std::vector<GltfMaterial> materials;
    std::vector<GltfSkin> skins;
    std::vector<GltfChannel> channels;
    std::vector<GltfImage> images;
};

// False when the file cannot be written.
bool WriteGlb(const GltfScene& scene, const std::string& path);

}  // namespace Zint::Host::Testing
