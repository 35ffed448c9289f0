#pragma once
// Edit control: single or multi-line text with a selection, number-only and read-only styles and a
// length limit. User changes (typing, pasting, deleting) notify the parent with EN_CHANGE, as does
// setting the text.
#include "Platform/ui/Window.h"

namespace Zint::gui {

class Edit : public Window {
public:
    bool Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id);

    void SetWindowText(std::string_view text) override;

    // Selection in bytes; `end` -1 or past the text means its end. The caret sits at `end`.
    void SetSel(int start, int end, bool noScroll = false);
    void GetSel(int& start, int& end) const { start = m_selStart; end = m_selEnd; }
    std::string GetSelText() const;
    // Replaces the selection as typing would (the number-only and read-only rules apply when
    // `asUser` is set; line breaks only in multi-line edits); false when refused.
    bool ReplaceSel(std::string_view text, bool asUser = true);
    void Clear() { ReplaceSel({}, true); }
    // Limit in bytes (0: the default of 30000).
    void SetLimitText(size_t limit) { m_limit = limit == 0 ? kDefaultLimit : limit; }
    size_t GetLimitText() const { return m_limit; }
    bool SetReadOnly(bool readOnly = true);
    bool IsReadOnly() const;
    bool IsMultiLine() const;
    bool GetModify() const { return m_modified; }
    void SetModify(bool modified = true) { m_modified = modified; }

    int GetLineCount() const;
    std::string GetLine(int line) const;
    // The caret is scrolled into view (the toolkit reads this after a change).
    void ScrollCaret() { m_caretScrolled = true; }
    bool CaretScrolled() const { return m_caretScrolled; }

    // Typed input.
    void TypeText(std::string_view text);
    void OnChar(uint32_t ch, uint32_t repeat, uint32_t flags) override;
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;

    static constexpr size_t kDefaultLimit = 30000;

private:
    std::string Filter(std::string_view text, bool asUser, bool& refused) const;
    int m_selStart = 0, m_selEnd = 0;
    size_t m_limit = kDefaultLimit;
    bool m_modified = false;
    bool m_caretScrolled = false;
};

} // namespace Zint::gui
