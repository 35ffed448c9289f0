#pragma once
// Key chords as text ("Ctrl+Alt+B", "Shift+F6", "Alt+Backspace", "Delete", "1") and back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Zint::gui {

struct KeyChord {
    uint32_t vk = 0;
    uint8_t mods = 0; // FSHIFT | FCONTROL | FALT
    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// Modifier names and key names without regard to case; nothing for unknown names.
std::optional<KeyChord> ParseKeyChord(std::string_view text);
std::string FormatKeyChord(const KeyChord& chord);
// A key name alone ("F3", "Space", "A"), 0 when unknown.
uint32_t KeyFromName(std::string_view name);
std::string KeyName(uint32_t vk);

} // namespace Zint::gui
