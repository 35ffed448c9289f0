// The overlay server: 2D text and rectangles drawn over the view as pre-transformed quads from one
// dynamic vertex buffer, consecutive quads of one texture in one draw.
#pragma once

#include "RenderSystem/RenderTypes.h"
#include "UI/FontAtlas.h"

#include <memory>
#include <vector>

namespace Zint {
class RenderServer;
class Texture;
class Texture2D;
class VertexBuffer;
class VertexDeclaration;
} // namespace Zint

namespace Zint::ui {

// Vertex format 6: pre-transformed position, colour, specular, one UV set.
struct OverlayVertex {
    float x, y, z, rhw;
    uint32_t color, specular;
    float u, v;
};
static_assert(sizeof(OverlayVertex) == 32);

struct TextExtent {
    int width = 0;
    int height = 0;
};

class Server : public RestorableResource {
public:
    static constexpr int kVertices = 6144;
    static constexpr int kBufferBytes = kVertices * 32;

    Server();
    virtual ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool Init();
    bool CreateFont(const char* face, int pointSize, unsigned flags, int width, int height);
    void GetTextExtent(int font, const char* text, TextExtent* out) const;
    void BeginScene();
    void EndScene();
    void DrawRect(float x1, float y1, float x2, float y2, uint32_t color, Texture* texture);
    void DrawText(int font, float x, float y, uint32_t color, const char* text);
    void Flush();

    void OnDeviceLost() override;
    void OnDeviceReset(IDirect3DDevice9* device) override;

    int FontCount() const { return static_cast<int>(m_FntArr.size()); }
    const FontAtlas* GetFont(int font) const;
    Texture2D* GetFontTexture(int font) const;

private:
    struct Font;
    bool ValidFont(int font) const;
    void ApplyStates();
    void EmitQuad(float l, float t, float r, float b, uint32_t color, float u0, float v0, float u1, float v1);

    std::vector<std::unique_ptr<Font>> m_FntArr;
    std::unique_ptr<VertexBuffer> m_VB;
    RenderServer* m_Renderer = nullptr;
    VertexDeclaration* m_uiVtxDecl = nullptr;
    OverlayVertex* m_pWrite = nullptr;
    Texture* m_pTexture = nullptr;
    bool m_bTextureSet = false; // false: none yet in this scene
    int m_nUsed = 0;
    int m_nTriangles = 0;
    int m_nStart = 0;
    int m_ClipLeft = 0, m_ClipTop = 0, m_ClipRight = 0, m_ClipBottom = 0;
    bool m_bInBeginScene = false;
    bool m_bEnding = false;
    bool m_bRegistered = false;
};

extern Server* g_sgUI;

} // namespace Zint::ui
