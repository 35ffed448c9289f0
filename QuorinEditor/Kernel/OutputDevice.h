// Output devices: printf-style text sinks. The log file, message boxes and the console are kinds of it.
#pragma once

#include "Kernel/Report.h"

#include <cstdarg>
#include <memory>
#include <string>

namespace Zint {

class OutputDevice {
public:
    static constexpr int kBufferSize = 0x4000;   // longer messages are cut to fit

    OutputDevice();
    virtual ~OutputDevice();
    OutputDevice(const OutputDevice&) = delete;
    OutputDevice& operator=(const OutputDevice&) = delete;

    // Writes one finished text.
    virtual void Output(const char* text) = 0;

    void Print(const char* text);
    void Printf(const char* format, ...) ZINT_PRINTF_FORMAT(2, 3);
    void VPrintf(const char* format, va_list args);

private:
    std::unique_ptr<char[]> m_buffer;
};

// Appends every message as one line to a file, opening and closing it for each line.
class OutputFileDevice : public OutputDevice {
public:
    OutputFileDevice() = default;
    ~OutputFileDevice() override = default;

    // Creates the file anew (an old one is emptied), writing the banner when asked. A null or empty
    // path, or a file that cannot be created, leaves the device without a file.
    void Create(const char* path, bool banner);
    void Output(const char* text) override;

    const char* GetFile() const { return m_file.empty() ? nullptr : m_file.c_str(); }

private:
    std::string m_file;   // the log's path; empty until Create
};

// Shows every message in a system-modal message box.
class OutputMBDevice : public OutputDevice {
public:
    OutputMBDevice(const char* caption = "", unsigned style = 0);
    ~OutputMBDevice() override = default;

    void Output(const char* text) override;
    void SetCaption(const char* caption) { m_caption = caption ? caption : ""; }
    void SetStyle(unsigned style) { m_style = style; }
    const std::string& GetCaption() const { return m_caption; }
    unsigned GetStyle() const { return m_style; }

private:
    std::string m_caption;
    unsigned m_style;
};

// The banner's title line: the product, its version and the build's date and time.
const char* GetLogTitle();

} // namespace Zint
