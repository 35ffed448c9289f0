/*
 * Turns key and character messages into commands. Chord text is parsed to modifier flags and a key
 * code when added; Translate later combines the message's key with the modifiers held in the event
 * loop's input state, looks up the entry and sends its command to the target. Command 0 means "no
 * match" throughout, so an entry bound to 0 never fires.
 */
#include "Platform/ui/Accelerator.h"

#include "Platform/ui/EventLoop.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Window.h"

namespace Zint::gui {

bool AcceleratorTable::Add(std::string_view chord, uint32_t cmd) {
    const auto k = ParseKeyChord(chord);
    if (!k) return false;
    m_entries.push_back({static_cast<uint8_t>(FVIRTKEY | k->mods), static_cast<uint16_t>(k->vk), cmd});
    return true;
}

uint32_t AcceleratorTable::Find(uint32_t vk, uint8_t mods) const {
    // The modifiers are compared exactly: an entry for Ctrl+S doesn't match while Shift is down
    // too.
    mods &= FSHIFT | FCONTROL | FALT;
    for (const Accelerator& a : m_entries)
        if ((a.fVirt & FVIRTKEY) && a.key == vk && (a.fVirt & (FSHIFT | FCONTROL | FALT)) == mods) return a.cmd;
    return 0;
}

uint32_t AcceleratorTable::FindChar(uint32_t ch) const {
    for (const Accelerator& a : m_entries)
        if (!(a.fVirt & FVIRTKEY) && a.key == ch) return a.cmd;
    return 0;
}

uint8_t CurrentModifiers() {
    const InputState& in = EventLoop::Get().Input();
    uint8_t m = 0;
    if (in.IsDown(VK_SHIFT)) m |= FSHIFT;
    if (in.IsDown(VK_CONTROL)) m |= FCONTROL;
    if (in.IsDown(VK_MENU)) m |= FALT;
    return m;
}

bool AcceleratorTable::Translate(Window* target, const Message& msg) const {
    if (!target) return false;
    uint32_t cmd = 0;
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) cmd = Find(static_cast<uint32_t>(msg.wParam), CurrentModifiers());
    else if (msg.message == WM_CHAR) cmd = FindChar(static_cast<uint32_t>(msg.wParam));
    if (cmd == 0) return false;
    target->SendMessage(WM_COMMAND, MakeWParam(cmd, 1), 0);
    return true;
}

} // namespace Zint::gui
