#include "ZintModel/ExportLog.h"

#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/MessageBox.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace Zint::ZintModel {

namespace {

constexpr size_t kBufferSize = 1024;  // a message longer than this is cut
constexpr size_t kListStep = 1000;
// List box styles the UI layer does not name.
constexpr uint32_t kLbsUseTabStops = 0x0080;
constexpr uint32_t kLbsDisableNoScroll = 0x1000;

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
    if (s.messages.size() == s.capacity)
        s.capacity += kListStep;
    s.messages.reserve(s.capacity);
    s.messages.push_back(text);
    AppendLogLine("%s", text.c_str());
}

std::unique_ptr<ErrorListDialog>& ListDialog()
{
    static std::unique_ptr<ErrorListDialog> s_dialog;
    return s_dialog;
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
    ExportWarning("Fatal Error: %s", text.c_str());
    State().fatal = true;
}

bool IsExportFatal() { return State().fatal; }
void ClearExportFatal() { State().fatal = false; }
bool IsWarningCollectionOn() { return State().collecting; }
void SetWarningCollection(bool on) { State().collecting = on; }

void CreateExportLog(const char* path)
{
    if (!path || !*path)
        return;
    LogState& s = State();
    s.logPath = path;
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

void RegisterErrorListTemplate()
{
    if (gui::FindDialogTemplate(ErrorListDialog::kTemplateId))
        return;
    gui::DialogTemplate t;
    t.id = ErrorListDialog::kTemplateId;
    t.caption = "Errors & warnings:";
    t.rect = {0, 0, 407, 141};
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.Add(ErrorListDialog::kList, gui::ControlKind::ListBox, "", {7, 7, 400, 114},
          LBS_NOTIFY | kLbsUseTabStops | LBS_NOINTEGRALHEIGHT | kLbsDisableNoScroll | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP);
    t.Add(IDOK, gui::ControlKind::DefPushButton, "Close", {350, 120, 400, 134}, WS_TABSTOP);
    gui::RegisterDialogTemplate(std::move(t));
}

ErrorListDialog::ErrorListDialog() : gui::Dialog(kTemplateId, nullptr) {}

bool ErrorListDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    auto* list = GetControl<gui::ListBox>(kList);
    if (list) {
        list->ResetContent();
        for (const std::string& m : ExportMessages())
            list->AddString(m);
    }
    return true;
}

std::vector<std::string> ErrorListDialog::Lines() const
{
    std::vector<std::string> out;
    if (auto* list = GetControl<gui::ListBox>(kList))
        for (int i = 0; i < list->GetCount(); ++i)
            out.push_back(list->GetText(i));
    return out;
}

void ShowErrorList()
{
    if (ExportMessages().empty())
        return;
    CloseErrorList();
    RegisterErrorListTemplate();
    auto dialog = std::make_unique<ErrorListDialog>();
    if (!dialog->Create(ErrorListDialog::kTemplateId, gui::Dialog::GetDefaultOwner()))
        return;
    dialog->ShowWindow(SW_SHOW);
    dialog->UpdateWindow();
    ListDialog() = std::move(dialog);
}

ErrorListDialog* GetErrorListDialog()
{
    ErrorListDialog* d = ListDialog().get();
    return d && d->IsWindow() ? d : nullptr;
}

void CloseErrorList()
{
    auto& d = ListDialog();
    if (d && d->IsWindow())
        d->DestroyWindow();
    d.reset();
}

}  // namespace Zint::ZintModel
