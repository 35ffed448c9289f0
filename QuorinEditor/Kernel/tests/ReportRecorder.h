// Test helpers: a device that keeps every message, and a recorder of message boxes and beeps.
#pragma once

#include "Kernel/OutputDevice.h"
#include "Platform/win32/MessageBox.h"

#include <string>
#include <vector>

namespace Zint::Test {

class CollectDevice : public OutputDevice {
public:
    void Output(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// Makes a CollectDevice current for its lifetime and puts the previous device back.
class ScopedCollect {
public:
    ScopedCollect() : m_previous(GetOutputDevice()) { SetOutputDevice(&device); }
    ~ScopedCollect() { SetOutputDevice(m_previous); }
    // The number of failed assertions seen, by the error banners.
    int Errors() const;
    bool Saw(const std::string& part) const;
    CollectDevice device;

private:
    OutputDevice* m_previous;
};

struct MessageBoxCall {
    std::string text, caption;
    unsigned style;
};

class ScopedMessageBoxRecorder : public IMessageBoxHandler {
public:
    ScopedMessageBoxRecorder() : m_previous(SetMessageBoxHandler(this)) {}
    ~ScopedMessageBoxRecorder() override { SetMessageBoxHandler(m_previous); }
    int Show(void*, const char* text, const char* caption, unsigned style) override
    {
        boxes.push_back({text, caption, style});
        return IDOK;
    }
    void Beep(unsigned type) override { beeps.push_back(type); }
    std::vector<MessageBoxCall> boxes;
    std::vector<unsigned> beeps;

private:
    IMessageBoxHandler* m_previous;
};

} // namespace Zint::Test
