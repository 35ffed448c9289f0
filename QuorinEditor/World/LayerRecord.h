// A layer of the level: a name and a flags word. The World owns its layers; objects point at them.
#pragma once

#include "Kernel/String.h"

#include <cstdint>
#include <cstdio>

namespace Zint {

enum LayerFlags : uint32_t {
    LAYER_HIDDEN = 0x1,
    LAYER_FROZEN = 0x2,
    LAYER_NOT_EXPORTED = 0x4,    // not exported to the game, not lightmapped
    LAYER_NO_LIGHTMAPS = 0x8,    // lightmaps not rendered
};

class LayerRecord {
public:
    void SetName(const char* name) { m_Name.Assign(name ? name : ""); }
    const char* GetName() const { return m_Name.GetText(); }
    uint32_t GetFlags() const { return m_Flags; }
    void SetFlags(uint32_t flags) { m_Flags = flags; }
    // Set or clear LAYER_HIDDEN and LAYER_FROZEN (nothing happens when the bit is already so).
    void SetFlag0(bool on);
    void SetFlag1(bool on);

    // Stored form (the holding chunk gives the version): the name as a file string, the flags word.
    static constexpr uint32_t kStoreVersion = 0x100;
    bool Write(FILE* file) const;
    // False, with a warning and nothing read, for another version; false when the file ends early.
    bool Read(FILE* file, uint32_t version);

    String m_Name;
    uint32_t m_Flags = 0;
    int32_t m_Index = -1;
};

} // namespace Zint
