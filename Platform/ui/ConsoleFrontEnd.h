#pragma once
// The console front end: drives the headless program from lines of text (standard input or a
// script file). One line a turn, read whenever the event loop has nothing else to do:
//
//   cmd <id or name>              a command to the main frame (menu item text, or a registered name)
//   key <chord>                   a key chord to the focus (or the view): "Ctrl+Alt+B", "F3", "Delete"
//   type <text>                   typed characters
//   mouse <left|right|middle> <down|up|click|dbl> <x> <y> [shift] [ctrl]   in view coordinates
//   move <x> <y> [shift] [ctrl]   wheel <delta> <x> <y>
//   drag <x0> <y0> <x1> <y1> [shift] [ctrl]   a left-button rubber band from one point to the other
//   answer <text>                 the answer of the next modal element, or the button of the open dialog
//   set <id> <text>  click <id>  check <id> <0|1>  select <id> <text>     controls of the open dialog
//                                 (or of the main frame and its command panel); "<page title>/<id>"
//                                 names a control of one command-panel page, where ids repeat
//                                 ("set Objects/1030 ..."), or of a modeless window by its caption
//                                 ("click Material Editor:/1126"); a property grid takes
//                                 "set <id> Category/Name=value" and "Name..." (its row's button);
//                                 "set" moves a track bar to a number and chooses a drop-down
//                                 list's item of that text, "select" picks a tab by its text
//                                 or a tree's item by its path of texts ("Category/Item");
//                                 "check <id> Category/Item <0|1>" clicks a tree item's check box
//                                 when its state differs; "click <id> Row/Column" clicks a list
//                                 view's cell with the mouse (the row by a cell's text, the column
//                                 by its heading)
//   activate <id> <text>          double-clicks a row of a list (a list view's row by a cell's text,
//                                 the first column first) or a tree's item by its path of texts
//   con <line>                    a line for the program's console: a command and its arguments
//                                 ("con setv veg_paintseed 77" sets a variable)
//   lua <line>  (or "$ <line>")   a script line
//   screenshot <file.png>         the view's picture, through the render layer
//   size <w> <h>                  the main window resized so that its view is w x h pixels
//   wait <ms>                     lets time pass (timers fire)
//   close                         closes the main frame;  echo <text>;  # comment
//   dump                          the window tree, with list and tree items, list view cells, check
//                                 states and grid rows
//   task <line>                   a line for the long task now running: read at its progress
//                                 window's pumps, where "set", "click" and "check" address that window
//
// While a long task runs, its progress window's pumps read ahead: the "task" lines that come next run
// inside the task, one at each pump; the first other line waits for the task to end. The window's
// texts are printed as "[task] ..." lines as they change. At the end of the input a modal dialog still
// open is cancelled (innermost first), then the main frame is closed as a user would; questions the
// close asks are cancelled.
#include "Platform/ui/ConsolePrompter.h"
#include "Platform/ui/EventLoop.h"

#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Zint::gui {

class ManualClock;
class ListCtrl;
class TreeCtrl;
class Window;

// Finds "-console [file]" on a command line: the file ("-" for standard input when none follows),
// and whether the input is a terminal. True when a console should run: a file (or "-") was named,
// or standard input is not a terminal.
bool ParseConsoleArgs(int argc, char** argv, std::string& inputFile, bool& interactive);

class ConsoleFrontEnd : public IEventSource {
public:
    struct Handlers {
        std::function<void(std::string_view line)> consoleLine;
        // Whether a "con" line's first word names a console command; a line that names none is an
        // error here (the console itself would drop it without a word).
        std::function<bool(std::string_view name)> isConsoleCommand;
        std::function<void(std::string_view line)> scriptLine;
        // Writes the view's picture; false with a reason when it cannot.
        std::function<bool(const std::string& path, std::string& error)> screenshot;
        // Command names beyond the menu texts ("SelectObjects" -> 32799).
        std::function<std::optional<uint32_t>(std::string_view name)> resolveCommand;
        // The window that takes commands (default: the application's main frame) and the view that
        // takes mouse input (default: the main frame's active view).
        std::function<Window*()> mainWindow;
        std::function<Window*()> viewWindow;
    };

    // `interactive` for a terminal: modal elements print their question and take bare answers.
    ConsoleFrontEnd(std::istream& in, std::ostream& out, bool interactive = false);
    ~ConsoleFrontEnd() override;

    void SetHandlers(Handlers handlers) { m_handlers = std::move(handlers); }
    // A manual clock that "wait" moves on (else "wait" waits on the loop's clock).
    void SetManualClock(ManualClock* clock) { m_clock = clock; }
    // For a program the input drives alone: when the close at the end of the input is refused (a
    // question left unanswered is cancelled), the program quits instead of running on with nothing
    // more to come.
    void SetQuitWhenCloseRefused(bool on) { m_quitWhenCloseRefused = on; }

    // Becomes the loop's input and the prompter; Uninstall (or the destructor) puts the previous back.
    void Install();
    void Uninstall();

    bool Pump(EventLoop& loop) override;
    bool Poll(EventLoop& loop) override;
    void ShowTaskText(std::string_view text) override;
    // Runs one line; false (with the error written) when it is not understood.
    bool ExecuteLine(std::string_view line);

    ConsolePrompter& Prompter() { return *m_prompter; }
    int Errors() const { return m_errors; }
    int LineNumber() const { return m_lineNo; }

private:
    std::optional<std::string> ReadLine();
    void Unread(std::string line) { m_pushback.push_back(std::move(line)); }
    bool Fail(const std::string& why);
    Window* MainWindow() const;
    Window* ViewWindow() const;
    Window* ControlTarget() const;
    void Dump(Window& w, int depth);
    bool CheckTreeItem(TreeCtrl& tree, std::string_view rest);
    bool ClickListCell(ListCtrl& list, std::string_view rest);

    std::istream& m_in;
    std::ostream& m_out;
    bool m_interactive;
    Handlers m_handlers;
    ManualClock* m_clock = nullptr;
    std::unique_ptr<ConsolePrompter> m_prompter;
    std::vector<std::string> m_pushback;
    int m_lineNo = 0;
    int m_errors = 0;
    bool m_closeSent = false;
    bool m_quitSent = false;
    bool m_quitWhenCloseRefused = false;
    bool m_installed = false;
    IEventSource* m_prevSource = nullptr;
    IPrompter* m_prevPrompter = nullptr;
};

} // namespace Zint::gui
