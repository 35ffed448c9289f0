#include "EditorView.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/win32/MessageBox.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/VideoInfo.h"

namespace Zint {

uint32_t EditorViewDisplayFlags(int multisample)
{
    uint32_t flags = 0x492;
    if (multisample == 1)
        flags |= 0x20;
    else if (multisample == 2)
        flags |= 0x40;
    return flags;
}

uint32_t EditorBonesPaletteSize(uint32_t constantRegisters)
{
    const uint32_t reserved = constantRegisters < 256 ? 24u : 48u;
    return constantRegisters > reserved ? (constantRegisters - reserved) / 3 : 0;
}

CQuorinView::~CQuorinView()
{
    // The render server lives as long as the program: the view's end is the program's end.
    if (g_pRenderSg)
        g_pRenderSg->Release();
}

bool CQuorinView::OnCreate(uint32_t width, uint32_t height)
{
    m_window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                         RECT{0, 0, LONG(width), LONG(height)});
    auto* server = new RenderServer(); // owned through g_pRenderSg and its reference count
    RenderFilter filter;
    if (!server->Initialize(&filter)) {
        server->Release();
        return false;
    }
    m_bDisplayReady = false;
    return true;
}

bool CQuorinView::OnSize(uint32_t width, uint32_t height)
{
    RenderServer* server = g_pRenderSg;
    if (!server)
        return false;
    if (width > 0 && height > 0 && !m_bDisplayReady) {
        VideoMode mode{};
        mode.width = width;
        mode.height = height;
        mode.bitDepth = 32;
        if (!server->SetDisplayMode(&mode, m_window.get(), 128, EditorViewDisplayFlags(e_multisample.GetInt()))) {
            MessageBoxA(m_window.get(), "Failed to SetDisplayMode()", "Quorin Error:", MB_ICONERROR);
            return false;
        }
        server->SetBrightness(g_editorbrightness.GetFloat());
        server->SetBonesPaletteSize(EditorBonesPaletteSize(server->GetDeviceCaps().MaxVertexShaderConst));
        m_bDisplayReady = true;
    }
    if (m_bDisplayReady)
        server->Resize(width, height);
    return true;
}

} // namespace Zint
