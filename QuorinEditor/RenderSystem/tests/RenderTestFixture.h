// A render server on the software device: a windowed display mode as the editor's view sets it, and
// a log capture that counts failed assertions.
#pragma once

#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "Platform/d3d9/device/SoftD3D.h"
#include "Platform/win32/WindowRecord.h"
#include "RenderSystem/RenderServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zint::RenderTest {

class LogCapture : public OutputDevice {
public:
    // The previous device is read before this one is installed, and the destructor puts it back,
    // so captures can nest as long as they end in reverse order.
    LogCapture() : m_previous(GetOutputDevice()) { SetOutputDevice(this); }
    ~LogCapture() override { SetOutputDevice(m_previous); }
    void Output(const char* text) override { lines.emplace_back(text); }
    int Asserts() const { return Count("Assertion failed!"); }
    int Count(const std::string& part) const
    {
        int n = 0;
        // Adds 0 or 1 per line, so a line that holds the text twice still counts once.
        for (const std::string& l : lines)
            n += l.find(part) != std::string::npos;
        return n;
    }
    bool Saw(const std::string& part) const { return Count(part) > 0; }
    void Clear() { lines.clear(); }
    std::vector<std::string> lines;

private:
    OutputDevice* m_previous;
};

// The view's flags: windowed, keep the window, immediate presents, discard the depth buffer.
inline constexpr uint32_t kViewFlags = 0x492;

class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scenario comes from a virtual call and is set before the server exists, so an
        // override already applies to Initialize and to the display mode.
        D3D9::SetScenario(Scenario());
        m_window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, 320, 200});
        rs = new RenderServer();
        RenderFilter filter;
        ASSERT_TRUE(rs->Initialize(&filter));
        VideoMode mode{};
        ASSERT_TRUE(rs->SetDisplayMode(&mode, m_window.get(), D3DCREATE_MIXED_VERTEXPROCESSING, DisplayFlags()));
        soft = D3D9::SoftDevice(rs->GetDevice());
        ASSERT_TRUE(soft);
    }
    void TearDown() override
    {
        if (rs) {
            // A test that has released the server itself must set rs to null, or this would
            // release it a second time.
            EXPECT_EQ(rs->Release(), -1);
        }
        EXPECT_EQ(g_pRenderSg, nullptr);
        EXPECT_EQ(log.Asserts(), expectedAsserts) << Joined();
    }
    virtual D3D9::Scenario Scenario() { return D3D9::DefaultScenario(); }
    virtual uint32_t DisplayFlags() { return kViewFlags; }
    std::string Joined() const
    {
        std::string s;
        for (const std::string& l : log.lines)
            s += l + "\n";
        return s;
    }
    IDirect3DDevice9* Device() const { return rs->GetDevice(); }

    LogCapture log;
    // TearDown compares for equality: a test that provokes assertions sets their exact number
    // here, and one too few fails it as much as one too many.
    int expectedAsserts = 0;
    Win32::WindowRecordPtr m_window;
    RenderServer* rs = nullptr;
    D3D9::ISoftDevice* soft = nullptr;
};

} // namespace Zint::RenderTest
