// What the level files ask of the terrain's environment settings: the terrain subsystem implements it
// and registers it at start-up; without one, the "TerrainProp" block is kept as read. Header only.
#pragma once

#include <cstddef>

namespace Zint {

class Script;
class VScriptBlock;
class World;

class ITerrainSettings {
public:
    virtual ~ITerrainSettings() = default;
    // The "TerrainProp" block of the world parameters: file names and environment.
    virtual void LoadTerrainProp(World& world, const VScriptBlock& block) = 0;
    virtual bool SaveTerrainProp(World& world, Script& block) = 0;
    // An older level's terrain script chunk (a binary VScript document); false when it does not read.
    virtual bool LoadTerrainScript(World& world, const void* data, size_t size) = 0;

protected:
    ITerrainSettings() = default;
};

namespace Detail {
inline ITerrainSettings*& TerrainSettingsSlot()
{
    static ITerrainSettings* s_Settings = nullptr;
    return s_Settings;
}
} // namespace Detail

// Not owned; null removes it.
inline void SetTerrainSettings(ITerrainSettings* settings) { Detail::TerrainSettingsSlot() = settings; }
inline ITerrainSettings* GetTerrainSettings() { return Detail::TerrainSettingsSlot(); }

} // namespace Zint
