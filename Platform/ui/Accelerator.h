#pragma once
// Accelerator tables: key chords bound to commands, searched in order (the first match wins).
#include "Platform/ui/KeyChord.h"

#include <cstdint>
#include <vector>

namespace Zint::gui {

class Window;
struct Message;

struct Accelerator {
    uint8_t fVirt = 0x01;  // FVIRTKEY with FSHIFT / FCONTROL / FALT; without FVIRTKEY `key` is a character
    uint16_t key = 0;
    uint32_t cmd = 0;
};

class AcceleratorTable {
public:
    void Add(const Accelerator& a) { m_entries.push_back(a); }
    // Adds "Ctrl+Alt+B" -> cmd; false for a chord that does not parse.
    bool Add(std::string_view chord, uint32_t cmd);
    const std::vector<Accelerator>& Entries() const { return m_entries; }
    // The command of a virtual key with the modifiers now down (FSHIFT | FCONTROL | FALT), 0 if none.
    uint32_t Find(uint32_t vk, uint8_t mods) const;
    uint32_t FindChar(uint32_t ch) const;
    // Takes a key-down (or character) message of the accelerators: sends WM_COMMAND (code 1) to
    // `target` and returns true.
    bool Translate(Window* target, const Message& msg) const;

private:
    std::vector<Accelerator> m_entries;
};

// The modifier flags of the keys now down.
uint8_t CurrentModifiers();

} // namespace Zint::gui
