// Inside the software device: reference counts of device objects, the resources, state blocks and the
// device itself. Only this layer's sources include it.
#pragma once

#include "Platform/d3d9/device/DeviceState.h"
#include "Platform/d3d9/device/Formats.h"
#include "Platform/d3d9/device/SoftD3D.h"
#include "Platform/d3d9/raster/ShaderVM.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <unordered_set>
#include <vector>

namespace Zint::D3D9 {

// Memory of surfaces and volumes starts on a cache line: rows of a target whose pitch is a multiple of the
// line then split into lines at the rasteriser's tile edges, so threads filling neighbouring tiles do not
// write the same line.
template <class T>
struct LineAlignedAllocator {
    using value_type = T;
    // Passed to both operator new and operator delete below. Memory from the aligned form of new
    // has to go back through the aligned form of delete with the same alignment, so both must keep
    // using this one constant.
    static constexpr std::align_val_t kAlign{64};
    // Asked for explicitly because the converting constructor below, being a declared constructor,
    // stops the implicit default one, and a vector made without an allocator argument needs it.
    LineAlignedAllocator() = default;
    template <class U>
    LineAlignedAllocator(const LineAlignedAllocator<U>&) noexcept
    {
    }
    // Throws std::bad_alloc on failure and does not return null, so code that reports a lack of
    // memory as a result, such as an Allocate that answers false, has to catch the exception
    // around the vector's resize.
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlign)); }
    void deallocate(T* p, size_t) noexcept { ::operator delete(p, kAlign); }
    template <class U>
    bool operator==(const LineAlignedAllocator<U>&) const noexcept
    {
        // The allocator has no state, so any instance can free what another one allocated. Saying
        // so lets a vector take over the storage of another on move or swap without copying the
        // pixels.
        return true;
    }
};
using PixelBytes = std::vector<uint8_t, LineAlignedAllocator<uint8_t>>;

// Memory of buffers: a resize leaves the new bytes as they come, for a buffer made from the caller's data
// to be written once, by the copy.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    // Up to C++17 std::allocator has a rebind of its own, which names std::allocator<U>. Without
    // this one a container that rebinds would pick up the inherited version and lose the construct
    // overloads below.
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept
    {
    }
    // Called for elements that come without a value, as in resize(n). Writing U and not U() asks
    // for default initialisation, which for uint8_t stores nothing: a resize from 0 to 4096
    // touches none of the new bytes. They are indeterminate until written, so whoever needs zeros
    // must write them or use resize(n, 0).
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    // Takes the calls that bring a value, such as resize(n, 0) or a copy from a range. With no
    // extra argument both overloads fit, and the one above wins as the more specialised.
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using BufferBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

class Device;
class Direct3D;

template <class T>
bool Contains(const std::vector<T>& v, T x)
{
    // A linear search with ==, so pointers compare by address and the cost grows with the list. T
    // is deduced from both parameters, so the value's type must match the element type exactly or
    // the call does not compile.
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Upper bound of one resource's memory; larger requests fail with OUTOFVIDEOMEMORY.
inline constexpr size_t kMaxResourceBytes = size_t(512) << 20;
// A limit on each side does not replace the byte limit above: 8192 x 8192 at 4 bytes a pixel is
// 256 MB and fits in the 512 MB, while at 16 bytes a pixel it is 1 GB and does not.
inline constexpr UINT kMaxTextureExtent = 8192;
// A cube of this extent at one byte a texel is already 2^33 bytes, far over kMaxResourceBytes and
// too large for 32 bits, so the size has to be worked out in a wider type before it is compared.
inline constexpr UINT kMaxVolumeExtent = 2048;

// Counts of an object the device made. The application's references keep the device alive; bindings on
// the device (and in state blocks) keep the object alive without counting for the application.
class ChildCore {
public:
    ChildCore(Device* device, bool implicit = false);
    // Virtual because children are also reached through ChildCore pointers, where a delete must
    // still run the destructor of the full object.
    virtual ~ChildCore();
    // An object is known by its address, in the device's set of children and in the state's slots,
    // and its counts belong to that address. A copy would carry counts that nobody had taken.
    ChildCore(const ChildCore&) = delete;
    ChildCore& operator=(const ChildCore&) = delete;

    ULONG AddRefCore();
    ULONG ReleaseCore();
    void Bind();
    void Unbind();
    // A level or face answers with the count of its texture and ignores its own m_refs: if the
    // texture is held twice, each of its levels reports 2. An object without a container reports
    // m_refs, and bindings are not part of either answer.
    ULONG PublicRefs() const { return m_container ? m_container->PublicRefs() : m_refs; }
    // True while the application holds this default-pool object (Reset needs them all released).
    virtual bool BlocksReset() const { return false; }
    HRESULT GetDeviceCore(IDirect3DDevice9** device);

    Device* m_device;
    // Not owning: the texture holds its levels in unique_ptr vectors, so a count that falls to
    // zero must not delete a level as well. When set, it also redirects PublicRefs and takes the
    // object out of the default-pool test in Resource::BlocksReset.
    ChildCore* m_container = nullptr; // levels and faces count on their texture
    // Has no initial value here, unlike m_binds, so the constructor must set it on every path.
    ULONG m_refs;
    // Kept apart from m_refs so that the two kinds of holder can be told apart. A texture the
    // application has released but that is still set on a stage has m_refs 0 and m_binds 1: it
    // must stay alive, yet it does not block Reset.
    ULONG m_binds = 0;
    // Such surfaces sit in unique_ptr members of the device, so their lifetime follows the device
    // and not the counts.
    bool m_implicit; // owned by the device (back buffer, automatic depth buffer)
};

// Joins a COM interface and the counting core as two separate bases. Their subobjects lie at
// different addresses, so going from an interface pointer to the ChildCore needs a typed cast or
// CoreOf; a reinterpreted pointer would read the wrong memory.
template <class I>
class Child : public I, public ChildCore {
public:
    using ChildCore::ChildCore;
    ULONG AddRef() override { return AddRefCore(); }
    ULONG Release() override { return ReleaseCore(); }
};

// Resource behaviour common to textures, surfaces and buffers.
template <class I>
class Resource : public Child<I> {
public:
    Resource(Device* device, D3DPOOL pool, DWORD usage, bool implicit = false)
        : Child<I>(device, implicit), m_pool(pool), m_usage(usage)
    {
    }
    // The this-> is needed because GetDeviceCore sits in a base that depends on I, where a plain
    // name in a template is not looked up.
    HRESULT GetDevice(IDirect3DDevice9** device) override { return this->GetDeviceCore(device); }
    // Stores the new value and hands back the one it replaces: on a fresh resource SetPriority(5)
    // returns 0 and the next call returns 5.
    DWORD SetPriority(DWORD p) override
    {
        DWORD old = m_priority;
        m_priority = p;
        return old;
    }
    DWORD GetPriority() override { return m_priority; }
    void PreLoad() override {}
    bool BlocksReset() const override
    {
        // The container test comes in because a level's PublicRefs is its texture's count: without
        // it a held texture could be reported once for itself and again for each level. Objects
        // outside the default pool do not block, nor do those alive only through bindings, whose
        // count is 0.
        return m_pool == D3DPOOL_DEFAULT && !this->m_container && this->PublicRefs() > 0;
    }
    D3DPOOL m_pool;
    DWORD m_usage;
    DWORD m_priority = 0;
};

class Surface final : public Resource<IDirect3DSurface9> {
public:
    Surface(Device* device, const D3DSURFACE_DESC& desc, bool lockable, bool implicit = false);
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    bool BlocksReset() const override;

    // Kept out of the constructor, which could not return a failure. Until it has run m_bits is
    // empty and m_pitch is 0, so a new surface must be allocated, and the result tested, before it
    // is handed out or locked.
    bool Allocate(); // false when the memory cannot be had
    HRESULT LockCore(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    SurfaceView View();

    D3DSURFACE_DESC m_desc;
    FormatInfo m_info;
    UINT m_pitch = 0;
    // The allocator aligns only the first byte; rows are aligned only if m_pitch is a multiple of
    // 64. With a pitch of 256, row 3 starts at byte 768, on a line, but with a pitch of 100, row 1
    // starts at byte 100, inside one.
    PixelBytes m_bits;
    bool m_lockable;
    // A flag and not a count, so it can record one lock at a time, unlike m_locks of the buffers,
    // which nest.
    bool m_locked = false;
};

// Derives from Child and not Resource because IDirect3DVolume9 is not a resource interface: it has
// no GetType, SetPriority or PreLoad for Resource to override. With no pool test of its own it
// keeps the default BlocksReset, false, and the volume texture around it answers for the memory.
class Volume final : public Child<IDirect3DVolume9> {
public:
    Volume(Device* device, const D3DVOLUME_DESC& desc);
    HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceCore(device); }
    HRESULT GetDesc(D3DVOLUME_DESC* desc) override;
    HRESULT LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
    HRESULT UnlockBox() override;
    bool Allocate();

    D3DVOLUME_DESC m_desc;
    FormatInfo m_info;
    UINT m_rowPitch = 0;
    UINT m_slicePitch = 0;
    PixelBytes m_bits;
    bool m_lockable = true;
    bool m_locked = false;
};

class Texture final : public Resource<IDirect3DTexture9> {
public:
    Texture(Device* device, DWORD usage, D3DPOOL pool);
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    // Taken from the vector, so there is no second count to keep in step, but the levels must all
    // be in place before the application sees the texture.
    DWORD GetLevelCount() override { return DWORD(m_levels.size()); }
    DWORD SetLOD(DWORD lod) override;
    DWORD GetLOD() override { return m_lod; }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    // The texture owns its levels and destroys them with itself. A surface given out by
    // GetSurfaceLevel therefore has to keep the whole texture alive, which is why levels count on
    // their container.
    std::vector<std::unique_ptr<Surface>> m_levels;
    DWORD m_lod = 0;
};

class CubeTexture final : public Resource<IDirect3DCubeTexture9> {
public:
    CubeTexture(Device* device, DWORD usage, D3DPOOL pool);
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD GetLevelCount() override { return m_levelCount; }
    DWORD SetLOD(DWORD lod) override;
    DWORD GetLOD() override { return m_lod; }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    Surface* Face(DWORD face, UINT level);

    // With 5 levels, face 2 at level 3 is element 2 * 5 + 3 = 13. Both indices must be checked
    // before use: level 5 of face 2 would give 15, which is a valid element but belongs to face 3.
    std::vector<std::unique_ptr<Surface>> m_faces; // face-major: face * levels + level
    // The multiplier in the index of m_faces, so it has to match the number of surfaces stored for
    // each face. It is kept separately because the size of the vector counts the levels of all
    // faces together.
    DWORD m_levelCount = 0;
    DWORD m_lod = 0;
};

class VolumeTexture final : public Resource<IDirect3DVolumeTexture9> {
public:
    VolumeTexture(Device* device, DWORD usage, D3DPOOL pool);
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
    DWORD GetLevelCount() override { return DWORD(m_levels.size()); }
    DWORD SetLOD(DWORD lod) override;
    DWORD GetLOD() override { return m_lod; }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
    HRESULT GetVolumeLevel(UINT level, IDirect3DVolume9** volume) override;
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
    HRESULT UnlockBox(UINT level) override;

    std::vector<std::unique_ptr<Volume>> m_levels;
    DWORD m_lod = 0;
};

// Vertex and index buffers.
template <class I, class Desc>
class Buffer final : public Resource<I> {
public:
    // Pool and usage end up both in the Resource members and in m_desc, and BlocksReset reads the
    // former while GetDesc returns the latter, so a later change must touch both. m_bits stays
    // empty here and has to be sized by the creator.
    Buffer(Device* device, const Desc& desc) : Resource<I>(device, desc.Pool, desc.Usage), m_desc(desc) {}
    // One template serves both kinds of buffer, so the type comes from the description, and the
    // creator must have set it to match the interface.
    D3DRESOURCETYPE GetType() override { return m_desc.Type; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(Desc* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = m_desc;
        return D3D_OK;
    }
    Desc m_desc;
    BufferBytes m_bits;
    UINT m_locks = 0; // buffer locks nest; each Lock takes one Unlock
    uint32_t m_discards = 0;
};
using VertexBuffer = Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

class VertexDeclaration final : public Child<IDirect3DVertexDeclaration9> {
public:
    VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements);
    HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceCore(device); }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;
    // A loop over the elements must stop at size() and not look for the closing entry that D3D9
    // declarations carry when they are passed as arrays.
    std::vector<D3DVERTEXELEMENT9> m_elements; // without the end marker
};

template <class I>
class Shader final : public Child<I> {
public:
    // Both arguments are taken by value and moved, so a caller that moves them in passes the code
    // and the program on without a copy.
    Shader(Device* device, std::vector<DWORD> code, std::shared_ptr<const Vm::ShaderProgram> program)
        : Child<I>(device), m_code(std::move(code)), m_program(std::move(program))
    {
    }
    HRESULT GetDevice(IDirect3DDevice9** device) override { return this->GetDeviceCore(device); }
    HRESULT GetFunction(void* data, UINT* size) override;
    // Counted in DWORDs, while D3D9 gives the size in GetFunction in bytes: 10 tokens are 40
    // bytes.
    std::vector<DWORD> m_code;
    // Decoded at creation; null when the code has no instructions.
    std::shared_ptr<const Vm::ShaderProgram> m_program;
};
using VertexShader = Shader<IDirect3DVertexShader9>;
using PixelShader = Shader<IDirect3DPixelShader9>;

// Which parts of the state a state block holds.
struct StateMask {
    // Each bit stands for one entry of the matching part of DeviceState. The operator[] of a
    // bitset does not check its index, so state numbers from the application must be range-checked
    // before they reach it.
    std::bitset<DeviceState::kRenderStates> renderStates;
    // The pair of stage and state is flattened into one index, as sampler and state are below. The
    // code that marks a bit and the code that reads it must compute that index in the same way, or
    // a block would carry over the wrong state.
    std::bitset<DeviceState::kStages * DeviceState::kStageStates> stageStates;
    std::bitset<DeviceState::kSamplers * DeviceState::kSamplerStates> samplerStates;
    std::bitset<DeviceState::kSamplers> textures;
    std::bitset<DeviceState::kTransforms> transforms;
    std::bitset<D3DMAXSTREAMS> streams;
    std::bitset<DeviceState::kVertexConstants> vsConstF;
    std::bitset<DeviceState::kPixelConstants> psConstF;
    std::bitset<DeviceState::kIntConstants> vsConstI, psConstI;
    std::bitset<DeviceState::kBoolConstants> vsConstB, psConstB;
    // All false, and the bitsets start clear, so a new mask holds nothing. There is no entry for
    // render targets or the depth buffer: DeviceState stores them, but a block cannot mark them.
    bool material = false, viewport = false, scissor = false, indices = false, declaration = false,
         fvf = false, vertexShader = false, pixelShader = false;
};

class StateBlock final : public Child<IDirect3DStateBlock9> {
public:
    explicit StateBlock(Device* device);
    // The object pointers in m_state are raw and drop nothing by themselves, so the bindings they
    // hold have to be given back when the block goes.
    ~StateBlock() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceCore(device); }
    HRESULT Capture() override;
    HRESULT Apply() override;
    // Memory pools do not matter here: any state block the application still holds stands in the
    // way of Reset. m_refs is enough, as a block has no container.
    bool BlocksReset() const override { return m_refs > 0; }

    // A complete DeviceState, of which only the parts marked in m_mask mean anything. It must not
    // be read without looking at the mask first.
    std::unique_ptr<DeviceState> m_state; // bound objects hold a binding while stored here
    StateMask m_mask;
};

class Query final : public Child<IDirect3DQuery9> {
public:
    Query(Device* device, D3DQUERYTYPE type) : Child<IDirect3DQuery9>(device), m_type(type) {}
    HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceCore(device); }
    D3DQUERYTYPE GetType() override { return m_type; }
    DWORD GetDataSize() override;
    HRESULT Issue(DWORD flags) override;
    HRESULT GetData(void* data, DWORD size, DWORD flags) override;
    bool BlocksReset() const override { return m_refs > 0; }
    D3DQUERYTYPE m_type;
    bool m_issued = false;
};

// Binding helpers: take or drop a binding on whatever object of this layer a pointer names.
void BindObject(IUnknown* object);
void UnbindObject(IUnknown* object);
// IUnknown and ChildCore are unrelated bases of Child, so the way from one to the other depends on
// the object's real type and is gathered here.
ChildCore* CoreOf(IUnknown* object);
// Each object pointer a state holds, by reference (f takes `auto*&`).
template <class F>
void ForEachBinding(DeviceState& s, F&& f)
{
    // Empty slots are passed too, so f must cope with null. The same object can come up more than
    // once, as with a texture set on two stages, which suits one binding for each slot. Since f
    // gets the pointer itself by reference, it can clear or replace it.
    for (auto*& t : s.textures)
        f(t);
    for (auto& st : s.streams)
        f(st.buffer);
    // The slots have different pointer types, so f must be generic. An object pointer added to
    // DeviceState has to be added to this list as well, or code that binds or unbinds through it
    // would miss the new slot.
    f(s.indices);
    f(s.declaration);
    f(s.vertexShader);
    f(s.pixelShader);
    for (auto*& rt : s.renderTargets)
        f(rt);
    f(s.depthStencil);
}


// The device: state, objects, frame, loss and reset, and the soft face for tests.
class Device final : public IDirect3DDevice9, public ISoftDevice {
public:
    Device(Direct3D* d3d, UINT adapter, HWND focus, DWORD behaviour, const D3DPRESENT_PARAMETERS& params);
    ~Device();
    // Creation past construction: the swap chain's surfaces; false when they cannot be made.
    bool CreateSwapChain();

    // Reference counts seen by the application; children count here while the application holds them.
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT EvictManagedResources() override;
    HRESULT GetDirect3D(IDirect3D9** d3d) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND destWindow, const void* dirtyRegion) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
    void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override;
    void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void* sharedHandle) override;
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DVolumeTexture9** texture, void* sharedHandle) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, void* sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               void* sharedHandle) override;
    // CreateVertexBuffer holding `contents` (length bytes; null: zeros) from the start.
    HRESULT CreateVertexBufferFrom(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   void* sharedHandle, const void* contents);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, void* sharedHandle) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD quality, BOOL lockable, IDirect3DSurface9** surface, void* sharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                      void* sharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void* sharedHandle) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override;
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) override;
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;

    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                          const POINT* destPoint) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override;

    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(IDirect3DStateBlock9** block) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT GetScissorRect(RECT* rect) override;
    HRESULT SetClipPlane(DWORD index, const float* plane) override;
    HRESULT GetClipPlane(DWORD index, float* plane) override;

    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count) override;
    HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) override;
    HRESULT SetStreamSourceFreq(UINT stream, UINT divider) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** indices) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT count) override;
    HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override;

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount) override;
    // The vertices belong to the caller and may be gone once the call returns, so a backend that
    // keeps draws for later needs its own copy of them and not the pointer.
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override;

    // ISoftDevice
    uint32_t Calls(Call call) const override { return m_calls[size_t(call)]; }
    // Clears only the counts; the log and the pending failures stay as they are.
    void ResetCalls() override { m_calls.fill(0); }
    // Switching the log off keeps the lines already written. They stay readable until
    // ClearCallLog.
    void EnableCallLog(bool on) override { m_logging = on; }
    const std::vector<std::string>& CallLog() const override { return m_log; }
    void ClearCallLog() override { m_log.clear(); }
    void FailNext(Call call, HRESULT result, int times) override;
    void LoseDevice() override;
    void RegainDevice() override;
    DeviceCondition Condition() const override { return m_condition; }
    const DeviceState& State() const override { return *m_state; }
    const D3DPRESENT_PARAMETERS& PresentParameters() const override { return m_params; }
    DWORD BehaviourFlags() const override { return m_behaviour; }
    bool InScene() const override { return m_inScene; }
    // There is no separate flag: the pointer to the block being recorded is the flag, so it must
    // be null again as soon as recording ends.
    bool RecordingStateBlock() const override { return m_recording != nullptr; }
    const D3DGAMMARAMP& GammaRamp() const override { return m_gamma; }
    uint32_t GammaRampCount() const override { return m_gammaCount; }
    uint32_t PresentCount() const override { return m_presents; }
    size_t LiveObjects() const override;
    size_t ObjectsBlockingReset() const override;
    const std::vector<RecordedDraw>& Draws() const override { return m_draws; }
    // Draws returns a reference to this same vector, so references and iterators a test took from
    // it are invalid after this.
    void ClearDraws() override { m_draws.clear(); }
    // A rasteriser is kept on the calling thread when the device was made with kRasterOnCallingThread.
    void SetDrawBackend(IDrawBackend* backend) override;
    // Lets the backend finish the draws it keeps (before a surface's memory is read or written).
    void FlushDraws();
    // bytes from `from` to `to`, in pieces on the backend's threads when there are many.
    void CopyOnBackend(uint8_t* to, const uint8_t* from, size_t bytes);

    // Inside the layer.
    void Register(ChildCore* child) { m_children.insert(child); }
    // The set holds plain addresses and owns nothing. A child has to be taken out before its
    // memory goes, or a walk over the children would follow a dangling pointer. Erasing one that
    // is not in the set does nothing.
    void Unregister(ChildCore* child) { m_children.erase(child); }
    // Counts the call, logs it when the log is on, and answers a pending failure for it (S_OK if none).
    HRESULT Enter(Call call, const char* format = nullptr, ...);
    // Returns a reference, so it has no way to report a bad index: m_adapter must name an existing
    // adapter for the whole life of the device. Direct3D::Adapter is the one that answers null.
    const AdapterScenario& Adapter() const;
    // State setters that write where the state goes now: the device, or the state block being recorded.
    DeviceState& Target(StateMask*& mask);
    // The block is const, so applying leaves it as it was and it can be applied again;
    // CaptureBlock is the direction that writes into it.
    void ApplyBlock(const StateBlock& block);
    void CaptureBlock(StateBlock& block);

private:
    void ResetState();
    bool AddLevels(ChildCore* container, std::vector<std::unique_ptr<Surface>>& out, UINT width, UINT height,
                   UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    // Writes its results into the caller's params, and being const it cannot change m_params. The
    // device's own parameters therefore stay as they were until the caller stores the resolved
    // ones.
    bool ResolveParams(D3DPRESENT_PARAMETERS& params) const;
    HRESULT ValidateDraw(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT firstVertex, UINT vertexCount,
                         ResolvedDraw& draw);
    void Record(const ResolvedDraw& draw);

    Direct3D* m_d3d;
    UINT m_adapter;
    HWND m_focus;
    DWORD m_behaviour;
    D3DPRESENT_PARAMETERS m_params;
    // Starts at 1, the reference that belongs to whoever receives the new device.
    ULONG m_refs = 1;
    bool m_destroying = false;
    std::unique_ptr<DeviceState> m_state;
    // Declared before the back buffer and the depth buffer, and so destroyed after them: a surface
    // that unregisters as it is destroyed still finds the set. Moving it below them would break
    // that.
    std::unordered_set<ChildCore*> m_children;
    std::unique_ptr<Surface> m_backBuffer;
    std::unique_ptr<Surface> m_autoDepth;
    StateBlock* m_recording = nullptr;
    bool m_inScene = false;
    DeviceCondition m_condition = DeviceCondition::Operational;
    D3DGAMMARAMP m_gamma{};
    uint32_t m_gammaCount = 0;
    uint32_t m_presents = 0;
    // Indexed by the enum's value, so the enumerators must run from 0 without gaps and Count must
    // stay last. Count itself is past the end and is not a valid argument to Calls.
    std::array<uint32_t, size_t(Call::Count)> m_calls{};
    struct Failure {
        HRESULT result = S_OK;
        int times = 0;
    };
    // One slot for each kind of call, with a single result and a number of times, so two different
    // failures cannot be queued for the same call.
    std::array<Failure, size_t(Call::Count)> m_failures{};
    bool m_logging = false;
    std::vector<std::string> m_log;
    std::vector<RecordedDraw> m_draws;
    // A raw pointer that the device does not free by itself. It is null until a backend is set, so
    // each use has to allow for that.
    IDrawBackend* m_backend = nullptr;
};

// The Direct3D object: adapters from a scenario.
class Direct3D final : public IDirect3D9 {
public:
    explicit Direct3D(Scenario scenario) : m_scenario(std::move(scenario)) {}
    // A plain increment, not an atomic one, so threads that share the object must take turns.
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;
    UINT GetAdapterCount() override { return UINT(m_scenario.adapters.size()); }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                            BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;

    const AdapterScenario* Adapter(UINT adapter) const
    {
        // With two adapters, 0 and 1 give a pointer and 2 gives null. The index is unsigned, so a
        // negative number passed in turns large and gives null too. The pointer leads into the
        // scenario's list and holds only while that list is not changed.
        return adapter < m_scenario.adapters.size() ? &m_scenario.adapters[adapter] : nullptr;
    }
    bool HasDisplayFormat(const AdapterScenario& a, D3DFORMAT format) const;
    Scenario m_scenario;
    ULONG m_refs = 1;
};

} // namespace Zint::D3D9
