// Compiled pixel and vertex shader variants of the render server, the shader tables that share them by
// (resolved path, key), the post-process interface, and the hooks through which the shader system
// plugs into the server's start-up, device-loss cycle and destruction. Unset hooks do nothing.
#pragma once

#include "Kernel/RefClass.h"
#include "Kernel/String.h"
#include "Kernel/TextHelpers.h"
#include "Platform/win32/Win32Types.h"
#include "RenderSystem/RenderTypes.h"
#include "RenderSystem/Shaders/ShaderKeys.h"

#include <cstdint>

namespace Zint {

class RenderServer;

namespace Shader {
class Effect;
}

inline constexpr uint16_t kNoShaderRegister = 0xFFFF;

// What pixel and vertex shader variants share: the Direct3D shader, the resolved source path, the key,
// the registers of the named constants, the links of the shader table and the source's write time.
// A new object has count 0 (one owner). Destruction does not release the Direct3D shader: the render
// server's free path does (Destroy), so objects that only borrow one may live on the stack.
template <class Derived, class D3DShader, class Key, int Registers>
class ShaderObject {
public:
    static constexpr int kRegisters = Registers;
    using KeyType = Key;

    ShaderObject()
    {
        for (uint16_t& r : m_Registers)
            r = kNoShaderRegister;
    }
    ShaderObject(const ShaderObject&) = delete;
    ShaderObject& operator=(const ShaderObject&) = delete;
    virtual ~ShaderObject() = default;

    D3DShader* GetD3DShader() const { return m_pShader; }
    int GetRef() const { return m_nRefCount; }
    void AddRef() { ++m_nRefCount; }
    const char* GetName() const { return m_Name.c_str(); }
    const Key& GetKey() const { return m_Key; }
    RenderServer* GetServer() const { return m_refServer; }
    uint16_t GetRegister(int index) const
    {
        return index >= 0 && index < Registers ? m_Registers[index] : kNoShaderRegister;
    }
    const uint16_t* GetRegisters() const { return m_Registers; }
    const FILETIME& GetFileTime() const { return m_FileTime; }

    // Releases the Direct3D shader and forgets the name.
    void Destroy()
    {
        if (m_pShader)
            m_pShader->Release();
        m_pShader = nullptr;
        m_Name.Assign(nullptr);
    }

    D3DShader* m_pShader = nullptr;
    int m_nRefCount = 0;
    String m_Name;
    RenderServer* m_refServer = nullptr;
    Key m_Key{};
    uint16_t m_Registers[Registers];
    FILETIME m_FileTime{};
    // Table links: only group heads sit in a bucket chain; the later variants of the file hang off
    // the head in creation order.
    Derived* m_Next = nullptr;
    Derived* m_Prev = nullptr;
    uint32_t m_HashID = ZINT_INVALID;
    Derived* m_NextBrother = nullptr;
    Derived* m_PrevBrother = nullptr;
    Derived* m_FirstBrother = nullptr; // the head, in every non-head member
    Derived* m_LastBrother = nullptr;  // the last member, in the head
};

class PixelShader : public ShaderObject<PixelShader, IDirect3DPixelShader9, PixelShaderKey, kPixelShaderRegisters> {
public:
    PixelShader();
    // Drops one reference; at 0 the render server unlinks and deletes the object (-1).
    int Release();
};

class VertexShader
    : public ShaderObject<VertexShader, IDirect3DVertexShader9, VertexShaderKey, kVertexShaderRegisters> {
public:
    // Every register starts absent, but "TBonesPalette" and "TWorldViewProjection" fall back to c0.
    VertexShader();
    int Release();
};

// One table per shader kind: 16 buckets by HashShaderPath, each a chain of group heads.
template <class T>
class ShaderTable {
public:
    static constexpr int kBuckets = 16;
    struct Bucket {
        T* first = nullptr;
        T* last = nullptr;
    };

    // The head of the group of this path (compared without regard to case) in its bucket.
    T* FindHead(const char* path, uint32_t bucket) const;
    // The member of the head's group with this key.
    static T* FindVariant(T* head, const typename T::KeyType& key);
    // Links the object as a new head (head null) or as the last member of the head's group.
    void Link(T* object, T* head);
    // Takes the object out; when a head with members goes, its first member becomes the head.
    void Unlink(T* object);
    const Bucket& GetBucket(int i) const { return m_Buckets[i]; }
    // Calls f for every object, bucket by bucket, head by head, members in order; f may not unlink.
    template <class F>
    void ForEach(F&& f) const
    {
        for (const Bucket& b : m_Buckets)
            for (T* head = b.first; head; head = head->m_Next)
                for (T* m = head; m; m = m->m_NextBrother)
                    f(m);
    }
    bool Empty() const;

private:
    Bucket m_Buckets[kBuckets];
};

template <class T>
T* ShaderTable<T>::FindHead(const char* path, uint32_t bucket) const
{
    if (!path || bucket >= kBuckets)
        return nullptr;
    for (T* head = m_Buckets[bucket].first; head; head = head->m_Next)
        if (StringEqualsNoCase(head->GetName(), path))
            return head;
    return nullptr;
}

template <class T>
T* ShaderTable<T>::FindVariant(T* head, const typename T::KeyType& key)
{
    for (T* m = head; m; m = m->m_NextBrother)
        if (m->m_Key == key)
            return m;
    return nullptr;
}

template <class T>
void ShaderTable<T>::Link(T* object, T* head)
{
    if (head) {
        T* last = head->m_LastBrother ? head->m_LastBrother : head;
        last->m_NextBrother = object;
        object->m_PrevBrother = last;
        object->m_FirstBrother = head;
        head->m_LastBrother = object;
        return;
    }
    Bucket& b = m_Buckets[object->m_HashID % kBuckets];
    object->m_Prev = b.last;
    if (b.last)
        b.last->m_Next = object;
    else
        b.first = object;
    b.last = object;
}

template <class T>
void ShaderTable<T>::Unlink(T* object)
{
    if (T* head = object->m_FirstBrother) { // a member: out of its head's list
        ZINT_ASSERT_TEXT(object->m_Next == nullptr, "p->m_Next==NULL");
        ZINT_ASSERT_TEXT(object != head, "p != p->m_FirstBrother");
        if (object->m_PrevBrother)
            object->m_PrevBrother->m_NextBrother = object->m_NextBrother;
        if (object->m_NextBrother)
            object->m_NextBrother->m_PrevBrother = object->m_PrevBrother;
        if (head->m_LastBrother == object) {
            ZINT_ASSERT_TEXT(object->m_NextBrother == nullptr, "p->m_FirstBrother->m_LastBrother==p");
            head->m_LastBrother = object->m_PrevBrother == head ? nullptr : object->m_PrevBrother;
        }
    } else { // a head: out of the bucket chain
        Bucket& b = m_Buckets[object->m_HashID % kBuckets];
        (object->m_Prev ? object->m_Prev->m_Next : b.first) = object->m_Next;
        (object->m_Next ? object->m_Next->m_Prev : b.last) = object->m_Prev;
        if (T* heir = object->m_NextBrother) { // the first member takes over the group
            heir->m_PrevBrother = nullptr;
            heir->m_FirstBrother = nullptr;
            heir->m_LastBrother = object->m_LastBrother == heir ? nullptr : object->m_LastBrother;
            for (T* m = heir->m_NextBrother; m; m = m->m_NextBrother)
                m->m_FirstBrother = heir;
            heir->m_Next = nullptr;
            heir->m_Prev = nullptr;
            heir->m_HashID = object->m_HashID;
            Link(heir, nullptr);
        }
    }
    object->m_Next = object->m_Prev = nullptr;
    object->m_NextBrother = object->m_PrevBrother = object->m_FirstBrother = object->m_LastBrother = nullptr;
}

template <class T>
bool ShaderTable<T>::Empty() const
{
    for (const Bucket& b : m_Buckets)
        if (b.first)
            return false;
    return true;
}

// A post process over render targets, registered with the render server under its id.
class ITexturePostProcess : public RefClass, public RestorableResource {
public:
    virtual uint32_t GetId() const = 0;
};

// The defaults of the hooks that the render server's own shader code provides.
void FreeAllServerShaders(RenderServer& rs);
// The editor's default vertex shader "editor:EditorModels\DefaultEditor.vsh" (no key), and its release.
VertexShader* CreateEditorVertexShader(RenderServer& rs);
void ReleaseEditorVertexShader(VertexShader* shader);
// Installs the two above as the hooks of the editor's default vertex shader, keeping the other hooks.
void InstallEditorVertexShaderHook();

struct RenderShaderHooks {
    // The editor's default vertex shader; may add references on the server. The editor installs
    // CreateEditorVertexShader and ReleaseEditorVertexShader.
    VertexShader* (*createEditorVertexShader)(RenderServer& rs) = nullptr;
    void (*releaseVertexShader)(VertexShader* shader) = nullptr;
    // The fallback effect "_defaultShader"; may add references on the server.
    Shader::Effect* (*createDefaultShaders)(RenderServer& rs) = nullptr;
    void (*releaseEffect)(Shader::Effect* effect) = nullptr;
    // Every loaded effect releases (restore false) or restores its device objects for the stamp.
    void (*deviceStamp)(bool restore, uint16_t stamp) = nullptr;
    // Frees every remaining pixel and vertex shader.
    void (*freeAllShaders)(RenderServer& rs) = &FreeAllServerShaders;
    // A blur post process made and initialised, or null.
    ITexturePostProcess* (*createBlurPostProcess)(RenderServer& rs) = nullptr;
};

void SetRenderShaderHooks(const RenderShaderHooks& hooks);
const RenderShaderHooks& GetRenderShaderHooks();

} // namespace Zint
