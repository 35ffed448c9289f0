/*
 * Reads menus, strings, accelerator tables, toolbars and dialog templates from a line-based text
 * and keeps them by numeric id. Load reads a file into memory and hands it to Parse, which splits
 * each line with Tokenize and follows one open block at a time until its END. Results are stored
 * while the text is being read, so a failing line leaves the earlier ones in the set. GetResources
 * holds the one shared set that LoadMenu and LoadString read, so it must be filled before they are
 * of use. InstallDialogs is a separate step after parsing that registers the dialog templates.
 */
#include "Platform/ui/Resources.h"

#include "Platform/ui/Styles.h"
#include "Platform/win32/HostFile.h"

#include <charconv>
#include <cstdio>
#include <optional>

namespace Zint::gui {

namespace {

constexpr int kMaxMenuDepth = 16;
// 16 << 20 is 16,777,216 bytes; Load refuses anything larger before it allocates the buffer.
constexpr int64_t kMaxResourceFile = 16 << 20;

struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a line into words and quoted strings; false on an unclosed string or a bad escape.
bool Tokenize(std::string_view line, std::vector<Token>& out, std::string& why) {
    out.clear();
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // A comma separates just as a space does, so "1, 2" and "1 2" give the same tokens and a
        // doubled comma adds no empty one. Skipping the carriage return lets files with CR LF line
        // ends through, as Parse cuts at the line feed only.
        if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
            ++i;
            continue;
        }
        // Starts a comment only where a token could begin; inside a word or a quoted string the
        // character is kept.
        if (c == '#') break;
        if (c == '"') {
            Token t;
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char ch = line[i++];
                if (ch == '"') {
                    closed = true;
                    break;
                }
                if (ch == '\\') {
                    // A backslash at the very end of the line leaves `closed` false, so it is
                    // reported as an unclosed string.
                    if (i >= line.size()) break;
                    const char e = line[i++];
                    switch (e) {
                    case 'n': ch = '\n'; break;
                    case 't': ch = '\t'; break;
                    case 'r': ch = '\r'; break;
                    case '"': ch = '"'; break;
                    case '\\': ch = '\\'; break;
                    default: why = std::string("unknown escape \\") + e; return false;
                    }
                }
                t.text.push_back(ch);
            }
            if (!closed) {
                why = "unclosed string";
                return false;
            }
            out.push_back(std::move(t));
            continue;
        }
        Token t;
        // A quote ends the word too, so abc"def" gives a word and then a string. The first
        // character is known to be none of these delimiters, so the loop takes at least one and
        // the outer loop moves on.
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != ',' && line[i] != '"')
            t.text.push_back(line[i++]);
        out.push_back(std::move(t));
    }
    return true;
}

// Takes decimal or 0x hexadecimal with an optional minus, and only if the whole word is used up:
// "-0x10" gives -16, while "12ab" gives nothing. A quoted "12" is text, not a number. The
// magnitude may reach 0xFFFFFFFF so that full 32-bit ids and style words fit; callers then cast to
// the width they need.
std::optional<int64_t> Number(const Token& t) {
    if (t.quoted || t.text.empty()) return std::nullopt;
    std::string_view s = t.text;
    bool neg = false;
    if (s.front() == '-') {
        neg = true;
        s.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" is too short for this test, stays decimal and fails below at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    uint64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // The empty test catches a lone "-". A second minus fails in from_chars, which accepts no sign
    // for an unsigned type.
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || v > 0xFFFFFFFFull) return std::nullopt;
    return neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

// Keywords are case-sensitive and must stand unquoted, so a string that reads "END" can't close a
// block.
bool Is(const Token& t, const char* word) { return !t.quoted && t.text == word; }

std::optional<ControlKind> KindFromName(std::string_view n) {
    struct Named {
        const char* name;
        ControlKind kind;
    };
    static const Named names[] = {
        {"PUSHBUTTON", ControlKind::PushButton}, {"DEFPUSHBUTTON", ControlKind::DefPushButton},
        {"CHECKBOX", ControlKind::CheckBox}, {"AUTOCHECKBOX", ControlKind::AutoCheckBox},
        {"RADIOBUTTON", ControlKind::RadioButton}, {"AUTORADIOBUTTON", ControlKind::AutoRadioButton},
        {"GROUPBOX", ControlKind::GroupBox}, {"LTEXT", ControlKind::Label}, {"EDITTEXT", ControlKind::Edit},
        {"EDIT", ControlKind::Edit}, {"COMBOBOX", ControlKind::ComboBox}, {"LISTBOX", ControlKind::ListBox},
        {"TABCONTROL", ControlKind::TabCtrl}, {"SPIN", ControlKind::Spin}, {"PROGRESS", ControlKind::Progress},
        {"SCRIPTEDIT", ControlKind::ScriptEdit}, {"IMAGE", ControlKind::ImageBox}, {"SLIDER", ControlKind::Slider},
        {"COLORBUTTON", ControlKind::ColorButton}, {"CUSTOM", ControlKind::Custom},
    };
    for (const Named& x : names)
        if (n == x.name) return x.kind;
    return std::nullopt;
}

} // namespace

bool ResourceSet::Parse(std::string_view text, std::string* error) {
    enum class Block { None, Strings, Menu, Accels, ToolBar, Dialog };
    Block block = Block::None;
    // The innermost open menu is at the back, and only that one gets items. A parent is therefore
    // not added to while a pointer to one of its popups is on the stack.
    std::vector<Menu*> menuStack;
    AcceleratorTable* accel = nullptr;
    ToolBarResource* toolbar = nullptr;
    // A dialog is built here and stored only at its END, so one that breaks off leaves an earlier
    // dialog of the same id as it was. The other kinds are written to the set directly.
    DialogTemplate dialog;
    std::vector<Token> tok;
    int lineNo = 0;
    // Returns false so that an error can be reported and returned in one statement; `error` may be
    // null.
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    size_t pos = 0;
    // The last line sets pos to one past the size, which ends the loop. For "A\nB" (size 3) pos
    // goes 0, 2, 4. A text that ends in a line feed yields one more empty line, which is skipped.
    while (pos <= text.size()) {
        const size_t nl = text.find('\n', pos);
        const std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        ++lineNo;
        std::string why;
        if (!Tokenize(line, tok, why)) return fail(why);
        if (tok.empty()) continue;
        const Token& head = tok[0];
        // A missing token gives no number, so each num(i) test below also checks that the line is
        // long enough.
        auto num = [&](size_t i) { return i < tok.size() ? Number(tok[i]) : std::nullopt; };
        switch (block) {
        case Block::None: {
            if (Is(head, "STRINGTABLE")) {
                block = Block::Strings;
            } else if (Is(head, "MENU") && num(1)) {
                Menu& m = m_menus[static_cast<uint32_t>(*num(1))];
                // Clearing the entry makes a later block with the same id replace the earlier one
                // instead of adding to it. Accelerators and toolbars do the same.
                m = Menu();
                menuStack = {&m};
                block = Block::Menu;
            } else if (Is(head, "ACCELERATORS") && num(1)) {
                accel = &m_accels[static_cast<uint32_t>(*num(1))];
                *accel = AcceleratorTable();
                block = Block::Accels;
            } else if (Is(head, "TOOLBAR") && num(1)) {
                toolbar = &m_toolbars[static_cast<uint32_t>(*num(1))];
                *toolbar = ToolBarResource();
                // The button size is taken only when both numbers are there; otherwise the
                // defaults of ToolBarResource stay.
                if (num(2) && num(3)) {
                    toolbar->buttonWidth = static_cast<int>(*num(2));
                    toolbar->buttonHeight = static_cast<int>(*num(3));
                }
                block = Block::ToolBar;
            } else if (Is(head, "DIALOG") && num(1) && num(2) && num(3) && num(4) && num(5)) {
                // Starts from a fresh template, since the variable may still hold what the last
                // dialog left after it was moved from.
                dialog = DialogTemplate();
                dialog.id = static_cast<uint32_t>(*num(1));
                dialog.rect = Rect::FromSize(static_cast<int>(*num(2)), static_cast<int>(*num(3)), static_cast<int>(*num(4)),
                                             static_cast<int>(*num(5)));
                block = Block::Dialog;
            } else {
                return fail("expected STRINGTABLE, MENU, ACCELERATORS, TOOLBAR or DIALOG");
            }
            break;
        }
        case Block::Strings:
            // Nothing is cleared when a string table opens, so several tables in one text or in
            // several files feed the same set.
            if (Is(head, "END")) block = Block::None;
            else if (num(0) && tok.size() == 2 && tok[1].quoted) m_strings.Set(static_cast<uint32_t>(*num(0)), tok[1].text);
            else return fail("expected: id \"text\"");
            break;
        case Block::Menu: {
            Menu& m = *menuStack.back();
            if (Is(head, "END")) {
                // Each END closes one level; the block is over only when the outermost menu is
                // popped.
                menuStack.pop_back();
                if (menuStack.empty()) block = Block::None;
            } else if (Is(head, "POPUP") && tok.size() == 2 && tok[1].quoted) {
                // The outermost menu counts as a level, so with a limit of 16 there can be 15
                // popups nested inside it.
                if (static_cast<int>(menuStack.size()) >= kMaxMenuDepth) return fail("menus nested too deeply");
                menuStack.push_back(&m.AppendPopup(tok[1].text));
            } else if (Is(head, "MENUITEM") && tok.size() == 2 && Is(tok[1], "SEPARATOR")) {
                m.AppendSeparator();
            } else if (Is(head, "MENUITEM") && tok.size() >= 3 && tok[1].quoted && num(2)) {
                MenuItem& it = m.AppendItem(static_cast<uint32_t>(*num(2)), tok[1].text);
                // Options may come in either order. The item is already in the menu by now, so an
                // unknown option fails the parse but leaves the item there.
                for (size_t i = 3; i < tok.size(); ++i) {
                    if (Is(tok[i], "GRAYED")) it.enabled = false;
                    else if (Is(tok[i], "CHECKED")) it.checked = true;
                    else return fail("unknown item option " + tok[i].text);
                }
            } else {
                return fail("expected POPUP, MENUITEM or END");
            }
            break;
        }
        case Block::Accels:
            if (Is(head, "END")) block = Block::None;
            else if (tok.size() == 2 && head.quoted && num(1)) {
                if (!accel->Add(head.text, static_cast<uint32_t>(*num(1)))) return fail("unknown key chord \"" + head.text + "\"");
            } else return fail("expected: \"chord\" command");
            break;
        case Block::ToolBar:
            // A separator is stored as command 0, which is why a button's id must be above 0:
            // otherwise the two could not be told apart.
            if (Is(head, "END")) block = Block::None;
            else if (Is(head, "SEPARATOR")) toolbar->commands.push_back(0);
            else if (Is(head, "BUTTON") && num(1) && *num(1) > 0) toolbar->commands.push_back(static_cast<uint32_t>(*num(1)));
            else return fail("expected BUTTON id, SEPARATOR or END");
            break;
        case Block::Dialog:
            if (Is(head, "END")) {
                // The id is read out before the template is moved into the map.
                const uint32_t id = dialog.id;
                m_dialogs[id] = std::move(dialog);
                block = Block::None;
            } else if (Is(head, "CAPTION") && tok.size() == 2 && tok[1].quoted) {
                dialog.caption = tok[1].text;
            } else if (Is(head, "FONT") && num(1) && tok.size() == 3 && tok[2].quoted) {
                dialog.pointSize = static_cast<int>(*num(1));
                dialog.font = tok[2].text;
            } else if (Is(head, "STYLE") && num(1)) {
                dialog.style = static_cast<uint32_t>(*num(1));
                // Without a second number the extended style keeps its value.
                if (num(2)) dialog.exStyle = static_cast<uint32_t>(*num(2));
            } else if (Is(head, "CONTROL") && tok.size() >= 9) {
                const auto kind = KindFromName(tok[1].text);
                if (!kind) return fail("unknown control kind " + tok[1].text);
                if (!tok[3].quoted || !num(2) || !num(4) || !num(5) || !num(6) || !num(7) || !num(8))
                    return fail("expected: CONTROL kind id \"text\" x y cx cy style [exstyle] [\"class\"]");
                DialogControl& c = dialog.Add(static_cast<uint32_t>(*num(2)), *kind, tok[3].text,
                                              Rect::FromSize(static_cast<int>(*num(4)), static_cast<int>(*num(5)),
                                                             static_cast<int>(*num(6)), static_cast<int>(*num(7))),
                                              static_cast<uint32_t>(*num(8)));
                // The optional tail has a fixed order: extended style, class, HIDDEN. Each test
                // takes its token only if it fits, so with HIDDEN alone at index 9 the first two
                // pass it by and i ends at 10, the token count. A class written after HIDDEN is
                // left over and reported as unexpected.
                size_t i = 9;
                if (num(i)) c.exStyle = static_cast<uint32_t>(*num(i++));
                if (i < tok.size() && tok[i].quoted) c.className = tok[i++].text;
                if (i < tok.size() && Is(tok[i], "HIDDEN")) c.hidden = true, ++i;
                if (i != tok.size()) return fail("unexpected " + tok[i].text);
                if (*kind == ControlKind::Custom && c.className.empty()) return fail("a custom control needs its class");
            } else {
                return fail("expected CAPTION, FONT, STYLE, CONTROL or END");
            }
            break;
        }
    }
    // The text ended inside a block, which includes a menu with an unclosed popup. The error
    // carries the number of the last line.
    if (block != Block::None) return fail("missing END");
    return true;
}

bool ResourceSet::Load(const std::string& path, std::string* error) {
    // A negative length counts as a file that can't be read, and it must be caught before the cast
    // to size_t below.
    const int64_t size = HostFileLength(path.c_str());
    if (size < 0 || size > kMaxResourceFile) {
        if (error) *error = size < 0 ? "cannot read " + path : path + " is too large";
        return false;
    }
    std::FILE* f = HostOpen(path.c_str(), "rb");
    if (!f) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::string text(static_cast<size_t>(size), '\0');
    const size_t got = std::fread(text.data(), 1, text.size(), f);
    std::fclose(f);
    // Cuts the buffer to the bytes really read, so that after a short read no zero bytes reach
    // Parse as part of a word.
    text.resize(got);
    return Parse(text, error);
}

// The finders return a pointer to the stored entry, or null for an unknown id. Parsing the same id
// again overwrites that entry, so whoever holds the pointer would see the new content.
const Menu* ResourceSet::FindMenu(uint32_t id) const {
    auto it = m_menus.find(id);
    return it == m_menus.end() ? nullptr : &it->second;
}
const AcceleratorTable* ResourceSet::FindAccelerators(uint32_t id) const {
    auto it = m_accels.find(id);
    return it == m_accels.end() ? nullptr : &it->second;
}
const ToolBarResource* ResourceSet::FindToolBar(uint32_t id) const {
    auto it = m_toolbars.find(id);
    return it == m_toolbars.end() ? nullptr : &it->second;
}
const DialogTemplate* ResourceSet::FindDialog(uint32_t id) const {
    auto it = m_dialogs.find(id);
    return it == m_dialogs.end() ? nullptr : &it->second;
}

// Passes on only the templates that are in the set now; dialogs parsed later need another call.
void ResourceSet::InstallDialogs() const {
    for (const auto& [id, t] : m_dialogs) RegisterDialogTemplate(t);
}

// The set is made on the first call, so static objects in other source files can use it while they
// are being constructed, whatever their order.
ResourceSet& GetResources() {
    // Kept until the process ends: frames of static objects read it while they close.
    static auto* set = new ResourceSet;
    return *set;
}

// Returns a copy, so items the caller enables, checks or adds do not change the shared set. An
// unknown id gives an empty menu, which can't be told from a stored menu without items.
Menu LoadMenu(uint32_t id) {
    const Menu* m = GetResources().FindMenu(id);
    return m ? *m : Menu();
}

std::string LoadString(uint32_t id) { return GetResources().Strings().Get(id); }

} // namespace Zint::gui
