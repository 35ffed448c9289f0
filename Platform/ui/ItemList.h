#pragma once
// The item store of list and combo boxes: texts with item data, optional sorting without regard to
// case, and the prefix and exact searches that start after an item and wrap around.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Zint::gui {

class ItemList {
public:
    struct Item {
        std::string text;
        uint64_t data = 0;
        bool selected = false;
    };

    void SetSorted(bool sorted) { m_sorted = sorted; }
    bool IsSorted() const { return m_sorted; }
    // Appends, or inserts at the sorted place; returns the index.
    int Add(std::string_view text);
    // Inserts at `index` (-1 or past the end appends) without sorting; -1 when out of range.
    int Insert(int index, std::string_view text);
    bool Remove(int index);
    void Clear() { m_items.clear(); }
    int Count() const { return static_cast<int>(m_items.size()); }
    bool Valid(int index) const { return index >= 0 && index < Count(); }
    Item* At(int index) { return Valid(index) ? &m_items[static_cast<size_t>(index)] : nullptr; }
    const Item* At(int index) const { return Valid(index) ? &m_items[static_cast<size_t>(index)] : nullptr; }

    // Text and data by index: empty text, a length of -1 and data of all ones out of range.
    std::string TextAt(int index) const { const Item* it = At(index); return it ? it->text : std::string(); }
    int TextLength(int index) const { const Item* it = At(index); return it ? static_cast<int>(it->text.size()) : -1; }
    uint64_t DataAt(int index) const { const Item* it = At(index); return it ? it->data : ~uint64_t{0}; }
    bool SetData(int index, uint64_t data) {
        Item* it = At(index);
        if (it) it->data = data;
        return it != nullptr;
    }

    // First item after `start` (-1: from the first) whose text begins with `prefix` (or equals
    // `text`), letters compared without regard to case, wrapping to the top and ending with `start`.
    // -1 when none matches.
    int FindPrefix(int start, std::string_view prefix) const;
    int FindExact(int start, std::string_view text) const;

    // Compares without regard to ASCII case: <0, 0, >0.
    static int CompareNoCase(std::string_view a, std::string_view b);

private:
    template <class Pred> int Search(int start, Pred pred) const;
    std::vector<Item> m_items;
    bool m_sorted = false;
};

} // namespace Zint::gui
