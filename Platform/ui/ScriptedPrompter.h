#pragma once
// A prompter that answers from a queue given in advance, in order, and records every element it was
// asked. An element whose queued answer is of another kind, or that finds the queue empty, gets its
// cancel answer and is listed in Unanswered().
#include "Platform/ui/Prompt.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace Zint::gui {

class ScriptedPrompter : public IPrompter {
public:
    enum class Kind : uint8_t { MessageBox, File, Folder, Menu, RubberBand, Dialog, Color };
    // A dialog answer works on the open dialog (fill fields, click) and returns the button to press,
    // or 0 to leave the dialog open for the input that follows.
    using DialogAnswer = std::function<int(Dialog&)>;

    ScriptedPrompter& AnswerMessageBox(int button);
    ScriptedPrompter& AnswerFile(std::vector<std::string> paths); // empty: Cancel
    ScriptedPrompter& AnswerFolder(std::string path);             // empty: Cancel
    ScriptedPrompter& AnswerMenu(uint32_t commandId);             // 0: dismissed
    ScriptedPrompter& AnswerRubberBand(Rect rect, bool cancelled = false);
    // Red in the low byte, then green and blue.
    ScriptedPrompter& AnswerColor(uint32_t color, bool cancelled = false);
    // `dialogId` 0 accepts any dialog.
    ScriptedPrompter& AnswerDialog(uint32_t dialogId, DialogAnswer answer);
    ScriptedPrompter& AnswerDialog(uint32_t dialogId, int button);
    // Answers given as text: "yes", "cancel", a path ("a|b" for several), a command id, "x0 y0 x1 y1",
    // a button name or id for a dialog, "r,g,b" for a colour. False when the text fits no kind.
    bool AnswerText(Kind kind, std::string_view text);
    static const char* KindName(Kind kind);

    size_t Pending() const { return m_queue.size(); }
    void Clear() { m_queue.clear(); }
    // Every element shown, as "message box 'caption' 'text' -> yes", "dialog 143 -> ok", ...
    const std::vector<std::string>& Log() const { return m_log; }
    const std::vector<std::string>& Unanswered() const { return m_unanswered; }
    const std::vector<MessageBoxRequest>& MessageBoxes() const { return m_boxes; }
    const std::vector<FileDialogRequest>& FileDialogs() const { return m_files; }
    int Beeps() const { return m_beeps; }

    int MessageBox(const MessageBoxRequest& request) override;
    bool FileDialog(FileDialogRequest& request) override;
    bool PickFolder(FolderRequest& request) override;
    uint32_t TrackPopupMenu(const PopupRequest& request) override;
    bool TrackRubberBand(RubberBandRequest& request) override;
    bool ChooseColor(ColorRequest& request) override;
    void DialogShown(Dialog& dialog) override;
    void Beep(unsigned) override { ++m_beeps; }

protected:
    struct Answer {
        Kind kind = Kind::MessageBox;
        int button = 0;
        std::vector<std::string> paths;
        uint32_t id = 0;
        Rect rect;
        bool cancelled = false;
        DialogAnswer dialog;
    };
    // Takes the next answer when it is of `kind` (and for dialogs fits the id); a hook for
    // subclasses that fetch answers on demand.
    virtual bool Next(Kind kind, uint32_t dialogId, Answer& out);
    void Note(std::string line) { m_log.push_back(std::move(line)); }
    void Miss(std::string what);

private:
    std::deque<Answer> m_queue;
    std::vector<std::string> m_log, m_unanswered;
    std::vector<MessageBoxRequest> m_boxes;
    std::vector<FileDialogRequest> m_files;
    int m_beeps = 0;
};

} // namespace Zint::gui
