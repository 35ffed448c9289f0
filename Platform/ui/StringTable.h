#pragma once
// The string table: texts by id; command strings hold the status-bar prompt and, after "\n", the
// tooltip.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace Zint::gui {

class StringTable {
public:
    void Set(uint32_t id, std::string_view text) { m_strings[id] = std::string(text); }
    bool Has(uint32_t id) const { return m_strings.count(id) != 0; }
    // Empty text for an unknown id.
    const std::string& Get(uint32_t id) const;
    std::string Prompt(uint32_t id) const;
    std::string Tooltip(uint32_t id) const;
    // Part `index` of a text split at "\n" (document template strings), empty when missing.
    std::string Part(uint32_t id, int index) const;
    const std::map<uint32_t, std::string>& All() const { return m_strings; }

private:
    std::map<uint32_t, std::string> m_strings;
};

} // namespace Zint::gui
