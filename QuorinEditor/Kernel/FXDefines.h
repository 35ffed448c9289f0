#pragma once
// FXDefines: the define table of the effect description preprocessor. Names match without regard to
// ASCII letter case; an entry removed by "#undef" may be kept hidden until the end of a parse.

#include "Kernel/TextHelpers.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Zint {

class FXDefines
{
public:
    // Name plus value must stay below this many characters.
    static constexpr size_t MAX_DEFINE = 510;

    // With replace an existing entry of that name (hidden or not) is overwritten and shown again, else a
    // new entry is appended. A null value is empty text. False when refused (no name, too long).
    bool Set(const char* name, const char* value, bool replace = true);
    // Hides or removes the first entry of that name; nothing when there is none.
    void Remove(const char* name, bool hide);
    void Remove(int index, bool hide);
    // Index of the first matching entry, or -1.
    int Find(const char* name, bool skipHidden = true) const;
    // Value of the first matching entry; without one, "true" gives "1", "false" "0", "editor" "1",
    // anything else null.
    const char* GetValue(const char* name, bool skipHidden = true) const;
    const char* GetValueAt(int index) const;
    std::string GetNameAt(int index) const;
    bool IsHiddenAt(int index) const;
    int Size() const { return static_cast<int>(m_Macros.size()); }
    // Removes every hidden entry, last first.
    void PurgeHidden();
    void Clear();

private:
    struct Entry
    {
        std::string text; // the name, one blank, the value
        uint16_t nameLength = 0;
        uint16_t hidden = 0;
    };
    int FindSlow(const char* name, size_t len, bool skipHidden, int from) const;
    void Reindex() const;

    std::vector<Entry> m_Macros;
    // Upper-cased name to the index of its first entry; rebuilt lazily after removals.
    mutable std::unordered_map<std::string, int> m_Index;
    mutable bool m_IndexDirty = false;
};

} // namespace Zint
