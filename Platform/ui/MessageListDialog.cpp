/*
 * Builds a dialog from a template registered in code, fills its list box when it opens, and
 * manages one such window at a time. MessageListWindow::Show closes the earlier dialog, makes sure
 * the template exists and only then creates the new one.
 */
#include "Platform/ui/MessageListDialog.h"

#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"
#include "Platform/win32/MessageBox.h"

namespace Zint::gui {

namespace {
// List box styles the layer does not name.
constexpr uint32_t kLbsUseTabStops = 0x0080;
constexpr uint32_t kLbsDisableNoScroll = 0x1000;
} // namespace

void RegisterMessageListTemplate(uint32_t templateId, uint32_t listId, const char* caption)
{
    // The first registration of an id wins; a later call with another caption changes nothing.
    if (FindDialogTemplate(templateId))
        return;
    DialogTemplate t;
    t.id = templateId;
    t.caption = caption;
    t.rect = {0, 0, 407, 141};
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    // Rectangles are left, top, right, bottom: the list ends at 400 in a width of 407, leaving the
    // same margin of 7 as on the left.
    t.Add(listId, ControlKind::ListBox, "", {7, 7, 400, 114},
          LBS_NOTIFY | kLbsUseTabStops | LBS_NOINTEGRALHEIGHT | kLbsDisableNoScroll | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP);
    t.Add(IDOK, ControlKind::DefPushButton, "Close", {350, 120, 400, 134}, WS_TABSTOP);
    RegisterDialogTemplate(std::move(t));
}

MessageListDialog::MessageListDialog(uint32_t templateId, uint32_t listId, std::vector<std::string> lines)
    : Dialog(templateId, nullptr), m_listId(listId), m_lines(std::move(lines))
{
}

bool MessageListDialog::OnInitDialog()
{
    Dialog::OnInitDialog();
    if (auto* list = GetControl<ListBox>(m_listId)) {
        list->ResetContent();
        for (const std::string& m : m_lines)
            list->AddString(m);
    }
    return true;
}

std::vector<std::string> MessageListDialog::Lines() const
{
    std::vector<std::string> out;
    if (auto* list = GetControl<ListBox>(m_listId))
        for (int i = 0; i < list->GetCount(); ++i)
            out.push_back(list->GetText(i));
    return out;
}

void MessageListWindow::Show(const std::vector<std::string>& lines)
{
    // Returning before Close() leaves a list that is already open on screen.
    if (lines.empty())
        return;
    Close();
    RegisterTemplate();
    auto dialog = std::make_unique<MessageListDialog>(m_templateId, m_listId, lines);
    if (!dialog->Create(m_templateId, Dialog::GetDefaultOwner()))
        return;
    dialog->ShowWindow(SW_SHOW);
    dialog->UpdateWindow();
    // Stored only after creation succeeded, so a failed Show leaves no dialog held.
    m_dialog = std::move(dialog);
}

MessageListDialog* MessageListWindow::Get() const
{
    MessageListDialog* d = m_dialog.get();
    // When the user closes the window the dialog object stays in m_dialog, so the window itself
    // has to be tested too.
    return d && d->IsWindow() ? d : nullptr;
}

void MessageListWindow::Close()
{
    if (m_dialog && m_dialog->IsWindow())
        m_dialog->DestroyWindow();
    m_dialog.reset();
}

} // namespace Zint::gui
