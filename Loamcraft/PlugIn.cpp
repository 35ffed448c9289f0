/*
 * Describes the plug-in's classes to the host through one static descriptor table, and gathers the
 * entry points into the record that LoamcraftPlugin returns. DllMain stores the module handle, on
 * which GetString depends, and completes the modifier's descriptor. The directory functions then
 * serve the first kNumClasses descriptors by index, while the modifier's is reached through
 * TerrainLayersClassDesc.
 */
#include "Loamcraft/PlugIn.h"

#include "Loamcraft/GridImport.h"
#include "Loamcraft/QuorinExport.h"
#include "Loamcraft/QuorinImport.h"
#include "Loamcraft/TerrainExport.h"
#include "Loamcraft/TerrainLayers.h"

#include <iterator>

namespace Zint::Loamcraft {

namespace {

Host::HINSTANCE s_instance = nullptr;
bool s_controlsStarted = false;
char s_stringBuffer[256];

constexpr Host::PluginString kStrings[] = {
    {1, "Zint Terrain"},
    {3, "Loamcraft"},
    {4, "Terrain Layers"},
    {5, "Selected"},
    {6, "TerrainLayers"},
};

// String 2 does not exist: the categories asked of it are null.
using Text = Host::FactoryClassDesc::Text;
constexpr Text kNone{nullptr, 0};
constexpr Text kExporters{"Exporters", 0};

// The table is built on the first call and lives until the program ends, so the returned
// references stay valid. The index is not checked here: callers pass 0 to kNumClasses, where the
// last slot is the modifier. New directory classes belong before that slot, with kNumClasses
// raised to match.
Host::FactoryClassDesc& Descriptor(int index)
{
    static Host::FactoryClassDesc s_descs[kNumClasses + 1] = {
        {Host::SCENE_IMPORT_CLASS_ID, kGridImportClassID, {nullptr, 3}, kNone, "Loamcraft", &s_instance, &GetString,
         Host::MakeFactory<GridImport>()},
        {Host::SCENE_EXPORT_CLASS_ID, kTerrainExportClassID, {"TerrainExport", 0}, kExporters, "TerrainExport", &s_instance,
         &GetString, Host::MakeFactory<TerrainExport>()},
        {Host::SCENE_EXPORT_CLASS_ID, kQuorinExportClassID, {"QuorinTerrainExport", 0}, kExporters, "QuorinTerrainExport",
         &s_instance, &GetString, Host::MakeFactory<QuorinExport>()},
        {Host::SCENE_IMPORT_CLASS_ID, kQuorinImportClassID, {"QuorinLoamcraft", 0}, kNone, "QuorinLoamcraft", &s_instance,
         &GetString, Host::MakeFactory<QuorinImport>()},
        {Host::OSM_CLASS_ID, kTerrainLayersClassID, {nullptr, 6}, kNone, "TerrainLayers", &s_instance, &GetString,
         Host::MakeFactory<TerrainLayers>()},
    };
    return s_descs[index];
}

}  // namespace

const char* GetString(int id)
{
    return s_instance ? Host::FindPluginString(kStrings, std::size(kStrings), id, s_stringBuffer, sizeof s_stringBuffer) : nullptr;
}

const char* LibDescription() { return GetString(1); }

int LibNumberClasses() { return kNumClasses; }

Host::ClassDesc* LibClassDesc(int index)
{
    // Index 4 is a valid slot of the table but is refused here, which keeps the modifier out of
    // the directory.
    if (index < 0 || index >= kNumClasses)
        return nullptr;
    return &Descriptor(index);
}

Host::ClassDesc2& TerrainLayersClassDesc()
{
    Host::FactoryClassDesc& d = Descriptor(kNumClasses);
    // The count check lets this be called repeatedly: the description is added on the first call
    // and found on later ones.
    if (d.NumParamBlockDescs() == 0)
        d.AddParamBlockDesc(TerrainLayersBlockDesc());
    return d;
}

unsigned long LibVersion() { return Host::kHostSdkVersion; }

bool DllMain(Host::HINSTANCE instance, unsigned long, void*)
{
    // Stored before the descriptor is touched, because GetString answers null as long as the
    // handle is null.
    s_instance = instance;
    TerrainLayersClassDesc();  // the modifier's parameter block description
    if (!s_controlsStarted)
        s_controlsStarted = true;  // the UI layer's controls need no start of their own
    return true;
}

Host::PluginEntry LoamcraftPlugin()
{
    Host::PluginEntry e;
    e.LibDescription = &LibDescription;
    e.LibNumberClasses = &LibNumberClasses;
    e.LibClassDesc = &LibClassDesc;
    e.LibVersion = &LibVersion;
    return e;
}

}  // namespace Zint::Loamcraft
