// The export log: the warnings of one export in a message list, the optional log file they are also
// appended to, the fatal-error flag that makes an export fail, and the "Errors & warnings:" list
// dialog shown after an export (a modeless dialog of the UI layer that keeps copies of the texts).
#pragma once

#include "Platform/ui/MessageListDialog.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Zint::ZintModel {

// A message box owned by the active window, caption "Zint model export:", error icon.
void ShowExportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appended to the message list and to the log file, unless warning collection is off.
void ExportWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "Fatal Error: <text>" as a warning, and the fatal flag (set even with collection off).
void ExportFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool IsExportFatal();
void ClearExportFatal();
bool IsWarningCollectionOn();
void SetWarningCollection(bool on);

// The host file of a log path: a drive path ("c:\zmf_export.log", the default) names its file in the
// platform's log folder (GetLogFolder); any other path stays as it is.
std::string ExportLogHostPath(const std::string& path);
// Remembers the host path (even when the file cannot be made, which a message box reports), truncates
// the file and appends the header line. No path does nothing.
void CreateExportLog(const char* path);
// One line appended to the remembered log file (opened and closed for it); nothing without a path or
// when the file does not open.
void AppendLogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void CloseExportLog();
const std::string& ExportLogPath();

// The message list: the texts in order, and the room it has (1000 at first, 1000 more whenever it
// is full; none after ClearMessageList until the next message).
const std::vector<std::string>& ExportMessages();
size_t ExportMessageCapacity();
void ClearMessageList();

// Dialog 102: the messages in its list box 1001; "Close" (1) and the close box end it.
inline constexpr uint32_t kErrorListTemplate = 102;
inline constexpr uint32_t kErrorList = 1001;
using ErrorListDialog = gui::MessageListDialog;

// When the message list is not empty, opens dialog 102 (modeless, owned by the active window) with
// every message; an earlier list dialog still open is closed first. Nothing for an empty list.
void ShowErrorList();
// The list dialog on screen, or null.
ErrorListDialog* GetErrorListDialog();
void CloseErrorList();

// Registers dialog 102's template (done by ShowErrorList; the window front end needs it earlier).
void RegisterErrorListTemplate();

}  // namespace Zint::ZintModel
