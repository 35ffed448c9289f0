// Small shared pieces of the render system: the "no value" marker and the interface of GPU objects
// that live through device loss.
#pragma once

#include "Platform/d3d9/device/D3D9.h"

#include <cstdint>

namespace Zint {

inline constexpr uint32_t ZINT_INVALID = 0xFFFFFFFFu;

// A GPU object that is released before a device reset and recreated after it. Registered with
// RenderServer::AddResource; the server calls every one in registration order.
class RestorableResource {
public:
    virtual void OnDeviceLost() = 0;
    virtual void OnDeviceReset(IDirect3DDevice9* device) = 0;

protected:
    ~RestorableResource() = default;
};

} // namespace Zint
