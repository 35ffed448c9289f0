/*
 * Drives the user interface from lines of text, standing in the event loop as its event source.
 * Pump takes a line and hands it to ExecuteLine, which splits off a verb, finds the window or
 * control it concerns and acts on it as a user would; Poll runs lines that begin with "task" and
 * puts others back. The prompter draws its answers from the same lines, so ReadLine and the
 * push-back are shared by all three. Install must come before the loop can ask for lines, and
 * Uninstall puts the earlier source and prompter back.
 */
#include "Platform/ui/ConsoleFrontEnd.h"
#include "Platform/ui/TreeCtrl.h"
#include "Platform/ui/EventLoop.h"

#include "Platform/ui/App.h"
#include "Platform/ui/Clock.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/InputSynth.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/ItemList.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/PropertyGrid.h"
#include "Platform/ui/RolloutContainer.h"
#include "Platform/ui/ListCtrl.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Resources.h"
#include "Platform/ui/TabCtrl.h"
#include "Platform/ui/View.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <sstream>

#include <unistd.h>

namespace Zint::gui {

namespace {

// 65536 characters; the rest of a longer line is dropped, not read as a further line.
constexpr size_t kMaxLine = 64 * 1024;

// The result views the caller's characters, so it lives no longer than they do. Carriage returns
// count as blanks, which lets files with CR LF line ends work.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Splits off the first word.
std::string_view Word(std::string_view& rest) {
    // "  cmd  Save As " gives "cmd" and leaves "Save As" in rest. When nothing is left the word is
    // empty, which is how the loops over modifiers find their end.
    rest = Trim(rest);
    size_t n = 0;
    while (n < rest.size() && rest[n] != ' ' && rest[n] != '\t') ++n;
    std::string_view w = rest.substr(0, n);
    rest = Trim(rest.substr(n));
    return w;
}

// The whole text must be the number: "12x" fails because parsing stops before its end, and so does
// " 12". The value may have been written even then, so v counts only when the result is true.
bool ToInt(std::string_view s, long long& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// "<id> ..." or "<page title>/<id> ...": the title may hold spaces; the rest of the line is left.
bool ControlAddress(std::string_view& rest, std::string& page, long long& id) {
    rest = Trim(rest);
    // Word consumes what it is given, so it works on a copy; rest must still be whole for the form
    // with a page title.
    std::string_view probe = rest;
    if (ToInt(Word(probe), id)) {
        rest = probe;
        page.clear();
        // A plain number outside the 32 bits of a control id fails here and is not tried as a page
        // title.
        return id >= 0 && id <= 0xFFFFFFFFll;
    }
    // Each slash is tried in turn, since a title may hold slashes itself. In "Size/Scale
    // Options/1020 5" the first is followed by "Scale", no number; the second gives page
    // "Size/Scale Options", id 1020 and leaves "5".
    for (size_t slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/', slash + 1)) {
        std::string_view after = rest.substr(slash + 1);
        const std::string_view word = Word(after);
        // A slash at the very start has no title before it and is passed over.
        if (slash > 0 && ToInt(word, id) && id >= 0 && id <= 0xFFFFFFFFll) {
            page = std::string(Trim(rest.substr(0, slash)));
            rest = after;
            return true;
        }
    }
    return false;
}

// A command-panel page by its rollout's title, or a modeless window by its caption, exact first,
// then without regard to case.
Window* FindPage(Window& root, std::string_view title) {
    // The first match that differs in case is kept back, because an exact one further on in the
    // tree still wins.
    Window* loose = nullptr;
    std::vector<Window*> todo{&root};
    while (!todo.empty()) {
        Window* w = todo.back();
        todo.pop_back();
        // A dialog that is a child window is not a page itself, but its children are still
        // searched.
        if (dynamic_cast<RolloutCtrl*>(w) || (dynamic_cast<Dialog*>(w) && !(w->GetStyle() & WS_CHILD))) {
            const std::string text = w->GetWindowText();
            if (text == title) return w;
            if (!loose && text.size() == title.size() && ItemList::CompareNoCase(text, title) == 0) loose = w;
        }
        // Pushed in reverse, so that the first child is popped next and windows are visited in
        // tree order.
        for (auto it = w->GetChildren().rbegin(); it != w->GetChildren().rend(); ++it) todo.push_back(*it);
    }
    return loose;
}

// A tree's item by its path of texts from the root ("Parent/Child"); 0 when there is none.
HTREEITEM TreeItemByPath(const TreeCtrl& tree, std::string_view path) {
    // One round for each part of the path, with level at the first sibling of that depth. An empty
    // path, or one that ends in a slash, finds nothing.
    for (HTREEITEM level = tree.GetRootItem(); level && !path.empty();) {
        const size_t slash = path.find('/');
        // Without a slash the length is npos, so the part is the whole remaining path.
        const std::string_view part = path.substr(0, slash);
        while (level && tree.GetItemText(level) != part) level = tree.GetNextSiblingItem(level);
        // Either no sibling has the text, and level is 0, or this was the last part. The first
        // sibling with a matching text is taken; a later one of the same text is not tried if the
        // path fails further down.
        if (!level || slash == std::string_view::npos) return level;
        path.remove_prefix(slash + 1);
        level = tree.GetChildItem(level);
    }
    return 0;
}

// A list view's row by the text of one of its cells, the first column first; -1 when none has it.
// The column of that cell in `column`.
int ListRowByText(const ListCtrl& list, std::string_view text, int* column = nullptr) {
    // Columns are the outer loop, so a match in row 5 of column 0 comes before one in row 1 of
    // column 2. A list without columns is still searched once, as column 0.
    for (int c = 0; c < std::max(1, list.GetColumnCount()); ++c)
        for (int i = 0; i < list.GetItemCount(); ++i)
            if (list.GetItemText(i, c) == text) {
                if (column) *column = c;
                return i;
            }
    return -1;
}

bool ToInt32(std::string_view s, int32_t& v) {
    long long x = 0;
    if (!ToInt(s, x) || x < INT16_MIN || x > INT16_MAX) return false; // mouse messages carry 16-bit coordinates
    // Written on success only, so a caller's default survives a failed parse.
    v = static_cast<int32_t>(x);
    return true;
}

} // namespace

// True when the switch is present, or without it when standard input is not a terminal, as with a
// pipe. Arguments before the switch are skipped and those after the file name are not looked at.
bool ParseConsoleArgs(int argc, char** argv, std::string& inputFile, bool& interactive) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) != "-console") continue;
        // A switch with nothing after it means "-", standard input.
        inputFile = (i + 1 < argc) ? argv[i + 1] : "-";
        // Interactive needs both standard input as the source and a terminal behind it; a named
        // file is not interactive.
        interactive = inputFile == "-" && isatty(STDIN_FILENO);
        return true;
    }
    // Without the switch the name is left empty, not "-", even when the result is true.
    inputFile.clear();
    interactive = false;
    return !isatty(STDIN_FILENO);
}

ConsoleFrontEnd::ConsoleFrontEnd(std::istream& in, std::ostream& out, bool interactive)
    : m_in(in), m_out(out), m_interactive(interactive) {
    // The prompter reads through this object, so a question asked in the middle of a command takes
    // the next line of the same input and can hand back one it does not want. Both callbacks hold
    // this pointer, so the object must stay where it is while the prompter lives.
    m_prompter = std::make_unique<ConsolePrompter>(
        out, [this] { return ReadLine(); }, [this](std::string line) { Unread(std::move(line)); }, interactive);
}

ConsoleFrontEnd::~ConsoleFrontEnd() { Uninstall(); }

void ConsoleFrontEnd::Install() {
    // A second call would otherwise save this object as its own predecessor, and Uninstall could
    // not restore the real one.
    if (m_installed) return;
    m_prevSource = EventLoop::Get().GetEventSource();
    EventLoop::Get().SetEventSource(this);
    m_prevPrompter = SetPrompter(m_prompter.get());
    m_installed = true;
}

void ConsoleFrontEnd::Uninstall() {
    if (!m_installed) return;
    // A source installed on top of this one since then is left in place.
    if (EventLoop::Get().GetEventSource() == this) EventLoop::Get().SetEventSource(m_prevSource);
    SetPrompter(m_prevPrompter);
    m_installed = false;
}

std::optional<std::string> ConsoleFrontEnd::ReadLine() {
    // Lines handed back come first, the latest one before the others. They were counted when first
    // read, so m_lineNo stays as it is.
    if (!m_pushback.empty()) {
        std::string l = std::move(m_pushback.back());
        m_pushback.pop_back();
        return l;
    }
    std::string line;
    // Nothing is returned at the end of the input, which callers must tell apart from an empty
    // line.
    if (!std::getline(m_in, line)) return std::nullopt;
    ++m_lineNo;
    // A line longer than any command is cut, never kept whole.
    if (line.size() > kMaxLine) line.resize(kMaxLine);
    return line;
}

// Returns false so that a caller can report and leave in one statement. The number is that of the
// line last read from the stream, and the count in m_errors goes on growing, as an error does not
// stop the input.
bool ConsoleFrontEnd::Fail(const std::string& why) {
    ++m_errors;
    m_out << "error: line " << m_lineNo << ": " << why << "\n" << std::flush;
    return false;
}

Window* ConsoleFrontEnd::MainWindow() const {
    // An installed handler decides alone: when it gives null, the application's main window is not
    // tried instead.
    if (m_handlers.mainWindow) return m_handlers.mainWindow();
    App* app = App::Get();
    return app ? app->GetMainWnd() : nullptr;
}

Window* ConsoleFrontEnd::ViewWindow() const {
    if (m_handlers.viewWindow) return m_handlers.viewWindow();
    // The cast gives null both for a missing main window and for one that is not a frame, so
    // either case ends with no view.
    auto* frame = dynamic_cast<FrameWnd*>(MainWindow());
    return frame ? frame->GetActiveView() : nullptr;
}

Window* ConsoleFrontEnd::ControlTarget() const {
    // The order follows what a user could reach: an open dialog covers the rest, then a running
    // task's window, then the main window.
    if (Dialog* d = m_prompter->TopDialog()) return d;
    if (Window* task = EventLoop::Get().TaskWindow()) return task;
    return MainWindow();
}

bool ConsoleFrontEnd::Poll(EventLoop&) {
    // A line that is not for the task waits (in the push-back) until the task has ended.
    if (!m_pushback.empty()) return true;
    // At the end of the input the answer is false; in the other cases a line was run or is
    // waiting.
    std::optional<std::string> line = ReadLine();
    if (!line) return false;
    std::string_view rest = Trim(*line);
    // Word takes "task" off rest, so "task click 2" runs as "click 2".
    if (Word(rest) != "task") {
        // The whole line goes back, not the trimmed rest, and the next ReadLine gives it out
        // again. Blank lines and remarks wait in the same way.
        Unread(std::move(*line));
        return true;
    }
    ExecuteLine(rest);
    return true;
}

void ConsoleFrontEnd::ShowTaskText(std::string_view text) { m_out << "[task] " << text << "\n" << std::flush; }

bool ConsoleFrontEnd::Pump(EventLoop&) {
    // Once the input has ended, each call takes one further step: cancel an open dialog, then ask
    // the main window to close, then quit if that is wanted, and at last return false.
    std::optional<std::string> line = ReadLine();
    if (!line) {
        // A modal dialog still open is cancelled first, as Escape would: closing the main frame from
        // inside its loop would destroy the windows of the command that opened it under that command.
        if (Dialog* open = m_prompter->TopDialog()) {
            m_out << "[end of input: dialog " << open->GetTemplateId() << " cancelled]\n" << std::flush;
            // One dialog for each call; if another is still open underneath, the next call finds
            // it.
            open->EndDialog(IDCANCEL);
            return true;
        }
        // End of input: close the main frame once, as the user would; then nothing more comes.
        Window* main = MainWindow();
        if (!m_closeSent && main && main->IsWindow()) {
            // Marked before posting, so later calls do not ask to close a second time.
            m_closeSent = true;
            m_out << "[end of input: closing]\n" << std::flush;
            main->PostMessage(WM_CLOSE);
            return true;
        }
        // Reached only by a call after the one that posted the close, and only if the window still
        // exists then.
        if (m_quitWhenCloseRefused && m_closeSent && main && main->IsWindow() && !m_quitSent) {
            // The close was refused (a question left unanswered is cancelled): nothing more can come,
            // so the program ends without saving rather than wait for ever.
            m_quitSent = true;
            m_out << "[end of input: the close was cancelled; quitting without saving]\n" << std::flush;
            EventLoop::Get().PostQuit(0);
            return true;
        }
        return false;
    }
    // The result is not used: Fail has already reported and counted an error, and the next line is
    // still run.
    ExecuteLine(*line);
    return true;
}

// Writes one line for the window, then its items, then its children two blanks deeper. A button
// with id 1 at 10,20 comes out as its class name followed by "1 'OK' 10,20 75x23", with remarks
// such as " hidden" added after that.
void ConsoleFrontEnd::Dump(Window& w, int depth) {
    const Rect r = w.GetWindowRectInParent();
    m_out << std::string(static_cast<size_t>(depth) * 2, ' ') << w.GetClassName() << " " << w.GetDlgCtrlID() << " '"
          << w.GetWindowText() << "' " << r.left << "," << r.top << " " << r.Width() << "x" << r.Height()
          << ((w.GetStyle() & WS_VISIBLE) ? "" : " hidden") << (w.IsWindowEnabled() ? "" : " disabled");
    // The check state is left out for push buttons and group boxes, which have none to show.
    if (auto* b = dynamic_cast<Button*>(&w); b && b->GetButtonType() != BS_PUSHBUTTON && b->GetButtonType() != BS_DEFPUSHBUTTON &&
                                             b->GetButtonType() != BS_GROUPBOX)
        m_out << " check=" << b->GetCheck();
    if (auto* r = dynamic_cast<RolloutCtrl*>(&w); r && !r->IsExpanded()) m_out << " rolled-up";
    if (auto* s = dynamic_cast<Slider*>(&w)) m_out << " pos=" << s->GetPos();
    if (auto* cb = dynamic_cast<ColorButton*>(&w)) {
        char text[16];
        std::snprintf(text, sizeof text, "%06X", cb->GetColor());
        m_out << " color=" << text;
    }
    m_out << "\n";
    const std::string indent(static_cast<size_t>(depth + 1) * 2, ' ');
    if (auto* list = dynamic_cast<ListBox*>(&w))
        for (int i = 0; i < list->GetCount(); ++i)
            m_out << indent << "item " << i << " '" << list->GetText(i) << "'"
                  << ((list->IsMultiSelect() ? list->GetSel(i) : list->GetCurSel() == i) ? " selected" : "") << "\n";
    if (auto* view = dynamic_cast<ListCtrl*>(&w))
        // Each cell as heading='text', with #image when it shows one.
        for (int i = 0; i < view->GetItemCount(); ++i) {
            m_out << indent << "row " << i;
            for (int c = 0; c < std::max(1, view->GetColumnCount()); ++c) {
                const std::string text = view->GetItemText(i, c);
                // -1 stands for no image, also when the list has no image list at all.
                const int image = view->GetImageList() ? view->GetItemImage(i, c) : -1;
                m_out << " " << (view->GetColumn(c) ? view->GetColumn(c)->heading : std::string()) << "=";
                // An empty cell with image 3 under the heading "Type" reads Type=#3; without an
                // image it reads Type='', so the cell still shows.
                if (!text.empty() || image < 0) m_out << "'" << text << "'";
                if (image >= 0) m_out << "#" << image;
            }
            m_out << (view->GetItemState(i, LVIS_SELECTED) ? " selected" : "") << "\n";
        }
    if (auto* tree = dynamic_cast<TreeCtrl*>(&w)) {
        // Every item by its path, in order, with its check box and the caret.
        std::vector<std::pair<HTREEITEM, std::string>> todo;
        // Each root is put at the front, so the first one ends up at the back, where the loop
        // below takes its items.
        for (HTREEITEM i = tree->GetRootItem(); i; i = tree->GetNextSiblingItem(i))
            todo.insert(todo.begin(), {i, tree->GetItemText(i)});
        while (!todo.empty()) {
            // Moved out before pop_back, which destroys the element.
            auto [item, path] = std::move(todo.back());
            todo.pop_back();
            // State image 1 is an empty box and 2 a ticked one; other values print nothing.
            const int box = tree->GetItemStateImage(item);
            m_out << indent << "item '" << path << "'" << (box == 1 ? " unchecked" : box == 2 ? " checked" : "")
                  << (tree->GetSelectedItem() == item ? " selected" : "") << "\n";
            std::vector<std::pair<HTREEITEM, std::string>> children;
            for (HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c))
                children.emplace_back(c, path + "/" + tree->GetItemText(c));
            // Appended in reverse, so the first child is taken next and a whole branch is written
            // before the item's next sibling.
            todo.insert(todo.end(), children.rbegin(), children.rend());
        }
    }
    if (auto* grid = dynamic_cast<PropertyGrid*>(&w))
        for (int i = 0; i < grid->GetRowCount(); ++i) {
            const GridRow& row = *grid->Row(i);
            if (row.hidden) continue;
            // The indentation counts from level 1, which gets none; a row of level 3 gets four
            // blanks more.
            m_out << indent << "row " << std::string(static_cast<size_t>(row.level - 1) * 2, ' ') << row.cells[1].text;
            // A row whose cell 1 carries -1 as its data is written without a value.
            if (row.cells[1].data != -1) m_out << " = " << row.cells[2].text;
            m_out << "\n";
        }
    for (Window* c : w.GetChildren()) Dump(*c, depth + 1);
}

bool ConsoleFrontEnd::CheckTreeItem(TreeCtrl& tree, std::string_view rest) {
    // "<path> <0|1>": the item's check box is clicked with the mouse when its state differs.
    const size_t blank = rest.find_last_of(" \t");
    const std::string_view state = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    const std::string_view path = blank == std::string_view::npos ? rest : Trim(rest.substr(0, blank));
    if (state != "0" && state != "1") return Fail("check needs a tree item's path and 0 or 1");
    const HTREEITEM item = TreeItemByPath(tree, path);
    if (!item) return Fail("no item '" + std::string(path) + "'");
    const int image = tree.GetItemStateImage(item);
    if (image == 0) return Fail("item '" + std::string(path) + "' has no check box");
    // Both sides say "ticked": box 2 with "1" and box 1 with "0" already agree and need no click,
    // while box 1 with "1" goes on to be clicked.
    if ((image == 2) == (state == "1")) return true;
    // Must come before GetItemParts, as scrolling the item into view changes where its parts lie.
    tree.EnsureVisible(item);
    TreeCtrl::ItemParts parts;
    if (!tree.GetItemParts(item, parts) || !tree.GetClientRect().Contains(parts.stateIcon.TopLeft()))
        return Fail("the check box of '" + std::string(path) + "' is not shown");
    // The middle of the check box, so the click lands on it and not on the item's text.
    const Point p{(parts.stateIcon.left + parts.stateIcon.right) / 2, (parts.stateIcon.top + parts.stateIcon.bottom) / 2};
    PostMouseMove(tree, p);
    // Sent after a move to the same point, as a real mouse gets there first. Success means that
    // the click was sent; the box is not read again.
    PostMouse(tree, MouseButton::Left, MouseAction::Click, p);
    return true;
}

bool ConsoleFrontEnd::ClickListCell(ListCtrl& list, std::string_view rest) {
    // "<row>/<column heading>", the heading after the last slash: the cell is clicked with the mouse.
    const size_t slash = rest.rfind('/');
    if (slash == std::string_view::npos) return Fail("click needs a list view's row and column (\"Row/Column\")");
    const std::string_view rowText = rest.substr(0, slash), heading = rest.substr(slash + 1);
    int column = -1, left = 0;
    // The widths of the columns passed on the way add up to the left edge. With widths 80, 60 and
    // 100 the third column starts at 140, and its middle is at 190. Of two equal headings the
    // first is taken.
    for (int c = 0; c < list.GetColumnCount() && column < 0; ++c) {
        if (list.GetColumn(c)->heading == heading) column = c;
        else left += list.GetColumn(c)->width;
    }
    if (column < 0) return Fail("no column '" + std::string(heading) + "'");
    // The row may be named by the text of a cell in another column than the one clicked.
    const int row = ListRowByText(list, rowText);
    if (row < 0) return Fail("no row '" + std::string(rowText) + "'");
    // The middle of the cell in client coordinates: below the header, past the rows above, and
    // half a row further down.
    const Point p{left + list.GetColumn(column)->width / 2, ListCtrl::kHeaderHeight + row * ListCtrl::kRowHeight + ListCtrl::kRowHeight / 2};
    if (!list.GetClientRect().Contains(p)) return Fail("the cell '" + std::string(rest) + "' is not shown");
    PostMouseMove(list, p);
    PostMouse(list, MouseButton::Left, MouseAction::Click, p);
    return true;
}

bool ConsoleFrontEnd::ExecuteLine(std::string_view text) {
    std::string_view rest = Trim(text);
    // Blank lines and remarks count as successful, so a script can hold both.
    if (rest.empty() || rest.front() == '#') return true;
    // Short form of the "lua" verb; no blank is needed after the sign.
    if (rest.front() == '$') {
        rest.remove_prefix(1);
        if (!m_handlers.scriptLine) return Fail("no script engine");
        m_handlers.scriptLine(Trim(rest));
        return true;
    }
    const std::string_view verb = Word(rest);
    if (verb == "cmd") {
        Window* main = MainWindow();
        if (!main) return Fail("no main window");
        long long id = 0;
        std::optional<uint32_t> cmd;
        // A number from 1 to 65535 is taken as the id itself, the range that fits the 16-bit half
        // of wParam. Other text goes to the resolver and then to the frame's menu; "cmd 70000" is
        // therefore looked up as a name.
        if (ToInt(rest, id) && id > 0 && id <= 0xFFFF) cmd = static_cast<uint32_t>(id);
        if (!cmd && m_handlers.resolveCommand) cmd = m_handlers.resolveCommand(rest);
        if (!cmd)
            if (auto* frame = dynamic_cast<FrameWnd*>(main))
                if (const MenuItem* it = frame->GetMenu()->FindByText(rest)) cmd = it->id;
        if (!cmd) return Fail("unknown command '" + std::string(rest) + "'");
        // Posted, so the command runs when the loop takes the message, after this line has already
        // counted as successful.
        main->PostMessage(WM_COMMAND, MakeWParam(*cmd, 0), 0);
        return true;
    }
    if (verb == "key") {
        const auto chord = ParseKeyChord(rest);
        if (!chord) return Fail("unknown key chord '" + std::string(rest) + "'");
        // Keys go to the focus, as with a real keyboard; without one the view gets them, then the
        // main window.
        Window* target = Window::GetFocus();
        if (!target) target = ViewWindow();
        if (!target) target = MainWindow();
        if (!target) return Fail("no window for keys");
        PostKeyChord(*target, *chord);
        return true;
    }
    if (verb == "type") {
        Window* target = Window::GetFocus();
        if (!target) return Fail("no focus to type into");
        // Blanks around the text were trimmed with the line, so they are not typed.
        PostChars(*target, rest);
        return true;
    }
    if (verb == "mouse" || verb == "move" || verb == "wheel") {
        Window* view = ViewWindow();
        if (!view) return Fail("no view");
        // The forms are "mouse <button> <action> x y", "wheel <delta> x y" and "move x y", each
        // with modifiers at the end. Only the first has the two leading words, and they must be
        // taken before the numbers.
        std::string_view b = verb == "mouse" ? Word(rest) : std::string_view();
        std::string_view a = verb == "mouse" ? Word(rest) : std::string_view();
        int32_t delta = 0;
        if (verb == "wheel" && !ToInt32(Word(rest), delta)) return Fail("wheel needs a delta");
        Point p;
        // The operands run from left to right and each Word takes one more word, so x is read
        // before y.
        if (!ToInt32(Word(rest), p.x) || !ToInt32(Word(rest), p.y)) return Fail("expected x and y");
        uint32_t mods = 0;
        // Modifiers may come in either order, and repeating one changes nothing, as their bits are
        // combined.
        for (std::string_view m = Word(rest); !m.empty(); m = Word(rest)) {
            if (m == "shift") mods |= MK_SHIFT;
            else if (m == "ctrl") mods |= MK_CONTROL;
            else return Fail("unknown modifier '" + std::string(m) + "'");
        }
        if (verb == "move") {
            PostMouseMove(*view, p, mods);
            return true;
        }
        if (verb == "wheel") {
            PostWheel(*view, delta, p, mods);
            return true;
        }
        MouseButton button;
        if (b == "left") button = MouseButton::Left;
        else if (b == "right") button = MouseButton::Right;
        else if (b == "middle") button = MouseButton::Middle;
        else return Fail("unknown mouse button '" + std::string(b) + "'");
        MouseAction action;
        if (a == "down") action = MouseAction::Down;
        else if (a == "up") action = MouseAction::Up;
        else if (a == "click") action = MouseAction::Click;
        else if (a == "dbl") action = MouseAction::DoubleClick;
        else return Fail("unknown mouse action '" + std::string(a) + "'");
        PostMouse(*view, button, action, p, mods);
        return true;
    }
    if (verb == "drag") {
        // A rubber band from one point to the other: the tracker the press starts takes the rectangle.
        Window* view = ViewWindow();
        if (!view) return Fail("no view");
        Point a, b;
        if (!ToInt32(Word(rest), a.x) || !ToInt32(Word(rest), a.y) || !ToInt32(Word(rest), b.x) ||
            !ToInt32(Word(rest), b.y))
            return Fail("drag needs x0 y0 x1 y1");
        uint32_t mods = 0;
        for (std::string_view m = Word(rest); !m.empty(); m = Word(rest)) {
            if (m == "shift") mods |= MK_SHIFT;
            else if (m == "ctrl") mods |= MK_CONTROL;
            else return Fail("unknown modifier '" + std::string(m) + "'");
        }
        // Left with the prompter before the press is sent, so that it is there when the tracker
        // asks. The corners are passed as given: dragging from 50,60 to 10,20 gives left 50 and
        // right 10.
        m_prompter->AnswerRubberBand({a.x, a.y, b.x, b.y});
        PostMouseMove(*view, a, mods);
        PostMouse(*view, MouseButton::Left, MouseAction::Down, a, mods);
        PostMouse(*view, MouseButton::Left, MouseAction::Up, b, mods);
        return true;
    }
    if (verb == "answer") {
        if (rest.empty()) return Fail("answer needs a text");
        // With a dialog open and no other element asking, the answer is the dialog's button.
        if (Dialog* d = m_prompter->TopDialog()) {
            // A button's name is tried first, then a number from 1 to 65535 as its id; a negative
            // value means that neither fitted.
            int button = ButtonFromName(rest);
            long long id = 0;
            if (button < 0 && ToInt(rest, id) && id > 0 && id <= 0xFFFF) button = static_cast<int>(id);
            if (button < 0) return Fail("'" + std::string(rest) + "' is no button of dialog " + std::to_string(d->GetTemplateId()));
            d->PressButton(static_cast<uint32_t>(button));
            return true;
        }
        // Without a dialog the text is kept for a question that is still to come, so the answer
        // may stand before the line that raises it.
        m_prompter->QueueAnswer(std::string(rest));
        return true;
    }
    if (verb == "set" || verb == "click" || verb == "check" || verb == "select" || verb == "activate") {
        // Looked up again for each line, since an earlier line may have opened or closed a dialog.
        Window* root = ControlTarget();
        long long id = 0;
        std::string page;
        // Takes the address off rest, which from here on holds the text, number or path the verb
        // needs.
        if (!ControlAddress(rest, page, id)) return Fail(std::string(verb) + " needs a control id");
        Window* scope = root;
        if (!page.empty()) {
            // With a page the search for the id is limited to what lies below it, which tells
            // apart controls that share an id on different pages.
            scope = root ? FindPage(*root, page) : nullptr;
            if (!scope) return Fail("no page '" + page + "'");
        }
        Window* c = scope ? scope->FindDescendant(static_cast<uint32_t>(id)) : nullptr;
        if (!c) return Fail("no control " + (page.empty() ? std::string() : page + "/") + std::to_string(id));
        if (verb == "set") {
            // A track bar moves as the user drags it.
            if (auto* slider = dynamic_cast<Slider*>(c)) {
                long long pos = 0;
                if (!ToInt(rest, pos)) return Fail("set needs a number for track bar " + std::to_string(id));
                // Limited to the range of int before the cast, so a huge number moves to the end
                // of the range rather than wrapping to some other position.
                slider->MoveByUser(static_cast<int>(std::clamp<long long>(pos, INT32_MIN, INT32_MAX)));
                return true;
            }
            // A drop-down list has no text of its own: its item of that text is chosen as the user does.
            if (auto* combo = dynamic_cast<ComboBox*>(c); combo && !combo->IsEditable()) {
                const int i = combo->FindStringExact(-1, rest);
                if (i < 0) return Fail("no item '" + std::string(rest) + "'");
                // Goes the user's way, so the parent gets its notification if the selection
                // changes, which SetCurSel would not send.
                combo->SelectByUser(i);
                return true;
            }
            // An empty rest clears the text. An editable combo box sends no CBN_EDITCHANGE for
            // this; the "type" verb, which goes through its characters, does.
            c->SetWindowText(rest);
            return true;
        }
        // Must come before the button branch, which would turn down a list view.
        if (auto* view = dynamic_cast<ListCtrl*>(c); view && verb == "click") return ClickListCell(*view, rest);
        if (verb == "click") {
            auto* b = dynamic_cast<Button*>(c);
            if (!b) return Fail("control " + std::to_string(id) + " is no button");
            b->Click();
            return true;
        }
        if (verb == "check") {
            if (auto* tree = dynamic_cast<TreeCtrl*>(c)) return CheckTreeItem(*tree, rest);
            auto* b = dynamic_cast<Button*>(c);
            if (!b || (rest != "0" && rest != "1")) return Fail("check needs a check box and 0 or 1");
            // Clicked only when the state differs, so the line can be repeated without toggling
            // the box. A state other than 1 counts as off.
            if ((b->GetCheck() == 1) != (rest == "1")) b->Click();
            return true;
        }
        // From here on the verb is "select" or "activate", the others having returned above.
        if (auto* view = dynamic_cast<ListCtrl*>(c)) {
            // The cell that holds the text is the one clicked.
            int column = 0;
            const int row = ListRowByText(*view, rest, &column);
            if (row < 0) return Fail("no row '" + std::string(rest) + "'");
            if (verb == "activate") view->DoubleClickItem(row, column);
            else view->ClickItem(row, 0, column);
            return true;
        }
        // Only "activate" is handled here; "select" on a list box goes on to the last branch.
        if (auto* list = dynamic_cast<ListBox*>(c); list && verb == "activate") {
            const int i = list->FindStringExact(-1, rest);
            if (i < 0) return Fail("no item '" + std::string(rest) + "'");
            list->DoubleClickItem(i);
            return true;
        }
        // List views and list boxes were dealt with above, so a tree is the one kind left that can
        // be activated, and the tab and combo box branches below see "select" alone.
        if (verb == "activate" && !dynamic_cast<TreeCtrl*>(c)) return Fail("control " + std::to_string(id) + " has no rows");
        if (auto* tabs = dynamic_cast<TabCtrl*>(c)) {
            // A tab by its text, chosen as the user clicks it.
            for (int i = 0; i < tabs->GetItemCount(); ++i)
                if (tabs->GetItem(i)->text == rest) {
                    tabs->SelectByUser(i);
                    return true;
                }
            return Fail("no tab '" + std::string(rest) + "'");
        }
        if (auto* tree = dynamic_cast<TreeCtrl*>(c)) {
            // An item by its path of texts from the root ("Parent/Child"), chosen as the user clicks it.
            const HTREEITEM item = TreeItemByPath(*tree, rest);
            if (!item) return Fail("no item '" + std::string(rest) + "'");
            // A double click opens the item, while selecting moves the caret and marks the mouse
            // as the cause, so that a handler sees a user's choice.
            if (verb == "activate") tree->DoubleClickItem(item);
            else tree->SelectCaret(item, TVC_BYMOUSE);
            return true;
        }
        if (auto* combo = dynamic_cast<ComboBox*>(c)) {
            const int i = combo->FindStringExact(-1, rest);
            if (i < 0) return Fail("no item '" + std::string(rest) + "'");
            combo->SelectByUser(i);
            return true;
        }
        if (auto* list = dynamic_cast<ListBox*>(c)) {
            const int i = list->FindStringExact(-1, rest);
            if (i < 0) return Fail("no item '" + std::string(rest) + "'");
            list->ClickItem(i);
            return true;
        }
        return Fail("control " + std::to_string(id) + " has no items");
    }
    if (verb == "con") {
        if (!m_handlers.consoleLine) return Fail("no console");
        // The name is split off a copy, because the console gets the line with its command word.
        std::string_view words = rest;
        const std::string_view name = Word(words);
        if (m_handlers.isConsoleCommand && !name.empty() && !m_handlers.isConsoleCommand(name))
            return Fail("no console command '" + std::string(name) + "' (variables are set with \"setv <name> <value>\")");
        // Without an isConsoleCommand handler the name is not tested, and the console gets the
        // line as it is.
        m_handlers.consoleLine(rest);
        return true;
    }
    if (verb == "lua") {
        if (!m_handlers.scriptLine) return Fail("no script engine");
        m_handlers.scriptLine(rest);
        return true;
    }
    if (verb == "screenshot") {
        if (rest.empty()) return Fail("screenshot needs a file name");
        if (!m_handlers.screenshot) return Fail("no render output for screenshots");
        std::string error;
        // The handler reports its own reason through error, which is added to the message.
        if (!m_handlers.screenshot(std::string(rest), error)) return Fail("screenshot failed: " + error);
        m_out << "[screenshot " << rest << "]\n" << std::flush;
        return true;
    }
    if (verb == "size") {
        Window* main = MainWindow();
        Window* view = ViewWindow();
        if (!main || !view) return Fail("no view");
        int32_t w = 0, h = 0;
        // The upper limit is tested here too, since ToInt32 alone would let values up to 32767
        // through.
        if (!ToInt32(Word(rest), w) || !ToInt32(Word(rest), h) || w < 1 || h < 1 || w > 16384 || h > 16384)
            return Fail("size needs a width and a height (1 to 16384)");
        // The main window grows or shrinks by what the view lacks; its bars keep their sizes.
        const Rect frame = main->GetWindowRectInParent();
        const Rect client = view->GetClientRect();
        // With a frame 1000 wide and a view 800 wide, asking for 1024 makes the frame 1000 + 1024
        // - 800 = 1224. The result is held at 1 or more.
        main->MoveWindow(Rect::FromSize(frame.left, frame.top, std::max(1, frame.Width() + w - client.Width()),
                                        std::max(1, frame.Height() + h - client.Height())));
        // The view is measured again because the layout has the last word. On failure the main
        // window keeps its new size.
        if (view->GetClientRect().Width() != w || view->GetClientRect().Height() != h)
            return Fail("the view cannot take " + std::to_string(w) + "x" + std::to_string(h));
        return true;
    }
    if (verb == "wait") {
        long long ms = 0;
        if (!ToInt(rest, ms) || ms < 0 || ms > 3600 * 1000) return Fail("wait needs milliseconds (at most an hour)");
        // A manual clock is simply moved on, so a script spends no real time waiting; otherwise
        // the loop's own clock waits until now plus the given time.
        if (m_clock) m_clock->Advance(static_cast<uint64_t>(ms));
        else EventLoop::Get().Clock().WaitUntil(EventLoop::Get().NowMs() + static_cast<uint64_t>(ms));
        return true;
    }
    if (verb == "close") {
        Window* main = MainWindow();
        if (!main) return Fail("no main window");
        // Posted like "cmd", so the window may still ask questions, which later lines can answer.
        main->PostMessage(WM_CLOSE);
        return true;
    }
    if (verb == "task") {
        // Poll strips the word itself, so this is reached when the line comes by another way, such
        // as Pump. Without a task it is an error, not an ordinary line.
        if (!EventLoop::Get().TaskWindow()) return Fail("no long task is running");
        return ExecuteLine(rest);
    }
    if (verb == "echo") {
        m_out << rest << "\n" << std::flush;   // at once, for whoever times the session
        return true;
    }
    if (verb == "dump") {
        // Starts where the control verbs look, so the ids written are those that "click" or "set"
        // would find now.
        Window* root = ControlTarget();
        if (!root) return Fail("no window");
        Dump(*root, 0);
        return true;
    }
    // Verbs are compared exactly, so one in capitals ends here as well.
    return Fail("unknown line '" + std::string(Trim(text)) + "'");
}

} // namespace Zint::gui
