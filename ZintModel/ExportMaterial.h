// Export materials: one per host material an exported mesh uses, with its name, the paths of its six
// classic maps and one variant per skin (shader, colour, blend mode, specular values, constants and
// textures); the model script's "material" blocks come from them. A Standard material gives one
// variant with its values and a diffuse texture taken from its diffuse map; a material attribute gives
// one variant per skin, the surface attribute or a "surface" name option the surface name.
#pragma once

#include "Kernel/Script.h"
#include "Platform/modelhost/Material.h"

#include <string>
#include <vector>

namespace Zint::ZintModel {

struct TextureEntry {
    std::string parameter;  // the shader parameter name
    std::string source;     // a file path, or "max:" and one of the six map names
    int slot = 0;
    std::string folder;     // used instead of the texture path tag when not empty
    int mips = 255;         // 255 the default, 0 no mip maps, else a mip count
    int flags = 0;          // 0x4 cube map
};

struct MaterialVariant {
    std::vector<TextureEntry> textures;
    float constants[4][4] = {};
    uint8_t diffuse[4] = {150, 150, 150, 255};
    std::string shader;
    int blendMode = 0;
    int alphaRef = 128;
    float glowFactor = 1.0f;
    float specularStrength = 0.0f;
    float specularGloss = 10.0f;
};

class ExportMaterial {
public:
    static constexpr int kNumMaps = 6;
    static const char* const kMapNames[kNumMaps];  // DiffuseMap ... OpacityMap

    void Init(Host::Mtl* mtl, const std::string& name);
    static constexpr int kMaxNameText = 511;    // a longer name makes the export fail
    static constexpr int kMaxOptionText = 255;  // a longer option is ignored

    // The name before the last "<"; the options after it up to the last ">", "key=value" separated by
    // ";" ("surface" sets the surface name, other keys are ignored).
    void SetName(const std::string& text);
    const std::string& GetName() const { return m_name; }
    const std::string& GetSurfaceName() const { return m_surface; }
    Host::Mtl* GetMtl() const { return m_mtl; }
    int VariantCount() const { return int(m_variants.size()); }
    const MaterialVariant& Variant(int i) const { return m_variants[size_t(i)]; }

    // The full path of a map by name, null when empty or not one of the six.
    const char* GetMapPath(const std::string& map) const;
    // The part after the last backslash of that path (null when empty), "UnknownMaxMap" for another name.
    const char* GetMapFileName(const std::string& map) const;
    // The file a texture entry names ("max:" entries through their map), empty when none.
    std::string ResolveTexturePath(const TextureEntry& t) const;
    // The texture text of the model script: folder or path tag, file name, options in angle brackets.
    std::string BuildTexturePath(const TextureEntry& t) const;
    bool Equals(const ExportMaterial& other) const;
    // Copies the file of every texture entry whose path resolves into the folder, under the file's
    // name (the part after the last backslash or slash, so no copy lands outside the folder).
    void CopyTextures(const std::string& folder) const;
    // A "material" block with this material's keys of variant i into the skin block.
    void WriteScriptBlock(int variant, Script& skin) const;

private:
    // The map paths of a shader material: its bitmap parameters by slot, else its first effect bitmap.
    void InitShaderMaps(Host::Mtl& mtl);

    std::string m_name;
    std::string m_maps[kNumMaps];
    std::vector<MaterialVariant> m_variants;
    Host::Mtl* m_mtl = nullptr;
    std::string m_surface;
};

// The shader texture slot of a parameter name: 1 diffuse, 2 normal, 3 light, 4 specular, 5 opacity, 0 other.
int TextureSlotFromName(const std::string& name);

// Copies one file whole; failures warn ("Can't open file", "File of zero size", "Can't create file").
bool CopyTextureFile(const std::string& source, const std::string& target);

}  // namespace Zint::ZintModel
