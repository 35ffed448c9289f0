// The render server's shader tables: creation shared by (resolved path, key), release and freeing.
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderCache.h"
#include "RenderSystem/Shaders/ShaderCompile.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/TextureFiles.h"

#include <string>
#include <vector>

namespace Zint {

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
    // The count holds the holders beyond the first. With a count of 1, the first release returns 0
    // and leaves the object alive; the second finds 0, destroys it and returns -1.
    if (object->m_nRefCount > 0)
        return --object->m_nRefCount;
    // The server pointer is copied out first because the free call deletes the object that holds
    // it.
    RenderServer* rs = object->m_refServer;
    // A valid hash marks an object linked into a server table. The server's reference is given
    // back last, since that release may be the one that ends the server, whose table and device
    // the free call still needs.
    if (rs && object->m_HashID != ZINT_INVALID) {
        (rs->*free)(object);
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

void FreeAllServerShaders(RenderServer& rs)
{
    // The common file's textures (a constant sampler's file) are the server's: they go before it does,
    // their slots kept for the next server.
    Shader::Parameters& params = Shader::GetCommonParameters();
    for (int i = 0; i < params.m_ConstTextures.GetNumTextures(); ++i)
        params.m_ConstTextures.SetLoadedTexture(i, nullptr);
    rs.FreeAllShaders();
}

VertexShader* CreateEditorVertexShader(RenderServer& rs)
{
    return rs.CreateVertexShader("editor:EditorModels\\DefaultEditor.vsh", nullptr);
}

void ReleaseEditorVertexShader(VertexShader* shader)
{
    if (shader)
        shader->Release();
}

void InstallEditorVertexShaderHook()
{
    // Starts from the installed set and changes two entries, so hooks put there by others stay as
    // they are.
    RenderShaderHooks hooks = GetRenderShaderHooks();
    hooks.createEditorVertexShader = CreateEditorVertexShader;
    hooks.releaseVertexShader = ReleaseEditorVertexShader;
    SetRenderShaderHooks(hooks);
}

void RenderServer::ReleaseShaderReference()
{
    // During destruction the count is below 0: the server is going anyway.
    if (m_nRefCount >= 0)
        Release();
}

ShaderDeviceInfo RenderServer::GetShaderDeviceInfo() const
{
    ShaderDeviceInfo info;
    info.pixelShaderVersion = m_DeviceCaps.PixelShaderVersion;
    info.vertexShaderVersion = m_DeviceCaps.VertexShaderVersion;
    info.ps20Caps = m_DeviceCaps.PS20Caps.Caps;
    // The two flags tell what the device can do, while use3Dc is the user's setting; they are
    // passed on side by side and not combined here.
    info.hardwareShadowMap = (m_dwFlags & RS_FLAG_SHADOW_BUFFER) != 0;
    info.support3Dc = (m_dwFlags & RS_FLAG_3DC) != 0;
    info.use3Dc = r_use3dc.GetBool();
    info.bonesPaletteSize = int(m_dwBonesPaletteSize);
    return info;
}

// Shared per (resolved path, key): a variant that exists gets one more reference; otherwise `build`
// makes it (null on failure) and it joins the group of its file, holding one reference on the server.
template <class T, class Build>
T* RenderServer::CreateShared(ShaderTable<T>& table, const char* name, const typename T::KeyType& key,
                              const char* cantText, Build build)
{
    // Sharing goes by the resolved path, so two names that resolve to the same file give the same
    // object for equal keys.
    const std::string path = ResolvePath(name);
    const uint32_t bucket = HashShaderPath(path.c_str());
    T* head = table.FindHead(path.c_str(), bucket);
    if (T* hit = ShaderTable<T>::FindVariant(head, key)) {
        // A hit adds a reference to the shader only. The server's count grows once per object, not
        // once per user of it.
        hit->AddRef();
        return hit;
    }
    T* object = nullptr;
    {
        // The inner block ends the scope as soon as the build is over, so the include handler
        // never keeps the path of a finished shader.
        CompilingPathScope scope(m_CompilingShaderPath, path);
        object = build(path.c_str());
    }
    // A failed build leaves no entry in the table, so the next request for the same file and key
    // builds again.
    if (!object) {
        LogPrint(cantText, name);
        return nullptr;
    }
    // Key, name and hash identify the object in the table and are filled in before it is linked.
    // The hash and the server pointer also switch Release from plain deletion to the server's free
    // path.
    object->m_Key = key;
    object->m_Name = path.c_str();
    object->m_HashID = bucket;
    object->m_refServer = this;
    if (!GetTextureFileTime(path.c_str(), &object->m_FileTime))
        object->m_FileTime = FILETIME{}; // only inside an archive: never reloaded
    table.Link(object, head);
    // Balanced by ReleaseShaderReference after the last release, or by the direct decrement in
    // FreeAllShaders.
    AddRef();
    return object;
}

PixelShader* RenderServer::CreatePixelShader(const char* name, const PixelShaderKey* key)
{
    // Direct3D 9 writes a pixel shader version as 0xFFFF followed by a major and a minor byte, so
    // devices below 1.1 get null here, without the warning about a failed build.
    if (!ZINT_CHECK_TEXT(name, "strPixelShader") || m_DeviceCaps.PixelShaderVersion < 0xFFFF0101u)
        return nullptr;
    // A null key asks for the variant with key 0 and shares its object with callers who pass 0.
    const PixelShaderKey k = key ? *key : 0;
    return CreateShared(m_PixelShaders, name, k, "WARNING: Can't find/compile pixel shader <%s>",
                        [this, k](const char* path) -> PixelShader* {
                            // Runs only when the table has no such variant. Just HLSL sources try
                            // the cache, and a miss there falls through to compilation. Binary and
                            // assembly builders do not take the key, yet each key still gets an
                            // object of its own, because the table tells variants apart by it.
                            const ShaderSourceKind kind = GetPixelShaderKind(path);
                            PixelShader* p = nullptr;
                            if (kind == ShaderSourceKind::Hlsl && r_shaderusecache.GetBool())
                                p = FindCachedPixelShader(*this, path, k);
                            if (p)
                                return p;
                            return kind == ShaderSourceKind::Binary     ? LoadBinaryPixelShader(path)
                                   : kind == ShaderSourceKind::Assembly ? AssemblePixelShader(path)
                                                                        : CompilePixelShader(path, k);
                        });
}

VertexShader* RenderServer::CreateVertexShader(const char* name, const VertexShaderKey* key)
{
    if (!ZINT_CHECK_TEXT(name, "strVertexShder"))
        return nullptr;
    const VertexShaderKey k = key ? *key : VertexShaderKey{};
    // The builder captures k by reference, which holds because CreateShared calls it before
    // returning and does not keep it.
    return CreateShared(m_VertexShaders, name, k, "WARNING: Can't find/compile vertex shader <%s>",
                        [this, &k](const char* path) -> VertexShader* {
                            const ShaderSourceKind kind = GetVertexShaderKind(path);
                            VertexShader* v = nullptr;
                            if (kind == ShaderSourceKind::Hlsl && r_shaderusecache.GetBool())
                                v = FindCachedVertexShader(*this, path, k);
                            if (v)
                                return v;
                            if (kind == ShaderSourceKind::Binary) {
                                ReportError("CreateVertexShader(%s) -> Binary shaders not implemented!", path);
                                // Null also makes CreateShared log its own warning, so a binary
                                // vertex shader leaves two messages.
                                return nullptr;
                            }
                            return kind == ShaderSourceKind::Assembly ? AssembleVertexShader(path)
                                                                      : CompileVertexShader(path, k);
                        });
}

// Unlinks, unbinds and deletes the shader but does not give back its reference on the server;
// ReleaseShaderObject does that after this call.
void RenderServer::FreePixelShader(PixelShader* p)
{
    if (!ZINT_CHECK_TEXT(p, "p"))
        return;
    ZINT_ASSERT_TEXT(p->GetRef() <= 0, "p->GetRef()==0");
    // The hash is checked before unlinking; an object without one skips that step and is still
    // destroyed.
    if (ZINT_CHECK_TEXT(p->m_HashID != ZINT_INVALID, "p->m_HashID!=ZINT_INVALID"))
        m_PixelShaders.Unlink(p);
    if (m_pPixelShader == p) { // the cache must not name a deleted object
        // Without a device only the remembered pointer is cleared.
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
    // The server also remembers its editor shader by pointer, which must not outlive the object.
    if (m_pEditorVertexShader == v)
        m_pEditorVertexShader = nullptr;
    v->m_nRefCount = 0;
    v->Destroy();
    delete v;
}

namespace {

// Takes a snapshot of the pointers, so the caller can empty the table and delete the objects
// without walking links through freed memory.
template <class T>
std::vector<T*> AllShaders(const ShaderTable<T>& table)
{
    std::vector<T*> all;
    table.ForEach([&](T* s) { all.push_back(s); });
    return all;
}

} // namespace

// Deletes every linked shader whatever its own count is, so pointers still held elsewhere must be
// neither used nor released afterwards.
void RenderServer::FreeAllShaders()
{
    const std::vector<PixelShader*> pixel = AllShaders(m_PixelShaders);
    const std::vector<VertexShader*> vertex = AllShaders(m_VertexShaders);
    // The tables are emptied before the first deletion, so no lookup can reach an object that is
    // being destroyed, and no unlinking is needed one by one.
    m_PixelShaders = ShaderTable<PixelShader>{};
    m_VertexShaders = ShaderTable<VertexShader>{};
    auto drop = [this](auto* s, const char* text) {
        ZINT_ASSERT_TEXT(s->m_refServer == this, text);
        // The count is lowered directly, since Release could end the server in the middle of this
        // loop. It stops at 0: a count of 5 with three shaders ends at 2, and a negative count
        // during destruction is left alone.
        if (m_nRefCount > 0) // the reference the object held
            --m_nRefCount;
        s->m_nRefCount = 0;
        s->Destroy();
        delete s;
    };
    for (PixelShader* p : pixel) {
        // Only the remembered pointer is cleared here; unlike FreePixelShader, this makes no call
        // to the device.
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

namespace {

// Creates the Direct3D shader; once more after evicting managed resources when video memory ran out.
template <class D3DShader>
HRESULT CreateWithRetry(IDirect3DDevice9* device, HRESULT (IDirect3DDevice9::*create)(const DWORD*, D3DShader**),
                        const DWORD* code, D3DShader** shader, bool retry)
{
    *shader = nullptr;
    // The output was set to null above, so a caller sees no stale pointer when the device is
    // missing.
    if (!ZINT_CHECK_TEXT(device, "pDevice != NULL"))
        return D3DERR_INVALIDCALL;
    HRESULT hr = (device->*create)(code, shader);
    // Only this error leads to a second attempt, and only one; any other failure goes straight
    // back to the caller.
    if (hr == D3DERR_OUTOFVIDEOMEMORY && retry) {
        device->EvictManagedResources();
        hr = (device->*create)(code, shader);
    }
    return hr;
}

} // namespace

// With retry false a lack of video memory is reported at once and managed resources stay where
// they are.
HRESULT RenderServer::CreateD3DPixelShader(const DWORD* code, IDirect3DPixelShader9** shader, bool retry)
{
    return CreateWithRetry(m_pd3dDevice, &IDirect3DDevice9::CreatePixelShader, code, shader, retry);
}

HRESULT RenderServer::CreateD3DVertexShader(const DWORD* code, IDirect3DVertexShader9** shader, bool retry)
{
    return CreateWithRetry(m_pd3dDevice, &IDirect3DDevice9::CreateVertexShader, code, shader, retry);
}

} // namespace Zint
