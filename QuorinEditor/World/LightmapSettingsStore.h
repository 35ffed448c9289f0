// What the level project asks of the lightmap compiler's settings: the lightmap subsystem implements it
// and registers it at start-up. The world parameters then write its "LightmapRender" block and read
// it back; without one, the block is kept as read. Header only.
#pragma once

namespace Zint {

class Script;
class VScriptBlock;

class ILightmapSettingsStore {
public:
    virtual ~ILightmapSettingsStore() = default;
    // Fills the empty "LightmapRender" block.
    virtual void SaveLightmapSettings(Script& block) = 0;
    // A project's "LightmapRender" block; a project without one leaves the settings as they are.
    virtual void LoadLightmapSettings(const VScriptBlock& block) = 0;

protected:
    ILightmapSettingsStore() = default;
};

namespace Detail {
inline ILightmapSettingsStore*& LightmapSettingsStoreSlot()
{
    static ILightmapSettingsStore* s_Store = nullptr;
    return s_Store;
}
} // namespace Detail

// Not owned; null removes it.
inline void SetLightmapSettingsStore(ILightmapSettingsStore* store) { Detail::LightmapSettingsStoreSlot() = store; }
inline ILightmapSettingsStore* GetLightmapSettingsStore() { return Detail::LightmapSettingsStoreSlot(); }

} // namespace Zint
