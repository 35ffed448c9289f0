/*
 * Moves the terrain's fog, ambient colour, lightmap and file names between script blocks and one
 * in-memory object. Loading starts from fixed defaults for nearly every setting and passes fog
 * range and lightmap mapping through the same setters that callers use, so the derived shader
 * scales stay in one place. Saving writes several settings only when they differ from the default
 * or are present. The landscape and vegetation names live in the shared Terrain record, while the
 * lightmap is a counted reference owned here.
 */
#include "World/Terrain/Render/TerrainEnvironment.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "World/Terrain/Terrain.h"

#include <strings.h>

namespace Zint {

namespace {

void AddString(Script& block, const char* name, const std::string& text)
{
    block.AddKey(name)->AddValue(T_STRING)->text = text;
}

void AddInt(Script& block, const char* name, int32_t value) { block.AddKey(name)->AddValue(T_INT)->intValue = value; }

// A bool shares the value's integer field, stored as 1 or 0 under its own type tag.
void AddBool(Script& block, const char* name, bool value)
{
    block.AddKey(name)->AddValue(T_BOOL)->intValue = value ? 1 : 0;
}

// The mip count is a server-wide parameter, so the old value is read first and put back after the
// load, whether or not the load succeeded. Otherwise later texture loads would inherit this count.
// Without a render server the result is null.
Texture* LoadWithServer(const char* name, int mips)
{
    if (!g_pRenderSg)
        return nullptr;
    int previous = 0;
    g_pRenderSg->GetTextureParameter(TEXPARAM_MIP_LEVELS, &previous);
    g_pRenderSg->SetTextureParameter(TEXPARAM_MIP_LEVELS, mips);
    Texture* texture = g_pRenderSg->LoadTexture(name);
    g_pRenderSg->SetTextureParameter(TEXPARAM_MIP_LEVELS, previous);
    return texture;
}

// The name without the game folder: the "game:" alias or the folder itself.
std::string WithoutGameFolder(const std::string& name)
{
    if (strncasecmp(name.c_str(), "game:", 5) == 0)
        return name.substr(5);
    const std::string game = g_gamedir.GetString();
    // The empty check matters: a zero-length compare matches every name.
    if (!game.empty() && strncasecmp(name.c_str(), game.c_str(), game.size()) == 0)
        return name.substr(game.size());
    return name;
}

} // namespace

TerrainEnvironment::TerrainEnvironment(Terrain& terrain) : m_Terrain(terrain), m_Loader(LoadWithServer) {}

TerrainEnvironment::~TerrainEnvironment()
{
    if (m_Lightmap)
        m_Lightmap->Release();
}

// A name whose key is not read keeps its current value in the terrain record.
void TerrainEnvironment::LoadFileNames(const VScriptBlock& block)
{
    String text;
    if (block.ReadString("terrain", text))
        m_Terrain.m_TerrainFileName = text.GetText();
    if (block.ReadString("Vegetat", text))
        m_Terrain.m_VegetationFileName = text.GetText();
}

void TerrainEnvironment::SaveFileNames(Script& block) const
{
    if (!m_Terrain.m_TerrainFileName.empty())
        AddString(block, "Terrain", m_Terrain.m_TerrainFileName);
    if (!m_Terrain.m_VegetationFileName.empty())
        AddString(block, "Vegetat", m_Terrain.m_VegetationFileName);
}

// Either pointer may be null, which leaves that bound as it was; no order between start and end is
// enforced.
void TerrainEnvironment::SetFogRange(const float* start, const float* end)
{
    if (start)
        m_FogStart = *start;
    if (end)
        m_FogEnd = *end;
}

void TerrainEnvironment::GetFogRange(float* start, float* end) const
{
    if (start)
        *start = m_FogStart;
    if (end)
        *end = m_FogEnd;
}

// Null arguments leave their setting alone. Each size also yields a reciprocal scale, negated for
// Y: a size of 2000 gives 0.0005 for X and -0.0005 for Y. A zero size is stored, but the scale
// keeps its last value, which avoids dividing by zero.
void TerrainEnvironment::SetLightmapMapping(const float* sizeX, const float* sizeY, const float* offX,
                                            const float* offY)
{
    if (sizeX) {
        m_SizeX = *sizeX;
        if (m_SizeX != 0.0f)
            m_MapCoords[0] = 1.0f / m_SizeX;
    }
    if (sizeY) {
        m_SizeY = *sizeY;
        if (m_SizeY != 0.0f)
            m_MapCoords[1] = -1.0f / m_SizeY;
    }
    if (offX)
        m_MapCoords[2] = *offX;
    if (offY)
        m_MapCoords[3] = *offY;
}

void TerrainEnvironment::GetLightmapMapping(float* sizeX, float* sizeY, float* offX, float* offY) const
{
    if (sizeX)
        *sizeX = m_SizeX;
    if (sizeY)
        *sizeY = m_SizeY;
    if (offX)
        *offX = m_MapCoords[2];
    if (offY)
        *offY = m_MapCoords[3];
}

// A null name drops the lightmap and counts as success. The name already held, compared without
// regard to case, returns early without loading again.
bool TerrainEnvironment::SetLightmapTexture(const char* name)
{
    if (!name) {
        if (m_Lightmap)
            m_Lightmap->Release();
        m_Lightmap = nullptr;
        m_LightmapName.clear();
        return true;
    }
    if (!m_LightmapName.empty() && strcasecmp(m_LightmapName.c_str(), name) == 0)
        return true;
    Texture* texture = m_Loader ? m_Loader(name, 4) : nullptr;
    if (!texture)
        return false;
    // The old reference is given up only once the new texture exists, so a failed load leaves both
    // the previous lightmap and its name in place.
    if (m_Lightmap)
        m_Lightmap->Release();
    m_Lightmap = texture;
    m_LightmapName = name;
    return true;
}

bool TerrainEnvironment::LoadEnvironment(const VScriptBlock& block)
{
    // Locals are preset with defaults, so a missing key resets its setting instead of keeping the
    // previous level's value. The fog colour differs: it falls back to the current one.
    float start = 0.875f, end = 0.95f;
    block.ReadFloat("FogStart", start);
    block.ReadFloat("FogEnd", end);
    SetFogRange(&start, &end);
    int color = int(m_FogColor);
    if (block.ReadInt("FogColor", color))
        m_FogColor = uint32_t(color);
    m_FogFactor = 1.0f;
    block.ReadFloat("FogFactor", m_FogFactor);
    float sizeX = 9000.0f, sizeY = 9000.0f, offX = 0.5f, offY = 0.5f;
    block.ReadFloat("LightmapTexX", sizeX);
    block.ReadFloat("LightmapTexY", sizeY);
    block.ReadFloat("LightmapOffX", offX);
    block.ReadFloat("LightmapOffY", offY);
    SetLightmapMapping(&sizeX, &sizeY, &offX, &offY);
    m_LightmapTerrain = false;
    block.ReadBool("LightmapTerrain", m_LightmapTerrain);
    SetLightmapTexture(block.GetString("LightmapTexture"));
    // The top byte of the ambient colour carries the bloom factor: 0x80FFFFFF gives 128 / 255,
    // about 0.502. Without the key the colour is opaque white and the factor 1.
    int ambient = int(0xFFFFFFFFu);
    if (block.ReadInt("TerrainAmbient", ambient))
        m_BloomFactor = float(uint32_t(ambient) >> 24) / 255.0f;
    else
        m_BloomFactor = 1.0f;
    m_AmbientColor = uint32_t(ambient);
    return true;
}

bool TerrainEnvironment::LoadEnvironmentBlock(const void* data, size_t size)
{
    VScript script;
    if (!data || !script.ReadBytes(data, size, "SSCT"))
        return false;
    return LoadEnvironment(script);
}

// Not const, because saving folds the bloom factor into the stored ambient colour.
bool TerrainEnvironment::SaveEnvironment(Script& block)
{
    AddInt(block, "FogColor", int32_t(m_FogColor));
    block.AddFloatKey("FogStart", m_FogStart);
    block.AddFloatKey("FogEnd", m_FogEnd);
    if (m_FogFactor != 1.0f)
        block.AddFloatKey("FogFactor", m_FogFactor);
    if (m_AmbientColor != 0xFFFFFFFFu || m_BloomFactor != 1.0f) {
        // Clamping keeps the product within one byte before the shift. The conversion truncates,
        // so 0.5 becomes 127 (0x7F). Any alpha given through SetAmbientColor is replaced here.
        const float bloom = m_BloomFactor < 0.0f ? 0.0f : m_BloomFactor > 1.0f ? 1.0f : m_BloomFactor;
        m_AmbientColor = (m_AmbientColor & 0x00FFFFFFu) | (uint32_t(bloom * 255.0f) << 24);
        AddInt(block, "TerrainAmbient", int32_t(m_AmbientColor));
    }
    block.AddFloatKey("LightmapTexX", m_SizeX);
    block.AddFloatKey("LightmapTexY", m_SizeY);
    block.AddFloatKey("LightmapOffX", m_MapCoords[2]);
    block.AddFloatKey("LightmapOffY", m_MapCoords[3]);
    if (m_LightmapTerrain)
        AddBool(block, "LightmapTerrain", true);
    if (m_Lightmap)
        AddString(block, "LightmapTexture", m_LightmapName);
    return true;
}

void TerrainEnvironment::SaveLightmapSettings(Script& block) const
{
    if (m_Lightmap) {
        ScriptKey* key = block.AddKey("LightmapOffset");
        // The order is fixed: size X, size Y, offset X, offset Y, all as values of a single key.
        for (float f : {m_SizeX, m_SizeY, m_MapCoords[2], m_MapCoords[3]})
            key->AddValue(T_FLOAT)->floatValue = f;
        AddString(block, "LightmapTexture", WithoutGameFolder(m_LightmapName));
        if (m_LightmapTerrain)
            AddBool(block, "LightmapTerrain", true);
    }
    if (!m_Terrain.m_TerrainFileName.empty())
        AddString(block, "TerrainZLD", m_Terrain.m_TerrainFileName);
    if (!m_Terrain.m_VegetationFileName.empty())
        AddString(block, "Vegetation", m_Terrain.m_VegetationFileName);
    if (g_terraintexdir.GetString()[0])
        AddString(block, "Textures", g_terraintexdir.GetString());
    AddString(block, "ShaderDriver", g_terrain_shaderid.GetString());
}

} // namespace Zint
