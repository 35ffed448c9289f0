// The render server's shader tables: creation shared by (resolved path, key), release and freeing.
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/ShaderCache.h"
#include "RenderSystem/ShaderCompile.h"
#include "RenderSystem/TextureFiles.h"

#include <string>
#include <vector>

namespace Zint {

// Creates, shares and frees the render server's shaders. A request is resolved to a path, hashed
// to a bucket and searched for a variant with the same key; a hit gains a reference, a miss is
// loaded, assembled or compiled and then linked. Each linked shader holds one reference on the
// server, given back when its last Release frees it or when FreeAllShaders drops the tables.
// Freeing also clears the server's pointers to the bound shader, so the state setters do not
// compare against a deleted object.
PixelShader::PixelShader() = default;

VertexShader::VertexShader()
{
    m_Registers[0] = 0; // "TBonesPalette"
    m_Registers[1] = 0; // "TWorldViewProjection"
}

namespace {

// Unlinked objects hold no reference on their server; linked ones give theirs back on the last release.
template <class T, class Free>
int ReleaseShaderObject(T* object, Free free)
{
    // A count of 0 still means one holder. From 1, one Release gives 0 and keeps the object; the
    // next one frees it and returns -1.
    if (object->m_nRefCount > 0)
        return --object->m_nRefCount;
    // Copied out first, because the free call deletes the object and the server is still needed
    // afterwards.
    RenderServer* rs = object->m_refServer;
    if (rs && object->m_HashID != ZINT_INVALID) {
        (rs->*free)(object);
        // Given back last: this may be the server's final reference, and the free call above still
        // works on its tables and device.
        rs->ReleaseShaderReference();
    } else {
        object->Destroy();
        delete object;
    }
    return -1;
}

} // namespace

int PixelShader::Release() { return ReleaseShaderObject(this, &RenderServer::FreePixelShader); }
int VertexShader::Release() { return ReleaseShaderObject(this, &RenderServer::FreeVertexShader); }

void FreeAllServerShaders(RenderServer& rs) { rs.FreeAllShaders(); }

VertexShader* CreateEditorVertexShader(RenderServer& rs)
{
    // The null key selects the default variant. The path goes through the same resolving and
    // sharing as other shaders.
    return rs.CreateVertexShader("editor:EditorModels\\DefaultEditor.vsh", nullptr);
}

void ReleaseEditorVertexShader(VertexShader* shader)
{
    if (shader)
        shader->Release();
}

void RenderServer::ReleaseShaderReference()
{
    // During destruction the count is below 0: the server is going anyway.
    if (m_nRefCount >= 0)
        Release();
}

// Collects what shader compilation needs to know about the device. support3Dc is what the probe in
// SetDisplayMode found, while use3Dc is the user's setting; they are passed on separately.
ShaderDeviceInfo RenderServer::GetShaderDeviceInfo() const
{
    ShaderDeviceInfo info;
    info.pixelShaderVersion = m_DeviceCaps.PixelShaderVersion;
    info.vertexShaderVersion = m_DeviceCaps.VertexShaderVersion;
    info.ps20Caps = m_DeviceCaps.PS20Caps.Caps;
    info.hardwareShadowMap = (m_dwFlags & RS_FLAG_SHADOW_BUFFER) != 0;
    info.support3Dc = (m_dwFlags & RS_FLAG_3DC) != 0;
    info.use3Dc = r_use3dc.GetBool();
    info.bonesPaletteSize = int(m_dwBonesPaletteSize);
    return info;
}

// Enters a new shader in its table under the resolved path. head is the entry already found for
// that path, or null for the path's first shader. The server reference taken at the end is matched
// by ReleaseShaderReference or by the drop in FreeAllShaders.
template <class T>
void RenderServer::LinkShader(ShaderTable<T>& table, T* object, T* head, const char* path, uint32_t bucket)
{
    object->m_Name = path;
    object->m_HashID = bucket;
    object->m_refServer = this;
    if (!GetTextureFileTime(path, &object->m_FileTime))
        object->m_FileTime = FILETIME{}; // only inside an archive: never reloaded
    table.Link(object, head);
    AddRef();
}

// Returns a shared or new shader, or null if the name is null, the device is below pixel shader
// 1.1 (0xFFFF0101) or the source cannot be built. A failure is not remembered, so the next request
// tries again.
PixelShader* RenderServer::CreatePixelShader(const char* name, const PixelShaderKey* key)
{
    if (!ZINT_CHECK_TEXT(name, "strPixelShader") || m_DeviceCaps.PixelShaderVersion < 0xFFFF0101u)
        return nullptr;
    // Sharing works on the resolved path, so two spellings that resolve to the same path find the
    // same shader.
    const std::string path = ResolvePath(name);
    const PixelShaderKey k = key ? *key : 0;
    const uint32_t bucket = HashShaderPath(path.c_str());
    PixelShader* head = m_PixelShaders.FindHead(path.c_str(), bucket);
    if (PixelShader* hit = ShaderTable<PixelShader>::FindVariant(head, k)) {
        hit->AddRef();
        return hit;
    }
    PixelShader* p = nullptr;
    {
        CompilingPathScope scope(m_CompilingShaderPath, path);
        const ShaderSourceKind kind = GetPixelShaderKind(path.c_str());
        // Only HLSL sources are looked up in the cache. A miss leaves p null and falls through to
        // the normal compile.
        if (kind == ShaderSourceKind::Hlsl && r_shaderusecache.GetBool())
            p = FindCachedPixelShader(*this, path.c_str(), k);
        if (!p)
            p = kind == ShaderSourceKind::Binary     ? LoadBinaryPixelShader(path.c_str())
                : kind == ShaderSourceKind::Assembly ? AssemblePixelShader(path.c_str())
                                                     : CompilePixelShader(path.c_str(), k);
    }
    if (!p) {
        LogPrint("WARNING: Can't find/compile pixel shader <%s>", name);
        return nullptr;
    }
    // The key must be set along with linking: FindVariant tells the variants of one path apart by
    // it.
    p->m_Key = k;
    LinkShader(m_PixelShaders, p, head, path.c_str(), bucket);
    return p;
}

// Works like CreatePixelShader, but without a shader version test and with no loader for binary
// files.
VertexShader* RenderServer::CreateVertexShader(const char* name, const VertexShaderKey* key)
{
    if (!ZINT_CHECK_TEXT(name, "strVertexShder"))
        return nullptr;
    const std::string path = ResolvePath(name);
    const VertexShaderKey k = key ? *key : VertexShaderKey{};
    const uint32_t bucket = HashShaderPath(path.c_str());
    VertexShader* head = m_VertexShaders.FindHead(path.c_str(), bucket);
    if (VertexShader* hit = ShaderTable<VertexShader>::FindVariant(head, k)) {
        hit->AddRef();
        return hit;
    }
    VertexShader* v = nullptr;
    {
        CompilingPathScope scope(m_CompilingShaderPath, path);
        const ShaderSourceKind kind = GetVertexShaderKind(path.c_str());
        if (kind == ShaderSourceKind::Hlsl && r_shaderusecache.GetBool())
            v = FindCachedVertexShader(*this, path.c_str(), k);
        // Empty on purpose: a cache hit needs no further work.
        if (v) {
        } else if (kind == ShaderSourceKind::Binary) {
            // Leaves v null, so the caller also gets the warning below and a null result.
            ReportError("CreateVertexShader(%s) -> Binary shaders not implemented!", path.c_str());
        } else {
            v = kind == ShaderSourceKind::Assembly ? AssembleVertexShader(path.c_str())
                                                   : CompileVertexShader(path.c_str(), k);
        }
    }
    if (!v) {
        LogPrint("WARNING: Can't find/compile vertex shader <%s>", name);
        return nullptr;
    }
    v->m_Key = k;
    LinkShader(m_VertexShaders, v, head, path.c_str(), bucket);
    return v;
}

// Takes the shader out of the table, then off the device, and only then deletes it, so neither the
// table nor the cache still points at it. The caller handles the server reference.
void RenderServer::FreePixelShader(PixelShader* p)
{
    if (!ZINT_CHECK_TEXT(p, "p"))
        return;
    ZINT_ASSERT_TEXT(p->GetRef() <= 0, "p->GetRef()==0");
    if (ZINT_CHECK_TEXT(p->m_HashID != ZINT_INVALID, "p->m_HashID!=ZINT_INVALID"))
        m_PixelShaders.Unlink(p);
    if (m_pPixelShader == p) { // the cache must not name a deleted object
        if (m_pd3dDevice)
            m_pd3dDevice->SetPixelShader(nullptr);
        m_pPixelShader = nullptr;
    }
    p->m_nRefCount = 0;
    p->Destroy();
    delete p;
}

void RenderServer::FreeVertexShader(VertexShader* v)
{
    if (!ZINT_CHECK_TEXT(v, "v"))
        return;
    ZINT_ASSERT_TEXT(v->GetRef() <= 0, "v->GetRef()==0");
    if (ZINT_CHECK_TEXT(v->m_HashID != ZINT_INVALID, "v->m_HashID!=ZINT_INVALID"))
        m_VertexShaders.Unlink(v);
    if (m_pVertexShader == v) {
        if (m_pd3dDevice)
            m_pd3dDevice->SetVertexShader(nullptr);
        m_pVertexShader = nullptr;
    }
    // With this cleared, SetVertexShader(nullptr) binds no shader instead of a deleted one.
    if (m_pEditorVertexShader == v)
        m_pEditorVertexShader = nullptr;
    v->m_nRefCount = 0;
    v->Destroy();
    delete v;
}

namespace {

// Copies the pointers out first, so that shaders can be deleted without walking a table whose
// entries are disappearing.
template <class T>
std::vector<T*> AllShaders(const ShaderTable<T>& table)
{
    std::vector<T*> all;
    table.ForEach([&](T* s) { all.push_back(s); });
    return all;
}

} // namespace

// Deletes every linked shader whatever its reference count, so pointers still held elsewhere are
// dead afterwards.
void RenderServer::FreeAllShaders()
{
    const std::vector<PixelShader*> pixel = AllShaders(m_PixelShaders);
    const std::vector<VertexShader*> vertex = AllShaders(m_VertexShaders);
    // The tables are emptied before the first delete, so they do not point at freed objects while
    // the loops run.
    m_PixelShaders = ShaderTable<PixelShader>{};
    m_VertexShaders = ShaderTable<VertexShader>{};
    auto drop = [this](auto* s, const char* text) {
        ZINT_ASSERT_TEXT(s->m_refServer == this, text);
        // The test keeps the count from going below zero, which ReleaseShaderReference takes as a
        // sign of destruction.
        if (m_nRefCount > 0) // the reference the object held
            --m_nRefCount;
        s->m_nRefCount = 0;
        s->Destroy();
        delete s;
    };
    for (PixelShader* p : pixel) {
        if (m_pPixelShader == p)
            m_pPixelShader = nullptr;
        drop(p, "bs->m_refServer==this");
    }
    for (VertexShader* v : vertex) {
        if (m_pVertexShader == v)
            m_pVertexShader = nullptr;
        if (m_pEditorVertexShader == v)
            m_pEditorVertexShader = nullptr;
        drop(v, "bs->m_RefServer==this");
    }
}

// Creates the device shader from bytecode. If video memory runs out and retry is set, managed
// resources are evicted and creation is tried once more; that second result is final. On failure
// before or during creation the caller can rely on the returned code.
HRESULT RenderServer::CreateD3DPixelShader(const DWORD* code, IDirect3DPixelShader9** shader, bool retry)
{
    *shader = nullptr;
    if (!ZINT_CHECK_TEXT(m_pd3dDevice, "pDevice != NULL"))
        return D3DERR_INVALIDCALL;
    HRESULT hr = m_pd3dDevice->CreatePixelShader(code, shader);
    if (hr == D3DERR_OUTOFVIDEOMEMORY && retry) {
        m_pd3dDevice->EvictManagedResources();
        hr = m_pd3dDevice->CreatePixelShader(code, shader);
    }
    return hr;
}

// The vertex shader counterpart, with the same single retry after eviction. Other errors are
// returned at once, since freeing memory would not help them.
HRESULT RenderServer::CreateD3DVertexShader(const DWORD* code, IDirect3DVertexShader9** shader, bool retry)
{
    *shader = nullptr;
    if (!ZINT_CHECK_TEXT(m_pd3dDevice, "pDevice != NULL"))
        return D3DERR_INVALIDCALL;
    HRESULT hr = m_pd3dDevice->CreateVertexShader(code, shader);
    if (hr == D3DERR_OUTOFVIDEOMEMORY && retry) {
        m_pd3dDevice->EvictManagedResources();
        hr = m_pd3dDevice->CreateVertexShader(code, shader);
    }
    return hr;
}

} // namespace Zint
