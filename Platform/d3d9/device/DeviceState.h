// The full state of a software device, as the device holds it and a draw backend reads it.
#pragma once

#include "Platform/d3d9/device/D3D9.h"

namespace Zint::D3D9 {

struct StreamBinding {
    IDirect3DVertexBuffer9* buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
    UINT frequency = 1;
};

struct DeviceState {
    static constexpr UINT kRenderStates = 256;
    static constexpr UINT kStages = 8;
    static constexpr UINT kStageStates = 33;
    static constexpr UINT kSamplers = 21; // 0-15, the displacement map sampler, 4 vertex samplers
    static constexpr UINT kSamplerStates = 14;
    static constexpr UINT kTransforms = 24 + 256; // view, projection, texture 0-7, world 0-255
    static constexpr UINT kVertexConstants = 256;
    static constexpr UINT kPixelConstants = 224;
    static constexpr UINT kIntConstants = 16;
    static constexpr UINT kBoolConstants = 16;
    static constexpr UINT kClipPlanes = 6;
    static constexpr UINT kRenderTargets = 4;

    DWORD renderStates[kRenderStates];
    DWORD stageStates[kStages][kStageStates];
    DWORD samplerStates[kSamplers][kSamplerStates];
    IDirect3DBaseTexture9* textures[kSamplers];
    D3DMATRIX transforms[kTransforms];
    D3DMATERIAL9 material;
    D3DVIEWPORT9 viewport;
    RECT scissor;
    float clipPlanes[kClipPlanes][4];   // user clip planes in clip space
    StreamBinding streams[D3DMAXSTREAMS];
    IDirect3DIndexBuffer9* indices;
    IDirect3DVertexDeclaration9* declaration;
    DWORD fvf;
    IDirect3DVertexShader9* vertexShader;
    IDirect3DPixelShader9* pixelShader;
    float vsConstF[kVertexConstants][4];
    int vsConstI[kIntConstants][4];
    BOOL vsConstB[kBoolConstants];
    float psConstF[kPixelConstants][4];
    int psConstI[kIntConstants][4];
    BOOL psConstB[kBoolConstants];
    IDirect3DSurface9* renderTargets[kRenderTargets];
    IDirect3DSurface9* depthStencil;

    DWORD RenderState(D3DRENDERSTATETYPE s) const { return s < kRenderStates ? renderStates[s] : 0; }
    float RenderStateFloat(D3DRENDERSTATETYPE s) const;
    const D3DMATRIX* Transform(D3DTRANSFORMSTATETYPE t) const;
};

// Slots of the state arrays; -1 for a number the device does not have.
int SamplerSlot(DWORD sampler);
int TransformSlot(D3DTRANSFORMSTATETYPE transform);

// The defaults of a new or reset device (no bindings; zEnable: there is an automatic depth buffer).
void SetDefaultState(DeviceState& state, bool zEnable, UINT targetWidth, UINT targetHeight);

} // namespace Zint::D3D9
