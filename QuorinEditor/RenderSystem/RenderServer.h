// The render server: the one owner of the Direct3D object and device. It knows the adapters and their
// display modes, creates the device for the view's window, runs the frame, survives device loss by
// releasing and restoring every registered resource, caches the device state set most often, owns the
// vertex declarations, the buffer pools, the texture table, the post processes and the tables of the
// compiled pixel and vertex shaders.
#pragma once

#include "Kernel/ListStack.h"
#include "Kernel/RefClass.h"
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "Platform/win32/Win32Types.h"
#include "RenderSystem/RenderTypes.h"
#include "RenderSystem/Shaders/ShaderObjects.h"
#include "RenderSystem/VideoInfo.h"
#include "math/Vector3.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class IndexBubble;
class IndexPool;
class OutputDevice;
class RenderableBuffer;
class RenderTarget;
class Texture;
class VertexBubble;
class VertexDeclaration;
class VertexPool;

// Display flags of RenderServer::SetDisplayMode.
enum : uint32_t {
    RS_DISPLAY_WINDOWED = 0x2,
    RS_DISPLAY_HIGHEST_REFRESH = 0x4,
    RS_DISPLAY_ANY_REFRESH = 0x8,
    RS_DISPLAY_IMMEDIATE = 0x10,
    RS_DISPLAY_MULTISAMPLE_2 = 0x20,
    RS_DISPLAY_MULTISAMPLE_4 = 0x40,
    RS_DISPLAY_KEEP_WINDOW = 0x80,
    RS_DISPLAY_TWO_BACKBUFFERS = 0x100,
    RS_DISPLAY_MULTISAMPLE_QUALITY = 0x200,
    RS_DISPLAY_DISCARD_DEPTH = 0x400,
};

// Render server flags.
enum : uint32_t {
    RS_FLAG_DESTROYING = 0x1,
    RS_FLAG_NO_HW_SKINNING = 0x2,
    RS_FLAG_GAMMA_PENDING = 0x4,
    RS_FLAG_SHADOW_BUFFER = 0x10,
    RS_FLAG_3DC = 0x40,
};

inline constexpr int RS_MAXSTREAMS = 16;
inline constexpr int MAX_SAMPLER_COUNT = 16;
inline constexpr int RS_MAXSTAGES = 16;

// A compact sampler description: filters (255 = the default filter) and address modes.
struct SamplerDesc {
    uint8_t magFilter = D3DTEXF_POINT;
    uint8_t minFilter = D3DTEXF_POINT;
    uint8_t mipFilter = D3DTEXF_NONE;
    uint8_t addressU = D3DTADDRESS_WRAP;
    uint8_t addressV = D3DTADDRESS_WRAP;
    uint8_t addressW = D3DTADDRESS_WRAP;
    bool operator==(const SamplerDesc&) const = default;
};
static_assert(sizeof(SamplerDesc) == 6);

// Kinds of RenderServer::SetTextureParameter.
enum : int {
    TEXPARAM_ALLOW_32BIT = 0,
    TEXPARAM_ALLOW_COMPRESSED = 1,
    TEXPARAM_FULL_MIPS = 2,
    TEXPARAM_MIP_LEVELS = 3,
    TEXPARAM_MAX_SIZE = 4,
};

// Statistics counters, in order.
enum : int { RS_STAT_PS_CHANGES, RS_STAT_VS_CHANGES, RS_STAT_TEXTURE_CHANGES, RS_STAT_STREAM_CHANGES, RS_NUM_STATS = 8 };

class RenderServer : public RefClass {
public:
    RenderServer();
    ~RenderServer() override;
    RenderServer(const RenderServer&) = delete;
    RenderServer& operator=(const RenderServer&) = delete;

    int Release() override;

    // ---- device, frame and loss
    bool Initialize(VideoFilter* filter);
    bool SetDisplayMode(const VideoMode* mode, HWND window, uint32_t behaviourFlags, uint32_t displayFlags);
    HRESULT SetWindowed(const VideoMode* mode, uint32_t displayFlags);
    HRESULT SetFullScreen(const VideoMode* mode, uint32_t displayFlags);
    HRESULT InitializeDevice();
    bool Resize(uint32_t width, uint32_t height);
    void BeginFrame();
    void EndFrame();
    void Present(HWND destWindow = nullptr);
    bool ResetDevice();
    HRESULT Reset();
    void ReleaseResources();
    void RestoreResources();
    void ReleaseDevice();
    void AddResource(RestorableResource* r);
    void RemoveResource(RestorableResource* r);
    void SetStateFlag(bool noHardwareSkinning);
    void AddPostProcess(uint32_t id, ITexturePostProcess* process);
    ITexturePostProcess* GetPostProcess(uint32_t id) const;
    void CreateBlurPostProcess();

    VideoInfo* GetAdapterInfo(uint32_t position) const;
    uint32_t GetSelectedAdapter() const { return m_dwSelectedAdapter; }
    uint32_t GetNumAdapters() const { return m_dwNumAdapters; }

    IDirect3D9* GetD3D() const { return m_opD3D; }
    IDirect3DDevice9* GetDevice() const { return m_pd3dDevice; }
    const D3DCAPS9& GetDeviceCaps() const { return m_DeviceCaps; }
    const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_PresentParams; }
    IDirect3DSurface9* GetBackBufferSurface() const { return m_pBackBufferSurface; }
    IDirect3DSurface9* GetDepthBufferSurface() const { return m_pDepthBufferSurface; }
    uint32_t GetWidth() const { return m_dwWidth; }
    uint32_t GetHeight() const { return m_dwHeight; }
    uint32_t GetFlags() const { return m_dwFlags; }
    bool IsInitialized() const { return m_bInitialized; }
    const VideoMode* GetSelectedMode() const { return m_pSelectedMode; }
    // The process-wide device stamp: advanced by every release and restore of the resources.
    static uint32_t GetDeviceStamp();
    static void SetDeviceStamp(uint32_t stamp);

    // ---- state cache and transforms
    void SetLighting(bool on);
    void SetZWrite(bool on);
    void SetZEnable(bool on);
    void SetTexture(uint32_t stage, Texture* texture);
    void SetPixelShader(PixelShader* shader);
    void SetVertexShader(VertexShader* shader);
    void SetVertexDeclaration(VertexDeclaration* decl);
    void SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t stride);
    void SetIndices(IDirect3DIndexBuffer9* indices);
    void SetViewport(const D3DVIEWPORT9& viewport);
    void SetRenderTarget(RenderTarget* target, bool noDepth);
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    int GetSamplerIndex(const SamplerDesc& desc, bool add);
    void SetSampler(uint32_t sampler, int index);
    void SetDefaultFilters(uint8_t minFilter, uint8_t magFilter, uint8_t mipFilter);
    void SetFilterQuality(uint32_t kind, uint32_t anisotropy);
    int SetDefaultStates();
    void SetTransform(uint32_t kind, const D3DXMATRIX* matrix);
    void SetGamma(float gamma);
    void SetBrightness(float brightness);
    void ApplyGammaRamp();
    // The ramp ApplyGammaRamp sets, for given gamma and brightness.
    static void BuildGammaRamp(float gamma, float brightness, D3DGAMMARAMP* ramp);
    D3DFORMAT GetDepthStencilFormat() const;
    uint32_t GetBonesPaletteSize() const { return m_dwBonesPaletteSize; }
    void SetBonesPaletteSize(uint32_t size) { m_dwBonesPaletteSize = size; }

    bool GetCachedLighting() const { return m_bLighting; }
    bool GetCachedZEnable() const { return m_bZEnable; }
    bool GetCachedZWrite() const { return m_bZWrite; }
    Texture* GetCachedTexture(uint32_t stage) const { return stage < RS_MAXSTAGES ? m_Textures[stage] : nullptr; }
    VertexShader* GetCachedVertexShader() const { return m_pVertexShader; }
    PixelShader* GetCachedPixelShader() const { return m_pPixelShader; }
    VertexDeclaration* GetCachedVertexDeclaration() const { return m_pVertexDecl; }
    const D3DVIEWPORT9& GetCachedViewport() const { return m_Viewport; }
    RenderTarget* GetCurrentRenderTarget() const { return m_pCurrentRenderTarget; }
    IDirect3DSurface9* GetCurrentDepthSurface() const { return m_pCurrentDepthSurface; }
    int GetSamplerAssignment(uint32_t sampler) const { return sampler < MAX_SAMPLER_COUNT ? m_SamplerAssign[sampler] : -1; }
    size_t GetSamplerTableSize() const { return m_Samplers.size(); }
    const D3DXMATRIX& GetView() const { return m_View; }
    const D3DXMATRIX& GetProjection() const { return m_Projection; }
    const D3DXMATRIX& GetWorld() const { return m_World; }
    const D3DXMATRIX& GetViewProjection() const { return m_ViewProjection; }
    uint32_t GetStat(int i) const { return i >= 0 && i < RS_NUM_STATS ? m_Stats[i] : 0; }
    VertexShader* GetEditorVertexShader() const { return m_pEditorVertexShader; }
    // Tests and the shader system install the editor default vertex shader here.
    void SetEditorVertexShader(VertexShader* shader) { m_pEditorVertexShader = shader; }
    float GetGamma() const { return m_fGamma; }
    float GetBrightness() const { return m_fBrightness; }

    // ---- shaders (compiled per (resolved path, key), shared by reference count)
    // Null name or no pixel shader 1.1 on the device: null. A null key is key 0.
    PixelShader* CreatePixelShader(const char* name, const PixelShaderKey* key = nullptr);
    // A null key is {0, 0, 0, 1}.
    VertexShader* CreateVertexShader(const char* name, const VertexShaderKey* key = nullptr);
    void FreePixelShader(PixelShader* p);
    void FreeVertexShader(VertexShader* v);
    // Deletes every shader object whatever its count.
    void FreeAllShaders();
    // Rebuilds in place every shader whose source file was written since it was built; the count.
    int ReloadShaders();
    // The builders: a new unlinked object with count 0, or null.
    PixelShader* CompilePixelShader(const char* path, PixelShaderKey key);
    VertexShader* CompileVertexShader(const char* path, const VertexShaderKey& key);
    PixelShader* AssemblePixelShader(const char* path);
    VertexShader* AssembleVertexShader(const char* path);
    PixelShader* LoadBinaryPixelShader(const char* path);
    // Creates the Direct3D shader, once more after evicting managed resources when video memory ran out.
    HRESULT CreateD3DPixelShader(const DWORD* code, IDirect3DPixelShader9** shader, bool retry);
    HRESULT CreateD3DVertexShader(const DWORD* code, IDirect3DVertexShader9** shader, bool retry);
    // What the device offers for profiles and macros.
    ShaderDeviceInfo GetShaderDeviceInfo() const;
    const ShaderTable<PixelShader>& GetPixelShaderTable() const { return m_PixelShaders; }
    const ShaderTable<VertexShader>& GetVertexShaderTable() const { return m_VertexShaders; }
    // The path of the shader being built (the include handler's second place); empty between builds.
    const std::string& GetCompilingShaderPath() const { return m_CompilingShaderPath; }
    // "SHADER_MODEL" of the last pixel shader compilation.
    const std::string& GetShaderModel() const { return m_ShaderModel; }
    // A shader object's reference on the server, given back by the object; none during destruction.
    void ReleaseShaderReference();

    // ---- vertex declarations
    void CreateVertexDeclarations();
    VertexDeclaration* FindVertexDeclaration(int formatId) const;
    const std::vector<VertexDeclaration*>& GetVertexDeclarations() const { return m_VecDeclList; }

    // ---- buffer pools
    bool CreateBufferPools();
    void FreeBufferPools();
    VertexBubble* NewVertexBubble(int kind, int vertexSize, int numVerts);
    IndexBubble* NewIndexBubble(int kind, int numIndices);
    RenderableBuffer* NewRenderBuffer(uint32_t flags, int format, int numVerts, int numIndices);
    bool NewRenderBufferEx(uint32_t flags, int format, int numVerts, int numIndices, RenderableBuffer* buffers,
                           int count);
    bool NewRenderBufferEx(uint32_t flags, int format, VertexBubble* sharable, int startVertex, int numVerts,
                           int numIndices, RenderableBuffer* buffers, int count);
    void CreateQuadBuffer();
    VertexPool* GetDynamicVertexPool() const { return m_pDynamicVertexPool.get(); }
    IndexPool* GetDynamicIndexPool() const { return m_pDynamicIndexPool.get(); }
    const std::vector<std::unique_ptr<VertexPool>>& GetStaticVertexPools() const { return m_StaticVertexPools; }
    const std::vector<std::unique_ptr<IndexPool>>& GetStaticIndexPools() const { return m_StaticIndexPools; }
    RenderableBuffer* GetQuadBuffer() const { return m_QuadRender; }
    uint32_t GetStaticVertexSize() const { return m_dwStaticVertexSize; }
    uint32_t GetStaticIndexSize() const { return m_StaticIndexBufferSize; }

    // ---- debug primitives
    void* BeginPrimitives(D3DPRIMITIVETYPE type, int maxVerts);
    void* AddVertex(float x, float y, float z, uint32_t color, float u = 0.0f, float v = 0.0f);
    void EndPrimitives();
    void DrawBox(const Vector3& mins, const Vector3& maxs, uint32_t color);
    void SetKeepPixelShader(bool keep) { m_bKeepPixelShader = keep; }

    // ---- textures
    Texture* LoadTexture(const char* name);
    Texture* CreateSolidTexture(const char* name, uint32_t color, uint32_t edge);
    void SetTextureParameter(int kind, int value);
    void GetTextureParameter(int kind, int* value) const;
    void PrintTextureList(OutputDevice* device) const;
    void GetTextureList(std::vector<Texture*>& out, int maxHolders, int minSize) const;
    void ReloadTextures(const char* name);
    void RemoveTexture(Texture* texture);
    int GetTextureCount() const { return m_Textures_Table.GetCount(); }

    // Loading options of the texture manager, as the loaders read them.
    bool m_bTex16Bit = false;
    bool m_bTexUncompressed = false;
    uint16_t m_wTexMipLevels = 1;
    uint32_t m_dwTexMaxSize = 0;

    // Sizes of the pools (bytes, indices, bytes, indices).
    uint32_t m_dwDynamicVertexSize = 3072000;
    uint32_t m_dwDynamicIndexCount = 195000;
    uint32_t m_dwStaticVertexSize = 2048000;
    uint32_t m_StaticIndexBufferSize = 768000;

private:
    void UploadWorldViewProjection();
    template <class T, class Build>
    T* CreateShared(ShaderTable<T>& table, const char* name, const typename T::KeyType& key, const char* cantText,
                    Build build);
    void ReleaseSwapChainSurfaces();
    HRESULT AcquireSwapChainSurfaces();
    void DestroyPostProcesses();

    // device
    IDirect3D9* m_opD3D = nullptr;
    IDirect3DDevice9* m_pd3dDevice = nullptr;
    IDirect3DSurface9* m_pBackBufferSurface = nullptr;
    IDirect3DSurface9* m_pDepthBufferSurface = nullptr;
    RenderTarget* m_pCurrentRenderTarget = nullptr;
    IDirect3DSurface9* m_pCurrentDepthSurface = nullptr;
    D3DCAPS9 m_DeviceCaps{};
    D3DSURFACE_DESC m_BackBufferDesc{};
    D3DPRESENT_PARAMETERS m_PresentParams{};
    HWND m_hWnd = nullptr;
    RECT m_ClientRect{};
    uint32_t m_dwDisplayFlags = 0;
    uint32_t m_dwWidth = 0, m_dwHeight = 0, m_dwBackBufferFormat = 0;
    const VideoMode* m_pSelectedMode = nullptr;
    uint32_t m_dwMultiSampleType = 0;
    uint32_t m_dwBackBufferCount = 1;
    uint32_t m_dwUserBehaviourFlags = 0;
    std::vector<std::unique_ptr<VideoInfo>> m_vaInfo;
    uint32_t m_dwNumAdapters = 0;
    uint32_t m_dwSelectedAdapter = ZINT_INVALID;
    std::vector<RestorableResource*> m_Resources;
    std::vector<ITexturePostProcess*> m_PostProcesses;
    std::vector<VertexDeclaration*> m_VecDeclList;
    Shader::Effect* m_DefaultShdr = nullptr;
    int m_nDefaultRefs = 0;
    VertexShader* m_pEditorVertexShader = nullptr;
    bool m_bInitialized = false;
    uint32_t m_dwFlags = 0;
    uint32_t m_dwBonesPaletteSize = 24;
    float m_fGamma = 1.0f, m_fBrightness = 0.0f;

    // state cache
    bool m_bLighting = false, m_bZEnable = false, m_bZWrite = false;
    Texture* m_Textures[RS_MAXSTAGES] = {};
    IDirect3DBaseTexture9* m_D3DTextures[RS_MAXSTAGES] = {};
    PixelShader* m_pPixelShader = nullptr;
    VertexShader* m_pVertexShader = nullptr;
    VertexDeclaration* m_pVertexDecl = nullptr;
    struct StreamSource {
        IDirect3DVertexBuffer9* buffer = nullptr;
        uint32_t offset = 0;
        uint32_t stride = 0;
        bool operator==(const StreamSource&) const = default;
    };
    StreamSource m_Streams[RS_MAXSTREAMS];
    IDirect3DIndexBuffer9* m_pIndexBuffer = nullptr;
    D3DVIEWPORT9 m_Viewport{};
    uint32_t m_dwFilterQuality = 0;
    uint32_t m_dwMaxAnisotropy = 1;
    std::vector<SamplerDesc> m_Samplers;
    int m_SamplerAssign[MAX_SAMPLER_COUNT];
    uint8_t m_DefaultMag = D3DTEXF_LINEAR, m_DefaultMin = D3DTEXF_LINEAR, m_DefaultMip = D3DTEXF_POINT;
    D3DXMATRIX m_View, m_Projection, m_World, m_ViewProjection;
    uint32_t m_Stats[RS_NUM_STATS] = {};

    // buffer pools
    std::unique_ptr<VertexPool> m_pDynamicVertexPool;
    std::unique_ptr<IndexPool> m_pDynamicIndexPool;
    std::vector<std::unique_ptr<VertexPool>> m_StaticVertexPools;
    std::vector<std::unique_ptr<IndexPool>> m_StaticIndexPools;
    VertexBubble* m_VertexBubble = nullptr;
    IndexBubble* m_IndexBubble = nullptr;
    bool m_bPoolsCreated = false;
    RenderableBuffer* m_QuadRender = nullptr;

    // debug primitives
    VertexDeclaration* m_pPrimitiveDecl = nullptr;
    D3DPRIMITIVETYPE m_PrimitiveType = D3DPT_LINELIST;
    int m_nPrimitiveVerts = 0;
    int m_nPrimitiveMax = 0;
    uint8_t* m_pPrimitiveWrite = nullptr;
    bool m_bKeepPixelShader = false;

    // textures
    ListStack<Texture> m_Textures_Table{16};

    // shaders
    ShaderTable<PixelShader> m_PixelShaders;
    ShaderTable<VertexShader> m_VertexShaders;
    std::string m_CompilingShaderPath;
    std::string m_ShaderModel;
};

extern RenderServer* g_pRenderSg;

// Free drawing helpers over the render server's batcher (nothing without a render server).
void DrawLine(const Vector3& a, const Vector3& b, uint32_t color);
void DrawRay(const Vector3& origin, const Vector3& direction, uint32_t color, float length);
void DrawOrientedBox(const D3DXMATRIX& matrix, const Vector3& size, uint32_t color);
void DrawQuad(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, uint32_t color);
void DrawWireSphere(const Vector3& centre, float radius, uint32_t color);
void DrawWireSphereTransformed(const D3DXMATRIX& matrix, float radius, uint32_t color);
void DrawCylinderX(const D3DXMATRIX& matrix, float height, float radius, uint32_t color);
void DrawCylinderY(const D3DXMATRIX& matrix, float height, float radius, uint32_t color);
void DrawCylinderZ(const D3DXMATRIX& matrix, float height, float radius, uint32_t color);
// The wire cylinder of the axis variants: ring components i and k and axis component a (0 x, 1 y, 2 z).
void DrawCylinder(uint32_t color, const Vector3& centre, int i, int a, int k, float height, float radius);

} // namespace Zint
