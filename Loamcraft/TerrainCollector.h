// The terrain both exporters start from: the one node named "Zint.Terrain" found in the scene, and
// its mesh turned into a flat description: vertices with positions (the host's y and z exchanged),
// normals, a packed colour and up to four texture coordinate sets (a vertex split once per distinct
// coordinate pair on a seam), faces with material indices, the de-duplicated material table and the
// texture files those materials use, compacted to what the faces use.
#pragma once

#include "Platform/modelhost/HostMath.h"
#include "Platform/modelhost/HostTime.h"
#include "Platform/modelhost/Node.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint::Host {
class Interface;
class Mtl;
}

namespace Zint::Loamcraft {

inline constexpr const char* kTerrainNodeName = "Zint.Terrain";
inline constexpr uint32_t kLayerColors = 2;    // vertex colours wanted
inline constexpr uint32_t kLayerLightmap = 4;  // a lightmap layer was asked for
inline constexpr int kMaxChannels = 4;

// The first node named "Zint.Terrain" (compared without regard to case) whose object converts to a
// triangle mesh, in the host's enumeration order.
class SceneEnumerator : public Host::ITreeEnumProc {
public:
    Host::INode* Find(Host::IScene* scene, Host::Interface* ip, Host::TimeValue t, bool selectedOnly);
    int callback(Host::INode* node) override;
    Host::INode* Found() const { return m_found; }

private:
    Host::TimeValue m_time = 0;
    bool m_selectedOnly = false;
    Host::INode* m_found = nullptr;
};

struct TerrainVertex {
    Host::Point3 position;
    Host::Point3 normal;
    uint32_t color = 0xFFFFFFFFu;  // grey << 24 | red << 16 | green << 8 | blue
    Host::Point3 uv[kMaxChannels];
};

struct TerrainFace {
    uint32_t v[3] = {0, 0, 0};
    uint16_t material = 0;
};

struct TerrainTexture {
    std::string fileName, sourcePath;
    std::string secondFileName, secondSourcePath;
    bool used = false;
};

struct CollectedMaterial {
    int32_t texture[3] = {-1, -1, -1};  // diffuse, blender, light
    Host::Mtl* mtl = nullptr;
    int32_t unique = -1;  // duplicates: the equal unique material
    bool used = false;
    int32_t newIndex = -1;
};

// Whether the node's mesh at time t has the map channel of the layer number (layer n: map channel n + 1).
bool HasLayerChannel(Host::INode* node, Host::TimeValue t, int layer);

// The surface type a material name carries in a "<surface=...>" tag, "Generic" without one.
std::string SurfaceFromName(const std::string& name);

class TerrainCollector {
public:
    // channels: base, blender, lightmap and detail layer numbers (-1 off; layer n reads map channel
    // n + 1). False, with the warnings in the message list, when no description could be made.
    bool Collect(Host::INode* node, Host::Interface* ip, uint32_t flags, const int channels[4]);
    // Copies the used texture files (and their second maps) into the folder, which ends in a folder
    // separator; problems are warnings.
    void CopyTextures(const std::string& folder) const;
    // The terrain file (version 0x102) as bytes, and saved whole; false when it cannot be written.
    void BuildQtf(std::vector<uint8_t>& out) const;
    bool WriteQtf(const std::string& path) const;

    const std::vector<TerrainVertex>& Vertices() const { return m_vertices; }
    const std::vector<TerrainFace>& Faces() const { return m_faces; }
    const std::vector<TerrainTexture>& Textures() const { return m_textures; }
    const std::vector<CollectedMaterial>& Materials() const { return m_materials; }
    int ChannelCount() const { return m_channelCount; }
    uint32_t Flags() const { return m_flags; }
    // The surface type of unique material i.
    std::string Surface(int i) const;

private:
    void CollectMaterials(Host::Mtl* mtl);
    void ProcessMaterial(Host::Mtl* mtl);
    int AddTexture(const std::string& path);
    void FillChannel(int slot, const Host::TVFace* mapFaces, const Host::UVVert* mapVerts, int numMapVerts);
    void Compact();

    std::vector<TerrainVertex> m_vertices;
    std::vector<TerrainFace> m_faces;
    int m_channelCount = 0;
    uint32_t m_flags = 0;
    std::vector<TerrainTexture> m_textures;
    std::vector<Host::Mtl*> m_mtlPointers;
    std::vector<CollectedMaterial> m_materials;
    std::vector<CollectedMaterial> m_duplicates;
    Host::Interface* m_ip = nullptr;
};

// "name" of "folder\name" (after the last backslash or slash).
std::string FilePart(const std::string& path);
// The folder of a path up to and including its last separator (empty when there is none).
std::string FolderPart(const std::string& path);
// A folder named after the export file with "_Textures" appended (made when missing), with a separator.
std::string TexturesFolderFor(const std::string& exportFile);

}  // namespace Zint::Loamcraft
