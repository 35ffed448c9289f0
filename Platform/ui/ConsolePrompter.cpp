/*
 * Answers modal elements from queued text or input lines and echoes the outcome. The overrides for
 * message boxes, pickers, popup menus and dialogs note the log length, hand the element to
 * ScriptedPrompter, then print the log entries added meanwhile. Next supplies the answers, trying
 * the base class first, then m_raw, then, except for dialogs, one line of input. Shown dialogs are
 * also remembered by id, so that TopDialog can find the innermost one still open.
 */
#include "Platform/ui/ConsolePrompter.h"

#include "Platform/ui/Dialog.h"
#include "Platform/ui/Menu.h"

namespace Zint::gui {

ConsolePrompter::ConsolePrompter(std::ostream& out, ReadLine readLine, Unread unread, bool interactive)
    : m_out(out), m_read(std::move(readLine)), m_unread(std::move(unread)), m_interactive(interactive) {}

Dialog* ConsolePrompter::TopDialog() const {
    // Ids are appended and never removed, so the list also holds finished dialogs. Each id is
    // looked up afresh, and one that no longer yields an open modal dialog is passed over.
    for (auto it = m_dialogs.rbegin(); it != m_dialogs.rend(); ++it) {
        auto* d = dynamic_cast<Dialog*>(Window::FromId(*it));
        if (d && d->IsModal() && !d->HasEnded()) return d;
    }
    return nullptr;
}

bool ConsolePrompter::Next(Kind kind, uint32_t dialogId, Answer& out) {
    if (ScriptedPrompter::Next(kind, dialogId, out)) return true;
    if (kind == Kind::Dialog) {
        // A queued answer for a dialog is a button name or id; anything else is left for later.
        if (m_raw.empty()) return false;
        // The text is popped only once accepted, so a refused one stays at the front for a later
        // element.
        if (!AnswerText(kind, m_raw.front())) return false;
        m_raw.pop_front();
        return ScriptedPrompter::Next(kind, dialogId, out);
    }
    std::string text;
    if (!m_raw.empty()) {
        text = m_raw.front();
        m_raw.pop_front();
    } else {
        if (m_interactive) m_out << "? " << KindName(kind) << ": " << std::flush;
        std::optional<std::string> line = m_read ? m_read() : std::nullopt;
        if (!line) return false;
        // The view points into line, which must outlive it. Trimming serves only the matching
        // below.
        std::string_view l = *line;
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        // The seven characters include the space: "answer yes" gives "yes", while a lone "answer"
        // does not match.
        if (l.substr(0, 7) == "answer ") text = std::string(l.substr(7));
        else if (m_interactive) text = std::string(l);
        else {
            // Hands back the untrimmed line, so a command meant for the front end is not lost.
            m_unread(*line);
            return false;
        }
    }
    // By now the text has left its queue or the input, so a refused answer is used up.
    if (!AnswerText(kind, text)) {
        m_out << "error: '" << text << "' does not answer a " << KindName(kind) << "\n";
        return false;
    }
    return ScriptedPrompter::Next(kind, dialogId, out);
}

void ConsolePrompter::Report(size_t logBefore) {
    for (size_t i = logBefore; i < Log().size(); ++i) m_out << "[" << Log()[i] << "]\n";
    m_out << std::flush;
}

int ConsolePrompter::MessageBox(const MessageBoxRequest& r) {
    const size_t before = Log().size();
    if (m_interactive) {
        m_out << r.caption << " " << r.text << " [";
        const auto buttons = MessageBoxButtons(r.style);
        for (size_t i = 0; i < buttons.size(); ++i) m_out << (i ? "/" : "") << ButtonName(buttons[i]);
        m_out << "]\n";
    }
    const int answer = ScriptedPrompter::MessageBox(r);
    Report(before);
    return answer;
}

bool ConsolePrompter::FileDialog(FileDialogRequest& r) {
    const size_t before = Log().size();
    const bool ok = ScriptedPrompter::FileDialog(r);
    Report(before);
    return ok;
}

bool ConsolePrompter::PickFolder(FolderRequest& r) {
    const size_t before = Log().size();
    const bool ok = ScriptedPrompter::PickFolder(r);
    Report(before);
    return ok;
}

uint32_t ConsolePrompter::TrackPopupMenu(const PopupRequest& r) {
    const size_t before = Log().size();
    if (m_interactive && r.menu) {
        for (int i = 0; i < r.menu->GetItemCount(); ++i) {
            const MenuItem* it = r.menu->GetItem(i);
            // Submenus are skipped whole; their items are not listed.
            if (it->separator || it->popup) continue;
            m_out << "  " << it->id << " " << Menu::PlainText(it->text) << (it->enabled ? "" : " (disabled)") << (it->checked ? " *" : "")
                  << "\n";
        }
    }
    const uint32_t id = ScriptedPrompter::TrackPopupMenu(r);
    Report(before);
    return id;
}

bool ConsolePrompter::TrackRubberBand(RubberBandRequest& r) {
    const size_t before = Log().size();
    const bool ok = ScriptedPrompter::TrackRubberBand(r);
    Report(before);
    return ok;
}

bool ConsolePrompter::ChooseColor(ColorRequest& r) {
    const size_t before = Log().size();
    const bool ok = ScriptedPrompter::ChooseColor(r);
    Report(before);
    return ok;
}

void ConsolePrompter::DialogShown(Dialog& d) {
    const size_t before = Log().size();
    // Recorded before the base call, so TopDialog can already find this dialog while that call
    // runs.
    m_dialogs.push_back(d.GetId());
    m_out << "[dialog " << d.GetTemplateId() << " '" << d.GetWindowText() << "' open]\n";
    // Left open, the dialog reads the lines that follow (set, click, answer).
    ScriptedPrompter::DialogShown(d);
    Report(before);
}

} // namespace Zint::gui
