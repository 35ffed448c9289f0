#pragma once
// A multi-line text edit whose colouring follows rules given as data: keywords, constants, a line
// comment prefix, string quotes and colours. The toolkit paints the spans that Highlight returns.
#include "Platform/ui/Edit.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace Zint::gui {

enum class HighlightKind : uint8_t { Text, Keyword, Constant, Comment, String, Number };

struct HighlightRules {
    std::vector<std::string> keywords;
    std::vector<std::string> constants;
    std::string commentPrefix;     // e.g. "--"; empty for none
    std::string quotes = "\"'";    // characters that open and close strings
    bool caseSensitive = true;
    // 0x00BBGGRR colours by kind.
    uint32_t colors[6] = {0x000000, 0xFF0000, 0x800080, 0x008000, 0x808080, 0x000080};
};

struct HighlightSpan {
    size_t start = 0;
    size_t length = 0;
    HighlightKind kind = HighlightKind::Text;
    uint32_t color = 0;
};

class ScriptEdit : public Edit {
public:
    bool Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id);
    void SetRules(HighlightRules rules);
    const HighlightRules& GetRules() const { return m_rules; }
    void SetFont(std::string_view face, int points) { m_face = std::string(face); m_points = points; }
    const std::string& FontFace() const { return m_face; }
    int FontPoints() const { return m_points; }

    // Spans of everything that is not plain text, in order.
    std::vector<HighlightSpan> Highlight() const { return Highlight(GetWindowText()); }
    std::vector<HighlightSpan> Highlight(std::string_view text) const;

private:
    HighlightRules m_rules;
    std::unordered_set<std::string> m_keywords, m_constants;
    std::string m_face;
    int m_points = 8;
};

} // namespace Zint::gui
