/*
 * Converts between chord text and a key number with modifier bits. Parsing splits the text at plus
 * signs, takes the last part as the key and the rest as modifiers; formatting joins them again.
 * Both directions use kNames for named keys and arithmetic for letters, digits, function keys and
 * keypad digits. Zero marks an unknown key throughout.
 */
#include "Platform/ui/KeyChord.h"

#include "Platform/ui/ItemList.h"
#include "Platform/ui/Keys.h"

#include <vector>

namespace Zint::gui {

namespace {
struct Named {
    const char* name;
    uint32_t vk;
};
// The first name of a key is the one it is written with.
constexpr Named kNames[] = {
    {"Backspace", VK_BACK}, {"Back", VK_BACK}, {"Tab", VK_TAB}, {"Enter", VK_RETURN}, {"Return", VK_RETURN},
    {"Shift", VK_SHIFT}, {"Ctrl", VK_CONTROL}, {"Alt", VK_MENU}, {"Pause", VK_PAUSE}, {"CapsLock", VK_CAPITAL},
    {"Esc", VK_ESCAPE}, {"Escape", VK_ESCAPE}, {"Space", VK_SPACE}, {"PageUp", VK_PRIOR}, {"PgUp", VK_PRIOR},
    {"PageDown", VK_NEXT}, {"PgDn", VK_NEXT}, {"End", VK_END}, {"Home", VK_HOME}, {"Left", VK_LEFT}, {"Up", VK_UP},
    {"Right", VK_RIGHT}, {"Down", VK_DOWN}, {"Insert", VK_INSERT}, {"Ins", VK_INSERT}, {"Delete", VK_DELETE},
    {"Del", VK_DELETE}, {"Apps", VK_APPS}, {"Num*", VK_MULTIPLY}, {"Num+", VK_ADD}, {"Num-", VK_SUBTRACT}, {"Num.", VK_DECIMAL},
    {"Num/", VK_DIVIDE}, {"NumLock", VK_NUMLOCK}, {"ScrollLock", VK_SCROLL}, {";", VK_OEM_1}, {"=", VK_OEM_PLUS},
    {",", VK_OEM_COMMA}, {"-", VK_OEM_MINUS}, {".", VK_OEM_PERIOD}, {"/", VK_OEM_2}, {"`", VK_OEM_3},
    {"[", VK_OEM_4}, {"\\", VK_OEM_5}, {"]", VK_OEM_6}, {"'", VK_OEM_7},
};

bool Eq(std::string_view a, std::string_view b) { return ItemList::CompareNoCase(a, b) == 0; }
} // namespace

// Single letters and digits are settled first, so "F" is the letter key and only a longer name
// such as "F5" can be a function key.
uint32_t KeyFromName(std::string_view name) {
    if (name.size() == 1) {
        const char c = name[0];
        if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<uint32_t>(c);
    }
    for (const Named& n : kNames)
        if (Eq(name, n.name)) return n.vk;
    // Accepts one or two decimal digits and gives -1 otherwise, which fails both range checks
    // below. Leading zeros pass, so "F05" is F5.
    auto number = [](std::string_view digits) -> int {
        if (digits.empty() || digits.size() > 2) return -1;
        int v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return -1;
            v = v * 10 + (c - '0');
        }
        return v;
    };
    if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
        const int n = number(name.substr(1));
        // "F12" gives 0x70 + 11 = 0x7B. "F0" and "F25" fall through and end as unknown.
        if (n >= 1 && n <= 24) return VK_F1 + static_cast<uint32_t>(n - 1);
    }
    if (name.size() == 4 && Eq(name.substr(0, 3), "Num")) {
        const int n = number(name.substr(3));
        if (n >= 0 && n <= 9) return VK_NUMPAD0 + static_cast<uint32_t>(n);
    }
    return 0;
}

// Letters, digits, function keys and keypad digits are computed; the table covers the other named
// keys. The "#" form for a key without a name is output only: KeyFromName does not read it back.
std::string KeyName(uint32_t vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, static_cast<char>(vk));
    if (vk >= VK_F1 && vk < VK_F1 + 24) return "F" + std::to_string(vk - VK_F1 + 1);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return "Num" + std::to_string(vk - VK_NUMPAD0);
    for (const Named& n : kNames)
        if (n.vk == vk) return n.name;
    return "#" + std::to_string(vk);
}

std::optional<KeyChord> ParseKeyChord(std::string_view text) {
    std::vector<std::string_view> parts;
    for (size_t pos = 0;;) {
        const size_t plus = text.find('+', pos);
        parts.push_back(text.substr(pos, plus == std::string_view::npos ? std::string_view::npos : plus - pos));
        if (plus == std::string_view::npos) break;
        pos = plus + 1;
    }
    // The key is the last part; "Num+" is written with its plus.
    std::string key(parts.back());
    parts.pop_back();
    // The plus in "Num+" is also the separator: "Ctrl+Num+" splits into "Ctrl", "Num" and an empty
    // part. Joining the last two leaves "Ctrl" as the only modifier. "Ctrl+" has no "Num" to join,
    // so its empty key is rejected.
    if (key.empty() && !parts.empty() && Eq(parts.back(), "Num")) {
        key = "Num+";
        parts.pop_back();
    }
    KeyChord chord;
    chord.vk = KeyFromName(key);
    if (chord.vk == 0) return std::nullopt;
    // Modifiers may come in any order and may repeat, since they are only ORed together. Spaces
    // are not trimmed, so "Ctrl +A" fails.
    for (std::string_view mod : parts) {
        if (Eq(mod, "Ctrl") || Eq(mod, "Control")) chord.mods |= FCONTROL;
        else if (Eq(mod, "Shift")) chord.mods |= FSHIFT;
        else if (Eq(mod, "Alt")) chord.mods |= FALT;
        else return std::nullopt;
    }
    return chord;
}

// The modifier order is fixed, so "shift+ctrl+a" parses and comes back as "Ctrl+Shift+A".
std::string FormatKeyChord(const KeyChord& chord) {
    std::string out;
    if (chord.mods & FCONTROL) out += "Ctrl+";
    if (chord.mods & FALT) out += "Alt+";
    if (chord.mods & FSHIFT) out += "Shift+";
    return out + KeyName(chord.vk);
}

} // namespace Zint::gui
