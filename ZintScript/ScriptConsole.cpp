/*
 * Runs text lines against the active script view. A line is split into a verb and the rest; paths
 * are resolved by walking the tree down from its root item, and clicks and drags are posted to the
 * tree as mouse events, while document verbs call the application or the document directly.
 * ScriptConsole owns the input stream and the front end that feeds the lines in. Its line and
 * window handlers look up the active view at each call, so no view pointer is kept between lines.
 */
#include "ZintScript/ScriptConsole.h"

#include "ZintScript/ScriptDoc.h"
#include "ZintScript/ScriptResources.h"
#include "ZintScript/ScriptView.h"

#include "Platform/ui/App.h"
#include "Platform/ui/ConsoleFrontEnd.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/InputSynth.h"
#include "Platform/ui/Keys.h"

#include <iostream>

namespace Zint::ZintScript {

using namespace res;

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Null without an application, a main window or an active view, and also when the active view is
// of another class.
CScriptView* ActiveView() {
    gui::App* app = gui::App::Get();
    gui::FrameWnd* frame = app ? app->GetMainWnd() : nullptr;
    return frame ? dynamic_cast<CScriptView*>(frame->GetActiveView()) : nullptr;
}

} // namespace

// Takes one name per round: "Materials/Stone" first looks for "Materials" among the root's
// children, then for "Stone" among the children of what was found. A name without a match makes
// the item 0 and ends the walk. With duplicate names the first sibling wins.
HTREEITEM FindScriptItem(CScriptView& view, std::string_view path) {
    CTreeCtrlEx& tree = view.GetTree();
    HTREEITEM item = tree.GetRootItem();
    path = Trim(path);
    // An empty path means the root item as well, so "select" without a path clicks the root.
    if (path.empty() || path == ".") return item;
    while (item && !path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        HTREEITEM found = 0;
        for (HTREEITEM c = tree.GetChildItem(item); c && !found; c = tree.GetNextSiblingItem(c)) {
            // The whole label is tried first, then the key's or block's own name, so an item whose
            // label shows more than its name can still be named shortly. The IsKeyItem test keeps
            // a key item from matching by a block's name.
            const std::string label = tree.GetItemText(c);
            if (label == name) found = c;
            else if (const ScriptKey* key = view.KeyOf(c); key && key->GetName() == name) found = c;
            else if (const Script* block = view.BlockOf(c); block && !view.IsKeyItem(c) && block->GetName() == name) found = c;
        }
        item = found;
    }
    return item;
}

namespace {

// A point on the item's text, scrolled into the tree's rows first.
gui::Point PointOn(CTreeCtrlEx& tree, HTREEITEM item) {
    // Scrolling has to come before the rectangle is read, since it can change where the row lies.
    tree.EnsureVisible(item);
    gui::Rect text;
    tree.GetItemRect(item, &text, true);
    return {text.left + 2, text.top + text.Height() / 2};
}

} // namespace

void PrintScriptTree(CScriptView& view, std::ostream& out) {
    CTreeCtrlEx& tree = view.GetTree();
    std::vector<HTREEITEM> stack;
    // Inserting at the front leaves the first root at the back of the stack, where it is popped
    // first.
    for (HTREEITEM r = tree.GetRootItem(); r; r = tree.GetNextSiblingItem(r)) stack.insert(stack.begin(), r);
    while (!stack.empty()) {
        const HTREEITEM i = stack.back();
        stack.pop_back();
        out << std::string(static_cast<size_t>(tree.GetDepth(i)) * 2, ' ') << tree.GetItemText(i)
            << (tree.GetItemState(i, TVIS_SELECTED) ? " *" : "") << "\n";
        // Children are gathered in order and pushed in reverse: for A and B the stack ends with B,
        // A, so A and its whole subtree are printed before B.
        std::vector<HTREEITEM> children;
        for (HTREEITEM c = tree.GetChildItem(i); c; c = tree.GetNextSiblingItem(c)) children.push_back(c);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

// The match is exact and minds the case: "Copy" is found, "copy" gives nullopt.
std::optional<uint32_t> ScriptCommandByName(std::string_view name) {
    static const struct {
        const char* name;
        uint32_t id;
    } kCommands[] = {
        {"CreateBlock", ID_CREATE_BLOCK}, {"CreateKey", ID_CREATE_KEY}, {"ChangeName", ID_BLOCK_NAME},
        {"ChangeId", ID_BLOCK_ID}, {"ChangeKeyName", ID_KEY_NAME}, {"EditKey", ID_EDIT_KEY}, {"Delete", ID_DELETE},
        {"Copy", ID_COPY}, {"Paste", ID_PASTE}, {"Find", ID_FIND}, {"FindNext", ID_FIND_NEXT}, {"Replace", ID_REPLACE},
        {"ContextMenu", ID_CONTEXT_MENU}, {"SaveBigEndian", ID_SAVE_BIG_ENDIAN}, {"Format", ID_FORMAT},
        {"SaveText", ID_SAVE_TEXT}, {"Import", ID_IMPORT}, {"Export", ID_EXPORT},
    };
    for (const auto& c : kCommands)
        if (name == c.name) return c.id;
    return std::nullopt;
}

// True means that the line was understood, not that it had the wished effect: a save that fails
// prints "not saved" and still gives true. Clicks and drags are only posted here, so their effect
// may come after the return.
bool RunScriptConsoleLine(std::string_view line, std::ostream& out) {
    line = Trim(line);
    const size_t space = line.find(' ');
    const std::string_view verb = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view() : Trim(line.substr(space + 1));
    gui::App* app = gui::App::Get();
    CScriptView* view = ActiveView();
    auto fail = [&out](const std::string& why) {
        out << "error: " << why << "\n";
        return false;
    };
    if (!app || !view) return fail("no document window");
    CScriptDoc* doc = view->GetScriptDoc();
    CTreeCtrlEx& tree = view->GetTree();
    if (verb == "open") {
        if (rest.empty()) return fail("open needs a file");
        app->OpenDocumentFile(std::string(rest));
        return true;
    }
    if (verb == "new") {
        app->OnFileNew();
        return true;
    }
    if (verb == "save") {
        if (!doc) return fail("no document");
        if (!doc->DoSave(std::string(rest), true)) out << "not saved\n";
        return true;
    }
    if (verb == "tree") {
        PrintScriptTree(*view, out);
        return true;
    }
    if (verb == "text") {
        if (doc && doc->GetRoot()) out << doc->GetRoot()->ToText();
        return true;
    }
    if (verb == "status") {
        if (!doc) return fail("no document");
        out << "title: " << doc->GetTitle() << ", modified: " << (doc->IsModified() ? "yes" : "no")
            << ", order: " << (doc->GetRoot() && !doc->GetRoot()->IsLittleEndian() ? "big-endian" : "little-endian") << "\n";
        return true;
    }
    if (verb == "drag") {
        // Splits at the first " -> ": in "A -> B" it is found at 1, leaving "A" before it and "B"
        // from 1 + 4 = 5 on.
        const size_t arrow = rest.find(" -> ");
        if (arrow == std::string_view::npos) return fail("drag needs '<path> -> <path>'");
        const HTREEITEM from = FindScriptItem(*view, rest.substr(0, arrow));
        const HTREEITEM to = FindScriptItem(*view, rest.substr(arrow + 4));
        if (!from || !to) return fail("no item '" + std::string(!from ? rest.substr(0, arrow) : rest.substr(arrow + 4)) + "'");
        // Both rows shown first: showing one may move the other.
        tree.EnsureVisible(from);
        tree.EnsureVisible(to);
        // Both points are taken after both rows have been scrolled to, so the second scroll cannot
        // make the first point stale.
        const gui::Point a = PointOn(tree, from);
        const gui::Point b = PointOn(tree, to);
        gui::PostMouse(tree, gui::MouseButton::Left, gui::MouseAction::Down, a);
        gui::PostMouseMove(tree, {a.x + 8, a.y});
        gui::PostMouseMove(tree, b);
        gui::PostMouse(tree, gui::MouseButton::Left, gui::MouseAction::Up, b);
        return true;
    }
    // The path is looked up before the verb is checked, but an unknown verb is reported first, so
    // a mistyped verb does not appear as a missing item.
    const HTREEITEM item = FindScriptItem(*view, rest);
    const bool onItem = verb == "select" || verb == "select+" || verb == "range" || verb == "dblclick" ||
                        verb == "rclick" || verb == "expand" || verb == "collapse";
    if (!onItem) return fail("unknown line '" + std::string(line) + "'");
    if (!item) return fail("no item '" + std::string(rest) + "'");
    if (verb == "expand" || verb == "collapse") {
        tree.Expand(item, verb == "expand" ? TVE_EXPAND : TVE_COLLAPSE);
        return true;
    }
    // Expand and collapse have returned by now; the verbs left need a point, and PointOn may
    // scroll the tree to get it.
    const gui::Point p = PointOn(tree, item);
    if (verb == "dblclick") gui::PostMouse(tree, gui::MouseButton::Left, gui::MouseAction::DoubleClick, p);
    else if (verb == "rclick") gui::PostMouse(tree, gui::MouseButton::Right, gui::MouseAction::Click, p);
    else gui::PostMouse(tree, gui::MouseButton::Left, gui::MouseAction::Click, p,
                        verb == "select+" ? MK_CONTROL : verb == "range" ? MK_SHIFT : 0);
    return true;
}

// The line handler keeps a reference to `out`, so the stream must outlive the front end's use of
// its handlers.
void SetScriptConsoleHandlers(gui::ConsoleFrontEnd& frontEnd, std::ostream& out) {
    gui::ConsoleFrontEnd::Handlers h;
    h.consoleLine = [&out](std::string_view line) { RunScriptConsoleLine(line, out); };
    h.resolveCommand = [](std::string_view name) { return ScriptCommandByName(name); };
    // Mouse lines go to the tree, which fills the view.
    h.viewWindow = []() -> gui::Window* {
        // Without a tree the view itself is the target, and without a view the result is null. The
        // cast gives both branches of the choice a common pointer type.
        CScriptView* view = ActiveView();
        return view && view->HasTree() ? static_cast<gui::Window*>(&view->GetTree()) : view;
    };
    frontEnd.SetHandlers(std::move(h));
}

bool ParseScriptConsoleArgs(int argc, char** argv, ScriptConsoleOptions& options) {
    return gui::ParseConsoleArgs(argc, argv, options.inputFile, options.interactive);
}

ScriptConsole::ScriptConsole(const ScriptConsoleOptions& options) : m_options(options) {}

// The front end is uninstalled while m_file is still open. It is also declared behind m_file and
// so destroyed before it, which matters because it was given a reference to that stream.
ScriptConsole::~ScriptConsole() {
    if (m_frontEnd) m_frontEnd->Uninstall();
}

// The file is a member, not a local, because the front end goes on reading from it after this
// returns. When it does not open, no front end is made, and Errors and the destructor allow for
// that.
bool ScriptConsole::Install() {
    std::istream* in = &std::cin;
    if (!m_options.inputFile.empty() && m_options.inputFile != "-") {
        m_file.open(m_options.inputFile, std::ios::binary);
        if (!m_file) return false;
        in = &m_file;
    }
    m_frontEnd = std::make_unique<gui::ConsoleFrontEnd>(*in, std::cout, m_options.interactive);
    SetScriptConsoleHandlers(*m_frontEnd, std::cout);
    m_frontEnd->Install();
    return true;
}

int ScriptConsole::Errors() const { return m_frontEnd ? m_frontEnd->Errors() : 0; }

} // namespace Zint::ZintScript
