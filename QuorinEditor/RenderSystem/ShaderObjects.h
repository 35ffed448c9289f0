// What the render server needs of the shader objects and effects: the Direct3D shader a shader object
// wraps, the post-process interface, and the hooks through which the shader system plugs into the
// server's start-up, device-loss cycle and destruction. Unset hooks do nothing.
#pragma once

#include "RenderSystem/RenderTypes.h"
#include "Kernel/RefClass.h"

#include <cstdint>

namespace Zint {

class RenderServer;

namespace Shader {
class Effect;
}

class VertexShader {
public:
    virtual ~VertexShader() = default;
    IDirect3DVertexShader9* GetD3DShader() const { return m_pShader; }

protected:
    IDirect3DVertexShader9* m_pShader = nullptr;
};

class PixelShader {
public:
    virtual ~PixelShader() = default;
    IDirect3DPixelShader9* GetD3DShader() const { return m_pShader; }

protected:
    IDirect3DPixelShader9* m_pShader = nullptr;
};

// A post process over render targets, registered with the render server under its id.
class ITexturePostProcess : public RefClass, public RestorableResource {
public:
    virtual uint32_t GetId() const = 0;
};

struct RenderShaderHooks {
    // The editor's default vertex shader ("editor:EditorModels\DefaultEditor.vsh"); may add references
    // on the server.
    VertexShader* (*createEditorVertexShader)(RenderServer& rs) = nullptr;
    void (*releaseVertexShader)(VertexShader* shader) = nullptr;
    // The fallback effect "_defaultShader"; may add references on the server.
    Shader::Effect* (*createDefaultShaders)(RenderServer& rs) = nullptr;
    void (*releaseEffect)(Shader::Effect* effect) = nullptr;
    // Every loaded effect releases (restore false) or restores its device objects for the stamp.
    void (*deviceStamp)(bool restore, uint16_t stamp) = nullptr;
    // Frees every remaining pixel and vertex shader.
    void (*freeAllShaders)(RenderServer& rs) = nullptr;
    // A blur post process made and initialised, or null.
    ITexturePostProcess* (*createBlurPostProcess)(RenderServer& rs) = nullptr;
};

void SetRenderShaderHooks(const RenderShaderHooks& hooks);
const RenderShaderHooks& GetRenderShaderHooks();

} // namespace Zint
