// One named set of materials of a model: the "skin" block of the model's skins document with one
// "material" block per material. Mesh groups refer to materials by index, so switching a skin switches
// every material at once. Model instances are the skin's users: the first loads the textures, the
// last to leave releases them.
#pragma once

#include "MeshSystem/Material.h"

#include <cstdint>
#include <memory>

namespace Zint {

class VScriptBlock;
class VScriptSave;

enum : uint32_t {
    SKIN_TEXTURES_LOADED = 0x1,
    SKIN_SHADERS_SELECTED = 0x2,
    SKIN_HAS_LODS = 0x4,             // some material's effect has LOD shaders
    SKIN_USES_ENV_SAMPLES = 0x8,     // some material's effect uses environment samples
    SKIN_ONLY_REFRACTION = 0x10,     // every material's effect uses the refraction texture
    SKIN_HAS_BLENDED = 0x20,         // some material is not opaque
    SKIN_HAS_OPAQUE = 0x40,
};

class Skin {
public:
    Skin() = default;
    ~Skin() = default;
    Skin(const Skin&) = delete;
    Skin& operator=(const Skin&) = delete;

    // Reads the "material" blocks of a "skin" block, replacing any materials held; never fails.
    bool Load(const VScriptBlock* block);
    // Adds the "skin" block with id `number` and every material under it.
    bool SaveToScript(VScriptSave* parent, int number) const;
    // Selects each material's shader with its variant byte (null: all 0) and gathers the effect flags.
    void SelectShaders(const uint8_t* variants);
    void UpdateAlphaFlags();

    void AddUser() { ++m_UserCount; }
    void RemoveUser() { --m_UserCount; }
    int GetUserCount() const { return m_UserCount; }
    void LoadTextures();
    // Only when no user is left.
    void ReleaseTextures();

    Material* GetMaterial(int i) const { return i >= 0 && i < m_NumMaterials ? &m_Materials[size_t(i)] : nullptr; }
    int GetNumMaterials() const { return m_NumMaterials; }
    uint32_t GetFlags() const { return m_Flags; }

private:
    std::unique_ptr<Material[]> m_Materials;
    int m_NumMaterials = 0;
    uint32_t m_Flags = 0;
    int m_UserCount = 0;
};

} // namespace Zint
