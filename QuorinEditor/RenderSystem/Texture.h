// The render server's textures: a reference-counted wrapper around one Direct3D texture with a name,
// a size, a byte size and a kind (2D, cube, volume, animated, render target), loaded through Arkive.
#pragma once

#include "Kernel/String.h"
#include "Platform/d3d9/device/D3D9.h"
#include "Platform/win32/FileTime.h"
#include "RenderSystem/BitmapDib.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zint {

enum : uint32_t { TEXTURE_2D = 1, TEXTURE_CUBE = 2, TEXTURE_RT = 4, TEXTURE_VOLUME = 5, TEXTURE_ANIM = 6 };
enum : uint16_t { TEXFLAG_REGISTERED = 0x1, TEXFLAG_FROM_3DC = 0x80 };

// How a texture is loaded.
struct TextureLoadOptions {
    bool uncompressed = false;
    bool reduce16 = false;
    uint32_t maxSize = 0;   // 0 = no limit
    uint32_t mipLevels = 0; // 0 = full chain
};

// The format a source image loads in under the options; reports a format the table does not know.
D3DFORMAT ChooseTextureFormat(D3DFORMAT source, bool uncompressed, bool reduce16, const void* image);
// Bytes a texture takes in memory (every level; six faces for a cube) for the texture list: the console
// size the game export registers at start-up, else an estimate of the PC memory.
uint32_t TextureMemorySize(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, D3DFORMAT format,
                           int kind);
using TextureSizeCount = uint32_t (*)(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                      uint32_t format, int kind);
// Null goes back to the estimate.
void SetTextureSizeCount(TextureSizeCount count);

class Texture {
public:
    explicit Texture(uint32_t kind) : m_Kind(kind) {}
    virtual PreviewBitmap* GetPreview(uint32_t size);
    virtual bool Attach(const char* name, IDirect3DBaseTexture9* texture);
    virtual void ReloadIfChanged();
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Deletes the texture when no other holder remains (and returns 0); else the lowered count.
    int Release();

    const char* GetName() const { return m_Name.GetText(); }
    void SetName(const char* name) { m_Name = name; }
    uint32_t GetKind() const { return m_Kind; }
    IDirect3DBaseTexture9* GetD3DTexture() const { return m_pTexture; }

    IDirect3DBaseTexture9* m_pTexture = nullptr;
    uint32_t m_Kind;
    uint16_t m_wFlags = 0;
    int m_nRefCount = 0;
    String m_Name;
    uint32_t m_TextureWidth = 0;
    uint32_t m_TextureHeight = 0;
    uint32_t m_dwByteSize = 0;
    bool m_bHasAlpha = false;
};

class Texture2D : public Texture {
public:
    Texture2D() : Texture(TEXTURE_2D) {}
    ~Texture2D() override;

    bool Create(const char* fileName, bool uncompressed, bool reduce16, uint32_t maxSize, uint32_t mipLevels);
    bool LoadFromMemory(const void* image, uint32_t size, bool uncompressed, bool reduce16, uint32_t maxSize,
                        uint32_t mipLevels);
    // A 3Dc image: `header` is the 124-byte DDS header after the magic, `size` the bytes from there.
    bool Load3Dc(const void* header, uint32_t size);
    bool CreateSolid(uint32_t color, uint32_t edge, bool uncompressed, bool reduce16, uint32_t maxSize,
                     uint32_t mipLevels);
    const uint32_t* GetPixels();
    void FreePixels();
    static void SetPixelCacheList(std::vector<Texture2D*>* list);

    PreviewBitmap* GetPreview(uint32_t size) override;
    bool Attach(const char* name, IDirect3DBaseTexture9* texture) override;
    void ReloadIfChanged() override;

    IDirect3DTexture9* Get2D() const { return static_cast<IDirect3DTexture9*>(m_pTexture); }
    const TextureLoadOptions& GetOptions() const { return m_Options; }
    const FILETIME& GetLastWriteTime() const { return m_LastWrite; }

private:
    void ReadLevelSize();

    uint32_t* m_pPixels = nullptr;
    IDirect3DSurface9* m_pPixelSurface = nullptr;
    std::unique_ptr<uint32_t[]> m_HeapPixels;
    TextureLoadOptions m_Options;
    std::unique_ptr<PreviewBitmap> m_pPreview;
    uint32_t m_dwPreviewSize = 0;
    bool m_bPreviewAlpha = false;
    FILETIME m_LastWrite{};
};

class TextureCUBE : public Texture {
public:
    TextureCUBE() : Texture(TEXTURE_CUBE) {}
    ~TextureCUBE() override;
    bool Create(const char* fileName, bool uncompressed, bool reduce16, uint32_t maxSize, uint32_t mipLevels);
    bool LoadFromMemory(const void* image, uint32_t size, bool uncompressed, bool reduce16, uint32_t maxSize,
                        uint32_t mipLevels);
    using Texture::Attach;
    bool Attach(IDirect3DCubeTexture9* cube);
    void ReloadIfChanged() override;
    IDirect3DCubeTexture9* m_pCube = nullptr;

private:
    TextureLoadOptions m_Options;
    FILETIME m_LastWrite{};
};

class TextureVolume : public Texture {
public:
    TextureVolume() : Texture(TEXTURE_VOLUME) {}
    ~TextureVolume() override;
    bool Create(const char* fileName, bool uncompressed, bool reduce16, uint32_t maxSize, uint32_t mipLevels);
    bool LoadFromMemory(const void* image, uint32_t size, bool uncompressed, bool reduce16, uint32_t maxSize,
                        uint32_t mipLevels);
    void ReloadIfChanged() override;
    IDirect3DVolumeTexture9* m_pVolume = nullptr;
    uint32_t m_TextureDepth = 0;

private:
    TextureLoadOptions m_Options;
    FILETIME m_LastWrite{};
};

class TextureAnim : public Texture {
public:
    TextureAnim() : Texture(TEXTURE_ANIM) {}
    ~TextureAnim() override;
    bool Load(const char* pattern, int frames);
    void SetFrame(int frame);
    int GetNumFrames() const { return m_NumFrames; }
    int GetFrame() const { return m_nFrame; }
    Texture* GetFrameTexture(int i) const { return i >= 0 && i < m_NumFrames ? m_TextureFrames[size_t(i)] : nullptr; }

private:
    int m_NumFrames = 0;
    std::vector<Texture*> m_TextureFrames;
    int m_nFrame = 0;
};

class TextureRT : public Texture {
public:
    TextureRT() : Texture(TEXTURE_RT) { SetName("TextureRT"); }
    ~TextureRT() override;
    // Takes the caller's reference on the texture (null clears it).
    void SetTexture(IDirect3DTexture9* texture, uint32_t width, uint32_t height);
};

} // namespace Zint
