/*
 * Turns scripted keys, characters and mouse actions into window messages and posts them to the
 * target. A chord is built from single key posts, and a click or double-click from single button
 * posts. Mouse messages combine the live button and modifier state with g_pendingButtons, which
 * every target shares. Down sets a bit there, and it stays until the matching Up or
 * ResetSynthesizedInput clears it, so a script that ends mid-drag needs the reset.
 */
#include "Platform/ui/InputSynth.h"
#include "Platform/ui/EventLoop.h"

#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Window.h"

namespace Zint::gui {

namespace {

// The flags the posted message will see: what is held now plus what the script adds.
uint32_t Flags(uint32_t mods, uint32_t extra = 0) {
    // The mask drops bits outside these five flags, so stray bits in `mods` never reach a message.
    return (EventLoop::Get().Input().MouseKeyFlags() | mods | extra) & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL);
}

// Buttons held by messages already posted but not yet dispatched.
uint32_t g_pendingButtons = 0;

} // namespace

void PostKey(Window& target, uint32_t vk, bool down, bool system) {
    const uint32_t msg = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    // Repeat count 1; the up transition sets bits 30 and 31.
    const int64_t lp = down ? 1 : static_cast<int64_t>(0xC0000001u);
    target.PostMessage(msg, vk, lp);
}

// Releases mirror the presses in reverse, so the modifiers enclose the key: Ctrl+Shift+A posts
// Ctrl, Shift and A down, then A, Shift and Ctrl up. With Alt in the chord, every message is of
// the system kind, even Ctrl going down before Alt.
void PostKeyChord(Window& target, const KeyChord& chord) {
    const bool alt = (chord.mods & FALT) != 0;
    if (chord.mods & FCONTROL) PostKey(target, VK_CONTROL, true, alt);
    if (alt) PostKey(target, VK_MENU, true, true);
    if (chord.mods & FSHIFT) PostKey(target, VK_SHIFT, true, alt);
    PostKey(target, chord.vk, true, alt);
    // A plain printable key also types its character, as translation would.
    if (chord.mods == 0 && ((chord.vk >= '0' && chord.vk <= '9') || (chord.vk >= 'A' && chord.vk <= 'Z') || chord.vk == VK_SPACE))
        target.PostMessage(WM_CHAR, (chord.vk >= 'A' && chord.vk <= 'Z') ? chord.vk + 32 : chord.vk, 1);
    PostKey(target, chord.vk, false, alt);
    if (chord.mods & FSHIFT) PostKey(target, VK_SHIFT, false, alt);
    if (alt) PostKey(target, VK_MENU, false, true);
    if (chord.mods & FCONTROL) PostKey(target, VK_CONTROL, false, alt);
}

// The cast through unsigned char keeps bytes from 0x80 up positive; a signed char would be
// sign-extended. Each byte becomes its own message.
void PostChars(Window& target, std::string_view text) {
    for (char c : text) target.PostMessage(WM_CHAR, static_cast<unsigned char>(c), 1);
}

void PostMouse(Window& target, MouseButton button, MouseAction action, Point client, uint32_t mods) {
    uint32_t down = WM_LBUTTONDOWN, up = WM_LBUTTONUP, dbl = WM_LBUTTONDBLCLK, mk = MK_LBUTTON;
    if (button == MouseButton::Right) down = WM_RBUTTONDOWN, up = WM_RBUTTONUP, dbl = WM_RBUTTONDBLCLK, mk = MK_RBUTTON;
    if (button == MouseButton::Middle) down = WM_MBUTTONDOWN, up = WM_MBUTTONUP, dbl = WM_MBUTTONDOWN, mk = MK_MBUTTON;
    const int64_t lp = MakeLParam(client.x, client.y);
    switch (action) {
    case MouseAction::Down:
        // Recorded before posting, so that a move posted next already carries the button as held.
        g_pendingButtons |= mk;
        target.PostMessage(down, Flags(mods | (g_pendingButtons & ~mk), mk), lp);
        break;
    case MouseAction::Up:
        g_pendingButtons &= ~mk;
        // The released button is masked after Flags, because the live state or `mods` could put it
        // back. With left and right pending, releasing left posts MK_RBUTTON alone.
        target.PostMessage(up, Flags(mods | g_pendingButtons) & ~mk, lp);
        break;
    case MouseAction::Click:
        PostMouse(target, button, MouseAction::Down, client, mods);
        PostMouse(target, button, MouseAction::Up, client, mods);
        break;
    case MouseAction::DoubleClick:
        // Down, up, double-click, up: the sequence the desktop sends for two quick clicks.
        PostMouse(target, button, MouseAction::Click, client, mods);
        g_pendingButtons |= mk;
        target.PostMessage(dbl, Flags(mods, mk), lp);
        PostMouse(target, button, MouseAction::Up, client, mods);
        break;
    }
}

void PostMouseMove(Window& target, Point client, uint32_t mods) {
    target.PostMessage(WM_MOUSEMOVE, Flags(mods | g_pendingButtons), MakeLParam(client.x, client.y));
}

void ResetSynthesizedInput() { g_pendingButtons = 0; }

void PostWheel(Window& target, int delta, Point client, uint32_t mods) {
    const Point s = target.ClientToScreen(client);
    // Narrowing to 16 bits keeps the sign in two's complement: -120 becomes 0xFF88. A delta
    // outside the int16_t range wraps.
    const auto d = static_cast<uint16_t>(static_cast<int16_t>(delta));
    target.PostMessage(WM_MOUSEWHEEL, MakeWParam(Flags(mods | g_pendingButtons), d), MakeLParam(s.x, s.y));
}

} // namespace Zint::gui
