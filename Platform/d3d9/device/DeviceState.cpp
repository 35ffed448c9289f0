// Device state: defaults, setters and getters, and state blocks that record without applying.
#include "Platform/d3d9/device/DeviceImpl.h"

#include <cstring>

namespace Zint::D3D9 {
namespace {

// Render states are stored as DWORDs, so float-valued ones go in as their raw bit pattern, not as
// a converted number: 1.0f becomes 0x3F800000. Copying the bytes with memcpy avoids the undefined
// behaviour of reading a float through a DWORD pointer.
DWORD FloatBits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Replaces a bound object, keeping it alive while bound.
template <class T>
void Rebind(T*& slot, T* object)
{
    // Setting the object that is already bound is a no-op, so its binding is neither taken nor
    // dropped.
    if (slot == object)
        return;
    // The new object is bound and stored before the old one is let go, so anything UnbindObject
    // sets off finds the slot already updated. Both calls can receive null: SetFVF passes a null
    // object, and an empty slot gives a null old value.
    BindObject(object);
    T* old = slot;
    slot = object;
    UnbindObject(old);
}

} // namespace

// The reverse of FloatBits: it reinterprets the stored DWORD, so a state set to 0x3F800000 reads
// back as 1.0f.
float DeviceState::RenderStateFloat(D3DRENDERSTATETYPE s) const
{
    float f;
    DWORD d = RenderState(s);
    std::memcpy(&f, &d, 4);
    return f;
}

// Returns a pointer into this state's own array, so the result follows later SetTransform calls
// and is valid only while the state object lives. Transform types outside the two ranges of
// TransformSlot give null, which callers have to check.
const D3DMATRIX* DeviceState::Transform(D3DTRANSFORMSTATETYPE t) const
{
    int slot = TransformSlot(t);
    return slot < 0 ? nullptr : &transforms[slot];
}

// Packs the sparse Direct3D sampler numbers into one dense index shared by the sampler states and
// the textures. Pixel samplers 0 to 15 keep their number, and -1 marks a number that has no slot.
int SamplerSlot(DWORD sampler)
{
    if (sampler < 16)
        return int(sampler);
    // D3DDMAPSAMPLER is 256 and the four vertex samplers follow it directly, so 256 maps to slot
    // 16, 257 to 17 and 260 to 20.
    if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER0 + 3)
        return int(16 + sampler - D3DDMAPSAMPLER);
    return -1;
}

// Packs the transform types into a dense index. Types below 24 keep their number, which covers
// view (2), projection (3) and the texture matrices (16 to 23); anything in neither range gives
// -1.
int TransformSlot(D3DTRANSFORMSTATETYPE t)
{
    if (t < 24)
        return int(t);
    // The world matrices start at 256, so 256 lands in slot 24 and 511 in slot 279. The transforms
    // array has to hold 280 entries for this mapping.
    if (t >= 256 && t < 512)
        return int(24 + t - 256);
    return -1;
}

// Resets a state to the Direct3D 9 defaults. The caller picks whether depth testing starts enabled
// and gives the size that the viewport and scissor rectangle will cover.
void SetDefaultState(DeviceState& s, bool zEnable, UINT width, UINT height)
{
    // The whole state is replaced without going through Rebind, so bindings that still need
    // UnbindObject must be released before this call. Entries not assigned below keep the value
    // that DeviceState{} gives them.
    s = DeviceState{};
    DWORD* rs = s.renderStates;
    rs[D3DRS_ZENABLE] = zEnable ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    // Fog, point size and tessellation values are floats to Direct3D, so they must pass through
    // FloatBits; assigning 1.0f directly would store the integer 1, which reads back as a tiny
    // denormal.
    rs[D3DRS_FOGEND] = FloatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
    rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_DEBUGMONITORTOKEN] = 0xBAADCAFEu;
    rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
    // 0xF is the red, green, blue and alpha write bits together (1 + 2 + 4 + 8), set for the four
    // render targets.
    rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
        rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs[D3DRS_POSITIONDEGREE] = 3; // cubic
    rs[D3DRS_NORMALDEGREE] = 1;   // linear
    rs[D3DRS_MINTESSELLATIONLEVEL] = rs[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.0f);
    rs[D3DRS_ADAPTIVETESS_Z] = FloatBits(1.0f);
    rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;

    for (UINT stage = 0; stage < DeviceState::kStages; ++stage) {
        DWORD* t = s.stageStates[stage];
        // Only stage 0 starts active. The fixed-function cascade ends at the first stage whose
        // colour operation is D3DTOP_DISABLE, so by default stage 1 ends it.
        t[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage starts with the texture coordinate set of its own number: stage 3 reads set
        // 3.
        t[D3DTSS_TEXCOORDINDEX] = stage;
        t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    for (auto& sampler : s.samplerStates) {
        sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (auto& m : s.transforms)
        m = Identity();
    s.viewport = D3DVIEWPORT9{0, 0, width, height, 0.0f, 1.0f};
    s.scissor = RECT{0, 0, LONG(width), LONG(height)};
    // A frequency of 1 is the plain, non-instanced setting. It has to be assigned after the reset
    // above, which would otherwise overwrite it.
    for (auto& st : s.streams)
        st.frequency = 1;
}

// Where a setter writes: the block being recorded (with its mask), or the device.
DeviceState& Device::Target(StateMask*& mask)
{
    // While a block is being recorded, setters write into the block's private state, so the
    // device's own state stays as it was until the block is applied. The caller's mask pointer is
    // assigned on both paths and may therefore be left uninitialised before the call.
    if (m_recording) {
        mask = &m_recording->m_mask;
        return *m_recording->m_state;
    }
    // A null mask tells the setter that it wrote to the device and has no bit to mark.
    mask = nullptr;
    return *m_state;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // Enter runs before the arguments are checked, and a failure from it is returned with no state
    // changed. The other setters that call Enter follow the same order.
    HRESULT hr = Enter(Call::SetRenderState, "SetRenderState(%u, 0x%X)", DWORD(state), value);
    if (FAILED(hr))
        return hr;
    if (state >= DeviceState::kRenderStates)
        return D3DERR_INVALIDCALL;
    StateMask* mask;
    // Target fills in mask as part of this statement, so mask can be read only from the next
    // statement on.
    Target(mask).renderStates[state] = value;
    if (mask)
        mask->renderStates.set(state);
    return D3D_OK;
}

// Reads m_state directly instead of going through Target, as the other getters do. During
// recording it therefore returns the device's current value, not one just written to the block.
HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (!value || state >= DeviceState::kRenderStates)
        return D3DERR_INVALIDCALL;
    *value = m_state->renderStates[state];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    HRESULT hr = Enter(Call::SetTextureStageState, "SetTextureStageState(%u, %u, 0x%X)", stage, DWORD(type), value);
    if (FAILED(hr))
        return hr;
    if (stage >= DeviceState::kStages || type >= DeviceState::kStageStates)
        return D3DERR_INVALIDCALL;
    StateMask* mask;
    Target(mask).stageStates[stage][type] = value;
    // The two-dimensional position is flattened to one bit, stage * kStageStates + type, and
    // CopyMasked undoes this with / and %. The check that type is below kStageStates keeps a bit
    // from landing in the next stage's range.
    if (mask)
        mask->stageStates.set(stage * DeviceState::kStageStates + type);
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    if (!value || stage >= DeviceState::kStages || type >= DeviceState::kStageStates)
        return D3DERR_INVALIDCALL;
    *value = m_state->stageStates[stage][type];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    HRESULT hr = Enter(Call::SetSamplerState, "SetSamplerState(%u, %u, 0x%X)", sampler, DWORD(type), value);
    if (FAILED(hr))
        return hr;
    int slot = SamplerSlot(sampler);
    if (slot < 0 || type >= DeviceState::kSamplerStates)
        return D3DERR_INVALIDCALL;
    StateMask* mask;
    Target(mask).samplerStates[slot][type] = value;
    // Uses the same flattening as the texture stages, but with the dense slot, not the caller's
    // sampler number: sampler 257 marks bits in the row of slot 17.
    if (mask)
        mask->samplerStates.set(size_t(slot) * DeviceState::kSamplerStates + type);
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    int slot = SamplerSlot(sampler);
    if (!value || slot < 0 || type >= DeviceState::kSamplerStates)
        return D3DERR_INVALIDCALL;
    *value = m_state->samplerStates[slot][type];
    return D3D_OK;
}

// The stage is translated by SamplerSlot, so vertex and displacement samplers are accepted as well
// as the 16 pixel samplers. A null texture clears the slot, and while recording that clearing is
// itself recorded.
HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    HRESULT hr = Enter(Call::SetTexture, "SetTexture(%u, %p)", stage, static_cast<void*>(texture));
    if (FAILED(hr))
        return hr;
    int slot = SamplerSlot(stage);
    if (slot < 0)
        return D3DERR_INVALIDCALL;
    if (texture) {
        // A texture can be bound only on the device that created it. One that CoreOf does not
        // recognise, or that belongs to another device, is refused before any slot is touched.
        ChildCore* c = CoreOf(texture);
        if (!c || c->m_device != this)
            return D3DERR_INVALIDCALL;
    }
    StateMask* mask;
    Rebind(Target(mask).textures[slot], texture);
    if (mask)
        mask->textures.set(size_t(slot));
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture)
{
    int slot = SamplerSlot(stage);
    if (!texture || slot < 0)
        return D3DERR_INVALIDCALL;
    *texture = m_state->textures[slot];
    // The caller receives its own reference and must release it. An empty slot returns D3D_OK with
    // a null pointer.
    if (*texture)
        (*texture)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    HRESULT hr = Enter(Call::SetTransform, "SetTransform(%u)", DWORD(state));
    if (FAILED(hr))
        return hr;
    // The translation happens before the null test, but the result is used as an index only after
    // both checks pass, so -1 never reaches the array.
    int slot = TransformSlot(state);
    if (!matrix || slot < 0)
        return D3DERR_INVALIDCALL;
    StateMask* mask;
    Target(mask).transforms[slot] = *matrix;
    if (mask)
        mask->transforms.set(size_t(slot));
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    int slot = TransformSlot(state);
    if (!matrix || slot < 0)
        return D3DERR_INVALIDCALL;
    *matrix = m_state->transforms[slot];
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport)
{
    // The log arguments dereference the viewport, so a null pointer takes the shorter Enter call
    // and is rejected further down.
    HRESULT hr = viewport ? Enter(Call::SetViewport, "SetViewport(%u, %u, %u, %u)", viewport->X, viewport->Y,
                                  viewport->Width, viewport->Height)
                          : Enter(Call::SetViewport);
    if (FAILED(hr))
        return hr;
    // Depth limits must satisfy 0 <= MinZ <= MaxZ <= 1. Equal limits are accepted; an empty width
    // or height is not.
    if (!viewport || viewport->Width == 0 || viewport->Height == 0 || viewport->MinZ < 0.0f ||
        viewport->MaxZ > 1.0f || viewport->MinZ > viewport->MaxZ)
        return D3DERR_INVALIDCALL;
    // The size check applies only to direct calls, since the render target may be a different one
    // by the time a recorded block is applied. Applying a block copies the viewport without
    // repeating this check.
    if (!m_recording) {
        IDirect3DSurface9* rt = m_state->renderTargets[0];
        D3DSURFACE_DESC d{};
        // The sums are made in 64 bits because 32-bit ones could wrap: X = 0xFFFFFFFF with Width =
        // 2 would give 1 and pass. If there is no target, or its description can't be read, the
        // check is skipped.
        if (rt && SUCCEEDED(rt->GetDesc(&d)) &&
            (uint64_t(viewport->X) + viewport->Width > d.Width || uint64_t(viewport->Y) + viewport->Height > d.Height))
            return D3DERR_INVALIDCALL;
    }
    StateMask* mask;
    Target(mask).viewport = *viewport;
    if (mask)
        mask->viewport = true;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport)
{
    if (!viewport)
        return D3DERR_INVALIDCALL;
    *viewport = m_state->viewport;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material)
{
    HRESULT hr = Enter(Call::SetMaterial, "SetMaterial");
    if (FAILED(hr))
        return hr;
    if (!material)
        return D3DERR_INVALIDCALL;
    StateMask* mask;
    Target(mask).material = *material;
    if (mask)
        mask->material = true;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material)
{
    if (!material)
        return D3DERR_INVALIDCALL;
    *material = m_state->material;
    return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect)
{
    HRESULT hr = Enter(Call::SetScissorRect, "SetScissorRect");
    if (FAILED(hr))
        return hr;
    if (!rect)
        return D3DERR_INVALIDCALL;
    StateMask* mask;
    Target(mask).scissor = *rect;
    if (mask)
        mask->scissor = true;
    return D3D_OK;
}

// Writes straight to the device state without asking Target, so a call made during recording
// changes the device at once.
HRESULT Device::SetClipPlane(DWORD index, const float* plane)
{
    if (index >= DeviceState::kClipPlanes || !plane)
        return D3DERR_INVALIDCALL;
    // Not recorded by state blocks.
    std::memcpy(m_state->clipPlanes[index], plane, sizeof(float) * 4);
    return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane)
{
    if (index >= DeviceState::kClipPlanes || !plane)
        return D3DERR_INVALIDCALL;
    std::memcpy(plane, m_state->clipPlanes[index], sizeof(float) * 4);
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect)
{
    if (!rect)
        return D3DERR_INVALIDCALL;
    *rect = m_state->scissor;
    return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    HRESULT hr = Enter(Call::SetVertexDeclaration, "SetVertexDeclaration(%p)", static_cast<void*>(declaration));
    if (FAILED(hr))
        return hr;
    StateMask* mask;
    DeviceState& t = Target(mask);
    // A vertex layout comes either from a declaration or from an FVF code, so binding a
    // declaration clears the code. A null declaration leaves the code alone.
    Rebind(t.declaration, declaration);
    if (declaration)
        t.fvf = 0;
    // Both bits are marked whichever of the two was set. Applying the block then also carries over
    // the cleared partner, so the device doesn't end up with a new declaration beside an old FVF
    // code.
    if (mask)
        mask->declaration = mask->fvf = true;
    return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration)
{
    if (!declaration)
        return D3DERR_INVALIDCALL;
    *declaration = m_state->declaration;
    if (*declaration)
        (*declaration)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf)
{
    HRESULT hr = Enter(Call::SetFVF, "SetFVF(0x%X)", fvf);
    if (FAILED(hr))
        return hr;
    StateMask* mask;
    DeviceState& t = Target(mask);
    t.fvf = fvf;
    // The counterpart of SetVertexDeclaration: a non-zero code drops the bound declaration, while
    // zero changes only the code.
    if (fvf)
        Rebind(t.declaration, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
    if (mask)
        mask->declaration = mask->fvf = true;
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf)
{
    if (!fvf)
        return D3DERR_INVALIDCALL;
    *fvf = m_state->fvf;
    return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader)
{
    HRESULT hr = Enter(Call::SetVertexShader, "SetVertexShader(%p)", static_cast<void*>(shader));
    if (FAILED(hr))
        return hr;
    StateMask* mask;
    Rebind(Target(mask).vertexShader, shader);
    if (mask)
        mask->vertexShader = true;
    return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader)
{
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = m_state->vertexShader;
    if (*shader)
        (*shader)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader)
{
    HRESULT hr = Enter(Call::SetPixelShader, "SetPixelShader(%p)", static_cast<void*>(shader));
    if (FAILED(hr))
        return hr;
    StateMask* mask;
    Rebind(Target(mask).pixelShader, shader);
    if (mask)
        mask->pixelShader = true;
    return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader)
{
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = m_state->pixelShader;
    if (*shader)
        (*shader)->AddRef();
    return D3D_OK;
}

namespace {

// Shared by the float and integer constant setters. N registers of W components are deduced from
// the array itself, so the limit checked is the real array size. start and count are in registers,
// and data must hold W * count values.
template <size_t N, class T, size_t W, class Bits>
HRESULT SetConstants(T (&regs)[N][W], Bits* mask, UINT start, const T* data, UINT count)
{
    // Written as a subtraction so that start + count can't overflow; testing start > N first keeps
    // N - start from wrapping. With N = 16 and start = 10, a count of 6 passes and 7 fails.
    // Nothing is copied on failure, so a range is never partly written.
    if (!data || start > N || count > N - start)
        return D3DERR_INVALIDCALL;
    // The rows lie next to each other in memory, so one copy starting at row start fills count
    // whole registers.
    std::memcpy(regs[start], data, sizeof(T) * W * count);
    // One bit per register, not per component: start 4 with count 3 marks bits 4, 5 and 6.
    if (mask)
        for (UINT i = 0; i < count; ++i)
            mask->set(start + i);
    return D3D_OK;
}

// The same range rules as SetConstants, for registers that hold a single BOOL instead of a row of
// components.
template <size_t N, class Bits>
HRESULT SetBools(BOOL (&regs)[N], Bits* mask, UINT start, const BOOL* data, UINT count)
{
    if (!data || start > N || count > N - start)
        return D3DERR_INVALIDCALL;
    std::memcpy(regs + start, data, sizeof(BOOL) * count);
    if (mask)
        for (UINT i = 0; i < count; ++i)
            mask->set(start + i);
    return D3D_OK;
}

} // namespace

HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count)
{
    HRESULT hr = Enter(Call::SetVertexShaderConstantF, "SetVertexShaderConstantF(%u, %u)", start, count);
    if (FAILED(hr))
        return hr;
    StateMask* mask;
    DeviceState& t = Target(mask);
    // The mask handed on is the one belonging to this register file, or null when writing to the
    // device, in which case SetConstants marks nothing.
    return SetConstants(t.vsConstF, mask ? &mask->vsConstF : nullptr, start, data, count);
}

HRESULT Device::GetVertexShaderConstantF(UINT start, float* data, UINT count)
{
    // Uses the same overflow-proof range test as SetConstants. The caller's buffer must have room
    // for 4 * count floats.
    if (!data || start > DeviceState::kVertexConstants || count > DeviceState::kVertexConstants - start)
        return D3DERR_INVALIDCALL;
    std::memcpy(data, m_state->vsConstF[start], sizeof(float) * 4 * count);
    return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantI(UINT start, const int* data, UINT count)
{
    StateMask* mask;
    DeviceState& t = Target(mask);
    return SetConstants(t.vsConstI, mask ? &mask->vsConstI : nullptr, start, data, count);
}

HRESULT Device::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count)
{
    StateMask* mask;
    DeviceState& t = Target(mask);
    return SetBools(t.vsConstB, mask ? &mask->vsConstB : nullptr, start, data, count);
}

HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count)
{
    HRESULT hr = Enter(Call::SetPixelShaderConstantF, "SetPixelShaderConstantF(%u, %u)", start, count);
    if (FAILED(hr))
        return hr;
    StateMask* mask;
    DeviceState& t = Target(mask);
    return SetConstants(t.psConstF, mask ? &mask->psConstF : nullptr, start, data, count);
}

HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count)
{
    if (!data || start > DeviceState::kPixelConstants || count > DeviceState::kPixelConstants - start)
        return D3DERR_INVALIDCALL;
    std::memcpy(data, m_state->psConstF[start], sizeof(float) * 4 * count);
    return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantI(UINT start, const int* data, UINT count)
{
    StateMask* mask;
    DeviceState& t = Target(mask);
    return SetConstants(t.psConstI, mask ? &mask->psConstI : nullptr, start, data, count);
}

HRESULT Device::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count)
{
    StateMask* mask;
    DeviceState& t = Target(mask);
    return SetBools(t.psConstB, mask ? &mask->psConstB : nullptr, start, data, count);
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    HRESULT hr = Enter(Call::SetStreamSource, "SetStreamSource(%u, %p, %u, %u)", stream, static_cast<void*>(buffer),
                       offset, stride);
    if (FAILED(hr))
        return hr;
    // The offset must be a multiple of 4, so its two lowest bits have to be clear: 12 passes,
    // while 14 leaves 2 and is refused.
    if (stream >= D3DMAXSTREAMS || (offset & 3))
        return D3DERR_INVALIDCALL;
    StateMask* mask;
    StreamBinding& b = Target(mask).streams[stream];
    Rebind(b.buffer, buffer);
    b.offset = offset;
    b.stride = stride;
    // One bit stands for the stream's buffer, offset, stride and frequency together;
    // SetStreamSourceFreq marks the same bit, and CopyMasked copies all four.
    if (mask)
        mask->streams.set(stream);
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride)
{
    // All three output pointers are required, and they are checked before the reference is added,
    // so a refused call leaves no reference behind.
    if (stream >= D3DMAXSTREAMS || !buffer || !offset || !stride)
        return D3DERR_INVALIDCALL;
    const StreamBinding& b = m_state->streams[stream];
    *buffer = b.buffer;
    if (*buffer)
        (*buffer)->AddRef();
    *offset = b.offset;
    *stride = b.stride;
    return D3D_OK;
}

HRESULT Device::SetStreamSourceFreq(UINT stream, UINT divider)
{
    if (stream >= D3DMAXSTREAMS)
        return D3DERR_INVALIDCALL;
    StateMask* mask;
    Target(mask).streams[stream].frequency = divider;
    if (mask)
        mask->streams.set(stream);
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices)
{
    HRESULT hr = Enter(Call::SetIndices, "SetIndices(%p)", static_cast<void*>(indices));
    if (FAILED(hr))
        return hr;
    StateMask* mask;
    Rebind(Target(mask).indices, indices);
    if (mask)
        mask->indices = true;
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indices)
{
    if (!indices)
        return D3DERR_INVALIDCALL;
    *indices = m_state->indices;
    if (*indices)
        (*indices)->AddRef();
    return D3D_OK;
}

// State blocks.

StateBlock::StateBlock(Device* device) : Child<IDirect3DStateBlock9>(device), m_state(std::make_unique<DeviceState>())
{
    *m_state = DeviceState{};
}

// A block holds its own bindings on the objects it recorded or captured, so they are dropped here.
// Taking each pointer by reference lets the slot be cleared as well.
StateBlock::~StateBlock()
{
    ForEachBinding(*m_state, [](auto*& p) {
        UnbindObject(p);
        p = nullptr;
    });
}

// Refreshes the block with the device's current values, but only for the parts its mask already
// names; the mask itself doesn't change. Refused while the device is recording.
HRESULT StateBlock::Capture()
{
    if (!m_device || m_device->RecordingStateBlock())
        return D3DERR_INVALIDCALL;
    m_device->CaptureBlock(*this);
    return D3D_OK;
}

HRESULT StateBlock::Apply()
{
    if (!m_device)
        return D3DERR_INVALIDCALL;
    // Enter is called on the device, so m_device has to be checked for null first.
    HRESULT hr = m_device->Enter(Call::ApplyStateBlock, "Apply(%p)", static_cast<void*>(this));
    if (FAILED(hr))
        return hr;
    if (m_device->RecordingStateBlock())
        return D3DERR_INVALIDCALL;
    // The values are copied directly into the device state and don't pass through the individual
    // setters, so neither their argument checks nor their Enter calls run again.
    m_device->ApplyBlock(*this);
    return D3D_OK;
}

namespace {

// Copies the masked parts of one state into another, keeping bindings right.
void CopyMasked(const StateMask& m, const DeviceState& from, DeviceState& to)
{
    // The mask's bit number is the array index here, so both need the same size.
    for (size_t i = 0; i < m.renderStates.size(); ++i)
        if (m.renderStates[i])
            to.renderStates[i] = from.renderStates[i];
    // Splits the flat bit number back into stage and type, the reverse of SetTextureStageState.
    // With k types per stage, bit 2k + 1 is stage 2, type 1.
    for (size_t i = 0; i < m.stageStates.size(); ++i)
        if (m.stageStates[i])
            to.stageStates[i / DeviceState::kStageStates][i % DeviceState::kStageStates] =
                from.stageStates[i / DeviceState::kStageStates][i % DeviceState::kStageStates];
    for (size_t i = 0; i < m.samplerStates.size(); ++i)
        if (m.samplerStates[i])
            to.samplerStates[i / DeviceState::kSamplerStates][i % DeviceState::kSamplerStates] =
                from.samplerStates[i / DeviceState::kSamplerStates][i % DeviceState::kSamplerStates];
    // Object pointers go through Rebind, not plain assignment, because source and destination each
    // hold their own binding. A null source slot clears the destination.
    for (size_t i = 0; i < m.textures.size(); ++i)
        if (m.textures[i])
            Rebind(to.textures[i], from.textures[i]);
    for (size_t i = 0; i < m.transforms.size(); ++i)
        if (m.transforms[i])
            to.transforms[i] = from.transforms[i];
    for (size_t i = 0; i < m.streams.size(); ++i)
        if (m.streams[i]) {
            Rebind(to.streams[i].buffer, from.streams[i].buffer);
            to.streams[i].offset = from.streams[i].offset;
            to.streams[i].stride = from.streams[i].stride;
            to.streams[i].frequency = from.streams[i].frequency;
        }
    for (size_t i = 0; i < m.vsConstF.size(); ++i)
        if (m.vsConstF[i])
            std::memcpy(to.vsConstF[i], from.vsConstF[i], sizeof(float) * 4);
    for (size_t i = 0; i < m.psConstF.size(); ++i)
        if (m.psConstF[i])
            std::memcpy(to.psConstF[i], from.psConstF[i], sizeof(float) * 4);
    // Vertex and pixel shaders have the same number of integer registers, so one loop serves both,
    // each side testing its own mask. The boolean registers below work the same way.
    for (size_t i = 0; i < DeviceState::kIntConstants; ++i) {
        if (m.vsConstI[i])
            std::memcpy(to.vsConstI[i], from.vsConstI[i], sizeof(int) * 4);
        if (m.psConstI[i])
            std::memcpy(to.psConstI[i], from.psConstI[i], sizeof(int) * 4);
    }
    for (size_t i = 0; i < DeviceState::kBoolConstants; ++i) {
        if (m.vsConstB[i])
            to.vsConstB[i] = from.vsConstB[i];
        if (m.psConstB[i])
            to.psConstB[i] = from.psConstB[i];
    }
    if (m.material)
        to.material = from.material;
    if (m.viewport)
        to.viewport = from.viewport;
    if (m.scissor)
        to.scissor = from.scissor;
    if (m.indices)
        Rebind(to.indices, from.indices);
    if (m.declaration)
        Rebind(to.declaration, from.declaration);
    if (m.fvf)
        to.fvf = from.fvf;
    if (m.vertexShader)
        Rebind(to.vertexShader, from.vertexShader);
    if (m.pixelShader)
        Rebind(to.pixelShader, from.pixelShader);
}

} // namespace

// ApplyBlock and CaptureBlock are the same masked copy with source and destination swapped.
void Device::ApplyBlock(const StateBlock& block)
{
    CopyMasked(block.m_mask, *block.m_state, *m_state);
}

void Device::CaptureBlock(StateBlock& block)
{
    CopyMasked(block.m_mask, *m_state, *block.m_state);
}

HRESULT Device::BeginStateBlock()
{
    HRESULT hr = Enter(Call::BeginStateBlock, "BeginStateBlock()");
    if (FAILED(hr))
        return hr;
    // Recordings don't nest: a second call fails and leaves the running one untouched.
    if (m_recording)
        return D3DERR_INVALIDCALL;
    // From here until EndStateBlock, this pointer makes Target send setter calls to the new block.
    m_recording = new StateBlock(this);
    return D3D_OK;
}

HRESULT Device::EndStateBlock(IDirect3DStateBlock9** block)
{
    HRESULT hr = Enter(Call::EndStateBlock, "EndStateBlock()");
    // This test comes before the result of Enter is looked at. With a null block pointer the
    // recording stays active, so the caller can still end it with a valid one.
    if (!m_recording || !block) {
        if (block)
            *block = nullptr;
        return D3DERR_INVALIDCALL;
    }
    // The recording is detached before hr is checked, so a failed Enter still ends it and later
    // setters write to the device again. The half-made block is then released and the caller gets
    // null.
    StateBlock* recorded = m_recording;
    m_recording = nullptr;
    if (FAILED(hr)) {
        recorded->Release();
        *block = nullptr;
        return hr;
    }
    *block = recorded;
    return D3D_OK;
}

HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block)
{
    HRESULT hr = Enter(Call::CreateStateBlock, "CreateStateBlock(%u)", DWORD(type));
    if (FAILED(hr))
        return hr;
    // The enum runs from D3DSBT_ALL (1) through D3DSBT_PIXELSTATE (2) to D3DSBT_VERTEXSTATE (3),
    // so a range test covers the valid types. Creating a block during a recording is refused, as
    // Capture does.
    if (!block || type < D3DSBT_ALL || type > D3DSBT_VERTEXSTATE || m_recording)
        return D3DERR_INVALIDCALL;
    auto* b = new StateBlock(this);
    StateMask& m = b->m_mask;
    // Each flag excludes only the opposite type, so D3DSBT_ALL sets both and collects the pixel
    // and vertex groups on top of its own.
    bool pixel = type != D3DSBT_VERTEXSTATE;
    bool vertex = type != D3DSBT_PIXELSTATE;
    if (type == D3DSBT_ALL) {
        m.renderStates.set();
        m.textures.set();
        m.transforms.set();
        m.material = m.viewport = m.scissor = m.indices = true;
    }
    if (pixel) {
        m.stageStates.set();
        m.samplerStates.set();
        m.psConstF.set();
        m.psConstI.set();
        m.psConstB.set();
        m.pixelShader = true;
    }
    if (vertex) {
        m.streams.set();
        m.vsConstF.set();
        m.vsConstI.set();
        m.vsConstB.set();
        m.vertexShader = m.declaration = m.fvf = true;
    }
    // The mask must be complete before this call, since the copy takes only marked parts. The new
    // block thus starts out holding the device's present values.
    CaptureBlock(*b);
    *block = b;
    return D3D_OK;
}

} // namespace Zint::D3D9
