/*
 * Swaps in an output device that drops its text and a message box handler that answers IDOK
 * without showing anything.
 */
#include "QuietOutput.h"

#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "Platform/win32/MessageBox.h"

namespace Zint::Fuzz {

namespace {

class QuietDevice : public OutputDevice {
public:
    void Output(const char*) override {}
};

class SilentBoxes : public IMessageBoxHandler {
public:
    int Show(void*, const char*, const char*, unsigned) override { return IDOK; }
    void Beep(unsigned) override {}
};

} // namespace

void KeepQuiet()
{
    // Static because the installed pointers must stay valid after the call returns.
    static QuietDevice device;
    static SilentBoxes boxes;
    if (GetOutputDevice() != &device)
        SetOutputDevice(&device);
    if (GetMessageBoxHandler() != &boxes)
        SetMessageBoxHandler(&boxes);
}

} // namespace Zint::Fuzz
