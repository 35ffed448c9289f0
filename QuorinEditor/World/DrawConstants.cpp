/*
 * Uploads one pixel shader register per call to the Direct3D 9 device, c0 from two inverted flags
 * and c1 from a packed colour; the calls share no state, so either may come first.
 */
#include "World/DrawConstants.h"

#include "RenderSystem/RenderServer.h"

namespace Zint {

void SetDrawFlagsConstant(RenderServer* server, bool first, bool second)
{
    IDirect3DDevice9* device = server ? server->GetDevice() : nullptr;
    if (!device)
        return;
    const float c0[4] = {first ? 0.0f : 1.0f, second ? 0.0f : 1.0f, 0.0f, 0.0f};
    device->SetPixelShaderConstantF(0, c0, 1);
}

void SetDrawColorConstant(RenderServer* server, uint32_t argb)
{
    IDirect3DDevice9* device = server ? server->GetDevice() : nullptr;
    if (!device)
        return;
    // 0x80FF0000 becomes (1, 0, 0, 0.502).
    const float c1[4] = {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                         float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f};
    device->SetPixelShaderConstantF(1, c1, 1);
}

} // namespace Zint
