/*
 * Answers the toolkit's prompts from a queue filled beforehand instead of from a user. The Answer
 * functions append entries, directly or through AnswerText, and each prompt takes the front entry
 * through Next if its kind fits. A prompt that finds no fitting entry is recorded as unanswered
 * and leaves the queue as it was, so the order of the answers must follow the order of the
 * prompts. Most prompts then report a cancel, but a dialog stays open, because its answer acts on
 * the live dialog rather than returning a result.
 */
#include "Platform/ui/ScriptedPrompter.h"

#include "Platform/ui/Dialog.h"
#include "Platform/ui/Menu.h"

#include <charconv>
#include <sstream>

namespace Zint::gui {

namespace {
// Accepts a number only when it fills the whole text apart from spaces around it: " 12 " passes,
// "12x" and an empty text fail. After a failure v may still have been written, as with "12x", so
// use it only on true.
bool ParseInt(std::string_view s, long long& v) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}
} // namespace

const char* ScriptedPrompter::KindName(Kind kind) {
    switch (kind) {
    case Kind::MessageBox: return "message box";
    case Kind::File: return "file dialog";
    case Kind::Folder: return "folder picker";
    case Kind::Menu: return "popup menu";
    case Kind::RubberBand: return "rubber band";
    case Kind::Dialog: return "dialog";
    case Kind::Color: return "colour dialog";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

ScriptedPrompter& ScriptedPrompter::AnswerMessageBox(int button) {
    Answer a;
    a.kind = Kind::MessageBox;
    a.button = button;
    m_queue.push_back(std::move(a));
    return *this;
}

ScriptedPrompter& ScriptedPrompter::AnswerFile(std::vector<std::string> paths) {
    Answer a;
    a.kind = Kind::File;
    a.paths = std::move(paths);
    // An empty list stands for cancel. This reads a.paths because the parameter has already been
    // moved from.
    a.cancelled = a.paths.empty();
    m_queue.push_back(std::move(a));
    return *this;
}

ScriptedPrompter& ScriptedPrompter::AnswerFolder(std::string path) {
    Answer a;
    a.kind = Kind::Folder;
    // Tested before the move below empties the parameter.
    a.cancelled = path.empty();
    a.paths.push_back(std::move(path));
    m_queue.push_back(std::move(a));
    return *this;
}

// The id is checked against the menu when the popup is tracked, not here; 0 ends as no choice.
ScriptedPrompter& ScriptedPrompter::AnswerMenu(uint32_t commandId) {
    Answer a;
    a.kind = Kind::Menu;
    a.id = commandId;
    m_queue.push_back(std::move(a));
    return *this;
}

ScriptedPrompter& ScriptedPrompter::AnswerRubberBand(Rect rect, bool cancelled) {
    Answer a;
    a.kind = Kind::RubberBand;
    a.rect = rect;
    a.cancelled = cancelled;
    m_queue.push_back(std::move(a));
    return *this;
}

ScriptedPrompter& ScriptedPrompter::AnswerColor(uint32_t color, bool cancelled) {
    Answer a;
    a.kind = Kind::Color;
    // Keeps the three colour bytes and drops the top one.
    a.id = color & 0xFFFFFF;
    a.cancelled = cancelled;
    m_queue.push_back(std::move(a));
    return *this;
}

// A dialogId of 0 fits whichever dialog comes next. The callback runs in DialogShown and returns
// the button to press, or 0 to leave the dialog open.
ScriptedPrompter& ScriptedPrompter::AnswerDialog(uint32_t dialogId, DialogAnswer answer) {
    Answer a;
    a.kind = Kind::Dialog;
    a.id = dialogId;
    a.dialog = std::move(answer);
    m_queue.push_back(std::move(a));
    return *this;
}

ScriptedPrompter& ScriptedPrompter::AnswerDialog(uint32_t dialogId, int button) {
    return AnswerDialog(dialogId, [button](Dialog&) { return button; });
}

// Queues one answer from its text form, or returns false and queues nothing. The exact word
// "cancel" is handled here for files, folders, menus, rubber bands and colours; message boxes and
// dialogs pass their text to ButtonFromName first.
bool ScriptedPrompter::AnswerText(Kind kind, std::string_view text) {
    long long v = 0;
    const bool cancel = text == "cancel";
    switch (kind) {
    case Kind::MessageBox: {
        int b = ButtonFromName(text);
        // A negative value means the name was not recognised, so the text is tried as a number.
        if (b < 0 && ParseInt(text, v)) b = static_cast<int>(v);
        if (b < 0) return false;
        AnswerMessageBox(b);
        return true;
    }
    case Kind::File: {
        std::vector<std::string> paths;
        if (!cancel) {
            size_t pos = 0;
            // "a.txt|b.txt" gives two paths. Empty pieces are dropped, so a text of bars alone
            // gives no paths and counts as cancel.
            while (pos <= text.size()) {
                const size_t bar = text.find('|', pos);
                std::string_view p = text.substr(pos, bar == std::string_view::npos ? std::string_view::npos : bar - pos);
                if (!p.empty()) paths.emplace_back(p);
                if (bar == std::string_view::npos) break;
                pos = bar + 1;
            }
        }
        AnswerFile(std::move(paths));
        return true;
    }
    case Kind::Folder: AnswerFolder(cancel ? std::string() : std::string(text)); return true;
    case Kind::Menu:
        if (cancel) return AnswerMenu(0), true;
        // The upper bound keeps the cast below from cutting the id down to a different command.
        if (!ParseInt(text, v) || v < 0 || v > UINT32_MAX) return false;
        AnswerMenu(static_cast<uint32_t>(v));
        return true;
    case Kind::RubberBand: {
        if (cancel) return AnswerRubberBand({}, true), true;
        std::istringstream in{std::string(text)};
        Rect r;
        // Takes left, top, right and bottom separated by white space, as in "10 20 110 70".
        if (!(in >> r.left >> r.top >> r.right >> r.bottom)) return false;
        AnswerRubberBand(r);
        return true;
    }
    case Kind::Color: {
        if (cancel) return AnswerColor(0, true), true;
        long long rgb[3] = {};
        size_t pos = 0;
        for (int i = 0; i < 3; ++i) {
            // The third part runs to the end of the text, so a fourth value makes ParseInt fail.
            const size_t comma = i < 2 ? text.find(',', pos) : text.size();
            if (comma == std::string_view::npos || !ParseInt(text.substr(pos, comma - pos), rgb[i]) || rgb[i] < 0 || rgb[i] > 255)
                return false;
            pos = comma + 1;
        }
        // Red goes in the low byte: "255,128,0" becomes 255 + 128 * 256 = 33023, or 0x0080FF.
        AnswerColor(static_cast<uint32_t>(rgb[0] | (rgb[1] << 8) | (rgb[2] << 16)));
        return true;
    }
    case Kind::Dialog: {
        int b = ButtonFromName(text);
        // 0 is refused because DialogShown takes it as leaving the dialog open.
        if (b < 0 && ParseInt(text, v) && v > 0 && v <= 0xFFFF) b = static_cast<int>(v);
        if (b < 0) return false;
        // The text form names no dialog, so the answer fits the next one whatever its id.
        AnswerDialog(0, b);
        return true;
    }
    }
    return false;
}

// Looks at the front entry alone and does not search further back. On false neither the queue nor
// out is changed, so one entry of the wrong kind holds up those behind it until a matching prompt
// comes.
bool ScriptedPrompter::Next(Kind kind, uint32_t dialogId, Answer& out) {
    if (m_queue.empty()) return false;
    const Answer& a = m_queue.front();
    if (a.kind != kind || (kind == Kind::Dialog && a.id != 0 && a.id != dialogId)) return false;
    out = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

void ScriptedPrompter::Miss(std::string what) {
    // Naming the waiting kind shows where script and program went out of step, for example "rubber
    // band (next answer is for a file dialog)".
    if (!m_queue.empty()) what += std::string(" (next answer is for a ") + KindName(m_queue.front().kind) + ")";
    m_unanswered.push_back(what);
    Note(what + " -> cancel");
}

int ScriptedPrompter::MessageBox(const MessageBoxRequest& r) {
    // Recorded before the queue is consulted, so unanswered boxes are kept too.
    m_boxes.push_back(r);
    Answer a;
    const std::string what = "message box '" + r.caption + "' '" + r.text + "'";
    if (!Next(Kind::MessageBox, 0, a)) {
        Miss(what);
        // The cancel result depends on which buttons the box's style offers.
        return CancelButton(r.style);
    }
    Note(what + " -> " + ButtonName(a.button));
    return a.button;
}

bool ScriptedPrompter::FileDialog(FileDialogRequest& r) {
    // The copy is taken before r.paths is filled in, so it holds the request as it arrived.
    m_files.push_back(r);
    Answer a;
    const std::string what = std::string(r.open ? "open" : "save") + " file dialog '" + r.title + "'";
    if (!Next(Kind::File, 0, a)) {
        Miss(what);
        return false;
    }
    // Must come before the paths are moved into the request. An answer that is not cancelled has
    // at least one path, so front() is valid.
    Note(what + " -> " + (a.cancelled ? "cancel" : a.paths.front()));
    if (a.cancelled) return false;
    r.paths = std::move(a.paths);
    return true;
}

bool ScriptedPrompter::PickFolder(FolderRequest& r) {
    Answer a;
    const std::string what = "folder picker '" + r.title + "'";
    if (!Next(Kind::Folder, 0, a)) {
        Miss(what);
        return false;
    }
    Note(what + " -> " + (a.cancelled ? "cancel" : a.paths.front()));
    // On cancel r.path keeps the value the caller gave it.
    if (a.cancelled) return false;
    r.path = a.paths.front();
    return true;
}

uint32_t ScriptedPrompter::TrackPopupMenu(const PopupRequest& r) {
    Answer a;
    const std::string what = "popup menu";
    if (!Next(Kind::Menu, 0, a)) {
        Miss(what);
        return 0;
    }
    // Only an enabled command item of the popup can be chosen.
    const MenuItem* item = r.menu ? r.menu->FindCommand(a.id) : nullptr;
    // An id that is missing from the menu or disabled gives 0, yet its answer has been used up.
    const uint32_t chosen = item && item->enabled ? a.id : 0;
    Note(what + " -> " + std::to_string(chosen));
    return chosen;
}

bool ScriptedPrompter::TrackRubberBand(RubberBandRequest& r) {
    Answer a;
    if (!Next(Kind::RubberBand, 0, a)) {
        Miss("rubber band");
        return false;
    }
    Note(a.cancelled ? "rubber band -> cancel" : "rubber band -> rect");
    // The result is written only for an accepted rectangle.
    if (a.cancelled) return false;
    r.result = a.rect;
    return true;
}

bool ScriptedPrompter::ChooseColor(ColorRequest& r) {
    Answer a;
    if (!Next(Kind::Color, 0, a)) {
        Miss("colour dialog");
        return false;
    }
    if (a.cancelled) {
        Note("colour dialog -> cancel");
        return false;
    }
    r.color = a.id;
    // Logs red, green and blue in the order AnswerText reads them.
    Note("colour dialog -> " + std::to_string(a.id & 0xFF) + "," + std::to_string((a.id >> 8) & 0xFF) + "," +
         std::to_string((a.id >> 16) & 0xFF));
    return true;
}

void ScriptedPrompter::DialogShown(Dialog& d) {
    Answer a;
    const std::string what = "dialog " + std::to_string(d.GetTemplateId());
    if (!Next(Kind::Dialog, d.GetTemplateId(), a)) {
        // Left to the input; without any the dialog is cancelled when its loop runs dry.
        m_unanswered.push_back(what + " (no answer queued)");
        // Miss is not used here because it would log a cancel, while the dialog in fact stays
        // open.
        Note(what + " -> left open");
        return;
    }
    // Taken before the callback, which may destroy the dialog and leave d dangling.
    const WindowId id = d.GetId();
    const int button = a.dialog ? a.dialog(d) : 0;
    Note(what + " -> " + (button ? std::to_string(button) : std::string("left open")));
    // The id lookup comes before any use of d, so a destroyed dialog is not touched. One that the
    // callback has already ended gets no second button press.
    if (button && Window::FromId(id) == &d && !d.HasEnded()) d.PressButton(static_cast<uint32_t>(button));
}

} // namespace Zint::gui
