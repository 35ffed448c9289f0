/*
 * Looks up texts by id and cuts out single newline-separated parts; the prompt is part 0, the
 * tooltip part 1.
 */
#include "Platform/ui/StringTable.h"

namespace Zint::gui {

const std::string& StringTable::Get(uint32_t id) const {
    static const std::string empty;
    auto it = m_strings.find(id);
    return it == m_strings.end() ? empty : it->second;
}

std::string StringTable::Part(uint32_t id, int index) const {
    const std::string& s = Get(id);
    size_t pos = 0;
    // With "Open\nOpen a file", index 1 starts at 5; index 2 finds no further newline and gives
    // empty text.
    for (int i = 0; i < index; ++i) {
        pos = s.find('\n', pos);
        if (pos == std::string::npos) return {};
        ++pos;
    }
    const size_t end = s.find('\n', pos);
    return s.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

std::string StringTable::Prompt(uint32_t id) const { return Part(id, 0); }
std::string StringTable::Tooltip(uint32_t id) const { return Part(id, 1); }

} // namespace Zint::gui
