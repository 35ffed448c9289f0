// Environment faces drawn by the World's render path on the device.
#include "World/Objects/Lights/EnvWorldCapture.h"

#include "World/Render/WorldRenderer.h"

#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "Visibility/Camera.h"

#include <cstring>
#include <memory>

namespace Zint {

namespace {

// Releases a device object when it goes.
template <typename T>
struct Held {
    T* p = nullptr;
    ~Held()
    {
        if (p)
            p->Release();
    }
};

} // namespace

EnvFaceRenderer MakeWorldFaceRenderer(WorldRenderer& renderer, RenderServer& server, uint32_t clearColor)
{
    return [&renderer, &server, clearColor](Camera& camera, uint32_t size, EnvImage& out) {
        IDirect3DDevice9* device = server.GetDevice();
        if (!device || size == 0)
            return false;
        // The server's own target, so the frame's viewport and size are the face's.
        auto target = std::make_unique<RenderTarget>();
        Held<IDirect3DSurface9> readback;
        if (!target->Create(size, size, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 0) ||
            FAILED(device->CreateOffscreenPlainSurface(size, size, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &readback.p, nullptr)))
            return false;
        RenderTarget* previous = server.GetCurrentRenderTarget();
        server.SetRenderTarget(target.get(), false);
        server.BeginFrame();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, clearColor & 0x00FFFFFFu, 1.0f, 0);
        renderer.RenderFrame(&camera);
        server.EndFrame();
        server.SetRenderTarget(previous, false);
        D3DLOCKED_RECT locked{};
        if (FAILED(device->GetRenderTargetData(target->GetRenderSurface(), readback.p)) ||
            FAILED(readback.p->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            return false;
        out.width = out.height = size;
        out.pixels.resize(size_t(size) * size);
        for (uint32_t y = 0; y < size; ++y)
            std::memcpy(&out.pixels[size_t(y) * size], static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                        size_t(size) * 4);
        readback.p->UnlockRect();
        return true;
    };
}

} // namespace Zint
