// Device objects: reference counts, surfaces, textures, buffers, declarations, shaders and queries.
#include "Platform/d3d9/device/DeviceImpl.h"

#include <cstring>

namespace Zint::D3D9 {

// Device objects live on two counts: public references and device bindings, and an object is
// deleted once both are gone unless it is implicit. An object inside a container passes both
// counts on to it, so a texture level and its texture live and die together. Surfaces, volumes and
// buffers keep their contents in system memory; Allocate sizes it for surfaces and volumes, and
// the lock methods check the request and return an address inside it. The free functions at the
// end take a public interface, cast it back to the class here and give tests and backends the
// contents.
ChildCore::ChildCore(Device* device, bool implicit) : m_device(device), m_refs(implicit ? 0 : 1), m_implicit(implicit)
{
    m_device->Register(this);
    if (!implicit)
        m_device->AddRef();
}

ChildCore::~ChildCore()
{
    if (m_device)
        m_device->Unregister(this);
}

ULONG ChildCore::AddRefCore()
{
    // A contained object has no count of its own, so holding one level of a texture keeps the
    // whole texture alive.
    if (m_container)
        return m_container->AddRefCore();
    // The step from 0 to 1 takes a device reference, matching the one ReleaseCore gives back when
    // the count returns to 0. Implicit objects start at 0 and reach this on their first AddRef.
    if (m_refs == 0 && m_device)
        m_device->AddRef();
    return ++m_refs;
}

ULONG ChildCore::ReleaseCore()
{
    if (m_container)
        return m_container->ReleaseCore();
    if (m_refs == 0)
        return 0; // released once too often; the device keeps what it still binds
    ULONG left = --m_refs;
    if (left == 0) {
        // Copied to a local because the delete below may destroy the member. The device is
        // released last, since the destructor still calls Unregister on it.
        Device* device = m_device;
        // An object that is still bound survives with no references; the last Unbind deletes it.
        if (m_binds == 0 && !m_implicit)
            delete this;
        if (device)
            device->Release();
    }
    // Returns the local, as the object may be gone by now.
    return left;
}

void ChildCore::Bind()
{
    if (m_container)
        return m_container->Bind();
    ++m_binds;
}

void ChildCore::Unbind()
{
    if (m_container)
        return m_container->Unbind();
    // The first test keeps the count from wrapping below zero. With one reference and one binding,
    // Release leaves the object alive at 0 references and this line then deletes it. No device
    // reference is dropped here, because ReleaseCore has already done so.
    if (m_binds > 0 && --m_binds == 0 && m_refs == 0 && !m_implicit)
        delete this;
}

HRESULT ChildCore::GetDeviceCore(IDirect3DDevice9** device)
{
    if (!device || !m_device)
        return D3DERR_INVALIDCALL;
    // The caller receives its own device reference and must release it.
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
}

ChildCore* CoreOf(IUnknown* object)
{
    // Cross-casts from the COM interface to the shared base, giving null for an object of another
    // implementation. BindObject and UnbindObject then do nothing.
    return object ? dynamic_cast<ChildCore*>(object) : nullptr;
}

void BindObject(IUnknown* object)
{
    if (ChildCore* c = CoreOf(object))
        c->Bind();
}

void UnbindObject(IUnknown* object)
{
    if (ChildCore* c = CoreOf(object))
        c->Unbind();
}

// Surfaces.

Surface::Surface(Device* device, const D3DSURFACE_DESC& desc, bool lockable, bool implicit)
    : Resource<IDirect3DSurface9>(device, desc.Pool, desc.Usage, implicit), m_desc(desc), m_lockable(lockable)
{
    // The result is not looked at here; Allocate repeats the lookup and fails on an unknown
    // format.
    DescribeFormat(desc.Format, m_info);
}

bool Surface::Allocate()
{
    if (!DescribeFormat(m_desc.Format, m_info))
        return false;
    m_pitch = RowPitch(m_info, m_desc.Width);
    // Widened before the multiplication so that the product is not cut to 32 bits on a 64-bit
    // build.
    size_t bytes = size_t(m_pitch) * RowCount(m_info, m_desc.Height);
    // Zero bytes are refused, so after a successful Allocate m_bits is not empty. LockCore relies
    // on this to recognise a surface without memory.
    if (bytes == 0 || bytes > kMaxResourceBytes)
        return false;
    m_bits.assign(bytes, 0);
    return true;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
}

bool Surface::BlocksReset() const
{
    if (m_container)
        return false;
    // An implicit surface stands in the way of a reset only while someone holds a reference to it.
    if (m_implicit)
        return m_refs > 0;
    return Resource<IDirect3DSurface9>::BlocksReset();
}

HRESULT Surface::LockCore(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    HRESULT hr = m_device ? m_device->Enter(Call::LockSurface, "LockRect(0x%X)", flags) : D3D_OK;
    if (FAILED(hr))
        return hr;
    // A surface takes one lock at a time; a second one fails until UnlockRect.
    if (!locked || m_locked || !m_lockable || m_bits.empty())
        return D3DERR_INVALIDCALL;
    UINT left = 0, top = 0;
    if (rect) {
        // Signs are tested before the casts to UINT, where a negative edge would turn into a huge
        // number. Right and bottom are exclusive, so they may equal the width and height.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            UINT(rect->right) > m_desc.Width || UINT(rect->bottom) > m_desc.Height)
            return D3DERR_INVALIDCALL;
        left = UINT(rect->left);
        top = UINT(rect->top);
        if (m_info.compressed) {
            // A right or bottom edge may also end at the surface edge, where the last block is
            // only partly used. With a width of 10, right may be 4, 8 or 10, but not 6.
            auto aligned = [](UINT v, UINT edge) { return v % 4 == 0 || v == edge; };
            if (left % 4 || top % 4 || !aligned(UINT(rect->right), m_desc.Width) ||
                !aligned(UINT(rect->bottom), m_desc.Height))
                return D3DERR_INVALIDCALL;
        }
    }
    locked->Pitch = INT(m_pitch);
    // Counts in whole blocks: with 4 x 4 blocks of 8 bytes, left 8 and top 4 give one pitch plus
    // 16 bytes.
    locked->pBits = m_bits.data() + size_t(top / m_info.blockHeight) * m_pitch +
                    size_t(left / m_info.blockWidth) * m_info.blockBytes;
    m_locked = true;
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    return LockCore(locked, rect, flags);
}

HRESULT Surface::UnlockRect()
{
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    return D3D_OK;
}

SurfaceView Surface::View()
{
    // The view carries the address of m_bits, not a copy, so it must not outlive the surface or a
    // new Allocate.
    return SurfaceView{m_bits.data(), m_pitch, m_desc.Width, m_desc.Height, m_desc.Format};
}

// Volumes.

Volume::Volume(Device* device, const D3DVOLUME_DESC& desc) : Child<IDirect3DVolume9>(device, true), m_desc(desc)
{
    DescribeFormat(desc.Format, m_info);
}

bool Volume::Allocate()
{
    if (!DescribeFormat(m_desc.Format, m_info))
        return false;
    m_rowPitch = RowPitch(m_info, m_desc.Width);
    m_slicePitch = m_rowPitch * RowCount(m_info, m_desc.Height);
    size_t bytes = size_t(m_slicePitch) * m_desc.Depth;
    if (bytes == 0 || bytes > kMaxResourceBytes)
        return false;
    m_bits.assign(bytes, 0);
    return true;
}

HRESULT Volume::GetDesc(D3DVOLUME_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
}

HRESULT Volume::LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags)
{
    HRESULT hr = m_device->Enter(Call::LockSurface, "LockBox(0x%X)", flags);
    if (FAILED(hr))
        return hr;
    if (!locked || m_locked || !m_lockable)
        return D3DERR_INVALIDCALL;
    UINT left = 0, top = 0, front = 0;
    if (box) {
        // The box fields are unsigned, so unlike Surface::LockCore no test for negative edges is
        // needed.
        if (box->Left >= box->Right || box->Top >= box->Bottom || box->Front >= box->Back ||
            box->Right > m_desc.Width || box->Bottom > m_desc.Height || box->Back > m_desc.Depth)
            return D3DERR_INVALIDCALL;
        if (m_info.compressed && (box->Left % 4 || box->Top % 4))
            return D3DERR_INVALIDCALL;
        left = box->Left;
        top = box->Top;
        front = box->Front;
    }
    locked->RowPitch = INT(m_rowPitch);
    locked->SlicePitch = INT(m_slicePitch);
    // Skips whole slices first, then rows of blocks, then blocks within the row.
    locked->pBits = m_bits.data() + size_t(front) * m_slicePitch + size_t(top / m_info.blockHeight) * m_rowPitch +
                    size_t(left / m_info.blockWidth) * m_info.blockBytes;
    m_locked = true;
    return D3D_OK;
}

HRESULT Volume::UnlockBox()
{
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    return D3D_OK;
}

// Textures.

Texture::Texture(Device* device, DWORD usage, D3DPOOL pool) : Resource<IDirect3DTexture9>(device, pool, usage) {}

DWORD Texture::SetLOD(DWORD lod)
{
    DWORD old = m_lod;
    // Outside the managed pool the call changes nothing and just returns the current value. A
    // level too high is cut to the last one: with 4 levels, 9 is stored as 3.
    if (m_pool == D3DPOOL_MANAGED)
        m_lod = lod < m_levels.size() ? lod : DWORD(m_levels.size()) - 1;
    return old;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (level >= m_levels.size())
        return D3DERR_INVALIDCALL;
    return m_levels[level]->GetDesc(desc);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    if (!surface || level >= m_levels.size())
        return D3DERR_INVALIDCALL;
    // For a level with a container this reference counts on the container.
    m_levels[level]->AddRef();
    *surface = m_levels[level].get();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (level >= m_levels.size())
        return D3DERR_INVALIDCALL;
    return m_levels[level]->LockCore(locked, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level)
{
    if (level >= m_levels.size())
        return D3DERR_INVALIDCALL;
    return m_levels[level]->UnlockRect();
}

CubeTexture::CubeTexture(Device* device, DWORD usage, D3DPOOL pool)
    : Resource<IDirect3DCubeTexture9>(device, pool, usage)
{
}

DWORD CubeTexture::SetLOD(DWORD lod)
{
    DWORD old = m_lod;
    // The test for a zero level count keeps the subtraction from wrapping.
    if (m_pool == D3DPOOL_MANAGED && m_levelCount)
        m_lod = lod < m_levelCount ? lod : m_levelCount - 1;
    return old;
}

Surface* CubeTexture::Face(DWORD face, UINT level)
{
    if (face > 5 || level >= m_levelCount)
        return nullptr;
    // All levels of one face lie together, face after face. With 3 levels, face 2 level 1 is entry
    // 2 * 3 + 1 = 7.
    return m_faces[size_t(face) * m_levelCount + level].get();
}

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    // The faces of a cube share their size at each level, so face 0 answers for all of them.
    Surface* s = Face(0, level);
    return s ? s->GetDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface)
{
    Surface* s = Face(face, level);
    if (!s || !surface)
        return D3DERR_INVALIDCALL;
    s->AddRef();
    *surface = s;
    return D3D_OK;
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                              DWORD flags)
{
    Surface* s = Face(face, level);
    return s ? s->LockCore(locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    Surface* s = Face(face, level);
    return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

VolumeTexture::VolumeTexture(Device* device, DWORD usage, D3DPOOL pool)
    : Resource<IDirect3DVolumeTexture9>(device, pool, usage)
{
}

DWORD VolumeTexture::SetLOD(DWORD lod)
{
    DWORD old = m_lod;
    if (m_pool == D3DPOOL_MANAGED)
        m_lod = lod < m_levels.size() ? lod : DWORD(m_levels.size()) - 1;
    return old;
}

HRESULT VolumeTexture::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc)
{
    if (level >= m_levels.size())
        return D3DERR_INVALIDCALL;
    return m_levels[level]->GetDesc(desc);
}

HRESULT VolumeTexture::GetVolumeLevel(UINT level, IDirect3DVolume9** volume)
{
    if (!volume || level >= m_levels.size())
        return D3DERR_INVALIDCALL;
    m_levels[level]->AddRef();
    *volume = m_levels[level].get();
    return D3D_OK;
}

HRESULT VolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags)
{
    if (level >= m_levels.size())
        return D3DERR_INVALIDCALL;
    return m_levels[level]->LockBox(locked, box, flags);
}

HRESULT VolumeTexture::UnlockBox(UINT level)
{
    if (level >= m_levels.size())
        return D3DERR_INVALIDCALL;
    return m_levels[level]->UnlockBox();
}

// Buffers.

template <class I, class Desc>
HRESULT Buffer<I, Desc>::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    HRESULT hr = this->m_device->Enter(Call::LockBuffer, "Lock(%u, %u, 0x%X)", offset, size, flags);
    if (FAILED(hr))
        return hr;
    if (!data)
        return D3DERR_INVALIDCALL;
    // Both flags are accepted only for buffers created with dynamic usage.
    if ((flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) && !(m_desc.Usage & D3DUSAGE_DYNAMIC))
        return D3DERR_INVALIDCALL;
    // Comparing with the space left avoids an overflow in offset + size, and the first test keeps
    // that subtraction from wrapping. In a buffer of 100 bytes, offset 40 allows a size up to 60.
    // Size 0 sets no limit, but is refused at an offset right at the end.
    if (offset > m_desc.Size || (size && size > m_desc.Size - offset) || (size == 0 && offset == m_desc.Size && offset))
        return D3DERR_INVALIDCALL;
    // A discard is only counted; the pointer returned still leads to the same memory.
    if (flags & D3DLOCK_DISCARD)
        ++m_discards;
    *data = m_bits.data() + offset;
    // Buffer locks nest, unlike surface locks, and each Unlock takes back one.
    ++m_locks;
    return D3D_OK;
}

template <class I, class Desc>
HRESULT Buffer<I, Desc>::Unlock()
{
    if (m_locks == 0)
        return D3DERR_INVALIDCALL;
    --m_locks;
    return D3D_OK;
}

// The member templates are defined in this source file, so other files can link to them only
// through these instantiations.
template class Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
template class Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

// Declarations and shaders.

VertexDeclaration::VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements)
    : Child<IDirect3DVertexDeclaration9>(device), m_elements(std::move(elements))
{
}

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count)
{
    if (!count)
        return D3DERR_INVALIDCALL;
    // One more than the stored elements, for the end marker added below. A null array asks for the
    // count alone; otherwise the array must have room for this many entries, since *count is
    // written but not read.
    UINT n = UINT(m_elements.size()) + 1;
    if (elements) {
        std::memcpy(elements, m_elements.data(), m_elements.size() * sizeof(D3DVERTEXELEMENT9));
        elements[n - 1] = D3DDECL_END;
    }
    *count = n;
    return D3D_OK;
}

template <class I>
HRESULT Shader<I>::GetFunction(void* data, UINT* size)
{
    if (!size)
        return D3DERR_INVALIDCALL;
    UINT bytes = UINT(m_code.size() * sizeof(DWORD));
    if (data) {
        // On a buffer too small *size keeps the caller's value. A call with null data is the way
        // to learn the size needed.
        if (*size < bytes)
            return D3DERR_MOREDATA;
        std::memcpy(data, m_code.data(), bytes);
    }
    *size = bytes;
    return D3D_OK;
}

template class Shader<IDirect3DVertexShader9>;
template class Shader<IDirect3DPixelShader9>;

// Queries.

DWORD Query::GetDataSize()
{
    switch (m_type) {
    case D3DQUERYTYPE_TIMESTAMP:
        return 8;
    case D3DQUERYTYPE_OCCLUSION:
    case D3DQUERYTYPE_EVENT:
        return 4;
    default:
        // Other query types have no data, so GetData writes nothing for them.
        return 0;
    }
}

HRESULT Query::Issue(DWORD flags)
{
    // END wins when both flags are set. BEGIN puts the query back to pending until the next END.
    if (flags & D3DISSUE_END)
        m_issued = true;
    else if (flags & D3DISSUE_BEGIN)
        m_issued = false;
    return D3D_OK;
}

HRESULT Query::GetData(void* data, DWORD size, DWORD)
{
    if (!m_issued)
        return S_FALSE;
    // Null data just asks whether the query has finished. Otherwise the result is zero, except for
    // an event, which reports TRUE.
    if (data) {
        if (size < GetDataSize())
            return D3DERR_INVALIDCALL;
        std::memset(data, 0, GetDataSize());
        if (m_type == D3DQUERYTYPE_EVENT)
            *static_cast<BOOL*>(data) = TRUE;
    }
    return S_OK;
}

// Contents for tests and backends.

Bytes BufferContents(IDirect3DVertexBuffer9* buffer)
{
    auto* b = buffer ? dynamic_cast<VertexBuffer*>(buffer) : nullptr;
    // Points into the buffer's own memory, so it is valid only as long as the buffer. Null or a
    // buffer of another class gives an empty result.
    return b ? Bytes{b->m_bits.data(), b->m_bits.size()} : Bytes{};
}

Bytes BufferContents(IDirect3DIndexBuffer9* buffer)
{
    auto* b = buffer ? dynamic_cast<IndexBuffer*>(buffer) : nullptr;
    return b ? Bytes{b->m_bits.data(), b->m_bits.size()} : Bytes{};
}

SurfaceView SurfaceContents(IDirect3DSurface9* surface)
{
    auto* s = surface ? dynamic_cast<Surface*>(surface) : nullptr;
    if (s && s->m_device)
        s->m_device->FlushDraws(); // the pixels of draws the backend still keeps
    return s ? s->View() : SurfaceView{};
}

std::vector<DWORD> ShaderCode(IDirect3DVertexShader9* shader)
{
    auto* s = shader ? dynamic_cast<VertexShader*>(shader) : nullptr;
    return s ? s->m_code : std::vector<DWORD>{};
}

std::vector<DWORD> ShaderCode(IDirect3DPixelShader9* shader)
{
    auto* s = shader ? dynamic_cast<PixelShader*>(shader) : nullptr;
    return s ? s->m_code : std::vector<DWORD>{};
}

const Vm::ShaderProgram* InterpretedProgram(IDirect3DVertexShader9* shader)
{
    auto* s = shader ? dynamic_cast<VertexShader*>(shader) : nullptr;
    // The shader keeps ownership of the program; the pointer can be null and must not outlive the
    // shader.
    return s ? s->m_program.get() : nullptr;
}

const Vm::ShaderProgram* InterpretedProgram(IDirect3DPixelShader9* shader)
{
    auto* s = shader ? dynamic_cast<PixelShader*>(shader) : nullptr;
    return s ? s->m_program.get() : nullptr;
}

} // namespace Zint::D3D9
