// The mission export: the level as one mission file "<mission>.QWD" with its ".meta" side file in
// the game folder's "Levels/<mission>/" folder, and the packing of the brush lightmaps into the game's
// "%03d.dds" atlases under the mission's "Lightmaps" folder.
//
// Every path is built from the mission folder; the process's current directory is never changed. The
// mission file and its side file are written under temporary names and replace the old pair together
// only when the whole file was written; a failed export leaves the old pair as it was.
#pragma once

#include "Kernel/String.h"
#include "math/Vector3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

class IExporter;
class ListClassHead;
class ObjectClass;
class Script;
class VisAreaObject;
class World;

inline constexpr uint32_t kMissionMagic = 0x514E5744;   // "QNWD", stored as one u32
inline constexpr uint32_t kMissionVersion = 0x100;

// The mission folder of the level: g_gamedir, "Levels\", the mission name (a tool-side name).
std::string MissionFolder(const World& world);
// The mission's lightmap folder: the mission folder and "\Lightmaps".
std::string MissionLightmapFolder(const World& world);

// Writes the mission file pair. False, with its warning, when the mission has no name, its folder can
// be neither found nor made, the file cannot be started or any write fails; the old pair then stays.
// Warnings of single object writers are printed and do not fail the export.
bool ExportToGame(World& world);

// Packs the lightmaps of the exported brushes two to an atlas (green and alpha channels) and
// compresses each atlas to "%03d.dds" in the mission's lightmap folder. The new atlases are written
// under temporary names and replace the old files only when all of them were made; numbers above the
// new count are removed last. False (the old atlases kept) when one cannot be made.
bool PackLightmaps(World& world);

// ---- pieces the export is made of (also used by the tests) ----

// True when the object is on no layer or on a layer with "Export Game" checked.
bool IsExportedToGame(const ObjectClass* object);

// The general list: count (patched), the first object's export version, the custom block, the records.
class ICustomObjectExport;
void ExportObjectList(ListClassHead* list, IExporter& exporter, ICustomObjectExport* custom);

// The world parameter tree of PROP, under the root block.
void ExportParams(World& world, Script& root);

// Numbers every group of visibility areas joined by portals, 0, 1, 2 ... in list order.
void AssignVisAreaGroups(World& world);
void FloodVisAreaGroup(VisAreaObject* area, uint16_t group);

// A path or area record of the PATH and AREA chunks.
struct MissionPathRecord {
    char name[32] = {};
    uint32_t firstPoint = 0;
    uint32_t numPoints = 0;
    bool closed = false;
};
// The AI areas' paths and areas with their world-space points; both vectors must be empty.
void ExportPaths(World& world, std::vector<MissionPathRecord>& paths, std::vector<Vector3>& points);
void ExportAreas(World& world, std::vector<MissionPathRecord>& areas, std::vector<Vector3>& points);

// The helper blocks of the AI chunk (after its version words).
void ExportAIHelpers(World& world, IExporter& exporter);
// The water volumes of PHSC (after its version words).
void ExportWaterVolumes(World& world, IExporter& exporter);

// A water helper's "Custom2" text: flags (bit 0 ocean), density and viscosity.
struct WaterSettings {
    uint32_t flags = 0;
    float density = 1.0f;
    float viscosity = 1.0f;
};
WaterSettings ParseWaterCommand(const char* text);

} // namespace Zint
