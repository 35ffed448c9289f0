#pragma once
// The prompter of a terminal or a script: a modal element takes the next queued answer, or reads
// the next input line when it is an answer ("answer yes", or a bare answer when interactive). Every
// element is written to the output with the answer it got; unanswered elements are cancelled.
#include "Platform/ui/EventLoop.h"
#include "Platform/ui/ScriptedPrompter.h"

#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace Zint::gui {

class ConsolePrompter : public ScriptedPrompter {
public:
    // `readLine` gives the next input line (null at the end); `unread` hands back a line that was
    // not an answer so that the input goes on with it.
    using ReadLine = std::function<std::optional<std::string>()>;
    using Unread = std::function<void(std::string)>;

    ConsolePrompter(std::ostream& out, ReadLine readLine, Unread unread, bool interactive);

    // An answer given before its element shows.
    void QueueAnswer(std::string text) { m_raw.push_back(std::move(text)); }
    // The modal dialog now on top (the innermost one still open), or null.
    Dialog* TopDialog() const;

    int MessageBox(const MessageBoxRequest& request) override;
    bool FileDialog(FileDialogRequest& request) override;
    bool PickFolder(FolderRequest& request) override;
    uint32_t TrackPopupMenu(const PopupRequest& request) override;
    bool TrackRubberBand(RubberBandRequest& request) override;
    bool ChooseColor(ColorRequest& request) override;
    void DialogShown(Dialog& dialog) override;

protected:
    bool Next(Kind kind, uint32_t dialogId, Answer& out) override;

private:
    void Report(size_t logBefore);
    std::ostream& m_out;
    ReadLine m_read;
    Unread m_unread;
    bool m_interactive;
    std::deque<std::string> m_raw;
    std::vector<WindowId> m_dialogs;
};

} // namespace Zint::gui
