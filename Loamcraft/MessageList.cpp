#include "Loamcraft/MessageList.h"

#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"
#include "Platform/win32/MessageBox.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace Zint::Loamcraft {

namespace {

constexpr size_t kMessageBuffer = 520;
constexpr size_t kListStep = 1000;
constexpr uint32_t kLbsUseTabStops = 0x0080;

struct ListState {
    std::vector<std::string> messages;
    size_t capacity = kListStep;
};

ListState& State()
{
    static ListState s_state;
    return s_state;
}

std::unique_ptr<ErrorListDialog>& ListDialog()
{
    static std::unique_ptr<ErrorListDialog> s_dialog;
    return s_dialog;
}

}  // namespace

void ExportWarning(const char* format, ...)
{
    char buf[kMessageBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    ListState& s = State();
    if (s.messages.size() >= s.capacity)
        s.capacity += kListStep;
    s.messages.reserve(s.capacity);
    s.messages.emplace_back(buf);
}

const std::vector<std::string>& ExportMessages() { return State().messages; }
size_t ExportMessageCapacity() { return State().capacity; }

void ClearMessageList()
{
    ListState& s = State();
    std::vector<std::string>().swap(s.messages);
    s.capacity = 0;
}

void RegisterErrorListTemplate()
{
    if (gui::FindDialogTemplate(ErrorListDialog::kTemplateId))
        return;
    gui::DialogTemplate t;
    t.id = ErrorListDialog::kTemplateId;
    t.caption = "Errors & Warnings:";
    t.rect = {0, 0, 407, 141};
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER;
    t.Add(ErrorListDialog::kList, gui::ControlKind::ListBox, "", {7, 7, 400, 114},
          LBS_NOTIFY | kLbsUseTabStops | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP);
    t.Add(IDOK, gui::ControlKind::DefPushButton, "Close", {350, 120, 400, 134}, WS_TABSTOP);
    gui::RegisterDialogTemplate(std::move(t));
}

ErrorListDialog::ErrorListDialog() : gui::Dialog(kTemplateId, nullptr) {}

bool ErrorListDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    if (auto* list = GetControl<gui::ListBox>(kList)) {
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
    if (ListDialog() && ListDialog()->IsWindow())
        ListDialog()->DestroyWindow();
    ListDialog().reset();
}

}  // namespace Zint::Loamcraft
