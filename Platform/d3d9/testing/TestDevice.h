// A windowed software device on the default scenario, for the tests of this layer.
#pragma once

#include "Platform/d3d9/device/SoftD3D.h"
#include "Platform/win32/WindowRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Zint::D3D9::Testing {

// Gives tests a ready Direct3D 9 device on the software implementation, together with helpers for
// its parameters and textures. DeviceTest builds the window, the IDirect3D9 object and the device
// in that order before a test, and releases the device and then its creator afterwards. Both
// releases expect a count of zero, so a test has to release what it created, textures from
// MakeArgbTexture included.
inline D3DPRESENT_PARAMETERS Windowed(HWND window)
{
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24X8;
    return pp;
}

// A managed A8R8G8B8 texture filled from argb, its levels one after the other.
inline IDirect3DTexture9* MakeArgbTexture(IDirect3DDevice9* device, UINT w, UINT h, const std::vector<uint32_t>& argb,
                                          UINT levels = 1)
{
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device->CreateTexture(w, h, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    if (!t)
        return nullptr;
    size_t at = 0;
    // Level sizes halve and stop at 1, so a 4x1 texture has a 2x1 second level. The source offset
    // moves on by whole levels: for 4x4 with two levels, the second starts at pixel 16.
    for (UINT l = 0; l < levels; ++l) {
        UINT lw = std::max(w >> l, 1u), lh = std::max(h >> l, 1u);
        D3DLOCKED_RECT r;
        EXPECT_EQ(t->LockRect(l, &r, nullptr, 0), D3D_OK);
        // Rows are copied one by one because Pitch may be larger than lw * 4.
        for (UINT y = 0; y < lh; ++y)
            std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, argb.data() + at + y * lw, lw * 4);
        at += size_t(lw) * lh;
        t->UnlockRect(l);
    }
    return t;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetScenario(DefaultScenario());
        m_window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, 320, 200});
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_TRUE(m_d3d);
        m_pp = Windowed(m_window.get());
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window.get(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &m_pp,
                                      &m_device),
                  D3D_OK);
        // Used without a release of its own in TearDown, so it must not outlive m_device.
        m_soft = SoftDevice(m_device);
        ASSERT_TRUE(m_soft);
    }
    void TearDown() override
    {
        if (m_device) {
            EXPECT_EQ(m_device->Release(), 0u) << "objects left on the device";
        }
        EXPECT_EQ(m_d3d->Release(), 0u);
    }

    Win32::WindowRecordPtr m_window;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    ISoftDevice* m_soft = nullptr;
    D3DPRESENT_PARAMETERS m_pp{};
};

} // namespace Zint::D3D9::Testing
