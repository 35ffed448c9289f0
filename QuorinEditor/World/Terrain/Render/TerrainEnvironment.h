// The terrain's outdoor environment and level settings: fog range and colour, the ambient colour with
// its bloom factor, the lightmap texture and how world positions map onto it, and the names of the
// landscape and vegetation files. Read from and written to the "TerrainProp" block of the level's
// params script (or an older level's SSCT document), and partly exported in the level's "Terrain" block.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Zint {

class Script;
class Terrain;
class Texture;
class VScriptBlock;

class TerrainEnvironment {
public:
    // Loads a texture by name with the given mip count (one reference for the caller); null when it
    // cannot be loaded. Default: the render server's loader.
    using TextureLoader = std::function<Texture*(const char* name, int mips)>;

    explicit TerrainEnvironment(Terrain& terrain);
    ~TerrainEnvironment();
    TerrainEnvironment(const TerrainEnvironment&) = delete;
    TerrainEnvironment& operator=(const TerrainEnvironment&) = delete;

    void SetTextureLoader(TextureLoader loader) { m_Loader = std::move(loader); }

    // The landscape and vegetation file names (kept in the terrain record).
    void LoadFileNames(const VScriptBlock& block);
    void SaveFileNames(Script& block) const;
    bool LoadEnvironment(const VScriptBlock& block);
    // An older level's terrain script chunk: a VScript document in binary form. False when it does not read.
    bool LoadEnvironmentBlock(const void* data, size_t size);
    bool SaveEnvironment(Script& block);
    void SaveLightmapSettings(Script& block) const;

    void SetFogRange(const float* start, const float* end);
    void GetFogRange(float* start, float* end) const;
    void SetAmbientColor(uint32_t argb) { m_AmbientColor = argb; }
    uint32_t GetAmbientColor() const { return m_AmbientColor; }
    bool SetLightmapTexture(const char* name);
    const std::string& GetLightmapTextureName() const { return m_LightmapName; }
    Texture* GetLightmapTexture() const { return m_Lightmap; }
    void SetLightmapMapping(const float* sizeX, const float* sizeY, const float* offX, const float* offY);
    void GetLightmapMapping(float* sizeX, float* sizeY, float* offX, float* offY) const;
    // {1/size X, -1/size Y, offset X, offset Y}: the shader vector "TerrainMapCoords".
    const float* GetMapCoords() const { return m_MapCoords; }

    uint32_t m_FogColor = 0;
    float m_FogFactor = 1.0f;
    float m_BloomFactor = 1.0f;
    bool m_LightmapTerrain = false;

private:
    Terrain& m_Terrain;
    TextureLoader m_Loader;
    float m_FogStart = 0.875f, m_FogEnd = 0.95f;
    uint32_t m_AmbientColor = 0xFFFFFFFFu;
    float m_SizeX = 9000.0f, m_SizeY = 9000.0f;
    float m_MapCoords[4] = {1.0f / 9000.0f, -1.0f / 9000.0f, 0.5f, 0.5f};
    std::string m_LightmapName;
    Texture* m_Lightmap = nullptr;
};

} // namespace Zint
