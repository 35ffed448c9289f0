// The terrain grid importer: a terrain grid file (.ZHT, "ZHTR" "V100") of cells with their corner
// positions, texture coordinates, grey shades and texture pairs becomes one flat mesh node
// "Zint.Terrain" at height 0, centred on the origin, with one "DirectX 9 Shader" material (effect
// "TerrainShader.fx" of the plug-in configuration folder) per distinct texture pair in a multi-material.
#pragma once

#include "Loamcraft/PlugIn.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint::Host {
class HostScene;
class INode;
}

namespace Zint::Loamcraft {

inline constexpr int32_t kMaxGridSide = 1024;
inline constexpr size_t kGridCellSize = 45;
inline constexpr size_t kGridRecordSize = 36;

struct ZhtCell {
    float left = 0, top = 0, right = 0, bottom = 0;
    float leftU = 0, rightU = 0, topV = 0, bottomV = 0;
    uint8_t grey[4] = {0, 0, 0, 0};  // top-left, top-right, bottom-right, bottom-left
    int32_t texture[2] = {-1, -1};
};

struct ZhtData {
    int32_t columns = 0, rows = 0;
    float cellSize = 0;
    std::vector<std::string> textures;
    std::vector<ZhtCell> cells;  // row by row
};

// Reads a grid file's bytes; false with the reason for anything damaged or outside its limits (sides
// 1 to 1024, names up to 511 characters, counts that fit the bytes).
bool ParseZht(const uint8_t* data, size_t size, ZhtData& out, std::string& error);

// Builds the node and its materials; effectFile is the path given to every shader material.
Host::INode* BuildZhtNode(const ZhtData& grid, Host::HostScene& scene, const std::string& effectFile);

class GridImport : public TerrainFilePlugIn<Host::SceneImport> {
public:
    GridImport() : TerrainFilePlugIn("ZHT", "Zint Terrain") {}
    Host::Class_ID ClassID() const override { return kGridImportClassID; }
    void GetClassName(std::string& name) const override { name = "Loamcraft"; }
    int ZoomExtents() const { return -1; }
    int DoImport(const char* name, Host::ImpInterface* ii, Host::Interface* ip, bool suppressPrompts = false) override;
    const std::string& LastError() const { return m_error; }

private:
    std::string m_error;
};

}  // namespace Zint::Loamcraft
