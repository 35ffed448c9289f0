/*
 * Formats messages and sends them to the current output device, which is the log file until
 * another is set. Errors are written first and then thrown as an exception when the throw mode is
 * on; warnings also go to the message box device and beep. The three printing functions share one
 * flag that marks a write in progress, so a report raised inside a device goes to stderr and does
 * not enter the device again.
 */
#include "Kernel/Report.h"

#include "Kernel/OutputDevice.h"
#include "Platform/win32/MessageBox.h"

#include <cstdio>
#include <cstring>

namespace Zint {

namespace {

const char kErrorBanner[] = "*** ERROR ****************************************************:";
const char kWarningBanner[] = "*** WARNING **************************************************:";

OutputFileDevice& LogDevice()
{
    static OutputFileDevice device;
    return device;
}

OutputMBDevice& WarningDevice()
{
    static OutputMBDevice device("Error:", MB_ICONEXCLAMATION);
    return device;
}

// Starts as the log device on first use, so a report made while static objects are still being
// built finds a device.
OutputDevice*& CurrentDevice()
{
    static OutputDevice* device = &LogDevice();
    return device;
}

int g_throwOnError = 0;

// Set while a message is being written to a device. A report raised from inside a device (the log
// file missing or not writable) would reach the same device again; it goes to stderr instead.
bool g_writing = false;

// The destructor clears the flag even when a device throws; otherwise every later message would go
// to stderr.
class WritingScope {
public:
    WritingScope() { g_writing = true; }
    ~WritingScope() { g_writing = false; }
};

void PrintNested(const char* banner, const char* format, va_list args)
{
    if (banner)
        std::fprintf(stderr, "%s\n", banner);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

} // namespace

EditorException::EditorException(const char* text)
{
    // The "%s" keeps percent signs in the text from being read as formats.
    std::snprintf(m_text, sizeof(m_text), "%s", text ? text : "");
}

EditorException::EditorException(const EditorException& other) noexcept : std::exception(other)
{
    std::memcpy(m_text, other.m_text, sizeof(m_text));
}

EditorException& EditorException::operator=(const EditorException& other) noexcept
{
    if (this != &other)
        std::memcpy(m_text, other.m_text, sizeof(m_text));
    return *this;
}

OutputDevice* GetOutputDevice() { return CurrentDevice(); }
void SetOutputDevice(OutputDevice* device) { CurrentDevice() = device; }
void ResetOutputDevice() { CurrentDevice() = &LogDevice(); }
OutputDevice* GetLogFileDevice() { return &LogDevice(); }
OutputDevice* GetWarningDevice() { return &WarningDevice(); }

void OpenLogFile(const char* path)
{
    LogDevice().Create(path, true);
}

void SetThrowOnError(int on) { g_throwOnError = on; }
int GetThrowOnError() { return g_throwOnError; }

void LogPrint(const char* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    if (g_writing) {
        PrintNested(nullptr, format, args);
    } else if (OutputDevice* device = CurrentDevice()) {
        WritingScope scope;
        device->VPrintf(format, args);
    }
    va_end(args);
}

void ReportError(const char* format, ...)
{
    if (!format)
        format = "";
    va_list args;
    va_start(args, format);
    if (g_writing) {
        // Nested inside a device: report on stderr and never throw from within the device.
        PrintNested(kErrorBanner, format, args);
        va_end(args);
        return;
    }
    if (OutputDevice* device = CurrentDevice()) {
        WritingScope scope;
        va_list copy;
        // The device uses up the list it is given, and args is needed again below for the
        // exception text.
        va_copy(copy, args);
        device->Print(kErrorBanner);
        device->VPrintf(format, copy);
        va_end(copy);
    }
    if (!g_throwOnError) {
        va_end(args);
        return;
    }
    char text[EditorException::kMaxText];
    std::vsnprintf(text, sizeof(text), format, args);
    // Ends the list before the throw, which leaves the function at once.
    va_end(args);
    throw EditorException(text);
}

void ReportWarning(const char* format, ...)
{
    if (!format)
        format = "";
    va_list args;
    va_start(args, format);
    if (g_writing) {
        PrintNested(kWarningBanner, format, args);
        va_end(args);
        return;
    }
    {
        // The scope spans both devices, so a report from the message box device also goes to
        // stderr.
        WritingScope scope;
        if (OutputDevice* device = CurrentDevice()) {
            va_list copy;
            va_copy(copy, args);
            device->Print(kWarningBanner);
            device->VPrintf(format, copy);
            va_end(copy);
        }
        WarningDevice().VPrintf(format, args);
    }
    va_end(args);
    MessageBeep(0xFFFFFFFFu);
}

void ReportAssert(const char* condition, const char* file, int line)
{
    // Goes through ReportError, so a failed check throws too while the throw mode is on.
    ReportError("Assertion failed! (%s) -> File ( %s ), Line ( %d )", condition ? condition : "",
                file ? file : "", line);
}

} // namespace Zint
