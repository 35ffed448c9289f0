/*
 * Builds one render server in a small window on the software device and hands the same one to
 * every caller. The first call runs the whole set-up in order: quiet output, device scenario,
 * window, server, display mode.
 */
#include "SoftRenderServer.h"
#include "QuietOutput.h"

#include "Platform/d3d9/device/SoftD3D.h"
#include "Platform/win32/WindowRecord.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/VideoInfo.h"

namespace Zint::Fuzz {

RenderServer& SoftRenderServer()
{
    static RenderServer* rs = [] {
        KeepQuiet();   // the set-up prints before the first input would quiet it
        D3D9::SetScenario(D3D9::DefaultScenario());
        static Win32::WindowRecordPtr window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, 64, 64});
        auto* server = new RenderServer();
        RenderFilter filter;
        VideoMode mode{};
        // A failed step traps at once, so no caller gets a half-made server.
        if (!server->Initialize(&filter) ||
            !server->SetDisplayMode(&mode, window.get(), D3DCREATE_MIXED_VERTEXPROCESSING,
                                     RS_DISPLAY_WINDOWED | RS_DISPLAY_IMMEDIATE | RS_DISPLAY_KEEP_WINDOW | RS_DISPLAY_DISCARD_DEPTH))
            __builtin_trap();
        return server;
    }();
    return *rs;
}

} // namespace Zint::Fuzz
