/*
 * Turns text into coloured spans in one pass from left to right. SetRules folds the rule words
 * into lookup sets, and Highlight folds each word of the text the same way before looking it up.
 * The order of the tests decides what wins: comment, string, number, then word, so a quote inside
 * a comment starts no string.
 */
#include "Platform/ui/ScriptEdit.h"

#include "Platform/ui/Styles.h"

#include <cctype>

namespace Zint::gui {

namespace {
// The cast matters because the ctype functions are undefined for negative char values, which bytes
// above 127 can be.
bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
std::string Fold(std::string_view s, bool caseSensitive) {
    std::string out(s);
    if (!caseSensitive)
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
} // namespace

bool ScriptEdit::Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id) {
    // Multi-line input and Enter as a line break are added whatever style the caller passes.
    return Edit::Create(style | ES_MULTILINE | ES_WANTRETURN, rect, parent, id);
}

void ScriptEdit::SetRules(HighlightRules rules) {
    // Stored first, since the folding below reads caseSensitive from the new rules.
    m_rules = std::move(rules);
    m_keywords.clear();
    m_constants.clear();
    for (const auto& k : m_rules.keywords) m_keywords.insert(Fold(k, m_rules.caseSensitive));
    for (const auto& k : m_rules.constants) m_constants.insert(Fold(k, m_rules.caseSensitive));
    Invalidate(false);
}

std::vector<HighlightSpan> ScriptEdit::Highlight(std::string_view text) const {
    std::vector<HighlightSpan> spans;
    auto add = [&](size_t start, size_t len, HighlightKind kind) {
        // The kind is the index into colors, so a further HighlightKind needs a further colour
        // entry.
        spans.push_back({start, len, kind, m_rules.colors[static_cast<int>(kind)]});
    };
    const std::string& comment = m_rules.commentPrefix;
    // With the prefix "--", the text "x = 12 -- a" gives a number at 4 of length 2 and a comment
    // at 7 of length 4; x gets no span.
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // An empty prefix would match at every position, hence the check.
        if (!comment.empty() && text.substr(i, comment.size()) == comment) {
            size_t end = text.find('\n', i);
            if (end == std::string_view::npos) end = text.size();
            add(i, end - i, HighlightKind::Comment);
            // The newline stays outside the span and is skipped on the next pass.
            i = end;
        } else if (m_rules.quotes.find(c) != std::string::npos) {
            // A backslash steps over the character after it, so an escaped quote does not close
            // the string.
            size_t j = i + 1;
            while (j < text.size() && text[j] != c && text[j] != '\n') j += (text[j] == '\\' && j + 1 < text.size()) ? 2 : 1;
            if (j < text.size() && text[j] == c) ++j; // an unclosed string ends at the line's end
            j = std::min(j, text.size());
            add(i, j - i, HighlightKind::String);
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // Letters and dots belong to the run, so 0x1F and 1.5 are single spans, while a sign
            // is not part of it.
            size_t j = i;
            while (j < text.size() && (IsWordChar(text[j]) || text[j] == '.')) ++j;
            add(i, j - i, HighlightKind::Number);
            i = j;
        } else if (IsWordStart(c)) {
            size_t j = i;
            while (j < text.size() && IsWordChar(text[j])) ++j;
            const std::string word = Fold(text.substr(i, j - i), m_rules.caseSensitive);
            // A word in both sets counts as a keyword. The whole word is compared, so "ending"
            // does not match "end".
            if (m_keywords.count(word)) add(i, j - i, HighlightKind::Keyword);
            else if (m_constants.count(word)) add(i, j - i, HighlightKind::Constant);
            i = j;
        } else {
            ++i;
        }
    }
    return spans;
}

} // namespace Zint::gui
