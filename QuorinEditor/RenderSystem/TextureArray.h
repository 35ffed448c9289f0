// Up to 16 textures by name, as materials hold them.
#pragma once

#include <cstdint>

namespace Zint {

class Texture;

inline constexpr int MAX_NUM_TEXTURES = 16;

class TextureArray {
public:
    TextureArray() = default;
    ~TextureArray() { Clear(); }
    TextureArray(const TextureArray&) = delete;
    TextureArray& operator=(const TextureArray&) = delete;

    void Clear();
    void SetNumTextures(int n);
    bool SetTexture(int i, const char* name);
    // A texture already loaded (null empties the slot); referenced when the array owns its textures.
    bool SetLoadedTexture(int i, Texture* texture);
    bool AddTexture(const char* name);

    int GetNumTextures() const { return m_numTextures; }
    Texture* GetTexture(int i) const { return i >= 0 && i < m_numTextures ? m_Textures[i] : nullptr; }

    bool m_bOwns = true;

private:
    Texture* m_Textures[MAX_NUM_TEXTURES] = {};
    int m_numTextures = 0;
};

// The option parsers of texture names: "full" 0, "none" 1, n gives n + 1 levels.
int GetMipsParameter(const char* option);
bool GetBoolParameter(const char* option);

} // namespace Zint
