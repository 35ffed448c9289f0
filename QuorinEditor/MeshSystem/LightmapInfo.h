// Lightmap settings kept per model by the level: brightness and render occlusion of every material of
// every skin, for the models whose settings differ from the defaults. Saved in the level project file
// as the "LINF" chunk payload (little-endian) and put back into every model that is loaded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Zint {

struct MaterialLightmapSettings {
    float m_Brightness = 1.0f;
    uint8_t m_RenderOcclusion = 1;
    bool IsDefault() const { return m_Brightness == 1.0f && m_RenderOcclusion != 0; }
};

// What the storage needs of a model: its name and the settings of each material of each skin.
class ILightmapModel {
public:
    virtual ~ILightmapModel() = default;
    virtual const char* GetName() const = 0;
    virtual int GetNumSkins() const = 0;
    virtual int GetNumMaterials(int skin) const = 0;
    virtual MaterialLightmapSettings GetSettings(int skin, int material) const = 0;
    virtual void SetSettings(int skin, int material, const MaterialLightmapSettings& settings) = 0;
};

bool IsModelLightmapDefault(const ILightmapModel& model);

struct SkinLightmapSettings {
    std::vector<MaterialLightmapSettings> m_Materials;
};

class LightmapInfo {
public:
    std::string m_Name;
    std::vector<SkinLightmapSettings> m_Skins;

    void BuildFromModel(const ILightmapModel& model);
    bool MatchesModel(const ILightmapModel& model) const;
    void CopyFromModel(const ILightmapModel& model);
};

class LightmapInfoStorage {
public:
    LightmapInfoStorage();
    ~LightmapInfoStorage();
    LightmapInfoStorage(const LightmapInfoStorage&) = delete;
    LightmapInfoStorage& operator=(const LightmapInfoStorage&) = delete;

    bool Write(FILE* file) const;

    // Reads a payload written by Write. False for an unknown version, a count that cannot fit in the
    // bytes left or a record cut short; the records read before it are kept.
    bool Read(FILE* file);
    LightmapInfo* Find(const char* modelName);
    // After an edit of a model's settings: keeps a record of models whose settings are not all default.
    void SyncModel(const ILightmapModel& model);
    // After a model was loaded: puts the stored settings back (a record that no longer fits is rebuilt).
    void ApplyToModel(ILightmapModel& model);
    const std::vector<LightmapInfo>& GetRecords() const { return m_Records; }

private:
    std::vector<LightmapInfo> m_Records;
};

extern LightmapInfoStorage* g_LightmapInfoStorage;

}  // namespace Zint
