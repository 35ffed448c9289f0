// The effect half of the render server's shader hooks: the fallback effect "_defaultShader" and the
// device events handed to every loaded effect.
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderEffect.h"

namespace Zint::Shader {

namespace {

// Builds a one-pass render state and wraps it in an effect without variant flags. The local
// pointer keeps its own reference until the end, so the state is freed there when no effect came
// back.
Effect* CreateDefaultShaders(RenderServer&)
{
    RenderState* rstate = new RenderState();
    rstate->SetName("RS_Default");
    Pass* pass = rstate->AddNewPass();
    pass->AddRenderState(D3DRS_ALPHABLENDENABLE, FALSE, false);
    pass->AddRenderState(D3DRS_ALPHATESTENABLE, FALSE, false);
    pass->SetPixelShader(nullptr, 0xFFFF0000, nullptr); // fixed-function pixels
    pass->SetVertexShader("vs:Default.vsh", 0xFFFE0101, nullptr);
    // At stage 0 D3DTA_CURRENT means the diffuse colour, so the result is texture times diffuse,
    // for colour and alpha alike. Disabling stage 1 below ends the cascade.
    pass->AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE, false);
    pass->AddTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE, false);
    pass->AddTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT, false);
    pass->AddTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE, false);
    pass->AddTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE, false);
    pass->AddTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT, false);
    pass->AddTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE, false);
    pass->AddTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE, false);
    Effect* effect = CreateEmptyShader("_defaultShader", 0);
    if (effect) {
        effect->AddRenderState(rstate);
        // Also set as the default, so condition masks without an entry of their own still get this
        // state.
        effect->SetDefaultRenderState(rstate);
        effect->Validate();
    }
    rstate->Release(); // the effect holds its own references
    return effect;
}

void ReleaseEffect(Effect* effect)
{
    // CreateDefaultShaders can return null, so null is accepted here.
    if (effect)
        effect->Release();
}

void DeviceStamp(bool restore, uint16_t stamp)
{
    for (int i = 0; i < Effect::GetNumLoaded(); ++i) {
        Effect* e = Effect::GetLoaded(i);
        if (restore)
            e->RestoreDevice(stamp);
        else
            e->ReleaseDevice(stamp);
    }
}

} // namespace

void InstallEffectHooks()
{
    // Edits a copy of the current hooks. Starting from a fresh struct would reset the hooks
    // installed elsewhere, such as createEditorVertexShader, to null.
    RenderShaderHooks hooks = GetRenderShaderHooks();
    hooks.createDefaultShaders = CreateDefaultShaders;
    hooks.releaseEffect = ReleaseEffect;
    hooks.deviceStamp = DeviceStamp;
    SetRenderShaderHooks(hooks);
}

} // namespace Zint::Shader
