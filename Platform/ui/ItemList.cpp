/*
 * Stores the items in one vector, where an item's index is its position, so inserting or removing
 * shifts the items after it. Sorted adds and both searches share CompareNoCase and therefore agree
 * on which texts are equal.
 */
#include "Platform/ui/ItemList.h"

#include <algorithm>

namespace Zint::gui {

namespace {
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

// Letters fold to lower case, so '_' (0x5F) sorts before 'A' (compared as 0x61). Bytes compare
// unsigned, which puts 0x80 and up after ASCII. When one text begins the other, the shorter comes
// first.
int ItemList::CompareNoCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(Lower(a[i]));
        const auto cb = static_cast<unsigned char>(Lower(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The binary search needs items already in CompareNoCase order; SetSorted does not reorder what is
// stored.
int ItemList::Add(std::string_view text) {
    if (!m_sorted) {
        m_items.push_back({std::string(text)});
        return Count() - 1;
    }
    // After the items that compare equal, so equal texts keep their order of insertion.
    auto it = std::upper_bound(m_items.begin(), m_items.end(), text,
                               [](std::string_view t, const Item& item) { return CompareNoCase(t, item.text) < 0; });
    it = m_items.insert(it, {std::string(text)});
    return static_cast<int>(it - m_items.begin());
}

int ItemList::Insert(int index, std::string_view text) {
    if (index < -1 || index > Count()) return -1;
    if (index == -1) index = Count();
    m_items.insert(m_items.begin() + index, {std::string(text)});
    return index;
}

bool ItemList::Remove(int index) {
    if (!Valid(index)) return false;
    m_items.erase(m_items.begin() + index);
    return true;
}

// Visits each item once, `start` last. With 3 items and start 2 the order is 0, 1, 2; an invalid
// start counts as -1 and gives the same order.
template <class Pred> int ItemList::Search(int start, Pred pred) const {
    const int n = Count();
    if (n == 0) return -1;
    if (start < -1 || start >= n) start = -1;
    for (int k = 1; k <= n; ++k) {
        const int i = (start + k) % n;
        if (pred(m_items[static_cast<size_t>(i)].text)) return i;
    }
    return -1;
}

// An empty prefix matches any text, so it finds the item right after `start`.
int ItemList::FindPrefix(int start, std::string_view prefix) const {
    return Search(start, [&](const std::string& t) {
        return t.size() >= prefix.size() && CompareNoCase(std::string_view(t).substr(0, prefix.size()), prefix) == 0;
    });
}

int ItemList::FindExact(int start, std::string_view text) const {
    return Search(start, [&](const std::string& t) { return CompareNoCase(t, text) == 0; });
}

} // namespace Zint::gui
