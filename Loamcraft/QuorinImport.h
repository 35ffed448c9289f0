// The terrain file importer: a terrain file (.qtf, versions 0x100 to 0x102) becomes one editable mesh
// node "Zint.Terrain" with its texture channels, its vertex colours and a multi-material of
// Standard materials built from the file's material table. Damaged files are refused whole before a
// node exists; a face index past the vertices is repaired and reported in the message list.
#pragma once

#include "Loamcraft/PlugIn.h"

#include "Platform/modelhost/Mesh.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint::Host {
class HostScene;
class INode;
}

namespace Zint::Loamcraft {

// The terrain file as read, before it reaches the scene.
struct QtfData {
    struct Material {
        int32_t texture[3] = {-1, -1, -1};
        std::string surface;
        uint8_t specular[3] = {255, 255, 255};
        float level = 1.0f, gloss = 10.0f;
    };
    uint32_t version = 0;
    std::vector<std::string> textures, secondTextures;
    std::vector<Material> materials;
    uint32_t channels = 0, layerFlags = 0, tangents = 0;
    std::vector<Host::Point3> positions;  // as stored (y up)
    std::vector<uint32_t> colors;
    std::vector<std::vector<Host::Point2>> uvs;  // per channel per vertex, (u, v) as stored
    std::vector<uint32_t> faces;                 // 3 a face, repaired
    std::vector<uint16_t> faceMaterials;
};

// Reads a terrain file's bytes; false with the reason for anything damaged or out of its limits.
// Repairs of bad face indices are appended to `repairs` as the message list's lines.
bool ParseQtf(const uint8_t* data, size_t size, QtfData& out, std::string& error, std::vector<std::string>* repairs = nullptr);

// Makes the node "Zint.Terrain" and its materials in the scene.
Host::INode* BuildQtfNode(const QtfData& qtf, Host::HostScene& scene);

class QuorinImport : public TerrainFilePlugIn<Host::SceneImport> {
public:
    QuorinImport() : TerrainFilePlugIn("QTF", "Quorin Terrain") {}
    Host::Class_ID ClassID() const override { return kQuorinImportClassID; }
    void GetClassName(std::string& name) const override { name = "QuorinLoamcraft"; }
    int ZoomExtents() const { return -1; }
    int DoImport(const char* name, Host::ImpInterface* ii, Host::Interface* ip, bool suppressPrompts = false) override;
    const std::string& LastError() const { return m_error; }

private:
    std::string m_error;
};

}  // namespace Zint::Loamcraft
