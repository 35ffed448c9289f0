/*
 * Collects an export's warnings in one process-wide state object and mirrors each of them to a log
 * file when a log path is set. Warnings and fatal errors are formatted first and then pass through
 * one internal function, which drops them while collection is off. The fatal flag, the log path
 * and the message list are cleared by separate calls, so resetting one leaves the others as they
 * were. The list dialog is a single window object that is handed the collected messages when
 * shown.
 */
#include "ZintModel/ExportLog.h"

#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/MessageBox.h"
#include "Platform/win32/ShellFolders.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <memory>

namespace Zint::ZintModel {

namespace {

// The size includes the terminating null, so at most 1023 characters survive.
constexpr size_t kBufferSize = 1024;  // a message longer than this is cut
constexpr size_t kListStep = 1000;

struct LogState {
    std::vector<std::string> messages;
    size_t capacity = kListStep;
    bool collecting = true;
    bool fatal = false;
    std::string logPath;
};

LogState& State()
{
    static LogState s_state;
    return s_state;
}

std::string Format(const char* format, va_list args)
{
    char buf[kBufferSize];
    std::vsnprintf(buf, sizeof buf, format, args);
    return buf;
}

void Warn(const std::string& text)
{
    LogState& s = State();
    if (!s.collecting)
        return;
    // After a clear, size and capacity are both 0, so this test also brings the room back to 1000
    // with the next message.
    if (s.messages.size() == s.capacity)
        s.capacity += kListStep;
    s.messages.reserve(s.capacity);
    s.messages.push_back(text);
    // The text goes in as an argument, not as the format, so a percent sign in it is written
    // literally.
    AppendLogLine("%s", text.c_str());
}

gui::MessageListWindow& ListWindow()
{
    static gui::MessageListWindow s_window(kErrorListTemplate, kErrorList, "Errors & warnings:");
    return s_window;
}

}  // namespace

void ShowExportError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    MessageBoxA(gui::Dialog::GetDefaultOwner(), text.c_str(), "Zint model export:", MB_OK | MB_ICONERROR);
}

void ExportWarning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    Warn(text);
}

void ExportFatal(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    // The text is formatted a second time here, and the 13-character prefix leaves room for 1010
    // characters of it.
    ExportWarning("Fatal Error: %s", text.c_str());
    // Set outside the warning path, so the export still counts as failed when collection is off.
    State().fatal = true;
}

bool IsExportFatal() { return State().fatal; }
void ClearExportFatal() { State().fatal = false; }
bool IsWarningCollectionOn() { return State().collecting; }
void SetWarningCollection(bool on) { State().collecting = on; }

std::string ExportLogHostPath(const std::string& path)
{
    // A drive path ("c:\zmf_export.log") has no place on this host: its file goes to the log folder.
    const bool drive = path.size() > 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                       (path[2] == '\\' || path[2] == '/');
    std::string folder;
    if (!drive || !GetLogFolder(folder))
        return path;
    // A drive path has a separator at index 2, so one is always found. Directories are dropped:
    // "c:\logs\a.log" becomes "a.log" in the log folder.
    const size_t slash = path.find_last_of("\\/");
    return folder + "/" + path.substr(slash + 1);
}

void CreateExportLog(const char* path)
{
    if (!path || !*path)
        return;
    LogState& s = State();
    s.logPath = ExportLogHostPath(path);
    path = s.logPath.c_str();
    if (FILE* f = HostOpen(path, "w"))
        std::fclose(f);
    else
        ShowExportError("Can't create log file %s", path);
    AppendLogLine("-- ZMF Export Log -------------------------------------------------------");
}

void AppendLogLine(const char* format, ...)
{
    LogState& s = State();
    if (s.logPath.empty())
        return;
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    FILE* f = HostOpen(s.logPath.c_str(), "a");
    if (!f)
        return;
    std::fputs(text.c_str(), f);
    std::fputc('\n', f);
    std::fflush(f);
    std::fclose(f);
}

// No file stays open between lines, so forgetting the path is enough to stop logging.
void CloseExportLog() { State().logPath.clear(); }
const std::string& ExportLogPath() { return State().logPath; }

const std::vector<std::string>& ExportMessages() { return State().messages; }
size_t ExportMessageCapacity() { return State().capacity; }

void ClearMessageList()
{
    LogState& s = State();
    s.messages.clear();
    s.messages.shrink_to_fit();
    s.capacity = 0;
}

void RegisterErrorListTemplate() { ListWindow().RegisterTemplate(); }

void ShowErrorList() { ListWindow().Show(ExportMessages()); }

ErrorListDialog* GetErrorListDialog() { return ListWindow().Get(); }

void CloseErrorList() { ListWindow().Close(); }

}  // namespace Zint::ZintModel
