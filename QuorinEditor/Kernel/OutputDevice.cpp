/*
 * Formats messages and passes each finished text to the derived device's Output. Printf goes
 * through VPrintf, which fills the one buffer the device owns, while Print hands its text on
 * directly and uncut. The file device keeps a path instead of an open file, so Create must succeed
 * before Output can append.
 */
#include "Kernel/OutputDevice.h"

#include "Platform/win32/HostFile.h"
#include "Platform/win32/MessageBox.h"

#include <cstdio>
#include <ctime>

namespace Zint {

namespace {

const char kDashLine[] = "--------------------------------------------------------------------------------\n";

#ifdef NDEBUG
#define ZINT_BUILD_KIND "Release build"
#else
#define ZINT_BUILD_KIND "Debug build"
#endif

} // namespace

const char* GetLogTitle()
{
    // The literals join at compile time, so the date and time are those of compiling this file,
    // not of linking.
    return "Quorin Editor v0.01, " ZINT_BUILD_KIND " ( " __DATE__ ", " __TIME__ " )";
}

OutputDevice::OutputDevice() : m_buffer(new char[kBufferSize]) { m_buffer[0] = 0; }

OutputDevice::~OutputDevice() = default;

void OutputDevice::Print(const char* text)
{
    if (text)
        Output(text);
}

void OutputDevice::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

void OutputDevice::VPrintf(const char* format, va_list args)
{
    if (!format)
        return;
    // At most 16383 characters and the terminator fit. The buffer is reused, so the text lasts
    // only until the next formatted call on this device.
    std::vsnprintf(m_buffer.get(), kBufferSize, format, args);
    Output(m_buffer.get());
}

void OutputFileDevice::Create(const char* path, bool banner)
{
    m_file.clear();
    if (!path || !*path)
        return;
    FILE* fp = HostOpen(path, "wt");
    if (!fp)
        return;
    m_file = path;
    if (banner) {
        std::fputs(kDashLine, fp);
        std::fprintf(fp, " %s\n", GetLogTitle());
        std::time_t now = std::time(nullptr);
        const std::tm* local = std::localtime(&now);
        // asctime ends its text with a newline, so the format has none and the fallback brings its
        // own.
        std::fprintf(fp, " File created on %s", local ? std::asctime(local) : "?\n");
        std::fputs(kDashLine, fp);
        std::fputs("\n", fp);
    }
    std::fclose(fp);
}

void OutputFileDevice::Output(const char* text)
{
    if (!ZINT_CHECK_TEXT(!m_file.empty(), "mstrFile"))
        return;
    FILE* fp = HostOpen(m_file.c_str(), "a+t");
    if (!ZINT_CHECK(fp))
        return;
    std::fprintf(fp, "%s\n", text);
    std::fclose(fp);
}

OutputMBDevice::OutputMBDevice(const char* caption, unsigned style)
    : m_caption(caption ? caption : ""), m_style(style)
{
}

void OutputMBDevice::Output(const char* text)
{
    MessageBoxA(nullptr, text, m_caption.c_str(), m_style | MB_SYSTEMMODAL);
}

} // namespace Zint
