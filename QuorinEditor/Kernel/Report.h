// The reporter: ordinary messages, errors and assertions, warnings that must be seen, and the current
// output device every message goes to.
#pragma once

#include <cstdarg>
#include <exception>

#if defined(__GNUC__)
#define ZINT_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define ZINT_PRINTF_FORMAT(fmt, args)
#endif

namespace Zint {

class OutputDevice;

// Thrown by ReportError while the throw mode is on (editor scripts running).
class EditorException : public std::exception {
public:
    static constexpr int kMaxText = 768;   // the text is cut to kMaxText - 1 characters

    explicit EditorException(const char* text);
    EditorException(const EditorException& other) noexcept;
    EditorException& operator=(const EditorException& other) noexcept;
    const char* what() const noexcept override { return m_text; }

private:
    char m_text[kMaxText];
};

// The current device (null when none); LogPrint, ReportError and ReportWarning write to it.
OutputDevice* GetOutputDevice();
void SetOutputDevice(OutputDevice* device);
// Makes the log file device current again.
void ResetOutputDevice();
// The log file device and the warning (message box) device.
OutputDevice* GetLogFileDevice();
OutputDevice* GetWarningDevice();
// Creates the log file anew with its banner; the log file device appends every later message to it.
void OpenLogFile(const char* path);

// Formats a message and writes it to the current device.
void LogPrint(const char* format, ...) ZINT_PRINTF_FORMAT(1, 2);
// Writes the error banner and the message; throws EditorException when the throw mode is on.
void ReportError(const char* format, ...) ZINT_PRINTF_FORMAT(1, 2);
// Writes the warning banner and the message, shows it in a message box and beeps.
void ReportWarning(const char* format, ...) ZINT_PRINTF_FORMAT(1, 2);
// Throw mode: 0 off, anything else on.
void SetThrowOnError(int on);
int GetThrowOnError();

// A failed check: reports "Assertion failed! (cond) -> File ( file ), Line ( line )".
void ReportAssert(const char* condition, const char* file, int line);

} // namespace Zint

// Reports a failed condition and goes on.
#define ZINT_ASSERT(cond) ((cond) ? (void)0 : ::Zint::ReportAssert(#cond, __FILE__, __LINE__))
// The same with the condition text given explicitly.
#define ZINT_ASSERT_TEXT(cond, text) ((cond) ? (void)0 : ::Zint::ReportAssert(text, __FILE__, __LINE__))
// As ZINT_ASSERT, and yields the condition, for "if (!ZINT_CHECK(p)) return;".
#define ZINT_CHECK(cond) ((cond) ? true : (::Zint::ReportAssert(#cond, __FILE__, __LINE__), false))
#define ZINT_CHECK_TEXT(cond, text) ((cond) ? true : (::Zint::ReportAssert(text, __FILE__, __LINE__), false))
