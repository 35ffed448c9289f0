#pragma once
// A modeless window that lists message lines (an export's warnings) in one list box, with a "Close"
// button (IDOK); Close and the close box end it. It keeps copies of the lines it was given, so the
// list they came from may be emptied while it is open. MessageListWindow keeps a module's one list.
#include "Platform/ui/Dialog.h"

#include <memory>
#include <string>
#include <vector>

namespace Zint::gui {

class MessageListDialog : public Dialog {
public:
    MessageListDialog(uint32_t templateId, uint32_t listId, std::vector<std::string> lines);
    bool OnInitDialog() override;
    void OnOK() override { DestroyWindow(); }
    void OnCancel() override { DestroyWindow(); }
    // The list box's lines.
    std::vector<std::string> Lines() const;

private:
    uint32_t m_listId;
    std::vector<std::string> m_lines;
};

// Registers the list's template (once) with its caption.
void RegisterMessageListTemplate(uint32_t templateId, uint32_t listId, const char* caption);

class MessageListWindow {
public:
    MessageListWindow(uint32_t templateId, uint32_t listId, const char* caption)
        : m_templateId(templateId), m_listId(listId), m_caption(caption)
    {
    }
    // Opens the list (owned by the default owner) with the lines, closing an earlier one; nothing for
    // no lines.
    void Show(const std::vector<std::string>& lines);
    // The list on screen, or null.
    MessageListDialog* Get() const;
    void Close();
    void RegisterTemplate() const { RegisterMessageListTemplate(m_templateId, m_listId, m_caption); }

private:
    uint32_t m_templateId, m_listId;
    const char* m_caption;
    std::unique_ptr<MessageListDialog> m_dialog;
};

} // namespace Zint::gui
