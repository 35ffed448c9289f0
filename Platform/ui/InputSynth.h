#pragma once
// Input as a user makes it, posted to a window: keys and chords (modifier keys go down first and up
// last), typed characters, mouse buttons, moves and the wheel, with the MK_ flags of the moment.
#include "Platform/ui/Geometry.h"
#include "Platform/ui/KeyChord.h"

#include <cstdint>
#include <string_view>

namespace Zint::gui {

class Window;

enum class MouseButton : uint8_t { Left, Right, Middle };
enum class MouseAction : uint8_t { Down, Up, DoubleClick, Click };

// Alt chords are system keys, as they are on the desktop.
void PostKey(Window& target, uint32_t vk, bool down, bool system = false);
void PostKeyChord(Window& target, const KeyChord& chord);
void PostChars(Window& target, std::string_view text);
// `mods` adds MK_SHIFT / MK_CONTROL to the flags (the keys are not pressed).
void PostMouse(Window& target, MouseButton button, MouseAction action, Point client, uint32_t mods = 0);
void PostMouseMove(Window& target, Point client, uint32_t mods = 0);
// `client` is turned into the screen point the wheel message carries.
void PostWheel(Window& target, int delta, Point client, uint32_t mods = 0);
// Forgets buttons pressed by posted messages (a new test, a new script).
void ResetSynthesizedInput();

} // namespace Zint::gui
