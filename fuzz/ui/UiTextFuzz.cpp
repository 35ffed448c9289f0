// The first byte picks the reader: resource text, or console lines run against a small frame.
#include "Platform/ui/Clock.h"
#include "Platform/ui/ConsoleFrontEnd.h"
#include "Platform/ui/EventLoop.h"
#include "Platform/ui/Resources.h"
#include "Platform/ui/ScriptedPrompter.h"
#include "Platform/ui/Window.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

using namespace Zint::gui;

// Runs one input through a text reader and drops the result, so a fault shows up as a crash or a
// sanitizer report. An odd first byte parses the rest as resource text, an even one plays it as
// console lines. The console path goes through the shared event loop, which is reset before and
// after the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        ResourceSet set;
        std::string error;
        set.Parse(text, &error);
        return 0;
    }
    EventLoop::Get().Reset();
    Window frame;
    frame.Create("Frame", "", WS_VISIBLE, Rect::FromSize(0, 0, 200, 100), nullptr, 0);
    std::istringstream in(text);
    std::ostringstream out;
    ConsoleFrontEnd fe(in, out);
    ConsoleFrontEnd::Handlers h;
    // Both handlers answer with the one local frame, captured by reference, so it has to outlive
    // Run.
    h.mainWindow = [&frame] { return &frame; };
    h.viewWindow = [&frame] { return &frame; };
    fe.SetHandlers(h);
    ManualClock clock;
    EventLoop::Get().SetClock(&clock);
    fe.SetManualClock(&clock);
    fe.Install();
    EventLoop::Get().Run();
    fe.Uninstall();
    EventLoop::Get().Reset();
    return 0;
}
