// The landscape exporter: the terrain node written as a landscape file (.ZLD) with its options dialog
// 101 "Zint landscape export (v 0.45):": the quadtree and its levels of detail, an optional heightmap
// (in the landscape file or an .hmp file of its own) and its preview, texture names renamed through an
// alias file and the DDS extension rule, and the copy of the used textures.
#pragma once

#include "Loamcraft/QuorinExport.h"

#include <string>
#include <utility>
#include <vector>

namespace Zint::Loamcraft {

// Settings kept for as long as the host runs.
struct ZldExportSettings {
    int minLeafTriangles = 700;
    int levels = 0;
    int minTriangles = 50;
    float levelFactor = 0.5f;
    bool blender = true;
    int blenderChannel = 1;
    bool lightmap = false;
    int lightmapChannel = 2;
    bool optimize = false;
    bool ddsExtension = false;
    bool copyTextures = false;
    bool useTexturesFolder = false;
    std::string texturesFolder;
    bool heightmap = false;
    bool preview = false;
    int heightmapWidth = 384, heightmapHeight = 384;
    bool heightmapFile = false;
    std::string heightmapName;
    std::string aliasFile;
    // Where the preview goes; empty: "heightmap_preview.tga" beside the landscape file.
    std::string previewPath;
};
ZldExportSettings& ZldSettings();

// The alias list: (texture name, replacement) pairs, replaced at each export.
std::vector<std::pair<std::string, std::string>>& AliasList();
// Reads word pairs of the alias file into the list (cleared first); pairs with an empty word are left
// out, words are cut at 511 characters. A file that does not open leaves the list empty.
void ReadAliasFile(const std::string& path);
// The name a texture gets in the landscape file: its alias, then with DDS on the extension ".dds"
// (keeping a tag in angle brackets that followed the name).
std::string MapTextureName(const std::string& name);

namespace dlg101 {
inline constexpr uint32_t kTemplate = 101;
inline constexpr uint32_t kSet = 1001, kAliases = 1003, kCopyTextures = 1004, kClear = 1005, kBase = 1006;
inline constexpr uint32_t kBlender = 1007, kLightmap = 1008, kCancel = 1010, kExport = 1011, kTexturesDir = 1012;
inline constexpr uint32_t kOptimize = 1013, kHeightmap = 1014, kPreview = 1015, kHeightmapFile = 1016;
inline constexpr uint32_t kHeightmapName = 1017, kDds = 1018, kPreviewPath = 1019;
inline constexpr uint32_t kMinLeafEdit = 1490, kBaseEdit = 1491, kMinTrisEdit = 1492, kFactorEdit = 1493;
inline constexpr uint32_t kBlenderEdit = 1494, kLightmapEdit = 1495, kMinLeafSpin = 1496, kBaseSpin = 1497;
inline constexpr uint32_t kMinTrisSpin = 1498, kFactorSpin = 1499, kBlenderSpin = 1500, kLightmapSpin = 1501;
inline constexpr uint32_t kLodsEdit = 1504, kLodsSpin = 1505, kWidthEdit = 1514, kWidthSpin = 1515;
inline constexpr uint32_t kHeightEdit = 1516, kHeightSpin = 1517;
}  // namespace dlg101

class TerrainOptionsDialog : public TerrainOptionsBase {
public:
    TerrainOptionsDialog();
    bool OnInitDialog() override;

protected:
    void Store() override;
    bool OnButton(uint32_t id) override;

private:
    int Number(uint32_t id, int lo, int hi, int current) const;
};
void RegisterTerrainOptionsTemplate();

class TerrainExport : public TerrainFilePlugIn<Host::SceneExport> {
public:
    TerrainExport() : TerrainFilePlugIn("ZLD", "Zint Landscape") {}
    Host::Class_ID ClassID() const override { return kTerrainExportClassID; }
    void GetClassName(std::string& name) const override { name = "TerrainExport"; }
    bool SupportsOptions(int, uint32_t options) override { return options == Host::SCENE_EXPORT_SELECTED; }
    int DoExport(const char* name, Host::ExpInterface* ei, Host::Interface* ip, bool suppressPrompts = false,
                 uint32_t options = 0) override;
    ExportResult LastResult() const { return m_result; }

private:
    ExportResult m_result = ExportResult::None;
};

}  // namespace Zint::Loamcraft
