// "Reload shaders": every shader whose source was written since it was built is rebuilt in place, so
// the objects callers hold see the new code at their next bind.
#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderCompile.h"
#include "RenderSystem/TextureFiles.h"

#include <algorithm>

namespace Zint {

namespace {

// Moves the fresh build's code and registers into the member and deletes the build.
template <class T>
void TakeOver(T* member, T* fresh, const char* assertText)
{
    ZINT_ASSERT_TEXT(member->m_pShader, assertText);
    std::copy(std::begin(fresh->m_Registers), std::end(fresh->m_Registers), member->m_Registers);
    if (member->m_pShader)
        member->m_pShader->Release();
    member->m_pShader = fresh->m_pShader;
    fresh->m_pShader = nullptr;
    fresh->Destroy();
    delete fresh;
}

// Walks the groups of a table; `rebuild` gives a fresh build of a changed member or null.
template <class T, class Rebuild>
int ReloadTable(const ShaderTable<T>& table, Rebuild rebuild, const char* assertText, const char* cantText,
                const char* reloadedText)
{
    int total = 0;
    for (int b = 0; b < ShaderTable<T>::kBuckets; ++b)
        for (T* head = table.GetBucket(b).first; head; head = head->m_Next) {
            bool any = false;
            for (T* m = head; m; m = m->m_NextBrother) {
                if (IsZeroFileTime(m->m_FileTime) || !TextureFileChanged(m->GetName(), &m->m_FileTime))
                    continue;
                T* fresh = rebuild(m);
                if (!fresh) {
                    LogPrint(cantText, m->GetName());
                    continue;
                }
                TakeOver(m, fresh, assertText);
                ++total;
                any = true;
            }
            if (any)
                LogPrint(reloadedText, head->GetName());
        }
    return total;
}

} // namespace

int RenderServer::ReloadShaders()
{
    int total = ReloadTable(
        m_PixelShaders,
        [this](PixelShader* p) -> PixelShader* {
            const std::string path = p->GetName();
            CompilingPathScope scope(m_CompilingShaderPath, path);
            switch (GetPixelShaderKind(path.c_str())) {
            case ShaderSourceKind::Binary: return LoadBinaryPixelShader(path.c_str());
            case ShaderSourceKind::Assembly: return AssemblePixelShader(path.c_str());
            case ShaderSourceKind::Hlsl: return CompilePixelShader(path.c_str(), p->m_Key);
            }
            return nullptr;
        },
        "pixelShader->m_Shader", "WARNING: Can't find/compile pixel shader <%s>", "Pixel shader <%s> reloaded..");
    total += ReloadTable(
        m_VertexShaders,
        [this](VertexShader* v) -> VertexShader* {
            const std::string path = v->GetName();
            CompilingPathScope scope(m_CompilingShaderPath, path);
            switch (GetVertexShaderKind(path.c_str())) {
            case ShaderSourceKind::Binary: return nullptr;
            case ShaderSourceKind::Assembly: return AssembleVertexShader(path.c_str());
            case ShaderSourceKind::Hlsl: return CompileVertexShader(path.c_str(), v->m_Key);
            }
            return nullptr;
        },
        "cvs->m_Shader", "WARNING: Can't find/compile vertex shader <%s>", "Vertex shader <%s> reloaded..");
    LogPrint("Shaders reloaded %d .. ", total);
    if (total == 0 || !m_pd3dDevice)
        return total;
    // The device may still hold replaced code: bind none, or the default vertex shader.
    if (m_pPixelShader) {
        m_pd3dDevice->SetPixelShader(nullptr);
        m_pPixelShader = nullptr;
    }
    if (m_pVertexShader) {
        UploadWorldViewProjection();
        m_pd3dDevice->SetVertexShader(m_pEditorVertexShader ? m_pEditorVertexShader->GetD3DShader() : nullptr);
        m_pVertexShader = m_pEditorVertexShader;
    }
    return total;
}

} // namespace Zint
