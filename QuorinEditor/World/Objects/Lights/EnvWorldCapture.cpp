// Environment faces drawn by the World's render path on the device.
#include "World/Objects/Lights/EnvWorldCapture.h"

#include "World/Render/WorldRenderer.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "Kernel/Report.h"

#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "Visibility/Camera.h"
#include "Kernel/TaskProgress.h"
#include "World/LevelTask.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace Zint {

namespace {

// Releases a device object when it goes.
template <typename T>
struct Held {
    // Filled through its address by the device's create call, which hands over one reference; a
    // Held must not be copied, as both copies would release it.
    T* p = nullptr;
    ~Held()
    {
        if (p)
            p->Release();
    }
};

} // namespace

// Each call makes its own target and system memory surface, draws one frame, copies the target to
// the surface and the surface to the image. The image is written only after the readback is
// locked, so a call that returns false leaves it untouched.
EnvFaceRenderer MakeWorldFaceRenderer(WorldRenderer& renderer, RenderServer& server, uint32_t clearColor)
{
    return [&renderer, &server, clearColor](Camera& camera, uint32_t size, EnvImage& out) {
        IDirect3DDevice9* device = server.GetDevice();
        if (!device || size == 0)
            return false;
        // The server's own target, so the frame's viewport and size are the face's.
        auto target = std::make_unique<RenderTarget>();
        Held<IDirect3DSurface9> readback;
        // GetRenderTargetData needs a system memory surface of the target's size and format, so
        // both are made alike; the 4-byte pixels then match the image's layout.
        if (!target->Create(size, size, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 0) ||
            FAILED(device->CreateOffscreenPlainSurface(size, size, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &readback.p, nullptr)))
            return false;
        RenderTarget* previous = server.GetCurrentRenderTarget();
        server.SetRenderTarget(target.get(), false);
        server.BeginFrame();
        // The mask drops the colour's top byte: 0xFF80FF00 clears to 0x0080FF00.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, clearColor & 0x00FFFFFFu, 1.0f, 0);
        renderer.RenderFrame(&camera);
        server.EndFrame();
        // The previous target is put back before the readback, so the failure return below cannot
        // leave the server drawing into a target about to be destroyed.
        server.SetRenderTarget(previous, false);
        D3DLOCKED_RECT locked{};
        if (FAILED(device->GetRenderTargetData(target->GetRenderSurface(), readback.p)) ||
            FAILED(readback.p->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            return false;
        out.width = out.height = size;
        out.pixels.resize(size_t(size) * size);
        // Rows are copied one by one because the locked pitch may be larger than size * 4 bytes.
        for (uint32_t y = 0; y < size; ++y)
            std::memcpy(&out.pixels[size_t(y) * size], static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                        size_t(size) * 4);
        readback.p->UnlockRect();
        return true;
    };
}

std::vector<EnvSampleObject*> GetEnvSamplesToRender(World& world)
{
    std::vector<EnvSampleObject*> all, selected;
    world.ForEachInList(OBJ_CLASSID_LIGHT, [&](ObjectClass* object) {
        auto* sample = dynamic_cast<EnvSampleObject*>(object);
        if (!sample)
            return;
        // Disabled samples are collected here too: a selection holding only disabled samples then
        // gives an empty list instead of falling back to every enabled sample.
        if (sample->IsSelected())
            selected.push_back(sample);
        if (sample->IsLightEnabled())
            all.push_back(sample);
    });
    if (selected.empty())
        return all;
    // A selection of samples renders only those, still only the enabled ones, in list order.
    std::vector<EnvSampleObject*> chosen;
    for (EnvSampleObject* sample : selected)
        if (sample->IsLightEnabled())
            chosen.push_back(sample);
    return chosen;
}

int RenderEnvSamples(World& world, const EnvFaceRenderer& renderer, TaskProgress* progress)
{
    LevelTask task(progress);
    task.HoldAll(GetEnvSamplesToRender(world));
    // Returns before the progress is touched when there is nothing to render.
    if (task.GetNumObjects() == 0)
        return 0;
    if (progress)
        progress->SetLabel(1, "Samples rendered:");
    int made = 0;
    const int count = int(task.GetNumObjects());
    for (int i = 0; i < count; ++i) {
        if (task.IsStopped())
            break;
        if (progress) {
            const EnvSampleObject* sample = task.Get<EnvSampleObject>(size_t(i));
            char text[300];
            std::snprintf(text, sizeof text, "Rendering %s..", sample ? sample->GetName() : "");
            progress->SetStatusText(text);
            std::snprintf(text, sizeof text, "%d of %d", i + 1, count);
            progress->SetValue(1, text);
            // Counts finished samples: with four, the bar shows 0, 25, 50 and 75 as each one
            // starts, and 100 after the loop.
            progress->SetProgress(100.0f * float(i) / float(count));
            // Asked again because the editor may have run during the progress calls, and Stop may
            // have been pressed then.
            if (task.IsStopped())
                break;
        }
        // A sample deleted while the window let the editor run is passed over.
        EnvSampleObject* sample = task.Get<EnvSampleObject>(size_t(i));
        if (!sample)
            continue;
        // One failed sample does not end the run; it is only left out of the count returned.
        if (sample->CaptureCubeMap(renderer))
            ++made;
        else
            LogPrint("WARNING: Failed to generate cubemap for <%s>", sample->GetName());
    }
    if (progress)
        progress->SetProgress(100.0f);
    return made;
}

} // namespace Zint
