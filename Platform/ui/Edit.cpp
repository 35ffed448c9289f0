/*
 * Keeps the text of an edit control in the window text and its selection as two byte offsets, the
 * second of which is the caret. Typed characters and deletions go through ReplaceSel, which
 * filters the new text, cuts it to the limit, stores it and notifies the parent. Setting the whole
 * text takes a shorter path that clears the selection and the modified mark. Movement keys change
 * only the offsets.
 */
#include "Platform/ui/Edit.h"

#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"

#include <algorithm>

namespace Zint::gui {

bool Edit::Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id) {
    return Window::Create("Edit", "", style | WS_CHILD, rect, parent, id);
}

bool Edit::IsMultiLine() const { return (GetStyle() & ES_MULTILINE) != 0; }
bool Edit::IsReadOnly() const { return (GetStyle() & ES_READONLY) != 0; }

bool Edit::SetReadOnly(bool readOnly) {
    // The first argument holds the style bits to remove, the second those to add.
    ModifyStyle(readOnly ? 0 : ES_READONLY, readOnly ? ES_READONLY : 0);
    return true;
}

void Edit::SetWindowText(std::string_view text) {
    // Setting the text is not typing: neither the filters nor the limit apply.
    Window::SetWindowText(text);
    // GetSelText and ReplaceSel index the text with these offsets, so offsets from a longer text
    // must not survive.
    m_selStart = m_selEnd = 0;
    m_modified = false;
    NotifyParent(EN_CHANGE);
}

void Edit::SetSel(int start, int end, bool noScroll) {
    const int len = static_cast<int>(GetWindowText().size());
    if (start < 0) { // -1 removes the selection, leaving the caret
        m_selStart = m_selEnd;
        return;
    }
    // With 5 bytes of text, SetSel(2, -1) selects 2 to 5 and SetSel(9, 9) puts the caret at 5.
    if (end < 0 || end > len) end = len;
    start = std::min(start, len);
    m_selStart = start;
    m_selEnd = end;
    if (!noScroll) ScrollCaret();
}

std::string Edit::GetSelText() const {
    const std::string t = GetWindowText();
    // The anchor lies after the caret when Shift+Left made the selection, so the pair is put in
    // order first.
    const int a = std::min(m_selStart, m_selEnd), b = std::max(m_selStart, m_selEnd);
    return t.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
}

// Returns the text in the form the control stores. Under ES_NUMBER a single non-digit from the
// user refuses the whole text: pasting "12a" adds nothing, not "12".
std::string Edit::Filter(std::string_view text, bool asUser, bool& refused) const {
    refused = false;
    std::string out;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (!IsMultiLine()) continue;
        } else if (asUser && (GetStyle() & ES_NUMBER) && !(c >= '0' && c <= '9')) {
            refused = true;
            return {};
        }
        if (GetStyle() & ES_UPPERCASE) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        if (GetStyle() & ES_LOWERCASE) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        out.push_back(c);
    }
    return out;
}

bool Edit::ReplaceSel(std::string_view text, bool asUser) {
    if (asUser && IsReadOnly()) return false;
    bool refused = false;
    std::string add = Filter(text, asUser, refused);
    if (refused) return false;
    std::string t = GetWindowText();
    const int a = std::min(m_selStart, m_selEnd), b = std::max(m_selStart, m_selEnd);
    // The selected bytes are about to go and do not count. With a limit of 10, 8 bytes kept and 5
    // to add, the first 2 are stored.
    const size_t kept = t.size() - static_cast<size_t>(b - a);
    if (kept + add.size() > m_limit) {
        if (kept >= m_limit) return false;
        add.resize(m_limit - kept);
    }
    t.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), add);
    // The base version is called because this class's own would reset the caret and the modified
    // mark and notify the parent a second time.
    Window::SetWindowText(t);
    m_selStart = m_selEnd = a + static_cast<int>(add.size());
    m_modified = true;
    ScrollCaret();
    NotifyParent(EN_CHANGE);
    return true;
}

int Edit::GetLineCount() const {
    const std::string t = GetWindowText();
    return 1 + static_cast<int>(std::count(t.begin(), t.end(), '\n'));
}

std::string Edit::GetLine(int line) const {
    const std::string t = GetWindowText();
    size_t pos = 0;
    for (int i = 0; i < line; ++i) {
        pos = t.find('\n', pos);
        if (pos == std::string::npos) return {};
        ++pos;
    }
    size_t end = t.find('\n', pos);
    if (end == std::string::npos) end = t.size();
    if (end > pos && t[end - 1] == '\r') --end;
    return t.substr(pos, end - pos);
}

void Edit::TypeText(std::string_view text) {
    for (char c : text) OnChar(static_cast<unsigned char>(c), 1, 0);
}

void Edit::OnChar(uint32_t ch, uint32_t, uint32_t) {
    if (!IsWindowEnabled()) return;
    if (ch == VK_BACK) {
        // Without a selection the byte before the caret is selected first, so that ReplaceSel can
        // delete it like any other selection.
        if (m_selStart == m_selEnd && m_selStart > 0) m_selStart = m_selEnd - 1;
        ReplaceSel({});
        return;
    }
    if (ch == '\r') {
        if (IsMultiLine() && (GetStyle() & ES_WANTRETURN)) ReplaceSel("\r\n");
        return;
    }
    if (ch < 0x20 && ch != '\t') return;
    if (ch > 0xFF) return;
    const char c = static_cast<char>(ch);
    ReplaceSel(std::string_view(&c, 1));
}

void Edit::OnKeyDown(uint32_t vk, uint32_t, uint32_t) {
    const int len = static_cast<int>(GetWindowText().size());
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    int caret = m_selEnd;
    switch (vk) {
    case VK_LEFT: caret = std::max(0, caret - 1); break;
    case VK_RIGHT: caret = std::min(len, caret + 1); break;
    case VK_HOME: caret = 0; break;
    case VK_END: caret = len; break;
    case VK_DELETE:
        if (m_selStart == m_selEnd && m_selEnd < len) m_selEnd = m_selEnd + 1;
        ReplaceSel({});
        return;
    default: return;
    }
    m_selEnd = caret;
    // With Shift held the anchor stays and the selection stretches to the new caret; otherwise it
    // collapses there.
    if (!shift) m_selStart = caret;
}

} // namespace Zint::gui
