// Steering and observing the software Direct3D 9: the adapter scenario a Direct3D object answers from,
// per-method call counters and an optional call log, fail-next hooks, device loss, read-back of state,
// bindings, constants and resource contents, and the draw backend that turns resolved draws into pixels.
#pragma once

#include "Platform/d3d9/device/D3D9.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Zint::D3D9 {

// Methods that are counted (and can be made to fail where they return a result).
enum class Call : uint16_t {
    CreateDevice,
    TestCooperativeLevel,
    Reset,
    Present,
    GetBackBuffer,
    GetDepthStencilSurface,
    BeginScene,
    EndScene,
    Clear,
    SetGammaRamp,
    CreateTexture,
    CreateCubeTexture,
    CreateVolumeTexture,
    CreateVertexBuffer,
    CreateIndexBuffer,
    CreateRenderTarget,
    CreateDepthStencilSurface,
    CreateOffscreenPlainSurface,
    CreateVertexDeclaration,
    CreateVertexShader,
    CreatePixelShader,
    CreateStateBlock,
    CreateQuery,
    LockBuffer,  // vertex and index buffers
    LockSurface, // texture levels, cube faces, surfaces and volumes
    SetRenderTarget,
    SetDepthStencilSurface,
    SetTransform,
    SetViewport,
    SetMaterial,
    SetRenderState,
    SetTexture,
    SetTextureStageState,
    SetSamplerState,
    SetScissorRect,
    BeginStateBlock,
    EndStateBlock,
    ApplyStateBlock,
    SetVertexDeclaration,
    SetFVF,
    SetVertexShader,
    SetVertexShaderConstantF,
    SetPixelShader,
    SetPixelShaderConstantF,
    SetStreamSource,
    SetIndices,
    DrawPrimitive,
    DrawIndexedPrimitive,
    EvictManagedResources,
    Count
};
const char* CallName(Call call);

// One adapter of a scenario.
struct AdapterScenario {
    D3DADAPTER_IDENTIFIER9 identifier{};
    D3DDISPLAYMODE desktop{1920, 1080, 60, D3DFMT_X8R8G8B8};
    std::vector<D3DDISPLAYMODE> modes;       // every display mode, any format
    std::vector<D3DFORMAT> depthFormats;     // depth-stencil surfaces it makes
    std::vector<D3DFORMAT> textureFormats;   // formats it samples
    std::vector<D3DFORMAT> targetFormats;    // formats it renders into
    std::vector<D3DFORMAT> unblendedTargets; // target formats that do not blend after the pixel shader
    std::vector<D3DMULTISAMPLE_TYPE> multiSample; // besides NONE
    DWORD multiSampleQualityLevels = 1;
    bool ati2 = true;          // ATI2 textures
    bool depthTextures = true; // depth formats as textures
    UINT textureMemory = 256u << 20;
    DWORD refusedBehaviour = 0; // CreateDevice fails with NOTAVAILABLE when the flags hold any of these
    bool failChecks = false;    // every Check* call answers NOTAVAILABLE
    D3DCAPS9 caps{};
};

struct Scenario {
    std::vector<AdapterScenario> adapters;
};

// One adapter: X8R8G8B8 desktop of 1920 x 1080 at 60 Hz, modes from 640 x 480 up in R5G6B5, X8R8G8B8 and
// A8R8G8B8, D24X8/D24S8/D16, 2 and 4 samples, shader model 3, ATI2 and depth textures.
AdapterScenario DefaultAdapter();
Scenario DefaultScenario();
// The scenario of Direct3D objects created from now on.
void SetScenario(const Scenario& scenario);
// The live scenario of a Direct3D object of this layer (tests may change it, e.g. its desktop mode).
Scenario* ScenarioOf(IDirect3D9* d3d);

// Objects and surfaces as the draw backend sees them.
struct SurfaceView {
    uint8_t* bits = nullptr;
    UINT pitch = 0;
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
};

struct StreamView {
    const uint8_t* data = nullptr;
    size_t size = 0; // bytes of the whole buffer
    UINT offset = 0;
    UINT stride = 0;
};

struct DeviceState; // the full state; see DeviceState.h

// A draw with everything resolved: vertices by the declaration, indices, state, textures and targets.
struct ResolvedDraw {
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    bool indexed = false;
    UINT primitiveCount = 0;
    UINT startVertex = 0; // not indexed
    INT baseVertex = 0;   // indexed
    UINT minIndex = 0;
    UINT numVertices = 0;
    UINT startIndex = 0;
    const D3DVERTEXELEMENT9* elements = nullptr; // without the end marker
    UINT elementCount = 0;
    StreamView streams[D3DMAXSTREAMS];
    const uint8_t* indices = nullptr;
    size_t indexBytes = 0;
    D3DFORMAT indexFormat = D3DFMT_INDEX16;
    const DeviceState* state = nullptr;
    SurfaceView textures[16]; // level 0 of the texture on each stage (empty when none)
    SurfaceView target;       // render target 0
    SurfaceView depth;
};

// Where draws go to become pixels.
class IDrawBackend {
public:
    virtual ~IDrawBackend() = default;
    virtual void Draw(const ResolvedDraw& draw) = 0;
    // Finishes every draw taken so far: a backend may keep draws and fill them later, together. The device
    // calls this before anything reads or writes a surface's memory (locks, clears, copies, present).
    virtual void Flush() {}
    // Calls work(i) once for every i below n, in any order and on the backend's threads when it has them
    // (the device's clears go through it); the default calls them in order on the calling thread.
    virtual void Parallel(size_t n, const std::function<void(size_t)>& work)
    {
        for (size_t i = 0; i < n; ++i)
            work(i);
    }
};

// What the device kept of a draw.
struct RecordedDraw {
    D3DPRIMITIVETYPE type;
    bool indexed;
    UINT primitiveCount;
    UINT startVertex;
    INT baseVertex;
    UINT minIndex;
    UINT numVertices;
    UINT startIndex;
    IDirect3DVertexDeclaration9* declaration;
    IDirect3DVertexShader9* vertexShader;
    IDirect3DPixelShader9* pixelShader;
    IDirect3DBaseTexture9* texture0;
    IDirect3DVertexBuffer9* stream0;
    UINT stream0Offset;
    UINT stream0Stride;
};

enum class DeviceCondition { Operational, Lost, NotReset };

// The observation and fault-injection face of a device of this layer.
class ISoftDevice {
public:
    virtual uint32_t Calls(Call call) const = 0;
    virtual void ResetCalls() = 0;
    virtual void EnableCallLog(bool on) = 0;
    virtual const std::vector<std::string>& CallLog() const = 0;
    virtual void ClearCallLog() = 0;

    // The next `times` calls of the method fail with the result (creation makes nothing; locks lock nothing).
    virtual void FailNext(Call call, HRESULT result, int times = 1) = 0;

    // Device loss: Present and TestCooperativeLevel answer DEVICELOST until regained, then DEVICENOTRESET
    // until a Reset succeeds.
    virtual void LoseDevice() = 0;
    virtual void RegainDevice() = 0;
    virtual DeviceCondition Condition() const = 0;

    virtual const DeviceState& State() const = 0;
    virtual const D3DPRESENT_PARAMETERS& PresentParameters() const = 0;
    virtual DWORD BehaviourFlags() const = 0;
    virtual bool InScene() const = 0;
    virtual bool RecordingStateBlock() const = 0;
    virtual const D3DGAMMARAMP& GammaRamp() const = 0;
    virtual uint32_t GammaRampCount() const = 0;
    virtual uint32_t PresentCount() const = 0;

    // Objects alive that the device made (held by the application or only by a binding).
    virtual size_t LiveObjects() const = 0;
    // Default-pool objects and state blocks the application still holds: Reset fails while any remain.
    virtual size_t ObjectsBlockingReset() const = 0;

    virtual const std::vector<RecordedDraw>& Draws() const = 0;
    virtual void ClearDraws() = 0;
    // Null restores the recorder alone. The backend is not owned.
    virtual void SetDrawBackend(IDrawBackend* backend) = 0;

protected:
    ~ISoftDevice() = default;
};

// The soft face of a device of this layer; null for anything else.
ISoftDevice* SoftDevice(IDirect3DDevice9* device);

// Contents of resources of this layer (empty for anything else).
struct Bytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
};
Bytes BufferContents(IDirect3DVertexBuffer9* buffer);
Bytes BufferContents(IDirect3DIndexBuffer9* buffer);
// A surface's memory: rows of `pitch` bytes (block rows for compressed formats).
SurfaceView SurfaceContents(IDirect3DSurface9* surface);
// The code a shader was made from.
std::vector<DWORD> ShaderCode(IDirect3DVertexShader9* shader);
std::vector<DWORD> ShaderCode(IDirect3DPixelShader9* shader);

} // namespace Zint::D3D9
